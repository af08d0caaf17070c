/*
 * Turns a played MIDI event into the place of its score note and the message that announces it,
 * and finds a note's record in the store from such a place. The event's link gives section, page,
 * system and staff, and its absolute offset gives the record; both travel in a FollowMessage, and
 * PlayPlaceOfPositionWord unpacks them again. PlayFindNoteRecord moves a cursor of the store and
 * answers a pointer into the store's own records.
 */
#include "score/performance/score_follow.h"

#include <algorithm>

#include "midi/model/mid_event.h"
#include "midi/model/mid_score_link.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/note.h"

namespace qv::playback {

namespace {

constexpr int kWriteCursor = 3;
// A note record within this many bytes of a note's offset is its own.
constexpr int kNoteSearchBytes = 18;
constexpr std::uint8_t kKeylessVoice = 0;
constexpr int kPassShift = 29, kSectionShift = 24;
constexpr std::uint32_t kPassMask = 7, kSectionMask = 0x1F;

}  // namespace

// A number wider than its field loses its upper bits, so page 256 packs as page 0. Section 2, page
// 1, system 0, staff 3 and pass 0 give 0x02010003.
std::uint32_t PlayFollowPositionWord(int section, int page, int system, int staff, int pass) {
  return ((static_cast<std::uint32_t>(pass) & kPassMask) << kPassShift) |
         ((static_cast<std::uint32_t>(section) & kSectionMask) << kSectionShift) |
         ((static_cast<std::uint32_t>(page) & 0xFF) << 16) | ((static_cast<std::uint32_t>(system) & 0xFF) << 8) |
         (static_cast<std::uint32_t>(staff) & 0xFF);
}

// The pass is not part of a place and is dropped; of the offset the low 16 bits count.
ScorePlace PlayPlaceOfPositionWord(std::uint32_t word, std::uint32_t offset) {
  return {static_cast<int>((word >> kSectionShift) & kSectionMask), static_cast<int>((word >> 16) & 0xFF),
          static_cast<int>((word >> 8) & 0xFF), static_cast<int>(word & 0xFF), static_cast<int>(offset & 0xFFFF)};
}

std::optional<ScorePlace> PlayScorePlaceOfEvent(const midi::CMidEvent& e) {
  const midi::CMidScoreNoteLink* link = midi::MidOwningScoreLink(&e);
  const std::uint16_t offset = e.GetAbsoluteOffset();
  if (!link || offset == 0 || offset == midi::kNoScoreOffset) return std::nullopt;
  return ScorePlace{link->KeyByte(0), link->KeyByte(1), link->KeyByte(2), link->KeyByte(3), offset};
}

std::optional<FollowMessage> PlayFollowMessageOf(const midi::CMidEvent& e, int pass) {
  std::uint32_t id = 0;
  const bool lyric = e.IsMetaType(midi::CMidMetaEvent::kLyric);
  // The constness is cast away for the call alone; the event is only read here. A note without a
  // partner gets no id and so no message.
  if (const auto* note = midi::MidCastToNoteEvent(const_cast<midi::CMidEvent*>(&e)); note && note->GetPartner()) {
    const bool keyless = note->GetVoiceKey() == kKeylessVoice;
    if (note->IsNoteOn()) id = keyless ? kFollowKeylessNoteOn : kFollowNoteOn;
    else id = keyless ? kFollowKeylessNoteOff : kFollowNoteOff;
  } else if (lyric) {
    id = kFollowLyric;
  }
  if (!id) return std::nullopt;
  const std::optional<ScorePlace> place = PlayScorePlaceOfEvent(e);
  if (!place) return std::nullopt;
  const std::uint32_t word =
      PlayFollowPositionWord(place->section, place->page, place->system, place->staff, lyric ? pass : 0);
  return FollowMessage{id, static_cast<std::uint32_t>(place->offset), word};
}

std::uint8_t* PlayFindNoteRecord(ScoreStore* store, const ScorePlace& place) {
  if (!store || place.offset < 0) return nullptr;
  // The levels are sought from the outside in, as each seek works within the level sought before
  // it.
  StoResetCursor(store, kWriteCursor);
  if (!StoSeekSection(store, kWriteCursor, place.section) || !StoSeekPage(store, kWriteCursor, place.page) ||
      !StoSeekSystem(store, kWriteCursor, place.system) || !StoSeekStaff(store, kWriteCursor, place.staff))
    return nullptr;
  const std::uint8_t* block = store->cursors[kWriteCursor].pStaff;
  std::uint8_t* records = StoGetStaffRecords(store, kWriteCursor);
  const int bytes = block ? Get16(block, layout::kStaffRecordBytes) : 0;
  // Only whole records are looked at: the offset must start one.
  for (int at = 0; records && at + 8 <= bytes && at <= place.offset + kNoteSearchBytes;) {
    std::uint8_t* r = records + at;
    const int length = r[record_field::kLength];
    // A length below 8 or past the end of the staff cannot be walked over, so the search gives up
    // there.
    if (length < 8 || at + length > bytes) break;
    // With offset 100, notes starting at 100 to 118 qualify and the first one wins. Its velocity
    // byte must lie inside the record, so that a caller may write it.
    if (at >= place.offset && StoTagIs(r, kTagNote) && static_cast<int>(note_field::kVelocity) < length) return r;
    at += length;
  }
  return nullptr;
}

}  // namespace qv::playback
