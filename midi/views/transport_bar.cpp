/*
 * Runs a small transport console: four buttons and a tempo slider that springs back to rest when
 * released. Create builds the controls in code and leaves them disabled until Enable(true). Clicks
 * and scrolls arrive in WindowProc, which hands button ids to onButton and sends the tempo words
 * from CSpringTempo to the play timer. In the other direction, ShowState turns player and recorder
 * flags into button pictures. Closing takes two paths: Alt+F4 asks the main window to close, while
 * unticking the bar in the menu hides it and calls onClose.
 */
#include "midi/views/transport_bar.h"

#include <QAction>
#include <QEvent>
#include <QToolBar>
#include <QWidget>
#include <algorithm>

#include "midi/playback/play_timer.h"
#include "platform/skin/skin_bitmaps.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

namespace qv::playback {

namespace {
constexpr std::uint32_t kCmdSpringTempo = 0x9D000000;
constexpr int kPercentAtRest = 100, kPercentPerStep = 4;

// The bar's layout in pixels.
constexpr int kBarWidth = 132, kBarHeight = 55;
constexpr int kButtonWidth = 29, kButtonHeight = 21, kButtonTop = 6, kButtonLeft = 5, kButtonPitch = 31;
constexpr int kSliderLeft = 22, kSliderTop = 31, kSliderWidth = 87, kSliderHeight = 20;

// Button images: one per state.
struct ButtonImages {
  UINT id;
  // These three vectors run in parallel and need equal lengths, because Create reads glyphs and
  // lit with an index bounded by images.size().
  std::vector<UINT> images;
  std::vector<skin::SkinGlyph> glyphs;
  std::vector<bool> lit;
  const char* tip;
};
// The order matters: Create gives entry i to m_buttons[i], and ShowState and Shown address stop,
// play and record as 1, 2 and 3.
const ButtonImages kButtons[] = {
    {kTransportRewind, {20784}, {skin::SkinGlyph::Rewind}, {false}, "Jump to the beginning"},
    {kTransportStop, {135, 20783}, {skin::SkinGlyph::Stop, skin::SkinGlyph::Stop}, {false, true}, "Stop playing"},
    {kTransportPlay,
     {20786, 20787, 20788},
     {skin::SkinGlyph::Play, skin::SkinGlyph::Play, skin::SkinGlyph::Pause},
     {false, true, true},
     "Play/Pause playing"},
    {kTransportRecord, {242, 243}, {skin::SkinGlyph::Record, skin::SkinGlyph::Record}, {false, true}, "Record"},
};
// The floating bar's own close (Alt+F4) becomes the system close command.
class SystemCloseFilter : public QObject {
 public:
  SystemCloseFilter(QObject* parent, CWnd* bar) : QObject(parent), m_bar(bar) {}
  bool eventFilter(QObject* obj, QEvent* ev) override {
    // Spontaneous close events come from the window system; a close() called by the program is
    // left to normal handling.
    if (ev->type() != QEvent::Close || !ev->spontaneous()) return QObject::eventFilter(obj, ev);
    // Ignoring the event and returning true below keeps the bar open; WindowProc then acts on the
    // system command.
    ev->ignore();
    m_bar->SendMessage(WM_SYSCOMMAND, kSysCommandClose, 0);
    return true;
  }

 private:
  CWnd* m_bar;
};

// Both ranges include their ends, and the keyboard one also covers the WM_CHAR messages that lie
// between key down and system key up.
bool IsKeyOrMouse(UINT message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}
}  // namespace

TransportButtonStates PlayTransportButtonStates(const TransportState& s) {
  // Running wins over paused when player and recorder differ, so a paused player beside a running
  // recorder still gives play state 2.
  const bool running = (s.playerRunning && !s.playerPaused) || (s.recorderRunning && !s.recorderPaused);
  const bool paused = (s.playerRunning && s.playerPaused) || s.recorderPaused;
  return {running || paused ? 1 : 0, running ? 2 : (paused ? 1 : 0), s.recordArmed ? 1 : 0};
}

// At most one of the two percentages leaves 100, depending on the side of rest. With rest at 50,
// position 60 gives a = 140 and b = 100, so the word is 0x9D08C064.
std::uint32_t PlaySpringTempoWord(int position) {
  const int p = std::clamp(position, 0, kSpringMax);
  const int a = kPercentAtRest + (p > kSpringRest ? kPercentPerStep * (p - kSpringRest) : 0);
  const int b = kPercentAtRest + (p < kSpringRest ? kPercentPerStep * (kSpringRest - p) : 0);
  return kCmdSpringTempo | static_cast<std::uint32_t>(a) << 12 | static_cast<std::uint32_t>(b);
}

std::optional<std::uint32_t> CSpringTempo::OnScroll(UINT code, int thumb) {
  int next;
  if (code == SB_THUMBTRACK) next = std::clamp(thumb, 0, kSpringMax);
  else if (code == SB_THUMBPOSITION) next = kSpringRest;
  else return std::nullopt;  // clicks on the track do not move a spring
  // Repeated scroll messages at an unchanged position, or a release at rest, send no second word.
  if (next == m_position) return std::nullopt;
  m_position = next;
  return PlaySpringTempoWord(next);
}

CTransportBar::CTransportBar() = default;
CTransportBar::~CTransportBar() = default;

BOOL CTransportBar::Create(CFrameWnd* parent, UINT id) {
  // The controls are made here, not by the template.
  RegisterDialogTemplate(kTransportTemplate, {"Mini Console", {1, 1}, {}});
  if (!CDialogBar::Create(parent, kTransportTemplate, CBRS_TOP, id)) return FALSE;
  GetWidget()->setFixedSize(kBarWidth, kBarHeight);
  for (int i = 0; i < 4; ++i) {
    const ButtonImages& b = kButtons[i];
    // The pictures are registered before the button that refers to them by id is created.
    for (std::size_t k = 0; k < b.images.size(); ++k)
      skin::PxBitmapCacheRegister(b.images[k], b.glyphs[k], kButtonWidth, kButtonHeight, b.lit[k]);
    const CRect r(kButtonLeft + i * kButtonPitch, kButtonTop, kButtonLeft + i * kButtonPitch + kButtonWidth,
                  kButtonTop + kButtonHeight);
    m_buttons[i].Create(this, b.id, r, b.images);
    if (QWidget* w = m_buttons[i].GetWidget()) w->setToolTip(QString::fromUtf8(b.tip));
  }
  m_slider.Create(this, kTransportTempo,
                  CRect(kSliderLeft, kSliderTop, kSliderLeft + kSliderWidth, kSliderTop + kSliderHeight));
  m_slider.SetRange(0, kSpringMax);
  m_slider.SetPos(kSpringRest);
  if (QWidget* w = m_slider.GetWidget()) w->setToolTip(QStringLiteral("Spring-loaded tempo slider"));
  if (auto* bar = qobject_cast<QToolBar*>(DockWidget())) {
    // Unticked in the bars' menu: the user closed the bar.
    QObject::connect(bar->toggleViewAction(), &QAction::triggered, bar, [this](bool shown) {
      // QAction::triggered fires on user action, not when code shows or hides the bar, so the
      // hiding done for WM_CLOSE does not come back here.
      if (!shown) SendMessage(WM_CLOSE);
    });
    // The bar is the filter's parent, so Qt deletes the filter together with it.
    bar->installEventFilter(new SystemCloseFilter(bar, this));
  }
  Enable(false);
  return TRUE;
}

void CTransportBar::Enable(bool enabled) {
  m_enabled = enabled;
  // Skinned controls keep their last picture until repainted.
  for (auto& b : m_buttons)
    if (b.IsWindow()) {
      b.EnableWindow(enabled);
      b.Invalidate();
    }
  if (m_slider.IsWindow()) {
    m_slider.EnableWindow(enabled);
    m_slider.Invalidate();
  }
}

// Rewind, m_buttons[0], has a single picture and is left out.
void CTransportBar::ShowState(const TransportState& s) {
  const TransportButtonStates shown = PlayTransportButtonStates(s);
  m_buttons[1].SetState(shown.stop);
  m_buttons[2].SetState(shown.play);
  m_buttons[3].SetState(shown.record);
}

TransportButtonStates CTransportBar::Shown() const {
  return {m_buttons[1].GetState(), m_buttons[2].GetState(), m_buttons[3].GetState()};
}

LRESULT CTransportBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A high word of 0 is a button click. The range test relies on the four ids being consecutive
  // from rewind to record.
  if (message == WM_COMMAND && HIWORD(wParam) == 0 && LOWORD(wParam) >= kTransportRewind &&
      LOWORD(wParam) <= kTransportRecord) {
    if (onButton) onButton(LOWORD(wParam));
    return 0;
  }
  if (message == WM_HSCROLL && CWnd::FromHandle(static_cast<HWND>(lParam)) == &m_slider) {
    if (const auto word = m_spring.OnScroll(LOWORD(wParam), static_cast<int>(HIWORD(wParam)))) {
      // On release the position is back at rest, so this moves the thumb there; during a drag it
      // keeps the thumb at the clamped position.
      m_slider.SetPos(m_spring.Position());
      PlayTimer().MidiMessage(*word, kSpringNow);
    }
    return 0;
  }
  // Windows uses the low four bits of a system command internally, so they are masked off before
  // comparing.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == kSysCommandClose) {
    // Alt+F4 in the bar closes the program as in its main window.
    if (CWnd* main = AfxGetMainWnd(); main && main != this) main->PostMessage(WM_CLOSE);
    return 0;
  }
  if (message == WM_CLOSE) {
    // Hidden, never destroyed: the frame shows it again.
    if (CFrameWnd* frame = GetDockingFrame()) frame->ShowControlBar(this, FALSE);
    if (onClose) onClose();
    return 0;
  }
  return CDialogBar::WindowProc(message, wParam, lParam);
}

// The drum kit filter sees keys and mouse messages before the dialog bar does; when it returns
// true the message goes no further.
BOOL CTransportBar::PreTranslateMessage(MSG* msg) {
  if (msg && IsKeyOrMouse(msg->message) && drumKitFilter && drumKitFilter(*msg)) return TRUE;
  return CDialogBar::PreTranslateMessage(msg);
}

}  // namespace qv::playback
