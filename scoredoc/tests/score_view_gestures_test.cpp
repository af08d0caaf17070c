#include "scoredoc/score_view_gestures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

// A view of one page whose client points are page points moved by the
// scroll origin; it records what the gestures ask of it.
class FakeView : public GestureView {
 public:
  notation::CScoreDocEditor* GestureEditor() override { return editor; }
  bool ClientToPage(CPoint at, PageKey& key, gdi::Point& page) const override {
    key = {};
    page = {at.x + origin.x, at.y + origin.y};
    return true;
  }
  ScaleFactor ViewScale() const override { return {1, 1}; }
  void NoteScoreEdit() override { ++edits; }
  void NoteChange(const PageKey&, const gdi::Rect& rect) override { changes.push_back(rect); }
  void RepaintPageRect(const PageKey&, gdi::Rect rect) override { repaints.push_back(rect); }
  int ApplySymbolAt(const PageKey&, const gdi::Rect& rect) override {
    symbols.push_back(rect);
    return 1;
  }
  void StoreHeaderLine(int from, int to) override { headerLines.emplace_back(from, to); }
  CPoint ScrollOrigin() const override { return origin; }
  void ScrollTo(CPoint to) override { origin = to; }
  CSize ClientSize() const override { return client; }
  CSize ScrollSize() const override { return total; }
  void SetAutoScroll(bool on) override { timer.push_back(on); }
  void ShowStatus(int pane, const std::string& text) override { status.emplace_back(pane, text); }
  void RefreshCursor(bool pressed) override { cursor.push_back(pressed); }
  gdi::Rect& BandArea() override { return band; }

  notation::CScoreDocEditor* editor = nullptr;
  CPoint origin{};
  CSize client{400, 300}, total{1000, 2000};
  gdi::Rect band{};
  int edits = 0;
  std::vector<gdi::Rect> changes, repaints, symbols;
  std::vector<std::pair<int, int>> headerLines;
  std::vector<bool> timer, cursor;
  std::vector<std::pair<int, std::string>> status;
};

TEST(HandGesture, ThePageFollowsThePointerAndStopsAtTheOrigin) {
  FakeView view;
  view.origin = {50, 50};
  auto hand = HandGesture::Start(view, {100, 100});
  EXPECT_EQ(view.cursor, std::vector<bool>{true});
  EXPECT_EQ(hand->Buttons(), static_cast<UINT>(MK_LBUTTON));  // the right button does not end it
  EXPECT_FALSE(hand->OnPage());
  const struct {
    CPoint pointer, origin;
  } steps[] = {
      {{90, 80}, {60, 70}},   // dragged up and left: the page scrolls on
      {{90, 80}, {60, 70}},   // no travel, no scroll
      {{200, 100}, {0, 50}},  // past the left edge: held at 0
      {{210, 300}, {0, 0}},
  };
  for (const auto& s : steps) {
    hand->Move(view, MK_LBUTTON, s.pointer);
    EXPECT_EQ(view.origin, s.origin) << s.pointer.x << "," << s.pointer.y;
  }
  hand->Release(view, 0, {210, 300});
  EXPECT_EQ(view.cursor, (std::vector<bool>{true, false}));
}

// The band gestures run on a score's editor; the tracking styles here
// select nothing, so the editor only becomes the active one.
class BandGestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
    view.editor = doc.Editor();
  }
  std::unique_ptr<ScoreGesture> Start(int style) { return BandGesture::Start(view, {}, {100, 100}, style); }
  CScoreDocument doc;
  FakeView view;
};

TEST_F(BandGestureTest, MovesStretchTheBandShowItsSizeAndRepaintOldAndNewFrames) {
  auto band = Start(kTrackBand);
  EXPECT_TRUE(band->IsBand());
  EXPECT_EQ(view.band, (gdi::Rect{100, 100, 100, 100}));
  band->Move(view, MK_LBUTTON, {130, 140});
  band->Move(view, MK_LBUTTON, {80, 120});  // back across the press
  EXPECT_EQ(view.band, (gdi::Rect{100, 100, 80, 120}));
  ASSERT_EQ(view.status.size(), 2u);
  EXPECT_EQ(view.status[0], std::make_pair(kSizeStatusPane, std::string("30\u00d740")));
  EXPECT_EQ(view.status[1].second, "20\u00d720");
  ASSERT_EQ(view.repaints.size(), 2u);
  EXPECT_EQ(view.repaints[0], (gdi::Rect{98, 98, 132, 142}));
  EXPECT_EQ(view.repaints[1], (gdi::Rect{78, 98, 132, 142}));  // the old frame and the new one
  EXPECT_TRUE(view.changes.empty());
  EXPECT_TRUE(view.timer.empty());
}

TEST_F(BandGestureTest, OutsideTheWindowTheTimerRunsAndTicksScrollTowardsThePointer) {
  view.origin = {40, 0};
  auto band = Start(kTrackBand);
  band->Move(view, MK_LBUTTON, {-5, 50});
  band->Move(view, MK_LBUTTON, {-9, 60});  // still out: started once
  EXPECT_EQ(view.timer, std::vector<bool>{true});
  ASSERT_TRUE(band->Tick(view));
  EXPECT_EQ(view.origin, (CPoint{24, 0}));
  EXPECT_EQ(view.band.right, 24 - 9);  // the corner stays under the pointer
  ASSERT_TRUE(band->Tick(view));
  ASSERT_TRUE(band->Tick(view));  // 8 to the edge: held at 0
  EXPECT_EQ(view.origin, (CPoint{0, 0}));
  EXPECT_FALSE(band->Tick(view));          // no further
  band->Move(view, MK_LBUTTON, {10, 60});  // the timer was stopped: nothing to stop
  EXPECT_EQ(view.timer, std::vector<bool>{true});
  band->Move(view, MK_LBUTTON, {500, 60});
  band->Move(view, MK_LBUTTON, {10, 60});
  EXPECT_EQ(view.timer, (std::vector<bool>{true, true, false}));
}

TEST_F(BandGestureTest, TheReleaseKeepsInsertsOverOrClearsTheBandByItsStyle) {
  const struct {
    int style;
    bool kept, inserted;
  } cases[] = {
      {kTrackBand, false, false},
      {kTrackBand | kTrackKeepArea, true, false},
      {kTrackInsertOverBand, false, true},
  };
  for (const auto& c : cases) {
    FakeView fresh;
    fresh.editor = doc.Editor();
    auto band = BandGesture::Start(fresh, {}, {100, 100}, c.style);
    band->Move(fresh, MK_LBUTTON, {500, 500});  // out of the window
    band->Release(fresh, 0, {60, 70});
    EXPECT_EQ(fresh.timer, (std::vector<bool>{true, false})) << c.style;
    const gdi::Rect dragged{100, 100, 60, 70};  // corner to corner as dragged
    EXPECT_EQ(fresh.band, c.kept ? dragged : gdi::Rect{}) << c.style;
    EXPECT_EQ(fresh.symbols, c.inserted ? std::vector<gdi::Rect>{dragged} : std::vector<gdi::Rect>{}) << c.style;
    EXPECT_EQ(fresh.repaints.back(), (gdi::Rect{58, 68, 102, 102})) << c.style;
  }
}

TEST_F(BandGestureTest, WithoutAScoreMovesAndTheReleaseDoNothing) {
  auto band = Start(kTrackBand | kTrackInsertOverBand);
  view.editor = nullptr;
  band->Move(view, MK_LBUTTON, {130, 140});
  band->Release(view, 0, {130, 140});
  EXPECT_EQ(view.band, (gdi::Rect{100, 100, 100, 100}));
  EXPECT_TRUE(view.repaints.empty());
  EXPECT_TRUE(view.symbols.empty());
}

// Away from every staff there is nothing to take: no gesture starts and
// the view is left alone.
TEST_F(BandGestureTest, DragsOfObjectsStartOnlyOverTheirObjects) {
  notation::CScoreDocEditor& editor = *doc.Editor();
  editor.Activate();
  const gdi::Point nowhere{-500, -500};
  EXPECT_EQ(ShapeGesture::Start(view, editor, {}, nowhere), nullptr);
  EXPECT_EQ(ChordMoveGesture::Start(editor, {}, nowhere), nullptr);
  EXPECT_EQ(NoteDragGesture::Start(editor, {}, nowhere), nullptr);
  EXPECT_EQ(LayoutGesture::StartLine(editor, {}, nowhere), nullptr);
  EXPECT_EQ(LayoutGesture::StartRecord(editor, {}, nowhere), nullptr);
  EXPECT_TRUE(view.changes.empty());
  EXPECT_EQ(view.edits, 0);
}

}  // namespace
