/*
 * Turns left-button mouse input on the piano roll into zooming, playback positioning, scaling, key
 * sounding, selecting and note drawing. On a press, the dispatcher at the end tries the shuttle,
 * the draggable edges and the keyboard strip, then the items, and last a new-note drag. The chosen
 * gesture is held until the release; with none held, moves and releases go to the item gesture.
 * Drawing falls back to a band, and a band ends by setting the time as an item release does, so
 * these three share one inheritance chain. Frames are erased by drawing the same rectangle again,
 * so each must be remembered exactly as drawn.
 */
#include "midi/views/piano_roll_gestures.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_track.h"
#include "midi/views/mid_view.h"
#include "midi/views/view_rules.h"

namespace qv::midviews {

namespace {
constexpr int kBandThreshold = 2;  // pixels the mouse may stir before a press becomes a band
constexpr int kHintEventsInserted = 23;
}  // namespace

bool EdgeHover::Track(PianoRollCanvas& view, CPoint p) {
  const bool strip = view.OnStripEdge(p);
  if (!strip && (view.OnRulerBottom(p) || view.KeyEdgeAt(p))) {
    view.SetItemCursor(kZoneBottom);
  } else if (strip || view.RulerEdgeAt(p) >= 0) {
    view.SetItemCursor(kZoneRight);
  } else {
    // The exchange clears the flag as it reads it, so the cursor is reset once on leaving an edge
    // and later moves don't disturb a cursor set elsewhere.
    if (std::exchange(m_over, false)) view.SetItemCursor(kZoneNone);
    return false;
  }
  m_over = true;
  view.ShowPointText(p);
  return true;
}

bool ZoomGesture::Press(unsigned, CPoint p) {
  std::int32_t lx = 0, ly = 0;
  const Region region = m_view.HitRegion(p.x, p.y, &lx, &ly);
  const ViewLayout& l = m_view.RollLayout();
  // Widened to 64 bits before doubling: an extent of 1,200,000,000 becomes 2,400,000,000, which 32
  // bits can't hold.
  const std::int64_t ex = m_in ? ZoomHalf(l.windXExt) : 2 * std::int64_t{l.windXExt};
  const std::int64_t ey = m_in ? ZoomHalf(l.windYExt) : 2 * std::int64_t{l.windYExt};
  if (region == kRegionNotes) m_view.ZoomTo(ex, ey, lx, ly);
  else if (region == kRegionKeyboard) m_view.ZoomTo(l.windXExt, ey, lx, ly);
  else if (region == kRegionRuler) m_view.ZoomTo(ex, l.windYExt, lx, ly);
  // The zoom is complete at the press, so no move or release is wanted.
  return false;
}

bool ShuttleGesture::Press(unsigned, CPoint p) {
  // Not checked for null, because Choose creates this gesture only when there is a document.
  IMidViewDocument* d = m_view.RollDocument();
  const CMidDC& dc = m_view.RollMapping();
  const bool shuttle = d->ViewShuttleOn();
  if (shuttle) m_view.ShowShuttleCursor(true);
  d->ViewShuttleTo(static_cast<std::int32_t>(std::max<std::int64_t>(dc.PixelToX(p.x), 0)), true);
  // In step time alone this is false: the gesture is dropped, so neither its moves nor
  // ViewShuttleEnd follow.
  return shuttle;
}

void ShuttleGesture::Move(unsigned flags, CPoint p) {
  if (!(flags & MK_LBUTTON)) return;
  const std::int64_t t = m_view.RollMapping().PixelToX(p.x);
  const midi::CMidDocContext& ctx = m_view.RollContext();
  // A time outside the song is ignored, not clamped, so playback stays at the last valid point of
  // the drag.
  if (IMidViewDocument* d = m_view.RollDocument(); d && t >= 0 && t <= std::max(ctx.extent, ctx.songLength))
    d->ViewShuttleTo(static_cast<std::int32_t>(t), false);
}

void ShuttleGesture::Release(unsigned, CPoint) {
  m_view.ShowShuttleCursor(false);
  if (IMidViewDocument* d = m_view.RollDocument()) d->ViewShuttleEnd();
}

void RowScaleGesture::Release(unsigned, CPoint p) {
  // Pixel y grows downwards, so a top edge is dragged up to enlarge its row. With a 12-pixel row
  // pressed at y 100 and released at 94, moved is 6 and the rows scale by 18 to 12.
  const int moved = m_grip.top ? m_grip.pressY - p.y : p.y - m_grip.pressY;
  m_view.ScaleKeyRows(std::max(m_grip.rowHeight + moved, 1), m_grip.rowHeight);
}

void MeasureEdgeGesture::Release(unsigned, CPoint p) {
  const midi::CMeasureMap& map = m_view.RollContext().measureMap;
  const int measure = m_grip;
  // The index was taken at the press, so it is checked again against the map as it is now.
  if (measure >= map.Count()) return;
  const CMidDC& dc = m_view.RollMapping();
  ViewLayout& layout = m_view.RollLayout();
  const std::int64_t start = map.GetMeasureStart(measure);
  const int x0 = dc.XToPixel(start);
  const int oldWidth = dc.XToPixel(start + map.GetMeasureLength(measure)) - x0;
  const int newWidth = p.x - x0;
  // Besides skipping drags that change nothing, this keeps the division below from meeting a zero
  // or negative width.
  if (oldWidth <= 0 || newWidth <= 0 || newWidth == oldWidth) return;
  // The extent varies inversely with the width: 8000 ticks with a measure dragged from 100 to 200
  // pixels gives 4000.
  const std::int32_t ext = ClampWindXExt(std::int64_t{layout.windXExt} * oldWidth / newWidth);
  // Solves for the origin that puts the measure's start back at x0, using the clamped extent. With
  // start 1920, x0 100 pixels into an 800-pixel viewport and extent 4000, the origin is 1920 - 500
  // = 1420.
  const std::int64_t origin = start - std::int64_t{x0 - layout.viewXOrg} * ext / std::max(layout.viewXExt, 1);
  layout.windXExt = ext;
  // Time can't begin below zero, so near the song's start the measure's left edge may shift after
  // all.
  layout.windXOrg = static_cast<std::int32_t>(std::max<std::int64_t>(origin, 0));
  m_view.TimeAxisChanged();
}

bool StripEdgeGesture::Press(unsigned, CPoint p) {
  m_grab = p.x - m_view.RollLayout().keybWidth;
  return true;
}

void StripEdgeGesture::Release(unsigned, CPoint p) {
  // The inner max below keeps the clamp's bounds in order in a narrow window: with a right side of
  // 30 the upper bound would be 10, under the minimum of 20.
  const qv::gdi::Rect c = m_view.RollClient();
  // The edge moves as far as the mouse did.
  m_view.SetKeyboardWidth(std::clamp(p.x - m_grab, kMinStripWidth, std::max(c.right - kMinStripWidth, kMinStripWidth)));
}

bool KeyPlayGesture::Press(unsigned, CPoint) {
  m_view.SoundKey(m_key);
  return true;
}

void KeyPlayGesture::Move(unsigned flags, CPoint p) {
  std::int32_t ly = 0;
  // Sliding off the strip sends nothing, so the last key sounds on until the release.
  if ((flags & MK_LBUTTON) && m_view.HitRegion(p.x, p.y, nullptr, &ly) == kRegionKeyboard)
    m_view.SoundKey(MviewKeyFromY(ly) + kLowestNote);
}

void KeyPlayGesture::Release(unsigned, CPoint) { m_view.SoundKey(-1); }

bool ItemGesture::Press(unsigned flags, CPoint p) { return m_view.RollItems().OnLButtonDown(m_view, flags, p.x, p.y); }

void ItemGesture::Move(unsigned flags, CPoint p) {
  if (m_hover.Track(m_view, p)) return;
  // Called for its effect, not its result: the items need the mapping to fit the current client
  // size.
  m_view.RollMapping();
  m_view.RollItems().OnMouseMove(m_view, flags, p.x, p.y, (flags & MK_LBUTTON) != 0);
  m_view.ShowPointText(p);
}

void ItemGesture::Release(unsigned flags, CPoint p) {
  m_view.RollMapping();
  // The selection is cleared before SetTimeAtClick, which moves the time only when it finds
  // nothing selected.
  if (!m_view.RollItems().OnLButtonUp(m_view, flags, p.x, p.y) && !(flags & MK_CONTROL))
    m_view.RollContext().song.ClearSelection(m_view.RollSender());
  SetTimeAtClick(flags, p);
}

void ItemGesture::SetTimeAtClick(unsigned flags, CPoint p) {
  midi::CMidDocContext& ctx = m_view.RollContext();
  const int track = m_view.RollTrack();
  if (p.x >= m_view.RollLayout().keybWidth && !ctx.song.Selection().Tail()) {
    const std::int64_t t = m_view.RollMapping().PixelToX(p.x);
    if (t >= 0 && t <= ctx.extent) {
      const std::int64_t snapped = SnapTimeNearest(ctx, t);
      if (flags & MK_SHIFT) {
        // Shift stretches from the cursor to the click: with the cursor at 960, a click at 1920
        // selects 960 to 1920, and one at 480 selects 480 to 960.
        if (snapped > ctx.cursorStart) ctx.song.SelectRange(ctx.cursorStart, snapped, midi::kAllEvents, track);
        else ctx.song.SelectRange(snapped, ctx.cursorEnd, midi::kAllEvents, track);
      } else {
        ctx.song.SelectRange(snapped, snapped, midi::kAllEvents, track);
      }
    }
  }
  m_view.Repaint();
}

bool BandGesture::Press(unsigned, CPoint p) {
  m_band = {p.x, p.y, p.x, p.y};
  return true;
}

void BandGesture::Move(unsigned, CPoint p) {
  if (m_hover.Track(m_view, p)) return;
  // Either axis reaching the threshold starts the band; once started, it follows even back to the
  // press point.
  if (!m_dragging && std::abs(p.x - m_band.left) < kBandThreshold && std::abs(p.y - m_band.top) < kBandThreshold)
    return;
  if (m_dragging) m_view.DrawFrame(m_band);  // erase
  m_dragging = true;
  m_band.right = p.x;
  m_band.bottom = p.y;
  m_view.DrawFrame(m_band);
}

void BandGesture::Release(unsigned flags, CPoint p) {
  midi::CMidDocContext& ctx = m_view.RollContext();
  const CMidDC& dc = m_view.RollMapping();
  if (m_dragging) m_view.DrawFrame(m_band);
  // A click keeps the press point, so a one-pixel stir before the release doesn't change which
  // note is picked.
  qv::gdi::Rect band = m_dragging ? qv::gdi::Rect{m_band.left, m_band.top, p.x, p.y} : m_band;
  // A drag up or to the left leaves the corners reversed; start below relies on left being the
  // earlier side.
  band.Normalize();
  if (!(flags & MK_CONTROL)) ctx.song.ClearSelection(m_view.RollSender());
  const std::int32_t start = dc.PixelToX(band.left);
  ctx.song.SelectRange(start, start, midi::kAllEvents, m_view.RollTrack());
  m_view.SelectBandNotes(band, m_dragging);
  ctx.song.SelectRange(start, start, midi::kAllEvents, m_view.RollTrack());
  SetTimeAtClick(flags, p);
}

bool NewNoteGesture::Press(unsigned flags, CPoint p) {
  // The band's corner is set even when a note may be drawn, since the drag can still turn into a
  // band from this point.
  BandGesture::Press(flags, p);
  const int channel = m_view.RollChannel();
  midi::CMidDocContext& ctx = m_view.RollContext();
  const CMidDC& dc = m_view.RollMapping();
  std::int32_t ly = 0;
  m_drawing = channel >= 0 && !m_view.RollAllTracks() && ctx.song.GetTrack(m_view.RollTrack()) &&
              m_view.HitRegion(p.x, p.y, nullptr, &ly) == kRegionNotes;
  if (!m_drawing) return true;
  const int row = MviewKeyFromY(ly);
  m_key = row + kLowestNote;
  // Clamped before snapping and again after, so the anchor is never negative.
  m_anchor = std::max<std::int64_t>(SnapTimeNearest(ctx, std::max<std::int64_t>(dc.PixelToX(p.x), 0)), 0);
  m_velocity = ctx.defaultVelocity;
  if (flags & MK_SHIFT) {
    // One edge of the outline lies at the press: its height is the velocity.
    std::int32_t low = 0, high = 0;
    MviewKeyToYRange(row, &low, &high);
    // With a row from 1000 to 1128 the middle is 1064, so a press at 1094 gives velocity 60. A
    // press on the middle itself gives 1, not 0.
    m_velocity = std::clamp(2 * std::abs(ly - (low + high) / 2), 1, 127);
  }
  return true;
}

qv::gdi::Rect NewNoteGesture::Outline(CPoint p, std::int64_t* start, std::int64_t* end) {
  const midi::CMidDocContext& ctx = m_view.RollContext();
  const CMidDC& dc = m_view.RollMapping();
  // Ordering the two times lets a note be drawn leftwards: anchor 960 and a mouse at 480 give 480
  // to 960. Equal times tell the callers there is no note yet.
  const std::int64_t t = std::max<std::int64_t>(SnapTimeNearest(ctx, std::max<std::int64_t>(dc.PixelToX(p.x), 0)), 0);
  *start = std::min(t, m_anchor);
  *end = std::max(t, m_anchor);
  // As tall as the new note's velocity, like the bar it becomes.
  std::int32_t low = 0, high = 0;
  MviewNoteBarYRange(m_key - kLowestNote, m_velocity, &low, &high);
  return {dc.XToPixel(*start), dc.YToPixel(high), dc.XToPixel(*end), dc.YToPixel(low)};
}

void NewNoteGesture::Move(unsigned flags, CPoint p) {
  if (!m_drawing || !(flags & MK_LBUTTON)) {
    BandGesture::Move(flags, p);
    return;
  }
  std::int32_t ly = 0;
  const Region region = m_view.HitRegion(p.x, p.y, nullptr, &ly);
  // Erased before m_frame changes or the drag becomes a band; otherwise the old outline would stay
  // on screen.
  if (m_framed) m_view.DrawFrame(m_frame);  // erase
  m_framed = false;
  // Once off the row the drag remains a band until the next press, even if the mouse comes back.
  if (region != kRegionNotes || MviewKeyFromY(ly) + kLowestNote != m_key) {
    // Off the row: the drag selects instead.
    m_drawing = false;
    BandGesture::Move(flags, p);
    return;
  }
  std::int64_t start = 0, end = 0;
  m_frame = Outline(p, &start, &end);
  if (end > start) {
    m_view.DrawFrame(m_frame);
    m_framed = true;
  }
  m_view.ShowPointText(p);
}

void NewNoteGesture::Release(unsigned flags, CPoint p) {
  if (m_framed) m_view.DrawFrame(m_frame);
  m_framed = false;
  std::int64_t start = 0, end = 0;
  if (m_drawing) Outline(p, &start, &end);
  // A drag that snaps to no length ends as a band gesture, which for a plain click selects the
  // note under it.
  if (!m_drawing || end <= start) {
    BandGesture::Release(flags, p);
    return;
  }
  midi::CMidDocContext& ctx = m_view.RollContext();
  midi::CMidTrack* track = ctx.song.GetTrack(m_view.RollTrack());
  if (!track) return;
  midi::CMidNoteEvent note(true, m_view.RollChannel(), m_key, m_velocity);
  note.SetTime(static_cast<std::uint32_t>(start));
  midi::EventPos id = 0;
  {
    // The insertion and the trimming of overlapped notes share one journal group, which closes
    // before the views are notified.
    midi::MidJournalGroup group;
    ctx.song.ClearSelection(m_view.RollSender());
    id = note.InsertIntoTrack(*track, true, false, 0, true, true, false, static_cast<std::uint32_t>(end - start));
    if (id) track->ResolveNoteOverlaps(id, m_view.RollSender());
  }
  if (!id) return;
  ctx.SetModifiedFlag();
  // Looked up again by id, as resolving overlaps may have altered the track; without a complete
  // pair the notice names just the track.
  midi::CMidEvent* on = track->GetEventById(id);
  if (on && on->IsNoteOn() && on->GetPartner())
    midi::MidNotify(m_view.RollSender(), kHintEventsInserted, m_view.RollTrack(), {on, on->GetPartner()});
  else midi::MidNotify(m_view.RollSender(), kHintEventsInserted, m_view.RollTrack());
  if (IMidViewDocument* doc = m_view.RollDocument()) doc->ViewWriteTracksToScore(m_view.RollTrack());
  m_view.Repaint();
}

// The item gesture keeps a reference to m_hover, so m_hover must stay declared before m_items.
PianoRollGestures::PianoRollGestures(PianoRollCanvas& view) : m_view(view), m_items(view, m_hover) {}
PianoRollGestures::~PianoRollGestures() = default;

void PianoRollGestures::Press(unsigned flags, CPoint p) {
  std::int32_t ly = 0;
  const Region region = m_view.HitRegion(p.x, p.y, nullptr, &ly);
  if (m_view.RollZoomMode()) {
    ZoomGesture(m_view, true).Press(flags, p);
    return;
  }
  m_active.reset();
  // A gesture whose Press returns false is dropped at once, and the rest of the mouse action goes
  // to the items.
  if ((m_active = Choose(p, region, ly))) {
    if (!m_active->Press(flags, p)) m_active.reset();
  } else if (!m_items.Press(flags, p) && p.x >= m_view.RollLayout().keybWidth && p.y >= m_view.RollLayout().axesWidth) {
    m_active = std::make_unique<NewNoteGesture>(m_view, m_hover);
    m_active->Press(flags, p);
  }
  m_view.Capture(true);
}

std::unique_ptr<PianoRollGesture> PianoRollGestures::Choose(CPoint p, Region region, std::int32_t ly) {
  const ViewLayout& l = m_view.RollLayout();
  // Shuttle: a press in the time area takes playback (or step input) there.
  if (IMidViewDocument* d = m_view.RollDocument(); d && p.x >= l.keybWidth && (d->ViewShuttleOn() || d->ViewStepTime()))
    return std::make_unique<ShuttleGesture>(m_view);
  // The order of these tests is their priority. The ruler's height stands in for a row's: a
  // 20-pixel ruler dragged down by 10 scales the rows by 30 to 20.
  if (m_view.OnRulerBottom(p)) return std::make_unique<RowScaleGesture>(m_view, KeyEdge{l.axesWidth, p.y, false});
  if (const int m = m_view.RulerEdgeAt(p); m >= 0) return std::make_unique<MeasureEdgeGesture>(m_view, m);
  if (m_view.OnStripEdge(p)) return std::make_unique<StripEdgeGesture>(m_view);
  if (const std::optional<KeyEdge> edge = m_view.KeyEdgeAt(p)) return std::make_unique<RowScaleGesture>(m_view, *edge);
  if (region == kRegionKeyboard && !m_view.RollAllTracks())
    return std::make_unique<KeyPlayGesture>(m_view, MviewKeyFromY(ly) + kLowestNote);
  return nullptr;
}

void PianoRollGestures::Move(unsigned flags, CPoint p) { (m_active ? *m_active : m_items).Move(flags, p); }

void PianoRollGestures::Release(unsigned flags, CPoint p) {
  // Moved out first, so m_active is already null while the release runs and the gesture is
  // destroyed when this returns.
  const std::unique_ptr<PianoRollGesture> active = std::move(m_active);
  (active ? *active : m_items).Release(flags, p);
}

}  // namespace qv::midviews
