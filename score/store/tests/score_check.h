/*
 * Reports a problem in a score as text, or an empty string when none is found. ScoreProblem moves
 * cursor 3 through sections, pages, systems and staves and hands each staff block to StaffProblem,
 * which checks the chain of records before LinkProblem compares the records with each other.
 * Measure numbers and two-staff arpeggios reach beyond one staff block, so ScoreProblem checks
 * those itself. VoiceCountProblem takes a single block and is called separately. AddChord works
 * through cursor 0 and inserts a chord, its stem and its notes with the counts filled in to match.
 */
#pragma once

// A consistency check over a whole score and a chord builder, shared by the
// store's and the ENF file's tests.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/arpeggio.h"
#include "score/store/records/barline.h"
#include "score/store/records/beam.h"
#include "score/store/records/spans.h"
#include "score/store/records/stem.h"
#include "score/store/records/tuplet.h"
#include "score/store/records/vertical.h"
#include "score/store/spanning.h"
#include "score/store/store_types.h"

namespace qv::test {

// What records of a staff say of each other: a chord record's stem count
// is the stems it holds, a stem's note count its notes, every tuplet
// or beam continuation follows its start, and a glissando whose partner stands in
// the staff is answered by it.
inline std::string LinkProblem(const std::uint8_t* r, const std::vector<int>& offsets) {
  const auto at = [&](int off) { return " at " + std::to_string(off); };
  // An offset of -1 means that no chord or stem is open; the two closing checks below then pass
  // without comparing anything.
  int chord = -1, stems = 0, stem = -1, notes = 0;
  const auto closeChord = [&]() -> std::string {
    if (chord >= 0 && (r[chord + vrte_field::kStems] & vrte_field::kStemCountMask) != stems)
      return "stem count differs from the stems" + at(chord);
    return {};
  };
  const auto closeStem = [&]() -> std::string {
    if (stem >= 0 && (r[stem + stem_field::kDirection] >> stem_field::kNoteCountShift) != notes)
      return "note count differs from the notes" + at(stem);
    return {};
  };
  std::vector<int> tuplets, beams;
  std::vector<std::pair<int, int>> voiceStems;  // (voice, offset) in staff order
  for (int off : offsets) {
    const std::uint8_t* rec = r + off;
    const bool isChord = StoTagIs(rec, kTagVrte) || StoTagIs(rec, kTagGrcn);
    const bool inChord = StoTagIs(rec, kTagStem) || StoTagIs(rec, kTagNote) || StoTagIs(rec, kTagBeam) ||
                         StoTagIs(rec, kTagBeamCont) || StoTagIs(rec, kTagTupl) || StoTagIs(rec, kTagTuplCont) ||
                         StoTagIs(rec, kTagTieb) || StoTagIs(rec, kTagTieEnd) || StoTagIs(rec, kTagArpg);
    // A stem ends at the next stem, the next chord or a record outside a chord. A chord ends only
    // at the last two, so it can hold several stems. The end record lies outside a chord and
    // closes whatever is still open, which is why nothing is checked after the loop; StaffProblem
    // has confirmed that record before calling here.
    if (isChord || StoTagIs(rec, kTagStem) || !inChord) {
      if (std::string p = closeStem(); !p.empty()) return p;
      stem = -1;
    }
    if (isChord || !inChord) {
      if (std::string p = closeChord(); !p.empty()) return p;
      chord = -1;
    }
    if (isChord) chord = off, stems = 0;
    if (StoTagIs(rec, kTagStem)) {
      ++stems, stem = off, notes = 0;
      // Stems of kTagGrcn chords are not listed, so the glissando search below passes over them.
      if (chord >= 0 && StoTagIs(r + chord, kTagVrte)) voiceStems.emplace_back(rec[stem_field::kVoice] & 0x3F, off);
    }
    if (StoTagIs(rec, kTagNote)) ++notes;
    if (StoTagIs(rec, kTagTupl)) tuplets.push_back(Get16(rec, tupl_field::kId));
    if (StoTagIs(rec, kTagBeam)) beams.push_back(Get16(rec, beam_field::kId));
    // The lists hold only the ids met so far, so a continuation standing before its start fails as
    // well as one with no start.
    if (StoTagIs(rec, kTagBeamCont) &&
        std::find(beams.begin(), beams.end(), Get16(rec, beam_field::kContId)) == beams.end())
      return "beam continuation without its beam" + at(off);
    if (StoTagIs(rec, kTagTuplCont) &&
        std::find(tuplets.begin(), tuplets.end(), Get16(rec, tupl_field::kContId)) == tuplets.end())
      return "tuplet continuation without its tuplet" + at(off);
  }
  for (std::size_t i = 0; i < voiceStems.size(); ++i) {
    const auto [voice, off] = voiceStems[i];
    const std::uint8_t state = r[off + stem_field::kGlissando];
    if (state != stem_field::kGlissandoStart && state != stem_field::kGlissandoEnd) continue;
    const bool start = state == stem_field::kGlissandoStart;
    // Stays -1 when the voice has no further stem on that side in this staff, and the glissando is
    // then accepted as it is.
    int partner = -1;
    if (start) {
      // The partner is the nearest later stem of the same voice: with voices 0, 1, 0 a start at
      // index 0 must be answered by index 2, not index 1.
      for (std::size_t j = i + 1; j < voiceStems.size() && partner < 0; ++j)
        if (voiceStems[j].first == voice) partner = voiceStems[j].second;
    } else {
      // The unsigned index is tested before it is decremented, so the body sees i - 1 down to 0
      // and does not run at all for i = 0.
      for (std::size_t j = i; j-- > 0 && partner < 0;)
        if (voiceStems[j].first == voice) partner = voiceStems[j].second;
    }
    if (partner >= 0 &&
        r[partner + stem_field::kGlissando] != (start ? stem_field::kGlissandoEnd : stem_field::kGlissandoStart))
      return "glissando without its partner" + at(off);
  }
  return {};
}

// The staff's per-voice stem counts against its stems.
inline std::string VoiceCountProblem(const std::uint8_t* block) {
  const std::uint8_t* r = block + kStaffHeaderSize;
  int counts[4] = {};
  // A length of zero ends the walk, since the offset would never advance past such a record.
  for (int off = 0; off <= Get16(block, layout::kStaffRecordBytes) && r[off + 4] > 0; off += r[off + 4])
    if (StoTagIs(r + off, kTagStem)) ++counts[r[off + stem_field::kVoice] & 3];
  for (int v = 0; v < 4; ++v)
    if (Get16(block, layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(v)) != counts[v])
      return "voice " + std::to_string(v) + " counts " +
             std::to_string(Get16(block, layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(v))) +
             " stems, holds " + std::to_string(counts[v]);
  return {};
}

inline std::string StaffProblem(const std::uint8_t* block) {
  const int size = Get16(block, layout::kStaffSize);
  const int used = Get16(block, layout::kStaffUsed);
  const int end = Get16(block, layout::kStaffRecordBytes);
  const int area = size - static_cast<int>(kStaffHeaderSize);
  // The used bytes must fit behind the header, and 18 bytes from the start of the end record must
  // fit in the used bytes. With 90 bytes used, an end offset of 72 passes and 73 fails.
  if (used > area || end + 18 > used) return "record area outside its block";
  const std::uint8_t* r = block + kStaffHeaderSize;
  std::vector<int> offsets;
  // The end record itself is walked too, hence <=. Tag and length are checked before the offset
  // moves on, so a bad record stops the walk instead of sending it to a wrong offset.
  for (int off = 0; off <= end;) {
    const int type = StoFindObjectType(r + off);
    if (type < 0) return "unknown tag at " + std::to_string(off);
    const int len = r[off + 4];
    if (len != StoObjectType(type).length) return "wrong length at " + std::to_string(off);
    if (off + len > used) return "record past the used bytes at " + std::to_string(off);
    offsets.push_back(off);
    off += len;
    // The last step must start exactly at the end record. With end = 100, a record of 24 bytes at
    // 90 jumps to 114 without ever standing on 100, and the chain is reported.
    if (off > end && off - len != end) return "chain does not reach its end record";
  }
  if (!StoTagIs(r, kTagSbeg) || !StoTagIs(r + end, kTagSend)) return "chain not framed by sbeg and send";
  // Records with a box and records without one keep their link id in different fields.
  auto link = [&](int off) {
    return StoHasRect(r + off) ? Get16(r + off, record_field::kLinkId) : Get16(r + off, span_field::kPartLink);
  };
  if (std::string links = LinkProblem(r, offsets); !links.empty()) return links;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const int type = StoFindObjectType(r + offsets[i]);
    if (type < kTypeTie || type > kTypeLastSpan) continue;
    const char last = static_cast<char>(r[offsets[i] + 3]);
    if (type == 31 || type == 32 || type == 33 || (type >= 36 && type <= 39)) continue;  // single records
    // The fourth character of the tag tells an end or a further part from a start.
    const bool isEnd = last == '-' || last == '^';
    if (link(offsets[i]) == 0) return "pair without link id at " + std::to_string(offsets[i]);
    int partners = 0;
    for (std::size_t j = 0; j < offsets.size(); ++j) {
      const int other = StoFindObjectType(r + offsets[j]);
      // An end's type number is one above its start's, so partners are sought one type up or down.
      // They must share the link id and stand on the proper side: a start before its end.
      if (other == (isEnd ? type - 1 : type + 1) && link(offsets[j]) == link(offsets[i]) && (isEnd ? j < i : j > i))
        ++partners;
    }
    // A start of "^" parts may hold more than one (a pedal line's change
    // points); its part count, once numbered, counts them all.
    const bool chain = !isEnd && !StoObjectType(type + 1).tag.HasRect();
    // Only the start of a chain may have several partners; each end or part must still find
    // exactly one start.
    if (chain ? partners < 1 : partners != 1) return "unpaired spanning record at " + std::to_string(offsets[i]);
    // A count of 0 means not yet numbered and is accepted. Otherwise the start counts as well: a
    // start with two later parts must say 3.
    if (StoTagIs(r + offsets[i], kTagPedd) && Get16(r + offsets[i], 18) != 0 &&
        Get16(r + offsets[i], 18) != partners + 1)
      return "pedal line part count differs at " + std::to_string(offsets[i]);
  }
  return {};
}

// Link ids of the staff's two-staff arpeggios with the other staff's index.
inline std::vector<std::pair<int, int>> CrossStaffArpeggios(const std::uint8_t* block, int staff) {
  std::vector<std::pair<int, int>> found;
  const std::uint8_t* r = block + kStaffHeaderSize;
  for (int off = 0; off < Get16(block, layout::kStaffRecordBytes); off += r[off + 4])
    if (StoTagIs(r + off, kTagArpg)) {
      const ArpeggioView arpeggio(r + off);
      // An arpeggio naming the same staff twice lies within one staff and needs no partner
      // elsewhere.
      if (arpeggio.FirstStaff() != arpeggio.SecondStaff())
        found.emplace_back(arpeggio.LinkId(),
                           arpeggio.FirstStaff() == staff ? arpeggio.SecondStaff() : arpeggio.FirstStaff());
    }
  return found;
}

// Every staff of every system: the check above; measure numbers on staff 0
// increase through each section; each two-staff arpeggio has its partner.
inline std::string ScoreProblem(ScoreStore* store) {
  // The loops below stop on a problem instead of returning, so control always reaches the restore
  // and the caller finds cursor 3 where it was.
  CursorPosition saved;
  StoSaveCursorPosition(store, 3, saved);
  std::string problem;
  for (int sec = 0; sec < StoGetSectionCount(store) && problem.empty(); ++sec) {
    StoResetCursor(store, 3);
    StoSeekSection(store, 3, sec);
    // Starts again for each section but carries on over its systems and pages.
    int lastMeasure = 0;
    for (int page = 0; page < StoGetPageCount(store, 3) && problem.empty(); ++page) {
      StoSeekPage(store, 3, page);
      for (int sys = 0; sys < StoGetSystemCount(store, 3) && problem.empty(); ++sys) {
        StoSeekSystem(store, 3, sys);
        // Filled in staff order, one list per staff, so the index is the staff number that the
        // partner search relies on.
        std::vector<std::vector<std::pair<int, int>>> arpeggios;
        for (int st = 0; st < StoGetStaffCount(store, 3) && problem.empty(); ++st) {
          StoSeekStaff(store, 3, st);
          const std::uint8_t* block = store->cursors[3].pStaff;
          problem = StaffProblem(block);
          if (problem.empty()) arpeggios.push_back(CrossStaffArpeggios(block, st));
          if (!problem.empty() || st != 0) continue;
          const std::uint8_t* r = block + kStaffHeaderSize;
          for (int off = 0; off < Get16(block, layout::kStaffRecordBytes); off += r[off + 4]) {
            if (!StoTagIs(r + off, kTagBarl)) continue;
            const int n = GetS16(r + off, barl_field::kMeasureNumber);
            // Only positive numbers are tested, but the size of a negative one still raises the
            // mark: 4, -5, 6 passes, while 4, -5, 5 fails.
            if (n > 0 && n <= lastMeasure) problem = "measure numbers do not increase at " + std::to_string(off);
            lastMeasure = std::max(lastMeasure, std::abs(n));
          }
        }
        for (std::size_t st = 0; st < arpeggios.size() && problem.empty(); ++st)
          for (auto [id, other] : arpeggios[st]) {
            // The partner staff must exist in this system and hold exactly one arpeggio with the
            // same id that points back to this staff.
            const bool paired =
                other >= 0 && static_cast<std::size_t>(other) < arpeggios.size() &&
                std::count(arpeggios[static_cast<std::size_t>(other)].begin(),
                           arpeggios[static_cast<std::size_t>(other)].end(), std::pair{id, static_cast<int>(st)}) == 1;
            if (!paired) problem = "arpeggio without partner in staff " + std::to_string(st);
          }
        if (!problem.empty())
          problem = "system " + std::to_string(sys) + " of page " + std::to_string(page) + ": " + problem;
      }
    }
  }
  StoRestoreCursorPosition(store, 3, saved);
  return problem;
}

// A chord of one stem at the staff-relative x of cursor 0's staff, with
// notes at the given steps (none: a rest). Returns the vertical's offset.
inline int AddChord(ScoreStore* store, int x, int voice, std::initializer_list<int> steps, bool selected = false,
                    int duration = 4) {
  // Each record goes in at the current record, so the cursor is moved on by the length of what was
  // inserted: 24 for the chord, 36 for the stem, 18 for each note.
  std::uint8_t* v = StoInsertRecordAtX(store, 0, x, 24, StoFindTagType(kTagVrte));
  if (!v) return -1;
  const int at = StoGetCurrentRecordOffset(store, 0);
  v[16] = 1;
  if (selected) v[5] |= 1;
  StoSetCurrentRecord(store, 0, at + 24);
  std::uint8_t* s = StoInsertRecord(store, 0, 36, StoFindTagType(kTagStem));
  PutRect(s, 8, Rect16{static_cast<std::int16_t>(x - 4), 0, static_cast<std::int16_t>(x + 4), 80});
  s[16] = static_cast<std::uint8_t>(duration);
  // The note count sits in the high four bits: three steps give 3 << 4 | 8 = 56. More than 15
  // steps would not fit in the byte.
  s[18] = static_cast<std::uint8_t>(steps.size() << 4 | 8);
  s[19] = static_cast<std::uint8_t>(voice);
  if (selected) s[5] |= 1;
  // Notes follow the stem in the order given, at + 60, at + 78 and so on. They do not get the
  // selected mark, which only the chord and stem receive.
  int off = at + 24 + 36;
  for (int step : steps) {
    StoSetCurrentRecord(store, 0, off);
    std::uint8_t* n = StoInsertRecord(store, 0, 18, StoFindTagType(kTagNote));
    n[9] = static_cast<std::uint8_t>(step);
    off += 18;
  }
  // Leaves cursor 0 on the chord, whose offset is returned.
  StoSetCurrentRecord(store, 0, at);
  return at;
}

}  // namespace qv::test
