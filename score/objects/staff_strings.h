#pragma once

// The string pool at the end of each staff block: texts of free text records
// and the syllables of vrte and grcn records. Entries are counted back from
// the block's end; a string's number is the pool size when it was added.
// The bytes are the same in memory, score files and clipboard blocks.

#include <cstdint>
#include <string_view>

#include "score/objects/score_access.h"

namespace qv {

class CStaffStrings {
 public:
  CStaffStrings(CScoreAccess* access, int cursor) : m_access(access), m_cursor(cursor) {}

  std::uint8_t* GetBlock() const;
  // Entry n's length word, or null when n names no whole entry of the pool.
  std::uint8_t* Find(int n) const;
  const char* GetText(int n) const;
  int Add(std::string_view text);
  int Delete(int n);
  int SetText(int n, std::string_view text);
  // A record's string n (0 or less: none) replaced by the text, added or,
  // for null, deleted; the number the record keeps (0 for none). The pool
  // may move the records.
  int ReplaceText(int n, const char* text);
  int GetStyle(int n, bool rangeCheck) const;
  int SetStyle(int n, int style);
  int RenumberAfter(int n, int length);

 private:
  CScoreAccess* m_access;
  int m_cursor;
};

}  // namespace qv
