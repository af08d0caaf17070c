/*
 * Edits a drum track as a list of sections, working on the request that the caller fills and later
 * reads. Buttons and measure fields change the request first; FillSections then rebuilds the list
 * from it, and UpdateControls sets the fields and their limits from the selected section. The
 * m_filling flag marks such refills so that the change handlers return early, and m_initialised
 * holds the field handlers off until set-up ends. Measures are 1-based on screen and 0-based in
 * the request, so values shift by one at that border.
 */
#include "midi/views/auto_drum_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/ui/controls.h"

namespace qv::midviews {

namespace {

constexpr int kSectionTabStop = 40;  // dialog units
// The values serve both as column indexes of the list and as sort keys, so a header click can be
// passed on to SortStyles as it is; kStyleColumns is the bound for that check.
enum StyleColumn { kColName, kColCategory, kColBeats, kColMeasures, kStyleColumns };

void RegisterAutoDrumTrack() {
  using D = CAutoDrumTrackDlg;
  // The boxes are left, top, right, bottom: Insert runs from 120 to 160 across. The spins ask to
  // write their number into a buddy edit, but the buddies themselves are set in OnInitDialog.
  RegisterDialogTemplate(D::kTemplate,
                         {"Automatic Drum Track",
                          {412, 224},
                          {{-1, CtrlKind::Static, "Drum patterns:", {7, 6, 200, 14}},
                           {D::kStyles, CtrlKind::ListView, "", {7, 16, 200, 196}, WS_TABSTOP},
                           {-1, CtrlKind::Static, "from measure no.", {7, 203, 70, 213}},
                           {D::kFromMeasure, CtrlKind::Edit, "", {72, 201, 104, 213}, ES_NUMBER | WS_TABSTOP},
                           {D::kFromSpin, CtrlKind::Spin, "", {104, 201, 114, 213}, UDS_SETBUDDYINT},
                           {D::kInsert, CtrlKind::Button, "Insert", {120, 200, 160, 214}, WS_TABSTOP},
                           {D::kInsertSilents, CtrlKind::Button, "Insert Silents", {162, 200, 214, 214}, WS_TABSTOP},
                           {-1, CtrlKind::Static, "Sections:", {222, 6, 340, 14}},
                           {D::kSections, CtrlKind::ListBox, "", {222, 16, 340, 150}, WS_TABSTOP},
                           {D::kDelete, CtrlKind::Button, "X", {346, 16, 405, 30}, WS_TABSTOP},
                           {D::kDeleteAll, CtrlKind::Button, "Delete all", {346, 34, 405, 48}, WS_TABSTOP},
                           {D::kSwapPrevious, CtrlKind::Button, "Swap with prev.", {346, 58, 405, 72}, WS_TABSTOP},
                           {D::kSwapNext, CtrlKind::Button, "Swap with next", {346, 76, 405, 90}, WS_TABSTOP},
                           {-1, CtrlKind::Static, "Begin:", {222, 160, 250, 170}},
                           {D::kBegin, CtrlKind::Edit, "", {252, 158, 284, 170}, ES_NUMBER | WS_TABSTOP},
                           {D::kBeginSpin, CtrlKind::Spin, "", {284, 158, 294, 170}, UDS_SETBUDDYINT},
                           {-1, CtrlKind::Static, "End:", {222, 178, 250, 188}},
                           {D::kEnd, CtrlKind::Edit, "", {252, 176, 284, 188}, ES_NUMBER | WS_TABSTOP},
                           {D::kEndSpin, CtrlKind::Spin, "", {284, 176, 294, 188}, UDS_SETBUDDYINT},
                           {IDOK, CtrlKind::DefButton, "OK", {298, 203, 348, 217}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {355, 203, 405, 217}, WS_TABSTOP}}});
}

std::string Upper(std::string s) {
  // The cast to unsigned char matters for accented letters: toupper is undefined for a negative
  // char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The style list's rows compare by their texts in upper case: the name and
// category columns as text, the beats and measures as numbers.
bool StyleLess(const midi::DrumStyleListEntry& a, const midi::DrumStyleListEntry& b, int column) {
  switch (column) {
    case kColCategory:
      return Upper(a.category) < Upper(b.category);
    case kColBeats:
      return a.beats < b.beats;
    case kColMeasures:
      return a.measures < b.measures;
    default:
      // The name column lands here, and so would a column number outside the enum.
      return Upper(a.name) < Upper(b.name);
  }
}

}  // namespace

// The base class is handed the template's id first and the template is registered in the body, so
// it is in place by the time a caller can open the dialog.
CAutoDrumTrackDlg::CAutoDrumTrackDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterAutoDrumTrack(); }

// The order counts: columns exist before SortStyles adds the rows, and the spins get their buddies
// before SetPos, so that the starting number has an edit to go to.
BOOL CAutoDrumTrackDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_styles = midi::MidListDrumStyles();
  if (auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(kStyles))) {
    list->InsertColumn(kColName, "Drum pattern", 130);
    list->InsertColumn(kColCategory, "Style", 100);
    list->InsertColumn(kColBeats, "Beats", 50);
    list->InsertColumn(kColMeasures, "Measures", 58);
  }
  SortStyles(kColName);
  auto pair = [this](int spinId, int editId) {
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(spinId))) spin->SetBuddy(GetDlgItem(editId));
  };
  pair(kFromSpin, kFromMeasure);
  pair(kBeginSpin, kBegin);
  pair(kEndSpin, kEnd);
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kFromSpin))) {
    spin->SetRange(1, kLastMeasure);
    // The caller's starting measure is brought into 1 to 999 first, so 0 opens as 1.
    spin->SetPos(std::clamp(fromMeasure, 1, kLastMeasure));
  }
  if (auto* sections = dynamic_cast<CListBox*>(GetDlgItem(kSections))) sections->SetTabStops(kSectionTabStop);
  MapNotify(LBN_SELCHANGE, kSections, [this] { OnSectionSelected(); });
  MapNotify(EN_CHANGE, kBegin, [this] { OnBeginChanged(); });
  MapNotify(EN_CHANGE, kEnd, [this] { OnEndChanged(); });
  request.Normalize(true);
  FillSections();
  // Set last, so that text put into the Begin and End fields during set-up is not taken for an
  // edit of the sections.
  m_initialised = true;
  return TRUE;
}

// The sort is stable and works on the order already shown, so sorting by name and then by category
// leaves the names in order within a category.
void CAutoDrumTrackDlg::SortStyles(int column) {
  std::stable_sort(m_styles.begin(), m_styles.end(),
                   [column](const auto& a, const auto& b) { return StyleLess(a, b, column); });
  FillStyles();
}

void CAutoDrumTrackDlg::FillStyles() {
  auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(kStyles));
  if (!list) return;
  list->DeleteAllItems();
  for (std::size_t i = 0; i < m_styles.size(); ++i) {
    const midi::DrumStyleListEntry& s = m_styles[i];
    const int row = list->InsertItem(static_cast<int>(i), s.name);
    list->SetItemText(row, kColCategory, s.category);
    // A style that could not be read shows blank counts, though its stored numbers still take part
    // in sorting.
    list->SetItemText(row, kColBeats, s.readable ? std::to_string(s.beats) : "");
    list->SetItemText(row, kColMeasures, s.readable ? std::to_string(s.measures) : "");
    // The row remembers its index in m_styles, which SelectedStyle uses to get back to the style.
    // Reordering m_styles without refilling the list would make rows point at other styles.
    list->SetItemData(row, i);
  }
}

// Gives an empty name when the list is missing, no row is selected or the row's index is out of
// range.
std::string CAutoDrumTrackDlg::SelectedStyle() const {
  auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(kStyles));
  if (!list) return {};
  const int row = list->GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return {};
  const std::uintptr_t i = list->GetItemData(row);
  return i < m_styles.size() ? m_styles[i].name : std::string{};
}

// Zero lies below the 1-based measures, so callers catch an empty field and a typed 0 with one
// test for less than 1.
int CAutoDrumTrackDlg::ReadMeasureField(int id) const {
  BOOL ok = FALSE;
  const int value = GetDlgItemInt(id, &ok);
  return ok ? value : 0;
}

int CAutoDrumTrackDlg::ReadFromMeasure() {
  BOOL ok = FALSE;
  const int value = GetDlgItemInt(kFromMeasure, &ok);
  // An empty field counts as 1 and 5000 becomes 999. The result is kept in the public member, from
  // which OnInitDialog takes its starting value.
  fromMeasure = std::clamp(ok ? value : 1, 1, kLastMeasure);
  return fromMeasure;
}

void CAutoDrumTrackDlg::FillSections(int offset) {
  auto* box = dynamic_cast<CListBox*>(GetDlgItem(kSections));
  if (!box) return;
  m_filling = true;
  const int keep = request.SelectedIndex();
  box->ResetContent();
  for (const midi::DrumStyle& s : request.Sections()) box->AddString(s.GetListText());
  const int lines = box->GetCount();
  int line = keep < 0 ? -1 : std::min(keep + offset, lines - 1);
  if (line < 0 && keep >= 0) line = 0;
  box->SetCurSel(line);
  // The line is written back so that the request and the list box agree on the selected section.
  request.SelectIndex(line);
  // The flag is not a counter: UpdateControls raises and clears it itself, so it is lowered here
  // before that call.
  m_filling = false;
  UpdateControls();
}

void CAutoDrumTrackDlg::UpdateControls() {
  m_filling = true;
  const midi::DrumStyle* s = request.Selected();
  auto* beginSpin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kBeginSpin));
  auto* endSpin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kEndSpin));
  auto show = [this](int id, bool on) {
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(on ? SW_SHOW : SW_HIDE);
  };
  auto enable = [this](int id, bool on) {
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
  };
  // Three cases follow: no section or a silent one hides both fields, a named section with an open
  // end shows Begin alone, and a named section with a fixed end shows both.
  const bool named = s && !s->IsSilent();
  const bool withEnd = named && s->lastMeasure < midi::kOpenEnd;
  enable(kBeginSpin, named);
  show(kBegin, named);
  enable(kEndSpin, withEnd);
  show(kEnd, withEnd);
  if (named) {
    // The ranges run high to low, as the measure list reads downwards.
    const int low = static_cast<int>(request.GetBeginLowerLimit()) + 1;
    // Both limits come 0-based from the request. A lower limit of 4 and an upper limit of 11 give
    // the Begin arrows a range of 12 down to 5.
    const int high = static_cast<int>(request.GetEndUpperLimit()) + 1;
    const int begin = static_cast<int>(s->firstMeasure) + 1;
    if (beginSpin) {
      beginSpin->SetRange(high, low);
      beginSpin->SetPos(begin);
    }
    SetDlgItemInt(kBegin, begin);
    if (withEnd) {
      if (endSpin) {
        // The range stops at the section's own begin, so the arrows cannot bring End in front of
        // it.
        endSpin->SetRange(high, begin);
        endSpin->SetPos(static_cast<int>(s->lastMeasure) + 1);
      }
      SetDlgItemInt(kEnd, static_cast<int>(s->lastMeasure) + 1);
    }
  }
  // Silent sections can be swapped too; what counts is having a neighbour on that side.
  enable(kSwapPrevious, s && !request.IsFirstSelected());
  enable(kSwapNext, s && !request.IsLastSelected());
  m_filling = false;
}

void CAutoDrumTrackDlg::OnSectionSelected() {
  if (m_filling) return;
  if (auto* box = dynamic_cast<CListBox*>(GetDlgItem(kSections))) request.SelectIndex(box->GetCurSel());
  UpdateControls();
}

// Moves the selected section's start to the typed measure, then lets the request sort and
// normalize its list. An empty field or a 0 is ignored, so clearing the field to type a new number
// changes nothing.
void CAutoDrumTrackDlg::OnBeginChanged() {
  if (!m_initialised || m_filling) return;
  midi::DrumStyle* s = request.Selected();
  const int begin = ReadMeasureField(kBegin);
  if (!s || begin < 1) return;
  const std::int64_t first = begin - 1;
  // Two sections must not start together: typing 5 makes first 4, and a next section that also
  // starts at 4 is pushed to 5, which is begin itself in 0-based terms.
  if (midi::DrumStyle* next = request.GetSectionAfterSelected(); next && next->firstMeasure == first)
    next->firstMeasure = begin;
  s->firstMeasure = first;
  // A start moved past the end drags the end along, leaving a section of one measure.
  if (s->lastMeasure < first) s->lastMeasure = first;
  request.SortByFirstMeasure();
  request.Normalize(true);
  const auto& sections = request.Sections();
  // Sorting may have moved the section to another line, so it is found again by its start rather
  // than through the old pointer or index. If no section starts there, the selection stays.
  const auto at = std::find_if(sections.begin(), sections.end(),
                               [first](const midi::DrumStyle& d) { return d.firstMeasure == first; });
  request.SelectIndex(at == sections.end() ? request.SelectedIndex() : static_cast<int>(at - sections.begin()));
  FillSections();
}

void CAutoDrumTrackDlg::OnEndChanged() {
  if (!m_initialised || m_filling) return;
  midi::DrumStyle* s = request.Selected();
  const int end = ReadMeasureField(kEnd);
  // An open-ended section has its End field hidden, so a number left in that field must not close
  // it.
  if (!s || end < 1 || s->lastMeasure >= midi::kOpenEnd) return;
  const std::int64_t last = end - 1;
  // Lengthening makes the next section start right behind: End 8 gives last = 7 and a next start
  // of 8. Shortening leaves the next start alone at this point.
  const bool longer = last > s->lastMeasure;
  s->lastMeasure = last;
  if (midi::DrumStyle* next = request.GetSectionAfterSelected(); longer && next) next->firstMeasure = end;
  request.Normalize(true);
  FillSections();
}

BOOL CAutoDrumTrackDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  switch (LOWORD(wParam)) {
    case kInsert:
      // An empty name is what Insert Silents passes to append a silent section, so without a
      // selected style nothing is appended.
      if (const std::string style = SelectedStyle(); !style.empty())
        request.AppendSection(style, ReadFromMeasure() - 1);
      FillSections();
      return TRUE;
    case kInsertSilents:
      request.AppendSection("", ReadFromMeasure() - 1);
      FillSections();
      return TRUE;
    case kDelete:
      request.DeleteSelected();
      FillSections();
      return TRUE;
    case kDeleteAll:
      request.DeleteAll();
      FillSections();
      return TRUE;
    case kSwapPrevious:
      // A swap that reports false changed nothing, so the list is not rebuilt.
      if (request.SwapWithPrevious()) FillSections();
      return TRUE;
    case kSwapNext:
      if (request.SwapWithNext()) FillSections();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

LRESULT CAutoDrumTrackDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // An arrow click sets the edit's number itself, without a change note.
  if (message == WM_VSCROLL && lParam != 0) {
    // For a spin, lParam holds the control's window handle, which tells Begin and End apart; zero
    // would mean the window's own scroll bar. The handlers then read the number from the edit.
    const CWnd* begin = GetDlgItem(kBeginSpin);
    const CWnd* end = GetDlgItem(kEndSpin);
    if (begin && static_cast<LPARAM>(begin->m_hWnd) == lParam) OnBeginChanged();
    if (end && static_cast<LPARAM>(end->m_hWnd) == lParam) OnEndChanged();
  }
  if (message == WM_NOTIFY && lParam != 0 && static_cast<int>(wParam) == kStyles) {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // The column is checked before it becomes a sort key. Other notes from the style list go on to
    // the base class.
    if (nm->code == LVN_COLUMNCLICK && nm->iSubItem >= 0 && nm->iSubItem < kStyleColumns) {
      SortStyles(nm->iSubItem);
      return 0;
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace qv::midviews
