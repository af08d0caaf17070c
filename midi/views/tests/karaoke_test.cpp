/*
 * Runs the karaoke view on a real song and judges it by its layout numbers, the document's current
 * syllable and the pixels it paints. The fixture opens a 640 by 300 frame, reads the song and
 * builds its lyric lines before each test. The tests then change the window height, the options or
 * the song's events, and ShowAt moves the play position and paints. LastGeometry and the grabbed
 * image describe the latest paint, so the checks on them come after ShowAt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <QImage>

#include "midi/model/mid_event.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_track.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/tests/view_test_doc.h"
#include "midi/views/view_rules.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews {
namespace {

// The three-part song engraved by LilyPond: its second track holds the words.
const std::filesystem::path kSong = std::filesystem::path(QV_TEST_DATA_DIR) / "evening_song.mid";

class KaraokeTest : public test::ViewFixture<CKaraokeView> {
 protected:
  void SetUp() override {
    frameWidth = 640;
    frameHeight = 300;
    ViewFixture::SetUp();
    doc->Read(kSong);
    doc->ctx.BuildLyricLines(false);
    // A fatal failure in SetUp keeps the test body from running, so Current and the tests may
    // index lyricLines[0] without checking.
    ASSERT_EQ(doc->ctx.lyricLines.size(), 1u);
  }
  // Gives the view a client area of exactly this height.
  void SetClientHeight(int height) {
    auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame());
    // Each pass corrects the window by what the client area is still off: a client of 260 asked to
    // be 100 shrinks it by 160. The events are processed before the next measurement, so that a
    // layout change is seen by the following pass.
    for (int i = 0; i < 3; ++i) {
      CRect c;
      view->GetClientRect(&c);
      frame->SubWindow()->resize(frame->SubWindow()->width(), frame->SubWindow()->height() + height - c.Height());
      QApplication::processEvents();
    }
    CRect c;
    view->GetClientRect(&c);
    ASSERT_EQ(c.Height(), height);
  }
  std::string Current() {
    const auto& line = doc->ctx.lyricLines[0];
    // The position is clamped to the last syllable, so one past the end of the line still names a
    // syllable. The line must not be empty.
    return line[std::min<std::size_t>(doc->ctx.lyricPositions[0], line.size() - 1)].text;
  }
  void ShowAt(std::int32_t time) {
    view->SetPlayPosition(time);
    test::Paint(view);
  }
};

// A song without words shows a line saying so where the words would be.
TEST_F(KaraokeTest, ASongWithoutLyricsSaysSo) {
  // Counts the light pixels in the right half of the first text row. The row is cut off at the
  // image's height so that no pixel is read outside it.
  const auto inkRightOfTheBall = [this] {
    ShowAt(0);
    const QImage shot = view->GetCanvas()->grab().toImage();
    const int top = KaraokeLineTop(view->LastGeometry().amplitude, 0, view->textSize);
    int ink = 0;
    for (int y = top; y < std::min(top + view->textSize, shot.height()); ++y)
      for (int x = shot.width() / 2; x < shot.width(); ++x) ink += qGray(shot.pixel(x, y)) > 128 ? 1 : 0;
    return ink;
  };
  for (int t = 0; t < doc->ctx.song.CountTracks(); ++t) {
    midi::CMidTrack* track = doc->ctx.song.GetTrack(t);
    for (qv::midi::EventPos p = track->Events().Head(); p;) {
      midi::CMidEvent* e = track->Events().At(p);
      // The walk steps on before the event is removed, as the position of a removed event can't be
      // used to find the next one.
      p = track->Events().NextOf(p);
      if (e->IsMetaType(midi::CMidMetaEvent::kLyric)) e->RemoveFromTrack(track, false, nullptr);
    }
  }
  doc->ctx.BuildLyricLines(false);
  view->OnUpdate(nullptr, kHintLyrics, nullptr);
  EXPECT_GT(inkRightOfTheBall(), 0) << "the hint";
}

TEST_F(KaraokeTest, TheBallNeedsRoomAndTheLinesMoveUpWithoutIt) {
  struct Case {
    int height, amplitude, firstLine;
    bool ball;
  };
  // With a ball the first line lies 48 below the amplitude (18 + 48 = 66, 168 + 48 = 216, 170 + 48
  // = 218); without one it starts at 16. From 100 to 400 the amplitude grows by half the added
  // height, but at 1000 it has gained just 2 more.
  for (const Case c : {Case{100, 18, 66, true}, {65, 0, 16, false}, {400, 168, 216, true}, {1000, 170, 218, true}}) {
    SetClientHeight(c.height);
    ShowAt(0);
    const auto& g = view->LastGeometry();
    // A negative amplitude counts as 0 here, so the case without a ball accepts either.
    EXPECT_EQ(std::max(g.amplitude, 0), c.amplitude) << c.height;
    ASSERT_FALSE(g.lineTops.empty());
    EXPECT_EQ(g.lineTops[0], c.firstLine) << c.height;
    if (c.ball) {
      EXPECT_GE(g.ballY, 0);
    }
  }
}

TEST_F(KaraokeTest, TheSungSyllableFollowsThePositionEitherWay) {
  struct Case {
    std::int32_t time;
    const char* syllable;
  };
  // A quarter is 384 ticks: "Qui-et falls the eve-ning," over the first
  // measure and a half, "lamps a-glow" in the second.
  const Case cases[] = {{0, "Qui"}, {2304, "glow "}, {600, "falls "}, {kNoTime, "Qui"}, {1536, "ning, "}};
  // The order matters, as each case starts where the last one left the view: forward to 2304, back
  // to 600, then no time at all, which shows the first syllable. 600 is no multiple of 384, so a
  // time between beats is covered too.
  for (const Case& c : cases) {
    ShowAt(c.time);
    EXPECT_EQ(Current(), c.syllable) << c.time;
  }
  EXPECT_EQ(view->LastTime(), 1536);
}

TEST_F(KaraokeTest, OptionsSetTheTextSizeTheBallAndTheDashes) {
  struct Case {
    UINT command;
    int textSize, ballNote;
  };
  // The commands go to one view and their effects add up: the ball commands leave the size at 20,
  // and the last size command keeps the ball note at 16.
  for (const Case c : {Case{kCmdTextSizeFirst, 60, 4},
                       {kCmdTextSizeLast, 20, 4},
                       {kCmdBallFirst + 1, 20, 8},
                       {kCmdBallLast, 20, 16},
                       {kCmdTextSizeFirst + 2, 40, 16}}) {
    view->SendMessage(WM_COMMAND, c.command);
    EXPECT_EQ(view->textSize, c.textSize) << c.command;
    EXPECT_EQ(view->ballNote, c.ballNote) << c.command;
  }
  // With dashes the syllables of a word show their joins.
  view->SendMessage(WM_COMMAND, kCmdShowDashes);
  EXPECT_TRUE(CKaraokeView::ShowDashes());
  EXPECT_EQ(doc->ctx.lyricLines[0][0].text, "Qui-");
  // The command toggles. ShowDashes belongs to the class and not to this view, so switching it
  // back also keeps the setting from reaching later tests.
  view->SendMessage(WM_COMMAND, kCmdShowDashes);
  EXPECT_EQ(doc->ctx.lyricLines[0][0].text, "Qui");
}

// A score's repeat-last-measure mark passes under the ball, in the ball's
// lane, while the measure it repeats plays; it is gone once that has passed.
TEST_F(KaraokeTest, ARepeatLastMeasureMarkPassesUnderTheBall) {
  const std::optional<std::string> family = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  ASSERT_TRUE(family.has_value());
  const std::string face = AppMusicFontFace();
  // The face is set for the whole application and put back at the end. An ASSERT added in between
  // would leave the test before that happens.
  AppSetMusicFontFace(*family);
  midi::CMidTrack& track = *doc->ctx.song.GetTrack(0);
  const auto addLink = [&track](std::uint32_t time, int system) {
    midi::CMidScoreNoteLink l;
    l.SetTime(time);
    l.SetScoreKey(0, 0, system, 0);
    // Returns the event held by the track, looked up by its new id, and not the local link, so
    // that flags set later reach what the view draws.
    return midi::MidCastToScoreNoteLink(
        track.GetEventById(l.InsertIntoTrack(track, true, false, 0, false, false, false)));
  };
  midi::CMidScoreNoteLink* mark = addLink(1536, 1);
  addLink(3072, 2)->SetExtent(1536);
  // Light pixels in the ball's lane right of the ball.
  const auto ink = [this](std::int32_t time) {
    ShowAt(time);
    const auto& g = view->LastGeometry();
    const QImage shot = view->GetCanvas()->grab().toImage();
    int light = 0;
    // Starting 40 pixels right of the ball's position keeps the ball itself out of the count.
    for (int y = 0; y < g.amplitude + 32 && y < shot.height(); ++y)
      for (int x = g.ballX + 40; x < shot.width(); ++x) light += qGray(shot.pixel(x, y)) > 128 ? 1 : 0;
    return light;
  };
  // Counted before the flag is set and at the same time, so that the mark is the one difference
  // between the two pictures.
  const int plain = ink(1536);
  mark->SetLinkFlags(midi::kLinkRepeatLastMeasure);
  EXPECT_GT(ink(1536), plain + 20) << "the sign";
  // 3 * 1536 + 768 is 5376, beyond the second link's 3072 + 1536 = 4608.
  EXPECT_EQ(ink(3 * 1536 + 768), plain) << "passed";
  AppSetMusicFontFace(face);
}

}  // namespace
}  // namespace qv::midviews
