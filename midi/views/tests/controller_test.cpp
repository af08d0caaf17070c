#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "midi/model/mid_curve.h"
#include "midi/model/mid_track.h"
#include "midi/model/tests/test_doc.h"
#include "midi/views/controller_view.h"
#include "midi/views/tests/view_test_doc.h"
#include "platform/ui/controls.h"

namespace qv::midviews {
namespace {

using midi::testing::AddNote;

// A window of 100 x 127 plot pixels beside a 30-pixel ruler: x 0..1000,
// values 0..127, one value a pixel.
CGrCtWindow MakeWindow(bool addMode) {
  CGrCtWindow w;
  w.SetOptions(false, 30, 0, 1.0);
  w.SetStyle(false, !addMode, false, addMode, false, false);
  w.SetLimits(0, 1000, 0, 127);
  w.SetValueScale(1, 100.0, 127);
  w.SetXScale(1, 10.0, 0);
  w.Layout(130, 127);
  return w;
}

TEST(GrCtWindow, PixelsAndDataConvertBothWays) {
  CGrCtWindow w = MakeWindow(true);
  ASSERT_EQ(w.Plot(), (qv::gdi::Rect{30, 0, 130, 127}));
  struct ToData {
    int px, py;
    bool inside;
    double x;
    int value;
  };
  const ToData toData[] = {
      {30, 127, true, 0, 0}, {130, 0, true, 1000, 127}, {80, 64, true, 500, 63},
      {29, 50, false, 0, 0}, {80, 128, false, 0, 0},
  };
  for (const ToData& c : toData) {
    double x = 0;
    int v = 0;
    EXPECT_EQ(w.PixelToData(c.px, c.py, x, v), c.inside) << c.px << "," << c.py;
    if (!c.inside) continue;
    EXPECT_DOUBLE_EQ(x, c.x) << c.px;
    EXPECT_EQ(v, c.value) << c.py;
  }
  struct ToPixel {
    double x;
    int value;
    bool inside;
    int px, py;
  };
  // Outside the visible range the pixel lies two pen widths beyond the plot.
  const ToPixel toPixel[] = {
      {500, 100, true, 80, 27},   {0, 0, true, 30, 127},     {-1, 50, false, 22, 77},
      {1001, 50, false, 138, 77}, {500, 128, false, 80, -8}, {500, -1, false, 80, 135},
  };
  for (const ToPixel& c : toPixel) {
    int px = 0, py = 0;
    EXPECT_EQ(w.DataToPixel(c.x, c.value, px, py), c.inside) << c.x << "," << c.value;
    EXPECT_EQ(px, c.px) << c.x;
    EXPECT_EQ(py, c.py) << c.value;
  }
}

TEST(GrCtWindow, AddModeStrokeLeavesOnePointPerValueChange) {
  CGrCtWindow w = MakeWindow(true);
  w.defaultValue = 64;
  for (double x : {100.0, 300.0, 500.0, 900.0}) w.AddPointAt(x, 10);
  // A rising stroke from x 200 to 600.
  w.OnLButtonDown(50, 100, false);
  w.OnMouseMove(90, 60, false);
  const auto& pts = w.points.Points();
  // The points inside the stroke are gone, those outside stay.
  EXPECT_EQ(std::count_if(pts.begin(), pts.end(), [](const auto& p) { return p.flags == 0; }), 2);
  EXPECT_EQ(w.points.GetX(0), 100);
  EXPECT_EQ(w.points.GetX(static_cast<int>(pts.size()) - 1), 900);
  int previous = 10;
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    EXPECT_EQ(pts[i].flags, midi::kGrCtJustDrawn);
    EXPECT_GT(pts[i].value, previous);  // every point a new value
    EXPECT_GE(pts[i].x, 200);
    EXPECT_LE(pts[i].x, 600);
    previous = pts[i].value;
  }
  EXPECT_TRUE(w.IsModified());
  // A flat stroke at the value in force adds nothing.
  CGrCtWindow flat = MakeWindow(true);
  flat.defaultValue = 27;
  flat.OnLButtonDown(40, 100, false);
  flat.OnMouseMove(120, 100, false);
  EXPECT_EQ(flat.points.Count(), 0u);
}

TEST(GrCtWindow, ReshapeMovesValuesOnly) {
  CGrCtWindow w = MakeWindow(false);
  for (double x : {100.0, 500.0, 900.0}) w.AddPointAt(x, 10);
  w.OnLButtonDown(30, 27, false);
  w.OnMouseMove(130, 27, false);
  w.OnLButtonUp(130, 27, false);
  ASSERT_EQ(w.points.Count(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.points.GetPoint(i).value, 100);
  EXPECT_EQ(w.points.GetX(1), 500);
}

TEST(GrCtWindow, ZoomAroundAValueAndItsLimits) {
  CGrCtWindow w = MakeWindow(true);
  ASSERT_TRUE(w.ZoomValues(64, 2.0));
  EXPECT_DOUBLE_EQ(w.ValueTop() - w.ValueBottom(), 63.5);
  EXPECT_DOUBLE_EQ(w.ValueTop(), 95.75);
  // Near the top the range stays inside the limits.
  ASSERT_TRUE(w.ZoomValues(126, 2.0));
  EXPECT_DOUBLE_EQ(w.ValueTop(), 127);
  EXPECT_FALSE(w.ZoomValues(64, 1.0005));
  EXPECT_FALSE(w.ZoomValues(64, 1e6));  // finer than a hundredth a pixel
}

TEST(ControllerItems, ComboTexts) {
  const std::pair<int, const char*> texts[] = {
      {1, "  1 - Modulation"},
      {3, "  3"},
      {72, " 72 - Sound 3"},
      {93, " 93 - Effects 3"},
      {127, "127"},
      {65, " 65 - Portamento On/Off"},
      {kShowVelocity, "VELOCITY"},
      {kShowTempo, "TEMPO"},
  };
  for (const auto& [item, text] : texts) EXPECT_EQ(ControllerItemText(item), text);
  const std::vector<int> items = ControllerItems();
  ASSERT_EQ(items.size(), 129u);
  EXPECT_EQ(items[0], kShowVelocity);
  EXPECT_EQ(items[1], kShowTempo);
  EXPECT_EQ(items[2], 1);
}

class ControllerViewTest : public test::ViewFixture<CGrCtView> {
 protected:
  midi::CMidTrack& Track(int i) { return *doc->ctx.song.GetTrack(i); }
  // A pixel of the view at a time and value of its window.
  QPoint At(double time, int value) {
    int px = 0, py = 0;
    view->Window().DataToPixel(time, value, px, py);
    return {px + view->WindowOrigin().x, py + view->WindowOrigin().y};
  }
  int TempoAt(std::int64_t time) {
    std::uint32_t us = 0;
    doc->ctx.song.GetTempoAt(us, time);
    return us ? static_cast<int>((60000000u + us / 2) / us) : 0;
  }
  void Show(int item) {
    view->SelectTrack(1);
    ASSERT_TRUE(view->SelectController(item));
    test::Paint(view);
  }
};

// The controller picked in the corner's box is where the next pane starts.
TEST_F(ControllerViewTest, ANewPaneShowsTheControllerPickedLast) {
  const int before = CGrCtView::RememberedIndex();
  view->SelectTrack(1);
  auto* box = qobject_cast<QComboBox*>(view->Combo()->GetWidget());
  ASSERT_NE(box, nullptr);
  const std::vector<int> items = ControllerItems();
  const int volume = static_cast<int>(std::find(items.begin(), items.end(), 7) - items.begin());
  box->setCurrentIndex(volume);
  EXPECT_EQ(view->SelectedController(), 7);
  CGrCtView next;
  EXPECT_EQ(CGrCtView::RememberedIndex(), volume);
  next.m_track = 1;
  EXPECT_EQ(next.SelectedController(), 7);
  CGrCtView::RememberedIndex() = before;
}

// The pane's vertical bar scrolls the values in sight: a line is a tenth
// of the span, a page nine tenths, the top of the bar the highest values;
// with every value in sight the bar is off.
TEST_F(ControllerViewTest, TheBarScrollsTheValuesInSight) {
  Show(7);
  CGrCtWindow& w = view->Window();
  auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
  ASSERT_NE(area, nullptr);
  QScrollBar* bar = area->verticalScrollBar();
  test::Paint(view);
  EXPECT_FALSE(bar->isEnabled()) << "0..127 all in sight";
  ASSERT_TRUE(w.ZoomValues(64, 4.0));
  test::Paint(view);
  ASSERT_TRUE(bar->isEnabled());
  const double span = w.ValueTop() - w.ValueBottom();
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 1270 - static_cast<int>(span * 10 + 0.5));
  struct Step {
    QAbstractSlider::SliderAction action;
    double by;
  };
  for (const Step st : {Step{QAbstractSlider::SliderSingleStepSub, 0.1},
                        {QAbstractSlider::SliderPageStepAdd, -0.9},
                        {QAbstractSlider::SliderSingleStepAdd, -0.1}}) {
    const double bottom = w.ValueBottom();
    bar->triggerAction(st.action);
    EXPECT_NEAR(w.ValueBottom(), bottom + st.by * span, 0.01) << st.action;
    EXPECT_NEAR(w.ValueTop() - w.ValueBottom(), span, 0.01);
    EXPECT_EQ(bar->value(), bar->minimum() + bar->maximum() - static_cast<int>(std::lround(w.ValueBottom() * 10)));
  }
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_NEAR(w.ValueTop(), 127, 0.01) << "the top of the bar: the highest values";
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_NEAR(w.ValueTop(), 127, 0.01) << "no further than the limit";
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_NEAR(w.ValueBottom(), 0, 0.01);
}

TEST_F(ControllerViewTest, SwitchingControllersKeepsOrResetsTheScale) {
  Show(7);
  CGrCtWindow& w = view->Window();
  EXPECT_EQ(w.defaultValue, 85);
  EXPECT_EQ(w.ValueTop(), 127);
  ASSERT_TRUE(w.ZoomValues(64, 2.0));
  const double top = w.ValueTop();
  ASSERT_TRUE(view->SelectController(10));
  EXPECT_EQ(w.ValueTop(), top);  // one controller to another: only the points reload
  ASSERT_TRUE(view->SelectController(kShowTempo));
  EXPECT_EQ(w.defaultValue, 120);
  EXPECT_EQ(w.ValueTop(), 200);
  EXPECT_EQ(w.ValueBottom(), 30);
  EXPECT_FALSE(view->SelectController(0));
  EXPECT_EQ(view->SelectedController(), kShowTempo);
}

TEST_F(ControllerViewTest, DrawingATempoCurveWritesTempoEventsAndUndoRestoresThem) {
  Show(kShowTempo);
  const int before = TempoAt(1536);
  // A stroke across measures 2 and 3 at 60 beats a minute: the tempo
  // curve is drawn level unless Shift is held.
  const QPoint from = At(400, 60), to = At(1152, 100);
  test::Drag(view, from, {to.x(), from.y()});
  EXPECT_EQ(TempoAt(0), before);
  const int drawn = TempoAt(1536);
  EXPECT_NEAR(drawn, 60, 1);
  midi::CMidPointCurve tempo;
  Track(0).CollectControllerCurve(midi::kCurveTempo, 0, tempo);
  ASSERT_GE(tempo.Count(), 1u);
  EXPECT_EQ(tempo.Point(tempo.Count() - 1).time % 24, 0);  // on the snap grid
  // The window shows what the song now holds.
  EXPECT_EQ(view->Window().points.ValueAt(1536, 0), drawn);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(TempoAt(1536), before);
  test::Paint(view);
  EXPECT_EQ(view->Window().points.ValueAt(1536, 0), view->Window().points.ValueAt(0, 0));
}

// A click where the curve already has the clicked value changes no event:
// the song is left as it was, unmodified and with nothing to undo.
TEST_F(ControllerViewTest, AClickThatChangesNoValueLeavesTheSongUnmodified) {
  Track(1).SetController(0, 0, 7, 100);
  Track(1).SetController(0, 768, 7, 60);
  doc->ctx.modified = false;
  const std::size_t records = doc->ctx.song.Undo().Count();
  Show(7);
  const QPoint at = At(384, 100);
  test::Mouse(view, QEvent::MouseButtonPress, at.x(), at.y());
  test::Mouse(view, QEvent::MouseButtonRelease, at.x(), at.y());
  EXPECT_FALSE(doc->ctx.modified);
  EXPECT_EQ(doc->ctx.song.Undo().Count(), records);
  midi::CMidPointCurve volume;
  Track(1).CollectControllerCurve(7, 0, volume);
  ASSERT_EQ(volume.Count(), 2u);
  EXPECT_EQ(volume.Point(1).time, 768);
}

// A click on the curve where it already is leaves the song as it was: no
// undo step and nothing to save.
TEST_F(ControllerViewTest, AClickOnTheCurveWhereItIsChangesNothing) {
  AddNote(Track(1), 0, 96, 60, 40);
  for (const int item : {kShowTempo, kShowVelocity}) {
    Show(item);
    doc->ctx.modified = false;
    const std::size_t steps = doc->ctx.song.Undo().Count();
    const QPoint at = item == kShowTempo ? At(400, TempoAt(400)) : At(0, 40);
    test::Drag(view, at, at);
    EXPECT_FALSE(doc->ctx.modified) << item;
    EXPECT_EQ(doc->ctx.song.Undo().Count(), steps) << item << ": no undo step";
  }
}

// The bars are those of the view's channel: notes of the track's other
// channels (a format 0 song) keep their velocities and add no bars.
TEST_F(ControllerViewTest, VelocityBarsSetTheNotesVelocitiesOfTheViewsChannelOnly) {
  std::vector<midi::CMidNoteEvent*> notes;
  for (std::uint32_t t : {0u, 96u, 192u}) notes.push_back(AddNote(Track(1), t, 96, 60, 40));
  midi::CMidNoteEvent* other = AddNote(Track(1), 96, 96, 48, 20, 3);
  midi::CMidNoteEvent* otherAlone = AddNote(Track(1), 144, 24, 50, 20, 3);
  Show(kShowVelocity);
  ASSERT_EQ(view->Channel(), 0);
  const QPoint a = At(0, 100), b = At(192, 100);
  test::Drag(view, a, {b.x() + 2, b.y()});
  for (const midi::CMidNoteEvent* n : notes) EXPECT_NEAR(n->GetVelocity(), 100, 1);
  EXPECT_EQ(other->GetVelocity(), 20);
  EXPECT_EQ(otherAlone->GetVelocity(), 20);
  ASSERT_TRUE(doc->Undo());
  for (const midi::CMidNoteEvent* n : notes) EXPECT_EQ(n->GetVelocity(), 40);
}

TEST_F(ControllerViewTest, DraggingARulerTickScalesTheValues) {
  Show(kShowTempo);
  CGrCtWindow& w = view->Window();
  ASSERT_TRUE(w.ZoomValues(100, 4.0));
  test::Paint(view);
  const double span = w.ValueTop() - w.ValueBottom();
  const int bottom = w.Plot().bottom;
  // The tick nearest the middle, dragged half way down to the bottom.
  int tick = -1;
  for (int y : w.RulerTicks())
    if (tick < 0 || std::abs(y - bottom / 2) < std::abs(tick - bottom / 2)) tick = y;
  ASSERT_GT(bottom - tick, 10);
  const int origin = view->WindowOrigin().y;
  const int release = bottom - (bottom - tick) / 2;
  test::Drag(view, {5, origin + tick}, {5, origin + release});
  EXPECT_NEAR(w.ValueTop() - w.ValueBottom(), span * (bottom - tick) / (bottom - release), 0.01);
}

TEST_F(ControllerViewTest, Screenshot) {
  for (std::uint32_t t = 0; t < 1536; t += 96) AddNote(Track(1), t, 96, 60 + static_cast<int>(t / 96) % 12, 40);
  Track(1).SetController(0, 0, 7, 100);
  Show(7);
  test::Drag(view, At(0, 30), At(1344, 120), Qt::NoModifier);
  test::Paint(view);
  const char* dir = std::getenv("QV_SHOT_DIR");
  if (!dir) GTEST_SKIP() << "QV_SHOT_DIR not set";
  EXPECT_TRUE(view->GetWidget()->grab().save(QString(dir) + "/controller_view.png"));
}

}  // namespace
}  // namespace qv::midviews
