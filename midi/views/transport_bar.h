#pragma once

// The rules of the transport bar ("Mini Console"): what its buttons show
// for a transport state, and the spring-loaded tempo slider, which scales the
// tempo while it is held and springs back to the middle when released.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/skin/skin_button.h"
#include "platform/skin/skin_scroll_bar.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/types.h"

namespace qv::playback {

// Command ids of the bar's controls (also the ids of their tooltips).
enum TransportControl : UINT {
  kTransportBarId = 1170,
  kTransportTemplate = 231,
  kTransportRewind = 1171,
  kTransportStop = 1172,
  kTransportPlay = 1173,
  kTransportRecord = 1174,
  kTransportTempo = 1175,
};

struct TransportState {
  bool playerRunning = false, playerPaused = false;
  bool recorderRunning = false, recorderPaused = false;
  bool recordArmed = false;
};

// Stop: 1 while running or paused; Play: 2 running, 1 paused, 0 stopped;
// Record: 1 while armed.
struct TransportButtonStates {
  int stop = 0, play = 0, record = 0;
  bool operator==(const TransportButtonStates&) const = default;
};
TransportButtonStates PlayTransportButtonStates(const TransportState& s);

constexpr int kSpringRest = 50, kSpringMax = 100;
// The system command of Alt+F4 and the window menu's Close.
constexpr WPARAM kSysCommandClose = 0xF060;
constexpr std::uint32_t kSpringNow = 0xFFFFFFFF;  // the second argument: at once

// The library's command for a slider position: A above the rest, B below,
// each 100..300 percent.
std::uint32_t PlaySpringTempoWord(int position);

class CSpringTempo {
 public:
  // A scroll message of the slider: the command to send, if the thumb moved.
  // Dragging follows the thumb; releasing returns it to the rest.
  std::optional<std::uint32_t> OnScroll(UINT code, int thumb);
  int Position() const { return m_position; }

 private:
  int m_position = kSpringRest;
};

// The transport bar: four skinned buttons and the spring-loaded tempo slider,
// docked in the main frame. Its buttons go to `onButton` (the current MIDI
// document's transport); the slider's tempo goes to the timer library.
class CTransportBar : public CDialogBar {
 public:
  CTransportBar();
  ~CTransportBar() override;
  BOOL Create(CFrameWnd* parent, UINT id = kTransportBarId);
  // Enables or disables the five controls.
  void Enable(bool enabled);
  bool IsEnabled() const { return m_enabled; }
  void ShowState(const TransportState& s);
  TransportButtonStates Shown() const;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Keys and mouse messages of the bar and its controls go to `drumKitFilter`
  // first; when it takes them they go no further.
  BOOL PreTranslateMessage(MSG* msg) override;
  skin::CPxBitmapButton& Button(int index) { return m_buttons[index]; }
  skin::CPxScrollBar& Slider() { return m_slider; }

  std::function<void(UINT button)> onButton;
  // The bar was closed by the user (not hidden by the frame's command).
  std::function<void()> onClose;
  std::function<bool(const MSG& msg)> drumKitFilter;

 private:
  skin::CPxBitmapButton m_buttons[4];
  skin::CPxScrollBar m_slider;
  CSpringTempo m_spring;
  bool m_enabled = false;
};

}  // namespace qv::playback
