#pragma once

// What reading and writing a Standard MIDI File share: the largest
// variable-length number, the event sizes, the empty syllable and the
// length a note without its note-off sounds.

#include <cstddef>
#include <cstdint>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_time.h"

namespace qv::midi::smf_detail {

constexpr std::uint32_t kMaxVarLen = 0x0FFFFFFF;
constexpr std::uint8_t kFirstStatus = 0x80;  // kinds below are not MIDI messages
constexpr std::size_t kLeanEventBytes = 3;
constexpr std::size_t kEndOfTrackBytes = 4;

// A lyric without text is an empty syllable, "_" in the song.
constexpr std::uint8_t kEmptySyllable = '_';

inline std::int64_t UnpairedNoteLength(const CMidDocContext& doc) { return MidUnpairedNoteLength(doc.wholeNoteTicks); }

}  // namespace qv::midi::smf_detail
