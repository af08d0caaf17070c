#include "score/store/voices.h"

#include <algorithm>
#include <cstring>

#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

static std::uint8_t* EntryIn(std::uint8_t* section, int staffPos, int v) {
  return section + layout::kSectionVoices + (static_cast<std::size_t>(staffPos) * 4 + static_cast<std::size_t>(v)) *
                                                kVoiceEntrySize;
}

static StoreCursor* SectionCursor(ScoreStore* store, int cursor, int staffPos) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSection || !c->pSection || staffPos < 0 || staffPos >= kMaxStaves) return nullptr;
  return c;
}

std::uint8_t* StoGetVoiceEntry(ScoreStore* store, int cursor, int staffPos, int v) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || v < 0 || v > 3) return nullptr;
  return EntryIn(c->pSection, staffPos, v);
}

static void ResetSettings(std::uint8_t* e) {
  e[voice::kFromPart] = 1;
  e[voice::kProgram] = 0;
  e[voice::kMuted] = 0;
  e[voice::kVolume] = 100;
  e[voice::kPan] = 0;
  e[voice::kSecondFromPart] = 1;
  e[voice::kSecond] = 0;
}

static void ResetSectionVoices(std::uint8_t* sec) {
  const bool twoStaff =
      (sec[layout::kSectionFlags] & 8) && Get16(sec, layout::kSectionLayout + layout::kLayoutCount) == 2;
  for (int s = 0; s < kMaxStaves; ++s)
    for (int v = 0; v < 4; ++v) {
      std::uint8_t* e = EntryIn(sec, s, v);
      e[voice::kRow] = e[voice::kChannel] = 255;
      e[voice::kInUse] = 0;
      ResetSettings(e);
      if (twoStaff) e[voice::kPan] = static_cast<std::uint8_t>(s % 2 == 0 ? 30 : -30);
    }
}

int StoResetVoiceTable(ScoreStore* store, int cursor) {
  StoreCursor* c = SectionCursor(store, cursor, 0);
  if (!c) return 0;
  ResetSectionVoices(c->pSection);
  return 1;
}

void StoResetPortSettings(ScoreStore* store) {
  if (!store) return;
  store->channels.rowSettings.fill(80);
  store->channels.playbackByte = 0;
}

// Runs f on every section block of the store, leaving the cursors alone.
template <class F>
static void ForEachSection(ScoreStore* store, F&& f) {
  for (int i = 0; i < std::min<int>(store->sectionCount, kMaxSections); ++i) {
    BlockLockGuard g(store->sections[static_cast<std::size_t>(i)]);
    if (g) f(g.as<std::uint8_t>());
  }
}

int StoResetAllSectionTables(ScoreStore* store) {
  if (!store) return 0;
  int ok = 1;
  ForEachSection(store, ResetSectionVoices);
  StoResetPortSettings(store);
  return ok;
}

void StoResetChannelState(ScoreStore* store) {
  if (!store) return;
  ChannelState& ch = store->channels;
  ch.nextRow = ch.nextChannel = 0;
  ch.direction = 0;
  ch.spare = 0;
  for (auto& row : ch.cellUse) row.fill(0);
  StoClearSoloCell(store);
  ForEachSection(store, [](std::uint8_t* sec) {
    for (int s = 0; s < kMaxStaves; ++s)
      for (int v = 0; v < 4; ++v) {
        std::uint8_t* e = EntryIn(sec, s, v);
        e[voice::kRow] = e[voice::kChannel] = 255;
        e[voice::kInUse] = 0;
      }
  });
}

int StoGetVoiceSetting(ScoreStore* store, int cursor, int staffPos, int v) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  return e ? e[voice::kInUse] : 0;
}
int StoGetVoiceChannel(ScoreStore* store, int cursor, int staffPos, int v) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  return e ? e[voice::kChannel] : 0;
}

static bool ValidCell(const std::uint8_t* e) { return e[voice::kRow] < 32 && e[voice::kChannel] < 16; }

// The voices an operation names: one voice, or for 255 the consecutive
// assigned voices from 0 (all four when at most voice 0 is assigned).
static int LastNamedVoice(StoreCursor* c, int staffPos, int v, int& first) {
  if (v != 255) {
    first = v;
    return v;
  }
  first = 0;
  int last = -1;
  while (last < 3 && ValidCell(EntryIn(c->pSection, staffPos, last + 1))) ++last;
  return last <= 0 ? 3 : last;
}

int StoSetVoicesInUse(ScoreStore* store, int cursor, int staffPos, int v, int on) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || (v > 3 && v != 255) || v < 0) return 0;
  int first = 0;
  const int last = LastNamedVoice(c, staffPos, v, first);
  for (int k = first; k <= last; ++k) {
    std::uint8_t* e = EntryIn(c->pSection, staffPos, k);
    if (!ValidCell(e) || e[voice::kInUse] == (on ? 1 : 0)) continue;
    e[voice::kInUse] = on ? 1 : 0;
    std::uint8_t& use = store->channels.cellUse[e[voice::kRow]][e[voice::kChannel]];
    if (on && use < 255) ++use;
    if (!on && use > 0) --use;
  }
  return 1;
}

int StoSetVoiceMute(ScoreStore* store, int cursor, int staffPos, int v, int on) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || (v > 3 && v != 255) || v < 0) return 0;
  int first = 0;
  const int last = LastNamedVoice(c, staffPos, v, first);
  ChannelState& ch = store->channels;
  for (int k = first; k <= last; ++k) {
    std::uint8_t* e = EntryIn(c->pSection, staffPos, k);
    e[voice::kMuted] = on ? 1 : 0;
    if (on && ch.soloRow == e[voice::kRow] && ch.soloChannel == e[voice::kChannel]) StoClearSoloCell(store);
  }
  return 1;
}

int StoIsVoiceSilent(ScoreStore* store, int cursor, int staffPos, int v) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  if (!e) return 0;
  if (e[voice::kMuted]) return 1;
  const ChannelState& ch = store->channels;
  if (ch.soloRow >= 0 && ch.soloChannel != 255)
    return (e[voice::kRow] != ch.soloRow || e[voice::kChannel] != ch.soloChannel) ? 1 : 0;
  return 0;
}

int StoSetSoloCell(ScoreStore* store, int row, int channel) {
  if (!store || row < 0 || row >= 32 || channel < 0 || channel >= 16) return 0;
  store->channels.soloRow = static_cast<std::int8_t>(row);
  store->channels.soloChannel = static_cast<std::uint8_t>(channel);
  return 1;
}
void StoClearSoloCell(ScoreStore* store) {
  if (!store) return;
  store->channels.soloRow = -1;
  store->channels.soloChannel = 255;
}

void StoStepChannel(int& row, int& channel, int& direction, int rows) {
  int c = channel + direction;
  if (c == 9) c = 9 + direction;
  if (c < 0) {
    if (row > 0) {
      --row;
      channel = 15;
    } else {
      channel = 1;
      direction = 1;
    }
  } else if (c > 15) {
    if (row < rows - 1) {
      ++row;
      channel = 0;
    } else {
      channel = 14;
      direction = -1;
    }
  } else {
    channel = c;
  }
}

static int Rows() {
  PerformanceLink* link = StoPerformanceLink();
  return std::clamp(link ? link->OutputRowCount() : 1, 1, 32);
}

static bool CellInUse(const ScoreStore* store, int row, int channel) {
  return store->channels.cellUse[static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)] != 0;
}

// Moves the allocator state on from the result to the next free cell.
static void AdvanceState(ScoreStore* store, int row, int channel, int direction) {
  const int rows = Rows();
  int r = row, c = channel, d = direction;
  // Bounded: the walk visits each cell at most twice.
  for (int guard = 0; guard < 32 * 16 * 2 + 2; ++guard) {
    StoStepChannel(r, c, d, rows);
    if ((r == row && c == channel) || !CellInUse(store, r, c)) break;
  }
  store->channels.nextRow = static_cast<std::uint8_t>(r);
  store->channels.nextChannel = static_cast<std::uint8_t>(c);
  store->channels.direction = static_cast<std::int16_t>(d);
}

int StoAllocateChannel(ScoreStore* store, int& row, int& channel) {
  if (!store) return 0;
  const int rows = Rows();
  int r = 0, c = 0, d = 1;
  row = channel = 0;
  if (CellInUse(store, 0, 0)) {
    for (int guard = 0;; ++guard) {
      StoStepChannel(r, c, d, rows);
      if ((r == 0 && c == 0) || guard > 32 * 16 * 2 + 2) {
        store->channels.nextRow = 0;
        store->channels.nextChannel = 0;
        store->channels.direction = 1;
        return 1;
      }
      if (!CellInUse(store, r, c)) break;
    }
  }
  row = r;
  channel = c;
  AdvanceState(store, r, c, d);
  return 1;
}

int StoNextChannel(ScoreStore* store, int& row, int& channel) {
  if (!store) return 0;
  if (store->channels.direction == 0) return StoAllocateChannel(store, row, channel);
  row = store->channels.nextRow;
  channel = store->channels.nextChannel;
  AdvanceState(store, row, channel, store->channels.direction);
  return 1;
}

}  // namespace qv
