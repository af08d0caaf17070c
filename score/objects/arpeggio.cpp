/*
 * Places, joins, splits, moves and removes arpeggio records in a staff's record list, and gathers
 * the notes they cover for playback. An arpeggio stands after its Vrte record and before the
 * chord's stems, and a flag bit on each stem says whether it is covered. One that spans two
 * adjacent staves is stored as two records, one per staff, tied by a shared link id and the same
 * pair of staff numbers. Edits end in UpdateStaffLink, which fits each half to its covered stems
 * and then gives both one rectangle. The search for the other half moves cursor 3, so its callers
 * save that cursor first.
 */
#include "score/objects/arpeggio.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_records.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/store_services.h"

namespace qv {

namespace {

constexpr int kArpeggioGlyph = 128;
// InsertOverSelection sets this bit and ClearStemFlags clears it. FitToStems and the step
// collection trust it alone to tell which stems belong to the arpeggio.
constexpr std::uint8_t kCovered = 0x80;  // in stem_field::kArpeggioFlags
// A passing mark: relinking sets it on the lower half of a pair and clears it when the walk
// reaches that half.
constexpr std::uint8_t kRelinked = 2;    // in arpg_field::kFlags

bool EndsChord(const std::uint8_t* r) {
  return kTagVrte.Matches(r) || kTagGrcn.Matches(r) || kTagBarl.Matches(r) || kTagSend.Matches(r);
}

int GlyphWidth() {
  IObjectServices* s = ObjServices();
  return s ? s->RawGlyphWidth(kArpeggioGlyph) : 0;
}

// An empty rectangle is not treated specially, so one at the origin would stretch the result to
// 0,0. Callers therefore start from their first real rectangle.
Rect Union(const Rect& a, const Rect& b) {
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

void TellPerformance(CScoreAccess* score, int cursor, int position) {
  if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(score->GetStore(), cursor, position);
}

// The first offset goes in the low 16 bits and the second in the high 16. With no second record,
// Pack(40, -1) is 0xFFFF0028, or -65496. A negative result is thus no sign of failure; only
// exactly -1 is.
std::int32_t Pack(int low, int high) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(high) << 16) |
                                   (static_cast<std::uint32_t>(low) & 0xFFFF));
}

}  // namespace

// Without an arpeggio record both this and HasRange return false, so neither can stand in for the
// negation of the other.
bool CArpgHandle::IsSingleStaff() const {
  const std::uint8_t* r = Arpg();
  return r && r[arpg_field::kFirstStaff] == r[arpg_field::kSecondStaff];
}
bool CArpgHandle::HasRange() const {
  const std::uint8_t* r = Arpg();
  return r && r[arpg_field::kFirstStaff] != r[arpg_field::kSecondStaff];
}
int CArpgHandle::GetLinkId() const {
  const std::uint8_t* r = Arpg();
  return r ? Get16(r, arpg_field::kLinkId) : 0;
}
std::uint8_t* CArpgHandle::SetStyle(int style) {
  std::uint8_t* r = Arpg();
  if (r) r[arpg_field::kStyle] = static_cast<std::uint8_t>(style);
  return r;
}

int CArpgHandle::FindGoverningVrte() const {
  if (!Arpg() || IsDetached()) return -1;
  // A second handle does the walking, so this one keeps its record. It starts ahead of the first
  // record and stops at the last Vrte before the arpeggio.
  CObjectHandle walk(GetScore(), GetCursor(), -1);
  return walk.MoveToLastBefore(GetOffset(), kTagVrte);
}

// Holds only for a staff that is one of the record's two, which are adjacent with the first above:
// for the pair 2 and 3, staff 2 gives 3 and staff 3 gives 2. The record is read unchecked, so
// callers must make sure it exists.
int CArpgHandle::NeighbourStaff(int staff) const {
  const std::uint8_t* r = Arpg();
  return staff == r[arpg_field::kFirstStaff] ? staff + 1 : staff - 1;
}

// On success cursor 3 stays on the neighbouring staff, because the returned handle reads through
// it. Callers that need cursor 3 back hold a guard and finish with the partner before the guard
// ends. The bits must all be set in the partner's flags; 0 accepts any record with the same link
// id.
bool CArpgHandle::FindPartner(CArpgHandle* out, int bits) {
  const std::uint8_t* r = Arpg();
  // On cursor 3 the search would move this handle's own staff away.
  if (!r || !out || IsDetached() || GetCursor() == 3) return false;
  CScoreAccess* score = GetScore();
  const int id = Get16(r, arpg_field::kLinkId);
  if (!score->SeekLevels(3, GetCursor(), kLevelStaff)) return false;
  const int s = score->GetStaffIndex(3);
  if (s < 0 || !score->SeekStaff(3, NeighbourStaff(s))) return false;
  out->Attach(score, 3, -1);
  while (out->FindNextMatch(kTagArpg)) {
    const std::uint8_t* p = out->Arpg();
    if (p && Get16(p, arpg_field::kLinkId) == id && (p[arpg_field::kFlags] & bits) == bits) return true;
  }
  // Leaves the handle on no record, so that a caller cannot take the last one searched for the
  // partner.
  out->SetOffset(-1);
  return false;
}

// Walks forward from the arpeggio to the end of its chord and takes top and bottom from the
// covered stems. It fails when the list ends before a closing record or when no Vrte precedes the
// arpeggio.
bool CArpgHandle::FitToStems() {
  if (!Arpg() || IsDetached()) return false;
  CObjectHandle walk(GetScore(), GetCursor(), GetOffset());
  Rect stems{};
  bool any = false;
  for (;;) {
    if (walk.Next() == -1) return false;
    const std::uint8_t* r = walk.GetRecord();
    if (!r) return false;
    if (EndsChord(r)) break;
    // The exact length is checked before the flags byte is read, so a stem record of another size
    // is passed over.
    if (kTagStem.Matches(r) && r[record_field::kLength] == stem_field::kSize &&
        (r[stem_field::kArpeggioFlags] & kCovered)) {
      Rect b;
      walk.GetBoundsRaw(b);
      stems = any ? Union(stems, b) : b;
      any = true;
    }
  }
  // With no covered stem there is nothing to fit to: the bounds stay as they are and the call
  // still succeeds.
  if (!any) return true;
  const int vrte = FindGoverningVrte();
  if (vrte < 0) return false;
  Rect group;
  CObjectHandle(GetScore(), GetCursor(), vrte).GetBoundsRaw(group);
  const int vx = group.left, w = GlyphWidth();
  Rect own;
  GetBoundsRaw(own);
  // The space between arpeggio and chord is held between 5 and 20. With the chord at 200 and a
  // glyph width of 10, a right edge of 197 leaves 3, so the arpeggio moves to 185..195. A right
  // edge of 170 leaves 30, so it moves to 170..180.
  const int gap = vx - own.right;
  if (gap < 5) {
    own.right = vx - 5;
    own.left = own.right - w;
  } else if (gap > 20) {
    own.right = vx - 20;
    own.left = own.right - w;
  } else {
    own.right = own.left + w;
  }
  own.top = stems.top;
  own.bottom = stems.bottom;
  // The second value is the distance from the arpeggio's left edge to the chord's, 200 - 185 = 15
  // in the first case above.
  SetBoundsRaw(own, vx - own.left);
  return true;
}

// Both halves get the rectangle that starts furthest left and reaches from the higher top to the
// lower bottom. Each keeps its own distance word, so both rectangles have to be fitted to their
// stems before this runs.
void CArpgHandle::JoinWithPartner(CArpgHandle* partner) {
  if (!partner || !Arpg() || !partner->Arpg()) return;
  Rect a, b;
  int wordA = GetBounds(a), wordB = partner->GetBounds(b);
  Rect common = a.left <= b.left ? a : b;
  // The half that moves left adds the shift to its word, so that left + word still points at the
  // same place: 104 + 12 becomes 100 + 16.
  if (a.left <= b.left) wordB += b.left - a.left;
  else wordA += a.left - b.left;
  common.top = std::min(a.top, b.top);
  common.bottom = std::max(a.bottom, b.bottom);
  IObjectServices* s = ObjServices();
  // A font without the glyph's height leaves the bottom as it is.
  if (const int half = (s ? s->RawGlyphHeight(kArpeggioGlyph) : 0) / 2; half != 0)
    common.bottom += (common.bottom - common.top) % half;
  SetBounds(common, wordA);
  partner->SetBounds(common, wordB);
}

// Returns the offsets of this record and its partner through Pack, or -1 when this half cannot be
// fitted. A style of -1 keeps the stored one. The partner is fitted before the join, and if that
// fails the high word stays -1.
std::int32_t CArpgHandle::UpdateStaffLink(int style) {
  CCursorGuard keep3(GetScore(), 3, true);
  if (!FitToStems()) return -1;
  const int low = GetOffset();
  if (style != -1) SetStyle(style);
  int high = -1;
  if (HasRange()) {
    CArpgHandle partner;
    if (!FindPartner(&partner, 0)) {
      // A half whose partner is gone becomes a single-staff arpeggio on the staff where it stands,
      // rather than an error.
      std::uint8_t* r = Arpg();
      r[arpg_field::kFirstStaff] = r[arpg_field::kSecondStaff] =
          static_cast<std::uint8_t>(GetScore()->GetStaffIndex(GetCursor()));
    } else if (partner.FitToStems()) {
      JoinWithPartner(&partner);
      partner.SetStyle(Arpg()[arpg_field::kStyle]);
      high = partner.GetOffset();
    }
  }
  return Pack(low, high);
}

std::int32_t CArpgHandle::UpdateAt(int pageX, int pageY, int style) {
  const Point16 p = ToStaffPoint(pageX, pageY);
  if (FindAt(p.x, p.y, kTagArpg) < 0) return -1;
  return UpdateStaffLink(style);
}

// The walk starts at the arpeggio's own offset, so this has to run while the record is still in
// the list.
int CArpgHandle::ClearStemFlags() {
  if (!Arpg() || IsDetached()) return 0;
  CObjectHandle walk(GetScore(), GetCursor(), GetOffset());
  int cleared = 0;
  while (walk.Next() != -1) {
    std::uint8_t* r = walk.GetRecord();
    if (!r || EndsChord(r)) break;
    if (kTagStem.Matches(r) && r[record_field::kLength] == stem_field::kSize &&
        (r[stem_field::kArpeggioFlags] & kCovered)) {
      r[stem_field::kArpeggioFlags] = static_cast<std::uint8_t>(r[stem_field::kArpeggioFlags] & ~kCovered);
      ++cleared;
    }
  }
  return cleared;
}

bool CArpgHandle::RemoveAndNotify() {
  // Offset and placement are read first, because after Remove the handle no longer tells where the
  // record stood.
  const int at = GetOffset();
  const bool placed = !IsDetached() && at >= 0;
  if (!Remove()) return false;
  // The staff is re-rendered from where the record stood, as on insertion.
  if (placed) TellPerformance(GetScore(), GetCursor(), -at);
  return true;
}

bool CArpgHandle::RemoveArpeggio() {
  if (!Arpg()) return false;
  ClearStemFlags();
  return RemoveAndNotify();
}

// Removes this record, then the record with the link id in the neighbouring
// staff (at the page point when given); the cursor comes back either way.
bool CArpgHandle::RemovePairHalf(int neighbour, int linkId, const Point16* pagePoint, int* removed) {
  CScoreAccess* score = GetScore();
  const int cursor = GetCursor();
  const int own = score->GetStaffIndex(cursor);
  *removed = RemoveArpeggio() ? 1 : 0;
  // From here on the result says only whether the other half was found. The count in removed tells
  // how many records are really gone, and is already 1 when the search below fails.
  if (!*removed) return false;
  bool found = false;
  if (score->SeekStaff(cursor, neighbour)) {
    CArpgHandle other(score, cursor, -1);
    if (pagePoint) {
      // The page point is converted again because the cursor now stands on another staff. The link
      // id is compared as well, since a different arpeggio may lie at that point.
      const Point16 p = other.ToStaffPoint(pagePoint->x, pagePoint->y);
      found = other.FindAt(p.x, p.y, kTagArpg) >= 0 && other.GetLinkId() == linkId;
    } else {
      while (!found && other.FindNextMatch(kTagArpg)) found = other.GetLinkId() == linkId;
    }
    if (found && other.RemoveArpeggio()) ++*removed;
  }
  score->SeekStaff(cursor, own);
  return found;
}

// Returns the number of records removed, 1 or 2, or -1 when no arpeggio lies at the point or a
// pair could not be followed to its other half.
int CArpgHandle::DeleteAt(int pageX, int pageY) {
  const Point16 p = ToStaffPoint(pageX, pageY);
  if (FindAt(p.x, p.y, kTagArpg) < 0 || !Arpg()) return -1;
  if (IsSingleStaff()) return RemoveArpeggio() ? 1 : -1;
  const int s = GetScore()->GetStaffIndex(GetCursor());
  if (s < 0) return -1;
  int removed = 0;
  const Point16 page{pageX, pageY};
  // The neighbour and the link id are read from the record here, before the call removes it.
  if (!RemovePairHalf(NeighbourStaff(s), GetLinkId(), &page, &removed)) return -1;
  return removed;
}

bool CArpgHandle::RemoveWithPartner() {
  if (!Arpg()) return false;
  if (IsSingleStaff()) return RemoveArpeggio();
  const int s = GetScore()->GetStaffIndex(GetCursor());
  int removed = 0;
  return s >= 0 && RemovePairHalf(NeighbourStaff(s), GetLinkId(), nullptr, &removed);
}

// Turns a joined pair into two single-staff arpeggios. Each half gets its own staff number twice
// and a fresh link id, so a later partner search no longer ties them. The partner takes over this
// half's style and playback values.
bool CArpgHandle::Split() {
  std::uint8_t* r = Arpg();
  if (!r || IsDetached()) return false;
  CScoreAccess* score = GetScore();
  CCursorGuard keepOwn(score, GetCursor(), true);
  const int s = score->GetStaffIndex(GetCursor());
  if (s < 0) return false;
  // Picks the staff of the pair that is not the current one: for 2 and 3, standing on 3 gives 2.
  const int o = s != r[arpg_field::kFirstStaff] ? r[arpg_field::kFirstStaff] : r[arpg_field::kSecondStaff];
  CArpgHandle partner;
  if (!FindPartner(&partner, 0)) return false;
  r = Arpg();
  std::uint8_t* p = partner.Arpg();
  p[arpg_field::kFirstStaff] = p[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(o);
  Set16(p, arpg_field::kLinkId, StoNextObjectId(score->GetStore()));
  p[arpg_field::kStyle] = r[arpg_field::kStyle];
  p[arpg_field::kPlayback] = r[arpg_field::kPlayback];
  if (IObjectServices* services = ObjServices()) {
    // The partner's chord is laid out through cursor 0, moved to the staff that cursor 3 holds.
    // Cursor 0 may be the one this handle uses, so it is put back before the record is read again.
    CCursorGuard keep0(score, 0, true);
    const int vrte = partner.FindGoverningVrte();
    if (vrte >= 0 && score->SeekLevels(0, 3, kLevelStaff)) services->LayoutChord(*score, 0, vrte);
  }
  r = Arpg();
  if (!r) return false;
  Set16(r, arpg_field::kLinkId, StoNextObjectId(score->GetStore()));
  r[arpg_field::kFirstStaff] = r[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(s);
  // The joined rectangle reached over both staves, so this half has to be fitted again to its own
  // stems.
  return FitToStems();
}

// ---- Over the selection ----

namespace {

constexpr std::uint8_t kSelectedBlock = 0x80, kSelectedRecord = 0x01;

// Offsets into one staff's records, with -1 for none. firstStem is the chord's first stem even if
// it is not selected, since a new arpeggio goes in front of it.
struct ChosenGroup {
  int vrte = -1, firstStem = -1, arpg = -1;
  std::vector<int> stems;  // the stems that take part
};
struct ChosenStaff {
  int staff = -1;
  std::vector<ChosenGroup> groups;
};

}  // namespace

// Works in two phases. The survey only reads, collecting the selected chords of one system, and
// the refusals after it leave the records untouched. The second phase sets the stem flags and
// inserts or reuses one record per chord. Refusing puts the cursor back and returns -1; otherwise
// the result is that of UpdateStaffLink.
std::int32_t CArpgHandle::InsertOverSelection(int style, bool mark, int playback) {
  CScoreAccess* a = GetScore();
  const int c = GetCursor();
  ScoreStore* store = a ? a->GetStore() : nullptr;
  const StoreCursor* k = store ? a->GetCursor(c) : nullptr;
  if (!k || k->level < kLevelSection) return -1;
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, c, saved)) return -1;
  auto refuse = [&] {
    StoRestoreCursorPosition(store, c, saved);
    return std::int32_t{-1};
  };
  // Read before the cursor is closed to section level, where it no longer stands in a system.
  const bool all = k->level >= kLevelSystem && k->pSystem && (k->pSystem[layout::kSystemFlags] & kSelectedBlock);
  const int w = GlyphWidth();

  // The survey: the first system of the section holding selected chords.
  std::vector<ChosenStaff> chosen;
  int arpeggios = 0, withNotes = 0, single = 0, covered = 0, spanning = 0, linkId = 0, oldStyle = -1;
  int range[2] = {0, 0};
  Rect common{};
  int stemLeft = 0, stemWidth = 0;
  bool misplaced = false;
  a->CloseToLevel(c, kLevelSection);
  for (int p = 0, pages = a->GetPageCount(c); p < pages && chosen.empty(); ++p) {
    a->CloseToLevel(c, kLevelSection);
    if (!a->SeekPage(c, p)) break;
    for (int y = 0, systems = a->GetSystemCount(c); y < systems && chosen.empty(); ++y) {
      a->CloseToLevel(c, kLevelPage);
      if (!a->SeekSystem(c, y)) break;
      for (int s = 0, staves = a->GetStaffCount(c); s < staves; ++s) {
        if (!a->SeekStaff(c, s)) break;
        const std::uint8_t* block = a->GetStaffBlock(c);
        Rect staffRect;
        if (!block || !(all || (block[layout::kStaffFlags] & kSelectedBlock)) || !a->GetStaffRect(c, &staffRect))
          continue;
        const StaffRecords r(store, c);
        ChosenStaff here{s, {}};
        ChosenGroup* group = nullptr;
        // A chord runs from its Vrte to the next Vrte, Grcn or Barl. Only a selected Vrte opens a
        // group, and records met without an open group are skipped.
        for (int off = 0; off >= 0; off = r.Next(off)) {
          const std::uint8_t* rec = r.At(off);
          if (!rec || kTagSend.Matches(rec)) break;
          if (kTagVrte.Matches(rec) || kTagGrcn.Matches(rec) || kTagBarl.Matches(rec)) {
            group = nullptr;
            if (!kTagVrte.Matches(rec) || !(all || (rec[record_field::kFlags] & kSelectedRecord))) continue;
            here.groups.push_back({off, -1, -1, {}});
            group = &here.groups.back();
            const Rect16 box = GetRect(rec, record_field::kBox);
            // Chosen chords must line up with the first stem that has notes, within that stem's
            // width. With a stem at 300 that is 12 wide, a chord at 310 passes and one at 320
            // makes the whole call refuse.
            if (withNotes > 0 && std::abs(staffRect.left + box.left - stemLeft) > stemWidth) misplaced = true;
            // Overwritten by each chosen chord, so the lowest staff surveyed sets the bottom,
            // while the first stem with notes sets the top.
            common.bottom = staffRect.top + box.bottom;
            continue;
          }
          if (!group) continue;
          if (kTagArpg.Matches(rec) && group->firstStem < 0 && r.At(off, 24)) {
            group->arpg = off;
            ++arpeggios;
            oldStyle = rec[arpg_field::kStyle];
            if (rec[arpg_field::kFirstStaff] != rec[arpg_field::kSecondStaff]) {
              spanning = 1;
              range[0] = rec[arpg_field::kFirstStaff], range[1] = rec[arpg_field::kSecondStaff];
              linkId = Get16(rec, arpg_field::kLinkId);
            }
            continue;
          }
          const std::uint8_t* stem = r.Stem(off);
          if (!stem) continue;
          if (group->firstStem < 0) group->firstStem = off;
          if (!(all || (stem[record_field::kFlags] & kSelectedRecord))) continue;
          const int notes = stem[stem_field::kDirection] >> stem_field::kNoteCountShift;
          if (notes == 0) continue;
          group->stems.push_back(off);
          if (withNotes++ == 0) {
            const Rect16 b = GetRect(stem, record_field::kBox);
            stemLeft = staffRect.left + b.left, stemWidth = b.right - b.left;
            // Leaves half a glyph between arpeggio and stem: for a stem at 300 and a width of 10,
            // 300 - 5 - 10 gives 285..295.
            common.left = stemLeft - (w >> 1) - w;
            common.right = common.left + w;
            common.top = staffRect.top + b.top;
          }
          single += notes == 1;
          covered += (stem[stem_field::kArpeggioFlags] & kCovered) != 0;
        }
        std::erase_if(here.groups, [](const ChosenGroup& g) { return g.stems.empty() || g.firstStem < 0; });
        if (!here.groups.empty()) chosen.push_back(std::move(here));
      }
    }
  }
  if (chosen.empty() || misplaced) return refuse();
  const int first = chosen.front().staff, last = chosen.back().staff;
  // An arpeggio joins at most two adjacent staves, so chords on staves 1 and 3 are refused.
  if (last - first > 1) return refuse();
  if (withNotes == 1 && single == 1) return refuse();
  // Refused here are chords that hold an arpeggio covering none of the chosen stems, and below, a
  // single-staff arpeggio that already covers them all in the same style.
  if (covered == 0 && arpeggios > 0) return refuse();
  if (covered == withNotes && first == last && !spanning && oldStyle == style) return refuse();

  // One fresh link id unless one staff of a joined arpeggio is chosen again.
  int from = first, to = last;
  bool fresh = true;
  if (spanning && !(first == range[0] && last == range[1])) {
    // For a pair on 2 and 3, choosing 1 and 2 or 3 and 4 matches neither or only crosswise and is
    // refused. Choosing 2 or 3 alone keeps the range and the link id, so the half left out stays
    // joined.
    if ((first == range[0]) == (last == range[1])) return refuse();
    if (first == last) from = range[0], to = range[1], fresh = false;
  }
  if (fresh) linkId = StoNextObjectId(store);

  std::int32_t placed[2] = {-1, -1};
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ChosenStaff& staff = chosen[i];
    if (!a->SeekStaff(c, staff.staff)) return refuse();
    // Later groups first, so the offsets of earlier ones stay good.
    for (auto g = staff.groups.rbegin(); g != staff.groups.rend(); ++g) {
      // The block is fetched anew for each group, as the insertion for the group before may have
      // moved it. The stem flags are set first, while the surveyed stem offsets still hold.
      std::uint8_t* block = a->GetStaffBlock(c);
      const StaffRecords r(block);
      for (int stem : g->stems)
        if (std::uint8_t* s = r.Stem(stem)) s[stem_field::kArpeggioFlags] |= kCovered;
      if (mark) CObjectHandle(a, c, g->vrte).SetMarkFlag(1);
      // An existing record is reused. A new one goes in at the first stem, because the walks that
      // fit and clear look for stems after the arpeggio.
      CArpgHandle h(a, c, g->arpg >= 0 ? g->arpg : g->firstStem);
      if (g->arpg >= 0) h.SetBounds(common, 0);
      else if (h.InsertRecordHere(common, kTagArpg, 24, StoFindTagType(kTagArpg)) < 0) return refuse();
      std::uint8_t* rec = h.Arpg();
      const std::uint8_t* vrte = StaffRecords(a->GetStaffBlock(c)).At(g->vrte);
      if (!rec || !vrte) return refuse();
      Set16(rec, arpg_field::kLinkId, static_cast<std::uint16_t>(linkId));
      rec[arpg_field::kFirstStaff] = static_cast<std::uint8_t>(from);
      rec[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(to);
      rec[arpg_field::kStyle] = static_cast<std::uint8_t>(style);
      rec[arpg_field::kPlayback] = static_cast<std::uint8_t>(playback);
      // Stores the distance from the arpeggio to the chord's shifted position: 100 + 4 - 85 = 19.
      Set16(rec, record_field::kXOffset,
            static_cast<std::uint16_t>(GetS16(vrte, record_field::kBox) + GetS16(vrte, record_field::kXOffset) -
                                       GetS16(rec, record_field::kBox)));
      // The groups run backwards, so the last pass handles the staff's first chord, and no later
      // insertion can shift the offset kept here.
      if (g == std::prev(staff.groups.rend()) && i < 2) placed[i] = h.GetOffset();
    }
    TellPerformance(a, c, static_cast<std::int16_t>(-placed[std::min<std::size_t>(i, 1)]));
  }
  // The handle ends on the first record, its cursor on that staff.
  if (!a->SeekStaff(c, first)) return -1;
  SetOffset(placed[0]);
  // The rectangle used so far was only a starting place; this fits the record to its stems and
  // joins it with the other staff's half.
  return UpdateStaffLink(style);
}

bool CArpgHandle::GetLimits(std::int32_t (&limits)[2]) {
  const int vrte = FindGoverningVrte();
  // Without a Vrte the limits stay as the caller set them, which in CheckMove means no limit at
  // all.
  if (vrte < 0) return true;
  CVrteHandle own(GetScore(), GetCursor(), vrte);
  own.GetMoveLimits(limits);
  Rect b;
  own.GetBoundsRaw(b);
  limits[1] = b.left;
  if (HasRange()) {
    CCursorGuard keep3(GetScore(), 3, true);
    CArpgHandle partner;
    if (FindPartner(&partner, 0)) {
      const int other = partner.FindGoverningVrte();
      if (other >= 0) {
        CVrteHandle theirs(GetScore(), 3, other);
        theirs.GetMoveLimits(limits);
        Rect ob;
        theirs.GetBoundsRaw(ob);
        // A joined pair moves as one, so it must stop at whichever of the two chords lies further
        // left.
        limits[1] = std::min(b.left, ob.left);
      }
    }
  }
  const int w = GlyphWidth();
  // The left limit is raised to keep the arpeggio near its chord: with limits 100..200 and a width
  // of 10 it becomes 170. The subtraction is done in 64 bits because the limits can still be
  // INT_MIN and INT_MAX.
  if (limits[1] - static_cast<std::int64_t>(limits[0]) > w + 20) limits[0] = limits[1] - w - 20;
  return true;
}

// The verdict rests on the current bounds; the proposed rectangle only decides the size of the
// correction. With a left limit of 100, a current left of 98 and a proposed left of 103, the
// correction is 100 - 98 + 1 = 3, which lands at 101, just inside.
bool CArpgHandle::CheckMove(Rect16* proposed, std::int32_t* correction) {
  std::int32_t limits[2] = {INT_MIN, INT_MAX};
  GetLimits(limits);
  Rect cur;
  GetBoundsRaw(cur);
  const int low = limits[0], high = limits[1];
  if (cur.left <= low) {
    if (correction && proposed) *correction = proposed->left <= low ? proposed->left - cur.left : low - cur.left + 1;
    return false;
  }
  if (cur.right < high) return true;
  if (correction && proposed)
    *correction = proposed->right >= high ? proposed->right - cur.right : high - cur.right - 1;
  return false;
}

void CArpgHandle::MoveBy(int dx, int dy, Rect* invalid) {
  if (!Arpg()) return;
  Rect before;
  const int word = GetBounds(before);
  Rect after = before;
  after.Offset(dx, dy);
  SetBounds(after, word);
  // The area to redraw covers both the old and the new place. An empty one is replaced instead of
  // merged, as merging would pull in its corner.
  if (invalid) *invalid = invalid->IsEmpty() ? Union(before, after) : Union(*invalid, Union(before, after));
}

// Takes over the other record's content and size but keeps this one's top left corner, which is
// why the bounds are read before the copy. The record length 24 is returned even when nothing was
// copied.
int CArpgHandle::CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) {
  if (!written || IsDetached() || GetOffset() < 0 || !Arpg()) return 24;
  Rect own, theirs;
  GetBoundsRaw(own);
  other.GetBoundsRaw(theirs);
  CObjectHandle::CopyRecordFrom(other, written);
  SetBoundsRaw(Rect{own.left, own.top, own.left + theirs.Width(), own.top + theirs.Height()}, 0);
  return 24;
}

int ObjSplitCrossStaffArpeggio(ScoreStore* store, int cursor) {
  IObjectServices* s = ObjServices();
  CScoreAccess* access = s ? s->EditorAccessOfScore(store) : nullptr;
  if (!access) return 0;
  CArpgHandle arpg(access, cursor, access->GetCurrentRecordOffset(cursor));
  if (!arpg.HasRange()) return 0;
  return arpg.Split() ? 1 : 0;
}

// Relinking re-derives each arpeggio's staves from its link id and changes
// nothing else: the staff blocks it walks may be shared with other versions
// of the score (the one an undo returns to, the copy a staff edit is made
// in), and an undo or redo may bring back one staff's records without the
// next. A fresh id for a pair, or a half removed, would be seen by those
// versions too and part the pair for good; with the ids kept, the next
// relinking finds it again.
void ObjRelinkArpeggiosInSystem(CScoreAccess* score, int cursor) {
  if (!score || cursor < 0 || cursor > 2) return;  // cursor 3 is the partner search's
  CCursorGuard keep(score, cursor, true);
  const int staves = score->GetStaffCount(cursor);
  for (int s = 0; s < staves; ++s) {
    if (!score->SeekStaff(cursor, s)) break;
    CArpgHandle arpg(score, cursor, -1);
    while (arpg.FindNextMatch(kTagArpg)) {
      std::uint8_t* r = arpg.GetRecordOfType(kTagArpg, 24);
      if (!r) continue;
      if (r[arpg_field::kFlags] & kRelinked) {
        r[arpg_field::kFlags] = static_cast<std::uint8_t>(r[arpg_field::kFlags] & ~kRelinked);
        continue;
      }
      const int id = Get16(r, arpg_field::kLinkId);
      CArpgHandle partner;
      bool found = false;
      {
        CCursorGuard keep3(score, 3, true);
        if (s + 1 < staves && score->SeekLevels(3, cursor, kLevelStaff) && score->SeekStaff(3, s + 1)) {
          partner.Attach(score, 3, -1);
          while (!found && partner.FindNextMatch(kTagArpg)) found = partner.GetLinkId() == id;
        }
        if (found) {
          std::uint8_t* p = partner.GetRecordOfType(kTagArpg, 24);
          // The staff numbers must be right before UpdateStaffLink runs, since its partner search
          // picks the neighbouring staff from them.
          for (std::uint8_t* rec : {r, p}) {
            rec[arpg_field::kFirstStaff] = static_cast<std::uint8_t>(s);
            rec[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(s + 1);
          }
          p[arpg_field::kFlags] |= kRelinked;
        }
      }
      if (!found) r[arpg_field::kFirstStaff] = r[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(s);
      // A lone half over a single note stays for the chord's own layout,
      // which an edit records, to remove.
      arpg.UpdateStaffLink(-1);
    }
  }
}

void ObjRelinkArpeggios(CScoreAccess* score, int cursor) {
  if (!score || cursor < 0 || cursor > 2) return;
  CCursorGuard keep(score, cursor, true);
  for (int sec = 0; sec < score->GetSectionCount(cursor); ++sec) {
    if (!score->SeekSection(cursor, sec)) break;
    for (int page = 0; page < score->GetPageCount(cursor); ++page) {
      if (!score->SeekPage(cursor, page)) break;
      for (int sys = 0; sys < score->GetSystemCount(cursor); ++sys) {
        if (!score->SeekSystem(cursor, sys)) break;
        ObjRelinkArpeggiosInSystem(score, cursor);
      }
    }
  }
}

namespace {

// Appends, for every note of the vertical's stems that the arpeggio covers,
// its staff step, or `mark` when given; stops when the list is full.
void CollectCoveredSteps(ArpeggioSteps& list, CScoreAccess* score, int cursor, int vertical, int mark) {
  CObjectHandle walk(score, cursor, vertical);
  bool covered = false;
  // The list's limit is tested before each step, so the write below stays within the array.
  while (list.count < ArpeggioSteps::kMaxSteps && walk.Next() != -1) {
    const std::uint8_t* r = walk.GetRecord();
    if (!r || EndsChord(r)) break;
    if (kTagStem.Matches(r)) {
      // The answer for a stem holds for the notes after it until the next stem. The length test
      // makes sure that the flags byte exists in a shorter record.
      covered =
          r[record_field::kLength] >= stem_field::kArpeggioFlags + 1 && (r[stem_field::kArpeggioFlags] & kCovered);
    } else if (covered && kTagNote.Matches(r) && r[record_field::kLength] > note_field::kStep) {
      list.steps[static_cast<std::size_t>(list.count++)] =
          mark >= 0 ? static_cast<std::uint8_t>(mark) : r[note_field::kStep];
    }
  }
}

}  // namespace

// Returns 1 with the covered steps sorted in playing order, or 0 when the cursor is not on an
// arpeggio with a Vrte before it.
int StoCollectArpeggioSteps(ArpeggioSteps& list, CScoreAccess* score, int cursor) {
  constexpr int kScratch = 3, kWork = 0, kCursors = 4;
  list = ArpeggioSteps{};
  if (!score || !score->GetStore() || cursor < 0 || cursor >= kCursors) return 0;
  ScoreStore* store = score->GetStore();
  // The partner search moves cursor 3: an arpeggio read through it is read
  // through cursor 0. Every cursor is saved first, cursor 0 with them, so
  // that the view's cursor does not move.
  std::array<CCursorGuard, kCursors> guards;
  for (int c = 0; c < kCursors; ++c) guards[static_cast<std::size_t>(c)].Set(score, c, true);
  if (cursor == kScratch) {
    if (!StoCopyCursor(store, kScratch, kWork)) return 0;
    cursor = kWork;
  }
  CArpgHandle arpeggio(score, cursor, StoGetCurrentRecordOffset(store, cursor));
  const std::uint8_t* r = arpeggio.GetRecordOfType(kTagArpg, arpg_field::kSize);
  if (!r) return 0;
  const int vertical = arpeggio.FindGoverningVrte();
  if (vertical < 0) return 0;
  list.arpeggio = arpeggio.GetOffset();
  list.vertical = vertical;
  list.playback = r[arpg_field::kPlayback];
  const bool descending = r[arpg_field::kStyle] == arpg_field::kDescending;
  // Notes of the other staff are listed only as place holders. Seen from the upper staff they
  // count as 0 and sort below its own steps, as in 0, 0, 30, 34. Seen from the lower staff they
  // count as 255 and sort above, as in 30, 34, 255. A descending style reverses the order.
  const int mark = score->GetStaffIndex(cursor) != r[arpg_field::kFirstStaff] ? 255 : 0;
  CollectCoveredSteps(list, score, cursor, vertical, -1);
  if (r[arpg_field::kFirstStaff] != r[arpg_field::kSecondStaff]) {
    CArpgHandle partner;
    if (arpeggio.FindPartner(&partner, 0)) {
      const int other = partner.FindGoverningVrte();
      if (other >= 0) CollectCoveredSteps(list, score, partner.GetCursor(), other, mark);
    }
  }
  const auto end = list.steps.begin() + list.count;
  if (descending) std::sort(list.steps.begin(), end, std::greater<>());
  else std::sort(list.steps.begin(), end);
  return 1;
}

}  // namespace qv
