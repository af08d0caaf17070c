/*
 * Checks how the recognition options move between their byte block, the options dialog and the
 * command flags. Most tests fill a block with RecSetDefaultOptions, and those on the dialog pass
 * it through RecExchangeOptions, where false loads the controls from the block and true saves them
 * back. FakeDialog stands in for the real controls, so a test can change a choice between load and
 * save and then look at the bytes. The last test sets options by command flag, without a dialog,
 * and compares whole blocks.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "recognition/options.h"

namespace qv::rec {
namespace {

// A dialog of check boxes and lists kept in maps.
struct FakeDialog : IOptionControls {
  // An id that was never set is missing here. The tests read shown and enabled with at(), which
  // throws then, so they also prove that the code under test set that control at all.
  std::map<int, bool> checked, shown, enabled;
  std::map<int, int> selection;
  // The order matters because selections are indexes: index 2 of the first list is "1/4", while
  // the fretboard's item text is itself the number stored.
  std::map<int, std::vector<std::string>> items{{ctl::kJoinOffsetVoices, {"Never", "1/8", "1/4", "1/2", "3/4"}},
                                                {ctl::kPartLinking, {"top", "bottom"}},
                                                {ctl::kFretboard, {"10 ", "8", "6", "5", "4"}},
                                                {ctl::kLyricsLanguage, {"Any", "English", "French", "Dutch"}}};
  bool IsChecked(int id) const override { return checked.count(id) && checked.at(id); }
  void SetChecked(int id, bool on) override { checked[id] = on; }
  // A list nobody selected in answers -1, the same as one whose selection was cleared.
  int Selection(int id) const override { return selection.count(id) ? selection.at(id) : -1; }
  void Select(int id, int index) override { selection[id] = index; }
  int ItemCount(int id) const override { return items.count(id) ? static_cast<int>(items.at(id).size()) : 0; }
  std::string ItemText(int id, int index) const override {
    return index >= 0 && index < ItemCount(id) ? items.at(id)[static_cast<std::size_t>(index)] : "";
  }
  void Show(int id, bool on) override { shown[id] = on; }
  void Enable(int id, bool on) override { enabled[id] = on; }
};

std::array<std::uint8_t, opt::kBlockSize> Defaults() {
  std::array<std::uint8_t, opt::kBlockSize> b{};
  RecSetDefaultOptions(b);
  return b;
}

// Nothing is changed between load and save, so the bytes checked at the end must still be the
// defaults.
TEST(RecognitionOptions, DefaultsLoadAndSaveUnchanged) {
  auto b = Defaults();
  FakeDialog d;
  ASSERT_TRUE(RecExchangeOptions(d, b, false));
  RecUpdateOptionStates(d);
  EXPECT_TRUE(d.IsChecked(ctl::kTriplets));
  EXPECT_TRUE(d.IsChecked(ctl::kPedals));
  for (int id : {ctl::kEndings, ctl::kBowings, ctl::kImplied, ctl::kHymnalFonts}) EXPECT_FALSE(d.IsChecked(id)) << id;
  EXPECT_EQ(d.Selection(ctl::kJoinOffsetVoices), 2);
  EXPECT_EQ(d.Selection(ctl::kPartLinking), 0);
  EXPECT_FALSE(d.shown.at(ctl::kFretboard));
  EXPECT_FALSE(d.shown.at(ctl::kFretboardLabel));
  EXPECT_TRUE(d.enabled.at(ctl::kImplied));
  EXPECT_FALSE(d.enabled.at(ctl::kLyricsLanguage));

  ASSERT_TRUE(RecExchangeOptions(d, b, true));
  EXPECT_EQ(b[opt::kFretboardStrings], 0);  // only updated when already offered
  EXPECT_EQ(b[opt::kMode], 0);
  EXPECT_EQ(b[opt::kFlags], opt::kPedals | opt::kTriplets);
}

TEST(RecognitionOptions, PerRunChoicesOpenUncheckedAndFretboardMatchesItsItem) {
  auto b = Defaults();
  b[opt::kFlags] |= opt::kText | opt::kHymnalFonts;
  b[opt::kHeavyBeams] = 1;
  b[opt::kFretboardStrings] = 10;
  FakeDialog d;
  // These choices are set in the block but not carried into the dialog, so the save further down
  // clears them.
  RecExchangeOptions(d, b, false);
  EXPECT_FALSE(d.IsChecked(ctl::kText));
  EXPECT_FALSE(d.IsChecked(ctl::kHymnalFonts));
  EXPECT_FALSE(d.IsChecked(ctl::kHeavyBeams));
  EXPECT_EQ(d.Selection(ctl::kFretboard), 0);  // "10 ": the blank does not stop the match
  RecExchangeOptions(d, b, true);
  EXPECT_EQ(b[opt::kFretboardStrings], 10);
  EXPECT_EQ(b[opt::kFlags] & (opt::kText | opt::kHymnalFonts), 0);
  EXPECT_EQ(b[opt::kHeavyBeams], 0);
  EXPECT_EQ(RecFretboardStringsMinusOne(b), 9);

  // Index 3 is the item "5", so 5 is stored and not the index.
  d.Select(ctl::kFretboard, 3);
  RecExchangeOptions(d, b, true);
  EXPECT_EQ(b[opt::kFretboardStrings], 5);
}

TEST(RecognitionOptions, ListWithoutSelectionKeepsTheStoredValue) {
  auto b = Defaults();
  FakeDialog d;
  RecExchangeOptions(d, b, false);
  // With -1 there is no index to store; the save must leave the defaults 2 and 0 alone.
  d.Select(ctl::kJoinOffsetVoices, -1);
  d.Select(ctl::kPartLinking, -1);
  RecExchangeOptions(d, b, true);
  EXPECT_EQ(b[opt::kJoinOffsetVoices], 2);
  EXPECT_EQ(b[opt::kPartLinking], 0);

  // A block of 48 bytes is refused by the exchange, and its string count comes back as -1.
  std::array<std::uint8_t, 48> shortBlock{};
  EXPECT_FALSE(RecExchangeOptions(d, shortBlock, true));
  EXPECT_EQ(RecFretboardStringsMinusOne(shortBlock), -1);
}

TEST(RecognitionOptions, ImpliedFollowsTripletsAndPageFlagsCarryTheBits) {
  FakeDialog d;
  // SetChecked only records the state, so RecUpdateOptionStates has to run after each change
  // before the enabled state follows.
  d.SetChecked(ctl::kTriplets, false);
  RecUpdateOptionStates(d);
  EXPECT_FALSE(d.enabled.at(ctl::kImplied));
  d.SetChecked(ctl::kTriplets, true);
  RecUpdateOptionStates(d);
  EXPECT_TRUE(d.enabled.at(ctl::kImplied));

  auto b = Defaults();
  b[opt::kFlags] |= opt::kEndings;
  const RecOptionFlags f = RecPageOptionFlags(b);
  EXPECT_EQ(f.values[0], 3u);
  EXPECT_EQ(f.values[3], 1u);
  EXPECT_TRUE(f.Endings());

  // The block still has the default string count of 0, and the fretboard list stays hidden
  // although the endings box is shown.
  RecShowOptionControls(d, b, true);
  EXPECT_TRUE(d.shown.at(ctl::kEndings));
  EXPECT_FALSE(d.shown.at(ctl::kFretboard));
}

// Each flag changes its own option of the defaults and nothing else; a
// value outside its list is refused with the block left as it was.
TEST(RecognitionOptions, CommandFlagsSetTheirOptionOnly) {
  struct Case {
    std::string_view flag, value;
    std::size_t byte;
    std::uint8_t expected;
  };
  // Expected values are the whole byte after the change. The default flags are 0xA0, so --endings
  // adds 0x02 to give 0xA2, and --no-pedals takes away 0x20 to leave 0x80.
  const Case cases[] = {
      {"--endings", "", opt::kFlags, 0xA2},
      {"--hymnal-fonts", "", opt::kFlags, 0xA8},
      {"--text", "", opt::kFlags, 0xB0},
      {"--no-pedals", "", opt::kFlags, 0x80},
      {"--no-triplets", "", opt::kFlags, 0x20},
      {"--bowings", "", opt::kFlags2, 0x01},
      {"--implied", "", opt::kFlags2, 0x02},
      {"--lyrics-under-last", "", opt::kFlags2, 0x08},
      {"--heavy-beams", "", opt::kHeavyBeams, 1},
      {"--lyrics-language", "3", opt::kLyricsLanguage, 3},
      {"--join-offset-voices", "0", opt::kJoinOffsetVoices, 0},
      {"--part-linking", "1", opt::kPartLinking, 1},
      {"--fretboard-strings", "6", opt::kFretboardStrings, 6},
  };
  // An option added without a row here fails on the count.
  EXPECT_EQ(RecCommandOptions().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag));
    const RecCommandOption* o = RecFindCommandOption(c.flag);
    ASSERT_NE(o, nullptr);
    auto b = Defaults();
    std::string why;
    ASSERT_TRUE(RecSetCommandOption(b, *o, c.value, why));
    auto expected = Defaults();
    expected[c.byte] = c.expected;
    // Comparing the whole block also catches a flag that writes to a second byte.
    EXPECT_EQ(b, expected);
    EXPECT_NE(RecCommandOptionsUsage().find(std::string(c.flag)), std::string::npos);
  }
  // Pedals are on by default, so only the flag that turns them off exists.
  EXPECT_EQ(RecFindCommandOption("--pedals"), nullptr);
  // Missing, just past the last index 4, negative, trailing text, leading blank, and too large for
  // a 32-bit integer.
  for (std::string_view bad : {"", "5", "-1", "2x", " 2", "999999999999"}) {
    auto b = Defaults();
    std::string why;
    EXPECT_FALSE(RecSetCommandOption(b, *RecFindCommandOption("--join-offset-voices"), bad, why)) << bad;
    EXPECT_EQ(why, "takes 0 to 4");
    EXPECT_EQ(b, Defaults());
  }
  // One byte short is enough for a refusal.
  std::array<std::uint8_t, opt::kBlockSize - 1> shortBlock{};
  std::string why;
  EXPECT_FALSE(RecSetCommandOption(shortBlock, *RecFindCommandOption("--endings"), "", why));
}

}  // namespace
}  // namespace qv::rec
