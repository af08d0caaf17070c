/*
 * Keeps the playback table that each section block holds, with four voice entries per staff
 * position, and the store-wide channel state beside it. An entry names a cell, made of an output
 * row and a channel, and carries settings that entries on the same cell share across sections.
 * Setters go through WriteVoices, which copies the result to the sharers, while changes of cell go
 * through MoveToCell, which keeps use counts and solo in step. The allocator walks the cells for a
 * free one and remembers where to go on; StoAssignVoiceChannels uses it for voices that have
 * records. Staff names and default programs are looked up in the part table.
 */
#include "score/store/voices.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

// Does no range check, so callers must have limited staffPos and v. Staff position 2, voice 1 is
// entry 9.
static std::uint8_t* EntryIn(std::uint8_t* section, int staffPos, int v) {
  return section + layout::kSectionVoices +
         (static_cast<std::size_t>(staffPos) * 4 + static_cast<std::size_t>(v)) * kVoiceEntrySize;
}

static int SectionStaffCount(const std::uint8_t* sec) {
  return GetS16(sec, layout::kSectionLayout + layout::kLayoutCount);
}

// Gives null unless the cursor has a section open. The position is checked against the table size,
// not against the number of staves the section shows.
static StoreCursor* SectionCursor(ScoreStore* store, int cursor, int staffPos) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSection || !c->pSection || staffPos < 0 || staffPos >= kMaxStaves) return nullptr;
  return c;
}

// The result points into the section block itself. Writing through it bypasses Propagate, the use
// counts and the solo cell, so the setters below are the way to change an assigned voice.
std::uint8_t* StoGetVoiceEntry(ScoreStore* store, int cursor, int staffPos, int v) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || v < 0 || v > 3) return nullptr;
  return EntryIn(c->pSection, staffPos, v);
}

// Leaves cell and in-use byte alone, which lets StoResetAllVoiceTables use it without upsetting
// the use counts. The two from-part bytes at 1 make StoGetVoicePlayback read program and second
// value from the part table.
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
      // The pan byte holds a signed value: -30 is stored as 226 and comes back through the int8_t
      // cast in StoGetVoicePlayback.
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
  // The same 80 is what StoGetPortSetting answers for a row out of range.
  store->channels.rowSettings.fill(80);
  store->channels.playbackByte = 0;
}

// Runs f on every section block of the store, leaving the cursors alone.
template <class F>
static void ForEachSection(ScoreStore* store, F&& f) {
  for (int i = 0; i < std::min<int>(store->sectionCount, kMaxSections); ++i) {
    // The lock lasts only for the call of f, so f must not keep the pointer. A section that can't
    // be locked is passed over. Callers compare these pointers with ones taken from a cursor,
    // which relies on both giving the same address for a block.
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

// Takes every voice off its cell. Counts, cells and in-use bytes go together, because a count
// stands for the in-use entries on its cell; program, volume, pan and mute stay.
void StoResetChannelState(ScoreStore* store) {
  if (!store) return;
  ChannelState& ch = store->channels;
  ch.nextRow = ch.nextChannel = 0;
  // Direction 0 marks the allocator as not started, so the next StoNextChannel searches from the
  // first cell.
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

// Resets settings but keeps cells and in-use bytes, so the use counts remain valid. The solo goes
// along with the mutes.
int StoResetAllVoiceTables(ScoreStore* store) {
  if (!store) return 0;
  StoResetPortSettings(store);
  ForEachSection(store, [](std::uint8_t* sec) {
    for (int s = 0; s < kMaxStaves; ++s)
      for (int v = 0; v < 4; ++v) ResetSettings(EntryIn(sec, s, v));
  });
  StoClearSoloCell(store);
  return 1;
}

int StoSetDefaultPans(ScoreStore* store) {
  if (!store) return 0;
  ForEachSection(store, [](std::uint8_t* sec) {
    static constexpr std::int8_t kTwo[] = {64, -64}, kThree[] = {0, 64, -64};
    const int staves = SectionStaffCount(sec);
    // Sections with another number of staves keep their pans. With two staves position 0 gets 64
    // and position 1 gets -64; with three the first stays in the middle.
    if (staves != 2 && staves != 3) return;
    const std::int8_t* pans = staves == 2 ? kTwo : kThree;
    for (int s = 0; s < staves; ++s)
      for (int v = 0; v < 4; ++v) EntryIn(sec, s, v)[voice::kPan] = static_cast<std::uint8_t>(pans[s]);
  });
  return 1;
}

// 255, which elsewhere means the whole staff, reads voice 0 here. An unassigned voice answers 255,
// a missing entry 0.
int StoGetVoiceChannel(ScoreStore* store, int cursor, int staffPos, int v) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  return e ? e[voice::kChannel] : 0;
}

// Unassigned entries hold 255 in both bytes and fail this test. It has to pass before the bytes
// index cellUse.
static bool ValidCell(const std::uint8_t* e) { return e[voice::kRow] < 32 && e[voice::kChannel] < 16; }

// The voices an operation names: one voice, or for 255 the consecutive
// assigned voices from 0 (all four when at most voice 0 is assigned).
static int LastNamedVoice(StoreCursor* c, int staffPos, int v, int& first) {
  if (v != 255) {
    first = v;
    return v;
  }
  first = 0;
  // With voices 0 and 1 assigned and 2 not, last ends at 1. With only voice 0 assigned it ends at
  // 0, and the answer becomes 3.
  int last = -1;
  while (last < 3 && ValidCell(EntryIn(c->pSection, staffPos, last + 1))) ++last;
  return last <= 0 ? 3 : last;
}

// Gives every other entry on the changed entry's cell its settings (bytes 3
// to 9); each keeps its own in-use byte. All sections follow, so that voices
// sharing a channel stay alike across the score.
static void Propagate(ScoreStore* store, const std::uint8_t* changed) {
  // Unassigned entries all look alike, with 255 in both bytes. Without this test a change to one
  // would spread to all the others.
  if (!ValidCell(changed)) return;
  ForEachSection(store, [&](std::uint8_t* sec) {
    for (int s = 0; s < kMaxStaves; ++s)
      for (int v = 0; v < 4; ++v) {
        std::uint8_t* e = EntryIn(sec, s, v);
        if (e == changed || e[voice::kRow] != changed[voice::kRow] || e[voice::kChannel] != changed[voice::kChannel])
          continue;
        // The copy starts behind row, channel and in-use byte and takes all settings, not just the
        // one that changed.
        std::memcpy(e + voice::kFromPart, changed + voice::kFromPart, kVoiceEntrySize - voice::kFromPart);
      }
  });
}

// Runs f on each voice the operation names, then propagates each changed entry.
template <class F>
static int WriteVoices(ScoreStore* store, int cursor, int staffPos, int v, F&& f) {
  // Refuses a bad cursor, position or voice before f has run, so a result of 0 means nothing was
  // changed.
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || (v > 3 && v != 255) || v < 0) return 0;
  int first = 0;
  // The range is fixed before f runs, so f can't change which voices are named.
  const int last = LastNamedVoice(c, staffPos, v, first);
  for (int k = first; k <= last; ++k) {
    std::uint8_t* e = EntryIn(c->pSection, staffPos, k);
    f(e);
    Propagate(store, e);
  }
  return 1;
}

// Counts one in-use entry on or off its cell, stopping at 0 and 255 instead of wrapping. It reads
// the cell from the entry, so a caller that moves an entry must call it both before and after.
static void ChangeUse(ScoreStore* store, const std::uint8_t* e, int delta) {
  if (!ValidCell(e)) return;
  std::uint8_t& use = store->channels.cellUse[e[voice::kRow]][e[voice::kChannel]];
  if (delta > 0 && use < 255) ++use;
  if (delta < 0 && use > 0) --use;
}

int StoSetVoicesInUse(ScoreStore* store, int cursor, int staffPos, int v, int on) {
  return WriteVoices(store, cursor, staffPos, v, [&](std::uint8_t* e) {
    // Leaving when the byte already has the wanted value keeps repeated calls from counting a
    // voice twice. A voice without a cell can't be set in use.
    if (!ValidCell(e) || e[voice::kInUse] == (on ? 1 : 0)) return;
    e[voice::kInUse] = on ? 1 : 0;
    ChangeUse(store, e, on ? 1 : -1);
  });
}

int StoSetVoiceMute(ScoreStore* store, int cursor, int staffPos, int v, int on) {
  return WriteVoices(store, cursor, staffPos, v, [&](std::uint8_t* e) {
    const ChannelState& ch = store->channels;
    e[voice::kMuted] = on ? 1 : 0;
    // Muting the soloed cell ends the solo. Otherwise that cell would be silent by its mute and
    // all the rest by the solo.
    if (on && ch.soloRow == e[voice::kRow] && ch.soloChannel == e[voice::kChannel]) StoClearSoloCell(store);
  });
}

// Clearing the from-part byte makes the entry's own program count from now on. Only the low byte
// of the number is kept.
int StoSetVoiceProgram(ScoreStore* store, int cursor, int staffPos, int v, int program) {
  return WriteVoices(store, cursor, staffPos, v, [&](std::uint8_t* e) {
    e[voice::kFromPart] = 0;
    e[voice::kProgram] = static_cast<std::uint8_t>(program);
  });
}
int StoSetVoiceVolume(ScoreStore* store, int cursor, int staffPos, int v, int value) {
  return WriteVoices(store, cursor, staffPos, v,
                     [&](std::uint8_t* e) { e[voice::kVolume] = static_cast<std::uint8_t>(value); });
}
// Negative values survive as a byte: -20 is stored as 236 and read back as -20.
int StoSetVoicePan(ScoreStore* store, int cursor, int staffPos, int v, int value) {
  return WriteVoices(store, cursor, staffPos, v,
                     [&](std::uint8_t* e) { e[voice::kPan] = static_cast<std::uint8_t>(value); });
}
int StoSetVoiceSecond(ScoreStore* store, int cursor, int staffPos, int v, int value) {
  return WriteVoices(store, cursor, staffPos, v, [&](std::uint8_t* e) {
    e[voice::kSecondFromPart] = 0;
    e[voice::kSecond] = static_cast<std::uint8_t>(value);
  });
}

// Moves one entry to a new cell, keeping the use counts and the solo cell
// true, and takes the settings of an entry that already plays there.
static void MoveToCell(ScoreStore* store, std::uint8_t* e, int row, int channel) {
  // A move to the same cell must not touch the counts, end a solo or copy settings.
  if (e[voice::kRow] == row && e[voice::kChannel] == channel) return;
  ChannelState& ch = store->channels;
  if (ValidCell(e)) {
    // The old cell is still in the entry here; after the two assignments below it could no longer
    // be counted down.
    if (e[voice::kInUse]) ChangeUse(store, e, -1);
    if (ch.soloRow == e[voice::kRow] && ch.soloChannel == e[voice::kChannel]) StoClearSoloCell(store);
  }
  e[voice::kRow] = static_cast<std::uint8_t>(row);
  e[voice::kChannel] = static_cast<std::uint8_t>(channel);
  if (e[voice::kInUse]) ChangeUse(store, e, 1);
  // An entry that lost its cell keeps its settings. Going on would match it with some other
  // unassigned entry and copy from that.
  if (!ValidCell(e)) return;
  bool copied = false;
  ForEachSection(store, [&](std::uint8_t* sec) {
    // One match is enough, since Propagate keeps entries on a cell alike. The flag also turns the
    // walk over the remaining sections into a no-op.
    for (int s = 0; s < kMaxStaves && !copied; ++s)
      for (int v = 0; v < 4 && !copied; ++v) {
        const std::uint8_t* other = EntryIn(sec, s, v);
        if (other == e || other[voice::kRow] != row || other[voice::kChannel] != channel) continue;
        std::memcpy(e + voice::kFromPart, other + voice::kFromPart, kVoiceEntrySize - voice::kFromPart);
        copied = true;
      }
  });
}

int StoSetVoiceCell(ScoreStore* store, int cursor, int staffPos, int v, int port, int channel, int raw) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || (v > 3 && v != 255) || v < 0) return 0;
  const int staves = SectionStaffCount(c->pSection);
  // A staff count of 0 means no limit beyond the table size. With three staves position 3 is
  // refused.
  if (staves != 0 && staffPos >= staves) return 0;
  int row = port;
  // A raw call gives the row itself; otherwise the performance link, when there is one, translates
  // the port into a row.
  if (!raw) {
    PerformanceLink* link = StoPerformanceLink();
    row = link ? link->RowOfPort(port) : port;
  }
  int first = 0;
  // Settled before the loop, because each move can change which voices count as assigned. All
  // named voices end up on the one cell.
  const int last = LastNamedVoice(c, staffPos, v, first);
  for (int k = first; k <= last; ++k) MoveToCell(store, EntryIn(c->pSection, staffPos, k), row, channel);
  return 1;
}

// One voice is soloed through its cell, a whole staff (255) by muting all other entries. Switching
// off clears the solo cell and leaves the mute bytes as they are.
int StoSoloVoice(ScoreStore* store, int cursor, int staffPos, int v, int on) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || (v > 3 && v != 255) || v < 0) return 0;
  if (!on) {
    StoClearSoloCell(store);
    return 1;
  }
  if (v == 255) {
    StoClearSoloCell(store);
    const std::uint8_t* own = c->pSection;
    ForEachSection(store, [&](std::uint8_t* sec) {
      for (int s = 0; s < kMaxStaves; ++s) {
        // The same staff position in another section is muted too; only the staff in the cursor's
        // section is left out.
        if (sec == own && s == staffPos) continue;
        for (int k = 0; k < 4; ++k) EntryIn(sec, s, k)[voice::kMuted] = 1;
      }
    });
    return 1;
  }
  const std::uint8_t* e = EntryIn(c->pSection, staffPos, v);
  // Solo works on cells, so a voice without one can't be soloed.
  if (!ValidCell(e)) return 0;
  const int row = e[voice::kRow], channel = e[voice::kChannel];
  StoSetSoloCell(store, row, channel);
  ForEachSection(store, [&](std::uint8_t* sec) {
    for (int s = 0; s < kMaxStaves; ++s)
      for (int k = 0; k < 4; ++k) {
        std::uint8_t* x = EntryIn(sec, s, k);
        // StoIsVoiceSilent looks at the mute byte first, so an entry on the solo cell would stay
        // silent if it were still muted.
        if (x[voice::kRow] == row && x[voice::kChannel] == channel) x[voice::kMuted] = 0;
      }
  });
  return 1;
}

int StoIsVoiceSilent(ScoreStore* store, int cursor, int staffPos, int v) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  if (!e) return 0;
  if (e[voice::kMuted]) return 1;
  const ChannelState& ch = store->channels;
  // While a solo is on, unassigned voices are silent as well, because their 255 bytes never equal
  // the solo cell.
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
  // A row of -1 can't equal a row byte, so the comparisons in MoveToCell and StoSetVoiceMute find
  // nothing while no solo is set.
  store->channels.soloRow = -1;
  store->channels.soloChannel = 255;
}

// Moves one cell along a path that runs up through all rows and back down, turning at both ends.
// With two rows, 0/15 is followed by 1/0, and 1/15 by 1/14 with the direction reversed.
void StoStepChannel(int& row, int& channel, int& direction, int rows) {
  int c = channel + direction;
  // Skips channel 9, the drum channel: from 8 upwards the step lands on 10, from 10 downwards on
  // 8.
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
  // One row without a performance link, and at most the 32 rows a valid cell can have.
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
    // Stops at a free cell, or back at the starting one, which is then handed out again.
    if ((r == row && c == channel) || !CellInUse(store, r, c)) break;
  }
  store->channels.nextRow = static_cast<std::uint8_t>(r);
  store->channels.nextChannel = static_cast<std::uint8_t>(c);
  store->channels.direction = static_cast<std::int16_t>(d);
}

// Searches from cell 0/0, whatever the remembered state. The cell isn't counted as used here; that
// happens when an in-use entry moves to it.
int StoAllocateChannel(ScoreStore* store, int& row, int& channel) {
  if (!store) return 0;
  const int rows = Rows();
  int r = 0, c = 0, d = 1;
  row = channel = 0;
  if (CellInUse(store, 0, 0)) {
    for (int guard = 0;; ++guard) {
      StoStepChannel(r, c, d, rows);
      // Back at 0/0 the path has been up and down all rows without a free cell, so 0/0 is shared.
      // Even with 32 rows that takes fewer than 1000 steps, so the guard is only a backstop.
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

// Hands out the cell the previous call found and looks for the one after it. With all cells free,
// successive calls give 0/0, 0/1 and so on to 0/8, then 0/10.
int StoNextChannel(ScoreStore* store, int& row, int& channel) {
  if (!store) return 0;
  if (store->channels.direction == 0) return StoAllocateChannel(store, row, channel);
  row = store->channels.nextRow;
  channel = store->channels.nextChannel;
  AdvanceState(store, row, channel, store->channels.direction);
  return 1;
}

// ---- Staff texts ----

static int PartCount(const std::uint8_t* partTable) {
  // A negative count passes through, and then every part index fails the callers' range tests.
  return std::min<int>(GetS16(partTable, layout::kPartCount), kMaxParts);
}
static const std::uint8_t* PartEntry(const std::uint8_t* partTable, int i) {
  return partTable + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
}
static std::uint8_t* Assignment(std::uint8_t* sec, int staffPos) {
  return sec + layout::kSectionAssignments + static_cast<std::size_t>(staffPos) * kStaffAssignmentSize;
}

// Copies a fixed text field, ending it inside the field even when the stored
// bytes lack the zero.
static void TextOut(char* out, std::size_t capacity, const std::uint8_t* field, std::size_t fieldSize) {
  // One byte is held back for the zero: a 26-byte part name gives at most 25 characters, a 16-byte
  // label 15.
  const std::size_t n = std::min(capacity - 1, fieldSize - 1);
  std::size_t len = 0;
  while (len < n && field[len]) ++len;
  std::memcpy(out, field, len);
  out[len] = 0;
}

// name must have room for 128 bytes and label for 16. On a result of 0 neither buffer has been
// written.
int StoGetPartTextsFrom(int staffPos, char* name, char* label, const std::uint8_t* partTable,
                        const std::uint8_t* assignments) {
  if (!name || !label || !partTable || !assignments || staffPos < 0 || staffPos >= kMaxStaves) return 0;
  const std::uint8_t* a = assignments + static_cast<std::size_t>(staffPos) * kStaffAssignmentSize;
  const int part = GetS16(a, layout::kAssignPart);
  // Part -1 means the staff has texts of its own; other negative numbers are refused below.
  if (part == -1) {
    TextOut(name, 128, a + layout::kAssignName, 128);
    TextOut(label, 16, a + layout::kAssignLabel, 16);
    return 1;
  }
  if (part < 0 || part >= PartCount(partTable)) return 0;
  const std::uint8_t* e = PartEntry(partTable, part);
  TextOut(name, 128, e + layout::kPartName, 26);
  TextOut(label, 16, e + layout::kPartAbbrev, 12);
  return 1;
}

int StoGetStaffPartTexts(ScoreStore* store, int cursor, int staffPos, char* name, char* label) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c) return 0;
  return StoGetPartTextsFrom(staffPos, name, label, store->partTable.data(), c->pSection + layout::kSectionAssignments);
}

int StoSetStaffPart(ScoreStore* store, int cursor, int staffPos, int part) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c || part < 0 || part >= PartCount(store->partTable.data())) return 0;
  std::uint8_t* a = Assignment(c->pSection, staffPos);
  Set16(a, layout::kAssignPart, part);
  // The part's texts apply from now on, so old texts of the staff's own must not reappear.
  std::memset(a + layout::kAssignName, 0, 128);
  std::memset(a + layout::kAssignLabel, 0, 16);
  return 1;
}

int StoSetStaffTexts(ScoreStore* store, int cursor, int staffPos, const char* name, const char* label) {
  StoreCursor* c = SectionCursor(store, cursor, staffPos);
  if (!c) return 0;
  std::uint8_t* a = Assignment(c->pSection, staffPos);
  const int part = GetS16(a, layout::kAssignPart);
  // When one text is missing, both are first taken from the part, so the missing one keeps what
  // was shown. Part "Violin" with "Vl.", given only the name "Solo violin", becomes "Solo violin"
  // with "Vl.".
  if (part >= 0 && part < PartCount(store->partTable.data()) && (!name || !label)) {
    const std::uint8_t* e = PartEntry(store->partTable.data(), part);
    char text[128];
    TextOut(text, sizeof text, e + layout::kPartName, 26);
    CopyText(a + layout::kAssignName, 128, text);
    TextOut(text, sizeof text, e + layout::kPartAbbrev, 12);
    CopyText(a + layout::kAssignLabel, 16, text);
  }
  // From here on StoGetPartTextsFrom reads the staff's own fields instead of the part table.
  Set16(a, layout::kAssignPart, -1);
  if (name) CopyText(a + layout::kAssignName, 128, name);
  if (label) CopyText(a + layout::kAssignLabel, 16, label);
  return 1;
}

// ---- Reading ----

int StoGetVoicePort(ScoreStore* store, int cursor, int staffPos, int v) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  if (!e) return 0;
  PerformanceLink* link = StoPerformanceLink();
  // Without a link the row serves as the port, so an unassigned voice answers 255.
  return link ? link->PortOfRow(e[voice::kRow]) : e[voice::kRow];
}

int StoGetVoiceCell(ScoreStore* store, int cursor, int staffPos, int v, int& port, int& channel) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  if (!e) return 0;
  port = StoGetVoicePort(store, cursor, staffPos, v);
  channel = e[voice::kChannel];
  return 1;
}

int StoIsSoloCell(ScoreStore* store, int cursor, int staffPos, int v) {
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, v == 255 ? 0 : v);
  if (!e || !ValidCell(e)) return 0;
  const ChannelState& ch = store->channels;
  if (ch.soloRow < 0 || ch.soloChannel == 255) return 0;
  return e[voice::kRow] == ch.soloRow && e[voice::kChannel] == ch.soloChannel ? 1 : 0;
}

// The part a voice takes its program from: the part byte of the section
// layout entry that shows the staff position; part 0 when out of the table.
static int VoicePart(ScoreStore* store, const std::uint8_t* sec, int staffPos, int v) {
  const std::uint8_t* l = sec + layout::kSectionLayout;
  const int n = std::clamp<int>(GetS16(l, layout::kLayoutCount), 0, kMaxStaves);
  int part = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
    // The first layout entry with this position decides. If none has it, part stays 0.
    if (e[layout::kEntryPosition] == staffPos) {
      part = e[layout::kEntryParts + static_cast<std::size_t>(v)];
      break;
    }
  }
  return part < PartCount(store->partTable.data()) ? part : 0;
}

int StoGetVoicePlayback(ScoreStore* store, int cursor, int staffPos, int v, VoicePlayback& out) {
  const int k = v == 255 ? 0 : v;
  std::uint8_t* e = StoGetVoiceEntry(store, cursor, staffPos, k);
  if (!e) return 0;
  // StoGetVoiceEntry has already checked the cursor, so it can index the array directly.
  const std::uint8_t* part =
      PartEntry(store->partTable.data(),
                VoicePart(store, store->cursors[static_cast<std::size_t>(cursor)].pSection, staffPos, k));
  out.row = e[voice::kRow];
  out.channel = e[voice::kChannel];
  out.program = e[voice::kFromPart] ? Get16(part, layout::kPartProgram) : e[voice::kProgram];
  // Only the low byte of the part's value counts: 0x1207 gives 0x07.
  out.second = e[voice::kSecondFromPart] ? (Get16(part, layout::kPartSecond) & 0xFF) : e[voice::kSecond];
  out.silent = StoIsVoiceSilent(store, cursor, staffPos, k);
  // A muted voice on the solo cell is reported as silent, not as solo.
  out.solo = out.silent ? 0 : StoIsSoloCell(store, cursor, staffPos, k);
  out.volume = e[voice::kVolume];
  out.pan = static_cast<std::int8_t>(e[voice::kPan]);
  return 1;
}

int StoGetPortSetting(ScoreStore* store, int row) {
  if (!store || row < 0 || row >= 32) return 80;
  return store->channels.rowSettings[static_cast<std::size_t>(row)];
}
int StoSetPortSetting(ScoreStore* store, int row, int value) {
  if (!store || row < 0 || row >= 32) return 0;
  store->channels.rowSettings[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(value);
  return 1;
}
int StoGetScorePlaybackByte(ScoreStore* store) { return store ? store->channels.playbackByte : 0; }
int StoSetScorePlaybackByte(ScoreStore* store, int value) {
  if (!store) return 0;
  store->channels.playbackByte = static_cast<std::uint8_t>(value);
  return 1;
}

// ---- Channel assignment over the whole score ----

int StoAssignVoiceChannels(ScoreStore* store) {
  // Gives cells to the voices that have records. Each section first drops unneeded cells, then
  // finds the used voices through its pages, systems and staves, then allocates.
  if (!store) return 0;
  ChannelState& ch = store->channels;
  // The allocator starts anew, but the use counts stay, so cells of in-use voices are avoided in
  // the search.
  ch.nextRow = ch.nextChannel = 0;
  ch.direction = 0;
  StoClearSoloCell(store);
  ForEachSection(store, [&](std::uint8_t* sec) {
    for (int s = 0; s < kMaxStaves; ++s)
      for (int v = 0; v < 4; ++v) {
        std::uint8_t* e = EntryIn(sec, s, v);
        // Entries on channel 9 keep their cell even when not in use. No count has to change, since
        // only in-use entries are counted.
        if (!e[voice::kInUse] && e[voice::kChannel] != 9) e[voice::kRow] = e[voice::kChannel] = 255;
      }
    // Voices with records, by section staff position.
    std::array<std::array<bool, 4>, kMaxStaves> used{};
    const int pages = std::clamp<int>(GetS16(sec, layout::kSectionPageCount), 0, kMaxPages);
    for (int p = 0; p < pages; ++p) {
      BlockLockGuard page(Get32(sec, layout::kSectionPages + 4 * static_cast<std::size_t>(p)));
      if (!page) continue;
      const auto* pp = page.as<std::uint8_t>();
      const int systems = std::clamp<int>(GetS16(pp, layout::kPageSystemCount), 0, kMaxSystems);
      for (int y = 0; y < systems; ++y) {
        BlockLockGuard system(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(y)));
        if (!system) continue;
        const auto* ps = system.as<std::uint8_t>();
        // A system without a layout of its own follows the section's. The layout turns the
        // system's staff index into a section position: where it shows positions 0 and 5, staff 1
        // counts for position 5.
        const std::uint8_t* l = Get16(ps, layout::kSystemLayout + layout::kLayoutInUse) ? ps + layout::kSystemLayout
                                                                                        : sec + layout::kSectionLayout;
        const int staves = std::clamp<int>(GetS16(ps, layout::kSystemStaffCount), 0, kMaxStaves);
        for (int t = 0; t < staves; ++t) {
          BlockLockGuard staff(Get32(ps, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
          // The voice counts are read straight from the block, so one shorter than a staff header
          // is passed over.
          if (!staff || staff.size() < kStaffHeaderSize) continue;
          const int pos =
              l[layout::kLayoutEntries + static_cast<std::size_t>(t) * kStaffLayoutEntrySize + layout::kEntryPosition];
          // A position beyond the table would index outside used.
          if (pos >= kMaxStaves) continue;
          for (int v = 0; v < 4; ++v)
            if (Get16(staff.as<std::uint8_t>(), layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(v)) != 0)
              used[static_cast<std::size_t>(pos)][static_cast<std::size_t>(v)] = true;
        }
      }
    }
    const int staves = std::clamp(SectionStaffCount(sec), 0, kMaxStaves);
    for (int s = 0; s < staves; ++s)
      for (int v = 0; v < 4; ++v) {
        std::uint8_t* e = EntryIn(sec, s, v);
        // Voices that already have a cell keep it, so a second run doesn't move them.
        if (!used[static_cast<std::size_t>(s)][static_cast<std::size_t>(v)] || ValidCell(e)) continue;
        int row = 0, channel = 0;
        StoNextChannel(store, row, channel);
        // MoveToCell walks all sections again while this one is locked, so block locks must nest.
        // It leaves the in-use byte as it was.
        MoveToCell(store, e, row, channel);
      }
  });
  return 1;
}

}  // namespace qv
