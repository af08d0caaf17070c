/*
 * Carries a pointer gesture over the score from press to release: scrolling, banding, or dragging
 * objects, chords, notes and layout lines. A Start function makes the gesture; the starts that
 * must find something to drag give null when nothing takes the press. Page gestures share one
 * path: Move and Release get the editor from the view, Move also turns the window point into a
 * page point, and they hand over to the Track and End of the gesture. Drag state lives in the
 * gesture between calls, except the band's rectangle, which the view's tracker holds. Changes go
 * back to the view as repaints and noted edits.
 */
#include "scoredoc/score_view_gestures.h"

#include <algorithm>
#include <initializer_list>

#include "notation/edit/drag_families.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_metrics.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {

constexpr int kEditCursor = 0;
constexpr int kAnyVoice = 4;
// With Ctrl, a band narrower or lower than this adds to the selection.
constexpr int kSmallBand = 8;
// Below the lyrics a lyric-line move repaints.
constexpr int kLyricMargin = 40;
// A band out of the window scrolls this far (pixels) each tick.
constexpr int kAutoScrollStep = 16;

gdi::Rect Inflated(gdi::Rect r, int dx, int dy) {
  r.Inflate(dx, dy);
  return r;
}

// The band selects what it covers; with Ctrl a thin one adds to the selection.
void SelectBand(GestureView& view, notation::CScoreDocEditor& editor, const PageKey& key, gdi::Rect band, UINT flags) {
  // The band must come in normalized: one dragged left would have a negative width and pass as
  // thin. With Ctrl, a band 5 wide and 200 high adds to the selection, while one 8 by 8 replaces
  // it.
  const bool keep = (flags & MK_CONTROL) && (band.Width() < kSmallBand || band.Height() < kSmallBand);
  editor.SelectInRect(kEditCursor, band, !keep, kAnyVoice);
  // An empty band, as from a plain click, has still gone through the selection above; it only has
  // no area to repaint.
  if (!band.IsEmpty()) view.NoteChange(key, band);
}

}  // namespace

// Works on a copy, so the tracker's own rectangle keeps its press corner and moving corner apart
// while the drag goes on.
gdi::Rect NormalizedRect(gdi::Rect r) {
  r.Normalize();
  return r;
}

// ---- The hand ----

std::unique_ptr<ScoreGesture> HandGesture::Start(GestureView& view, CPoint point) {
  view.RefreshCursor(true);
  return std::unique_ptr<ScoreGesture>(new HandGesture(point));
}

void HandGesture::Move(GestureView& view, UINT, CPoint point) {
  const CPoint scroll = view.ScrollOrigin();
  // The origin moves against the pointer: with the scroll at 100, a move from 200 to 230 scrolls
  // to 70. Only the lower limit of 0 is kept here.
  view.ScrollTo({std::max(0, scroll.x - (point.x - m_last.x)), std::max(0, scroll.y - (point.y - m_last.y))});
  // Updated even when the scroll stopped at 0, so the page follows at once when the pointer turns
  // back.
  m_last = point;
}

void HandGesture::Release(GestureView& view, UINT, CPoint) { view.RefreshCursor(false); }

// ---- Gestures on the page ----

void PageGesture::Move(GestureView& view, UINT flags, CPoint point) {
  notation::CScoreDocEditor* editor = view.GestureEditor();
  if (editor == nullptr) return;
  PageKey key;
  gdi::Point p;
  // A point that gives no page position drops the move before the editor is activated.
  if (!view.ClientToPage(point, key, p)) return;
  editor->Activate();
  Track(view, *editor, flags, point, p);
}

// The point isn't converted here, so End also runs for a release off the page; a gesture that
// needs the page point converts it itself.
void PageGesture::Release(GestureView& view, UINT flags, CPoint point) {
  if (notation::CScoreDocEditor* editor = view.GestureEditor()) End(view, *editor, flags, point);
}

// ---- The rubber band ----

std::unique_ptr<ScoreGesture> BandGesture::Start(GestureView& view, const PageKey& key, gdi::Point p, int style) {
  // A new rectangle at the press, its far corner following the pointer.
  view.BandTracker().BeginTrack(p.x, p.y, nullptr, kTrackNone, 0);
  return std::unique_ptr<ScoreGesture>(new BandGesture(key, style));
}

void BandGesture::Track(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point, gdi::Point p) {
  SelectionTracker& tracker = view.BandTracker();
  // Copied before TrackTo changes the rectangle, so that a shrinking band also has its old frame
  // repainted.
  const gdi::Rect old = NormalizedRect(tracker.Rect());
  tracker.TrackTo(p.x, p.y);
  const gdi::Rect& band = tracker.Rect();
  view.ShowStatus(kSizeStatusPane, ScoreBandStatusText(band));
  // Outside the window the band scrolls the view on.
  m_pointer = point;
  // Tick gets no pointer position, so it works from the one stored here.
  const CSize client = view.ClientSize();
  const bool outside = point.x < 0 || point.y < 0 || point.x >= client.cx || point.y >= client.cy;
  // The timer is switched only on crossing the window's edge, not at every move. In a window 800
  // wide, x = 799 is inside and x = 800 is outside.
  if (outside != m_autoScroll) {
    m_autoScroll = outside;
    view.SetAutoScroll(outside);
  }
  // Live selection comes first; the trill's stems are looked at only without that style bit.
  if (m_style & kTrackLiveSelect) SelectBand(view, editor, m_key, NormalizedRect(band), flags);
  else if (TrillInChangeMode()) SelectUnderTrill(view, editor, NormalizedRect(band));
  view.RepaintPageRect(m_key, Inflated(notation::NotaJoinRects(old, NormalizedRect(band)), 2, 2));
}

bool BandGesture::TrillInChangeMode() {
  const notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  return palettes.Has(notation::edit_mode::kChange) && palettes.IsPressedAndEnabled(notation::palette::kTrill);
}

void BandGesture::SelectUnderTrill(GestureView& view, notation::CScoreDocEditor& editor, const gdi::Rect& band) {
  // The stems the trill will cover show selected as the band grows.
  constexpr int kBelowSystem = 50;
  editor.Activate();
  editor.SelectStemsUnderTrill(kEditCursor, band);
  gdi::Rect system{};
  // Without a system rectangle the stems stay selected, but nothing is repainted here.
  if (!editor.GetSystemRect(kEditCursor, &system)) return;
  system.bottom += kBelowSystem;
  view.RepaintPageRect(m_key, system);
}

// Scrolls one step on each axis where the pointer is outside, then stretches the band to match.
// The selection isn't updated here; that waits for the next move or the release.
bool BandGesture::Tick(GestureView& view) {
  const CSize client = view.ClientSize(), total = view.ScrollSize();
  const CPoint scroll = view.ScrollOrigin();
  const auto step = [](int at, int size) { return at < 0 ? -kAutoScrollStep : at >= size ? kAutoScrollStep : 0; };
  // A page smaller than the window gives a limit of 0, not a negative one, which std::clamp could
  // not take as its upper bound.
  const int maxX = std::max(0, static_cast<int>(total.cx - client.cx)),
            maxY = std::max(0, static_cast<int>(total.cy - client.cy));
  // With the scroll at 95 and a limit of 100, a pointer past the right edge asks for 111 and gets
  // 100; the next tick then finds nothing left to scroll.
  const CPoint to{std::clamp(scroll.x + step(m_pointer.x, client.cx), 0, maxX),
                  std::clamp(scroll.y + step(m_pointer.y, client.cy), 0, maxY)};
  if (to == scroll) {
    // Cleared together with the false result, so a later move outside the window can start the
    // timer again.
    m_autoScroll = false;
    return false;
  }
  view.ScrollTo(to);
  // The band's corner stays under the pointer, which stays put.
  PageKey key;
  gdi::Point p;
  // Converted after the scroll, because the same window point now lies over another part of the
  // page.
  if (view.ClientToPage(m_pointer, key, p)) {
    SelectionTracker& tracker = view.BandTracker();
    const gdi::Rect old = NormalizedRect(tracker.Rect());
    tracker.TrackTo(p.x, p.y);
    const gdi::Rect frame = notation::NotaJoinRects(old, NormalizedRect(tracker.Rect()));
    view.RepaintPageRect(m_key, Inflated(frame, 2, 2));
  }
  return true;
}

void BandGesture::End(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point) {
  if (m_autoScroll) view.SetAutoScroll(false);
  SelectionTracker& tracker = view.BandTracker();
  PageKey key;
  gdi::Point p;
  // If the release has no page point, the band ends at its last tracked corner.
  if (view.ClientToPage(point, key, p)) tracker.TrackTo(p.x, p.y);
  // A copy, since the tracker's rectangle may be cleared below. It keeps the drag's direction for
  // the symbol: pressed at x = 100 and released at 40, its left is 100 and its right 40, while the
  // covered one runs from 40 to 100.
  const gdi::Rect dragged = tracker.Rect();
  const gdi::Rect covered = NormalizedRect(dragged);
  tracker.EndTrack(false);
  if (!(m_style & kTrackKeepArea)) tracker.Rect() = {};
  if (m_style & kTrackInsertOverBand) view.ApplySymbolAt(m_key, dragged);
  // Runs after the insertion, so it selects in the score as the symbol left it. A live selection
  // is made once more to take in the release point.
  if (m_style & (kTrackSelectAtEnd | kTrackLiveSelect)) SelectBand(view, editor, m_key, covered, flags);
  view.RepaintPageRect(m_key, Inflated(covered, 2, 2));
}

// ---- A grabbed object ----

std::unique_ptr<ScoreGesture> ShapeGesture::Start(GestureView& view, notation::CScoreDocEditor& editor,
                                                  const PageKey& key, gdi::Point p) {
  const ScaleFactor scale = view.ViewScale();
  gdi::Rect grabbed;
  if (!editor.GrabObjectAt(p.x, p.y, &grabbed, &scale)) return nullptr;
  // Widened before the gesture is built, so the area it collects starts with the object's first
  // place and its handles.
  grabbed.Inflate(kGrabMarginX, kGrabMarginY);
  view.NoteChange(key, grabbed);
  return std::unique_ptr<ScoreGesture>(new ShapeGesture(key, grabbed));
}

void ShapeGesture::Track(GestureView& view, notation::CScoreDocEditor& editor, UINT, CPoint, gdi::Point p) {
  notation::StaffMetrics metrics;
  editor.LoadStaffMetrics(kEditCursor, nullptr, metrics);
  gdi::Rect moved;
  if (!editor.TrackDrag(p.x, p.y, &moved, metrics)) return;
  moved.Inflate(kGrabMarginX, kGrabMarginY);
  // The area only grows; End repaints all of it together with the place of the drop.
  m_repaint = notation::NotaJoinRects(m_repaint, moved);
  view.NoteChange(m_key, moved);
}

void ShapeGesture::End(GestureView& view, notation::CScoreDocEditor& editor, UINT, CPoint) {
  const ScaleFactor scale = view.ViewScale();
  gdi::Rect dropped;
  // A refused drop notes neither an edit nor a change.
  if (!editor.DropGrabbedObject(&dropped, false, &scale)) return;
  view.NoteScoreEdit();
  view.NoteChange(m_key, notation::NotaJoinRects(m_repaint, NormalizedRect(dropped)));
}

// ---- The marked chords ----

std::unique_ptr<ScoreGesture> ChordMoveGesture::Start(notation::CScoreDocEditor& editor, const PageKey& key,
                                                      gdi::Point p) {
  // Only in a system holding a selection.
  constexpr std::uint8_t kHoldsMarks = 0x40;
  const std::uint8_t* system = editor.GetSystemBlock(kEditCursor);
  // The flag is tested before the mover begins, so a system without marks never starts a move.
  if (system == nullptr || !(system[0] & kHoldsMarks)) return nullptr;
  std::unique_ptr<ChordMoveGesture> gesture(new ChordMoveGesture(key));
  if (!gesture->m_mover.Begin(editor, p.x, p.y)) return nullptr;
  return gesture;
}

void ChordMoveGesture::Track(GestureView& view, notation::CScoreDocEditor&, UINT, CPoint, gdi::Point p) {
  gdi::Rect moved;
  // Only the horizontal position is passed on, so moving up or down has no effect on the chords.
  if (m_mover.Track(p.x, &moved)) view.NoteChange(m_key, Inflated(moved, kGrabMarginX, kGrabMarginY));
}

void ChordMoveGesture::End(GestureView& view, notation::CScoreDocEditor&, UINT, CPoint) {
  gdi::Rect area;
  if (!m_mover.End(&area)) return;
  view.NoteScoreEdit();
  view.NoteChange(m_key, Inflated(area, kGrabMarginX, kGrabMarginY));
}

// ---- Notes and rests ----

std::unique_ptr<ScoreGesture> NoteDragGesture::Start(notation::CScoreDocEditor& editor, const PageKey& key,
                                                     gdi::Point p) {
  std::unique_ptr<NoteDragGesture> gesture(new NoteDragGesture(key));
  if (!gesture->m_drag.Begin(editor, p.x, p.y)) return nullptr;
  return gesture;
}

void NoteDragGesture::Track(GestureView& view, notation::CScoreDocEditor&, UINT, CPoint, gdi::Point p) {
  if (m_drag.Track(p.x, p.y)) view.NoteChange(m_key, m_drag.Repaint());
}

void NoteDragGesture::End(GestureView& view, notation::CScoreDocEditor&, UINT, CPoint point) {
  const gdi::Point press = m_drag.PressPoint();
  const int ended = m_drag.End();
  PageKey key;
  // Starts at the press, so a failed conversion that leaves it alone gives a rectangle without
  // size there.
  gdi::Point p{press};
  view.ClientToPage(point, key, p);
  view.NoteChange(m_key, m_drag.Repaint());
  // The repaint above is unconditional, but an edit is noted here only for a changed drag whose
  // End gave 1 or less, and before the palette action runs.
  if (m_drag.Changed() && ended <= 1) view.NoteScoreEdit();
  // A single note or rest: the palette action from the press to here.
  if (ended == 1) view.ApplySymbolAt(m_key, {press.x, press.y, p.x, p.y});
}

// ---- Layout lines and placed words ----

std::unique_ptr<ScoreGesture> LayoutGesture::StartLine(notation::CScoreDocEditor& editor, const PageKey& key,
                                                       gdi::Point p) {
  std::unique_ptr<LayoutGesture> gesture(new LayoutGesture(key));
  // The header is tried only when the lyric line refuses the press, so at most one of the two
  // drags begins.
  if (!gesture->m_lyric.Begin(editor, p.x, p.y) && !gesture->m_header.Begin(editor, p.x, p.y)) return nullptr;
  return gesture;
}

std::unique_ptr<ScoreGesture> LayoutGesture::StartRecord(notation::CScoreDocEditor& editor, const PageKey& key,
                                                         gdi::Point p) {
  std::unique_ptr<LayoutGesture> gesture(new LayoutGesture(key));
  if (!gesture->m_chordSymbol.Begin(editor, p.x, p.y) && !gesture->m_text.Begin(editor, p.x, p.y)) return nullptr;
  return gesture;
}

void LayoutGesture::Track(GestureView& view, notation::CScoreDocEditor& editor, UINT, CPoint, gdi::Point p) {
  if (m_header.Active()) {
    gdi::Rect area;
    if (m_header.Track(p.x, p.y, &area)) view.NoteChange(m_key, area);
    return;
  }
  if (m_lyric.Active()) {
    // Read before Track moves the line, as the old position is needed for the repaint.
    const int before = m_lyric.Position();
    if (!m_lyric.Track(p.x, p.y)) return;
    // The staff down past the lower of the old and new lyric lines.
    gdi::Rect staff;
    editor.GetStaffRect(kEditCursor, &staff);
    // With the line going from 60 up to 45 and a block height of 20, this gives 80, so the repaint
    // ends 120 below the staff's top and covers the old lyrics too.
    const int lower = std::max(before, m_lyric.Position()) + editor.LyricBlockHeight(kEditCursor);
    view.NoteChange(
        m_key, {staff.left - kLyricMargin, staff.top, staff.right + kLyricMargin, staff.top + lower + kLyricMargin});
    return;
  }
  for (notation::RecordDrag* drag : {&m_chordSymbol, &m_text})
    if (drag->Active()) {
      if (drag->Track(p.x, p.y)) view.NoteChange(m_key, drag->Repaint());
      return;
    }
}

void LayoutGesture::End(GestureView& view, notation::CScoreDocEditor&, UINT, CPoint) {
  if (m_header.Active() && m_header.Changed()) {
    // The section block changes as a new version of the store.
    const int from = m_header.StoredLine(), to = m_header.Line();
    m_header.End();
    view.StoreHeaderLine(from, to);
    return;
  }
  for (notation::LayoutDrag* drag :
       std::initializer_list<notation::LayoutDrag*>{&m_lyric, &m_header, &m_chordSymbol, &m_text}) {
    const bool changed = drag->Changed();
    // End stands first so that it runs for an unchanged drag too; with the operands swapped, such
    // a drag would never be ended.
    if (drag->End() && changed) view.NoteScoreEdit();
  }
}

}  // namespace qv::scoredoc
