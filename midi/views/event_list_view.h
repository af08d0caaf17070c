#pragma once

// The event list view: the events of one track in rows and columns, the
// caret row edited in place, filters by event kind, and the Apply, Cancel,
// New, Delete and Synchronize actions.

#include <cstdint>

#include "midi/views/event_list.h"
#include "midi/views/mid_view.h"

namespace qv::midviews {

// Commands of the event list: one filter toggle per filter bit (the bit is
// the id's offset from the first; Controllers takes every control kind),
// then the edit actions.
enum EventListCommand : UINT {
  kCmdEventFilterFirst = 22480,
  kCmdEventFilterControl = kCmdEventFilterFirst + 2,
  kCmdEventFilterLast = kCmdEventFilterFirst + 9,
  kCmdEventApply = 22490,
  kCmdEventCancel = 22491,
  kCmdEventDelete = 22492,
  kCmdEventSynchronize = kCmdSynchronize,
  kCmdEventNew = 20901,
  kCmdEventFollowPlay = 1109,
};

class CEventListView : public CMidViewCore {
 public:
  CEventListView();

  CEventListBox& List() { return m_list; }
  void SelectTrack(int track);
  // "<" and ">": the neighbouring track, wrapping round at either end.
  int NeighbourTrack(bool next) const;
  void SetFilter(std::uint32_t filter);
  // Apply and Cancel end the edit of the caret row, with or without its
  // values; the row stays the one edited next.
  void Apply();
  void Cancel();
  void NewEvent(const midi::CMidEvent& model);
  // New: asks for the kind of event (Create New Event) and makes one.
  void AskNewEvent();
  // Opens the caret row's event in its dialog: a note in Note Event, any
  // other event in the Event dialog.
  void EditEventInDialog();
  void DeleteSelected();
  // Copy, Cut and Paste act on the text of the cell being typed in; with no
  // such cell Paste inserts the clipboard's events at the current time.
  bool CanCopyText() const;
  void CopyText(bool cut);
  void Paste();
  // With the document's Synchronize on, scrolling the list moves the other
  // views to the top row's time.
  bool Synchronized() const;
  void ScrollRows(int rows);

  // The pixel geometry the view draws with.
  static constexpr int kHeaderHeight = 22;
  static constexpr int kRowHeight = 18;
  int RowAt(int y) const;
  int ColumnAt(int x) const;
  int ColumnLeft(int column) const;
  int RowTop(int row) const;

  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

 protected:
  // The rows are drawn on a scroll area whose vertical bar pages them.
  QWidget* MakeWidget(QWidget* parent) override;
  int OnCreate() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
  void OnChar(UINT ch, UINT repeat, UINT flags) override;
  // A space typed into a text cell is the text's, before the Play key's.
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  void EndEdits() override { m_list.EndEdit(true); }
  void EditCaretRow();
  // The caret goes to a row (clamped), scrolled into sight, and is edited.
  void MoveCaretTo(int row);
  // The bar shows the rows: one step a row, a page the rows in sight.
  void SyncScrollBar();
  // A list cell of the edited row: its items offered at the cell, or the
  // neighbouring item taken, as a drop-down list does.
  void DropDownList(int column);
  void StepList(int step);
  bool Idle() const;
  // Rows may be added, deleted or pasted: not while the song plays on.
  bool Editable() const;
  int VisibleRows() const;

  CEventListBox m_list;
};

}  // namespace qv::midviews
