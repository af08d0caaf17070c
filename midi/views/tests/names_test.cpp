#include <gtest/gtest.h>

#include <fstream>

#include "midi/model/tests/test_doc.h"
#include "midi/views/instrument_names.h"
#include "midi/views/view_rules.h"
#include "tests/support/test_env.h"

namespace qv::midviews {
namespace {

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MviewResetCustomNames();
    CustomNamesPath().clear();
    dir = qv::test::MakeTempDir("names");
  }
  std::filesystem::path File(const char* name, const std::string& text) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::pair<int, int> CustomDrumRange() {
    const InstrumentSetEntry* e = MviewInstrumentSet(kSetCustomDrums);
    return {e->firstKey, e->firstKey + e->keyCount - 1};
  }
  std::filesystem::path dir;
};

TEST_F(NamesTest, NamesBySet) {
  struct Case {
    bool drum;
    int value, set;
    const char* name;
  };
  const Case cases[] = {
      {false, 0, kSetNumeric, "1"},
      {false, 127, kSetNumeric, "128"},
      {false, 0, kSetGeneralMidi, "Grand Piano"},
      {false, 127, kSetGs, "Gun Shot"},
      // The sound module has names of its own.
      {false, 0, kSetSoundModule, "Acou Piano 1"},
      {false, 47, kSetSoundModule, "Square Wave"},
      {false, 127, kSetSoundModule, "Jungle Tune"},
      {false, 73, kSetCustom, "Flute"},  // the custom table starts as General MIDI
      {true, 34, kSetGeneralMidiDrums, ""},
      {true, 35, kSetGeneralMidiDrums, "Acou Bass Drum"},
      {true, 81, kSetGeneralMidiDrums, "Open Triangle"},
      {true, 82, kSetGeneralMidiDrums, ""},
      {true, 34, kSetNumericDrums, "35"},
      {true, 40, kSetNoDrums, ""},
      {true, 42, kSetCustomDrums, "Closed Hi Hat"},
      // Out of range: nothing, and no read past a table.
      {false, 128, kSetCustom, ""},
      {false, -1, kSetCustom, ""},
      {true, 500, kSetCustomDrums, ""},
      {false, 0, 12, ""},
      {true, 40, -1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.drum ? MviewGetDrumName(c.value, c.set) : MviewGetInstrumentName(c.value, c.set), c.name)
        << c.value << " in set " << c.set;
  EXPECT_EQ(MviewGetInstrumentSetName(kSetGeneralMidiDrums), "General Midi Drums");
  EXPECT_EQ(MviewGetInstrumentSetName(12), "");
  EXPECT_EQ(CustomDrumRange(), (std::pair{35, 81}));
}

TEST_F(NamesTest, WrittenNamesReadBackTrimmedAndCut) {
  MviewSetCustomInstrumentName(0, "  Spaced Piano  ");
  MviewSetCustomInstrumentName(5, std::string(70, 'x'));
  MviewSetCustomDrumName(36, "Big Drum");
  MviewSetCustomDrumName(200, "ignored");
  const auto file = dir / "mine.cif";
  ASSERT_TRUE(MviewWriteCustomNames(kSetCustom, kSetCustomDrums, file));
  EXPECT_EQ(CustomNamesPath(), file);
  MviewSetCustomInstrumentName(0, "changed");
  MviewSetCustomDrumName(36, "changed");
  ASSERT_EQ(MviewReadCustomNames(file), CifRead::Read);
  EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "Spaced Piano");
  EXPECT_EQ(MviewGetInstrumentName(5, kSetCustom), std::string(63, 'x'));
  EXPECT_EQ(MviewGetDrumName(36, kSetCustomDrums), "Big Drum");
  EXPECT_EQ(MviewGetInstrumentName(73, kSetCustom), "Flute");
  // A file that cannot be written: false, and the path stays.
  EXPECT_FALSE(MviewWriteCustomNames(kSetCustom, kSetCustomDrums, dir / "no" / "such" / "x.cif"));
  EXPECT_EQ(CustomNamesPath(), file);
}

TEST_F(NamesTest, MissingKeysEmptyTheirSlotsAndTheDrumRangeFollows) {
  const auto onlyDrum = File("one.cif", "[DrumNames]\r\n40=  Snare   \r\n");
  ASSERT_EQ(MviewReadCustomNames(onlyDrum), CifRead::Read);
  EXPECT_EQ(CustomDrumRange(), (std::pair{40, 40}));
  EXPECT_EQ(MviewGetDrumName(40, kSetCustomDrums), "Snare");
  EXPECT_EQ(MviewGetDrumName(36, kSetCustomDrums), "");
  EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "");
  // Without drum names the range stays as it was.
  const auto noDrums = File("two.cif", "; names\n[InstrumentNames]\n0=Lute\n\n[Other]\nx=y\n");
  ASSERT_EQ(MviewReadCustomNames(noDrums), CifRead::Read);
  EXPECT_EQ(CustomDrumRange(), (std::pair{40, 40}));
  EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "Lute");
  // A name of 70 characters is read as its first 63.
  const auto longName = File("three.cif", "[instrumentnames]\n1=" + std::string(70, 'y') + "\n");
  ASSERT_EQ(MviewReadCustomNames(longName), CifRead::Read);
  EXPECT_EQ(MviewGetInstrumentName(1, kSetCustom), std::string(63, 'y'));
}

TEST_F(NamesTest, ADamagedFileIsReportedAndTheDefaultsTakeOver) {
  MviewSetCustomInstrumentName(0, "Mine");
  const std::pair<const char*, std::string> damaged[] = {
      {"binary.cif", std::string("MThd\0\0\0\6\0\1", 10)},
      {"prose.cif", "These are my instruments.\n"},
      {"nosection.cif", "0=Piano\n"},
      {"unclosed.cif", "[InstrumentNames\n0=Piano\n"},
      {"foreign.cif", "[Settings]\nx=1\n"},
  };
  for (const auto& [name, text] : damaged) {
    const auto file = File(name, text);
    EXPECT_EQ(MviewReadCustomNames(file), CifRead::Damaged) << name;
    EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "Mine") << name;  // nothing taken from it
  }
  std::vector<std::string> messages;
  const auto report = [&](const std::string& m) { messages.push_back(m); };
  MviewLoadInstrumentNames(dir / "binary.cif", report);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("binary.cif"), std::string::npos) << messages[0];
  EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "Grand Piano");
  EXPECT_EQ(CustomDrumRange(), (std::pair{35, 81}));
  // A missing file or no file at all: the defaults, silently.
  MviewSetCustomInstrumentName(0, "Mine");
  MviewLoadInstrumentNames(dir / "missing.cif", report);
  MviewLoadInstrumentNames({}, report);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "Grand Piano");
}

// What a document's fields and console show: programs by the channel's set,
// drums on channel 10, note names elsewhere, numbers where a set has no name.
TEST_F(NamesTest, DocumentNamesFollowTheChannel) {
  midi::CMidDocContext doc;
  doc.channelSettings[2].instrumentSet = kSetGs;
  doc.channelSettings[3].instrumentSet = kSetGeneralMidiDrums;  // a drum set names no programs
  DocInstrumentNames names(doc);
  struct Case {
    bool key;
    int channel, value;
    const char* name;
  };
  const Case cases[] = {
      {false, 0, 0, "Grand Piano"},    {false, 2, 127, "Gun Shot"}, {false, 3, 40, "Violin"}, {false, 0, 128, "129"},
      {true, 9, 35, "Acou Bass Drum"}, {true, 9, 20, "G#-1"},       {true, 0, 60, "C-5"},     {true, 0, 200, "200"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.key ? names.KeyName(1, c.channel, c.value) : names.ProgramName(1, c.channel, c.value), c.name)
        << c.value << " on channel " << c.channel;
}

// A track's programs are named by the set of the port its channel map
// sends the channel to, not by port 0's.
TEST_F(NamesTest, ProgramsOfATrackAreNamedByItsChannelsPort) {
  midi::testing::Doc d;
  constexpr std::uint16_t kPort1Channel0 = 16;
  d.Track(1).SetChannelMap(0, kPort1Channel0);
  d.ctx.channelSettings[kPort1Channel0].instrumentSet = kSetCustom;
  MviewSetCustomInstrumentName(127, "Thunder");
  DocInstrumentNames names(d.ctx);
  EXPECT_EQ(names.ProgramName(1, 0, 127), "Thunder");
  EXPECT_EQ(names.ProgramName(1, 1, 127), MviewGetInstrumentName(127, kSetGeneralMidi)) << "channel 1 stays on port 0";
  d.ctx.channelSettings[kPort1Channel0].instrumentSet = kSetSoundModule;
  EXPECT_EQ(names.ProgramName(1, 0, 0), "Acou Piano 1");
}

// A track's keys are drums where its channel map sends the channel to a
// channel its port plays drums on.
TEST_F(NamesTest, KeysOfATrackAreDrumsByTheChannelItIsSentTo) {
  midi::testing::Doc d;
  d.Track(1).SetChannelMap(2, 9);
  d.Track(1).SetChannelMap(9, 3);
  DocInstrumentNames names(d.ctx);
  EXPECT_EQ(names.KeyName(1, 2, 35), "Acou Bass Drum") << "sent to channel 10";
  EXPECT_EQ(names.KeyName(1, 9, 35), KeyName(35)) << "channel 10 of the track, sent to channel 4";
  EXPECT_EQ(names.KeyName(1, 0, 35), KeyName(35));
}

// The keyboard's labels: drum names inside a drum set's range, numbers in
// the numeric drum set, note names elsewhere; C keys are always labelled.
TEST_F(NamesTest, KeyLabelsFollowTheSetsKind) {
  const struct {
    int key, set;
    const char* name;
    bool labelled;
  } cases[] = {
      {61, kSetGeneralMidi, "C#-5", false},
      {60, kSetGeneralMidi, "C-5", true},
      {36, kSetGeneralMidiDrums, "Bass Drum 1", true},
      {35, kSetGsDrums, "Acou Bass Drum", true},
      {30, kSetGeneralMidiDrums, "F#-2", false},
      {82, kSetXgDrums, "A#-6", false},
      {36, kSetNumericDrums, " 36", true},
      {37, kSetNumericDrums, " 37", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MidFormatKeyName(c.key, c.set), c.name) << c.key << " in set " << c.set;
    EXPECT_EQ(MviewKeyLabelled(c.key, c.set), c.labelled) << c.key << " in set " << c.set;
  }
}

// Two channels of a track compare equal exactly when their keys are named
// alike, so a change of channel redraws the keyboard only when it must.
TEST_F(NamesTest, ChannelsCompareEqualByTheirKeyNaming) {
  midi::testing::Doc d;
  d.Track(1).SetChannelMap(2, 9);  // sent to the drum channel
  d.Track(1).SetChannelMap(9, 3);  // the track's drum channel sent elsewhere
  d.ctx.channelSettings[4].instrumentSet = kSetGs;
  const auto group = [&](int channel) { return MidGetKeyGroupOffset(d.ctx, 1, channel); };
  EXPECT_EQ(MviewKeySetOfChannel(d.ctx, 1, 2), kSetGeneralMidiDrums);
  EXPECT_EQ(MviewKeySetOfChannel(d.ctx, 1, 9), kSetGeneralMidi);
  EXPECT_EQ(group(0), group(1));
  EXPECT_EQ(group(0), group(4)) << "another melodic set names its keys alike";
  EXPECT_EQ(group(0), group(9));
  EXPECT_NE(group(0), group(2));
  EXPECT_LT(group(2), 0);
  // Each drum set names its keys its own way.
  MviewOutPortRecords()[0].defaultBank.drumSet = kSetCustomDrums;
  const int custom = group(2);
  MviewOutPortRecords()[0].defaultBank.drumSet = kSetNumericDrums;
  const int numeric = group(2);
  MviewOutPortRecords()[0].defaultBank.drumSet = kSetGeneralMidiDrums;
  EXPECT_NE(custom, group(2));
  EXPECT_NE(custom, group(0));
  EXPECT_NE(numeric, group(0));
  EXPECT_NE(numeric, custom);
}

TEST(PortRecords, AssignmentCopiesTheSourcesBanksAndKeepsItsOwnDefault) {
  MidiOutPortRecord source, dest;
  source.leftVolume = 60;
  source.defaultBank.instrumentSet = kSetXg;
  source.MakeBank(5) = {kSetGs, kSetGsDrums, 0x0200};
  source.MakeBank(9) = {kSetCustom, kSetCustomDrums, 0x0600};
  dest.MakeBank(3).instrumentSet = kSetNumeric;
  dest.MakeBank(5).instrumentSet = kSetSoundModule;
  dest = source;
  EXPECT_EQ(dest.leftVolume, 60);
  EXPECT_EQ(dest.rightVolume, 80);
  EXPECT_EQ(dest.Bank(0), &dest.defaultBank);
  EXPECT_EQ(dest.defaultBank.instrumentSet, static_cast<std::uint32_t>(kSetXg));
  ASSERT_NE(dest.Bank(5), nullptr);
  EXPECT_EQ(*dest.Bank(5), (BankInstrumentSetting{kSetGs, kSetGsDrums, 0x0200}));
  ASSERT_NE(dest.Bank(9), nullptr);
  EXPECT_EQ(*dest.Bank(9), *source.Bank(9));
  EXPECT_EQ(dest.Bank(3)->instrumentSet, static_cast<std::uint32_t>(kSetNumeric));  // not in the source: kept
  EXPECT_EQ(dest.Bank(7), nullptr);
  EXPECT_EQ(dest.SettingFor(7).instrumentSet, static_cast<std::uint32_t>(kSetXg));
  // A typed bank number beyond the range does not grow the table without end.
  dest.MakeBank(999'999'999).drumChannels = 1;
  EXPECT_EQ(dest.BankSlots(), static_cast<std::size_t>(MidiOutPortRecord::kMaxBank) + 1);
  EXPECT_EQ(dest.Bank(MidiOutPortRecord::kMaxBank)->drumChannels, 1);
  EXPECT_EQ(dest.Bank(-4), nullptr);
}

}  // namespace
}  // namespace qv::midviews
