// Beaming a stem and taking its beam away, the beam lines of a note value,
// the length of a stem and the stem direction of a note being placed.

#include <cstdlib>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/beam_records.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/beam_joining.h"
#include "score/objects/voice_handles.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
using namespace beam_records;
namespace {

constexpr std::uint8_t kBothDirections = field::kStemDown | field::kStemUp;
// Staff position of the middle line of five; above it stems go down.
constexpr int kAboveMiddleLine = 131;

// Packs the beam lines of both sides into one byte, left in the high four bits and right in the
// low four: two lines on both sides give 0x22, on the right alone 0x02. A count above 15 would not
// fit.
std::uint8_t SideBeams(std::uint8_t mask, int n) {
  const int left = (mask & field::kBeamsLeft) ? n << 4 : 0;
  const int right = (mask & field::kBeamsRight) ? n : 0;
  return static_cast<std::uint8_t>(left | right);
}

}  // namespace

int NotaStaffPosition(int height, int dy) {
  // One step is an eighth of the staff height, half a line spacing. The lower bound of 1 prevents
  // a division by zero for heights under 4.
  const int step = std::max((height + 4) / 8, 1);
  const int d = height - dy;
  // Rounded to the nearest, halves away from zero.
  const int q = (2 * std::abs(d) + step) / (2 * step);
  // The bottom line is 128 and positions grow upwards. The magnitude is rounded first and the sign
  // put back, because integer division cuts towards zero: with height 80 the step is 10, and dy
  // 85, half a step below the bottom line, gives 127.
  return 128 + (d < 0 ? -q : q);
}

int NotaChooseStemDown(const StaffMetrics& m, int y, bool rightButton, bool flipToggle) {
  // With a nominal size the button alone decides; neither the height nor flipToggle is looked at.
  if (m.nominalSize) return rightButton ? 1 : 0;
  // With height 80, y 40 is position 132 and turns the stem down, while y 50 is 131 and leaves it
  // up. The button and the toggle each reverse this, so both together cancel out.
  bool down = NotaStaffPosition(m.pageHeight, y) > kAboveMiddleLine;
  if (rightButton) down = !down;
  if (flipToggle) down = !down;
  return down ? 1 : 0;
}

// The stem is turned only after the record is in: a refused insertion leaves
// the stem as it was.
static void TurnStem(CScoreEditor& e, int stemOffset, int direction) {
  std::uint8_t* s = OpenStem(e.GetStore(), stemOffset).stem;
  // The direction must be given in the stem's own flag bits, as it is compared with them directly.
  if (!s || (s[field::kStemFlags] & kBothDirections) == direction) return;
  CStemHandle handle(&e, kEditCursor, stemOffset);
  handle.FlipDirection(false);
}

static void MarkBeamed(std::uint8_t* s, std::uint8_t beams) {
  // A stem shows either flags or a beam, so setting one bit goes with clearing the other.
  s[field::kStemFlags] = static_cast<std::uint8_t>((s[field::kStemFlags] & ~field::kStemFlagged) | field::kStemBeamed);
  s[field::kStemBeams] = beams;
}

// Gives the stem a new start record and returns its size in bytes, or 0 when the stem cannot be
// beamed or already has beams on a side the mask asks for. The stem is opened again after the
// insertion and after the turn, because earlier pointers may no longer hold.
int CScoreEditor::StartBeamAtStem(int stemOffset, std::uint8_t mask, int direction) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0) return 0;
  const std::uint8_t held = b.stem[field::kStemBeams];
  if (((held & field::kBeamsLeft) && (mask & field::kBeamsLeft)) ||
      ((held & field::kBeamsRight) && (mask & field::kBeamsRight)))
    return 0;
  if (!InsertBeamRecord(GetStore(), stemOffset, false)) return 0;
  std::uint8_t* s = OpenStem(GetStore(), stemOffset).stem;
  // The mask is stored as given, whereas AttachBeamToStem turns it into line counts through
  // SideBeams.
  MarkBeamed(s, mask);
  TurnStem(*this, stemOffset, direction);
  s = OpenStem(GetStore(), stemOffset).stem;
  std::uint8_t* beam = AttachedBeam(GetStore(), stemOffset);
  PutBeamBox(beam, s);
  beam[field::kBeamStems] = field::kBeamMadeByStart;
  return static_cast<int>(field::kBeamSize);
}

int CScoreEditor::AttachBeamToStem(int stemOffset, std::uint8_t mask, int direction) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0) return 0;
  // Beams on the left mean the stem joins a group already begun, so it gets a continuation record.
  // Without them it gets a start record, the kind that has a box to fill in below.
  const bool continuation = mask & field::kBeamsLeft;
  const int size = InsertBeamRecord(GetStore(), stemOffset, continuation);
  if (!size) return 0;
  MarkBeamed(OpenStem(GetStore(), stemOffset).stem, SideBeams(mask, b.lines));
  TurnStem(*this, stemOffset, direction);
  if (!continuation) PutBeamBox(AttachedBeam(GetStore(), stemOffset), OpenStem(GetStore(), stemOffset).stem);
  return size;
}

int CScoreEditor::DetachBeamFromStem(int stemOffset) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0 || !(b.stem[field::kStemFlags] & field::kStemBeamed)) return 0;
  const std::uint8_t* beam = AttachedBeam(GetStore(), stemOffset);
  if (!beam) return 0;
  // Read before the removal, after which the pointer no longer leads to this record.
  const int size = RecordView(beam).Length();
  const int at = stemOffset + static_cast<int>(field::kStemSize);
  if (!StoRemoveBeamRecord(GetStore(), kEditCursor, GetStore()->cursors[kEditCursor].pStaff, stemOffset, at)) return 0;
  MakeFlagged(OpenStem(GetStore(), stemOffset).stem);
  return size;
}

// Rewrites the beam lines in place, with no record added or removed.
int CScoreEditor::ChangeStemBeam(int stemOffset, std::uint8_t mask, int direction) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0 || !(b.stem[field::kStemFlags] & field::kStemBeamed)) return 0;
  const std::uint8_t* attached = AttachedBeam(GetStore(), stemOffset);
  if (!attached) return 0;
  const bool continuation = StoTagIs(attached, kTagBeamCont);
  const bool left = mask & field::kBeamsLeft;
  // The record's kind must already suit the mask: a start cannot take beams on the left, nor can a
  // continuation do without them.
  if (continuation != left) return 0;
  b.stem[field::kStemBeams] = SideBeams(mask, b.lines);
  TurnStem(*this, stemOffset, direction);
  if (!continuation) PutBeamBox(AttachedBeam(GetStore(), stemOffset), OpenStem(GetStore(), stemOffset).stem);
  return static_cast<int>(continuation ? field::kBeamContSize : field::kBeamSize);
}

// Runs two passes over the edit cursor's staff: the first removes stray continuations and gives
// their stems flags again, the second lays out chords left with too small a group. The returned
// count covers the removals alone.
int CScoreEditor::RepairOrphanBeams() {
  Activate();
  ScoreStore* store = GetStore();
  int removed = 0;
  // Continuations without their start.
  for (int off = 0;;) {
    StaffRecordView staff(store, kEditCursor);
    if (off < 0 || !staff.At(off)) break;
    std::uint8_t* s = staff.At(off, field::kStemSize);
    if (!s || !StoTagIs(s, kTagStem) || !(s[field::kStemFlags] & field::kStemBeamed)) {
      off = staff.Next(off);
      continue;
    }
    const int start = ObjFindInStemGroup(store, kEditCursor, off, kTagBeam, true, false);
    const std::uint8_t* found = start >= 0 ? StaffRecordView(store, kEditCursor).At(start) : nullptr;
    // When the search for the group's beam comes back with a continuation, the group has no start.
    if (found && StoTagIs(found, kTagBeamCont)) {
      if (!StoSetCurrentRecord(store, kEditCursor, start) ||
          !StoDeleteBytes(store, kEditCursor, static_cast<int>(field::kBeamContSize)))
        break;
      MakeFlagged(StaffRecordView(store, kEditCursor).At(off, field::kStemSize));
      ++removed;
    }
    // A fresh view is used because the bytes behind the old one may have been deleted.
    off = StaffRecordView(store, kEditCursor).Next(off);
  }
  // Chords whose group holds fewer than two stems are laid out again.
  for (int off = 0;;) {
    StaffRecordView staff(store, kEditCursor);
    if (off < 0 || !staff.At(off)) break;
    const std::uint8_t* r = staff.At(off);
    bool lone = false;
    if (StoTagIs(r, kTagVrte)) {
      for (int stem : staff.StemsOf(off)) {
        const std::uint8_t* s = staff.At(stem, field::kStemSize);
        if (!(s[field::kStemFlags] & field::kStemBeamed)) continue;
        const int start = ObjFindInStemGroup(store, kEditCursor, stem, kTagBeam, true, true);
        const std::uint8_t* beam = start >= 0 ? staff.At(start, field::kBeamSize) : nullptr;
        lone = lone || (beam && beam[field::kBeamStems] < 2);
      }
    }
    // Done after the chord's stems have been read, since the layout may change the records the
    // loop was looking at.
    if (lone) LayoutChord(off, 1, kEditCursor);
    off = StaffRecordView(store, kEditCursor).Next(off);
  }
  return removed;
}

}  // namespace qv::notation
