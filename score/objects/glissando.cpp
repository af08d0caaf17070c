/*
 * Joins two single-note stems of one voice by a state byte in each, and finds, checks, clears and
 * measures such pairs. The partner's offset is not stored: two searches walk the records whenever
 * it is needed, first in the cursor's staff, then in the same part's staff of the neighbouring
 * system. They leave the partner's staff open in a work cursor, so callers hold a BorrowedCursors
 * guard while they read it. Linking first clears glissandi that are in the way and then marks both
 * stems; drawing and the check for broken links accept a pair only when the two states answer each
 * other.
 */
#include "score/objects/glissando.h"

#include <algorithm>
#include <vector>

#include "score/objects/arpeggio.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_records.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_services.h"

namespace qv {
namespace {

constexpr int kStemSize = stem_field::kSize;
constexpr std::size_t kStateByte = stem_field::kGlissando;
constexpr int kVoiceBits = 0x3F;
constexpr int kEditKindStaffAndNext = 256;

using Records = StaffRecords;

Records Staff(CScoreAccess* a, int cursor) { return Records(a->GetStaffBlock(cursor)); }

// Only the low six bits are compared, so bytes 0x45 and 0x05 both belong to voice 5.
int VoiceOf(const std::uint8_t* stem) { return stem[stem_field::kVoice] & kVoiceBits; }

// One note, in an ordinary (not grace) chord.
bool IsSingleNote(const Records& r, int stem) {
  // The bits above kNoteCountShift hold the note count. Whether the chord is a grace one is not
  // read from the stem: the last VRTE or GRCN record before it decides, and a stem with neither
  // ahead of it does not qualify.
  const std::uint8_t* s = r.Stem(stem);
  if (!s || (s[stem_field::kDirection] >> stem_field::kNoteCountShift) != 1) return false;
  int group = -1;
  for (int off = 0; off >= 0 && off < stem; off = r.Next(off))
    if (r.Is(off, kTagVrte) || r.Is(off, kTagGrcn)) group = off;
  return group >= 0 && r.Is(group, kTagVrte);
}

// Opens in `work` the same part's staff of the next (previous) system, or of
// the next page's first (previous page's last) system; the code or 0.
int OpenNeighbourStaff(CScoreAccess* a, int cursor, int work, bool forward) {
  // The work cursor is brought to the cursor's own staff first, because the part, system and page
  // are read from it and the steps below start there. The cursor itself stays put.
  if (!a->SeekLevels(work, cursor, kLevelStaff)) return 0;
  const int part = a->GetStaffPart(work, a->GetStaffIndex(work));
  const int system = a->GetSystemIndex(work), page = a->GetPageIndex(work);
  if (part < 0) return 0;
  a->CloseToLevel(work, kLevelPage);
  // A neighbouring system on the same page settles the answer: if it lacks the part the result is
  // 0 and the next page is not tried. Going back from system 0 skips this step.
  if ((forward || system > 0) && a->SeekSystem(work, system + (forward ? 1 : -1)))
    return a->OpenStaffOfPart(work, part) >= 0 ? kPartnerNextSystem : 0;
  a->CloseToLevel(work, kLevelSection);
  if (!forward && page == 0) return 0;
  if (!a->SeekPage(work, page + (forward ? 1 : -1))) return 0;
  // Counted after the page change, so this is the new page's count: going back to a page of 4
  // systems opens system 3, and a page without systems gives -1 and no neighbour.
  const int target = forward ? 0 : a->GetSystemCount(work) - 1;
  if (target < 0 || !a->SeekSystem(work, target)) return 0;
  return a->OpenStaffOfPart(work, part) >= 0 ? kPartnerNextPage : 0;
}

}  // namespace

// The first later stem of the same voice settles the search. If it is a chord, a grace note or too
// many barlines away there is no partner, and later stems are not tried.
int ObjFindNextGlissandoPartner(CScoreAccess* a, int cursor, int stem, int work, int& partner) {
  partner = -1;
  const Records r = Staff(a, cursor);
  const std::uint8_t* s = r.Stem(stem);
  if (!s) return 0;
  const int voice = VoiceOf(s);
  int barlines = 0;
  bool barlineLast = false;
  for (int off = r.Next(stem); off >= 0; off = r.Next(off)) {
    if (r.Is(off, kTagSend)) {
      // Stem, barline, end of staff counts 1 and drops back to 0, so the next system may be
      // searched. If another record stands between the barline and the end, the count stays 1 and
      // the search gives up below.
      if (barlineLast) --barlines;  // the barline closing the staff
      break;
    }
    barlineLast = r.Is(off, kTagBarl);
    if (barlineLast) ++barlines;
    const std::uint8_t* other = r.Stem(off);
    if (!other || VoiceOf(other) != voice) continue;
    // One barline may lie between the two notes, two may not. The work cursor is opened on this
    // same staff so that callers can read the partner through it whatever code comes back.
    if (barlines > 1 || !IsSingleNote(r, off) || !a->SeekLevels(work, cursor, kLevelStaff)) return 0;
    partner = off;
    return kPartnerInStaff;
  }
  if (barlines > 0) return 0;
  const int code = OpenNeighbourStaff(a, cursor, work, true);
  if (!code) return 0;
  const Records n = Staff(a, work);
  bool first = true;
  for (int off = 0; off >= 0; off = n.Next(off)) {
    if (n.Is(off, kTagSend)) break;
    const bool opening = n.Is(off, kTagSbeg);
    // The flag holds only for the first record and for one directly after SBEG, so a barline
    // opening the staff is passed over and a later one ahead of the voice's first stem ends the
    // search.
    if (n.Is(off, kTagBarl) && !first) return 0;
    first = opening;
    const std::uint8_t* other = n.Stem(off);
    if (!other || VoiceOf(other) != voice) continue;
    if (!IsSingleNote(n, off)) return 0;
    partner = off;
    return code;
  }
  return 0;
}

// Records are walked forwards only, so the search starts at the staff's beginning and keeps the
// latest stem of the voice before the given one.
int ObjFindPreviousGlissandoPartner(CScoreAccess* a, int cursor, int stem, int work, int& partner) {
  partner = -1;
  const Records r = Staff(a, cursor);
  const std::uint8_t* s = r.Stem(stem);
  if (!s) return 0;
  const int voice = VoiceOf(s);
  int found = -1, barlines = 0;
  bool afterOpening = false;
  for (int off = 0; off >= 0 && off < stem; off = r.Next(off)) {
    const bool opening = r.Is(off, kTagSbeg);
    if (r.Is(off, kTagBarl) && !afterOpening) ++barlines;
    afterOpening = opening;
    const std::uint8_t* other = r.Stem(off);
    // Restarting the count at each hit leaves just the barlines between the last hit and the given
    // stem: stem, barline, stem, barline, given stem ends at 1, which is still allowed.
    if (other && VoiceOf(other) == voice) found = off, barlines = 0;
  }
  if (barlines > 1) return 0;
  if (found >= 0) {
    if (!IsSingleNote(r, found) || !a->SeekLevels(work, cursor, kLevelStaff)) return 0;
    partner = found;
    return kPartnerInStaff;
  }
  // Nothing of the voice comes earlier in this staff, yet a barline other than the opening one
  // does, so the previous system is too far away.
  if (barlines == 1) return 0;
  const int code = OpenNeighbourStaff(a, cursor, work, false);
  if (!code) return 0;
  const Records p = Staff(a, work);
  int last = -1, barlinesAfter = 0;
  bool barlineLast = false;
  for (int off = 0; off >= 0; off = p.Next(off)) {
    if (p.Is(off, kTagSend)) break;
    barlineLast = p.Is(off, kTagBarl);
    if (barlineLast) ++barlinesAfter;
    const std::uint8_t* other = p.Stem(off);
    if (other && VoiceOf(other) == voice) last = off, barlinesAfter = 0;
  }
  // Only the barline closing that staff may follow the stem.
  if (last < 0 || barlinesAfter > 1 || (barlinesAfter == 1 && !barlineLast)) return 0;
  if (!IsSingleNote(p, last)) return 0;
  partner = last;
  return code;
}

namespace {

// Cursors 2 and 3 are borrowed for the searches and given back.
struct BorrowedCursors {
  // The guard must live as long as the work cursor is used: the partner's offset only has meaning
  // in the staff that cursor holds open.
  ScoreStore* store;
  CursorPosition two, three;
  // A cursor whose position could not be saved is not restored.
  bool savedTwo, savedThree;
  explicit BorrowedCursors(ScoreStore* s)
      : store(s),
        savedTwo(StoSaveCursorPosition(s, 2, two) != 0),
        savedThree(StoSaveCursorPosition(s, 3, three) != 0) {}
  ~BorrowedCursors() {
    if (savedThree) StoRestoreCursorPosition(store, 3, three);
    if (savedTwo) StoRestoreCursorPosition(store, 2, two);
  }
};

// The stem offset is handed over negated, 300 as -300. Without a performance link nothing happens.
void TellPerformance(CScoreAccess* a, int cursor, int stem) {
  if (PerformanceLink* link = StoPerformanceLink())
    link->UpdateMidiAtPosition(a->GetStore(), cursor, static_cast<std::int16_t>(-stem));
}

}  // namespace

// The state picks the search direction, so the partner is looked up before the stem's own byte is
// cleared. The result can be 0 even though the stem lost its mark, when no partner was found.
int ObjUnlinkGlissando(CScoreAccess* a, int cursor, int stem, bool update) {
  std::uint8_t* s = Staff(a, cursor).Stem(stem);
  if (!s || s[kStateByte] == 0) return 0;
  // The search moves its work cursor, so it must not be the one holding the stem.
  const int work = cursor == 3 ? 2 : 3;
  BorrowedCursors borrowed(a->GetStore());
  int partner = -1, code = 0;
  if (s[kStateByte] == kGlissandoStart) {
    code = ObjFindNextGlissandoPartner(a, cursor, stem, work, partner);
    std::uint8_t* p = Staff(a, work).Stem(partner);
    // Only an end is cleared here. A partner that is itself a start belongs to another glissando
    // and keeps its mark.
    if (p && p[kStateByte] == kGlissandoEnd) p[kStateByte] = 0;
  } else if (s[kStateByte] == kGlissandoEnd) {
    code = ObjFindPreviousGlissandoPartner(a, cursor, stem, work, partner);
    std::uint8_t* p = Staff(a, work).Stem(partner);
    if (p && p[kStateByte] == kGlissandoStart) p[kStateByte] = 0;
  }
  Staff(a, cursor).Stem(stem)[kStateByte] = 0;
  if (update) TellPerformance(a, cursor, stem);
  return code;
}

int ObjLinkGlissando(CScoreAccess* a, int cursor, int stem) {
  if (cursor == 3) {
    // Cursor 3 is the partner search's; and an edit is recorded where cursor
    // 0 stands: the link is made through cursor 0, which goes back after.
    ScoreStore* store = a->GetStore();
    CursorPosition zero;
    const bool saved = StoSaveCursorPosition(store, 0, zero) != 0;
    const int result = a->SeekLevels(0, 3, kLevelStaff) ? ObjLinkGlissando(a, 0, stem) : 0;
    if (saved) StoRestoreCursorPosition(store, 0, zero);
    return result;
  }
  if (!IsSingleNote(Staff(a, cursor), stem)) return 0;
  BorrowedCursors borrowed(a->GetStore());
  int partner = -1;
  int result = ObjFindNextGlissandoPartner(a, cursor, stem, 3, partner);
  if (!result) return 0;
  // The edit opens only once a partner is known, so a refused link records none. From here each
  // path reaches EndEdit.
  a->BeginEdit(kEditKindStaffAndNext);
  // A stem holds one state: the glissando ending here and the one leaving
  // the partner give way.
  if (Staff(a, cursor).Stem(stem)[kStateByte] == kGlissandoEnd) {
    // Unlinking searches through cursor 3, which must stand on the partner's staff again for the
    // lines below.
    CursorPosition three;
    StoSaveCursorPosition(a->GetStore(), 3, three);
    // Codes shrink with distance, so the smaller one names the farthest staff touched: a link
    // within the staff (256) that drops a glissando from the previous page (64) returns 64. A 0
    // from the unlinking stops the link.
    result = std::min(result, ObjUnlinkGlissando(a, cursor, stem, false));
    StoRestoreCursorPosition(a->GetStore(), 3, three);
  }
  if (result && Staff(a, 3).Stem(partner)[kStateByte] == kGlissandoStart)
    result = std::min(result, ObjUnlinkGlissando(a, 3, partner, false));
  if (result) {
    // Unlinking only overwrites state bytes, so both offsets still hold. The performance is told
    // after both stems are marked.
    Staff(a, cursor).Stem(stem)[kStateByte] = kGlissandoStart;
    Staff(a, 3).Stem(partner)[kStateByte] = kGlissandoEnd;
    TellPerformance(a, cursor, stem);
  }
  a->EndEdit(true);
  return result;
}

// Goes by position alone: the partner's state is not compared, unlike in ObjGetGlissandoLine.
int ObjGetGlissandoReach(CScoreAccess* a, int cursor, int stem) {
  const std::uint8_t* s = Staff(a, cursor).Stem(stem);
  if (!s || (s[kStateByte] != kGlissandoStart && s[kStateByte] != kGlissandoEnd)) return 0;
  const int work = cursor == 3 ? 2 : 3;
  BorrowedCursors borrowed(a->GetStore());
  int partner = -1;
  return s[kStateByte] == kGlissandoStart ? ObjFindNextGlissandoPartner(a, cursor, stem, work, partner)
                                          : ObjFindPreviousGlissandoPartner(a, cursor, stem, work, partner);
}

void ObjDropBrokenGlissando(CScoreAccess* a, int cursor, int stem) {
  std::uint8_t* s = Staff(a, cursor).Stem(stem);
  if (!s || s[kStateByte] == 0) return;
  const int work = cursor == 3 ? 2 : 3;
  BorrowedCursors borrowed(a->GetStore());
  int partner = -1;
  bool keep = false;
  if (s[kStateByte] == kGlissandoStart && ObjFindNextGlissandoPartner(a, cursor, stem, work, partner)) {
    const std::uint8_t* p = Staff(a, work).Stem(partner);
    keep = p && p[kStateByte] == kGlissandoEnd;
  } else if (s[kStateByte] == kGlissandoEnd && ObjFindPreviousGlissandoPartner(a, cursor, stem, work, partner)) {
    const std::uint8_t* p = Staff(a, work).Stem(partner);
    keep = p && p[kStateByte] == kGlissandoStart;
  }
  // Only this stem's byte is cleared; the partner is left as it is and the performance is not
  // told. A state that is neither start nor end is cleared too.
  if (!keep) Staff(a, cursor).Stem(stem)[kStateByte] = 0;
}

void ObjDropBrokenGlissandiOfStaff(CScoreAccess* a, int cursor) {
  // State 0 selects stems with any glissando state. Offsets are gathered before the checks, which
  // change state bytes only and so keep them valid.
  const auto drop = [a](int at, std::uint8_t state) {
    std::vector<int> stems;
    const Records r = Staff(a, at);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (const std::uint8_t* s = r.Stem(off); s && s[kStateByte] != 0 && (state == 0 || s[kStateByte] == state))
        stems.push_back(off);
    for (int stem : stems) ObjDropBrokenGlissando(a, at, stem);
  };
  drop(cursor, 0);
  // The glissandi reaching into this staff from the systems around it.
  const int work = cursor == 3 ? 2 : 3;
  BorrowedCursors borrowed(a->GetStore());
  // From the previous system only a start can reach in, and from the next only an end, so other
  // stems there are left alone. Checks on the work cursor search through the other borrowed cursor
  // and give it back, even when that is the caller's.
  if (OpenNeighbourStaff(a, cursor, work, false)) drop(work, kGlissandoStart);
  if (OpenNeighbourStaff(a, cursor, work, true)) drop(work, kGlissandoEnd);
}

gdi::Point ObjGetGlissandoAnchor(const std::uint8_t* stem) {
  if (!stem || !StoTagIs(stem, kTagStem)) return {-1, -1};
  const Rect16 r = Rect16::FromRecord({stem, static_cast<std::size_t>(kStemSize)});
  // A stem without a glissando gets x -1, while y is still taken from its box.
  const int x = stem[kStateByte] == kGlissandoStart ? r.right : stem[kStateByte] == kGlissandoEnd ? r.left : -1;
  const std::uint8_t d = stem[stem_field::kDirection];
  // The line meets the stem at its note: the top of the box when the stem points down, the bottom
  // when it points up. Without a direction it is the middle, 30 for a box from 10 to 50.
  const int y = (d & stem_field::kDown) ? r.top : (d & stem_field::kUp) ? r.bottom : (r.top + r.bottom) / 2;
  return {x, y};
}

int ObjGetGlissandoLine(CScoreAccess* a, int cursor, int stem, gdi::Point& from, gdi::Point& to) {
  const std::uint8_t* s = Staff(a, cursor).Stem(stem);
  if (!s || (s[kStateByte] != kGlissandoStart && s[kStateByte] != kGlissandoEnd)) return 0;
  const bool start = s[kStateByte] == kGlissandoStart;
  // Written before the partner is checked, so the caller must not use the points when the result
  // is 0.
  from = ObjGetGlissandoAnchor(s);
  const int work = cursor == 3 ? 2 : 3;
  BorrowedCursors borrowed(a->GetStore());
  int partner = -1;
  const int code = start ? ObjFindNextGlissandoPartner(a, cursor, stem, work, partner)
                         : ObjFindPreviousGlissandoPartner(a, cursor, stem, work, partner);
  const std::uint8_t* p = code ? Staff(a, work).Stem(partner) : nullptr;
  // A partner that does not answer the link is no glissando to draw.
  if (!p || p[kStateByte] != (start ? kGlissandoEnd : kGlissandoStart)) return 0;
  to = ObjGetGlissandoAnchor(p);
  if (code != kPartnerInStaff) {
    gdi::Rect staff;
    if (!a->GetStaffRect(cursor, &staff)) return 0;
    // Only x is replaced: a staff from 100 to 700 gives 600 for a start and 0 for an end. The
    // height stays the partner's, measured in its own staff.
    to.x = start ? staff.right - staff.left : 0;
  }
  return code;
}

// One stateless link serves all callers. The object services are looked up at each call, so they
// may be installed later; without them, clearing a glissando or deleting a tie returns 0.
StoreEditorLink& ObjStoreEditorLink() {
  struct Link : StoreEditorLink {
    int ClearStemGlissando(ScoreStore* store, int cursor, int stemOffset) override {
      IObjectServices* services = ObjServices();
      CScoreAccess* access = services ? services->EditorAccessOfScore(store) : nullptr;
      return access ? ObjUnlinkGlissando(access, cursor, stemOffset, true) : 0;
    }
    int DeleteTie(ScoreStore* store, int id) override {
      IObjectServices* services = ObjServices();
      return services ? services->DeleteTie(store, id) : 0;
    }
    int SplitCrossStaffArpeggio(ScoreStore* store, int cursor) override {
      return ObjSplitCrossStaffArpeggio(store, cursor);
    }
  };
  static Link link;
  return link;
}

}  // namespace qv
