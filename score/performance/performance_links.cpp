#include "score/performance/performance_links.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qv::playback {

namespace {

constexpr int kChannelsPerPort = 16;
constexpr int kDrumChannel = 9;
constexpr int kLastChannel = kChannelsPerPort - 1;

// The table belongs to the UI thread, like the documents it names.
struct LinkTable {
  std::array<PerformanceLink, kMaxPerformanceLinks> entries{};
  int count = 0;
  bool bridgeOff = false;
};

LinkTable& Table() {
  static LinkTable table;
  return table;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

midi::CMidDocContext* PlayFindMidiDoc(const void* key, ScoreStore* store) {
  LinkTable& t = Table();
  if (t.bridgeOff || !key) return nullptr;
  for (int i = 0; i < t.count; ++i) {
    PerformanceLink& e = t.entries[static_cast<std::size_t>(i)];
    if (e.key != key) continue;
    if (store) e.store = store;
    return e.document;
  }
  return nullptr;
}

LinkResult PlayLinkMidiDoc(const void* key, ScoreStore* store, midi::CMidDocContext& document) {
  LinkTable& t = Table();
  if (!key || !store) return LinkResult::Invalid;
  if (t.bridgeOff) return LinkResult::BridgeOff;
  for (int i = 0; i < t.count; ++i)
    if (t.entries[static_cast<std::size_t>(i)].key == key) return LinkResult::AlreadyLinked;
  if (t.count >= kMaxPerformanceLinks) return LinkResult::TableFull;
  t.entries[static_cast<std::size_t>(t.count++)] = {key, store, &document};
  return LinkResult::Linked;
}

bool PlayUnlinkMidiDoc(const void* key) {
  LinkTable& t = Table();
  auto begin = t.entries.begin(), end = begin + t.count;
  auto kept = std::remove_if(begin, end, [&](const PerformanceLink& e) { return e.key == key; });
  const bool found = kept != end;
  std::fill(kept, end, PerformanceLink{});
  t.count = static_cast<int>(kept - begin);
  return found;
}

ScoreStore* PlayGetScoreStore(const void* key) {
  const LinkTable& t = Table();
  for (int i = 0; i < t.count; ++i)
    if (t.entries[static_cast<std::size_t>(i)].key == key) return t.entries[static_cast<std::size_t>(i)].store;
  return nullptr;
}

midi::CMidDocContext* PlayFindMidiDocOfStore(ScoreStore* store) {
  const LinkTable& t = Table();
  if (t.bridgeOff || !store) return nullptr;
  for (int i = 0; i < t.count; ++i)
    if (t.entries[static_cast<std::size_t>(i)].store == store) return t.entries[static_cast<std::size_t>(i)].document;
  return nullptr;
}

int PlayCountMidiDocLinks() { return Table().count; }

bool PlaySetMidiUpdateFlag(bool enabled) {
  const bool previous = !Table().bridgeOff;
  Table().bridgeOff = !enabled;
  return previous;
}

bool PlayGetMidiUpdateFlag() { return !Table().bridgeOff; }

std::vector<PerformanceLink> PlayListMidiDocLinks() {
  const LinkTable& t = Table();
  return {t.entries.begin(), t.entries.begin() + t.count};
}

PortChannel PlayStepChannel(PortChannel at, int ports) {
  at.channel += at.step;
  if (at.channel == kDrumChannel) at.channel += at.step;
  if (at.channel < 0) {
    if (at.port > 0) {
      --at.port;
      at.channel = kLastChannel;
    } else {
      at.channel = 1;
      at.step = 1;
    }
  } else if (at.channel > kLastChannel) {
    if (at.port + 1 < ports) {
      ++at.port;
      at.channel = 0;
    } else {
      at.channel = kLastChannel - 1;
      at.step = -1;
    }
  }
  return at;
}

std::string PlayReplaceExtension(const std::string& text, const std::vector<std::string>& from, const std::string& to) {
  std::string lower(text.size(), '\0');
  std::transform(text.begin(), text.end(), lower.begin(), Lower);
  std::size_t best = std::string::npos, length = 0;
  for (const std::string& ext : from) {
    if (ext.empty()) continue;
    std::string e(ext.size(), '\0');
    std::transform(ext.begin(), ext.end(), e.begin(), Lower);
    const std::size_t at = lower.find(e);
    if (at != std::string::npos && (best == std::string::npos || at < best)) best = at, length = e.size();
  }
  if (best == std::string::npos) return text;
  return text.substr(0, best) + to + text.substr(best + length);
}

std::vector<std::string> PlayFilterExtensions(const std::string& filter) {
  std::vector<std::string> out;
  for (std::size_t at = filter.find('.'); at != std::string::npos; at = filter.find('.', at + 1)) {
    const std::size_t end = filter.find(';', at);
    std::string ext = filter.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!ext.empty() && std::isspace(static_cast<unsigned char>(ext.back()))) ext.pop_back();
    out.push_back(ext);
    if (end == std::string::npos) break;
    at = end;
  }
  return out;
}

}  // namespace qv::playback
