/*
 * Finds the system with the most staves in a score and shows it in a dialog, as a picture with its
 * measurements in text. FindLargestSystem walks the store with a cursor and returns a plain
 * record, which LargestSystemText puts into words and RenderLargestSystem draws scaled to the
 * picture control. ShowSuperSystem first turns the score's views to the page concerned. A negative
 * section in the record means that no system was found, and the text and the picture both test for
 * it.
 */
#include "pagescan/super_system.h"

#include <algorithm>
#include <utility>

#include "platform/core/resources.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/store.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace qv::pagescan {

namespace {

// The cursor the score's views draw with; every drawing seeks it afresh.
constexpr int kDrawCursor = 1;
constexpr gdi::ColorRef kBackground = 0xC0C0C0;

// Room around the system, as a share of its height, so that what reaches
// out of it (stems, slurs) is seen too; on the left some more for the
// brace and the part names.
constexpr int kMarginShare = 8, kLeftMargins = 3;
// Half staff heights.
constexpr int kLedgerReach = 3;

}  // namespace

LargestSystem FindLargestSystem(ScoreStore* store, int cursor) {
  LargestSystem best;
  if (!store) return best;
  CursorPosition saved;
  // The caller's cursor is shared with other code, so its position is saved and put back at the
  // end. If it could not be saved, the cursor is left reset.
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  StoResetCursor(store, cursor);
  for (int s = 0; StoSeekSection(store, cursor, s); ++s, StoResetCursor(store, cursor)) {
    for (int p = 0; StoSeekPage(store, cursor, p); ++p) {
      int aboveBottom = -1;
      for (int y = 0; StoSeekSystem(store, cursor, y); ++y) {
        Rect16 rect;
        StoGetSystemRect(store, cursor, rect);
        // exchange stores this system's bottom for the next round and returns the previous one, or
        // -1 for the first system on a page. It runs before the staves are tested, so systems
        // without staves count as neighbours too.
        const int bottom = std::exchange(aboveBottom, rect.bottom);
        // The room below is known only when the following system is reached, so it is filled in
        // one round late. This must come before best can be replaced further down.
        if (best.section == s && best.page == p && best.system == y - 1) best.roomBelow = rect.top - best.rect.bottom;
        const int staves = StoGetStaffCount(store, cursor);
        if (staves <= 0) continue;
        if (staves == best.staves) ++best.count;
        // Only a larger number replaces the best, so the first of several equals stays and the
        // rest raise its count: systems of 4, 6, 6 and 5 staves give the second one with a count
        // of 2.
        if (staves <= best.staves) continue;
        best = LargestSystem{s, p, y, staves, 1, rect, {}};
        if (bottom >= 0) best.roomAbove = rect.top - bottom;
        // The walk stops at the first staff that cannot be reached, so staffRects may hold fewer
        // entries than staves says.
        for (int k = 0; k < staves && StoSeekStaff(store, cursor, k) == kLevelStaff; ++k) {
          Rect16 r;
          if (StoGetStaffRect(store, cursor, r)) best.staffRects.push_back(r);
        }
      }
    }
  }
  StoResetCursor(store, cursor);
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
  return best;
}

std::string LargestSystemText(const LargestSystem& system) {
  if (system.section < 0) return LoadResString(kMsgSuperNone);
  const auto n = [](int v) { return std::to_string(v); };
  std::string text =
      FormatResString(kMsgSuperSystem, {n(system.system + 1), n(system.page + 1), n(system.staves), n(system.count)});
  int k = 0;
  for (const Rect16& r : system.staffRects)
    text += "\r\n" + FormatResString(kMsgSuperStaff, {n(++k), n(r.bottom - r.top), n(r.top - system.rect.top)});
  return text;
}

QImage RenderLargestSystem(scoredoc::CScoreDocument& doc, const LargestSystem& system, int width, int height) {
  notation::CScoreDocEditor* editor = doc.Editor();
  if (!editor || system.section < 0 || width <= 0 || height <= 0) return {};
  // A system 400 high gets a margin of 50, or 150 on the left; a very flat one still gets 1.
  const int margin = std::max(1, (system.rect.bottom - system.rect.top) / kMarginShare);
  // Above and below, notes on ledger lines and their stems reach about one
  // and a half staff heights out of the system.
  int staffHeight = 0;
  for (const Rect16& r : system.staffRects) staffHeight = std::max(staffHeight, r.bottom - r.top);
  // Staves 40 high give a reach of 60, which wins over a margin of 50. A gap of 110 to the
  // neighbour then allows 55, a gap of 300 is held to 60, and a negative room, meaning no
  // neighbour, also gives 60.
  const int reach = std::max(margin, staffHeight * kLedgerReach / 2);
  // Out to half way to a neighbouring system, so that none of it shows.
  const auto upTo = [&](int room) { return room < 0 ? reach : std::clamp(room / 2, std::min(margin, reach), reach); };
  const int left = std::max(0, system.rect.left - kLeftMargins * margin);
  const int top = std::max(0, system.rect.top - upTo(system.roomAbove));
  const int wide = system.rect.right + margin - left, high = system.rect.bottom + upTo(system.roomBelow) - top;
  if (wide <= 0 || high <= 0) return {};
  // The smaller of the two fits, so that the whole system is seen.
  const bool byWidth = static_cast<long long>(width) * high <= static_cast<long long>(height) * wide;
  const ScaleFactor scale = byWidth ? ScaleFactor(width, wide) : ScaleFactor(height, high);
  const gdi::Rect part{scale.Scale(left), scale.Scale(top), scale.Scale(left + wide), scale.Scale(top + high)};
  // Every staff of the system alike, whichever staff is open for editing.
  const notation::NotationSettings* shown = &editor->Settings();
  notation::NotationSettings alike = *shown;
  alike.greyStaves = false;
  alike.showActiveStaff = false;
  editor->SetSettings(&alike);
  QImage image = scoredoc::RenderPagePart(*editor, kDrawCursor, {system.section, system.page}, scale, part);
  // The editor belongs to the document and alike ends with this call, so the former settings must
  // be back before returning.
  editor->SetSettings(shown);
  return image;
}

void CSystemPicture::SetImage(QImage image) {
  m_image = std::move(image);
  if (GetSafeHwnd()) Invalidate();
}

void CSystemPicture::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect({0, 0, client.Width(), client.Height()}, kBackground);
  // Only a painter target can take a QImage; with another target, or without an image, the grey
  // background is all that is shown.
  auto* painter = dynamic_cast<gdi::PainterDC*>(&dc.Target());
  if (m_image.isNull() || !painter) return;
  // A picture smaller than the control is centred: 400 in 540 starts at 70. A larger one starts at
  // 0 and loses its right or lower part.
  const int x = std::max(0, (client.Width() - m_image.width()) / 2);
  const int y = std::max(0, (client.Height() - m_image.height()) / 2);
  painter->BitBlt(x, y, m_image.width(), m_image.height(), m_image, 0, 0, gdi::SRCCOPY);
}

void SuperSystemRegisterTemplate() {
  using K = CtrlKind;
  // The picture is a Custom control because DDX_Control attaches m_picture to it, which then does
  // the painting. IDOK is labelled Save Score..., so ending with OK is a request to save.
  RegisterDialogTemplate(kDlgSuperSystem, {"Super System",
                                           {560, 300},
                                           {{kIdSuperPicture, K::Custom, "", {8, 8, 552, 206}},
                                            {kIdSuperDetails, K::MultiEdit, "", {8, 212, 552, 274}, ES_READONLY},
                                            {IDOK, K::DefButton, "Save Score...", {422, 280, 486, 294}},
                                            {IDCANCEL, K::Button, "Close", {492, 280, 552, 294}}}});
}

CSuperSystemDlg::CSuperSystemDlg(scoredoc::CScoreDocument& doc, CWnd* parent)
    : CDialog(kDlgSuperSystem, parent), m_doc(doc) {
  SuperSystemRegisterTemplate();
}

BOOL CSuperSystemDlg::OnInitDialog() {
  m_system = FindLargestSystem(m_doc.Store(), kDrawCursor);
  // The text has to be ready before the base OnInitDialog, which copies it into the control. The
  // picture has to wait until after it, because the size to draw at comes from the attached
  // control.
  m_details = LargestSystemText(m_system);
  CDialog::OnInitDialog();  // shows the details, subclasses the picture
  CRect client;
  m_picture.GetClientRect(&client);
  m_picture.SetImage(RenderLargestSystem(m_doc, m_system, client.Width(), client.Height()));
  return TRUE;
}

void CSuperSystemDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kIdSuperPicture, m_picture);
  DDX_Text(dx, kIdSuperDetails, m_details);
}

// True means that the user asked to save the score; the saving itself is left to the caller. The
// dialog searches the store again for itself, so the record found here serves the views alone.
bool ShowSuperSystem(scoredoc::CScoreDocument& doc) {
  const LargestSystem system = FindLargestSystem(doc.Store(), kDrawCursor);
  for (CView* view : doc.Views())
    if (auto* score = dynamic_cast<scoredoc::CScoreView*>(view)) score->ShowPage({system.section, system.page});
  CSuperSystemDlg dialog(doc, AfxGetMainWnd());
  return dialog.DoModal() == IDOK;
}

}  // namespace qv::pagescan
