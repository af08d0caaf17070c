/*
 * Exercises the MIDI document from opening and saving files through clipboard, channel state and
 * transport to the hints it sends its views. The fixture builds a document on a test environment
 * whose timer records both the messages sent to the playback library and the posts coming back.
 * Some tests call the document's report handlers directly. The transport test instead advances the
 * timer and lets Pump feed the posts to the document, as playback would. Errors collect in a
 * shared list, so tests clear it before counting, just as they clear recorded messages before
 * comparing a sequence.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "midi/doc/mid_doc.h"
#include "midi/doc/tests/doc_test_env.h"
#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_track.h"
#include "midi/playback/play_error.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/playback/tests/smf_bytes.h"
#include "platform/core/temp_files.h"

namespace qv::mididoc {
namespace {

namespace fs = std::filesystem;
using playback::kUnset;
using playback::test::Bytes;
using playback::test::EngineTimer;

Bytes ReadAll(const fs::path& p) {
  // Binary mode keeps the bytes exactly as stored. A file that can't be opened reads as empty,
  // which is why callers check the size before slicing.
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A view that counts the hints it is sent.
class HintView : public CMidViewBase {
 public:
  void OnDraw(CDC*) override {}
  // Hints are kept in the order of arrival, so a test can compare the whole sequence or just the
  // last one.
  void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(static_cast<int>(hint)); }
  std::vector<int> hints;
};

class MidDocTest : public ::testing::Test {
 protected:
  MidDocTest() {
    // An MFC document with this flag set deletes itself when its last view goes, and several tests
    // do remove their only view; the unique_ptr would then free it a second time.
    doc->m_bAutoDelete = FALSE;  // the fixture owns it
    doc->playWindow = playback::test::kWindow;
  }
  ~MidDocTest() override { doc.reset(); }
  fs::path File(const char* name, const Bytes& bytes) { return env.File(name, bytes); }
  // Answers the library's messages as the main frame does.
  void Pump() {
    // The size is read again on each pass, so posts added while one is being answered are handled
    // in the same call.
    while (handled < timer.posts.size()) {
      // Copied rather than referenced, because the handlers below can cause new posts and the
      // vector may reallocate.
      const auto p = timer.posts[handled++];
      // The position travels in lparam and is narrowed to a signed 32-bit value.
      if (p.message == 0x506) doc->OnPlayPeriod(false, static_cast<std::int32_t>(p.lparam));
      if (p.message == 0x507 || p.message == 0x508) doc->RefillPlayBuffer(p.message == 0x508);
    }
  }

  test::DocTestEnv env;
  // These references point into env, so env has to stay declared above them.
  EngineTimer& timer = env.timer;
  std::vector<std::string>& errors = env.errors;
  const fs::path& dir = env.dir;
  // Declared after env, so the environment exists before the document is built and outlives it.
  std::unique_ptr<CMidDoc> doc = std::make_unique<CMidDoc>();
  // Index of the first unanswered post; it persists between Pump calls so that no post is answered
  // twice.
  std::size_t handled = 0;
};

TEST_F(MidDocTest, OpensAFileAndKeepsItsSongWhenTheNextFileIsBad) {
  const fs::path good = File("song.mid", playback::test::ThreeNoteSong());
  ASSERT_TRUE(doc->OpenMidiFile(good.string()));
  EXPECT_EQ(doc->GetTitle(), "song.mid");
  EXPECT_EQ(doc->Context().song.CountTracks(), 1);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(errors.empty());

  // Three ways to fail: no MIDI header at all, a RIFF container whose form type is WAVE, and a
  // header chunk that declares 2 bytes where the format needs 6.
  const struct {
    const char* name;
    Bytes bytes;
  } bad[] = {{"text.mid", {'h', 'e', 'l', 'l', 'o'}},
             {"wave.mid", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
             {"short.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 1}}};
  for (const auto& b : bad) {
    errors.clear();
    EXPECT_FALSE(doc->OpenMidiFile(File(b.name, b.bytes).string())) << b.name;
    ASSERT_EQ(errors.size(), 1u) << b.name;
    EXPECT_NE(errors[0].find(b.name), std::string::npos) << "the message names the file: " << errors[0];
    EXPECT_EQ(doc->Context().song.CountTracks(), 1) << "the song already held is kept";
  }
  errors.clear();
  EXPECT_FALSE(doc->OpenMidiFile((dir / "missing.mid").string()));
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(MidDocTest, AFileCutShortOpensWithOneBoxNamingIt) {
  Bytes cut = playback::test::ThreeNoteSong();
  // The header is intact and only track data is lost, so opening succeeds, unlike the bad files
  // above, and the damage is merely reported.
  cut.resize(cut.size() - 3);  // the end of the last track is gone
  ASSERT_TRUE(doc->OpenMidiFile(File("cut.mid", cut).string()));
  EXPECT_EQ(doc->Context().song.CountTracks(), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cut.mid"), std::string::npos) << errors[0];
}

TEST_F(MidDocTest, CutAndCopyPutTheSelectionOnTheClipboardAndCutUndoesInOneStep) {
  constexpr UINT kEditUndo = 57643;
  ASSERT_TRUE(doc->OpenMidiFile(File("song.mid", playback::test::ThreeNoteSong()).string()));
  midi::CMidSong& song = doc->Context().song;
  // Recounts on every call. A track slot can be empty, hence the null check.
  const auto events = [&] {
    std::size_t n = 0;
    for (int t = 0; t < song.TrackSlots(); ++t)
      if (const midi::CMidTrack* track = song.GetTrack(t)) n += track->EventCount();
    return n;
  };
  const std::size_t all = events();
  {
    // The scope closes before the commands run. The filter takes only note events, so whatever
    // else the track holds must survive the cut.
    midi::MidScopedDocument scope(doc->Context());
    song.SelectAllEvents(0, song.TrackSlots() - 1, midi::kFilterNoteOn | midi::kFilterNoteOff);
  }

  doc->OnCmdMsg(midviews::kCmdEditCopy, 0, nullptr);
  const auto copied = midi::MidReadClipboardHeader();
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->count, 6u) << "three notes, each as note-on and note-off";
  EXPECT_EQ(events(), all) << "Copy changes nothing";
  EXPECT_FALSE(doc->IsModified());

  // Cut works on the same selection, so this also relies on Copy having left it in place.
  doc->OnCmdMsg(midviews::kCmdEditCut, 0, nullptr);
  EXPECT_EQ(events(), all - 6);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(midi::MidReadClipboardHeader()->count, 6u);
  doc->OnCmdMsg(kEditUndo, 0, nullptr);
  EXPECT_EQ(events(), all) << "one Undo brings every cut event back";
}

TEST_F(MidDocTest, SaveAsWritesTheChosenTypeAndAdoptsTheName) {
  ASSERT_TRUE(doc->OpenMidiFile(File("song.mid", playback::test::ThreeNoteSong()).string()));
  midi::MidSaveType offered{};
  // Stands in for the Save As dialog: it notes the preselected type, then answers with "copy"
  // turned into copy.rmi.
  doc->savePrompt = [&](const std::string&, midi::MidSaveType pre, bool) {
    offered = pre;
    return std::make_optional(
        std::make_pair(MidApplySaveExtension((dir / "copy").string(), midi::MidSaveType::RiffFormat0),
                       midi::MidSaveType::RiffFormat0));
  };
  // Set by hand so that the cleared flag after saving proves that DoSave reset it.
  doc->SetModifiedFlag(TRUE);
  // A null path makes DoSave ask for a name; TRUE makes the document take that name over.
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(offered, midi::MidSaveType::Format0) << "the type the song was read in is preselected";
  const Bytes riff = ReadAll(dir / "copy.rmi");
  ASSERT_GE(riff.size(), 12u);
  EXPECT_EQ(std::string(riff.begin(), riff.begin() + 4), "RIFF");
  // Bytes 4 to 7 hold the RIFF size, so the form type starts at 8.
  EXPECT_EQ(std::string(riff.begin() + 8, riff.begin() + 12), "RMID");
  EXPECT_EQ(doc->GetTitle(), "copy.rmi");
  EXPECT_FALSE(doc->IsModified());

  // Save keeps the kind of file the document now is.
  ASSERT_TRUE(doc->OpenMidiFile((dir / "copy.rmi").string()));
  doc->SetModifiedFlag(TRUE);
  ASSERT_TRUE(doc->DoSave((dir / "copy.rmi").string().c_str(), TRUE));
  const Bytes again = ReadAll(dir / "copy.rmi");
  ASSERT_GE(again.size(), 4u);
  EXPECT_EQ(std::string(again.begin(), again.begin() + 4), "RIFF");

  // Cancel writes nothing.
  doc->savePrompt = [](const std::string&, midi::MidSaveType, bool) {
    return std::optional<std::pair<std::string, midi::MidSaveType>>();
  };
  // An empty optional is the prompt's cancel, and DoSave reports it as false.
  EXPECT_FALSE(doc->DoSave(nullptr, TRUE));
}

TEST_F(MidDocTest, FailedSaveKeepsTheFileAndTheModifiedFlag) {
  const fs::path path = File("song.mid", playback::test::ThreeNoteSong());
  ASSERT_TRUE(doc->OpenMidiFile(path.string()));
  const Bytes before = ReadAll(path);
  doc->SetModifiedFlag(TRUE);
  // The parent folders don't exist, so the file can't be created.
  EXPECT_FALSE(doc->DoSave((dir / "no" / "such" / "folder.mid").string().c_str(), TRUE));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(ReadAll(path), before);
}

TEST(SaveExtension, NamesWithoutADotGetTheTypesExtension) {
  const struct {
    const char* in;
    midi::MidSaveType type;
    const char* out;
  } cases[] = {{"/a/song", midi::MidSaveType::RiffFormat1, "/a/song.rmi"},
               {"/a/song", midi::MidSaveType::Format0, "/a/song.mid"},
               {"/a.b/song", midi::MidSaveType::Format1, "/a.b/song.mid"},
               {"/a/song.mid", midi::MidSaveType::RiffFormat0, "/a/song.mid"}};
  // The dot in the folder "/a.b" must not pass for an extension, and a name that already has one
  // keeps it even when the type is RIFF.
  for (const auto& c : cases) EXPECT_EQ(MidApplySaveExtension(c.in, c.type), c.out) << c.in;
  EXPECT_EQ(MidSaveTypeFilter(),
            "MIDI Format 0 (*.mid)|*.mid|MIDI Format 1 (*.mid)|*.mid|RIFF MIDI Format 0 (*.rmi)|*.rmi|"
            "RIFF MIDI Format 1 (*.rmi)|*.rmi||");
}

TEST_F(MidDocTest, TimingAndChannelReportsUpdateTheDocument) {
  auto& ctx = doc->Context();
  ctx.wholeNoteTicks = 384;
  // 384 ticks a whole note is 96 a quarter; at half a second a quarter that gives 192 ticks a
  // second.
  doc->OnTimingReport(1 << 8, 500000);
  EXPECT_EQ(ctx.ticksPerSecond, 192u);
  ctx.smpte = true;
  ctx.ticksPerSecond = 240;
  // With smpte set the tick rate is fixed and the note length follows: 240 ticks a second for half
  // a second is 120 a quarter, 480 a whole note.
  doc->OnTimingReport(1 << 8, 500000);
  EXPECT_EQ(ctx.wholeNoteTicks, 480u);
  // The numerator sits from bit 16 and the power of two of the denominator from bit 8, so this is
  // 3/8.
  doc->OnTimingReport(2 << 8, 3 << 16 | 3 << 8);
  EXPECT_EQ(ctx.numerator, 3);
  EXPECT_EQ(ctx.denominatorPower, 3);
  doc->OnTimingReport(1 << 8, 0);  // a zero tempo changes nothing
  EXPECT_EQ(ctx.wholeNoteTicks, 480u);

  // The low byte is the value and the bits above it the key: 0x02310 is program 0x10 on key 0x023.
  // The last argument becomes the play position.
  doc->OnChannelValueReport(0, 0x02310, 77);
  EXPECT_EQ(ctx.channelSettings[0x023].program, 0x10);
  EXPECT_EQ(doc->PlayPosition(), 77);
  // An announced key replaces the one in the next report and is used up by it, so the 0x07F
  // carried there is passed over.
  doc->OnChannelAnnounce(0x155);
  doc->OnChannelValueReport(1, 0x07F55, 0);
  EXPECT_EQ(ctx.channelSettings[0x155].volume, 0x55) << "the announced key wins";
  EXPECT_EQ(doc->PendingKey(), kNoChannelKey);
  doc->OnChannelValueReport(2, 0xFFF20, 0);  // a key beyond the table is ignored
  // Key 0x07F keeps its centred pan, so the report for 0xFFF was not folded onto a lower key.
  EXPECT_EQ(ctx.channelSettings[0x07F].pan, 64);
}

TEST_F(MidDocTest, SoloMutesEveryOtherChannelOfTheEnabledPorts) {
  doc->Player().outputMask = 0b101;  // ports 0 and 2
  timer.messages.clear();
  doc->SetSoloChannel(0x023);
  // Two messages for each of the 16 channels on the two enabled ports.
  EXPECT_EQ(timer.messages.size(), 64u);
  int muted = 0;
  for (int p : {0, 2})
    for (int c = 0; c < 16; ++c) muted += doc->Context().channelSettings[p * 16 + c].flags >> 7;
  EXPECT_EQ(muted, 31);
  EXPECT_EQ(doc->SoloedKey(), 0x023);
  EXPECT_NE(std::find(timer.messages.begin(), timer.messages.end(), 0x81000000u | 0x023u << 12), timer.messages.end())
      << "the soloed channel is sent unmuted";
  EXPECT_EQ(doc->FindSoloChannel(), 0x023);
  doc->UnmuteAllChannels();
  EXPECT_EQ(doc->FindSoloChannel(), kNoChannelKey) << "two or more unmuted channels: no solo";
}

TEST_F(MidDocTest, ChannelSetUpSendsProgramVolumeAndPanOncePerKey) {
  ASSERT_TRUE(doc->OpenMidiFile(
      File("song.mid", playback::test::SmfFile(
                           0, {{{0, {0xC0, 5}}, {0, {0xB0, 7, 90}}, {0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}}))
          .string()));
  timer.messages.clear();
  doc->SendChannelSetup(0, true);
  // Each word holds the status in its low byte, then the two data bytes: all notes off, program 5,
  // volume 90 and pan 64. The file sets no pan, yet the forced call sends it.
  const std::vector<std::uint32_t> expected = {0x00007BB0, 0x000005C0, 0x005A07B0, 0x00400AB0};
  EXPECT_EQ(timer.messages, expected);
  timer.messages.clear();
  doc->SendChannelSetup(0, false);
  EXPECT_TRUE(timer.messages.empty()) << "nothing changed";
  // Channel 16 of port 16 (key 255) is set up like any other key.
  {
    midi::MidScopedDocument scope(doc->Context());
    doc->Context().song.GetTrack(doc->Context().song.GetFirstTrackIndex())->SetChannelMap(0, 255);
  }
  doc->SendChannelSetup(0, false);
  // Key 255 is 15 * 16 + 15, so the port byte is 0x0F and each status ends in F. Pan is absent
  // here because the call isn't forced and the file sets none.
  const std::vector<std::uint32_t> onKey255 = {0x0F007BBF, 0x0F0005CF, 0x0F5A07BF};
  EXPECT_EQ(timer.messages, onKey255);
}

TEST_F(MidDocTest, TransportPlaysPausesResumesAndStops) {
  ASSERT_TRUE(doc->OpenMidiFile(File("song.mid", playback::test::ThreeNoteSong()).string()));
  HintView* view = new HintView;
  doc->AddView(view);
  doc->TogglePlay();
  ASSERT_TRUE(doc->Player().IsRunningUnpaused());
  // Time and replies advance in step. At 192 ticks a second, 600 ms covers about 115 ticks, enough
  // to pass the 96 expected below.
  for (double t = 0; t <= 600; t += 10) {
    timer.At(t);
    Pump();
  }
  EXPECT_GE(doc->PlayPosition(), 96) << "period messages move the play position";
  EXPECT_NE(std::find(view->hints.begin(), view->hints.end(), kHintPlayPosition), view->hints.end());
  doc->TogglePlay();
  EXPECT_TRUE(doc->Player().IsPaused());
  doc->TogglePlay();
  EXPECT_TRUE(doc->Player().IsRunningUnpaused());
  doc->Stop();
  EXPECT_FALSE(doc->Player().IsRunning());
  EXPECT_EQ(doc->PlayPosition(), kUnset);
  EXPECT_EQ(view->hints.back(), kHintTransport);
  // A period message for a player that stopped is ignored.
  view->hints.clear();
  // A period message already posted can still arrive after Stop, and must not bring the position
  // back to life.
  doc->OnPlayPeriod(false, 500);
  EXPECT_TRUE(view->hints.empty());
  // The view is detached before it is deleted, so the document keeps no pointer to freed memory.
  doc->RemoveView(view);
  delete view;
}

TEST_F(MidDocTest, PeriodBeforeTheLeadInShowsPositionZeroWithoutUpdatingViews) {
  ASSERT_TRUE(doc->OpenMidiFile(File("song.mid", playback::test::ThreeNoteSong()).string()));
  // The map needs enough measures for the start position in measure 1 to exist.
  doc->Context().measureMap.ExtendToCount(3);
  HintView* view = new HintView;
  doc->AddView(view);
  MidMetronome().leadIn = 2;
  doc->Player().position = 384;  // measure 1: one measure is counted in before the song
  {
    midi::MidScopedDocument scope(doc->Context());
    ASSERT_TRUE(doc->Player().Start(false, true));
  }
  // Two measures back from tick 384 is -384, so playback begins 384 ticks before the song does.
  ASSERT_EQ(doc->Player().LeadInOffset(), 384);
  view->hints.clear();
  // 10 is still below the offset of 384, so the position is held at 0 rather than going negative.
  doc->OnPlayPeriod(false, 10);
  EXPECT_EQ(doc->PlayPosition(), 0);
  EXPECT_TRUE(view->hints.empty()) << "still counting in";
  // Past the offset the song position is 400 - 384 = 16.
  doc->OnPlayPeriod(false, 400);
  EXPECT_EQ(doc->PlayPosition(), 16);
  EXPECT_EQ(view->hints, std::vector<int>{kHintPlayPosition});
  doc->RemoveView(view);
  delete view;
}

TEST_F(MidDocTest, HintRulesDeferAndCloseTrackFrames) {
  HintView* view = new HintView;
  doc->AddView(view);
  doc->UpdateViews(nullptr, kHintDeferFrameClosing, nullptr);
  EXPECT_TRUE(doc->FrameClosingDeferred());
  // Reloading the tracks ends the deferral begun by the previous hint.
  doc->UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  EXPECT_FALSE(doc->FrameClosingDeferred());
  doc->Context().updatesSuspended = true;
  // A hint sent while updates are suspended is dropped, not queued: it is still absent once the
  // flag is cleared.
  doc->UpdateViews(nullptr, kHintEventsChanged, nullptr);
  doc->Context().updatesSuspended = false;
  EXPECT_EQ(view->hints, (std::vector<int>{kHintDeferFrameClosing, kHintTracksReloaded}));
  doc->RemoveView(view);
  delete view;
}

}  // namespace
}  // namespace qv::mididoc
