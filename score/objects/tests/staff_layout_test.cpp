/*
 * Checks staff-size tables and staff layouts as plain byte arrays first, then the score access
 * that reads and changes them inside a store. The geometry tests build that store through
 * GeometryFixture, whose round coordinates let the expected edges be worked out by hand. Cursors
 * are the state that store and access share: a test opens a cursor at a page, system and staff,
 * and the access answers for that place. Layout and record pointers lead straight to the stored
 * bytes, so a test can edit there and read the effect through the access.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/core/resources.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_layout.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

using Table = std::array<std::uint8_t, 2 + 16 * 6>;

// Packs the triples as a 16-bit count at offset 0, then 6 bytes an entry, so the third word of
// entry 2 lies at 2 + 2 * 6 + 2 * 2 = 18. The table has room for 16 entries and the length is not
// checked here.
Table SizeTable(std::initializer_list<std::array<int, 3>> sizes) {
  Table t{};
  int n = 0;
  for (auto s : sizes) {
    for (int w = 0; w < 3; ++w)
      Set16(t.data(), 2 + static_cast<std::size_t>(n) * 6 + 2 * static_cast<std::size_t>(w),
            s[static_cast<std::size_t>(w)]);
    ++n;
  }
  Set16(t.data(), 0, n);
  return t;
}

TEST(StaffSizes, FindAddAndNearest) {
  Table t = SizeTable({{5, 80, 0}, {1, 60, 0}, {5, 60, 2}, {5, 100, 0}});
  EXPECT_EQ(ObjFindStaffSize(t.data(), 5, 60, 2), 2);
  EXPECT_EQ(ObjFindStaffSize(t.data(), -1, 60, 0), 1);  // any line count
  EXPECT_EQ(ObjFindStaffSize(t.data(), 4, -1, -1), -1);
  // Only entries with the asked line count compete: for 5 lines, 89 lies 9 from 80 and 11 from
  // 100, while 90 lies 10 from both. No entry has 3 lines, so nothing is nearest.
  EXPECT_EQ(ObjFindNearestStaffSize(t.data(), 89, 5), 0);
  EXPECT_EQ(ObjFindNearestStaffSize(t.data(), 90, 5), 0);  // a tie: the first wins
  EXPECT_EQ(ObjFindNearestStaffSize(t.data(), 90, 3), -1);
  // A line count of 0 is refused, and a size already present gives its old index. Of these three
  // calls just the last raises the count, from 4 to 5.
  EXPECT_EQ(ObjAddStaffSize(t.data(), 0, 80, 0), -1);
  EXPECT_EQ(ObjAddStaffSize(t.data(), 5, 100, 0), 3);
  EXPECT_EQ(ObjAddStaffSize(t.data(), 6, 100, 0), 4);
  EXPECT_EQ(GetS16(t.data(), 0), 5);

  Table empty{};
  EXPECT_EQ(ObjFindStaffSize(empty.data(), -1, -1, -1), -1);
  for (int i = 0; i < 16; ++i) ObjAddStaffSize(empty.data(), 5, 10 + i, 0);
  // The copy of the full table shows that a refused add changes nothing, not even the count.
  const Table full = empty;
  EXPECT_EQ(ObjAddStaffSize(empty.data(), 5, 99, 0), -1);
  EXPECT_EQ(empty, full);
  EXPECT_EQ(ObjAddStaffSize(empty.data(), 5, 12, 0), 2);  // present, even when full
}

using Layout = std::array<std::uint8_t, kStaffLayoutSize>;
std::uint8_t* E(Layout& l, int i) { return StaffLayout::Entry(l.data(), i); }
int Flags(Layout& l, int i) { return Get16(E(l, i), layout::kEntryWord); }
int Gap(Layout& l, int i) { return Get16(E(l, i), layout::kEntryGap); }

TEST(StaffLayout, AppendInsertRemoveKeepGroupsAndGaps) {
  Layout l{};
  EXPECT_EQ(StaffLayout::AppendStaff(l.data(), 7, true), 0);
  EXPECT_EQ(E(l, 0)[layout::kEntryNumber], 7);
  EXPECT_EQ(Gap(l, 0), 100);
  // Each hex digit is one kind of group: 1 for membership, 2 for its top, 4 for its bottom. A lone
  // staff is both ends, hence 0x777; the append clears the 4s here and gives the new staff no 2s.
  Set16(E(l, 0), layout::kEntryWord, 0x777);
  Set16(E(l, 0), layout::kEntryGap, 120);
  EXPECT_EQ(StaffLayout::AppendStaff(l.data(), 1, true), 1);
  EXPECT_EQ(Flags(l, 0), 0x333);  // no longer the bottom of its groups
  EXPECT_EQ(Flags(l, 1), 0x555);  // the new bottom
  Set16(E(l, 1), layout::kEntryGap, 300);
  EXPECT_EQ(StaffLayout::AppendStaff(l.data(), 2, true), 2);
  EXPECT_EQ(Gap(l, 1), 120);  // the old last takes the gap before it
  EXPECT_EQ(Gap(l, 2), 300);

  E(l, 1)[layout::kEntryPosition] = 4;
  EXPECT_EQ(StaffLayout::InsertStaff(l.data(), 2, 9), 2);
  EXPECT_EQ(StaffLayout::Count(l.data()), 4);
  EXPECT_EQ(E(l, 2)[layout::kEntryNumber], 9);
  EXPECT_EQ(E(l, 2)[layout::kEntryPosition], 4);  // from the entry above
  EXPECT_EQ(Gap(l, 2), 120);
  EXPECT_EQ(Flags(l, 1) & group::kBarlineBottom, 0);

  Table sizes = SizeTable({{5, 80, 0}});
  // The gaps are now 120, 120, 120 and 300, so the height is 320 + 660 = 980. Passing true leaves
  // out the gap below the last staff, which gives 680.
  EXPECT_EQ(StaffLayout::GetHeight(l.data(), sizes.data(), false), 4 * 80 + 120 + 120 + 120 + 300);
  EXPECT_EQ(StaffLayout::GetHeight(l.data(), sizes.data(), true), 4 * 80 + 360);
  EXPECT_EQ(StaffLayout::GetHeight(l.data(), nullptr, true), 0);

  // The list closes up, so the old entry 1 with position 4 becomes entry 0, and the staff numbers
  // run from 0 again. Index 3 is then past the end.
  EXPECT_EQ(StaffLayout::RemoveStaff(l.data(), 0), 0);
  EXPECT_EQ(StaffLayout::RemoveStaff(l.data(), 3), -1);
  ASSERT_EQ(StaffLayout::Count(l.data()), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(E(l, i)[layout::kEntryNumber], i);

  ASSERT_EQ(E(l, 0)[layout::kEntryPosition], 4);
  StaffLayout::RaisePartNumbers(l.data(), 4);
  EXPECT_EQ(E(l, 0)[layout::kEntryPosition], 4);  // at the position: kept
  // Only positions above the argument go up by one: 4 stays for 4 but becomes 5 for 3.
  StaffLayout::RaisePartNumbers(l.data(), 3);
  EXPECT_EQ(E(l, 0)[layout::kEntryPosition], 5);

  Layout full{};
  for (int i = 0; i < 36; ++i) ASSERT_EQ(StaffLayout::AppendStaff(full.data(), i, false), i);
  EXPECT_EQ(StaffLayout::AppendStaff(full.data(), 36, false), -1);
  EXPECT_EQ(StaffLayout::InsertStaff(full.data(), 0, 36), -1);
}

// A section keeps a 40-byte voice record for each staff beside its layout. Both must shift
// together when a staff is copied in, or staves would end up with another staff's voices.
TEST(SectionLayout, StaffAreaMovesInStep) {
  test::StoreFixture f;
  StoInsertSection(f.header.get(), f.store, 0, "Main", "M");
  std::uint8_t* sec = f.store->cursors[0].pSection;
  std::uint8_t* l = sec + layout::kSectionLayout;
  auto entry = [&](int i) { return StaffLayout::Entry(l, i); };
  auto voiceByte = [&](int i) { return sec[layout::kSectionVoices + static_cast<std::size_t>(i) * 40]; };

  // Three staves; the section's own records of position 1 marked.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(StaffLayout::AppendStaff(l, i, false), i);
  sec[layout::kSectionVoices + 40] = 0x5a;

  std::vector<std::uint8_t> other(kSectionBlockSize);
  std::memcpy(other.data(), sec, kSectionBlockSize);
  // The source differs from the section in this one byte, so finding 0x77 at index 1 proves that
  // the source's staff 2 was copied, and 0x5a at index 2 that the old record moved down.
  other[layout::kSectionVoices + 2 * 40] = 0x77;
  EXPECT_EQ(SectionLayout::CopyStaffFrom(sec, 1, other.data(), 2), 3);
  ASSERT_EQ(StaffLayout::Count(l), 4);
  EXPECT_EQ(voiceByte(1), 0x77);
  EXPECT_EQ(voiceByte(2), 0x5a);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(entry(i)[layout::kEntryPosition], i);
  EXPECT_EQ(SectionLayout::CopyStaffFrom(sec, 1, other.data(), 9), -1);
}

// Pages of systems of two staves with sizes and rectangles as a page has them.
struct GeometryFixture : test::StoreFixture {
  // Systems start at y 200 and stand 600 apart, each 400 high with staves of 80 at offsets 0 and
  // 200. The second system thus has staves at 800 to 880 and 1000 to 1080. The section layout must
  // be set first, because the staves are built from it.
  GeometryFixture(int pages, int systems) {
    StoInsertSection(header.get(), store, 0, "Main", "M");
    SetSectionLayout({0, 1});
    for (int p = 0; p < pages; ++p) {
      StoInsertPage(header.get(), store, p == 0 ? 0 : 1);
      for (int s = 0; s < systems; ++s) {
        const auto top = static_cast<std::int16_t>(200 + s * 600);
        StoInsertSystem(header.get(), store, s == 0 ? 0 : 1,
                        Rect16{100, top, 2400, static_cast<std::int16_t>(top + 400)});
        StoBuildStavesFromLayout(store);
        for (int k = 0; k < 2; ++k) {
          StoSeekStaff(store, 0, k);
          const auto st = static_cast<std::int16_t>(top + k * 200);
          PutRect(store->cursors[0].pStaff, layout::kStaffRect,
                  Rect16{100, st, 2400, static_cast<std::int16_t>(st + 80)});
        }
      }
    }
    // Building leaves cursor 0 on the last staff made; the tests expect it on the first.
    Open(0, 0, 0, 0);
  }
};

TEST(StaffGeometry, BandsReachToNeighboursOrPageEdges) {
  GeometryFixture f(1, 2);
  CScoreAccess a(f.header.get(), f.store);
  Rect staff, band;
  ASSERT_EQ(a.GetStaffGeometry(0, staff, band), 1);
  EXPECT_EQ(staff, (Rect{100, 200, 2400, 280}));
  EXPECT_EQ(band, (Rect{0, 0, 2550, 400}));  // top staff of the first system
  f.Open(0, 0, 1, 1);
  ASSERT_EQ(a.GetStaffGeometry(0, staff, band), 1);
  EXPECT_EQ(band, (Rect{0, 880, 2550, 3299}));  // bottom staff of the last system
  EXPECT_EQ(a.GetSystemIndex(0), 1);
  EXPECT_EQ(a.GetStaffIndex(0), 1);
  f.Open(0, 0, 1, 0);
  ASSERT_EQ(a.GetStaffGeometry(0, staff, band), 1);
  // The limit is the bottom of the upper system's own rectangle, 200 + 400, and not that of its
  // last staff at 480.
  EXPECT_EQ(band.top, 600);  // the system above
  EXPECT_EQ(band.bottom, 1000);
  // With no staff open the calls return 0 and the rectangle is emptied, so old edges cannot pass
  // for a result.
  a.CloseToLevel(0, kLevelSystem);
  EXPECT_EQ(a.GetStaffGeometry(0, staff, band), 0);
  EXPECT_EQ(a.GetStaffRect(0, &staff), 0);
  EXPECT_EQ(staff, Rect{});
  EXPECT_EQ(a.GetStaffRect(0, nullptr), 0);
}

TEST(StaffGeometry, MeasuringSystemsAndStaves) {
  GeometryFixture f(1, 1);
  CScoreAccess a(f.header.get(), f.store);
  std::uint8_t* ref = a.FindImageRef(0);
  Set16(ref, layout::kImageRightMargin, 50);
  std::uint8_t* l = a.FindStaffLayout(0);
  Set16(l, layout::kLayoutWord1, 30);
  Set16(l, layout::kLayoutWord2, 20);
  Rect r;
  // Two staves of 80 with gaps 40 and 41.
  EXPECT_EQ(a.MeasureSystemBottom(r, 500, l, ref), 500 + 80 + 40 + 80 + 80);
  // The rectangle ends one past the last staff, 500 + 80 + 40 + 80 + 1 = 701, while the returned
  // 780 counts another 80 below the staves.
  EXPECT_EQ(r, (Rect{130, 500, 2550 - 50 - 20, 500 + 200 + 1}));
  EXPECT_EQ(a.MeasureSystemBottom(r, 500, nullptr, ref), 0);
  EXPECT_EQ(a.MeasureStaffBottom(r, 500, 1, 0), 500 + 80 + 41);
  EXPECT_EQ(r.bottom, 581);
  EXPECT_EQ(a.MeasureStaffBottom(r, 500, 2, 0), 0);

  // Edges are cut to 16 bits when stored, so 0x10001 becomes 1.
  EXPECT_EQ(a.SetStaffRect(0, Rect{0x10001, 2, 3, 4}), (Rect16{1, 2, 3, 4}));
  Point origin;
  a.GetStaffOrigin(origin, 0);
  EXPECT_EQ(origin, (Point{1, 2}));
}

TEST(StaffGeometry, PartStaffBeforeAndAfterCrossPages) {
  GeometryFixture f(4, 2);
  CScoreAccess a(f.header.get(), f.store);
  // The second system of every page shows the parts the other way round.
  for (int p = 0; p < 4; ++p) {
    f.Open(0, p, 1, -1);
    std::uint8_t* sys = f.store->cursors[0].pSystem + layout::kSystemLayout;
    // The system needs a complete layout of its own before the two positions are swapped. After
    // that a search going by staff index alone would land on the wrong part.
    std::memcpy(sys, f.store->cursors[0].pSection + layout::kSectionLayout, kStaffLayoutSize);
    StaffLayout::Entry(sys, 0)[layout::kEntryPosition] = 1;
    StaffLayout::Entry(sys, 1)[layout::kEntryPosition] = 0;
  }
  // A packed position holds the page from bit 16, the system from bit 8 and the staff in the low
  // byte: 0x00020101 is page 2, system 1, staff 1.
  std::uint32_t out = 0;
  EXPECT_EQ(a.FindPartStaffBefore(0x00000000u, out, true, 0), 0);  // system 0 of page 0
  ASSERT_EQ(a.FindPartStaffBefore(0x00030000u, out, true, 0), 1);
  EXPECT_EQ(out, 0x00020101u);  // the last system of page 2, staff of part 0
  EXPECT_EQ(a.GetPackedPosition(0), 0x00020101u);
  // With false the parts are ignored: the result is staff 0 of the system before, although that
  // staff shows part 1.
  ASSERT_EQ(a.FindPartStaffBefore(0x00030000u, out, false, 0), 1);
  EXPECT_EQ(out, 0x00020100u);
  f.Open(3, 1, 1, 1);
  ASSERT_EQ(a.FindPartStaffAfter(0x00010101u, out, true, -1), 1);
  EXPECT_EQ(out, 0x00020000u);
  EXPECT_EQ(a.GetPackedPosition(3), 0x00010101u);                 // cursor 3 put back
  EXPECT_EQ(a.FindPartStaffAfter(0x00030101u, out, true, 0), 0);  // nothing after the last
  EXPECT_EQ(a.FindPartStaffAfter(0x00090101u, out, true, 0), 0);  // no such page
}

TEST(StaffGeometry, KeepSystemSpaceGivesHeightAboveOrToTheMargin) {
  GeometryFixture f(2, 2);
  CScoreAccess a(f.header.get(), f.store);
  // A result of 0 means the space was kept and 1 that it was not; 2 answers a cursor number beyond
  // those in use here.
  EXPECT_EQ(a.KeepSystemSpace(4), 2);
  f.Open(0, 0, 1, 0);
  EXPECT_EQ(a.KeepSystemSpace(0), 1);  // no page has an image
  std::strcpy(reinterpret_cast<char*>(f.store->cursors[0].pPage + layout::kPageImagePath), "scan.tif");
  EXPECT_EQ(a.HasPageImage(0), 1);
  EXPECT_EQ(a.GetPackedPosition(0), 0x00000100u);

  f.Open(0, 1, 1, 0);
  EXPECT_TRUE(a.IsLastSystemOfSection(0));
  EXPECT_EQ(a.KeepSystemSpace(0), 1);

  // The system above takes the height (two staves of 80, gaps 40 and 41).
  f.Open(1, 0, 0, 0);
  std::uint8_t* l = a.FindStaffLayout(1);
  f.Open(0, 0, 1, 0);
  ASSERT_EQ(a.KeepSystemSpace(0), 0);
  // The whole 80 + 40 + 80 + 41 = 241 goes into the one gap below the upper system's last staff.
  EXPECT_EQ(Get16(StaffLayout::Entry(l, 1), layout::kEntryGap), 41 + 241);
  EXPECT_EQ(a.GetSystemIndex(0), 1);

  // The first system of a page gives it to the page's top margin.
  f.Open(0, 1, 0, 0);
  std::uint8_t* ref = a.FindImageRef(0);
  const int before = Get16(ref, layout::kImageTopMargin);
  // Page 1 qualifies although the image path was set on page 0 alone.
  ASSERT_EQ(a.KeepSystemSpace(0), 0);
  EXPECT_EQ(Get16(ref, layout::kImageTopMargin), before + 241);
}

TEST(StaffLayoutAccess, PartsGroupsAndMarks) {
  GeometryFixture f(2, 2);
  CScoreAccess a(f.header.get(), f.store);
  EXPECT_EQ(a.GetStaffPart(0, 1), 1);
  EXPECT_EQ(a.GetStaffPart(0, 2), -1);
  EXPECT_EQ(a.FindStaffOfPart(0, 1), 1);
  EXPECT_EQ(a.FindStaffOfPart(0, 7), -1);
  EXPECT_EQ(a.OpenStaffOfPart(0, 1), 1);
  EXPECT_EQ(a.GetStaffIndex(0), 1);

  std::uint8_t* l = a.GetSectionStaffLayout(0);
  // The two entries form one barline group. The repair makes the lowest and highest of the three
  // hex digits agree: 3 is membership with top, 5 membership with bottom.
  Set16(StaffLayout::Entry(l, 0), layout::kEntryWord, group::kBarline | group::kBarlineTop);
  Set16(StaffLayout::Entry(l, 1), layout::kEntryWord, group::kBarline | group::kBarlineBottom);
  EXPECT_EQ(a.RepairGroupFlags(), 1);
  EXPECT_EQ(Get16(StaffLayout::Entry(l, 0), layout::kEntryWord), 0x303);
  EXPECT_EQ(Get16(StaffLayout::Entry(l, 1), layout::kEntryWord), 0x505);

  EXPECT_EQ(a.SetSectionMark(0, true), 1);
  EXPECT_TRUE(f.store->cursors[0].pSection[0] & 0x80);
  // The last system of the last page shows that the mark, bit 0x80 of a record's first byte, is
  // carried down from the section.
  f.Open(1, 1, 1, -1);
  EXPECT_TRUE(f.store->cursors[1].pPage[0] & 0x80);
  EXPECT_TRUE(f.store->cursors[1].pSystem[0] & 0x80);
  EXPECT_EQ(a.SetSectionMark(0, false), 1);
  EXPECT_FALSE(f.store->cursors[1].pSystem[0] & 0x80);
}

struct FakeServices : IObjectServices {
  int mode = 0x21;
  std::uint32_t word = 0x4000;
  int shown = 0;
  int tick = 1;
  int CollectBracketGroups(CScoreAccess&, int) override { return 7; }
  int ControllerModeByte() override { return mode; }
  std::uint32_t ApplicationSettingsWord() override { return word; }
  void SetApplicationSettingsWord(std::uint32_t w) override { word = w; }
  int CheckMessageBox(int caption, int message, int checkText, int style, int& checked) override {
    EXPECT_EQ(caption, 57344);
    EXPECT_EQ(message, 122);
    EXPECT_EQ(checkText, 124);
    EXPECT_EQ(style, 64);
    // The box says something: both strings are in the program's table.
    EXPECT_TRUE(TryLoadResString(static_cast<std::uint32_t>(message)).has_value());
    EXPECT_TRUE(TryLoadResString(static_cast<std::uint32_t>(checkText)).has_value());
    ++shown;
    checked = tick;
    return 1;
  }
};

TEST(ScoreAccess, TempoGraphWarningUntilTicked) {
  GeometryFixture f(1, 1);
  CScoreAccess a(f.header.get(), f.store);
  FakeServices s;
  ObjSetServices(&s);
  s.mode = 0x11;  // another controller layout
  a.CheckTempoGraph();
  EXPECT_EQ(s.shown, 0);
  s.mode = 0x21;
  s.tick = 0;
  a.CheckTempoGraph();
  a.CheckTempoGraph();
  EXPECT_EQ(s.shown, 2);
  // The unticked boxes left bit 0x4000 set, so the third call still warns. Its tick clears the bit
  // and the fourth call stays silent, which makes 3 boxes.
  s.tick = 1;
  a.CheckTempoGraph();
  a.CheckTempoGraph();
  EXPECT_EQ(s.shown, 3);
  EXPECT_EQ(s.word, 0u);
  EXPECT_EQ(a.RepairGroupFlags(), 7);  // the document's merge result
  // The services object lives on this test's stack, so the pointer must be withdrawn before it
  // goes.
  ObjSetServices(nullptr);
}

}  // namespace
}  // namespace qv
