#include "midi/model/smf_file.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "midi/model/event_merger.h"
#include "midi/model/event_pool.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_strings.h"
#include "midi/model/mid_time.h"
#include "midi/model/smf_format.h"
#include "platform/core/byte_order.h"
#include "platform/core/chunk_walker.h"
#include "platform/core/file.h"
#include "platform/core/resources.h"

namespace qv::midi {

using namespace smf_detail;

namespace {

std::string Damaged(const std::string& name, const std::string& what) {
  return FormatResString(kStrDamagedFile, {name, what});
}

// Reading inside one chunk: never past its end.
class ChunkReader {
 public:
  ChunkReader(const std::uint8_t* p, std::size_t n) : m_p(p), m_end(p + n) {}
  std::size_t Remaining() const { return static_cast<std::size_t>(m_end - m_p); }
  // With kSure the caller knows the byte is there.
  template <bool kSure = false>
  bool Byte(std::uint8_t& b) {
    if (!kSure && m_p == m_end) return false;
    b = *m_p++;
    return true;
  }
  // At most four bytes; false when the chunk ends inside the number or the
  // number runs longer.
  template <bool kSure = false>
  bool VarLen(std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!Byte<kSure>(b)) return false;
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Bytes(std::size_t n, std::vector<std::uint8_t>& out) {
    if (n > Remaining()) return false;
    out.assign(m_p, m_p + n);
    m_p += n;
    return true;
  }
  bool Skip(std::size_t n) {
    if (n > Remaining()) return false;
    m_p += n;
    return true;
  }

  // What starts an event: its delta time, its status and, for a channel
  // status, its data bytes.
  struct Head {
    enum Kind {
      Channel,   // status, d1 and d2 (0 for one data byte) read
      System,    // a status of 0xF0 and above: its bytes follow
      LoneData,  // a data byte without a running status
      Dropped,   // a status byte where data belongs: the event is dropped
      End,       // the chunk ends, or a delta time runs longer than four bytes
    };
    Kind kind;
    std::uint32_t delta;
    std::uint8_t status;
    std::uint8_t d1;
    std::uint8_t d2;
  };
  // A data byte where a status belongs takes the running status; it is left
  // to be read as data, or, without a running status, as the next delta
  // time. A channel status becomes the running status. A status byte where
  // data belongs is left to start the next delta time.
  // Inline, so that the reading position stays in a register.
  [[gnu::always_inline]] Head Next(std::uint8_t& running) {
    // Without a check per byte where the chunk holds the longest channel event.
    return Remaining() >= kLongestChannelEvent ? NextIn<true>(running) : NextIn<false>(running);
  }

 private:
  static constexpr std::size_t kLongestChannelEvent = 7;  // delta of four bytes, status, two data bytes

  template <bool kSure>
  [[gnu::always_inline]] Head NextIn(std::uint8_t& running) {
    Head h{Head::End, 0, 0, 0, 0};
    const auto as = [&h](Head::Kind kind) {
      h.kind = kind;
      return h;
    };
    if (!VarLen<kSure>(h.delta) || !Byte<kSure>(h.status)) return h;
    if (!(h.status & 0x80)) {
      --m_p;
      if (!(running & 0x80)) return as(Head::LoneData);
      h.status = running;
    }
    if (h.status >= 0xF0) return as(Head::System);
    running = h.status;
    if (!Byte<kSure>(h.d1)) return h;
    if (h.d1 & 0x80) {
      --m_p;
      return as(Head::Dropped);
    }
    const std::uint8_t kind = h.status & 0xF0;
    if (kind != 0xC0 && kind != 0xD0) {
      if (!Byte<kSure>(h.d2)) return h;
      if (h.d2 & 0x80) {
        --m_p;
        return as(Head::Dropped);
      }
    }
    return as(Head::Channel);
  }

  const std::uint8_t* m_p;
  const std::uint8_t* m_end;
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

// Notes made for a track, their cells taken from the event pool a batch at
// a time; cells left over go back.
class NoteMaker {
 public:
  NoteMaker() = default;
  NoteMaker(const NoteMaker&) = delete;
  NoteMaker& operator=(const NoteMaker&) = delete;
  ~NoteMaker() {
    while (m_next < m_count) MidEventFree(m_cells[m_next++], kSize);
  }
  CMidNoteEvent* Make(bool on, int channel, int key, int velocity) {
    if (m_next == m_count) {
      MidEventAllocateMany(kSize, m_cells.data(), m_cells.size());
      m_count = m_cells.size();
      m_next = 0;
    }
    return ::new (m_cells[m_next++]) CMidNoteEvent(on, channel, key, velocity);
  }

 private:
  static constexpr std::size_t kSize = sizeof(CMidNoteEvent);  // as the event's own delete frees it
  std::array<void*, 64> m_cells{};
  std::size_t m_next = 0;
  std::size_t m_count = 0;
};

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
// track finds it.
class OpenNotes {
 public:
  // Room for the ids of a chain of the given capacity, and for most tracks
  // at least (a reader of many short files keeps reusing the same memory);
  // more is made should an id lie beyond it.
  explicit OpenNotes(EventPos room) { Grow(std::max<std::size_t>(room, kLeastRoom)); }
  void Push(std::uint8_t key, int channel, EventPos id) {
    if (id >= m_room) Grow(std::size_t{id} + 1 + m_room / 2);
    EventPos& top = m_top[key][static_cast<std::size_t>(channel)];
    m_below[id] = top;
    top = id;
  }
  bool Any(std::uint8_t key, int channel) const { return m_top[key][static_cast<std::size_t>(channel)] != 0; }
  // The latest open note-on of key and channel, taken off; 0 for none.
  EventPos Pop(std::uint8_t key, int channel) {
    EventPos& top = m_top[key][static_cast<std::size_t>(channel)];
    const EventPos id = top;
    if (id) top = m_below[id];
    return id;
  }
  // f(key, channel, id) for every note-on left open.
  template <class F>
  void ForEach(F&& f) const {
    for (std::size_t key = 0; key < 128; ++key)
      for (std::size_t c = 0; c < 16; ++c)
        for (EventPos id = m_top[key][c]; id; id = m_below[id])
          f(static_cast<std::uint8_t>(key), static_cast<int>(c), id);
  }

 private:
  // Ids below the room are written when pushed, before they are read.
  void Grow(std::size_t room) {
    auto below = std::make_unique_for_overwrite<EventPos[]>(room);
    if (m_room) std::copy_n(m_below.get(), m_room, below.get());
    m_below = std::move(below);
    m_room = room;
  }
  static constexpr std::size_t kLeastRoom = 32768;
  std::array<std::array<EventPos, 16>, 128> m_top{};
  // By id: the note-on open below it.
  std::unique_ptr<EventPos[]> m_below;
  std::size_t m_room = 0;
};

// onId is the id of a note-on this reader put into the track.
void Pair(CMidTrack& track, EventPos onId, CMidNoteEvent* off) {
  auto* on = static_cast<CMidNoteEvent*>(track.Events().StepAt(onId).object);
  on->SetPartner(off);
  off->SetPartner(on);
}

// The most events ReadTrack makes of a chunk: its walk over the bytes
// without making them, so that the track's chain is sized once and exactly.
// Out of line: the reading loop keeps its registers.
[[gnu::noinline]] std::uint32_t CountEvents(ChunkReader r, std::uint8_t running, bool pairing) {
  std::uint32_t n = 0;
  // Notes sounding by key and channel: with pairing a note-off that ends
  // none is dropped, and each note-on left sounding gets a note-off.
  std::array<std::array<std::uint32_t, 16>, 128> sounding{};
  for (;;) {
    const ChunkReader::Head head = r.Next(running);
    if (head.kind == ChunkReader::Head::End) break;
    if (head.kind == ChunkReader::Head::LoneData || head.kind == ChunkReader::Head::Dropped) continue;
    const std::uint8_t status = head.status;
    if (head.kind == ChunkReader::Head::Channel) {
      const std::uint8_t d1 = head.d1, d2 = head.d2;
      if (pairing && (status & 0xE0) == 0x80) {
        std::uint32_t& open = sounding[d1][status & 15];
        if ((status & 0xF0) == 0x90 && d2 != 0) {
          ++open;
        } else if (open) {
          --open;
        } else {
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

// Pairing gives every note-on still open at the track's end a note-off: a
// sixteenth note later, or where its key is struck again when that comes
// sooner. The note-off goes before the events of its tick, so that it ends
// the note before the key sounds again.
void CloseOpenNotes(CMidDocContext& doc, CMidTrack& track, const OpenNotes& open) {
  auto& chain = track.Events();
  const std::int64_t length = UnpairedNoteLength(doc);
  open.ForEach([&](std::uint8_t key, int channel, EventPos id) {
    const std::int64_t start = chain.At(id)->GetAbsoluteTime();
    std::int64_t end = std::min(start + length, kLastTick);
    // The note-off goes before the first event at or after its end; the
    // events lie in time order.
    EventPos before = chain.NextOf(id);
    EventPos firstOfTick = before;
    std::int64_t tick = -1;
    for (; before; before = chain.NextOf(before)) {
      const CMidEvent* e = chain.At(before);
      if (e->IsEndOfTrack()) break;
      const std::int64_t t = e->GetAbsoluteTime();
      if (t >= end) break;
      if (t != tick) {
        tick = t;
        firstOfTick = before;
      }
      const CMidNoteEvent* n = MidCastToNoteEvent(e);
      if (n && n->IsNoteOn() && n->GetKey() == key && n->GetChannel() == channel) {
        end = t;  // the key struck again
        before = firstOfTick;
        break;
      }
    }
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
  NoteMaker notes;
  TrackEnd end;
  std::int64_t now = 0;
  for (;;) {
    const ChunkReader::Head head = r.Next(running);
    if (head.kind == ChunkReader::Head::End) break;  // end of the chunk (or a broken number at its end)
    now = std::min<std::int64_t>(now + head.delta, kLastTick);
    if (head.kind == ChunkReader::Head::LoneData || head.kind == ChunkReader::Head::Dropped) continue;
    const std::uint8_t status = head.status;
    if (head.kind == ChunkReader::Head::Channel) {
      const std::uint8_t kind = status & 0xF0;
      const std::uint8_t d1 = head.d1, d2 = head.d2;
      const int channel = status & 15;
      if ((status & 0xE0) == 0x80) {
        const bool on = kind == 0x90 && d2 != 0;
        if (!on && pairing && !open.Any(d1, channel)) continue;
        auto* n = notes.Make(on, channel, d1, d2);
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

// The chunks of a Standard MIDI File read from the file one at a time into
// one buffer, which only the largest chunk sizes, as a ChunkWalker walks them
// in memory: a chunk that claims more bytes than the file holds is cut short
// and ends the walk. A chunk's body lasts until the next is read.
class FileChunkWalker {
 public:
  // extent: the bytes of the file to walk, from where it stands.
  FileChunkWalker(File& file, std::uint64_t extent) : m_file(file), m_extent(extent) {}
  std::optional<Chunk> Next() {
    if (m_cut || m_extent - m_pos < kChunkHeaderSize) return std::nullopt;
    if (m_file.Read(m_head.data(), kChunkHeaderSize) < kChunkHeaderSize) {  // the file shrank
      m_cut = true;
      return std::nullopt;
    }
    Chunk c;
    c.offset = static_cast<std::size_t>(m_pos);
    c.id = std::string_view(reinterpret_cast<const char*>(m_head.data()), 4);
    c.declared = GetU32BE(m_head.data() + 4);
    m_pos += kChunkHeaderSize;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(c.declared, m_extent - m_pos));
    if (m_body.size() < want) m_body.resize(want);
    const std::size_t got = m_file.Read(m_body.data(), want);
    c.body = std::span<const std::uint8_t>(m_body.data(), got);
    m_pos += got;
    m_cut = c.CutShort();
    return c;
  }

 private:
  File& m_file;
  std::uint64_t m_extent;
  std::uint64_t m_pos = 0;
  bool m_cut = false;
  std::array<std::uint8_t, kChunkHeaderSize> m_head{};
  std::vector<std::uint8_t> m_body;
};

template <class Chunks>
std::string ReadChunks(CMidDocContext& doc, Chunks& chunks, const std::string& name, bool riff);

std::string ReadInto(CMidDocContext& doc, std::span<const std::uint8_t> bytes, const std::string& name) {
  bool riff = false;
  const std::span<const std::uint8_t> smf = UnwrapRiff(bytes, name, riff);
  ChunkWalker chunks(smf, ByteOrder::Big);
  return ReadChunks(doc, chunks, name, riff);
}

// The song of a Standard MIDI File's chunks (riff: the file wraps them).
template <class Chunks>
std::string ReadChunks(CMidDocContext& doc, Chunks& chunks, const std::string& name, bool riff) {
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

namespace {

std::string CannotOpen(const std::string& name, const FileException& e) {
  return FormatResString(kStrCannotOpen, {name}) + ": " + e.reason();
}

// Opens a MIDI file and judges it by its first bytes: how many bytes of it
// the format claims, as far as the file holds them, and whether it is a
// RIFF file. The file is left at its start.
std::uint64_t OpenMidiFile(File& file, const std::filesystem::path& path, bool& riff) {
  const std::string name = path.string();
  file.Open(path, File::modeRead);
  const std::uint64_t length = file.Length();
  std::array<std::uint8_t, kRiffHeaderSize> head{};
  const std::size_t got = file.Read(head.data(), head.size());
  const std::span<const std::uint8_t> start(head.data(), got);
  std::uint64_t extent = length;
  riff = false;
  if (const std::optional<RiffForm> form = ReadRiffForm(start)) {
    if (form->form != "RMID") throw MidFileError(NotMidi(name));
    extent = std::min<std::uint64_t>(length, kChunkHeaderSize + std::uint64_t{form->declared});
    riff = true;
  } else if (got >= kChunkHeaderSize && std::equal(head.begin(), head.begin() + 4, "MThd")) {
    if (GetU32BE(head.data() + 4) > length - kChunkHeaderSize)
      throw MidFileError(Damaged(name, "the header chunk is too short"));
  } else {
    throw MidFileError(NotMidi(name));
  }
  if (extent > kMaxMidiFileSize)
    throw MidFileError(Damaged(name, "it claims " + std::to_string(extent) + " bytes, more than a MIDI file holds"));
  file.Seek(0);
  return extent;
}

// The first extent bytes of the file, as far as it holds them.
std::vector<std::uint8_t> ReadExtent(File& file, std::uint64_t extent) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(extent));
  MidMakePresent(bytes.data(), bytes.capacity());
  bytes.resize(static_cast<std::size_t>(extent));
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> MidLoadMidiFileBytes(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  try {
    File file;
    bool riff = false;
    bytes = ReadExtent(file, OpenMidiFile(file, path, riff));
  } catch (const FileException& e) {
    throw MidFileError(CannotOpen(path.string(), e));
  }
  return bytes;
}

std::string MidReadMidiFile(const std::filesystem::path& path) {
  const std::string name = path.string();
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) throw MidFileError("no MIDI document to read " + name + " into");
  File file;
  bool riff = false;
  std::uint64_t extent = 0;
  std::vector<std::uint8_t> whole;
  try {
    extent = OpenMidiFile(file, path, riff);
    // A RIFF file is read whole: its chunks lie inside the form's.
    if (riff) whole = ReadExtent(file, extent);
  } catch (const FileException& e) {
    throw MidFileError(CannotOpen(name, e));
  }
  if (riff) return MidReadMidiBytes(whole, name);
  // A Standard MIDI File is read a chunk at a time, never held whole.
  try {
    FileChunkWalker chunks(file, extent);
    return ReadChunks(*doc, chunks, name, false);
  } catch (const FileException& e) {
    doc->song.ClearSong();
    throw MidFileError(CannotOpen(name, e));
  } catch (...) {
    doc->song.ClearSong();
    throw;
  }
}

}  // namespace qv::midi
