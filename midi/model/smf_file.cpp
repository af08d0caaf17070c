#include "midi/model/smf_file.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <optional>

#include "midi/model/event_merger.h"
#include "midi/model/event_pool.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_strings.h"
#include "midi/model/mid_time.h"
#include "platform/core/byte_order.h"
#include "platform/core/chunk_walker.h"
#include "platform/core/file.h"
#include "platform/core/resources.h"

namespace qv::midi {

namespace {

constexpr std::uint32_t kMaxVarLen = 0x0FFFFFFF;
constexpr std::uint8_t kFirstStatus = 0x80;  // kinds below are not MIDI messages
constexpr std::size_t kLeanEventBytes = 3;
constexpr std::size_t kEndOfTrackBytes = 4;

std::string Damaged(const std::string& name, const std::string& what) {
  return FormatResString(kStrDamagedFile, {name, what});
}

// Reading inside one chunk: never past its end.
class ChunkReader {
 public:
  ChunkReader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
  bool AtEnd() const { return m_pos >= m_n; }
  std::size_t Remaining() const { return m_n - m_pos; }
  bool Byte(std::uint8_t& b) {
    if (AtEnd()) return false;
    b = m_p[m_pos++];
    return true;
  }
  // At most four bytes; false when the chunk ends inside the number or the
  // number runs longer.
  bool VarLen(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!Byte(b)) return false;
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Bytes(std::size_t n, std::vector<std::uint8_t>& out) {
    if (n > Remaining()) return false;
    out.assign(m_p + m_pos, m_p + m_pos + n);
    m_pos += n;
    return true;
  }
  // The status of the event starting here: its own byte, or the running
  // status before a data byte (left to be read as data); 0 for a lone data
  // byte without a running status, which starts the next delta time. False
  // at the chunk's end.
  bool Status(std::uint8_t running, std::uint8_t& status) {
    if (!Byte(status)) return false;
    if (!(status & 0x80)) {
      Back();
      status = (running & 0x80) ? running : 0;
    }
    return true;
  }
  enum class Data { Read, Dropped, End };
  // The one or two data bytes of a channel status. A status byte where data
  // belongs drops the event; reading goes on from that byte.
  Data ChannelData(std::uint8_t status, std::uint8_t& d1, std::uint8_t& d2) {
    const std::uint8_t kind = status & 0xF0;
    d2 = 0;
    if (!Byte(d1)) return Data::End;
    if (d1 & 0x80) {
      Back();
      return Data::Dropped;
    }
    if (kind == 0xC0 || kind == 0xD0) return Data::Read;
    if (!Byte(d2)) return Data::End;
    if (d2 & 0x80) {
      Back();
      return Data::Dropped;
    }
    return Data::Read;
  }
  bool Skip(std::size_t n) {
    if (n > Remaining()) return false;
    m_pos += n;
    return true;
  }
  void Back() { --m_pos; }

 private:
  const std::uint8_t* m_p;
  std::size_t m_n;
  std::size_t m_pos = 0;
};

constexpr std::uint32_t kDefaultWholeNoteTicks = 384;
constexpr std::uint32_t kDefaultTickRate = 192;
constexpr std::uint32_t kDefaultSnap = 24;  // a 1/16 note at the default resolution
constexpr int kDefaultSmpteFps = 30;
constexpr int kDefaultTicksPerFrame = 192;
constexpr std::uint16_t kSmpteDivision = 0x8000;
constexpr std::size_t kMidiHeaderSize = 6;  // format, track count, division
constexpr std::int64_t kLastTick = 0x7FFFFFFE;
constexpr std::int32_t kEmptySongLength = 100000;
// A lyric without text is an empty syllable, "_" in the song.
constexpr std::uint8_t kEmptySyllable = '_';
// Larger files are not songs: refused before anything is read.
constexpr std::uintmax_t kMaxMidiFileSize = 64u << 20;

std::string NotMidi(const std::string& name) { return FormatResString(kStrNotMidiFile, {}) + ": " + name; }

// Whether the writer puts the event into a file; it leaves out empty lyrics.
bool Written(const CMidEvent& e) {
  if (e.IsEndOfTrack()) return false;
  const CMidMetaEvent* m = MidCastToMetaEvent(&e);
  return !(m && m->Type() == CMidMetaEvent::kLyric && m->GetLyricVerse(1).empty());
}

std::string BeyondTimeRange(const std::string& name, const CMidTrack& track, std::int64_t tick) {
  return Damaged(name, "track " + std::to_string(track.Index() + 1) + " has an event at tick " + std::to_string(tick) +
                           ", beyond the time range of a MIDI file");
}

// The track ends where its end of track says, trailing silence kept (a looped
// or joined song depends on it), and never before its last event nor further
// from the last event written than one delta time reaches.
void EndTrackAt(CMidDocContext& doc, CMidTrack& track, CMidEvent* endOfTrack, std::int64_t last,
                std::int64_t lastWritten) {
  if (endOfTrack) {
    last =
        std::max<std::int64_t>(last, std::min<std::int64_t>(endOfTrack->GetAbsoluteTime(), lastWritten + kMaxVarLen));
    endOfTrack->SetAbsoluteTime(static_cast<std::uint32_t>(last));
  }
  track.SetEndTime(static_cast<std::int32_t>(last));
  if (last > doc.songLength) doc.songLength = static_cast<std::int32_t>(last);
}

// Each track ends with its last event: the silence its end of track adds is
// given up when it alone makes the song longer than the measures it may hold.
void EndTracksAtTheirLastEvents(CMidDocContext& doc) {
  doc.songLength = 0;
  for (int i = doc.song.GetFirstTrackIndex(); i != kNoTrack; i = doc.song.GetNextTrackIndex(i)) {
    CMidTrack& track = *doc.song.GetTrack(i);
    auto& chain = track.Events();
    CMidEvent* tail = chain.Tail() ? chain.At(chain.Tail()) : nullptr;
    CMidEvent* endOfTrack = tail && tail->IsEndOfTrack() ? tail : nullptr;
    const EventPos lastPos = endOfTrack ? chain.PrevOf(chain.Tail()) : chain.Tail();
    const std::int64_t last = lastPos ? chain.At(lastPos)->GetAbsoluteTime() : 0;
    if (endOfTrack) endOfTrack->SetAbsoluteTime(static_cast<std::uint32_t>(last));
    track.SetEndTime(static_cast<std::int32_t>(last));
    doc.songLength = std::max(doc.songLength, static_cast<std::int32_t>(last));
  }
  if (doc.songLength == 0) doc.songLength = kEmptySongLength;
}

// After a track is read: no two of the events a file holds lie further apart
// than one delta time can say, so that a saved song always opens again.
void FinishTrack(CMidDocContext& doc, CMidTrack& track, const std::string& name) {
  auto& chain = track.Events();
  std::int64_t last = 0, lastWritten = 0;
  CMidEvent* endOfTrack = nullptr;
  for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
    CMidEvent* e = chain.At(p);
    if (e->IsEndOfTrack()) {
      endOfTrack = e;
      continue;
    }
    last = e->GetAbsoluteTime();
    if (!Written(*e)) continue;
    if (last - lastWritten > kMaxVarLen) throw MidFileError(BeyondTimeRange(name, track, last));
    lastWritten = last;
  }
  EndTrackAt(doc, track, endOfTrack, last, lastWritten);
}

// A track holds at most this many events.
constexpr std::uint32_t kMostEvents = EventChain::kMaxCapacity - 1;

// What FinishTrack finds, gathered while the events are read in order, so
// that a track needs no second walk when reading removed none of them.
struct TrackEnd {
  std::size_t attached = 0;
  std::int64_t last = 0;
  std::int64_t lastWritten = 0;
  std::int64_t firstBeyond = -1;  // the tick of the first event too far from the one before
  CMidEvent* endOfTrack = nullptr;

  void Add(std::int64_t tick, bool written) {
    ++attached;
    last = tick;
    if (!written) return;
    if (tick - lastWritten > kMaxVarLen && firstBeyond < 0) firstBeyond = tick;
    lastWritten = tick;
  }
};

// Puts an event made for the track at the end of its chain; deleted when
// the track can take no more.
template <class E>
EventPos PlaceAtTail(CMidTrack& track, E* e) {
  const EventPos pos = track.Events().Append(e);
  if (!pos) {
    delete e;
    return 0;
  }
  e->SetEventId(pos);
  e->SetTrackIndex(track.Index());
  return pos;
}

// PlaceAtTail and what attaching tells the track, as attaching a copy would.
template <class E>
EventPos AppendToTrack(CMidTrack& track, E* e) {
  const EventPos pos = PlaceAtTail(track, e);
  if (pos) e->OnAttachToTrack(track);
  return pos;
}

// The note-ons of each channel of a track, counted while reading and told
// to the track in one step per channel.
class ChannelUses {
 public:
  void NoteOn(int channel) { ++m_count[static_cast<std::size_t>(channel)]; }
  void Tell(CMidTrack& track) {
    for (int c = 0; c < 16; ++c) track.AddChannelUses(c, m_count[static_cast<std::size_t>(c)]);
    m_count = {};
  }

 private:
  std::array<std::uint32_t, 16> m_count{};
};

// The note-ons of a track still without a note-off, latest first for each
// key and channel: a note-off ends the latest, as the walk back through the
// track finds it. Each note-on also knows the next note-on of its key.
class OpenNotes {
 public:
  // Room for the ids of a chain of the given capacity, and for most tracks
  // at least (a reader of many short files keeps reusing the same memory);
  // more is made should an id lie beyond it.
  explicit OpenNotes(EventPos room) : m_below(std::max<std::size_t>(room, kLeastRoom)), m_nextStrike(m_below.size()) {}
  void Push(std::uint8_t key, int channel, EventPos id) {
    if (id >= m_below.size()) {
      m_below.resize(std::size_t{id} + 1 + m_below.size() / 2);
      m_nextStrike.resize(m_below.size());
    }
    const auto c = static_cast<std::size_t>(channel);
    m_below[id] = m_top[key][c];
    m_top[key][c] = id;
    m_nextStrike[id] = 0;
    if (const EventPos last = m_lastStrike[key][c]) m_nextStrike[last] = id;
    m_lastStrike[key][c] = id;
  }
  bool Any(std::uint8_t key, int channel) const { return m_top[key][static_cast<std::size_t>(channel)] != 0; }
  // The latest open note-on of key and channel, taken off; 0 for none.
  EventPos Pop(std::uint8_t key, int channel) {
    EventPos& top = m_top[key][static_cast<std::size_t>(channel)];
    const EventPos id = top;
    if (id) top = m_below[id];
    return id;
  }
  // f(key, channel, id, id of the next note-on of the key or 0) for every
  // note-on left open.
  template <class F>
  void ForEach(F&& f) const {
    for (std::size_t key = 0; key < 128; ++key)
      for (std::size_t c = 0; c < 16; ++c)
        for (EventPos id = m_top[key][c]; id; id = m_below[id])
          f(static_cast<std::uint8_t>(key), static_cast<int>(c), id, m_nextStrike[id]);
  }

 private:
  static constexpr std::size_t kLeastRoom = 32768;
  std::array<std::array<EventPos, 16>, 128> m_top{};
  std::array<std::array<EventPos, 16>, 128> m_lastStrike{};
  // By id, written when the id is pushed.
  std::vector<EventPos> m_below;
  std::vector<EventPos> m_nextStrike;
};

// onId is the id of a note-on this reader put into the track.
void Pair(CMidTrack& track, EventPos onId, CMidNoteEvent* off) {
  auto* on = static_cast<CMidNoteEvent*>(track.GetEventById(onId));
  on->SetPartner(off);
  off->SetPartner(on);
}

// The most events ReadTrack makes of a chunk: its walk over the bytes
// without making them, so that the track's chain is sized once and exactly.
std::uint32_t CountEvents(ChunkReader r, std::uint8_t running, bool pairing) {
  std::uint32_t n = 0;
  // Notes sounding by key and channel: with pairing a note-off that ends
  // none is dropped, and each note-on left sounding gets a note-off.
  std::array<std::array<std::uint32_t, 16>, 128> sounding{};
  for (;;) {
    std::uint32_t delta;
    std::uint8_t status;
    if (!r.VarLen(delta) || !r.Status(running, status)) break;
    if (!status) continue;
    if (status < 0xF0) {
      running = status;
      std::uint8_t d1, d2;
      const ChunkReader::Data data = r.ChannelData(status, d1, d2);
      if (data == ChunkReader::Data::End) break;
      if (data != ChunkReader::Data::Read) continue;
      if ((status & 0xE0) == 0x80) {
        std::uint32_t& open = sounding[d1][status & 15];
        if ((status & 0xF0) == 0x90 && d2 != 0) {
          ++open;
        } else if (open) {
          --open;
        } else if (pairing) {
          continue;
        }
      }
      ++n;
      continue;
    }
    std::uint32_t len = 0;
    std::uint8_t type = 0;
    if (status == 0xF0 || status == 0xF7) {
      if (!r.VarLen(len) || !r.Skip(len)) break;
    } else if (status == 0xFF) {
      if (!r.Byte(type) || (type & 0x80) || !r.VarLen(len) || !r.Skip(len)) break;
    } else if (status >= 0xF1 && status <= 0xF3) {
      std::uint8_t a, b;
      if (!r.Byte(a) || (status == 0xF2 && !r.Byte(b))) break;
    } else if (status == 0xF4 || status == 0xF5) {
      continue;
    }
    ++n;
    if (status == 0xFF && type == CMidMetaEvent::kEndOfTrack) break;
  }
  if (pairing)
    for (const auto& key : sounding)
      for (const std::uint32_t open : key) n += open;
  return n;
}

std::int64_t UnpairedNoteLength(const CMidDocContext& doc) { return MidUnpairedNoteLength(doc.wholeNoteTicks); }

// Pairing gives every note-on still open at the track's end a note-off: a
// sixteenth note later, or where its key is struck again when that comes
// sooner. The note-off goes before the events of its tick, so that it ends
// the note before the key sounds again.
void CloseOpenNotes(CMidDocContext& doc, CMidTrack& track, const OpenNotes& open) {
  auto& chain = track.Events();
  const std::int64_t length = UnpairedNoteLength(doc);
  open.ForEach([&](std::uint8_t key, int channel, EventPos id, EventPos next) {
    const std::int64_t start = chain.At(id)->GetAbsoluteTime();
    std::int64_t end = std::min(start + length, kLastTick);
    if (next) end = std::min<std::int64_t>(end, chain.At(next)->GetAbsoluteTime());
    EventPos before = chain.NextOf(id);
    while (before && !chain.At(before)->IsEndOfTrack() && chain.At(before)->GetAbsoluteTime() < end)
      before = chain.NextOf(before);
    auto* off = new CMidNoteEvent(false, channel, key, 0);
    off->SetTime(static_cast<std::uint32_t>(end));
    const EventPos pos = chain.InsertBefore(before, off);
    if (!pos) {
      delete off;
      return;
    }
    off->SetEventId(pos);
    off->SetTrackIndex(track.Index());
    Pair(track, id, off);
  });
}

void ReadTrack(CMidDocContext& doc, CMidTrack& track, ChunkReader r, std::uint8_t& running, const std::string& name) {
  // Every note-on is kept: a note-off ends the latest note of its key and
  // channel still sounding. With pairing a note-off that ends none is
  // dropped and a note never ended gets a note-off (CloseOpenNotes); raw
  // event mode keeps both alone.
  const bool pairing = !doc.rawEventMode;
  track.SetChannelsFromFile(true);
  auto& chain = track.Events();
  // A track of the file that the model cannot hold is refused before any
  // of its events is made, rather than read with events dropped. The file
  // is sound: the message says so.
  const std::uint32_t count = CountEvents(r, running, pairing);
  if (count > kMostEvents - chain.InUse())
    throw MidFileError(
        FormatResString(kStrTrackTooLong, {name, std::to_string(track.Index() + 1), std::to_string(kMostEvents)}));
  chain.Reserve(chain.InUse() + count);
  const bool fresh = chain.InUse() == 0;
  OpenNotes open(chain.Capacity());
  ChannelUses uses;
  TrackEnd end;
  std::int64_t now = 0;
  for (;;) {
    std::uint32_t delta;
    if (!r.VarLen(delta)) break;  // end of the chunk (or a broken number at its end)
    now = std::min<std::int64_t>(now + delta, kLastTick);
    std::uint8_t status;
    if (!r.Status(running, status)) break;
    if (!status) continue;
    if (status < 0xF0) {
      running = status;
      const std::uint8_t kind = status & 0xF0;
      std::uint8_t d1 = 0, d2 = 0;
      const ChunkReader::Data data = r.ChannelData(status, d1, d2);
      if (data == ChunkReader::Data::End) break;
      if (data == ChunkReader::Data::Dropped) continue;
      const int channel = status & 15;
      if ((status & 0xE0) == 0x80) {
        const bool on = kind == 0x90 && d2 != 0;
        if (!on && pairing && !open.Any(d1, channel)) continue;
        auto* n = new CMidNoteEvent(on, channel, d1, d2);
        n->SetTime(static_cast<std::uint32_t>(now));
        const EventPos pos = PlaceAtTail(track, n);
        if (!pos) continue;
        if (on) {
          uses.NoteOn(channel);
          open.Push(d1, channel, pos);
        } else if (const EventPos start = open.Pop(d1, channel)) {
          Pair(track, start, n);
        }
        end.Add(now, true);
        continue;
      }
      auto* ch = static_cast<CMidChannelEvent*>(MidCreateEventForStatus(status).release());
      ch->SetChannel(channel);
      ch->SetData1(d1);
      ch->SetData2(d2);
      ch->SetTime(static_cast<std::uint32_t>(now));
      if (AppendToTrack(track, ch)) end.Add(now, true);
      continue;
    }
    std::unique_ptr<CMidEvent> e;
    if (status == 0xF0 || status == 0xF7) {
      std::uint32_t len;
      std::vector<std::uint8_t> data;
      if (!r.VarLen(len) || !r.Bytes(len, data)) break;  // a length beyond the chunk ends the track
      auto sx = std::make_unique<CMidSysExEvent>(status);
      sx->SetData(std::move(data));
      e = std::move(sx);
    } else if (status == 0xFF) {
      std::uint8_t type;
      std::uint32_t len;
      std::vector<std::uint8_t> data;
      if (!r.Byte(type) || (type & 0x80) || !r.VarLen(len) || !r.Bytes(len, data)) break;
      if (type == CMidMetaEvent::kLyric) {
        while (!data.empty() && data.back() == 0) data.pop_back();
        if (data.empty()) data = {kEmptySyllable};  // the writer's form of "_"
      }
      e = std::make_unique<CMidMetaEvent>(type, std::move(data));
    } else if (status >= 0xF1 && status <= 0xF3) {
      auto sc = std::make_unique<CMidSystemCommonEvent>(status);
      std::uint8_t a = 0, b = 0;
      if (!r.Byte(a) || (status == 0xF2 && !r.Byte(b))) break;
      sc->SetData(a, b);
      e = std::move(sc);
    } else if (status == 0xF4 || status == 0xF5) {
      continue;
    } else {
      e = std::make_unique<CMidSystemEvent>(status);
    }
    e->SetTime(static_cast<std::uint32_t>(now));
    if (e->GetChannel() == kNoChannel) doc.song.channelMask |= 1u << 16;
    const bool endOfTrack = e->IsEndOfTrack();
    CMidEvent* added = e.release();
    if (const EventPos pos = AppendToTrack(track, added)) {
      if (added->IsMetaType(CMidMetaEvent::kTrackName)) track.SetNameEvent(pos);
      if (added->IsMetaType(CMidMetaEvent::kInstrument)) track.SetInstrumentEvent(pos);
      if (endOfTrack) {
        ++end.attached;
        end.endOfTrack = added;
      } else {
        end.Add(now, Written(*added));
      }
    }
    if (endOfTrack) break;
  }
  uses.Tell(track);
  if (pairing) CloseOpenNotes(doc, track, open);
  // Note-offs put in between, or a track read into events already there: the walk decides.
  if (!fresh || chain.InUse() != end.attached) return FinishTrack(doc, track, name);
  if (end.firstBeyond >= 0) throw MidFileError(BeyondTimeRange(name, track, end.firstBeyond));
  EndTrackAt(doc, track, end.endOfTrack, end.last, end.lastWritten);
}

// The Standard MIDI File itself: the "data" chunk of a RIFF "RMID" file, or
// the bytes as they are.
std::span<const std::uint8_t> UnwrapRiff(std::span<const std::uint8_t> bytes, const std::string& name, bool& riff) {
  riff = false;
  if (bytes.size() < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "RIFF")) return bytes;
  const std::optional<RiffForm> form = ReadRiffForm(bytes);
  if (!form) throw MidFileError(Damaged(name, "the RIFF header is cut short"));
  if (form->form != "RMID") throw MidFileError(NotMidi(name));
  const std::optional<Chunk> data = FindRiffChunk(form->chunks, "data");
  if (!data) throw MidFileError(NotMidi(name));
  riff = true;
  return data->body;  // a cut-off file is read as far as it goes
}

// What a file that ends early lacks, in the words of the damaged-file message;
// empty for a whole file.
std::string CutShortNote(const std::string& name, int cutTrack, int tracksRead, int tracksNamed) {
  if (cutTrack > 0)
    return Damaged(name, "it ends inside track " + std::to_string(cutTrack) + "; what comes before is opened");
  if (tracksRead < tracksNamed)
    return Damaged(name, "it holds " + std::to_string(tracksRead) + " of the " + std::to_string(tracksNamed) +
                             " tracks its header names");
  return {};
}

std::string ReadInto(CMidDocContext& doc, std::span<const std::uint8_t> bytes, const std::string& name) {
  bool riff = false;
  const std::span<const std::uint8_t> smf = UnwrapRiff(bytes, name, riff);
  ChunkWalker chunks(smf, ByteOrder::Big);
  const std::optional<Chunk> header = chunks.Next();
  if (!header || !header->Is("MThd")) throw MidFileError(NotMidi(name));
  if (header->declared < kMidiHeaderSize || header->CutShort())
    throw MidFileError(Damaged(name, "the header chunk is too short"));
  const std::uint8_t* p = header->body.data();
  const std::uint16_t format = GetU16BE(p);
  const std::uint16_t tracksNamed = GetU16BE(p + 2);
  const std::uint16_t division = GetU16BE(p + 4);
  if (format > 2) throw MidFileError(Damaged(name, "unknown format " + std::to_string(format)));

  doc.song.ClearSong();
  doc.measureMap.RemoveAll();  // nothing of the previous song's measures carries over
  doc.song.format = format;
  doc.song.riff = riff;
  doc.song.division = division;
  if (division & kSmpteDivision) {
    int fps = -static_cast<std::int8_t>(division >> 8);
    if (fps <= 0) fps = kDefaultSmpteFps;
    int perFrame = division & 0xFF;
    if (perFrame == 0) perFrame = kDefaultTicksPerFrame;
    doc.smpte = true;
    doc.smpteFps = fps;
    MidSetWholeNoteTicks(kDefaultWholeNoteTicks);
    MidSetTickRate(static_cast<std::uint32_t>(fps * perFrame));
  } else {
    const std::uint32_t whole = division ? 4u * division : kDefaultWholeNoteTicks;
    MidSetWholeNoteTicks(whole);
    // Until a tempo event says otherwise the file plays at the default
    // tempo, whatever its resolution.
    MidSetTickRate(static_cast<std::uint32_t>(std::uint64_t{kDefaultTickRate} * whole / kDefaultWholeNoteTicks));
  }
  // The snap keeps its note value at the file's resolution.
  doc.snap = std::max<std::uint32_t>(1, kDefaultSnap * doc.wholeNoteTicks / kDefaultWholeNoteTicks);
  const bool journaling = doc.journaling;
  doc.journaling = false;
  std::uint8_t running = 0;
  int index = 0;
  int cutTrack = 0;  // the track the file ends inside, counted from 1
  while (const std::optional<Chunk> chunk = chunks.Next()) {
    if (!chunk->Is("MTrk")) continue;  // unknown chunks are skipped
    if (index >= kNoTrack) break;
    doc.song.AddTrack(false, index, false, false);
    // A cut-off last chunk is read as far as it goes.
    ReadTrack(doc, *doc.song.GetTrack(index), ChunkReader(chunk->body.data(), chunk->body.size()), running, name);
    ++index;
    if (chunk->CutShort()) cutTrack = index;
  }
  doc.song.fileTrackCount = static_cast<std::uint16_t>(index);
  doc.journaling = journaling;
  if (doc.songLength == 0) doc.songLength = kEmptySongLength;
  doc.song.Undo().Clear();
  doc.song.Redo().Clear();
  doc.modified = false;
  doc.UpdateSongExtent();
  const auto beyondMeasures = [&] {
    return doc.measureMap.Count() >= CMeasureMap::kMaxCount && doc.measureMap.EndTick() <= doc.songLength;
  };
  if (beyondMeasures()) {
    EndTracksAtTheirLastEvents(doc);
    doc.UpdateSongExtent();
  }
  if (beyondMeasures()) {
    doc.measureMap.RemoveAll();
    throw MidFileError(Damaged(name, "the song is longer than " + std::to_string(CMeasureMap::kMaxCount) +
                                         " measures (an event at tick " + std::to_string(doc.songLength) + ")"));
  }
  return CutShortNote(name, cutTrack, index, tracksNamed);
}

// ------------------------------------------------------------------ writer

void PutVarLen(ByteWriter& w, std::uint32_t v) {
  constexpr std::uint32_t kOneByte = 0x80;
  if (v < kOneByte) return w.u8(static_cast<std::uint8_t>(v));  // most deltas
  std::uint8_t buf[4];
  int n = 0;
  buf[n++] = v & 0x7F;
  while ((v >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n) w.u8(buf[--n]);
}

// A key as written, on its output channel.
struct SoundingKey {
  std::uint8_t key;
  std::uint8_t channel;
};

struct ChunkWriter {
  ByteWriter w{ByteOrder::Big};
  std::uint8_t running = 0;
  std::int64_t last = 0;
  // The track last asked for: a chunk's events mostly come from one.
  int trackIndex = kNoTrack;
  const CMidTrack* track = nullptr;

  // The output channel an event's track maps its channel to.
  int OutputChannel(const CMidDocContext* doc, int index, int channel) {
    if (index == kNoTrack) return channel;
    if (index != trackIndex) {
      trackIndex = index;
      track = doc ? doc->song.GetTrack(index) : nullptr;
    }
    return (track ? track->ChannelMap(channel) : channel) & 15;
  }

  // The channel and key a note is written with: its track's output channel
  // and, on it, the transposition of the port-0 record of that channel,
  // whatever the port.
  SoundingKey Output(const CMidDocContext* doc, const CMidNoteEvent& note) {
    const int channel = OutputChannel(doc, note.GetTrackIndex(), note.GetChannel());
    int key = note.Data1();
    if (doc) key = std::clamp(key + doc->channelSettings[static_cast<std::size_t>(channel)].transposition, 0, 127);
    return {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(channel)};
  }
  void Note(std::uint8_t kind, SoundingKey out, std::uint8_t velocity, std::int64_t abs) {
    Delta(abs);
    Status(static_cast<std::uint8_t>((kind & 0xF0) | out.channel), true);
    w.u8(out.key & 0x7F);
    w.u8(velocity & 0x7F);
  }

  void Delta(std::int64_t abs) {
    if (abs < last) abs = last;  // never a negative delta
    if (abs - last > kMaxVarLen) throw MidFileError("an event lies beyond the time range of a MIDI file");
    PutVarLen(w, static_cast<std::uint32_t>(abs - last));
    last = abs;
  }
  void Status(std::uint8_t s, bool mayRun) {
    if (!mayRun || s != running) w.u8(s);
    running = s < 0xF0 ? s : 0;
  }
};

// doc is the current document (null without one).
void WriteEvent(ChunkWriter& cw, const CMidEvent& e, std::int64_t abs, int pass, const CMidDocContext* doc) {
  const std::uint8_t kind = e.Kind();
  // Score links and dynamics marks belong to the score, not to the file.
  if (kind < kFirstStatus) return;
  if (const CMidNoteEvent* note = MidCastToNoteEvent(&e)) {
    if (note->IsTied()) return;
    const SoundingKey out = cw.Output(doc, *note);
    cw.Note(kind, out, note->Data2(), abs);
    return;
  }
  if (kind < 0xF0) {
    // Every event of a channel status is a channel event (see MidCreateEventForStatus).
    const auto* ch = static_cast<const CMidChannelEvent*>(&e);
    const int channel = cw.OutputChannel(doc, e.GetTrackIndex(), e.GetChannel());
    const int d1 = ch->Data1();
    cw.Delta(abs);
    cw.Status(static_cast<std::uint8_t>((kind & 0xF0) | channel), true);
    cw.w.u8(static_cast<std::uint8_t>(d1 & 0x7F));
    if (ch->DataBytes() == 2) cw.w.u8(ch->Data2() & 0x7F);
    return;
  }
  if (kind == CMidSysExEvent::kMessage || kind == CMidSysExEvent::kPacket) {
    cw.Delta(abs);
    cw.Status(kind, false);
    PutVarLen(cw.w, static_cast<std::uint32_t>(e.GetDataLength()));
    cw.w.bytes(std::span(e.GetData(), e.GetDataLength()));
    return;
  }
  if (kind == 0xFF) {
    const auto* m = MidCastToMetaEvent(&e);
    if (m->IsEndOfTrack()) return;
    std::vector<std::uint8_t> data = m->Data();
    if (m->Type() == CMidMetaEvent::kLyric) {
      data = m->GetLyricVerse(pass);
      if (data.empty()) return;
      if (data.size() == 1 && data[0] == kEmptySyllable) data.clear();
    }
    const bool performance = doc && doc->scoreLinked;
    if (performance && m->Type() == CMidMetaEvent::kTimeSignature && m->FindTwinAtSameTime(false)) return;
    if (performance && m->Type() == CMidMetaEvent::kTempo) {
      // A performance's tempo may be a code resolved against the score.
      std::uint32_t perWhole = 0;
      if (!m->GetTiming(nullptr, &perWhole, nullptr, nullptr, nullptr, nullptr)) return;
      const std::uint32_t us = std::min<std::uint32_t>(perWhole / 4, 0xFFFFFF);
      data = {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)};
    }
    cw.Delta(abs);
    cw.Status(0xFF, false);
    cw.w.u8(static_cast<std::uint8_t>(m->Type() & 0x7F));
    PutVarLen(cw.w, static_cast<std::uint32_t>(data.size()));
    cw.w.bytes(data);
    return;
  }
  cw.Delta(abs);
  cw.Status(kind, false);
  if (const auto* sc = dynamic_cast<const CMidSystemCommonEvent*>(&e)) {
    cw.w.u8(sc->Data1() & 0x7F);
    if (sc->DataBytes() == 2) cw.w.u8(sc->Data2() & 0x7F);
  }
}

// 1 sequence number, 2 copyright, 3 track name, 4 end of track, 5 SMPTE
// offset; 0 for the other metas.
int MetaCategory(int type) {
  switch (type) {
    case CMidMetaEvent::kSequenceNumber:
      return 1;
    case CMidMetaEvent::kCopyright:
      return 2;
    case CMidMetaEvent::kTrackName:
      return 3;
    case CMidMetaEvent::kEndOfTrack:
      return 4;
    case CMidMetaEvent::kSmpteOffset:
      return 5;
    default:
      return 0;
  }
}

// Program, volume and pan that the console keeps for a channel go into the
// song at tick 0 for the time of a save, as one journal group that the
// guard undoes again without a redo record.
class SetupEvents {
 public:
  explicit SetupEvents(CMidDocContext& doc) : m_doc(doc), m_journaling(doc.journaling), m_modified(doc.modified) {
    doc.journaling = true;
    MidJournalGroup group;
    CMidSong& song = doc.song;
    for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
      CMidTrack& track = *song.GetTrack(i);
      for (int c = 0; c < 16; ++c) {
        if (!(track.ChannelUseMask() & (1u << c))) continue;
        const MidChannelSettings& cs = doc.channelSettings[track.ChannelMap(c) % kChannelKeys];
        if ((cs.flags & MidChannelSettings::kProgramKept) && cs.program < 128 && track.GetProgramAt(c, 0) != cs.program)
          Put(track, CMidProgramEvent(c, cs.program));
        if ((cs.flags & MidChannelSettings::kVolumeKept) && cs.volume < 128 &&
            track.GetControllerAt(c, 7, 0) != cs.volume)
          Put(track, CMidControlEvent(c, 7, cs.volume));
        if ((cs.flags & MidChannelSettings::kPanKept) && cs.pan < 128 && track.GetControllerAt(c, 10, 0) != cs.pan)
          Put(track, CMidControlEvent(c, 10, cs.pan));
      }
    }
  }
  ~SetupEvents() {
    if (m_added) m_doc.song.Undo().ReplayLastGroup(nullptr);
    m_doc.journaling = m_journaling;
    m_doc.modified = m_modified;
  }
  SetupEvents(const SetupEvents&) = delete;
  SetupEvents& operator=(const SetupEvents&) = delete;

 private:
  void Put(CMidTrack& track, CMidEvent&& e) {
    e.SetTime(0);
    if (e.InsertIntoTrack(track, true, true, 0, false, false, false)) m_added = true;
  }
  CMidDocContext& m_doc;
  bool m_journaling;
  bool m_modified;
  bool m_added = false;
};

// One chunk's bytes from the events in performance order: note pairing,
// header metas once, open notes closed at the end. The notes sounding are
// counted by the key and channel written, so that a note-off put in to close
// a note ends the note as written, whatever the track's channel map and
// transposition.
class ChunkEmitter {
 public:
  explicit ChunkEmitter(CMidDocContext& doc)
      : m_doc(doc), m_pairing(!doc.rawEventMode), m_closingLength(UnpairedNoteLength(doc)) {}
  // Room for about events events made at once, rather than by doubling.
  void Expect(std::size_t events) { m_cw.w.reserve(events * kLeanEventBytes + kEndOfTrackBytes); }

  // Every sounding key ends at tick (where the song jumps); one note-off
  // releases a key however often it was struck.
  void CloseAll(std::int64_t tick) {
    if (tick < 0) tick = 0;
    for (std::size_t key = 0; key < 128; ++key)
      for (std::size_t c = 0; c < 16; ++c) {
        if (!m_sounding[key][c]) continue;
        m_cw.Note(kNoteOff, {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(c)}, 0, tick);
        m_sounding[key][c] = 0;
      }
  }

  // abs is the event's tick in the chunk; passAt gives the pass a lyric sings.
  template <class PassAt>
  void Take(const CMidEvent* e, std::int64_t abs, PassAt&& passAt) {
    if (e->IsEndOfTrack()) {
      m_end = std::max(m_end, abs);
      return;
    }
    const CMidNoteEvent* note = MidCastToNoteEvent(e);
    if (note) m_reachedNote = true;
    const CMidMetaEvent* anyMeta = MidCastToMetaEvent(e);
    // A performance writes each header meta once, and only at the chunk's start.
    const CMidMetaEvent* meta = m_doc.scoreLinked ? anyMeta : nullptr;
    const int category = meta ? MetaCategory(meta->Type()) : 0;
    if (category && m_headerWritten[static_cast<std::size_t>(category)]) return;
    if (meta && meta->IsTrackHeaderMeta() && (m_reachedNote || m_cw.last != 0)) return;
    if (note) {
      if (note->IsTied()) return;
      // Every note-on is written; with pairing a note-off that ends no
      // sounding note is not.
      const SoundingKey out = m_cw.Output(&m_doc, *note);
      std::uint32_t& sounding = m_sounding[out.key][out.channel];
      if (note->IsNoteOn()) {
        ++sounding;
        m_lastStrike[out.key][out.channel] = abs;
      } else if (sounding) {
        --sounding;
      } else if (m_pairing) {
        return;
      }
      m_cw.Note(note->Kind(), out, note->Data2(), abs);
      return;
    }
    // Only lyrics depend on the pass; finding it walks the measure map.
    const int pass = anyMeta && anyMeta->Type() == CMidMetaEvent::kLyric ? passAt() : 1;
    WriteEvent(m_cw, *e, abs, pass, &m_doc);
    if (category) m_headerWritten[static_cast<std::size_t>(category)] = true;
  }

  // A key still sounding at the end sounds as long after its last note-on
  // as a note the reader finds without a note-off.
  std::vector<std::uint8_t> Finish() {
    struct Closing {
      std::int64_t tick;
      SoundingKey out;
    };
    std::vector<Closing> closing;
    for (std::size_t key = 0; key < 128; ++key)
      for (std::size_t c = 0; c < 16; ++c)
        if (m_sounding[key][c])
          closing.push_back(
              {m_lastStrike[key][c] + m_closingLength, {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(c)}});
    std::stable_sort(closing.begin(), closing.end(),
                     [](const Closing& a, const Closing& b) { return a.tick < b.tick; });
    for (const Closing& x : closing) m_cw.Note(kNoteOff, x.out, 0, x.tick);  // never before the last event written
    // The end of track keeps the song's length, as far as one delta reaches.
    PutVarLen(m_cw.w, static_cast<std::uint32_t>(std::clamp<std::int64_t>(m_end - m_cw.last, 0, kMaxVarLen)));
    m_cw.w.u8(0xFF);
    m_cw.w.u8(0x2F);
    m_cw.w.u8(0x00);
    return m_cw.w.take();
  }

 private:
  static constexpr std::uint8_t kNoteOff = 0x80;
  CMidDocContext& m_doc;
  ChunkWriter m_cw;
  bool m_pairing;
  std::int64_t m_closingLength;
  std::array<std::array<std::uint32_t, 16>, 128> m_sounding{};
  std::array<std::array<std::int64_t, 16>, 128> m_lastStrike{};
  bool m_reachedNote = false;
  std::bitset<6> m_headerWritten;
  std::int64_t m_end = 0;  // where an end of track of the chunk's tracks lies
};

// True when the performance order of the track first..last is its chain as
// it stands: one track, and a measure map from tick 0 without repeats,
// endings or jumps.
bool PlaysInChainOrder(const CMidDocContext& doc, int first, int last) {
  const CMeasureMap& map = doc.measureMap;
  if (first != last || map.Count() == 0 || map.GetMeasureStart(0) != 0) return false;
  constexpr std::uint8_t kOrderFlags =
      CMidMeasure::kRepeatFirst | CMidMeasure::kRepeatLast | CMidMeasure::kEndingFirst | CMidMeasure::kEndingLast;
  for (int i = 0; i < map.Count(); ++i) {
    const CMidMeasure& m = map.GetMeasure(i);
    if ((m.flags & kOrderFlags) || m.jumpTarget != CMidMeasure::kNoJump) return false;
  }
  return true;
}

// A track in chain order, without the merger's measure walk; nothing when
// the track replays a marked measure, which only the merger follows.
std::optional<std::vector<std::uint8_t>> WriteChainChunk(CMidDocContext& doc, int index, std::uint32_t mask) {
  const CMidTrack* track = doc.song.GetTrack(index);
  ChunkEmitter out(doc);
  if (!track) return out.Finish();
  mask = (mask ? mask : kAllEvents) & kAllEvents;
  const auto& chain = track->Events();
  out.Expect(chain.InUse());
  const auto firstPass = [] { return 1; };
  // An event a few places on is fetched while this one is written.
  constexpr int kAhead = 8;
  EventPos ahead = chain.Head();
  for (int i = 0; i < kAhead && ahead; ++i) ahead = chain.NextOf(ahead);
  for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
    if (ahead) {
      __builtin_prefetch(chain.At(ahead));
      ahead = chain.NextOf(ahead);
    }
    const CMidEvent* e = chain.At(p);
    const CMidNoteEvent* note = MidCastToNoteEvent(e);
    if (!((mask >> (note ? note->GetChannel() : e->GetChannel())) & 1u)) continue;
    if (e->Kind() < kFirstStatus && track->Index() > 0) {
      const CMidScoreNoteLink* link = MidCastToScoreNoteLink(e);
      if (link && (link->GetLinkFlags() & kLinkRepeatLastMeasure)) return std::nullopt;
    }
    const std::uint32_t tick = e->GetBaseTime() + e->Time();
    // The merger's times are 32-bit signed: it ends at the first beyond them
    // and passes over all but a note-off at the last one.
    if (static_cast<std::int32_t>(tick) < 0) break;
    if (tick == 0x7FFFFFFF && !e->IsNoteOff()) continue;
    out.Take(e, static_cast<std::int64_t>(tick), firstPass);
  }
  return out.Finish();
}

std::vector<std::uint8_t> WriteChunk(CMidDocContext& doc, int first, int last, std::uint32_t mask) {
  if (PlaysInChainOrder(doc, first, last))
    if (auto chunk = WriteChainChunk(doc, first, mask)) return std::move(*chunk);
  ChunkEmitter out(doc);
  std::int64_t displacement = 0;
  CMidEventMerger merger(&doc.song, first, last, mask, 0, 0, 0x7FFFFFFF, 0, 0, true);
  while (merger.MoveNext()) {
    if (merger.jumpTime != 0x7FFFFFFF) {
      std::int64_t newDisp = displacement + merger.jumpOffset;
      if (newDisp != displacement) {
        out.CloseAll(merger.jumpTime - newDisp);
        displacement = newDisp;
      }
      merger.jumpTime = 0x7FFFFFFF;
    }
    const CMidEvent* e = merger.GetCurrentEvent();
    if (!e) continue;
    const std::int64_t abs =
        static_cast<std::int64_t>(e->GetBaseTime() + e->Time()) - displacement + merger.GetCurrentOffset();
    out.Take(e, abs, [&] { return merger.GetPassAt(static_cast<std::int32_t>(e->GetAbsoluteTime())); });
  }
  return out.Finish();
}

}  // namespace

std::string MidReadMidiBytes(std::span<const std::uint8_t> bytes, const std::string& name) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) throw MidFileError("no MIDI document to read " + name + " into");
  try {
    return ReadInto(*doc, bytes, name);
  } catch (...) {
    doc->song.ClearSong();
    throw;
  }
}

std::vector<std::uint8_t> MidLoadMidiFileBytes(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::vector<std::uint8_t> bytes;
  try {
    // What the file is, and how much of it the format claims, before reading it.
    File file(path, File::modeRead);
    const std::uint64_t length = file.Length();
    std::array<std::uint8_t, kRiffHeaderSize> head{};
    const std::size_t got = file.Read(head.data(), head.size());
    const std::span<const std::uint8_t> start(head.data(), got);
    std::uint64_t extent = length;
    if (const std::optional<RiffForm> form = ReadRiffForm(start)) {
      if (form->form != "RMID") throw MidFileError(NotMidi(name));
      extent = std::min<std::uint64_t>(length, kChunkHeaderSize + std::uint64_t{form->declared});
    } else if (got >= kChunkHeaderSize && std::equal(head.begin(), head.begin() + 4, "MThd")) {
      if (GetU32BE(head.data() + 4) > length - kChunkHeaderSize)
        throw MidFileError(Damaged(name, "the header chunk is too short"));
    } else {
      throw MidFileError(NotMidi(name));
    }
    if (extent > kMaxMidiFileSize)
      throw MidFileError(Damaged(name, "it claims " + std::to_string(extent) + " bytes, more than a MIDI file holds"));
    bytes.reserve(static_cast<std::size_t>(extent));
    MidMakePresent(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(extent));
    file.Seek(0);
    bytes.resize(file.Read(bytes.data(), bytes.size()));
  } catch (const FileException& e) {
    throw MidFileError(FormatResString(kStrCannotOpen, {name}) + ": " + e.reason());
  }
  return bytes;
}

std::string MidReadMidiFile(const std::filesystem::path& path) {
  return MidReadMidiBytes(MidLoadMidiFileBytes(path), path.string());
}

MidSaveType MidMatchingSaveType() {
  CMidDocContext* doc = MidCurrentDoc();
  // Format 2 and a format 0 file of several tracks keep their tracks apart.
  const bool perTrack = doc && (doc->song.format != 0 || doc->song.fileTrackCount > 1);
  int type = perTrack ? 2 : 1;
  if (doc && doc->song.riff) type += 2;
  return static_cast<MidSaveType>(type);
}

namespace {

bool IsRiff(MidSaveType type) { return type == MidSaveType::RiffFormat0 || type == MidSaveType::RiffFormat1; }

// One chunk of a save: the tracks first..last, the events of the channels in mask.
struct ChunkPlan {
  int first;
  int last;
  std::uint32_t mask;
};

std::vector<ChunkPlan> PlanChunks(const CMidSong& song, MidSaveType type, std::uint16_t& format) {
  std::vector<ChunkPlan> plan;
  format = 1;
  const int lastSlot = song.GetLastTrackIndex();
  if (type == MidSaveType::Format0 || type == MidSaveType::RiffFormat0) {
    format = 0;
    plan.push_back({0, lastSlot == kNoTrack ? 0 : lastSlot, kAllEvents});
  } else if (song.format != 0 || song.fileTrackCount != 1) {
    if (song.format == 2) format = 2;
    for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i))
      plan.push_back({i, i, kAllEvents});
  } else {
    // A format 0 song saved as format 1: one chunk per channel, the events
    // without a channel first.
    std::uint32_t used = song.channelMask;
    for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i))
      for (EventPos p = song.GetTrack(i)->Events().Head(); p; p = song.GetTrack(i)->Events().NextOf(p))
        used |= 1u << std::min(song.GetTrack(i)->Events().At(p)->GetChannel(), 16);
    if (used & (1u << 16)) plan.push_back({0, lastSlot, 1u << 16});
    for (int c = 0; c < 16; ++c)
      if (used & (1u << c)) plan.push_back({0, lastSlot, 1u << c});
  }
  return plan;
}

// The Standard MIDI File of the current song, handed to put piece by piece:
// each chunk goes out as soon as it is made, so that a large song is never
// held twice in memory.
template <class Put>
void PutMidiFile(MidSaveType type, Put&& put) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) throw MidFileError("no MIDI document to write");
  doc->song.Redo().Clear();
  doc->song.Undo().Clear();
  SetupEvents setup(*doc);
  CMidSong& song = doc->song;
  std::uint16_t format = 1;
  const std::vector<ChunkPlan> plan = PlanChunks(song, type, format);
  ByteWriter w(ByteOrder::Big);
  w.bytes(std::span(reinterpret_cast<const std::uint8_t*>("MThd"), 4));
  w.u32(6);
  w.u16(format);
  w.u16(static_cast<std::uint16_t>(plan.size()));
  w.u16(song.ComputeDivision());
  // The header goes out with the first chunk: a song whose first chunk
  // cannot be written puts nothing.
  if (plan.empty()) put(std::span<const std::uint8_t>(w.data()));
  for (const ChunkPlan& c : plan) {
    const std::vector<std::uint8_t> chunk = WriteChunk(*doc, c.first, c.last, c.mask);
    if (&c == &plan.front()) put(std::span<const std::uint8_t>(w.data()));
    ByteWriter head(ByteOrder::Big);
    head.bytes(std::span(reinterpret_cast<const std::uint8_t*>("MTrk"), 4));
    head.u32(static_cast<std::uint32_t>(chunk.size()));
    put(std::span<const std::uint8_t>(head.data()));
    put(std::span<const std::uint8_t>(chunk));
  }
}

}  // namespace

std::vector<std::uint8_t> MidWriteMidiBytes(MidSaveType type) {
  std::vector<std::uint8_t> midi;
  PutMidiFile(type, [&](std::span<const std::uint8_t> piece) { midi.insert(midi.end(), piece.begin(), piece.end()); });
  if (!IsRiff(type)) return midi;
  ByteWriter r(ByteOrder::Little);
  const std::uint32_t pad = midi.size() & 1;
  r.bytes(std::span(reinterpret_cast<const std::uint8_t*>("RIFF"), 4));
  r.u32(static_cast<std::uint32_t>(12 + midi.size() + pad));
  r.bytes(std::span(reinterpret_cast<const std::uint8_t*>("RMIDdata"), 8));
  r.u32(static_cast<std::uint32_t>(midi.size()));
  r.bytes(midi);
  if (pad) r.u8(0);
  return r.take();
}

void MidWriteMidiFile(const std::filesystem::path& path, MidSaveType type) {
  try {
    if (IsRiff(type)) {
      // The RIFF header holds the size of all that follows: made whole first.
      std::vector<std::uint8_t> bytes = MidWriteMidiBytes(type);
      WriteWholeFileAtomic(path, bytes.data(), bytes.size());
      return;
    }
    std::optional<AtomicFileWriter> out;
    PutMidiFile(type, [&](std::span<const std::uint8_t> piece) {
      if (!out) out.emplace(path);
      out->Write(piece.data(), piece.size());
    });
    out->Commit();
  } catch (const FileException& e) {
    // Says what failed (creating, writing, replacing) and the system's reason.
    throw MidFileError(e.what());
  }
}

}  // namespace qv::midi
