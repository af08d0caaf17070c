/*
 * Lays controller windows over the staves of a score view and writes their curves back to the
 * score. CGrCtController keeps one window per key: as the page is drawn, ShowControllerAt makes,
 * moves or remakes them, and RepositionAll then shows those marked and hides the others. A
 * finished stroke runs CurveWindow::Apply, which writes the staff or the tempo curve and reloads
 * the windows concerned. Writing can reset the set from inside a window's own handler, so windows
 * given up are destroyed at once but their objects wait in m_retired. The functions at the top
 * keep the chosen display and its heights in the view settings block.
 */
#include "scoredoc/score_controllers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QWidget>

#include "notation/metrics/staff_access.h"
#include "platform/gdi/cdc.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "score/objects/object_services.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/store_services.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/velocity_curve.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {

namespace {

using qv::gdi::Rgb;

constexpr double kValuePerStep = 100.0, kXPerStep = 100.0;
constexpr int kMaxVelocity = 127;
// Cursor 3 walks the staves to read and write them; cursor 0 is moved only by a click, which makes
// the staff clicked the one being edited.
constexpr int kWalkCursor = 3, kEditCursor = 0;
constexpr UINT kWindowId = 65535;
// Two heights share one byte, tempo in the upper four bits and velocity in the lower four: 0x35 is
// tempo height 3 and velocity height 5.
constexpr int kHeightBits = 4;
constexpr qv::gdi::ColorRef kBlack = Rgb(0, 0, 0), kWhite = Rgb(255, 255, 255), kMarker = Rgb(127, 0, 0),
                            kBarline = Rgb(150, 150, 150);
constexpr int kMeasureFontHeight = 10;
// The notice that a drawn tempo point went to the barline or chord of its
// time.
constexpr int kMsgTitle = 57344, kMsgTempoPointMoved = 123, kMsgDoNotShowAgain = 124;

void NoticeMovedTempoPoint() {
  IObjectServices* services = ObjServices();
  // The notice appears only while its bit in the settings word is set; ticking the box clears that
  // bit and leaves the others as they are.
  if (services == nullptr || (services->ApplicationSettingsWord() & kTempoPointNotice) == 0) return;
  int checked = 0;
  services->CheckMessageBox(kMsgTitle, kMsgTempoPointMoved, kMsgDoNotShowAgain, static_cast<int>(MB_ICONINFORMATION),
                            checked);
  if (checked) services->SetApplicationSettingsWord(services->ApplicationSettingsWord() & ~kTempoPointNotice);
}

// Windows are destroyed inside a reset only once at a time: destroying one
// may reach the score, which may reset the set again.
thread_local bool t_resetting = false;

}  // namespace

// ---- The display byte ----

int ControllerDisplayByte() {
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  // A settings block too short to hold the byte reads as 0, and SetControllerDisplayByte then
  // stores nothing.
  return block.size() > kControllerByteOffset ? block[kControllerByteOffset] : 0;
}

void SetControllerDisplayByte(int byte) {
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  if (block.size() > kControllerByteOffset) block[kControllerByteOffset] = static_cast<std::uint8_t>(byte);
}

void ChooseControllerDisplay(int byte) {
  // Stored before the services are told, so that code reading the byte during that call finds the
  // new choice.
  SetControllerDisplayByte(byte);
  if (IObjectServices* services = ObjServices()) services->SetControllerDisplay(byte);
}

// The kind in the display byte decides which half is read or set, so the kind must be chosen
// before the height. Any other kind has height 0.
int ControllerHeight() {
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  if (block.size() <= kControllerHeightOffset) return 0;
  const int heights = block[kControllerHeightOffset];
  switch (ControllerDisplayByte() & kControllerKindMask) {
    case kControllerKindVelocity:
      return heights & kControllerModeMask;
    case kControllerKindTempo:
      return heights >> kHeightBits;
    default:
      return 0;
  }
}

void SetControllerHeight(int height) {
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  if (block.size() <= kControllerHeightOffset) return;
  // Clamped before it is packed, so that a large or negative height cannot spill into the half of
  // the other kind.
  height = std::clamp(height, 0, kMaxControllerHeight);
  std::uint8_t& heights = block[kControllerHeightOffset];
  switch (ControllerDisplayByte() & kControllerKindMask) {
    case kControllerKindVelocity:
      // The masks of the display byte serve here to keep the other kind's half of the height byte.
      heights = static_cast<std::uint8_t>((heights & kControllerKindMask) | height);
      break;
    case kControllerKindTempo:
      heights = static_cast<std::uint8_t>((heights & kControllerModeMask) | height << kHeightBits);
      break;
    default:
      break;
  }
}

// ---- One window ----

CGrCtScoreWindow::CGrCtScoreWindow(CGrCtController& set, int kind, std::uint32_t key, CScoreDocument* doc,
                                   CScoreView* view)
    : m_set(set), m_kind(kind), m_key(key), m_doc(doc), m_view(view) {
  Configure();
}

CGrCtScoreWindow::~CGrCtScoreWindow() {
  // The set may still hold this window as the active one, so it is told before the object goes.
  // Windows made only for a picture or a print have nothing to destroy.
  m_set.Forget(this);
  if (IsWindow()) DestroyWindow();
}

bool CGrCtScoreWindow::CreateOver(CScoreView& view, const CRect& client) {
  if (!CreateChild(&view, kWindowId, client, false)) return false;
  // Over the drawing area, not the scroll bars around it.
  QWidget* widget = GetWidget();
  // Qt hides a widget and moves it to (0, 0) when its parent changes, so the geometry is set
  // afterwards. The window stays hidden until RepositionAll shows it.
  widget->setParent(view.GetCanvas());
  widget->setGeometry(client.left, client.top, client.Width(), client.Height());
  SetWindowText(std::to_string(m_key));
  return true;
}

// Reads m_width and the points' startValue, so Load calls it after filling both.
void CGrCtScoreWindow::Configure() {
  const bool tempo = m_kind == kControllerKindTempo;
  const int vMin = tempo ? playback::kCurveTempoMin : 0, vMax = tempo ? playback::kCurveTempoMax : kMaxVelocity;
  // No ruler beside a staff: the plot is the whole window.
  m_curve.SetOptions(false, 0, 0, 1.0);
  // Tempo: steps, strokes add points and keep their value; velocity: bars
  // reshaped where they stand.
  m_curve.SetStyle(tempo, !tempo, true, tempo, true, tempo);
  // A system with no tempo point of its own plays at the tempo carried in.
  const int carried = m_curve.points.startValue;
  // A carried tempo outside the plot is moved to its nearest edge; with none carried, and for
  // velocity, the default is the lowest value.
  m_curve.defaultValue = tempo && carried > 0 ? std::clamp(carried, vMin, vMax) : vMin;
  m_curve.SetLimits(0, std::max(m_width, 1), vMin, vMax);
  m_curve.SetValueScale(1, kValuePerStep, vMax);
  m_curve.SetXScale(1, kXPerStep, 0);
  m_curve.ResetValueRange();
}

// Moves the given cursor to the staff named by the key. The reset makes the seeks start afresh,
// wherever the cursor stood before.
bool CGrCtScoreWindow::OpenPlace(ScoreStore* store, int cursor) const {
  const ControllerPlace p = Place();
  StoResetCursor(store, cursor);
  return StoSeekSection(store, cursor, p.section) && StoSeekPage(store, cursor, p.page) &&
         StoSeekSystem(store, cursor, p.system) && StoSeekStaff(store, cursor, p.staff) == kLevelStaff;
}

bool CGrCtScoreWindow::Load() {
  // A stroke in progress keeps its points, and true tells the caller that the window is still
  // good.
  if (m_curve.Drawing()) return true;
  m_map = {};
  m_width = 0;
  m_curve.points.Clear();
  if (m_doc == nullptr || !m_doc->HasScore()) return false;
  m_doc->Editor()->Activate();
  ScoreStore* store = m_doc->Store();
  const ControllerPlace p = Place();
  bool found = false;
  if (m_kind == kControllerKindTempo) {
    const playback::ScorePerformance& performance = m_doc->Playback().Performance();
    m_map = playback::PlayMapSystemTempo(store, performance, p.section, p.page, p.system);
    // A system without a tempo map gives false, and ShowControllerAt then makes no window for it.
    found = !m_map.Empty();
    if (found) {
      m_width = m_map.width;
      playback::PlaySystemTempoPoints(m_map, performance, m_curve.points);
    }
  } else if (m_kind == kControllerKindVelocity && OpenPlace(store, kWalkCursor)) {
    const Rect16 staff = GetRect(store->cursors[kWalkCursor].pStaff, layout::kStaffRect);
    m_width = std::max(staff.right - staff.left, 0);
    StaffVelocityPoints(notation::StaffRecordView(store, kWalkCursor), m_curve.points);
    m_curve.points.SetRanges(0, std::max(m_width, 1), 0, kMaxVelocity);
    StoResetCursor(store, kWalkCursor);
    found = true;
  }
  Configure();
  m_curve.ClearModified();
  // Pictures and prints load without a real window; their caller gives the size through Layout
  // afterwards.
  if (IsWindow()) {
    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    Invalidate(FALSE);
  }
  return found;
}

void CGrCtScoreWindow::Layout(int cx, int cy) {
  m_curve.Layout(cx, cy);
  // At least 1, so that a window without a staff still has an x range to scale by.
  m_curve.SetXRange(0, 0, std::max(m_width, 1));
}

// Returns the number of changes, 0 also for a tempo window or a staff that is not found. The
// performance and the other windows are left to the caller.
int CGrCtScoreWindow::WriteVelocities(ScoreStore* store, int cursor) {
  if (m_kind != kControllerKindVelocity || store == nullptr || !OpenPlace(store, cursor)) return 0;
  const int changed = ApplyStaffVelocities(notation::StaffRecordView(store, cursor), m_curve.points);
  StoResetCursor(store, cursor);
  return changed;
}

bool CGrCtScoreWindow::WriteTempo() {
  // The drawn points are placed in time through m_map, so both must come from the same Load;
  // without a map there is nothing to write.
  if (m_kind != kControllerKindTempo || m_doc == nullptr || !m_doc->HasScore() || m_map.Empty()) return false;
  const playback::ScoreTempoCurve held = playback::PlayReadTempoCurve(m_doc->Store());
  // A damaged curve gives way to the one drawn now.
  const midi::CGrCtTempoItems items = playback::PlayApplySystemTempoPoints(held.items, m_map, m_curve.points);
  const auto bytes = playback::PlayTempoCurveBytes(items);
  if (!bytes) {
    AfxMessageBox("The tempo curve cannot hold more points.", MB_OK | MB_ICONEXCLAMATION);
    // The stroke cannot be stored, so the window goes back to the curve in the score.
    Load();
    return false;
  }
  return m_doc->SetTempoCurve(*bytes) == StoreEditResult::kCommitted;
}

void CGrCtScoreWindow::CurveWindow::Apply() {
  // Where the clicked point stood, before the base work clears the selection.
  const int selected = SelectedPoint();
  // Kept as a pixel and not as an index: reloading replaces the points, and the same index may
  // then be another point.
  int clickedPx = 0;
  if (selected >= 0) {
    const midi::GrCtPoint p = points.GetPoint(selected);
    int py = 0;
    DataToPixel(p.x, p.value, clickedPx, py);
  }
  midviews::CGrCtWindow::Apply();
  if (!IsModified()) return;
  CGrCtScoreWindow& w = m_owner;
  // Cleared first: the edit may reset the set, which applies what is
  // still modified.
  ClearModified();
  if (w.m_doc == nullptr || !w.m_doc->HasScore()) return;
  if (w.m_kind == kControllerKindTempo) {
    // The points as the score now holds them (a drawn point lands on the
    // barline or chord of its time).
    const bool written = w.WriteTempo();
    // Loaded directly as well, because a reset during the write takes this window out of the set,
    // where ReloadAll would miss it.
    if (written) w.Load();
    // All windows, not just those of this system, since later systems may take over another tempo
    // from this one.
    w.m_set.ReloadAll();
    // The user is told when the point clicked is no longer where it was.
    if (written && selected >= 0 && PointNearPixel(clickedPx) < 0) NoticeMovedTempoPoint();
    return;
  }
  notation::CScoreEditor& editor = *w.m_doc->Editor();
  ScoreStore* store = editor.GetStore();
  // One bracket for the whole stroke, so that reshaping several bars is a single edit.
  editor.BeginEdit(kEditWholeStore);
  const int changed = w.WriteVelocities(store, kWalkCursor);
  if (PerformanceLink* link = changed ? StoPerformanceLink() : nullptr) {
    const ControllerPlace p = w.Place();
    link->UpdateMidiForStaff(store, p.section, p.page, p.system, p.staff);
  }
  editor.EndEdit(changed > 0);
  if (changed) w.m_doc->NoteEdit();
  // The windows of this staff in the other views show the new values.
  w.m_set.RefreshStaff(w.m_key & kControllerPlaceMask);
}

// Three backgrounds: a filled plot, with barlines for tempo; nothing, when the page is already
// there in the target; or a white ground with the page copied onto it.
void CGrCtScoreWindow::CurveWindow::DrawBackground(CDC& dc, int x, int y) {
  CGrCtScoreWindow& w = m_owner;
  if (!w.lineView) {
    midviews::CGrCtWindow::DrawBackground(dc, x, y);
    if (w.m_kind == kControllerKindTempo) w.DrawBarlines(dc, x, y);
    return;
  }
  // The staff's own notation behind the curve: the page beneath, or a copy
  // of it in the window.
  if (w.m_overPage) return;
  // On screen the window covers the page, so the notation is drawn again from the part of the page
  // at viewRect. Without a view the ground stays white.
  const qv::gdi::Rect plot = Plot();
  dc.FillSolidRect({x, y, x + plot.right, y + plot.bottom}, kWhite);
  if (w.m_view != nullptr) {
    const ControllerPlace p = w.Place();
    w.m_view->DrawPageUnder(dc, {p.section, p.page}, w.viewRect, x, y);
  }
}

void CGrCtScoreWindow::DrawBarlines(CDC& dc, int x, int y) {
  // The system's barlines with the numbers of the measures they open.
  const qv::gdi::Rect plot = m_curve.Plot();
  qv::gdi::LogFont font;
  font.height = -kMeasureFontHeight;
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kBlack);
  const unsigned oldAlign = dc.SetTextAlign(qv::gdi::TA_LEFT | qv::gdi::TA_TOP);
  for (const auto& m : m_map.measures) {
    // The x comes from the first anchor at or after the start of the measure; a measure beyond the
    // last anchor gets no line.
    const auto at = std::find_if(m_map.anchors.begin(), m_map.anchors.end(),
                                 [&](const playback::SystemTempoMap::Anchor& a) { return a.time >= m.start; });
    if (at == m_map.anchors.end()) continue;
    int px = 0, py = 0;
    m_curve.DataToPixel(at->x, playback::kCurveTempoMin, px, py);
    dc.FillSolidRect(qv::gdi::Rect{x + px, y + plot.top, x + px + 1, y + plot.bottom}, kBarline);
    // The number needs room: a plot 20 pixels high shows the line alone, one of 21 shows both.
    if (plot.Height() > 2 * kMeasureFontHeight) dc.TextOut(x + px + 2, y + plot.top + 1, std::to_string(m.number));
  }
  dc.SetTextAlign(oldAlign);
  dc.SelectFont(oldFont);
}

void CGrCtScoreWindow::PaintInto(CDC& dc, int x, int y, bool overPage) {
  // Carries the argument through Paint to DrawBackground, which cannot be given it directly; it
  // holds only for this one paint.
  m_overPage = overPage;
  m_curve.Paint(dc, x, y);
  m_overPage = false;
}

void CGrCtScoreWindow::OnPaint() {
  CPaintDC dc(this);
  PaintInto(dc, 0, 0, false);
}

void CGrCtScoreWindow::OnSize(UINT, int cx, int cy) { Layout(cx, cy); }

void CGrCtScoreWindow::OnLButtonDown(UINT flags, CPoint p) {
  // Attach frees retired windows only when no handler is counted as running, so this object
  // outlives a reset that happens during the call.
  const CGrCtController::HandlerScope scope(m_set);
  if (m_width <= 0) return;
  m_set.SetActiveWindow(this);
  // The staff becomes the editing cursor's.
  if (m_doc != nullptr && m_doc->HasScore()) {
    m_doc->Editor()->Activate();
    // Moves the editing cursor itself, unlike reading and writing, which walk with cursor 3.
    OpenPlace(m_doc->Store(), kEditCursor);
  }
  m_curve.OnLButtonDown(p.x, p.y, (flags & MK_SHIFT) != 0);
  if (m_curve.Drawing()) SetCapture();
  Invalidate(FALSE);
}

void CGrCtScoreWindow::OnMouseMove(UINT flags, CPoint p) {
  const CGrCtController::HandlerScope scope(m_set);
  m_curve.OnMouseMove(p.x, p.y, (flags & MK_SHIFT) != 0);
  if (m_curve.Drawing()) Invalidate(FALSE);
  ShowPointer(p);
}

// An x of 411.6 with value 96 shows as "412,96"; leaving the plot gives an empty text, which
// clears the pane.
void CGrCtScoreWindow::ShowPointer(CPoint p) {
  // The place and value under the mouse, as the score view shows its own
  // pointer; nothing outside the plot.
  double x = 0;
  int value = 0;
  const std::string text = m_curve.PixelToData(p.x, p.y, x, value)
                               ? std::to_string(std::lround(x)) + "," + std::to_string(value)
                               : std::string();
  // Most small moves change nothing, so the status pane is written only when the text differs.
  if (text == m_pointerText) return;
  m_pointerText = text;
  ScoreShowStatusPane(kPointerStatusPane, text);
}

void CGrCtScoreWindow::OnLButtonUp(UINT flags, CPoint p) {
  const CGrCtController::HandlerScope scope(m_set);
  // Given back before the stroke is finished, since that can open a message box or destroy this
  // window.
  if (GetCapture() == this) ReleaseCapture();
  m_curve.OnLButtonUp(p.x, p.y, (flags & MK_SHIFT) != 0);
  // Writing the stroke may have reset the set and destroyed the window; the object is still there,
  // but there may be nothing left to repaint.
  if (IsWindow()) Invalidate(FALSE);
}

void CGrCtScoreWindow::OnRButtonDown(UINT, CPoint p) {
  const CGrCtController::HandlerScope scope(m_set);
  m_curve.OnRButtonDown(p.x, p.y);
  Invalidate(FALSE);
}

BOOL CGrCtScoreWindow::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(LoadStandardCursor(m_curve.CursorKind() == midviews::kGrCtCursorSizeNS  ? IDC_SIZENS
                                 : m_curve.CursorKind() == midviews::kGrCtCursorArrow ? IDC_ARROW
                                                                                      : IDC_CROSS));
  return TRUE;
}

// ---- The set ----

CGrCtController::CGrCtController() {
  plot[0] = Rgb(226, 228, 236);
  plot[1] = Rgb(244, 240, 206);
  curve[0] = curve[1] = Rgb(0, 0, 180);
  picturePlot = Rgb(236, 240, 252);
  pictureCurve = Rgb(120, 140, 230);
}

CGrCtController::~CGrCtController() {
  // Writes pending edits while the set is still whole. The retired windows are freed here and not
  // with the members, because their destructors call Forget on this set.
  Reset();
  m_retired.clear();
}

CGrCtController* CGrCtController::Of(CScoreDocument* doc) {
  if (doc == nullptr || !doc->HasScore()) return nullptr;
  // Null as well when the editor has no controllers or has some of another type.
  return dynamic_cast<CGrCtController*>(doc->Editor()->GetControllers());
}

// Kept for ApplyWindow, which writes through this access when there is no document with a score.
void CGrCtController::SetStave(CScoreAccess& access, bool) { m_access = &access; }

void CGrCtController::Attach(CScoreView* view, CScoreDocument* doc) {
  m_view = view;
  m_doc = doc;
  // Outside every window's handler: the windows given up go.
  if (view != nullptr && m_handlers == 0) m_retired.clear();
}

void CGrCtController::SetScrollOffset(int x, int y) {
  m_scrollX = x;
  m_scrollY = y;
}

void CGrCtController::SetMode(bool highlight) {
  if (highlight == m_highlight) return;
  m_highlight = highlight;
  // The highlight is part of each window's colours, so they are set again and the window
  // repainted.
  for (auto& [key, w] : m_windows) {
    SetColours(*w, false);
    if (w->IsWindow()) w->Invalidate(FALSE);
  }
}

void CGrCtController::SetKind(int mode, int kind) {
  if (mode == m_mode && kind == m_kind) return;
  // Comes first so that edits are written and the windows of the old kind go. The pictures go too:
  // they are kept by place alone and would otherwise show the old kind.
  Reset();
  m_mode = mode;
  m_kind = kind;
}

void CGrCtController::SetColours(CGrCtScoreWindow& window, bool picture) const {
  qv::gdi::ColorRef colours[2][midviews::kGrCtColourCount];
  for (int column = 0; column < 2; ++column) {
    const qv::gdi::ColorRef back = picture ? picturePlot : plot[column];
    const qv::gdi::ColorRef line = picture ? pictureCurve : curve[column];
    qv::gdi::ColorRef* c = colours[column];
    // Black first, so that the entries not named below have a defined colour.
    std::fill(c, c + midviews::kGrCtColourCount, kBlack);
    c[midviews::kGrCtMargin] = back;
    c[midviews::kGrCtPlotBack] = back;
    c[midviews::kGrCtRulerBack] = kWhite;
    c[midviews::kGrCtCurve] = line;
    c[midviews::kGrCtMarker] = picture ? line : kMarker;
    window.Curve().SetColours(column, colours[column]);
  }
  // A picture is drawn without the highlight, even for the staff whose window is active.
  window.Curve().SetActive(!picture && m_highlight && &window == m_active);
}

void CGrCtController::SetActiveWindow(CGrCtScoreWindow* window) {
  if (window == m_active) return;
  CGrCtScoreWindow* old = m_active;
  // Set before the colours, because SetColours compares each window with m_active. Both the old
  // and the new window need repainting, and either may be null.
  m_active = window;
  for (CGrCtScoreWindow* w : {old, window}) {
    if (w == nullptr) continue;
    SetColours(*w, false);
    if (w->IsWindow()) w->Invalidate(FALSE);
  }
}

void CGrCtController::Forget(CGrCtScoreWindow* window) {
  if (m_active == window) m_active = nullptr;
}

// The window disappears now, but its object may have a handler still running further up the stack,
// so it is only put aside until Attach or the destructor frees it.
void CGrCtController::Retire(std::unique_ptr<CGrCtScoreWindow> window) {
  if (!window) return;
  Forget(window.get());
  if (window->IsWindow()) window->DestroyWindow();
  m_retired.push_back(std::move(window));
}

int CGrCtController::Reset() {
  // A nested call returns 0 and leaves the work to the reset already under way.
  if (t_resetting) return 0;
  t_resetting = true;
  m_applied = false;
  m_pictures.clear();
  // Taken out of the member first: writing an edit can lead back into the set, which then finds no
  // windows instead of a map being walked.
  auto windows = std::move(m_windows);
  m_windows.clear();
  for (auto& [key, w] : windows) {
    // Unwritten edits go to the score before their window is given up. The performance is not
    // updated for velocities here.
    ApplyWindow(*w, false, true);
    Retire(std::move(w));
  }
  m_active = nullptr;
  t_resetting = false;
  const bool applied = m_applied;
  m_applied = false;
  // Answers 1 when at least one window changed the score, gathered in m_applied by ApplyWindow.
  return applied ? 1 : 0;
}

// Only marks the windows. ShowControllerAt marks those still wanted, and RepositionAll then
// changes just the ones whose visibility differs, so a window that stays is not hidden and shown
// again.
void CGrCtController::HideAll() {
  for (auto& [key, w] : m_windows)
    if (w->GetParent() == m_view) w->shown = false;
}

void CGrCtController::RepositionAll() {
  for (auto& [key, w] : m_windows) {
    if (!w->IsWindow() || w->GetParent() != m_view) continue;
    const bool visible = w->IsWindowVisible() != 0;
    if (w->shown && !visible) w->ShowWindow(SW_SHOW);
    else if (!w->shown && visible) w->ShowWindow(SW_HIDE);
  }
}

void CGrCtController::ShowControllerAt(std::uint32_t key, const gdi::Rect& rect, CDC& dc, bool lineView) {
  if (m_view == nullptr || m_doc == nullptr || rect.IsEmpty()) return;
  if (m_kind != kControllerKindVelocity && m_kind != kControllerKindTempo) return;
  // From the drawing's coordinates to those of the canvas: a left edge of 300 with a scroll offset
  // of -120 puts the window at 180.
  const CRect client(rect.left + m_scrollX, rect.top + m_scrollY, rect.right + m_scrollX, rect.bottom + m_scrollY);
  bool wasActive = false;
  CGrCtScoreWindow* window = nullptr;
  if (auto it = m_windows.find(key); it != m_windows.end()) {
    CGrCtScoreWindow& w = *it->second;
    const QRect now = w.IsWindow() ? w.GetWidget()->geometry() : QRect();
    // The same size needs at most a move; the curve and its pending edits stay as they are.
    if (w.IsWindow() && now.width() == client.Width() && now.height() == client.Height()) {
      if (now.left() != client.left || now.top() != client.top) w.MoveWindow(client, FALSE);
      window = &w;
    } else {
      // A new size (a zoom): the window is made again, its edits kept.
      wasActive = m_active == &w;
      // Out of the map before its edits are written, since writing may reset the set and change
      // the map. The pending edits reach the score first, so the new window loads them from there.
      std::unique_ptr<CGrCtScoreWindow> old = std::move(it->second);
      m_windows.erase(it);
      ApplyWindow(*old, false, true);
      Retire(std::move(old));
    }
  }
  if (window == nullptr) {
    auto made = std::make_unique<CGrCtScoreWindow>(*this, m_kind, key, m_doc, m_view);
    // A place with nothing to show gets no window, and the next drawing tries again.
    if (!made->Load()) return;
    if (m_kind == kControllerKindVelocity) LinkWindow(*made);
    // Set before the window exists, because its first paint already needs to know the mode and the
    // part of the page behind it.
    made->viewRect = rect;
    made->lineView = lineView;
    if (!made->CreateOver(*m_view, client)) return;
    window = made.get();
    m_windows[key] = std::move(made);
    // Retiring the old window cleared m_active; the new one takes over the highlight before its
    // colours are set.
    if (wasActive) m_active = window;
    SetColours(*window, false);
  }
  if (window->lineView != lineView) window->Invalidate(FALSE);
  window->lineView = lineView;
  window->viewRect = rect;
  window->shown = true;
  // Printed pages carry the controller too; on screen the window covers it.
  if (dc.IsPrinting() && dc.RectVisible(rect)) window->PaintInto(dc, rect.left, rect.top, true);
}

void CGrCtController::DrawControllerPicture(std::uint32_t key, const gdi::Rect& rect, CDC& dc) {
  if (m_doc == nullptr || rect.IsEmpty() || !dc.RectVisible(rect)) return;
  if (m_kind != kControllerKindVelocity && m_kind != kControllerKindTempo) return;
  auto it = m_pictures.find(key);
  // The picture is kept by key and drawn again only when it is absent or its size has changed;
  // RefreshStaff and RefreshPage drop it when the score changes.
  if (it == m_pictures.end() || it->second.width() != rect.Width() || it->second.height() != rect.Height()) {
    CGrCtScoreWindow picture(*this, m_kind, key, m_doc, m_view);
    if (!picture.Load()) return;
    SetColours(picture, true);
    picture.Layout(rect.Width(), rect.Height());
    gdi::MemoryDC memory(rect.Width(), rect.Height());
    CDC target(memory);
    picture.PaintInto(target, 0, 0, false);
    // Kept without the notation, which is merged in on each call and so follows changes on the
    // page.
    it = m_pictures.insert_or_assign(key, memory.TakeBitmap()).first;
  }
  // Only a painter target can take an image; for any other the picture is left out.
  auto* painter = dynamic_cast<gdi::PainterDC*>(&dc.Target());
  if (painter == nullptr) return;
  // Under the notation: the page's ink stays dark over the picture.
  QImage merged = it->second.convertToFormat(QImage::Format_RGB32);
  if (m_view != nullptr) {
    gdi::MemoryDC page(rect.Width(), rect.Height());
    CDC pageDc(page);
    const ControllerPlace p = ControllerPlace::FromKey(key);
    if (m_view->DrawPageUnder(pageDc, {p.section, p.page}, rect, 0, 0)) {
      const QImage under = page.TakeBitmap().convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < merged.height() && y < under.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(merged.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(under.constScanLine(y));
        // A bitwise AND of the colours: white page leaves the picture as it is, black ink gives
        // black. Plot EC F0 FC under ink 00 00 00 becomes 00 00 00.
        for (int x = 0; x < merged.width() && x < under.width(); ++x) out[x] &= in[x];
      }
    }
  }
  painter->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), merged, 0, 0, gdi::SRCCOPY);
}

void CGrCtController::PrintControllerAt(std::uint32_t key, const gdi::Rect& rect, CDC& dc, int mode) {
  if (m_doc == nullptr || rect.IsEmpty()) return;
  // Taken from the display byte, not from m_kind, and loaded afresh from the score, so a print
  // shows only edits already written.
  const int kind = ControllerDisplayByte() & kControllerKindMask;
  if (kind != kControllerKindVelocity && kind != kControllerKindTempo) return;
  CGrCtScoreWindow printed(*this, kind, key, m_doc, m_view);
  if (!printed.Load()) return;
  // Background mode prints in the pale colours of the pictures. In modes other than filled the
  // plot stays open, and the notation already on the page shows through.
  SetColours(printed, mode == kControllerModeBackground);
  printed.lineView = mode != kControllerModeFilled;
  printed.Layout(rect.Width(), rect.Height());
  printed.PaintInto(dc, rect.left, rect.top, true);
}

bool CGrCtController::ApplyWindow(CGrCtScoreWindow& window, bool rerender, bool clear) {
  if (!window.Curve().IsModified()) return false;
  bool written = false;
  if (window.Kind() == kControllerKindVelocity) {
    // The document's editor comes first; the access from SetStave serves when there is no document
    // with a score.
    CScoreAccess* access = m_doc != nullptr && m_doc->HasScore() ? m_doc->Editor() : m_access;
    ScoreStore* store = access != nullptr ? access->GetStore() : nullptr;
    if (store != nullptr) {
      access->Activate();
      written = window.WriteVelocities(store, kWalkCursor) > 0;
      // Without rerender the score changes but the performance is not told; Reset and a remade
      // window ask for it that way.
      if (PerformanceLink* link = written && rerender ? StoPerformanceLink() : nullptr) {
        const ControllerPlace p = window.Place();
        link->UpdateMidiForStaff(store, p.section, p.page, p.system, p.staff);
      }
    }
  } else {
    // A tempo window is therefore unmodified afterwards whatever clear says; clear matters only
    // for velocity.
    window.Curve().ClearModified();
    written = window.WriteTempo();
  }
  m_applied = m_applied || written;
  // With clear false a velocity window stays modified, and the next pass writes it again.
  if (clear) window.Curve().ClearModified();
  return written;
}

int CGrCtController::ApplyAll(bool rerender, bool clear) {
  // Starts from false, so that the answer covers this pass alone.
  m_applied = false;
  for (auto& [key, w] : m_windows) ApplyWindow(*w, rerender, clear);
  const bool applied = m_applied;
  m_applied = false;
  return applied ? 1 : 0;
}

// The result of Load is not used: a window whose place is gone keeps an empty curve of width 0,
// which ignores clicks until the set is reset.
void CGrCtController::ReloadWindow(CGrCtScoreWindow& window) { window.Load(); }

void CGrCtController::ReloadAll() {
  for (auto& [key, w] : m_windows) ReloadWindow(*w);
}

void CGrCtController::RefreshStaff(std::uint32_t place) {
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    // The same staff can stand in up to four slots, 0 to 3. The slot goes above the bits of the
    // place, and a slot already in the argument is masked off.
    const std::uint32_t key = slot << kControllerSlotShift | (place & kControllerPlaceMask);
    if (CGrCtScoreWindow* w = WindowAt(key)) ReloadWindow(*w);
    m_pictures.erase(key);
  }
}

// Pictures are dropped, to be made again when next drawn, while windows are reloaded in place.
void CGrCtController::RefreshPage(int section, int page) {
  const auto onPage = [&](std::uint32_t key) {
    const ControllerPlace p = ControllerPlace::FromKey(key);
    return p.section == section && p.page == page;
  };
  std::erase_if(m_pictures, [&](const auto& entry) { return onPage(entry.first); });
  for (auto& [key, w] : m_windows)
    if (onPage(key)) ReloadWindow(*w);
}

// Joins the new window to the other velocity windows of the same staff, those whose keys differ
// only in the slot. Their points come from the first one found, after the window's own Load, and
// one copy is enough.
void CGrCtController::LinkWindow(CGrCtScoreWindow& window) {
  bool first = true;
  for (auto& [key, w] : m_windows) {
    if (w.get() == &window || w->Kind() != kControllerKindVelocity ||
        (key & kControllerPlaceMask) != (window.Key() & kControllerPlaceMask))
      continue;
    window.Curve().Link(w->Curve());
    // Edits not yet written show here too.
    if (first) window.Curve().points.CopyRescaled(w->Curve().points);
    first = false;
  }
}

CGrCtScoreWindow* CGrCtController::WindowAt(std::uint32_t key) const {
  const auto it = m_windows.find(key);
  return it != m_windows.end() ? it->second.get() : nullptr;
}

void InstallScoreControllers() {
  // The initialiser of a local static runs once, so calling this again installs nothing more. The
  // factory makes a new set for each request.
  static const bool installed = [] {
    ObjSetScoreControllersFactory(
        []() -> std::unique_ptr<IScoreControllers> { return std::make_unique<CGrCtController>(); });
    return true;
  }();
  (void)installed;
}

}  // namespace qv::scoredoc
