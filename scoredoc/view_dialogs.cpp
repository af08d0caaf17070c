/*
 * Keeps the score view's colours in a flat byte block and lets the user edit them. A colour dialog
 * loads five boxes from the block, holds each choice as item data of its combo box, and writes to
 * the block on OK, so Cancel leaves it as it was. The staff drawing gets the same entries through
 * ApplyViewColours. Tool bar and palettes are reached through installed callbacks, which do
 * nothing until set. Step Drawing stands apart and shares none of this state.
 */
#include "scoredoc/view_dialogs.h"

#include <QColor>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/wnd.h"
#include "score/store/store_types.h"
#include "scoredoc/score_dialogs.h"

namespace qv::scoredoc {

namespace {

constexpr std::size_t kColourTable = 4, kColourSize = 4;
constexpr int kItemHeight = 16;
constexpr int kInsetX = 4, kInsetY = 2, kOtherTextX = 5;
// A ColorRef holds red in its low byte, then green, then blue: 0xD77800 is red 0x00, green 0x78,
// blue 0xD7, a blue.
constexpr gdi::ColorRef kHighlight = 0xD77800, kBackground = 0xFFFFFF;
// The closed box shows the chosen colour as a bar this size.
constexpr int kSwatchWidth = 72, kSwatchHeight = 10;
constexpr const char* kOtherColour = "Other...";

// The item's colour as the closed box's picture.
void ShowSwatch(CComboBox& combo, int index) {
  // The cast gives null for a missing widget as well as for one that is no combo box, so one test
  // covers both.
  auto* box = qobject_cast<QComboBox*>(combo.GetWidget());
  if (box == nullptr || index < 0 || index >= box->count()) return;
  const auto c = static_cast<gdi::ColorRef>(combo.GetItemData(index));
  QPixmap swatch(kSwatchWidth, kSwatchHeight);
  swatch.fill(
      QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)));
  // Without this Qt would shrink the bar to the box's default icon size.
  box->setIconSize(swatch.size());
  box->setItemIcon(index, QIcon(swatch));
}
// The built-in colours by table index: the image and score panes' paper
// (and the controllers' copy of the score pane's), hidden symbols, all voices, voices 1-4
// and their hidden notes.
struct FactoryColour {
  int index;
  gdi::ColorRef colour;
};
// Reset looks its colours up here too, so each index a dialog edits needs a row; an index without
// one would reset to black.
constexpr FactoryColour kFactory[] = {{0, 0xC0FFFF},  {1, 0xFFFFFF},  {9, 0xFFFFFF},  {14, 0xA0A0A0}, {16, 0x000000},
                                      {17, 0x000000}, {18, 0xC00000}, {19, 0x008000}, {20, 0x0000C0}, {21, 0xA0A0A0},
                                      {22, 0xE0A0A0}, {23, 0xA0D0A0}, {24, 0xA0A0E0}};

// Made on the first call, then shared and writable: a colour set while no block is installed stays
// for the rest of the run. Bytes without a factory colour are zero, so the colour mode starts at
// 0.
std::array<std::uint8_t, kViewSettingsSize>& BuiltInBlock() {
  static std::array<std::uint8_t, kViewSettingsSize> block = [] {
    std::array<std::uint8_t, kViewSettingsSize> b{};
    for (const FactoryColour& f : kFactory) SetViewColour(b, f.index, f.colour);
    return b;
  }();
  return block;
}
// A view, not a copy: whoever installs the block must keep its bytes alive while it is in use.
std::span<std::uint8_t> g_block;

void RegisterVoiceTemplate() {
  using D = CVoiceColorsDlg;
  if (FindDialogTemplate(D::kVoiceTemplate) != nullptr) return;
  // A label and a colour list for each voice.
  std::vector<DlgControl> rows;
  for (int v = 0; v < D::kVoices; ++v)
    rows.push_back({0, CtrlKind::Static, "Voice &" + std::to_string(v + 1), {7, 9 + 17 * v, 60, 19 + 17 * v}});
  // The ids run on from kVoiceCombo, 1136 to 1139, and the fifth box is 1140. The loops from
  // kVoiceCombo to kFifthCombo depend on there being no gap.
  for (int v = 0; v < D::kVoices; ++v)
    rows.push_back({D::kVoiceCombo + v,
                    CtrlKind::ComboDropList,
                    "",
                    {62, 7 + 17 * v, 130, 21 + 17 * v},
                    CBS_OWNERDRAWFIXED | WS_TABSTOP});
  DlgTemplate t{"Define Voice Colors",
                {200, 100},
                {{0, CtrlKind::Static, "Voice &All", {7, 77, 60, 87}},
                 {D::kFifthCombo, CtrlKind::ComboDropList, "", {62, 75, 130, 89}, CBS_OWNERDRAWFIXED | WS_TABSTOP},
                 {IDOK, CtrlKind::DefButton, "OK", {140, 7, 193, 21}, WS_TABSTOP},
                 {IDCANCEL, CtrlKind::Button, "Cancel", {140, 25, 193, 39}, WS_TABSTOP},
                 {D::kReset, CtrlKind::Button, "&Reset", {140, 43, 193, 57}, WS_TABSTOP}}};
  t.controls.insert(t.controls.begin(), rows.begin(), rows.end());
  RegisterDialogTemplate(D::kVoiceTemplate, t);
}

// The voice template with the last row named for the hidden symbols.
void RegisterHiddenTemplate() {
  using D = CVoiceColorsDlg;
  if (FindDialogTemplate(D::kHiddenTemplate) != nullptr) return;
  // Copies the voice template, so that one must be registered first; RegisterTemplates keeps the
  // order.
  DlgTemplate t = *FindDialogTemplate(D::kVoiceTemplate);
  t.caption = "Define Hidden Symbols Color";
  // The row is found by its label, so a new wording in the voice template has to be repeated here.
  for (DlgControl& c : t.controls)
    if (c.text == "Voice &All") c.text = "&General";
  RegisterDialogTemplate(D::kHiddenTemplate, t);
}

void RegisterTemplates() {
  RegisterVoiceTemplate();
  RegisterHiddenTemplate();
}

}  // namespace

// A block shorter than 176 bytes counts as none. Callers therefore get at least that many bytes
// and may read the first one without a test.
std::span<std::uint8_t> ViewSettingsBlock() { return g_block.size() >= kViewSettingsSize ? g_block : BuiltInBlock(); }
void SetViewSettingsBlock(std::span<std::uint8_t> block) { g_block = block; }

namespace {
// A static inside a function is built on first use, so the painter can be set even while other
// globals are still being initialised.
std::function<void(int, bool)>& VoiceButtonsPainter() {
  static std::function<void(int, bool)> painter;
  return painter;
}
}  // namespace

void SetVoiceButtonsPainter(std::function<void(int voice, bool coloured)> painter) {
  VoiceButtonsPainter() = std::move(painter);
}

// Modes 1, 2 and 3 all count as coloured.
void RedrawVoiceButtons(int voice) {
  // The colour mode is the low two bits of the block's first byte.
  if (VoiceButtonsPainter()) VoiceButtonsPainter()(voice, (ViewSettingsBlock()[0] & 3) != 0);
}

namespace {
std::function<void()>& RehearsalSetRefresher() {
  static std::function<void()> refresher;
  return refresher;
}
}  // namespace

void SetRehearsalSetRefresher(std::function<void()> refresher) { RehearsalSetRefresher() = std::move(refresher); }

void RefreshRehearsalSet() {
  if (RehearsalSetRefresher()) RehearsalSetRefresher()();
}

// The whole entry must fit: in 176 bytes index 42 takes bytes 172 to 175 and is read, while 43
// gives 0, which is also black.
gdi::ColorRef ViewColour(std::span<const std::uint8_t> block, int index) {
  const std::size_t at = kColourTable + kColourSize * static_cast<std::size_t>(index);
  return at + kColourSize <= block.size() ? Get32(block.data(), at) : 0;
}
// An index past the end of the block is dropped silently.
void SetViewColour(std::span<std::uint8_t> block, int index, gdi::ColorRef colour) {
  const std::size_t at = kColourTable + kColourSize * static_cast<std::size_t>(index);
  if (at + kColourSize <= block.size()) Set32(block.data(), at, colour);
}

void ApplyViewColours(std::span<const std::uint8_t> block, notation::NotationSettings& settings) {
  // Leaves the settings alone for a short block, where missing entries would otherwise turn the
  // colours black.
  if (block.size() < kViewSettingsSize) return;
  settings.hidden = ViewColour(block, kColourHiddenGeneral);
  settings.noVoice = ViewColour(block, kColourAllVoices);
  for (int v = 0; v < CVoiceColorsDlg::kVoices; ++v) {
    settings.voiceColours[static_cast<std::size_t>(v)] = ViewColour(block, kColourVoiceFirst + v);
    settings.hiddenVoiceColours[static_cast<std::size_t>(v)] = ViewColour(block, kColourHiddenVoiceFirst + v);
  }
}

// ---- Voice colours ----

CVoiceColorsDlg::CVoiceColorsDlg(std::span<std::uint8_t> block, UINT templateId, CWnd* parent)
    : CDialog(templateId == kHiddenTemplate ? kHiddenTemplate : kVoiceTemplate, parent),
      m_block(block),
      m_colorBase(templateId == kHiddenTemplate ? kColourHiddenVoiceFirst : kColourVoiceFirst) {
  // The base has only been given the id so far; both templates must be known before the dialog is
  // created from it.
  RegisterTemplates();
  // The default chooser, which a caller may replace. On cancel it leaves the colour unchanged.
  m_chooseColour = [this](gdi::ColorRef& colour) {
    const std::optional<COLORREF> chosen = ChooseColour(colour, this);
    if (chosen) colour = *chosen;
    return chosen.has_value();
  };
}

// The base tells the two dialogs apart: box 1138 is entry 19 for voices and 23 for hidden notes.
// The fifth box needs its own case, as base + 4 would be 21 in the voice dialog, the first hidden
// voice.
int CVoiceColorsDlg::IndexOf(int comboId) const {
  if (comboId == kFifthCombo) return m_colorBase == kColourHiddenVoiceFirst ? kColourHiddenGeneral : kColourAllVoices;
  return m_colorBase + comboId - kVoiceCombo;
}

void CVoiceColorsDlg::Fill(int comboId, gdi::ColorRef current) {
  auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(comboId));
  if (!combo) return;
  combo->SetItemHeight(0, kItemHeight);
  // Items are colours, without text: the closed box shows the chosen one.
  for (int i = 0; i < kStandardColours; ++i) {
    const int index = combo->AddString("");
    combo->SetItemData(index, kStandard[static_cast<std::size_t>(i)]);
    ShowSwatch(*combo, index);
  }
  // The custom entry has to stay last, since the drawing, SelectColor and OnSelChange find it as
  // GetCount() - 1.
  combo->SetItemData(combo->AddString(""), current);
  ShowSwatch(*combo, combo->GetCount() - 1);
  // The open list names its last entry, which asks for any colour.
  combo->m_drawItem = [combo](CDC* dc, int index, CRect rect, bool selected) {
    if (!dc) return;
    const gdi::Rect item{rect.left, rect.top, rect.right, rect.bottom};
    // The row is filled first and the swatch drawn inset over it, so a selected row shows as a
    // frame around its colour.
    dc->FillSolidRect(item, selected ? kHighlight : kBackground);
    if (index == combo->GetCount() - 1) {
      dc->TextOut(item.left + kOtherTextX, item.top + kInsetY, kOtherColour);
      return;
    }
    const gdi::Rect swatch{item.left + kInsetX, item.top + kInsetY, item.right - kInsetX, item.bottom - kInsetY - 1};
    dc->FillSolidRect(swatch, static_cast<gdi::ColorRef>(combo->GetItemData(index)));
  };
  SelectColor(comboId, current);
}

// The custom entry takes the colour before the search, so a match is certain. A standard colour
// wins by coming first: 0x808080 selects entry 4, 0x123456 the custom entry 9. A missing or empty
// box gives -1.
int CVoiceColorsDlg::SelectColor(int comboId, gdi::ColorRef colour) {
  auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(comboId));
  if (!combo || combo->GetCount() == 0) return -1;
  combo->SetItemData(combo->GetCount() - 1, colour);
  ShowSwatch(*combo, combo->GetCount() - 1);
  int index = combo->GetCount() - 1;
  for (int i = 0; i < combo->GetCount(); ++i)
    if (static_cast<gdi::ColorRef>(combo->GetItemData(i)) == colour) {
      index = i;
      break;
    }
  combo->SetCurSel(index);
  return index;
}

// No box or no selection gives 0, the same value as black. The cast is there only to call
// GetDlgItem from a const method.
gdi::ColorRef CVoiceColorsDlg::SelectedColor(int comboId) const {
  auto* combo = dynamic_cast<CComboBox*>(const_cast<CVoiceColorsDlg*>(this)->GetDlgItem(comboId));
  if (!combo || combo->GetCurSel() < 0) return 0;
  return static_cast<gdi::ColorRef>(combo->GetItemData(combo->GetCurSel()));
}

BOOL CVoiceColorsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int id = kVoiceCombo; id <= kFifthCombo; ++id) {
    Fill(id, ViewColour(m_block, IndexOf(id)));
    // The id is captured by value because the handler runs after the loop has ended.
    MapNotify(CBN_SELCHANGE, id, [this, id] { OnSelChange(id); });
  }
  return TRUE;
}

void CVoiceColorsDlg::OnSelChange(int comboId) {
  auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(comboId));
  if (!combo) return;
  gdi::ColorRef colour = SelectedColor(comboId);
  // The custom entry holds the colour selected before, so the chooser opens on it. With entry 2
  // chosen, cancelling "Other..." yields 0x00C000 again and SelectColor returns to entry 2.
  if (combo->GetCurSel() == combo->GetCount() - 1 && m_chooseColour) {
    gdi::ColorRef chosen = colour;
    if (m_chooseColour(chosen)) colour = chosen;
  }
  // Needed for standard entries too, to keep the custom entry equal to the selection.
  SelectColor(comboId, colour);
}

BOOL CVoiceColorsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The high word is the notification and the low word the control id; whatever is not a click on
  // Reset goes to the base class.
  if ((wParam >> 16) != BN_CLICKED || static_cast<int>(wParam & 0xFFFF) != kReset)
    return CDialog::OnCommand(wParam, lParam);
  // Shift+Ctrl: every box takes the first voice's own colour.
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0 && MessageBeep(0)) {
    // Reached only if the beep reports success as well; otherwise the ordinary reset below runs.
    auto* first = dynamic_cast<CComboBox*>(GetDlgItem(kVoiceCombo));
    if (first == nullptr || first->GetCount() == 0) return TRUE;
    // The last entry mirrors the box's selection, so this is the colour voice 1 now shows.
    const auto own = static_cast<gdi::ColorRef>(first->GetItemData(first->GetCount() - 1));
    for (int id = kVoiceCombo; id <= kFifthCombo; ++id) SelectColor(id, own);
    return TRUE;
  }
  // Changes the boxes alone; the block keeps its colours until OK.
  for (int id = kVoiceCombo; id <= kFifthCombo; ++id) {
    gdi::ColorRef colour = 0;
    for (const FactoryColour& f : kFactory)
      if (f.index == IndexOf(id)) colour = f.colour;
    SelectColor(id, colour);
  }
  return TRUE;
}

void CVoiceColorsDlg::OnOK() {
  // Writes just the five entries of this dialog; the other set of colours is untouched.
  for (int id = kVoiceCombo; id <= kFifthCombo; ++id) SetViewColour(m_block, IndexOf(id), SelectedColor(id));
  EndDialog(IDOK);
}

// ---- Step Drawing ----

CStepDrawingDlg::CStepDrawingDlg(int offset, RecordTag tag, CWnd* parent)
    : CDialog(kTemplate, parent), m_offset(offset), m_tag(tag) {
  if (FindDialogTemplate(kTemplate) == nullptr)
    RegisterDialogTemplate(kTemplate, {"Step Drawing",
                                       {150, 40},
                                       {{IDOK, CtrlKind::DefButton, "OK", {7, 13, 70, 27}, WS_TABSTOP},
                                        {IDCANCEL, CtrlKind::Button, "Cancel", {80, 13, 143, 27}, WS_TABSTOP}}});
}

std::string CStepDrawingDlg::Caption(int offset, RecordTag tag) {
  char text[32];
  // With offset 7 and the tag bytes A, B, C, D the text is "0007 - ABCD".
  std::snprintf(text, sizeof text, "%04d - %c%c%c%c", offset, tag[0], tag[1], tag[2], tag[3]);
  return text;
}

BOOL CStepDrawingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(Caption(m_offset, m_tag));
  // Up and to the right, off the page being drawn, but on the screen so
  // that it can be answered.
  QWidget* w = GetWidget();
  const QScreen* screen = w != nullptr ? (w->screen() ? w->screen() : QGuiApplication::primaryScreen()) : nullptr;
  if (screen != nullptr) {
    CRect at(kPlaceX, kPlaceY, kPlaceX, kPlaceY);
    // Turns dialog units into pixels, which the clamping below works in.
    MapDialogRect(&at);
    const QRect room = screen->availableGeometry();
    // Before the window is shown its frame size may not be known, so the larger of the two sizes
    // is used.
    const QSize frame = w->frameGeometry().size().expandedTo(w->size());
    // QRect's right() is the last pixel inside, hence the + 1: in a room from 0 to 1919 a frame
    // 300 wide goes no further than 1620. The inner max keeps the upper bound from falling below
    // the lower, which std::clamp requires; a dialog wider than the room starts at its left edge.
    w->move(std::clamp(static_cast<int>(at.left), room.left(), std::max(room.left(), room.right() + 1 - frame.width())),
            std::clamp(static_cast<int>(at.top), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height())));
  }
  return TRUE;
}

}  // namespace qv::scoredoc
