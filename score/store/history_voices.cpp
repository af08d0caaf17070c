/*
 * Packs a store's voice tables and channel state into one byte vector, and later puts such a
 * vector back without overwriting what changed in between. StoVoiceTablesOf lays out one
 * fixed-size table per section and then the channel state; StoRestoreVoiceTables walks the same
 * layout, so the two must change together. A piece of the store is replaced from `to` only while
 * it still equals `from`, so swapping the two captures reverses the step.
 */
#include "score/store/history_voices.h"

#include <algorithm>
#include <cstring>

#include "platform/core/global_block.h"

namespace qv::detail {

namespace {

constexpr std::size_t kTableSize = static_cast<std::size_t>(kMaxStaves) * 4 * kVoiceEntrySize;
// nextRow, nextChannel, direction (2), spare, solo row, solo channel, the
// cell use counts, the row settings and the playback byte.
constexpr std::size_t kChannelStateSize = 7 + 32 * 16 + 32 + 1;

// Sizing and both section loops go through this clamp, so they agree on the count and never index
// past `sections`; a negative count gives 0.
int SectionCount(const ScoreStore* store) { return std::clamp<int>(store->sectionCount, 0, kMaxSections); }

std::size_t ExpectedSize(const ScoreStore* store) {
  return static_cast<std::size_t>(SectionCount(store)) * kTableSize + kChannelStateSize;
}

void PutChannels(const ChannelState& ch, std::uint8_t* out) {
  // Shifting the unsigned form keeps the sign: -2 becomes 0xFFFE, is stored as FE FF, and
  // GetChannels rebuilds -2 from it.
  const auto direction = static_cast<std::uint16_t>(ch.direction);
  const std::uint8_t head[7] = {ch.nextRow,
                                ch.nextChannel,
                                static_cast<std::uint8_t>(direction & 0xff),
                                static_cast<std::uint8_t>(direction >> 8),
                                ch.spare,
                                static_cast<std::uint8_t>(ch.soloRow),
                                ch.soloChannel};
  std::memcpy(out, head, sizeof head);
  out += sizeof head;
  for (const auto& row : ch.cellUse) out = std::copy(row.begin(), row.end(), out);
  out = std::copy(ch.rowSettings.begin(), ch.rowSettings.end(), out);
  *out = ch.playbackByte;
}

void GetChannels(ChannelState& ch, const std::uint8_t* in) {
  ch.nextRow = in[0];
  ch.nextChannel = in[1];
  ch.direction = static_cast<std::int16_t>(in[2] | (in[3] << 8));
  ch.spare = in[4];
  ch.soloRow = static_cast<std::int8_t>(in[5]);
  ch.soloChannel = in[6];
  in += 7;
  for (auto& row : ch.cellUse) {
    std::copy(in, in + row.size(), row.begin());
    in += row.size();
  }
  std::copy(in, in + ch.rowSettings.size(), ch.rowSettings.begin());
  in += ch.rowSettings.size();
  ch.playbackByte = *in;
}

}  // namespace

std::vector<std::uint8_t> StoVoiceTablesOf(ScoreStore* store) {
  if (!store) return {};
  std::vector<std::uint8_t> out(ExpectedSize(store), 0);
  for (int i = 0; i < SectionCount(store); ++i) {
    BlockLockGuard g(store->sections[static_cast<std::size_t>(i)]);
    // One unreadable or short section voids the whole capture. The empty result fails the size
    // check on restore, because the expected size includes the channel state even with no
    // sections.
    if (!g || g.size() < layout::kSectionVoices + kTableSize) return {};
    std::memcpy(out.data() + static_cast<std::size_t>(i) * kTableSize, g.as<std::uint8_t>() + layout::kSectionVoices,
                kTableSize);
  }
  PutChannels(store->channels, out.data() + out.size() - kChannelStateSize);
  return out;
}

void StoRestoreVoiceTables(ScoreStore* store, const std::vector<std::uint8_t>& from,
                           const std::vector<std::uint8_t>& to) {
  if (!store || from.size() != ExpectedSize(store) || to.size() != from.size()) return;
  for (int i = 0; i < SectionCount(store); ++i) {
    BlockLockGuard g(store->sections[static_cast<std::size_t>(i)]);
    if (!g || g.size() < layout::kSectionVoices + kTableSize) continue;
    std::uint8_t* table = g.as<std::uint8_t>() + layout::kSectionVoices;
    const std::size_t base = static_cast<std::size_t>(i) * kTableSize;
    // Compared entry by entry, so a changed entry keeps its bytes while its neighbours are still
    // restored.
    for (std::size_t e = 0; e < kTableSize; e += kVoiceEntrySize)
      if (std::memcmp(table + e, from.data() + base + e, kVoiceEntrySize) == 0)
        std::memcpy(table + e, to.data() + base + e, kVoiceEntrySize);
  }
  std::uint8_t held[kChannelStateSize];
  // The channel state is compared packed and as a whole: one differing byte keeps all of it.
  PutChannels(store->channels, held);
  const std::size_t at = from.size() - kChannelStateSize;
  if (std::memcmp(held, from.data() + at, kChannelStateSize) == 0) GetChannels(store->channels, to.data() + at);
}

}  // namespace qv::detail
