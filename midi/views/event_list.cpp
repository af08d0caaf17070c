/*
 * Lists the events of one track that pass a filter and edits one row of them at a time. Refill
 * rebuilds the rows as bare pointers into the track, with a selection flag beside each. BeginEdit
 * then sets up an editor for each editable field, and what is typed or chosen stays in those
 * editors until EndEdit(true) writes it into the event as one undo step. An editor refers to its
 * event, so the editors are dropped before the rows are rebuilt. Selection travels both ways
 * between the rows and the song.
 */
#include "midi/views/event_list.h"

#include <algorithm>
#include <optional>

#include "midi/model/mid_journal.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/mid_view.h"

namespace qv::midviews {

using midi::CMidEvent;
using midi::MidFieldEditor;

namespace {

// A track of 127 names the song's first track.
int TrackOf(const CMidEvent& e) { return e.GetTrackIndex() == midi::kNoTrack ? 0 : e.GetTrackIndex(); }

// A key list gets nothing here: its names follow the channel and come from the editor's pitch
// picker. Program names depend on the event's track and channel.
std::vector<std::string> ListItems(MidFieldEditor kind, const CMidEvent& e) {
  switch (kind) {
    case MidFieldEditor::ChannelList:
      return PickerChannelItems();
    case MidFieldEditor::ProgramList:
      return PickerProgramItems(TrackOf(e), e.GetChannel());
    case MidFieldEditor::NumeratorList:
      return PickerNumeratorItems();
    case MidFieldEditor::DenominatorList:
      return PickerDenominatorItems();
    case MidFieldEditor::KeySignatureList:
      return PickerKeySignatureItems();
    case MidFieldEditor::ModeList:
      return PickerKeyModeItems();
    default:
      return {};
  }
}

}  // namespace

// ------------------------------------------------------------ cell editor

CCellEditor::CCellEditor(CMidEvent& event, int field)
    : m_event(event), m_field(field), m_kind(event.GetFieldEditor(field)) {
  if (m_kind == MidFieldEditor::KeyList) m_pitch.SetChannel(event.GetChannel(), TrackOf(event));
  else m_items = ListItems(m_kind, event);
  // Also serves as the first load: the event's value is shown, fully selected and unmodified.
  Escape();
}

// One count shared by the cell editors of all rows, handed out by reference so a caller can also
// set it.
int& CCellEditor::Beeps() {
  static int beeps = 0;
  return beeps;
}

// The whole resulting text is tested before anything changes, so a refusal leaves text, caret and
// selection alone. With "120" and the caret at 1, typing "5" tests "1520" and puts the caret at 2;
// with the whole text selected it tests just "5".
bool CCellEditor::Type(const std::string& chars) {
  if (IsList() || chars.empty()) return false;
  const std::size_t at = m_replaceAll ? 0 : std::min(m_caret, m_text.size());
  const std::string text = m_replaceAll ? chars : m_text.substr(0, at) + chars + m_text.substr(at);
  if (!m_event.IsValidFieldText(m_field, text)) {
    ++Beeps();
    return false;
  }
  m_text = text;
  m_caret = at + chars.size();
  m_replaceAll = false;
  m_modified = true;
  return true;
}

// Takes the whole text, not a part. The emptied field counts as modified, yet Apply writes nothing
// for an empty text, so the event keeps its value.
std::string CCellEditor::Cut() {
  if (!CanCopy()) return {};
  std::string taken;
  taken.swap(m_text);
  m_caret = 0;
  m_replaceAll = false;
  m_modified = true;
  return taken;
}

void CCellEditor::Backspace() {
  if (IsList() || m_text.empty()) return;
  // On a fully selected text, Backspace takes only the last character, "120" becoming "12", where
  // Delete would empty it.
  if (m_replaceAll) m_caret = m_text.size();
  if (m_caret == 0) return;
  m_text.erase(--m_caret, 1);
  m_replaceAll = false;
  m_modified = true;
}

void CCellEditor::Delete() {
  if (IsList()) return;
  if (m_replaceAll) {
    // The whole text stands selected: Delete takes it all.
    if (m_text.empty()) return;
    m_text.clear();
    m_caret = 0;
  } else {
    if (m_caret >= m_text.size()) return;
    m_text.erase(m_caret, 1);
  }
  m_replaceAll = false;
  m_modified = true;
}

void CCellEditor::MoveCaret(int step) {
  if (IsList()) return;
  // The first move only drops the selection: a negative step goes to the start, any other to the
  // end, whatever its size.
  if (m_replaceAll) {
    m_caret = step < 0 ? 0 : m_text.size();
    m_replaceAll = false;
    return;
  }
  // Signed arithmetic lets a step of -1 from caret 0 give -1, which clamps to 0; unsigned it would
  // wrap to a huge position.
  const auto to = static_cast<std::ptrdiff_t>(m_caret) + step;
  m_caret = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(to, 0, static_cast<std::ptrdiff_t>(m_text.size())));
}

// Rereads the value from the event, so whatever was typed or chosen since the last Apply is lost.
void CCellEditor::Escape() {
  if (IsList()) m_index = m_event.GetFieldSelection(m_field);
  else m_text = m_event.LoadFieldText(m_field);
  m_caret = m_text.size();
  if (m_kind == MidFieldEditor::KeyList) m_pitch.SetKey(PickerKeyOfIndex(m_index));
  m_modified = false;
  m_replaceAll = true;
}

const std::vector<std::string>& CCellEditor::Items() const {
  return m_kind == MidFieldEditor::KeyList ? m_pitch.Items() : m_items;
}

// An index outside the list is ignored. Choosing the entry already shown still marks the field
// modified, so Apply will pass it to the event.
void CCellEditor::Choose(int index) {
  if (!IsList() || index < 0 || index >= static_cast<int>(Items().size())) return;
  m_index = index;
  m_modified = true;
}

// Only the names offered change; the chosen index stays.
void CCellEditor::FollowChannel(int channel) {
  if (m_kind == MidFieldEditor::KeyList) m_pitch.SetChannel(channel, TrackOf(m_event));
}

int CCellEditor::Apply(const void* sender) {
  if (!m_modified) return 0;
  // Cleared before writing, so a second Apply without new input sends nothing.
  m_modified = false;
  if (IsList()) return m_event.ApplyFieldSelection(m_field, m_index, sender);
  if (m_text.empty()) return 0;
  return m_event.ApplyFieldText(m_field, m_text, sender);
}

// ------------------------------------------------------------ list box

midi::CMidTrack* CEventListBox::TrackPtr() const {
  return m_ctx && m_track != midi::kNoTrack ? m_ctx->song.GetTrack(m_track) : nullptr;
}

void CEventListBox::SetTrack(int track) {
  m_track = track;
  Refill();
}

void CEventListBox::SetFilter(std::uint32_t filter) {
  m_filter = filter;
  Refill();
}

bool CEventListBox::IsShown(const CMidEvent& e) const { return e.MatchesFilter(m_filter); }

void CEventListBox::Refill() {
  // The scroll position survives a refill if that row still exists; with top 30 and only 20 rows
  // left, the list goes back to row 0.
  const int top = m_top;
  EndEdit(false);
  m_rows.clear();
  m_selected.clear();
  m_caret = m_anchor = -1;
  if (const midi::CMidTrack* t = TrackPtr()) {
    const auto& events = t->Events();
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p))
      if (CMidEvent* e = events.At(p); e && IsShown(*e)) m_rows.push_back(e);
  }
  m_selected.assign(m_rows.size(), false);
  SelectFromSong();
  m_top = top < RowCount() ? top : 0;
}

// The caret ends on the last selected row, and stays where it was when none is selected.
void CEventListBox::SelectFromSong() {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    m_selected[i] = m_rows[i]->IsSelected();
    if (m_selected[i]) m_caret = static_cast<int>(i);
  }
}

CMidEvent* CEventListBox::GetRowEvent(int row) const {
  return row >= 0 && row < RowCount() ? m_rows[static_cast<std::size_t>(row)] : nullptr;
}

int CEventListBox::FindRow(const CMidEvent* e, int start) const {
  if (!e || m_rows.empty()) return -1;
  start = std::clamp(start, 0, RowCount() - 1);
  // Searches outward from the start, so a row that moved a little is found quickly: from 5 it
  // tries 5, 4, 6, 3 and so on. The start is clamped, so a row number from before a refill will
  // do.
  for (int fwd = start, back = start - 1; fwd < RowCount() || back >= 0; ++fwd, --back) {
    if (fwd < RowCount() && m_rows[static_cast<std::size_t>(fwd)] == e) return fwd;
    if (back >= 0 && m_rows[static_cast<std::size_t>(back)] == e) return back;
  }
  return -1;
}

bool CEventListBox::IsRowSelected(int row) const {
  return row >= 0 && row < RowCount() && m_selected[static_cast<std::size_t>(row)];
}

void CEventListBox::ClickRow(int row, bool add) {
  if (row < 0 || row >= RowCount()) return;
  if (m_editedRow >= 0 && m_editedRow != row) {
    // The applied edit may re-sort the rows: the clicked event keeps the click.
    const CMidEvent* clicked = GetRowEvent(row);
    EndEdit(true);
    row = FindRow(clicked, row);
    // FindRow only compares the pointer, so a clicked event that the edit removed from the list
    // simply ends the click here.
    if (row < 0) return;
  }
  if (!add) std::fill(m_selected.begin(), m_selected.end(), false);
  m_selected[static_cast<std::size_t>(row)] = add ? !m_selected[static_cast<std::size_t>(row)] : true;
  m_caret = m_anchor = row;
  OnSelectionChange();
}

void CEventListBox::OnSelectionChange() {
  // With both halves of the notes listed, a note is selected whole.
  const std::uint32_t both = midi::kFilterNoteOn | midi::kFilterNoteOff;
  if ((m_filter & both) == both) {
    for (int r = 0; r < RowCount(); ++r) {
      if (!m_selected[static_cast<std::size_t>(r)]) continue;
      const int other = FindRow(m_rows[static_cast<std::size_t>(r)]->GetPartner(), r);
      if (other >= 0) m_selected[static_cast<std::size_t>(other)] = true;
    }
  }
  if (!m_ctx) return;
  // The song's selection is built anew from the rows, so events selected elsewhere do not stay
  // selected.
  m_ctx->song.ClearSelection(m_sender);
  for (int r = 0; r < RowCount(); ++r) {
    if (!m_selected[static_cast<std::size_t>(r)]) continue;
    CMidEvent* e = m_rows[static_cast<std::size_t>(r)];
    e->SetSelected(true, false, m_sender);
    // Done even when the filter hides the other half, so the song still holds whole notes.
    if (CMidEvent* partner = e->GetPartner()) partner->SetSelected(true, false, m_sender);
  }
  m_ctx->UpdateViews(m_sender, kHintSelection, nullptr);
}

bool CEventListBox::BeginEdit(int row) {
  CMidEvent* e = GetRowEvent(row);
  if (!e) return false;
  if (m_editedRow == row) return true;
  EndEdit(true);
  // Times read as measures of the list's own song, whoever asked for the edit.
  std::optional<midi::MidScopedDocument> scope;
  if (m_ctx) scope.emplace(*m_ctx);
  // The bound is inclusive: the field count is itself a valid column, capped at the last one the
  // list has.
  for (int c = 0; c <= std::min(e->GetFieldCount(), kEventListColumns - 1); ++c)
    if (e->GetFieldEditor(c) != MidFieldEditor::None) m_editors[c] = std::make_unique<CCellEditor>(*e, c);
  m_editedRow = row;
  m_editedEvent = e;
  const int wanted = m_focusColumn;
  m_focusColumn = kNoColumn;
  // Looks for an editor from the wanted column rightwards; the loop after it starts again at
  // column 0. With 4 wanted and editors at 0 and 2 only, the focus lands on 0.
  for (int c = wanted == kNoColumn ? 0 : wanted; c < kEventListColumns && m_focusColumn == kNoColumn; ++c)
    if (m_editors[c]) m_focusColumn = c;
  if (m_focusColumn == kNoColumn)
    for (int c = 0; c < kEventListColumns && m_focusColumn == kNoColumn; ++c)
      if (m_editors[c]) m_focusColumn = c;
  if (CCellEditor* ed = FocusEditor()) ed->Focus();
  return true;
}

void CEventListBox::RemoveEditors() {
  for (auto& ed : m_editors) ed.reset();
  m_editedRow = -1;
  m_editedEvent = nullptr;
  m_focusColumn = kNoColumn;
}

void CEventListBox::EndEdit(bool apply) {
  if (!m_editedEvent) return;
  bool changed = false;
  if (apply && m_ctx) {
    // The editors' values make one undo step. The hints they send come back
    // while the editors still run: the rows are rebuilt after them.
    midi::MidScopedDocument scope(*m_ctx);
    midi::MidJournalGroup group;
    // While this is set, OnDocumentUpdate only notes that a refill is due. Refilling at once would
    // destroy the editors this loop is walking through.
    m_busy = true;
    for (auto& ed : m_editors)
      if (ed && ed->Apply(m_sender)) changed = true;
    // Runs after all fields are written, so a new start, length, key and channel are settled
    // together, and inside the group, so one undo takes back both. The event may be gone
    // afterwards.
    if (changed) ResolveEditedNote(m_editedEvent, m_sender);
    m_busy = false;
  }
  // With the edited event cleared first, the EndEdit inside Refill returns at once.
  RemoveEditors();
  if (changed || m_refillDue) {
    m_refillDue = false;
    Refill();
  }
}

CCellEditor* CEventListBox::Editor(int column) const {
  return column >= 0 && column < kEventListColumns ? m_editors[column].get() : nullptr;
}

void CEventListBox::FocusEditorAt(int column) {
  if (!Editor(column)) return;
  m_focusColumn = column;
  m_editors[column]->Focus();
}

void CEventListBox::NextEditor() {
  if (m_editedRow < 0) return;
  // Counts up to a full round, so a lone editor gets the focus again; from the last column, step 1
  // wraps to column 0.
  for (int step = 1; step <= kEventListColumns; ++step) {
    const int c = (m_focusColumn + step) % kEventListColumns;
    if (m_editors[c]) {
      FocusEditorAt(c);
      return;
    }
  }
}

void CEventListBox::Choose(int column, int index) {
  CCellEditor* ed = Editor(column);
  if (!ed) return;
  ed->Choose(index);
  // The key names of the row follow the channel just chosen, although the event itself keeps its
  // old channel until the edit is applied.
  if (ed->Kind() == MidFieldEditor::ChannelList)
    for (auto& other : m_editors)
      if (other) other->FollowChannel(ed->Index());
}

// The new event takes the time and channel of the row being edited, or else the cursor's start,
// not below 0. Track header metas go to time 0. Returns 0 when nothing was inserted or the note
// did not last.
midi::EventPos CEventListBox::NewEvent(const CMidEvent& model) {
  midi::CMidTrack* t = TrackPtr();
  if (!t || !m_ctx) return 0;
  std::unique_ptr<CMidEvent> e(model.Clone());
  const auto* meta = dynamic_cast<const midi::CMidMetaEvent*>(&model);
  std::int64_t time = 0;
  if (!(meta && meta->IsTrackHeaderMeta()) && m_editedEvent) {
    time = m_editedEvent->GetAbsoluteTime();
    if (m_editedEvent->GetChannel() != midi::kNoChannel) e->SetChannel(m_editedEvent->GetChannel());
  } else if (!(meta && meta->IsTrackHeaderMeta())) {
    time = std::max<std::int64_t>(m_ctx->cursorStart, 0);
  }
  // Drops the edited row's pending values. It must come after the time and channel are read, as it
  // clears the edited event.
  EndEdit(false);
  midi::EventPos id = 0;
  {
    midi::MidScopedDocument scope(*m_ctx);
    midi::MidJournalGroup group;
    e->SetTime(static_cast<std::uint32_t>(time));
    id = e->InsertIntoTrack(*t, true, false, 0, true, false, true);
    // A false result means the new note itself went for having no length, so its id must not be
    // returned.
    if (id && !ResolveEditedNote(t->GetEventById(id), m_sender)) id = 0;
  }
  Refill();
  return id;
}

void CEventListBox::DeleteSelected() {
  midi::CMidTrack* t = TrackPtr();
  if (!t || !m_ctx) return;
  // Collected before EndEdit, which may refill the list and reset the row selection.
  std::vector<CMidEvent*> doomed;
  for (int r = 0; r < RowCount(); ++r)
    if (m_selected[static_cast<std::size_t>(r)]) doomed.push_back(m_rows[static_cast<std::size_t>(r)]);
  EndEdit(false);
  if (doomed.empty()) return;
  // A note's other half goes with it; it must not be removed twice.
  std::vector<CMidEvent*> unique;
  // Pairs are sorted out before any removal, so no partner is asked of an event already removed.
  // Rows on A, off A, on B leave on A and on B.
  for (CMidEvent* e : doomed) {
    CMidEvent* partner = e->GetPartner();
    if (partner && std::find(unique.begin(), unique.end(), partner) != unique.end()) continue;
    unique.push_back(e);
  }
  {
    midi::MidScopedDocument scope(*m_ctx);
    midi::MidJournalGroup group;
    for (CMidEvent* e : unique) e->RemoveFromTrack(t, true, m_sender);
  }
  Refill();
}

void CEventListBox::SetTopRow(int row) { m_top = std::clamp(row, 0, std::max(RowCount() - 1, 0)); }

bool CEventListBox::SyncTopRow(bool force, bool idle) {
  // When not idle, the synced row is left unchanged, so a later idle call still sends the new
  // position.
  if ((!force && m_top == m_syncedTop) || !idle || !m_ctx) return false;
  const CMidEvent* e = GetRowEvent(m_top);
  if (!e) return false;
  m_syncedTop = m_top;
  midi::CMidUpdateHint record;
  record.track = static_cast<std::int8_t>(m_track);
  record.value = e->GetAbsoluteTime();
  record.valuePresent = true;
  m_ctx->UpdateViews(m_sender, kHintSynchronize, &record);
  return true;
}

// True means the row is at the top, even if it already was. A real move drops an open edit without
// applying it.
bool CEventListBox::ScrollToRow(int row) {
  if (row < 0) return false;
  if (row != m_top) {
    EndEdit(false);
    m_top = row;
  }
  return true;
}

// Takes the first row at or after the time: with rows at 0, 480 and 960, time 500 gives the third.
// False leaves the list where it is.
bool CEventListBox::ScrollToTime(std::int64_t time) {
  for (int r = 0; r < RowCount(); ++r)
    if (m_rows[static_cast<std::size_t>(r)]->GetAbsoluteTime() >= time) return ScrollToRow(r);
  return false;
}

bool CEventListBox::FollowPlay(std::int64_t time) {
  for (int r = 0; r < RowCount(); ++r) {
    const CMidEvent* e = m_rows[static_cast<std::size_t>(r)];
    // A note counts until its end, so one from 0 to 960 is still followed at time 500. A note
    // without an end is passed over.
    if (e->IsNoteOn()) e = e->GetEndPartner();
    if (e && e->GetAbsoluteTime() >= time) return ScrollToRow(r);
  }
  return false;
}

void CEventListBox::OnDocumentUpdate(int hint) {
  if (m_busy) {
    m_refillDue = true;
    return;
  }
  // These hints leave the rows as they are, so an open edit survives them.
  if (hint == kHintNone || (hint >= kHintRepaintFirst && hint <= kHintRepaintLast) || hint == kHintPlayPosition ||
      hint == kHintSynchronize)
    return;
  // The rows stay valid and only their flags are reread, but an open edit is dropped unapplied.
  if (hint == kHintSelection) {
    EndEdit(false);
    SelectFromSong();
    return;
  }
  // The row pointers are forgotten without reading the track; a later hint that refills brings the
  // rows back.
  if (hint == kHintItemsGone) {
    EndEdit(false);
    m_rows.clear();
    m_selected.clear();
    m_caret = -1;
    return;
  }
  Refill();
}

}  // namespace qv::midviews
