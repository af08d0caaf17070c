#pragma once

// Small drags of the score view that move layout values rather than
// symbols: the line of a staff's lyrics, the lower edge of the score header
// on the first page, and chord symbols or texts moved up and down. Each
// drag opens its undo step at the first real move and closes it at the end,
// so a press that moves nothing leaves the score and its history alone.

#include <cstdint>

#include "notation/metrics/staff_metrics.h"
#include "platform/gdi/gdi_types.h"
#include "score/store/record_tags.h"

namespace qv::notation {

class CScoreEditor;

// Shared state of a drag from its press to its release.
class LayoutDrag {
 public:
  bool Active() const { return m_active; }
  bool Changed() const { return m_changed; }
  gdi::Point PressPoint() const { return m_press; }
  // 1 when a drag was ended; the undo step is kept when something moved.
  int End();

 protected:
  // Opens the undo step before the first write.
  void Touch(int editKind);
  void Clear();
  CScoreEditor* m_editor = nullptr;
  gdi::Point m_press{};
  bool m_active = false, m_changed = false, m_bracketed = false;
};

// The lyrics of cursor 0's staff (or of the staff above, whose lyrics may
// lie nearer this one) moved up and down, within the system. Begins in
// Edit Shape mode or with Shift held in Change mode.
class LyricLineDrag : public LayoutDrag {
 public:
  int Begin(CScoreEditor& editor, int x, int y);
  int Track(int x, int y);
  int Position() const { return m_position; }

 private:
  bool BeginOnStaff(CScoreEditor& editor, int x, int y);
  int m_start = 0, m_position = 0, m_limit = 0;
};

// The header's lower edge on the first page; only when a header text shows.
// The line lives in the section block, which the staff history does not
// hold: the caller puts the line back at the release and makes the move a
// new store version.
class HeaderLineDrag : public LayoutDrag {
 public:
  int Begin(CScoreEditor& editor, int x, int y);
  // 1 when the line moved; `repaint` gets the page area from its top down
  // past the lower of the old and new lines.
  int Track(int x, int y, gdi::Rect* repaint);
  int Line() const { return m_line; }
  int StartLine() const { return m_start; }
  // The section's stored word at the press (0 while the score stored no
  // line and the header stood at the top margin).
  int StoredLine() const { return m_stored; }

 private:
  int m_start = 0, m_stored = 0, m_line = 0, m_pageWidth = 0, m_pageHeight = 0;
};

// A chord symbol or a text of cursor 0's staff moved vertically (Change
// mode with Shift). A chord symbol takes the staff's other selected chord
// symbols along.
class RecordDrag : public LayoutDrag {
 public:
  explicit RecordDrag(RecordTag tag) : m_tag(tag) {}
  int Begin(CScoreEditor& editor, int x, int y);
  int Track(int x, int y);
  // The page area drawn differently since the press.
  const gdi::Rect& Repaint() const { return m_repaint; }
  int Record() const { return m_record; }

 private:
  void MoveRecord(int offset, int dy, int origin);
  RecordTag m_tag;
  StaffMetrics m_metrics;
  int m_record = -1, m_startTop = 0, m_lastTop = 0;
  gdi::Rect m_repaint{};
};

}  // namespace qv::notation
