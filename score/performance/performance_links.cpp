/*
 * Keeps a small process-wide array of links, packed at the front so that the first count entries
 * are the live ones. Linking appends, unlinking closes the gaps, and lookups scan linearly from
 * the oldest link. Nothing here locks or owns what the pointers name, so a document must be
 * unlinked before it is destroyed.
 */
#include "score/performance/performance_links.h"

#include <algorithm>
#include <array>

namespace qv::playback {

namespace {

// The table belongs to the UI thread, like the documents it names.
struct LinkTable {
  std::array<PerformanceLink, kMaxPerformanceLinks> entries{};
  int count = 0;
};

LinkTable& Table() {
  static LinkTable table;
  return table;
}

}  // namespace

midi::CMidDocContext* PlayFindMidiDoc(const void* key, ScoreStore* store) {
  LinkTable& t = Table();
  if (!key) return nullptr;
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
  for (int i = 0; i < t.count; ++i)
    if (t.entries[static_cast<std::size_t>(i)].key == key) return LinkResult::AlreadyLinked;
  // Tested after the duplicate scan, so a key already present reports AlreadyLinked even when the
  // table is full.
  if (t.count >= kMaxPerformanceLinks) return LinkResult::TableFull;
  t.entries[static_cast<std::size_t>(t.count++)] = {key, store, &document};
  return LinkResult::Linked;
}

bool PlayUnlinkMidiDoc(const void* key) {
  LinkTable& t = Table();
  auto begin = t.entries.begin(), end = begin + t.count;
  auto kept = std::remove_if(begin, end, [&](const PerformanceLink& e) { return e.key == key; });
  const bool found = kept != end;
  // Clears the vacated tail so no stale pointers stay behind: with three links and one match, slot
  // 2 is reset and count becomes 2.
  std::fill(kept, end, PerformanceLink{});
  t.count = static_cast<int>(kept - begin);
  return found;
}

midi::CMidDocContext* PlayFindMidiDocOfStore(ScoreStore* store) {
  const LinkTable& t = Table();
  if (!store) return nullptr;
  // Only keys are kept unique; if two entries share a store, the earlier link wins.
  for (int i = 0; i < t.count; ++i)
    if (t.entries[static_cast<std::size_t>(i)].store == store) return t.entries[static_cast<std::size_t>(i)].document;
  return nullptr;
}

int PlayCountMidiDocLinks() { return Table().count; }

std::vector<PerformanceLink> PlayListMidiDocLinks() {
  const LinkTable& t = Table();
  return {t.entries.begin(), t.entries.begin() + t.count};
}

}  // namespace qv::playback
