/*
 * Two passes that repair the staff at m_cursor, each walking its records by offset until Next
 * turns negative. One lays out chords that lack a box and then pushes the staff's end record clear
 * of the music; the other moves accidentals between the paired stems of a chord. Both edit the
 * store in place and return 1.
 */
#include "recognition/finish/chord_passes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "recognition/finish/passes_internal.h"
#include "score/store/geometry.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::rec {

using namespace detail;

namespace {

// The accidental code lives above the two low bits of the note's byte.
constexpr std::uint8_t kAccidentalBits = 0xfc;

// Touching edges count as overlap, so 10 to 20 meets 20 to 30. Top must not exceed bottom, hence
// the normalised boxes at the call.
bool ExtentsOverlap(const Rect16& a, const Rect16& b) { return a.top <= b.bottom && b.top <= a.bottom; }

}  // namespace

int CEmptyChordPass::ProcessStaff() {
  StaffRecordView view(m_store, m_cursor);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!StoTagIs(r, kTagVrte) && !StoTagIs(r, kTagGrcn)) continue;
    const std::vector<int> stems = view.StemsOf(off);
    // One empty stem box is enough to lay out the whole chord, even when the chord's own box is
    // set.
    const bool unbounded = StoIsRectEmpty(BoxOf(r)) || std::any_of(stems.begin(), stems.end(), [&](int s) {
                             return StoIsRectEmpty(BoxOf(view.At(s)));
                           });
    if (!unbounded) continue;
    m_editor.LayoutChord(off, 0, m_cursor);
    // The layout edits the staff under the view, so a new one is made before the walk goes on from
    // the same offset.
    view = StaffRecordView(m_store, m_cursor);
  }
  const Rect16 staff = StaffBox();
  const int width = staff.right - staff.left;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    std::uint8_t* r = view.At(off, record_field::kHeaderSize);
    if (!StoTagIs(r, kTagSend)) continue;
    // With width 600 and height 40, an end at 500 moves to 640 with right edge 641; one at 600 or
    // beyond stays.
    if (GetS16(r, record_field::kBoxLeft) < width) {
      const int left = width + StaffHeight();
      Set16(r, record_field::kBoxLeft, left);
      Set16(r, record_field::kBoxRight, left + 1);
    }
    break;
  }
  return 1;
}

int CUnisonAccidentalPass::ProcessStaff() {
  StaffRecordView view(m_store, m_cursor);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    if (!Tagged(view, off, kTagVrte, vrte_field::kSize)) continue;
    const std::vector<int> stems = view.StemsOf(off);
    for (std::size_t i = 0; i + 1 < stems.size(); ++i) {
      const std::uint8_t* first = view.At(stems[i]);
      const std::uint8_t* second = view.At(stems[i + 1]);
      if (DirectionBits(first) == DirectionBits(second) ||
          !ExtentsOverlap(Normalised(BoxOf(first)), Normalised(BoxOf(second))))
        continue;
      for (std::uint8_t* a : view.NotesOf(stems[i]))
        for (std::uint8_t* b : view.NotesOf(stems[i + 1])) {
          const MutNoteView lower(a), upper(b);
          // Here lower is the earlier stem's note and upper the next one's, whatever their height.
          // The sign moves only when the earlier note has none.
          if (lower.Step() != upper.Step() || (lower.Accidental() & kAccidentalBits) ||
              !(upper.Accidental() & kAccidentalBits))
            continue;
          // Each note keeps its own two low bits: 0x01 and 0x0a become 0x09 and 0x02. The code and
          // offset are copied before the source is cleared.
          lower.SetAccidental((lower.Accidental() & ~kAccidentalBits) | (upper.Accidental() & kAccidentalBits));
          lower.SetAccidentalOffset(upper.AccidentalOffset());
          upper.SetAccidental(upper.Accidental() & ~kAccidentalBits);
          upper.SetAccidentalOffset(0);
        }
    }
  }
  return 1;
}

}  // namespace qv::rec
