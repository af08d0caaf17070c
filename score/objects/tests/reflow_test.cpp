/*
 * Checks how the systems of a score are poured onto pages in a fresh version of the store. The
 * fixture builds a source, pushes a new version, copies the score data and runs ReflowFrom; the
 * tests then compare page counts and rectangles. The source is read again afterwards, because the
 * two versions can share staves and the old one must keep its own places. Questions to the user go
 * through a process-wide service pointer that the fixture sets and clears.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/store/copies.h"
#include "score/store/history.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

constexpr int kTopMargin = 100;
constexpr int kBottomMargin = 100;
// Two staves of 80 with gaps 40 and 41: a system advances y by 241 and
// needs 280 below its top (one more staff height under the last staff).
constexpr int kSystemStep = 241;

// Stands in for the user: it gives the preset answer to each question and keeps the texts, so a
// test can count them. Only question 119 is expected.
class AskRecorder : public IObjectServices {
 public:
  int CollectBracketGroups(CScoreAccess&, int) override { return 1; }
  int ControllerModeByte() override { return 0; }
  std::uint32_t ApplicationSettingsWord() override { return 0; }
  void SetApplicationSettingsWord(std::uint32_t) override {}
  int CheckMessageBox(int, int, int, int, int&) override { return 0; }
  bool AskOkCancel(int id, const std::string& text) override {
    EXPECT_EQ(id, 119);
    asked.push_back(text);
    return answer;
  }
  std::vector<std::string> asked;
  bool answer = true;
};

// A one-section source whose pages hold the given numbers of systems of two
// staves each, placed anywhere; the destination is a fresh version.
struct ReflowFixture : test::StoreFixture {
  explicit ReflowFixture(const std::vector<int>& systemsPerPage, int pageHeight = 3300) {
    std::uint8_t* ref = store->imageRef.data();
    Set16(ref, layout::kImageHeight, pageHeight);
    Set16(ref, layout::kImageTopMargin, kTopMargin);
    Set16(ref, layout::kImageBottomMargin, kBottomMargin);
    StoInsertSection(header.get(), store, 0, "Main", "M");
    SetSectionLayout({0, 1});
    for (std::size_t p = 0; p < systemsPerPage.size(); ++p) {
      StoInsertPage(header.get(), store, p == 0 ? 0 : 1);
      for (int s = 0; s < systemsPerPage[p]; ++s) {
        // Systems lie 90 apart and staves 40 apart, unlike the 241 and 120 expected after a
        // reflow, so a place that was merely copied shows up.
        const auto top = static_cast<std::int16_t>(50 + s * 90);
        StoInsertSystem(header.get(), store, s == 0 ? 0 : 1,
                        Rect16{100, top, 2400, static_cast<std::int16_t>(top + 85)});
        StoBuildStavesFromLayout(store);
        for (int k = 0; k < 2; ++k) {
          StoSeekStaff(store, 0, k);
          const auto st = static_cast<std::int16_t>(top + k * 40);
          PutRect(store->cursors[0].pStaff, layout::kStaffRect,
                  Rect16{100, st, 2400, static_cast<std::int16_t>(st + 30)});
        }
        StoCloseStaff(store, 0);
      }
    }
    ObjSetServices(&services);
  }
  // The pointer would otherwise dangle once the fixture's recorder is gone.
  ~ReflowFixture() { ObjSetServices(nullptr); }

  // Pushes an empty version and pours the source into it.
  int Reflow(ReflowProgress* progress = nullptr) {
    // Keeps hold of the old version, which the tests compare with the new one.
    source = store;
    EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1);
    fresh = StoPushStoreVersion(header.get());
    StoCopyScoreData(fresh, source);
    CScoreAccess from(header.get(), source);
    CScoreAccess to(header.get(), fresh);
    return to.ReflowFrom(from, progress);
  }

  // Walks the pages with cursor 1 until a seek fails, so cursor 0 stays where it was.
  std::vector<int> SystemsPerPage(ScoreStore* s) {
    std::vector<int> out;
    StoResetCursor(s, 1);
    StoSeekSection(s, 1, 0);
    for (int p = 0; StoSeekPage(s, 1, p); ++p) out.push_back(StoGetSystemCount(s, 1));
    return out;
  }
  Rect16 SystemRect(ScoreStore* s, int page, int system, int staff = -1) {
    StoResetCursor(s, 1);
    StoSeekSection(s, 1, 0);
    StoSeekPage(s, 1, page);
    StoSeekSystem(s, 1, system);
    Rect16 r{};
    if (staff < 0) StoGetSystemRect(s, 1, r);
    else if (StoSeekStaff(s, 1, staff)) StoGetStaffRect(s, 1, r);
    return r;
  }

  AskRecorder services;
  ScoreStore* source = nullptr;
  ScoreStore* fresh = nullptr;
};

// System 12 starts at 100 + 11 * 241 = 2751 and needs room down to 3031, which fits above 3200.
// System 13 starts at 2992 and needs 3272, which fits only when pages use their full height. A
// fourteenth would need 3513, past either limit.
TEST(Reflow, PoursSystemsOntoPagesFromTheTopMargin) {
  struct Case {
    std::vector<int> source;
    bool progress;  // with a progress record pages use their full height
    std::vector<int> pages;
  };
  // 3300 high, 100 margins: 12 systems fit above 3200, 13 above 3300.
  const Case cases[] = {
      {{5}, false, {5}},          {{14}, false, {12, 2}}, {{3, 3}, false, {6}},
      {{30}, false, {12, 12, 6}}, {{14}, true, {13, 1}},  {{12}, false, {12}},
  };
  for (const Case& c : cases) {
    ReflowFixture f(c.source);
    ReflowProgress progress;
    progress.Reset(false);
    ASSERT_EQ(f.Reflow(c.progress ? &progress : nullptr), 1);
    EXPECT_EQ(f.SystemsPerPage(f.fresh), c.pages) << c.source.size() << " " << c.source[0];
    EXPECT_TRUE(f.services.asked.empty());
    // Every page starts at the top margin; staves follow at their gaps.
    for (std::size_t p = 0; p < c.pages.size(); ++p) {
      for (int s = 0; s < c.pages[p]; ++s) {
        const int top = kTopMargin + s * kSystemStep;
        EXPECT_EQ(f.SystemRect(f.fresh, static_cast<int>(p), s).top, top);
        EXPECT_EQ(f.SystemRect(f.fresh, static_cast<int>(p), s, 0),
                  (Rect16{100, static_cast<std::int16_t>(top), 2550, static_cast<std::int16_t>(top + 81)}));
        // The second staff lies one staff height and one gap lower, 80 + 40 = 120.
        EXPECT_EQ(f.SystemRect(f.fresh, static_cast<int>(p), s, 1).top, top + 120);
      }
    }
    // The previous version keeps its own places (its staves were shared).
    EXPECT_EQ(f.SystemRect(f.source, 0, 1, 1), (Rect16{100, 180, 2400, 210}));
    EXPECT_EQ(f.SystemRect(f.source, 0, 0), (Rect16{100, 50, 2400, 135}));
  }
}

// A title takes 200 and a composer 100, and the two add up. The section flag drops the band even
// when both texts are set.
TEST(Reflow, TheFirstPageKeepsRoomForTheHeaderTexts) {
  struct Case {
    const char* title;
    const char* composer;
    bool suppressed;
    int band;
  };
  const Case cases[] = {{"", "", false, 0},
                        {"Song", "", false, 200},
                        {"", "Anon", false, 100},
                        {"Song", "Anon", false, 300},
                        {"Song", "Anon", true, 0}};
  for (const Case& c : cases) {
    ReflowFixture f({14});
    std::snprintf(f.store->title.data(), f.store->title.size(), "%s", c.title);
    std::snprintf(f.store->artist.data(), f.store->artist.size(), "%s", c.composer);
    if (c.suppressed) {
      StoResetCursor(f.store, 0);
      StoSeekSection(f.store, 0, 0);
      f.store->cursors[0].pSection[layout::kSectionFlags] |= 0x08;
    }
    ASSERT_EQ(f.Reflow(), 1);
    EXPECT_EQ(f.SystemRect(f.fresh, 0, 0).top, kTopMargin + c.band) << c.title << "/" << c.composer;
    // Later pages start at the top margin.
    EXPECT_EQ(f.SystemRect(f.fresh, 1, 0).top, kTopMargin) << c.title << "/" << c.composer;
    // A system needs 280 below its top, above 3200.
    const int fit = (3200 - 280 - kTopMargin - c.band) / kSystemStep + 1;
    EXPECT_EQ(f.SystemsPerPage(f.fresh)[0], fit) << c.title << "/" << c.composer;
  }
}

TEST(Reflow, SystemTallerThanAnEmptyPageAsksToEnlargeIt) {
  // 300 high: 200 usable, a system needs 280.
  for (const bool ok : {true, false}) {
    ReflowFixture f({2}, 300);
    f.services.answer = ok;
    EXPECT_EQ(f.Reflow(), ok ? 1 : 0);
    if (ok) {
      // There is one question for each page, as enlarging the first does not enlarge the second.
      ASSERT_EQ(f.services.asked.size(), 2u);
      EXPECT_NE(f.services.asked[0].find("Page number 1:"), std::string::npos);
      EXPECT_NE(f.services.asked[1].find("Page number 2:"), std::string::npos);
      EXPECT_EQ(f.SystemsPerPage(f.fresh), (std::vector<int>{1, 1}));
      StoResetCursor(f.fresh, 1);
      StoSeekSection(f.fresh, 1, 0);
      StoSeekPage(f.fresh, 1, 0);
      // The new height is just enough for one system: 100 + 100 + 280 = 480.
      EXPECT_EQ(StoGetImageHeight(StoFindLevelImageRef(f.fresh, 1)), kBottomMargin + kTopMargin + 280);
    } else {
      // The system asked about is still placed; nothing after it.
      EXPECT_EQ(f.services.asked.size(), 1u);
      EXPECT_EQ(f.SystemsPerPage(f.fresh), (std::vector<int>{1}));
    }
    // The source page keeps its height.
    StoResetCursor(f.source, 1);
    StoSeekSection(f.source, 1, 0);
    StoSeekPage(f.source, 1, 0);
    // An enlargement written through to the older version would show here.
    EXPECT_EQ(StoGetImageHeight(StoFindLevelImageRef(f.source, 1)), 300);
  }
}

// An indent moves the left edge by 300 times its value, so 0.5 gives 150 and 0.25 gives 75. After
// the reflow the first system keeps its 150, while the second is back at 100.
TEST(Reflow, FirstSystemIndentSurvivesAndOtherSystemsOfThePageLoseIt) {
  ReflowFixture f({14});
  {
    CScoreAccess a(f.header.get(), f.store);
    f.Open(0, 0, 0, -1);
    ASSERT_EQ(a.SetSystemIndent(0.5), 1);
    f.Open(0, 0, 1, -1);
    ASSERT_EQ(a.SetSystemIndent(0.25), 1);
    f.Open(0, 0, 0, -1);
    EXPECT_DOUBLE_EQ(a.GetSystemIndent(0), 0.5);
  }
  ASSERT_EQ(f.Reflow(), 1);
  CScoreAccess to(f.header.get(), f.fresh);
  EXPECT_EQ(f.SystemRect(f.fresh, 0, 0).left, 100 + 150);
  EXPECT_EQ(f.SystemRect(f.fresh, 0, 0, 1).left, 100 + 150);
  EXPECT_EQ(f.SystemRect(f.fresh, 0, 1).left, 100);
  EXPECT_EQ(f.SystemRect(f.fresh, 0, 1, 0).left, 100);
  EXPECT_EQ(f.SystemRect(f.fresh, 1, 0).left, 100);
  StoResetCursor(f.fresh, 2);
  StoSeekSection(f.fresh, 2, 0);
  StoSeekPage(f.fresh, 2, 0);
  StoSeekSystem(f.fresh, 2, 0);
  EXPECT_DOUBLE_EQ(to.GetSystemIndent(2), 0.5);
  // The source's own indents are untouched by the copy.
  EXPECT_EQ(f.SystemRect(f.source, 0, 1, 0).left, 100 + 75);
}

}  // namespace
}  // namespace qv
