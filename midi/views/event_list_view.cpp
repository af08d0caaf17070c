/*
 * Shows one track's events as a grid, lets the user edit the caret row in place, and passes mouse,
 * key, menu and scroll bar input to the list box that holds the rows. Drawing and hit testing
 * share one set of geometry functions, so a click lands on the cell painted there. Handlers change
 * the list and then invalidate; the paint that follows also brings the scroll bar in line. The
 * click, key and paint handlers make the document current through a scoped object, since times are
 * texts in that document's measures. Paste, Select All and the event dialogs end a running edit
 * with its values applied before they touch events.
 */
#include "midi/views/event_list_view.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <QScrollBar>
#include <QSignalBlocker>

#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/view_scroll_area.h"
#include "platform/gdi/cdc.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ui/qt_clipboard.h"
#include "platform/ui/system.h"

namespace qv::midviews {

namespace {

// F4 opens a list cell, as it opens a drop-down list.
constexpr UINT kKeyDropDown = VK_F1 + 3;

using qv::gdi::Rgb;

constexpr auto kRowColour = Rgb(220, 255, 255);
constexpr auto kSelectedColour = Rgb(120, 155, 155);
constexpr auto kEditorColour = Rgb(255, 255, 255);
constexpr auto kHeaderColour = Rgb(200, 210, 210);
constexpr auto kColumnLine = Rgb(16, 32, 16);
constexpr auto kRowLine = Rgb(16, 16, 32);
constexpr auto kFocusLine = Rgb(0, 0, 160);
constexpr auto kInk = Rgb(0, 0, 0);
constexpr int kEventHintFirst = 18, kEventHintLast = 23;  // hints about a track's events
constexpr int kTextInset = 4;
constexpr int kCaretInset = 3;  // the caret's distance from the row's lines
constexpr int kTextRaise = 3;
constexpr int kWheelStep = 120;
constexpr int kRowsPerWheelStep = 3;
// Negative as in a GDI LOGFONT: the 12 pixels are the height of the characters, not of the line
// with its leading.
constexpr int kFontHeight = -12;
constexpr int kFontWeight = 300;
constexpr const char* kRowFace = "Liberation Sans";
// Column widths in pixels: status, channel, time, duration, then the data.
constexpr std::array<int, kEventListColumns> kColumnWidths = {140, 60, 100, 90, 150, 80, 70, 70, 70, 70};
// The headings of columns the caret row's event leaves unnamed.
constexpr std::array<const char*, kEventListColumns> kColumnHeadings = {
    "Type", "Time", "Duration", "Voice", "Pitch", "Other...", "P3", "P4", "P5", "P6"};

}  // namespace

CEventListView::CEventListView() {
  // Changes made through the list carry this view as their sender, which lets OnUpdate drop the
  // echo of the view's own work.
  m_list.SetSender(this);
  // Controllers stands for every control kind: on while any is shown, and
  // it shows or hides them all together.
  const auto filterBits = [](UINT id) {
    // Shifting by the id's offset means the command ids and the filter bits must keep the same
    // order. The control entry at offset 2 is the exception: it yields 0x1E4, bits 2, 5, 6, 7 and
    // 8.
    return id == kCmdEventFilterControl ? kControlFilterBits : 1u << (id - kCmdEventFilterFirst);
  };
  // The helper is captured by value because the handlers run long after the constructor's locals
  // are gone.
  MapCommandRange(kCmdEventFilterFirst, kCmdEventFilterLast, [this, filterBits](UINT id) {
    const std::uint32_t bits = filterBits(id);
    // With a multi-bit mask, one bit in common counts as "on" and clears the whole mask. From the
    // default 0x7FFD the control entry gives 0x7E19; choosing it again finds none of the five bits
    // and sets them all.
    SetFilter(m_list.Filter() & bits ? m_list.Filter() & ~bits : m_list.Filter() | bits);
  });
  MapUpdateRange(kCmdEventFilterFirst, kCmdEventFilterLast,
                 [this, filterBits](CCmdUI* ui) { ui->SetCheck(m_list.Filter() & filterBits(ui->m_nID) ? 1 : 0); });
  MapCommand(kCmdDeleteTrack, [this] { DeleteTrack(); });
  MapUpdate(kCmdDeleteTrack, [this](CCmdUI* ui) { ui->Enable(TrackToDelete() != midi::kNoTrack); });
  MapCommand(kCmdEventApply, [this] { Apply(); });
  MapCommand(kCmdEventCancel, [this] { Cancel(); });
  MapUpdate(kCmdEventApply, [this](CCmdUI* ui) { ui->Enable(m_list.EditedRow() >= 0); });
  MapUpdate(kCmdEventCancel, [this](CCmdUI* ui) { ui->Enable(m_list.EditedRow() >= 0); });
  MapCommand(kCmdEventDelete, [this] {
    if (Editable()) DeleteSelected();
  });
  MapUpdate(kCmdEventDelete, [this](CCmdUI* ui) { ui->Enable(Editable()); });
  MapCommand(kCmdEventSynchronize, [this] {
    // The switch lives in the document, not in this view. After it is turned on, the top row's
    // time is announced at once with force, since the list has not scrolled and would otherwise
    // have nothing to report.
    if (IMidViewDocument* d = ViewDocument()) d->synchronize = !d->synchronize;
    if (Synchronized()) m_list.SyncTopRow(true, Idle());
  });
  MapCommand(kCmdEditCopy, [this] { CopyText(false); });
  MapCommand(kCmdEditCut, [this] { CopyText(true); });
  MapUpdate(kCmdEditCopy, [this](CCmdUI* ui) { ui->Enable(CanCopyText()); });
  MapUpdate(kCmdEditCut, [this](CCmdUI* ui) { ui->Enable(CanCopyText()); });
  MapCommand(kCmdEditPaste, [this] { Paste(); });
  MapUpdate(kCmdEditPaste, [this](CCmdUI* ui) {
    // Paste has two meanings, and the test follows the same split as Paste(): a focused text cell
    // needs text on the clipboard, while no cell or a list cell needs clipboard events, a shown
    // track and a stopped transport.
    const CCellEditor* ed = m_list.FocusEditor();
    ui->Enable(ed && !ed->IsList() ? qv::AppClipboard().HasFormat(QtClipboard::kText)
                                   : Editable() && m_track != midi::kNoTrack && midi::MidReadClipboardHeader());
  });
  MapCommand(kCmdEventNew, [this] {
    if (Editable()) AskNewEvent();
  });
  MapUpdate(kCmdEventNew, [this](CCmdUI* ui) { ui->Enable(Editable() && m_track != midi::kNoTrack); });
  MapUpdate(kCmdEventSynchronize, [this](CCmdUI* ui) { ui->SetCheck(Synchronized() ? 1 : 0); });
  // Edit > Select All: every event of the shown track.
  MapCommand(kCmdSelectAll, [this] {
    midi::CMidDocContext* ctx = Ctx();
    if (!ctx || m_track == midi::kNoTrack) return;
    // Values still sitting in the cell editors are applied before the selection changes and the
    // rows are refilled.
    m_list.EndEdit(true);
    midi::MidScopedDocument scope(*ctx);
    CWaitCursor wait;
    ctx->song.SelectAllEvents(m_track, m_track, midi::kAllEvents);
    m_list.Refill();
    Invalidate();
  });
  MapUpdate(kCmdSelectAll, [this](CCmdUI* ui) { ui->Enable(m_track != midi::kNoTrack); });
  MapCommand(kCmdEventFollowPlay, [this] { m_list.followPlayback = !m_list.followPlayback; });
  MapUpdate(kCmdEventFollowPlay, [this](CCmdUI* ui) { ui->SetCheck(m_list.followPlayback ? 1 : 0); });
  // One pass registers the previous command, the other the next; the flag is captured by value so
  // that both handlers keep their own direction.
  for (const bool next : {false, true}) {
    const UINT id = next ? kCmdNextTrack : kCmdPreviousTrack;
    MapCommand(id, [this, next] { SelectTrack(NeighbourTrack(next)); });
    MapUpdate(id, [this, next](CCmdUI* ui) {
      const midi::CMidDocContext* ctx = Ctx();
      const int count = ctx ? ctx->song.CountTracks() : 0;
      // Unlike NeighbourTrack, the commands stop at the ends. With three tracks, next is enabled
      // on tracks 0 and 1, previous on 1 and 2.
      ui->Enable(m_track != midi::kNoTrack && (next ? m_track < count - 1 : count >= 2 && m_track > 0));
    });
  }
}

// Asks the song for the adjacent index and falls back to the opposite end when there is none. The
// result is kNoTrack without a document or a shown track, which SelectTrack then ignores.
int CEventListView::NeighbourTrack(bool next) const {
  const midi::CMidDocContext* ctx = Ctx();
  if (!ctx || m_track == midi::kNoTrack) return midi::kNoTrack;
  const midi::CMidSong& song = ctx->song;
  const int t = next ? song.GetNextTrackIndex(m_track) : song.GetPrevTrackIndex(m_track);
  if (t != midi::kNoTrack) return t;
  return next ? song.GetFirstTrackIndex() : song.GetLastTrackIndex();
}

// Sums the widths to the left of a column. The argument is capped at the column count, so asking
// for column 10 is valid and gives the right edge of the grid, 900 pixels, which OnDraw relies on.
int CEventListView::ColumnLeft(int column) const {
  int x = 0;
  for (int c = 0; c < std::min(column, kEventListColumns); ++c) x += kColumnWidths[static_cast<std::size_t>(c)];
  return x;
}

// A column owns its left edge: x = 139 is column 0 and x = 140 is column 1. Points past 900 count
// as the last column, because OnDraw stretches that column to the window's edge.
int CEventListView::ColumnAt(int x) const {
  for (int c = 0; c < kEventListColumns; ++c)
    if (x < ColumnLeft(c + 1)) return c;
  return kEventListColumns - 1;
}

// With row 5 on top, row 7 starts at 22 + 2 * 18 = 58. Rows scrolled off above give values less
// than the header height.
int CEventListView::RowTop(int row) const { return kHeaderHeight + (row - m_list.TopRow()) * kRowHeight; }

// The inverse of RowTop: with row 5 on top, y from 58 to 75 gives row 7. The header and the space
// below the last row give -1, which callers treat as a click beside the rows.
int CEventListView::RowAt(int y) const {
  if (y < kHeaderHeight) return -1;
  const int row = m_list.TopRow() + (y - kHeaderHeight) / kRowHeight;
  return row < m_list.RowCount() ? row : -1;
}

// Counts whole rows only: a client height of 200 leaves 178 below the header, so 9 rows. The floor
// of 1 keeps paging and the scroll bar's page step working in a window too low for a single row.
int CEventListView::VisibleRows() const {
  CRect client;
  const_cast<CEventListView*>(this)->GetClientRect(&client);
  return std::max((client.Height() - kHeaderHeight) / kRowHeight, 1);
}

bool CEventListView::Synchronized() const {
  const IMidViewDocument* d = ViewDocument();
  return d && d->synchronize;
}

// Idle asks for the absence of a play position, whereas Editable asks whether the transport runs.
// Both are false without a document, so an unattached view neither announces times nor accepts
// changes.
bool CEventListView::Idle() const {
  IMidViewDocument* doc = ViewDocument();
  return doc && doc->ViewPlayPosition() == kNoTime;
}

bool CEventListView::Editable() const {
  const IMidViewDocument* doc = ViewDocument();
  return doc && !doc->ViewTransportRunning();
}

void CEventListView::SelectTrack(int track) {
  midi::CMidDocContext* ctx = Ctx();
  const midi::CMidTrack* t = ctx && track != midi::kNoTrack ? ctx->song.GetTrack(track) : nullptr;
  // Only a track of the song, and only a change.
  if (!t || (track == m_track && m_list.Track() == track)) return;
  // The early return above compares the list's track too. OnInitialUpdate stores its choice in
  // m_track before calling here, and that first call must still fill the list and title the frame.
  // The context is set before the track number so the list is not given a number belonging to
  // another song.
  m_track = track;
  m_list.SetContext(ctx);
  m_list.SetTrack(track);
  TitleFrameWithTrack(*this, *t);
  if (IsWindow()) Invalidate();
}

void CEventListView::SetFilter(std::uint32_t filter) {
  m_list.SetFilter(filter);
  if (IsWindow()) Invalidate();
}

// Keeps a track chosen before the window was set up. Otherwise the first track serves as the
// fallback while the loop looks on: if track 0 has no notes and track 1 does, track 1 is shown; if
// none has notes, track 0.
void CEventListView::OnInitialUpdate() {
  midi::CMidDocContext* ctx = Ctx();
  if (ctx && m_track == midi::kNoTrack) {
    // The first track with notes, else the first track.
    const midi::CMidSong& song = ctx->song;
    for (int i = song.GetFirstTrackIndex(); i >= 0 && i != midi::kNoTrack; i = song.GetNextTrackIndex(i)) {
      if (m_track == midi::kNoTrack) m_track = i;
      if (song.GetTrack(i)->CountChannelNotes(midi::kNoChannel, true) > 0) {
        m_track = i;
        break;
      }
    }
  }
  SelectTrack(m_track);
}

// Sorts hints by how much they concern the rows. Range and time origin hints only scroll and
// return; event hints about another track are dropped; the rest reach the list. A play position or
// rename hint is acted on here and still passed on afterwards.
void CEventListView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
  // Handlers that changed the document have already updated the list and repainted, so handling
  // their own hint would repeat the work.
  if (sender == this) return;
  m_list.SetContext(Ctx());
  if (hint == kHintPlayPosition && m_list.followPlayback) {
    const IMidViewDocument* doc = ViewDocument();
    if (doc && doc->ViewPlayPosition() != kNoTime) m_list.FollowPlay(doc->ViewPlayPosition());
  }
  // Another view's time axis: the list shows the rows from its left edge.
  if (const auto* range = dynamic_cast<const CViewRangeHint*>(hintObject); range && IsRangeHint(hint)) {
    m_list.ScrollToTime(range->windXOrg);
    if (IsWindow()) Invalidate();
    return;
  }
  const midi::CMidUpdateHint* record = HintRecordOf(hintObject);
  if (hint == kHintTrackRenamed) {
    const midi::CMidDocContext* ctx = Ctx();
    // The rename record must name the shown track; a hint without a record leaves the title as it
    // is.
    const midi::CMidTrack* t = ctx && record && record->track == m_track ? ctx->song.GetTrack(m_track) : nullptr;
    if (t) TitleFrameWithTrack(*this, *t);
  }
  if (hint == kHintTimeOrigin) {
    if (record && record->valuePresent) m_list.ScrollToTime(record->value);
    if (IsWindow()) Invalidate();
    return;
  }
  // Changes to another track's events leave the rows alone.
  if (record && record->track != midi::kNoTrack && record->track != m_track && hint >= kEventHintFirst &&
      hint <= kEventHintLast)
    return;
  // Hints without a record, or with kNoTrack in it, arrive here as well, because they may concern
  // the shown track. With track 3 shown, hint 20 naming track 5 has already been turned away.
  m_list.OnDocumentUpdate(static_cast<int>(hint));
  if (IsWindow()) Invalidate();
}

void CEventListView::EditCaretRow() {
  if (m_list.CaretRow() >= 0) m_list.BeginEdit(m_list.CaretRow());
  Invalidate();
}

void CEventListView::Apply() {
  // The row number is read before EndEdit, which gives up the edited row. It is tested against the
  // row count afterwards because applied values can change which events are listed. Editing
  // resumes at the same position, whichever event now stands there.
  const int row = m_list.EditedRow();
  m_list.EndEdit(true);
  if (row >= 0 && row < m_list.RowCount()) m_list.BeginEdit(row);
  Invalidate();
}

void CEventListView::Cancel() {
  const int row = m_list.EditedRow();
  m_list.EndEdit(false);
  if (row >= 0) m_list.BeginEdit(row);
  Invalidate();
}

void CEventListView::NewEvent(const midi::CMidEvent& model) {
  m_list.NewEvent(model);
  Invalidate();
}

void CEventListView::DeleteSelected() {
  m_list.DeleteSelected();
  Invalidate();
}

bool CEventListView::CanCopyText() const {
  const CCellEditor* ed = m_list.FocusEditor();
  return ed && ed->CanCopy();
}

// Cut both returns and removes the cell's text, so it must run once and before the clipboard is
// filled. The bytes go out without a terminating zero; Paste copes with either form.
void CEventListView::CopyText(bool cut) {
  CCellEditor* ed = m_list.FocusEditor();
  if (!ed || !ed->CanCopy()) return;
  const std::string text = cut ? ed->Cut() : ed->Text();
  qv::AppClipboard().SetData({{QtClipboard::kText, std::vector<std::uint8_t>(text.begin(), text.end())}});
  Invalidate();
}

void CEventListView::Paste() {
  if (CCellEditor* ed = m_list.FocusEditor(); ed && !ed->IsList()) {
    const auto block = qv::AppClipboard().GetData(QtClipboard::kText);
    if (!block) return;
    // One line of text; what follows a line break or a terminating zero is not the cell's.
    std::string text(block->begin(), block->end());
    // The length 3 is needed: built from the bare literal, the string would end before its zero
    // and that character would not be searched for. "120\r\n7" becomes "120"; with no match, npos
    // keeps the whole text.
    text = text.substr(0, text.find_first_of(std::string("\r\n\0", 3)));
    // A clipboard that begins with a line break leaves nothing to type, and the cell stays as it
    // was.
    if (!text.empty()) ed->Paste(text);
    Invalidate();
    return;
  }
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || m_track == midi::kNoTrack || !Editable()) return;
  // The edit ends before events are inserted, since the refill that follows replaces the rows the
  // editors belong to.
  m_list.EndEdit(true);
  midi::MidScopedDocument scope(*ctx);
  CWaitCursor wait;
  if (midi::MidPasteFromClipboard(ctx->song, m_track, midi::kNoTime, 0)) m_list.Refill();
  Invalidate();
}

// Moves by a signed number of rows. The announcement is not forced here, so a request that leaves
// the top row where it was sends nothing to the other views.
void CEventListView::ScrollRows(int rows) {
  m_list.SetTopRow(m_list.TopRow() + rows);
  if (Synchronized()) m_list.SyncTopRow(false, Idle());
  Invalidate();
}

void CEventListView::OnLButtonDown(UINT flags, CPoint point) {
  // The editors take their texts in this document's time format.
  std::optional<midi::MidScopedDocument> scope;
  // The optional allows for a view without a document, yet keeps the scope alive to the end of the
  // function when there is one. A scope declared inside the if would end before the editors are
  // used.
  if (midi::CMidDocContext* ctx = Ctx()) scope.emplace(*ctx);
  const int row = RowAt(point.y);
  if (row < 0) {
    // A click beside the rows drops the selection back to the current time.
    midi::CMidDocContext* ctx = Ctx();
    // With Ctrl held, a click beside the rows changes nothing, so a selection being built up is
    // not lost by a near miss.
    if (ctx && !(flags & MK_CONTROL)) {
      m_list.EndEdit(true);
      ctx->song.SelectAtCursor(this);
      Invalidate();
    }
    return;
  }
  const int column = ColumnAt(point.x);
  // A list cell of the row already being edited opens directly, without selecting the row again.
  // Holding Ctrl or Shift skips this, and the click goes to the selection instead.
  if (row == m_list.EditedRow() && !(flags & (MK_CONTROL | MK_SHIFT)))
    if (const CCellEditor* ed = m_list.Editor(column); ed && ed->IsList()) {
      m_list.FocusEditorAt(column);
      DropDownList(column);
      return;
    }
  // Just the Ctrl state is passed on, so a Shift click selects like a plain one.
  m_list.ClickRow(row, (flags & MK_CONTROL) != 0);
  // A Ctrl click may have switched the row off, in which case no edit starts. Otherwise the
  // editors must exist before the clicked column can take the focus.
  if (m_list.IsRowSelected(row)) {
    m_list.BeginEdit(row);
    m_list.FocusEditorAt(ColumnAt(point.x));
  }
  Invalidate();
}

// The single click handling runs first, because it makes the clicked row the caret row and that is
// the row the dialog opens on.
void CEventListView::OnLButtonDblClk(UINT flags, CPoint point) {
  OnLButtonDown(flags, point);
  EditEventInDialog();
}

void CEventListView::EditEventInDialog() {
  midi::CMidEvent* e = m_list.GetRowEvent(m_list.CaretRow());
  midi::CMidDocContext* ctx = Ctx();
  if (!e || !ctx) return;
  // The dialog must start from the values typed into the cells, so they are applied before it
  // reads the event.
  m_list.EndEdit(true);
  midi::MidScopedDocument scope(*ctx);
  bool changed = false;
  if (e->IsNote()) {
    // A note is edited from its note-on, which holds the length.
    midi::CMidEvent* on = e->IsNoteOn() || !e->GetPartner() ? e : e->GetPartner();
    CNoteEventDlg dlg(*on, this);
    // Cancelling the dialog, or confirming it without an effective change, leaves the flag false;
    // the score is then not rewritten and the rows are not refilled.
    changed = dlg.DoModal() == IDOK && ApplyNoteValues(*on, dlg, this) != 0;
    if (changed)
      if (IMidViewDocument* doc = ViewDocument()) doc->ViewWriteTracksToScore(IMidViewDocument::kAllViewTracks);
  } else {
    CEventDialog dlg(*e, *ctx, this);
    changed = dlg.DoModal() == IDOK && dlg.Applied();
  }
  if (changed) m_list.Refill();
  Invalidate();
}

void CEventListView::AskNewEvent() {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || m_track == midi::kNoTrack) return;
  CCreateEventDlg dlg(m_list.Filter(), this);
  if (dlg.DoModal() != IDOK || !dlg.eventKind) return;
  midi::MidScopedDocument scope(*ctx);
  // The model is just a template: the list creates its own copy at the right time, and the model
  // is destroyed at the end of this statement. A null result, for a kind that cannot be made, adds
  // nothing.
  if (const std::unique_ptr<midi::CMidEvent> model = MakeNewEvent(*dlg.eventKind, dlg.eventSubtype)) NewEvent(*model);
}

BOOL CEventListView::OnMouseWheel(UINT, short delta, CPoint) {
  // The wheel reports positive values when turned away from the user, hence the minus sign: -120
  // scrolls 3 rows down, 240 scrolls 6 up. The division comes first, so less than a full step of
  // 120 gives 0 rows.
  ScrollRows(-delta / kWheelStep * kRowsPerWheelStep);
  return TRUE;
}

// Keys go first to the focused cell editor and otherwise move the caret row. Branches that leave
// by return, such as Delete or Left without a text cell, skip the repaint because nothing changed.
void CEventListView::OnKeyDown(UINT ch, UINT, UINT) {
  std::optional<midi::MidScopedDocument> scope;
  if (midi::CMidDocContext* ctx = Ctx()) scope.emplace(*ctx);
  CCellEditor* ed = m_list.FocusEditor();
  switch (ch) {
    case VK_TAB:
      m_list.NextEditor();
      break;
    case VK_ESCAPE:
      if (ed) ed->Escape();
      break;
    case VK_RETURN:
      Apply();
      break;
    case VK_BACK:
      if (ed) ed->Backspace();
      break;
    case VK_DELETE:
      if (!ed || ed->IsList()) return;
      ed->Delete();
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (!ed || ed->IsList()) return;
      ed->MoveCaret(ch == VK_LEFT ? -1 : 1);
      break;
    case kKeyDropDown:
      if (ed && ed->IsList()) DropDownList(m_list.FocusColumn());
      break;
    case VK_UP:
    case VK_DOWN: {
      // In a list cell the arrows walk through the choices, so leaving the row by keyboard takes
      // Page Up, Page Down, Home or End.
      if (ed && ed->IsList()) {
        StepList(ch == VK_UP ? -1 : 1);
        break;
      }
      // Out of range targets are left to MoveCaretTo: with no caret row (-1), Down asks for row 0
      // and Up for -2, which is clamped to 0.
      MoveCaretTo(m_list.CaretRow() + (ch == VK_UP ? -1 : 1));
      break;
    }
    case VK_PRIOR:
    case VK_NEXT:
      MoveCaretTo(m_list.CaretRow() + (ch == VK_PRIOR ? -VisibleRows() : VisibleRows()));
      break;
    case VK_HOME:
      MoveCaretTo(0);
      break;
    case VK_END:
      MoveCaretTo(m_list.RowCount() - 1);
      break;
    default:
      return;
  }
  Invalidate();
}

void CEventListView::DropDownList(int column) {
  const CCellEditor* ed = m_list.Editor(column);
  if (!ed || !ed->IsList() || m_list.EditedRow() < 0) return;
  std::vector<MenuItem> items;
  items.reserve(ed->Items().size());
  for (std::size_t i = 0; i < ed->Items().size(); ++i) items.push_back({ed->Items()[i], static_cast<UINT>(i + 1), {}});
  // The menu hangs from the lower edge of the cell. For column 1 of row 2 with row 0 on top that
  // is x = 140, y = 58 + 18 = 76, still in client coordinates until the conversion below.
  CPoint at(ColumnLeft(column), RowTop(m_list.EditedRow()) + kRowHeight);
  ClientToScreen(&at);
  // Menu ids count from 1: 0 is "nothing chosen". No owner: the items are
  // choices, not commands for the frame to enable.
  if (const UINT chosen = TrackPopupMenu(items, TPM_RETURNCMD, at, nullptr))
    m_list.Choose(column, static_cast<int>(chosen) - 1);
  Invalidate();
}

void CEventListView::StepList(int step) {
  const CCellEditor* ed = m_list.FocusEditor();
  if (!ed || !ed->IsList() || ed->Items().empty()) return;
  const int last = static_cast<int>(ed->Items().size()) - 1;
  // Steps stop at the ends instead of wrapping. An editor with no choice yet has index -1, and
  // either direction then lands on item 0. At an end the index is unchanged and Choose is not
  // called.
  const int index = std::clamp(ed->Index() + step, 0, last);
  if (index != ed->Index()) m_list.Choose(m_list.FocusColumn(), index);
}

BOOL CEventListView::PreTranslateMessage(MSG* msg) {
  // GetKeyState is negative while a key is held, so this means neither Ctrl nor Alt is down. Shift
  // is not tested: Shift+Space still types a space.
  const bool plain = GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0;
  const CCellEditor* ed = m_list.FocusEditor();
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_SPACE || !plain || !ed || ed->IsList())
    return CMidViewCore::PreTranslateMessage(msg);
  // The character is typed here and TRUE ends the message's handling, so it neither reaches a
  // shortcut nor is typed a second time.
  OnChar(' ', 1, 0);
  return TRUE;
}

void CEventListView::OnChar(UINT ch, UINT, UINT) {
  std::optional<midi::MidScopedDocument> scope;
  if (midi::CMidDocContext* ctx = Ctx()) scope.emplace(*ctx);
  CCellEditor* ed = m_list.FocusEditor();
  // Only printable ASCII passes. Tab, Return, Escape and Backspace also arrive as characters, but
  // OnKeyDown has handled them by then.
  if (!ed || ch < ' ' || ch > '~') return;
  ed->Type(std::string(1, static_cast<char>(ch)));
  Invalidate();
}

void CEventListView::OnDraw(CDC* dc) {
  // Times are measures of this document's song, whichever document is current.
  std::optional<midi::MidScopedDocument> scope;
  if (midi::CMidDocContext* ctx = Ctx()) scope.emplace(*ctx);
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect({0, 0, client.Width(), client.Height()}, kRowColour);
  qv::gdi::LogFont font;
  font.height = kFontHeight;
  font.weight = kFontWeight;
  font.faceName = kRowFace;
  const qv::gdi::LogFont oldFont = dc->SelectFont(font);
  dc->SetBkMode(1);
  dc->SetTextColor(kInk);
  // In a window wider than 900 pixels the last column takes up the rest, and cellRight applies
  // that to its cells.
  const int right = std::max(client.Width(), ColumnLeft(kEventListColumns));
  const auto cellRight = [&](int c) { return c == kEventListColumns - 1 ? right : ColumnLeft(c + 1); };

  // The header names the fields of the caret row's event (or the first's).
  dc->FillSolidRect({0, 0, right, kHeaderHeight}, kHeaderColour);
  // Without a caret row the first row supplies the names; an empty list gives no event and the
  // fixed headings are used. An event with 4 fields names columns 0 to 4, as the count leaves out
  // column 0.
  const midi::CMidEvent* named = m_list.GetRowEvent(std::max(m_list.CaretRow(), 0));
  for (int c = 0; c < kEventListColumns; ++c) {
    std::string heading = named && c <= named->GetFieldCount() ? named->GetFieldName(c) : std::string();
    if (heading.empty()) heading = kColumnHeadings[static_cast<std::size_t>(c)];
    dc->TextOut(ColumnLeft(c) + kTextInset, kTextRaise, heading);
  }

  // One row more than fits whole, so that a row cut off by the window's lower edge is painted too.
  const int last = std::min(m_list.RowCount(), m_list.TopRow() + VisibleRows() + 1);
  const qv::gdi::Pen oldPen = dc->SelectPen({qv::gdi::PenStyle::Solid, 1, kRowLine});
  for (int row = m_list.TopRow(); row < last; ++row) {
    const midi::CMidEvent* e = m_list.GetRowEvent(row);
    const int top = RowTop(row), bottom = top + kRowHeight;
    const bool edited = row == m_list.EditedRow();
    dc->FillSolidRect({0, top, right, bottom}, m_list.IsRowSelected(row) ? kSelectedColour : kRowColour);
    for (int c = 0; c <= std::min(e->GetFieldCount(), kEventListColumns - 1); ++c) {
      const CCellEditor* ed = edited ? m_list.Editor(c) : nullptr;
      // The event's own text is the default; in the edited row the editor's text replaces it, so
      // typed values are visible before they are applied.
      std::string text = e->GetFieldText(c);
      if (ed) {
        // The fill starts one pixel inside the cell so as not to cover its grid lines.
        dc->FillSolidRect({ColumnLeft(c) + 1, top + 1, cellRight(c), bottom}, kEditorColour);
        text = ed->IsList() ? (ed->Index() >= 0 && ed->Index() < static_cast<int>(ed->Items().size())
                                   ? ed->Items()[static_cast<std::size_t>(ed->Index())]
                                   : std::string())
                            : ed->Text();
      }
      dc->TextOut(ColumnLeft(c) + kTextInset, top + kTextRaise, text);
      if (ed && c == m_list.FocusColumn()) {
        dc->SelectPen({qv::gdi::PenStyle::Solid, 1, kFocusLine});
        dc->MoveTo(ColumnLeft(c) + 1, bottom - 2);
        dc->LineTo(cellRight(c) - 1, bottom - 2);
        if (!ed->IsList()) {
          const std::string before = text.substr(0, std::min(ed->Caret(), text.size()));
          // The caret stands after the measured width of the text before it. The upper limit keeps
          // it inside the cell when the text is longer than the column.
          const int x = std::min(ColumnLeft(c) + kTextInset + dc->GetTextExtent(before).cx + 1, cellRight(c) - 2);
          dc->SelectPen({qv::gdi::PenStyle::Solid, 1, kInk});
          dc->MoveTo(x, top + kCaretInset);
          dc->LineTo(x, bottom - kCaretInset);
        }
        // The focus line and the caret changed the pen, and the line under this row still has to
        // be drawn in the row colour.
        dc->SelectPen({qv::gdi::PenStyle::Solid, 1, kRowLine});
      }
    }
    dc->MoveTo(0, bottom);
    dc->LineTo(right, bottom);
  }
  dc->SelectPen({qv::gdi::PenStyle::Solid, 1, kColumnLine});
  // Column lines come last because the row fills would paint over them. They end below the last
  // painted row; an empty list with its top at 0 gets them in the header only, down to y = 22.
  const int linesEnd = std::min(client.Height(), RowTop(last));
  for (int c = 1; c < kEventListColumns; ++c) {
    dc->MoveTo(ColumnLeft(c), 0);
    dc->LineTo(ColumnLeft(c), linesEnd);
  }
  // The device context is the caller's, so its own pen and font go back in.
  dc->SelectPen(oldPen);
  dc->SelectFont(oldFont);
  // Row count, top row and window height may all have changed since the last paint, and this is
  // where the bar learns of it.
  SyncScrollBar();
}

QWidget* CEventListView::MakeWidget(QWidget* parent) { return new ViewScrollArea(parent, false); }

int CEventListView::OnCreate() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (!area) return 0;
  QScrollBar* bar = area->verticalScrollBar();
  // Qt sends actionTriggered for user actions after moving the slider position but before updating
  // the value, so the new place is read from sliderPosition. With row 4 on top and the slider at
  // 7, the list scrolls by 3.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, Context(), [this, bar](int) {
    std::optional<midi::MidScopedDocument> scope;
    if (midi::CMidDocContext* ctx = Ctx()) scope.emplace(*ctx);
    ScrollRows(bar->sliderPosition() - m_list.TopRow());
  });
  return 0;
}

void CEventListView::SyncScrollBar() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (!area) return;
  QScrollBar* bar = area->verticalScrollBar();
  // The values come from the list, so the bar must not announce them as if it had been moved.
  const QSignalBlocker quiet(bar);
  const int page = VisibleRows();
  // The range is set before the value, because the bar clamps a value to its current range. 50
  // rows with 9 in sight give 0 to 41.
  bar->setRange(0, std::max(m_list.RowCount() - page, 0));
  bar->setPageStep(page);
  bar->setSingleStep(1);
  bar->setValue(m_list.TopRow());
}

void CEventListView::MoveCaretTo(int row) {
  // Besides having nothing to select, an empty list would hand clamp an upper bound of -1 below
  // its lower bound, which is undefined.
  if (m_list.RowCount() == 0) return;
  row = std::clamp(row, 0, m_list.RowCount() - 1);
  m_list.ClickRow(row, false);
  if (row < m_list.TopRow()) ScrollRows(row - m_list.TopRow());
  // Scrolls just far enough to make the row the last whole one in sight: with row 0 on top and 9
  // rows visible, row 12 scrolls by 4 and rows 4 to 12 show.
  if (row >= m_list.TopRow() + VisibleRows()) ScrollRows(row - m_list.TopRow() - VisibleRows() + 1);
  // Editing starts after the scrolling, and the call also repaints.
  EditCaretRow();
}

}  // namespace qv::midviews
