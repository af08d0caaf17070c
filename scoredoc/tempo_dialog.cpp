/*
 * Runs a modal dialog that edits a tempo as a base note and a count of them a minute, with a
 * painted preview of the mark. The edit field, the slider and the base-note list each have a
 * handler that updates m_tempo, and the paths meet in OnTempoTyped, which refreshes the preview
 * and moves the slider. m_filling mutes these handlers while the code itself sets controls. Note
 * lengths are integers relative to a quarter, so changing the base note can keep the speed.
 * m_tempo and m_baseNote follow the controls while the dialog is open; the check box reaches
 * m_visibility in OnOK.
 */
#include "scoredoc/tempo_dialog.h"

#include <QImage>
#include <algorithm>
#include <string>

#include "notation/draw/score_drawer.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/controls.h"
#include "platform/ui/window_dc.h"

namespace qv::scoredoc {

namespace {

// A power of two, so halving it down to the shortest value stays exact: 16384 >> 4 is 1024.
constexpr int kQuarterFactor = 16384;
constexpr int kQuarterValue = 4;
constexpr int kDotShift = 8, kDotMask = 0xF, kValueMask = 0xFF;
// The longest and shortest note values a factor is worked out for.
constexpr int kLongestValue = 0, kShortestValue = 8;

struct BaseNote {
  const char* name;
  int code;
};
constexpr BaseNote kBaseNotes[] = {
    {"eighth", kBaseEighth}, {"quarter", kBaseQuarter}, {"dotted quarter", kBaseDottedQuarter}, {"half", kBaseHalf}};
// Index of the quarter in kBaseNotes, used when a code is not in the list; it has to move with the
// table's order.
constexpr int kQuarterEntry = 1;

void RegisterTemplate() {
  // Each constructor calls this, so a template that is already registered is left alone.
  if (FindDialogTemplate(CTempoDlg::kTemplate) != nullptr) return;
  using D = CTempoDlg;
  RegisterDialogTemplate(
      D::kTemplate, {"Tempo",
                     {220, 100},
                     {{0, CtrlKind::Static, "&Tempo value", {7, 9, 60, 18}},
                      {D::kTempo, CtrlKind::Edit, "", {62, 7, 100, 19}, ES_NUMBER | WS_TABSTOP},
                      {D::kSpin, CtrlKind::Spin, "", {100, 7, 110, 19}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                      {D::kSlider, CtrlKind::Slider, "", {7, 24, 150, 38}, WS_TABSTOP},
                      {0, CtrlKind::Static, "30     50          100          150          200", {7, 40, 150, 48}},
                      {0, CtrlKind::Static, "&Base note", {7, 56, 60, 65}},
                      {D::kBaseNote, CtrlKind::ComboDropList, "", {62, 54, 150, 67}, WS_TABSTOP},
                      {D::kVisible, CtrlKind::CheckBox, "&Metronome Mark Visibility", {7, 74, 150, 84}, WS_TABSTOP},
                      {D::kPreview, CtrlKind::Custom, "", {160, 46, 213, 92}},
                      {IDOK, CtrlKind::DefButton, "OK", {160, 7, 213, 21}, WS_TABSTOP},
                      {IDCANCEL, CtrlKind::Button, "Cancel", {160, 25, 213, 39}, WS_TABSTOP}}});
}

}  // namespace

// Shifts the quarter's length by the distance from value 4, then adds the dots. For 0x0104 the
// value is 4 and there is one dot: 16384 + 8192 = 24576. Values above 8 count as 8, which also
// bounds the shift.
int BeatFactor(int code) {
  const int value = std::clamp(code & kValueMask, kLongestValue, kShortestValue);
  int factor =
      value <= kQuarterValue ? kQuarterFactor << (kQuarterValue - value) : kQuarterFactor >> (value - kQuarterValue);
  int half = factor / 2;
  // Each dot adds half of what the one before added: two dots on a quarter give 16384 + 8192 +
  // 4096 = 28672. The loop ends early once the half reaches zero, as more dots would add nothing.
  for (int dots = (code >> kDotShift) & kDotMask; dots > 0 && half > 0; --dots, half /= 2) factor += half;
  return factor;
}

// Multiplies by the old length and divides by the new: 120 quarters become 120 * 16384 / 24576 =
// 80 dotted quarters. The limits can lose the speed: 120 halves would be 240 quarters but give
// 200, and converting back gives 100.
int ConvertTempo(int tempo, int from, int to) {
  const long long num = static_cast<long long>(tempo) * BeatFactor(from);
  const long long den = BeatFactor(to);
  // Rounded to the nearest, as MulDiv does.
  const long long converted = (num + den / 2) / den;
  return static_cast<int>(std::clamp<long long>(converted, kMinTempo, kMaxTempo));
}

CTempoDlg::CTempoDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplate(); }

// Rounded like ConvertTempo but not clamped, so the result can leave 30 to 200: 200 halves a
// minute are 400 quarters.
int CTempoDlg::QuarterTempo() const {
  return static_cast<int>((static_cast<long long>(m_tempo) * BeatFactor(m_baseNote) + kQuarterFactor / 2) /
                          kQuarterFactor);
}

BOOL CTempoDlg::OnInitDialog() {
  auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kBaseNote));
  // The code travels as item data, so the selection is matched by code and not by the text shown.
  if (combo != nullptr)
    for (const BaseNote& b : kBaseNotes)
      combo->SetItemData(combo->AddString(b.name), static_cast<std::uintptr_t>(b.code));
  CDialog::OnInitDialog();
  // Zero means unset for both the base note and the tempo, and is replaced before the controls are
  // filled.
  if (m_baseNote == 0) m_baseNote = kBaseQuarter;
  if (m_tempo == 0) m_tempo = 120;
  m_tempo = std::clamp(m_tempo, kMinTempo, kMaxTempo);
  m_filling = true;
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kSpin))) {
    spin->SetRange(kMinTempo, kMaxTempo);
    spin->SetPos(m_tempo);
  }
  if (auto* slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(kSlider))) {
    slider->SetRange(kMinTempo / kSliderStep, kMaxTempo / kSliderStep);
    // The slider counts in tens, from 3 to 20, and takes the nearest step: 125 gives (125 + 5) /
    // 10 = 13.
    slider->SetPos((m_tempo + kSliderStep / 2) / kSliderStep);
  }
  SetDlgItemInt(kTempo, m_tempo);
  if (combo != nullptr) {
    int entry = kQuarterEntry;
    for (int i = 0; i < combo->GetCount(); ++i)
      if (static_cast<int>(combo->GetItemData(i)) == m_baseNote) entry = i;
    combo->SetCurSel(entry);
  }
  CheckDlgButton(kVisible, m_visibility != 0 ? BST_CHECKED : BST_UNCHECKED);
  if (m_visibility == kAlwaysVisible)
    if (CWnd* box = GetDlgItem(kVisible)) box->EnableWindow(FALSE);
  m_filling = false;
  // Mapped after the controls are filled; the first preview is then drawn explicitly.
  MapNotify(EN_CHANGE, kTempo, [this] { OnTempoTyped(); });
  MapNotify(CBN_SELCHANGE, kBaseNote, [this] { OnBaseNoteChanged(); });
  MapCommand(kVisible, [this] { UpdatePreview(); });
  UpdatePreview();
  return TRUE;
}

void CTempoDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // Ties m_preview to the template's custom control, where its OnPaint draws.
  DDX_Control(dx, kPreview, m_preview);
}

void CTempoDlg::UpdatePreview() {
  constexpr std::uint32_t kWindowText = 0x000000, kGrayText = 0x6D6D6D;
  const bool visible = m_visibility == kAlwaysVisible || IsDlgButtonChecked(kVisible);
  // Takes the note from the list, and the tempo from m_tempo, which is already within its limits
  // even when the typed text is not.
  m_preview.SetMark(true, SelectedCode(), m_tempo, visible ? kWindowText : kGrayText);
}

void CTempoPreview::SetMark(bool shown, int code, int tempo, std::uint32_t colour) {
  m_shown = shown;
  m_code = code;
  m_tempo = tempo;
  m_colour = colour;
  if (IsWindow()) Invalidate();
}

void CTempoPreview::OnPaint() {
  constexpr gdi::ColorRef kFace = 0xF0F0F0;
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const int w = client.Width() - 1, h = client.Height() - 1;
  dc.FillSolidRect({0, 0, w, h}, kFace);
  if (!m_shown || w <= 0 || h <= 0) return;
  // The mark fills the middle: a sixteenth of the width and an eighth of
  // the height free on each side, in a box 13/4 staff spaces high. A mark
  // too wide for it (a long note, three figures) is drawn smaller, centred.
  const gdi::Rect room{w / 16, h / 8, w - w / 16, h - h / 8};
  // Tries staff spacings from the largest that suits the height downwards. A room 48 high starts
  // at 48 * 4 / 13 = 14, in a box 14 * 13 / 4 = 45 high. Spacing 1 is accepted whatever its width,
  // so the loop ends.
  for (int spacing = std::max(room.Height() * 4 / 13, 1);; --spacing) {
    const int high = std::min(room.Height(), spacing * 13 / 4);
    const gdi::Rect box{room.left, room.top + (room.Height() - high) / 2, room.right,
                        room.top + (room.Height() - high) / 2 + high};
    const gdi::Rect ink = MarkInk(box, spacing);
    if (spacing > 1 && (ink.left < room.left || ink.right > room.right)) continue;
    notation::StaffMetrics m;
    m.deviceSpacing = spacing;
    // A five-line staff spans four spaces.
    m.deviceHeight = 4 * spacing;
    MusicFontSelector font(dc.Target(), 0, spacing, m_colour, gdi::TRANSPARENT);
    notation::CScoreDrawer::DrawTempoMarkIn(dc.Target(), m, box, m_code, m_tempo, m_colour);
    return;
  }
}

gdi::Rect CTempoPreview::MarkInk(const gdi::Rect& box, int spacing) const {
  // Drawn on a scratch bitmap twice as wide as the box: where its ink falls.
  constexpr gdi::ColorRef kPaper = 0xFFFFFF, kInk = 0x000000;
  // The spare width lets ink that runs past the right edge still land on the bitmap and be
  // measured.
  const int width = box.right * 2, height = box.bottom + box.top;
  if (width <= 0 || height <= 0) return box;
  gdi::MemoryDC scratch(width, height);
  scratch.FillSolidRect({0, 0, width, height}, kPaper);
  notation::StaffMetrics m;
  // The metrics must match those in OnPaint, or the measured width would not be that of the
  // painted mark.
  m.deviceSpacing = spacing;
  m.deviceHeight = 4 * spacing;
  {
    MusicFontSelector font(scratch, 0, spacing, kInk, gdi::TRANSPARENT);
    notation::CScoreDrawer::DrawTempoMarkIn(scratch, m, box, m_code, m_tempo, kInk);
  }
  const QImage shot = scratch.TakeBitmap();
  // Starts inside out so that the first inked pixel sets both sides. Only left and right are
  // worked out; the caller must not use top or bottom.
  gdi::Rect ink{width, height, 0, 0};
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x + 1);
      }
  // With no ink found the box itself is returned, which fits the room, so OnPaint accepts the
  // size.
  return ink.right > ink.left ? ink : box;
}

int CTempoDlg::SelectedCode() const {
  auto* combo = dynamic_cast<CComboBox*>(const_cast<CTempoDlg*>(this)->GetDlgItem(kBaseNote));
  if (combo == nullptr || combo->GetCurSel() < 0) return kBaseQuarter;
  return static_cast<int>(combo->GetItemData(combo->GetCurSel()));
}

// Clamps m_tempo but leaves the typed text alone, so a number can be entered digit by digit: on
// the way to 150, "1" and "15" count as 30. An empty field keeps the last tempo.
void CTempoDlg::OnTempoTyped() {
  if (m_filling) return;
  BOOL ok = FALSE;
  const int typed = static_cast<int>(GetDlgItemInt(kTempo, &ok));
  if (!ok) return;
  m_tempo = std::clamp(typed, kMinTempo, kMaxTempo);
  UpdatePreview();
  if (auto* slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(kSlider))) {
    const int pos = (m_tempo + kSliderStep / 2) / kSliderStep;
    if (slider->GetPos() != pos) {
      // Without the guard a scroll notice from SetPos could write the rounded position back: a
      // typed 87 puts the slider at 9, which would turn the field into 90.
      m_filling = true;
      slider->SetPos(pos);
      m_filling = false;
    }
  }
}

void CTempoDlg::OnHScroll(UINT /*code*/, UINT /*pos*/, CWnd* bar) {
  auto* slider = dynamic_cast<CSliderCtrl*>(bar);
  if (m_filling || slider == nullptr || slider->GetDlgCtrlID() != kSlider) return;
  // Goes through the edit field, which OnTempoTyped then reads back.
  SetDlgItemInt(kTempo, slider->GetPos() * kSliderStep);
  OnTempoTyped();
}

void CTempoDlg::OnBaseNoteChanged() {
  if (m_filling) return;
  const int code = SelectedCode();
  // m_baseNote must still hold the old note here; it is replaced only after the conversion.
  m_tempo = ConvertTempo(m_tempo, m_baseNote, code);
  m_baseNote = code;
  SetDlgItemInt(kTempo, m_tempo);
  OnTempoTyped();
}

void CTempoDlg::OnOK() {
  // kAlwaysVisible is kept as it is, so the disabled box cannot turn it into 1.
  if (m_visibility != kAlwaysVisible) m_visibility = IsDlgButtonChecked(kVisible) ? 1 : 0;
  m_baseNote = SelectedCode();
  BOOL ok = FALSE;
  const int typed = static_cast<int>(GetDlgItemInt(kTempo, &ok));
  // Reads the field once more and clamps it; text that is not a number leaves the last good tempo.
  if (ok) m_tempo = std::clamp(typed, kMinTempo, kMaxTempo);
  EndDialog(IDOK);
}

}  // namespace qv::scoredoc
