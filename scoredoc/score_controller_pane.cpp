/*
 * Shows, beneath a caption strip, the tempo curve of one system or the velocities of one staff,
 * and writes a drawn stroke back to the score. Reload reads the place of the editing cursor into
 * m_map, m_width and the curve's points, then lets Configure fit the limits to them. The mouse
 * handlers shift pane coordinates by WindowOrigin and pass them to m_window, whose Apply hands the
 * result to ApplyCurve or ApplyVelocities. After writing, both reload, so the pane shows what the
 * score holds and not what was drawn. SetDocument and SetKind only store their argument; the
 * change shows after the next Reload.
 */
#include "scoredoc/score_controller_pane.h"

#include <algorithm>

#include "notation/staff_access.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/store_services.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "scoredoc/velocity_curve.h"

namespace qv::scoredoc {

namespace {

using qv::gdi::Rgb;

constexpr double kValuePerStep = 100.0, kXPerStep = 100.0;
constexpr qv::gdi::ColorRef kPlot = Rgb(236, 236, 224), kCurve = Rgb(0, 0, 180), kBlack = Rgb(0, 0, 0),
                            kWhite = Rgb(255, 255, 255), kMarker = Rgb(127, 0, 0), kCaptionBack = Rgb(212, 208, 200),
                            kBarline = Rgb(150, 150, 150);
// Listed by position: the entries must follow the order of the kGrCt colour indexes, and an index
// left without an entry would be zero.
constexpr qv::gdi::ColorRef kColours[midviews::kGrCtColourCount] = {kPlot,  kCurve, kBlack, kBlack,
                                                                    kWhite, kWhite, kPlot,  kMarker};
constexpr int kCaptionFontHeight = 12, kMeasureFontHeight = 10, kTextInset = 4;
constexpr int kMaxVelocity = 127;
// Staves are walked with cursor 3, so that cursor 0, the editing cursor, stays where the user put
// it.
constexpr int kWalkCursor = 3;
constexpr int kEditWholeStore = 32;

}  // namespace

// No score has been read yet: m_width is 0, so the x limits become 0 to 1.
CScoreControllerPane::CScoreControllerPane() { Configure(); }

BOOL CScoreControllerPane::Create(CWnd* parent, UINT id) {
  return CreateChild(parent, id, CRect(0, 0, 0, kHeight), false);
}

// Depends on m_kind and m_width, so it must run again whenever either has changed; Reload calls it
// once the points are in.
void CScoreControllerPane::Configure() {
  const bool tempo = m_kind == ControllerKind::kTempo;
  const int vMin = tempo ? playback::kCurveTempoMin : 0, vMax = tempo ? playback::kCurveTempoMax : kMaxVelocity;
  m_window.SetOptions(false, kRulerWidth, 0, 1.0);
  // Tempo: steps, strokes add points and keep their value; velocity: bars
  // reshaped where they stand.
  m_window.SetStyle(tempo, !tempo, false, tempo, false, tempo);
  m_window.defaultValue = vMin;
  // A width of 0 is raised to 1, which keeps the x range from being empty when there is no staff
  // to show.
  m_window.SetLimits(0, std::max(m_width, 1), vMin, vMax);
  m_window.SetValueScale(1, kValuePerStep, vMax);
  m_window.SetXScale(1, kXPerStep, 0);
  m_window.ResetValueRange();
  m_window.SetColours(0, kColours);
  m_window.SetColours(1, kColours);
}

void CScoreControllerPane::Reload() {
  // During a stroke the points belong to the user; clearing them here would throw the stroke away.
  if (m_window.Drawing()) return;
  const bool tempo = m_kind == ControllerKind::kTempo;
  m_map = {};
  m_width = 0;
  m_window.points.Clear();
  m_caption = tempo ? "Tempo" : "Velocity";
  if (m_doc && m_doc->HasScore()) {
    ScoreStore* store = m_doc->Store();
    // A negative index counts as 0, so the place falls back to the first section, page, system or
    // staff. FollowCursor clamps in the same way.
    m_section = std::max(StoGetSectionIndex(store, 0), 0);
    m_page = std::max(StoGetPageIndex(store, 0), 0);
    m_system = std::max(StoGetSystemIndex(store, 0), 0);
    m_staff = std::max(StoGetStaffIndex(store, 0), 0);
    const playback::ScorePerformance& performance = m_doc->Playback().Performance();
    // Read for velocity as well, because DrawBackground takes the barlines of both kinds from the
    // map.
    m_map = playback::PlayMapSystemTempo(store, performance, m_section, m_page, m_system);
    // Indexes start at 0 and the caption counts from 1: page index 2 reads "page 3".
    m_caption += " of page " + std::to_string(m_page + 1) + ", system " + std::to_string(m_system + 1);
    if (tempo) {
      m_width = m_map.width;
      playback::PlaySystemTempoPoints(m_map, performance, m_window.points);
      if (!m_map.measures.empty())
        m_caption += ", measures " + std::to_string(m_map.measures.front().number) + "-" +
                     std::to_string(m_map.measures.back().number);
      if (playback::PlayReadTempoCurve(store).state == playback::TempoCurveState::kDamaged)
        m_caption += " (the stored curve is damaged and not played)";
    } else if (OpenStaff(store)) {
      // The plot is as wide as the staff: edges at 100 and 1300 give 1200. Reversed edges give 0,
      // which also turns off drawing in OnLButtonDown.
      const Rect16 staff = GetRect(store->cursors[kWalkCursor].pStaff, layout::kStaffRect);
      m_width = std::max(staff.right - staff.left, 0);
      StaffVelocityPoints(notation::StaffRecordView(store, kWalkCursor), m_window.points);
      m_window.points.SetRanges(0, std::max(m_width, 1), 0, kMaxVelocity);
      m_caption += ", staff " + std::to_string(m_staff + 1);
      StoResetCursor(store, kWalkCursor);
    }
  }
  Configure();
  // The points now match the score, so only a later stroke counts as something to write.
  m_window.ClearModified();
  CRect client;
  GetClientRect(&client);
  m_window.Layout(client.Width(), std::max(client.Height() - kCaptionHeight, 0));
  m_window.SetXRange(kRulerWidth, 0, std::max(m_width, 1));
  if (IsWindow()) Invalidate();
}

// Each seek starts from what the one before it found, and the first failure ends the chain.
// Success means that cursor 3 stands on the staff; the caller resets it after use.
bool CScoreControllerPane::OpenStaff(ScoreStore* store) const {
  StoResetCursor(store, kWalkCursor);
  return StoSeekSection(store, kWalkCursor, m_section) && StoSeekPage(store, kWalkCursor, m_page) &&
         StoSeekSystem(store, kWalkCursor, m_system) && StoSeekStaff(store, kWalkCursor, m_staff) == kLevelStaff;
}

bool CScoreControllerPane::ApplyVelocities() {
  if (!m_doc || !m_doc->HasScore()) return false;
  notation::CScoreEditor& editor = *m_doc->Editor();
  ScoreStore* store = editor.GetStore();
  // The bracket is closed on both paths, also when the staff is not found; EndEdit then gets
  // false.
  editor.BeginEdit(kEditWholeStore);
  int changed = 0;
  if (OpenStaff(store)) {
    changed = ApplyStaffVelocities(notation::StaffRecordView(store, kWalkCursor), m_window.points);
    // Only a real change reaches the performance, and only for this staff; without a link the
    // score alone is changed.
    if (PerformanceLink* link = changed ? StoPerformanceLink() : nullptr)
      link->UpdateMidiForStaff(store, m_section, m_page, m_system, m_staff);
  }
  StoResetCursor(store, kWalkCursor);
  editor.EndEdit(changed > 0);
  if (changed) {
    m_doc->NoteEdit();
    m_doc->UpdateAllViews(nullptr);
  }
  Reload();
  return changed > 0;
}

// A tempo curve belongs to the whole system, so moving between its staves reloads nothing; for
// velocity the staff counts too. Without the clamp an index of -1 would differ from the stored 0
// and reload on each call.
void CScoreControllerPane::FollowCursor() {
  if (!m_doc || !m_doc->HasScore()) return;
  ScoreStore* store = m_doc->Store();
  const bool velocity = m_kind == ControllerKind::kVelocity;
  if (std::max(StoGetSectionIndex(store, 0), 0) != m_section || std::max(StoGetPageIndex(store, 0), 0) != m_page ||
      std::max(StoGetSystemIndex(store, 0), 0) != m_system ||
      (velocity && std::max(StoGetStaffIndex(store, 0), 0) != m_staff))
    Reload();
}

bool CScoreControllerPane::ApplyCurve() {
  if (!m_doc || !m_doc->HasScore() || m_map.Empty()) return false;
  const playback::ScoreTempoCurve held = playback::PlayReadTempoCurve(m_doc->Store());
  // A damaged curve gives way to the one drawn now.
  const midi::CGrCtTempoItems items = playback::PlayApplySystemTempoPoints(held.items, m_map, m_window.points);
  // No bytes means that the curve does not fit its stored form; the stroke is dropped and Reload
  // brings back the score's curve.
  const auto bytes = playback::PlayTempoCurveBytes(items);
  if (!bytes) {
    AfxMessageBox("The tempo curve cannot hold more points.", MB_OK | MB_ICONEXCLAMATION);
    Reload();
    return false;
  }
  const bool changed = m_doc->SetTempoCurve(*bytes) == StoreEditResult::kCommitted;
  Reload();
  return changed;
}

void CScoreControllerPane::CurveWindow::Apply() {
  midviews::CGrCtWindow::Apply();
  // A click that left the points alone writes nothing. The flag is cleared at the end too, since
  // the writers can return early without reaching Reload.
  if (IsModified()) {
    if (m_pane.m_kind == ControllerKind::kTempo) m_pane.ApplyCurve();
    else m_pane.ApplyVelocities();
  }
  ClearModified();
}

void CScoreControllerPane::CurveWindow::DrawBackground(CDC& dc, int x, int y) {
  midviews::CGrCtWindow::DrawBackground(dc, x, y);
  // The system's barlines with the numbers of the measures they open.
  const qv::gdi::Rect plot = Plot();
  qv::gdi::LogFont font;
  font.height = -kMeasureFontHeight;
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kBlack);
  const unsigned oldAlign = dc.SetTextAlign(qv::gdi::TA_LEFT | qv::gdi::TA_TOP);
  const playback::SystemTempoMap& map = m_pane.m_map;
  // Only the x of the converted point is used; the value merely has to lie in the range of the
  // kind shown.
  const int bottom = m_pane.m_kind == ControllerKind::kTempo ? playback::kCurveTempoMin : 0;
  for (const auto& m : map.measures) {
    // A barline stands at the first anchor not earlier than its measure: with anchors at 0, 480
    // and 960, a measure starting at 900 is drawn at 960. A measure after the last anchor has no x
    // and is skipped.
    const auto at = std::find_if(map.anchors.begin(), map.anchors.end(),
                                 [&](const playback::SystemTempoMap::Anchor& a) { return a.time >= m.start; });
    if (at == map.anchors.end()) continue;
    int px = 0, py = 0;
    DataToPixel(at->x, bottom, px, py);
    dc.FillSolidRect(qv::gdi::Rect{x + px, y + plot.top, x + px + 1, y + plot.bottom}, kBarline);
    dc.TextOut(x + px + 2, y + plot.top + 1, std::to_string(m.number));
  }
  dc.SetTextAlign(oldAlign);
  dc.SelectFont(oldFont);
}

void CScoreControllerPane::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(qv::gdi::Rect{0, 0, client.Width(), kCaptionHeight}, kCaptionBack);
  qv::gdi::LogFont font;
  font.height = -kCaptionFontHeight;
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kBlack);
  // The text starts at (18 - 12) / 2 - 1 = 2 pixels from the top.
  dc.TextOut(kTextInset, (kCaptionHeight - kCaptionFontHeight) / 2 - 1, m_caption);
  dc.SelectFont(oldFont);
  const CPoint o = WindowOrigin();
  m_window.Paint(dc, o.x, o.y);
}

void CScoreControllerPane::OnSize(UINT, int cx, int cy) {
  // The caption takes its 18 pixels first: a pane 150 high leaves 132 for the curve, and one lower
  // than the caption leaves 0.
  m_window.Layout(cx, std::max(cy - kCaptionHeight, 0));
  m_window.SetXRange(kRulerWidth, 0, std::max(m_width, 1));
}

void CScoreControllerPane::OnLButtonDown(UINT flags, CPoint p) {
  const CPoint o = WindowOrigin();
  // Clicks on the caption do nothing, nor do clicks while no staff or system is shown.
  if (p.y < o.y || m_width <= 0) return;
  m_window.OnLButtonDown(p.x - o.x, p.y - o.y, (flags & MK_SHIFT) != 0);
  // With the capture, a stroke that leaves the pane still gets its moves and its release.
  if (m_window.Drawing()) SetCapture();
  Invalidate();
}

void CScoreControllerPane::OnMouseMove(UINT flags, CPoint p) {
  const CPoint o = WindowOrigin();
  m_window.OnMouseMove(p.x - o.x, p.y - o.y, (flags & MK_SHIFT) != 0);
  if (m_window.Drawing()) Invalidate();
}

void CScoreControllerPane::OnLButtonUp(UINT flags, CPoint p) {
  const CPoint o = WindowOrigin();
  // Released first, because finishing the stroke can write the score and open a message box.
  if (GetCapture() == this) ReleaseCapture();
  m_window.OnLButtonUp(p.x - o.x, p.y - o.y, (flags & MK_SHIFT) != 0);
  Invalidate();
}

void CScoreControllerPane::OnRButtonDown(UINT, CPoint p) {
  const CPoint o = WindowOrigin();
  m_window.OnRButtonDown(p.x - o.x, p.y - o.y);
  Invalidate();
}

BOOL CScoreControllerPane::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(LoadStandardCursor(m_window.CursorKind() == midviews::kGrCtCursorSizeNS  ? IDC_SIZENS
                                 : m_window.CursorKind() == midviews::kGrCtCursorArrow ? IDC_ARROW
                                                                                       : IDC_CROSS));
  // TRUE tells Windows that the cursor is set, so the default one does not replace it.
  return TRUE;
}

}  // namespace qv::scoredoc
