#pragma once

// Shared by the score file's reader and writer: the reading and writing
// contexts, the failure kinds and the record and level steps.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "score/objects/enf_services.h"
#include "score/store/buffered_file.h"
#include "score/store/record_tags.h"

namespace qv::enf {

// A read or write that ends: with a message to show (0: nothing more to say,
// as after the user's own No or a cancel).
struct EnfFailure : std::runtime_error {
  EnfFailure(int id, const std::string& text) : std::runtime_error(text), messageId(id) {}
  int messageId;
};
[[noreturn]] void Corrupt(const std::string& why);
[[noreturn]] void Stopped();

struct ReadContext {
  CBufferedFile& f;
  int version;
  IEnfServices& services;
  DocumentSettings settings;
  IEnfProgress* progress;
  ScoreHeaderBuffer* header;
  ScoreStore* store;
  std::uint16_t objectIdMark = 1;
  // Raised with an id read from a record.
  void SeeObjectId(std::uint16_t id) {
    if (id > objectIdMark) objectIdMark = id;
  }
};

struct WriteContext {
  CBufferedFile& f;
  IEnfServices& services;
  IEnfProgress* progress;
};

// Reads one record and appends its memory image to `area`. Returns its size
// in memory, or minus the stored length of a record that was dropped;
// `storedLength` gets the length byte the file gave. `staffHeader` (the
// block's first 44 bytes) gets the stem voice counts.
int ReadEnfRecord(ReadContext& c, std::vector<std::uint8_t>& area, std::uint8_t* staffHeader, int& storedLength);
// Writes the record at `record` (at most `available` bytes long); returns
// its length byte.
int WriteEnfRecord(WriteContext& c, const std::uint8_t* record, int available);
// Record sizes of the header.
int RecordHeaderSize(RecordTag tag);

void ReadEnfSection(ReadContext& c, int index);
void WriteEnfSection(WriteContext& c, BlockHandle section);
int CountStaves(ScoreStore* store);

// The least of a formatted lyric text that old files need: up to eight verse
// lines, each opened by the marker byte 4 and its code byte, and the plain
// form (lines opened by 1, 2 or 3) taken as codes 13, 14 and 15.
class LyricLines {
 public:
  LyricLines() = default;
  explicit LyricLines(std::string_view text);
  int LineCount() const { return static_cast<int>(m_starts.size()); }
  int Code(int line) const;
  void SetCode(int line, int code);
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
  std::vector<std::size_t> m_starts;
};

// Lyrics of files before 295, for the staff open in the cursor.
void ConvertOldLyrics(CScoreAccess& access, int cursor);
// Every staff of the score, each laid out again through the services.
void ConvertOldLyricsOfScore(ScoreHeaderBuffer* header, ScoreStore* store, IEnfServices& services);

}  // namespace qv::enf
