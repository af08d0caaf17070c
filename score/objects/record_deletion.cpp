#include "score/objects/record_deletion.h"

#include <algorithm>
#include <vector>

#include "score/objects/arpeggio.h"
#include "score/objects/glissando.h"
#include "score/objects/object_services.h"
#include "score/store/blocks.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv {
namespace {

constexpr std::size_t kFlags = record_field::kFlags, kLength = record_field::kLength;
constexpr std::uint8_t kMarked = record_field::kFlagSelected;
constexpr std::uint8_t kVoiceBits = 3;
// A rest of the breve's value.
constexpr int kBreveValue = 1;

bool IsTie(const std::uint8_t* r) { return StoTagIs(r, kTagTieb) || StoTagIs(r, kTagTieEnd); }

struct Walk {
  CScoreAccess& score;
  ScoreStore* store;
  int cursor;
  std::uint8_t* block = nullptr;
  std::uint8_t* records = nullptr;
  int last = -1;  // the offset of the staff's closing record

  bool Load() {
    block = StoGetStaffRecords(store, cursor) ? store->cursors[cursor].pStaff : nullptr;
    if (block == nullptr) return false;
    records = block + kStaffHeaderSize;
    last = GetS16(block, layout::kStaffRecordBytes);
    return last >= 0;
  }
  int RoomFrom(int offset) const { return Get16(block, layout::kStaffUsed) - offset; }
  // The note before a tie record going: its start bits for a start, its
  // end bits for an end.
  void Untie(int note, const std::uint8_t* tie) {
    if (note >= 0)
      records[note + note_field::kTies] &=
          static_cast<std::uint8_t>(StoTagIs(tie, kTagTieb) ? ~note_field::kTieStarts : ~note_field::kTieEnds);
  }
  bool Remove(int offset, int n) {
    StoRewindStaff(store, cursor);
    StoSetCurrentRecord(store, cursor, offset);
    return StoDeleteBytes(store, cursor, n) != nullptr && Load();
  }
};

// The link ids of the ties, beam groups and tuplets whose records went.
struct GoneLinks {
  std::vector<int> ties, beams, tuplets;
  void Collect(const std::uint8_t* r) {
    if (IsTie(r)) ties.push_back(Get16(r, curve_field::kId));
    if (StoTagIs(r, kTagBeam)) beams.push_back(Get16(r, beam_field::kId));
    if (StoTagIs(r, kTagTupl)) tuplets.push_back(Get16(r, tupl_field::kId));
  }
  // Every record among `n` bytes.
  void CollectAll(const std::uint8_t* r, int n) {
    for (int off = 0; off < n && r[off + kLength] > 0; off += r[off + kLength]) Collect(r + off);
  }
};

bool Holds(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A tie whose other half went is no tie: the remaining half goes too and
// its note loses the bits playback reads as tied.
void DropLoneTieHalves(Walk& w, const std::vector<int>& gone, int& deleted) {
  if (gone.empty()) return;
  int note = -1;
  for (int off = 0; w.Load() && off <= w.last;) {
    std::uint8_t* r = w.records + off;
    const int length = r[kLength];
    if (length <= 0) return;
    if (StoTagIs(r, kTagNote)) note = off;
    if (IsTie(r) && std::find(gone.begin(), gone.end(), Get16(r, curve_field::kId)) != gone.end()) {
      w.Untie(note, r);
      if (!w.Remove(off, length)) return;
      deleted += length;
      continue;
    }
    off += length;
  }
}

// A beam group whose start went with its stem is no group: the stems of
// its continuations lose their beams (drawn with flags) and their chords
// are laid out again, as after Delete Any. A tuplet whose record went is
// no tuplet: its continuations go.
void DropLoneContinuations(Walk& w, const GoneLinks& gone, int& deleted) {
  if (gone.beams.empty() && gone.tuplets.empty()) return;
  int stem = -1, group = -1;
  std::vector<int> groups;
  for (int off = 0; w.Load() && off <= w.last;) {
    std::uint8_t* r = w.records + off;
    const int length = r[kLength];
    if (length <= 0) return;
    if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) group = off;
    if (StoTagIs(r, kTagStem)) stem = off;
    const bool beam = StoTagIs(r, kTagBeamCont) && stem >= 0 && Holds(gone.beams, Get16(r, beam_field::kContId));
    if (beam || (StoTagIs(r, kTagTuplCont) && Holds(gone.tuplets, Get16(r, tupl_field::kContId)))) {
      if (beam) {
        std::uint8_t* s = w.records + stem;
        s[stem_field::kDirection] =
            static_cast<std::uint8_t>((s[stem_field::kDirection] & ~stem_field::kBeamed) | stem_field::kFlagged);
        s[stem_field::kBeams] = 0;
        s[stem_field::kJoints] = 0;
      }
      if (!w.Remove(off, length)) return;
      deleted += length;
      if (group >= 0 && (groups.empty() || groups.back() != group)) groups.push_back(group);
      continue;
    }
    off += length;
  }
  if (IObjectServices* services = ObjServices())
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) services->LayoutChord(w.score, w.cursor, *it);
}

}  // namespace

int StoDeleteStaffRecords(CScoreAccess& score, int cursor, bool markedOnly, const VoiceFlags& voices, bool& renumber) {
  Walk w{score, score.GetStore(), cursor};
  if (w.store == nullptr || !w.Load()) return 0;
  int deleted = 0, lastNote = -1, lastStem = -1, lastGroup = 0;
  bool crossStaff = false;
  GoneLinks gone;
  for (int off = 0; off <= w.last;) {
    std::uint8_t* r = w.records + off;
    const int length = r[kLength];
    if (length <= 0 || length > w.RoomFrom(off)) break;
    const bool isStem = StoTagIs(r, kTagStem), isGroup = StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn);
    const bool handled = markedOnly ? (r[kFlags] & kMarked) != 0 : isStem || isGroup;
    if (!handled || (isStem && !markedOnly && !voices[r[stem_field::kVoice] & kVoiceBits])) {
      if (StoTagIs(r, kTagNote)) lastNote = off;
      if (isStem) lastStem = off;
      if (isGroup) lastGroup = off;
      off += length;
      continue;
    }
    if (isGroup) {
      r[kFlags] &= static_cast<std::uint8_t>(~kMarked);
      lastGroup = off;
      off += length;
      continue;
    }
    if (StoTagIsAnyOf(r, {kTagBarl, kTagBeam, kTagBeamCont, kTagKysg, kTagSbeg, kTagSend, kTagTmsg}) ||
        (StoTagIs(r, kTagClef) && (r[clef_field::kCode] & clef_field::kChange) == 0)) {
      off += length;
      continue;
    }
    if (!isStem) {
      gone.Collect(r);
      if (StoTagIs(r, kTagNote)) {
        // A lone note leaves its chord, never the chord's last head (a note
        // must not silently turn into a rest).
        std::uint8_t* stem = lastStem >= 0 ? w.records + lastStem : nullptr;
        const int heads =
            stem ? (stem[stem_field::kDirection] & stem_field::kNoteCountMask) >> stem_field::kNoteCountShift : 0;
        if (heads <= 1) {
          r[kFlags] &= static_cast<std::uint8_t>(~kMarked);
          lastNote = off;
          off += length;
          continue;
        }
        stem[stem_field::kDirection] = static_cast<std::uint8_t>(
            (stem[stem_field::kDirection] & stem_field::kDirectionMask) | (heads - 1) << stem_field::kNoteCountShift);
      } else if (StoTagIs(r, kTagArpg)) {
        // The partner of a cross-staff arpeggio stays as one of its own.
        CCursorGuard keep(&score, cursor, true);
        CArpgHandle arpg(&score, cursor, off);
        if (arpg.HasRange()) arpg.Split();
        arpg.ClearStemFlags();
        if (!w.Load()) break;
      } else if (IsTie(r)) {
        w.Untie(lastNote, r);
      }
      if (!w.Remove(off, length)) break;
      deleted += length;
      continue;
    }
    // A stem: with its notes, or with its whole group when it is the last.
    // A glissando at it goes at both ends first: its partner, maybe in the
    // next system, would keep a half that plays and draws as no glissando.
    if (r[stem_field::kGlissando] != 0) {
      ObjUnlinkGlissando(&score, cursor, off, true);
      if (!w.Load()) break;
      r = w.records + off;
    }
    const int voice = r[stem_field::kVoice] & kVoiceBits;
    const std::size_t count = layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(voice);
    if (Get16(w.block, count) > 0) Set16(w.block, count, Get16(w.block, count) - 1);
    if ((r[stem_field::kDirection] & stem_field::kNoteCountMask) == 0 &&
        ((r[stem_field::kValue] & stem_field::kMultiRest) != 0 ||
         (r[stem_field::kValue] & stem_field::kValueMask) == kBreveValue))
      renumber = true;
    int size = StoGetStemGroupSize(r, w.RoomFrom(off));
    if (size <= 0) break;
    for (int k = length; !crossStaff && k < size && r[k + kLength] > 0; k += r[k + kLength])
      crossStaff = StoTagIs(r + k, kTagNote) &&
                   (r[k + note_field::kPlacement] & (note_field::kOnStaffBelow | note_field::kOnStaffAbove)) != 0;
    std::uint8_t* group = w.records + lastGroup;
    const bool ownGroup = lastGroup < off && (StoTagIs(group, kTagVrte) || StoTagIs(group, kTagGrcn));
    const int stems = ownGroup ? group[vrte_field::kStems] & vrte_field::kStemCountMask : 0;
    int at = off;
    if (ownGroup && stems <= 1) {
      if (stems == 1 && (r[stem_field::kArpeggioFlags] & stem_field::kInArpeggio) != 0) {
        CCursorGuard keep(&score, cursor, true);
        CArpgHandle arpg(&score, cursor, lastGroup);
        const int groupEnd = lastGroup + StoGetVoiceRecordSize(group, w.RoomFrom(lastGroup));
        if (arpg.FindNext(kTagArpg) >= 0 && arpg.GetOffset() < groupEnd && arpg.HasRange()) arpg.Split();
        if (!w.Load()) break;
        group = w.records + lastGroup;
      }
      at = lastGroup;
      size = StoGetVoiceRecordSize(group, w.RoomFrom(lastGroup));
      if (size <= 0) break;
    } else if (ownGroup) {
      group[vrte_field::kStems] =
          static_cast<std::uint8_t>((group[vrte_field::kStems] & ~vrte_field::kStemCountMask) | (stems - 1));
    }
    gone.CollectAll(w.records + at, size);
    if (!w.Remove(at, size)) break;
    lastNote = lastStem = -1;
    deleted += size;
    if (ownGroup && stems > 1 && lastGroup > 0)
      if (IObjectServices* services = ObjServices()) {
        services->LayoutChord(score, cursor, lastGroup);
        if (!w.Load()) break;
      }
    off = ownGroup ? lastGroup : off;
  }
  DropLoneTieHalves(w, gone.ties, deleted);
  DropLoneContinuations(w, gone, deleted);
  if (deleted > 0) {
    StoUpdateCrossStaffCounts(w.store, cursor);
    if (crossStaff) StoUpdateNeighbourCrossCounts(w.store, cursor);
  }
  return deleted;
}

}  // namespace qv
