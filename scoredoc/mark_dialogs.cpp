/*
 * Runs the modal dialogs that set how a mark of the score plays, and writes the answers into the
 * store's records. Both edit functions take the same path: find the record at an offset in cursor
 * 0's staff, fill a dialog from it and from the defaults, and on OK open an edit, look the record
 * up again, write it or its whole kind, close the edit and refresh the performance. Arpeggios have
 * a dialog of their own. The other marks share one, whose texts, range, field positions and
 * default slots come from the table kMarkRows. New defaults go into memory the caller owns and are
 * written before BeginEdit.
 */
#include "scoredoc/mark_dialogs.h"

#include <algorithm>
#include <array>

#include <QLabel>

#include "notation/edit/note_playback.h"
#include "notation/metrics/playback_properties.h"
#include "notation/metrics/staff_access.h"
#include "platform/ui/controls.h"
#include "score/performance/performance_tables.h"
#include "score/store/records.h"
#include "score/store/records/arpeggio.h"
#include "score/store/records/marks.h"
#include "score/store/records/spans.h"
#include "score/store/records/tie_slur.h"
#include "score/store/store_services.h"
#include "scoredoc/properties_dialogs.h"
#include "scoredoc/tempo_dialog.h"

namespace qv::scoredoc {

using namespace qv::notation;

namespace {

constexpr int kArpgSize = static_cast<int>(arpg_field::kSize);
// The play flags grow by 32 for each slider position; position 2 is the middle of 0 to 4 and is
// taken for values that match no position.
constexpr int kFlagStep = 32, kMiddlePosition = 2;
// The three labels under the arpeggio slider.
constexpr int kLabelFirst = 1190, kLabels = 3;

using dlg::Enable;
using dlg::Show;
using dlg::Slider;
using dlg::UpdatePerformance;

// Every constructor call comes through here, so a template that is already registered is left
// alone. The label ids must stay consecutive, since OnInitDialog finds the labels by counting up
// from kLabelFirst.
void RegisterArpeggioTemplate() {
  if (FindDialogTemplate(CArpeggioPropDlg::kTemplate) != nullptr) return;
  using D = CArpeggioPropDlg;
  RegisterDialogTemplate(
      D::kTemplate,
      {"Arpeggio properties",
       {260, 130},
       {{D::kSlider, CtrlKind::Slider, "", {7, 10, 190, 26}, WS_TABSTOP},
        {kLabelFirst, CtrlKind::Static, "Don't play arpeggio", {7, 28, 62, 46}},
        {kLabelFirst + 1, CtrlKind::Static, "Half duration arpeggio", {72, 28, 127, 46}},
        {kLabelFirst + 2, CtrlKind::Static, "Full duration arpeggio", {140, 28, 195, 46}},
        {D::kApplyToAll, CtrlKind::CheckBox, "Apply these settings to all arpeggios", {7, 52, 250, 62}, WS_TABSTOP},
        {D::kFutureFiles,
         CtrlKind::CheckBox,
         "Apply these settings in for all future files?",
         {7, 65, 250, 75},
         WS_TABSTOP},
        {D::kBackToDefault, CtrlKind::Button, "Back to default", {7, 84, 90, 98}, WS_TABSTOP},
        {D::kResetDefaults, CtrlKind::Button, "Reset Defaults", {95, 84, 178, 98}, WS_TABSTOP},
        {IDOK, CtrlKind::DefButton, "OK", {200, 7, 253, 21}, WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", {200, 25, 253, 39}, WS_TABSTOP}}});
}

// The labels, caption and apply text are blank or general here because one template serves every
// kind of mark; CMarkPlaybackDlg::OnInitDialog puts in the real texts and hides the rows a mark
// does not use.
void RegisterMarkTemplate() {
  if (FindDialogTemplate(CMarkPlaybackDlg::kTemplate) != nullptr) return;
  using D = CMarkPlaybackDlg;
  RegisterDialogTemplate(D::kTemplate,
                         {"Properties",
                          {260, 150},
                          {{D::kFirstLabel, CtrlKind::Static, "", {7, 9, 60, 27}},
                           {D::kFirstSlider, CtrlKind::Slider, "", {62, 7, 190, 21}, WS_TABSTOP},
                           {D::kFirstText, CtrlKind::Edit, "", {194, 8, 222, 20}, ES_READONLY},
                           {D::kSecondLabel, CtrlKind::Static, "", {7, 33, 60, 51}},
                           {D::kSecondSlider, CtrlKind::Slider, "", {62, 31, 190, 45}, WS_TABSTOP},
                           {D::kSecondText, CtrlKind::Edit, "", {194, 32, 222, 44}, ES_READONLY},
                           {D::kNone, CtrlKind::CheckBox, "None", {62, 48, 120, 58}, WS_TABSTOP},
                           {D::kBackToDefault, CtrlKind::Button, "Back to default", {7, 64, 90, 78}, WS_TABSTOP},
                           {D::kApplyToAll, CtrlKind::CheckBox, "", {7, 84, 253, 94}, WS_TABSTOP},
                           {D::kFutureFiles,
                            CtrlKind::CheckBox,
                            "Apply these settings in for all future files?",
                            {7, 97, 253, 107},
                            WS_TABSTOP},
                           {D::kResetDefaults, CtrlKind::Button, "Reset Defaults", {7, 114, 90, 128}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {140, 130, 195, 144}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {200, 130, 253, 144}, WS_TABSTOP}}});
}

}  // namespace

// ---- Arpeggio Properties ----

CArpeggioPropDlg::CArpeggioPropDlg(std::uint8_t* defaultFlags, CWnd* parent)
    : CDialog(kTemplate, parent), m_default(defaultFlags) {
  RegisterArpeggioTemplate();
}

// 96 is 3 * 32 and gives position 3. 40 is no multiple of 32, and 160 would be position 5, past
// the last one, so both give the middle. The sign test is needed because -32 % 32 is also 0.
void CArpeggioPropDlg::SetFromObjectFlags(int flags) {
  const bool onStep = flags >= 0 && flags % kFlagStep == 0 && flags / kFlagStep < kPositions;
  m_position = onStep ? flags / kFlagStep : kMiddlePosition;
}

// Position 3 gives 96. Position 4, and any position out of range, gives 4 * 32 = 128, so the
// result is one of the five flag values and fits into the record's byte.
int CArpeggioPropDlg::GetObjectFlags() const {
  return m_position >= 0 && m_position < kPositions - 1 ? m_position * kFlagStep : (kPositions - 1) * kFlagStep;
}

BOOL CArpeggioPropDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The texts explain the left end, the middle and the right end of the slider, so they are
  // aligned left, centred and right; they wrap because each is longer than its narrow box.
  for (int i = 0; i < kLabels; ++i)
    if (CWnd* w = GetDlgItem(kLabelFirst + i))
      if (auto* label = qobject_cast<QLabel*>(w->GetWidget())) {
        label->setWordWrap(true);
        label->setAlignment(i == 0 ? Qt::AlignLeft : i == 1 ? Qt::AlignHCenter : Qt::AlignRight);
      }
  if (CSliderCtrl* s = Slider(*this, kSlider)) {
    // The range is set before the position, so that the position is measured against 0 to 4.
    s->SetRange(0, kPositions - 1, TRUE);
    s->SetPos(m_position);
  }
  CheckDlgButton(kApplyToAll, m_applyToAll ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kFutureFiles, m_futureFiles ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

BOOL CArpeggioPropDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  // The high word of wParam is the notification code and the low word the control id; anything but
  // a click goes to the base class.
  if ((wParam >> 16) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  if (id == kBackToDefault) {
    // Moves the slider only; the arpeggio itself changes after OK. With no document default, the
    // factory value 64 gives position 2.
    SetFromObjectFlags(m_default ? *m_default : kFactoryFlags);
    if (CSliderCtrl* s = Slider(*this, kSlider)) s->SetPos(m_position);
    return TRUE;
  }
  // The slider stays where it is. A following Back to default reads the byte just stored and moves
  // the slider to 64 / 32 = 2.
  if (id == kResetDefaults) {
    // Stored at once: Cancel keeps it.
    if (m_default) *m_default = kFactoryFlags;
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// The controls are read before EndDialog; EditArpeggioProperties looks only at the members once
// DoModal has returned.
void CArpeggioPropDlg::OnOK() {
  if (CSliderCtrl* s = Slider(*this, kSlider)) m_position = s->GetPos();
  m_applyToAll = IsDlgButtonChecked(kApplyToAll) != 0;
  m_futureFiles = IsDlgButtonChecked(kFutureFiles) != 0;
  EndDialog(IDOK);
}

int EditArpeggioProperties(CScoreEditor& editor, int offset, std::uint8_t* defaultFlags) {
  const std::uint8_t* a = StaffRecordView(editor.GetStore(), 0).At(offset, kArpgSize);
  // The tag test keeps an offset that belongs to another kind of record from being read as an
  // arpeggio.
  if (!a || !StoTagIs(a, kTagArpg)) return kPropsNothing;
  CArpeggioPropDlg dlg(defaultFlags);
  dlg.SetFromObjectFlags(a[arpg_field::kPlayback]);
  if (dlg.DoModal() != IDOK) return kPropsNothing;
  const std::uint8_t flags = static_cast<std::uint8_t>(dlg.GetObjectFlags());
  // The default changes only after OK, and holds the same byte that goes into the arpeggio.
  if (dlg.m_futureFiles && defaultFlags) *defaultFlags = flags;
  editor.BeginEdit(dlg.m_applyToAll ? kEditWholeStore : kEditStaff);
  ScoreStore* store = editor.GetStore();
  std::uint8_t* target = StaffRecordView(store, 0).At(offset, kArpgSize);
  // The record is looked up again inside the edit, and the pointer found before the dialog is not
  // written through. From BeginEdit on, every way out has to call EndEdit.
  if (!target || !StoTagIs(target, kTagArpg)) {
    editor.EndEdit(false);
    return kPropsNothing;
  }
  if (dlg.m_applyToAll) {
    NotaForEveryRecord(store, 3, kTagArpg, kArpgSize,
                       [&](std::uint8_t* r, const StaffRecordView&, int) { r[arpg_field::kPlayback] = flags; });
  } else {
    // Every part of the arpeggio, in each staff it joins.
    const int id = Get16(target, arpg_field::kLinkId);
    // The link id and both staff numbers are read now, while cursor 0 still stands in the clicked
    // staff; SeekStaff below moves it.
    const int first = target[arpg_field::kFirstStaff], last = target[arpg_field::kSecondStaff];
    target[arpg_field::kPlayback] = flags;
    // With equal staff numbers the arpeggio has a single part, which the line above has already
    // written.
    if (first != last) {
      // Declared ahead of the first SeekStaff, so that it covers the whole search; its scope ends
      // before EndEdit.
      CCursorGuard back(&editor, 0, true);
      for (int staff : {first, last}) {
        // A staff that cannot be reached is skipped, and the other one is still written.
        if (!editor.SeekStaff(0, staff)) continue;
        const StaffRecordView view(store, 0);
        // The view is made after the seek because it is taken from cursor 0. The walk ends when
        // Next returns a negative offset. The clicked part is met again here and gets the same
        // byte a second time.
        for (int off = 0; off >= 0; off = view.Next(off))
          if (std::uint8_t* r = view.At(off, kArpgSize);
              r && StoTagIs(r, kTagArpg) && Get16(r, arpg_field::kLinkId) == id)
            r[arpg_field::kPlayback] = flags;
      }
    }
  }
  editor.EndEdit(true);
  UpdatePerformance(editor, dlg.m_applyToAll);
  return dlg.m_applyToAll ? kPropsScore : kPropsObject;
}

// ---- Playback of marks ----

CMarkPlaybackDlg::CMarkPlaybackDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterMarkTemplate(); }

BOOL CMarkPlaybackDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_caption);
  SetDlgItemText(kApplyToAll, m_applyText);
  SetDlgItemText(kFirstLabel, m_firstLabel);
  SetDlgItemText(kSecondLabel, m_secondLabel);
  // Both sliders share one range. It has to be in place before WriteControls, at the end of this
  // method, sets the positions.
  for (int id : {kFirstSlider, kSecondSlider})
    if (CSliderCtrl* s = Slider(*this, id)) s->SetRange(m_min, m_max, TRUE);
  Show(*this, kNone, !m_noNoneBox);
  // A hidden row still takes part in ReadControls and WriteControls, so m_first needs a sensible
  // value even for marks that have one value.
  Show(*this, kFirstSlider, !m_hideFirst);
  Show(*this, kFirstText, !m_hideFirst);
  Show(*this, kFirstLabel, !m_hideFirst);
  Show(*this, kSecondSlider, !m_hideSecond);
  Show(*this, kSecondText, !m_hideSecond);
  Show(*this, kSecondLabel, !m_hideSecond);
  CheckDlgButton(kApplyToAll, m_applyToAll ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kFutureFiles, m_futureFiles ? BST_CHECKED : BST_UNCHECKED);
  WriteControls();
  return TRUE;
}

// Without a None box m_none keeps its value, since the hidden box says nothing about the mark.
void CMarkPlaybackDlg::ReadControls() {
  if (CSliderCtrl* s = Slider(*this, kFirstSlider)) m_first = s->GetPos();
  if (CSliderCtrl* s = Slider(*this, kSecondSlider)) m_second = s->GetPos();
  if (!m_noNoneBox) m_none = IsDlgButtonChecked(kNone) != 0;
}

// Values outside the range are pulled into it before they are shown: with a range of 10 to 127 a
// stored 0 appears as 10, and OK then returns 10. m_min must not be above m_max, or std::clamp is
// undefined.
void CMarkPlaybackDlg::WriteControls() {
  m_first = std::clamp(m_first, m_min, m_max);
  m_second = std::clamp(m_second, m_min, m_max);
  if (CSliderCtrl* s = Slider(*this, kFirstSlider)) s->SetPos(m_first);
  if (CSliderCtrl* s = Slider(*this, kSecondSlider)) s->SetPos(m_second);
  SetDlgItemInt(kFirstText, m_first);
  SetDlgItemInt(kSecondText, m_second);
  if (!m_noNoneBox) {
    CheckDlgButton(kNone, m_none ? BST_CHECKED : BST_UNCHECKED);
    // None only disables the slider and leaves its position, so that clearing the box brings the
    // old percentage back.
    Enable(*this, kSecondSlider, !m_none);
  }
}

// Both sliders are read whichever one moved, and if the order is broken the other one follows.
// With "first not above second" and values 50 and 105, dragging the first to 110 makes the second
// 110, and dragging the second to 40 makes the first 40. A null bar counts as the first slider.
void CMarkPlaybackDlg::OnHScroll(UINT /*code*/, UINT /*pos*/, CWnd* bar) {
  ReadControls();
  const bool secondMoved = bar && bar->GetDlgCtrlID() == kSecondSlider;
  if ((m_firstNotAboveSecond && m_first > m_second) || (m_secondNotAboveFirst && m_second > m_first)) {
    if (secondMoved) m_first = m_second;
    else m_second = m_first;
  }
  WriteControls();
}

BOOL CMarkPlaybackDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((wParam >> 16) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  switch (id) {
    case kBackToDefault:
      // Shows the defaults in the controls; the mark takes them only after OK.
      m_first = m_default1, m_second = m_default2;
      if (!m_noNoneBox) m_none = m_storedNone;
      WriteControls();
      return TRUE;
    case kResetDefaults:
      // Only the dialog's copies of the defaults change here. EditMarkPlayback stores them after
      // OK when it finds m_defaultsReset set, so Cancel drops the reset, unlike in the arpeggio
      // dialog.
      m_default1 = m_factory1, m_default2 = m_factory2;
      m_defaultsReset = true;
      if (!m_noNoneBox) m_storedNone = false;
      return TRUE;
    case kNone:
      // The sliders are read first so that WriteControls does not put back older values when it
      // enables or disables the second slider.
      ReadControls();
      WriteControls();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

void CMarkPlaybackDlg::OnOK() {
  ReadControls();
  m_applyToAll = IsDlgButtonChecked(kApplyToAll) != 0;
  m_futureFiles = IsDlgButtonChecked(kFutureFiles) != 0;
  EndDialog(IDOK);
}

namespace {

// Where one kind of mark keeps its two playback values and their defaults.
enum class Field { kByte, kWord, kLong };
// Says in which record of a mark a value lies, at which byte offset, and how wide it is; ReadField
// and WriteField work from this alone.
struct ValueAt {
  bool inEnd;  // in the end record rather than the start
  std::size_t at;
  Field field;
};
// A none `tag` means the record has no playback values, and a none `end` that the mark is a single
// record. With oneValue the value lives in value2 and default2, and value1 is neither read nor
// written. presetAll opens the dialog with apply-to-all ticked. defaultWords makes the defaults
// 16-bit numbers instead of bytes.
struct MarkKind {
  RecordTag tag, end;
  const char* caption;
  const char* first;
  const char* second;
  const char* applyText;
  int min, max, factory1, factory2;
  bool firstNotAbove, secondNotAbove, oneValue, presetAll;
  ValueAt value1, value2;
  int default1, default2;  // settings offsets; -1 none
  bool defaultWords;
};

// A slur's byte carries None in its top bit and the percentage in the other seven: 153 is 128 +
// 25, None over a kept 25.
constexpr std::uint8_t kSlurFlag = 0x80, kSlurMask = 0x7F;
constexpr int kDecelBit = 8, kCrescBit = 1;
// Settings-block tables of the per-subtype defaults of dynamics and tempo words.
constexpr std::size_t kDynamicDefaults = playback::kSettingsDynamicLevels,
                      kTempoDefaults = playback::kSettingsTempoWords, kSlurDefault = 99;
constexpr int kDynamicKinds = playback::kDynamicKinds, kTempoKinds = playback::kTempoWordKinds;

constexpr const char* kTempoLabels[2] = {"Start (in %):", "Ending (in %):"};
constexpr const char* kVelocityLabels[2] = {"Start:", "Ending:"};

constexpr ValueAt kStartByte{false, pair_field::kHairpinLevel, Field::kByte},
    kEndByte{true, pair_field::kHairpinLevel, Field::kByte};
// The start and the end record keep this value in different fields, so each end needs its own
// offset.
constexpr ValueAt kStartWord{false, span_field::kLineValue, Field::kWord},
    kEndWord{true, span_field::kPartValue, Field::kWord};

// The bit of a record that picks among its tag's rows.
enum class Pick { kNone, kHairpinCresc, kLineCresc, kLineDecel };
// A subtype byte giving the factory value and the default's slot.
enum class Subtype { kNone, kTempoWord, kDynamic };

// A row fits when the tag agrees and the record's bit equals `picked`. Rows with Pick::kNone must
// have `picked` false, because PickedBit returns false for them.
struct MarkRow {
  Pick pick;
  bool picked;  // the row's value of the picked bit
  Subtype subtype;
  MarkKind kind;
};

constexpr const char* kTempoApply = "Apply this tempo range to all tempo markings of this type? ";

// Every mark with playback values; factory values and defaults of a subtype
// are filled in from the record.
constexpr MarkRow kMarkRows[] = {
    {Pick::kHairpinCresc,
     true,
     Subtype::kNone,
     {kTagDyna, kTagDynaEnd, "Hairpin Properties", kVelocityLabels[0], kVelocityLabels[1],
      "Apply this velocity range to all Hairpins?", 10, 127, 50, 105, true, false, false, false, kStartByte, kEndByte,
      49, 50, false}},
    {Pick::kHairpinCresc,
     false,
     Subtype::kNone,
     {kTagDyna, kTagDynaEnd, "Hairpin Properties", kVelocityLabels[0], kVelocityLabels[1],
      "Apply this velocity range to all Hairpins?", 10, 127, 105, 50, false, true, false, false, kStartByte, kEndByte,
      52, 51, false}},
    {Pick::kLineCresc,
     true,
     Subtype::kNone,
     {kTagCres, kTagCresEnd, "Crescendo Properties", kVelocityLabels[0], kVelocityLabels[1],
      "Apply this velocity range to all crescendos?", 10, 127, 50, 105, true, false, false, false, kStartWord, kEndWord,
      53, 54, false}},
    {Pick::kLineCresc,
     false,
     Subtype::kNone,
     {kTagCres, kTagCresEnd, "Decrescendo Properties", kVelocityLabels[0], kVelocityLabels[1],
      "Apply this velocity range to all decrescendos?", 10, 127, 105, 50, false, true, false, false, kStartWord,
      kEndWord, 56, 55, false}},
    {Pick::kLineDecel,
     true,
     Subtype::kNone,
     {kTagAcct, kTagAcctEnd, "Descelerando Properties", kTempoLabels[0], kTempoLabels[1], kTempoApply, 35, 100, 100, 35,
      false, true, false, false, kStartWord, kEndWord, 94, 96, true}},
    {Pick::kLineDecel,
     false,
     Subtype::kNone,
     {kTagAcct, kTagAcctEnd, "Accelerando Properties", kTempoLabels[0], kTempoLabels[1], kTempoApply, 100, 400, 100,
      150, true, false, false, false, kStartWord, kEndWord, 90, 92, true}},
    {Pick::kNone,
     false,
     Subtype::kNone,
     {kTagRitt, kTagRittEnd, "Ritenuto Properties", kTempoLabels[0], kTempoLabels[1], kTempoApply, 35, 100, 100, 35,
      false, true, false, false, kStartWord, kEndWord, 100, 102, true}},
    {Pick::kNone,
     false,
     Subtype::kTempoWord,
     {kTagTemp,
      RecordTag{},
      "Tempo Marking Properties",
      "",
      "Tempo:",
      "Apply this tempo setting to all tempo markings of this type? ",
      20,
      400,
      0,
      0,
      false,
      false,
      true,
      true,
      {},
      {false, tempo_mark_field::kWordBpm, Field::kLong},
      -1,
      -1,
      true}},
    {Pick::kNone,
     false,
     Subtype::kDynamic,
     {kTagDyns,
      RecordTag{},
      "Dynamic Marking Properties",
      "",
      "Volume",
      "Apply this volume to all dynamic markings of this type?",
      10,
      127,
      0,
      0,
      false,
      false,
      true,
      true,
      {},
      {false, mark_field::kVelocity, Field::kByte},
      -1,
      -1,
      false}},
    {Pick::kNone,
     false,
     Subtype::kNone,
     {kTagSlur,
      RecordTag{},
      "Slur Properties",
      "",
      "Extend duration:\n (in %)",
      "Apply extended duration (legato) to all slurs?",
      10,
      50,
      25,
      25,
      false,
      false,
      true,
      true,
      {},
      {false, curve_field::kLegato, Field::kByte},
      -1,
      static_cast<int>(kSlurDefault),
      false}},
};

// The offsets are valid only for the tag that belongs to the pick, so RowOf compares the tag
// before it calls this.
bool PickedBit(const std::uint8_t* r, Pick pick) {
  switch (pick) {
    case Pick::kNone:
      return false;
    case Pick::kHairpinCresc:
      return r[pair_field::kHairpinKind] & kCrescBit;
    case Pick::kLineCresc:
      return Get16(r, span_field::kLineStyle) & kCrescBit;
    case Pick::kLineDecel:
      return Get16(r, span_field::kLineStyle) & kDecelBit;
  }
  return false;
}

// Rows without a subtype give 0 for every record, so SameKind finds them equal.
int SubtypeOf(const std::uint8_t* r, Subtype subtype) {
  switch (subtype) {
    case Subtype::kNone:
      return 0;
    case Subtype::kTempoWord:
      return r[tempo_mark_field::kWordCode];
    case Subtype::kDynamic:
      return r[mark_field::kCode];
  }
  return 0;
}

// The first fitting row wins. A hairpin with its crescendo bit set takes the first row and one
// without it the second; a tag that is not in the table gives null.
const MarkRow* RowOf(const std::uint8_t* r) {
  for (const MarkRow& row : kMarkRows)
    if (StoTagIs(r, row.kind.tag) && PickedBit(r, row.pick) == row.picked) return &row;
  return nullptr;
}

MarkKind KindOf(const std::uint8_t* r) {
  const MarkRow* row = RowOf(r);
  if (!row) {
    MarkKind none{};
    // Zero would be a real place in the settings block, so "no default" has to be set to -1
    // explicitly.
    none.default1 = none.default2 = -1;
    return none;
  }
  // Works on a copy, because the factory values and default offsets of a subtype differ from
  // record to record while the table is constant.
  MarkKind k = row->kind;
  const int kind = SubtypeOf(r, row->subtype);
  if (row->subtype == Subtype::kTempoWord) {
    k.factory1 = k.factory2 = playback::PlayFactoryTempoWordBpm(kind);
    // Tempo word codes count from 1 and their defaults are 16-bit, so code 3 has its default 6
    // bytes after kTempoDefaults. Any other code has no slot and falls back on the factory value.
    k.default2 = kind >= 1 && kind <= kTempoKinds ? static_cast<int>(kTempoDefaults) + 2 * kind : -1;
  } else if (row->subtype == Subtype::kDynamic) {
    k.factory1 = k.factory2 = playback::PlayFactoryDynamicLevel(kind);
    // Dynamics count from 0 with one byte each, so code 4 is 4 bytes after kDynamicDefaults. A
    // code past the table gets -1, which ReadDefault answers with the fallback and WriteDefault
    // ignores.
    k.default2 = kind < kDynamicKinds ? static_cast<int>(kDynamicDefaults) + kind : -1;
  }
  return k;
}

int ReadField(const std::uint8_t* r, const ValueAt& v) {
  switch (v.field) {
    case Field::kByte:
      return r[v.at];
    case Field::kWord:
      return Get16(r, v.at);
    case Field::kLong:
      return static_cast<int>(Get32(r, v.at));
  }
  return 0;
}
// The value is cut to the width of the field. Byte fields have room enough: velocities end at 127,
// and a slur's largest value is 50 with the None bit, 178.
void WriteField(std::uint8_t* r, const ValueAt& v, int value) {
  switch (v.field) {
    case Field::kByte:
      r[v.at] = static_cast<std::uint8_t>(value);
      break;
    case Field::kWord:
      Set16(r, v.at, static_cast<std::uint16_t>(value));
      break;
    case Field::kLong:
      Set32(r, v.at, static_cast<std::uint32_t>(value));
      break;
  }
}

int RecordSize(RecordTag tag) { return StoObjectType(StoFindTagType(tag)).length; }

// The end record of the spanning mark starting at `start`: the same link id
// after it ('-' ends keep it at 16, '^' ends at 10); -1 when none.
int EndOf(const StaffRecordView& view, int start, RecordTag endTag) {
  // The link id of a start is the 16-bit word at 16, so the record must have at least 18 bytes.
  const std::uint8_t* s = view.At(start, 18);
  if (!s) return -1;
  const std::size_t idAt = endTag.HasRect() ? 16 : 10;
  // Only records after the start are searched, within the view's staff, and the first match is
  // taken.
  for (int off = view.Next(start); off >= 0; off = view.Next(off))
    if (const std::uint8_t* e = view.At(off, static_cast<int>(idAt) + 2);
        e && StoTagIs(e, endTag) && Get16(e, idAt) == Get16(s, 16))
      return off;
  return -1;
}

// `at` is a byte offset for words as well. Without a block, or with a negative offset, the
// caller's factory value is used.
int ReadDefault(const std::uint8_t* settings, int at, bool word, int fallback) {
  if (!settings || at < 0) return fallback;
  return word ? Get16(settings, static_cast<std::size_t>(at)) : settings[at];
}
void WriteDefault(std::uint8_t* settings, int at, bool word, int value) {
  if (!settings || at < 0) return;
  if (word) Set16(settings, static_cast<std::size_t>(at), static_cast<std::uint16_t>(value));
  else settings[at] = static_cast<std::uint8_t>(value);
}

// Whether a record of the kind is one the apply-to-all edit reaches: the
// same direction or subtype as the clicked one.
bool SameKind(const std::uint8_t* clicked, const std::uint8_t* r) {
  // Both records are read by the clicked one's row, so `r` must carry the same tag; the walk in
  // EditMarkPlayback visits only that tag. A crescendo hairpin thus leaves decrescendo hairpins
  // alone.
  const MarkRow* row = RowOf(clicked);
  if (!row) return true;
  return PickedBit(r, row->pick) == PickedBit(clicked, row->pick) &&
         SubtypeOf(r, row->subtype) == SubtypeOf(clicked, row->subtype);
}

}  // namespace

// Looks at this record only. A spanning mark without its end still gives true here, and
// EditMarkPlayback then returns kPropsNothing.
bool HasMarkPlayback(const std::uint8_t* record) { return record && !KindOf(record).tag.IsNone(); }

int EditMarkPlayback(CScoreEditor& editor, int offset, std::uint8_t* settings) {
  ScoreStore* store = editor.GetStore();
  const StaffRecordView view(store, 0);
  const std::uint8_t* r = view.At(offset);
  if (!r) return kPropsNothing;
  const MarkKind k = KindOf(r);
  // The full length can be asked for only now, because it depends on the tag.
  if (k.tag.IsNone() || !view.At(offset, RecordSize(k.tag))) return kPropsNothing;
  // -1 stands for a mark without an end record. A spanning mark whose end cannot be found is
  // refused before the dialog opens, as its second value has no place.
  const int end = k.end.IsNone() ? -1 : EndOf(view, offset, k.end);
  if (!k.end.IsNone() && (end < 0 || !view.At(end, RecordSize(k.end)))) return kPropsNothing;
  const auto recordOf = [&](const StaffRecordView& v, int start, int endOff, const ValueAt& at) {
    return at.inEnd ? v.At(endOff) : v.At(start);
  };
  CMarkPlaybackDlg dlg;
  dlg.m_caption = k.caption, dlg.m_applyText = k.applyText;
  dlg.m_firstLabel = k.first, dlg.m_secondLabel = k.second;
  dlg.m_min = k.min, dlg.m_max = k.max;
  dlg.m_factory1 = k.factory1, dlg.m_factory2 = k.factory2;
  dlg.m_firstNotAboveSecond = k.firstNotAbove, dlg.m_secondNotAboveFirst = k.secondNotAbove;
  dlg.m_hideFirst = k.oneValue;
  dlg.m_applyToAll = k.presetAll;
  const bool slur = k.tag == kTagSlur;
  dlg.m_noNoneBox = !slur;
  dlg.m_default1 = ReadDefault(settings, k.default1, k.defaultWords, k.factory1);
  dlg.m_default2 = ReadDefault(settings, k.default2, k.defaultWords, k.factory2);
  // The None bit is split off before the sliders see the number: 153 becomes None with 25, whereas
  // unmasked it would be clamped to the maximum of 50.
  if (slur) {
    dlg.m_storedNone = dlg.m_default2 & kSlurFlag;
    dlg.m_default2 &= kSlurMask;
  }
  if (!k.oneValue) dlg.m_first = ReadField(recordOf(view, offset, end, k.value1), k.value1);
  dlg.m_second = ReadField(recordOf(view, offset, end, k.value2), k.value2);
  if (slur) {
    dlg.m_none = dlg.m_second & kSlurFlag;
    dlg.m_second &= kSlurMask;
  }
  // Gives the hidden first slider a value that belongs to the mark's range.
  if (k.oneValue) dlg.m_first = dlg.m_second;
  if (dlg.DoModal() != IDOK) return kPropsNothing;

  // Puts the None bit back over the percentage, so that 25 with None ticked is stored as 25 | 128
  // = 153.
  const int second = slur ? (dlg.m_second & kSlurMask) | (dlg.m_none ? kSlurFlag : 0) : dlg.m_second;
  // The chosen values win over a reset when both were asked for. After a reset alone, the dialog's
  // defaults are stored as they stand, and by then they are the factory values.
  if (dlg.m_futureFiles || dlg.m_defaultsReset) {
    const int d1 = dlg.m_futureFiles ? dlg.m_first : dlg.m_default1;
    const int d2 = dlg.m_futureFiles ? second
                   : slur            ? (dlg.m_default2 & kSlurMask) | (dlg.m_storedNone ? kSlurFlag : 0)
                                     : dlg.m_default2;
    WriteDefault(settings, k.default1, k.defaultWords, d1);
    WriteDefault(settings, k.default2, k.defaultWords, d2);
  }
  // Both offsets must come from the staff of `v`, since an offset says nothing about another
  // staff.
  const auto write = [&](const StaffRecordView& v, int start, int endOff) {
    if (!k.oneValue)
      if (std::uint8_t* t = recordOf(v, start, endOff, k.value1)) WriteField(t, k.value1, dlg.m_first);
    if (std::uint8_t* t = recordOf(v, start, endOff, k.value2)) WriteField(t, k.value2, second);
  };
  editor.BeginEdit(dlg.m_applyToAll ? kEditWholeStore : kEditStaff);
  const StaffRecordView now(store, 0);
  const std::uint8_t* clicked = now.At(offset, RecordSize(k.tag));
  if (!clicked || !StoTagIs(clicked, k.tag)) {
    editor.EndEdit(false);
    return kPropsNothing;
  }
  write(now, offset, end);
  if (dlg.m_applyToAll) {
    // SameKind compares against a copy, so the test does not depend on a pointer into the store
    // that the walk is writing to.
    const std::vector<std::uint8_t> model(clicked, clicked + RecordSize(k.tag));
    NotaForEveryRecord(store, 3, k.tag, static_cast<std::size_t>(RecordSize(k.tag)),
                       [&](std::uint8_t* rec, const StaffRecordView& v, int off) {
                         if (!SameKind(model.data(), rec)) return;
                         // Each mark needs its own end, searched in its own staff. One without an
                         // end is passed over and keeps both its values.
                         const int e = k.end.IsNone() ? -1 : EndOf(v, off, k.end);
                         if (!k.end.IsNone() && e < 0) return;
                         write(v, off, e);
                         // Every slur of the score takes the value at both ends.
                         if (!slur) return;
                         // The slur row names no end record, so the end is looked up here. A slur
                         // without one keeps the value just written to its start.
                         const int slurEnd = EndOf(v, off, kTagSlurEnd);
                         if (std::uint8_t* t = slurEnd >= 0 ? v.At(slurEnd, curve_field::kLegato + 1) : nullptr)
                           t[curve_field::kLegato] = static_cast<std::uint8_t>(second);
                       });
  }
  editor.EndEdit(true);
  UpdatePerformance(editor, dlg.m_applyToAll);
  // Velocities and tempi show in the graphical controllers.
  editor.NotifyControllerPosition(0, false);
  return dlg.m_applyToAll ? kPropsScore : kPropsObject;
}

bool AskMetronomeMark(int& code, int& number) {
  CTempoDlg dlg;
  dlg.m_baseNote = code;
  dlg.m_tempo = number;
  dlg.m_visibility = CTempoDlg::kAlwaysVisible;
  if (dlg.DoModal() != IDOK) return false;
  // Both arguments are written only after OK, so Cancel leaves the caller's beat and number as
  // they were.
  code = dlg.m_baseNote;
  number = dlg.m_tempo;
  return true;
}

}  // namespace qv::scoredoc
