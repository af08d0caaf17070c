#include "midi/model/mid_strings.h"

#include "platform/core/resources.h"

namespace qv::midi {

std::string MidString(std::uint32_t id) { return ProgramResources().FindString(id).value_or(std::string()); }

std::string MidControllerName(int controller) {
  auto s = ProgramResources().FindString(kStrControllerBase + static_cast<std::uint32_t>(controller & 127));
  return s ? *s : MidString(kStrUndefinedController);
}

std::string MidMetaTypeName(int type) {
  auto s = ProgramResources().FindString(kStrMetaBase + static_cast<std::uint32_t>(type & 127));
  return s ? *s : MidString(kStrUndefinedMeta);
}

}  // namespace qv::midi
