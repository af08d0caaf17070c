/*
 * Paints the piano roll from back to front: OnDraw sets up the mapping, then clips to the keyboard
 * strip, the ruler and the note area in turn and has each painted by its own method. They all turn
 * ticks and key units into pixels through m_dc, so PrepareMapping has to run before any of them.
 * Painting also builds the mouse targets: notes and program markers add an item to m_items with
 * the rectangle they were drawn in, after OnDraw has purged the list. Fonts and pens selected on
 * the way are put back before a method returns.
 */
#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "midi/model/mid_score_link.h"
#include "midi/model/mid_track.h"
#include "midi/views/instrument_names.h"
#include "midi/views/mid_view.h"
#include "midi/views/piano_roll_items.h"
#include "midi/views/pickers.h"
#include "midi/views/view_rules.h"
#include "notation/metrics/glyph_metrics.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/music_font_selector.h"

// What the piano roll draws: the keyboard strip, the ruler, the key rows
// with the grid and the notes, and the program changes' markers.

namespace qv::midviews {

using qv::gdi::Rect;
using qv::gdi::Rgb;

namespace {

// In pixels, so a very short note, or one seen from far out, still shows.
constexpr int kMinNoteWidth = 2;
constexpr int kRepeatMeasureGlyph = 118;  // of the music font
constexpr int kMarkerStrip = 18;          // the program-change strip along the bottom
constexpr int kMarkerLabelReach = 200;    // how far a marker's name reaches to the right
constexpr const char* kLabelFace = "Arial";
constexpr qv::gdi::ColorRef kBackground = Rgb(224, 224, 208);
constexpr qv::gdi::ColorRef kWhiteRow = Rgb(250, 250, 244), kBlackRow = Rgb(232, 232, 222);
constexpr qv::gdi::ColorRef kOctaveLine = Rgb(180, 180, 168);
constexpr qv::gdi::ColorRef kMeasureLine = Rgb(160, 0, 0), kBeatLine = Rgb(128, 128, 224);
constexpr qv::gdi::ColorRef kCurrentTimeLine = Rgb(255, 0, 0);
constexpr qv::gdi::ColorRef kRulerFace = Rgb(255, 100, 100), kRulerInk = Rgb(0, 0, 0);
constexpr qv::gdi::ColorRef kWhiteKey = Rgb(255, 255, 255), kBlackKey = Rgb(0, 0, 0);
constexpr qv::gdi::ColorRef kWhiteKeyInk = Rgb(10, 10, 10);
constexpr qv::gdi::ColorRef kBlackKeyInk = Rgb(250, 250, 250);
constexpr int kLabelWeight = 600;
// In key units, so the names grow and shrink with the key rows until the strip's width limits
// them.
constexpr std::int32_t kKeyLabelUnits = 85;     // the key names' em height
constexpr std::int32_t kKeyLabelBaseline = 42;  // above the bottom of the key's row
// Below this em height the key names are left out.
constexpr int kMinLabelPixels = 5;
constexpr int kMinBeatPixels = 8;
constexpr qv::gdi::ColorRef kRangeBand = Rgb(192, 192, 192);
// The play range: a bar along the ruler's foot.
constexpr qv::gdi::ColorRef kPlayRangeBar = Rgb(0, 0, 160);
constexpr int kPlayRangeBarHeight = 3;
constexpr qv::gdi::ColorRef kNoteEdge = Rgb(20, 30, 60), kSelectedNote = Rgb(220, 40, 40);
constexpr qv::gdi::ColorRef kCursorColour = Rgb(0, 160, 128);

// How far a key's shape reaches below and above the bottom of its row: white
// keys reach into their black neighbours' rows.
std::pair<std::int32_t, std::int32_t> KeyShape(int note) {
  // The numbers fit rows 128 units high, 64 being half a black key's row. C reaches up to 192, the
  // middle of C sharp's row, and D, two rows higher, starts at -64, which is the same line. E
  // stops at 128, where F starts at 0, since no black key lies between them.
  switch (note % 12) {
    case 0:
    case 5:
      return {0, 192};  // C, F
    case 4:
    case 11:
      return {-64, 128};  // E, B
    case 2:
    case 7:
    case 9:
      return {-64, 192};  // D, G, A
    default:
      return {0, 128};  // black keys
  }
}

}  // namespace

void CMidView::OnDraw(CDC* pdc) {
  midi::CMidDocContext* ctx = Ctx();
  if (!pdc || !ctx) return;
  if (IMidViewDocument* d = ViewDocument()) d->MakeViewDocumentCurrent();
  midi::MidScopedDocument scope(*ctx);
  CDC& dc = *pdc;
  const Rect c = ClientRect();
  // Read before the clip is replaced below; an empty box counts as a repaint of the whole client
  // area.
  Rect paint = dc.GetClipBox();
  if (paint.IsEmpty()) paint = c;
  m_painting = true;
  PrepareMapping();
  // Has to come before the drawing, which adds new items to the same list.
  m_items.Purge(paint, c);
  dc.SetClipRect(std::nullopt);
  dc.FillSolidRect(c, kBackground);
  // The strip starts below the ruler and the ruler starts right of the strip, so the corner they
  // share keeps the plain background.
  dc.SetClipRect(Rect{c.left, layout.axesWidth, layout.keybWidth, c.bottom});
  DrawKeyboard(dc, c);
  dc.SetClipRect(Rect{layout.keybWidth, c.top, c.right, layout.axesWidth});
  DrawRuler(dc, c);
  // Notes that begin left of the window, and marker names that run in from there, are cut off here
  // instead of painting over the strip.
  dc.SetClipRect(Rect{layout.keybWidth, layout.axesWidth, c.right, c.bottom});
  DrawNotes(dc, c);
  // Drawn last to lie over the notes, and still under the note area's clip, so a play position
  // scrolled out to the left leaves no line on the keyboard.
  if (cursorTime != kNoTime) {
    const int x = m_dc.XToPixel(cursorTime);
    dc.FillSolidRect({x, layout.axesWidth, x + 1, c.bottom}, kCursorColour);
  }
  dc.SetClipRect(std::nullopt);
  m_painting = false;
}

void CMidView::DrawKeyboard(CDC& dc, const Rect& c) {
  const LogRect box = m_dc.keyboardBox;
  const int kTop = MviewKeyFromY(box.top), kBottom = MviewKeyFromY(box.bottom);
  // One key more at either end, because a white key just out of sight can reach half a row into
  // view; the limits keep the index within the key table.
  const int first = std::max(kBottom - 1, 0), last = std::min(kTop + 1, kKeyCount - 1);
  dc.FillSolidRect({c.left, layout.axesWidth, layout.keybWidth, c.bottom}, kBackground);
  qv::gdi::LogFont font;
  font.faceName = kLabelFace;
  font.weight = kLabelWeight;
  // The strip's width caps the names too: a strip 100 pixels wide allows 20 at most.
  const int emHeight = std::min(std::abs(m_dc.SizeYToPixels(kKeyLabelUnits)), layout.keybWidth / 5);
  font.height = -std::max(emHeight, 1);
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kBlackKey});
  // The x given to TextOut is now the right end of the name, which lets names of different lengths
  // line up 3 pixels inside the key's edge.
  const unsigned oldAlign = dc.SetTextAlign(qv::gdi::TA_RIGHT | qv::gdi::TA_BASELINE);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kWhiteKeyInk);
  // The keys are named by the set of the channel the view edits.
  const midi::CMidDocContext* ctx = Ctx();
  // With no channel chosen (-1) the names come from channel 0's set, and without a document from
  // General MIDI.
  const int set = ctx ? MviewKeySetOfChannel(*ctx, m_track, std::max(viewChannel, 0)) : kSetGeneralMidi;
  // White keys first, reaching into their black neighbours, then the black
  // keys over them.
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = first; k <= last; ++k) {
      const int note = k + kLowestNote;
      const bool black = IsBlackKey(note);
      // Pass 0 lets only white keys through and pass 1 only black ones.
      if (black != (pass == 1)) continue;
      std::int32_t y = 0;
      MviewKeyToYRange(k, &y, nullptr);
      const auto [below, above] = KeyShape(note);
      // Key units grow upwards while pixels grow downwards, so the upper reach gives the top. The
      // extra pixel at the bottom puts the outlines of touching keys on one pixel row instead of
      // two. Black keys take three quarters of the strip, 75 of 100 pixels.
      const Rect r{c.left, m_dc.YToPixel(std::int64_t{y} + above),
                   black ? c.left + layout.keybWidth * 3 / 4 : layout.keybWidth,
                   m_dc.YToPixel(std::int64_t{y} + below) + 1};
      dc.SelectBrush(qv::gdi::Brush::Solid(black ? kBlackKey : kWhiteKey));
      dc.Rectangle(r);
      if (emHeight >= kMinLabelPixels && MviewKeyLabelled(note, set)) {
        dc.SetTextColor(black ? kBlackKeyInk : kWhiteKeyInk);
        dc.TextOut(r.right - 3, m_dc.YToPixel(std::int64_t{y} + kKeyLabelBaseline), MidFormatKeyName(note, set));
      }
    }
  }
  dc.SetTextAlign(oldAlign);
  dc.SelectPen(oldPen);
  dc.SelectFont(oldFont);
}

void CMidView::DrawRuler(CDC& dc, const Rect& c) {
  midi::CMidDocContext* ctx = Ctx();
  dc.FillSolidRect({layout.keybWidth, c.top, c.right, layout.axesWidth}, kRulerFace);
  if (!ctx || ctx->measureMap.Count() == 0) return;
  const LogRect box = m_dc.rulerBox;
  const auto& map = ctx->measureMap;
  // One bound is enough to show the bar: a missing start stands for time 0 and a missing end for
  // the end of the last measure. The lookup of that measure relies on the return above for an
  // empty map.
  if (ctx->playRangeStart != midi::kUnsetTime || ctx->playRangeEnd != midi::kUnsetTime) {
    const std::int64_t from = ctx->playRangeStart != midi::kUnsetTime ? ctx->playRangeStart : 0;
    const std::int64_t to =
        ctx->playRangeEnd != midi::kUnsetTime ? ctx->playRangeEnd : map.GetMeasureEnd(map.Count() - 1);
    dc.FillSolidRect(
        {m_dc.XToPixel(from), layout.axesWidth - kPlayRangeBarHeight, m_dc.XToPixel(to) + 1, layout.axesWidth},
        kPlayRangeBar);
  }
  // Times before the song count as 0. A negative result for the right edge, as when the window
  // reaches past the song, falls back to the last measure below.
  const int firstM = std::max(map.FindMeasure(std::max(box.left, 0)), 0);
  int lastM = map.FindMeasure(std::max(box.right, 0), firstM);
  if (lastM < 0) lastM = map.Count() - 1;
  // Numbers no taller than half the strip or half the shortest measure.
  int shortest = c.right;
  // The shortest measure in sight sets one size for all the numbers.
  for (int m = firstM; m <= lastM; ++m) shortest = std::min(shortest, m_dc.SizeXToPixels(map.GetMeasureLength(m)));
  qv::gdi::LogFont font;
  font.faceName = kLabelFace;
  font.weight = kLabelWeight;
  // A ruler 20 pixels high allows 10; a shortest measure of 12 pixels brings that down to 6. The
  // minus sign asks for an em height rather than a cell height.
  font.height = -std::max(1, std::min(layout.axesWidth / 2, shortest / 2));
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kRulerInk});
  const qv::gdi::Brush oldBrush = dc.SelectBrush(qv::gdi::Brush::Solid(kWhiteKey));
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kRulerInk);
  // This is the foot of the number's box, 18 in a ruler 20 high; the text itself is placed by its
  // top left corner.
  const int baseline = layout.axesWidth - layout.axesWidth / 10;
  for (int m = firstM; m <= lastM; ++m) {
    const std::int64_t start = map.GetMeasureStart(m);
    const int x0 = m_dc.XToPixel(start), x1 = m_dc.XToPixel(start + map.GetMeasureLength(m));
    dc.FillSolidRect({x0, c.top, x0 + 1, layout.axesWidth}, kMeasureLine);
    const std::string number = std::to_string(m + 1);
    const qv::gdi::Size s = dc.GetTextExtent(number);
    // The box needs 2 pixels on each side of the number. A measure too narrow for it keeps its
    // line, drawn above, and goes without a number.
    if (s.cx + 4 > x1 - x0) continue;
    const int mid = (x0 + x1) / 2;
    const Rect frame{mid - s.cx / 2 - 2, baseline - s.cy, mid - s.cx / 2 + s.cx + 2, baseline + 1};
    dc.Rectangle(frame);
    dc.TextOut(frame.left + 2, frame.top, number);
  }
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  dc.SelectFont(oldFont);
}

// Each layer is painted over the one before: key rows, range band, grid, notes, repeat marks,
// program markers. The rows and the band are solid fills, so moving either later would hide what
// lies beneath.
void CMidView::DrawNotes(CDC& dc, const Rect& c) {
  midi::CMidDocContext* ctx = Ctx();
  const LogRect box = m_dc.noteBox;
  // Key rows.
  const int kTop = MviewKeyFromY(box.top), kBottom = MviewKeyFromY(box.bottom);
  for (int k = std::max(kBottom - 1, 0); k <= std::min(kTop + 1, kKeyCount - 1); ++k) {
    std::int32_t low = 0, high = 0;
    MviewKeyToYRange(k, &low, &high);
    const int top = m_dc.YToPixel(high), bottom = m_dc.YToPixel(low);
    const int note = k + kLowestNote;
    dc.FillSolidRect({layout.keybWidth, top, c.right, bottom}, IsBlackKey(note) ? kBlackRow : kWhiteRow);
    // The line runs along the foot of each C row, where an octave begins.
    if (note % 12 == 0) dc.FillSolidRect({layout.keybWidth, bottom - 1, c.right, bottom}, kOctaveLine);
  }
  if (!ctx) return;
  // The current time range of a selected track.
  const midi::CMidTrack* shown = ctx->song.GetTrack(m_track);
  // An empty range draws no band. The band starts one pixel to the right of the start time,
  // leaving that column to the current time line that DrawGrid draws there.
  if (ctx->cursorEnd > ctx->cursorStart && shown && (shown->Flags() & midi::CMidTrack::kSelected))
    dc.FillSolidRect(
        {m_dc.XToPixel(ctx->cursorStart) + 1, layout.axesWidth, m_dc.XToPixel(ctx->cursorEnd) + 1, c.bottom},
        kRangeBand);
  DrawGrid(dc, c);
  DrawTrackNotes(dc, m_track, c, true);
  DrawRepeatMarks(dc, m_track, layout.axesWidth, c.bottom);
  DrawProgramMarkers(dc, c);
}

void CMidView::DrawProgramMarkers(CDC& dc, const Rect& c) {
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* t = ctx ? ctx->song.GetTrack(m_track) : nullptr;
  if (!t) return;
  const LogRect box = m_dc.noteBox;
  // From a strip of 18 pixels come a half width of 4 and a middle 9 above the bottom. The marker
  // is then a small house 8 pixels wide, its tip at the event's time and 11 pixels above the
  // bottom.
  const int bottom = c.bottom, middle = c.bottom - kMarkerStrip / 2, half = kMarkerStrip / 4;
  const midi::CMidTrack::RowBrushes brushes = ctx->DrawingBrushes();
  qv::gdi::LogFont font;
  font.faceName = kLabelFace;
  font.height = -(kMarkerStrip / 2 + 1);
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kNoteEdge});
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kRulerInk);
  const auto& events = t->Events();
  for (midi::EventPos p = events.Head(); p; p = events.NextOf(p)) {
    const auto* e = midi::MidCastToProgramEvent(events.At(p));
    if (!e) continue;
    const std::int64_t time = e->GetAbsoluteTime();
    // Leaving the loop here relies on the events standing in time order.
    if (time > box.right) break;
    const int x = m_dc.XToPixel(time);
    // A marker left of the note area is kept while its name may still reach in. With a strip of
    // 100 pixels it is dropped once x falls below -104.
    if (x + half < layout.keybWidth - kMarkerLabelReach) continue;  // neither it nor its name shows
    const qv::gdi::Point shape[] = {{x - half, bottom - 1},
                                    {x - half, middle + 2},
                                    {x, middle - 2},
                                    {x + half, middle + 2},
                                    {x + half, bottom - 1}};
    dc.SelectBrush(qv::gdi::Brush::Solid(
        e->IsSelected() ? kSelectedNote : t->GetRowBrush(t->GetChannelRow(e->GetChannel(), brushes.display), brushes)));
    dc.Polygon(shape, 5);
    // Named as the event list names it: by the set of the channel's port.
    dc.TextOut(x + half + 3, middle - kMarkerStrip / 2 + 2, e->GetP2Text());
    auto item = MakeProgramItem(*this, m_track, p);
    // Only the marker takes the mouse, not the name beside it.
    const Rect r{x - half, middle - 2, x + half, bottom};
    item->SetOwner(kItemEvent, &r);
    item->SetFlags(kItemMove);
    m_items.AddItem(std::move(item));
  }
  dc.SelectPen(oldPen);
  dc.SelectFont(oldFont);
}

// Draws on top of what is there, so it has to follow the row fills and precede the notes. A given
// `bottom` can only shorten the lines, never carry them past the client area.
void CMidView::DrawGrid(CDC& dc, const Rect& client, int bottom) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  Rect c = client;
  if (bottom >= 0) c.bottom = std::min(c.bottom, bottom);
  const LogRect box = m_dc.noteBox;
  const auto& map = ctx->measureMap;
  const int firstM = std::max(map.FindMeasure(std::max(box.left, 0)), 0);
  // Beat lines only where a beat has room.
  const bool beats =
      firstM < map.Count() && m_dc.SizeXToPixels(map.GetMeasureLength(firstM) /
                                                 std::max<int>(map.GetBeatsPerMeasure(firstM), 1)) >= kMinBeatPixels;
  // Whether beats are shown was settled above from the first measure in sight and holds for the
  // whole window, so a change of meter further right does not switch them on or off halfway.
  for (int m = firstM; m < map.Count(); ++m) {
    const std::int64_t start = map.GetMeasureStart(m);
    if (start > box.right) break;
    // At least 1, as the next line divides by it.
    const int count = std::max<int>(map.GetBeatsPerMeasure(m), 1);
    const std::int64_t beat = map.GetMeasureLength(m) / count;
    // Beat 0 is the measure line itself. A measure of 1920 ticks with 4 beats gets lines at 480,
    // 960 and 1440. The check on `beat` covers a measure with fewer ticks than beats, where the
    // division gives 0 and every line would fall on the start.
    for (int b = 1; beats && b < count && beat > 0; ++b) {
      const int bx = m_dc.XToPixel(start + b * beat);
      dc.FillSolidRect({bx, layout.axesWidth, bx + 1, c.bottom}, kBeatLine);
    }
    const int x = m_dc.XToPixel(start);
    dc.FillSolidRect({x, layout.axesWidth, x + 1, c.bottom}, kMeasureLine);
  }
  // The current time.
  if (ctx->cursorStart >= box.left && ctx->cursorStart <= box.right) {
    // Comes after the measure lines, so it stays visible when the current time falls on one.
    const int x = m_dc.XToPixel(ctx->cursorStart);
    dc.FillSolidRect({x, layout.axesWidth, x + 1, c.bottom}, kCurrentTimeLine);
  }
}

void CMidView::DrawTrackNotes(CDC& dc, int track, const Rect& clip, bool editable, bool keyFilter) {
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* t = ctx ? ctx->song.GetTrack(track) : nullptr;
  if (!t) return;
  const LogRect box = m_dc.noteBox;
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kNoteEdge});
  // The notes of the view's channel go over the others.
  const int current = allTracks ? -1 : viewChannel;
  const midi::CMidTrack::RowBrushes brushes = ctx->DrawingBrushes();
  // Two passes over the same notes: the first draws the other channels, the second the view's own.
  // In a view of all tracks `current` is -1, which matches no channel, so the first pass draws
  // everything.
  for (int pass = 0; pass < 2; ++pass)
    ForEachNote(*t, [&](midi::CMidEvent& on, midi::EventPos id, std::int64_t start, std::int64_t end, int key) {
      if ((on.GetChannel() == current) != (pass == 1)) return;
      // The key check has to precede the row lookup, which takes an index counted from
      // kLowestNote.
      if (start > box.right || end < box.left || key < kLowestNote || key >= kLowestNote + kKeyCount) return;
      std::int32_t low = 0, high = 0;
      MviewKeyToYRange(key - kLowestNote, &low, &high);
      // Key units grow upwards, so box.top is the larger bound. Without keyFilter, notes whose row
      // is out of sight are drawn and get items as well.
      if (keyFilter && (low > box.top || high < box.bottom)) return;
      // Overwrites the row's bounds with those of the bar, whose height follows the velocity; the
      // row test above therefore has to come first.
      MviewNoteBarYRange(key - kLowestNote, on.GetVelocity(), &low, &high);
      Rect r{m_dc.XToPixel(start), m_dc.YToPixel(high), m_dc.XToPixel(end), m_dc.YToPixel(low)};
      // A note that starts and ends at pixel 300 becomes 300 to 302; its start stays where it is.
      r.right = std::max(r.right, r.left + kMinNoteWidth);
      if (r.bottom - r.top < 2) r.bottom = r.top + 2;
      if (r.right < clip.left || r.left > clip.right) return;
      dc.SelectBrush(qv::gdi::Brush::Solid(
          on.IsSelected() ? kSelectedNote
                          : t->GetRowBrush(t->GetChannelRow(on.GetChannel(), brushes.display), brushes)));
      dc.Rectangle(r);
      auto item = MakeNoteItem(*this, track, id);
      // The item takes the rectangle after widening, so the mouse meets what is painted and not
      // the bare length of the note.
      item->SetOwner(kItemEvent, &r);
      // The side edges set the start and the end; the top and bottom edges
      // the velocity, growing about the middle.
      if (editable)
        item->SetFlags(kItemMove | kItemLeft | kItemRight | kItemCentreY | (on.IsSelected() ? kItemGroup : 0));
      m_items.AddItem(std::move(item));
    });
  dc.SelectPen(oldPen);
}

void MviewForEachRepeatMark(const midi::CMidTrack& track, const std::function<void(std::int64_t, std::int64_t)>& fn) {
  for (const midi::CMidScoreNoteLink* l = track.ScoreLinks().first; l; l = l->NextLink()) {
    const midi::CMidScoreNoteLink* next = l->NextLink();
    // The length comes from the following link, so a mark on the last link, or one followed by a
    // link without extent, is passed over.
    if (!(l->GetLinkFlags() & midi::kLinkRepeatLastMeasure) || !next || next->Extent() <= 0) continue;
    const std::int64_t start = l->GetAbsoluteTime();
    // A mark at tick 1920 whose next link has an extent of 1920 gives the stretch 1920 to 3840.
    fn(start, start + next->Extent());
  }
}

// Text colour and background mode are the caller's to set; only the font is changed and put back.
void MviewDrawRepeatSign(CDC& dc, int x0, int x1, int top, int bottom) {
  // A stretch 40 pixels wide in a band 300 high gives a sign 40 high. Stretches that shrink to no
  // pixels draw nothing.
  const int height = std::min(bottom - top, x1 - x0);
  if (height <= 0) return;
  const std::string glyph = notation::NotaGlyphText(kRepeatMeasureGlyph);
  qv::gdi::LogFont font;
  font.faceName = AppMusicFontFace();
  font.height = -height;
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Size size = dc.GetTextExtent(glyph);
  dc.TextOut((x0 + x1 - size.cx) / 2, (top + bottom - size.cy) / 2, glyph);
  dc.SelectFont(oldFont);
}

void CMidView::DrawRepeatMarks(CDC& dc, int track, int top, int bottom) {
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* t = ctx ? ctx->song.GetTrack(track) : nullptr;
  if (!t || bottom <= top) return;
  const LogRect box = m_dc.noteBox;
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kRulerInk);
  MviewForEachRepeatMark(*t, [&](std::int64_t start, std::int64_t end) {
    if (start > box.right || end < box.left) return;
    // The whole stretch is passed on, even where part of it is out of sight, so the sign moves
    // with its measure when the view scrolls instead of staying centred in the visible part.
    MviewDrawRepeatSign(dc, m_dc.XToPixel(start), m_dc.XToPixel(end), top, bottom);
  });
}

const QCursor& MviewShuttleCursor() {
  // Built on the first call and shared from then on. It must not become a global, because a
  // QPixmap needs the running Qt application.
  static const QCursor cursor = [] {
    // The arrow runs from 3 to 27 across, which puts its middle, and the hot spot, at 15.
    constexpr int kSize = 32, kHot = 15;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    // The double arrow along the time axis.
    shape.moveTo(3, kHot);
    shape.lineTo(9, kHot - 5);
    shape.lineTo(9, kHot - 2);
    shape.lineTo(21, kHot - 2);
    shape.lineTo(21, kHot - 5);
    shape.lineTo(27, kHot);
    shape.lineTo(21, kHot + 5);
    shape.lineTo(21, kHot + 2);
    shape.lineTo(9, kHot + 2);
    shape.lineTo(9, kHot + 5);
    shape.closeSubpath();
    // The play mark above it.
    shape.moveTo(12, 2);
    shape.lineTo(19, 6);
    shape.lineTo(12, 10);
    shape.closeSubpath();
    // The white outline keeps the black shape visible over dark notes and keys.
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::black);
    p.drawPath(shape);
    // Painting has to end before the pixmap is handed to the cursor.
    p.end();
    return QCursor(pixmap, kHot, kHot);
  }();
  return cursor;
}

}  // namespace qv::midviews
