/*
 * Looks up texts in the program resources by id, with a fallback text for controllers and meta
 * types that have no entry, and puts a number into a pattern taken from those resources.
 */
#include "midi/model/mid_strings.h"

#include <cstdio>

#include "platform/core/resources.h"

namespace qv::midi {

std::string MidString(std::uint32_t id) { return ProgramResources().FindString(id).value_or(std::string()); }

std::string MidControllerName(int controller) {
  // The mask keeps the id within the 128 entries above the base, whatever number is passed.
  auto s = ProgramResources().FindString(kStrControllerBase + static_cast<std::uint32_t>(controller & 127));
  return s ? *s : MidString(kStrUndefinedController);
}

std::string MidMetaTypeName(int type) {
  auto s = ProgramResources().FindString(kStrMetaBase + static_cast<std::uint32_t>(type & 127));
  return s ? *s : MidString(kStrUndefinedMeta);
}

}  // namespace qv::midi

namespace qv::midi {

std::string MidFormatUnsigned(const std::string& pattern, unsigned long value) {
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    // A percent sign that starts no unsigned conversion is left alone and the search goes on.
    if (pattern[i] != '%') continue;
    std::size_t j = i + 1;
    int width = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') width = width * 10 + (pattern[j++] - '0');
    if (j < pattern.size() && pattern[j] == 'l') ++j;
    if (j >= pattern.size() || pattern[j] != 'u') continue;
    char buf[32];
    // Capping the width at 20, the digits of the largest 64-bit value, keeps the text within buf.
    std::snprintf(buf, sizeof buf, "%*lu", width > 20 ? 20 : width, value);
    return pattern.substr(0, i) + buf + pattern.substr(j + 1);
  }
  return pattern;
}

}  // namespace qv::midi
