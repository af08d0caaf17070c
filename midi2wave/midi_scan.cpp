/*
 * Measures a MIDI file held in memory and refuses damaged or unplayable ones before a note is
 * rendered. A RIFF file is unwrapped first, and the bytes inside go to the walk, which reads the
 * header and then scans as many tracks as it declares. The track scans add to one song record and
 * one tempo list, because a tempo change in one track governs the ticks of all. Once the last
 * track is read, the tempos are sorted and turn the song's ticks into seconds. Broken structure
 * throws FormatError at once, while a bad meta event is only noted by the walk and refused by the
 * stricter scan.
 */
#include "midi2wave/midi_scan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::m2w {

namespace {

constexpr std::uint32_t kHeaderSize = 6;  // format, track count, division
constexpr int kLastFormat = 2;
constexpr int kSmpteDivision = 0x8000;  // frames a second and ticks a frame, not ticks a quarter

constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51;
constexpr std::uint8_t kMetaSmpteOffset = 0x54;
constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kMetaKeySignature = 0x59;

// Tempo changes (tick, microseconds per quarter note) from every track.
using TempoMap = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// The meta events that have one length only, and their names.
struct FixedMeta {
  std::uint8_t type;
  std::uint32_t length;
  const char* name;
};
constexpr FixedMeta kFixedMetas[] = {
    {kMetaEndOfTrack, 0, "end of track"},    {kMetaTempo, 3, "tempo"},
    {kMetaSmpteOffset, 5, "SMPTE offset"},   {kMetaTimeSignature, 4, "time signature"},
    {kMetaKeySignature, 2, "key signature"},
};

std::string HoursMinutesSeconds(double seconds) {
  // The cap keeps the cast inside the integer's range for absurd lengths. 25200 seconds give
  // "7:00:00".
  const auto s = static_cast<unsigned long long>(std::min(seconds, 1e15));
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// Returns an empty string for a good event and for a type the table does not list. The length is
// compared before the tempo bytes are read, so data[0] to data[2] exist by then.
std::string BadMeta(std::uint8_t type, std::span<const std::uint8_t> data, std::size_t at) {
  for (const FixedMeta& m : kFixedMetas) {
    if (m.type != type) continue;
    if (data.size() != m.length)
      return std::string(m.name) + " event of length " + std::to_string(data.size()) + ", not " +
             std::to_string(m.length) + ", at offset " + std::to_string(at);
    if (type == kMetaTempo && data[0] == 0 && data[1] == 0 && data[2] == 0)
      return "tempo of 0 at offset " + std::to_string(at);
  }
  return {};
}

[[noreturn]] void Fail(const std::string& what, std::size_t offset) {
  throw FormatError(what + " at offset " + std::to_string(offset));
}

// Seven bits a byte, highest first, the top bit meaning that more follow: 83 60 gives 3 * 128 + 96
// = 480. Four bytes hold at most 2^28 - 1, so the shift cannot overflow.
std::uint32_t VarLen(ByteReader& r) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = r.u8();
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  Fail("variable-length number longer than 4 bytes", r.pos());
}

// Returns the tick at which the track ends; `base` is the track's offset in the file.
std::uint64_t ScanTrack(std::span<const std::uint8_t> track, std::size_t base, TempoMap& tempos, MidiSongInfo& info) {
  ByteReader r(track, ByteOrder::Big);
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  while (!r.atEnd()) {
    tick += VarLen(r);
    std::size_t at = base + r.pos();
    std::uint8_t b = r.u8();
    if (b < 0x80) {
      // Running status: a data byte here repeats the last channel status. The reader steps back so
      // that this byte is counted again among the event's data below.
      if (!running) Fail("data byte without a status", at);
      r.seek(r.pos() - 1);
      b = running;
    }
    if (b < 0xF0) {
      running = b;
      info.firstChannelTick = std::min(info.firstChannelTick, tick);
      // Program change (Cx) and channel pressure (Dx) carry one data byte, the other channel
      // messages two.
      r.skip((b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2);
    } else if (b == 0xF0 || b == 0xF7) {
      running = 0;
      r.skip(VarLen(r));
    } else if (b == 0xFF) {
      running = 0;
      std::uint8_t type = r.u8();
      std::uint32_t len = VarLen(r);
      auto data = r.bytes(len);
      if (info.badMeta.empty()) info.badMeta = BadMeta(type, data, at);
      // Bytes after the end-of-track event are not read. A track without one ends at its last
      // event's tick.
      if (type == kMetaEndOfTrack) return tick;
      // A tempo of the wrong length is left out of the map, since its three bytes may not be
      // there. 07 A1 20 is 500000 microseconds, or 120 quarter notes a minute.
      if (type == kMetaTempo && len == 3)
        tempos.emplace_back(tick, std::uint32_t{data[0]} << 16 | data[1] << 8 | data[2]);
    } else {
      Fail("status byte " + std::to_string(b) + " cannot stand in a file", at);
    }
  }
  return tick;
}

double Seconds(TempoMap tempos, std::uint64_t endTick, int division) {
  // The tempos arrive track by track, so they need sorting by tick. The sort is stable: of two
  // changes at one tick, the one read later stays last and governs what follows.
  std::stable_sort(tempos.begin(), tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  double seconds = 0;
  std::uint64_t tick = 0;
  std::uint32_t usPerQuarter = 500000;
  for (const auto& [at, tempo] : tempos) {
    // Changes at or after the end do not count, and letting them through would make the unsigned
    // endTick - tick below wrap around. With 480 ticks a quarter, endTick 960 and a change to
    // 250000 at tick 480, the result is 0.5 + 0.25 = 0.75 seconds.
    if (at >= endTick) break;
    seconds += static_cast<double>(at - tick) * usPerQuarter / division / 1e6;
    tick = at;
    usPerQuarter = tempo;
  }
  return seconds + static_cast<double>(endTick - tick) * usPerQuarter / division / 1e6;
}

}  // namespace

std::span<const std::uint8_t> M2wUnwrapRiffMidi(std::span<const std::uint8_t> file) {
  if (file.size() < 4 || std::string_view(reinterpret_cast<const char*>(file.data()), 4) != "RIFF") return file;
  const std::optional<RiffForm> riff = ReadRiffForm(file);
  if (!riff || riff->CutShort()) Fail("RIFF size past the end of the file", 4);
  if (riff->form != "RMID") Fail("RIFF file is not of form RMID", 8);
  ChunkWalker chunks(riff->chunks, ByteOrder::Little, ChunkWalker::Padding::Even);
  while (const std::optional<Chunk> c = chunks.Next()) {
    // The walker counts from the first chunk, so the RIFF header's size is added to name a place
    // in the file.
    const std::size_t at = kRiffHeaderSize + c->offset;
    if (c->CutShort()) Fail("chunk \"" + std::string(c->id) + "\" longer than its RIFF file", at);
    if (c->Is("data")) return c->body;
  }
  Fail("RIFF MIDI file without a data chunk", kRiffHeaderSize + chunks.Offset());
}

MidiSongInfo M2wWalkMidi(std::span<const std::uint8_t> smf) {
  ChunkWalker chunks(smf, ByteOrder::Big);
  const std::optional<Chunk> header = chunks.Next();
  if (smf.size() < 14 || !header || !header->Is("MThd")) Fail("not a Standard MIDI File", 0);
  // A header longer than six bytes is accepted, and only its first six are used.
  if (header->declared < kHeaderSize || header->CutShort())
    Fail("MIDI header of " + std::to_string(header->declared) + " bytes", 4);
  const std::uint8_t* h = header->body.data();
  MidiSongInfo info;
  info.format = GetU16BE(h);
  const int tracks = GetU16BE(h + 2);
  const std::uint16_t division = GetU16BE(h + 4);
  if (info.format > kLastFormat) Fail("unknown MIDI file format " + std::to_string(info.format), 8);
  if (tracks == 0) Fail("MIDI file without tracks", 10);
  if (division == 0) Fail("MIDI file with a time base of 0", 12);
  info.division = division;

  TempoMap tempos;
  // Only MTrk chunks count towards the declared number, and what follows the last of them is not
  // looked at.
  while (info.tracks < tracks) {
    const std::optional<Chunk> c = chunks.Next();
    if (!c) Fail("MIDI file ends after " + std::to_string(info.tracks) + " of its tracks", chunks.Offset());
    if (c->CutShort()) Fail("chunk \"" + std::string(c->id) + "\" longer than the file", c->offset);
    if (!c->Is("MTrk")) continue;  // unknown chunks are skipped
    info.endTick = std::max(info.endTick, ScanTrack(c->body, c->offset + kChunkHeaderSize, tempos, info));
    ++info.tracks;
  }
  info.tempoChanges = static_cast<int>(std::min<std::size_t>(tempos.size(), INT_MAX));
  // With the top bit clear, division is a tick count a quarter note, and the check above has ruled
  // out 0 as a divisor.
  if (!(division & kSmpteDivision)) info.seconds = Seconds(std::move(tempos), info.endTick, info.division);
  return info;
}

MidiSongInfo M2wScanMidi(std::span<const std::uint8_t> smf) {
  const MidiSongInfo info = M2wWalkMidi(smf);
  if (info.format > 1) Fail("MIDI file format " + std::to_string(info.format) + " is not played", 8);
  if (info.division & kSmpteDivision) Fail("MIDI file without metrical time", 12);
  // The text already holds its offset, so it is thrown as it is and not through Fail, which would
  // add another.
  if (!info.badMeta.empty()) throw FormatError(info.badMeta);
  if (info.seconds > kMaxSongHours * 3600.0)
    throw FormatError("the song lasts " + HoursMinutesSeconds(info.seconds) + ", longer than the " +
                      std::to_string(kMaxSongHours) + " hours a song may last");
  return info;
}

}  // namespace qv::m2w
