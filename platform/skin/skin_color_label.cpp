/*
 * Paints a number centred on a coloured field and reports clicks to the parent. The text colour is
 * derived from the background, so Create and SetColor set the two together. The number is held in
 * m_number, which OnPaint formats afresh, and is mirrored in the window text.
 */
#include "platform/skin/skin_color_label.h"

#include <QFont>
#include <QPainter>
#include <cstdio>

namespace qv::skin {

namespace {

using qv::gdi::ColorRef;

constexpr int kLightThreshold = 384;
constexpr ColorRef kBlack = qv::gdi::Rgb(0, 0, 0), kWhite = qv::gdi::Rgb(255, 255, 255);
constexpr int kLabelWeight = 300;
// The text is two thirds of the label's height.
constexpr int kTextNumerator = 2, kTextDenominator = 3;

QColor ToQColor(ColorRef c) { return QColor(qv::gdi::RedOf(c), qv::gdi::GreenOf(c), qv::gdi::BlueOf(c)); }

}  // namespace

// Numbers count from 0 but are shown from 1, padded to two places: 9 gives "10". The buffer has
// room for any int.
std::string PxColorLabelText(int number) {
  if (number < 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%2d", number + 1);
  return text;
}

// Green counts double, so the sum runs from 0 to 1020. Pure green gives 510 and black text; pure
// red gives 255 and white text.
ColorRef PxColorLabelTextColor(ColorRef background) {
  const int light = qv::gdi::RedOf(background) + 2 * qv::gdi::GreenOf(background) + qv::gdi::BlueOf(background);
  return light > kLightThreshold ? kBlack : kWhite;
}

BOOL CPxColorLabel::Create(int number, ColorRef colour, const CRect& rect, CWnd* parent, UINT id) {
  m_number = number;
  m_colour = colour;
  m_text = PxColorLabelTextColor(colour);
  // The colours are already set, so a first paint finds them; the window text has to wait until
  // the window exists.
  if (!CreateChild(parent, id, rect)) return FALSE;
  SetWindowText(PxColorLabelText(number));
  return TRUE;
}

void CPxColorLabel::SetColor(ColorRef colour) {
  m_colour = colour;
  m_text = PxColorLabelTextColor(colour);
  if (IsWindow()) Invalidate();
}

void CPxColorLabel::SetNumber(int number) {
  m_number = number;
  if (IsWindow()) {
    SetWindowText(PxColorLabelText(number));
    Invalidate();
  }
}

void CPxColorLabel::OnPaint() {
  QPainter* p = GetPaintPainter();
  if (!p) return;
  CRect client;
  GetClientRect(&client);
  const QRect all(0, 0, client.Width(), client.Height());
  p->fillRect(all, ToQColor(m_colour));
  QFont font = p->font();
  // Multiplies before dividing, as 2 / 3 alone is 0 in integers: a height of 24 gives 16 pixels.
  // The floor of 1 is there because Qt refuses a pixel size of 0.
  font.setPixelSize(std::max(1, client.Height() * kTextNumerator / kTextDenominator));
  font.setWeight(static_cast<QFont::Weight>(kLabelWeight));
  p->setFont(font);
  p->setPen(ToQColor(m_text));
  p->drawText(all, Qt::AlignCenter, QString::fromStdString(PxColorLabelText(m_number)));
}

void CPxColorLabel::OnLButtonDown(UINT, CPoint) {
  // Sent on the press, not the release. The high word is 0, which is STN_CLICKED.
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID() & 0xFFFF));
}

}  // namespace qv::skin
