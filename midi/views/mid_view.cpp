/*
 * Turns the piano roll's mouse, wheel, keyboard and command input into changes of the layout, the
 * selection or the song. Scrolling and zooming share one path: work out a new origin or extent,
 * store it in the layout, drop the cached items, set up the scroll ranges and repaint. Button and
 * mouse moves go to the gesture object, which works back through the helpers here for hit tests,
 * frames, capture and sounding notes. Changes made elsewhere arrive in OnUpdate as hints, some
 * with another view's time axis. Views of all tracks share the code but have no channel picker and
 * take no part in stepping between tracks.
 */
#include "midi/views/mid_view.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <typeinfo>
#include <utility>

#include <QCursor>
#include <QWidget>

#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/output_device.h"
#include "midi/playback/play_timer.h"
#include "midi/views/chan_combo.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/instrument_names.h"
#include "midi/views/piano_roll_items.h"
#include "midi/views/pickers.h"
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

constexpr int kTimePane = 1, kKeyPane = 2;     // of the main frame's status bar
constexpr std::uint32_t kPressVelocity = 127;  // a key pressed in the strip
constexpr int kWheelLines = 3;
constexpr int kWheelDelta = 120;

// The arrows move the selection by a snap step or a key; Home snaps it.
struct ArrowMove {
  std::int64_t time = 0;
  int keys = 0;
};
std::optional<ArrowMove> ArrowMoveOf(const midi::CMidDocContext& ctx, UINT key) {
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
      // Without a snap step there is no distance to move by, so the left and right keys do
      // nothing.
      if (!ctx.snapOn || ctx.snap == 0) return std::nullopt;
      // The step is widened before the minus sign, so it comes out negative whatever type the snap
      // has.
      return ArrowMove{key == VK_LEFT ? -std::int64_t{ctx.snap} : std::int64_t{ctx.snap}, 0};
    case VK_UP:
      return ArrowMove{0, 1};
    case VK_DOWN:
      return ArrowMove{0, -1};
    case VK_HOME:
      return ArrowMove{};
    default:
      return std::nullopt;
  }
}

}  // namespace

// ---- the piano roll ----

CMidView::CMidView() {
  MapSpaceToPlay();
  MapCommand(kCmdZoomMode, [this] {
    // The zone cursor is reset with the mode, or a sizing cursor from before would return when
    // zooming ends.
    zoomMode = !zoomMode;
    m_itemCursor = 0;
  });
  MapUpdate(kCmdZoomMode, [this](CCmdUI* ui) { ui->SetCheck(zoomMode ? 1 : 0); });
  MapCommand(kCmdSynchronize, [this] {
    IMidViewDocument* d = ViewDocument();
    if (!d) return;
    d->synchronize = !d->synchronize;
    // Switching on sends this view's time axis to the others at once; switching off leaves each
    // view where it stands.
    if (d->synchronize) NotifyViewRange(kHintRangeSynchronize);
  });
  MapUpdate(kCmdSynchronize, [this](CCmdUI* ui) { ui->SetCheck(Synchronized() ? 1 : 0); });
  MapCommand(kCmdDeleteTrack, [this] { DeleteTrack(); });
  MapUpdate(kCmdDeleteTrack, [this](CCmdUI* ui) { ui->Enable(TrackToDelete() != midi::kNoTrack); });
  // With no track to go to, this passes kNoTrack, which SelectTrack ignores.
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
  MapUpdate(kCmdEditPaste, [](CCmdUI* ui) { ui->Enable(midi::MidReadClipboardHeader().has_value()); });
  // Every event of the shown track, or of every track in the overview.
  MapCommand(kCmdSelectAll, [this] {
    midi::CMidDocContext* ctx = Ctx();
    if (!ctx || (!allTracks && m_track == midi::kNoTrack)) return;
    midi::MidScopedDocument scope(*ctx);
    CWaitCursor wait;
    // Both ends of the range are included, hence the last slot here and the same track twice for a
    // single one.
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
  // The picker's callbacks hold this view's pointer; the view owns the picker, so the pointer
  // stays good for as long as the picker can call.
  m_channelBox->channelLimit = [this] { return PickerChannelLimit(Ctx(), m_track); };
  m_channelBox->ownerStepping = [this] {
    IMidViewDocument* d = ViewDocument();
    return d && d->ViewStepTime();
  };
  // A picker that cannot be made does not stop the view: the pointer is emptied, and the other
  // methods test it before use.
  if (!m_channelBox->CreateInView(*this, layout.keybWidth, layout.axesWidth)) {
    m_channelBox.reset();
    return 0;
  }
  m_channelBox->onChoose = [this](int number) { OnChannelChosen(number); };
  // Shows a channel that was set before the picker existed.
  if (viewChannel >= 0) m_channelBox->SetCurSel(viewChannel);
  return 0;
}

void CMidView::SetKeyboardWidth(int width) {
  CMidLayoutView::SetKeyboardWidth(width);
  // Placed after the base has stored the width, which may differ from the argument because
  // negative widths become 0.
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

// Handles the user's choice, where SetChannel also serves changes made by code. The document hears
// of the choice even if the channel is the same; only a real change repaints.
void CMidView::OnChannelChosen(int number) {
  const int before = viewChannel;
  SetChannel(number);
  if (IMidViewDocument* d = ViewDocument(); d && viewChannel >= 0) d->ViewChannelChosen(m_track, viewChannel);
  if (viewChannel == before || !IsWindow()) return;
  // The strip is drawn again when the keys take other names.
  const midi::CMidDocContext* ctx = Ctx();
  // With no former channel or no document to compare by, the key names count as changed.
  const bool renamed = !ctx || before < 0 ||
                       MidGetKeyGroupOffset(*ctx, m_track, before) != MidGetKeyGroupOffset(*ctx, m_track, viewChannel);
  const Rect c = ClientRect();
  // Leaves out the ruler, and the strip as well when its names stay: with a strip of 60 pixels the
  // repaint then starts at 60 instead of 0.
  const CRect below(renamed ? 0 : layout.keybWidth, layout.axesWidth, c.right, c.bottom);
  InvalidateRect(&below, FALSE);
}

// Gives -1, no channel, in a view of all tracks and while the window is disabled.
int CMidView::RollChannel() const { return allTracks || (IsWindow() && !IsWindowEnabled()) ? -1 : viewChannel; }

bool CMidView::OnStripEdge(CPoint p) const {
  return !zoomMode && p.y >= layout.axesWidth && std::abs(p.x - layout.keybWidth) <= kStripGrip;
}

// Returns the index of the measure whose right edge lies under the pointer, or -1.
int CMidView::RulerEdgeAt(CPoint p) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || zoomMode || p.y >= layout.axesWidth || p.x < layout.keybWidth) return -1;
  PrepareMapping();
  const auto& map = ctx->measureMap;
  // Searching from one grip to the left finds the measure whose edge the pointer may just have
  // passed. Were the grip 4 pixels and an edge at 200, a pointer at 202 would search from 198,
  // still in the measure that ends there.
  const int m = map.FindMeasure(std::max<std::int64_t>(m_dc.PixelToX(p.x - kStripGrip), 0));
  for (int i : {m, m + 1}) {
    // The search may give no measure, and the one after the last does not exist.
    if (i < 0 || i >= map.Count()) continue;
    const int edge = m_dc.XToPixel(std::int64_t{map.GetMeasureStart(i)} + map.GetMeasureLength(i));
    if (std::abs(p.x - edge) <= kStripGrip) return i;
  }
  return -1;
}

// The grip lies wholly inside the ruler, since the pixels below it belong to the strip and the
// notes.
bool CMidView::OnRulerBottom(CPoint p) const {
  return !zoomMode && p.x >= layout.keybWidth && p.y < layout.axesWidth && p.y >= layout.axesWidth - kStripGrip;
}

std::optional<KeyEdge> CMidView::KeyEdgeAt(CPoint p) {
  std::int32_t ly = 0;
  if (zoomMode || allTracks || HitRegion(p.x, p.y, nullptr, &ly) != kRegionKeyboard) return std::nullopt;
  PrepareMapping();
  std::int32_t low = 0, high = 0;
  MviewKeyToYRange(MviewKeyFromY(ly), &low, &high);
  // The higher pitch is the smaller pixel, so top comes from high.
  const int top = m_dc.YToPixel(high), bottom = m_dc.YToPixel(low);
  // Rows too thin for a grip are only keys to play.
  constexpr int kMinGrippedRow = 8;
  if (bottom - top < kMinGrippedRow) return std::nullopt;
  // The bottom pixel belongs to the next row, hence < here and <= below. Were the grip 3, a row
  // from 100 to 120 would be gripped at 100 to 102 and at 117 to 119, three pixels each.
  if (p.y - top < kStripGrip) return KeyEdge{bottom - top, p.y, true};
  if (bottom - p.y <= kStripGrip) return KeyEdge{bottom - top, p.y, false};
  return std::nullopt;
}

// Taller rows mean fewer pitch units in the same window: a row dragged from 16 to 32 pixels turns
// an extent of 1664 into 832. Sizes of zero or less are ignored, which also keeps the division
// valid.
void CMidView::ScaleKeyRows(std::int64_t newPixels, std::int64_t oldPixels) {
  if (newPixels <= 0 || oldPixels <= 0 || newPixels == oldPixels) return;
  ZoomTo(layout.windXExt, std::int64_t{layout.windYExt} * oldPixels / newPixels, layout.windXOrg, layout.windYOrg);
}

// A drag within one key does not strike it again. A negative key silences the one that sounds.
void CMidView::SoundKey(int key) {
  if (key == m_soundingKey) return;
  SoundNote(m_track, std::max(viewChannel, 0), key, static_cast<int>(kPressVelocity));
}

void CMidView::SoundNote(int track, int channel, int key, int velocity) {
  // The old note is stopped on the channel it was started on, which is remembered because the
  // track or channel may have changed since.
  if (m_soundingKey >= 0)
    playback::PlayTimer().StopNote(m_soundingChannel, static_cast<std::uint32_t>(m_soundingKey), 0);
  // Set before the return, so a negative key also records that nothing sounds.
  m_soundingKey = key;
  if (key < 0) return;
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* t = ctx ? ctx->song.GetTrack(track) : nullptr;
  // The port and channel the track sends the channel to.
  const std::uint16_t channelKey = t ? t->ChannelMap(channel) : 0;
  // The port sits above the low four bits, which hold the channel: 0x25 means port 2, channel 5. A
  // missing track gives port 0, channel 0.
  const std::uint32_t portMask = playback::PlayNoteDeviceMask((channelKey >> 4) & 0x7F);
  m_soundingChannel = channelKey & 15u;
  // Velocity is at least 1 because MIDI takes a note-on with velocity 0 as a note-off.
  playback::PlayTimer().StartNote(m_soundingChannel, static_cast<std::uint32_t>(key),
                                  static_cast<std::uint32_t>(std::clamp(velocity, 1, 127)), portMask);
}

void CMidView::ShowPointText(CPoint p) {
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  CStatusBar* bar = main ? main->GetMessageBar() : nullptr;
  if (!bar) return;
  std::string time, key;
  // Clears both strings first, so the panes go blank where the point has no time or key.
  GetPointText(p, time, key);
  bar->SetPaneText(kTimePane, time);
  bar->SetPaneText(kKeyPane, key);
}

int CMidView::TrackToDelete() const { return allTracks ? midi::kNoTrack : CMidViewCore::TrackToDelete(); }

int CMidView::PreviousTrack() const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || allTracks || m_track == 0 || m_track == midi::kNoTrack) return midi::kNoTrack;
  // Track 0 is not offered, so with two tracks there is nothing to step to, and track 1 has none
  // before it.
  if (ctx->song.CountTracks() <= 2 || m_track <= 1) return midi::kNoTrack;
  const int p = ctx->song.GetPrevTrackIndex(m_track);
  return p == 0 || p == midi::kNoTrack ? ctx->song.GetLastTrackIndex() : p;
}

int CMidView::NextTrack() const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || allTracks || m_track == 0 || m_track == midi::kNoTrack) return midi::kNoTrack;
  // The last index has no next track: with four tracks, index 3 stops here.
  if (m_track >= ctx->song.CountTracks() - 1) return midi::kNoTrack;
  int n = ctx->song.GetNextTrackIndex(m_track);
  if (n == midi::kNoTrack) n = ctx->song.GetFirstTrackIndex();
  // Coming round to the front may land on track 0, which is passed over.
  if (n == 0) n = ctx->song.GetNextTrackIndex(0);
  return n;
}

// The logical point is written before the tests, so the caller gets it even when the answer is
// kRegionNone. The corner left of the ruler and the space beyond the outer keys count as no
// region.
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

// x and y are the time and pitch to bring to the middle. Extents are limited first, so a zoom
// already at its limit changes nothing and does not repaint.
void CMidView::ZoomTo(std::int64_t ex64, std::int64_t ey64, std::int32_t x, std::int32_t y) {
  const std::int32_t ex = ClampWindXExt(ex64), ey = ClampWindYExt(ey64);
  PrepareMapping();
  const LogRect n = m_dc.noteBox;
  const LogRect used = GetUsedArea();
  bool changed = false;
  if (ex != layout.windXExt) {
    // The width of the note area at the new zoom, rounded by adding half the divisor. An area of
    // 10000 ticks whose extent goes from 8000 to 4000 becomes 5000 wide; about x = 20000 it starts
    // at 17500.
    const auto nw = static_cast<std::int64_t>(
        (static_cast<double>(std::int64_t{n.right} - n.left) * ex + layout.windXExt / 2.0) / layout.windXExt);
    layout.windXOrg = static_cast<std::int32_t>(std::max<std::int64_t>(x - nw / 2, used.left));
    layout.windXExt = ex;
    changed = true;
  }
  if (ey != layout.windYExt) {
    const auto nh = static_cast<std::int64_t>(
        (static_cast<double>(std::int64_t{n.top} - n.bottom) * ey + layout.windYExt / 2.0) / layout.windYExt);
    // The origin is the top of the window in a view of all tracks and its middle otherwise, so the
    // limit differs too. With nh = 2000 and y = 5800 the top would reach 6800, past 6144, so the
    // middle moves down to 5144.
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
  // One line step follows the first measure's length, or a fixed length when there are no
  // measures.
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
  // At 30 ticks a pixel, a move of 1000 becomes 33 pixels, so 990 ticks. A move that rounds to no
  // pixels keeps its exact target, or small steps would never get anywhere.
  if (whole != o && whole >= used.left && whole <= std::int64_t{used.right} - (std::int64_t{n.right} - n.left))
    target = whole;
  layout.windXOrg = static_cast<std::int32_t>(target);
  m_items.Clear();
  SetupHorzScroll();
  Invalidate();
  // Sent last, when the layout holds the final origin.
  if (Synchronized()) NotifyViewRange(kHintRangeScrolled);
}

// Pitch is not part of the shared range, so other views are not told.
void CMidView::VertScroll(unsigned code, std::int64_t pos) {
  PrepareMapping();
  const LogRect n = m_dc.noteBox;
  const std::int64_t o = layout.windYOrg;
  std::int64_t target = VertScrollTarget(code, pos, o, std::int64_t{n.top} - n.bottom);
  if (target == o) return;
  // The origin is the middle of the window, so it must stay half a window away from either end of
  // the keys.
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
    // Without a value there is nothing to apply, and the present axis stays.
    if (!record || !record->valuePresent) return;
    // The value is unsigned and may exceed 32 signed bits: 4294967295 becomes 2147483647 instead
    // of a negative time.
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
      // Moves the cursor alone; falling through would repaint the whole view for each step of
      // playback.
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

// ---- mouse ----

void CMidView::DrawFrame(const Rect& r) {
  CClientDC dc(this);
  CMidDC::DrawDragFrame(dc, r);
}

// Releases only a capture this view holds, so another window's is left alone.
void CMidView::Capture(bool on) {
  if (on) SetCapture();
  else if (GetCapture() == this) ReleaseCapture();
}

// Only remembered here; OnSetCursor shows it.
void CMidView::SetItemCursor(int zone) { m_itemCursor = zone; }

// The reference is to the view's own mapping, so its numbers change with the next PrepareMapping.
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

BOOL CMidView::OnSetCursor(CWnd*, UINT, UINT) {
  // Indexed by the zone number, so the order must match the zones up to kZoneBottomLeft. The range
  // test below keeps the index inside the table.
  static constexpr int kZoneCursors[] = {IDC_ARROW,  IDC_SIZEALL,  IDC_SIZEWE,   IDC_SIZENS,   IDC_SIZEWE,
                                         IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENWSE, IDC_SIZENESW};
  // Shuttling comes before zoom mode, and zoom mode before the item's zone. FALSE means that none
  // of them chose a cursor.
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
  // Presses reach the gestures in zoom mode too, whereas OnMouseMove and OnLButtonUp return early
  // then.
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
  // The gesture is a temporary that is gone once Press returns, so it cannot rely on later mouse
  // messages to this view.
  ZoomGesture(*this, false).Press(flags, p);
}

void CMidView::OnRButtonUp(UINT, CPoint) {
  if (GetCapture() == this) ReleaseCapture();
}

void CMidView::OnLButtonDblClk(UINT flags, CPoint p) {
  if (zoomMode) {
    // The second click of a fast pair arrives as a double click; in zoom mode it must count as an
    // ordinary press or it would be lost.
    OnLButtonDown(flags, p);
    return;
  }
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx) return;
  std::int32_t lx = 0;
  if (HitRegion(p.x, p.y, &lx, nullptr) == kRegionRuler) {
    // A point left of time 0 counts as time 0.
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

// The first taker wins: step entry, drum keys, shuttle, play, delete, then moving the selection. A
// key bound in step entry therefore does not reach the later uses.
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
  // Edit > Delete shows Del as its key; the program's keys leave it to the view.
  if (key == VK_DELETE && !ctrl && !shift) {
    // Goes through the command, so the key and the menu entry run the same handler.
    SendMessage(WM_COMMAND, kCmdEditDelete, 0);
    return;
  }
  const std::optional<ArrowMove> move = ArrowMoveOf(*ctx, key);
  // Without a selection the arrows and Home have nothing to move.
  if (!move || !ctx->song.Selection().Tail()) return;
  CWaitCursor wait;
  ctx->song.MoveSelectedNotes(true, this, move->time, move->keys, true);
  Invalidate();
}

void CMidView::OnMouseMove(UINT flags, CPoint p) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || zoomMode) return;
  midi::MidScopedDocument scope(*ctx);
  m_gestures.Move(flags, p);
}

// A dragged band takes the notes that lie wholly inside it; a plain click takes those hit at the
// band's top left point.
void CMidView::SelectBandNotes(const Rect& band, bool dragged) {
  midi::CMidUpdateHint hint;
  hint.track = midi::kNoTrack;
  bool first = true;
  m_items.ForEachFromTail([&](CMidGraphicItem& item) {
    if (item.itemKind != kItemEvent) return;
    const Rect r = item.rect;
    const bool taken =
        dragged ? (r.left >= band.left && r.right <= band.right && r.top >= band.top && r.bottom <= band.bottom)
                : item.HitZoneAt(band.left, band.top) != kZoneNone;
    if (!taken) return;
    midi::CMidNoteEvent* e = NoteOfItem(item);
    if (!e) return;
    // No view is told for each note; one hint at the end covers them all.
    e->SetSelected(true, false, nullptr);
    hint.events.push_back(e);
    // The partner event goes into the hint as well, so that views showing it can follow.
    if (const midi::CMidEvent* partner = e->GetPartner()) hint.events.push_back(partner);
    const auto track = static_cast<std::int8_t>(e->GetTrackIndex());
    // Names the track if all the notes share it, otherwise kNoTrack: notes of tracks 3, 3, 5, 3
    // give 3, 3, kNoTrack, kNoTrack.
    hint.track = first ? track : (hint.track == track ? track : midi::kNoTrack);
    first = false;
  });
  if (!hint.events.empty()) Ctx()->UpdateViews(nullptr, kHintSelection, &hint);
}

void CMidView::OnLButtonUp(UINT flags, CPoint p) {
  midi::CMidDocContext* ctx = Ctx();
  // The capture is given up before the early return, so it does not stay behind without a document
  // or in zoom mode, and before the gesture finishes its work.
  if (GetCapture() == this) ReleaseCapture();
  if (!ctx || zoomMode) return;
  midi::MidScopedDocument scope(*ctx);
  m_gestures.Release(flags, p);
}

BOOL CMidView::OnMouseWheel(UINT flags, short delta, CPoint) {
  // A full notch of 120 gives 3 lines and 240 gives 6. A fine wheel sending 30 would round to 0,
  // so at least one line is scrolled.
  const int lines = std::max(1, kWheelLines * std::abs(delta) / kWheelDelta);
  const unsigned code = delta > 0 ? kLineUp : kLineDown;
  for (int i = 0; i < lines; ++i) {
    // Shift turns the wheel to the time axis. Each line is a scroll of its own, so the limits are
    // applied at every step.
    if (flags & MK_SHIFT) HorzScroll(code);
    else VertScroll(code);
  }
  return TRUE;
}

}  // namespace qv::midviews
