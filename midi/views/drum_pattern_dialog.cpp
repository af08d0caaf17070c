/*
 * Turns the drum notes of a range of measures into a drum style file. Opening the dialog fills the
 * category and track lists and maps changes of both measure fields to Correct, which keeps begin
 * and length inside the song. OK corrects once more, checks the name, asks before replacing an
 * existing style, collects the notes and only then writes. When a step fails or is declined the
 * dialog stays open, so the user can change the input and try again.
 */
#include "midi/views/drum_pattern_dialog.h"

#include <algorithm>
#include <cstdint>

#include "midi/model/drum_style.h"
#include "midi/model/drum_track.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_track.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"

namespace qv::midviews {

namespace {

constexpr unsigned kTrackNameFlags = 6;  // number, name and instrument
constexpr const char* kAllTracksText = "All";
constexpr const char* kNoName = "Please enter name for new style.";
constexpr const char* kStyleExists = "Style exist!\nOverwrite previous style definition?";
constexpr const char* kNoDrums = "There aren't drum events in selected region. Please correct your selection.";

void RegisterCreateDrumPattern() {
  using D = CCreateDrumPatternDlg;
  RegisterDialogTemplate(D::kTemplate, {"",
                                        {220, 120},
                                        {{-1, CtrlKind::Static, "Name:", {7, 9, 70, 19}},
                                         {D::kName, CtrlKind::Edit, "", {75, 7, 213, 19}},
                                         {-1, CtrlKind::Static, "Style:", {7, 27, 70, 37}},
                                         {D::kCategory, CtrlKind::ComboDropList, "", {75, 25, 213, 37}},
                                         {-1, CtrlKind::Static, "Track:", {7, 45, 70, 55}},
                                         {D::kTrack, CtrlKind::ComboDropList, "", {75, 43, 213, 55}},
                                         {-1, CtrlKind::Static, "Begining measure:", {7, 63, 100, 73}},
                                         {D::kBegin, CtrlKind::Edit, "", {110, 61, 150, 73}, ES_NUMBER},
                                         {D::kBeginSpin, CtrlKind::Spin, "", {150, 61, 160, 73}},
                                         {-1, CtrlKind::Static, "Length (in measures):", {7, 81, 100, 91}},
                                         {D::kLength, CtrlKind::Edit, "", {110, 79, 150, 91}, ES_NUMBER},
                                         {D::kLengthSpin, CtrlKind::Spin, "", {150, 79, 160, 91}},
                                         {IDOK, CtrlKind::DefButton, "Generate >>>", {100, 100, 160, 114}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {163, 100, 213, 114}}}});
}

}  // namespace

CCreateDrumPatternDlg::CCreateDrumPatternDlg(midi::CMidDocContext& doc, CWnd* parent)
    : CDialog(kTemplate, parent), m_doc(doc) {
  RegisterCreateDrumPattern();
}

// The end time is the tick after the last one, so the measure is looked up at end - 1. If a song
// ends at tick 1920 and its first measure is 1920 ticks long, tick 1919 is in measure 0 and the
// count is 1; looking up 1920 itself would give one measure too many.
int CCreateDrumPatternDlg::MeasureCount() const {
  const std::uint32_t end = m_doc.song.GetEndTime();
  if (end == 0 || end == midi::kNoTime) return 0;
  return std::max(m_doc.measureMap.FindMeasure(static_cast<std::int64_t>(end) - 1), 0) + 1;
}

BOOL CCreateDrumPatternDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* styles = dynamic_cast<CComboBox*>(GetDlgItem(kCategory))) {
    for (int i = 0; i < midi::kDrumStyleCategories; ++i)
      styles->SetItemData(styles->AddString(midi::MidGetDrumStyleCategoryName(i)), static_cast<std::uintptr_t>(i));
    styles->SetCurSel(0);
  }
  // Each row carries its track index as item data, because rows and track indexes need not match.
  // The row for all tracks is added last and selected, with kAllTracks as its data.
  if (auto* tracks = dynamic_cast<CComboBox*>(GetDlgItem(kTrack))) {
    for (int i = m_doc.song.GetFirstTrackIndex(); i >= 0 && i != midi::kNoTrack; i = m_doc.song.GetNextTrackIndex(i))
      if (const midi::CMidTrack* t = m_doc.song.GetTrack(i))
        tracks->SetItemData(tracks->AddString(t->GetDisplayName(kTrackNameFlags)), static_cast<std::uintptr_t>(i));
    tracks->SetCurSel(tracks->AddString(kAllTracksText));
    tracks->SetItemData(tracks->GetCount() - 1, kAllTracks);
  }
  for (int id : {kBegin, kLength}) MapNotify(EN_CHANGE, id, [this] { Correct(); });
  // This first call runs before m_initialised is set, so the begin and length given by the caller
  // are clamped and shown. Reading the still empty fields would reset both to 1.
  Correct();
  m_initialised = true;
  return TRUE;
}

void CCreateDrumPatternDlg::Correct() {
  // Writing the fields below raises EN_CHANGE again, which leads back here; the flag ends that
  // recursion.
  if (m_correcting) return;
  m_correcting = true;
  // Once open, the fields are read again; a field that is no number is 1.
  if (m_initialised) {
    BOOL ok = FALSE;
    const int b = GetDlgItemInt(kBegin, &ok);
    begin = ok ? b : 1;
    const int l = GetDlgItemInt(kLength, &ok);
    length = ok ? l : 1;
  }
  const int measures = MeasureCount();
  // Begin is clamped first because the room left for length depends on it. With 8 measures, begin
  // 6 and length 5, length becomes min(5, 8 - 6 + 1) = 3. The outer max gives 1 and 1 for a song
  // without measures.
  begin = std::max(std::min(begin, measures), 1);
  length = std::max(std::min(length, measures - begin + 1), 1);
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kBeginSpin))) spin->SetRange(1, std::max(measures, 1));
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kLengthSpin)))
    spin->SetRange(1, std::max(measures - begin + 1, 1));
  SetDlgItemInt(kBegin, begin);
  SetDlgItemInt(kLength, length);
  m_correcting = false;
}

void CCreateDrumPatternDlg::OnOK() {
  Correct();
  const std::string name = GetDlgItemText(kName);
  if (name.empty() || !midi::MidIsValidDrumStyleName(name)) {
    AfxMessageBox(kNoName, MB_OK | MB_ICONSTOP);
    return;
  }
  midi::DrumStyle style;
  style.SetName(name);
  // The name has to be set first, since FileExists can only go by what the style holds.
  if (style.FileExists() && AfxMessageBox(kStyleExists, MB_YESNO | MB_ICONQUESTION) == IDNO) return;
  auto* styles = dynamic_cast<CComboBox*>(GetDlgItem(kCategory));
  auto* tracks = dynamic_cast<CComboBox*>(GetDlgItem(kTrack));
  style.category =
      static_cast<std::uint8_t>(styles && styles->GetCurSel() >= 0 ? styles->GetItemData(styles->GetCurSel()) : 0);
  const int track =
      tracks && tracks->GetCurSel() >= 0 ? static_cast<int>(tracks->GetItemData(tracks->GetCurSel())) : kAllTracks;
  // The dialog counts measures from 1 and the collector from 0, so measure 3 is passed as 2.
  // Collecting comes before Write, so a region without drums never reaches the file.
  if (midi::MidCollectDrumPattern(m_doc, track, begin - 1, length, style) == 0) {
    AfxMessageBox(kNoDrums, MB_OK | MB_ICONSTOP);
    return;
  }
  if (std::string error; !style.Write(&error)) {
    AfxMessageBox(error, MB_OK | MB_ICONSTOP);
    return;
  }
  CDialog::OnOK();
}

}  // namespace qv::midviews
