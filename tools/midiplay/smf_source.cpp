#include "tools/midiplay/smf_source.h"

#include "tools/midiplay/smf_walk.h"

namespace qv::tools {

bool LoadMidiFile(const std::filesystem::path& path, EventList* out, std::string* error) {
  detail::WalkResult walk;
  if (!detail::WalkMidiFile(path, &walk, error)) return false;
  out->ticksPerSecond = walk.ticksPerSecond;
  out->wholeNoteTicks = walk.wholeNoteTicks;
  out->fixedRate = walk.fixedRate;
  out->records.clear();
  for (const auto& r : walk.records) out->records.push_back({static_cast<std::int32_t>(r[0]), r[1], r[2], r[3], r[4]});
  return true;
}

}  // namespace qv::tools
