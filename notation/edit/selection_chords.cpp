// Commands that rebuild chords from the selection: joining neighbouring
// chords into one, separating stems into a chord of their own and splitting
// two-note stems into an up and a down stem.

#include <algorithm>
#include <cstring>
#include <vector>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/edit/selection_walk.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// Reading and editing go through store cursor 0, which the helpers share with the commands. Each
// insertion or deletion is therefore preceded by a StoSetCurrentRecord to its own offset, rather
// than relying on where an earlier step left the cursor.
constexpr int kEdit = 0;
constexpr std::uint8_t kMarkWhole = 0x80;
constexpr std::uint8_t kCountMask = vrte_field::kStemCountMask;
// The stem count shares its byte with other bits, so the mask is also the largest count that fits.
// Joining and splitting compare with it before they add, because SetStemCount masks the number and
// would silently drop the excess.
constexpr int kMaxStems = kCountMask;
constexpr std::uint8_t kNoteCountShift = stem_field::kNoteCountShift;
// Flag bits that both halves of a split stem take over. The rest of the byte, note count and
// direction included, is built anew for each half.
constexpr std::uint8_t kKeepBits = field::kStemFlagged | field::kStemBeamed;
constexpr std::uint8_t kOneNote = 1 << kNoteCountShift;
constexpr std::uint8_t kUserVoice = stem_field::kUserVoice;
constexpr std::uint8_t kSideBits = field::kNoteLeftOfStem | field::kNoteRightOfStem;
constexpr int kLayoutArrange = 1;
constexpr int kWholeSystemSelected = 0x7FFFFFFF;

bool Selected(const std::uint8_t* r) { return r[field::kFlags] & field::kFlagSelected; }
bool IsChord(const std::uint8_t* r) { return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn); }
int StemCount(const std::uint8_t* chord) { return chord[field::kVrteStemCount] & kCountMask; }
void SetStemCount(std::uint8_t* chord, int n) {
  chord[field::kVrteStemCount] =
      static_cast<std::uint8_t>((chord[field::kVrteStemCount] & ~kCountMask) | (n & kCountMask));
}
// The count sits in the topmost bits of the flag byte, so the shift alone isolates it and no mask
// is needed.
int NoteCount(const std::uint8_t* stem) { return stem[field::kStemFlags] >> kNoteCountShift; }

// Records that travel with a chord when it is joined; anything else standing
// between two chords is moved out of the way.
bool BelongsToChord(const std::uint8_t* r) {
  for (RecordTag t :
       {kTagStem, kTagNote, kTagBeam, kTagBeamCont, kTagTupl, kTagTuplCont, kTagTieb, kTagTieEnd, kTagArpg})
    if (StoTagIs(r, t)) return true;
  return false;
}

Rect16 Box(const std::uint8_t* r) { return Rect16::FromRecord({r, field::kVrteSize}); }
Rect AsRect(const Rect16& r) { return {r.left, r.top, r.right, r.bottom}; }

// Moves `length` bytes of cursor 0's staff from `from` to `to` (to < from).
bool MoveBytesBack(ScoreStore* store, int from, int to, int length) {
  // The bytes are copied out first because the deletion below removes them from the staff, and the
  // view is closed before the staff changes under it.
  std::vector<std::uint8_t> bytes;
  {
    StaffRecordView staff(store, kEdit);
    const std::uint8_t* p = staff.At(from, length);
    if (!p) return false;
    bytes.assign(p, p + length);
  }
  // Deleting before inserting is what keeps both offsets usable: `to` lies in front of `from`, so
  // the deletion does not move it, while inserting first would push the source bytes `length`
  // further on. The records between the two places end up `length` bytes later, and the staff
  // keeps its total size.
  if (StoSetCurrentRecord(store, kEdit, from) != from || !StoDeleteBytes(store, kEdit, length)) return false;
  if (StoSetCurrentRecord(store, kEdit, to) != to) return false;
  std::uint8_t* gap = StoInsertBytes(store, kEdit, length);
  if (!gap) return false;
  std::memcpy(gap, bytes.data(), bytes.size());
  return true;
}

// One chord of a staff as the join sees it.
struct JoinChord {
  int offset = -1;
  bool grace = false;
  bool chosen = false;  // its record is selected, or its system is marked whole
  bool hasBox = false;
  Rect16 box;  // union of its chosen stems
  // Starts at the top of the 16-bit range so that the first chosen stem's width replaces it in the
  // minimum.
  int width = 0x7FFF;
  int stems = 0;
  int foreignBefore = -1;  // first record not of a chord since the chord before
};

// With a positive tolerance only the gap from the earlier box to the later one counts, and
// overlapping boxes give a negative gap and pass. Otherwise the reach is two and a quarter times
// the narrower stem width, on both sides. With widths 12 and 16 it is 24 + 3 = 27, so beside a box
// from 100 to 112 the next one must start before 139 and end after 73.
bool CloseEnough(const JoinChord& prev, const JoinChord& cur, int tolerance) {
  if (tolerance > 0) return cur.box.left - prev.box.right <= tolerance;
  const int m = std::min(prev.width, cur.width);
  const int reach = static_cast<std::int16_t>(2 * m + (m >> 2));
  return cur.box.right > prev.box.left - reach && cur.box.left < prev.box.right + reach;
}

// Calls `visit` with cursor 0 on every staff of its section, up to the first
// system marked whole; cursor 0 gets its place back. 1 when the walk went
// through, 0 when it met such a system, -1 without a section.
template <class F>
int ForSectionStaves(ScoreStore* store, F visit) {
  CursorPosition saved;
  // Both tests come before the cursor moves, so the -1 return has nothing to restore.
  if (!StoSaveCursorPosition(store, kEdit, saved) || StoGetCursorLevel(store, kEdit) < kLevelSection) return -1;
  bool stopped = false;
  // Closing the page brings the cursor up to the section, from where the pages are walked starting
  // at 0. Each loop ends at the first index that cannot be sought.
  StoClosePage(store, kEdit);
  for (int p = 0; !stopped && StoSeekPage(store, kEdit, p); ++p)
    for (int y = 0; !stopped && StoSeekSystem(store, kEdit, y); ++y) {
      // The flag is read before the system's staves are visited, so a system marked whole is left
      // untouched. Staves of earlier systems have been visited by then, and what `visit` did to
      // them stays.
      stopped = store->cursors[kEdit].pSystem[0] & kMarkWhole;
      for (int k = 0; !stopped && StoSeekStaff(store, kEdit, k); ++k) visit();
      StoCloseSystem(store, kEdit);
    }
  StoRestoreCursorPosition(store, kEdit, saved);
  return stopped ? 0 : 1;
}

}  // namespace

// Widens a selection of single stems to the chords that hold them and returns how many chords that
// concerned. A missing section gives 0. A system marked whole gives kWholeSystemSelected, which
// callers must not take for a real count.
int CScoreEditor::ExtendSelectionToChords() {
  Activate();
  ScoreStore* store = GetStore();
  int count = 0;
  const int walked = ForSectionStaves(store, [&] {
    StaffRecordView staff(store, kEdit);
    // `chord` is the chord record last passed and `counted` the one last widened. Comparing them
    // makes a chord with three selected stems count once, and also skips the stems that the
    // widening itself has just selected further on.
    int chord = -1, counted = -1;
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      std::uint8_t* r = staff.At(off);
      if (!r) break;
      if (IsChord(r)) chord = off;
      if (!StoTagIs(r, kTagStem) || !Selected(r) || chord < 0 || chord == counted) continue;
      counted = chord;
      ++count;
      staff.At(chord)[field::kFlags] |= field::kFlagSelected;
      for (int stem : staff.StemsOf(chord)) staff.At(stem)[field::kFlags] |= field::kFlagSelected;
    }
  });
  if (walked < 0) return 0;
  return walked == 0 ? kWholeSystemSelected : count;
}

// Works on a staff in three steps: it lists the chords with their chosen stems, decides from that
// list which chords merge, and then edits the bytes from the back. Joining means deleting a
// chord's own record, so that its stems fall to the chord before it. The result for a staff is the
// number of chord records removed, or -1 on failure.
int CScoreEditor::JoinSelectedChords(int tolerance, bool alignJoined) {
  Activate();
  ScoreStore* store = GetStore();
  return NotaForMarkedStaves(*this, [this, store, tolerance, alignJoined](bool whole) {
    std::vector<JoinChord> chords;
    bool sawEnd = false;
    {
      StaffRecordView staff(store, kEdit);
      int foreign = -1;
      for (int off = 0; off >= 0 && !sawEnd; off = staff.Next(off)) {
        const std::uint8_t* r = staff.At(off);
        if (!r) break;
        if (StoTagIs(r, kTagSend)) {
          sawEnd = true;
        } else if (IsChord(r) && staff.At(off, field::kVrteSize)) {
          JoinChord c;
          c.offset = off;
          c.grace = StoTagIs(r, kTagGrcn);
          c.chosen = whole || Selected(r);
          c.stems = StemCount(r);
          c.foreignBefore = foreign;
          chords.push_back(c);
          // Cleared at each chord, so `foreignBefore` refers to the stretch since the previous
          // chord alone. Records ahead of the first chord are not noted, as there is no chord they
          // could separate from it.
          foreign = -1;
        } else if (StoTagIs(r, kTagStem) && !chords.empty() && (whole || Selected(r))) {
          JoinChord& c = chords.back();
          const Rect16 b = Box(r);
          c.width = std::min(c.width, b.right - b.left);
          if (!c.hasBox) c.box = b;
          else StoUnionRect(c.box, c.box, b);
          c.hasBox = true;
        } else if (!BelongsToChord(r) && foreign < 0 && !chords.empty()) {
          foreign = off;
        }
      }
    }
    // A staff whose end record was not reached is refused here, while nothing has been changed
    // yet.
    if (!sawEnd) return -1;

    // Which chords go into which: a chord joined into keeps its own box for
    // the next comparison.
    struct Join {
      std::size_t into;
      std::vector<std::size_t> chords;
    };
    std::vector<Join> joins;
    std::size_t prev = 0;
    // Running total for the chord being joined into. If it has 2 stems and two neighbours bring 1
    // each, the total goes 2, 3, 4, and each addition is checked against kMaxStems before it is
    // accepted.
    int prevStems = chords.empty() ? 0 : chords[0].stems;
    for (std::size_t i = 1; i < chords.size(); ++i) {
      const JoinChord &a = chords[prev], &b = chords[i];
      // Grace chords join with grace chords and ordinary ones with ordinary ones. Both partners
      // have to be chosen, so an unchosen chord in between ends the chain.
      if (a.grace == b.grace && a.chosen && b.chosen && prevStems + b.stems <= kMaxStems &&
          CloseEnough(a, b, tolerance)) {
        if (joins.empty() || joins.back().into != prev) joins.push_back({prev, {}});
        joins.back().chords.push_back(i);
        prevStems += b.stems;
        continue;
      }
      // A chord that does not join becomes the next candidate to be joined into, with its own stem
      // count.
      prev = i;
      prevStems = b.stems;
    }

    // From the last join back, so that no offset still to be used moves;
    // inside a join each chord's offsets move by the bytes already carried
    // in front of the chord joined into.
    int joined = 0;
    for (auto j = joins.rbegin(); j != joins.rend(); ++j) {
      const int into = chords[j->into].offset;
      int moved = 0;
      Rect16 u{};
      bool hasU = false;
      // Say the target is at 100, the chords to join are at 200 and 300, and a foreign record
      // occupies 280 to 300. The chord at 300 goes first: its record is deleted and the 20 foreign
      // bytes move to 100. Now `moved` is 20, so the target is found at 120 and the other chord at
      // 220.
      for (auto k = j->chords.rbegin(); k != j->chords.rend(); ++k) {
        const JoinChord& c = chords[*k];
        const int at = c.offset + moved;
        {
          StaffRecordView staff(store, kEdit);
          std::uint8_t* target = staff.At(into + moved, field::kVrteSize);
          const std::uint8_t* rec = staff.At(at, field::kVrteSize);
          if (!target || !rec) return -1;
          // Count and box are read while the chord's record still exists. Until the loop ends, the
          // target counts stems that still stand behind another chord's record.
          SetStemCount(target, StemCount(target) + StemCount(rec));
          if (!alignJoined) {
            if (!hasU) u = Box(rec);
            else StoUnionRect(u, u, Box(rec));
            hasU = true;
          }
        }
        if (StoSetCurrentRecord(store, kEdit, at) != at || !StoDeleteBytes(store, kEdit, field::kVrteSize)) return -1;
        if (c.foreignBefore >= 0) {
          const int from = c.foreignBefore + moved;
          // Everything from the first foreign record up to the deleted chord record moves as one
          // block, so that the stems behind it follow directly on those of the chord before.
          const int length = at - from;
          if (!MoveBytesBack(store, from, into, length)) return -1;
          moved += length;
        }
        ++joined;
      }
      // The target itself was pushed back by the foreign bytes placed in front of it, so its old
      // offset no longer points at it.
      const int chord = into + moved;
      if (alignJoined) {
        if (LayoutChord(chord, kLayoutArrange, kEdit) < 0) return -1;
        SortChordStems(chord);
      } else if (hasU) {
        // Without alignment the stems stay where they are, and the chord's rectangle just grows to
        // take in the boxes of the chords it absorbed.
        StaffRecordView staff(store, kEdit);
        if (std::uint8_t* rec = staff.At(chord, field::kVrteSize)) NotaUnionChordRect(rec, AsRect(u));
      }
    }
    StoRewindStaff(store, kEdit);
    return joined;
  });
}

// Inserts a new chord record in front of each selected stem that is not the first of its chord;
// that stem and those after it then belong to the new chord. With four stems and the third
// selected, the old chord keeps 2 and the new one gets 2. Returns the number of chords created, or
// -1 without a section or once a system marked whole is met, in which case changes to earlier
// systems remain.
int CScoreEditor::SeparateSelectedStems() {
  Activate();
  ScoreStore* store = GetStore();
  int created = 0;
  const int walked = ForSectionStaves(store, [&] {
    int chord = -1, n = 0;
    for (int off = 0; off >= 0;) {
      // The view is built anew on each pass because the pass before may have inserted a record.
      StaffRecordView staff(store, kEdit);
      std::uint8_t* r = staff.At(off);
      if (!r || StoTagIs(r, kTagSend)) break;
      if (IsChord(r)) {
        chord = off;
        n = 0;
      } else if (StoTagIs(r, kTagStem) && chord >= 0) {
        std::uint8_t* old = staff.At(chord, field::kVrteSize);
        // `n` is the number of stems already passed in this chord. A selected first stem is merely
        // counted, since a new chord in front of it would leave the old one without stems.
        if (!Selected(r) || n < 1 || !old || !staff.At(off, field::kStemSize)) {
          ++n;
        } else {
          // These values are taken before the insertion, which shifts the staff's bytes and leaves
          // `old` and `r` unusable.
          const int all = StemCount(old);
          const bool grace = StoTagIs(old, kTagGrcn);
          const Rect16 stemBox = Box(r);
          const int leftBefore = Box(old).left;
          if (StoSetCurrentRecord(store, kEdit, off) != off) break;
          std::uint8_t* fresh =
              StoInsertRecord(store, kEdit, field::kVrteSize, StoFindTagType(grace ? kTagGrcn : kTagVrte));
          if (!fresh) break;
          PutRect(fresh, 8, stemBox);
          SetStemCount(fresh, std::max(all - n, 1));
          {
            StaffRecordView after(store, kEdit);
            SetStemCount(after.At(chord), n);
          }
          LayoutChord(chord, kLayoutArrange, kEdit);
          {
            StaffRecordView after(store, kEdit);
            // The old chord has just been laid out with its remaining stems, so its new right edge
            // minus its former left edge is the distance the new chord has to move. With a left
            // edge of 100 and a new right edge of 130 that is 30.
            const int dx = Box(after.At(chord)).right - leftBefore;
            Rect repaint{};
            ShiftChordRecords(kEdit, off, dx, 0, repaint);
          }
          LayoutChord(chord, kLayoutArrange, kEdit);
          ++created;
          // The new chord becomes the current one with its first stem already counted. That stem
          // now stands one chord record after `off`, so the walk resumes behind it, and a
          // following selected stem can be separated in turn.
          chord = off;
          n = 1;
          StaffRecordView after(store, kEdit);
          off = after.Next(off + static_cast<int>(field::kVrteSize));
          continue;
        }
      }
      off = staff.Next(off);
    }
  });
  return walked == 1 ? created : -1;
}

// The old stem keeps the first note and points up; a new stem, inserted in front of the second
// note, points down. The chord gains one stem and is laid out again once the whole staff has been
// walked. Returns the number of splits, or -1 after a failure or without an end record.
int CScoreEditor::SplitSelectedStems() {
  Activate();
  ScoreStore* store = GetStore();
  return NotaForMarkedStaves(*this, [this, store](bool whole) {
    int chord = -1, splits = 0;
    bool failed = false, sawEnd = false;
    std::vector<int> changed;
    for (int off = 0; off >= 0 && !failed;) {
      StaffRecordView staff(store, kEdit);
      std::uint8_t* r = staff.At(off);
      if (!r) break;
      if (StoTagIs(r, kTagSend)) {
        sawEnd = true;
        break;
      }
      // A grace stem splits inside its own grace group.
      if (IsChord(r)) chord = off;
      std::uint8_t* owner = chord >= 0 ? staff.At(chord, field::kVrteSize) : nullptr;
      // Stems without exactly two notes, and stems of a chord already at kMaxStems, are passed
      // over and do not count as failures.
      if (!StoTagIs(r, kTagStem) || !staff.At(off, field::kStemSize) || !(whole || Selected(r)) || NoteCount(r) != 2 ||
          !owner || StemCount(owner) >= kMaxStems) {
        off = staff.Next(off);
        continue;
      }
      const std::vector<int> notes = staff.NoteOffsetsOf(off);
      if (notes.size() < 2) {
        failed = true;
        break;
      }
      std::uint8_t* first = staff.At(notes[0], field::kNoteSize);
      std::uint8_t* second = staff.At(notes[1], field::kNoteSize);
      if (!first || !second) {
        failed = true;
        break;
      }
      first[field::kNoteSide] =
          static_cast<std::uint8_t>((first[field::kNoteSide] & ~kSideBits) | field::kNoteLeftOfStem);
      second[field::kNoteSide] =
          static_cast<std::uint8_t>((second[field::kNoteSide] & ~kSideBits) | field::kNoteRightOfStem);
      // Copied to the stack because `r` points into the staff, whose bytes the insertion below
      // shifts.
      std::uint8_t copy[field::kStemSize];
      std::memcpy(copy, r, field::kStemSize);
      // The beam record the old stem carries, skipping tuplets.
      std::vector<std::uint8_t> beam;
      for (int b = staff.Next(off); b >= 0 && b < notes[0]; b = staff.Next(b)) {
        const std::uint8_t* rec = staff.At(b);
        if (!rec || StoTagIs(rec, kTagTupl)) continue;
        if (StoTagIs(rec, kTagBeam) || StoTagIs(rec, kTagBeamCont)) {
          const auto bytes = RecordSpan(rec);
          beam.assign(bytes.begin(), bytes.end());
        }
        // The first record other than a tuplet ends the search, whether it was a beam or not.
        break;
      }
      // Inserting at the second note puts the new stem between the two notes, which hands the
      // second one over to it. The chord and the old stem lie before this point and keep their
      // offsets.
      const int at = notes[1];
      if (StoSetCurrentRecord(store, kEdit, at) != at) {
        failed = true;
        break;
      }
      std::uint8_t* fresh = StoInsertRecord(store, kEdit, field::kStemSize, StoFindTagType(kTagStem));
      if (!fresh) {
        failed = true;
        break;
      }
      std::memcpy(fresh, copy, field::kStemSize);
      const std::uint8_t keep = copy[field::kStemFlags] & kKeepBits;
      fresh[field::kStemFlags] = static_cast<std::uint8_t>(keep | kOneNote | field::kStemDown);
      fresh[field::kStemVoice] &= static_cast<std::uint8_t>(~kUserVoice);
      StoInitStemVoice(store->cursors[kEdit].pStaff, fresh, fresh[field::kStemVoice]);
      // Read now, because inserting the beam record further down moves the staff's bytes again.
      const bool beamed = fresh[field::kStemBeams] != 0;
      {
        StaffRecordView after(store, kEdit);
        std::uint8_t* old = after.At(off, field::kStemSize);
        std::uint8_t* owned = after.At(chord, field::kVrteSize);
        old[field::kStemFlags] = static_cast<std::uint8_t>(keep | kOneNote | field::kStemUp);
        old[field::kStemVoice] &= static_cast<std::uint8_t>(~kUserVoice);
        SetStemCount(owned, StemCount(owned) + 1);
        owned[field::kFlags] |= field::kFlagSelected;
      }
      // The second note's new offset. A copied beam record goes in here, between the new stem and
      // its note, and pushes the note back by the beam's size, so `next` follows it.
      int next = at + static_cast<int>(field::kStemSize);
      if (beamed && !beam.empty()) {
        if (StoSetCurrentRecord(store, kEdit, next) != next) {
          failed = true;
          break;
        }
        std::uint8_t* b = StoInsertBytes(store, kEdit, static_cast<int>(beam.size()));
        if (!b) {
          failed = true;
          break;
        }
        std::memcpy(b, beam.data(), beam.size());
        next += static_cast<int>(beam.size());
      }
      // Offsets are added in rising order, and a chord with several split stems is entered once,
      // because its stems are met one after another.
      if (changed.empty() || changed.back() != chord) changed.push_back(chord);
      ++splits;
      off = next;
    }
    // Chords earlier in the staff keep their offsets as later ones change.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
      if (LayoutChord(*it, kLayoutArrange, kEdit) < 0) failed = true;
    StoRewindStaff(store, kEdit);
    return failed || !sawEnd ? -1 : splits;
  });
}

}  // namespace qv::notation
