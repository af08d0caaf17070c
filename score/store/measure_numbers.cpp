// Measure numbers run on staff 0 across a section; a staff's attributes are
// the clef, key and time in force at its start.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "score/store/measures_internal.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"

namespace qv {
using namespace detail;

// ---- Measure numbers ----

namespace {

// The numbers of a staff's barlines in record order.
std::vector<int> BarlineNumbers(const StaffView& v) {
  std::vector<int> numbers;
  for (int o = 0; o >= 0 && o < v.recordBytes; o = NextTop(v, o))
    if (Is(v, o, kTagBarl)) numbers.push_back(GetS16(v.records + o, barl_field::kMeasureNumber));
  return numbers;
}

// Pairs each measure's number before a renumbering with its number after.
// Only the numbers change while renumbering, so the barlines of a system
// pair up by their order; systems come in score order.
class RenumberTracker {
 public:
  void AddSystem(const std::vector<int>& before, const std::vector<int>& after, int start) {
    if (before.size() != after.size()) return;
    for (std::size_t i = 0; i < before.size(); ++i) Add(before[i], after[i]);
    // The measure a system's start opens carries no number of its own. It
    // followed the last measure before it, and stood as far below the
    // system's first barline as it stands now; when a barline next to it
    // went, the two differ and the measure that went joins this one.
    if (start > 0) {
      Add(m_last + 1, start);
      if (!before.empty() && before.front() > 0) Add(start + before.front() - std::abs(after.front()), start);
    }
    for (const int b : before) m_last = std::max(m_last, b);
    if (!m_after.empty()) m_last = std::max(m_last, m_after.rbegin()->first);
  }

  // The measures whose numbers changed. Inside the numbers seen before, a
  // number no measure had any more lost its opening barline.
  std::vector<MeasureRenumber> Moves() const {
    std::vector<MeasureRenumber> moves;
    if (m_after.empty()) return moves;
    const int first = m_after.begin()->first, last = m_after.rbegin()->first;
    for (int m = first; m <= last; ++m) {
      const auto it = m_after.find(m);
      const int after = it == m_after.end() ? 0 : it->second;
      if (after != m) moves.push_back({m, after});
    }
    return moves;
  }

 private:
  void Add(int before, int after) {
    // Numbers taken over from the measure before, and new barlines, have no
    // measure of their own to follow; the first barline of a number decides.
    if (before > 0 && after != 0) m_after.emplace(before, std::abs(after));
  }
  std::map<int, int> m_after;  // number before -> number after
  int m_last = 0;              // the highest number seen before
};

int RenumberSection(ScoreStore* store, int section, bool follow) {
  CursorPosition saved;
  StoSaveCursorPosition(store, 3, saved);
  StoResetCursor(store, 3);
  if (StoSeekSection(store, 3, section) != kLevelSection || StoGetPageCount(store, 3) < 1) {
    StoRestoreCursorPosition(store, 3, saved);
    return -1;
  }
  int n = 0;
  RenumberTracker tracker;
  const int pages = StoGetPageCount(store, 3);
  for (int page = 0; page < pages; ++page) {
    if (StoSeekPage(store, 3, page) != kLevelPage) break;
    const int systems = StoGetSystemCount(store, 3);
    for (int sys = 0; sys < systems; ++sys) {
      if (StoSeekSystem(store, 3, sys) != kLevelSystem) break;
      const std::uint8_t* ps = store->cursors[3].pSystem;
      const int staves = std::min<int>(GetS16(ps, layout::kSystemStaffCount), kMaxStaves);
      std::deque<BlockLockGuard> guards;  // guards cannot move
      std::vector<StaffView> views;
      for (int t = 0; t < staves; ++t) {
        guards.emplace_back(Get32(ps, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
        views.emplace_back(guards.back() ? guards.back().as<std::uint8_t>() : nullptr);
      }
      if (views.empty() || !views[0].ok()) continue;
      const std::vector<int> before = follow ? BarlineNumbers(views[0]) : std::vector<int>{};
      int start = 0;  // the measure the system's start opens
      std::vector<int> at(views.size(), 0);
      std::vector<bool> ended(views.size(), false);
      bool again = true;
      while (again) {
        again = false;
        for (std::size_t k = 0; k < views.size(); ++k) {
          const StaffView& v = views[k];
          if (!v.ok() || ended[k]) continue;
          std::uint8_t* rec = v.records + at[k];
          if (k == 0 && TagEq(rec, kTagSbeg)) {
            const int next = NextTop(v, at[k]);
            if (!Is(v, next, kTagBarl)) start = ++n;
          } else if (k == 0 && TagEq(rec, kTagBarl)) {
            const int kind = rec[barl_field::kKind];
            int p = -1, pp = -1;
            FlatBefore(v, at[k], p, pp);
            const int pType = TypeAt(v, p);
            if (!(IsAttribute(pType) && IsOpeningKind(kind))) ++n;
            int probe = pp >= 0 ? pp : p;
            if (Is(v, pp, kTagVrte) && (v.records[pp + 16] & 15) == 1 && Is(v, p, kTagStem) &&
                static_cast<std::int8_t>(v.records[p + 16]) < 0) {
              n += (v.records[p + 16] & 127) - 1;
              probe = p;
            }
            bool negate = IsAttribute(TypeAt(v, probe)) && IsOpeningKind(kind);
            if (!negate) {
              const Rect16 sr = GetRect(v.block, layout::kStaffRect);
              const int h = sr.bottom - sr.top;
              bool onlyAttributes = true;
              for (int o = NextTop(v, at[k]); o >= 0 && o <= v.recordBytes; o = NextTop(v, o)) {
                const int t = TypeAt(v, o);
                if (!IsAttribute(t) && !TagEq(v.records + o, kTagSend)) onlyAttributes = false;
                if (o == v.recordBytes) break;
              }
              negate = onlyAttributes && (sr.right - sr.left) - PositionOf(rec) < 2 * h;
            }
            if (negate) n = -n;
            for (std::size_t j = 0; j < views.size(); ++j) {
              if (!views[j].ok() || !Is(views[j], at[j], kTagBarl)) continue;
              std::uint8_t* b = views[j].records + at[j];
              Set16(b, barl_field::kMeasureNumber, n);
              Set16(b, barl_field::kMeasureX, GetS16(b, record_field::kBox));
            }
            n = std::abs(n);
          }
          // Advance to the next barline or the staff's end.
          int o = NextTop(v, at[k]);
          while (o >= 0 && o < v.recordBytes && !Is(v, o, kTagBarl)) o = NextTop(v, o);
          if (o < 0 || o >= v.recordBytes) {
            ended[k] = true;
            at[k] = v.recordBytes;
            if (k == 0) {
              int p = -1, pp = -1;
              FlatBefore(v, v.recordBytes, p, pp);
              const int t = TypeAt(v, p);
              if (t == kTypeTime || t == kTypeKey || t == kTypeBarline) --n;
            }
            continue;
          }
          at[k] = o;
          Set16(v.records + o, 20, n);
          again = true;
        }
      }
      if (follow) tracker.AddSystem(before, BarlineNumbers(views[0]), start);
    }
  }
  StoRestoreCursorPosition(store, 3, saved);
  if (MeasureFollower* follower = StoMeasureFollower(); follower && follow) {
    const std::vector<MeasureRenumber> moves = tracker.Moves();
    if (!moves.empty()) follower->MeasuresRenumbered(store, moves);
  }
  return 1;
}

}  // namespace

int StoRenumberMeasures(ScoreStore* store, int section) { return RenumberSection(store, section, true); }

int StoRenumberMeasuresUnfollowed(ScoreStore* store, int section) { return RenumberSection(store, section, false); }

// ---- Attributes of one staff ----

namespace {
// Places keys and times one after another behind the barline or clef before
// them, each laid out by the notation layer at its x.
void LayOutAttributes(ScoreStore* store, int cursor, int space, AttributeLayout& layout) {
  int x = 0;
  for (int off = 0;;) {
    StaffView v(Cur(store, cursor)->pStaff);
    if (off < 0 || off >= v.recordBytes || !v.knownAt(off)) break;
    const std::uint8_t* rec = v.records + off;
    if (TagEq(rec, kTagBarl)) {
      // A system's opening line may sort after its clef: never back over it.
      x = std::max(x, GetS16(rec, record_field::kBoxRight) + (space + 1) / 2);
    } else if (TagEq(rec, kTagClef)) {
      x = GetS16(rec, record_field::kBoxRight) - (space + 2) / 4 + space;
    } else if (TagEq(rec, kTagKysg)) {
      layout.UpdateKeySignatureRect(store, off, x, cursor);
      x = GetS16(StaffView(Cur(store, cursor)->pStaff).records + off, record_field::kBoxRight) - (space + 2) / 4 +
          space;
    } else if (TagEq(rec, kTagTmsg)) {
      layout.UpdateTimeSignatureRect(store, off, x, cursor);
      x = GetS16(StaffView(Cur(store, cursor)->pStaff).records + off, record_field::kBoxRight) + (space + 1) / 2;
    }
    off = NextTop(StaffView(Cur(store, cursor)->pStaff), off);
  }
}
}  // namespace

int StoRefreshStaffAttributes(ScoreStore* store, int cursor) {
  Staff s = Open(store, cursor);
  if (!s.ok()) return -1;
  const int sbegH = GetS16(s.v.records, 14) - GetS16(s.v.records, 10);
  bool firstClef = true;
  ForEachRecord(s.v, [&](int off, const std::uint8_t*) {
    if (!Is(s.v, off, kTagClef)) return;
    std::uint8_t& code = s.v.records[off + 16];
    if (firstClef && PositionOf(s.v.records + off) <= 4 * sbegH) code &= 0x7f;
    else code |= 0x80;
    firstClef = false;
  });
  if (!(s.c->pSection[layout::kSectionOptions] & 0x20)) {
    int prevKind = 0, prevCount = 0, clef = 1;
    for (int off = 0; off >= 0 && off < StaffView(s.c->pStaff).recordBytes;) {
      StaffView v(s.c->pStaff);
      std::uint8_t* rec = v.records + off;
      if (TagEq(rec, kTagClef)) clef = rec[clef_field::kCode] & clef_field::kCodeMask;
      if (TagEq(rec, kTagKysg)) {
        const int kind = rec[kysg_field::kKind], count = rec[kysg_field::kCount];
        const int naturals = kind == prevKind ? std::max(0, prevCount - count) : prevCount;
        rec[kysg_field::kPreviousKind] = static_cast<std::uint8_t>(prevKind);
        rec[kysg_field::kNaturals] = static_cast<std::uint8_t>(naturals);
        rec[kysg_field::kClef] = static_cast<std::uint8_t>(clef);
        if ((naturals == 0 && count == 0) || (kind == prevKind && count == prevCount)) {
          if (!RemoveAt(store, cursor, off)) return -1;
          continue;
        }
        prevKind = kind;
        prevCount = count;
      }
      off = NextTop(v, off);
    }
  }
  if (AttributeLayout* layout = StoAttributeLayout()) LayOutAttributes(store, cursor, (sbegH + 2) / 4, *layout);
  Staff after = Open(store, cursor);
  return Is(after.v, after.rc->current, kTagKysg) ? 1 : -1;
}

}  // namespace qv
