/*
 * Applies playback settings to the voices of a score, hands free port and channel pairs to voices
 * that have none, and reads and writes part colours. The voice work goes through cursor 3: public
 * functions save its place, OpenSection resets and moves it for each section, and the place is put
 * back at the end. A setting is matched against the performance's own voices, written into the
 * store, and then read back into the performance. New channels take two passes, first marking
 * which voices have records and then writing cells.
 */
#include "score/performance/voice_settings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"
#include "score/store/walkers.h"

namespace qv::playback {

namespace {

constexpr int kWalkCursor = 3;
constexpr int kChannels = 16;
constexpr int kMidiMax = 127;
constexpr int kTranspositionLimit = 127;
// A voice without a row plays on the performance's only one.
constexpr int kNoRow = 255;

// The reset comes first, so a negative section leaves the cursor closed. False for a section that
// cannot be opened is also what ends the section loops in CellsHeld and GiveChannels.
bool OpenSection(ScoreStore* store, int section) {
  StoResetCursor(store, kWalkCursor);
  return section >= 0 && StoSeekSection(store, kWalkCursor, section) != 0;
}

// `channel` is the one the voice plays on.
bool WriteVoice(ScoreStore* store, int position, int voice, int channel, VoiceSetting setting, int value) {
  switch (setting) {
    case VoiceSetting::Channel: {
      if (value < 0 || value >= kChannels) return false;
      // A new channel keeps the voice's row. A voice with no entry, or with row 255, is written on
      // row 0.
      const std::uint8_t* entry = StoGetVoiceEntry(store, kWalkCursor, position, voice);
      const int row = entry && entry[voice::kRow] != kNoRow ? entry[voice::kRow] : 0;
      return StoSetVoiceCell(store, kWalkCursor, position, voice, row, value, 1) != 0;
    }
    case VoiceSetting::Port: {
      // The mirror of the Channel case: the row changes and the channel of the key is kept.
      if (value < 0 || value >= kOutputRows) return false;
      return StoSetVoiceCell(store, kWalkCursor, position, voice, value, channel, 0) != 0;
    }
    case VoiceSetting::Program:
      return StoSetVoiceProgram(store, kWalkCursor, position, voice, std::clamp(value, 0, kMidiMax)) != 0;
    case VoiceSetting::Mute:
      return StoSetVoiceMute(store, kWalkCursor, position, voice, value != 0) != 0;
    case VoiceSetting::Solo:
      return StoSoloVoice(store, kWalkCursor, position, voice, value != 0) != 0;
    case VoiceSetting::Volume:
      return StoSetVoiceVolume(store, kWalkCursor, position, voice, std::clamp(value, 0, kMidiMax)) != 0;
    case VoiceSetting::Pan:
      // The clamp comes before the shift, so what is stored lies between -kCentrePan and 127 -
      // kCentrePan, with 0 as the centre.
      return StoSetVoicePan(store, kWalkCursor, position, voice, std::clamp(value, 0, kMidiMax) - kCentrePan) != 0;
    case VoiceSetting::Transposition:
      return StoSetVoiceSecond(store, kWalkCursor, position, voice,
                               std::clamp(value, -kTranspositionLimit, kTranspositionLimit)) != 0;
  }
  return false;
}

}  // namespace

int PlayStoreVoiceSetting(ScoreStore* store, ScorePerformance& performance, int part, std::uint16_t key,
                          VoiceSetting setting, int value) {
  const int parts = static_cast<int>(performance.parts.size());
  // Key 35 is port 2, channel 3, since 35 = 2 * 16 + 3.
  const int port = key / kChannels, channel = key % kChannels;
  if (!store || part >= parts || port >= kOutputRows) return 0;
  const int first = std::max(part, 0), end = part < 0 ? parts : part + 1;
  auto plays = [&](const VoiceOutput& out, bool anyPort) {
    return out.channel == channel && (anyPort || out.port == port);
  };
  // The MIDI side moves the channels of a port that is not enabled to
  // another port: a key no voice names by its port is one of those.
  bool anyPort = true;
  // One exact match in the chosen parts turns the looser match off. With key 35 and voices on port
  // 0, channel 3 only, nothing matches port 2, so anyPort stays true and those voices are taken.
  for (int p = first; p < end && anyPort; ++p)
    for (const VoiceOutput& out : performance.parts[static_cast<std::size_t>(p)].voices)
      if (plays(out, false)) anyPort = false;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  int written = 0;
  // Matching uses the pairs held in the performance, which do not change until this loop is over.
  // A Channel or Port write therefore cannot make a later voice match or drop out.
  for (int p = first; p < end; ++p) {
    const PerformancePart& info = performance.parts[static_cast<std::size_t>(p)];
    if (!OpenSection(store, info.section)) continue;
    for (int v = 0; v < static_cast<int>(info.voices.size()); ++v)
      if (plays(info.voices[static_cast<std::size_t>(v)], anyPort) &&
          WriteVoice(store, info.position, v, channel, setting, value))
        ++written;
  }
  // This goes over all parts, not just the chosen range, because a write to one voice can change
  // others. With nothing written the performance is left alone.
  if (written)
    for (PerformancePart& info : performance.parts) {
      if (!OpenSection(store, info.section)) continue;
      // A voice without a cell of its own keeps the port and channel the
      // performance gave it.
      for (int v = 0; v < static_cast<int>(info.voices.size()); ++v) {
        VoiceOutput& out = info.voices[static_cast<std::size_t>(v)];
        const VoiceOutput now = PlayReadVoiceOutput(store, kWalkCursor, info.position, v);
        const VoiceOutput given = out;
        out = now;
        if (now.channel < 0) {
          out.channel = given.channel;
          out.port = given.port;
        }
      }
      // The part's own channel follows its first voice, so it is set after the voices are read
      // again.
      info.channel = info.voices[0].channel;
    }
  if (restore) StoRestoreCursorPosition(store, kWalkCursor, saved);
  else StoResetCursor(store, kWalkCursor);
  return written;
}

}  // namespace qv::playback

namespace qv::playback {

namespace {

constexpr int kDrumChannel = 9;
constexpr int kRows = 32;
constexpr int kEntryVoices = 4;

// A null entry has no cell, and kNoRow (255) fails the row test. Callers rely on the two range
// checks before they index a HeldCells array.
bool HasCell(const std::uint8_t* entry) {
  return entry && entry[voice::kRow] < kRows && entry[voice::kChannel] < kChannels;
}

// Pairs held by any voice entry of the score, in use or not.
using HeldCells = std::array<std::array<bool, kChannels>, kRows>;
// Moves cursor 3 through the sections from 0 until one does not open, so callers must have saved
// its place.
HeldCells CellsHeld(ScoreStore* store) {
  HeldCells held{};
  for (int section = 0; OpenSection(store, section); ++section)
    for (int position = 0; position < kMaxStaves; ++position)
      for (int v = 0; v < kEntryVoices; ++v)
        if (const std::uint8_t* e = StoGetVoiceEntry(store, kWalkCursor, position, v); HasCell(e))
          held[e[voice::kRow]][e[voice::kChannel]] = true;
  return held;
}

}  // namespace

namespace {

// Per section: the voices with records, by staff position.
using VoicesUsed = std::array<std::array<bool, kEntryVoices>, kMaxStaves>;

void MarkStaffVoices(ScoreStore* store, int cursor, std::vector<VoicesUsed>& used) {
  const StoreCursor& at = store->cursors[static_cast<std::size_t>(cursor)];
  const std::uint8_t* block = at.pStaff;
  const int position = StoStaffPartIndex(store, cursor);
  if (!block || at.section < 0 || position < 0 || position >= kMaxStaves) return;
  // Sections skipped by the growth start out all false: marking section 2 in an empty list makes
  // three entries, and only the last gets marks.
  if (used.size() <= static_cast<std::size_t>(at.section)) used.resize(static_cast<std::size_t>(at.section) + 1);
  for (int v = 0; v < kEntryVoices; ++v)
    if (Get16(block, layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(v)) != 0)
      used[static_cast<std::size_t>(at.section)][static_cast<std::size_t>(position)][static_cast<std::size_t>(v)] =
          true;
}

// Fills the gaps found by MarkStaffVoices. The held pairs are gathered once for the whole score
// and then kept up to date here, so the score is not scanned again for each voice.
int GiveChannels(ScoreStore* store, const std::vector<VoicesUsed>& used) {
  HeldCells held = CellsHeld(store);
  int given = 0;
  for (int section = 0; section < static_cast<int>(used.size()) && OpenSection(store, section); ++section)
    for (int position = 0; position < kMaxStaves; ++position)
      for (int v = 0; v < kEntryVoices; ++v) {
        if (!used[static_cast<std::size_t>(section)][static_cast<std::size_t>(position)][static_cast<std::size_t>(v)] ||
            HasCell(StoGetVoiceEntry(store, kWalkCursor, position, v)))
          continue;
        // The walk may come round to a pair a voice holds: take the next.
        int row = 0, channel = 0;
        bool found = false;
        // At most 32 * 16 = 512 tries, so a score with no free pair cannot loop forever. The range
        // tests must stand before the lookup in held, which they guard.
        for (int tries = 0; tries < kRows * kChannels && !found; ++tries)
          found = StoNextChannel(store, row, channel) && row < kRows && channel < kChannels &&
                  channel != kDrumChannel && !held[row][channel];
        // A voice that finds no pair stays without one, and the voices after it are still tried.
        if (!found) continue;
        if (StoSetVoiceCell(store, kWalkCursor, position, v, row, channel, 1)) {
          // Marked at once, so that the next voice in this run cannot be given the same pair.
          held[row][channel] = true;
          ++given;
        }
      }
  // The performance plays the new channels from now on.
  if (PerformanceLink* link = StoPerformanceLink(); link && given > 0) link->ConvertScoreToMidi(store);
  return given;
}

}  // namespace

int PlayGiveNewVoicesChannels(ScoreStore* store) {
  if (!store) return 0;
  CursorPosition keep;
  StoSaveCursorPosition(store, kWalkCursor, keep);
  std::vector<VoicesUsed> used;
  // The walk itself stands on cursor 3, which GiveChannels moves, so all staves are marked before
  // the first cell is written.
  StoForEachStaff(store, kWalkCursor, [&](const StoPlace&) { MarkStaffVoices(store, kWalkCursor, used); });
  const int given = GiveChannels(store, used);
  StoRestoreCursorPosition(store, kWalkCursor, keep);
  return given;
}

int PlayGiveStaffVoicesChannels(ScoreStore* store, int cursor) {
  // Cursor 3 is refused because GiveChannels moves it, while the caller's cursor has to stay on
  // its staff.
  if (!store || cursor < 0 || cursor == kWalkCursor || static_cast<std::size_t>(cursor) >= store->cursors.size())
    return 0;
  std::vector<VoicesUsed> used;
  MarkStaffVoices(store, cursor, used);
  // Still empty when the cursor has no open staff or its position is out of range; cursor 3 has
  // not been touched yet.
  if (used.empty()) return 0;
  CursorPosition keep;
  StoSaveCursorPosition(store, kWalkCursor, keep);
  const int given = GiveChannels(store, used);
  StoRestoreCursorPosition(store, kWalkCursor, keep);
  return given;
}

}  // namespace qv::playback

namespace qv::playback {

namespace {
std::size_t PartColourOffset(int part) {
  return layout::kPartEntries + static_cast<std::size_t>(part) * kPartEntrySize + layout::kPartSettings;
}
int PartsInTable(const ScoreStore* store) {
  // The count is read as signed: 0xFFFF becomes -1 and is clamped to 0, and a count above
  // kMaxParts is cut to it. Both colour functions take their bounds from here, which keeps offsets
  // within the entries.
  return std::clamp<int>(static_cast<std::int16_t>(Get16(store->partTable.data(), layout::kPartCount)), 0, kMaxParts);
}
}  // namespace

std::vector<std::uint32_t> PlayPartColours(const ScoreStore* store) {
  std::vector<std::uint32_t> colours;
  if (!store) return colours;
  for (int p = 0; p < PartsInTable(store); ++p) colours.push_back(Get32(store->partTable.data(), PartColourOffset(p)));
  return colours;
}

bool PlaySetPartColour(ScoreStore* store, int part, std::uint32_t colour) {
  if (!store || part < 0 || part >= PartsInTable(store)) return false;
  Set32(store->partTable.data(), PartColourOffset(part), colour);
  return true;
}

}  // namespace qv::playback
