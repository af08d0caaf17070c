/*
 * Shows and edits one curve of a track, a controller, the velocities or the tempo, along the time
 * axis of a master view. ReloadCurve collects the track's events as points into a CGrCtWindow,
 * where the mouse edits them; when that window applies a modified curve, ApplyCurve writes the
 * points back. A new track, channel or item, and certain update hints, load the curve again.
 * Before painting, the horizontal layout is copied from the master so that both views show the
 * same stretch of time.
 */
#include "midi/views/controller_view.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "midi/model/mid_curve.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/views/view_rules.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

namespace qv::midviews {

namespace {

using qv::gdi::Rgb;

constexpr double kXLimit = 4294967295.0;
constexpr int kTempoMin = 30, kTempoMax = 200, kTempoDefault = 120;
constexpr int kValueMax = 127, kControllerDefault = 85;
constexpr double kValuePerStep = 100.0, kXPerStep = 100.0;
constexpr int kFirstController = 1, kLastController = 127;
constexpr int kComboListRows = 18;
constexpr int kTimePane = 1, kValuePane = 2;  // of the main frame's status bar

// Colour column 0 of the window: plot, curve, ruler pen (and spare), ruler
// background (and spare), plot, markers.
constexpr qv::gdi::ColorRef kPlotColour = Rgb(236, 236, 224), kCurveColour = Rgb(0, 0, 180);
constexpr qv::gdi::ColorRef kColours[kGrCtColourCount] = {kPlotColour,  kCurveColour,       Rgb(0, 0, 0),
                                                          Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 255, 255),
                                                          kPlotColour,  Rgb(127, 0, 0)};

// The update hints that may change the curve.
constexpr int kHintEventsFirst = 18, kHintEventsLast = 23, kHintSongChanged = 27, kHintCurveEdited = 29;

struct NamedController {
  int number;
  const char* name;
};
constexpr NamedController kNames[] = {
    {1, "Modulation"},
    {2, "Breath"},
    {4, "Foot"},
    {5, "Portamento"},
    {6, "Data Entry MSB"},
    {7, "Volume"},
    {8, "Balance"},
    {10, "Pan"},
    {11, "Expression"},
    {12, "Effect 1"},
    {13, "Effect 2"},
    {64, "Damper pedal"},
    {65, "Portamento On/Off"},
    {66, "Sostenuto"},
    {67, "Soft pedal"},
    {68, "Legato"},
    {69, "Hold 2"},
    {84, "Portamento"},
    {96, "Data inc"},
    {97, "Data dec"},
};
// These two runs get numbered names in ControllerItemText, so they have no rows in the table
// above.
constexpr int kSoundFirst = 70, kSoundLast = 79, kEffectsFirst = 91, kEffectsLast = 95;

// Translates the view's two special items into the model's curve kinds; controller numbers pass
// through unchanged.
int CurveKind(int item) {
  return item == kShowTempo ? midi::kCurveTempo : item == kShowVelocity ? midi::kCurveVelocity : item;
}

bool IsController(int item) { return item >= kFirstController && item <= kLastController; }

// The model's curve filled into the window as user points.
class WindowCurve : public midi::CMidCurve {
 public:
  explicit WindowCurve(CGrCtWindow& w) : m_window(w) {}
  std::size_t Count() const override { return m_window.points.Count(); }
  midi::MidCurvePoint Point(std::size_t i) const override {
    const midi::GrCtPoint p = m_window.points.GetPoint(static_cast<int>(i));
    return {static_cast<std::int64_t>(p.x), p.value};
  }
  // Looking up a value is not supported here: ReloadCurve hands this object over to be filled
  // through AddPoint.
  std::optional<int> GetValueAt(std::int64_t) const override { return std::nullopt; }
  void AddPoint(std::int64_t time, int value) override { m_window.AddPointAt(static_cast<double>(time), value); }

 private:
  CGrCtWindow& m_window;
};

}  // namespace

// The order fixes the combo's indexes, which RememberedIndex stores: velocity is 0, tempo 1 and
// controller c sits at c + 1, so controller 7 is at 8.
std::vector<int> ControllerItems() {
  std::vector<int> items{kShowVelocity, kShowTempo};
  for (int c = kFirstController; c <= kLastController; ++c) items.push_back(c);
  return items;
}

// Item 7 gives "  7 - Volume", 75 gives " 75 - Sound 6" and 92 gives " 92 - Effects 2". A
// controller without a name, such as 3, shows its number alone.
std::string ControllerItemText(int item) {
  if (item == kShowVelocity) return "VELOCITY";
  if (item == kShowTempo) return "TEMPO";
  char number[8];
  std::snprintf(number, sizeof number, "%3d", item);
  std::string name;
  for (const NamedController& n : kNames)
    if (n.number == item) name = n.name;
  if (item >= kSoundFirst && item <= kSoundLast) name = "Sound " + std::to_string(item - kSoundFirst + 1);
  if (item >= kEffectsFirst && item <= kEffectsLast) name = "Effects " + std::to_string(item - kEffectsFirst + 1);
  return name.empty() ? std::string(number) : std::string(number) + " - " + name;
}

// ---- the window ----

double CGrCtMidiWindow::SnapX(double x) const {
  midi::CMidDocContext* ctx = m_view.Ctx();
  // Adding a half before the cut rounds to the nearest tick: 95.6 becomes 96. Without a document
  // that tick is used unsnapped.
  const auto t = static_cast<std::int64_t>(x + 0.5);
  return static_cast<double>(ctx ? SnapTimeNearest(*ctx, t) : t);
}

void CGrCtMidiWindow::Apply() {
  CGrCtWindow::Apply();
  // An untouched curve ends here, so the track's events are not rewritten. The mark is cleared
  // after ApplyCurve has stored the change.
  if (!IsModified()) return;
  m_view.ApplyCurve();
  ClearModified();
}

void CGrCtMidiWindow::DrawBackground(CDC& dc, int x, int y) {
  CGrCtWindow::DrawBackground(dc, x, y);
  // The grid is added after the base class has drawn its background and before the curve goes on
  // top.
  m_view.DrawBehindCurve(dc);
}

// ---- the view ----

int& CGrCtView::RememberedIndex() {
  // The static is shared by the views of one run, so a new view starts with the item last picked
  // in the combo; at first that is index 0, the velocities.
  static int index = 0;
  return index;
}

CGrCtView::CGrCtView() {
  const std::vector<int> items = ControllerItems();
  const int index = RememberedIndex();
  if (index >= 0 && index < static_cast<int>(items.size())) m_selected = items[static_cast<std::size_t>(index)];
}
CGrCtView::~CGrCtView() = default;

int CGrCtView::OnCreate() {
  const int result = CMidView::OnCreate();
  QWidget* canvas = GetCanvas();
  if (!canvas) return result;
  CWnd* control =
      qv::ui::MakeControl(*this, canvas, static_cast<int>(CtrlKind::ComboDropList), kControllerComboId, "", 0);
  m_combo.reset(dynamic_cast<CComboBox*>(control));
  if (!m_combo) {
    // m_combo takes ownership of the control if it is a combo box. A control of another kind is
    // not held by it and has to be deleted here.
    delete control;
    return result;
  }
  for (int item : ControllerItems()) {
    const int index = m_combo->AddString(ControllerItemText(item));
    // The item number travels with the row, so OnCommand reads it back without parsing the text.
    m_combo->SetItemData(index, static_cast<std::uintptr_t>(item));
  }
  const std::vector<int> items = ControllerItems();
  m_combo->SetCurSel(static_cast<int>(std::find(items.begin(), items.end(), m_selected) - items.begin()));
  if (QWidget* w = m_combo->GetWidget()) {
    w->setMaximumHeight(kComboListRows * layout.axesWidth);
    w->show();
  }
  PositionControls();
  return result;
}

void CGrCtView::PositionControls() {
  if (m_combo)
    if (QWidget* w = m_combo->GetWidget()) w->setGeometry(0, 0, layout.keybWidth, layout.axesWidth);
  const qv::gdi::Rect c = ClientRect();
  // The combo fills the corner beside the time ruler, and the curve window gets the height below
  // that ruler, held at 0 when the view is shorter than it.
  m_window.Layout(c.Width(), std::max(c.Height() - layout.axesWidth, 0));
}

void CGrCtView::OnSize(UINT type, int cx, int cy) {
  CMidView::OnSize(type, cx, cy);
  PositionControls();
}

BOOL CGrCtView::OnCommand(WPARAM wParam, LPARAM lParam) {
  if ((wParam & 0xFFFF) == kControllerComboId) {
    if ((wParam >> 16) == CBN_SELCHANGE && m_combo) {
      const int index = m_combo->GetCurSel();
      // An index is remembered only once SelectController has accepted its item. Other notes from
      // the combo end here too, without going to the base class.
      if (index >= 0 && SelectController(static_cast<int>(m_combo->GetItemData(index)))) RememberedIndex() = index;
    }
    return TRUE;
  }
  return CMidView::OnCommand(wParam, lParam);
}

bool CGrCtView::SelectController(int item) {
  const std::vector<int> items = ControllerItems();
  const auto at = std::find(items.begin(), items.end(), item);
  // An unknown item leaves the selection and the curve as they were.
  if (at == items.end()) return false;
  m_selected = item;
  // Brings the combo into line when the item was chosen by code; after a user's pick it already
  // matches.
  if (m_combo && m_combo->GetCurSel() != static_cast<int>(at - items.begin()))
    m_combo->SetCurSel(static_cast<int>(at - items.begin()));
  ReloadCurve();
  return true;
}

// Gives -1 without a track or channel, which ReloadCurve, ApplyCurve and OnLButtonDown take as
// nothing to show or edit.
int CGrCtView::SelectedController() const {
  if (m_track == midi::kNoTrack || m_channel < 0) return -1;
  return m_selected;
}

void CGrCtView::SetChannel(int channel) {
  m_channel = std::clamp(channel, 0, 15);
  ReloadCurve();
}

void CGrCtView::SelectTrack(int t) {
  CMidView::SelectTrack(t);
  if (midi::CMidDocContext* ctx = Ctx()) {
    // The track counts channels from 1 and the view from 0, so a first channel of 10 is stored as
    // 9, and 0 stays 0. Without a track the old channel is kept.
    if (const midi::CMidTrack* track = t == midi::kNoTrack ? nullptr : ctx->song.GetTrack(t))
      m_channel = std::max(track->GetFirstChannel() - 1, 0);
  }
  ReloadCurve();
}

int CGrCtView::CurveTrack(int item) const {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return midi::kNoTrack;
  // Tempo is read from and written to the song's first track, whichever track is selected.
  return item == kShowTempo ? ctx->song.GetFirstTrackIndex() : m_track;
}

void CGrCtView::Configure(int item) {
  m_window.SetOptions(true, kValueRulerWidth, 0, 1.0);
  m_window.keepSpanOnResize = true;
  // Worked out before m_shown is overwritten. Going from one numbered controller to another keeps
  // the limits, scales and visible value range, so a scrolled plot stays where it was.
  const bool sameKind = IsController(m_shown) && IsController(item);
  m_shown = item;
  if (sameKind) return;
  const bool tempo = item == kShowTempo, velocity = item == kShowVelocity;
  m_window.defaultValue = tempo ? kTempoDefault : kControllerDefault;
  m_window.SetStyle(false, velocity, false, !velocity, false, tempo);
  // Tempo runs from 30 to 200 with 120 as its default; the other kinds run from 0 to 127 with 85.
  const int vMin = tempo ? kTempoMin : 0, vMax = tempo ? kTempoMax : kValueMax;
  m_window.SetLimits(0, kXLimit, vMin, vMax);
  m_window.SetValueScale(1, kValuePerStep, vMax);
  m_window.SetXScale(1, kXPerStep, 0);
  m_window.ResetValueRange();
  m_window.SetColours(0, kColours);
  m_window.SetColours(1, kColours);
}

void CGrCtView::ReloadCurve() {
  const int item = SelectedController();
  midi::CMidDocContext* ctx = Ctx();
  // A stroke in progress is left alone, since clearing the points now would take them away from
  // under the mouse.
  if (item < 0 || !ctx || m_window.Drawing()) return;
  midi::MidScopedDocument scope(*ctx);
  const midi::CMidTrack* track = ctx->song.GetTrack(CurveTrack(item));
  if (!track) return;
  Configure(item);
  m_window.points.Clear();
  // The default point goes in before the track's events, so the window is not left without a point
  // when the track has none of this kind.
  m_window.AddDefaultPoint();
  WindowCurve curve(m_window);
  track->CollectControllerCurve(CurveKind(item), m_channel, curve);
  // Points just loaded are not edits. Both marks are cleared, or the next Apply would write the
  // track's own curve back to it.
  m_window.points.modified = false;
  m_window.ClearModified();
  // A track or channel may be set before the window exists, and then there is nothing to repaint.
  if (IsWindow()) Invalidate();
}

// Copies the window's points into a model curve and hands it to the track that ReloadCurve reads
// from. Velocities go through a call of their own; tempo and controllers share one and are told
// apart by the curve kind.
void CGrCtView::ApplyCurve() {
  const int item = SelectedController();
  midi::CMidDocContext* ctx = Ctx();
  if (item < 0 || !ctx) return;
  midi::MidScopedDocument scope(*ctx);
  midi::CMidTrack* track = ctx->song.GetTrack(CurveTrack(item));
  if (!track) return;
  midi::CMidPointCurve curve;
  // Starting at -1 makes NextStoredPoint begin at the front; it moves the index on and fills in x
  // and value until it returns false.
  int index = -1, value = 0;
  std::int64_t x = 0;
  while (m_window.NextStoredPoint(index, x, value)) curve.AddPoint(x, value);
  if (item == kShowVelocity) track->ApplyVelocityCurve(curve, m_channel);
  else track->ApplyControllerCurve(curve, CurveKind(item), m_channel);
}

// Copies the horizontal mapping, the ruler sizes and the horizontal scroll state. The vertical
// side is left out because here it stands for values, which the curve window scrolls itself.
void CGrCtView::FollowMaster() {
  if (!master) return;
  layout.windXOrg = master->layout.windXOrg;
  layout.windXExt = master->layout.windXExt;
  layout.viewXOrg = master->layout.viewXOrg;
  layout.viewXExt = master->layout.viewXExt;
  layout.keybWidth = master->layout.keybWidth;
  layout.axesWidth = master->layout.axesWidth;
  hScroll = master->hScroll;
  horzShift = master->horzShift;
}

void CGrCtView::HorzScroll(unsigned code, std::int64_t pos) {
  if (!master) {
    CMidView::HorzScroll(code, pos);
    return;
  }
  // The master scrolls first and MasterMoved then copies the result. Copying before the scroll
  // would leave this view one step behind.
  master->HorzScroll(code, pos);
  master->Invalidate();
  MasterMoved();
}

void CGrCtView::MasterMoved() {
  FollowMaster();
  UpdateWindowRange();
  Invalidate();
}

void CGrCtView::UpdateWindowRange() {
  PrepareMapping();
  // The ruler sizes may just have come from the master, so the combo and the curve window are laid
  // out again before the time range is set.
  PositionControls();
  const qv::gdi::Rect c = ClientRect();
  // The range spans the times under the plot's left edge and the client's right edge, which ties a
  // pixel in the curve window to the same time as in the grid.
  m_window.SetXRange(layout.keybWidth, MidDC().PixelToX(layout.keybWidth), MidDC().PixelToX(c.right));
}

void CGrCtView::DrawBehindCurve(CDC& dc) {
  const qv::gdi::Rect c = ClientRect();
  // Clipping keeps the grid off the value ruler at the left and the time ruler at the top; the
  // clip is lifted again for the drawing that follows.
  dc.SetClipRect(qv::gdi::Rect{layout.keybWidth, layout.axesWidth, c.right, c.bottom});
  DrawGrid(dc, c);
  dc.SetClipRect(std::nullopt);
}

void CGrCtView::OnInitialUpdate() {
  CMidView::OnInitialUpdate();
  // Selecting the current track again picks up its first channel and loads the curve.
  SelectTrack(m_track);
}

void CGrCtView::SetupVertScroll() {
  const CGrCtWindow::ValueScroll s = m_window.GetValueScroll();
  // The scroll bar stands for the curve window's value range and is greyed when that window
  // reports nothing to scroll.
  vScroll = {s.min, s.max, s.pos};
  SyncScrollBars();
  if (auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget())) area->verticalScrollBar()->setEnabled(s.enabled);
}

void CGrCtView::VertScroll(unsigned code, std::int64_t pos) {
  // A scroll that changes nothing returns here, without touching the scroll bar or repainting.
  if (!m_window.ScrollValues(code, static_cast<int>(pos))) return;
  SetupVertScroll();
  Invalidate(FALSE);
}

void CGrCtView::ShowStatus(CPoint p) {
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  CStatusBar* bar = main ? main->GetMessageBar() : nullptr;
  const CPoint o = WindowOrigin();
  double x = 0;
  int value = 0;
  std::string time, shown;
  // Outside the plot both texts stay empty, which clears the panes instead of leaving the last
  // position standing.
  if (m_window.PixelToData(p.x - o.x, p.y - o.y, x, value)) {
    time = midi::MidFormatTime(static_cast<std::int64_t>(std::lround(x)));
    shown = std::to_string(value);
  }
  // The panes are written when a text differs from the last one shown, so small mouse moves on the
  // same time and value cost nothing.
  if (!bar || (time == m_statusTime && shown == m_statusValue)) return;
  m_statusTime = time;
  m_statusValue = shown;
  bar->SetPaneText(kTimePane, time);
  bar->SetPaneText(kValuePane, shown);
}

void CGrCtView::OnDraw(CDC* pdc) {
  midi::CMidDocContext* ctx = Ctx();
  if (!pdc || !ctx) return;
  if (IMidViewDocument* d = ViewDocument()) d->MakeViewDocumentCurrent();
  midi::MidScopedDocument scope(*ctx);
  // The master's layout has to be in place before the range is worked out, and the scroll bar
  // follows from the window's state after that; painting uses all three.
  FollowMaster();
  UpdateWindowRange();
  SetupVertScroll();
  CDC& dc = *pdc;
  const qv::gdi::Rect c = ClientRect();
  if (c.IsEmpty()) return;
  dc.SetClipRect(std::nullopt);
  dc.FillSolidRect({c.left, c.top, layout.keybWidth, layout.axesWidth}, kPlotColour);
  dc.SetClipRect(qv::gdi::Rect{layout.keybWidth, c.top, c.right, layout.axesWidth});
  DrawRuler(dc, c);
  dc.SetClipRect(std::nullopt);
  const CPoint origin = WindowOrigin();
  m_window.Paint(dc, origin.x, origin.y);
  if (cursorTime != kNoTime) {
    const int x = MidDC().XToPixel(cursorTime);
    // A cursor scrolled out to the left is skipped, as its line would cross the value ruler.
    if (x >= layout.keybWidth) dc.FillSolidRect({x, origin.y, x + 1, c.bottom}, kCurveColour);
  }
}

void CGrCtView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
  if (!IsWindow()) return;
  const bool curveChanged = hint == kHintTracksReloaded || hint == kHintSongChanged || hint == kHintCurveEdited ||
                            (hint >= kHintEventsFirst && hint <= kHintEventsLast);
  // The curve is loaded again before the base class handles the hint, so whatever that repaints
  // already shows the new points.
  if (curveChanged) ReloadCurve();
  CMidView::OnUpdate(sender, hint, hintObject);
}

void CGrCtView::SyncZoomCursor() {
  if (zoomMode) m_window.SetCursorKind(kGrCtCursorZoom);
  else if (m_window.CursorKind() == kGrCtCursorZoom) m_window.SetCursorKind(kGrCtCursorDraw);
}

void CGrCtView::OnLButtonDown(UINT flags, CPoint p) {
  const CPoint o = WindowOrigin();
  // A press on the time ruler or beside the combo lies above the curve window and is ignored.
  if (p.y < o.y) return;
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || SelectedController() < 0) return;
  midi::MidScopedDocument scope(*ctx);
  SyncZoomCursor();
  m_window.OnLButtonDown(p.x - o.x, p.y - o.y, (flags & MK_SHIFT) != 0);
  // With the mouse captured, a stroke goes on and gets its button release even when the pointer
  // leaves the view.
  if (m_window.Drawing()) SetCapture();
  Invalidate();
}

void CGrCtView::OnMouseMove(UINT flags, CPoint p) {
  const CPoint o = WindowOrigin();
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  midi::MidScopedDocument scope(*ctx);
  // Moves are passed on without a button down as well, while the repaint is kept for a stroke in
  // progress.
  m_window.OnMouseMove(p.x - o.x, p.y - o.y, (flags & MK_SHIFT) != 0);
  if (m_window.Drawing()) Invalidate();
  ShowStatus(p);
}

void CGrCtView::OnLButtonUp(UINT flags, CPoint p) {
  const CPoint o = WindowOrigin();
  midi::CMidDocContext* ctx = Ctx();
  // Released before the document check, so the mouse is not held when there is no document.
  if (GetCapture() == this) ReleaseCapture();
  if (!ctx) return;
  midi::MidScopedDocument scope(*ctx);
  m_window.OnLButtonUp(p.x - o.x, p.y - o.y, (flags & MK_SHIFT) != 0);
  Invalidate();
}

void CGrCtView::OnRButtonDown(UINT, CPoint p) {
  const CPoint o = WindowOrigin();
  SyncZoomCursor();
  m_window.OnRButtonDown(p.x - o.x, p.y - o.y);
  Invalidate();
}

BOOL CGrCtView::OnSetCursor(CWnd*, UINT, UINT) {
  switch (m_window.CursorKind()) {
    case kGrCtCursorSizeNS:
      ::SetCursor(LoadStandardCursor(IDC_SIZENS));
      return TRUE;
    case kGrCtCursorArrow:
      ::SetCursor(LoadStandardCursor(IDC_ARROW));
      return TRUE;
    // Drawing and zooming share the cross. Returning TRUE tells Windows that the cursor is set, so
    // no default shape replaces it.
    default:
      ::SetCursor(LoadStandardCursor(IDC_CROSS));
      return TRUE;
  }
}

}  // namespace qv::midviews
