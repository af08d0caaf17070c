#pragma once

// The main window: menus, nine control bars whose visibility is kept per
// kind of active view, the status bar, and the timer library's messages
// handed to the playing MIDI document.

#include <QByteArray>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/palettes.h"
#include "midi/views/transport_bar.h"
#include "platform/midi/timer_api.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/frame_wnd.h"

// What the main frame needs of the MIDI document that plays; the MIDI model
// implements it and sets it with AppSetPlayingMidiDoc.
struct PlayedEvent {
  enum Kind { NoteStart, NoteEnd, SpanStart, SpanEnd, Lyric, Other } kind = Other;
  std::uint32_t chainedPosition = 0;  // only the low 16 bits are posted
  std::uint8_t part = 0;              // from the track index
  std::uint8_t scoreKey[3] = {0, 0, 0};
};

class IPlayingMidiDoc {
 public:
  virtual ~IPlayingMidiDoc() = default;
  virtual void OnPlayPeriod(WPARAM wParam, LPARAM lParam) = 0;
  virtual void RefillPlayBuffer(int refill) = 0;
  virtual void ReadInputEvents(WPARAM wParam, LPARAM lParam) = 0;
  virtual void SetReportedTime(LPARAM lParam) = 0;
  virtual void OnTempoReport(WPARAM wParam, LPARAM lParam) = 0;
  virtual void OnChannelValueReport(int which, WPARAM wParam, LPARAM lParam) = 0;
  virtual void SetReportChannel(WPARAM wParam) = 0;
  // Score follow.
  virtual CWnd* FollowWindow() = 0;
  virtual int TrackCount() = 0;
  virtual bool TrackHasEvents(int track) = 0;
  virtual std::optional<PlayedEvent> FindEvent(int track, std::uint32_t id) = 0;
  virtual bool IsFollowing() = 0;
  virtual LPARAM& LastFollowPosition() = 0;
  virtual void CountFollowMessage() = 0;
};

void AppSetPlayingMidiDoc(IPlayingMidiDoc* doc);

// The timer library's messages, under the names the frame handles them by,
// and the follow messages posted to a score view.
enum : UINT {
  WM_TL_PERIOD = qv::midi::WM_PERIOD,
  WM_TL_TAKENEVENT = qv::midi::WM_TAKENEVENT,
  WM_TL_REFILL = qv::midi::WM_ENDOFDATA,
  WM_TL_INPUTEVENT = qv::midi::WM_INPUTEVENT,
  WM_TL_TIME = qv::midi::WM_POSITION,
  WM_TL_TEMPO = qv::midi::WM_TIMINGREPORT,
  WM_TL_VALUE1 = qv::midi::WM_PROGRAMREPORT,
  WM_TL_VALUE2 = qv::midi::WM_VOLUMEREPORT,
  WM_TL_VALUE3 = qv::midi::WM_PANREPORT,
  WM_TL_CHANNEL = qv::midi::WM_CHANNELANNOUNCE,
  WM_TL_OUTPUT_PROBLEM = qv::midi::WM_OUTPUTPROBLEM,
  WM_FOLLOW_NOTE_ON = 0x601,
  WM_FOLLOW_NOTE_OFF = 0x602,
  WM_FOLLOW_SPAN_ON = 0x603,
  WM_FOLLOW_SPAN_OFF = 0x604,
  WM_FOLLOW_END = 0x605,
  WM_FOLLOW_LYRIC = 0x607,
  WM_OPEN_FILE_FROM_INSTANCE = 0x801,
};

class CScoreToolBar : public CToolBar {
 public:
  // Repaints the Voice Color and Voice Visibility buttons.
  void DrawVoiceColor(int voice, bool mark);
};

namespace qv::gdi {
class DeviceContext;
}

// The owner-drawn combo box of line and brush widths.
class CToolBarCombo : public CComboBox {
 public:
  struct ItemColors {
    COLORREF window = 0xFFFFFF, text = 0, highlight = 0xD77800, highlightText = 0xFFFFFF;
  };
  // Draws one item: a bar min(width, 10) pixels thick and the width's number.
  static void DrawItem(qv::gdi::DeviceContext& dc, const CRect& rect, int width, bool selected,
                       const ItemColors& colors);
};

class CImageToolBar : public CToolBar {
 public:
  void DrawPenColor(COLORREF color);
  BOOL CreateWidthCombo();
  CToolBarCombo m_widths;
};

class CMainStatusBar : public CStatusBar {
 protected:
  void OnLButtonDown(UINT flags, CPoint point) override;
};

// The kinds of view SetupForViewKind takes.
inline constexpr int kViewKindScore = 1, kViewKindMidi = 30, kViewKindImage = 32;

class CMainFrame : public CMDIFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;

  enum Kind { kNoView = 0, kScore = 1, kMidi = 2, kImage = 3, kPrintPreview = 4 };
  static constexpr int kKinds = 5;

  CControlBar* GetControlBarById(UINT id);
  void SetupToolBarsForKind(int kind, bool force);
  void SetupForViewKind(int viewKind);
  void SaveCurrentLayout();
  void LoadLayouts();
  void SaveLayouts();
  void OnLastViewClosed();
  void ResetPlacement();
  // Once shown: when the window manager has framed the window, its frame is
  // fitted into the rectangle it was placed in.
  void SettlePlacement();
  void ResetToolsAndPalettes();
  int CurrentKind() const { return m_kind; }
  bool IsCaptured(int kind) const { return m_layouts[static_cast<std::size_t>(kind)].captured; }

  // The path another instance handed over: opened like File Open.
  void OpenFileFromInstance(std::string path);
  // From the accepted close until the frame is gone (or the close is
  // cancelled): a file handed over now would be lost with it.
  bool IsClosing() const { return m_closing; }

  CToolBar m_navigator, m_standard, m_printPreview, m_textControllers, m_midi;
  CScoreToolBar m_product;
  CImageToolBar m_image;
  qv::playback::CTransportBar m_console;
  CMainStatusBar m_status;
  // The symbol palettes; made with the frame, hidden until shown.
  CPaletteWindows& Palettes() { return *m_palettes; }
  // The palettes' places, the bar layouts and the window's rectangle go to
  // the settings, as when the window closes.
  void SaveWindowState();

 protected:
  int OnCreate() override;
  void OnClose() override;
  void OnLastChildClosed() override { OnLastViewClosed(); }
  // The bars follow the kind of the window in front; the palettes come with
  // the first score window and go with the last.
  void OnActiveChildChanged(CMDIChildWnd* child) override;

 private:
  std::unique_ptr<CPaletteWindows> m_palettes;
  struct Layout {
    bool captured = false;
    QByteArray state;
  };
  // The desktop work area less the strip at its left.
  void PlaceInWorkArea();
  void FollowScoreWindows();
  // The kind bits of the document in front: score 0x01, the MIDI views
  // 0x1E, image 0x20; 0 without one.
  static constexpr unsigned kKindScore = 0x01, kKindsMidi = 0x1E, kKindImage = 0x20;
  static CDocument* DocumentOf(CMDIChildWnd* child);
  static unsigned DocumentKind(CDocument* doc);
  unsigned ActiveDocumentKind();
  CDocument* m_paneDocument = nullptr;
  // Whether a score window was in front when the palettes last followed.
  bool m_scoreWindows = false;
  void ApplyDefaultVisibility(int kind);
  // Puts `bar` in the top row right after `left` (bars of the top area keep
  // their order otherwise).
  void DockBeside(CControlBar& bar, CControlBar& left);
  void ApplyLayout(int kind);
  void ToggleBar(CControlBar& bar);
  LRESULT OnTimerMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT GuardedMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnOutputProblem(WPARAM port);
  LRESULT OnTakenEvent(IPlayingMidiDoc& doc, WPARAM wParam, LPARAM lParam);
  std::array<Layout, kKinds> m_layouts;
  // The rectangle, frame included, the window was placed in.
  CRect m_placed;
  std::vector<CControlBar*> m_topOrder;
  int m_kind = 0;
  bool m_guard = false;
  bool m_closing = false;
  std::deque<std::array<std::intptr_t, 3>> m_nested;
};

// The default visibility of the bars per layout kind (bar id, five flags).
struct BarVisibility {
  UINT barId;
  std::array<bool, CMainFrame::kKinds> shown;
};
const std::array<BarVisibility, 8>& DefaultBarVisibility();
