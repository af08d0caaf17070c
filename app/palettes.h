#pragma once

// The floating symbol palettes: eleven tool bars whose buttons select the
// palette symbols of the shared palette state, their placement on the
// desktop and its profile entries, and the frame commands that show them.

#include <QRect>

#include <array>
#include <functional>
#include <memory>

#include "notation/metrics/palette_set.h"
#include "platform/ui/control_bars.h"

class CFrameWnd;
class QWidget;

class CPaletteToolBar : public CToolBar {
 public:
  int m_perRow = 2;
};

class CPaletteWindows : public qv::notation::PaletteWindows {
 public:
  static constexpr UINT kFirstPalette = 16384;
  static constexpr int kShownByCommands = 10;  // "Reserved" is never shown by them
  static constexpr int kCascadeStep = 16;

  explicit CPaletteWindows(qv::notation::SymbolPaletteSet& set);
  ~CPaletteWindows() override;

  // Makes the palettes (hidden, floating) and installs them in the state;
  // false when one cannot be made.
  bool Create(CFrameWnd* frame);
  // The palette symbol and palette commands with their update handlers,
  // handed to the frame's maps.
  using CommandMap = std::function<void(UINT, std::function<void()>)>;
  using UpdateMap = std::function<void(UINT, std::function<void(CCmdUI*)>)>;
  void MapCommands(const CommandMap& command, const UpdateMap& update);
  CPaletteToolBar& Palette(int index) { return m_bars[static_cast<std::size_t>(index)]; }

  // ---- PaletteWindows ----
  bool IsPaletteVisible(int index) override;
  // Toggles the palette: a visible one is hidden, else shown where no other
  // palette stands (cascading) or, in Recycle mode, in place of the palette
  // shown last.
  void ShowPalette(int index) override;
  void SyncButtons() override;
  bool RunSymbolDialog(int id, qv::notation::PaletteValues& values) override;
  bool SetCursor(int cursorId) override;

  void ShowPalettes(bool show);
  // Moves each shown palette that lies over another one (in palette order)
  // to the first free place beside or below the others, within the work area.
  void SpreadShown();
  // Brings the shown palettes above the frame (shown before it, they go
  // under it).
  void RaiseShown();
  // record: placement words from the windows; else the windows from the words.
  void SavePlacement(bool record);
  // save: the words and the open-at-start-up bit to the profile; else read.
  void SerializePlacement(bool save);
  void LoadDefaultPlacement();
  // Moves the palettes to their placement words without showing any.
  void PlaceHidden();
  // Lays the palette's shown buttons out in rows of `perRow`.
  void SetButtonsPerRow(int index, int perRow);
  // Shows the numbered or the lettered rehearsal set on "Text and Tools".
  void ShowRehearsalSet();
  // Recycle mode: bit 4 of the view settings' first word.
  bool RecycleMode() const;
  // A right click on a palette: the View > Palettes menu at the point (in
  // Recycle mode this palette is the one the next shown palette replaces);
  // message 114 when the menu cannot be found. The command chosen, or 0.
  UINT OnPaletteContextMenu(int index, CPoint screen);
  // Gives the keyboard back to the active score view (or the frame).
  void ReturnFocus();
  // Where the symbol cursors come from (by default the cursor library: 32 x
  // 32 bytes, 0 clear, 1 black, 2 white, null for an id it lacks) and the
  // window they show on (by default the active score view).
  using CursorImageSource = std::function<const unsigned char*(unsigned id, int* hotX, int* hotY)>;
  void SetCursorImageSource(CursorImageSource source) { m_cursorSource = std::move(source); }
  void SetCursorTarget(std::function<QWidget*()> target) { m_cursorTarget = std::move(target); }

 private:
  CPoint PalettePosition(int index);
  void RepaintScores();
  void FloatAt(int index, CPoint at);
  void Show(int index, bool show);
  // Widens a palette whose caption is wider than its buttons.
  void FitCaption(int index);
  // The score pages' area of the frame, on the screen; empty while hidden.
  QRect PageArea() const;
  // The default places in columns from the pages' top left, as wide and as
  // high as the palettes are.
  void LayOutDefaults(const QRect& pages);
  bool m_defaultPlaces = false;  // the placement words are the defaults

  qv::notation::SymbolPaletteSet& m_set;
  std::array<CPaletteToolBar, qv::notation::palette::kPaletteCount> m_bars;
  CFrameWnd* m_frame = nullptr;
  bool m_inContextMenu = false;
  CursorImageSource m_cursorSource;
  std::function<QWidget*()> m_cursorTarget;
};
