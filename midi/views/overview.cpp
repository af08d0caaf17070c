/*
 * Lays the song's tracks out as equal rows, draws their names and notes, and turns mouse actions
 * on them into selection, scaling or dialogs. Row i runs from logical y -i * m_logDY down to -(i +
 * 1) * m_logDY, and ShownTracks decides which track that row holds, so drawing, scrolling and hit
 * testing agree. A left press is claimed as a resize drag, then as a label press, and otherwise
 * goes to CMidView; the release acts on that choice. Changes to the vertical scale, origin or rows
 * clear m_items and set up the scroll bar again before repainting.
 */
#include "midi/views/overview.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "midi/model/mid_track.h"
#include "midi/views/piano_roll_items.h"
#include "midi/views/view_rules.h"
#include "platform/ui/window_dc.h"

namespace qv::midviews {

using qv::gdi::Rect;
using qv::gdi::Rgb;

namespace {

// Negative, so that with a positive window extent the negative y values of the rows run down the
// screen.
constexpr std::int32_t kOverviewViewYExt = -512;
constexpr int kRowMargin = 2;
constexpr int kLabelWidth = 150;
constexpr int kMinBoxSize = 4;  // a size handle shrinks a box no further
constexpr const char* kLabelFace = "Times New Roman";
constexpr unsigned kLabelNameFlags = 2 | 4;  // "1 : name"
constexpr unsigned kLabelInstrumentFlag = 8;
constexpr std::size_t kLabelSize = 80;
// A label grows with its row only as far as its name fits the column; it
// never shrinks below a readable size, nor sits further in than the margin.
constexpr int kLeastLabelPixels = 8, kLabelMargin = 4;
constexpr qv::gdi::ColorRef kTitlePen = Rgb(0, 127, 255), kTitleBrush = Rgb(160, 224, 160);
constexpr int kTitlePenWidth = 3;
constexpr qv::gdi::ColorRef kRowFace = Rgb(255, 255, 255), kRowEdge = Rgb(0, 0, 0), kBand = Rgb(192, 192, 192);
constexpr qv::gdi::ColorRef kLabelFace0 = Rgb(236, 233, 216), kLabelInk = Rgb(20, 20, 20),
                            kLabelRule = Rgb(170, 170, 160);
constexpr qv::gdi::ColorRef kSelectedLabel = Rgb(200, 214, 240);

}  // namespace

COverView::COverView() {
  allTracks = true;
  layout.viewYExt = kOverviewViewYExt;
  // The label column's width is also the horizontal origin, so time starts at its right edge.
  layout.keybWidth = layout.viewXOrg = kLabelWidth;
  // A format 0 song always shows its only track.
  MapCommand(kCmdShowTrack0, [this] {
    showTrack0 = !showTrack0;
    // Showing or hiding track 0 shifts the other rows, which leaves the stored item boxes out of
    // place.
    m_items.Clear();
    SetupVertScroll();
    Invalidate();
  });
  MapUpdate(kCmdShowTrack0, [this](CCmdUI* ui) {
    const midi::CMidDocContext* ctx = Ctx();
    ui->Enable(ctx && ctx->song.format != 0);
    ui->SetCheck(showTrack0 ? 1 : 0);
  });
}

int COverView::TrackToDelete() const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || ctx->song.TrackSlots() < 2) return midi::kNoTrack;
  const auto selected = [&](int t) {
    const midi::CMidTrack* track = ctx->song.GetTrack(t);
    return track && (track->Flags() & midi::CMidTrack::kSelected);
  };
  if (selected(0)) return midi::kNoTrack;
  int found = midi::kNoTrack;
  // Empty slots count as unselected, and a second selected track makes the answer kNoTrack rather
  // than the first one found.
  for (int t = 1; t < ctx->song.TrackSlots(); ++t) {
    if (!selected(t)) continue;
    if (found != midi::kNoTrack) return midi::kNoTrack;
    found = t;
  }
  return found;
}

std::vector<int> COverView::ShownTracks() const {
  std::vector<int> out;
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return out;
  const bool track0 = showTrack0 || ctx->song.format == 0;
  // Either a negative index or kNoTrack ends the walk.
  for (int i = ctx->song.GetFirstTrackIndex(); i >= 0 && i != midi::kNoTrack; i = ctx->song.GetNextTrackIndex(i))
    if (i != 0 || track0) out.push_back(i);
  return out;
}

int COverView::RowOfTrack(int track) const {
  const std::vector<int> shown = ShownTracks();
  const auto it = std::find(shown.begin(), shown.end(), track);
  return it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
}

midi::MidRect COverView::GetUsedAreaRect() const {
  const midi::CMidDocContext* ctx = Ctx();
  const std::int32_t end = ctx ? std::max(ctx->extent, 0) : 0;
  // The bottom is negative because rows grow downwards: three rows of 256 end at -768.
  return {0, 0, end, -static_cast<std::int32_t>(ShownTracks().size()) * m_logDY};
}

void COverView::PrepareMapping() {
  // Places the vertical origin directly below the ruler, so an unscrolled first row starts at
  // axesWidth.
  layout.viewYOrg = layout.axesWidth;
  CMidLayoutView::PrepareMapping();
}

void COverView::SetupVertScroll() {
  PrepareMapping();
  const LogRect n = m_dc.noteBox;
  const std::int64_t total = -static_cast<std::int64_t>(ShownTracks().size()) * m_logDY;
  const std::int64_t t = n.top, b = n.bottom;
  // Visible height less content height, negative when the rows don't fit. Ten rows of 256 in a
  // visible height of 1024 give -1536.
  const std::int64_t v = t - b + total;
  std::int64_t min = 0, pos = 0;
  // The bar runs from v to 0 and its position rises as the origin falls. With v = -1536, an origin
  // of 0 gives -1536, the top, and -256 gives -1280.
  if (v < 0) min = v, pos = v - t;
  else if (t < 0 || total < b) min = total, pos = total - t;
  vScroll = {min, 0, layout.windYOrg != 0 ? min - layout.windYOrg : pos};
  SyncScrollBars();
}

void COverView::VertScroll(unsigned code, std::int64_t pos) {
  PrepareMapping();
  const LogRect n = m_dc.noteBox;
  const std::int64_t total = -static_cast<std::int64_t>(ShownTracks().size()) * m_logDY;
  const std::int64_t visH = std::int64_t{n.top} - n.bottom;
  const std::int64_t o = layout.windYOrg;
  std::int64_t target = o;
  switch (code) {
    case kLineUp:
      target = o + m_logDY;
      break;
    case kLineDown:
      target = o - m_logDY;
      break;
    case kPageUp:
      // Pages move by whole rows: a visible height of 1000 with rows of 256 moves 768. A view
      // lower than one row doesn't move.
      target = o + (visH / m_logDY) * m_logDY;
      break;
    case kPageDown:
      target = o - (visH / m_logDY) * m_logDY;
      break;
    case kThumbPosition:
    case kThumbTrack:
      // Inverts the position set by SetupVertScroll: with height 1024 and total -2560, position
      // -1280 gives origin -256.
      target = visH - pos + total;
      break;
    case kTop:
      target = 0;
      break;
    case kBottom:
      target = visH + total;
      break;
    default:
      break;
  }
  // The limit 0 is applied last and wins. When all rows fit, visH + total is zero or more, so the
  // view is pinned to the top.
  target = std::min<std::int64_t>(std::max(target, visH + total), 0);
  if (target == o) return;
  layout.windYOrg = static_cast<std::int32_t>(target);
  m_items.Clear();
  SetupVertScroll();
  Invalidate();
}

void COverView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
  // These two hints return before the base class too, so they cause no scrolling work or repaint
  // here.
  if (hint == 30 || hint == kHintLyrics) return;
  // Other hints may have changed the number of rows, so the scroll range is recomputed before the
  // base class handles the update.
  if (IsWindow() && hint != kHintPlayPosition && hint != kHintNone) SetupVertScroll();
  CMidView::OnUpdate(sender, hint, hintObject);
}

void COverView::DrawKeyboard(CDC& dc, const Rect& c) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  dc.FillSolidRect({c.left, layout.axesWidth, layout.keybWidth, c.bottom}, kLabelFace0);
  const std::vector<int> shown = ShownTracks();
  const int rowPixels = m_dc.YToPixel(-m_logDY) - m_dc.YToPixel(0);
  qv::gdi::LogFont font;
  font.faceName = kLabelFace;
  // Two fifths of the row height, at least 1 and at most the column width: a row of 50 pixels
  // starts with a 20 pixel font.
  font.height = -std::max(1, std::min(rowPixels * 2 / 5, layout.keybWidth));
  const qv::gdi::LogFont old = dc.SelectFont(font);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kLabelInk);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const int top = m_dc.YToPixel(-static_cast<std::int64_t>(i) * m_logDY);
    const int bottom = m_dc.YToPixel(-static_cast<std::int64_t>(i + 1) * m_logDY);
    // Rows wholly outside the client area are skipped, so they get no label item either.
    if (bottom < layout.axesWidth || top > c.bottom) continue;
    const midi::CMidTrack* t = ctx->song.GetTrack(shown[i]);
    if (!t) continue;
    if (t->Flags() & midi::CMidTrack::kSelected)
      dc.FillSolidRect({c.left, top, layout.keybWidth, bottom}, kSelectedLabel);
    dc.FillSolidRect({c.left, bottom - 1, layout.keybWidth, bottom}, kLabelRule);
    // A track without a name shows its instrument instead.
    const unsigned flags = kLabelNameFlags | (t->GetTrackName().empty() ? kLabelInstrumentFlag : 0u);
    const std::string name = t->GetDisplayName(flags, kLabelSize);
    const int inset = std::min((bottom - top) / 5, kLabelMargin);
    const Rect cell{c.left + inset, top, layout.keybWidth - inset, bottom};
    // The same margin on the right as on the left.
    const int room = std::max(cell.Width() - inset, 1);
    qv::gdi::LogFont fitted = font;
    dc.SelectFont(fitted);
    qv::gdi::Size s = dc.GetTextExtent(name);
    // Shrinks the font by the ratio of room to text width: 20 pixels with 140 of 200 available
    // becomes 14. Width doesn't follow height exactly, so it measures again, up to four times. A
    // name still too wide is clipped.
    for (int tries = 0; tries < 4 && s.cx > room && -fitted.height > kLeastLabelPixels; ++tries) {
      fitted.height = -std::max(kLeastLabelPixels, static_cast<int>(std::int64_t{-fitted.height} * room / s.cx));
      dc.SelectFont(fitted);
      s = dc.GetTextExtent(name);
    }
    dc.ExtTextOut(cell.left, (top + bottom - s.cy) / 2, qv::gdi::ETO_CLIPPED, &cell, name);
    auto item = std::make_unique<CMidGraphicItem>();
    // The item covers the full label box, not the inset cell used for the text.
    const Rect box{c.left, top, layout.keybWidth, bottom};
    item->SetOwner(kItemTrackLabel, &box);
    m_items.AddItem(std::move(item));
  }
  // Drawn after the rows, whose fills reach keybWidth and would cover this line.
  dc.FillSolidRect({layout.keybWidth - 1, layout.axesWidth, layout.keybWidth, c.bottom}, kLabelRule);
  // The song's title in the corner.
  dc.SetClipRect(Rect{c.left, c.top, layout.keybWidth, layout.axesWidth});
  const Rect title{c.left + 1, c.top + 1, layout.keybWidth - 1, layout.axesWidth - 1};
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, kTitlePenWidth, kTitlePen});
  const qv::gdi::Brush oldBrush = dc.SelectBrush(qv::gdi::Brush::Solid(kTitleBrush));
  dc.Rectangle(title);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  font.weight = 700;
  font.height = -std::max(1, std::min(title.Height() * 2 / 3, title.Width()));
  dc.SelectFont(font);
  const std::string text = GetDocument()->GetTitle().substr(0, kLabelSize);
  const qv::gdi::Size s = dc.GetTextExtent(text);
  const Rect inner{title.left + title.Height() / 5, title.top, title.right - title.Height() / 5, title.bottom};
  // Centres the title but never starts left of the inner box, so a long title loses its end and
  // not its beginning.
  dc.ExtTextOut(std::max(inner.left, (title.left + title.right - s.cx) / 2), (title.top + title.bottom - s.cy) / 2,
                qv::gdi::ETO_CLIPPED, &inner, text);
  dc.SelectFont(old);
}

void COverView::ClickTrackLabel(int track, UINT keys) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || !ctx->song.GetTrack(track)) return;
  midi::MidScopedDocument scope(*ctx);
  midi::CMidSong& song = ctx->song;
  const bool ctrl = keys & MK_CONTROL, shift = keys & MK_SHIFT;
  if (ctrl) {
    // Ctrl leaves the other tracks alone. Only switching a track on moves the anchor; switching it
    // off keeps the earlier one.
    const bool on = !(song.GetTrack(track)->Flags() & midi::CMidTrack::kSelected);
    song.SetTrackSelected(track, on);
    if (on) m_anchorTrack = track;
  } else {
    // Shift without an anchor acts on the clicked track alone.
    const int anchor = shift && m_anchorTrack != midi::kNoTrack ? m_anchorTrack : track;
    const int low = std::min(anchor, track), high = std::max(anchor, track);
    // Every track is set or cleared, so the old selection goes. Anchor 5 and a click on 2 select 2
    // to 5.
    for (int i = song.GetFirstTrackIndex(); i >= 0 && i != midi::kNoTrack; i = song.GetNextTrackIndex(i))
      song.SetTrackSelected(i, i >= low && i <= high);
    // Shift keeps the anchor, so a further Shift click measures its range from the same track.
    if (!shift) m_anchorTrack = track;
  }
  // The selected tracks' events in the current time range become the selection.
  song.ClearSelection(this);
  song.CollectSelection(midi::kAllEvents);
  Invalidate();
}

COverView::SizeHandle COverView::SizeHandleAt(CPoint p) {
  if (zoomMode || p.x < 0 || p.y < 0) return kNoHandle;
  // Leaves out the grip strip at the column's right edge, so beside the rows that strip gives no
  // height handle.
  const bool inColumn = p.x < layout.keybWidth - kStripGrip;
  if (p.y < layout.axesWidth - kStripGrip && std::abs(p.x - layout.keybWidth) <= kStripGrip) return kHandleWidth;
  if (inColumn && std::abs(p.y - layout.axesWidth) <= kStripGrip) return kHandleHeight;
  if (!inColumn || p.y < layout.axesWidth) return kNoHandle;
  // The row edges below are converted with m_dc, so the mapping has to be current first.
  PrepareMapping();
  const std::size_t rows = ShownTracks().size();
  // Starts at 1 because these are bottom edges; the top of the first row was already tested as the
  // title box's edge.
  for (std::size_t i = 1; i <= rows; ++i)
    if (std::abs(p.y - m_dc.YToPixel(-static_cast<std::int64_t>(i) * m_logDY)) <= kStripGrip) return kHandleHeight;
  return kNoHandle;
}

void COverView::RescaleFromBox(int oldWidth, int newWidth, int oldHeight, int newHeight) {
  bool changed = false;
  if (oldWidth > 0 && newWidth > 0 && newWidth != oldWidth) {
    // The window extent changes inversely to the box: widening it from 100 to 200 pixels halves
    // the extent, which doubles the pixels per time unit. A pair of zeros leaves an axis alone.
    const std::int32_t ext = ClampWindXExt(std::int64_t{layout.windXExt} * oldWidth / newWidth);
    changed |= ext != layout.windXExt;
    layout.windXExt = ext;
  }
  if (oldHeight > 0 && newHeight > 0 && newHeight != oldHeight) {
    const std::int32_t ext = ClampWindYExt(std::int64_t{layout.windYExt} * oldHeight / newHeight);
    changed |= ext != layout.windYExt;
    layout.windYExt = ext;
  }
  // An extent already at its limit may come back from the clamp unchanged, and then there is
  // nothing to redraw.
  if (!changed) return;
  m_items.Clear();
  SetupHorzScroll();
  SetupVertScroll();
  Invalidate();
  if (Synchronized()) NotifyViewRange(kHintRangeScrolled);
}

void COverView::OnLButtonDown(UINT flags, CPoint p) {
  m_sizeDrag = SizeHandleAt(p);
  if (m_sizeDrag != kNoHandle) {
    m_sizeFrom = p;
    // The title box's width, or a lane's (or the title's) height, in pixels.
    m_boxSize = m_sizeDrag == kHandleWidth
                    ? layout.keybWidth
                    : (p.y <= layout.axesWidth + kStripGrip && p.y >= layout.axesWidth - kStripGrip
                           ? layout.axesWidth
                           : m_dc.YToPixel(-m_logDY) - m_dc.YToPixel(0));
    // With the capture held, the release reaches this view even when the pointer has left the
    // window.
    SetCapture();
    return;
  }
  // Remembers the press until the button is released, when the selection is made. Presses on a
  // strip edge, in the ruler or over the notes go to the base class.
  m_labelPress = !zoomMode && p.x < layout.keybWidth && p.y >= layout.axesWidth && !OnStripEdge(p);
  if (!m_labelPress) CMidView::OnLButtonDown(flags, p);
}

void COverView::OnMouseMove(UINT flags, CPoint p) {
  // During a drag the handle stays the pressed one wherever the pointer goes, so the cursor
  // doesn't flicker. Nothing is resized until the release.
  m_hoverHandle = m_sizeDrag != kNoHandle ? m_sizeDrag : SizeHandleAt(p);
  if (m_sizeDrag == kNoHandle && !m_labelPress) CMidView::OnMouseMove(flags, p);
}

BOOL COverView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (m_hoverHandle == kNoHandle) return CMidView::OnSetCursor(wnd, hitTest, message);
  ::SetCursor(LoadStandardCursor(m_hoverHandle == kHandleWidth ? IDC_SIZEWE : IDC_SIZENS));
  return TRUE;
}

int COverView::TrackAtPoint(CPoint p) {
  if (p.y < layout.axesWidth) return midi::kNoTrack;
  PrepareMapping();
  const std::int64_t y = m_dc.PixelToY(p.y);
  const std::vector<int> shown = ShownTracks();
  // Positive y is ruled out first, since integer division would round a small one to row 0. With
  // rows of 256, y = -300 gives row 1.
  const std::int64_t row = y > 0 ? -1 : -y / m_logDY;
  return row >= 0 && row < static_cast<std::int64_t>(shown.size()) ? shown[static_cast<std::size_t>(row)]
                                                                   : midi::kNoTrack;
}

void COverView::OnLButtonUp(UINT flags, CPoint p) {
  // Clears the drag while reading it, so the next mouse move looks for a handle afresh.
  if (const SizeHandle handle = std::exchange(m_sizeDrag, kNoHandle); handle != kNoHandle) {
    ReleaseCapture();
    const int grown = handle == kHandleWidth ? p.x - m_sizeFrom.x : p.y - m_sizeFrom.y;
    // The lower limit keeps the new size positive even when the pointer is dragged past the box's
    // opposite edge; RescaleFromBox ignores sizes of zero or less.
    const int size = std::max(m_boxSize + grown, kMinBoxSize);
    if (handle == kHandleWidth) RescaleFromBox(m_boxSize, size, 0, 0);
    else RescaleFromBox(0, 0, m_boxSize, size);
    return;
  }
  if (!m_labelPress) {
    CMidView::OnLButtonUp(flags, p);
    return;
  }
  m_labelPress = false;
  // The row under the release point counts, not the one pressed. Only the height is checked, so
  // releasing to the right of the column still selects.
  if (const int track = TrackAtPoint(p); track != midi::kNoTrack) ClickTrackLabel(track, flags);
}

bool COverView::InTitleBox(CPoint p) const {
  return !zoomMode && p.x >= 0 && p.y >= 0 && p.x < layout.keybWidth - kStripGrip &&
         p.y < layout.axesWidth - kStripGrip;
}

int COverView::LabelTrackAt(CPoint p) {
  // Excludes the grip zones, so a point on a row's edge means resizing and not that track.
  if (zoomMode || p.x < 0 || p.x >= layout.keybWidth - kStripGrip || SizeHandleAt(p) != kNoHandle)
    return midi::kNoTrack;
  return TrackAtPoint(p);
}

// The boxes take the right button for themselves: a track's name box shows
// its properties, the title box the file's settings.
void COverView::OnRButtonDown(UINT flags, CPoint p) {
  // Presses on the boxes are swallowed here, because their dialogs open on the release and the
  // base class should not start its own action.
  if (!InTitleBox(p) && LabelTrackAt(p) == midi::kNoTrack) CMidView::OnRButtonDown(flags, p);
}

void COverView::OnRButtonUp(UINT flags, CPoint p) {
  IMidViewDocument* d = ViewDocument();
  if (d && InTitleBox(p)) {
    d->ViewFileSettings();
    return;
  }
  // Without a document neither box applies, and the release falls through to the base class.
  if (const int track = LabelTrackAt(p); d && track != midi::kNoTrack) {
    d->ViewTrackProperties(track);
    return;
  }
  CMidView::OnRButtonUp(flags, p);
}

void COverView::OnLButtonDblClk(UINT /*flags*/, CPoint p) {
  if (zoomMode) return;
  if (InTitleBox(p)) {
    if (IMidViewDocument* d = ViewDocument()) d->ViewFileSettings();
    return;
  }
  // The whole row opens its track, notes area included; a double click in the ruler right of the
  // title box does nothing.
  const int track = TrackAtPoint(p);
  if (track == midi::kNoTrack) return;
  if (IMidViewDocument* d = ViewDocument()) d->ViewOpenTrack(track);
}

void COverView::DrawNotes(CDC& dc, const Rect& c) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  const std::vector<int> shown = ShownTracks();
  if (shown.empty()) return;
  const LogRect box = m_dc.noteBox;
  // The key range of every track's notes in the visible time range.
  int low = 128, high = -1;
  for (int t : shown) {
    const midi::CMidTrack* track = ctx->song.GetTrack(t);
    const auto& events = track->Events();
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p)) {
      const midi::CMidEvent* e = events.At(p);
      // Only notes with a partner that overlap the visible time count. One that began earlier but
      // ends at or after the left edge is included, so scrolling in time can change the vertical
      // scale of the rows.
      const midi::CMidEvent* off = e->IsNoteOn() ? e->GetPartner() : nullptr;
      if (!off || e->GetAbsoluteTime() > static_cast<std::uint32_t>(std::max(box.right, 0)) ||
          static_cast<std::int64_t>(off->GetAbsoluteTime()) < box.left)
        continue;
      low = std::min(low, e->GetKey());
      high = std::max(high, e->GetKey());
    }
  }
  // No note was found, so low is still 128 and high -1; a fixed range stands in.
  if (low > high) low = kNoNotesLow, high = kNoNotesHigh;
  low = std::clamp(low, kLowestNote, kLowestNote + kKeyCount - 1);
  // Uses the clamped low as its lower bound, so the range can't turn upside down and std::clamp
  // gets ordered limits.
  high = std::clamp(high, low, kLowestNote + kKeyCount - 1);
  // The lowest key supplies the lower y limit and the highest key the upper one, so both keys fit
  // at full height. All rows share this range and stay comparable.
  MviewKeyToYRange(low - kLowestNote, &m_logYMin, nullptr);
  MviewKeyToYRange(high - kLowestNote, nullptr, &m_logYMax);

  // One entry more than there are rows: entry i is the top of row i and entry i + 1 its bottom,
  // and the last one ends the grid.
  std::vector<int> yPix(shown.size() + 1);
  for (std::size_t i = 0; i <= shown.size(); ++i) yPix[i] = m_dc.YToPixel(-static_cast<std::int64_t>(i) * m_logDY);
  const LogRect used = GetUsedArea();
  // Row boxes stop where the used area does. Otherwise they run to the client's left edge, or one
  // pixel past its right, which keeps the closing border out of sight.
  const int xs = box.left < used.left ? m_dc.XToPixel(used.left) : c.left;
  const int xe = box.right > used.right ? m_dc.XToPixel(used.right) : c.right + 1;
  const bool band = ctx->cursorEnd > ctx->cursorStart;
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kRowEdge});
  const qv::gdi::Brush oldBrush = dc.SelectBrush(qv::gdi::Brush::Solid(kRowFace));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The extra pixel makes a row's bottom border coincide with the next row's top border.
    dc.Rectangle({xs, yPix[i], xe, yPix[i + 1] + 1});
    const midi::CMidTrack* t = ctx->song.GetTrack(shown[i]);
    if (band && t && (t->Flags() & midi::CMidTrack::kSelected))
      dc.FillSolidRect(
          {m_dc.XToPixel(ctx->cursorStart) + 1, yPix[i] + 1, m_dc.XToPixel(ctx->cursorEnd) + 1, yPix[i + 1]}, kBand);
  }
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  DrawGrid(dc, c, yPix.back());
  // Each row gets its own key mapping for its notes.
  const std::int32_t saved[4] = {m_dc.WindYOrg(), m_dc.WindYExt(), m_dc.ViewYOrg(), m_dc.ViewYExt()};
  // Runs after the grid is drawn, so the notes lie on top of it. The mapping is replaced for each
  // visible row, and the saved values are put back after the loop.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (yPix[i + 1] < layout.axesWidth || yPix[i] > c.bottom) continue;
    m_dc.SetWindowExt(m_dc.WindXExt(), m_logYMax - m_logYMin);
    // Negative to keep high keys on top, and shortened by both margins: a row of 50 pixels gives
    // -46.
    m_dc.SetViewportExt(m_dc.ViewXExt(), yPix[i] - yPix[i + 1] + 2 * kRowMargin);
    // Together with the viewport origin below, this puts the top of the highest key at the row's
    // upper margin.
    m_dc.SetWindowOrg(m_dc.WindXOrg(), m_logYMax);
    m_dc.SetViewportOrg(m_dc.ViewXOrg(), yPix[i] + kRowMargin);
    // Keeps a partly scrolled row from painting over the labels, the ruler or its neighbours.
    dc.SetClipRect(Rect{std::max(xs, layout.keybWidth), std::max(yPix[i], layout.axesWidth), std::min(xe, c.right),
                        std::min(yPix[i + 1], c.bottom)});
    DrawTrackNotes(dc, shown[i], c, false, false);
    DrawRepeatMarks(dc, shown[i], yPix[i], yPix[i + 1]);
  }
  // m_dc is shared with scrolling and hit testing, which expect the mapping of the whole view and
  // not that of the last row.
  m_dc.SetWindowExt(m_dc.WindXExt(), saved[1]);
  m_dc.SetViewportExt(m_dc.ViewXExt(), saved[3]);
  m_dc.SetWindowOrg(m_dc.WindXOrg(), saved[0]);
  m_dc.SetViewportOrg(m_dc.ViewXOrg(), saved[2]);
  // Widens the clip from the last row to the whole notes area for whatever is drawn next.
  dc.SetClipRect(Rect{layout.keybWidth, layout.axesWidth, c.right, c.bottom});
}

}  // namespace qv::midviews
