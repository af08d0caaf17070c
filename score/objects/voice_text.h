#pragma once

// The lyric text of a voice group, as the performance reads it.

#include <optional>
#include <string>

namespace qv {

class CScoreAccess;

// The text of the "vrte" at the offset of the cursor's staff, or null; the
// pointer lives as long as the staff's string pool is unchanged.
const char* ObjGetVoiceGroupText(CScoreAccess* score, int cursor, int offset);
// A copy of it the caller keeps, or none.
std::optional<std::string> ObjDupVoiceGroupText(CScoreAccess* score, int cursor, int offset);

}  // namespace qv
