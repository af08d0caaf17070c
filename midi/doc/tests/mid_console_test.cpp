#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_console_rules.h"
#include "midi/doc/mid_doc.h"
#include "midi/doc/mid_input_monitor.h"
#include "midi/doc/tests/doc_test_env.h"
#include "midi/model/mid_track.h"
#include "midi/views/instrument_names.h"
#include "platform/ui/controls.h"

namespace qv::mididoc {
namespace {

constexpr std::uint32_t kMute = 0x81000000;
constexpr std::uint8_t kMutedFlag = midi::MidChannelSettings::kMuted;

class MidConsoleTest : public ::testing::Test {
 protected:
  MidConsoleTest() {
    doc->m_bAutoDelete = FALSE;
    doc->playWindow = playback::test::kWindow;
    EXPECT_TRUE(doc->OpenMidiFile(env.File("song.mid", playback::test::ThreeNoteSong()).string()));
    env.timer.messages.clear();
  }
  ~MidConsoleTest() override { doc.reset(); }
  std::vector<std::uint32_t>& Sent() { return env.timer.messages; }
  bool Muted(std::uint16_t key) const { return doc->Context().channelSettings[key].flags & kMutedFlag; }
  static std::uint32_t NotesOff(std::uint16_t key) { return playback::PlayShortMessage(key, 0xB0, 123, 0); }

  test::DocTestEnv env;
  std::unique_ptr<CMidDoc> doc = std::make_unique<CMidDoc>();
};

TEST_F(MidConsoleTest, SoloMutesEveryOtherChannelOfTheEnabledPortsAndMuteFindsTheSolo) {
  doc->Player().outputMask = 0b11;  // ports A and B
  MidConsoleSetSolo(*doc, 0x013, true);
  ASSERT_EQ(Sent().size(), 64u) << "all notes off and the flags for each of 32 channels";
  EXPECT_EQ(Sent()[2 * 0x13], NotesOff(0x013));
  EXPECT_EQ(Sent()[2 * 0x13 + 1], kMute | 0x013u << 12) << "the soloed key is sent unmuted";
  EXPECT_EQ(Sent()[1], kMute | 0x000u << 12 | kMutedFlag);
  for (std::uint16_t key = 0; key < 32; ++key) EXPECT_EQ(Muted(key), key != 0x013) << key;
  EXPECT_EQ(doc->SoloedKey(), 0x013);

  // Unmuting a second channel ends the solo; muting it again brings it back.
  Sent().clear();
  MidConsoleSetMute(*doc, 0x005, false);
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{NotesOff(0x005), kMute | 0x005u << 12}));
  EXPECT_EQ(doc->SoloedKey(), kNoChannelKey);
  MidConsoleSetMute(*doc, 0x005, true);
  EXPECT_EQ(doc->SoloedKey(), 0x013);

  // Solo off unmutes everything; keys beyond the 32 ports are refused.
  MidConsoleSetSolo(*doc, 0x013, false);
  for (std::uint16_t key = 0; key < 32; ++key) EXPECT_FALSE(Muted(key)) << key;
  EXPECT_EQ(doc->SoloedKey(), kNoChannelKey);
  Sent().clear();
  MidConsoleSetMute(*doc, 0x7F3, true);
  MidConsoleSetSolo(*doc, 0x200, true);
  EXPECT_TRUE(Sent().empty());
}

// The general volume: every enabled port at once, or one port's sides. A
// synthesizer with side volumes (port A) gets them too; an external port (B)
// only its overall volume. What shows follows the chosen port and sides.
TEST_F(MidConsoleTest, GeneralVolumeSetsThePortsAndTheirSides) {
  auto& records = midviews::MviewOutPortRecords();
  const auto kept = std::pair(records[0].caps, records[1].caps);
  records[0].caps.technology = 2;  // synthesizer
  records[0].caps.support = 3;     // volume, separate sides
  records[1].caps.technology = 1;  // external port
  records[1].caps.support = 0;
  doc->Player().outputMask = 0b11;
  constexpr int kPorts = 2;
  const auto cmd = [](std::uint32_t c, std::uint32_t port, std::uint32_t v) { return c << 24 | port << 12 | v; };

  MidConsoleSetGeneralVolume(*doc, kConsoleAllPorts, true, true, 60, kPorts);
  EXPECT_EQ(Sent(),
            (std::vector<std::uint32_t>{cmd(0x83, 0, 60), cmd(0x84, 0, 60), cmd(0x85, 0, 60), cmd(0x85, 1, 60)}));
  Sent().clear();
  MidConsoleSetGeneralVolume(*doc, 0, true, false, 30, kPorts);
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{cmd(0x83, 0, 30), cmd(0x85, 0, 30)}));
  EXPECT_EQ(records[0].leftVolume, 30);
  EXPECT_EQ(records[0].rightVolume, 60);
  Sent().clear();
  MidConsoleSetGeneralVolume(*doc, 1, true, false, 40, kPorts);
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{cmd(0x85, 1, 40)})) << "no side volumes on an external port";
  Sent().clear();
  MidConsoleSetGeneralVolume(*doc, 2, true, true, 50, kPorts);
  EXPECT_TRUE(Sent().empty()) << "a port beyond the count";

  const struct {
    int port;
    bool left, right;
    int percent;
    bool choosable;
  } shown[] = {{0, true, false, 30, true},
               {0, false, true, 60, true},
               {0, true, true, 60, true},
               {1, true, false, 60, false},
               {kConsoleAllPorts, true, true, 60, false}};
  for (const auto& c : shown) {
    const MidGeneralVolumeShown v = MidConsoleGeneralVolume(c.port, c.left, c.right, 0b11, kPorts);
    EXPECT_EQ(v.percent, c.percent) << c.port << c.left << c.right;
    EXPECT_EQ(v.sidesChoosable, c.choosable) << c.port;
  }
  EXPECT_EQ(MidConsoleGeneralVolume(kConsoleAllPorts, true, true, 0, kPorts).percent, -1)
      << "no enabled port: the shown volume stays";
  records[0].caps = kept.first;
  records[1].caps = kept.second;
  records[0].leftVolume = records[0].rightVolume = records[1].leftVolume = records[1].rightVolume =
      midviews::MidiOutPortRecord::kDefaultVolume;
}

TEST_F(MidConsoleTest, TranspositionsGoToTheLibraryAsSignedBytes) {
  MidConsoleSetGeneralTransposition(*doc, -12);
  MidConsoleSetTransposition(*doc, 0x023, 3);
  MidConsoleSetTransposition(*doc, 0x001, -40);  // clamped to two octaves
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{0x82FFF0F4, NotesOff(0x023), 0x82023003, NotesOff(0x001), 0x820010E8}));
  EXPECT_EQ(doc->generalTransposition, -12);
  EXPECT_EQ(doc->Context().channelSettings[0x023].transposition, 3);
}

TEST_F(MidConsoleTest, TempoIsSentFromThePositionAndKeptInTheSong) {
  // 500,000 us a quarter at 384 ticks a whole note.
  EXPECT_EQ(MidConsoleBeatTempo(*doc), 120);
  MidConsoleSetTempo(*doc, 90, false);
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{0x89000000 | 666667}));
  EXPECT_EQ(doc->Context().ticksPerSecond, 144u);
  EXPECT_EQ(MidConsoleBeatTempo(*doc), 90);
  std::uint32_t tempo = 0;
  doc->Context().song.GetTempoAt(tempo, 0);
  EXPECT_EQ(tempo, 500000u) << "dragging leaves the song alone";

  MidConsoleSetTempo(*doc, 90, true);
  doc->Context().song.GetTempoAt(tempo, 0);
  EXPECT_EQ(tempo, 666667u) << "letting go keeps the tempo at the start";
  EXPECT_TRUE(doc->IsModified());

  // A shown tempo with display factor 2 sends the tempo it shows.
  Sent().clear();
  MidConsoleSetTempo(*doc, 120, false, 2);
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{0x89000000 | 1000000}));
}

TEST_F(MidConsoleTest, TempoOfAnOpenedFileIsItsFirstTempoEvent) {
  // LilyPond's file: 384 ticks a quarter, 4/4, a quarter at 96.
  const auto song = std::filesystem::path(QV_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "views" /
                    "tests" / "data" / "evening_song.mid";
  ASSERT_TRUE(doc->OpenMidiFile(song.string()));
  EXPECT_EQ(MidConsoleBeatTempo(*doc), 96);

  // Without a tempo event a file plays at 120 whatever its resolution.
  for (std::uint16_t division : {96, 384, 960}) {
    ASSERT_TRUE(doc->OpenMidiFile(
        env.File("plain.mid", playback::test::SmfFile(0, {{{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}}, division))
            .string()));
    EXPECT_EQ(MidConsoleBeatTempo(*doc), 120) << division;
  }
}

TEST_F(MidConsoleTest, VolumeWhileIdleIsWrittenIntoTheSongAndSent) {
  const std::vector<MidConsoleStrip> strips = MidConsoleStrips(*doc);
  ASSERT_EQ(strips.size(), 1u);
  const std::uint16_t key = strips[0].key;
  MidConsoleSetVolume(*doc, key, 200);
  EXPECT_EQ(doc->Context().channelSettings[key].volume, 127);
  EXPECT_EQ(doc->Context().song.GetTrack(0)->GetControllerAt(0, 7, 0), 127);
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{playback::PlayShortMessage(key, 0xB0, 7, 127), kMute | key << 12u}));
}

TEST_F(MidConsoleTest, AVoiceMovedToAnUnusedKeyTakesItsSettingsAndEndsItsSolo) {
  // Two tracks: one voice on channel 1, one on channel 2.
  ASSERT_TRUE(
      doc->OpenMidiFile(env.File("two.mid", playback::test::SmfFile(1, {{{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}},
                                                                        {{0, {0x91, 64, 100}}, {96, {0x81, 64, 0}}}}))
                            .string()));
  const std::vector<MidConsoleStrip> strips = MidConsoleStrips(*doc);
  ASSERT_EQ(strips.size(), 2u);
  const MidConsoleStrip first = strips[0], second = strips[1];
  auto& settings = doc->Context().channelSettings;
  MidConsoleSetVolume(*doc, second.key, 90);
  MidConsoleSetSolo(*doc, second.key, true);
  Sent().clear();

  // To an unused key: it takes the strip's volume, pan and flags.
  const std::uint16_t unused = 0x005;
  MidConsoleSetStripKey(*doc, second, unused, false);
  EXPECT_EQ(doc->Context().song.GetTrack(second.track)->ChannelMap(second.slot), unused);
  EXPECT_EQ(settings[unused].volume, 90);
  ASSERT_GE(Sent().size(), 4u);
  EXPECT_EQ(Sent()[0], playback::PlayShortMessage(unused, 0xB0, 7, 90));
  EXPECT_NE(std::find(Sent().begin(), Sent().end(), 0x9C000000u | second.key << 12 | unused), Sent().end());
  EXPECT_EQ(doc->SoloedKey(), kNoChannelKey) << "moving the soloed key away ends the solo";
  for (std::uint16_t key = 0; key < 16; ++key) EXPECT_FALSE(Muted(key)) << key;

  // To a key another voice uses: that key keeps its own settings.
  settings[first.key].volume = 33;
  Sent().clear();
  MidConsoleSetStripKey(*doc, MidConsoleStrip{second.track, second.slot, unused}, first.key, false);
  EXPECT_EQ(settings[first.key].volume, 33);
  EXPECT_EQ(Sent(), (std::vector<std::uint32_t>{0x9C000000u | unused << 12 | first.key}));

  // Keys beyond the 32 ports are refused.
  MidConsoleSetStripKey(*doc, second, 0x200, true);
  EXPECT_EQ(doc->Context().song.GetTrack(second.track)->ChannelMap(second.slot), first.key);
  doc->SetModifiedFlag(FALSE);
}

// The strip changes after the song's voices changed: removals from the last
// row up, then insertions at their sorted place, kept strips untouched.
TEST(MidConsoleStripChanges, RemovesThenInsertsAtTheSortedPlace) {
  using S = MidConsoleStrip;
  using C = MidStripChange;
  const S a{1, 0, 0}, b{2, 0, 1}, b3{2, 3, 3}, c{3, 1, 2}, d{4, 0, 4};
  const struct {
    const char* what;
    std::vector<S> shown, wanted;
    std::vector<C> changes;
  } cases[] = {
      {"nothing changed", {a, b, c}, {a, b, c}, {}},
      {"a voice inside a track", {a, b, c}, {a, b, b3, c}, {{true, 2, b3}}},
      {"a track in the middle removed", {a, b, b3, c}, {a, c}, {{false, 2, b3}, {false, 1, b}}},
      {"a first and a last track", {b, c}, {a, b, c, d}, {{true, 0, a}, {true, 3, d}}},
      {"one out, one in", {a, b}, {a, c}, {{false, 1, b}, {true, 1, c}}},
      {"all removed", {a, b}, {}, {{false, 1, b}, {false, 0, a}}},
      {"a key change is no new strip", {a, b}, {a, S{2, 0, 9}}, {}},
  };
  for (const auto& t : cases) EXPECT_EQ(MidConsoleStripChanges(t.shown, t.wanted), t.changes) << t.what;
}

// A strip names its voice by the instrument-name meta of its program change;
// LilyPond's track name (":tune") is only the fallback.
TEST_F(MidConsoleTest, AVoiceIsNamedByItsInstrumentMetaAndRenamingIsOneUndoStep) {
  const auto song = std::filesystem::path(QV_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "views" /
                    "tests" / "data" / "evening_song.mid";
  ASSERT_TRUE(doc->OpenMidiFile(song.string()));
  std::vector<std::string> names;
  for (const MidConsoleStrip& s : MidConsoleStrips(*doc))
    names.push_back(MidConsoleVoiceName(*doc->Context().song.GetTrack(s.track), s.slot));
  EXPECT_EQ(names, (std::vector<std::string>{"flute", "acoustic grand", "acoustic bass"}));

  // Two voices on one track, each with its name before its program change;
  // a voice without a name of its own shows the track's name.
  const playback::test::Bytes meta1{0xFF, 0x04, 4, 'o', 'b', 'o', 'e'}, meta2{0xFF, 0x04, 4, 'h', 'o', 'r', 'n'};
  ASSERT_TRUE(
      doc->OpenMidiFile(env.File("two.mid", playback::test::SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                                                                        {{0, {0xFF, 0x03, 3, 'd', 'u', 'o'}},
                                                                         {0, meta1},
                                                                         {0, {0xC0, 68}},
                                                                         {0, meta2},
                                                                         {0, {0xC1, 60}},
                                                                         {0, {0xC2, 1}},
                                                                         {0, {0x90, 60, 100}},
                                                                         {0, {0x91, 64, 100}},
                                                                         {0, {0x92, 67, 100}},
                                                                         {96, {0x80, 60, 0}},
                                                                         {0, {0x81, 64, 0}},
                                                                         {0, {0x82, 67, 0}}}}))
                            .string()));
  const midi::CMidTrack& duo = *doc->Context().song.GetTrack(1);
  EXPECT_EQ(MidConsoleVoiceName(duo, 0), "oboe");
  EXPECT_EQ(MidConsoleVoiceName(duo, 1), "horn");
  EXPECT_EQ(MidConsoleVoiceName(duo, 2), "duo");

  const MidConsoleStrip horn = MidConsoleStrips(*doc)[1];
  EXPECT_FALSE(MidConsoleSetVoiceName(*doc, horn, "horn")) << "an unchanged name is no edit";
  EXPECT_FALSE(doc->IsModified());
  ASSERT_TRUE(MidConsoleSetVoiceName(*doc, horn, "French horn"));
  EXPECT_EQ(MidConsoleVoiceName(duo, 1), "French horn");
  EXPECT_EQ(MidConsoleVoiceName(duo, 0), "oboe") << "the other voice keeps its name";
  EXPECT_TRUE(doc->IsModified());
  {
    midi::MidScopedDocument scope(doc->Context());
    EXPECT_EQ(doc->Context().song.Undo().ReplayLastGroup(&doc->Context().song.Redo()), 1);
  }
  EXPECT_EQ(MidConsoleVoiceName(duo, 1), "horn");
  EXPECT_EQ(MidConsoleVoiceName(duo, 0), "oboe");

  // A voice without a name of its own gets one just before its program
  // change, behind a channel prefix that ties the name to its channel.
  ASSERT_TRUE(MidConsoleSetVoiceName(*doc, MidConsoleStrips(*doc)[2], "viola"));
  EXPECT_EQ(MidConsoleVoiceName(duo, 2), "viola");
  EXPECT_EQ(MidConsoleVoiceName(duo, 1), "horn");
  std::vector<std::string> start;
  for (midi::EventPos p = duo.Events().Head(); p && duo.Events().At(p)->GetAbsoluteTime() == 0;
       p = duo.Events().NextOf(p)) {
    const midi::CMidEvent* e = duo.Events().At(p);
    if (const auto* m = midi::MidCastToMetaEvent(e); m && m->Type() == midi::CMidMetaEvent::kChannelPrefix)
      start.push_back("prefix " + std::to_string(m->Data().at(0)));
    else if (m && m->Type() == midi::CMidMetaEvent::kInstrument) start.push_back(m->Text());
    else if (midi::MidCastToProgramEvent(const_cast<midi::CMidEvent*>(e)))
      start.push_back("program " + std::to_string(e->GetChannel()));
  }
  EXPECT_EQ(start,
            (std::vector<std::string>{"oboe", "program 0", "horn", "program 1", "prefix 2", "viola", "program 2"}));

  // A score's performance keeps 25 characters of a name, whole characters,
  // and names every voice of the track (the part) with it.
  doc->SetScoreSource({[] {}, [] {}});
  const struct {
    std::string wanted, kept;
  } cut[] = {
      {std::string(30, 'a'), std::string(25, 'a')},
      {std::string(24, 'b') + "\u00e9\u00e9", std::string(24, 'b') + "\u00e9"},
      {"short", "short"},
  };
  for (const auto& c : cut) {
    ASSERT_TRUE(MidConsoleSetVoiceName(*doc, MidConsoleStrips(*doc)[0], c.wanted)) << c.wanted;
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(MidConsoleVoiceName(duo, slot), c.kept) << slot;
  }
  doc->SetScoreSource({});
  doc->SetModifiedFlag(FALSE);
}

// The step-time keypad goes left of the console when it fits there, else
// right of it, else at the view's top left; always inside the work area.
TEST(MidStepKeypad, PlacedBesideTheConsoleInsideTheWorkArea) {
  const CSize pad(100, 150);
  const CRect work(0, 0, 1000, 800), view(50, 60, 900, 700);
  const struct {
    const char* what;
    std::optional<CRect> console;
    CRect at;
  } cases[] = {
      {"left of the console", CRect(300, 400, 700, 600), CRect(200, 400, 300, 550)},
      {"no room on the left", CRect(50, 100, 450, 300), CRect(450, 100, 550, 250)},
      {"right, pushed up into the work area", CRect(20, 700, 420, 900), CRect(420, 650, 520, 800)},
      {"right, pushed back left", CRect(40, 10, 960, 300), CRect(900, 10, 1000, 160)},
      {"without a console", std::nullopt, CRect(50, 60, 150, 210)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MidPlaceStepKeypad(pad, c.console ? &*c.console : nullptr, view, work), c.at) << c.what;
}

TEST(MidiInMonitorDlg, ListsWhatArrivesWhileOpenAndForgetsOnClose) {
  playback::CMidiDirectInput& input = playback::CMidiDirectInput::Instance();
  CMidiInMonitorDlg monitor;
  ASSERT_TRUE(monitor.Create(kMonitorTemplate));
  for (std::uint32_t i = 0; i < 18; ++i) input.OnMessage(0x403C90 + i, 100 + i);
  input.OnMessage(0x0000FE, 200);
  input.OnMessage(0x000012, 201, true);
  monitor.Refresh();
  auto* list = dynamic_cast<CListBox*>(monitor.GetDlgItem(kMonitorList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 16);
  EXPECT_EQ(list->GetText(15), "0000117: 403CA1 000012 ");
  monitor.OnCancel();
  input.OnMessage(0x403C90, 300);
  EXPECT_TRUE(input.TakeMonitorMessages().empty()) << "nothing is kept for a closed monitor";
}

// The console opens below the main window, else beside it, else in the work
// area's bottom right corner, clear of a child window at the top left.
TEST(MidConsolePlace, BelowBesideOrInTheBottomRightCorner) {
  const CSize console(400, 200);
  const CRect work(0, 0, 1600, 1000);
  const struct {
    const char* what;
    CRect frame;
    CPoint at;
  } cases[] = {
      {"below", CRect(100, 50, 900, 600), CPoint(100, 608)},
      {"beside", CRect(100, 50, 900, 900), CPoint(908, 50)},
      {"maximised", work, CPoint(1600 - 8 - 400, 1000 - 8 - 200)},
  };
  for (const auto& c : cases) EXPECT_EQ(MidPlaceConsole(console, &c.frame, work), c.at) << c.what;
  EXPECT_EQ(MidPlaceConsole(console, nullptr, work), CPoint(0, 0));
}

}  // namespace
}  // namespace qv::mididoc
