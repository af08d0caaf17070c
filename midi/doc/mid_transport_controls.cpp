/*
 * Places the console and the step-time keypad on the screen and connects the transport bar to the
 * current document. Button presses go from the bar through MidTransportAction to CMidDoc, and
 * state comes back through g_barLink, which is registered as a transport display. The handlers
 * look up the current document at each call, so they follow a change of document. The keypad is
 * reached through a pointer that may be null, in which case the keypad calls do nothing.
 */
#include "midi/doc/mid_console.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/views/instrument_names.h"
#include "midi/views/pickers.h"
#include "midi/views/transport_bar.h"
#include "platform/skin/skin_bitmaps.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"

// The step-time keypad placed beside the console and the view, and the
// transport buttons and bar acting on the current document.

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using skin::SkinGlyph;

namespace {

constexpr int kWindowGap = 8;

}  // namespace

// ---- the step-time keypad ----

namespace {
IMidStepKeypad* g_keypad = nullptr;
}

void MidSetStepKeypad(IMidStepKeypad* keypad) { g_keypad = keypad; }

// Tries below the main frame, then to its right, then the lower right corner of the work area,
// where it may cover the frame. With a work area ending at 1080 and a console 200 high, a frame
// ending at 800 needs 1008 and fits, so the console goes to 808; one ending at 900 needs 1108 and
// the right side is tried.
CPoint MidPlaceConsole(CSize console, const CRect* mainFrame, const CRect& work) {
  if (!mainFrame) return CPoint(work.left, work.top);
  const CRect& frame = *mainFrame;
  if (frame.bottom + kWindowGap + console.cy <= work.bottom) return CPoint(frame.left, frame.bottom + kWindowGap);
  if (frame.right + kWindowGap + console.cx <= work.right) return CPoint(frame.right + kWindowGap, frame.top);
  return CPoint(std::max<int>(work.left, work.right - kWindowGap - console.cx),
                std::max<int>(work.top, work.bottom - kWindowGap - console.cy));
}

// The keypad goes left of the console if it fits there, else right: 150 wide beside a console at
// 100, it would start at -50, outside a work area that begins at 0.
CRect MidPlaceStepKeypad(CSize keypad, const CRect* console, const CRect& view, const CRect& work) {
  CPoint at(view.left, view.top);
  if (console) {
    at.y = console->top;
    at.x = console->left - keypad.cx >= work.left ? console->left - keypad.cx : console->right;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. A keypad wider than the work area lines up with its left edge.
  at.x = std::clamp<int>(at.x, work.left, std::max<int>(work.left, work.right - keypad.cx));
  at.y = std::clamp<int>(at.y, work.top, std::max<int>(work.top, work.bottom - keypad.cy));
  return CRect(at.x, at.y, at.x + keypad.cx, at.y + keypad.cy);
}

void MidShowStepKeypad(bool on) {
  if (!g_keypad) return;
  if (!on) {
    g_keypad->HideKeypad();
    return;
  }
  CRect view;
  if (CWnd* main = AfxGetMainWnd()) main->GetWindowRect(&view);
  CRect console;
  CPlaybackConsole* c = CPlaybackConsole::Instance();
  // A hidden console does not count; the keypad then starts from the main window's top left
  // corner.
  const bool besideConsole = c && c->IsWindow() && c->IsWindowVisible();
  if (besideConsole) c->GetWindowRect(&console);
  g_keypad->ShowKeypad(
      MidPlaceStepKeypad(g_keypad->KeypadSize(), besideConsole ? &console : nullptr, view, GetDesktopWorkArea()));
}

void MidShowStepKey(unsigned key, bool ctrl, int command, bool down) {
  if (g_keypad) g_keypad->ShowKey(key, ctrl, command, down);
}

// ---- the transport buttons ----

void MidTransportAction(MidTransportButton button) {
  CMidDoc* doc = CMidDoc::Current();
  if (!doc) return;
  switch (button) {
    case MidTransportButton::Rewind:
      doc->Rewind();
      break;
    case MidTransportButton::Stop:
      doc->Stop();
      break;
    case MidTransportButton::PlayPause:
      // A performance plays through its score, which follows the music.
      doc->PostTogglePlay();
      break;
    case MidTransportButton::Record:
      doc->ToggleRecordArm(kNoTrack);
      break;
  }
}

namespace {

// Shows the current document's transport on the main frame's bar.
class TransportBarLink : public IMidTransportDisplay {
 public:
  void OnDocumentUpdate(CMidDoc& doc, int hint) override {
    if (!bar || hint != kHintTransport) return;
    bar->Enable(doc.showTransportBar);
    bar->ShowState(doc.GetTransportState());
  }
  void OnDocumentEmptied(CMidDoc&) override {
    if (bar) bar->Enable(false);
  }
  playback::CTransportBar* bar = nullptr;
};
TransportBarLink g_barLink;

}  // namespace

void MidAttachTransportBar(playback::CTransportBar* bar) {
  // Stored before the null check, so a detached link holds no bar and its updates do nothing.
  g_barLink.bar = bar;
  if (!bar) {
    MidRemoveTransportDisplay(&g_barLink);
    return;
  }
  // The subtraction turns a control id into the enum value, so the ids must run in the same order
  // and spacing as MidTransportButton, counted from kTransportRewind.
  bar->onButton = [](UINT id) { MidTransportAction(static_cast<MidTransportButton>(id - playback::kTransportRewind)); };
  bar->onClose = [] {
    if (CMidDoc* doc = CMidDoc::Current()) doc->showTransportBar = false;
  };
  // While the current document's drum kit plays, the bar's keys play it.
  bar->drumKitFilter = [](const MSG& msg) {
    CMidDoc* doc = CMidDoc::Current();
    if (!doc || !doc->DrumKit().IsActive()) return false;
    // The high word of a key message's lParam holds the scan code and the extended, repeat and
    // release bits.
    const unsigned flags = HIWORD(static_cast<std::uintptr_t>(msg.lParam));
    switch (msg.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        return doc->ViewDrumKey(static_cast<unsigned>(msg.wParam), flags, true);
      case WM_KEYUP:
      case WM_SYSKEYUP:
        return doc->ViewDrumKey(static_cast<unsigned>(msg.wParam), flags, false);
      default:
        return false;
    }
  };
  MidAddTransportDisplay(&g_barLink);
}

}  // namespace qv::mididoc
