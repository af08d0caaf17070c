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
#include "midi/model/smf_format.h"
#include "platform/core/byte_order.h"
#include "platform/core/chunk_walker.h"
#include "platform/core/file.h"
#include "platform/core/resources.h"

// Writing a Standard MIDI File: each track's events as a chunk with running
// status, the set-up events first, in format 0 or 1, bare or in RIFF.

namespace qv::midi {

using namespace smf_detail;

namespace {

// The most bytes a variable-length number takes.
constexpr std::size_t kVarLenBytes = 4;
// A channel message after its delta time: status and two data bytes.
constexpr std::size_t kLongestChannelEvent = kVarLenBytes + 3;
// A meta event before its data: delta, 0xFF, type and length.
constexpr std::size_t kMetaHead = 2 * kVarLenBytes + 2;

// PutVarLen of a number of two bytes or more.
[[gnu::noinline]] std::uint8_t* PutLongVarLen(std::uint8_t* p, std::uint32_t v) {
  std::uint8_t buf[kVarLenBytes];
  int n = 0;
  buf[n++] = v & 0x7F;
  while ((v >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n) *p++ = buf[--n];
  return p;
}

// v at p in as few bytes as it takes; answers the byte after it.
inline std::uint8_t* PutVarLen(std::uint8_t* p, std::uint32_t v) {
  constexpr std::uint32_t kOneByte = 0x80;
  if (v >= kOneByte) return PutLongVarLen(p, v);
  *p = static_cast<std::uint8_t>(v);  // most deltas
  return p + 1;
}

// A chunk's bytes, its header first. Room for a whole event is made at
// once, so that its bytes go in without a check each.
class ChunkBytes {
 public:
  ChunkBytes() {
    std::uint8_t* p = Room(kChunkHeaderSize);
    std::memcpy(p, "MTrk", 4);
    End(p + kChunkHeaderSize);
  }
  void Reserve(std::size_t n) {
    if (n > m_capacity) Regrow(n);
  }
  // Room for n bytes more, at the end; End says how far they were written.
  std::uint8_t* Room(std::size_t n) {
    if (m_capacity - m_size < n) Regrow(std::max(m_size + n, 2 * m_capacity));
    return m_data.get() + m_size;
  }
  void End(const std::uint8_t* p) { m_size = static_cast<std::size_t>(p - m_data.get()); }
  void u8(std::uint8_t v) {
    *Room(1) = v;
    ++m_size;
  }
  void bytes(std::span<const std::uint8_t> s) {
    if (s.empty()) return;
    std::memcpy(Room(s.size()), s.data(), s.size());
    m_size += s.size();
  }
  // The whole chunk, its length put into the header.
  std::span<const std::uint8_t> Chunk() {
    PutU32BE(m_data.get() + 4, static_cast<std::uint32_t>(m_size - kChunkHeaderSize));
    return {m_data.get(), m_size};
  }

 private:
  void Regrow(std::size_t capacity) {
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (m_size) std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
  }
  std::unique_ptr<std::uint8_t[]> m_data;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// A key as written, on its output channel.
struct SoundingKey {
  std::uint8_t key;
  std::uint8_t channel;
};

struct ChunkWriter {
  ChunkBytes w;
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
    std::uint8_t* p = w.Room(kLongestChannelEvent);
    p = Delta(p, abs);
    p = Status(p, static_cast<std::uint8_t>((kind & 0xF0) | out.channel), true);
    p[0] = out.key & 0x7F;
    p[1] = velocity & 0x7F;
    w.End(p + 2);
  }

  // The delta time to abs at p (room for kVarLenBytes); the byte after it.
  std::uint8_t* Delta(std::uint8_t* p, std::int64_t abs) {
    if (abs < last) abs = last;  // never a negative delta
    if (abs - last > kMaxVarLen) throw MidFileError("an event lies beyond the time range of a MIDI file");
    p = PutVarLen(p, static_cast<std::uint32_t>(abs - last));
    last = abs;
    return p;
  }
  // The status s at p unless running status covers it; the byte after it.
  std::uint8_t* Status(std::uint8_t* p, std::uint8_t s, bool mayRun) {
    if (!mayRun || s != running) *p++ = s;
    running = s < 0xF0 ? s : 0;
    return p;
  }
  // Delta time and status of an event whose bytes follow, then its length
  // when it has one.
  void Head(std::int64_t abs, std::uint8_t s) {
    std::uint8_t* p = w.Room(kVarLenBytes + 1);
    w.End(Status(Delta(p, abs), s, false));
  }
  void Length(std::size_t n) { w.End(PutVarLen(w.Room(kVarLenBytes), static_cast<std::uint32_t>(n))); }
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
    std::uint8_t* p = cw.w.Room(kLongestChannelEvent);
    p = cw.Delta(p, abs);
    p = cw.Status(p, static_cast<std::uint8_t>((kind & 0xF0) | channel), true);
    *p++ = static_cast<std::uint8_t>(ch->Data1() & 0x7F);
    if (ch->DataBytes() == 2) *p++ = ch->Data2() & 0x7F;
    cw.w.End(p);
    return;
  }
  if (kind == CMidSysExEvent::kMessage || kind == CMidSysExEvent::kPacket) {
    cw.Head(abs, kind);
    cw.Length(e.GetDataLength());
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
    std::uint8_t* p = cw.w.Room(kMetaHead);
    p = cw.Status(cw.Delta(p, abs), 0xFF, false);
    *p++ = static_cast<std::uint8_t>(m->Type() & 0x7F);
    cw.w.End(PutVarLen(p, static_cast<std::uint32_t>(data.size())));
    cw.w.bytes(data);
    return;
  }
  cw.Head(abs, kind);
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
  // The room the last event and the end of track ask for is there too.
  void Expect(std::size_t events) {
    m_cw.w.Reserve(kChunkHeaderSize + events * kLeanEventBytes + kLongestChannelEvent + kVarLenBytes +
                   kEndOfTrackBytes);
  }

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
    if (const CMidNoteEvent* note = MidCastToNoteEvent(e)) return TakeNote(*note, abs);
    const CMidMetaEvent* anyMeta = MidCastToMetaEvent(e);
    if (anyMeta && anyMeta->IsEndOfTrack()) {
      m_end = std::max(m_end, abs);
      return;
    }
    // A performance writes each header meta once, and only at the chunk's start.
    const CMidMetaEvent* meta = m_doc.scoreLinked ? anyMeta : nullptr;
    const int category = meta ? MetaCategory(meta->Type()) : 0;
    if (category && m_headerWritten[static_cast<std::size_t>(category)]) return;
    if (meta && meta->IsTrackHeaderMeta() && (m_reachedNote || m_cw.last != 0)) return;
    // Only lyrics depend on the pass; finding it walks the measure map.
    const int pass = anyMeta && anyMeta->Type() == CMidMetaEvent::kLyric ? passAt() : 1;
    WriteEvent(m_cw, *e, abs, pass, &m_doc);
    if (category) m_headerWritten[static_cast<std::size_t>(category)] = true;
  }

  // Out of line: the loops that call it keep their registers, and it its own.
  [[gnu::noinline]] void TakeNote(const CMidNoteEvent& note, std::int64_t abs) {
    m_reachedNote = true;
    if (note.IsTied()) return;
    // Every note-on is written; with pairing a note-off that ends no
    // sounding note is not.
    const SoundingKey out = m_cw.Output(&m_doc, note);
    std::uint32_t& sounding = m_sounding[out.key][out.channel];
    if (note.IsNoteOn()) {
      ++sounding;
      m_lastStrike[out.key][out.channel] = abs;
    } else if (sounding) {
      --sounding;
    } else if (m_pairing) {
      return;
    }
    m_cw.Note(note.Kind(), out, note.Data2(), abs);
  }

  // A key still sounding at the end sounds as long after its last note-on
  // as a note the reader finds without a note-off.
  ChunkBytes Finish() {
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
    std::uint8_t* p = m_cw.w.Room(kVarLenBytes + kEndOfTrackBytes);
    p = PutVarLen(p, static_cast<std::uint32_t>(std::clamp<std::int64_t>(m_end - m_cw.last, 0, kMaxVarLen)));
    *p++ = 0xFF;
    *p++ = 0x2F;
    *p++ = 0x00;
    m_cw.w.End(p);
    return std::move(m_cw.w);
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
std::optional<ChunkBytes> WriteChainChunk(CMidDocContext& doc, int index, std::uint32_t mask) {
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
  for (int i = 0; i < kAhead && ahead; ++i) ahead = chain.StepAt(ahead).next;
  const bool everyChannel = mask == kAllEvents;
  for (EventPos p = chain.Head(); p;) {
    if (ahead) {
      const EventChain::Step far = chain.StepAt(ahead);
      __builtin_prefetch(far.object);
      ahead = far.next;
    }
    const EventChain::Step step = chain.StepAt(p);
    p = step.next;
    const auto* e = static_cast<const CMidEvent*>(step.object);
    const CMidNoteEvent* note = MidCastToNoteEvent(e);
    if (!everyChannel && !((mask >> (note ? note->GetChannel() : e->GetChannel())) & 1u)) continue;
    if (e->Kind() < kFirstStatus && track->Index() > 0) {
      const CMidScoreNoteLink* link = MidCastToScoreNoteLink(e);
      if (link && (link->GetLinkFlags() & kLinkRepeatLastMeasure)) return std::nullopt;
    }
    const std::uint32_t tick = e->GetBaseTime() + e->Time();
    // The merger's times are 32-bit signed: it ends at the first beyond them
    // and passes over all but a note-off at the last one.
    if (static_cast<std::int32_t>(tick) < 0) break;
    if (tick == 0x7FFFFFFF && !e->IsNoteOff()) continue;
    if (note) out.TakeNote(*note, tick);
    else out.Take(e, tick, firstPass);
  }
  return out.Finish();
}

ChunkBytes WriteChunk(CMidDocContext& doc, int first, int last, std::uint32_t mask) {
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
    ChunkBytes chunk = WriteChunk(*doc, c.first, c.last, c.mask);
    if (&c == &plan.front()) put(std::span<const std::uint8_t>(w.data()));
    put(chunk.Chunk());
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
