/*
 * Keeps the layout, the origins and extents of a view's time and pitch axes, and derives the rest
 * from it. PrepareMapping turns the layout and the client area into the mapping in m_dc;
 * SetupHorzScroll and SetupVertScroll call it, work out the scroll state and pass that to the bars
 * and to a following view. A change to the layout therefore needs these set-up methods run after
 * it, then a repaint. Choosing a track fits the layout to its notes unless a layout was stored for
 * it earlier. Commands that need only the document, such as the play range dialog and track
 * deletion, are handled here too.
 */
#include <algorithm>
#include <optional>
#include <typeinfo>
#include <utility>

#include <QAbstractScrollArea>
#include <QScrollBar>

#include "midi/model/mid_journal.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/views/chan_combo.h"
#include "midi/views/instrument_names.h"
#include "midi/views/mid_view.h"
#include "midi/views/piano_roll_items.h"
#include "midi/views/play_range_dialog.h"
#include "midi/views/view_rules.h"
#include "midi/views/view_scroll_area.h"
#include "platform/ui/frame_wnd.h"

// The base the graphical MIDI views share: the layout and its mapping, the
// scroll ranges, the play cursor and the time axis shared with other views.

namespace qv::midviews {

using qv::gdi::Rect;

namespace {

constexpr int kMinKeySpan = 12;
constexpr int kMeasuresAcross = 20;
// Half the width of the strip repainted for the play cursor: a cursor at pixel 300 repaints from
// 298 up to 302.
constexpr int kCursorColumn = 2;
constexpr unsigned kTitleNameFlags = 1 | 2 | 4;  // "Track", its ordinal and its name
constexpr std::size_t kTitleSize = 128;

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
    // Other actions yield no code, and the handler connected in OnCreate then leaves the view
    // where it is.
    default:
      return std::nullopt;
  }
}

}  // namespace

// A null object or one of another type gives null, so callers need only test the result.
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

// Sends the time axis and the strip width; the pitch axis stays each view's own. The hint object
// lives on the stack, so a receiver must copy what it needs during the call, as ApplyViewRange
// does.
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

// The right edge of the strip is also the pixel where the time axis starts, so viewXOrg must move
// together with keybWidth. A negative width counts as 0.
void CMidLayoutView::SetKeyboardWidth(int width) {
  layout.keybWidth = std::max(width, 0);
  layout.viewXOrg = layout.keybWidth;
  m_items.Clear();
  if (IsWindow()) {
    SetupHorzScroll();
    Invalidate();
  }
  // The comparison ends the chain: a view that already has this width is not called again.
  if (follower && follower->layout.keybWidth != layout.keybWidth) follower->SetKeyboardWidth(layout.keybWidth);
}

// Copies the numbers only. The caller must run SetupHorzScroll afterwards and repaint, as OnUpdate
// does.
void CMidLayoutView::ApplyViewRange(const CViewRangeHint& range) {
  // Zoom limits hold whatever the sender had.
  layout.windXOrg = std::max(range.windXOrg, 0);
  layout.windXExt = ClampWindXExt(range.windXExt);
  layout.viewXOrg = range.viewXOrg;
  // An extent of zero or less cannot scale the axis, so the present one stays.
  layout.viewXExt = range.viewXExt > 0 ? range.viewXExt : layout.viewXExt;
  layout.keybWidth = std::max(range.keybWidth, 0);
}

void CMidViewCore::MapToDocument(UINT id, UINT target) {
  MapCommand(id, [this, target] {
    if (CDocument* d = GetDocument()) d->OnCmdMsg(target, CN_COMMAND, nullptr);
  });
  MapUpdate(id, [this, target](CCmdUI* ui) {
    CDocument* d = GetDocument();
    const UINT own = ui->m_nID;
    // The document looks for its handler under target, so the item carries that id during the
    // query and gets its own back below; otherwise the caller would go on with the wrong id.
    ui->m_nID = target;
    int probe = 0;  // asks only whether a handler exists
    // An update handler sets the state itself. Without one, the item is enabled just when the
    // document has a command handler for target.
    if (!d || !d->OnCmdMsg(target, CN_UPDATE_COMMAND_UI, ui)) ui->Enable(d && d->OnCmdMsg(target, CN_COMMAND, &probe));
    ui->m_nID = own;
  });
}

void CMidViewCore::MapSpaceToPlay() {
  MapCommand(kCmdSpacePlay, [this] {
    if (IMidViewDocument* d = ViewDocument()) d->ViewTogglePlay();
  });
  MapUpdate(kCmdSpacePlay, [this](CCmdUI* ui) { ui->Enable(ViewDocument() != nullptr); });
}

// Null without a document, or when the document does not implement the interface.
IMidViewDocument* CMidViewCore::ViewDocument() const { return dynamic_cast<IMidViewDocument*>(GetDocument()); }

CMidViewCore::CMidViewCore() {
  // The MIDI tool bar's Stop and Record buttons act on the view's song.
  constexpr UINT kDocStop = 22440, kDocRecord = 22442;
  MapToDocument(kCmdBarStop, kDocStop);
  MapToDocument(kCmdBarRecord, kDocRecord);
  MapCommand(kCmdPlayRange, [this] { AskPlayRange(); });
  MapUpdate(kCmdPlayRange, [](CCmdUI* ui) { ui->Enable(TRUE); });
  MapCommand(kCmdRawEventMode, [this] { ToggleRawEventMode(); });
  MapUpdate(kCmdRawEventMode, [this](CCmdUI* ui) {
    IMidViewDocument* d = ViewDocument();
    ui->Enable(d != nullptr);
    ui->SetCheck(d && d->ViewRawEventMode() ? 1 : 0);
  });
}

void CMidViewCore::ToggleRawEventMode() {
  IMidViewDocument* d = ViewDocument();
  if (!d) return;
  // Open edits end while the old mode still holds, before the flag turns over.
  EndEdits();
  d->SetViewRawEventMode(!d->ViewRawEventMode());
  Invalidate();
}

// Returns true once the user confirms, even if the range stays as it was; false on cancel or
// without a document.
bool CMidViewCore::AskPlayRange() {
  IMidViewDocument* d = ViewDocument();
  if (!d) return false;
  midi::CMidDocContext& ctx = d->ViewContext();
  midi::MidScopedDocument scope(ctx);
  const midi::CMeasureMap& map = ctx.measureMap;
  const PlayRangeMeasures now = MviewPlayRangeMeasures(map, ctx.playRangeStart, ctx.playRangeEnd);
  // An empty measure map still gives the dialog a valid range of 1 to 1.
  const int highest = std::max(map.Count(), 1);
  // No range opens on Play All; a range open at its end shows the last measure.
  CPlayRangeDlg dlg(1, highest, now.first, now.last > 0 ? std::min(now.last, highest) : highest, this);
  dlg.m_loop = d->ViewLoop() ? 1 : 0;
  if (dlg.DoModal() != IDOK) return false;
  // Stored before the test for an unchanged range below, or a change of the loop setting alone
  // would be lost.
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

// Track 0, no track and a number with no track behind it all give kNoTrack, which DeleteTrack
// takes as nothing to do.
int CMidViewCore::TrackToDelete() const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || m_track == 0 || m_track == midi::kNoTrack || !ctx->song.GetTrack(m_track)) return midi::kNoTrack;
  return m_track;
}

void CMidViewCore::DeleteTrack() {
  midi::CMidDocContext* ctx = Ctx();
  const int t = TrackToDelete();
  if (!ctx || t == midi::kNoTrack) return;
  midi::MidScopedDocument scope(*ctx);
  {
    // The inner block closes the journal group, then the wait cursor, before the document is
    // marked as modified.
    CWaitCursor wait;
    midi::MidJournalGroup group;
    ctx->song.RemoveTrack(t, true, true);
  }
  ctx->SetModifiedFlag();
}

Rect CMidLayoutView::ClientRect() const {
  CRect c;
  GetClientRect(&c);
  return {c.left, c.top, c.right, c.bottom};
}

midi::MidRect CMidLayoutView::GetUsedAreaRect() const {
  const midi::CMidDocContext* ctx = Ctx();
  // A negative extent counts as an empty song. The height is fixed: 48 rows of 128 on either side
  // of 0, so -6144 to 6144.
  const std::int32_t end = ctx ? std::max(ctx->extent, 0) : 0;
  return {0, kLogYMax, end, kLogYMin};
}

LogRect CMidLayoutView::GetUsedArea() const {
  const midi::MidRect r = GetUsedAreaRect();
  return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
          static_cast<std::int32_t>(r.bottom)};
}

// Rebuilds m_dc from the layout, with side effects: it can lengthen the song, and in the piano
// roll it stores the layout under the current track. Call it only while m_track and the layout
// belong together.
void CMidLayoutView::PrepareMapping() {
  const Rect c = ClientRect();
  const bool uncomputed = layout.viewYExt == -kNotComputed;
  if (!allTracks) {
    // With one track the origin is the middle of the note area, and the height is negative because
    // pixels grow downwards and pitch upwards. A client area from 0 to 400 under a ruler of 20
    // gives the origin 210 and the extent 20 - 400 = -380. A window without height keeps the mark
    // for not computed.
    layout.viewYOrg = (layout.axesWidth + c.top + c.bottom) / 2;
    if (uncomputed && c.top != c.bottom) layout.viewYExt = layout.axesWidth - c.bottom + c.top;
  }
  m_dc.SetViewportExt(layout.viewXExt, layout.viewYExt);
  m_dc.SetWindowExt(layout.windXExt, layout.windYExt);
  m_dc.SetViewportOrg(layout.viewXOrg, layout.viewYOrg);
  m_dc.SetWindowOrg(layout.windXOrg, layout.windYOrg);
  // The boxes come after the four setters because they are converted with the origins and extents
  // just set.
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
  // The furthest origin is the song's end less one window: 30000 ticks seen through 12000 give
  // 18000. If everything fits, range and position collapse to the left end.
  std::int64_t max = std::int64_t{used.right} - (std::int64_t{note.right} - note.left);
  std::int64_t pos = note.left;
  if (max <= used.left) max = pos = used.left;
  horzShift = HorzShiftFor(max);
  // Range and position share one shift, and HorzScroll passes the same shift on when it turns a
  // bar position back into a time.
  hScroll = {used.left >> horzShift, max >> horzShift, pos >> horzShift};
  SyncScrollBars();
}

void CMidLayoutView::SetupVertScroll() {
  PrepareMapping();
  const Rect c = ClientRect();
  const LogRect r = m_dc.DeviceToLogicalRect({c.left, layout.axesWidth, c.right, c.bottom});
  const std::int64_t half = (std::int64_t{r.top} - r.bottom) / 2;
  // The bar runs downwards while pitch runs upwards, so the position is mirrored. A window 1000
  // units high has half = 500 and the range -5644 to 5644; centred on y 2000 its position is 5644
  // - 2000 - 5644 = -2000, and centred on 5644 it is -5644, the top of the bar.
  const std::int64_t min = kLogYMin + half, max = kLogYMax - half;
  // A window as tall as all the keys, or taller, has a single position.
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
  // A first measure of 1920 ticks gives an extent of 38400.
  layout.windXExt = static_cast<std::int32_t>(std::clamp<std::int64_t>(kMeasuresAcross * measure, 1, 1 << 30));
  // The start values are the wrong way round on purpose: if no note changes them, low stays above
  // high and the default range is taken.
  int low = 128, high = -1;
  if (t)
    ForEachNote(*t, [&](midi::CMidEvent&, midi::EventPos, std::int64_t, std::int64_t, int key) {
      low = std::min(low, key);
      high = std::max(high, key);
    });
  if (low > high) low = kNoNotesLow, high = kNoNotesHigh;
  // Widens a narrow range about its middle: notes 60 to 64 span 4, so low drops by (12 - 4) / 2 to
  // 56 and high becomes 68.
  if (high - low < kMinKeySpan) {
    low -= (kMinKeySpan - (high - low)) / 2;
    high = low + kMinKeySpan;
  }
  // Keeps both notes within 12 to 107, the keys that have a row. Clamping high from low upwards
  // keeps the pair in order.
  low = std::clamp(low, kLowestNote, kLowestNote + kKeyCount - 1);
  high = std::clamp(high, low, kLowestNote + kKeyCount - 1);
  std::int32_t bottom = 0, top = 0;
  // From the bottom of the lowest row to the top of the highest, so both end rows show whole: 56
  // to 68 is 13 rows, 1664 units.
  MviewKeyToYRange(low - kLowestNote, &bottom, nullptr);
  MviewKeyToYRange(high - kLowestNote, nullptr, &top);
  layout.windYExt = top - bottom;
  // The window origin is the middle of the range because PrepareMapping puts the viewport origin
  // in the middle of the note area.
  layout.windYOrg = layout.windYExt / 2 + bottom;
  // The fitted keys fill the note area as it is now, not as it was when the
  // window was first shown.
  layout.viewYExt = -kNotComputed;
}

void CMidLayoutView::SelectTrack(int t) {
  // Asking again for the shown track does nothing, which is why OnInitialUpdate clears m_track
  // before it calls this.
  if (t == 0 || t == midi::kNoTrack || t == m_track) return;
  m_items.Clear();
  // From here until the stored layout is applied, the layout is still that of the former track or
  // a fresh fit. PrepareMapping must not run in between, or in the piano roll it would overwrite
  // the stored layout of the new track.
  m_track = t;
  // The frame names the track it shows.
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* track = ctx ? ctx->song.GetTrack(t) : nullptr;
  if (track) TitleFrameWithTrack(*this, *track);
  else if (CFrameWnd* frame = GetParentFrame(); frame && GetDocument()) frame->SetWindowText(GetDocument()->GetTitle());
  // The view edits the track's first channel.
  const int first = track ? track->GetFirstChannel() : 0;
  // A missing track gives 0, which becomes channel 1.
  SetChannel(std::clamp(first, 1, CChanComboBox::kChannelCount));
  FitLayoutToTrack();
  // The fit above serves a track shown for the first time; a stored layout replaces it.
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
  // The stored viewYExt has replaced the mark that FitLayoutToTrack left, so a height once
  // computed is kept.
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
  // The upper limit is excluded since the top row ends just below it. Key index 0 is note 12, so
  // index 48 is named as note 60.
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
    // The cursor lands on the left edge of the new page: a view of 0 to 38400 that meets time
    // 38500 gets the origin 38500. A jump to before the view works the same way, with 0 as the
    // lower limit.
    origin = std::max<std::int64_t>(origin, 0);
    // The new page must lie within the song: 38500 + 38400 asks for a length of 76900 if the
    // extent is shorter, before the scroll range is worked out.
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
  // Inside the window only two narrow columns are repainted, the old cursor's and the new one's.
  // kNoTime in either place means no cursor there.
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
  // Views of all tracks took neither branch above and get their scroll ranges here.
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
  // Each link is cleared only if it still points back here, so a view that was since tied to
  // another keeps that tie.
  if (follower && follower->master == this) follower->master = nullptr;
  if (master && master->follower == this) master->follower = nullptr;
}

QWidget* CMidLayoutView::MakeWidget(QWidget* parent) { return new ViewScrollArea(parent, true); }

int CMidLayoutView::OnCreate() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (!area) return 0;
  for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
    const bool horizontal = bar == area->horizontalScrollBar();
    // Qt emits this signal after moving the slider position but before the value follows, so the
    // handler can read the wanted position and then put another in its place.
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
    // Without the block, setting the bar would signal a change that came from the view itself.
    const QSignalBlocker block(bar);
    bar->setRange(static_cast<int>(s.min), static_cast<int>(s.max));
    bar->setPageStep(static_cast<int>(std::max<std::int64_t>(page, 1)));
    bar->setValue(static_cast<int>(s.pos));
  };
  const LogRect n = m_dc.noteBox;
  show(area->horizontalScrollBar(), hScroll, (std::int64_t{n.right} - n.left) >> horzShift);
  show(area->verticalScrollBar(), vScroll, VertPageStep());
  // Runs after either axis is set up, so a follower hears of each move of its master.
  if (follower && follower->IsWindow()) follower->MasterMoved();
}

std::int64_t CMidLayoutView::VertPageStep() const { return std::int64_t{m_dc.noteBox.top} - m_dc.noteBox.bottom; }

void CMidLayoutView::OnSize(UINT, int, int) {
  SetupVertScroll();
  SetupHorzScroll();
}

}  // namespace qv::midviews
