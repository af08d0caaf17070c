#include "midi/views/mid_view.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <typeinfo>
#include <utility>

#include <QAbstractScrollArea>
#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollBar>

#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/play_timer.h"
#include "midi/views/chan_combo.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/instrument_names.h"
#include "midi/views/pickers.h"
#include "midi/views/play_range_dialog.h"
#include "midi/views/view_rules.h"
#include "platform/gdi/fonts.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"

namespace qv::midviews {

using qv::gdi::Rect;
using qv::gdi::Rgb;

namespace {

constexpr int kNoNotesLow = 51, kNoNotesHigh = 68;  // the key range of a track without notes
constexpr int kMinKeySpan = 12;
constexpr int kMeasuresAcross = 20;
constexpr int kInvalidateMargin = 5;
constexpr int kTimePane = 1, kKeyPane = 2;
constexpr std::uint32_t kPressVelocity = 127;  // a key pressed in the strip  // of the main frame's status bar
constexpr int kCursorColumn = 2;
constexpr int kWheelLines = 3;
constexpr int kWheelDelta = 120;
constexpr int kMinNoteWidth = 2;
constexpr int kMarkerStrip = 18;  // the program-change strip along the bottom
constexpr int kHintEventMoved = 20;
constexpr int kHintEventInserted = 23;
constexpr int kMarkerLabelReach = 200;  // how far a marker's name reaches to the right
constexpr std::int32_t kFallbackMeasure = 384;
constexpr const char* kLabelFace = "Arial";
constexpr unsigned kTitleNameFlags = 1 | 2 | 4;  // "Track", its ordinal and its name
constexpr std::size_t kTitleSize = 128;

constexpr qv::gdi::ColorRef kBackground = Rgb(224, 224, 208);
constexpr qv::gdi::ColorRef kWhiteRow = Rgb(250, 250, 244), kBlackRow = Rgb(232, 232, 222);
constexpr qv::gdi::ColorRef kOctaveLine = Rgb(180, 180, 168);
constexpr qv::gdi::ColorRef kMeasureLine = Rgb(160, 0, 0), kBeatLine = Rgb(128, 128, 224);
constexpr qv::gdi::ColorRef kCurrentTimeLine = Rgb(255, 0, 0);
constexpr qv::gdi::ColorRef kRulerFace = Rgb(255, 100, 100), kRulerInk = Rgb(0, 0, 0);
constexpr qv::gdi::ColorRef kWhiteKey = Rgb(255, 255, 255), kBlackKey = Rgb(0, 0, 0);
constexpr qv::gdi::ColorRef kWhiteKeyInk = Rgb(10, 10, 10);
constexpr int kLabelWeight = 600;
constexpr std::int32_t kKeyLabelUnits = 85;     // the key names' em height
constexpr std::int32_t kKeyLabelBaseline = 42;  // above the bottom of the key's row
constexpr int kMinLabelPixels = 5;
constexpr int kMinBeatPixels = 8;

// How far a key's shape reaches below and above the bottom of its row: white
// keys reach into their black neighbours' rows.
std::pair<std::int32_t, std::int32_t> KeyShape(int note) {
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
constexpr qv::gdi::ColorRef kRangeBand = Rgb(192, 192, 192);
// The play range: a bar along the ruler's foot.
constexpr qv::gdi::ColorRef kPlayRangeBar = Rgb(0, 0, 160);
constexpr int kPlayRangeBarHeight = 3;
constexpr qv::gdi::ColorRef kNoteEdge = Rgb(20, 30, 60), kSelectedNote = Rgb(220, 40, 40);
constexpr qv::gdi::ColorRef kCursorColour = Rgb(0, 160, 128);

// The hit area of an event of a track, found again by its id whenever it is
// used (the event may have gone since it was drawn); moved by snap steps.
class CMidEventItem : public CMidGraphicItem {
 public:
  CMidEventItem(CMidLayoutView& view, int track, std::uint16_t id) : m_view(view), m_track(track), m_id(id) {}

  midi::CMidEvent* Event() const {
    midi::CMidDocContext* ctx = m_view.Ctx();
    midi::CMidTrack* t = ctx ? ctx->song.GetTrack(m_track) : nullptr;
    return t ? t->GetEventById(m_id) : nullptr;
  }
  int GetMoveStepX() const override {
    const midi::CMidDocContext* ctx = m_view.Ctx();
    if (!ctx || !ctx->snapOn || ctx->snap == 0) return 1;
    return m_view.MidDC().SizeXToPixels(ctx->snap);
  }
  int GetSizeStepX() const override { return GetMoveStepX(); }

 protected:
  CMidLayoutView& m_view;
  int m_track;
  std::uint16_t m_id;
};

// A note: moved in whole snap steps and whole keys, its end dragged to
// change the length.
class CMidNoteItem : public CMidEventItem {
 public:
  using CMidEventItem::CMidEventItem;

  midi::CMidNoteEvent* Note() const { return midi::MidCastToNoteEvent(Event()); }
  int GetMoveStepY() const override { return std::abs(m_view.MidDC().SizeYToPixels(kKeyHeight)); }

  int OnLButtonDown(ItemCanvas& c, unsigned keys, int x, int y, int zone) override {
    midi::CMidNoteEvent* note = Note();
    if (!note || !HitZoneAt(x, y)) return kNotTaken;
    if (!note->IsSelected()) {
      // A press on a note makes it the selection (Ctrl adds it).
      if (!(keys & MK_CONTROL)) m_view.Ctx()->song.ClearSelection(nullptr);
      note->SetSelected(true, true, nullptr);
      list->ForEach([](CMidGraphicItem& i) {
        if (auto* n = dynamic_cast<CMidNoteItem*>(&i)) {
          const midi::CMidNoteEvent* e = n->Note();
          n->SetGroup(e && e->IsSelected());
        }
      });
    }
    return BeginDrag(c, keys, x, y, zone);
  }

  int OnLButtonUp(ItemCanvas& c, unsigned keys, int x, int y) override {
    const int zone = dragZone;
    const Rect before = rect;
    const int answer = EndDrag(c, keys, x, y);
    if (answer == kNotTaken || list->applied || dragRect == before) return answer;
    midi::CMidDocContext* ctx = m_view.Ctx();
    midi::CMidNoteEvent* note = Note();
    if (!ctx || !note) return answer;
    list->applied = true;
    const CMidDC& dc = m_view.MidDC();
    if (zone == kZoneInside) {
      const std::int64_t dt = dc.PixelsToSizeX(dragRect.left - before.left);
      const int keyPixels = std::max(GetMoveStepY(), 1);
      const int dy = dragRect.top - before.top;
      const int dk = -(dy >= 0 ? (dy + keyPixels / 2) / keyPixels : (dy - keyPixels / 2) / keyPixels);
      ctx->song.MoveSelectedNotes(true, &m_view, dt, dk, true);
    } else if (zone == kZoneRight) {
      std::int64_t end = note->GetAbsoluteTime() + std::int64_t{dc.PixelsToSizeX(dragRect.Width())};
      if (ctx->snapOn && ctx->snap) end = SnapTimeNearest(*ctx, end);
      const std::int64_t length = std::max<std::int64_t>(end - note->GetAbsoluteTime(), 1);
      {
        midi::MidJournalGroup group;
        note->SetDuration(static_cast<std::uint32_t>(length));
      }
      ctx->SetModifiedFlag();
      midi::MidNotify(&m_view, kHintEventMoved, m_track, {note});
    }
    return answer;
  }
};

// The scroll area a graphical view draws in: its bars only report what the
// user does; the view scrolls by redrawing.
class ViewScrollArea : public QAbstractScrollArea {
 public:
  explicit ViewScrollArea(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void scrollContentsBy(int, int) override {}
};

// A slider action as the scroll code the views handle.
std::optional<unsigned> ScrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return kLineUp;
    case QAbstractSlider::SliderSingleStepAdd:
      return kLineDown;
    case QAbstractSlider::SliderPageStepSub:
      return kPageUp;
    case QAbstractSlider::SliderPageStepAdd:
      return kPageDown;
    case QAbstractSlider::SliderMove:
      return kThumbTrack;
    case QAbstractSlider::SliderToMinimum:
      return kTop;
    case QAbstractSlider::SliderToMaximum:
      return kBottom;
    default:
      return std::nullopt;
  }
}

// The marker of a program change, in the strip along the bottom of the note
// area: dragged sideways it moves the change in time, by snap steps.
class CMidProgramItem : public CMidEventItem {
 public:
  using CMidEventItem::CMidEventItem;

  midi::CMidEvent* Program() const { return midi::MidCastToProgramEvent(Event()); }
  // Only sideways: the strip has no other meaning.
  int OnMouseMove(ItemCanvas& c, unsigned keys, int x, int y) override {
    return TrackDrag(c, keys, x, list && list->buttonDown ? list->startY : y);
  }
  int OnLButtonDown(ItemCanvas& c, unsigned keys, int x, int y, int zone) override {
    midi::CMidEvent* e = Program();
    if (!e || !HitZoneAt(x, y)) return kNotTaken;
    if (!e->IsSelected()) {
      if (!(keys & MK_CONTROL)) m_view.Ctx()->song.SelectAtCursor(nullptr);
      e->SetSelected(true, false, nullptr);
    }
    return BeginDrag(c, keys, x, y, zone);
  }
  int OnLButtonUp(ItemCanvas& c, unsigned keys, int x, int y) override {
    const Rect before = rect;
    const int answer = EndDrag(c, keys, x, y);
    if (answer == kNotTaken || list->applied || dragRect == before) return answer;
    midi::CMidDocContext* ctx = m_view.Ctx();
    midi::CMidEvent* e = Program();
    midi::CMidTrack* track = ctx ? ctx->song.GetTrack(m_track) : nullptr;
    if (!e || !track) return answer;
    list->applied = true;
    const std::int64_t t = m_view.MidDC().PixelToX((dragRect.left + dragRect.right) / 2);
    const std::int64_t time = std::max<std::int64_t>(SnapTimeNearest(*ctx, std::max<std::int64_t>(t, 0)), 0);
    // With Ctrl the change is copied to the new time and the source stays.
    if (keys & MK_CONTROL) {
      std::unique_ptr<midi::CMidEvent> copy(e->Clone());
      copy->SetSelected(false, false, nullptr);
      copy->SetTime(static_cast<std::uint32_t>(time));
      std::uint16_t id = 0;
      {
        midi::MidJournalGroup group;
        id = copy->InsertIntoTrack(*track, true, false, 0, true, false, false);
      }
      if (!id) return answer;
      ctx->SetModifiedFlag();
      midi::MidNotify(&m_view, kHintEventInserted, m_track, {e, track->GetEventById(id)});
      return answer;
    }
    if (time == e->GetAbsoluteTime()) return answer;
    {
      midi::MidJournalGroup group;
      e->JournalChange(nullptr);
      e->SetAbsoluteTime(time);
      track->RepositionEvent(e->GetEventId());
    }
    ctx->SetModifiedFlag();
    midi::MidNotify(&m_view, kHintEventMoved, m_track, {e});
    return answer;
  }
  // A double click opens the change in the event dialog.
  int OnLButtonDblClk(ItemCanvas&, unsigned, int x, int y) override {
    midi::CMidEvent* e = Program();
    midi::CMidDocContext* ctx = m_view.Ctx();
    if (!e || !ctx || !HitZoneAt(x, y)) return kNotTaken;
    CEventDialog dlg(*e, *ctx, &m_view);
    if (dlg.DoModal() == IDOK && dlg.Applied()) ctx->SetModifiedFlag();
    return kTaken;
  }
};

// Every note of a track as (on event, start, end, key).
template <class F>
void ForEachNote(const midi::CMidTrack& t, F&& f) {
  const auto& events = t.Events();
  for (std::uint16_t p = events.Head(); p; p = events.NextOf(p)) {
    midi::CMidEvent* e = events.At(p);
    if (!e->IsNoteOn()) continue;
    const midi::CMidEvent* off = e->GetPartner();
    if (!off) continue;
    f(*e, p, std::int64_t{e->GetAbsoluteTime()}, std::int64_t{off->GetAbsoluteTime()}, e->GetKey());
  }
}

}  // namespace

// ---- the shared base ----

const midi::CMidUpdateHint* HintRecordOf(const CObject* object) {
  const auto* r = dynamic_cast<const CMidHintRecord*>(object);
  return r ? r->record : nullptr;
}

bool IsRangeHint(LPARAM hint) {
  switch (hint) {
    case 1:
    case 2:
    case 3:
    case 8:
    case 9:
    case 12:
    case 13:
    case 15:
    case 16:
      return true;
    default:
      return false;
  }
}

void TitleFrameWithTrack(CView& view, const midi::CMidTrack& track) {
  CFrameWnd* frame = view.GetParentFrame();
  CDocument* doc = view.GetDocument();
  if (frame && doc) frame->SetWindowText(doc->GetTitle() + ": " + track.GetDisplayName(kTitleNameFlags, kTitleSize));
}

bool CMidLayoutView::Synchronized() const {
  const IMidViewDocument* d = ViewDocument();
  return d && d->synchronize;
}

void CMidLayoutView::NotifyViewRange(int hint) {
  CDocument* doc = GetDocument();
  if (!doc) return;
  CViewRangeHint range;
  range.windXOrg = layout.windXOrg;
  range.windXExt = layout.windXExt;
  range.viewXOrg = layout.viewXOrg;
  range.viewXExt = layout.viewXExt;
  range.keybWidth = layout.keybWidth;
  doc->UpdateAllViews(this, hint, &range);
}

void CMidLayoutView::SetKeyboardWidth(int width) {
  layout.keybWidth = std::max(width, 0);
  layout.viewXOrg = layout.keybWidth;
  m_items.Clear();
  if (IsWindow()) {
    SetupHorzScroll();
    Invalidate();
  }
  if (follower && follower->layout.keybWidth != layout.keybWidth) follower->SetKeyboardWidth(layout.keybWidth);
}

void CMidLayoutView::ApplyViewRange(const CViewRangeHint& range) {
  // Zoom limits hold whatever the sender had.
  layout.windXOrg = std::max(range.windXOrg, 0);
  layout.windXExt = ClampWindXExt(range.windXExt);
  layout.viewXOrg = range.viewXOrg;
  layout.viewXExt = range.viewXExt > 0 ? range.viewXExt : layout.viewXExt;
  layout.keybWidth = std::max(range.keybWidth, 0);
}

IMidViewDocument* CMidViewCore::ViewDocument() const { return dynamic_cast<IMidViewDocument*>(GetDocument()); }

CMidViewCore::CMidViewCore() {
  MapCommand(kCmdPlayRange, [this] { AskPlayRange(); });
  MapUpdate(kCmdPlayRange, [](CCmdUI* ui) { ui->Enable(TRUE); });
}

bool CMidViewCore::AskPlayRange() {
  IMidViewDocument* d = ViewDocument();
  if (!d) return false;
  midi::CMidDocContext& ctx = d->ViewContext();
  midi::MidScopedDocument scope(ctx);
  const midi::CMeasureMap& map = ctx.measureMap;
  const PlayRangeMeasures now = MviewPlayRangeMeasures(map, ctx.playRangeStart, ctx.playRangeEnd);
  const int highest = std::max(map.Count(), 1);
  // No range opens on Play All; a range open at its end shows the last measure.
  CPlayRangeDlg dlg(1, highest, now.first, now.last > 0 ? std::min(now.last, highest) : highest, this);
  dlg.m_loop = d->ViewLoop() ? 1 : 0;
  if (dlg.DoModal() != IDOK) return false;
  d->SetViewLoop(dlg.m_loop != 0);
  const PlayRangeTimes t =
      MviewPlayRangeTimes(map, dlg.m_playAll ? PlayRangeMeasures{} : PlayRangeMeasures{dlg.m_from, dlg.m_to});
  if (t.start == ctx.playRangeStart && t.end == ctx.playRangeEnd) return true;
  ctx.playRangeStart = t.start;
  ctx.playRangeEnd = t.end;
  d->ViewPlayRangeChanged();
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, kHintPlayRangeMoved, nullptr);
  return true;
}

midi::CMidDocContext* CMidViewCore::Ctx() const {
  IMidViewDocument* d = ViewDocument();
  return d ? &d->ViewContext() : nullptr;
}

Rect CMidLayoutView::ClientRect() const {
  CRect c;
  GetClientRect(&c);
  return {c.left, c.top, c.right, c.bottom};
}

Rect CMidLayoutView::NoteAreaRect() const {
  const Rect c = ClientRect();
  return {layout.keybWidth, layout.axesWidth, c.right, c.bottom};
}

midi::MidRect CMidLayoutView::GetUsedAreaRect() const {
  const midi::CMidDocContext* ctx = Ctx();
  const std::int32_t end = ctx ? std::max(ctx->extent, 0) : 0;
  return {0, kLogYMax, end, kLogYMin};
}

LogRect CMidLayoutView::GetUsedArea() const {
  const midi::MidRect r = GetUsedAreaRect();
  return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
          static_cast<std::int32_t>(r.bottom)};
}

void CMidLayoutView::PrepareMapping() {
  const Rect c = ClientRect();
  const bool uncomputed = layout.viewYExt == -kNotComputed;
  if (!allTracks) {
    layout.viewYOrg = (layout.axesWidth + c.top + c.bottom) / 2;
    if (uncomputed && c.top != c.bottom) layout.viewYExt = layout.axesWidth - c.bottom + c.top;
  }
  m_dc.SetViewportExt(layout.viewXExt, layout.viewYExt);
  m_dc.SetWindowExt(layout.windXExt, layout.windYExt);
  m_dc.SetViewportOrg(layout.viewXOrg, layout.viewYOrg);
  m_dc.SetWindowOrg(layout.windXOrg, layout.windYOrg);
  m_dc.keyboardBox = m_dc.DeviceToLogicalRect({c.left, layout.axesWidth, layout.keybWidth, c.bottom});
  m_dc.noteBox = m_dc.DeviceToLogicalRect({layout.keybWidth, layout.axesWidth, c.right, c.bottom});
  m_dc.rulerBox = m_dc.DeviceToLogicalRect({layout.keybWidth, c.top, c.right, layout.axesWidth});
  m_dc.cornerBox = m_dc.DeviceToLogicalRect({c.left, c.top, layout.keybWidth, layout.axesWidth});
  // The song reaches at least to the right edge of what is shown.
  midi::CMidDocContext* ctx = Ctx();
  if (ctx && layout.viewYExt != 0 && m_dc.noteBox.right > ctx->songLength) {
    midi::MidScopedDocument scope(*ctx);
    midi::MidSetSongLength(m_dc.noteBox.right, true, false, this);
  }
  // A hidden window has no height to measure.
  if (uncomputed && !IsWindowVisible()) layout.viewYExt = -kNotComputed;
  // The piano roll remembers how it shows its track (not the panes that
  // follow it).
  if (IMidViewDocument* d = ViewDocument();
      d && !allTracks && m_track != midi::kNoTrack && typeid(*this) == typeid(CMidView))
    d->trackLayouts[m_track] = layout;
}

void CMidLayoutView::SetupHorzScroll() {
  PrepareMapping();
  const LogRect used = GetUsedArea();
  const LogRect note = m_dc.noteBox;
  std::int64_t max = std::int64_t{used.right} - (std::int64_t{note.right} - note.left);
  std::int64_t pos = note.left;
  if (max <= used.left) max = pos = used.left;
  horzShift = HorzShiftFor(max);
  hScroll = {used.left >> horzShift, max >> horzShift, pos >> horzShift};
  SyncScrollBars();
}

void CMidLayoutView::SetupVertScroll() {
  PrepareMapping();
  const Rect c = ClientRect();
  const LogRect r = m_dc.DeviceToLogicalRect({c.left, layout.axesWidth, c.right, c.bottom});
  const std::int64_t half = (std::int64_t{r.top} - r.bottom) / 2;
  const std::int64_t min = kLogYMin + half, max = kLogYMax - half;
  if (max <= min) vScroll = {min, min, min};
  else vScroll = {min, max, max - (std::int64_t{r.top} + r.bottom) / 2 + min};
  SyncScrollBars();
}

void CMidLayoutView::FitLayoutToTrack() {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  const midi::CMidTrack* t = ctx->song.GetTrack(m_track);
  const std::int64_t measure =
      ctx->measureMap.Count() > 0 ? std::int64_t{ctx->measureMap.GetMeasureLength(0)} : kFallbackMeasure;
  layout.windXExt = static_cast<std::int32_t>(std::clamp<std::int64_t>(kMeasuresAcross * measure, 1, 1 << 30));
  int low = 128, high = -1;
  if (t)
    ForEachNote(*t, [&](midi::CMidEvent&, std::uint16_t, std::int64_t, std::int64_t, int key) {
      low = std::min(low, key);
      high = std::max(high, key);
    });
  if (low > high) low = kNoNotesLow, high = kNoNotesHigh;
  if (high - low < kMinKeySpan) {
    low -= (kMinKeySpan - (high - low)) / 2;
    high = low + kMinKeySpan;
  }
  low = std::clamp(low, kLowestNote, kLowestNote + kKeyCount - 1);
  high = std::clamp(high, low, kLowestNote + kKeyCount - 1);
  std::int32_t bottom = 0, top = 0;
  MviewKeyToYRange(low - kLowestNote, &bottom, nullptr);
  MviewKeyToYRange(high - kLowestNote, nullptr, &top);
  layout.windYExt = top - bottom;
  layout.windYOrg = layout.windYExt / 2 + bottom;
  // The fitted keys fill the note area as it is now, not as it was when the
  // window was first shown.
  layout.viewYExt = -kNotComputed;
}

void CMidLayoutView::SelectTrack(int t) {
  if (t == 0 || t == midi::kNoTrack || t == m_track) return;
  m_items.Clear();
  m_track = t;
  // The frame names the track it shows.
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* track = ctx ? ctx->song.GetTrack(t) : nullptr;
  if (track) TitleFrameWithTrack(*this, *track);
  else if (CFrameWnd* frame = GetParentFrame(); frame && GetDocument()) frame->SetWindowText(GetDocument()->GetTitle());
  // The view edits the track's first channel.
  const int first = track ? track->GetFirstChannel() : 0;
  SetChannel(std::clamp(first, 1, CChanComboBox::kChannelCount));
  FitLayoutToTrack();
  if (IMidViewDocument* d = ViewDocument()) {
    const auto saved = d->trackLayouts.find(t);
    if (saved != d->trackLayouts.end()) ApplySavedLayout(saved->second);
  }
  SetupHorzScroll();
  SetupVertScroll();
  if (IsWindow()) Invalidate();
}

void CMidLayoutView::ApplySavedLayout(const ViewLayout& saved) {
  // The zoom limits hold whatever was stored.
  layout = saved;
  layout.windXExt = ClampWindXExt(saved.windXExt);
  layout.windYExt = ClampWindYExt(saved.windYExt);
  layout.windXOrg = std::max(saved.windXOrg, 0);
}

void CMidLayoutView::GetPointText(CPoint p, std::string& time, std::string& key) {
  time.clear();
  key.clear();
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  midi::MidScopedDocument scope(*ctx);
  PrepareMapping();
  if (p.x >= layout.keybWidth) time = midi::MidFormatTime(m_dc.PixelToX(p.x));
  if (p.y < layout.axesWidth || allTracks) return;
  const std::int32_t y = m_dc.PixelToY(p.y);
  if (y < kLogYMin || y >= kLogYMax) return;
  // Named as the view's channel names its keys: a drum channel its drums.
  DocInstrumentNames fallback(*ctx);
  midi::MidInstrumentNames& names = ctx->names ? *ctx->names : fallback;
  key = names.KeyName(m_track, std::max(viewChannel, 0), MviewKeyFromY(y) + kLowestNote);
}

void CMidLayoutView::SetPlayPosition(std::int32_t time) {
  if (m_painting || !IsWindow()) return;
  midi::CMidDocContext* ctx = Ctx();
  PrepareMapping();
  const LogRect note = m_dc.noteBox;
  const std::int64_t l = std::max<std::int32_t>(note.left, 0), r = note.right, w = r - l;
  const Rect c = ClientRect();
  if (time != kNoTime && ctx && (time < l || time > r)) {
    // The cursor left the window: the next page comes into view.
    std::int64_t origin = std::int64_t{layout.windXOrg} + time - l;
    origin = std::max<std::int64_t>(origin, 0);
    if (origin + w > ctx->extent) {
      midi::MidScopedDocument scope(*ctx);
      midi::MidSetSongLength(origin + w, true, false, this);
    }
    layout.windXOrg = static_cast<std::int32_t>(origin);
    SetupHorzScroll();
    cursorTime = time;
    Invalidate();
    if (Synchronized()) NotifyViewRange(kHintRangeScrolled);
    return;
  }
  for (std::int32_t t : {cursorTime, time}) {
    if (t == kNoTime) continue;
    const int x = m_dc.XToPixel(t);
    const CRect column(x - kCursorColumn, c.top, x + kCursorColumn, c.bottom);
    InvalidateRect(&column, FALSE);
  }
  cursorTime = time;
}

void CMidLayoutView::OnInitialUpdate() {
  // A view made for a track takes it as a selected track: the frame's title,
  // the channel and the layout the track was last shown with.
  if (m_track != midi::kNoTrack && m_track != 0 && !allTracks) SelectTrack(std::exchange(m_track, midi::kNoTrack));
  else if (m_track != midi::kNoTrack && !allTracks) FitLayoutToTrack();
  SetupHorzScroll();
  SetupVertScroll();
}

void CMidLayoutView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  if (IMidViewDocument* d = ViewDocument()) d->MakeViewDocumentCurrent();
  CView::OnPrepareDC(dc, info);
  PrepareMapping();
}

BOOL CMidLayoutView::OnCmdMsg(UINT id, int code, void* extra) {
  if (IMidViewDocument* d = ViewDocument()) d->MakeViewDocumentCurrent();
  return CView::OnCmdMsg(id, code, extra);
}

CMidLayoutView::~CMidLayoutView() {
  if (follower && follower->master == this) follower->master = nullptr;
  if (master && master->follower == this) master->follower = nullptr;
}

QWidget* CMidLayoutView::MakeWidget(QWidget* parent) { return new ViewScrollArea(parent); }

int CMidLayoutView::OnCreate() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (!area) return 0;
  for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
    const bool horizontal = bar == area->horizontalScrollBar();
    QObject::connect(bar, &QAbstractSlider::actionTriggered, Context(), [this, bar, horizontal](int action) {
      const std::optional<unsigned> code = ScrollCodeOf(action);
      if (!code) return;
      midi::CMidDocContext* ctx = Ctx();
      if (!ctx) return;
      midi::MidScopedDocument scope(*ctx);
      if (horizontal) HorzScroll(*code, bar->sliderPosition());
      else VertScroll(*code, bar->sliderPosition());
      // The bar shows where the view went, not where the slider would have.
      const ScrollState& s = horizontal ? hScroll : vScroll;
      bar->setSliderPosition(static_cast<int>(s.pos));
    });
  }
  return 0;
}

void CMidLayoutView::SyncScrollBars() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (!area) return;
  const auto show = [](QScrollBar* bar, const ScrollState& s, std::int64_t page) {
    const QSignalBlocker block(bar);
    bar->setRange(static_cast<int>(s.min), static_cast<int>(s.max));
    bar->setPageStep(static_cast<int>(std::max<std::int64_t>(page, 1)));
    bar->setValue(static_cast<int>(s.pos));
  };
  const LogRect n = m_dc.noteBox;
  show(area->horizontalScrollBar(), hScroll, (std::int64_t{n.right} - n.left) >> horzShift);
  show(area->verticalScrollBar(), vScroll, std::int64_t{n.top} - n.bottom);
  if (follower && follower->IsWindow()) follower->MasterMoved();
}

void CMidLayoutView::OnSize(UINT, int, int) {
  SetupVertScroll();
  SetupHorzScroll();
}

// ---- the piano roll ----

CMidView::CMidView() {
  MapCommand(kCmdZoomMode, [this] {
    zoomMode = !zoomMode;
    m_itemCursor = 0;
  });
  MapUpdate(kCmdZoomMode, [this](CCmdUI* ui) { ui->SetCheck(zoomMode ? 1 : 0); });
  MapCommand(kCmdSynchronize, [this] {
    IMidViewDocument* d = ViewDocument();
    if (!d) return;
    d->synchronize = !d->synchronize;
    if (d->synchronize) NotifyViewRange(kHintRangeSynchronize);
  });
  MapUpdate(kCmdSynchronize, [this](CCmdUI* ui) { ui->SetCheck(Synchronized() ? 1 : 0); });
  MapCommand(kCmdDeleteTrack, [this] { DeleteTrack(); });
  MapUpdate(kCmdDeleteTrack, [this](CCmdUI* ui) { ui->Enable(TrackToDelete() != midi::kNoTrack); });
  MapCommand(kCmdPreviousTrack, [this] { SelectTrack(PreviousTrack()); });
  MapUpdate(kCmdPreviousTrack, [this](CCmdUI* ui) { ui->Enable(PreviousTrack() != midi::kNoTrack); });
  MapCommand(kCmdNextTrack, [this] { SelectTrack(NextTrack()); });
  MapUpdate(kCmdNextTrack, [this](CCmdUI* ui) { ui->Enable(NextTrack() != midi::kNoTrack); });
  // The clipboard's events go in at the current time: into the shown track,
  // or into their own tracks in a view of all tracks.
  MapCommand(kCmdEditPaste, [this] {
    midi::CMidDocContext* ctx = Ctx();
    if (!ctx || (!allTracks && m_track == midi::kNoTrack)) return;
    midi::MidScopedDocument scope(*ctx);
    CWaitCursor wait;
    midi::MidPasteFromClipboard(ctx->song, allTracks ? midi::kNoTrack : m_track, midi::kNoTime, 0);
    Invalidate();
  });
  MapUpdate(kCmdEditPaste, [this](CCmdUI* ui) { ui->Enable(midi::MidReadClipboardHeader().has_value()); });
  // Every event of the shown track, or of every track in the overview.
  MapCommand(kCmdSelectAll, [this] {
    midi::CMidDocContext* ctx = Ctx();
    if (!ctx || (!allTracks && m_track == midi::kNoTrack)) return;
    midi::MidScopedDocument scope(*ctx);
    CWaitCursor wait;
    if (allTracks) ctx->song.SelectAllEvents(0, ctx->song.TrackSlots() - 1, midi::kAllEvents);
    else ctx->song.SelectAllEvents(m_track, m_track, midi::kAllEvents);
    Invalidate();
  });
}

CMidView::~CMidView() = default;

int CMidView::OnCreate() {
  if (CMidLayoutView::OnCreate() == -1) return -1;
  // Only the piano roll itself has the picker; the views built on it do not.
  if (allTracks || typeid(*this) != typeid(CMidView)) return 0;
  m_channelBox = std::make_unique<CChanComboBox>();
  if (!m_channelBox->CreateInView(*this, layout.keybWidth, layout.axesWidth)) {
    m_channelBox.reset();
    return 0;
  }
  m_channelBox->onChoose = [this](int number) { OnChannelChosen(number); };
  if (viewChannel >= 0) m_channelBox->SetCurSel(viewChannel);
  return 0;
}

void CMidView::SetKeyboardWidth(int width) {
  CMidLayoutView::SetKeyboardWidth(width);
  if (m_channelBox) m_channelBox->Place(layout.keybWidth, layout.axesWidth);
}

void CMidView::OnSize(UINT type, int cx, int cy) {
  CMidLayoutView::OnSize(type, cx, cy);
  if (m_channelBox) m_channelBox->Place(layout.keybWidth, layout.axesWidth);
}

void CMidView::SetChannel(int number) {
  CMidLayoutView::SetChannel(number);
  if (m_channelBox && viewChannel >= 0 && m_channelBox->GetCurSel() != viewChannel)
    m_channelBox->SetCurSel(viewChannel);
}

void CMidView::OnChannelChosen(int number) {
  const int before = viewChannel;
  SetChannel(number);
  if (IMidViewDocument* d = ViewDocument(); d && viewChannel >= 0) d->ViewChannelChosen(m_track, viewChannel);
  if (viewChannel == before || !IsWindow()) return;
  // The keys are named again when the drum viewChannel comes or goes.
  const bool renamed = (before == kDrumChannel) != (viewChannel == kDrumChannel);
  const Rect c = ClientRect();
  const CRect below(renamed ? 0 : layout.keybWidth, layout.axesWidth, c.right, c.bottom);
  InvalidateRect(&below, FALSE);
}

bool CMidView::OnStripEdge(CPoint p) const {
  return !zoomMode && p.y >= layout.axesWidth && std::abs(p.x - layout.keybWidth) <= kStripGrip;
}

int CMidView::RulerEdgeAt(CPoint p) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || zoomMode || p.y >= layout.axesWidth || p.x < layout.keybWidth) return -1;
  PrepareMapping();
  const auto& map = ctx->measureMap;
  const int m = map.FindMeasure(std::max<std::int64_t>(m_dc.PixelToX(p.x - kStripGrip), 0));
  for (int i : {m, m + 1}) {
    if (i < 0 || i >= map.Count()) continue;
    const int edge = m_dc.XToPixel(std::int64_t{map.GetMeasureStart(i)} + map.GetMeasureLength(i));
    if (std::abs(p.x - edge) <= kStripGrip) return i;
  }
  return -1;
}

bool CMidView::OnRulerBottom(CPoint p) const {
  return !zoomMode && p.x >= layout.keybWidth && p.y < layout.axesWidth && p.y >= layout.axesWidth - kStripGrip;
}

std::optional<KeyEdge> CMidView::KeyEdgeAt(CPoint p) {
  std::int32_t ly = 0;
  if (zoomMode || allTracks || HitRegion(p.x, p.y, nullptr, &ly) != kRegionKeyboard) return std::nullopt;
  PrepareMapping();
  std::int32_t low = 0, high = 0;
  MviewKeyToYRange(MviewKeyFromY(ly), &low, &high);
  const int top = m_dc.YToPixel(high), bottom = m_dc.YToPixel(low);
  // Rows too thin for a grip are only keys to play.
  constexpr int kMinGrippedRow = 8;
  if (bottom - top < kMinGrippedRow) return std::nullopt;
  if (p.y - top < kStripGrip) return KeyEdge{bottom - top, p.y, true};
  if (bottom - p.y <= kStripGrip) return KeyEdge{bottom - top, p.y, false};
  return std::nullopt;
}

void CMidView::ScaleKeyRows(std::int64_t newPixels, std::int64_t oldPixels) {
  if (newPixels <= 0 || oldPixels <= 0 || newPixels == oldPixels) return;
  ZoomTo(layout.windXExt, std::int64_t{layout.windYExt} * oldPixels / newPixels, layout.windXOrg, layout.windYOrg);
}

void CMidView::SoundKey(int key) {
  if (key == m_soundingKey) return;
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* t = ctx ? ctx->song.GetTrack(m_track) : nullptr;
  // The port and channel the track sends the view's channel to.
  const std::uint16_t channelKey = t ? t->ChannelMap(std::max(viewChannel, 0)) : 0;
  const std::uint32_t channel = channelKey & 15u, portMask = 1u << ((channelKey >> 4) & 31u);
  if (m_soundingKey >= 0) playback::PlayTimer().StopNote(channel, static_cast<std::uint32_t>(m_soundingKey), 0);
  m_soundingKey = key;
  if (key >= 0) playback::PlayTimer().StartNote(channel, static_cast<std::uint32_t>(key), kPressVelocity, portMask);
}

void CMidView::ShowPointText(CPoint p) {
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  CStatusBar* bar = main ? main->GetMessageBar() : nullptr;
  if (!bar) return;
  std::string time, key;
  GetPointText(p, time, key);
  bar->SetPaneText(kTimePane, time);
  bar->SetPaneText(kKeyPane, key);
}

int CMidView::TrackToDelete() const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || allTracks || m_track == 0 || m_track == midi::kNoTrack || !ctx->song.GetTrack(m_track))
    return midi::kNoTrack;
  return m_track;
}

void CMidView::DeleteTrack() {
  midi::CMidDocContext* ctx = Ctx();
  const int t = TrackToDelete();
  if (!ctx || t == midi::kNoTrack) return;
  midi::MidScopedDocument scope(*ctx);
  {
    CWaitCursor wait;
    midi::MidJournalGroup group;
    ctx->song.RemoveTrack(t, true, true);
  }
  ctx->SetModifiedFlag();
}

int CMidView::PreviousTrack() const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || allTracks || m_track == 0 || m_track == midi::kNoTrack) return midi::kNoTrack;
  if (ctx->song.CountTracks() <= 2 || m_track <= 1) return midi::kNoTrack;
  const int p = ctx->song.GetPrevTrackIndex(m_track);
  return p == 0 || p == midi::kNoTrack ? ctx->song.GetLastTrackIndex() : p;
}

int CMidView::NextTrack() const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || allTracks || m_track == 0 || m_track == midi::kNoTrack) return midi::kNoTrack;
  if (m_track >= ctx->song.CountTracks() - 1) return midi::kNoTrack;
  int n = ctx->song.GetNextTrackIndex(m_track);
  if (n == midi::kNoTrack) n = ctx->song.GetFirstTrackIndex();
  if (n == 0) n = ctx->song.GetNextTrackIndex(0);
  return n;
}

Region CMidView::HitRegion(int x, int y, std::int32_t* logX, std::int32_t* logY) {
  PrepareMapping();
  const Rect c = ClientRect();
  const std::int32_t lx = m_dc.PixelToX(x), ly = m_dc.PixelToY(y);
  if (logX) *logX = lx;
  if (logY) *logY = ly;
  if (!c.PtInRect({x, y})) return kRegionNone;
  if (y < layout.axesWidth) return x >= layout.keybWidth ? kRegionRuler : kRegionNone;
  const LogRect used = GetUsedArea();
  if (ly > used.top || ly < used.bottom) return kRegionNone;
  return x < layout.keybWidth ? kRegionKeyboard : kRegionNotes;
}

void CMidView::ZoomTo(std::int64_t ex64, std::int64_t ey64, std::int32_t x, std::int32_t y) {
  const std::int32_t ex = ClampWindXExt(ex64), ey = ClampWindYExt(ey64);
  PrepareMapping();
  const LogRect n = m_dc.noteBox;
  const LogRect used = GetUsedArea();
  bool changed = false;
  if (ex != layout.windXExt) {
    const auto nw = static_cast<std::int64_t>(
        (static_cast<double>(std::int64_t{n.right} - n.left) * ex + layout.windXExt / 2.0) / layout.windXExt);
    layout.windXOrg = static_cast<std::int32_t>(std::max<std::int64_t>(x - nw / 2, used.left));
    layout.windXExt = ex;
    changed = true;
  }
  if (ey != layout.windYExt) {
    const auto nh = static_cast<std::int64_t>(
        (static_cast<double>(std::int64_t{n.top} - n.bottom) * ey + layout.windYExt / 2.0) / layout.windYExt);
    std::int64_t org = allTracks ? y + nh / 2 : y;
    if (allTracks) org = std::min<std::int64_t>(org, used.top);
    else if (y + nh / 2 > used.top) org = used.top - nh / 2;
    layout.windYOrg = static_cast<std::int32_t>(org);
    layout.windYExt = ey;
    changed = true;
  }
  if (!changed) return;
  m_items.Clear();
  SetupHorzScroll();
  SetupVertScroll();
  Invalidate();
}

void CMidView::HorzScroll(unsigned code, std::int64_t pos) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  PrepareMapping();
  const std::int64_t step =
      ctx->measureMap.Count() > 0 ? std::int64_t{ctx->measureMap.GetMeasureLength(0)} : kFallbackMeasure;
  const LogRect n = m_dc.noteBox;
  const LogRect used = GetUsedArea();
  const std::int64_t o = layout.windXOrg;
  std::int64_t target =
      HorzScrollTarget(code, pos, o, step, std::int64_t{n.right} - n.left, horzShift, used.left, used.right);
  if (target == o) return;
  // Whole pixels, so that what is drawn lines up with what was, unless that
  // would pass an end of the song.
  const std::int64_t whole = o + m_dc.PixelsToSizeX(m_dc.SizeXToPixels(target - o));
  if (whole != o && whole >= used.left && whole <= std::int64_t{used.right} - (std::int64_t{n.right} - n.left))
    target = whole;
  layout.windXOrg = static_cast<std::int32_t>(target);
  m_items.Clear();
  SetupHorzScroll();
  Invalidate();
  if (Synchronized()) NotifyViewRange(kHintRangeScrolled);
}

void CMidView::VertScroll(unsigned code, std::int64_t pos) {
  PrepareMapping();
  const LogRect n = m_dc.noteBox;
  const std::int64_t o = layout.windYOrg;
  std::int64_t target = VertScrollTarget(code, pos, o, std::int64_t{n.top} - n.bottom);
  if (target == o) return;
  const std::int64_t half = (std::int64_t{n.top} - n.bottom) / 2;
  const std::int64_t whole = o + m_dc.PixelsToSizeY(m_dc.SizeYToPixels(target - o));
  if (whole != o && whole >= kLogYMin + half && whole <= kLogYMax - half) target = whole;
  layout.windYOrg = static_cast<std::int32_t>(target);
  m_items.Clear();
  SetupVertScroll();
  Invalidate();
}

void CMidView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  if (!IsWindow()) return;
  // Another view's time axis, sent with Synchronize on; the same numbers
  // without a range are the document's own hints, handled below.
  if (const auto* range = dynamic_cast<const CViewRangeHint*>(hintObject); range && IsRangeHint(hint)) {
    ApplyViewRange(*range);
    m_items.Clear();
    SetupHorzScroll();
    Invalidate();
    return;
  }
  if (hint == kHintTimeOrigin || hint == kHintTimeExtent) {
    const midi::CMidUpdateHint* record = HintRecordOf(hintObject);
    if (!record || !record->valuePresent) return;
    const auto value = static_cast<std::int32_t>(std::min<std::uint32_t>(record->value, kNoTime));
    if (hint == kHintTimeOrigin) layout.windXOrg = value;
    else layout.windXExt = ClampWindXExt(value);
    m_items.Clear();
    SetupHorzScroll();
    Invalidate();
    return;
  }
  switch (hint) {
    case kHintNone:
      return;
    case kHintPlayPosition: {
      if (IMidViewDocument* d = ViewDocument()) SetPlayPosition(d->ViewPlayPosition());
      return;
    }
    default:
      break;
  }
  // Everything else may have changed what the notes look like or where they
  // are: draw again from the model. The items stay until that paint: a hint
  // may arrive while one of them handles the mouse.
  if (hint == kHintItemsGone || hint == kHintDeferredClose) m_items.Clear();
  SetupHorzScroll();
  Invalidate();
}

void CMidView::OnDraw(CDC* pdc) {
  midi::CMidDocContext* ctx = Ctx();
  if (!pdc || !ctx) return;
  if (IMidViewDocument* d = ViewDocument()) d->MakeViewDocumentCurrent();
  midi::MidScopedDocument scope(*ctx);
  CDC& dc = *pdc;
  const Rect c = ClientRect();
  Rect paint = dc.GetClipBox();
  if (paint.IsEmpty()) paint = c;
  m_painting = true;
  PrepareMapping();
  m_items.Purge(paint, c);
  dc.SetClipRect(std::nullopt);
  dc.FillSolidRect(c, kBackground);
  dc.SetClipRect(Rect{c.left, layout.axesWidth, layout.keybWidth, c.bottom});
  DrawKeyboard(dc, c);
  dc.SetClipRect(Rect{layout.keybWidth, c.top, c.right, layout.axesWidth});
  DrawRuler(dc, c);
  dc.SetClipRect(Rect{layout.keybWidth, layout.axesWidth, c.right, c.bottom});
  DrawNotes(dc, c);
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
  const int first = std::max(kBottom - 1, 0), last = std::min(kTop + 1, kKeyCount - 1);
  dc.FillSolidRect({c.left, layout.axesWidth, layout.keybWidth, c.bottom}, kBackground);
  qv::gdi::LogFont font;
  font.faceName = kLabelFace;
  font.weight = kLabelWeight;
  const int emHeight = std::min(std::abs(m_dc.SizeYToPixels(kKeyLabelUnits)), layout.keybWidth / 5);
  font.height = -std::max(emHeight, 1);
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kBlackKey});
  const unsigned oldAlign = dc.SetTextAlign(qv::gdi::TA_RIGHT | qv::gdi::TA_BASELINE);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kWhiteKeyInk);
  // White keys first, reaching into their black neighbours, then the black
  // keys over them.
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = first; k <= last; ++k) {
      const int note = k + kLowestNote;
      const bool black = IsBlackKey(note);
      if (black != (pass == 1)) continue;
      std::int32_t y = 0;
      MviewKeyToYRange(k, &y, nullptr);
      const auto [below, above] = KeyShape(note);
      const Rect r{c.left, m_dc.YToPixel(std::int64_t{y} + above),
                   black ? c.left + layout.keybWidth * 3 / 4 : layout.keybWidth,
                   m_dc.YToPixel(std::int64_t{y} + below) + 1};
      dc.SelectBrush(qv::gdi::Brush::Solid(black ? kBlackKey : kWhiteKey));
      dc.Rectangle(r);
      if (note % 12 == 0 && emHeight >= kMinLabelPixels)
        dc.TextOut(r.right - 3, m_dc.YToPixel(std::int64_t{y} + kKeyLabelBaseline), KeyName(note));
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
  if (ctx->playRangeStart != midi::kUnsetTime || ctx->playRangeEnd != midi::kUnsetTime) {
    const std::int64_t from = ctx->playRangeStart != midi::kUnsetTime ? ctx->playRangeStart : 0;
    const std::int64_t to =
        ctx->playRangeEnd != midi::kUnsetTime ? ctx->playRangeEnd : map.GetMeasureEnd(map.Count() - 1);
    dc.FillSolidRect(
        {m_dc.XToPixel(from), layout.axesWidth - kPlayRangeBarHeight, m_dc.XToPixel(to) + 1, layout.axesWidth},
        kPlayRangeBar);
  }
  const int firstM = std::max(map.FindMeasure(std::max(box.left, 0)), 0);
  int lastM = map.FindMeasure(std::max(box.right, 0), firstM);
  if (lastM < 0) lastM = map.Count() - 1;
  // Numbers no taller than half the strip or half the shortest measure.
  int shortest = c.right;
  for (int m = firstM; m <= lastM; ++m) shortest = std::min(shortest, m_dc.SizeXToPixels(map.GetMeasureLength(m)));
  qv::gdi::LogFont font;
  font.faceName = kLabelFace;
  font.weight = kLabelWeight;
  font.height = -std::max(1, std::min(layout.axesWidth / 2, shortest / 2));
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kRulerInk});
  const qv::gdi::Brush oldBrush = dc.SelectBrush(qv::gdi::Brush::Solid(kWhiteKey));
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kRulerInk);
  const int baseline = layout.axesWidth - layout.axesWidth / 10;
  for (int m = firstM; m <= lastM; ++m) {
    const std::int64_t start = map.GetMeasureStart(m);
    const int x0 = m_dc.XToPixel(start), x1 = m_dc.XToPixel(start + map.GetMeasureLength(m));
    dc.FillSolidRect({x0, c.top, x0 + 1, layout.axesWidth}, kMeasureLine);
    const std::string number = std::to_string(m + 1);
    const qv::gdi::Size s = dc.GetTextExtent(number);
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
    if (note % 12 == 0) dc.FillSolidRect({layout.keybWidth, bottom - 1, c.right, bottom}, kOctaveLine);
  }
  if (!ctx) return;
  // The current time range of a selected track.
  const midi::CMidTrack* shown = ctx->song.GetTrack(m_track);
  if (ctx->cursorEnd > ctx->cursorStart && shown && (shown->Flags() & midi::CMidTrack::kSelected))
    dc.FillSolidRect(
        {m_dc.XToPixel(ctx->cursorStart) + 1, layout.axesWidth, m_dc.XToPixel(ctx->cursorEnd) + 1, c.bottom},
        kRangeBand);
  DrawGrid(dc, c);
  DrawTrackNotes(dc, m_track, c, true);
  DrawProgramMarkers(dc, c);
}

void CMidView::DrawProgramMarkers(CDC& dc, const Rect& c) {
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* t = ctx ? ctx->song.GetTrack(m_track) : nullptr;
  if (!t) return;
  const LogRect box = m_dc.noteBox;
  const int bottom = c.bottom, middle = c.bottom - kMarkerStrip / 2, half = kMarkerStrip / 4;
  qv::gdi::LogFont font;
  font.faceName = kLabelFace;
  font.height = -(kMarkerStrip / 2 + 1);
  const qv::gdi::LogFont oldFont = dc.SelectFont(font);
  const qv::gdi::Pen oldPen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kNoteEdge});
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kRulerInk);
  const auto& events = t->Events();
  for (std::uint16_t p = events.Head(); p; p = events.NextOf(p)) {
    const auto* e = midi::MidCastToProgramEvent(events.At(p));
    if (!e) continue;
    const std::int64_t time = e->GetAbsoluteTime();
    if (time > box.right) break;
    const int x = m_dc.XToPixel(time);
    if (x + half < layout.keybWidth - kMarkerLabelReach) continue;  // neither it nor its name shows
    const qv::gdi::Point shape[] = {{x - half, bottom - 1},
                                    {x - half, middle + 2},
                                    {x, middle - 2},
                                    {x + half, middle + 2},
                                    {x + half, bottom - 1}};
    dc.SelectBrush(qv::gdi::Brush::Solid(e->IsSelected() ? kSelectedNote : ChannelColour(e->GetChannel())));
    dc.Polygon(shape, 5);
    dc.TextOut(x + half + 3, middle - kMarkerStrip / 2 + 2, MviewGetInstrumentName(e->Program(), kSetGeneralMidi));
    auto item = std::make_unique<CMidProgramItem>(*this, m_track, p);
    const Rect r{x - half, middle - 2, x + half, bottom};
    item->SetOwner(kItemEvent, &r);
    item->SetFlags(kItemMove);
    m_items.AddItem(std::move(item));
  }
  dc.SelectPen(oldPen);
  dc.SelectFont(oldFont);
}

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
  for (int m = firstM; m < map.Count(); ++m) {
    const std::int64_t start = map.GetMeasureStart(m);
    if (start > box.right) break;
    const int count = std::max<int>(map.GetBeatsPerMeasure(m), 1);
    const std::int64_t beat = map.GetMeasureLength(m) / count;
    for (int b = 1; beats && b < count && beat > 0; ++b) {
      const int bx = m_dc.XToPixel(start + b * beat);
      dc.FillSolidRect({bx, layout.axesWidth, bx + 1, c.bottom}, kBeatLine);
    }
    const int x = m_dc.XToPixel(start);
    dc.FillSolidRect({x, layout.axesWidth, x + 1, c.bottom}, kMeasureLine);
  }
  // The current time.
  if (ctx->cursorStart >= box.left && ctx->cursorStart <= box.right) {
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
  for (int pass = 0; pass < 2; ++pass)
    ForEachNote(*t, [&](midi::CMidEvent& on, std::uint16_t id, std::int64_t start, std::int64_t end, int key) {
      if ((on.GetChannel() == current) != (pass == 1)) return;
      if (start > box.right || end < box.left || key < kLowestNote || key >= kLowestNote + kKeyCount) return;
      std::int32_t low = 0, high = 0;
      MviewKeyToYRange(key - kLowestNote, &low, &high);
      if (keyFilter && (low > box.top || high < box.bottom)) return;
      Rect r{m_dc.XToPixel(start), m_dc.YToPixel(high), m_dc.XToPixel(end), m_dc.YToPixel(low)};
      r.right = std::max(r.right, r.left + kMinNoteWidth);
      if (r.bottom - r.top < 2) r.bottom = r.top + 2;
      if (r.right < clip.left || r.left > clip.right) return;
      dc.SelectBrush(qv::gdi::Brush::Solid(on.IsSelected() ? kSelectedNote : ChannelColour(on.GetChannel())));
      dc.Rectangle(r);
      auto item = std::make_unique<CMidNoteItem>(*this, track, id);
      item->SetOwner(kItemEvent, &r);
      if (editable) item->SetFlags(kItemMove | kItemRight | (on.IsSelected() ? kItemGroup : 0));
      m_items.AddItem(std::move(item));
    });
  dc.SelectPen(oldPen);
}

// ---- mouse ----

void CMidView::DrawFrame(const Rect& r) {
  CClientDC dc(this);
  CMidDC::DrawDragFrame(dc, r);
}

void CMidView::Capture(bool on) {
  if (on) SetCapture();
  else if (GetCapture() == this) ReleaseCapture();
}

void CMidView::SetItemCursor(int zone) { m_itemCursor = zone; }

const CMidDC& CMidView::RollMapping() {
  PrepareMapping();
  return m_dc;
}

void CMidView::ShowShuttleCursor(bool on) {
  if (QWidget* canvas = GetCanvas()) canvas->setCursor(on ? MviewShuttleCursor() : QCursor(Qt::ArrowCursor));
}

void CMidView::TimeAxisChanged() {
  m_items.Clear();
  SetupHorzScroll();
  Invalidate();
  if (follower) follower->MasterMoved();
}

const QCursor& MviewShuttleCursor() {
  static const QCursor cursor = [] {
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
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::black);
    p.drawPath(shape);
    p.end();
    return QCursor(pixmap, kHot, kHot);
  }();
  return cursor;
}

BOOL CMidView::OnSetCursor(CWnd*, UINT, UINT) {
  static constexpr int kZoneCursors[] = {IDC_ARROW,  IDC_SIZEALL,  IDC_SIZEWE,   IDC_SIZENS,   IDC_SIZEWE,
                                         IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENWSE, IDC_SIZENESW};
  if (IsShuttling()) {
    if (QWidget* canvas = GetCanvas()) canvas->setCursor(MviewShuttleCursor());
    return TRUE;
  }
  if (zoomMode) {
    ::SetCursor(LoadStandardCursor(IDC_CROSS));
    return TRUE;
  }
  if (m_itemCursor <= 0 || m_itemCursor > kZoneBottomLeft) return FALSE;
  ::SetCursor(LoadStandardCursor(kZoneCursors[m_itemCursor]));
  return TRUE;
}

void CMidView::OnLButtonDown(UINT flags, CPoint p) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  midi::MidScopedDocument scope(*ctx);
  m_gestures.Press(flags, p);
}

void CMidView::OnRButtonDown(UINT flags, CPoint p) {
  if (!zoomMode) {
    // A right click leaves the current time where the range starts.
    midi::CMidDocContext* ctx = Ctx();
    if (ctx && !(flags & MK_CONTROL)) {
      midi::MidScopedDocument scope(*ctx);
      ctx->song.SelectAtCursor(this);
      Invalidate();
    }
    return;
  }
  ZoomGesture(*this, false).Press(flags, p);
}

void CMidView::OnRButtonUp(UINT, CPoint) {
  if (GetCapture() == this) ReleaseCapture();
}

void CMidView::OnLButtonDblClk(UINT flags, CPoint p) {
  if (zoomMode) {
    OnLButtonDown(flags, p);
    return;
  }
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  std::int32_t lx = 0;
  if (HitRegion(p.x, p.y, &lx, nullptr) == kRegionRuler) {
    const int m = ctx->measureMap.FindMeasure(std::max(lx, 0));
    if (IMidViewDocument* d = ViewDocument(); d && m >= 0) d->ViewMeasureSettings(m);
    return;
  }
  midi::MidScopedDocument scope(*ctx);
  PrepareMapping();
  if (m_items.OnLButtonDblClk(*this, flags, p.x, p.y)) Invalidate();
}

void CMidView::OnKeyUp(UINT key, UINT, UINT) {
  IMidViewDocument* d = ViewDocument();
  if (d == nullptr) return;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (d->ViewStepTime())
    if (const int command = StepKeyCommand(key, ctrl)) d->ViewShowStepKey(key, ctrl, command, false);
  d->ViewDrumKey(key, 0, false);
}

void CMidView::OnKeyDown(UINT key, UINT, UINT flags) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  midi::MidScopedDocument scope(*ctx);
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  if (IMidViewDocument* d = ViewDocument(); d && d->ViewStepTime())
    if (const int command = StepKeyCommand(key, ctrl)) {
      d->ViewStepCommand(command, ctrl || shift);
      d->ViewShowStepKey(key, ctrl, command, true);
      return;
    }
  if (IMidViewDocument* d = ViewDocument(); d && d->ViewDrumKey(key, flags, true)) return;
  if (key == 'S' && !ctrl) {
    if (IMidViewDocument* d = ViewDocument()) d->ViewToggleShuttle();
    return;
  }
  if (key == VK_SPACE) {
    if (IMidViewDocument* d = ViewDocument()) d->ViewTogglePlay();
    return;
  }
  // The arrows move the selection by a snap step or a key; Home snaps it.
  std::int64_t dt = 0;
  int dk = 0;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
      if (!ctx->snapOn || ctx->snap == 0) return;
      dt = key == VK_LEFT ? -std::int64_t{ctx->snap} : std::int64_t{ctx->snap};
      break;
    case VK_UP:
      dk = 1;
      break;
    case VK_DOWN:
      dk = -1;
      break;
    case VK_HOME:
      break;
    default:
      return;
  }
  if (!ctx->song.Selection().Tail()) return;
  CWaitCursor wait;
  ctx->song.MoveSelectedNotes(true, this, dt, dk, true);
  Invalidate();
}

void CMidView::OnMouseMove(UINT flags, CPoint p) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || zoomMode) return;
  midi::MidScopedDocument scope(*ctx);
  m_gestures.Move(flags, p);
}

void CMidView::SelectBandNotes(const Rect& band, bool dragged) {
  midi::CMidUpdateHint hint;
  hint.track = midi::kNoTrack;
  bool first = true;
  m_items.ForEachFromTail([&](CMidGraphicItem& item) {
    auto* note = dynamic_cast<CMidNoteItem*>(&item);
    if (!note || item.itemKind != kItemEvent) return;
    const Rect r = item.rect;
    const bool taken =
        dragged ? (r.left >= band.left && r.right <= band.right && r.top >= band.top && r.bottom <= band.bottom)
                : item.HitZoneAt(band.left, band.top) != kZoneNone;
    if (!taken) return;
    midi::CMidNoteEvent* e = note->Note();
    if (!e) return;
    e->SetSelected(true, false, nullptr);
    hint.events.push_back(e);
    if (const midi::CMidEvent* partner = e->GetPartner()) hint.events.push_back(partner);
    const auto track = static_cast<std::int8_t>(e->GetTrackIndex());
    hint.track = first ? track : (hint.track == track ? track : midi::kNoTrack);
    first = false;
  });
  if (!hint.events.empty()) Ctx()->UpdateViews(nullptr, kHintSelection, &hint);
}

void CMidView::OnLButtonUp(UINT flags, CPoint p) {
  midi::CMidDocContext* ctx = Ctx();
  if (GetCapture() == this) ReleaseCapture();
  if (!ctx || zoomMode) return;
  midi::MidScopedDocument scope(*ctx);
  m_gestures.Release(flags, p);
}

BOOL CMidView::OnMouseWheel(UINT flags, short delta, CPoint) {
  const int lines = std::max(1, kWheelLines * std::abs(delta) / kWheelDelta);
  const unsigned code = delta > 0 ? kLineUp : kLineDown;
  for (int i = 0; i < lines; ++i) {
    if (flags & MK_SHIFT) HorzScroll(code);
    else VertScroll(code);
  }
  return TRUE;
}

}  // namespace qv::midviews
