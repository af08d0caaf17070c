#pragma once

// Barlines, endings, clefs, key and time signatures of an imported staff.
// Cursor 0 of the store is open at the score staff that matches the NIFF
// staff (the system's first staff for the barlines).

#include <cstddef>
#include <string_view>

#include "score/niff/niff_reader.h"
#include "score/store/store_types.h"

namespace qv::niff {

// The score barline kind of a code of barline bits (0x01 dots before,
// 0x02/0x04 first line thin/thick, 0x08/0x10 second, 0x20/0x40 third, 0x80
// dots after).
int NiffBarlineKind(int code);
// The bit of the line at `index` in its time slice, 0 beyond the third.
int NiffBarlineBit(int index, bool thick);
// Number of endings an ending text names ("1.-3." is three).
int NiffEndingCount(std::string_view text);

// False when a time slice of the system's first staff has no placement.
bool NiffConvertSystemBarlines(const NiffReader& reader, ScoreStore* store, std::size_t system);
void NiffConvertStaffSignatures(const NiffReader& reader, ScoreStore* store, std::size_t staff, bool lastOfSystem);

// A record of cursor 0's open staff, null when it does not fit the staff.
std::uint8_t* NiffOpenRecord(ScoreStore* store, int offset, int size);
// Sets kRecordHidden in the header of that record.
void NiffMarkHidden(ScoreStore* store, int offset, int size);

// The horizontal place a staff walk has reached: a measure-start time slice
// adds its offset to the measure position, any other slice is placed from
// the measure start.
struct NiffSliceClock {
  int measure = 0, current = 0;
  int vertical = 0;  // the last placed slice's own vertical value
  // False when the chunk is no placed time slice.
  bool Advance(const NiffReader& reader, const Chunk& slice);
};

// Maps NIFF staff coordinates onto the score staff open in cursor 0.
class NiffRectMapper {
 public:
  NiffRectMapper(const NiffRect& niff, const Rect16& score);
  int X(int v) const;  // a length, not offset
  int Y(int v) const;  // a height, not offset
  int Left() const { return m_left; }
  int Top() const { return m_top; }
  int Right() const { return m_right; }

 private:
  int m_niffWidth, m_scoreWidth, m_niffHeight, m_scoreHeight, m_left, m_top, m_right;
};

}  // namespace qv::niff
