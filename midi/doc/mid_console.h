#pragma once

// The playback console: a modeless window that mixes the current MIDI
// document while it plays (general volume, transposition, tempo, position,
// the transport buttons and one strip per voice of every track), and the
// wiring of the main frame's transport bar to the current document.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "midi/doc/mid_console_rules.h"
#include "midi/doc/mid_doc.h"
#include "platform/skin/skin_button.h"
#include "platform/skin/skin_color_label.h"
#include "platform/skin/skin_combo.h"
#include "platform/skin/skin_scroll_bar.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace qv::playback {
class CTransportBar;
}

namespace qv::mididoc {

// Ids of the console's controls.
enum ConsoleControl : UINT {
  kConsoleTemplate = 20609,
  kConsoleVolumeText = 1118,
  kConsoleVolume = 20888,
  kConsolePort = 21131,
  kConsoleLeft = 20992,
  kConsoleRight = 20993,
  kConsoleTransposition = 21129,
  kConsoleTempo = 20889,
  kConsoleTempoText = 1125,
  kConsolePositionText = 1128,
  kConsolePosition = 21103,
  kConsoleRewind = 20983,
  kConsoleStop = 20984,
  kConsolePlay = 20985,
  kConsoleRecord = 20986,
  kConsoleInstruments = 21032,
  kConsoleDefault = 20994,
  kConsoleClose = 20991,
  kConsoleStripPanel = 21190,
  kConsoleStripScroll = 21191,
};
// Strip controls have ids 21200 + 15 × row + column.
constexpr int kConsoleFirstStripId = 21200, kConsoleStripColumns = 15;

// Strip columns.
enum StripColumn : int {
  kStripTrack = 0,
  kStripColour = 1,
  kStripName = 3,
  kStripChannel = 4,
  kStripPort = 5,
  kStripLock = 6,
  kStripInstrument = 7,
  kStripMute = 8,
  kStripSolo = 9,
  kStripVolume = 10,
  kStripVolumeText = 11,
  kStripPan = 12,
  kStripPanText = 13,
  kStripTransposition = 14,
};

// The transport buttons shared by the console and the transport bar.
enum class MidTransportButton { Rewind, Stop, PlayPause, Record };
void MidTransportAction(MidTransportButton button);

class CPlaybackConsole : public CDialog, public IMidTransportDisplay {
 public:
  CPlaybackConsole();
  ~CPlaybackConsole() override;

  // The console of the process, or null.
  static CPlaybackConsole* Instance();

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnDocumentUpdate(CMidDoc& doc, int hint) override;

  // What the console shows (for the tests and the displays).
  int ShownTempo() const { return m_shownTempo; }
  int StripCount() const { return static_cast<int>(m_strips.size()); }
  // The strip of a row: its voice, buttons, colour, drop-down lists and name.
  const MidConsoleStrip* StripVoice(int row) const;
  skin::CPxBitmapButton* StripButton(int row, int column);
  skin::CPxColorLabel* StripColour(int row);
  // Asks for a voice's colour (the colour dialog); tests answer it.
  std::function<std::optional<qv::gdi::ColorRef>(qv::gdi::ColorRef now)> chooseColour;
  skin::CPxComboBox* StripCombo(int row, int column);
  CEdit* StripNameEdit(int row);
  // The row's top in the strip panel's client (moves with scrolling).
  int StripTop(int row) const;
  skin::CPxScrollBar* Scroll(UINT id);
  // Rows shown at once, and the first row shown.
  int VisibleRows() const { return m_visibleRows; }
  // The pixel sizes the console is laid out by (its height limits follow).
  MidConsoleSizing Sizing() const;
  int FirstShownRow() const { return m_firstRow; }
  void ScrollStrips(UINT code, int pos);
  // Brings the strips in line with the song's voices: removed voices lose
  // their strip, new ones get one at their place; the rest are left alone.
  void SyncStrips(CMidDoc& doc);
  skin::CPxBitmapButton* TransportButton(MidTransportButton b) { return &m_transport[static_cast<int>(b)]; }
  void HandleScroll(UINT id, UINT code, int pos);
  void RememberPosition();

 protected:
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
  void OnCancel() override;
  void OnLButtonDown(UINT flags, CPoint p) override;
  void OnMouseMove(UINT flags, CPoint p) override;
  void OnLButtonUp(UINT flags, CPoint p) override;
  // The user sized the console: as many whole rows show as fit.
  void OnSize(UINT type, int cx, int cy) override;

 private:
  struct Strip {
    MidConsoleStrip strip;
    std::unique_ptr<CWnd> track, volumeText, panText;
    std::unique_ptr<CEdit> name;
    std::string committedName;
    skin::CPxColorLabel colour;
    skin::CPxComboBox channel, port, instrument, transposition;
    skin::CPxBitmapButton lock, mute, solo;
    skin::CPxScrollBar volume, pan;
  };
  class StripPanel;
  std::unique_ptr<Strip> MakeStrip(const MidConsoleStrip& voice, int row);
  void PlaceStrip(Strip& s, int row);
  void FillStrip(CMidDoc& doc, int row);
  void LayOutStrips();
  // The strip panel and its scroll bar for the rows shown in a client height.
  void ShowRows(int rows, int clientHeight);
  // The console's fixed width and its height limits for the strips it has.
  void ApplySizeLimits();
  void Fill(CMidDoc& doc);
  void Place();
  void ShowTransport(CMidDoc& doc);
  void ShowPosition(CMidDoc& doc);
  // The position bar's range: the play range, or the whole song; answers its start.
  std::int32_t ShowRange(CMidDoc& doc);
  // The song's end moved: the range follows, the thumb stays.
  void ShowSongEnd(CMidDoc& doc);
  void ShowTempo(CMidDoc& doc);
  // The general volume of the chosen port, and whether L and R are choosable.
  void ShowGeneralVolume(CMidDoc& doc);
  // L or R clicked (twice: only that side); one side stays checked.
  void ChooseSide(CMidDoc& doc, UINT id, bool only);
  void RefreshStrips(CMidDoc& doc);
  void KeepProgramInPerformance(CMidDoc& doc, const MidConsoleStrip& strip, int program);
  void StripCommand(int row, int column, UINT code);
  void ChooseStripColour(CMidDoc& doc, int row);
  UINT StripId(int row, int column) const {
    return static_cast<UINT>(kConsoleFirstStripId + row * kConsoleStripColumns + column);
  }
  skin::CPxComboBox* Combo(UINT id);
  void CommitName(int row);
  // The strips of a track (-1: every track) show their voices' names again.
  void ShowNames(CMidDoc& doc, int track);

  skin::CPxScrollBar m_volume, m_tempo, m_position, m_stripScroll;
  skin::CPxComboBox m_portChoice, m_generalTransposition;
  std::unique_ptr<CWnd> m_panel;
  std::unique_ptr<StripPanel> m_rows;
  skin::CPxBitmapButton m_transport[4];
  std::vector<std::unique_ptr<Strip>> m_strips;
  int m_visibleRows = 0, m_firstRow = 0, m_maxVisibleRows = 1;
  // Pixel sizes of the strip panel.
  int m_rowPitchPx = 1, m_headerPx = 0, m_scrollWidthPx = 0, m_marginPx = 0, m_widthPx = 0;
  // The rows the user sized the console to; -1: every strip up to the limit.
  int m_wantedRows = -1;
  // Set while the console sizes itself: no user sizing to take in.
  bool m_resizing = false;
  int m_shownTempo = 0;
  // The tempo shown when the console opened: Default brings it back.
  int m_openingTempo = 0;
  int m_generalVolume = 100;
  int m_skipPositions = 0;
  bool m_dragging = false;
  bool m_moving = false;
  // Set while the console fills its controls: their notifications are not
  // the user's.
  bool m_filling = false;
  CPoint m_moveFrom;
};

// The numeric keypad shown while recording in step time; the program
// installs the window, the document shows it where MidPlaceStepKeypad says.
class IMidStepKeypad {
 public:
  virtual ~IMidStepKeypad() = default;
  // The keypad's size, and showing it at a screen rectangle or hiding it.
  virtual CSize KeypadSize() const = 0;
  virtual void ShowKeypad(const CRect& screen) = 0;
  virtual void HideKeypad() = 0;
  // A step key (virtual key, Ctrl held, its step command) pressed or released.
  virtual void ShowKey(unsigned /*key*/, bool /*ctrl*/, int /*command*/, bool /*down*/) {}
};
void MidSetStepKeypad(IMidStepKeypad* keypad);
// Where the keypad goes: beside the console (left of it when there is room,
// else right), without one at the top left of the active view; pushed inside
// the work area.
CRect MidPlaceStepKeypad(CSize keypad, const CRect* console, const CRect& view, const CRect& work);
// Where the console first opens: below the main window when it fits on the
// screen, else beside it, else in the work area's bottom right corner, where
// a child window opened at three quarters of the client area leaves room.
CPoint MidPlaceConsole(CSize console, const CRect* mainFrame, const CRect& work);
// Step time switched on or off: the keypad appears beside the console or
// goes away.
void MidShowStepKeypad(bool on);
// A step key lit or released on the keypad when it shows.
void MidShowStepKey(unsigned key, bool ctrl, int command, bool down);

// Shows the console (wanted), creating it when needed, or closes it.
void MidShowConsole(bool wanted, bool visible = true);
// The transport bar acts on the current document and shows its state.
void MidAttachTransportBar(playback::CTransportBar* bar);

}  // namespace qv::mididoc
