/*
 * Lets the user choose between a range of measures and the whole piece, with optional looping. The
 * constructor registers the layout and settles the starting values, and OnInitDialog then sets the
 * spin limits and greys out the range controls if needed. Clicks update the members at once, while
 * DoDataExchange moves the values between members and controls and checks the range.
 */
#include "midi/views/play_range_dialog.h"

#include <algorithm>
#include <string>

#include "platform/ui/controls.h"

namespace qv::midviews {

namespace {

// Control order matters here: the Range radio opens the group and All follows, giving DDX_Radio
// the values 0 and 1, and each auto-buddy spin attaches to the edit just before it.
void RegisterTemplate() {
  using D = CPlayRangeDlg;
  RegisterDialogTemplate(D::kTemplate,
                         {"Set MIDI Play Range",
                          {210, 92},
                          {{D::kPlayRange, CtrlKind::Radio, "Play &Range", {7, 8, 80, 18}, WS_GROUP | WS_TABSTOP},
                           {D::kPlayAll, CtrlKind::Radio, "Play &All", {7, 62, 80, 72}},
                           {0, CtrlKind::Static, "&From:", {17, 24, 45, 33}},
                           {D::kFrom, CtrlKind::Edit, "", {47, 22, 87, 34}, WS_TABSTOP | WS_GROUP},
                           {D::kFromSpin, CtrlKind::Spin, "", {87, 22, 97, 34}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {D::kFromLowest, CtrlKind::Button, "|<", {101, 22, 119, 34}, WS_TABSTOP},
                           {0, CtrlKind::Static, "&To:", {17, 42, 45, 51}},
                           {D::kTo, CtrlKind::Edit, "", {47, 40, 87, 52}, WS_TABSTOP | WS_GROUP},
                           {D::kToSpin, CtrlKind::Spin, "", {87, 40, 97, 52}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {D::kToHighest, CtrlKind::Button, ">|", {101, 40, 119, 52}, WS_TABSTOP},
                           {D::kLoop, CtrlKind::CheckBox, "&Loop", {7, 76, 80, 86}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {155, 7, 203, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {155, 25, 203, 39}, WS_TABSTOP}}});
}

}  // namespace

CPlayRangeDlg::CPlayRangeDlg(int lowest, int highest, int from, int to, CWnd* parent)
    : CDialog(kTemplate, parent), m_from(from), m_to(to), m_lowest(lowest), m_highest(std::max(lowest, highest)) {
  RegisterTemplate();
  // With measures 1 to 12, a start of 0 selects Play All and fills in 1 and 12. Other starts are
  // taken as given and checked in DoDataExchange.
  if (from < lowest) {
    m_playAll = 1;
    m_from = m_lowest;
    m_to = m_highest;
  }
}

BOOL CPlayRangeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int id : {kFromSpin, kToSpin})
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(id))) spin->SetRange(m_lowest, m_highest);
  EnableRange();
  return TRUE;
}

// Reads m_playAll, not the radio buttons, so the member must be set before this is called.
void CPlayRangeDlg::EnableRange() {
  for (int id : {kFrom, kTo, kFromSpin, kToSpin, kFromLowest, kToHighest})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_playAll == 0);
}

BOOL CPlayRangeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((wParam >> 16) == BN_CLICKED) {
    if (id == kPlayRange || id == kPlayAll) {
      m_playAll = id == kPlayAll ? 1 : 0;
      EnableRange();
      return TRUE;
    }
    if (id == kFromLowest || id == kToHighest) {
      (id == kFromLowest ? m_from : m_to) = id == kFromLowest ? m_lowest : m_highest;
      // The edit must change along with the member, because the exchange on OK reads the text
      // back.
      SetDlgItemText(id == kFromLowest ? kFrom : kTo, std::to_string(id == kFromLowest ? m_from : m_to));
      return TRUE;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CPlayRangeDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Radio(dx, kPlayRange, m_playAll);
  DDX_Check(dx, kLoop, m_loop);
  DDX_Text(dx, kFrom, m_from);
  DDX_Text(dx, kTo, m_to);
  // The limits apply only when a range is chosen. The start is checked first, as it is the lower
  // bound for the end: from 5 with highest 12, an end of 4 is rejected.
  if (m_playAll == 0) {
    DDV_MinMaxInt(dx, m_from, m_lowest, m_highest);
    DDV_MinMaxInt(dx, m_to, m_from, m_highest);
  }
}

}  // namespace qv::midviews
