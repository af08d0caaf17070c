#include "midi/model/smf_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/tests/test_doc.h"
#include "platform/core/file.h"
#include "tests/support/test_env.h"

namespace qv::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every event of the song as one line: track, tick, status and data.
std::vector<std::string> Listing(const CMidSong& song, bool byTrack = true) {
  std::vector<std::string> out;
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    const CMidTrack& t = *song.GetTrack(i);
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
      const CMidEvent& e = *t.Events().At(p);
      if (e.IsEndOfTrack()) continue;  // a written file always ends its tracks
      std::string line = (byTrack ? std::to_string(i) + " " : "") + std::to_string(e.GetAbsoluteTime()) + " " +
                         std::to_string(e.Kind()) + " " + std::to_string(e.GetChannel()) + " " +
                         std::to_string(e.GetKey());
      if (const auto* m = MidCastToMetaEvent(&e)) line += " m" + std::to_string(m->Type()) + ":" + m->Text();
      if (const auto* c = dynamic_cast<const CMidChannelEvent*>(&e)) line += " d" + std::to_string(c->Data2());
      out.push_back(line);
    }
  }
  return out;
}

Bytes Smf(std::uint16_t format, std::vector<Bytes> tracks, std::uint16_t division = 96) {
  Bytes b = {'M',
             'T',
             'h',
             'd',
             0,
             0,
             0,
             6,
             0,
             static_cast<std::uint8_t>(format),
             0,
             static_cast<std::uint8_t>(tracks.size()),
             static_cast<std::uint8_t>(division >> 8),
             static_cast<std::uint8_t>(division)};
  for (auto& t : tracks) {
    Bytes h = {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(t.size() >> 8), static_cast<std::uint8_t>(t.size())};
    h[4] = static_cast<std::uint8_t>(t.size() >> 24);
    h[5] = static_cast<std::uint8_t>(t.size() >> 16);
    b.insert(b.end(), h.begin(), h.end());
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

struct Doc {
  CMidDocContext ctx;
  MidScopedDocument scope{ctx};
};

TEST(MidiFile, ReadsLilyPondOutput) {
  Doc d;
  MidReadMidiFile(std::string(QV_TEST_DATA_DIR) + "/lilypond_two_staves.mid");
  EXPECT_EQ(d.ctx.song.format, 1);
  EXPECT_EQ(d.ctx.song.CountTracks(), 3);
  EXPECT_EQ(d.ctx.wholeNoteTicks, 1536u);
  std::uint32_t tempo = 0;
  d.ctx.song.GetTempoAt(tempo, 0);
  EXPECT_EQ(tempo, 625000u);  // 96 quarters a minute
  // 3/4 bars of 1152 ticks, then 4/4 from tick 3456
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(0).length, 1152u);
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(3).length, 1536u);
  EXPECT_EQ(d.ctx.measureMap.GetMeasureStart(3), 3456);
  // the tied d (bars 2 and 3) reads as one note of a dotted half and a quarter
  const CMidTrack& violin = *d.ctx.song.GetTrack(1);
  int notes = 0;
  for (EventPos p = violin.Events().Head(); p; p = violin.Events().NextOf(p)) {
    const CMidEvent* e = violin.Events().At(p);
    if (!e->IsNoteOn()) continue;
    ++notes;
    if (e->GetKey() == 74) {
      EXPECT_EQ(e->GetDuration(), 1536u);
    }
  }
  EXPECT_EQ(notes, 8);
}

TEST(MidiFile, ReadWriteReadKeepsTheEvents) {
  for (const char* name : {"lilypond_two_staves.mid", "lilypond_lyrics.mid"}) {
    Doc a;
    MidReadMidiFile(std::string(QV_TEST_DATA_DIR) + "/" + name);
    auto before = Listing(a.ctx.song);
    Bytes written = MidWriteMidiBytes(MidSaveType::Format1);
    Doc b;
    MidReadMidiBytes(written, "written");
    EXPECT_EQ(Listing(b.ctx.song), before) << name;
    EXPECT_EQ(MidWriteMidiBytes(MidSaveType::Format1), written) << name;
  }
}

TEST(MidiFile, RunningStatusAndRiffRoundTrip) {
  // note on 60 at 0, running status note on 62 at 0, both off at 96 (velocity 0), no end of track
  Bytes track = {0, 0x90, 60, 100, 0, 62, 100, 0x60, 0x80, 60, 0, 0, 62, 0};
  Doc d;
  MidReadMidiBytes(Smf(0, {track}), "plain");
  auto listing = Listing(d.ctx.song);
  ASSERT_EQ(listing.size(), 4u);
  Bytes riff = MidWriteMidiBytes(MidSaveType::RiffFormat0);
  ASSERT_GE(riff.size(), 20u);
  EXPECT_EQ(std::string(riff.begin(), riff.begin() + 4), "RIFF");
  EXPECT_EQ(riff.size() % 2, 0u);
  const std::uint32_t riffSize = riff[4] | riff[5] << 8 | riff[6] << 16 | static_cast<std::uint32_t>(riff[7]) << 24;
  const std::uint32_t dataSize = riff[16] | riff[17] << 8 | riff[18] << 16 | static_cast<std::uint32_t>(riff[19]) << 24;
  EXPECT_EQ(riffSize, riff.size() - 8);
  EXPECT_EQ(dataSize + 20 + (dataSize & 1), riff.size());
  Doc e;
  MidReadMidiBytes(riff, "riff");
  EXPECT_TRUE(e.ctx.song.riff);
  EXPECT_EQ(MidMatchingSaveType(), MidSaveType::RiffFormat0);
  EXPECT_EQ(Listing(e.ctx.song), listing);
}

TEST(MidiFile, FormatZeroSplitsByChannel) {
  Bytes track = {0,    0xFF, 0x03, 1, 'x', 0,    0x91, 60, 90, 0,    0x93, 64, 90,
                 0x60, 0x81, 60,   0, 0,   0x83, 64,   0,  0,  0xFF, 0x2F, 0};
  Doc d;
  MidReadMidiBytes(Smf(0, {track}), "zero");
  Bytes one = MidWriteMidiBytes(MidSaveType::Format1);
  Doc e;
  MidReadMidiBytes(one, "split");
  EXPECT_EQ(e.ctx.song.format, 1);
  ASSERT_EQ(e.ctx.song.CountTracks(), 3);  // events without a channel first, then channels 1 and 3
  EXPECT_EQ(e.ctx.song.GetTrack(0)->GetTrackName(), "x");
  EXPECT_EQ(e.ctx.song.GetTrack(1)->ChannelUseMask(), 1u << 1);
  EXPECT_EQ(e.ctx.song.GetTrack(2)->ChannelUseMask(), 1u << 3);
}

TEST(MidiFile, HangingNotesCloseAndLyricsWriteThePass) {
  Doc d;
  d.ctx.journaling = false;
  d.ctx.song.InitNewSong();
  d.ctx.rawEventMode = true;
  CMidTrack& t = *d.ctx.song.GetTrack(1);
  CMidNoteEvent on(true, 2, 70, 80);
  on.SetTime(10);
  on.AttachToTrack(t, false, 0);  // never released
  CMidMetaEvent lyric(CMidMetaEvent::kLyric, {'a', 'b', 0x19, 'c', 'd'});
  lyric.SetTime(20);
  lyric.InsertIntoTrack(t, true, false, 0, false, false, false);
  d.ctx.UpdateSongExtent();
  Bytes written = MidWriteMidiBytes(MidSaveType::Format1);
  Doc e;
  MidReadMidiBytes(written, "closed");
  ASSERT_NE(e.ctx.song.GetTrack(1), nullptr);
  const CMidTrack& back = *e.ctx.song.GetTrack(1);
  bool sawOff = false, sawLyric = false;
  for (EventPos p = back.Events().Head(); p; p = back.Events().NextOf(p)) {
    const CMidEvent* ev = back.Events().At(p);
    if (ev->IsNoteOff() && ev->GetKey() == 70) sawOff = true;
    if (const auto* m = MidCastToMetaEvent(ev); m && m->Type() == CMidMetaEvent::kLyric) {
      EXPECT_EQ(m->Text(), "ab");  // first pass, first syllable
      sawLyric = true;
    }
  }
  EXPECT_TRUE(sawOff);
  EXPECT_TRUE(sawLyric);
}

TEST(MidiFile, DamagedFilesGiveClearErrorsOrReadWhatIsThere) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool throws;
    std::vector<std::uint32_t> times;  // of the events read
  };
  const Bytes eot = {0, 0xFF, 0x2F, 0};
  Bytes mthd8 = Smf(1, {eot});
  mthd8[7] = 8;  // a longer header: its extra bytes are skipped
  mthd8.insert(mthd8.begin() + 14, {0, 0});
  Bytes foreign = Smf(1, {eot});
  Bytes junk = {'J', 'U', 'N', 'K', 0, 0, 0, 3, 1, 2, 3};
  foreign.insert(foreign.begin() + 14, junk.begin(), junk.end());
  Bytes cut = Smf(1, {{0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0}});
  cut.resize(cut.size() - 5);
  Case cases[] = {
      {"empty", {}, true, {}},
      {"not MIDI", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, true, {}},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 1}, true, {}},
      {"header size beyond the file", {'M', 'T', 'h', 'd', 0x7F, 0, 0, 0, 0, 1, 0, 1, 0, 96}, true, {}},
      {"header size 8", mthd8, false, {}},
      {"unknown chunk skipped", foreign, false, {}},
      {"truncated number", Smf(1, {{0x81, 0x80}}), false, {}},
      {"five-byte number", Smf(1, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}}), false, {}},
      {"huge sysex length", Smf(1, {{0, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1, 2}}), false, {}},
      {"sysex packet longer than its chunk", Smf(1, {{0, 0xC0, 5, 7, 0xF7, 0x7F, 1, 2}}), false, {0}},
      {"meta longer than its chunk", Smf(1, {{0, 0xFF, 0x01, 0x7F, 'a'}}), false, {}},
      // The lone bytes 0x40 and 0 are read again as delta times: the program change lands at 64.
      {"lone data bytes", Smf(1, {{0, 0x40, 0, 0xC0, 7}}), false, {64}},
      {"lone data byte after a delta", Smf(1, {{0x10, 0x20, 0xC0, 7, 0x08, 0xC0, 8}}), false, {48, 56}},
      {"missing end of track then a track", Smf(1, {{0, 0xC0, 5}, {5, 0xC1, 6}}), false, {0, 5}},
      // The note-on whose note-off is cut off lasts a sixteenth note.
      {"file cut inside a track", cut, false, {0, 24}},
  };
  for (const Case& c : cases) {
    Doc d;
    if (c.throws) {
      try {
        MidReadMidiBytes(c.bytes, "broken.mid");
        ADD_FAILURE() << c.name;
      } catch (const MidFileError& e) {
        EXPECT_NE(std::string(e.what()).find("broken.mid"), std::string::npos) << c.name << ": " << e.what();
      }
      EXPECT_EQ(d.ctx.song.CountTracks(), 0) << c.name;
      continue;
    }
    ASSERT_NO_THROW(MidReadMidiBytes(c.bytes, "broken.mid")) << c.name;
    std::vector<std::uint32_t> times;
    for (const std::string& line : Listing(d.ctx.song, false))
      times.push_back(static_cast<std::uint32_t>(std::stoul(line)));
    EXPECT_EQ(times, c.times) << c.name;
    EXPECT_NO_THROW(MidWriteMidiBytes(MidSaveType::Format1)) << c.name;
  }
}

// A file that ends before its chunks do is opened as far as it goes, and the
// reader says so; a whole file, even one without its end-of-track marks, says nothing.
TEST(MidiFile, AFileCutShortIsReadAsFarAsItGoesAndSaysWhereItEnds) {
  const Bytes eot = {0, 0xFF, 0x2F, 0};
  const Bytes notes = {0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  Bytes insideSecond = Smf(1, {eot, notes});
  insideSecond.resize(insideSecond.size() - 5);  // into the note-off's data
  Bytes atChunkBoundary = Smf(1, {notes, eot});
  atChunkBoundary.resize(atChunkBoundary.size() - 12);  // the second track's whole chunk
  const Bytes whole = Smf(1, {notes});
  Bytes riffCut = {
      'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', static_cast<std::uint8_t>(whole.size()),
      0,   0,   0};
  riffCut.insert(riffCut.end(), whole.begin(), whole.end());
  riffCut[4] = static_cast<std::uint8_t>(riffCut.size() - 8);
  riffCut.resize(riffCut.size() - 3);
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;  // nothing for a whole file
    std::vector<std::uint32_t> times;
  } cases[] = {
      {"whole", whole, nullptr, {0, 96}},
      {"whole without end of track", Smf(1, {{0, 0xC0, 5}}), nullptr, {0}},
      {"cut inside the second track", insideSecond, "track 2", {0, 24}},
      {"cut between tracks", atChunkBoundary, "1 of the 2 tracks", {0, 96}},
      {"RIFF data cut short", riffCut, "track 1", {0, 96}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    std::string said;
    ASSERT_NO_THROW(said = MidReadMidiBytes(c.bytes, "cut.mid"));
    std::vector<std::uint32_t> times;
    for (const std::string& line : Listing(d.ctx.song, false))
      times.push_back(static_cast<std::uint32_t>(std::stoul(line)));
    EXPECT_EQ(times, c.times);
    if (!c.says) {
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_NE(said.find("cut.mid"), std::string::npos) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

TEST(MidiFile, TheSnapKeepsItsNoteValueAtTheFilesResolution) {
  const Bytes eot = {0, 0xFF, 0x2F, 0};
  // A 1/16 note: 24 ticks at 96 a quarter.
  const struct {
    std::uint16_t division;
    std::uint32_t snap;
  } cases[] = {{96, 24}, {480, 120}, {960, 240}, {1, 1}, {0, 24}, {0xE728, 24}};
  for (const auto& c : cases) {
    Doc d;
    d.ctx.snap = 7;
    MidReadMidiBytes(Smf(1, {eot}, c.division), "snap.mid");
    EXPECT_EQ(d.ctx.snap, c.snap) << c.division;
  }
}

// A key struck again while it sounds: both notes stay, paired or raw, each
// note-off ending the latest note still sounding.
TEST(MidiFile, AKeyStruckAgainWhileItSoundsKeepsBothNotes) {
  const Bytes track = {0, 0x90, 60, 100, 0x30, 0x90, 60, 90, 0x30, 0x80, 60, 0, 0x30, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    Doc d;
    d.ctx.rawEventMode = raw;
    MidReadMidiBytes(Smf(0, {track}), "twice.mid");
    EXPECT_EQ(Listing(d.ctx.song), (std::vector<std::string>{"0 0 144 0 60 d100", "0 48 144 0 60 d90",
                                                             "0 96 128 0 60 d0", "0 144 128 0 60 d0"}));
    const CMidTrack& t = *d.ctx.song.GetTrack(0);
    const CMidEvent* first = t.Events().At(t.Events().Head());
    EXPECT_EQ(first->GetDuration(), 144u);
    EXPECT_EQ(t.Events().At(t.Events().NextOf(t.Events().Head()))->GetDuration(), 48u);
  }
}

TEST(MidiFile, EachNoteOffEndsTheNoteOfItsOwnKeyAndChannel) {
  // One key on two channels, a neighbour key between, a note-on of velocity 0
  // as a note-off, and the key played again after it ended.
  const Bytes track = {0,  0x90, 60,   100,  // ch 0 key 60 on at 0
                       0,  0x91, 60,   100,  // ch 1 key 60 on at 0
                       10, 0x90, 62,   100,  // ch 0 key 62 on at 10
                       10, 0x81, 60,   0,    // ch 1 key 60 off at 20
                       10, 0x90, 60,   0,    // ch 0 key 60 off at 30
                       10, 0x80, 62,   0,    // ch 0 key 62 off at 40
                       10, 0x90, 60,   100,  // ch 0 key 60 on at 50
                       10, 0x80, 60,   0,    // ch 0 key 60 off at 60
                       0,  0xFF, 0x2F, 0};
  Doc d;
  MidReadMidiBytes(Smf(1, {track}), "pairs.mid");
  std::vector<std::string> notes;
  const CMidTrack& t = *d.ctx.song.GetTrack(d.ctx.song.GetFirstTrackIndex());
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
    const CMidEvent& e = *t.Events().At(p);
    const CMidEvent* end = e.GetEndPartner();
    if (!end) continue;
    notes.push_back(std::to_string(e.GetChannel()) + ":" + std::to_string(e.GetKey()) + " " +
                    std::to_string(e.GetAbsoluteTime()) + "-" + std::to_string(end->GetAbsoluteTime()));
    EXPECT_EQ(end->GetStartPartner(), &e);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{"0:60 0-30", "1:60 0-20", "0:62 10-40", "0:60 50-60"}));
}

// In raw event mode nothing is dropped: a note-off ends the latest note-on
// of its key and channel still open, one without any stays alone, and so
// does a note-on never ended.
TEST(MidiFile, RawEventsPairEachNoteOffWithTheLatestOpenNoteOn) {
  const Bytes track = {0,  0x80, 60,   0,    // 0: ch 0 key 60 off, nothing open
                       0,  0x90, 60,   100,  // 0: A on
                       10, 0x91, 60,   100,  // 10: ch 1 key 60 on
                       0,  0x90, 60,   90,   // 10: B on, the same key again
                       0,  0xC0, 5,          // 10: a program change between
                       10, 0x80, 60,   0,    // 20: ends B
                       10, 0x90, 60,   0,    // 30: ends A (velocity 0)
                       0,  0x81, 60,   0,    // 30: ends ch 1
                       10, 0x80, 60,   0,    // 40: nothing open
                       10, 0x90, 60,   70,   // 50: never ended
                       0,  0xFF, 0x2F, 0};
  Doc d;
  d.ctx.rawEventMode = true;
  MidReadMidiBytes(Smf(1, {track}), "raw.mid");
  std::vector<std::string> events;
  const CMidTrack& t = *d.ctx.song.GetTrack(d.ctx.song.GetFirstTrackIndex());
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
    const CMidEvent& e = *t.Events().At(p);
    if (!e.IsNote()) continue;
    const CMidEvent* partner = e.GetPartner();
    events.push_back(
        std::to_string(e.GetAbsoluteTime()) + (e.IsNoteOn() ? " on " : " off ") + std::to_string(e.GetChannel()) + ":" +
        std::to_string(e.GetVelocity()) + " -> " +
        (partner ? std::to_string(partner->GetAbsoluteTime()) + ":" + std::to_string(partner->GetVelocity()) : "none"));
    if (partner) {
      EXPECT_EQ(partner->GetPartner(), &e);
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"0 off 0:0 -> none", "0 on 0:100 -> 30:0", "10 on 1:100 -> 30:0",
                                              "10 on 0:90 -> 20:0", "20 off 0:0 -> 10:90", "30 off 0:0 -> 0:100",
                                              "30 off 1:0 -> 10:100", "40 off 0:0 -> none", "50 on 0:70 -> none"}));
}

// Each note-on read counts once for its channel, in the track and in the
// song; a note dropped by pairing counts no more.
TEST(MidiFile, ReadingCountsTheNoteOnsOfEachChannel) {
  const Bytes track = {0,  0x90, 60,   100,  // 0: ch 0 key 60
                       10, 0x80, 60,   0,    // 10
                       0,  0x91, 62,   100,  // 10: ch 1 key 62
                       5,  0x81, 62,   0,    // 15
                       5,  0x90, 60,   100,  // 20: ch 0 key 60 again
                       10, 0x80, 60,   0,    // 30
                       0,  0x90, 64,   100,  // 30: ch 0 key 64
                       5,  0x80, 64,   0,    // 35
                       5,  0x91, 62,   100,  // 40: ch 1 key 62 again
                       5,  0x81, 62,   0,    // 45
                       5,  0x80, 60,   0,    // 50: no key 60 sounding
                       0,  0xFF, 0x2F, 0};
  // Every note stays; pairing drops only the stray note-off.
  for (const bool raw : {true, false}) {
    SCOPED_TRACE(raw);
    Doc d;
    d.ctx.rawEventMode = raw;
    MidReadMidiBytes(Smf(1, {track}), "uses.mid");
    const CMidTrack& t = *d.ctx.song.GetTrack(d.ctx.song.GetFirstTrackIndex());
    const std::uint32_t channel0 = 3;
    EXPECT_EQ(t.CountChannelNotes(0, true), channel0);
    EXPECT_EQ(t.CountChannelNotes(1, true), 2u);
    EXPECT_EQ(t.ChannelUseMask(), 3u);
    EXPECT_EQ(d.ctx.song.channelNotes[0], channel0);
    EXPECT_EQ(d.ctx.song.channelNotes[1], 2u);
    EXPECT_EQ(d.ctx.song.channelMask & 0xFFFF, 3u);
    EXPECT_EQ(t.EventCount(), raw ? 12u : 11u);  // with the end of the track
  }
}

// A track's chain is sized once, to the events the track makes: each kind
// of event counted as the reader makes it, repeated past the chain's first
// size.
TEST(MidiFile, ATracksChainIsSizedToItsEventsAtOnce) {
  struct Case {
    const char* what;
    Bytes pattern;
    std::uint16_t raw, paired;  // events made of the pattern
  };
  const Case cases[] = {
      {"notes with running status", {0, 0x90, 60, 100, 5, 60, 0}, 2, 2},
      {"one data byte", {0, 0xC1, 5, 0, 0xD1, 40}, 2, 2},
      {"a system exclusive and an escape", {0, 0xF0, 2, 1, 0xF7, 0, 0xF7, 1, 0}, 2, 2},
      {"a meta event", {0, 0xFF, 0x01, 2, 'h', 'i'}, 1, 1},
      {"system common, 0xF4 made nothing", {0, 0xF2, 1, 2, 0, 0xF3, 4, 0, 0xF4, 0, 0xF8}, 3, 3},
      {"a status byte where data belongs", {0, 0xB0, 7, 0x90, 60, 0, 0, 0x90, 60, 1}, 2, 2},
      // Paired, each note-on gets a note-off, and a note-off that ends nothing is dropped.
      {"note-ons without note-offs", {0, 0x99, 36, 100}, 1, 2},
      {"note-offs without note-ons", {0, 0x80, 60, 0, 0, 0xC0, 1}, 2, 1},
  };
  constexpr int kRepeats = 1100;  // past the size a chain starts with
  for (const Case& c : cases) {
    for (const bool raw : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (raw ? ", raw events" : ", paired notes"));
      Bytes track;
      for (int i = 0; i < kRepeats; ++i) track.insert(track.end(), c.pattern.begin(), c.pattern.end());
      track.insert(track.end(), {0, 0xFF, 0x2F, 0});
      Doc d;
      d.ctx.rawEventMode = raw;
      MidReadMidiBytes(Smf(1, {track}), "sized.mid");
      const CMidTrack& t = *d.ctx.song.GetTrack(d.ctx.song.GetFirstTrackIndex());
      EXPECT_EQ(t.EventCount(), std::size_t{kRepeats} * (raw ? c.raw : c.paired) + 1);
      // Position 0 and the last entry stay unused.
      EXPECT_EQ(t.Events().Capacity(), t.EventCount() + 2);
    }
  }
}

TEST(MidiFile, AFileIsJudgedByItsHeadBeforeItIsRead) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv-midi-head-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  constexpr std::uint64_t kGigabyte = 1u << 30;
  const Bytes song = Smf(1, {{0, 0xC0, 5, 0, 0xFF, 0x2F, 0}});
  Bytes rmid = {
      'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', static_cast<std::uint8_t>(song.size()),
      0,   0,   0};
  rmid.insert(rmid.end(), song.begin(), song.end());
  rmid[4] = static_cast<std::uint8_t>(rmid.size() - 8);
  Bytes wave = rmid;
  std::copy_n("WAVE", 4, wave.begin() + 8);
  const struct {
    const char* name;
    Bytes head;
    std::uint64_t size;
    bool opens;
  } cases[] = {
      {"a sparse gigabyte of something else", {'J', 'U', 'N', 'K', 0, 0, 0, 6}, kGigabyte, false},
      {"a sparse gigabyte behind a MIDI header", song, kGigabyte, false},
      {"a header longer than the file", {'M', 'T', 'h', 'd', 0x10, 0, 0, 0, 0, 1, 0, 1, 0, 96}, 64, false},
      {"RIFF of another form", wave, wave.size(), false},
      // The RIFF length ends the file: what follows it is not read.
      {"RIFF MIDI before a sparse gigabyte", rmid, kGigabyte, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / "song.mid";
    testing::MakeSparseFile(path, c.head, c.size);
    Doc d;
    const std::uint64_t before = testing::BytesReadSoFar();
    if (c.opens) {
      EXPECT_NO_THROW(MidReadMidiFile(path));
      EXPECT_EQ(Listing(d.ctx.song), (std::vector<std::string>{"0 0 192 0 0 d0"}));
    } else {
      EXPECT_THROW(MidReadMidiFile(path), MidFileError);
    }
    EXPECT_LT(testing::BytesReadSoFar() - before, 1u << 20);
  }
  std::filesystem::remove_all(dir);
}

// A file opened from the disk, a chunk at a time, gives the song and the
// answer its bytes give in memory: whole, with a chunk of another kind
// between the tracks, cut inside a chunk or its header, holding fewer tracks
// than its header names, or a chunk claiming more bytes than the file holds.
TEST(MidiFile, AFileOnDiskOpensAsItsBytesDo) {
  const Bytes first = {0, 0xFF, 0x03, 1, 'A', 0, 0xC0, 5, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  const Bytes second = {0, 0x91, 64, 90, 48, 64, 0, 0, 0xB1, 7, 100, 0, 0xFF, 0x2F, 0};
  const Bytes whole = Smf(1, {first, second});
  const std::size_t secondAt = 14 + 8 + first.size();  // after the header chunk and the first track
  Bytes other = whole;
  const Bytes unknown = {'X', 'y', 'z', 'w', 0, 0, 0, 3, 1, 2, 3};
  other.insert(other.begin() + static_cast<std::ptrdiff_t>(secondAt), unknown.begin(), unknown.end());
  Bytes claims = whole;
  claims[secondAt + 6] = 0x7F;  // the second track claims about 32 KB more than are there
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"whole", whole},
      {"a chunk of another kind between the tracks", other},
      {"cut inside the second track", Bytes(whole.begin(), whole.end() - 6)},
      {"cut inside the second track's header", Bytes(whole.begin(), whole.end() - second.size() - 3)},
      {"fewer tracks than the header names", Bytes(whole.begin(), whole.end() - second.size() - 8)},
      {"a chunk claiming more than the file holds", claims},
  };
  const auto dir = test::MakeTempDir("ondisk");
  const auto path = dir / "song.mid";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFileAtomic(path, c.file.data(), c.file.size());
    Doc fromBytes;
    const std::string said = MidReadMidiBytes(c.file, path.string());
    const std::vector<std::string> song = Listing(fromBytes.ctx.song);
    Doc fromDisk;
    EXPECT_EQ(MidReadMidiFile(path), said);
    EXPECT_EQ(Listing(fromDisk.ctx.song), song);
    EXPECT_EQ(fromDisk.ctx.song.fileTrackCount, fromBytes.ctx.song.fileTrackCount);
    EXPECT_FALSE(song.empty());
  }
  std::filesystem::remove_all(dir);
}

// A saved file holds the same bytes as the song written to memory, in every
// save type, and a song that cannot be written leaves the old file as it was
// and nothing else in its folder.
TEST(MidiFile, SavedFileMatchesTheWrittenBytes) {
  Doc d;
  MidReadMidiFile(std::string(QV_TEST_DATA_DIR) + "/lilypond_two_staves.mid");
  ASSERT_GT(d.ctx.song.CountTracks(), 1);
  const auto dir = test::MakeTempDir("saved");
  const auto path = dir / "song.mid";
  for (MidSaveType type :
       {MidSaveType::Format0, MidSaveType::Format1, MidSaveType::RiffFormat0, MidSaveType::RiffFormat1}) {
    SCOPED_TRACE(static_cast<int>(type));
    const Bytes bytes = MidWriteMidiBytes(type);
    MidWriteMidiFile(path, type);
    EXPECT_EQ(ReadWholeFile(path), bytes);
  }
  const Bytes kept = ReadWholeFile(path);
  // An event further from the one before than a delta time can say.
  CMidTrack& last = *d.ctx.song.GetTrack(d.ctx.song.GetLastTrackIndex());
  CMidMetaEvent far(CMidMetaEvent::kText, {'x'});
  far.SetTime(0x20000000);
  ASSERT_TRUE(far.AttachToTrack(last, false, kNoPosition));
  for (MidSaveType type : {MidSaveType::Format1, MidSaveType::RiffFormat1}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_THROW(MidWriteMidiFile(path, type), MidFileError);
    EXPECT_EQ(ReadWholeFile(path), kept);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  }
  std::filesystem::remove_all(dir);
}

TEST(MidiFile, SavingKeepsTheOldFileWhenWritingFails) {
  Doc d;
  MidReadMidiFile(std::string(QV_TEST_DATA_DIR) + "/lilypond_lyrics.mid");
  EXPECT_THROW(MidWriteMidiFile("/nonexistent-folder/x.mid", MidSaveType::Format1), MidFileError);
  EXPECT_THROW(MidReadMidiFile("/nonexistent-folder/x.mid"), MidFileError);

  // Every failure says what failed and why.
  const auto dir = test::MakeTempDir("why");
  const auto plain = dir / "plain.mid", readOnly = dir / "kept.mid";
  MidWriteMidiFile(plain, MidSaveType::Format1);
  MidWriteMidiFile(readOnly, MidSaveType::Format1);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    std::filesystem::path path;
    std::string says;
  } saves[] = {
      {plain / "x.mid", std::strerror(ENOTDIR)},
      {readOnly, "The file \"" + readOnly.string() + "\" is read-only."},
  };
  for (const Case& c : saves) {
    try {
      MidWriteMidiFile(c.path, MidSaveType::Format1);
      ADD_FAILURE() << c.path;
    } catch (const MidFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  try {
    MidReadMidiFile(dir / "missing.mid");
    ADD_FAILURE() << "missing file read";
  } catch (const MidFileError& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qv::midi

namespace qv::midi {
namespace {

// Reads a written file into a fresh document and lists it.
std::vector<std::string> ReadBack(const Bytes& file) {
  Doc d;
  MidReadMidiBytes(file, "written");
  return Listing(d.ctx.song);
}

TEST(MidiFile, ConsoleSettingsAreWrittenWithoutStayingInTheSong) {
  Doc d;
  MidReadMidiBytes(Smf(1, {{0x00, 0xC0, 5, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}}), "in");
  auto& cs = d.ctx.channelSettings[0];
  cs.program = 40;
  cs.volume = 90;
  cs.pan = 20;
  cs.transposition = 2;
  cs.flags = MidChannelSettings::kProgramKept | MidChannelSettings::kVolumeKept;  // pan not kept
  d.ctx.channelSettings[1].flags = MidChannelSettings::kProgramKept;              // a channel without notes
  d.ctx.channelSettings[1].program = 7;
  const std::vector<std::string> before = Listing(d.ctx.song);
  const Bytes file = MidWriteMidiBytes(MidSaveType::Format1);
  EXPECT_EQ(ReadBack(file),
            (std::vector<std::string>{"0 0 176 0 0 d90", "0 0 192 0 0 d0", "0 0 144 0 62 d100", "0 96 128 0 62 d0"}));
  {
    Doc r;
    MidReadMidiBytes(file, "written");
    EXPECT_EQ(r.ctx.song.GetTrack(0)->GetProgramAt(0, 0), 40);
  }
  EXPECT_EQ(Listing(d.ctx.song), before);
  EXPECT_FALSE(d.ctx.modified);
  EXPECT_TRUE(d.ctx.song.Undo().IsEmpty());
}

TEST(MidiFile, PerformanceWritesHeaderMetasOnceAtTheStart) {
  auto name = [](const char* text) {
    Bytes b{0x00, 0xFF, 0x03, static_cast<std::uint8_t>(std::strlen(text))};
    b.insert(b.end(), text, text + std::strlen(text));
    return b;
  };
  Bytes track = name("Piano");
  for (auto& part : {name("Again"), Bytes{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, Bytes{0x00, 0xFF, 0x02, 1, 'c'},
                     Bytes{0x00, 0xFF, 0x01, 1, 't', 0x00, 0xFF, 0x2F, 0x00}})
    track.insert(track.end(), part.begin(), part.end());
  Doc d;
  MidReadMidiBytes(Smf(1, {track}), "in");
  const Bytes plain = MidWriteMidiBytes(MidSaveType::Format1);
  d.ctx.scoreLinked = true;
  const Bytes performance = MidWriteMidiBytes(MidSaveType::Format1);
  EXPECT_EQ(ReadBack(plain).size(), 6u);
  EXPECT_EQ(ReadBack(performance), (std::vector<std::string>{"0 0 255 16 0 m3:Piano", "0 0 144 0 60 d100",
                                                             "0 96 128 0 60 d0", "0 96 255 16 0 m1:t"}));
}

// A saved file holds the song as performed: repeats and jumps of the measure
// map and links marked "repeat the last measure" unrolled, a song without
// them in the order of its tracks.
TEST(MidiFile, ASavedFileHoldsTheSongInPerformanceOrder) {
  struct Case {
    const char* name;
    std::function<void(CMidDocContext&)> mark;
    std::vector<std::string> performed;  // value@tick of the controllers
  };
  auto measure = [](CMidDocContext& ctx, int i) -> CMidMeasure& { return *ctx.measureMap.GetAt(i); };
  auto link = [](CMidDocContext& ctx, std::uint32_t time, std::uint16_t flags) {
    CMidScoreNoteLink l;
    l.SetTime(time);
    l.SetScoreKey(0, 0, 0, 0);
    const EventPos id = l.InsertIntoTrack(*ctx.song.GetTrack(1), true, false, 0, false, false, false);
    MidCastToScoreNoteLink(ctx.song.GetTrack(1)->GetEventById(id))->SetLinkFlags(flags);
  };
  const std::vector<Case> cases = {
      {"plain", [](CMidDocContext&) {}, {"0@10", "1@394", "2@778", "3@1162"}},
      {"two-pass repeat",
       [&](CMidDocContext& ctx) {
         measure(ctx, 1).flags |= CMidMeasure::kRepeatFirst;
         measure(ctx, 1).passes = 2;
         measure(ctx, 2).flags |= CMidMeasure::kRepeatLast;
       },
       {"0@10", "1@394", "2@778", "1@1162", "2@1546", "3@1930"}},
      {"da capo",
       [&](CMidDocContext& ctx) {
         measure(ctx, 2).flags |= CMidMeasure::kFine;
         measure(ctx, 3).jumpTarget = CMidMeasure::kDaCapo;
         measure(ctx, 3).jumpThen = CMidMeasure::kFine;
       },
       {"0@10", "1@394", "2@778", "0@1162", "1@1546"}},
      {"marked link",
       [&](CMidDocContext& ctx) {
         link(ctx, 0, 0);
         link(ctx, 384, kLinkRepeatLastMeasure);
       },
       {"0@10", "0@394", "1@394", "2@778", "3@1162"}},
  };
  for (const Case& c : cases) {
    Doc d;
    d.ctx.journaling = false;
    d.ctx.song.InitNewSong();
    for (int m = 0; m < 4; ++m) {
      CMidControlEvent e(0, 7, m);
      e.SetTime(static_cast<std::uint32_t>(m * 384 + 10));
      e.InsertIntoTrack(*d.ctx.song.GetTrack(1), true, false, 0, false, false, false);
    }
    d.ctx.songLength = 4 * 384;
    d.ctx.UpdateSongExtent();
    c.mark(d.ctx);
    const Bytes written = MidWriteMidiBytes(MidSaveType::Format1);
    Doc r;
    MidReadMidiBytes(written, c.name);
    std::vector<std::string> performed;
    for (int i = r.ctx.song.GetFirstTrackIndex(); i != kNoTrack; i = r.ctx.song.GetNextTrackIndex(i)) {
      const CMidTrack& t = *r.ctx.song.GetTrack(i);
      for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
        if (const auto* cc = MidCastToControlEvent(t.Events().At(p)); cc && cc->Controller() == 7)
          performed.push_back(std::to_string(cc->Value()) + "@" + std::to_string(cc->GetAbsoluteTime()));
    }
    EXPECT_EQ(performed, c.performed) << c.name;
  }
}

}  // namespace
}  // namespace qv::midi

namespace qv::midi {
namespace {

// A note at tick, reached through deltas of at most 0x0FFFFFFF.
Bytes NoteAt(std::int64_t tick) {
  Bytes t;
  for (; tick > 0x0FFFFFFF; tick -= 0x0FFFFFFF) t.insert(t.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  for (int shift = 21; shift > 0; shift -= 7) t.push_back(static_cast<std::uint8_t>(0x80 | (tick >> shift & 0x7F)));
  t.insert(t.end(), {static_cast<std::uint8_t>(tick & 0x7F), 0x90, 60, 100, 0x10, 0x80, 60, 0, 0, 0xFF, 0x2F, 0});
  return t;
}

TEST(MidiFile, ASongBeyondTheMeasureLimitIsRefusedWhileLongRealSongsLoad) {
  struct Case {
    const char* name;
    std::uint16_t division;
    std::int64_t tick;
    bool loads;
  };
  const Case cases[] = {
      {"two hours at 120 a minute, 30000 a quarter", 30000, 2LL * 3600 * 2 * 30000, true},
      {"17,895 measures, 30000 a quarter", 30000, 0x7FFFFFF0 - 2 * 120000, true},
      {"near the end of the tick range, 96 a quarter", 96, 0x7FFFFFF0, false},
      {"near the end of the tick range, 1 a quarter", 1, 0x7FFFFFF0, false},
  };
  for (const Case& c : cases) {
    Doc d;
    const Bytes file = Smf(1, {{0, 0xFF, 0x2F, 0}, NoteAt(c.tick)}, c.division);
    if (c.loads) {
      ASSERT_NO_THROW(MidReadMidiBytes(file, "long.mid")) << c.name;
      // The map ends one or two measures beyond the last event.
      EXPECT_GT(d.ctx.measureMap.EndTick(), c.tick) << c.name;
      EXPECT_LE(d.ctx.measureMap.EndTick() - c.tick, 8 * c.division + 0x10) << c.name;
      continue;
    }
    try {
      MidReadMidiBytes(file, "long.mid");
      ADD_FAILURE() << c.name;
    } catch (const MidFileError& e) {
      EXPECT_NE(std::string(e.what()).find("long.mid"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("measures"), std::string::npos) << e.what();
    }
    EXPECT_EQ(d.ctx.song.CountTracks(), 0) << c.name;
    EXPECT_LE(d.ctx.measureMap.Count(), CMeasureMap::kMaxCount) << c.name;
  }
}

// ------------------------------------------------------------ round trips

// A random track: every kind of event, deltas from zero to the largest a
// file can hold, running status, lone data bytes, duplicate and unpaired
// notes, odd time signatures, and sometimes no end of track.
Bytes RandomTrack(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto varLen = [](Bytes& t, std::uint32_t v) {
    std::uint8_t buf[4];
    int n = 0;
    buf[n++] = v & 0x7F;
    while ((v >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
    while (n) t.push_back(buf[--n]);
  };
  Bytes t;
  const int events = pick(40);
  for (int i = 0; i < events; ++i) {
    switch (pick(8)) {
      case 0:
        varLen(t, 0x0FFFFFFF - static_cast<std::uint32_t>(pick(3)));
        break;
      case 1:
        varLen(t, static_cast<std::uint32_t>(pick(0x200000)));
        break;
      default:
        varLen(t, static_cast<std::uint32_t>(pick(200)));
        break;
    }
    const std::uint8_t ch = static_cast<std::uint8_t>(pick(3));
    const std::uint8_t key = static_cast<std::uint8_t>(60 + pick(3));
    switch (pick(13)) {
      case 0:
      case 1:
      case 2:
        t.insert(t.end(), {static_cast<std::uint8_t>(0x90 | ch), key, static_cast<std::uint8_t>(pick(2) * 100)});
        break;
      case 3:
      case 4:
        t.insert(t.end(), {static_cast<std::uint8_t>(0x80 | ch), key, 0});
        break;
      case 5:
        t.insert(t.end(), {key, static_cast<std::uint8_t>(pick(128))});
        break;  // running status, or a lone byte
      case 6:
        t.insert(t.end(), {static_cast<std::uint8_t>(0xB0 | ch), 7, static_cast<std::uint8_t>(pick(128))});
        break;
      case 7:
        t.insert(t.end(), {static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(pick(128))});
        break;
      case 8:
        t.insert(t.end(),
                 {0xFF, 0x58, 4, static_cast<std::uint8_t>(pick(20)), static_cast<std::uint8_t>(pick(12)), 24, 8});
        break;
      case 9:
        t.insert(t.end(),
                 {0xFF, 0x51, 3, static_cast<std::uint8_t>(pick(256)), 0, static_cast<std::uint8_t>(pick(256))});
        break;
      case 10:
        t.insert(t.end(), {static_cast<std::uint8_t>(pick(2) ? 0xF0 : 0xF7), 2, 1, 0xF7});
        break;
      case 11:
        t.insert(t.end(), {0xFF, 0x01, 2, 'h', 'i'});
        break;
      default: {
        // Lyrics: a syllable, an empty one ("_"), verses, nothing at all.
        const Bytes lyrics[] = {{'l', 'a'}, {'_'}, {'a', 0x19, 'b'}, {}, {0}};
        const Bytes& text = lyrics[pick(static_cast<int>(std::size(lyrics)))];
        t.insert(t.end(), {0xFF, 0x05, static_cast<std::uint8_t>(text.size())});
        t.insert(t.end(), text.begin(), text.end());
        break;
      }
    }
  }
  if (pick(4)) t.insert(t.end(), {static_cast<std::uint8_t>(pick(3)), 0xFF, 0x2F, 0});
  return t;
}

Bytes RandomFile(std::mt19937& rng) {
  const std::uint16_t divisions[] = {96, 1, 480, 0x7FFF, 0, 0xE728, 0xE250, 0x8000};
  const int tracks = 1 + static_cast<int>(rng() % 3);
  std::vector<Bytes> chunks;
  for (int i = 0; i < tracks; ++i) chunks.push_back(RandomTrack(rng));
  return Smf(static_cast<std::uint16_t>(rng() % 3), chunks, divisions[rng() % std::size(divisions)]);
}

// The listing of what a file written from the song holds: channel events on
// the channel their track maps them to, a lyric's first verse ("_" an empty
// syllable), and no lyric with an empty verse.
std::vector<std::string> WrittenListing(const CMidSong& song) {
  std::vector<std::string> out;
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    const CMidTrack& t = *song.GetTrack(i);
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
      const CMidEvent& e = *t.Events().At(p);
      if (e.IsEndOfTrack()) continue;
      const auto* c = dynamic_cast<const CMidChannelEvent*>(&e);
      const int channel = c && e.Kind() < 0xF0 ? c->GetChannelMapEntry() & 15 : e.GetChannel();
      std::string line = std::to_string(i) + " " + std::to_string(e.GetAbsoluteTime()) + " " +
                         std::to_string(e.Kind()) + " " + std::to_string(channel) + " " + std::to_string(e.GetKey());
      if (const auto* m = MidCastToMetaEvent(&e)) {
        Bytes text = m->Type() == CMidMetaEvent::kLyric ? m->GetLyricVerse(1) : m->Data();
        if (m->Type() == CMidMetaEvent::kLyric) {
          if (text.empty()) continue;
          if (text == Bytes{'_'}) text.clear();
        }
        line += " m" + std::to_string(m->Type()) + ":" + std::string(text.begin(), text.end());
      }
      if (c) line += " d" + std::to_string(c->Data2());
      out.push_back(line);
    }
  }
  return out;
}

// `after` is `before` with note-offs for the notes left hanging.
::testing::AssertionResult SameEventsWithHangingNotesClosed(const std::vector<std::string>& before,
                                                            const std::vector<std::string>& after) {
  std::size_t i = 0;
  for (const std::string& line : after) {
    if (i < before.size() && line == before[i]) {
      ++i;
      continue;
    }
    if (line.find(" 128 ") == std::string::npos || !line.ends_with(" d0"))
      return ::testing::AssertionFailure() << "unexpected after reading again: " << line;
  }
  if (i < before.size()) return ::testing::AssertionFailure() << "lost on the way: " << before[i];
  return ::testing::AssertionSuccess();
}

// Whatever the reader accepts is written in its matching type and read again
// to the same events; a file the writer could not write is refused on reading.
void ExpectRoundTrip(const Bytes& file, const std::string& name) {
  Doc a;
  try {
    MidReadMidiBytes(file, name);
  } catch (const MidFileError&) {
    return;
  }
  const auto before = WrittenListing(a.ctx.song);
  const std::int32_t length = a.ctx.songLength;
  Bytes written;
  try {
    written = MidWriteMidiBytes(MidMatchingSaveType());
  } catch (const MidFileError& e) {
    ADD_FAILURE() << name << ": read but not written: " << e.what();
    return;
  }
  Doc b;
  try {
    MidReadMidiBytes(written, name + " written");
  } catch (const MidFileError& e) {
    ADD_FAILURE() << name << ": written but not read again: " << e.what();
    return;
  }
  EXPECT_TRUE(SameEventsWithHangingNotesClosed(before, WrittenListing(b.ctx.song))) << name;
  EXPECT_EQ(b.ctx.songLength, length) << name;
}

TEST(MidiFile, EveryFileThatOpensIsSavedAndOpensAgainWithTheSameEvents) {
  std::mt19937 rng(20261212);
  for (int i = 0; i < 3000; ++i) ExpectRoundTrip(RandomFile(rng), "random " + std::to_string(i) + ".mid");
  for (const auto& entry : std::filesystem::directory_iterator(QV_MIDI_FUZZ_CORPUS)) {
    const Bytes original = ReadWholeFile(entry.path());
    ExpectRoundTrip(original, entry.path().filename().string());
    for (int i = 0; i < 300 && !original.empty(); ++i) {
      Bytes mutated = original;
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips)
        mutated[rng() % mutated.size()] = static_cast<std::uint8_t>(rng());
      ExpectRoundTrip(mutated, entry.path().filename().string() + " mutation " + std::to_string(i));
    }
  }
}

// ------------------------------------------------- open and save unchanged

// The events of each track of a Standard or RIFF MIDI file, read straight
// from its bytes: "tick status data..." in hex, running status decoded and a
// note-on of velocity 0 written as the note-off it is; the end of track only
// with withEnd.
std::vector<std::vector<std::string>> FileEvents(const Bytes& file, bool withEnd = false) {
  std::size_t at = 0;
  if (file.size() >= 20 && std::equal(file.begin(), file.begin() + 4, "RIFF")) at = 20;
  auto u32 = [&](std::size_t p) {
    return std::uint32_t{file[p]} << 24 | std::uint32_t{file[p + 1]} << 16 | std::uint32_t{file[p + 2]} << 8 |
           file[p + 3];
  };
  auto hex = [](int v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return std::string(buf);
  };
  std::vector<std::vector<std::string>> tracks;
  at += 8 + u32(at + 4);  // the header chunk
  while (at + 8 <= file.size()) {
    const std::size_t end = at + 8 + u32(at + 4);
    std::size_t p = at + 8;
    at = end;
    std::vector<std::string>& out = tracks.emplace_back();
    std::uint32_t tick = 0;
    int running = 0;
    auto varLen = [&] {
      std::uint32_t v = 0;
      while (file[p] & 0x80) v = v << 7 | (file[p++] & 0x7F);
      return v << 7 | file[p++];
    };
    while (p < end) {
      tick += varLen();
      int status = file[p] & 0x80 ? file[p++] : running;
      std::string line = std::to_string(tick) + " ";
      if (status == 0xFF) {
        const int type = file[p++];
        const std::uint32_t n = varLen();
        line += "FF " + hex(type);
        for (std::uint32_t i = 0; i < n; ++i) line += " " + hex(file[p++]);
        if (type == 0x2F) {
          if (withEnd) out.push_back(line);
          break;
        }
      } else if (status == 0xF0 || status == 0xF7) {
        const std::uint32_t n = varLen();
        line += hex(status);
        for (std::uint32_t i = 0; i < n; ++i) line += " " + hex(file[p++]);
      } else {
        running = status;
        const int d1 = file[p++];
        const int kind = status & 0xF0;
        const int d2 = kind == 0xC0 || kind == 0xD0 ? -1 : file[p++];
        if (kind == 0x90 && d2 == 0) status = 0x80 | (status & 15);
        line += hex(status) + " " + hex(d1) + (d2 < 0 ? "" : " " + hex(d2));
      }
      out.push_back(line);
    }
  }
  return tracks;
}

// lines without the first occurrence of each of gone.
std::vector<std::string> Without(std::vector<std::string> lines, const std::vector<std::string>& gone) {
  for (const std::string& g : gone)
    if (auto it = std::find(lines.begin(), lines.end(), g); it != lines.end()) lines.erase(it);
  return lines;
}

// Opening a file and saving it unchanged keeps every event of the original
// on its own channel, with or without paired notes; paired notes only give
// a note never ended a note-off (a sixteenth later, or where its key is
// struck again) and drop a note-off that ends nothing. Playback sends each
// event on the channel the file gives it.
TEST(MidiFile, OpenAndSaveUnchangedKeepsTheEventsOfTheOriginal) {
  const Bytes tempoTrack = {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x58, 4, 4, 2, 24, 8, 0, 0xFF, 0x2F, 0};
  // Piano hands on one channel.
  const Bytes right = {0, 0xFF, 0x03, 1, 'R', 0, 0xC0, 0, 0, 0x90, 72, 100, 96, 0x80, 72, 64, 0, 0xFF, 0x2F, 0};
  const Bytes left = {0, 0xFF, 0x03, 1, 'L', 0, 0xB0, 7, 90, 0, 0x90, 48, 80, 96, 0x80, 48, 64, 0, 0xFF, 0x2F, 0};
  // A drum kit on channel 10 split over two tracks, hats ended by note-ons of velocity 0.
  const Bytes kick = {0, 0x99, 36, 100, 48, 0x89, 36, 0, 0, 0x99, 38, 90, 48, 0x89, 38, 0, 0, 0xFF, 0x2F, 0};
  const Bytes hats = {0, 0x99, 42, 80, 24, 42, 0, 0, 42, 70, 24, 42, 0, 0, 0xFF, 0x2F, 0};
  // Hits without note-offs: key 36 at 0, 24, 30 and 96, key 38 at 12 and 60.
  const Bytes hits = {0,   0x99, 36, 100, 12, 38, 100, 12, 36,   100,  6, 36,
                      100, 30,   38, 100, 36, 36, 100, 0,  0xFF, 0x2F, 0};
  // Five notes of one key overlapping.
  const Bytes overlap = {0,  0x90, 60, 100, 10, 60, 90,   10, 0x80, 60, 0,  10, 60, 0,  10, 0x90, 60,   80,   5,
                         60, 70,   5,  60,  60, 10, 0x80, 60, 0,    10, 60, 0,  10, 60, 0,  0,    0xFF, 0x2F, 0};
  // Two notes of each of two keys, then one more note-off of each key.
  const Bytes stray = {0,  0x90, 60,   100,  20,  0x80, 60,   0,    0,  0x90, 62,   100,  20,   0x80, 62,
                       0,  0,    0x90, 60,   100, 20,   0x80, 60,   0,  0,    0x90, 62,   100,  20,   0x80,
                       62, 0,    0,    0x80, 60,  0,    0,    0x80, 62, 0,    0,    0xFF, 0x2F, 0};
  // Every kind of event on three channels, running status throughout.
  const Bytes kinds = {0,    0xFF, 0x01, 2,    'h',  'i', 0,    0xFF, 0x59, 2,  0xFE, 0,    0,    0xF0, 3,    0x7E,
                       0x09, 0xF7, 0,    0xC1, 5,    0,   0xB1, 7,    100,  0,  10,   30,   0,    0x91, 60,   100,
                       0,    64,   100,  10,   0xA1, 60,  50,   0,    0xD2, 40, 0,    0xE2, 0x00, 0x50, 10,   0x91,
                       60,   0,    0,    64,   0,    0,   0x93, 67,   90,   20, 67,   0,    0,    0xFF, 0x2F, 0};
  Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  const Bytes kindsFile = Smf(0, {kinds});
  riff[16] = static_cast<std::uint8_t>(kindsFile.size());
  riff.insert(riff.end(), kindsFile.begin(), kindsFile.end());
  if (kindsFile.size() % 2) riff.push_back(0);
  riff[4] = static_cast<std::uint8_t>(riff.size() - 8);

  const struct {
    const char* what;
    Bytes file;
    std::vector<std::string> pairedAdds, pairedDrops;  // of the last track
    std::vector<std::string> rawAdds;
  } cases[] = {
      {"piano hands sharing channel 1", Smf(1, {tempoTrack, right, left}), {}, {}, {}},
      {"a drum kit on channel 10 over two tracks", Smf(1, {tempoTrack, kick, hats}), {}, {}, {}},
      {"hits without note-offs",
       Smf(0, {hits}),
       {"24 89 24 00", "30 89 24 00", "54 89 24 00", "120 89 24 00", "36 89 26 00", "84 89 26 00"},
       {},
       {"96 89 26 00", "120 89 24 00"}},
      {"overlapping notes of one key", Smf(0, {overlap}), {}, {}, {}},
      {"note-offs that end nothing", Smf(1, {stray}), {}, {"80 80 3C 00", "80 80 3E 00"}, {}},
      {"every kind of event, RIFF", riff, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<std::vector<std::string>> original = FileEvents(c.file);
    for (const bool raw : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (raw ? ", raw events" : ", paired notes"));
      Doc d;
      d.ctx.rawEventMode = raw;
      MidReadMidiBytes(c.file, "original.mid");
      const CMidSong& song = d.ctx.song;
      for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i))
        for (EventPos p = song.GetTrack(i)->Events().Head(); p; p = song.GetTrack(i)->Events().NextOf(p)) {
          const CMidEvent& e = *song.GetTrack(i)->Events().At(p);
          if (e.Kind() >= 0x80 && e.Kind() < 0xF0) {
            EXPECT_EQ(e.GetPlayMessage() & 0xFF0000FFu, std::uint32_t{e.Kind()} | e.GetChannel()) << i;
          }
        }
      const MidSaveType type = MidMatchingSaveType();
      EXPECT_EQ(type == MidSaveType::RiffFormat0 || type == MidSaveType::RiffFormat1, c.file[0] == 'R');
      const std::vector<std::vector<std::string>> saved = FileEvents(MidWriteMidiBytes(type));
      ASSERT_EQ(saved.size(), original.size());
      for (std::size_t t = 0; t < saved.size(); ++t) {
        const bool last = t + 1 == saved.size();
        const std::vector<std::string> none;
        const auto& adds = !last ? none : raw ? c.rawAdds : c.pairedAdds;
        const auto& drops = !last || raw ? none : c.pairedDrops;
        EXPECT_EQ(Without(saved[t], adds), Without(original[t], drops)) << "track " << t;
        for (const std::string& a : adds)
          EXPECT_NE(std::find(saved[t].begin(), saved[t].end(), a), saved[t].end()) << a;
      }
    }
  }
}

// The tick of each track's end of track in a Standard MIDI File.
std::vector<std::uint32_t> TrackEnds(const Bytes& file) {
  std::vector<std::uint32_t> ends;
  for (const std::vector<std::string>& track : FileEvents(file, true))
    if (!track.empty() && track.back().ends_with("FF 2F")) ends.push_back(std::stoul(track.back()));
  return ends;
}

// A song keeps the length its file gives it, trailing silence and all, when
// it is saved: a looped or joined song depends on it. Only an event put past
// the end, or a note the reader ends there, moves it later.
TEST(MidiFile, SavingKeepsWhereEachTrackEnds) {
  // Tempo and metre at 0, the end of track 69,120 ticks later (0x84 0x9C 0x00).
  const Bytes tempo = {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0,    0xFF, 0x58, 4,
                       4, 2,    24,   8, 0x84, 0x9C, 0x00, 0xFF, 0x2F, 0};
  // A note ending at 1,560, then 840 ticks of silence (0x86 0x48).
  const Bytes tail = {0, 0x90, 60, 100, 0x8C, 0x18, 0x80, 60, 0, 0x86, 0x48, 0xFF, 0x2F, 0};
  // A note never ended, the end of track 10 ticks after it.
  const Bytes hanging = {0, 0x90, 60, 100, 10, 0xFF, 0x2F, 0};
  const struct {
    const char* what;
    Bytes file;
    std::int64_t addAt;  // an event put at this tick of the last track, or -1
    std::vector<std::uint32_t> ends;
    std::int32_t length;
  } cases[] = {
      {"a tempo track longer than its events", Smf(1, {tempo, tail}), -1, {69120, 2400}, 69120},
      {"trailing silence", Smf(0, {tail}), -1, {2400}, 2400},
      {"a note the reader ends past the end", Smf(0, {hanging}), -1, {24}, 24},
      {"an event put past the end", Smf(0, {tail}), 3000, {3000}, 3000},
      {"an event put before the end", Smf(0, {tail}), 2000, {2400}, 2400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Doc d;
    MidReadMidiBytes(c.file, "song.mid");
    CMidSong& song = d.ctx.song;
    if (c.addAt >= 0) {
      CMidControlEvent e(0, 7, 90);
      e.SetTime(static_cast<std::uint32_t>(c.addAt));
      ASSERT_TRUE(e.InsertIntoTrack(*song.GetTrack(song.GetLastTrackIndex()), true, true, 0, false, false, false));
    }
    const Bytes saved = MidWriteMidiBytes(MidMatchingSaveType());
    EXPECT_EQ(TrackEnds(saved), c.ends);
    Doc again;
    MidReadMidiBytes(saved, "song.mid");
    EXPECT_EQ(again.ctx.songLength, c.length);
    EXPECT_EQ(TrackEnds(MidWriteMidiBytes(MidMatchingSaveType())), c.ends);
  }
}

// A note still sounding when its track ends is ended on the channel and key
// it was written with, after the console moved its channel and transposed
// it, and it lasts a sixteenth note rather than nothing.
TEST(MidiFile, ANoteLeftSoundingEndsOnTheChannelAndKeyItWasWrittenWith) {
  const Bytes track = {0, 0xB0, 7, 100, 10, 0x90, 60, 100, 0, 0xFF, 0x2F, 0};
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    Doc d;
    d.ctx.rawEventMode = raw;
    MidReadMidiBytes(Smf(1, {track}), "hanging.mid");
    d.ctx.song.GetTrack(0)->SetChannelMap(0, 5);
    d.ctx.channelSettings[5].transposition = 2;
    const auto saved = FileEvents(MidWriteMidiBytes(MidSaveType::Format1));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (std::vector<std::string>{"0 B5 07 64", "10 95 3E 64", "34 85 3E 00"}));
  }
}

// With paired notes a note never ended stops where its key is struck again,
// before every event of that tick; a sixteenth note later when the key is
// struck after that, or only on another channel.
TEST(MidiFile, ANoteNeverEndedStopsBeforeTheTickItsKeyIsStruckAgain) {
  const struct {
    const char* what;
    Bytes track;
    std::vector<std::string> events;
  } cases[] = {
      {"struck again after other events of its tick",
       {0, 0x90, 60, 100, 10, 0xC0, 5, 0, 0x90, 62, 100, 0, 60, 90, 10, 0x80, 62, 0, 0, 60, 0, 0, 0xFF, 0x2F, 0},
       {"0 90 60 -> 10", "10 80 60 -> 0", "10 C0 5", "10 90 62 -> 20", "10 90 60 -> 20", "20 80 62 -> 10",
        "20 80 60 -> 10"}},
      {"struck again after a sixteenth",
       {0, 0x90, 60, 100, 30, 0x90, 60, 90, 10, 0x80, 60, 0, 0, 0xFF, 0x2F, 0},
       {"0 90 60 -> 24", "24 80 60 -> 0", "30 90 60 -> 40", "40 80 60 -> 30"}},
      {"struck again on another channel",
       {0, 0x90, 60, 100, 10, 0x91, 60, 90, 10, 0x81, 60, 0, 0, 0xFF, 0x2F, 0},
       {"0 90 60 -> 24", "10 91 60 -> 20", "20 81 60 -> 10", "24 80 60 -> 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Doc d;
    MidReadMidiBytes(Smf(1, {c.track}), "struck.mid");
    const CMidTrack& t = *d.ctx.song.GetTrack(d.ctx.song.GetFirstTrackIndex());
    std::vector<std::string> events;
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
      const CMidEvent& e = *t.Events().At(p);
      if (e.IsEndOfTrack()) continue;
      char line[64];
      const CMidEvent* partner = e.GetPartner();
      if (partner)
        std::snprintf(line, sizeof line, "%u %02X %d -> %u", e.GetAbsoluteTime(), e.Kind() | e.GetChannel(), e.GetKey(),
                      partner->GetAbsoluteTime());
      else
        std::snprintf(line, sizeof line, "%u %02X %d", e.GetAbsoluteTime(), e.Kind() | e.GetChannel(),
                      static_cast<const CMidChannelEvent&>(e).Data1());
      events.push_back(line);
    }
    EXPECT_EQ(events, c.events);
  }
}

// A system exclusive message sent in packets (an 0xF0 packet, then 0xF7
// packets, the last ending in 0xF7) and 0xF7 escapes of other bytes (a
// real-time start, a song position) open and save with their bytes exactly,
// around notes under running status; a packet survives copy and paste.
TEST(MidiFile, SysExPacketsAndEscapesOpenAndSaveWithTheirBytes) {
  const Bytes track = {0,    0xF0, 3,    0x43, 0x12, 0x00, 0,    0x90, 60, 100,  96,   0xF7, 4,  0x43, 0x12, 0x00, 0x07,
                       0,    62,   100,  96,   0xF7, 2,    0x01, 0xF7, 0,  0x80, 60,   0,    10, 0xF7, 1,    0xFA, 0,
                       0xF7, 3,    0xF2, 0x10, 0x00, 0,    0x80, 62,   0,  0,    0xF7, 0,    0,  0xFF, 0x2F, 0};
  const Bytes file = Smf(0, {track});
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw events" : "paired notes");
    Doc d;
    d.ctx.rawEventMode = raw;
    MidReadMidiBytes(file, "packets.mid");
    const CMidTrack& t = *d.ctx.song.GetTrack(0);
    EXPECT_EQ(t.EventCount(), 11u);
    EXPECT_EQ(FileEvents(MidWriteMidiBytes(MidSaveType::Format0)), FileEvents(file));
  }
  Doc d;
  MidReadMidiBytes(file, "packets.mid");
  CMidSong& song = d.ctx.song;
  CMidTrack& t = *song.GetTrack(0);
  CMidEvent* packet = nullptr;
  for (EventPos p = t.Events().Head(); p && !packet; p = t.Events().NextOf(p))
    if (t.Events().At(p)->Kind() == 0xF7) packet = t.Events().At(p);
  ASSERT_NE(packet, nullptr);
  packet->SetSelected(true, false, nullptr);
  const std::vector<std::uint8_t> bytes = static_cast<CMidSysExEvent*>(packet)->Data();
  ASSERT_EQ(MidCopyToClipboard(song, kNoTime), 1);
  ASSERT_EQ(MidPasteFromClipboard(song, 0, 1000, 0), 1);  // the block starts where it is pasted
  const CMidEvent* pasted = nullptr;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
    if (t.Events().At(p)->GetAbsoluteTime() == 1000 && !t.Events().At(p)->IsEndOfTrack()) pasted = t.Events().At(p);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->Kind(), 0xF7);
  EXPECT_EQ(static_cast<const CMidSysExEvent*>(pasted)->Data(), bytes);
}

// A chunk of n program changes under running status.
Bytes Programs(std::size_t n) {
  Bytes b(2 * n + 1, 0);
  b[1] = 0xC0;
  for (std::size_t i = 2; i < b.size(); i += 2) b[i] = 1;
  return b;
}

// A track holds at most 16,777,215 events (ids of 24 bits): one that would
// hold more, note-offs the reader adds counted, is refused with that limit
// named, not as a damaged file, before any of its events is made.
TEST(MidiFile, ATrackBeyondTheEventLimitIsRefusedByNameOfTheLimit) {
  constexpr std::size_t kMost = 16777215;
  Bytes hits = {0, 0x99, 36, 100};  // note-ons never ended: each gets a note-off
  hits.resize(4 + 3 * (kMost / 2), 0);
  for (std::size_t i = 4; i < hits.size(); i += 3) hits[i + 1] = 36, hits[i + 2] = 100;
  const struct {
    const char* what;
    Bytes track;
  } cases[] = {{"programs", Programs(kMost + 1)}, {"notes and the note-offs they need", hits}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Doc d;
    try {
      MidReadMidiBytes(Smf(1, {c.track}), "long.mid");
      ADD_FAILURE() << "read";
    } catch (const MidFileError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("long.mid"), std::string::npos) << what;
      EXPECT_NE(what.find("track 1 holds more than 16777215 events"), std::string::npos) << what;
      EXPECT_EQ(what.find("damaged"), std::string::npos) << what;
    }
  }
}

// Events past what 16-bit ids can name: a track of 70,000 notes and
// controllers opens with every event, its note-offs the reader adds go on
// past them, a note near its end is deleted and put back by undo, and the
// file saves event for event as it was.
TEST(MidiFile, ATrackOfMoreThan65535EventsOpensEditsAndSaves) {
  Bytes body;
  for (int i = 0; i < 17500; ++i) {
    const auto key = static_cast<std::uint8_t>(36 + i % 48), value = static_cast<std::uint8_t>(i % 128);
    body.insert(body.end(), {0, 0x90, key, 100, 0, 0xB0, 1, value, 24, 0x80, key, 64, 0, 0xB0, 7, value});
  }
  body.insert(body.end(), {0, 0xFF, 0x2F, 0});
  const Bytes file = Smf(0, {body});
  Doc d;
  ASSERT_NO_THROW(MidReadMidiBytes(file, "long.mid"));
  CMidSong& song = d.ctx.song;
  CMidTrack& t = *song.GetTrack(0);
  ASSERT_EQ(t.EventCount(), 70001u);
  EXPECT_EQ(FileEvents(MidWriteMidiBytes(MidSaveType::Format0)), FileEvents(file));

  CMidNoteEvent* last = nullptr;
  for (EventPos p = t.Events().Tail(); p && !last; p = t.Events().PrevOf(p))
    if (t.Events().At(p)->IsNoteOn()) last = static_cast<CMidNoteEvent*>(t.Events().At(p));
  ASSERT_NE(last, nullptr);
  const EventPos id = last->GetEventId();
  ASSERT_GT(id, 65535u);
  ASSERT_NE(last->GetPartner(), nullptr);
  EXPECT_GT(last->GetPartner()->GetEventId(), id);
  last->SetSelected(true, false, nullptr);
  ASSERT_NE(song.DeleteSelectedEvents(false), 0);
  EXPECT_EQ(t.EventCount(), 69999u);
  EXPECT_EQ(t.GetEventById(id), nullptr);
  ASSERT_EQ(song.Undo().ReplayLastGroup(&song.Redo()), 1);
  EXPECT_EQ(t.EventCount(), 70001u);
  ASSERT_NE(t.GetEventById(id), nullptr);
  EXPECT_TRUE(t.GetEventById(id)->IsNoteOn());
  EXPECT_EQ(FileEvents(MidWriteMidiBytes(MidSaveType::Format0)), FileEvents(file));

  // Notes without note-offs: the ones the reader adds take ids past 16 bits.
  Bytes hits;
  for (int i = 0; i < 40000; ++i) hits.insert(hits.end(), {0, 0x99, static_cast<std::uint8_t>(35 + i % 12), 100});
  Doc h;
  ASSERT_NO_THROW(MidReadMidiBytes(Smf(1, {hits}), "hits.mid"));
  EXPECT_EQ(h.ctx.song.GetTrack(0)->EventCount(), 80000u);
  EXPECT_EQ(h.ctx.song.GetTrack(0)->CountChannelNotes(9, true), 40000u);
}

// A track read from a file keeps the channel the file gives it through
// edits: its notes deleted and put back by undo, a note drawn again, the
// track removed and put back by undo; a track the user adds still takes a
// channel of its own for its first note.
TEST(MidiFile, ATrackKeepsTheFilesChannelThroughEditsAndUndo) {
  const Bytes right = {0, 0x90, 72, 100, 96, 0x80, 72, 64, 0, 0xFF, 0x2F, 0};
  const Bytes left = {0, 0x90, 48, 80, 96, 0x80, 48, 64, 0, 0xFF, 0x2F, 0};
  Doc d;
  MidReadMidiBytes(Smf(1, {right, left}), "hands.mid");
  CMidSong& song = d.ctx.song;
  auto selectAll = [&](int index) {
    CMidTrack& t = *song.GetTrack(index);
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
      if (!t.Events().At(p)->IsEndOfTrack()) t.Events().At(p)->SetSelected(true, false, nullptr);
  };
  selectAll(1);
  ASSERT_NE(song.DeleteSelectedEvents(false), 0);
  EXPECT_EQ(song.GetTrack(1)->ChannelUseMask(), 0u);
  ASSERT_EQ(song.Undo().ReplayLastGroup(&song.Redo()), 1);
  EXPECT_EQ(song.GetTrack(1)->ChannelUseMask(), 1u);
  EXPECT_EQ(song.GetTrack(1)->ChannelMap(0), 0);

  ASSERT_NE(song.RemoveTrack(1, false, true), kNoTrack);
  ASSERT_EQ(song.Undo().ReplayLastGroup(&song.Redo()), 1);
  ASSERT_NE(song.GetTrack(1), nullptr);
  EXPECT_EQ(song.GetTrack(1)->ChannelUseMask(), 1u);
  EXPECT_EQ(song.GetTrack(1)->ChannelMap(0), 0);
  EXPECT_EQ(FileEvents(MidWriteMidiBytes(MidSaveType::Format1)), FileEvents(Smf(1, {right, left})));

  const int added = song.AddTrack(true, 2, false, true);
  ASSERT_EQ(added, 2);
  CMidNoteEvent note(true, 0, 60, 100);
  note.SetTime(0);
  ASSERT_NE(note.InsertIntoTrack(*song.GetTrack(added), true, false, 0, false, false, false, 96), 0);
  EXPECT_NE(song.GetTrack(added)->ChannelMap(0), 0);
}

}  // namespace
}  // namespace qv::midi
