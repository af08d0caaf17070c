/*
 * Tests what the About box brings with it: the jingle, the scrambled credits and the web links.
 * The jingle plays into a port that only records, so a phrase is compared message by message. The
 * dialog and link cases run on real widgets and read back captions and addresses.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/about_extras.h"
#include "app/app_resources.h"
#include "platform/core/profile.h"
#include "tests/support/test_env.h"

namespace {

class KeptPort : public qv::midi::IMidiOutPort {
 public:
  explicit KeptPort(std::vector<std::uint32_t>* sent) : m_sent(sent) {}
  void Send(std::uint32_t msg) override { m_sent->push_back(msg); }
  std::string Name() const override { return "kept"; }

 private:
  std::vector<std::uint32_t>* m_sent;
};

TEST(Jingle, PlaysThePhraseInOrderAndStopSilences) {
  std::vector<std::uint32_t> sent;
  AppJingle::SetPortFactory([&sent] { return std::make_unique<KeptPort>(&sent); });
  {
    AppJingle jingle;
    jingle.Start();
    jingle.Advance(100000);
    std::vector<std::uint32_t> phrase;
    for (const auto& [ms, msg] : AppJingle::Phrase()) phrase.push_back(msg);
    EXPECT_EQ(sent, phrase);
    EXPECT_FALSE(jingle.Playing());
    sent.clear();
    jingle.Start();
    EXPECT_TRUE(jingle.Playing());
    jingle.Stop();
    // Controller 123 with value 0 is MIDI's All Notes Off, so a phrase cut short leaves no note
    // sounding.
    EXPECT_EQ(sent.back(), qv::midi::PackShort(0xB0, 123, 0));
  }
  // The factory holds a reference to the local `sent`, so it is removed before that vector goes.
  AppJingle::SetPortFactory(nullptr);
}

TEST(Credits, StoredFormScramblesAndEscapes) {
  struct Case {
    std::string text, stored;
  };
  for (const Case& c : {Case{"A", std::string(1, static_cast<char>('A' ^ kCreditsMask))}, Case{"\r\n", "\\r\\n"},
                        Case{std::string(1, static_cast<char>('\\' ^ kCreditsMask)), "\\\\"}}) {
    EXPECT_EQ(AppCreditsStoredForm(c.text), c.stored);
  }
  // Unscrambling is its own inverse, so two passes must give the text back, line break included.
  EXPECT_EQ(AppCreditsUnscramble(AppCreditsUnscramble("Music\nNotes")), "Music\nNotes");
}

TEST(Credits, PagesWalkWithTheirCaptions) {
  AppRegisterResources(nullptr);
  CCreditsDlg credits;
  ASSERT_TRUE(credits.Create(199, nullptr));
  EXPECT_EQ(credits.GetWindowText(), "Publisher");
  EXPECT_EQ(credits.PageText().rfind("Quavertone Studio", 0), 0u);
  // The first OK keeps the caption "Publisher": neighbouring pages may share one, so a caption
  // does not identify a page.
  const char* captions[] = {"Publisher", "Developers", "Developers", "Music"};
  for (const char* caption : captions) {
    credits.SendMessage(WM_COMMAND, IDOK);
    EXPECT_EQ(credits.GetWindowText(), caption);
  }
  EXPECT_EQ(credits.NextPage(), 5);
  credits.DestroyWindow();
}

TEST(HyperLink, OpensTargetTextOrMail) {
  qv::SetAppProfilePath(qv::test::MakeTempDir("links") / "p.ini");
  struct Case {
    std::string target, text, key, address;
  };
  qv::AppProfile().WriteString("Web", "Updates", "https://example.org/updates");
  // A set target wins over the text, a text with an @ gains mailto:, and a key is looked up under
  // [Web]; the unset key "Downloads" gives an empty address.
  for (const Case& c : {Case{"https://t.example", "shown", "", "https://t.example"},
                        Case{"", "someone@example.org", "", "mailto:someone@example.org"},
                        Case{"", "https://x.example", "", "https://x.example"},
                        Case{"", "", "Updates", "https://example.org/updates"}, Case{"", "", "Downloads", ""}}) {
    CHyperLinkStatic link;
    link.AttachWidget(new QLabel);
    link.SetTarget(c.target);
    link.SetWebPageKey(c.key);
    link.SetWindowText(c.text);
    EXPECT_EQ(link.Address(), c.address) << c.text << c.key;
    delete link.DetachWidget();
  }
}

}  // namespace
