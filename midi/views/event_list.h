#pragma once

// The event list: one row per shown event of a track, the row being edited
// with one cell editor per field, and the list's part in the document's
// selection and undo steps. The event list view draws it and feeds it input.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/views/pickers.h"

namespace qv::midviews {

// Notes on and off, meta, system exclusive and every control kind.
constexpr std::uint32_t kDefaultEventFilter = 0x7FFD;
constexpr std::uint32_t kControlFilterBits = 0x1E4;
constexpr int kEventListColumns = 10;
constexpr int kNoColumn = kEventListColumns;
// Update hints the list acts on beyond the views' common ones.
constexpr int kHintSynchronize = 4;
constexpr int kHintRepaintFirst = 8, kHintRepaintLast = 11;

// The in-place editor of one field of the edited row: a text edit whose every
// keystroke the event checks, or a list of choices.
class CCellEditor {
 public:
  CCellEditor(midi::CMidEvent& event, int field);

  int Field() const { return m_field; }
  midi::MidFieldEditor Kind() const { return m_kind; }
  bool IsList() const { return m_kind != midi::MidFieldEditor::Edit; }
  const std::string& Text() const { return m_text; }
  bool Modified() const { return m_modified; }
  // Typed characters go in at the caret; the whole text is replaced by the
  // first one after the editor took the focus. Answers false (and beeps)
  // when the event refuses the resulting text, which is then left as it was.
  bool Type(const std::string& chars);
  void Backspace();
  // The character after the caret.
  void Delete();
  // Left and Right: a step from the caret, or from the start or the end of
  // the whole text while that is still to be replaced.
  void MoveCaret(int step);
  std::size_t Caret() const { return m_caret; }
  // Puts the event's value back.
  void Escape();
  void Focus() {
    m_replaceAll = true;
    m_caret = m_text.size();
  }
  // The clipboard's commands on a text editor: the whole text is what a
  // copy takes; a paste is typed (and checked) like keystrokes.
  bool CanCopy() const { return !IsList() && !m_text.empty(); }
  std::string Cut();
  bool Paste(const std::string& text) { return Type(text); }

  // List editors.
  const std::vector<std::string>& Items() const;
  int Index() const { return m_index; }
  void Choose(int index);
  // A channel chosen in the same row: the pitch list names drums on channel 10.
  void FollowChannel(int channel);
  int ListFills() const { return m_pitch.Fills(); }

  // Writes the value into the event; answers the update hint sent.
  int Apply(const void* sender);

  // Refused keystrokes, for the tests and the bell.
  static int& Beeps();

 private:
  midi::CMidEvent& m_event;
  int m_field;
  midi::MidFieldEditor m_kind;
  std::string m_text;
  bool m_modified = false;
  bool m_replaceAll = true;
  std::size_t m_caret = 0;
  int m_index = -1;
  std::vector<std::string> m_items;
  CPitchPicker m_pitch;
};

class CEventListBox {
 public:
  explicit CEventListBox(midi::CMidDocContext* ctx = nullptr) : m_ctx(ctx) {}
  void SetContext(midi::CMidDocContext* ctx) { m_ctx = ctx; }
  void SetTrack(int track);
  int Track() const { return m_track; }
  void SetFilter(std::uint32_t filter);
  std::uint32_t Filter() const { return m_filter; }
  // The owner sends the list's changes to the document with this sender.
  void SetSender(const void* sender) { m_sender = sender; }

  void Refill();
  int RowCount() const { return static_cast<int>(m_rows.size()); }
  midi::CMidEvent* GetRowEvent(int row) const;
  // The row of an event, searched alternately forward and backward from start.
  int FindRow(const midi::CMidEvent* e, int start = 0) const;
  bool IsShown(const midi::CMidEvent& e) const;

  // Selection. A click selects the row alone (or toggles it with add) and
  // makes it the caret row; the selection goes to the song.
  void ClickRow(int row, bool add);
  bool IsRowSelected(int row) const;
  int CaretRow() const { return m_caret; }
  void OnSelectionChange();
  // The song's selection copied into the rows.
  void SelectFromSong();

  // Editing the caret row.
  bool BeginEdit(int row);
  // Applies (when asked) every editor's value as one undo step and ends.
  void EndEdit(bool apply);
  int EditedRow() const { return m_editedRow; }
  CCellEditor* Editor(int column) const;
  CCellEditor* FocusEditor() const { return Editor(m_focusColumn); }
  int FocusColumn() const { return m_focusColumn; }
  // Tab: the next editor of the row, the first after the last.
  void NextEditor();
  void FocusEditorAt(int column);
  // A choice in a list editor of the edited row.
  void Choose(int column, int index);

  // Creates a copy of the template at the time the list gives it: the song's
  // start for track header metas, else the edited row's time (and channel).
  midi::EventPos NewEvent(const midi::CMidEvent& model);
  void DeleteSelected();

  int TopRow() const { return m_top; }
  void SetTopRow(int row);
  // The time of the top row's event, announced to the other views when the
  // list scrolled (or when forced) while the document is idle.
  bool SyncTopRow(bool force, bool idle);
  // Scrolls to the first row at or after the time; false when none is.
  bool ScrollToTime(std::int64_t time);
  // The same for the play position: a note-on row counts with the time its
  // note ends, so a sounding note stays at the top.
  bool FollowPlay(std::int64_t time);
  bool followPlayback = false;

  void OnDocumentUpdate(int hint);

 private:
  midi::CMidTrack* TrackPtr() const;
  void RemoveEditors();
  bool ScrollToRow(int row);

  midi::CMidDocContext* m_ctx = nullptr;
  const void* m_sender = nullptr;
  int m_track = midi::kNoTrack;
  std::uint32_t m_filter = kDefaultEventFilter;
  std::vector<midi::CMidEvent*> m_rows;
  std::vector<bool> m_selected;
  int m_caret = -1;
  int m_anchor = -1;
  int m_top = 0;
  int m_syncedTop = -1;
  int m_editedRow = -1;
  midi::CMidEvent* m_editedEvent = nullptr;
  std::unique_ptr<CCellEditor> m_editors[kEventListColumns];
  int m_focusColumn = kNoColumn;
  bool m_busy = false;
  bool m_refillDue = false;
};

}  // namespace qv::midviews
