#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/playback_properties.h"
#include "notation/metrics/staff_access.h"
#include "score/performance/score_tempo.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/tests/store_fixture.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "scoredoc/velocity_curve.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

const std::string kPiece = std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf";

std::vector<char> FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> Curve(CScoreDocument& doc) {
  const auto bytes = StoGetTempoCurve(doc.Store());
  return {bytes.begin(), bytes.end()};
}

// (tick, beats per minute) of the tempo changes the curve adds.
std::vector<std::pair<std::int64_t, int>> CurveTempos(CScoreDocument& doc) {
  std::vector<std::pair<std::int64_t, int>> out;
  for (const playback::PerformedTempo& t : doc.Playback().Performance().tempos)
    if (t.fromCurve) out.emplace_back(t.time, t.beatsPerMinute);
  return out;
}

struct Recorder : IScoreDocumentServices {
  void ReportError(const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> errors;
};

class TempoCurveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tempo_curve_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::unique_ptr<CScoreDocument> Open(const fs::path& path) {
    auto doc = std::make_unique<CScoreDocument>();
    doc->SetServices(&services);
    doc->SetAutoSaveBase(dir / "AutoSave.ENF");
    EXPECT_TRUE(doc->OnOpenDocument(path.string().c_str()));
    return doc;
  }
  // A stroke from the left third to the right third of the window's plot at
  // the height of `value`; the value the stroke holds.
  // The controller window of the first system or staff, sized as over a
  // staff of the view.
  static std::unique_ptr<CGrCtScoreWindow> Window(CScoreDocument& doc, int kind) {
    CGrCtController* set = CGrCtController::Of(&doc);
    EXPECT_NE(set, nullptr);
    auto w = std::make_unique<CGrCtScoreWindow>(*set, kind, ControllerKey(0, 0, 0, 0, 0), &doc, nullptr);
    EXPECT_TRUE(w->Load());
    w->Layout(800, 150);
    return w;
  }
  static int Stroke(CGrCtScoreWindow& window, int value) {
    midviews::CGrCtWindow& w = window.Curve();
    const gdi::Rect plot = w.Plot();
    int px = 0, py = 0;
    w.DataToPixel(0, value, px, py);
    const int from = plot.left + plot.Width() / 3, to = plot.left + 2 * plot.Width() / 3;
    double x = 0;
    int drawn = 0;
    w.PixelToData(from, py, x, drawn);
    w.OnLButtonDown(from, py, false);
    w.OnMouseMove((from + to) / 2, py, false);
    w.OnLButtonUp(to, py, false);
    return drawn;
  }
  fs::path dir;
  Recorder services;
};

// A curve drawn in a tempo window is one undoable edit that the
// performance plays, that survives saving byte for byte, and whose undo and
// redo give back the bytes before and after.
TEST_F(TempoCurveTest, ADrawnCurvePlaysSurvivesSavingAndUndoesByteForByte) {
  auto doc = Open(kPiece);
  ASSERT_TRUE(doc->HasScore());
  std::unique_ptr<CGrCtScoreWindow> window = Window(*doc, kControllerKindTempo);
  CGrCtScoreWindow& controller = *window;
  ASSERT_FALSE(controller.TempoMap().Empty());
  ASSERT_EQ(controller.TempoMap().measures.size(), 2u);
  EXPECT_TRUE(CurveTempos(*doc).empty());
  const std::vector<std::uint8_t> before = Curve(*doc);

  const int value = Stroke(controller, 90);
  EXPECT_NEAR(value, 90, 2);
  const std::vector<std::uint8_t> drawn = Curve(*doc);
  ASSERT_EQ(drawn.size(), midi::kGrCtTempoItemBytes);
  EXPECT_TRUE(doc->IsModified());
  const auto tempos = CurveTempos(*doc);
  ASSERT_EQ(tempos.size(), 1u);
  EXPECT_EQ(tempos[0].second, value);
  EXPECT_GT(tempos[0].first, 0);
  EXPECT_LT(tempos[0].first, doc->Playback().Performance().end);
  // The window shows the drawn point again as the user's.
  int users = 0;
  for (const midi::GrCtPoint& p : controller.Curve().points.Points()) users += (p.flags & midi::kGrCtDerivedMask) == 0;
  EXPECT_EQ(users, 1);

  // The same curve again is no edit.
  EXPECT_EQ(doc->SetTempoCurve(drawn), StoreEditResult::kFailed);

  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Curve(*doc), before);
  EXPECT_TRUE(CurveTempos(*doc).empty());
  ASSERT_TRUE(doc->Redo());
  EXPECT_EQ(Curve(*doc), drawn);
  EXPECT_EQ(CurveTempos(*doc), tempos);

  const fs::path saved = dir / "tempo.enf", again = dir / "again.enf";
  ASSERT_TRUE(doc->OnSaveDocument(saved.string().c_str()));
  auto reopened = Open(saved);
  EXPECT_EQ(Curve(*reopened), drawn);
  EXPECT_EQ(CurveTempos(*reopened), tempos);
  ASSERT_TRUE(reopened->OnSaveDocument(again.string().c_str()));
  EXPECT_EQ(FileBytes(again), FileBytes(saved));
  EXPECT_TRUE(services.errors.empty());
}

// Normalize Tempo pulls the items towards their middle, Reset Tempo clears
// them; each is one step that undo takes back.
TEST_F(TempoCurveTest, NormalizeAndResetTempoAreUndoableCommands) {
  auto doc = Open(kPiece);
  midi::CGrCtTempoItems items;
  items.SetItem(1, 0, 40);
  items.SetItem(2, 0, 200);
  ASSERT_EQ(doc->SetTempoCurve(*playback::PlayTempoCurveBytes(items)), StoreEditResult::kCommitted);
  const std::vector<std::uint8_t> set = Curve(*doc);
  constexpr UINT kNormalizeBy40 = kCmdNormalizeTempo20 + 1, kNormalizeBy60 = kCmdNormalizeTempo20 + 2;
  EXPECT_TRUE(doc->NormalizeTempoCurve(0.5));
  std::vector<int> values;
  const playback::ScoreTempoCurve normalized = playback::PlayReadTempoCurve(doc->Store());
  for (const auto& it : normalized.items.Items()) values.push_back(it.value);
  EXPECT_EQ(values, (std::vector<int>{80, 161}));  // the half step is truncated
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Curve(*doc), set);
  doc->OnCmdMsg(kNormalizeBy40, 0, nullptr);
  EXPECT_NE(Curve(*doc), set);
  ASSERT_TRUE(doc->Undo());
  doc->OnCmdMsg(kCmdResetTempo, 0, nullptr);
  EXPECT_TRUE(Curve(*doc).empty());
  EXPECT_FALSE(doc->NormalizeTempoCurve(0.5));  // nothing to normalise
  doc->OnCmdMsg(kNormalizeBy60, 0, nullptr);
  EXPECT_TRUE(Curve(*doc).empty());
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Curve(*doc), set);
}

// A score whose stored curve is damaged opens with a clear message, plays
// by its marks, and keeps the curve's bytes through a save.
// A barline put into a measure as the user does moves the curve's items
// of the later measures on with them, in the same undoable step.
TEST_F(TempoCurveTest, ABarlinePutInMovesTheLaterItemsAndUndoesWithThem) {
  auto doc = Open(fs::path(kPiece).parent_path() / "measures.enf");
  ASSERT_TRUE(doc->HasScore());
  ScoreStore* store = doc->Store();
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
              StoSeekStaff(store, 0, 0));
  // The first two barlines of the first system: a new one goes between
  // them, and the measure the second opens carries an item.
  std::vector<std::pair<int, int>> bars;  // (x, number)
  notation::StaffRecordView view(store, 0);
  for (int off = 0; off >= 0 && bars.size() < 2; off = view.Next(off))
    if (const std::uint8_t* r = view.At(off); r && StoTagIs(r, kTagBarl)) {
      const Rect16 box = GetRect(r, record_field::kBox);
      bars.emplace_back((box.left + box.right) / 2, GetS16(r, barl_field::kMeasureNumber));
    }
  ASSERT_EQ(bars.size(), 2u);
  const int later = bars[1].second;
  ASSERT_GT(later, 1);
  midi::CGrCtTempoItems items;
  items.SetItem(1, 0, 80);
  items.SetItem(later, 0, 90);
  ASSERT_EQ(doc->SetTempoCurve(*playback::PlayTempoCurveBytes(items)), StoreEditResult::kCommitted);
  const std::vector<std::uint8_t> before = Curve(*doc);

  store = doc->Store();
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
              StoSeekStaff(store, 0, 0));
  Rect staff{};
  doc->Editor()->GetStaffRect(0, &staff);
  notation::NotationSettings settings = doc->Editor()->Settings();
  settings.editMode = notation::kModeInsert;
  const notation::NotationSettings* saved = &doc->Editor()->Settings();
  doc->Editor()->SetSettings(&settings);
  const int x = (bars[0].first + bars[1].first) / 2;
  const int result = doc->Editor()->InsertBarlineAt(0, notation::palette::kBarlineSingle,
                                                    {staff.left + x, (staff.top + staff.bottom) / 2});
  doc->Editor()->SetSettings(saved);
  ASSERT_NE(result, 0);

  std::vector<std::pair<int, int>> held;
  const playback::ScoreTempoCurve read = playback::PlayReadTempoCurve(doc->Store());
  for (const midi::GrCtTempoItem& it : read.items.Items()) held.emplace_back(it.measure, it.value);
  EXPECT_EQ(held, (std::vector<std::pair<int, int>>{{1, 80}, {later + 1, 90}}));
  const std::vector<std::uint8_t> moved = Curve(*doc);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Curve(*doc), before);
  ASSERT_TRUE(doc->Redo());
  EXPECT_EQ(Curve(*doc), moved);
  EXPECT_TRUE(services.errors.empty());
}

TEST_F(TempoCurveTest, ADamagedCurveIsReportedAndTheScoreKept) {
  const std::vector<std::uint8_t> damaged{1, 0, 0, 0, 0, 0, 90};  // not a whole item
  const fs::path path = dir / "damaged.enf", again = dir / "damaged-again.enf";
  {
    auto doc = Open(kPiece);
    doc->Playback().Rebuild();  // as opened: the records hold what the conversion works out
    ASSERT_TRUE(StoSetTempoCurve(doc->Store(), damaged));
    ASSERT_TRUE(doc->OnSaveDocument(path.string().c_str()));
  }
  ASSERT_TRUE(services.errors.empty());
  auto doc = Open(path);
  ASSERT_TRUE(doc->HasScore());
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_NE(services.errors[0].find("tempo curve"), std::string::npos) << services.errors[0];
  EXPECT_NE(services.errors[0].find("damaged"), std::string::npos) << services.errors[0];
  EXPECT_EQ(doc->Playback().Performance().measures.size(), 2u);
  EXPECT_TRUE(CurveTempos(*doc).empty());
  EXPECT_EQ(Curve(*doc), damaged);
  ASSERT_TRUE(doc->OnSaveDocument(again.string().c_str()));
  EXPECT_EQ(FileBytes(again), FileBytes(path));
}

// Chords are the stems at one x with the notes after them; setting a chord
// keeps its mean at the value, pinning a note that would leave 0..127, and
// moves each note's second velocity with it.
TEST(VelocityCurve, ChordsTakeTheirPointsValuesKeepingTheirShape) {
  test::OneStaffFixture f;
  auto note = [&](int velocity, int second) {
    std::uint8_t* n = f.Append(kTagNote);
    n[notation::kNoteVelocity] = static_cast<std::uint8_t>(velocity);
    n[notation::kNoteVelocityA] = static_cast<std::uint8_t>(second);
  };
  auto stem = [&](int x) {
    PutRect(f.Append(kTagStem), record_field::kBox,
            Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 2), 40});
  };
  note(99, 99);  // before any stem: no chord's
  stem(100);
  note(10, 12);
  note(60, 60);
  stem(100);  // a second voice of the same chord
  note(120, 125);
  stem(300);
  note(50, 40);
  stem(500);  // a rest
  const notation::StaffRecordView view(f.store, 0);
  midi::CGrCtPointArray points;
  StaffVelocityPoints(view, points);
  std::vector<std::pair<double, int>> shown;
  for (const midi::GrCtPoint& p : points.Points()) shown.emplace_back(p.x, p.value);
  EXPECT_EQ(shown, (std::vector<std::pair<double, int>>{{100, 63}, {300, 50}}));  // (190 + 1) / 3

  points.Clear();
  points.AddPoint(100, 110, 0);
  points.AddPoint(300, 30, 0);
  EXPECT_EQ(ApplyStaffVelocities(view, points), 4);
  std::vector<std::pair<int, int>> notes;
  for (const StaffVelocityGroup& g : StaffVelocityGroups(view))
    for (int off : g.notes)
      notes.emplace_back(view.At(off)[notation::kNoteVelocity], view.At(off)[notation::kNoteVelocityA]);
  // 120 would leave the range: pinned at 127, the others share 2 x 102.
  EXPECT_EQ(notes, (std::vector<std::pair<int, int>>{{77, 79}, {127, 127}, {127, 127}, {30, 20}}));
  EXPECT_EQ(ApplyStaffVelocities(view, points), 0);  // already there
}

// The velocity window reshapes the bars of its staff; the release is one
// undoable edit that the performance plays.
TEST_F(TempoCurveTest, TheVelocityWindowSetsTheStaffsChordsAsOneUndoableEdit) {
  auto doc = Open(kPiece);
  std::unique_ptr<CGrCtScoreWindow> window = Window(*doc, kControllerKindVelocity);
  CGrCtScoreWindow& controller = *window;
  std::vector<int> before;
  for (const midi::GrCtPoint& p : controller.Curve().points.Points()) before.push_back(p.value);
  ASSERT_GE(before.size(), 2u);
  auto velocities = [&] {
    std::vector<int> out;
    for (const playback::PerformedNote& n : doc->Playback().Performance().notes)
      if (n.place.staff == 0) out.push_back(n.velocity);
    return out;
  };
  const std::vector<int> played = velocities();
  ASSERT_FALSE(played.empty());

  midviews::CGrCtWindow& w = controller.Curve();
  const gdi::Rect plot = w.Plot();
  int px = 0, py = 0;
  w.DataToPixel(0, 110, px, py);
  double x = 0;
  int value = 0;
  w.PixelToData(plot.left, py, x, value);
  ASSERT_NE(played.front(), value);
  w.OnLButtonDown(plot.left, py, false);
  w.OnMouseMove(plot.right, py, false);
  w.OnLButtonUp(plot.right, py, false);
  ASSERT_TRUE(doc->IsModified());
  for (const midi::GrCtPoint& p : controller.Curve().points.Points()) EXPECT_EQ(p.value, value);
  for (int v : velocities()) EXPECT_EQ(v, value);
  ASSERT_TRUE(doc->Undo());
  controller.Load();
  std::vector<int> after;
  for (const midi::GrCtPoint& p : controller.Curve().points.Points()) after.push_back(p.value);
  EXPECT_EQ(after, before);
  EXPECT_EQ(velocities(), played);
}

}  // namespace
