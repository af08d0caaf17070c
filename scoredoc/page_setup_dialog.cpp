/*
 * Edits the size and margins of a page record in a dialog that shows inches while the record holds
 * page units at its own resolution. Typing, spinning, choosing and dragging change m_working,
 * which is clamped and then shown again. m_page is the record that Restore and the recentring of
 * margins start from; here it is replaced only by turning a page or by OK. The free functions work
 * on a record alone and know nothing of the controls. m_filling is set while the code fills the
 * controls, so that their notifications are not taken for the user's input.
 */
#include "scoredoc/page_setup_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"

namespace qv::scoredoc {

namespace {

// Indexed by page type less one, so the order of kPapers has to follow PageType.
struct PaperInches {
  double width, height;
};
// Letter, A4 and Legal, portrait.
constexpr PaperInches kPapers[] = {{8.5, 11.0}, {8.284, 11.716}, {8.5, 14.0}};
constexpr int kDefaultUnitsPerInch = 300;
// Spins count tenths of an inch.
constexpr int kTenths = 10, kMinSideTenths = 40, kMaxSideTenths = 160, kMaxMarginTenths = 160;
constexpr int kWidthSpin = 1168, kHeightSpin = 1169, kLeftSpin = 1170, kRightSpin = 1171, kTopSpin = 1172,
              kBottomSpin = 1173;

// Page units per inch; a resolution of zero or less counts as 300, so the divisions by this value
// are never by zero.
int Units(const PageRecord& p) {
  const int r = GetS16(p.data(), layout::kImageResolution);
  return r > 0 ? r : kDefaultUnitsPerInch;
}
int Get(const PageRecord& p, std::size_t at) { return GetS16(p.data(), at); }
void Put(PageRecord& p, std::size_t at, int v) { Set16(p.data(), at, v); }

// A length as its box shows it.
std::string Inches(int units, int unitsPerInch) {
  // One decimal, and ReadLengths and ShowClampedLengths compare this text with a box to see
  // whether it was edited. Changing the format here changes all of them together.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(units) / unitsPerInch);
  return text;
}

// Rounds to the nearest unit: the A4 width of 8.284 inches at 300 units an inch is 2485.2, kept as
// 2485. PageTypeOf and ApplyPageType both convert through here, so a size that one writes is
// recognised by the other.
int ToUnits(double inches, int unitsPerInch) { return static_cast<int>(std::lround(inches * unitsPerInch)); }

void RegisterTemplate() {
  // Each dialog constructed calls this, but only the first finds no template and registers it.
  if (FindDialogTemplate(CPageSetupDlg::kTemplate) != nullptr) return;
  using D = CPageSetupDlg;
  RegisterDialogTemplate(
      D::kTemplate, {"Page Setup",
                     {350, 210},
                     {{0, CtrlKind::GroupBox, "Page Layout", {7, 7, 200, 112}},
                      {0, CtrlKind::Static, "Type of &Page:", {14, 20, 88, 29}},
                      {D::kType, CtrlKind::ComboDropList, "", {90, 18, 194, 31}, WS_TABSTOP},
                      {0, CtrlKind::Static, "&Orientation:", {14, 36, 88, 45}},
                      {D::kOrientation, CtrlKind::ComboDropList, "", {90, 34, 194, 47}, WS_TABSTOP},
                      {0, CtrlKind::Static, "Page &Width:", {14, 52, 88, 61}},
                      {D::kWidth, CtrlKind::Edit, "", {90, 50, 128, 62}, WS_TABSTOP},
                      {kWidthSpin, CtrlKind::Spin, "", {128, 50, 138, 62}, 0},
                      {0, CtrlKind::Static, "Page &Height:", {14, 68, 88, 77}},
                      {D::kHeight, CtrlKind::Edit, "", {90, 66, 128, 78}, WS_TABSTOP},
                      {kHeightSpin, CtrlKind::Spin, "", {128, 66, 138, 78}, 0},
                      {0, CtrlKind::Static, "inches", {142, 60, 194, 69}},
                      {0, CtrlKind::Static, "&Scope:", {14, 84, 88, 93}},
                      {D::kScope, CtrlKind::ComboDropList, "", {90, 82, 194, 95}, WS_TABSTOP},
                      {0, CtrlKind::Static, "&First System Indent:", {14, 98, 96, 107}},
                      {D::kIndent, CtrlKind::ComboDropList, "", {98, 96, 194, 109}, WS_TABSTOP},
                      {0, CtrlKind::GroupBox, "Margins", {7, 116, 200, 168}},
                      {0, CtrlKind::Static, "&Top:", {14, 129, 44, 138}},
                      {D::kTop, CtrlKind::Edit, "", {46, 127, 82, 139}, WS_TABSTOP},
                      {kTopSpin, CtrlKind::Spin, "", {82, 127, 92, 139}, 0},
                      {0, CtrlKind::Static, "&Right:", {104, 129, 130, 138}},
                      {D::kRight, CtrlKind::Edit, "", {132, 127, 170, 139}, WS_TABSTOP},
                      {kRightSpin, CtrlKind::Spin, "", {170, 127, 180, 139}, 0},
                      {0, CtrlKind::Static, "&Bottom:", {14, 147, 44, 156}},
                      {D::kBottom, CtrlKind::Edit, "", {46, 145, 82, 157}, WS_TABSTOP},
                      {kBottomSpin, CtrlKind::Spin, "", {82, 145, 92, 157}, 0},
                      {0, CtrlKind::Static, "&Left:", {104, 147, 130, 156}},
                      {D::kLeft, CtrlKind::Edit, "", {132, 145, 170, 157}, WS_TABSTOP},
                      {kLeftSpin, CtrlKind::Spin, "", {170, 145, 180, 157}, 0},
                      {D::kPrintInBlack, CtrlKind::CheckBox, "Print in Black", {7, 174, 200, 184}, WS_TABSTOP},
                      {D::kPreview, CtrlKind::Custom, "", {212, 26, 344, 184}},
                      {IDOK, CtrlKind::DefButton, "OK", {212, 7, 274, 21}, WS_TABSTOP},
                      {IDCANCEL, CtrlKind::Button, "Cancel", {280, 7, 344, 21}, WS_TABSTOP},
                      {D::kRestore, CtrlKind::Button, "Restore Original Settings", {212, 190, 344, 204}, WS_TABSTOP},
                      {D::kPageBack, CtrlKind::Button, "Page Back", {7, 190, 100, 204}, WS_TABSTOP},
                      {D::kPageForward, CtrlKind::Button, "Page Forward", {107, 190, 200, 204}, WS_TABSTOP}}});
}

}  // namespace

namespace {

// Each length: its edit box, its spin and its word of the record.
struct LengthField {
  // ShowRecord, ReadLengths, ShowClampedLengths and OnVScroll all run over this table. A further
  // length needs a row here, and also its spin range and its edit notification in OnInitDialog.
  int edit, spin;
  std::size_t at;
};
constexpr LengthField kLengths[] = {{CPageSetupDlg::kWidth, kWidthSpin, layout::kImageWidth},
                                    {CPageSetupDlg::kHeight, kHeightSpin, layout::kImageHeight},
                                    {CPageSetupDlg::kLeft, kLeftSpin, layout::kImageLeftMargin},
                                    {CPageSetupDlg::kRight, kRightSpin, layout::kImageRightMargin},
                                    {CPageSetupDlg::kTop, kTopSpin, layout::kImageTopMargin},
                                    {CPageSetupDlg::kBottom, kBottomSpin, layout::kImageBottomMargin}};

}  // namespace

int PageTypeOf(const PageRecord& page) {
  const int units = Units(page);
  for (int t = kPageLetter; t <= kPageLegal; ++t) {
    // The match has to be exact: at 300 units an inch Letter is 2550 by 3300, and 2551 by 3300 is
    // already Custom.
    const PaperInches& p = kPapers[t - 1];
    if (ToUnits(p.width, units) == Get(page, layout::kImageWidth) &&
        ToUnits(p.height, units) == Get(page, layout::kImageHeight))
      return t;
  }
  return kPageCustom;
}

void ClampPage(PageRecord& page) {
  const int width = std::clamp(Get(page, layout::kImageWidth), kMinPageSide, kMaxPageSide);
  const int height = std::clamp(Get(page, layout::kImageHeight), kMinPageSide, kMaxPageSide);
  // Sides come first because the margins are limited by them, and left and top come before right
  // and bottom, which get only what remains. With a width of 2550, a left margin of 2400 cuts a
  // right margin of 300 down to 150.
  const int left = std::clamp(Get(page, layout::kImageLeftMargin), 0, width);
  const int right = std::clamp(Get(page, layout::kImageRightMargin), 0, width - left);
  const int top = std::clamp(Get(page, layout::kImageTopMargin), 0, height);
  const int bottom = std::clamp(Get(page, layout::kImageBottomMargin), 0, height - top);
  Put(page, layout::kImageWidth, width);
  Put(page, layout::kImageHeight, height);
  Put(page, layout::kImageLeftMargin, left);
  Put(page, layout::kImageRightMargin, right);
  Put(page, layout::kImageTopMargin, top);
  Put(page, layout::kImageBottomMargin, bottom);
}

void ApplyOrientation(PageRecord& page, int orientation) {
  // Sorts the two sides instead of swapping them, so applying the same orientation twice changes
  // nothing. The margins are left as they are, and callers clamp them to the new sides.
  const int a = Get(page, layout::kImageWidth), b = Get(page, layout::kImageHeight);
  const bool landscape = orientation == kLandscape;
  Put(page, layout::kImageWidth, landscape ? std::max(a, b) : std::min(a, b));
  Put(page, layout::kImageHeight, landscape ? std::min(a, b) : std::max(a, b));
  Put(page, kPageOrientationWord, landscape ? kLandscape : kPortrait);
}

void ApplyPageType(PageRecord& page, int type) {
  // The type word is written even for Custom, which then leaves the size alone.
  Put(page, kPageTypeWord, type);
  if (type < kPageLetter || type > kPageLegal) return;
  const PaperInches& p = kPapers[type - 1];
  Put(page, layout::kImageWidth, ToUnits(p.width, Units(page)));
  Put(page, layout::kImageHeight, ToUnits(p.height, Units(page)));
  // The table holds portrait sizes, so the sides are put in the page's orientation last. An
  // orientation word other than landscape counts as portrait and is rewritten as such.
  ApplyOrientation(page, Get(page, kPageOrientationWord) == kLandscape ? kLandscape : kPortrait);
}

void RecentreMargins(PageRecord& page, const PageRecord& original) {
  const int w0 = Get(original, layout::kImageWidth), h0 = Get(original, layout::kImageHeight);
  const int l0 = Get(original, layout::kImageLeftMargin), r0 = Get(original, layout::kImageRightMargin);
  const int t0 = Get(original, layout::kImageTopMargin);
  // Example: an original 2550 wide with margins 300 and 150 has 2100 of music. On a page 3300 wide
  // the left margin becomes 375 + 300 = 675 and the right 3300 - 675 - 2100 = 525.
  const int music = w0 - r0 - l0;
  const int width = Get(page, layout::kImageWidth), height = Get(page, layout::kImageHeight);
  int left = std::max((width - w0) / 2 + l0, 0);
  // The top margin moves by half the change in height, unless that would make it negative, and the
  // bottom margin is not touched. The page can therefore need ClampPage afterwards.
  if (const int top = t0 + (height - h0) / 2; top >= 0) Put(page, layout::kImageTopMargin, top);
  int right = width - left - music;
  // The right margin gives out first, then the left is cut. The same 2100 of music on a width of
  // 2200 gives left 125 and right -25, which become 100 and 0; below 2100 both are 0 and the music
  // no longer fits.
  if (right < 0) {
    right = 0;
    left = std::max(width - music, 0);
  }
  Put(page, layout::kImageLeftMargin, left);
  Put(page, layout::kImageRightMargin, right);
}

int MarginDragCode(const PageRecord& page, int x, int y) {
  const int width = Get(page, layout::kImageWidth), height = Get(page, layout::kImageHeight);
  const int left = Get(page, layout::kImageLeftMargin), right = width - Get(page, layout::kImageRightMargin);
  const int top = Get(page, layout::kImageTopMargin), bottom = height - Get(page, layout::kImageBottomMargin);
  // The reach is taken from the width for vertical distances too. On a page 2400 by 3000 with
  // margins of 200 it is 300, so the point (250, 2750) grabs left and bottom: 32 + 1 = 33.
  const int d = width / 8;
  auto near = [d](int a, int b) { return std::abs(a - b) <= d; };
  int code = kDragNone;
  if (y >= top - d && y <= bottom + d) {
    // Where both lines are in reach, left wins over right, and below top wins over bottom, so a
    // code never holds two opposite margins.
    if (near(x, left)) code = kDragLeft;
    else if (near(x, right)) code = kDragRight;
  }
  if (x >= left - d && x <= right + d) {
    if (near(y, top)) code += kDragTop;
    else if (near(y, bottom)) code += kDragBottom;
  }
  return code;
}

void DragMargins(PageRecord& page, int code, int x, int y) {
  const int width = Get(page, layout::kImageWidth), height = Get(page, layout::kImageHeight);
  // The codes are separate bits, so a corner moves two margins at once. The clamping decides what
  // happens when lines cross: a right line dragged past the left one stops there, while a left
  // line dragged past the right one pushes it along.
  if (code & kDragTop) Put(page, layout::kImageTopMargin, y);
  if (code & kDragBottom) Put(page, layout::kImageBottomMargin, height - y);
  if (code & kDragLeft) Put(page, layout::kImageLeftMargin, x);
  if (code & kDragRight) Put(page, layout::kImageRightMargin, width - x);
  ClampPage(page);
}

int MarginDragCursor(int code) {
  // Corner codes are matched as whole sums, and opposite corners share a diagonal cursor.
  switch (code) {
    case kDragTop:
    case kDragBottom:
      return IDC_SIZENS;
    case kDragLeft:
    case kDragRight:
      return IDC_SIZEWE;
    case kDragLeft | kDragTop:
    case kDragRight | kDragBottom:
      return IDC_SIZENWSE;
    case kDragRight | kDragTop:
    case kDragLeft | kDragBottom:
      return IDC_SIZENESW;
    default:
      return 0;
  }
}

CPageSetupDlg::CPageSetupDlg(bool keepMusicSize, CWnd* parent)
    : CDialog(kTemplate, parent), m_keepMusicSize(keepMusicSize) {
  RegisterTemplate();
}

// Only the preview and the check box go through the data exchange; the lengths and lists are moved
// by ShowRecord, ReadLengths and OnOK.
void CPageSetupDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kPreview, m_preview);
  DDX_Check(dx, kPrintInBlack, m_printInBlack);
}

BOOL CPageSetupDlg::OnInitDialog() {
  auto fill = [this](int id, std::initializer_list<const char*> items) {
    if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(id)))
      for (const char* item : items) combo->AddString(item);
  };
  // The order of the items is relied on: a type's index plus one is its PageType, index 1 of the
  // orientations is landscape, and the scope and indent indexes are what m_scope and m_indent
  // hold.
  fill(kType, {"Letter (8.5 x 11 in.)", "A4 (210 x 297 mm)", "Legal (8.5 x 14 in.)", "Custom"});
  fill(kOrientation, {"Portrait", "Landscape"});
  fill(kIndent, {"Do not change", "0 inches", "1 inches", "2 inches", "3 inches", "4 inches", "5 inches", "6 inches"});
  fill(kScope, {"Score", "Part", "Page"});
  CDialog::OnInitDialog();
  // With the list disabled OnOK does not read it, so the caller gets Score back in place of the
  // negative value.
  if (m_scope < 0) {
    if (CWnd* w = GetDlgItem(kScope)) w->EnableWindow(FALSE);
    m_scope = kScopeScore;
  }
  // The spins run from 4.0 to 16.0 inches, but a typed side is bound only by ClampPage: at 300
  // units an inch, roughly 0.4 to 54.6 inches.
  for (int id : {kWidthSpin, kHeightSpin})
    if (auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(id))) s->SetRange(kMinSideTenths, kMaxSideTenths);
  for (int id : {kLeftSpin, kRightSpin, kTopSpin, kBottomSpin})
    if (auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(id))) s->SetRange(0, kMaxMarginTenths);
  // Only the copy is clamped and edited, so Cancel leaves m_page as it was last opened.
  m_working = m_page;
  ClampPage(m_working);
  m_customChosen = false;
  ShowRecord();
  m_preview.SetMouseHandler([this](UINT message, UINT flags, CPoint point) { OnPreviewMouse(message, flags, point); });
  // Without a score there are no pages to turn and nothing is printed.
  for (int id : {kPageBack, kPageForward, kPrintInBlack})
    if (CWnd* w = GetDlgItem(id); w != nullptr && !m_pages) w->ShowWindow(SW_HIDE);
  EnablePageButtons();
  MapNotify(CBN_SELCHANGE, kType, [this] { OnTypeChanged(); });
  MapNotify(CBN_SELCHANGE, kOrientation, [this] { OnOrientationChanged(); });
  for (int id : {kWidth, kHeight, kLeft, kRight, kTop, kBottom})
    MapNotify(EN_CHANGE, id, [this] {
      // Setting a box's text also raises EN_CHANGE. Without this return, ShowRecord would have its
      // half-filled boxes read back into the record.
      if (m_filling) return;
      ReadLengths();
      // ShowRecord would rewrite the box under the caret, turning a typed "8." into "8.0"; this
      // changes only boxes whose length was not accepted.
      ShowClampedLengths();
      m_preview.ShowPageOf(m_working.data());
    });
  return TRUE;
}

BOOL CPageSetupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word holds the control and the high word the notification, so only real clicks are
  // taken here.
  if (static_cast<int>(wParam & 0xFFFF) == kRestore && (wParam >> 16) == BN_CLICKED) {
    m_working = m_page;
    ClampPage(m_working);
    m_customChosen = false;
    ShowRecord();
    return TRUE;
  }
  if (const int id = static_cast<int>(wParam & 0xFFFF);
      (id == kPageBack || id == kPageForward) && (wParam >> 16) == BN_CLICKED) {
    TurnPage(id == kPageBack ? -1 : 1);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CPageSetupDlg::OnVScroll(UINT /*code*/, UINT /*pos*/, CWnd* bar) {
  auto* spin = dynamic_cast<CSpinButtonCtrl*>(bar);
  if (spin == nullptr || m_filling) return;
  const auto field = std::find_if(std::begin(kLengths), std::end(kLengths),
                                  [&](const LengthField& f) { return f.spin == spin->GetDlgCtrlID(); });
  if (field == std::end(kLengths)) return;
  // Text typed in other boxes is taken in first, because ShowRecord at the end rewrites them all.
  ReadLengths();
  const int units = Units(m_working);
  // Spin positions are tenths: 85 at 300 units an inch stores 2550.
  Put(m_working, field->at, ToUnits(static_cast<double>(spin->GetPos()) / kTenths, units));
  ClampPage(m_working);
  if (m_keepMusicSize && (field->spin == kWidthSpin || field->spin == kHeightSpin)) {
    RecentreMargins(m_working, m_page);
  } else if (m_keepMusicSize && field->spin == kLeftSpin) {
    // The music keeps its width: the right margin gives what the left takes.
    const int music = Get(m_page, layout::kImageWidth) - Get(m_page, layout::kImageRightMargin) -
                      Get(m_page, layout::kImageLeftMargin);
    const int width = Get(m_working, layout::kImageWidth);
    int right = width - music - Get(m_working, layout::kImageLeftMargin);
    // With 2100 of music on a width of 2550, a left margin of 330 leaves 120 on the right. A left
    // margin of 480 would leave -30, so the right becomes 0 and the left stops at 450.
    if (right < 0) {
      right = 0;
      Put(m_working, layout::kImageLeftMargin, std::max(width - music, 0));
    }
    Put(m_working, layout::kImageRightMargin, right);
  }
  // Clamped again because recentring on a lower page can leave top and bottom margins that
  // together exceed its height.
  ClampPage(m_working);
  ShowRecord();
}

void CPageSetupDlg::EnablePageButtons() {
  if (!m_pages || !m_pages->canTurn) return;
  for (const auto& [id, step] : {std::pair{kPageBack, -1}, std::pair{kPageForward, 1}})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_pages->canTurn(step));
}

void CPageSetupDlg::TurnPage(int step) {
  // When there is no page to turn to, the record and the controls stay as they are. Otherwise the
  // new page's record replaces both copies, and the working changes of the page left behind are
  // dropped.
  if (!m_pages || !m_pages->turn) return;
  const std::optional<PageRecord> page = m_pages->turn(step);
  if (page) {
    // Restore brings back this page as it was when it was opened.
    m_page = *page;
    m_working = m_page;
    ClampPage(m_working);
    m_customChosen = false;
    ShowRecord();
  }
  // Asked again after the turn, since the new page may be the first or the last.
  EnablePageButtons();
}

void CPageSetupDlg::OnPreviewMouse(UINT message, UINT flags, CPoint point) {
  CRect client;
  m_preview.GetClientRect(&client);
  const bool inside = client.PtInRect(point);
  const gdi::Point p = m_preview.ClientToPage(point.x, point.y);
  switch (message) {
    case WM_MOUSEMOVE:
      // Moving with the button up chooses the margins a later press will drag. It also ends a drag
      // whose release never arrived here.
      if ((flags & MK_LBUTTON) == 0) {
        m_dragging = false;
        m_dragCode = MarginDragCode(m_working, p.x, p.y);
        m_preview.SetCursorId(MarginDragCursor(m_dragCode));
      } else if (m_dragging && inside) {
        // The code chosen before the press holds for the whole drag, even when the point passes
        // other margin lines. Moves outside the preview are ignored, and the drag goes on when the
        // pointer returns.
        DragMargins(m_working, m_dragCode, p.x, p.y);
        ShowRecord();
      }
      break;
    case WM_LBUTTONDOWN:
      if (m_dragCode != kDragNone && inside) {
        // Capture keeps the moves and the release coming when the pointer leaves the preview.
        m_preview.SetCapture();
        m_dragging = true;
      }
      break;
    case WM_LBUTTONUP:
      if (m_dragging) ReleaseCapture();
      m_dragging = false;
      // No move over the preview need follow a release outside it, so the grab and its cursor are
      // cleared here.
      if (!inside) {
        m_dragCode = kDragNone;
        m_preview.SetCursorId(0);
      }
      break;
    default:
      break;
  }
}

void CPageSetupDlg::ShowRecord() {
  // Each path out has to clear this flag again, or later edits by the user would be ignored.
  m_filling = true;
  const int units = Units(m_working);
  for (const LengthField& f : kLengths) {
    const double inches = static_cast<double>(Get(m_working, f.at)) / units;
    SetDlgItemText(f.edit, Inches(Get(m_working, f.at), units));
    if (auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(f.spin)))
      s->SetPos(static_cast<int>(std::lround(inches * kTenths)));
  }
  // Custom chosen stays Custom while the size is still a standard one.
  const int type = m_customChosen ? kPageCustom : PageTypeOf(m_working);
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kType))) combo->SetCurSel(type - 1);
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kOrientation)))
    combo->SetCurSel(Get(m_working, kPageOrientationWord) == kLandscape ? 1 : 0);
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kIndent))) combo->SetCurSel(m_indent);
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kScope))) combo->SetCurSel(m_scope);
  // The size can be typed or spun only for Custom; the margins stay open for every type.
  for (int id : {kWidth, kHeight, kWidthSpin, kHeightSpin})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(type == kPageCustom);
  m_preview.ShowPageOf(m_working.data());
  m_filling = false;
}

bool CPageSetupDlg::ReadLengths() {
  const int units = Units(m_working);
  bool ok = true;
  for (const auto& [id, spin, at] : kLengths) {
    const std::string text = GetDlgItemText(id);
    // A box still showing its length keeps the exact value (a dragged
    // margin is finer than the tenth of an inch shown).
    if (text == Inches(Get(m_working, at), units)) continue;
    char* end = nullptr;
    const double inches = std::strtod(text.c_str(), &end);
    // A box without a finite number leaves the record's length unchanged and the others are still
    // read; only the result tells.
    if (end == text.c_str() || !std::isfinite(inches)) {
      ok = false;
      continue;
    }
    // Bounded before storing so that the value fits the signed 16-bit word. ClampPage then applies
    // the real limits, so a margin of -0.5 inches ends as 0.
    Put(m_working, at, std::clamp(ToUnits(inches, units), -kMaxPageSide, kMaxPageSide));
  }
  ClampPage(m_working);
  return ok;
}

void CPageSetupDlg::ShowClampedLengths() {
  const int units = Units(m_working);
  m_filling = true;
  for (const LengthField& f : kLengths) {
    // Runs after ReadLengths, so a difference means the length was not kept as typed: 60 inches at
    // 300 units an inch is cut to 16384 units, and the box changes to 54.6.
    const int kept = Get(m_working, f.at);
    const std::string text = GetDlgItemText(f.edit);
    if (text == Inches(kept, units)) continue;
    char* end = nullptr;
    const double inches = std::strtod(text.c_str(), &end);
    // A box being typed into keeps what it shows while that is the length,
    // and one that holds no number yet waits for it.
    if (end == text.c_str() || (std::isfinite(inches) && ToUnits(inches, units) == kept)) continue;
    SetDlgItemText(f.edit, Inches(kept, units));
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(f.spin)))
      spin->SetPos(static_cast<int>(std::lround(static_cast<double>(kept) / units * kTenths)));
  }
  m_filling = false;
}

void CPageSetupDlg::OnTypeChanged() {
  if (m_filling) return;
  ReadLengths();
  const int type = dynamic_cast<CComboBox*>(GetDlgItem(kType))->GetCurSel() + 1;
  // Remembered because ShowRecord would otherwise name the type by size: choosing Custom on a
  // Letter page would go straight back to Letter and lock the size boxes.
  m_customChosen = type == kPageCustom;
  ApplyPageType(m_working, type);
  // Always measured from m_page, not from the last result, so going through several types does not
  // add up rounding or lost margins.
  if (m_keepMusicSize) RecentreMargins(m_working, m_page);
  ClampPage(m_working);
  ShowRecord();
}

void CPageSetupDlg::OnOrientationChanged() {
  if (m_filling) return;
  ReadLengths();
  const int selection = dynamic_cast<CComboBox*>(GetDlgItem(kOrientation))->GetCurSel();
  // Only the sides turn here; the margins follow through the recentring, if the music keeps its
  // size, and the clamping.
  ApplyOrientation(m_working, selection == 1 ? kLandscape : kPortrait);
  if (m_keepMusicSize) RecentreMargins(m_working, m_page);
  ClampPage(m_working);
  ShowRecord();
}

void CPageSetupDlg::OnOK() {
  // Brings in the check box; if the exchange fails the dialog stays open and m_page is unchanged.
  if (!UpdateData(TRUE)) return;
  // The result is not used: a box without a number keeps its last length and does not hold up OK.
  ReadLengths();
  // The type follows the size the page ended with.
  Put(m_working, kPageTypeWord, PageTypeOf(m_working));
  m_page = m_working;
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kScope)); combo != nullptr && combo->IsWindowEnabled())
    m_scope = std::max(combo->GetCurSel(), 0);
  // A list with nothing selected gives -1, taken as the choice that changes nothing.
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kIndent))) m_indent = std::max(combo->GetCurSel(), 0);
  EndDialog(IDOK);
}

}  // namespace qv::scoredoc
