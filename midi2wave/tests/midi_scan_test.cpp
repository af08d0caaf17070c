/*
 * Checks the MIDI scan on small songs built in memory, and the chunk walker beneath it on
 * hand-written bytes. Song bytes pass through M2wUnwrapRiffMidi, which hands back the MIDI part,
 * into M2wScanMidi, which either returns the measured song or throws FormatError. The refusal
 * tests patch or trim a good song at fixed offsets, so they depend on the exact byte layout that
 * smf_builder.h writes. The tests share no state and can run in any order.
 */
#include "midi2wave/midi_scan.h"

#include <gtest/gtest.h>

#include "midi2wave/tests/smf_builder.h"

namespace qv::m2w {
namespace {

using test::MakeSong;

// Takes the bytes by value, so the caller's song stays intact for the next case. It overwrites and
// never grows the vector: at + bytes.size() must not exceed b.size().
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
  // The end tick counts the four note lengths. At 120 bpm a quarter lasts 500000 microseconds, so
  // 1920 ticks / 480 gives 4 quarters, or 2 seconds.
  EXPECT_EQ(info.endTick, 4u * 480u);
  EXPECT_DOUBLE_EQ(info.seconds, 2.0);
  EXPECT_DOUBLE_EQ(M2wScanMidi(MakeSong(4, 480, 60)).seconds, 4.0);

  // The same song inside a RIFF MIDI file.
  auto rmi = test::WrapRmi(MakeSong(4));
  auto inner = M2wUnwrapRiffMidi(rmi);
  EXPECT_EQ(std::vector<std::uint8_t>(inner.begin(), inner.end()), MakeSong(4));
  auto plain = MakeSong(1);
  // Comparing addresses, not contents, shows that a plain file comes back as a view of the
  // caller's bytes. That vector must therefore outlive the view.
  EXPECT_EQ(M2wUnwrapRiffMidi(plain).data(), plain.data());
}

TEST(M2wScanMidi, RefusesBrokenFiles) {
  auto song = MakeSong(2);  // header 14 bytes, track chunk at 14, events from 22
  // In the wrapped file the RIFF size is at 4, the form at 8, the INFO chunk's size at 16 and the
  // data chunk's id at 24. INFO has 3 body bytes and a pad byte, which puts the id at 12 + 8 + 4 =
  // 24.
  auto rmi = test::WrapRmi(song);
  // Drops the 4-byte end of track event and the last byte of the final note off, while the track
  // header still declares the full length.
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
    // Both calls sit inside the macro, so a FormatError from either the unwrapping or the scan
    // satisfies the case.
    EXPECT_THROW(M2wScanMidi(M2wUnwrapRiffMidi(c.bytes)), FormatError);
  }
}

// The synthesizer refuses a whole song for one of these; the scan names it.
TEST(M2wScanMidi, RefusesMetaEventsTheSynthesizerCannotRead) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> meta;
    // Part of the expected message. Offset 23 is the meta event's FF byte: 14 header bytes, 8 of
    // track header and 1 of delta time come before it.
    const char* says;
  } cases[] = {
      {"tempo of two bytes", {0xFF, 0x51, 0x02, 0x07, 0xA1}, "tempo event of length 2, not 3, at offset 23"},
      {"tempo of four bytes", {0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}, "tempo event of length 4"},
      {"tempo of 0", {0xFF, 0x51, 0x03, 0, 0, 0}, "tempo of 0 at offset 23"},
      {"SMPTE offset", {0xFF, 0x54, 0x04, 1, 2, 3, 4}, "SMPTE offset event of length 4, not 5"},
      {"time signature", {0xFF, 0x58, 0x03, 4, 2, 24}, "time signature event of length 3, not 4"},
      {"key signature", {0xFF, 0x59, 0x01, 0}, "key signature event of length 1, not 2"},
      {"end of track with data", {0xFF, 0x2F, 0x01, 0}, "end of track event of length 1, not 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto song = test::MakeSongWithMeta(c.meta);
    // EXPECT_THROW would discard the exception, and its text is what has to be checked here.
    try {
      M2wScanMidi(song);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // Lengths the synthesizer takes as they come.
  EXPECT_NO_THROW(M2wScanMidi(test::MakeSongWithMeta({0xFF, 0x00, 0x01, 0})));
  EXPECT_NO_THROW(M2wScanMidi(test::MakeSongWithMeta({0xFF, 0x58, 0x04, 4, 2, 24, 8})));
}

TEST(M2wScanMidi, RefusesSongsLongerThanTheLimit) {
  constexpr std::uint32_t kTicksAnHour = 3600 * 2 * 480;  // at 120 bpm
  const MidiSongInfo longest = M2wScanMidi(MakeSong(1, kMaxSongHours * kTicksAnHour));
  // The limit is inclusive: a song of exactly kMaxSongHours is still measured.
  EXPECT_DOUBLE_EQ(longest.seconds, kMaxSongHours * 3600.0);
  try {
    // The excess is 2 quarters a second * 480 ticks * 60 * 18, or 18 minutes, hence the 6:18:00 in
    // the message.
    M2wScanMidi(MakeSong(1, kMaxSongHours * kTicksAnHour + 2 * 480 * 60 * 18));
    ADD_FAILURE() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("lasts 6:18:00, longer than the 6 hours"), std::string::npos) << e.what();
  }
  // One delta time of 2^28 ticks, each of 16.7 seconds: 142 years.
  const auto slow = test::MakeSongWithMeta({0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}, 1, 0x0FFFFFFF);
  EXPECT_THROW(M2wScanMidi(slow), FormatError);
}

// The walker the renderer's scan and the MIDI model's reader share.
TEST(ChunkWalker, NeverReadsPastTheBytesWhateverALengthClaims) {
  // "ab" with an odd body and its pad byte, then "cd" claiming 0xFFFFFFF0 bytes of which 3 are there.
  const std::vector<std::uint8_t> riff = {'a', 'b', ' ', ' ',  1,    0,    0,    0, 'x', 0, 'c',
                                          'd', ' ', ' ', 0xF0, 0xFF, 0xFF, 0xFF, 1, 2,   3};
  ChunkWalker little(riff, ByteOrder::Little, ChunkWalker::Padding::Even);
  auto a = little.Next();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "ab  ");
  EXPECT_EQ(a->body.size(), 1u);
  EXPECT_FALSE(a->CutShort());
  auto c = little.Next();
  ASSERT_TRUE(c);
  // The offset is that of the chunk's header: 8 header bytes, 1 body byte and 1 pad byte precede
  // it.
  EXPECT_EQ(c->offset, 10u);
  EXPECT_EQ(c->declared, 0xFFFFFFF0u);
  // The body is clamped to what is there, while declared keeps the claim. The body starts at 18,
  // and 18 + 0xFFFFFFF0 would wrap to 2 in 32 bits, so a 32-bit end position would wrongly seem to
  // fit.
  EXPECT_EQ(c->body.size(), 3u);
  EXPECT_TRUE(c->CutShort());
  EXPECT_FALSE(little.Next());
  EXPECT_EQ(little.Offset(), riff.size());

  // Without padding the byte after an odd body starts the next header; a
  // header cut short is no chunk.
  const std::vector<std::uint8_t> smf = {'M', 'T', 'r', 'k', 0, 0, 0, 1, 7, 'M', 'T', 'r', 'k', 0, 0};
  ChunkWalker big(smf, ByteOrder::Big);
  auto t = big.Next();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->body.size(), 1u);
  EXPECT_EQ(big.Offset(), 9u);
  // Only 6 bytes remain from offset 9, fewer than the 8 of a chunk header.
  EXPECT_FALSE(big.Next());

  EXPECT_FALSE(ReadRiffForm(std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0}));
  const std::vector<std::uint8_t> form = {'R', 'I', 'F', 'F', 0xFF, 0, 0, 0, 'R', 'M', 'I',
                                          'D', 'd', 'a', 't', 'a',  2, 0, 0, 0,   9,   9};
  auto f = ReadRiffForm(form);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->form, "RMID");
  // A form claiming 255 bytes is still returned, with the chunks that are present readable, and
  // CutShort leaves the caller to decide whether to refuse it.
  EXPECT_TRUE(f->CutShort());
  auto data = FindRiffChunk(f->chunks, "data");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->body.size(), 2u);
  EXPECT_FALSE(FindRiffChunk(f->chunks, "LIST"));
}

}  // namespace
}  // namespace qv::m2w
