#include "scoredoc/score_view_gestures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/metrics/staff_metrics.h"
#include "platform/core/byte_order.h"
#include "platform/gdi/fonts.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/records/note.h"
#include "score/store/records/record_view.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace em = notation::edit_mode;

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
  SelectionTracker& BandTracker() override { return tracker; }

  notation::CScoreDocEditor* editor = nullptr;
  CPoint origin{};
  CSize client{400, 300}, total{1000, 2000};
  SelectionTracker tracker;
  gdi::Rect& band = tracker.Rect();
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
    ASSERT_TRUE(doc.OnOpenDocument(ScoreFile().c_str()));
    view.editor = doc.Editor();
  }
  virtual std::string ScoreFile() const { return QV_SCORE_FIXTURE; }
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

// The drags of objects, started as the view starts them: in the mode of
// the palettes, with cursor 0 on the staff under the press. The fake view
// takes client points as page points, so they are passed as such.
class ObjectGestureTest : public BandGestureTest {
 protected:
  void SetUp() override {
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    ASSERT_TRUE(font);
    BandGestureTest::SetUp();
    staff = OpenStaff();
    stems = StemBoxes();
    ASSERT_GE(stems.size(), 4u);
    editor().LoadStaffMetrics(kCursor, nullptr, metrics);
  }
  void TearDown() override {
    palettes().ResetStates(true);
    palettes().SetFlagBits(em::kModeMask, em::kInsert);
  }
  static notation::SymbolPaletteSet& palettes() { return notation::NotaPalettes(); }
  notation::CScoreDocEditor& editor() { return *doc.Editor(); }
  std::vector<std::uint8_t> Bytes() { return doc.File().WriteEnfBytes(); }
  // The first staff of the first system, opened in cursor 0.
  gdi::Rect OpenStaff() {
    editor().Activate();
    gdi::Rect r{};
    EXPECT_TRUE(SeekPage(doc.Store(), kCursor, {}));
    EXPECT_TRUE(StoSeekSystem(doc.Store(), kCursor, 0));
    EXPECT_TRUE(StoSeekStaff(doc.Store(), kCursor, 0));
    editor().GetStaffRect(kCursor, &r);
    return r;
  }
  // The press as the view makes it: the staff under the point opened, and
  // the grab armed in Edit Shape mode.
  void Press(gdi::Point p) {
    editor().Activate();
    ASSERT_TRUE(SeekPage(doc.Store(), kCursor, {}));
    ASSERT_NE(editor().OpenStaffAt(kCursor, p), 0);
    editor().m_dragState = (palettes().Mode() & em::kEditShape) ? 1 : 0;
  }
  // Page boxes of the first staff's stems, left to right.
  std::vector<gdi::Rect> StemBoxes() {
    const gdi::Rect at = OpenStaff();
    std::vector<gdi::Rect> out;
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const RecordView r(records.At(off)); r && StoTagIs(r.Data(), kTagStem)) {
        const Rect16 b = r.Box();
        out.push_back({at.left + b.left, at.top + b.top, at.left + b.right, at.top + b.bottom});
      }
    return out;
  }
  // The steps of the first staff's notes under selected or other stems.
  std::vector<int> Steps(bool selected) {
    OpenStaff();
    std::vector<int> out;
    notation::StaffRecordView records(doc.Store(), kCursor);
    bool inSelected = false;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const RecordView r(records.At(off));
      if (StoTagIs(r.Data(), kTagStem)) inSelected = r.IsSelected();
      if (StoTagIs(r.Data(), kTagNote) && inSelected == selected) out.push_back(NoteView(r.Data()).Step());
    }
    return out;
  }
  // The first two chords selected, as a band over them selects them.
  void SelectFirstTwo() {
    OpenStaff();
    gdi::Rect band{staff.left + 2, staff.top - 30, (stems[1].right + stems[2].left) / 2, staff.bottom + 30};
    editor().SelectInRect(kCursor, band, true, kAnyVoice);
    OpenStaff();
    ASSERT_EQ(editor().CountSelectedStems(kCursor), 2);
  }
  static gdi::Point Centre(const gdi::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  static bool Covers(const gdi::Rect& outer, const gdi::Rect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
  }
  // The page point of the first head of the n-th stem.
  gdi::Point HeadOf(std::size_t n) {
    OpenStaff();
    notation::StaffRecordView records(doc.Store(), kCursor);
    std::size_t seen = 0;
    for (int off = 0; off >= 0; off = records.Next(off))
      if (StoTagIs(records.At(off), kTagStem) && seen++ == n) {
        const std::vector<std::uint8_t*> notes = records.NotesOf(off);
        EXPECT_FALSE(notes.empty());
        if (notes.empty()) break;
        return {Centre(stems[n]).x, metrics.pageY + metrics.StepToY(NoteView(notes.front()).Step(), 0)};
      }
    return {};
  }
  // Room to the right of the second chord before the third.
  int Room() const { return std::max(0, static_cast<int>(stems[2].left - stems[1].right)) / 2; }

  static constexpr int kCursor = 0, kAnyVoice = 4;
  gdi::Rect staff{};
  std::vector<gdi::Rect> stems;
  notation::StaffMetrics metrics;
};

TEST_F(ObjectGestureTest, AGrabbedChordMovesWithThePointerAndItsDropIsOneEdit) {
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  const int room = Room();
  ASSERT_GT(room, 4);
  const gdi::Point press = Centre(stems[1]);
  Press(press);
  auto shape = ShapeGesture::Start(view, editor(), {}, press);
  ASSERT_NE(shape, nullptr);
  // The grabbed chord with room for its handles is drawn as grabbed.
  ASSERT_EQ(view.changes.size(), 1u);
  EXPECT_TRUE(Covers(view.changes[0], stems[1]));
  shape->Move(view, MK_LBUTTON, {press.x + room, press.y});
  EXPECT_EQ(view.edits, 0);
  ASSERT_EQ(view.changes.size(), 2u);
  shape->Release(view, 0, {press.x + room, press.y});
  EXPECT_EQ(view.edits, 1);
  const std::vector<gdi::Rect> after = StemBoxes();
  ASSERT_EQ(after.size(), stems.size());
  for (std::size_t i = 0; i < stems.size(); ++i) EXPECT_NEAR(after[i].left - stems[i].left, i == 1 ? room : 0, 1) << i;
  // The drop repaints everything the drag covered, from the press on.
  EXPECT_TRUE(Covers(view.changes.back(), stems[1]));
  EXPECT_TRUE(Covers(view.changes.back(), after[1]));
  EXPECT_EQ(view.repaints, std::vector<gdi::Rect>{});
}

TEST_F(ObjectGestureTest, TheSelectedChordsOfTheSystemMoveSidewaysTogetherAsOneEdit) {
  const int room = Room();
  ASSERT_GT(room, 4);
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  const gdi::Point press = Centre(stems[1]);
  // Nothing selected: the press is not for this gesture.
  Press(press);
  EXPECT_EQ(ChordMoveGesture::Start(editor(), {}, press), nullptr);

  SelectFirstTwo();
  const std::vector<std::uint8_t> selected = Bytes();
  Press(press);
  auto still = ChordMoveGesture::Start(editor(), {}, press);
  ASSERT_NE(still, nullptr);
  still->Move(view, MK_LBUTTON, {press.x, press.y + 35});  // up and down only: no move
  still->Release(view, 0, {press.x, press.y + 35});
  EXPECT_EQ(view.edits, 0);
  EXPECT_TRUE(view.changes.empty());
  EXPECT_EQ(Bytes(), selected);

  Press(press);
  auto chords = ChordMoveGesture::Start(editor(), {}, press);
  ASSERT_NE(chords, nullptr);
  chords->Move(view, MK_LBUTTON, {press.x + room, press.y + 35});
  ASSERT_EQ(view.changes.size(), 1u);
  EXPECT_EQ(view.edits, 0);
  chords->Release(view, 0, {press.x + room, press.y + 35});
  EXPECT_EQ(view.edits, 1);
  const std::vector<gdi::Rect> after = StemBoxes();
  ASSERT_EQ(after.size(), stems.size());
  for (std::size_t i = 0; i < stems.size(); ++i) {
    EXPECT_NEAR(after[i].left - stems[i].left, i < 2 ? room : 0, 1) << i;
    EXPECT_EQ(after[i].top, stems[i].top) << i;
  }
  // The release repaints the staves laid out again.
  ASSERT_EQ(view.changes.size(), 2u);
  EXPECT_TRUE(Covers(view.changes.back(), staff));
}

// In Change mode with Shift: the selected chords' notes all move and the
// drag is the edit; a single note is put back for the palette's action,
// which the view applies from the press to the release.
TEST_F(ObjectGestureTest, NotesDraggedUpMoveTheSelectionOrHandASingleNoteToThePalette) {
  const int up = 2 * metrics.pageSpacing;
  for (const bool selection : {false, true}) {
    SCOPED_TRACE(selection ? "the selected chords" : "a single note");
    FakeView fresh;
    fresh.editor = doc.Editor();
    if (selection) SelectFirstTwo();
    const std::vector<int> chosen = Steps(true), others = Steps(false);
    palettes().SetFlagBits(em::kModeMask, em::kChange | em::kShiftChange);
    const gdi::Point press = selection ? Centre(stems[1]) : HeadOf(1);
    Press(press);
    auto notes = NoteDragGesture::Start(editor(), {}, press);
    ASSERT_NE(notes, nullptr);
    notes->Move(fresh, MK_LBUTTON, {press.x, press.y - up});
    EXPECT_EQ(fresh.changes.size(), 1u);
    EXPECT_EQ(fresh.edits, 0);
    notes->Release(fresh, 0, {press.x, press.y - up});
    std::vector<int> raised = chosen;
    for (int& step : raised) step += 4;
    EXPECT_EQ(Steps(true), raised);
    EXPECT_EQ(Steps(false), others);
    EXPECT_EQ(fresh.edits, selection ? 1 : 0);
    const std::vector<gdi::Rect> applied =
        selection ? std::vector<gdi::Rect>{} : std::vector<gdi::Rect>{{press.x, press.y, press.x, press.y - up}};
    EXPECT_EQ(fresh.symbols, applied);
    EXPECT_EQ(fresh.changes.size(), 2u);
  }
}

TEST_F(ObjectGestureTest, TheHeaderLineIsStoredByTheViewAtTheRelease) {
  const std::uint8_t* ref = StoFindLevelImageRef(doc.Store(), 0);
  ASSERT_NE(ref, nullptr);
  CScoreDocument::HeaderTexts header;
  header.title = "Evening Song";
  header.showTitle = true;
  ASSERT_EQ(doc.SetHeaderTexts(header), StoreEditResult::kCommitted);
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  OpenStaff();
  const int start = editor().HeaderLine(kCursor);
  const gdi::Point press{Get16(ref, layout::kImageLeftMargin) + 100, start + 20};
  const struct {
    int dy;
    std::vector<std::pair<int, int>> stored;
  } cases[] = {
      {0, {}},  // a press that moves nothing
      {40, {{0, start + 40}}},
  };
  for (const auto& c : cases) {
    FakeView fresh;
    fresh.editor = doc.Editor();
    Press(press);
    auto line = LayoutGesture::StartLine(editor(), {}, press);
    ASSERT_NE(line, nullptr) << c.dy;
    line->Move(fresh, MK_LBUTTON, {press.x, press.y + c.dy});
    EXPECT_EQ(fresh.changes.size(), c.dy ? 1u : 0u) << c.dy;
    line->Release(fresh, 0, {press.x, press.y + c.dy});
    // The header is no staff edit: the view stores it as a new version.
    EXPECT_EQ(fresh.edits, 0) << c.dy;
    EXPECT_EQ(fresh.headerLines, c.stored) << c.dy;
  }
}

// A page of staff texts and lyrics under eight chords.
class TextGestureTest : public ObjectGestureTest {
 protected:
  std::string ScoreFile() const override { return std::string(QV_NOTATION_DATA) + "/texts.enf"; }
  // The page box of the first staff's first text.
  gdi::Rect FirstText() {
    notation::StaffRecordView records(doc.Store(), kCursor);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const RecordView r(records.At(off)); r && StoTagIs(r.Data(), kTagText)) {
        const Rect16 b = r.Box();
        return {staff.left + b.left, staff.top + b.top, staff.left + b.right, staff.top + b.bottom};
      }
    return {};
  }
};

TEST_F(TextGestureTest, ATextDraggedWithShiftMovesOnlyUpAndDownAsOneEdit) {
  OpenStaff();
  const gdi::Rect placed = FirstText();
  ASSERT_FALSE(placed.IsEmpty());
  palettes().SetFlagBits(em::kModeMask, em::kChange | em::kShiftChange);
  const gdi::Point press = Centre(placed);
  Press(press);
  auto text = LayoutGesture::StartRecord(editor(), {}, press);
  ASSERT_NE(text, nullptr);
  text->Move(view, MK_LBUTTON, {press.x + 80, press.y - 25});
  ASSERT_EQ(view.changes.size(), 1u);
  EXPECT_TRUE(Covers(view.changes[0], placed));
  EXPECT_EQ(view.edits, 0);
  text->Release(view, 0, {press.x + 80, press.y - 25});
  EXPECT_EQ(view.edits, 1);
  OpenStaff();
  EXPECT_EQ(FirstText(), (gdi::Rect{placed.left, placed.top - 25, placed.right, placed.bottom - 25}));
}

TEST_F(TextGestureTest, TheLyricLineMovesInEditShapeModeRepaintingTheStaffDownPastIt) {
  OpenStaff();
  const int position = editor().LyricLinePosition(kCursor);
  ASSERT_GT(position, staff.Height());
  palettes().SetFlagBits(em::kModeMask, em::kEditShape);
  const gdi::Point press{Centre(stems[0]).x + 30, staff.top + position + 3};
  Press(press);
  auto line = LayoutGesture::StartLine(editor(), {}, press);
  ASSERT_NE(line, nullptr);
  line->Move(view, MK_LBUTTON, {press.x, press.y + 30});
  ASSERT_EQ(view.changes.size(), 1u);
  EXPECT_LT(view.changes[0].left, staff.left);
  EXPECT_GT(view.changes[0].right, staff.right);
  EXPECT_GT(view.changes[0].bottom, staff.top + position + 30);
  EXPECT_EQ(view.edits, 0);
  line->Release(view, 0, {press.x, press.y + 30});
  EXPECT_EQ(view.edits, 1);
  OpenStaff();
  EXPECT_EQ(editor().LyricLinePosition(kCursor), position + 30);
}

}  // namespace
