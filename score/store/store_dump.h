#pragma once

// A stable text form of a store: the blocks' main fields and, on request,
// every record in hex and every pool string. Tools print it; tests compare
// a store against the text they expect.

#include <map>
#include <string>

#include "score/store/store_types.h"

namespace qv {

// Record counts by tag, summed over the staves dumped.
using StoRecordTotals = std::map<std::string, int>;

// Bytes as lower-case hex digits, two a byte.
std::string StoHexBytes(const std::uint8_t* bytes, int count);

// The title, tempo and measure-offset line.
std::string StoDumpTitle(const ScoreStore& store);
// The staff size count and the parts (each part's line with `records`).
std::string StoDumpParts(const ScoreStore& store, bool records);
// One staff block: its header line, with `records` every record and the
// text pool, then its record counts.
std::string StoDumpStaff(const std::uint8_t* staffBlock, bool records, StoRecordTotals& totals, const char* indent);
// Sections, pages, systems and staves, then the staff and record totals.
std::string StoDumpSections(const ScoreStore& store, bool records);

}  // namespace qv
