#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "score/objects/staff_layout.h"
#include "scoredoc/bracket_groups.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

constexpr std::size_t kLayoutBytes = 8 + 36 * 12;

// A layout of staves with these group words (and ids 0, 1, ... unless given).
struct Layout {
  Layout(std::initializer_list<int> words, std::vector<int> ids = {}) {
    Set16(bytes.data(), layout::kLayoutCount, static_cast<int>(words.size()));
    int i = 0;
    for (int w : words) {
      std::uint8_t* e = StaffLayout::Entry(bytes.data(), i);
      Set16(e, layout::kEntryWord, w);
      e[layout::kEntryPosition] = static_cast<std::uint8_t>(ids.empty() ? i : ids[static_cast<std::size_t>(i)]);
      ++i;
    }
  }
  std::vector<int> Words() const {
    std::vector<int> out;
    for (int i = 0; i < StaffLayout::Count(bytes.data()); ++i)
      out.push_back(Get16(StaffLayout::Entry(bytes.data(), i), layout::kEntryWord));
    return out;
  }
  std::array<std::uint8_t, kLayoutBytes> bytes{};
};

using Words = std::vector<int>;

TEST(BracketGroups, GroupingByKindKeepsTheOtherFieldsAndForeignBits) {
  Layout l({0x1000 | 0x0307, 0x0101, 0x0501, 0x0000});
  EXPECT_EQ(ApplyBracketKind(l.bytes.data(), kGroupBrace, true), 4);
  EXPECT_EQ(l.Words(), (Words{0x1000 | 0x0337, 0x0111, 0x0511, 0x0050}));
  // Ungrouping one field, then clearing everything but the foreign bits.
  ApplyBracketKind(l.bytes.data(), kGroupGrandStaff, false);
  EXPECT_EQ(l.Words(), (Words{0x1000 | 0x0037, 0x0011, 0x0011, 0x0050}));
  ApplyBracketKind(l.bytes.data(), kGroupNone, true);
  EXPECT_EQ(l.Words(), (Words{0x1000, 0, 0, 0}));
  // A chosen single staff is a group of one; indexes past the end are ignored.
  const std::vector<int> one = {2, 9};
  EXPECT_EQ(ApplyBracketKind(l.bytes.data(), kGroupBarline, true, &one), 1);
  EXPECT_EQ(l.Words(), (Words{0x1000, 0, 0x0007, 0}));
  const std::vector<int> none;
  EXPECT_EQ(ApplyBracketKind(l.bytes.data(), kGroupBarline, true, &none), 0);
}

TEST(BracketGroups, ALoneStaffIsGroupedOnlyWhenAsked) {
  for (const int kind : {kGroupBrace, kGroupGrandStaff}) {
    Layout asked({0x1000}), unasked({0x1000}), two({0, 0});
    EXPECT_EQ(ApplyBracketKind(asked.bytes.data(), kind, true), 1);
    EXPECT_EQ(asked.Words(), (Words{0x1000 | kind * 7})) << kind;
    EXPECT_EQ(ApplyAutomaticBracketKind(unasked.bytes.data(), kind), 0);
    EXPECT_EQ(unasked.Words(), (Words{0x1000})) << kind;
    EXPECT_EQ(ApplyAutomaticBracketKind(two.bytes.data(), kind), 2);
    EXPECT_EQ(two.Words(), (Words{kind * 3, kind * 5})) << kind;
  }
}

TEST(BracketGroups, MarkingGivesRunsTheirBounds) {
  struct Case {
    Words in, out;
  };
  const Case cases[] = {
      // Member, member, none: start and end.
      {{0x010, 0x010, 0x000}, {0x030, 0x050, 0x000}},
      // A grand-staff pair whose second staff starts a brace: two groups of one.
      {{0x300, 0x530}, {0x700, 0x730}},
      // End without member is outside any group; a lone end-member is a group of one.
      {{0x040, 0x050}, {0x040, 0x070}},
      // A run left open at the last staff keeps no end in the brace field.
      {{0x000, 0x010, 0x010}, {0x000, 0x030, 0x010}},
      // The last barline member always gets its end.
      {{0x001, 0x001}, {0x003, 0x005}},
  };
  for (const Case& c : cases) {
    Layout l({});
    Set16(l.bytes.data(), layout::kLayoutCount, static_cast<int>(c.in.size()));
    for (std::size_t i = 0; i < c.in.size(); ++i)
      Set16(StaffLayout::Entry(l.bytes.data(), static_cast<int>(i)), layout::kEntryWord, c.in[i]);
    MarkBracketGroups(l.bytes.data());
    EXPECT_EQ(l.Words(), c.out) << "case " << (&c - cases);
  }
}

TEST(BracketGroups, SystemsTakeTheSectionsGroupsAndHiddenStavesFold) {
  // A brace over section staves 0 to 2 and a barline group over 1 and 2.
  Layout section({0x030, 0x013, 0x055});
  Layout system({0x1000, 0x0777}, {0, 2});  // staff 1 hidden
  MergeBracketGroups(section.bytes.data(), system.bytes.data());
  // The old fields are replaced; staff 2 holds the end of both groups and
  // the start of the barline group that began at the hidden staff.
  EXPECT_EQ(system.Words(), (Words{0x1000 | 0x030, 0x057}));

  // Every staff shown: the groups as they are in the section.
  Layout all({0, 0, 0});
  MergeBracketGroups(section.bytes.data(), all.bytes.data());
  EXPECT_EQ(all.Words(), (Words{0x030, 0x013, 0x055}));
}

}  // namespace
