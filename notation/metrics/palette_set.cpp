/*
 * Tracks which palette buttons are pressed and enabled, which edit mode is on and which cursor
 * goes with them. SelectSymbol toggles a button, settles the exclusions, updates the beam and
 * grace buttons and refreshes the cursor, while SetMode swaps the exclusive mode bits. Because
 * SelectSymbol toggles, code that needs a symbol pressed for certain clears the states first. The
 * windows are optional: without them the state still changes, but no palette, dialog or cursor is
 * shown.
 */
#include "notation/metrics/palette_set.h"

#include <algorithm>

namespace qv::notation {

namespace {

using namespace palette;
namespace st = palette_state;
namespace cur = palette_cursor;
namespace em = edit_mode;

constexpr std::uint8_t kEnabledTool = st::kTool | st::kEnabled;
// x takes bits 0 to 11, y bits 12 to 23, the buttons per row bits 24 to 30 and visibility bit 31.
// The default {0, 316, 2, true} packs to 0x8213C000.
constexpr std::uint32_t kXMask = 0xFFF, kYShift = 12, kPerRowShift = 24, kPerRowMask = 0x7F, kVisibleBit = 0x80000000u;

// Both ends belong to the range. Ids 16410 to 16413 start with no bits because beam and grace
// buttons are enabled only once a short note is pressed; 16421 is no tool, so pressing it releases
// nothing else.
struct StateRange {
  int first, last;
  std::uint8_t bits;
};
// Palette indexes and kinds of every id at program start.
constexpr StateRange kInitialStates[] = {{16400, 16409, kEnabledTool | 0}, {16410, 16413, 0},
                                         {16414, 16420, kEnabledTool | 0}, {16421, 16421, st::kEnabled | 0},
                                         {16422, 16433, kEnabledTool | 1}, {16434, 16446, kEnabledTool | 2},
                                         {16447, 16455, kEnabledTool | 3}, {16456, 16473, kEnabledTool | 4},
                                         {16474, 16497, kEnabledTool | 5}, {16498, 16503, kEnabledTool | 6},
                                         {16504, 16517, kEnabledTool | 7}, {16518, 16528, kEnabledTool | 8},
                                         {16529, 16545, kEnabledTool | 9}, {16546, 16547, kEnabledTool | 3},
                                         {16548, 16548, kEnabledTool | 2}, {16549, 16551, kEnabledTool | 9},
                                         {16552, 16552, kEnabledTool | 8}, {16553, 16553, kEnabledTool | 3},
                                         {16554, 16555, kEnabledTool | 7}, {16556, 16557, kEnabledTool | 2},
                                         {16558, 16558, kEnabledTool | 7}, {16559, 16560, kEnabledTool | 4},
                                         {16561, 16561, kEnabledTool | 6}, {16562, 16571, kEnabledTool | 9},
                                         {16572, 16572, st::kTool | 10}};

constexpr bool InRange(int id, int first, int last) { return id >= first && id <= last; }
constexpr bool IsPaletteId(int id) { return InRange(id, kFirstId, kLastId); }
constexpr bool IsDot(int id) { return id == kDot || id == kDoubleDot; }
// Notes and rests shorter than a breve: a dot stays with them.
constexpr bool IsDottable(int id) { return InRange(id, 16401, kNote128th) || InRange(id, 16423, kRest128th); }
// Cluster and multi-measure rest are left out, so neither becomes m_lastNoteSymbol, to which
// ToggleCluster and ToggleInsertChange return.
constexpr bool IsNoteOrRest(int id) {
  return InRange(id, kNoteBreve, kNote128th) || InRange(id, kRestBreve, kRest128th);
}

}  // namespace

PalettePlacement PalettePlacement::Unpack(std::uint32_t word) {
  PalettePlacement p;
  p.x = static_cast<int>(word & kXMask);
  p.y = static_cast<int>((word >> kYShift) & kXMask);
  p.perRow = static_cast<int>((word >> kPerRowShift) & kPerRowMask);
  p.visible = (word & kVisibleBit) != 0;
  return p;
}

std::uint32_t PalettePlacement::Pack() const {
  // Negative coordinates become 0, as masking alone would turn -1 into 4095; values from 4096 up
  // still wrap.
  const auto field = [](int v) { return static_cast<std::uint32_t>(std::max(v, 0)) & kXMask; };
  return field(x) | field(y) << kYShift | (static_cast<std::uint32_t>(perRow) & kPerRowMask) << kPerRowShift |
         (visible ? kVisibleBit : 0u);
}

// The outer max wins when the window does not fit, leaving it at the left or top edge. Half the
// height may hang below the area: with bottom 700 and height 200, y 650 becomes 600.
void NotaClampPalettePosition(int& x, int& y, int width, int height, const WorkArea& area) {
  x = std::max(area.left, std::min(x, area.right - width));
  y = std::max(area.top, std::min(y, area.bottom - height / 2));
}

const std::array<std::uint32_t, kPaletteCount>& NotaDefaultPalettePlacement() {
  static const std::array<std::uint32_t, kPaletteCount> words = [] {
    const PalettePlacement defaults[kPaletteCount] = {{0, 0, 2, true},     {0, 316, 2, true},   {58, 74, 2, false},
                                                      {116, 74, 2, false}, {0, 478, 2, true},   {174, 74, 2, false},
                                                      {58, 332, 2, false}, {232, 74, 1, false}, {290, 74, 1, false},
                                                      {365, 74, 2, false}, {488, 74, 2, false}};
    std::array<std::uint32_t, kPaletteCount> w{};
    for (int i = 0; i < kPaletteCount; ++i) w[static_cast<std::size_t>(i)] = defaults[i].Pack();
    return w;
  }();
  return words;
}

SymbolPaletteSet::SymbolPaletteSet() { Reset(); }

void SymbolPaletteSet::Reset() {
  m_alternateRehearsal = false;
  m_values = PaletteValues{};
  m_placement = {};
  m_recyclePalette = 0;
  m_lastNoteSymbol = kNoteQuarter;
  m_mode = em::kInsert;
  m_cursorId = cur::kArrow;
  m_state = {};
  for (const StateRange& r : kInitialStates)
    for (int id = r.first; id <= r.last; ++id) m_state[static_cast<std::size_t>(id - kFirstId)] = r.bits;
  SaveSelection();
}

std::uint8_t SymbolPaletteSet::State(int id) const {
  return IsPaletteId(id) ? m_state[static_cast<std::size_t>(id - kFirstId)] : 0;
}

void SymbolPaletteSet::SetPressed(int id, bool on) {
  std::uint8_t& s = m_state[static_cast<std::size_t>(id - kFirstId)];
  s = static_cast<std::uint8_t>(on ? s | st::kPressed : s & ~st::kPressed);
}

// The lowest pressed tool wins, so a note pressed together with a dot gives the note. Beams, the
// grace note and the parenthesis are no tools and are passed over. The alternate rehearsal ids
// come back as those of the first set.
int SymbolPaletteSet::CurrentSymbol() const {
  for (int id = kFirstId; id <= kLastId; ++id) {
    const std::uint8_t s = State(id);
    if ((s & st::kTool) && (s & st::kPressed))
      return InRange(id, kAltRehearsalFirst, kAltRehearsalLast) ? id - kAltRehearsalFirst + kRehearsalFirst : id;
  }
  return 0;
}

int SymbolPaletteSet::FindPressed(int first, int last) const {
  for (int id = std::max(first, kFirstId); id <= std::min(last, kLastId); ++id)
    if (IsPressed(id)) return id;
  return 0;
}

void SymbolPaletteSet::ResetStates(bool all) {
  for (int id = kFirstId; id <= kLastId; ++id)
    if (all || (State(id) & st::kTool)) SetPressed(id, false);
}

// A pressed tool releases the others, except across a note and its dot. With 16403 pressed, a dot
// joins it; pressing 16404 then releases both, while pressing 16403 again releases the note and
// leaves the dot. A breve is not dottable, so a dot releases it. Buttons that are no tools just
// flip.
void SymbolPaletteSet::ToggleSymbol(int id) {
  if (!IsPaletteId(id)) return;
  const bool pressed = !IsPressed(id);
  if (State(id) & st::kTool) {
    for (int other = kFirstId; other <= kLastId; ++other) {
      if (other == id || !(State(other) & st::kTool) || !IsPressed(other)) continue;
      if (!pressed && IsDottable(id) && IsDot(other)) continue;
      if (IsDot(id) && IsDottable(other)) continue;
      SetPressed(other, false);
    }
  }
  SetPressed(id, pressed);
}

// Disabling leaves the pressed bit alone, hence IsPressedAndEnabled in SelectCursor. The grace
// button normally needs one of 16404 to 16406, but while a beam is pressed any id up to 16408
// enables it.
void SymbolPaletteSet::UpdateDependentButtons() {
  const auto enable = [this](int id, bool on) {
    std::uint8_t& s = m_state[static_cast<std::size_t>(id - kFirstId)];
    s = static_cast<std::uint8_t>(on ? s | st::kEnabled : s & ~st::kEnabled);
  };
  const bool beamable = FindPressed(kNoteEighth, kNote128th) != 0;
  if (FindPressed(kRightBeam, kLeftBeam) != 0) {
    for (int id = kRightBeam; id <= kGraceNote; ++id) enable(id, beamable);
  } else {
    for (int id = kRightBeam; id <= kLeftBeam; ++id) enable(id, beamable);
    enable(kGraceNote, FindPressed(kNoteEighth, kNote32nd) != 0);
  }
}

void SymbolPaletteSet::ShowPaletteWindow(int index) {
  if (index < 0 || index >= palette::kPaletteCount || !m_windows || m_windows->IsPaletteVisible(index)) return;
  m_windows->ShowPalette(index);
}

// Choosing a pressed symbol releases it. An id outside the palettes, such as the 0 of an empty
// saved selection, only refreshes the cursor and returns 0.
int SymbolPaletteSet::SelectSymbol(int id) {
  if (!IsPaletteId(id)) {
    RefreshCursor(false);
    return 0;
  }
  const int index = PaletteOf(id);
  if (m_windows && !m_windows->IsPaletteVisible(index) && !(IsDot(id) && index <= 1)) m_windows->ShowPalette(index);
  ToggleSymbol(id);
  // Beams are no tools, so ToggleSymbol does not make them exclude one another.
  if (InRange(id, kRightBeam, kLeftBeam) && IsPressed(id))
    for (int other = kRightBeam; other <= kLeftBeam; ++other)
      if (other != id) SetPressed(other, false);
  UpdateDependentButtons();
  if (m_windows) m_windows->SyncButtons();
  if (IsPressed(id) && !Has(em::kRestoring)) RunSymbolDialog(id);
  RefreshCursor(false);
  if (IsNoteOrRest(id)) m_lastNoteSymbol = id;
  return 1;
}

void SymbolPaletteSet::RunSymbolDialog(int id) {
  if (Has(em::kRestoring) || !(State(id) & st::kTool) || !IsPressed(id)) return;
  if (id != kMultiMeasureRest && id != kTimeFree && id != kCustomTuplet) return;
  // The dialog edits a copy, so a refusal leaves the stored values untouched.
  PaletteValues chosen = m_values;
  if (m_windows && m_windows->RunSymbolDialog(id, chosen)) m_values = chosen;
}

// Lets the mode decide first and the symbol only when no earlier mode claims the cursor, then adds
// offsets for change or delete, stem modifier and beam. kArrowCursor is rebuilt on each call and
// ends set for zoom and whenever the arrow stands in for another cursor.
int SymbolPaletteSet::SelectCursor(int symbol, bool grabbing) {
  m_mode &= ~em::kArrowCursor;
  int id = cur::kNone;
  bool arrowBit = false;
  if (Has(em::kShiftChange)) {
    id = cur::kShiftChange;
  } else if (Has(em::kZoom)) {
    id = cur::kZoom;
    arrowBit = true;
  } else if (Has(em::kPasteAt | em::kPasteReplace)) {
    id = cur::kPaste;
  } else if (Has(em::kSelect | em::kSelectRight)) {
    id = cur::kSelect;
  } else if (Has(em::kDeleteAny)) {
    id = cur::kDeleteAny;
  } else if (Has(em::kProperties | em::kVoiceLine)) {
    id = cur::kArrow;
  } else if (Has(em::kHand)) {
    id = grabbing ? cur::kHandGrab : cur::kHand;
  } else if (Has(em::kEditShape)) {
    id = cur::kEditShape;
  } else if (symbol != 0) {
    id = symbol;
    if (Has(em::kChange) || (Has(em::kInsert) && symbol == kLyric)) id += cur::kChangeOffset;
    else if (Has(em::kDeleteGroup)) id += cur::kDeleteOffset;
    if (InRange(symbol, 16402, kNote128th) &&
        (m_mode & (em::kInsert | em::kStemModifier)) == (em::kInsert | em::kStemModifier))
      id += cur::kStemModifierOffset;
    if (InRange(symbol, kNoteEighth, kNote128th)) {
      if (IsPressedAndEnabled(kRightBeam)) id += cur::kRightBeamOffset;
      else if (IsPressedAndEnabled(kMiddleBeam)) id += cur::kMiddleBeamOffset;
      else if (IsPressedAndEnabled(kLeftBeam)) id += cur::kLeftBeamOffset;
    }
    const int setLength = kRehearsalLast - kRehearsalFirst;
    for (int base : {kRehearsalFirst, kRehearsalFirst + cur::kChangeOffset, kRehearsalFirst + cur::kDeleteOffset})
      if (m_alternateRehearsal && InRange(id, base, base + setLength)) id += cur::kAltRehearsalOffset;
  }
  // When the windows are absent or refuse the cursor, m_cursorId still keeps the id asked for;
  // only kNone is replaced by kArrow.
  if (id == cur::kNone || !m_windows || !m_windows->SetCursor(id)) {
    if (id == cur::kNone) id = cur::kArrow;
    arrowBit = true;
    if (m_windows) m_windows->SetCursor(cur::kArrow);
  }
  if (arrowBit) m_mode |= em::kArrowCursor;
  m_cursorId = id;
  return id;
}

void SymbolPaletteSet::SaveSelection() {
  m_savedSymbol = CurrentSymbol();
  m_savedBeam = FindPressed(kRightBeam, kLeftBeam);
  m_savedDot = FindPressed(kDot, kDoubleDot);
  m_savedMode = m_mode & em::kModeMask;
}

// The states are cleared first because SelectSymbol toggles, and kRestoring keeps its dialogs
// shut. The dot comes after the note, since pressing a note releases a dot, and is skipped when
// the saved symbol was itself a dot, as a second toggle would release it.
void SymbolPaletteSet::RestoreSelection() {
  m_mode = (m_mode & ~em::kModeMask) | m_savedMode | em::kRestoring;
  ResetStates(true);
  SelectSymbol(m_savedSymbol);
  if (m_savedBeam != 0) SelectSymbol(m_savedBeam);
  if (m_savedDot != 0 && FindPressed(kDot, kDoubleDot) == 0) SelectSymbol(m_savedDot);
  m_mode &= ~em::kRestoring;
}

void SymbolPaletteSet::SetMode(std::uint32_t mode) {
  SetFlagBits(em::kModeMask, mode);
  RefreshCursor(false);
}

// Entering a mode remembers the current one and leaving returns to it: from kChange to kZoom and
// back to kChange. SaveSelection writes the same m_savedMode, so it may equal the mode being left;
// kInsert is then the way out.
void SymbolPaletteSet::ToggleSaved(std::uint32_t mode) {
  if (Has(mode)) {
    const std::uint32_t back = m_savedMode == mode ? em::kInsert : m_savedMode;
    SetMode(back);
  } else {
    m_savedMode = m_mode & em::kModeMask;
    SetMode(mode);
  }
}

void SymbolPaletteSet::Escape() {
  if (Has(em::kEditShape)) ToggleEditShape();
  SetFlagBits(em::kModeMask, em::kProperties);
  ResetStates(true);
  UpdateDependentButtons();
  if (m_windows) m_windows->SyncButtons();
  RefreshCursor(false);
}

// With a dot, tie or multi-measure rest current, goes back to the last note or rest in insert
// mode; otherwise insert and change swap, and any other mode gives way to insert.
void SymbolPaletteSet::ToggleInsertChange() {
  const int symbol = CurrentSymbol();
  if (!Has(em::kInsert | em::kChange)) {
    SetMode(em::kInsert);
  } else if ((IsDot(symbol) || symbol == kTie || symbol == kMultipleTie || symbol == kMultiMeasureRest) &&
             m_lastNoteSymbol != 0) {
    ResetStates(true);
    SelectSymbol(m_lastNoteSymbol);
    SetMode(em::kInsert);
  } else {
    SetMode(Has(em::kInsert) ? em::kChange : em::kInsert);
  }
}

void SymbolPaletteSet::ToggleDeleteModes() {
  if (!Has(em::kDeleteGroup | em::kDeleteAny)) SetMode(em::kDeleteGroup);
  else SetMode(Has(em::kDeleteGroup) ? em::kDeleteAny : em::kDeleteGroup);
}

void SymbolPaletteSet::PressOrToggle(int id) {
  if (CurrentSymbol() != id) {
    ResetStates(true);
    SelectSymbol(id);
    SetMode(em::kInsert);
  } else if (Has(em::kInsert | em::kDeleteGroup)) {
    SetMode(Has(em::kInsert) ? em::kDeleteGroup : em::kInsert);
  } else {
    SetMode(em::kInsert);
  }
}

void SymbolPaletteSet::ToggleCluster() {
  if (FindPressed(kNoteBreve, kCluster) != 0 && IsPressedAndEnabled(kCluster)) SelectSymbol(m_lastNoteSymbol);
  else SelectSymbol(kCluster);
  RefreshCursor(false);
}

void SymbolPaletteSet::CycleBeam() {
  if (FindPressed(kNoteEighth, kNote128th) == 0) return;
  const int pressed = FindPressed(kRightBeam, kLeftBeam);
  SelectSymbol(pressed == kRightBeam ? kMiddleBeam : pressed == kMiddleBeam ? kLeftBeam : kRightBeam);
}

void SymbolPaletteSet::ToggleBeam() {
  if (FindPressed(kNoteEighth, kNote128th) == 0) return;
  if (const int pressed = FindPressed(kRightBeam, kLeftBeam)) {
    // Records the beam before it is released, so the next call can press it again; the saved
    // symbol, dot and mode are overwritten along with it.
    SaveSelection();
    SelectSymbol(pressed);
  } else {
    if (m_savedBeam == 0) m_savedBeam = kRightBeam;
    SelectSymbol(m_savedBeam);
  }
}

// Built on first use and shared by all callers, so a change made through one reference shows in
// the others.
SymbolPaletteSet& NotaPalettes() {
  static SymbolPaletteSet set;
  return set;
}

}  // namespace qv::notation
