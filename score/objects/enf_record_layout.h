#pragma once

// What the score file keeps of each record kind, as the reader and writer of
// the current version walk it: the body fields in file order and the record's
// size in memory. Tests hold the record views' field tables against it.

#include <cstddef>
#include <vector>

#include "score/store/record_tags.h"

namespace qv::enf {

struct EnfFieldLayout {
  std::size_t offset;
  std::size_t size;
  // Set by the reader from other bytes rather than read from the file.
  bool derived = false;
};

struct EnfRecordLayout {
  // 0: the file keeps the record as raw bytes.
  int size = 0;
  std::vector<EnfFieldLayout> fields;
};

EnfRecordLayout DescribeEnfRecord(RecordTag tag);

}  // namespace qv::enf
