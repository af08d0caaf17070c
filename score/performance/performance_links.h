#pragma once

// The table that ties each open score to the MIDI document holding its
// performance. The score side never keeps a pointer to that document: it
// looks it up by the score's key (its header buffer) and store. At most
// kMaxPerformanceLinks scores are linked at once; while the bridge is off
// (MIDI updates switched off) every lookup fails.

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
enum class LinkResult { Linked, BridgeOff, AlreadyLinked, TableFull, Invalid };

// The document of the score; a non-null store replaces the entry's store.
// Null when none is linked or the bridge is off.
midi::CMidDocContext* PlayFindMidiDoc(const void* key, ScoreStore* store);
// Links a document the caller owns to the score.
LinkResult PlayLinkMidiDoc(const void* key, ScoreStore* store, midi::CMidDocContext& document);
// Removes every entry of the key, keeping the others in order; the
// document stays with its owner. True when one was found.
bool PlayUnlinkMidiDoc(const void* key);
// The entry's store, whatever the bridge switch says.
ScoreStore* PlayGetScoreStore(const void* key);
// The document linked to a store (edits name only the store).
midi::CMidDocContext* PlayFindMidiDocOfStore(ScoreStore* store);
int PlayCountMidiDocLinks();
// Off turns the bridge off; answers the previous setting.
bool PlaySetMidiUpdateFlag(bool enabled);
bool PlayGetMidiUpdateFlag();
// The links in table order (for tests and diagnostics).
std::vector<PerformanceLink> PlayListMidiDocLinks();

// The next channel from (port, channel) by step, skipping the drum channel:
// below 0 the previous port's channel 15 (channel 1, step 1 on the first
// port); above 15 the next port's channel 0 while ports remain, else
// channel 14 with step -1.
struct PortChannel {
  int port = 0, channel = 0, step = 1;
  bool operator==(const PortChannel&) const = default;
};
PortChannel PlayStepChannel(PortChannel at, int ports);

// The first occurrence (compared without case) of any of the extensions
// (each with its dot) replaced by `to`; unchanged when none occurs.
std::string PlayReplaceExtension(const std::string& text, const std::vector<std::string>& from, const std::string& to);
// The extensions of a file-dialog filter ("*.mid;*.rmi" gives .mid, .rmi).
std::vector<std::string> PlayFilterExtensions(const std::string& filter);

}  // namespace qv::playback
