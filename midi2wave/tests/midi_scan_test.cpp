#include "midi2wave/midi_scan.h"

#include <gtest/gtest.h>

#include "midi2wave/tests/smf_builder.h"

namespace qv::m2w {
namespace {

using test::MakeSong;

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> b, std::size_t at, std::vector<std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
  return b;
}

TEST(M2wScanMidi, MeasuresTicksAndTimeAcrossTempoChanges) {
  // Four quarter notes at 120 bpm: 2 seconds.
  MidiSongInfo info = M2wScanMidi(MakeSong(4));
  EXPECT_EQ(info.format, 0);
  EXPECT_EQ(info.tracks, 1);
  EXPECT_EQ(info.division, 480);
  EXPECT_EQ(info.endTick, 4u * 480u);
  EXPECT_DOUBLE_EQ(info.seconds, 2.0);
  EXPECT_DOUBLE_EQ(M2wScanMidi(MakeSong(4, 480, 60)).seconds, 4.0);

  // The same song inside a RIFF MIDI file.
  auto rmi = test::WrapRmi(MakeSong(4));
  auto inner = M2wUnwrapRiffMidi(rmi);
  EXPECT_EQ(std::vector<std::uint8_t>(inner.begin(), inner.end()), MakeSong(4));
  auto plain = MakeSong(1);
  EXPECT_EQ(M2wUnwrapRiffMidi(plain).data(), plain.data());
}

TEST(M2wScanMidi, RefusesBrokenFiles) {
  auto song = MakeSong(2);  // header 14 bytes, track chunk at 14, events from 22
  auto rmi = test::WrapRmi(song);
  std::vector<std::uint8_t> truncated(song.begin(), song.end() - 5);
  std::vector<std::uint8_t> headerOnly(song.begin(), song.begin() + 14);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool riff;
  } cases[] = {
      {"empty", {}, false},
      {"not MIDI", std::vector<std::uint8_t>(40, 'x'), false},
      {"header length past the end", Patched(song, 4, {0x7F, 0xFF, 0xFF, 0xFF}), false},
      {"format 2", Patched(song, 8, {0, 2}), false},
      {"no tracks", Patched(song, 10, {0, 0}), false},
      {"SMPTE time", Patched(song, 12, {0xE7, 0x28}), false},
      {"track length past the end", Patched(song, 18, {0x7F, 0, 0, 0}), false},
      {"track cut short", truncated, false},
      {"tracks missing", headerOnly, false},
      {"data byte first", Patched(song, 22, {0x00, 0x40}), false},
      {"variable length too long", Patched(song, 22, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
      {"meta length past the track", Patched(song, 22, {0x00, 0xFF, 0x51, 0x7F}), false},
      {"RIFF size past the end", Patched(rmi, 4, {0xFF, 0xFF, 0, 0}), true},
      {"RIFF of another form", Patched(rmi, 8, {'W', 'A', 'V', 'E'}), true},
      {"RIFF chunk past its file", Patched(rmi, 16, {0xFF, 0, 0, 0}), true},
      {"RIFF without data", Patched(rmi, 24, {'d', 'a', 't', 'x'}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(M2wScanMidi(M2wUnwrapRiffMidi(c.bytes)), FormatError);
  }
}

}  // namespace
}  // namespace qv::m2w
