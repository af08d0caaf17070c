#pragma once

// Bounded reading of the records of the staff a cursor has open: a record is
// handed out only when its whole length lies inside the staff's used area,
// so a damaged length or count never leads past the block.

#include <cstdint>
#include <vector>

#include "score/store/store_types.h"

namespace qv::notation {

class StaffRecordView {
 public:
  StaffRecordView(ScoreStore* store, int cursor);
  explicit StaffRecordView(std::uint8_t* staffBlock);

  bool ok() const { return m_records != nullptr; }
  int RecordBytes() const { return m_recordBytes; }
  // The record at the offset when `size` bytes (its own length when 0) fit.
  std::uint8_t* At(int offset, int size = 0) const;
  // Offset of the record after the one at `offset`, or -1.
  int Next(int offset) const;
  // The stems of a voice or grace record, at most its stem count, stopping at
  // the next voice, grace, barline or staff end.
  std::vector<int> StemsOf(int vrteOffset) const;
  // The notes of a stem, at most its note count, stopping at the next stem,
  // voice, grace, barline or staff end.
  std::vector<std::uint8_t*> NotesOf(int stemOffset) const;
  std::vector<int> NoteOffsetsOf(int stemOffset) const;
  // The voice or grace record a stem belongs to, or -1.
  int VoiceOfStem(int stemOffset) const;
  // The last record before `offset` that `match` takes (given the record's
  // offset), or -1: the records link forward only.
  template <class Match>
  int LastBefore(int offset, Match&& match) const {
    int found = -1;
    for (int at = 0; at >= 0 && at < offset; at = Next(at))
      if (match(at)) found = at;
    return found;
  }

 private:
  std::uint8_t* m_records = nullptr;
  int m_used = 0;
  int m_recordBytes = 0;
};

// The voice record whose chord holds the stem at the offset, -1 when none
// (marks_articulations.cpp).
int NotaVoiceOfStem(const StaffRecordView& view, int stem);

}  // namespace qv::notation
