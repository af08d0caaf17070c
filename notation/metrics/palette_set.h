#pragma once

// The symbol palettes' state, shared by every score document and view: the
// edit-mode word, one state byte per palette command id (which palette holds
// the symbol, pressed, enabled, tool), the saved selection, the values the
// palette dialogs chose and the placement words of the palette windows. It
// holds no window: the application installs a PaletteWindows that shows the
// palettes, mirrors the state on their buttons, runs the value dialogs and
// sets the cursor; without one, the state alone changes.

#include <array>
#include <cstdint>

#include "notation/metrics/palette_ids.h"

namespace qv::notation {

// Values chosen in the palette dialogs, read by the inserters.
struct PaletteValues {
  std::int16_t measureRestCount = 2;
  std::int16_t timeNumerator = 4, timeDenominator = 4;
  std::int16_t groupDivisions = 3, groupValue = 1;
};

// Bits of a state byte.
namespace palette_state {
inline constexpr std::uint8_t kIndexMask = 0x0F, kPressed = 0x20, kEnabled = 0x40, kTool = 0x80;
}

// Cursor ids: program cursors, and the offsets added to a symbol's id.
namespace palette_cursor {
inline constexpr int kNone = 0, kArrow = 32512;
inline constexpr int kShiftChange = 20604, kZoom = 20603, kPaste = 165, kSelect = 19353, kDeleteAny = 20602,
                     kHandGrab = 306, kHand = 305, kEditShape = 212;
inline constexpr int kChangeOffset = 256, kDeleteOffset = 512, kStemModifierOffset = 2048, kRightBeamOffset = 768,
                     kMiddleBeamOffset = 832, kLeftBeamOffset = 896, kAltRehearsalOffset = 26;
}  // namespace palette_cursor

// One placement word: x in bits 0-11, y in 12-23, buttons per row 24-30,
// visible bit 31.
struct PalettePlacement {
  int x = 0, y = 0, perRow = 2;
  bool visible = false;
  static PalettePlacement Unpack(std::uint32_t word);
  // Negative positions are stored as 0, larger ones keep their low 12 bits.
  std::uint32_t Pack() const;
};

struct WorkArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// Keeps a window of the size inside the area: x within [left, right - width],
// y within [top, bottom - height / 2].
void NotaClampPalettePosition(int& x, int& y, int width, int height, const WorkArea& area);

class PaletteWindows {
 public:
  virtual ~PaletteWindows() = default;
  virtual bool IsPaletteVisible(int index) = 0;
  virtual void ShowPalette(int index) = 0;
  // Copies the pressed and enabled bits of every entry to its button.
  virtual void SyncButtons() = 0;
  // The dialog of 16431, 16497 or 16503; true when the user confirmed.
  virtual bool RunSymbolDialog(int id, PaletteValues& values) = 0;
  // false when the cursor cannot be loaded (no cursor library): the arrow.
  virtual bool SetCursor(int cursorId) = 0;
};

class SymbolPaletteSet {
 public:
  SymbolPaletteSet();

  void Reset();  // the state at program start
  void SetWindows(PaletteWindows* windows) { m_windows = windows; }

  std::uint32_t Mode() const { return m_mode; }
  void SetFlagBits(std::uint32_t mask, std::uint32_t bits) { m_mode = (m_mode & ~mask) | bits; }
  bool Has(std::uint32_t bits) const { return (m_mode & bits) != 0; }

  std::uint8_t State(int id) const;
  int PaletteOf(int id) const { return State(id) & palette_state::kIndexMask; }
  bool IsPressed(int id) const { return (State(id) & palette_state::kPressed) != 0; }
  bool IsEnabled(int id) const { return (State(id) & palette_state::kEnabled) != 0; }
  bool IsPressedAndEnabled(int id) const { return IsPressed(id) && IsEnabled(id); }
  // The first pressed tool in id order, the second rehearsal set reported as
  // the first; 0 when none.
  int CurrentSymbol() const;
  int FindPressed(int first, int last) const;
  // Releases every tool, or every entry with `all`.
  void ResetStates(bool all);

  // 1 for a palette id (toggled, dialog run when pressed), else 0.
  int SelectSymbol(int id);
  void ToggleSymbol(int id);
  // The cursor id for the symbol in the current mode; sets the arrow bit
  // when none results.
  int SelectCursor(int symbol, bool grabbing);
  void RefreshCursor(bool grabbing) { SelectCursor(CurrentSymbol(), grabbing); }
  int CursorId() const { return m_cursorId; }

  void SaveSelection();
  void RestoreSelection();
  void RunSymbolDialog(int id);
  // Shows palette `index` unless it is already shown (F2 to F9).
  void ShowPaletteWindow(int index);

  // ---- Edit-mode commands; the shortcut letters in brackets ----
  void SetMode(std::uint32_t mode);
  void ToggleZoom() { ToggleSaved(edit_mode::kZoom); }
  void ToggleEditShape() { ToggleSaved(edit_mode::kEditShape); }
  void Escape();
  void ToggleInsertChange();   // C
  void ToggleDeleteModes();    // X
  void PressOrToggle(int id);  // D (Dot), V (Multiple Tie)
  void ToggleCluster();        // Z
  void CycleBeam();            // A
  void ToggleBeam();           // F
  void FlipStemModifiers() { m_mode ^= edit_mode::kStemModifiers; }
  // Hidden objects shown, new ones hidden; beside the other modes.
  void ToggleHiddenSymbols() { m_mode ^= edit_mode::kHiddenSymbols; }

  // Byte 174 bit 0 of the view settings: the lettered rehearsal set is shown.
  bool m_alternateRehearsal = false;
  PaletteValues m_values;
  std::array<std::uint32_t, palette::kPaletteCount> m_placement{};
  int m_recyclePalette = 0;
  int m_lastNoteSymbol = palette::kNoteQuarter;
  std::uint32_t m_savedMode = 0;
  int m_savedSymbol = 0, m_savedBeam = 0, m_savedDot = 0;

 private:
  void ToggleSaved(std::uint32_t mode);
  void UpdateDependentButtons();
  void SetPressed(int id, bool on);

  std::uint32_t m_mode = edit_mode::kInsert;
  std::array<std::uint8_t, palette::kIdCount> m_state{};
  int m_cursorId = 0;
  PaletteWindows* m_windows = nullptr;
};

// The program's one set.
SymbolPaletteSet& NotaPalettes();

// Default placement words (x and y relative to the work area's corner).
const std::array<std::uint32_t, palette::kPaletteCount>& NotaDefaultPalettePlacement();

}  // namespace qv::notation
