/*
 * Turns the selected events into a little-endian block, a header followed by one record per event,
 * and pastes such a block into a song. A record is the image size, a fixed-size image for the
 * event's class, and any data too long for the image. WriteImage, ImageSize and ReadRecord must
 * agree on each field, or the reader loses its place. Pasting decodes the whole block first, then
 * moves the events in time and track, attaches and journals them, and last settles their order,
 * overlaps and selection. It needs a current document; building does not.
 */
#include "midi/model/mid_clipboard.h"

#include <algorithm>
#include <memory>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_score_link.h"
#include "platform/core/byte_order.h"
#include "platform/core/clipboard.h"

namespace qv::midi {

namespace {

// Four 32-bit fields (count, anchor, first and last time) and two track bytes: 16 + 2.
constexpr std::size_t kHeaderSize = 18;
// The fields common to all classes: 4 + 4 + 1 + 4 + 1 + 2 + 2 + 4 + 2 + 2 bytes, up to the two
// zeros after the absolute offset.
constexpr std::size_t kBaseImage = 26;
// Data of up to this length lies inside the image, longer data directly behind it.
constexpr std::size_t kInlineData = 4;

// Class identifiers of the event images (our own numbering).
enum ClassId : std::uint32_t {
  // These numbers are written into blocks, so existing ones must keep their value. ReadRecord
  // accepts the range from the first to the last entry.
  kKeyPressure = 2,
  kControl = 3,
  kProgram = 4,
  kChannelPressure = 5,
  kPitchWheel = 6,
  kNote = 7,
  kSysEx = 8,
  kMeta = 9,
  kTimeCode = 10,
  kSongPosition = 11,
  kSongSelect = 12,
  kSystem = 13,
  kNoteLink = 14,
  kNoteLinkEx = 15,
  kSpanMark = 16,
  kScoreMark = 17,
};

ClassId ClassOf(const CMidEvent& e) {
  const std::uint8_t kind = e.Kind();
  // The score classes are recognized before the switch, which looks only at the upper half of the
  // kind byte.
  if (const auto* l = MidCastToScoreNoteLink(&e)) return l->IsExtendedLink() ? kNoteLinkEx : kNoteLink;
  if (kind == kKindSpanStart || kind == kKindSpanEnd) return kSpanMark;
  if (kind == kKindScoreMark) return kScoreMark;
  switch (kind & 0xF0) {
    case 0x80:
    case 0x90:
      return kNote;
    case 0xA0:
      return kKeyPressure;
    case 0xB0:
      return kControl;
    case 0xC0:
      return kProgram;
    case 0xD0:
      return kChannelPressure;
    case 0xE0:
      return kPitchWheel;
    default:
      break;
  }
  switch (kind) {
    case CMidSysExEvent::kMessage:
    case CMidSysExEvent::kPacket:
      return kSysEx;
    case 0xFF:
      return kMeta;
    case 0xF1:
      return kTimeCode;
    case 0xF2:
      return kSongPosition;
    case 0xF3:
      return kSongSelect;
    default:
      return kSystem;
  }
}

// The base 26 bytes plus the class's own fields. A channel message adds 4 for 30, a note 8 more
// for 38, system events add 2 for 28. SysEx adds length, inline data and a zero field, 12 in all,
// and a meta event 4 more for 42.
std::size_t ImageSize(ClassId c) {
  switch (c) {
    case kNoteLink:
      return kNoteLinkImageSize;
    case kNoteLinkEx:
      return kNoteLinkExImageSize;
    case kSpanMark:
      return kSpanMarkImageSize;
    case kScoreMark:
      return kScoreMarkImageSize;
    case kNote:
    case kSysEx:
      return 38;
    case kMeta:
      return 42;
    case kTimeCode:
    case kSongPosition:
    case kSongSelect:
    case kSystem:
      return 28;
    default:
      return 30;
  }
}

// The caller owns the result. nullptr means that class and kind do not fit together, which
// ReadRecord treats as a damaged block.
std::unique_ptr<CMidEvent> MakeEvent(ClassId c, std::uint8_t kind) {
  switch (c) {
    case kNoteLink:
      return kind == kKindScoreNoteLink ? std::make_unique<CMidScoreNoteLink>() : nullptr;
    case kNoteLinkEx:
      return kind == kKindScoreNoteLink ? std::make_unique<CMidScoreNoteLinkEx>() : nullptr;
    case kSpanMark:
      if (kind != kKindSpanStart && kind != kKindSpanEnd) return nullptr;
      return std::make_unique<CMidScoreSpanMark>(kind == kKindSpanStart);
    case kScoreMark:
      return kind == kKindScoreMark ? std::make_unique<CMidScoreMark>() : nullptr;
    case kNote:
      return std::make_unique<CMidNoteEvent>(true);
    case kKeyPressure:
      return std::make_unique<CMidKeyPressureEvent>();
    case kControl:
      return std::make_unique<CMidControlEvent>();
    case kProgram:
      return std::make_unique<CMidProgramEvent>();
    case kChannelPressure:
      return std::make_unique<CMidChannelPressureEvent>();
    case kPitchWheel:
      return std::make_unique<CMidPitchWheelEvent>();
    case kSysEx:
      return std::make_unique<CMidSysExEvent>(kind);
    case kMeta:
      return std::make_unique<CMidMetaEvent>();
    case kTimeCode:
      return std::make_unique<CMidSystemCommonEvent>(0xF1);
    case kSongPosition:
      return std::make_unique<CMidSystemCommonEvent>(0xF2);
    case kSongSelect:
      return std::make_unique<CMidSystemCommonEvent>(0xF3);
    case kSystem:
      // Leaves 0xF6 to 0xFE; 0xFF is the kind of a meta event.
      if (kind < 0xF6 || kind == 0xFF) return nullptr;
      return std::make_unique<CMidSystemEvent>(kind);
  }
  return nullptr;
}

// The image keeps an event's id and selection position in 16 bits, as it
// always has; the reader never uses them. One beyond is written as 0, the
// value of an event in no track.
std::uint16_t ImagePosition(EventPos p) { return p <= 0xFFFF ? static_cast<std::uint16_t>(p) : 0; }

// Both the image and the header's time range use this, so that they agree about notes.
std::uint32_t ImageTime(const CMidEvent& e) {
  if (const auto* n = MidCastToNoteEvent(const_cast<CMidEvent*>(&e))) return n->OwnAbsoluteTime();
  return e.GetAbsoluteTime();
}

// The image: the event's fields in its class's order. Pointers of the
// running program (graphic items, parent, partner, data) are written as 0.
void WriteImage(ByteWriter& w, const CMidEvent& e) {
  const ClassId c = ClassOf(e);
  w.u32(c);
  w.u32(0);
  w.u8(e.Kind());
  w.u32(ImageTime(e));
  w.i8(static_cast<std::int8_t>(e.GetTrackIndex()));
  w.u16(ImagePosition(e.GetEventId()));
  w.u16(ImagePosition(e.SelectionPosition()));
  w.u32(0);
  w.u16(e.GetAbsoluteOffset());
  w.zeros(2);
  if (const auto* link = MidCastToScoreNoteLink(&e)) {
    link->WriteImageFields(w);
  } else if (const auto* span = MidCastToScoreSpanMark(const_cast<CMidEvent*>(&e))) {
    span->WriteImageFields(w);
  } else if (const auto* mark = MidCastToScoreMark(const_cast<CMidEvent*>(&e))) {
    mark->WriteImageFields(w);
  } else if (const auto* sc = dynamic_cast<const CMidSystemCommonEvent*>(&e)) {
    w.u8(sc->Data1());
    w.u8(sc->Data2());
  } else if (const auto* ch = dynamic_cast<const CMidChannelEvent*>(&e)) {
    if (c == kSystem) {
      // Two bytes here instead of a channel message's four, to match the 28 bytes of ImageSize.
      w.zeros(2);
    } else {
      w.u8(static_cast<std::uint8_t>(ch->GetChannel()));
      w.u8(ch->Data1());
      w.u8(ch->Data2());
      w.u8(0);
    }
    if (const auto* n = dynamic_cast<const CMidNoteEvent*>(&e)) {
      w.u8(static_cast<std::uint8_t>(n->GetOffVelocity()));
      w.u8(static_cast<std::uint8_t>((n->IsNoteOn() ? CMidNoteEvent::kOn : 0) |
                                     (n->IsTied() ? CMidNoteEvent::kTied : 0)));
      // Written for the layout only: ReadRecord skips the voice key and the five bytes after it.
      w.u8(n->GetVoiceKey());
      w.u8(0);
      w.u32(0);
    }
  } else {
    const std::size_t length = e.GetDataLength();
    if (const auto* m = MidCastToMetaEvent(&e)) {
      w.u8(static_cast<std::uint8_t>(m->Type()));
      w.u8(0);
      w.u16(m->Percent());
    }
    // The full length is stored even when the data does not fit inline; the reader uses it to tell
    // whether bytes follow the image.
    w.u32(static_cast<std::uint32_t>(length));
    std::uint8_t inlined[kInlineData] = {};
    // Longer data leaves the four inline bytes zero and is appended by MidBuildClipboardBlock.
    if (length <= kInlineData) std::copy_n(e.GetData() ? e.GetData() : inlined, length, inlined);
    w.bytes(inlined, kInlineData);
    w.u32(0);
  }
}

// The limit must be the one WriteImage and ReadRecord use: 4 bytes give 0, 5 bytes give 5.
std::size_t OutOfObject(const CMidEvent& e) { return e.GetDataLength() > kInlineData ? e.GetDataLength() : 0; }

// One record read back; nullptr with an error when the block is damaged.
struct Record {
  std::unique_ptr<CMidEvent> event;
  int track = kNoTrack;
};

bool ReadRecord(ByteReader& r, Record& out) {
  if (r.remaining() < 4) return false;
  const std::uint32_t n = r.u32();
  // n covers the image alone, not data stored behind it.
  if (n < kBaseImage || n > r.remaining()) return false;
  const std::size_t imageStart = r.pos();
  const auto c = static_cast<ClassId>(r.u32());
  // Only the exact size for the class is accepted, so a longer or shorter image cannot shift the
  // records that follow.
  if (c < kKeyPressure || c > kScoreMark || ImageSize(c) != n) return false;
  r.u32();
  const std::uint8_t kind = r.u8();
  const std::uint32_t time = r.u32();
  const std::int8_t track = r.i8();
  // Event id, selection position and a pointer field, none of which means anything in the
  // receiving song.
  r.skip(2 + 2 + 4);
  const std::uint16_t offset = r.u16();
  r.skip(2);
  std::unique_ptr<CMidEvent> e = MakeEvent(c, kind);
  // 0x7FFFFFFF is kUnsetTime, so the highest time accepted is one below it.
  if (!e || time > 0x7FFFFFFE) return false;
  if (auto* link = MidCastToScoreNoteLink(e.get())) {
    link->ReadImageFields(r);
  } else if (auto* span = MidCastToScoreSpanMark(e.get())) {
    span->ReadImageFields(r);
  } else if (auto* mark = MidCastToScoreMark(e.get())) {
    mark->ReadImageFields(r);
  } else if (auto* sc = dynamic_cast<CMidSystemCommonEvent*>(e.get())) {
    const std::uint8_t a = r.u8(), b = r.u8();
    // MIDI data bytes have 7 bits; masking keeps stray high bits in the block out of the event.
    sc->SetData(a & 0x7F, b & 0x7F);
  } else if (auto* ch = dynamic_cast<CMidChannelEvent*>(e.get())) {
    if (c == kSystem) {
      r.skip(2);
    } else {
      const std::uint8_t channel = r.u8(), d1 = r.u8(), d2 = r.u8();
      r.skip(1);
      ch->SetChannel(channel & 15);
      ch->SetData1(d1 & 0x7F);
      ch->SetData2(d2 & 0x7F);
    }
    if (auto* note = dynamic_cast<CMidNoteEvent*>(e.get())) {
      const std::uint8_t offVelocity = r.u8(), flags = r.u8();
      r.skip(2 + 4);
      // For a note, the flags byte and not the kind decides between note-on and note-off.
      note->SetNoteOn(flags & CMidNoteEvent::kOn);
      note->SetTied(flags & CMidNoteEvent::kTied);
      note->SetOffVelocity(offVelocity & 0x7F);
    } else if (c != kSystem && (kind & 0xF0) != ch->Kind()) {
      return false;  // the kind must be the class's: casts rely on it
    }
  } else {
    std::uint8_t type = 0;
    std::uint16_t percent = 0;
    if (c == kMeta) {
      type = r.u8();
      r.skip(1);
      percent = r.u16();
    }
    const std::uint32_t length = r.u32();
    auto inlined = r.bytes(kInlineData);
    r.skip(4);
    std::vector<std::uint8_t> data;
    if (length <= kInlineData) {
      data.assign(inlined.begin(), inlined.begin() + length);
    } else {
      // Tested before the bytes are fetched, so a huge length in a damaged block costs no
      // allocation.
      if (length > r.remaining()) return false;
      auto outside = r.bytes(length);
      data.assign(outside.begin(), outside.end());
    }
    // The cast is unchecked: a class that gets no branch above must derive from CMidDataEvent.
    static_cast<CMidDataEvent*>(e.get())->SetData(std::move(data));
    if (auto* m = MidCastToMetaEvent(e.get())) {
      m->SetType(type & 0x7F);
      m->SetPercent(percent);
    }
  }
  // Outside data makes the distance larger than n, so only a shortfall is an error.
  if (r.pos() - imageStart < n) return false;
  e->SetTime(time);
  e->SetAbsoluteOffset(offset);
  out.event = std::move(e);
  out.track = track;
  return true;
}

std::optional<MidClipboardHeader> ReadHeader(ByteReader& r) {
  // The size is checked before the first read. The count is bounded as well, because MidPasteBlock
  // makes room for that many records at once: with 300 bytes left, at most 10 are believed.
  if (r.remaining() < kHeaderSize) return std::nullopt;
  MidClipboardHeader h;
  h.count = r.u32();
  h.anchor = r.i32();
  h.firstTime = r.i32();
  h.lastTime = r.i32();
  h.lowestTrack = r.i8();
  h.highestTrack = r.i8();
  // Every record takes at least its size and a base image.
  if (h.count > r.remaining() / (4 + kBaseImage)) return std::nullopt;
  return h;
}

// Without a current document the time passes through unchanged.
std::int64_t Snapped(std::int64_t t) {
  CMidDocContext* doc = MidCurrentDoc();
  return doc ? doc->SnapTimeInMeasure(t) : t;
}

}  // namespace

// An empty selection still gives a valid block, with a count of 0. When anchor is kNoTime, the
// snapped time of the earliest event serves as the anchor.
std::vector<std::uint8_t> MidBuildClipboardBlock(CMidSong& song, std::uint32_t anchor) {
  // Notes travel as their note-on followed by their note-off.
  std::vector<const CMidEvent*> events;
  auto& sel = song.Selection();
  for (EventPos p = sel.Head(); p; p = sel.NextOf(p)) {
    const CMidEvent* e = sel.At(p);
    // A note-off with a partner is added through its note-on, so selecting both does not write it
    // twice.
    if (e->GetStartPartner()) continue;
    events.push_back(e);
    if (const CMidEvent* off = e->GetEndPartner()) events.push_back(off);
  }
  std::int64_t earliest = 0, latest = 0;
  int lowest = kNoTrack, highest = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::int64_t t = ImageTime(*events[i]);
    earliest = i == 0 ? t : std::min(earliest, t);
    latest = i == 0 ? t : std::max(latest, t);
    const int track = events[i]->GetTrackIndex();
    // Events in no track do not take part in the track range; if there are no others, lowest stays
    // kNoTrack.
    if (track != kNoTrack) {
      lowest = lowest == kNoTrack ? track : std::min(lowest, track);
      highest = std::max(highest, track);
    }
  }
  const std::int64_t first = Snapped(earliest);
  ByteWriter w(ByteOrder::Little);
  w.u32(static_cast<std::uint32_t>(events.size()));
  w.i32(static_cast<std::int32_t>(anchor == kNoTime ? first : anchor));
  w.i32(static_cast<std::int32_t>(first));
  w.i32(static_cast<std::int32_t>(Snapped(latest)));
  w.i8(static_cast<std::int8_t>(lowest));
  w.i8(static_cast<std::int8_t>(highest));
  for (const CMidEvent* e : events) {
    w.u32(static_cast<std::uint32_t>(ImageSize(ClassOf(*e))));
    WriteImage(w, *e);
    // These bytes are not counted in the size written before the image.
    if (OutOfObject(*e)) w.bytes(e->GetData(), e->GetDataLength());
  }
  return w.take();
}

int MidCopyToClipboard(CMidSong& song, std::uint32_t anchor) {
  return AppClipboard().SetData({{kMidiEditFormat, MidBuildClipboardBlock(song, anchor)}}) ? 1 : 0;
}

std::optional<MidClipboardHeader> MidReadClipboardHeader() {
  auto block = AppClipboard().GetData(kMidiEditFormat);
  if (!block) return std::nullopt;
  ByteReader r(*block, ByteOrder::Little);
  return ReadHeader(r);
}

int MidPasteFromClipboard(CMidSong& song, int targetTrack, std::uint32_t pasteTime, int trackOffset) {
  auto block = AppClipboard().GetData(kMidiEditFormat);
  if (!block || block->empty()) return 0;
  return MidPasteBlock(song, *block, targetTrack, pasteTime, trackOffset);
}

int MidPasteBlock(CMidSong& song, std::span<const std::uint8_t> block, int targetTrack, std::uint32_t pasteTime,
                  int trackOffset) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return 0;
  // The block may come from any program: it is read whole and checked
  // before anything in the song changes.
  ByteReader r(block, ByteOrder::Little);
  std::optional<MidClipboardHeader> header;
  std::vector<Record> records;
  try {
    header = ReadHeader(r);
    if (!header) return 0;
    // All records are held here until the whole block has been read, so a bad last record still
    // leaves the song untouched.
    records.resize(header->count);
    for (Record& rec : records)
      if (!ReadRecord(r, rec)) return 0;
  } catch (const FormatError&) {
    return 0;
  }

  std::int64_t at = pasteTime == kNoTime ? doc->cursorStart : pasteTime;
  at = Snapped(at);
  // With an anchor of 960 and a paste at 1920 the shift is 960, and an event at 1000 lands at
  // 1960. The events keep their distances from each other.
  const std::int64_t shift = at - header->anchor;
  int selectedTracks = 0, lowestSelected = kNoTrack;
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i))
    if (song.GetTrack(i)->Flags() & CMidTrack::kSelected) {
      // Only the first selected track found sets lowestSelected.
      if (!selectedTracks++) lowestSelected = i;
    }
  CMidTrack* target = targetTrack == kNoTrack ? nullptr : song.GetTrack(targetTrack);
  // An offset that would take the lowest source track below track 1 is replaced. With tracks
  // selected and no target, the lowest source goes to the first selected track: source 1 and
  // selected track 4 give offset 3, so source 2 goes to 5. Otherwise the offset becomes 0.
  if (header->lowestTrack + trackOffset < 1)
    trackOffset = selectedTracks && !target ? lowestSelected - header->lowestTrack : 0;

  // Lives until the function returns, so that the changes below fall into one group.
  MidJournalGroup group;
  song.ClearSelection(nullptr);
  // The caller may have suspended updates already; its setting is put back at the end.
  const bool suspended = doc->updatesSuspended;
  doc->updatesSuspended = true;
  const std::int32_t lengthBefore = doc->songLength;
  bool tracksCreated = false, mapsChanged = false;
  struct Pasted {
    CMidTrack* track;
    EventPos pos;
    CMidEvent* event;
  };
  std::vector<Pasted> pasted;
  const CMidEvent* lastOn = nullptr;  // a note-off joins only the note-on pasted just before it
  for (Record& rec : records) {
    CMidEvent& e = *rec.event;
    const CMidEvent* previousOn = lastOn;
    // Cleared for each record, so a note-on that is skipped, or followed by anything else, takes
    // its note-off with it.
    lastOn = nullptr;
    e.SetAbsoluteTime(static_cast<std::int64_t>(e.Time()) + shift);
    e.ResetLinks();
    const int source = rec.track;
    // With a target, events from all source tracks go to the same track; without one they keep
    // their distance from each other.
    const int dest = (target ? target->Index() : source) + trackOffset;
    if (dest < 0 || dest >= kNoTrack) continue;  // no such track can exist
    const CMidMetaEvent* meta = MidCastToMetaEvent(&e);
    // An end-of-track is not pasted, and timing metas are accepted only in track 0.
    if (meta && (meta->IsEndOfTrack() || (meta->IsTimingMeta() && dest != 0))) continue;
    for (int i = song.TrackSlots(); i <= dest; ++i)
      if (song.AddTrack(true, i, false, true) != kNoTrack) tracksCreated = true;
    // A removed track's empty slot is filled too, rather than losing its events.
    if (!song.GetTrack(dest) && song.AddTrack(true, dest, false, true) != kNoTrack) tracksCreated = true;
    CMidTrack* track = song.GetTrack(dest);
    if (!track) continue;
    // previousOn already stands in its new track, so its index is compared with dest and not with
    // the source track.
    if (e.IsNoteOff() && (!previousOn || previousOn->GetTrackIndex() != dest || previousOn->GetKey() != e.GetKey() ||
                          previousOn->GetChannel() != e.GetChannel()))
      continue;
    e.SetTrackIndex(dest);
    const int channel = e.GetChannel();
    // A track that does not use the channel yet takes over the source track's map for it; one that
    // does keeps its own. The test against 16 also bounds the shift.
    if (dest != source && channel < 16 && !(track->ChannelUseMask() & (1u << channel))) {
      if (CMidTrack* from = song.GetTrack(source); from && from != track) {
        if (track->ChannelMap(channel) != from->ChannelMap(channel)) mapsChanged = true;
        track->SetChannelMap(channel, from->ChannelMap(channel));
      }
    }
    const EventPos pos = e.AttachToTrack(*track, false, 0);
    if (!pos) continue;
    // From here on the event is the one the track returns for the position, not the record's e.
    CMidEvent* placed = track->GetEventById(pos);
    placed->JournalInsert(nullptr);
    pasted.push_back({track, pos, placed});
    if (placed->IsNoteOn()) lastOn = placed;
  }
  // Steps below may remove pasted events. This asks the track by position and compares only the
  // address, so p.event is not dereferenced before it is known to be there.
  auto alive = [](const Pasted& p) { return p.track->GetEventById(p.pos) == p.event; };
  // Moving one event can put another out of place, so passes repeat until one moves nothing.
  for (bool movedAny = true; movedAny;) {
    movedAny = false;
    for (const Pasted& p : pasted)
      if (alive(p) && p.track->RepositionEvent(p.pos)) movedAny = true;
  }
  // Overlaps are resolved only after the positions have settled, and once per note, through its
  // note-on.
  for (const Pasted& p : pasted)
    if (alive(p) && p.event->GetEndPartner()) p.track->ResolveNoteOverlaps(p.pos, nullptr);
  std::vector<const CMidEvent*> events;
  for (const Pasted& p : pasted) {
    // The note-on stands for the pair, in the selection as in the list sent out.
    if (!alive(p) || p.event->IsNoteOff()) continue;
    p.event->SetSelected(true, false, nullptr);
    events.push_back(p.event);
  }
  // Restored before the notifications below go out.
  doc->updatesSuspended = suspended;
  // The event list is sent only for fewer than 100 events, with the song length unchanged and no
  // track created; otherwise a notification without a list goes out.
  if (doc->songLength == lengthBefore && events.size() < 100 && !tracksCreated)
    MidNotify(nullptr, 23, targetTrack, std::move(events));
  else MidNotify(nullptr, 17, kNoTrack);
  if ((tracksCreated || mapsChanged) && !suspended) MidNotify(nullptr, 14, kNoTrack);
  doc->SetModifiedFlag();
  return 1;
}

}  // namespace qv::midi
