// Removing a tie by its id: both of its records in one staff, or its start
// here and its end in the same part's staff of the neighbouring system.

#include <vector>

#include "notation/layout/score_layout.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kFoundStart = 1, kFoundEnd = 2;

// The staff id (its section staff position) of the staff open in the cursor, or -1.
int StaffIdOf(ScoreStore* store, int cursor) {
  const std::uint8_t* l = StoFindStaffLayout(store, cursor);
  const int staff = StoGetStaffIndex(store, cursor);
  if (!l || staff < 0 || staff >= Get16(l, layout::kLayoutCount) || staff >= kMaxStaves) return -1;
  return l[layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize + layout::kEntryPosition];
}

bool OpenStaffWithId(ScoreStore* store, int cursor, int id) {
  for (int s = 0, n = StoGetStaffCount(store, cursor); s < n; ++s)
    if (StoSeekStaff(store, cursor, s) && StaffIdOf(store, cursor) == id) return true;
  return false;
}

struct Removed {
  int offset, length;
};

int RemoveTie(ScoreStore* store, int cursor, int id, std::vector<Removed>* removed) {
  int result = 0, lastNote = -1;
  StaffRecordView staff(store, cursor);
  for (int off = 0; off >= 0 && result != (kFoundStart | kFoundEnd);) {
    std::uint8_t* r = staff.At(off);
    if (!r) break;
    const bool start = StoTagIs(r, kTagTieb), end = StoTagIs(r, kTagTieEnd);
    const Bytes record = RecordSpan(r);
    if ((start || end) && record.size() >= curve_field::kId + 2 &&
        static_cast<std::uint16_t>(RecordWord(record, curve_field::kId)) == id) {
      const int length = static_cast<int>(record.size());
      // A tie across a system break ends in a start record after the note
      // it leads to: that note has only its incoming nibble set.
      bool outgoing = start;
      const MutNoteView note(lastNote >= 0 ? staff.At(lastNote, NoteView::kSize) : nullptr);
      if (note && start && !(note.Ties() & note_field::kTieStarts) && (note.Ties() & note_field::kTieEnds))
        outgoing = false;
      if (note) note.SetTies(note.Ties() & (outgoing ? note_field::kTieEnds : note_field::kTieStarts));
      StoSetCurrentRecord(store, cursor, off);
      if (!StoDeleteBytes(store, cursor, length)) break;
      if (removed) removed->push_back({off, length});
      result |= outgoing ? kFoundStart : kFoundEnd;
      staff = StaffRecordView(store, cursor);
      continue;  // the next record now stands at this offset
    }
    if (StoTagIs(r, kTagNote)) lastNote = off;
    off = staff.Next(off);
  }
  return result;
}

}  // namespace

int NotaRemoveTieById(ScoreStore* store, int cursor, int id) {
  CScoreLayout* editor = NotaFindLayout(store);
  if (!editor || cursor < 0 || cursor > 3) return 0;
  editor->Activate();
  return RemoveTie(editor->GetStore(), cursor, id, nullptr);
}

int NotaDeleteTie(ScoreStore* store, int id) {
  CScoreLayout* editor = NotaFindLayout(store);
  if (!editor) return 0;
  editor->Activate();
  ScoreStore* s = editor->GetStore();
  const int section = StoGetSectionIndex(s, 0), page = StoGetPageIndex(s, 0), system = StoGetSystemIndex(s, 0),
            staffIndex = StoGetStaffIndex(s, 0);
  const int staffId = StaffIdOf(s, 0);
  if (section < 0 || page < 0 || system < 0 || staffIndex < 0 || staffId < 0) return 0;
  int voice = StoGetCurrentVoiceOffset(s, 0), stem = StoGetCurrentStemOffset(s, 0),
      note = StoGetCurrentNoteOffset(s, 0), current = StoGetCurrentRecordOffset(s, 0);
  std::vector<Removed> removed;
  const int r = RemoveTie(s, 0, id, &removed);
  if (r == kFoundStart || r == kFoundEnd) {
    // The other half lies in the next (or previous) system, on another page
    // when this system ends (or starts) one.
    bool found = false;
    const int step = r == kFoundStart ? 1 : -1;
    if (StoSeekSystem(s, 0, system + step)) {
      found = true;
    } else if (StoSeekPage(s, 0, page + step)) {
      const int systems = StoGetSystemCount(s, 0);
      found = systems > 0 && StoSeekSystem(s, 0, step > 0 ? 0 : systems - 1);
    }
    if (found && OpenStaffWithId(s, 0, staffId)) NotaRemoveTieById(store, 0, id);
  }
  StoResetCursor(s, 0);
  if (!StoSeekSection(s, 0, section) || !StoSeekPage(s, 0, page) || !StoSeekSystem(s, 0, system) ||
      !StoSeekStaff(s, 0, staffIndex))
    return 0;
  // Offsets after a removed record moved back by its length; those before it stay.
  auto adjust = [&](int& offset) {
    int shift = 0;
    for (const Removed& rm : removed)
      if (offset > rm.offset) shift += rm.length;
    offset -= shift;
  };
  adjust(voice), adjust(stem), adjust(note), adjust(current);
  StoSetCurrentRecord(s, 0, current);
  StoSetCurrentNote(s, 0, voice, stem, note);
  return StaffRecordView(s, 0).At(current) ? 1 : 0;
}

}  // namespace qv::notation
