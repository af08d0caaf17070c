/*
 * Draws a numeric keypad for step-time recording, lights its keys, and keeps the custom colours
 * behind the colour chooser. One region table drives the drawing, the hit test, the mouse
 * notifications and the key highlighting. The MIDI code calls StepKeypad, which creates a
 * CKeypadWnd if the settings flag allows it and passes typed keys on; the window sets the lit
 * index in its control and the control repaints. Mouse clicks travel the other way, from control
 * to window as WM_NOTIFY. Hiding the keypad turns a ticked check box into a cleared settings flag.
 */
#include "app/keypad.h"
#include "app/app_resources.h"
#include "platform/ui/system.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <iterator>
#include <memory>

#include "app/dialogs/app_shell.h"
#include "app/settings.h"
#include "midi/doc/mid_console.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/win_app.h"

namespace {

constexpr int kControlId = 1088, kCheckId = 1040;

// Leaves out the right and bottom edge, as CRect does: {150, 14, 199, 49} gives a QRect 49 wide
// whose right() is 198.
QRect Q(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

// Each entry holds rectangle, command, virtual key and Ctrl flag. Commands 325 and 327 occur
// twice, so a command alone does not identify a key; the pair of virtual key and flag does. The
// order matters too: the labels of the picture follow it, and a search by command takes the first
// match.
const std::array<KeypadRegion, 20>& KeypadRegions() {
  static const std::array<KeypadRegion, 20> regions{{
      {{150, 14, 199, 49}, 310, 111, 0},   {{200, 14, 249, 49}, 311, 106, 0},   {{250, 14, 298, 49}, 312, 109, 0},
      {{101, 50, 149, 99}, 313, 103, 0},   {{150, 50, 199, 99}, 314, 104, 0},   {{200, 50, 249, 99}, 315, 105, 0},
      {{101, 101, 149, 149}, 320, 100, 0}, {{150, 101, 199, 149}, 321, 101, 0}, {{200, 101, 249, 149}, 322, 102, 0},
      {{101, 150, 149, 199}, 317, 97, 0},  {{150, 150, 199, 199}, 318, 98, 0},  {{200, 150, 249, 199}, 319, 99, 0},
      {{101, 200, 199, 234}, 316, 96, 0},  {{200, 200, 249, 234}, 323, 110, 0}, {{8, 53, 37, 80}, 324, 37, 0},
      {{58, 53, 87, 80}, 325, 39, 0},      {{250, 126, 298, 234}, 325, 13, 0},  {{8, 152, 37, 179}, 326, 37, 1},
      {{58, 152, 87, 179}, 327, 39, 1},    {{250, 50, 298, 124}, 327, 107, 0},
  }};
  return regions;
}

// What a step key does, short enough for its key.
static const char* StepKeyCaption(int command) {
  static constexpr const char* kCaptions[] = {"1/4 tri", "1/8 tri", "1/16 tri", "1/2.", "1/4.", "1/8.",
                                              "whole",   "1/2",     "1/4",      "1/8",  "1/16", "1/32",
                                              "1/64",    "delete",  "beat",     "beat", "bar",  "bar"};
  constexpr int kFirstStepCommand = 310;
  // Command 317 gives index 7, "1/2"; a command outside 310 to 327 gives an empty caption, and the
  // key label is then centred in the whole key.
  const int at = command - kFirstStepCommand;
  return at >= 0 && at < static_cast<int>(std::size(kCaptions)) ? kCaptions[at] : "";
}

std::vector<std::uint8_t> AppDrawKeypadPicture(CSize* size) {
  QImage img(306, 242, QImage::Format_RGB32);
  img.fill(QColor(212, 208, 200));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // One label per region, in table order; a region added or moved needs the same change here,
  // because the drawing loop steps through both together.
  const char* labels[] = {"/", "*", "-", "7", "8",      "9",      "4",     "5",      "6",      "1",
                          "2", "3", "0", ".", "\u2190", "\u2192", "Enter", "\u2190", "\u2192", "+"};
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  font.setBold(true);
  p.setFont(font);
  QFont caption(QStringLiteral("Liberation Sans"));
  caption.setPixelSize(9);
  int i = 0;
  for (const KeypadRegion& r : KeypadRegions()) {
    const QRectF box = QRectF(Q(r.rect)).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(245, 245, 242));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(QColor(30, 30, 30));
    // The key, and under it what it does: the value it chooses or the move.
    const QString what = QString::fromUtf8(StepKeyCaption(static_cast<int>(r.id)));
    p.setFont(font);
    // With a caption, the label is centred in a box 11 pixels shorter, which leaves the bottom of
    // the key to the small text.
    p.drawText(what.isEmpty() ? box : box.adjusted(0, 0, 0, -11), Qt::AlignCenter, QString::fromUtf8(labels[i++]));
    p.setFont(caption);
    p.setPen(QColor(70, 70, 70));
    p.drawText(box.adjusted(1, 0, -1, -2), Qt::AlignHCenter | Qt::AlignBottom, what);
  }
  QFont small(QStringLiteral("Liberation Sans"));
  small.setPixelSize(10);
  p.setFont(small);
  p.setPen(QColor(60, 60, 60));
  p.drawText(QRectF(4, 86, 90, 60), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("step / duration"));
  // Painting has to finish before the image is encoded.
  p.end();
  if (size != nullptr) *size = CSize(img.width(), img.height());
  return AppPngBytes(img);
}

// ---- keypad control ----

void CKeypadControl::SetPicture(std::vector<std::uint8_t> png, CSize size) {
  m_png = std::move(png);
  m_size = size;
  // The control takes the exact picture size, so mouse points and region rectangles share one set
  // of coordinates without scaling.
  if (QWidget* w = GetWidget()) w->setFixedSize(size.cx, size.cy);
  Invalidate(FALSE);
}

// Returns the index of the first region holding the point, or -1. Right and bottom edges do not
// count, so (199, 20) falls in the gap between the keys starting at x 150 and x 200.
int CKeypadControl::RegionAt(CPoint point) const {
  for (std::size_t i = 0; i < m_regions.size(); ++i)
    if (m_regions[i].rect.PtInRect(point)) return static_cast<int>(i);
  return -1;
}

void CKeypadControl::OnPaint() {
  QPainter* p = GetPaintPainter();
  if (p == nullptr) return;
  QPixmap picture;
  picture.loadFromData(m_png.data(), static_cast<uint>(m_png.size()));
  p->drawPixmap(0, 0, picture);
  // Draws a two-pixel frame round a key. A sunken key first has its own piece of the picture
  // copied one pixel right and down, then gets grey at the top left and white at the bottom right;
  // a raised one swaps these two colours and keeps its picture in place.
  auto edge = [&](int index, bool sunken) {
    const QRect r = Q(m_regions[static_cast<std::size_t>(index)].rect);
    if (sunken) p->drawPixmap(r.translated(1, 1), picture, r);
    const QColor light = sunken ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80);
    const QColor dark = sunken ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white);
    for (int k = 0; k < 2; ++k) {
      p->setPen(dark);
      p->drawLine(r.left() + k, r.top() + k, r.right() - k, r.top() + k);
      p->drawLine(r.left() + k, r.top() + k, r.left() + k, r.bottom() - k);
      p->setPen(light);
      p->drawLine(r.left() + k, r.bottom() - k, r.right() - k, r.bottom() - k);
      p->drawLine(r.right() - k, r.top() + k, r.right() - k, r.bottom() - k);
    }
  };
  // A key lit from the keyboard wins over one held with the mouse, and the held one looks sunken
  // only while the pointer is over it.
  int sunk = m_lit >= 0 ? m_lit : (m_pressed >= 0 && m_showPressed ? m_pressed : -1);
  if (sunk >= 0) edge(sunk, true);
  if (m_hover >= 0 && m_hover != sunk) edge(m_hover, false);
}

void CKeypadControl::OnLButtonDown(UINT, CPoint point) {
  const int r = RegionAt(point);
  if (r < 0 || r == m_pressed) return;
  m_pressed = r;
  m_showPressed = true;
  // With the mouse captured, a release outside the control still arrives here and ends the press.
  SetCapture();
  m_captured = true;
  Invalidate(FALSE);
}

void CKeypadControl::OnMouseMove(UINT flags, CPoint point) {
  const int r = RegionAt(point);
  // While a key is held, moving off it and back only changes its look; the hover key stays as it
  // was until the button is up.
  if ((flags & MK_LBUTTON) != 0 && m_pressed >= 0) {
    const bool over = r == m_pressed;
    if (over != m_showPressed) {
      m_showPressed = over;
      Invalidate(FALSE);
    }
    return;
  }
  if (r != m_hover) {
    m_hover = r;
    Invalidate(FALSE);
  }
  // Capture is also held while merely hovering, so that the move that leaves the control is still
  // seen and the raised frame goes away.
  if (r >= 0 && !m_captured) {
    SetCapture();
    m_captured = true;
  } else if (r < 0 && m_captured) {
    ReleaseCapture();
    m_captured = false;
  }
}

void CKeypadControl::OnLButtonUp(UINT, CPoint point) {
  // A click counts only when the button comes up over the key where it went down; dragging off
  // cancels it. The region's command travels as the notification code, and SendMessage returns
  // before the header on the stack goes away.
  if (m_pressed >= 0 && RegionAt(point) == m_pressed) {
    NMHDR hdr;
    hdr.idFrom = static_cast<UINT>(kControlId);
    hdr.code = static_cast<int>(m_regions[static_cast<std::size_t>(m_pressed)].id);
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_NOTIFY, kControlId, reinterpret_cast<LPARAM>(&hdr));
  }
  m_pressed = -1;
  m_showPressed = false;
  Invalidate(FALSE);
  ReleaseCapture();
  m_captured = false;
}

// ---- keypad window ----

CKeypadWnd::CKeypadWnd(CWnd* parent) : CDialog(20782, parent) {
  m_keypad.m_regions.assign(KeypadRegions().begin(), KeypadRegions().end());
  Create(146, 145, false);
}

BOOL CKeypadWnd::Create(UINT titleId, UINT checkTextId, bool show) {
  const auto title = qv::TryLoadResString(titleId);
  const auto check = qv::TryLoadResString(checkTextId);
  if (!title || !check) return FALSE;
  // Both strings must be set before the dialog is created, because OnInitDialog reads them.
  m_title = *title;
  m_checkText = *check;
  if (!CDialog::Create(20782, m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd())) return FALSE;
  if (!show) ShowWindow(SW_HIDE);
  return TRUE;
}

void CKeypadWnd::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kControlId, m_keypad);
  DDX_Control(dx, kCheckId, m_checkBox);
}

BOOL CKeypadWnd::OnInitDialog() {
  // The base call binds the controls through DoDataExchange, so it comes before their first use.
  CDialog::OnInitDialog();
  SetWindowText(m_title);
  m_checkBox.SetWindowText(m_checkText);
  CSize size;
  auto png = AppDrawKeypadPicture(&size);
  CRect before;
  // Measured before SetPicture resizes the control; afterwards the difference would be lost. A
  // control 200 high would push the items below it down by 42, the picture being 242 high.
  m_keypad.GetClientRect(&before);
  m_keypad.SetPicture(std::move(png), size);
  // The check box and Close move down by what the picture added.
  const int grow = size.cy - before.Height();
  for (int id : {kCheckId, IDCANCEL}) {
    if (CWnd* w = GetDlgItem(id)) {
      CRect r;
      w->GetWindowRect(&r);
      CPoint tl(r.left, r.top);
      ScreenToClient(&tl);
      w->MoveWindow(tl.x, tl.y + grow, r.Width(), r.Height(), TRUE);
    }
  }
  if (QWidget* w = GetWidget()) w->adjustSize();
  return TRUE;
}

LRESULT CKeypadWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && wParam == static_cast<WPARAM>(kControlId)) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    // A click only animates the key; the command has no handler.
    if (hdr != nullptr && hdr->code >= 310 && hdr->code <= 327) return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CKeypadWnd::PreTranslateMessage(MSG* msg) {
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && qv::AppForwardKeyToActiveView(msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

// Closing only hides the window and records the check box. HideKeypad reads that record later, so
// a tick has no effect unless the window is closed this way.
void CKeypadWnd::OnCancel() {
  m_check = m_checkBox.GetCheck();
  ShowWindow(SW_HIDE);
}

// A key press with no matching region leaves the lit key alone, while a release puts out whichever
// key is lit, without looking at the key or flag passed in.
void CKeypadWnd::HighlightKey(UINT virtualKey, int flag, bool down) {
  if (down) {
    for (std::size_t i = 0; i < m_keypad.m_regions.size(); ++i) {
      const KeypadRegion& r = m_keypad.m_regions[i];
      if (r.virtualKey != virtualKey || r.flag != flag) continue;
      if (m_keypad.m_lit != static_cast<int>(i)) {
        m_keypad.m_lit = static_cast<int>(i);
        // Drops a mouse press in progress, so releasing the button then sends no notification.
        m_keypad.m_pressed = -1;
        m_keypad.Invalidate(FALSE);
      }
      return;
    }
  } else if (m_keypad.m_lit >= 0) {
    m_keypad.m_lit = -1;
    m_keypad.Invalidate(FALSE);
  }
}

void CKeypadWnd::ShowStepKey(UINT virtualKey, bool ctrl, UINT command, bool down) {
  const auto& regions = m_keypad.m_regions;
  const int flag = ctrl ? 1 : 0;
  const auto own = std::find_if(regions.begin(), regions.end(),
                                [&](const KeypadRegion& r) { return r.virtualKey == virtualKey && r.flag == flag; });
  // The key's own region comes first because commands are shared: Enter (13) with command 325
  // lights Enter, whereas a search by command alone would find the right arrow before it.
  if (own != regions.end() && own->id == command) return HighlightKey(virtualKey, flag, down);
  const auto byCommand =
      std::find_if(regions.begin(), regions.end(), [command](const KeypadRegion& r) { return r.id == command; });
  if (byCommand == regions.end()) return;
  HighlightKey(byCommand->virtualKey, byCommand->flag, down);
}

// ---- colour chooser ----

namespace {
constexpr COLORREF kFreeColor = 0xFFFFFFFF;
constexpr std::array<COLORREF, 16> kStartColors{0xF0FFFF,   0xFFF0F0,   0xFFF0FF,   0xF0FFF0,   0xFFFFF0,   0xF0F0FF,
                                                0xF0F0F0,   kFreeColor, kFreeColor, kFreeColor, kFreeColor, kFreeColor,
                                                kFreeColor, kFreeColor, kFreeColor, kFreeColor};
}  // namespace

std::array<COLORREF, 16>& AppCustomColors() {
  static std::array<COLORREF, 16> colors = kStartColors;
  return colors;
}

void AppResetCustomColors() { AppCustomColors() = kStartColors; }

// On a fresh table a new colour goes into entry 7, the first free one, and adding it again returns
// 1. Once the nine free entries are used, each further new colour overwrites entry 0.
int AppAddCustomColor(COLORREF color) {
  auto& colors = AppCustomColors();
  for (COLORREF c : colors)
    if (c != kFreeColor && c == color) return 1;
  for (COLORREF& c : colors) {
    if (c == kFreeColor) {
      c = color;
      return 0;
    }
  }
  colors[0] = color;
  return 0;
}

// Masking to 24 bits keeps the free marker out of the table: 0xFFFFFFFF becomes plain white,
// 0xFFFFFF. The initial colour is recorded even if the dialog is later cancelled.
CKVColorDlg::CKVColorDlg(COLORREF initial, DWORD flags, CWnd* parent)
    : m_color(initial & 0xFFFFFF), m_flags(flags), m_parent(parent) {
  AppAddCustomColor(m_color);
}

std::intptr_t CKVColorDlg::DoModal() {
  CColorDialog dlg(m_color, m_flags, m_parent);
  // The dialog gets the shared table itself, not a copy; on Cancel the chosen colour stays as it
  // was.
  dlg.m_customColors = AppCustomColors().data();
  const std::intptr_t result = dlg.DoModal();
  if (result == IDOK) {
    m_color = dlg.GetColor();
    AppAddCustomColor(m_color);
  }
  return result;
}

namespace {

constexpr std::uint32_t kShowStepKeypadFlag = 0x80;

class StepKeypad : public qv::mididoc::IMidStepKeypad {
 public:
  CSize KeypadSize() const override {
    CSize size;
    // Draws the whole picture just to learn its size, so the two cannot disagree.
    AppDrawKeypadPicture(&size);
    return size;
  }
  void ShowKeypad(const CRect& screen) override {
    // Must come before the flag test: closing the previous window may clear that very flag, and
    // the keypad then stays away.
    HideKeypad();
    if (!(AppSettings().AppFlags() & kShowStepKeypadFlag) || AfxGetMainWnd() == nullptr) return;
    m_window = std::make_unique<CKeypadWnd>(AfxGetMainWnd());
    if (!m_window->IsWindow()) {
      m_window.reset();
      return;
    }
    PlaceOnWorkArea(*m_window, screen.TopLeft());
    m_window->ShowWindow(SW_SHOW);
  }
  void HideKeypad() override {
    // Closed with "Do not display this window in the future" ticked.
    if (m_window && m_window->CheckState() != 0)
      AppSettings().SetAppFlags(AppSettings().AppFlags() & ~kShowStepKeypadFlag);
    m_window.reset();
  }
  void ShowKey(unsigned key, bool ctrl, int command, bool down) override {
    // A keypad the user has closed still exists but is hidden, and gets no more keys.
    if (m_window && m_window->IsWindowVisible()) m_window->ShowStepKey(key, ctrl, static_cast<UINT>(command), down);
  }

 private:
  std::unique_ptr<CKeypadWnd> m_window;
};

}  // namespace

qv::mididoc::IMidStepKeypad& AppStepKeypad() {
  // Kept to the end: its window goes with the main frame.
  static auto* keypad = new StepKeypad;
  return *keypad;
}

void AppInstallStepKeypad() { qv::mididoc::MidSetStepKeypad(&AppStepKeypad()); }
