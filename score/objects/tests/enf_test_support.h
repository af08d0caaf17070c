#pragma once

// Builders of score files for the tests: a score made through the store's
// own operations, and hand-made files of any version, field by field.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score/objects/enf_document.h"
#include "score/store/record_tags.h"

namespace qv::test {

// Big-endian bytes, appended.
struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& u8(int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Bytes& u16(int v) { return u8(v >> 8).u8(v); }
  Bytes& u32(std::uint32_t v) { return u16(static_cast<int>(v >> 16)).u16(static_cast<int>(v & 0xffff)); }
  Bytes& raw(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Bytes& counted(std::string_view s) { return u16(static_cast<int>(s.size() + 1)).raw(s).u8(0); }
  Bytes& add(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
};

// A staff string pool as stored: the terminator, then the strings, the newest
// lowest; Add gives a string's number.
struct PoolBytes {
  std::vector<std::uint8_t> b{0, 0, 0, 0};
  int Add(std::string_view text, int style = 0);
};

// A one-section, one-page, one-system file of `version` whose single staff
// holds kTagSbeg, the given records (as stored) and kTagSend. `styles` is the
// stored style count (version 267 and later); `sections` the section count.
struct OldFile {
  int version = 299;
  int styles = 5;
  int sections = 1;
  int staves = 1;
  int voiceLimit = 4;
  std::vector<std::pair<Bytes, int>> records;  // stored form, size in memory
  PoolBytes pool;                              // of every staff, version 266 on
  std::vector<std::uint8_t> tempoCurve;        // version 271 on
  // A page as the program makes one (Letter at 300 units per inch, each
  // staff 300 units below the one above, text styles of a real font) in
  // place of the patterned words: a file to be drawn.
  bool placed = false;
  std::vector<std::uint8_t> Build() const;
};

// A record as a file of `version` stores it: header, then `body`.
Bytes StoredRecord(int version, std::string_view tag, int length, const Bytes& body, int x = 7, bool rect = true);
inline Bytes StoredRecord(int version, RecordTag tag, int length, const Bytes& body, int x = 7, bool rect = true) {
  return StoredRecord(version, tag.View(), length, body, x, rect);
}

// A score of two sections, several pages, systems and staves, every record
// kind the store knows with patterned bytes, texts in string pools, text
// styles, parts, drum styles and a tempo curve.
void BuildRichScore(CEnfDocument& doc);

// The staff blocks of the score in order, as byte images of their size.
std::vector<std::vector<std::uint8_t>> StaffImages(ScoreStore* store);

}  // namespace qv::test
