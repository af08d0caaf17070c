#pragma once

// The About box's extras: the jingle, the link controls, the credits and the
// About Help dialog.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/midi/midi_port.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

class QTimer;

// A short phrase played through the program's synthesizer (output port 0).
// Without an audio device the synthesizer takes the notes silently.
class AppJingle {
 public:
  using PortFactory = std::function<std::unique_ptr<qv::midi::IMidiOutPort>()>;
  // Tests hand in their own port; null restores the synthesizer.
  static void SetPortFactory(PortFactory factory);
  // The phrase: milliseconds from the start and the message sent then.
  static const std::vector<std::pair<int, std::uint32_t>>& Phrase();

  AppJingle();
  ~AppJingle();
  void Start();
  // Silences what sounds and forgets the rest of the phrase.
  void Stop();
  bool Playing() const { return m_next < Phrase().size(); }
  // Sends every message due at `elapsedMs` (the timer calls it).
  void Advance(int elapsedMs);

 private:
  std::unique_ptr<qv::midi::IMidiOutPort> m_port;
  std::unique_ptr<QTimer> m_timer;
  std::size_t m_next = Phrase().size();
  std::int64_t m_startMs = 0;
};

// Credits pages are stored with every character of code 32 or more XORed
// with one byte.
inline constexpr std::uint8_t kCreditsMask = 0x1F;
std::string AppCreditsUnscramble(std::string_view stored);
// The stored form of a text: scrambled, with \\, \r and \n escaped.
std::string AppCreditsStoredForm(std::string_view text);

// A static that shows its text as a link and opens it when clicked: its
// target, or its text ("mailto:" added when the text holds an at sign). A
// link bound to a web-page setting says so when the setting is empty.
class CHyperLinkStatic : public CStatic {
 public:
  void SetTarget(std::string target) { m_target = std::move(target); }
  void SetWebPageKey(std::string key) { m_webKey = std::move(key); }
  // Styles the widget and watches its clicks (after DDX_Control).
  void Install();
  // What a click opens; empty when nothing is set.
  std::string Address() const;
  void Open();

 private:
  std::string m_target, m_webKey;
};

class CCreditsDlg : public CDialog {
 public:
  explicit CCreditsDlg(CWnd* parent = nullptr) : CDialog(199, parent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int NextPage() const { return m_page; }
  std::string PageText() const { return m_text.GetWindowText(); }

 protected:
  void OnOK() override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;

 private:
  void ShowPage();
  int m_page = 0;
  CEdit m_text;
};

class CAboutHelpDlg : public CDialog {
 public:
  explicit CAboutHelpDlg(CWnd* parent = nullptr) : CDialog(129, parent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CHyperLinkStatic m_links[3];
};
