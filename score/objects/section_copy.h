#pragma once

// A section of one score copied into another (or into a new score) with
// only some of its staff positions and without chosen voices: the copied
// staves keep their records byte for byte, less the stems of the voices
// left out. The positions kept are numbered afresh from 0.

#include <array>
#include <cstdint>

#include "score/store/store_types.h"

namespace qv {

inline constexpr int kCopyVoices = 4;

// One flag per section staff position of the source: kept, and the voices
// whose stems the copy leaves out. Positions at or beyond `count` are not
// kept.
struct SectionCopyChoice {
  int count = 0;
  std::array<bool, kMaxStaves> keep{};
  std::array<std::array<bool, kCopyVoices>, kMaxStaves> dropVoice{};
};

// Entry j: the source position that became position j, -1 unused.
using SectionPositionMap = std::array<std::int16_t, kMaxStaves>;

inline constexpr int kSectionCopied = 1, kSectionNoStaves = 0, kSectionCopyFailed = -1;

// Copies the section open in the source's cursor 0 into `dest`, which
// belongs to `destHeader` and becomes the active score. With `fresh` the
// destination's sections are dropped first and it takes the source's
// score tables; otherwise the section is appended after its last one.
// kSectionNoStaves (nothing changed) when no position is kept,
// kSectionCopyFailed when the source has no open section or an insertion
// failed (what was built stays); dest's cursor 0 is left in the new
// section's last system.
int ObjCopySectionWithStaves(ScoreHeaderBuffer* destHeader, ScoreStore* dest, ScoreStore* source,
                             const SectionCopyChoice& choice, SectionPositionMap& map, bool fresh);

// Appends every section of `source` (another score) after dest's last one,
// whole: staves, page images and records as they are, the staff sizes and
// parts merged into dest's tables. dest belongs to `destHeader`; its title,
// tempo and other score data stay. The sections appended, -1 when one could
// not be copied or the tables lack room (what was appended stays: dest is
// the copy of a structural edit, withdrawn then).
int ObjAppendScoreSections(ScoreHeaderBuffer* destHeader, ScoreStore* dest, ScoreStore* source);

// Removes the stems of the flagged voices (0..3) from the staff open in
// the cursor, with the chord groups they leave empty. The stems removed.
int ObjDeleteVoiceStems(ScoreStore* store, int cursor, const std::array<bool, kCopyVoices>& voices);

// Gives every staff of dest's system open in cursor 0 that holds no
// content yet (bit 7 of its flags clear) a leading clef and key signature:
// those of the source section's staff position of the same index, looked
// up through the source's cursor `sourceCursor`. The staves kept.
int ObjInsertLeadingClefsAndKeys(ScoreHeaderBuffer* destHeader, ScoreStore* dest, ScoreStore* source, int sourceCursor);

}  // namespace qv
