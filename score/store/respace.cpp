#include "score/store/respace.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/respace_internal.h"

namespace qv {

namespace {

using namespace detail;

TieShaping* g_tieShaping = nullptr;

// A spanner end's offset from its start and the start's link id.
constexpr std::size_t kEndOffset = 8, kEndLink = 10, kEndWords = 12;
// Spanner starts remembered while a staff is walked.
constexpr std::size_t kMaxSpanners = 50;

bool IsPointObject(const std::uint8_t* rec) {
  return IsAny(rec, {kTagArpg, kTagBarl, kTagClef, kTagGrcn, kTagKysg, kTagStem, kTagTmsg, kTagVrte, kTagDyns, kTagTemp,
                     kTagRepe, kTagText, kTagGuch, kTagPedl, kTagFing, kTagTemk});
}
bool IsSpannerStart(const std::uint8_t* rec) {
  return IsAny(rec, {kTagAll8, kTagPedd, kTagSfzd, kTagRitt, kTagAcct, kTagCres});
}
bool IsExtentObject(const std::uint8_t* rec) {
  return IsSpannerStart(rec) ||
         IsAny(rec, {kTagBeam, kTagTupl, kTagTril, kTagTrilEnd, kTagDyna, kTagDynaEnd, kTagRept, kTagReptEnd});
}
bool IsSpannerEnd(const std::uint8_t* rec) {
  return IsAny(rec, {kTagAll8End, kTagPeddEnd, kTagPeddEndOld, kTagSfzdEnd, kTagRittEnd, kTagAcctEnd, kTagCresEnd});
}

int Truncated(double value) { return static_cast<int>(value); }

struct Spanner {
  int link, oldLeft, newLeft;
};

// The factors of the two zones and the share of the gap taken from the left.
struct Factors {
  bool apply = false;
  double left = 0, right = 0;
  int taken = 0;
};

Factors FactorsOf(const RespaceRange& r) {
  Factors f;
  const int source = r.b - r.a, target = r.d - r.c;
  const int room = r.gap + 2 * r.pad;
  if (r.zone < 0) {
    if (r.b == 0) return f;
    f.right = source != 0 ? static_cast<double>(target) / source : 0;
  } else {
    if (source == 0 || r.zone == 0) return f;
    const int rest = source - r.zone;
    if (rest <= 0) {
      f.taken = std::max(r.gap, 0);
      f.left = static_cast<double>(r.zone - room) / r.zone;
    } else {
      f.taken = static_cast<int>(static_cast<long long>((room + 1) / 2 + r.zone) * room / source);
      f.left = static_cast<double>(r.zone - f.taken) / r.zone;
      f.right = static_cast<double>(source - (room - f.taken) - r.zone) / rest;
    }
  }
  f.apply = true;
  return f;
}

// An edge of an extent: left of the split by the left factor, else by the
// right one, anchored at d. A left factor too small to use leaves the left
// zone as it is, as it does for point records and curves; multiplying by it
// would throw beams and hairpins to the staff's start.
int MapEdge(const RespaceRange& r, const Factors& f, int x) {
  if (x < r.split) return f.left >= kTinyFactor ? Truncated(x * f.left) : x;
  return r.d - Truncated((r.b - x) * f.right);
}

// A record of a staff that takes horizontal room, with its box edges.
struct Item {
  int offset;
  RecordTag tag;
  int left, right;
};

// The content records (groups, stems, clefs, signatures, barlines) of the
// staff in order, the staff end as a point at the staff's right edge.
std::vector<Item> ContentOf(const StaffView& v) {
  std::vector<Item> items;
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int width = staff.right - staff.left;
  ForEachRecord(v, [&](int offset, const std::uint8_t* rec) {
    for (RecordTag t : {kTagVrte, kTagGrcn, kTagStem, kTagClef, kTagKysg, kTagTmsg, kTagBarl}) {
      if (!TagEq(rec, t)) continue;
      if (const std::uint8_t* r = RecordBody(v, offset, kBoxEnd))
        items.push_back({offset, t, BoxWord(r, kBoxLeft), BoxWord(r, kBoxRight)});
      return;
    }
    if (TagEq(rec, kTagSend)) items.push_back({offset, kTagSend, width, width});
  });
  return items;
}

bool IsOneOf(RecordTag tag, std::initializer_list<RecordTag> tags) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The first content record after `offset` that starts something a
// signature must keep clear of.
const Item* NextContent(const std::vector<Item>& items, int offset) {
  for (const Item& it : items)
    if (it.offset > offset && IsOneOf(it.tag, {kTagVrte, kTagGrcn, kTagClef, kTagKysg, kTagTmsg, kTagBarl, kTagSend}))
      return &it;
  return nullptr;
}

const Item* ItemAt(const std::vector<Item>& items, int offset) {
  for (const Item& it : items)
    if (it.offset == offset) return &it;
  return nullptr;
}

int StaffWidth(const StaffView& v) {
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  return staff.right - staff.left;
}
int StaffHeight(const StaffView& v) {
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  return staff.bottom - staff.top;
}

}  // namespace

void StoSetTieShaping(TieShaping* shaping) { g_tieShaping = shaping; }
TieShaping* StoTieShaping() { return g_tieShaping; }

void StoScaleCurveX(std::uint8_t* rec, int a, int b, int split, int d, double leftFactor, double rightFactor) {
  if (rec == nullptr) return;
  auto byLeft = [&](int x) { return Truncated(x * leftFactor); };
  auto byRight = [&](int x) { return d - Truncated((b - x) * rightFactor); };
  // Curve points outside the range stay, as the box edges there do: the end
  // of a slur or tie in the next measure stays on its unmoved chord.
  auto inRange = [&](int x) { return x >= a && x <= b; };
  const int left = BoxWord(rec, kBoxLeft), right = BoxWord(rec, kBoxRight);
  const bool leftUsable = leftFactor > kTinyFactor, rightUsable = rightFactor > kTinyFactor;
  auto mapPoints = [&](auto&& map) {
    for (std::size_t at : kCurveX)
      if (const int x = BoxWord(rec, at); inRange(x)) SetBoxWord(rec, at, map(x));
  };
  if (left < split && right < split && leftUsable) {
    if (left >= a) SetBoxWord(rec, kBoxLeft, byLeft(left));
    if (right <= b) SetBoxWord(rec, kBoxRight, byLeft(right));
    mapPoints(byLeft);
    return;
  }
  if (left >= split && right >= split && rightUsable) {
    if (left >= a) SetBoxWord(rec, kBoxLeft, byRight(left));
    if (right <= b) SetBoxWord(rec, kBoxRight, byRight(right));
    mapPoints(byRight);
    return;
  }
  if (left >= a && leftUsable) SetBoxWord(rec, kBoxLeft, byLeft(left));
  if (right <= b && rightUsable) SetBoxWord(rec, kBoxRight, byRight(right));
  for (std::size_t at : kCurveX) {
    const int x = BoxWord(rec, at);
    if (!inRange(x)) continue;
    if (x < split && leftUsable) SetBoxWord(rec, at, byLeft(x));
    else if (x >= split && rightUsable) SetBoxWord(rec, at, byRight(x));
  }
}

int StoRespaceStaff(ScoreStore* store, int cursor, const RespaceRange& range) {
  Staff s = Open(store, cursor);
  if (!s.ok()) return 0;
  const StaffView& v = s.v;
  const Factors f = FactorsOf(range);
  if (!f.apply) return 1;
  const int width = StaffWidth(v);
  const int growth = (range.d - range.c) - (range.b - range.a);
  auto kept = [&](int offset) { return std::find(range.keep.begin(), range.keep.end(), offset) != range.keep.end(); };
  int leastLeft = width;
  bool begin = false;
  int shift = 0;
  std::vector<Spanner> spanners;
  int lastNote = -1;
  std::vector<int> tiedNotes;  // notes whose tie records were re-mapped
  ForEachRecord(v, [&](int offset, const std::uint8_t*) {
    std::uint8_t* rec = v.records + offset;
    if (IsAny(rec, {kTagSbeg, kTagStdr, kTagBowg, kTagBrth})) return;
    if (TagEq(rec, kTagSend)) {
      if (std::uint8_t* r = RecordBody(v, offset, kBoxEnd); r != nullptr && growth > 0) MoveBoxX(r, growth);
      return;
    }
    if (IsSpannerEnd(rec)) {
      std::uint8_t* r = RecordBody(v, offset, kEndWords);
      if (r == nullptr) return;
      const auto start = std::find_if(spanners.begin(), spanners.end(),
                                      [&](const Spanner& sp) { return sp.link == Get16(r, kEndLink); });
      if (start == spanners.end()) return;
      // The end is stored from its start: one outside the range keeps its
      // place even when its start moved.
      const int position = start->oldLeft + BoxWord(r, kEndOffset);
      const int moved = position < range.a || position >= range.b ? position : MapEdge(range, f, position);
      SetBoxWord(r, kEndOffset, moved - start->newLeft);
      return;
    }
    if (!StoHasRect(rec)) {
      begin = false;
      if (TagEq(rec, kTagNote)) lastNote = s.rc->note = static_cast<std::int16_t>(offset);
      return;
    }
    std::uint8_t* r = RecordBody(v, offset, IsCurveRecord(rec) ? kCurveEnd : kBoxEnd);
    if (r == nullptr) return;
    const int left = BoxWord(r, kBoxLeft), right = BoxWord(r, kBoxRight);
    const bool spannerStart = IsSpannerStart(r) && spanners.size() < kMaxSpanners;
    if (right < range.a || kept(offset)) {
      // A start that stays still is still the anchor of its end.
      if (spannerStart) spanners.push_back({Get16(r, record_field::kLinkId), left, left});
      if (right >= range.a) leastLeft = std::min({leastLeft, f.taken, left});
      return;
    }
    if (IsCurveRecord(r)) {
      begin = false;
      StoScaleCurveX(r, range.a, range.b, range.split, range.d, f.left, f.right);
      // A tie record follows its note.
      if (IsAny(r, {kTagTieb, kTagTieEnd}) && lastNote >= 0) tiedNotes.push_back(lastNote);
      return;
    }
    if (IsExtentObject(r)) {
      // Edge by edge, as curves are: an extent reaching past the range (a
      // hairpin or line into the next measure) still starts at its chord.
      const int newLeft = left >= range.a && left < range.b ? MapEdge(range, f, left) : left;
      SetBoxWord(r, kBoxLeft, newLeft);
      if (right < range.b) SetBoxWord(r, kBoxRight, MapEdge(range, f, right));
      if (spannerStart) spanners.push_back({Get16(r, record_field::kLinkId), left, newLeft});
      return;
    }
    if (!IsPointObject(r)) return;
    const bool keyOrTime = IsAny(r, {kTagKysg, kTagTmsg});
    const bool barline = TagEq(r, kTagBarl);
    if (TagEq(r, kTagClef) && (r[clef_field::kCode] & clef_field::kChange) == 0) {
      begin = true;
      shift = 0;
      return;
    }
    if (TagEq(r, kTagStem)) s.rc->stem = static_cast<std::int16_t>(offset);
    if (barline) {
      if (left < 0) return;
      if (right >= range.b) {
        if (range.split == -1) {
          MoveBoxX(r, range.d - range.b);
          shift = range.d - range.b;
          begin = true;
        }
        return;
      }
    }
    if (right >= range.b && !(keyOrTime && begin)) return;
    const int position = left + BoxWord(r, record_field::kXOffset);
    // By the box, not the position: a stem's offset word may reach far from
    // its chord, which must not split a chord between the zones.
    const bool leftZone = range.keep[0] >= 0 ? offset < range.keep[0] : left < range.split;
    int delta = 0;
    if (leftZone) delta = f.left >= kTinyFactor ? Truncated(position * f.left) - position : 0;
    else if (range.b == range.d) delta = Truncated((range.b - position) * (1 - f.right));
    else delta = Truncated(position * (f.right - 1));
    delta = std::clamp(position + delta, 0, std::max(range.d, 0)) - position;
    if (keyOrTime && begin) {
      delta = shift;
    } else if (keyOrTime || barline) {
      shift = delta;
      begin = true;
    } else {
      begin = false;
    }
    if (delta > 0) delta = std::min(delta, std::max(width - right, 0));
    MoveBoxX(r, delta);
  });
  if (range.final && leastLeft < width && leastLeft > 0) {
    for (int offset : range.keep)
      if (offset >= 0 && v.knownAt(offset) && StoHasRect(v.records + offset))
        if (std::uint8_t* r = RecordBody(v, offset, kBoxEnd)) MoveBoxX(r, -leastLeft);
  }
  // Ties are laid again between their heads where they now stand; scaled
  // alone, a tie squeezed or stretched would keep its old height and miss
  // heads that were clamped or moved with a barline.
  if (!tiedNotes.empty()) {
    tiedNotes.erase(std::unique(tiedNotes.begin(), tiedNotes.end()), tiedNotes.end());
    if (TieShaping* shaping = StoTieShaping()) shaping->RefitTiesOfNotes(store, cursor, tiedNotes);
  }
  return 1;
}

int StoMakeRoomAroundRecord(ScoreStore* store, int cursor) {
  Staff s = Open(store, cursor);
  if (!s.ok()) return 0;
  const StaffView& v = s.v;
  const int current = s.rc->current;
  if (!v.knownAt(current) || !StoHasRect(v.records + current)) return 0;
  std::uint8_t* rec = RecordBody(v, current, kBoxEnd);
  if (rec == nullptr) return 0;
  const int q = StaffHeight(v) / 4;
  int touched = 0;

  // Clear of what stands before it.
  std::vector<Item> items = ContentOf(v);
  const Item* previous = nullptr;
  for (const Item& it : items)
    if (it.offset < current && !IsOneOf(it.tag, {kTagSend})) previous = &it;
  const int left = BoxWord(rec, kBoxLeft), right = BoxWord(rec, kBoxRight);
  if (previous != nullptr && previous->right > left) {
    int shift = previous->right - left + q;
    const Item* next = NextContent(items, current);
    if (next != nullptr && next->left < right + shift) shift = (previous->right + next->left) / 2 - (left + right) / 2;
    if (shift > 0) {
      MoveBoxX(rec, shift);
      touched = 1;
    }
  }

  // What follows: a key signature with its time signature is one block.
  items = ContentOf(v);
  const Item* self = ItemAt(items, current);
  if (self == nullptr) return touched;
  int blockRight = self->right;
  int blockEnd = current;
  int time = -1;
  const Item* next = NextContent(items, current);
  if (self->tag == kTagKysg && next != nullptr && next->tag == kTagTmsg && self->right < next->left) {
    time = next->offset;
    blockRight = next->right;
    blockEnd = next->offset;
    next = NextContent(items, next->offset);
  }
  if (next == nullptr || blockRight < next->left) return touched;
  const Item* barline = nullptr;
  for (const Item& it : items)
    if (it.offset > blockEnd && (it.tag == kTagBarl || it.tag == kTagSend)) {
      barline = &it;
      break;
    }
  if (barline == nullptr || barline->left <= next->left) return touched;
  RespaceRange range;
  range.keep = {current, time, -1, -1};
  range.a = next->left;
  range.b = barline->left;
  range.c = blockRight + q;
  range.d = barline->left;
  range.pad = q;
  StoRespaceStaff(store, cursor, range);
  StoSetCurrentRecord(store, cursor, current);
  return 1;
}

int StoMakeRoomAfterSignatures(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (c == nullptr || c->level < kLevelSystem) return 0;
  const int staves = StoGetStaffCount(store, cursor);
  if (staves <= 0) return 0;
  const int remembered = StoGetStaffIndex(store, cursor);

  int padSum = 0, need = std::numeric_limits<int>::min(), zone = std::numeric_limits<int>::max();
  bool crowded = false;
  for (int k = 0; k < staves; ++k) {
    if (!StoSeekStaff(store, cursor, k)) continue;
    Staff s = Open(store, cursor);
    if (!s.ok()) continue;
    padSum += (StaffHeight(s.v) + 2) / 4;
    const std::vector<Item> items = ContentOf(s.v);
    const Item* sig = ItemAt(items, s.rc->current);
    if (sig == nullptr || !IsOneOf(sig->tag, {kTagKysg, kTagTmsg})) continue;
    zone = std::min(zone, sig->left);
    const Item* next = NextContent(items, sig->offset);
    if (sig->tag == kTagKysg && next != nullptr && next->tag == kTagTmsg) {
      sig = next;
      next = NextContent(items, sig->offset);
    }
    if (next == nullptr) continue;
    const int overlap = sig->right - next->left;
    need = std::max(need, overlap);
    // Music closer than a quarter of the staff height is crowded too; the
    // staff's end only when passed.
    crowded = crowded || overlap > 0 || (next->tag != kTagSend && overlap > -((StaffHeight(s.v) + 2) / 4));
  }
  const int pad = padSum / staves;
  bool spaced = false;
  if (zone != std::numeric_limits<int>::max() && crowded) {
    for (int k = 0; k < staves; ++k) {
      if (!StoSeekStaff(store, cursor, k)) continue;
      Staff s = Open(store, cursor);
      if (!s.ok()) continue;
      const std::vector<Item> items = ContentOf(s.v);
      const int width = StaffWidth(s.v);
      // The signatures of the measure the zone lies in, and its barline.
      int bar = -1, key = -1, time = -1;
      int split = width;
      for (const Item& it : items) {
        if (it.tag == kTagBarl && it.left > zone) break;
        if (it.tag == kTagBarl) {
          bar = it.offset;
          key = time = -1;
          split = std::min(width, it.left);
        } else if (it.tag == kTagKysg && key < 0) {
          key = it.offset;
          split = std::min(split, it.left);
        } else if (it.tag == kTagTmsg && time < 0) {
          time = it.offset;
          split = std::min(split, it.left);
        }
      }
      RespaceRange range;
      range.keep = {bar, key, time, -1};
      std::sort(range.keep.begin(), range.keep.end(), [](int x, int y) { return y < 0 ? x >= 0 : x >= 0 && x < y; });
      range.b = range.d = width;
      range.split = range.keep[0] >= 0 ? split : zone;
      range.zone = zone;
      // Crowded without overlapping: a gap of at least the average pad.
      range.gap = std::max(need, 1 - pad);
      range.pad = pad;
      range.final = true;
      const int current = s.rc->current;
      StoRespaceStaff(store, cursor, range);
      StoSetCurrentRecord(store, cursor, current);
      spaced = true;
    }
  }
  if (remembered >= 0) StoSeekStaff(store, cursor, remembered);
  else StoCloseStaff(store, cursor);
  return spaced ? 1 : 0;
}

int StoAlignSignaturesInSystem(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (c == nullptr || c->level < kLevelSystem) return 0;
  const int staves = StoGetStaffCount(store, cursor);
  if (staves <= 0) return 0;
  const int remembered = StoGetStaffIndex(store, cursor);
  const auto recordCursors = c->records;

  // Each staff's barlines by offset: measure m lies between barline m - 1
  // and barline m. Offsets stay put while the walk only moves x values.
  std::vector<std::vector<int>> bars(static_cast<std::size_t>(staves));
  int heights = 0;
  std::size_t measures = std::numeric_limits<std::size_t>::max();
  for (int k = 0; k < staves; ++k) {
    if (!StoSeekStaff(store, cursor, k) || !Open(store, cursor).ok()) {
      measures = 0;
      break;
    }
    const StaffView v = Open(store, cursor).v;
    heights += StaffHeight(v);
    for (const Item& it : ContentOf(v))
      if (it.tag == kTagBarl) bars[static_cast<std::size_t>(k)].push_back(it.offset);
    measures = std::min(measures, bars[static_cast<std::size_t>(k)].size() + 1);
  }

  for (std::size_t m = 0; m < measures; ++m) {
    for (int pass = 0; pass < 2; ++pass) {
      struct Found {
        std::uint8_t* key = nullptr;
        std::uint8_t* time = nullptr;
        int keyOffset = -1, timeOffset = -1, start = -1;
      };
      std::vector<Found> found(static_cast<std::size_t>(staves));
      bool any = false;
      int xk = std::numeric_limits<int>::min(), wk = 0, xt = std::numeric_limits<int>::min();
      for (int k = 0; k < staves; ++k) {
        StoSeekStaff(store, cursor, k);
        const StaffView v = Open(store, cursor).v;
        const std::vector<int>& b = bars[static_cast<std::size_t>(k)];
        const int from = m == 0 ? -1 : b[m - 1];
        const int to = m < b.size() ? b[m] : std::numeric_limits<int>::max();
        Found& f = found[static_cast<std::size_t>(k)];
        f.start = from;
        for (const Item& it : ContentOf(v)) {
          if (it.offset <= from || it.offset >= to) continue;
          if (it.tag == kTagKysg && f.key == nullptr) {
            f.key = RecordBody(v, it.offset, kBoxEnd);
            f.keyOffset = it.offset;
            xk = std::max(xk, it.left);
            wk = std::max(wk, it.right - it.left);
          } else if (it.tag == kTagTmsg && f.time == nullptr) {
            f.time = RecordBody(v, it.offset, kBoxEnd);
            f.timeOffset = it.offset;
            xt = std::max(xt, it.left);
          }
        }
        any = any || f.key != nullptr || f.time != nullptr;
      }
      if (!any) break;
      const bool keys = xk != std::numeric_limits<int>::min();
      if (keys) xt = heights / (4 * (staves + 1)) + xk + wk;
      for (int k = 0; k < staves; ++k) {
        StoSeekStaff(store, cursor, k);
        Found& f = found[static_cast<std::size_t>(k)];
        if (f.key != nullptr) MoveBoxX(f.key, xk - BoxWord(f.key, kBoxLeft));
        if (f.time != nullptr) MoveBoxX(f.time, xt - BoxWord(f.time, kBoxLeft));
        const int mark = f.keyOffset >= 0 ? f.keyOffset : f.timeOffset >= 0 ? f.timeOffset : f.start;
        if (mark >= 0) StoSetCurrentRecord(store, cursor, mark);
      }
      if (!StoMakeRoomAfterSignatures(store, cursor)) break;
    }
  }

  c->records = recordCursors;
  if (remembered >= 0) StoSeekStaff(store, cursor, remembered);
  else StoCloseStaff(store, cursor);
  c->records = recordCursors;
  return 1;
}

}  // namespace qv
