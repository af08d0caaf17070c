#include <gtest/gtest.h>

#include "app/app_resources.h"
#include "app/main_frame.h"
#include "app/midi_doc_link.h"
#include "app/settings.h"
#include "midi/doc/mid_doc.h"
#include "platform/core/profile.h"
#include "tests/support/test_env.h"

namespace {

using qv::mididoc::CMidDoc;

class MidiLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    qv::SetAppProfilePath(qv::test::MakeTempDir("profile") / "p.ini");
    AppSettings() = AppSettingsData{};
    AppRegisterResources(nullptr);
    m_frame = new CMainFrame;
    ASSERT_TRUE(m_frame->LoadFrame(128));
    AppSetPlayingMidiDoc(&AppMidiDocLink());
  }
  void TearDown() override {
    AppSetPlayingMidiDoc(nullptr);
    m_frame->DestroyWindow();
  }
  CMainFrame* m_frame = nullptr;
};

TEST_F(MidiLinkTest, TimerReportsReachTheCurrentMidiDocument) {
  auto doc = std::make_unique<CMidDoc>();
  doc->m_bAutoDelete = FALSE;
  doc->Context().wholeNoteTicks = 384;
  m_frame->SendMessage(WM_TL_CHANNEL, 0x155, 0);
  m_frame->SendMessage(WM_TL_VALUE2, 0x07F55, 123);
  EXPECT_EQ(doc->Context().channelSettings[0x155].volume, 0x55);
  EXPECT_EQ(doc->PlayPosition(), 123);
  m_frame->SendMessage(WM_TL_TEMPO, 1 << 8, 500000);
  EXPECT_EQ(doc->Context().ticksPerSecond, 192u);
  m_frame->SendMessage(WM_TL_VALUE1, 0x02310, 0);
  EXPECT_EQ(doc->Context().channelSettings[0x023].program, 0x10);
  // A period message for a document that does not play changes nothing.
  m_frame->SendMessage(WM_TL_PERIOD, 0, 40);
  EXPECT_EQ(doc->PlayPosition(), 0);
  doc.reset();
  // Without a MIDI document the messages go nowhere.
  EXPECT_EQ(CMidDoc::Current(), nullptr);
  m_frame->SendMessage(WM_TL_VALUE1, 0x02310, 0);
  m_frame->SendMessage(WM_TL_REFILL, 0, 0);
}

}  // namespace
