#pragma once

// The selected chords of a marked system dragged sideways together in Edit
// Shape mode, each with the chord its two-staff arpeggio joins it to. The moves run in an order that keeps chords of
// one staff from meeting one another; a move that any chord cannot make in full is made by none. The release lays every
// chord out at its new place as one undo step.

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace qv::notation {

class CScoreEditor;

class ChordMover {
 public:
  // The selected voice and grace groups of cursor 0's system, when the page
  // point lies on one of them: 1, and the undo step is then open.
  int Begin(CScoreEditor& editor, int x, int y);
  // 1 when the chords moved to the page x (the y is not used); `repaint`
  // gets the page area.
  int Track(int x, gdi::Rect* repaint);
  // Lays the chords out where they were dragged and closes the step; 1 when
  // the score changed, `repaint` the page area.
  int End(gdi::Rect* repaint);
  bool Active() const { return m_editor != nullptr; }
  std::size_t Count() const { return m_entries.size(); }

 private:
  // A selected group, with the group in the other staff that its two-staff
  // arpeggio links it to (-1 when none): that one moves along with it.
  struct Entry {
    int staff = 0, offset = 0;
    int partnerStaff = -1, partnerOffset = -1;
  };
  // Drags the group at the offset of the staff to the x; false when it
  // cannot follow all the way.
  bool DragGroup(int staff, int offset, int x, gdi::Rect& area);
  // Lays out again the unselected partners of the selected chords.
  void RelayoutPartners(gdi::Rect& area);
  // The n-th (from 0) selected group of cursor 0's staff, -1 when none.
  int SelectedGroup(int n) const;
  std::vector<std::size_t> Order(bool rightFirst) const;
  CScoreEditor* m_editor = nullptr;
  std::vector<Entry> m_entries;
  gdi::Point m_start{}, m_last{};
  int m_openStaff = 0;
};

}  // namespace qv::notation
