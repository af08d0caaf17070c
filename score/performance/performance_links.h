#pragma once

// The table that ties each open score to the MIDI document holding its
// performance. The score side never keeps a pointer to that document: it
// looks it up by the score's key (its header buffer) and store. At most
// kMaxPerformanceLinks scores are linked at once.

#include <cstdint>
#include <string>
#include <vector>

#include "score/store/store_types.h"

namespace qv::midi {
class CMidDocContext;
}

namespace qv::playback {

constexpr int kMaxPerformanceLinks = 20;

struct PerformanceLink {
  const void* key = nullptr;
  ScoreStore* store = nullptr;
  midi::CMidDocContext* document = nullptr;
};

// Why a link was not made.
enum class LinkResult { Linked, AlreadyLinked, TableFull, Invalid };

// The document of the score; a non-null store replaces the entry's store.
// Null when none is linked.
midi::CMidDocContext* PlayFindMidiDoc(const void* key, ScoreStore* store);
// Links a document the caller owns to the score.
LinkResult PlayLinkMidiDoc(const void* key, ScoreStore* store, midi::CMidDocContext& document);
// Removes every entry of the key, keeping the others in order; the
// document stays with its owner. True when one was found.
bool PlayUnlinkMidiDoc(const void* key);
// The document linked to a store (edits name only the store).
midi::CMidDocContext* PlayFindMidiDocOfStore(ScoreStore* store);
int PlayCountMidiDocLinks();
// The links in table order (for tests and diagnostics).
std::vector<PerformanceLink> PlayListMidiDocLinks();

}  // namespace qv::playback
