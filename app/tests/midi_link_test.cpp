/*
 * Sends the player's timer messages to a real main frame and checks where they end up. One test
 * reads the results from the current MIDI document; the other follows a played note through the
 * document's follow state to a window that records what it hears. The fixture installs the MIDI
 * document link before each test and removes it before the frame is destroyed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <tuple>
#include <vector>

#include "app/app_resources.h"
#include "app/main_frame.h"
#include "app/midi_doc_link.h"
#include "app/settings.h"
#include "midi/doc/mid_doc.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_track.h"
#include "platform/core/profile.h"
#include "score/performance/performance_song.h"
#include "score/performance/score_follow.h"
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
  // The unique_ptr owns the document, so the document must not delete itself as well.
  doc->m_bAutoDelete = FALSE;
  doc->Context().wholeNoteTicks = 384;
  m_frame->SendMessage(WM_TL_CHANNEL, 0x155, 0);
  // The low byte 0x55 is the volume and 123 the position. The value lands in entry 0x155, the
  // channel announced by WM_TL_CHANNEL, not in the 0x07F of the upper bits, so the two messages
  // must come in this order.
  m_frame->SendMessage(WM_TL_VALUE2, 0x07F55, 123);
  EXPECT_EQ(doc->Context().channelSettings[0x155].volume, 0x55);
  EXPECT_EQ(doc->PlayPosition(), 123);
  // A quarter note is 384 / 4 = 96 ticks; at 500000 microseconds each, two pass in a second, which
  // makes 192.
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

// A score view: what it is told of the music.
class ScoreViewWnd : public CWnd {
 public:
  ScoreViewWnd() {
    AttachWidget(new QWidget);
    for (UINT m : {0x601u, 0x602u, 0x603u, 0x604u, 0x605u, 0x607u})
      MapMessage(m, [this, m](WPARAM w, LPARAM l) {
        heard.emplace_back(m, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(l));
        return LRESULT{0};
      });
  }
  ~ScoreViewWnd() override { delete DetachWidget(); }
  std::vector<std::tuple<UINT, std::uint32_t, std::uint32_t>> heard;
};

TEST_F(MidiLinkTest, PlayedNotesOfAPerformanceReachTheScoreView) {
  using namespace qv::playback;
  ScorePerformance p;
  p.parts.push_back({});
  p.measures.push_back({});
  PerformedNote n;
  n.key = 64;
  n.length = 96;
  n.place = {0, 1, 2, 0, 0x40};
  p.notes.push_back(n);
  auto doc = std::make_unique<CMidDoc>();
  doc->m_bAutoDelete = FALSE;
  PlayFillSong(p, doc->Context());
  ScoreViewWnd view;
  doc->followWindow = view.GetSafeHwnd();
  doc->MakeCurrent();
  // The played note's reference: its track and event id.
  const qv::midi::CMidTrack& track = *doc->Context().song.GetTrack(1);
  qv::midi::EventPos on = 0;
  for (qv::midi::EventPos at = track.Events().Head(); at && !on; at = track.Events().NextOf(at))
    if (track.Events().At(at)->IsNoteOn()) on = at;
  ASSERT_NE(on, 0);
  // The track number stands above the 24 bits that hold the event id.
  const LPARAM reference = 1 << 24 | on;
  // The word packs the first four members of the note's place; the fifth, 0x40, reaches the view
  // separately as wParam.
  const std::uint32_t word = PlayFollowPositionWord(0, 1, 2, 0);

  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, reference);
  QCoreApplication::processEvents();
  // Nothing plays, so the refill stops the player: the view hears once
  // where the music stopped.
  using Heard = std::tuple<UINT, std::uint32_t, std::uint32_t>;
  EXPECT_EQ(view.heard, (std::vector<Heard>{{0x601, 0x40, word}, {0x605, 0, word}}));
  view.heard.clear();
  // Starts the follow state afresh, so the note sent above does not count towards the 40 expected
  // below.
  doc->follow.Reset();
  // A view that acknowledges nothing hears 40 notes, then where the music
  // is, then nothing more.
  for (int i = 0; i < 45; ++i) m_frame->SendMessage(WM_TL_TAKENEVENT, 0, reference);
  QCoreApplication::processEvents();
  std::vector<Heard> notes;
  for (const Heard& h : view.heard)
    if (std::get<0>(h) == 0x601) notes.push_back(h);
  EXPECT_EQ(notes.size(), 40u);
  EXPECT_FALSE(doc->follow.Open());
  // Locals die in reverse order, so the view would go before the document. Clearing the handle and
  // releasing the document here keeps it from holding the handle of a destroyed window.
  doc->followWindow = 0;
  doc.reset();
}

}  // namespace
