/*
 * Plays a short MIDI phrase, pages through scrambled credits, and turns labels into links, three
 * of which make up the About Help dialog. The jingle keeps an index into one shared phrase: Start
 * sets it to zero, a timer calls Advance to send what is due, and an index at the end means
 * nothing is playing. The credits dialog likewise keeps the number of the next page, and OK moves
 * on until the pages run out. A link gets its event filter from Install, which needs the control
 * to be bound to a label first.
 */
#include "app/about_extras.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "app/dialogs/desktop.h"
#include "app/main_app.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/midi/synth_port.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"

namespace {

AppJingle::PortFactory g_portFactory;

std::unique_ptr<qv::midi::IMidiOutPort> OpenSynth() {
  std::string error;
  return qv::midi::SynthPort::OpenLive(qv::midi::SynthSettingsFromProfile(qv::AppProfile()), &error);
}

std::int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

// ---- jingle ----

void AppJingle::SetPortFactory(PortFactory factory) { g_portFactory = std::move(factory); }

const std::vector<std::pair<int, std::uint32_t>>& AppJingle::Phrase() {
  using qv::midi::PackShort;
  // A rising arpeggio on the piano, the last note held.
  static const std::vector<std::pair<int, std::uint32_t>> phrase{
      {0, PackShort(0xC0, 0)},        {0, PackShort(0x90, 60, 96)},    {160, PackShort(0x80, 60)},
      {160, PackShort(0x90, 64, 96)}, {320, PackShort(0x80, 64)},      {320, PackShort(0x90, 67, 96)},
      {480, PackShort(0x80, 67)},     {480, PackShort(0x90, 72, 110)}, {1200, PackShort(0x80, 72)},
  };
  return phrase;
}

AppJingle::AppJingle() = default;

AppJingle::~AppJingle() { Stop(); }

// The port and the timer are made once and reused for replays. The start time is read after the
// port opens, so a slow opening doesn't swallow the first notes.
void AppJingle::Start() {
  Stop();
  if (!m_port) m_port = g_portFactory ? g_portFactory() : OpenSynth();
  if (!m_port) return;  // no synthesizer: silent
  m_next = 0;
  m_startMs = NowMs();
  if (!m_timer) {
    m_timer = std::make_unique<QTimer>();
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Advance(static_cast<int>(NowMs() - m_startMs)); });
  }
  Advance(0);
  m_timer->start(10);
}

// Goes by elapsed time, not by ticks, so a late tick catches up: a call at 325 ms sends whatever
// is still unsent up to the 320 ms entries. The phrase must therefore stay sorted by time.
void AppJingle::Advance(int elapsedMs) {
  const auto& phrase = Phrase();
  while (m_next < phrase.size() && phrase[m_next].first <= elapsedMs) m_port->Send(phrase[m_next++].second);
  if (m_next >= phrase.size() && m_timer) m_timer->stop();
}

void AppJingle::Stop() {
  if (m_timer) m_timer->stop();
  // Needed only in mid-phrase, since by the end each note has had its own note-off. The test must
  // come before m_next moves to the end, which makes Playing false.
  if (m_port && Playing()) m_port->Send(qv::midi::PackShort(0xB0, 123, 0));  // all notes off
  m_next = Phrase().size();
}

// ---- credits ----

std::string AppCreditsUnscramble(std::string_view stored) {
  // XOR with the mask undoes itself, and the mask touches just the low five bits, so a character
  // of 32 or more stays at 32 or more and a second pass restores the text.
  std::string out(stored);
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 32) c = static_cast<char>(static_cast<unsigned char>(c) ^ kCreditsMask);
  return out;
}

// Escapes after the XOR, because that step can itself make a backslash: C (0x43) turns into 0x5C
// and is then doubled.
std::string AppCreditsStoredForm(std::string_view text) {
  std::string out;
  for (const char c : AppCreditsUnscramble(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

BOOL CCreditsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* w = m_text.GetWidget()) w->setStyleSheet(QStringLiteral("background: white; color: black;"));
  m_page = 0;
  ShowPage();
  return TRUE;
}

void CCreditsDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, 1152, m_text); }

// Shows page m_page from string 240 + m_page and then steps it, so the five pages use 240 to 244
// and OnOK sees 5 once the last one is up.
void CCreditsDlg::ShowPage() {
  m_text.SetWindowText(AppCreditsUnscramble(qv::TryLoadResString(static_cast<UINT>(240 + m_page)).value_or("")));
  if (m_page == 2) SetWindowText(qv::TryLoadResString(246).value_or(""));
  if (m_page == 4) {
    SetWindowText(qv::TryLoadResString(247).value_or(""));
    if (CWnd* ok = GetDlgItem(IDOK)) ok->SetWindowText(qv::TryLoadResString(24604).value_or("OK"));
  }
  ++m_page;
}

void CCreditsDlg::OnOK() {
  if (m_page >= 5) {
    CDialog::OnOK();
    return;
  }
  ShowPage();
}

void CCreditsDlg::OnLButtonDblClk(UINT, CPoint) {
  if (GetKeyState(VK_SHIFT) >= 0) return;
  const std::string stored = AppCreditsStoredForm(m_text.GetWindowText());
  m_text.SetWindowText(stored);
  m_text.SetSel(0, -1);
  QApplication::clipboard()->setText(QString::fromStdString(stored));
}

// ---- links ----

namespace {

class LinkClicks : public QObject {
 public:
  LinkClicks(QObject* parent, CHyperLinkStatic* link) : QObject(parent), m_link(link) {}
  // A release opens the link only when a left press came first and the pointer is still inside the
  // label.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::MouseButtonPress) {
      m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
      m_pressed = false;
      if (w != nullptr && w->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) m_link->Open();
      return true;
    }
    return false;
  }

 private:
  CHyperLinkStatic* m_link;
  bool m_pressed = false;
};

}  // namespace

void CHyperLinkStatic::Install() {
  auto* label = qobject_cast<QLabel*>(GetWidget());
  if (label == nullptr) return;
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: #0000FF; text-decoration: underline; background: transparent;"));
  label->setCursor(Qt::PointingHandCursor);
  label->installEventFilter(new LinkClicks(label, this));
}

std::string CHyperLinkStatic::Address() const {
  // A web-page key wins even when its setting is empty: the empty address makes Open tell the user
  // instead of falling back to the text.
  if (!m_webKey.empty()) return AppWebPage(m_webKey.c_str());
  if (!m_target.empty()) return m_target;
  const std::string text = GetWindowText();
  return text.find('@') != std::string::npos ? "mailto:" + text : text;
}

void CHyperLinkStatic::Open() {
  const std::string address = Address();
  if (address.empty()) {
    AfxMessageBoxArg(63065, m_webKey, MB_OK | MB_ICONINFORMATION);
  } else if (!qv::AppShellOpen(address)) {
    AfxMessageBoxArg(63066, address, MB_OK | MB_ICONEXCLAMATION);
  }
}

// ---- About Help ----

void CAboutHelpDlg::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < 3; ++i) DDX_Control(dx, 1088 + i, m_links[i]);
}

BOOL CAboutHelpDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const char* keys[] = {"OnlineHelp", "Updates", "Downloads"};
  for (int i = 0; i < 3; ++i) {
    m_links[i].SetWebPageKey(keys[i]);
    const std::string address = AppWebPage(keys[i]);
    m_links[i].SetWindowText(address.empty() ? qv::FormatResString(63070, {keys[i]}) : address);
    m_links[i].Install();
  }
  return TRUE;
}
