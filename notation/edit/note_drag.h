#pragma once

// Dragging notes and rests up and down in Change mode: one note (with Shift
// or the Cluster tool) shows where it would go and is put back for the
// palette action that follows, a rest moves with the pointer, and a
// selection moves every selected note and rest of the system by the same
// number of staff steps, written to the score at the release as one undo
// step. A selection holds any number of notes.

#include <cstdint>
#include <vector>

#include "notation/metrics/staff_metrics.h"
#include "platform/gdi/gdi_types.h"

namespace qv::notation {

class CScoreEditor;

class NoteDrag {
 public:
  // A press at the page point in cursor 0's staff: 1 when a drag begins.
  int Begin(CScoreEditor& editor, int x, int y);
  // 1 when something moved; Repaint() then holds the page area.
  int Track(int x, int y);
  // -1 no drag; 0 a selection was moved (Changed() says whether the score
  // changed); 1 a single note or rest, for the palette action at the press.
  int End();
  bool Active() const { return m_active; }
  bool Changed() const { return m_changed; }
  const gdi::Rect& Repaint() const { return m_repaint; }
  gdi::Point PressPoint() const { return m_press; }
  // What the selection drag took (tests).
  std::size_t CollectedNotes() const;
  std::size_t CollectedRests() const;

 private:
  struct StaffPart {
    int staff = 0;
    StaffMetrics metrics;
    std::vector<std::pair<int, int>> notes;  // stem and note offsets
    std::vector<int> rests;                  // stem offsets
    std::vector<int> chords;                 // voice records to lay out again
    int restShift = 0;
  };
  bool OpenStaff(int staff);
  int Collect();
  void TrackSelection(int y);
  void Clear();

  CScoreEditor* m_editor = nullptr;
  StaffMetrics m_metrics;
  int m_stem = -1, m_note = -1;
  int m_start = 0;  // the note's step, or the rest's top, at the press
  bool m_active = false;
  gdi::Point m_press{};
  gdi::Point m_noteOrigin{};  // of the staff the dragged note is drawn on
  gdi::Rect m_repaint{};
  bool m_selection = false, m_changed = false;
  int m_pressStaff = 0, m_delta = 0;
  std::vector<StaffPart> m_staves;
};

}  // namespace qv::notation
