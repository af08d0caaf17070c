// Carrying the leading clefs, times and keys from system to system.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/measures_internal.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/respace.h"
#include "score/store/signatures.h"

namespace qv {
using namespace detail;

// With no such cursor, a cursor above system level or no section block, the answer is also "held",
// so a caller that acts only on unheld signatures does nothing there. Otherwise one bit of hold
// found in the section's options is enough.
bool StoSignaturesHeld(ScoreStore* store, int cursor, std::uint8_t hold) {
  const StoreCursor* c = Cur(store, cursor);
  return !c || c->level < kLevelSystem || !c->pSection || (c->pSection[layout::kSectionOptions] & hold) != 0;
}

// Returns 1 only when the alignment ran and reported a change. 0 covers both a held section, which
// is never aligned because the hold is tested first, and a system where nothing moved.
int StoAlignSignaturesUnlessHeld(ScoreStore* store, int cursor, std::uint8_t hold) {
  if (StoSignaturesHeld(store, cursor, hold) || !StoAlignSignaturesInSystem(store, cursor)) return 0;
  // The barlines moved: the measure positions they keep follow them, so a
  // redo's renumbering gives the same score as the edit.
  CursorPosition at;
  StoSaveCursorPosition(store, cursor, at);
  StoRenumberMeasures(store, Cur(store, cursor)->section);
  StoRestoreCursorPosition(store, cursor, at);
  return 1;
}

// ---- Carrying clefs and times from system to system ----

namespace {
// Runs f() with cursor 0 on each system of the section from (page, system)
// on; cursor 0's position is restored afterwards.
template <class F>
void ForEachSystemFrom(ScoreStore* store, int section, int firstPage, int firstSystem, F&& f) {
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  StoResetCursor(store, 0);
  if (StoSeekSection(store, 0, section) == kLevelSection) {
    // The page count is read once and the system count once per page, so f() must not add or
    // remove pages or systems.
    const int pages = StoGetPageCount(store, 0);
    for (int page = firstPage; page < pages; ++page) {
      StoResetCursor(store, 0);
      if (StoSeekSection(store, 0, section) != kLevelSection || StoSeekPage(store, 0, page) != kLevelPage) break;
      const int systems = StoGetSystemCount(store, 0);
      // firstSystem counts on the first page only: starting at page 2, system 3 visits systems 3
      // onward there, then page 3 from system 0.
      for (int sys = page == firstPage ? firstSystem : 0; sys < systems; ++sys) {
        // f() may leave cursor 0 on any staff, so each system is sought afresh from the section
        // down.
        StoResetCursor(store, 0);
        StoSeekSection(store, 0, section);
        StoSeekPage(store, 0, page);
        if (StoSeekSystem(store, 0, sys) != kLevelSystem) break;
        f();
      }
    }
  }
  StoRestoreCursorPosition(store, 0, saved);
}

// Where propagation starts: the section's first system, or the open one.
bool PropagationStart(ScoreStore* store, bool fromSectionStart, int& section, int& page, int& system) {
  const StoreCursor* c = Cur(store, 0);
  // On false the three outputs are left unset. Starting from the section's beginning needs only an
  // open section; starting at the open system needs a system as well.
  if (!c || c->level < kLevelSection || (!fromSectionStart && c->level < kLevelSystem)) return false;
  section = c->section;
  page = fromSectionStart ? 0 : c->page;
  system = fromSectionStart ? 0 : c->system;
  return true;
}

// The offset of cursor 0's leading record of the type: one before any chord,
// grace group, trill, barline past h / 2, record at 2h or more, or (for a
// clef) key or time signature; a time may lie up to 4h in. -1 when none.
int LeadingOf(ScoreStore* store, int type) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const int h = StoStaffHeight(store, 0);
  // The walk begins with the record after the one at offset 0, so that first record is never
  // returned.
  for (int off = NextTop(s.v, 0); off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    const int t = TypeAt(s.v, off);
    const int pos = StoGetRecordX(store, 0, off);
    // The match is tested before the stop conditions, so those apply only to the records in front
    // of the wanted one.
    if (t == type) return off;
    // With h = 80, another record at 160 or more ends the search for a clef or key, while the
    // search for a time goes on up to 320.
    if (Is(s.v, off, kTagVrte) || Is(s.v, off, kTagGrcn) || t == kTypeTrill || pos >= (type == kTypeTime ? 4 : 2) * h)
      break;
    // With h = 80 a barline at 40 is passed over and one at 41 ends the search. A clef standing
    // behind a key or time is a change of clef, not the leading one.
    if ((t == kTypeBarline && pos > h / 2) || (type == kTypeClef && (t == kTypeKey || t == kTypeTime))) break;
  }
  return -1;
}

// The clamp keeps the result a valid index into the kMaxStaves-long arrays used here. Positions
// beyond the end share the last slot, and a negative one falls into slot 0.
int PositionIndex(ScoreStore* store) { return std::clamp(StoStaffPartIndex(store, 0), 0, kMaxStaves - 1); }
}  // namespace

// codes needs kMaxStaves entries. A staff without a leading clef leaves its slot alone, so the
// code carried from earlier systems survives.
void StoCollectLeadingClefs(ScoreStore* store, int* codes) {
  ForEachStaff(store, [&](int) {
    const int off = LeadingOf(store, kTypeClef);
    if (off >= 0) codes[PositionIndex(store)] = Open(store, 0).v.records[off + 16] & 0x7f;
    return true;
  });
}

namespace {
// A leading clef given a code or put in: its box follows its glyph, and the
// key and time after it follow the box.
void LayOutLeadingClef(ScoreStore* store, int off) {
  if (AttributeLayout* layout = StoAttributeLayout())
    layout->UpdateClefRect(store, off, GetS16(Open(store, 0).v.records + off, record_field::kBox), 0);
  StoRefreshStaffAttributes(store, 0);
}
}  // namespace

// Makes each staff of cursor 0's system start with the clef carried for its position. A code of 0
// means nothing is carried yet: the staff's own leading clef then fills the slot, through the
// reference, for the systems after it.
void StoFixLeadingClefs(ScoreStore* store, int* codes) {
  ForEachStaff(store, [&](int) {
    int& code = codes[PositionIndex(store)];
    const int off = LeadingOf(store, kTypeClef);
    if (off >= 0) {
      std::uint8_t* rec = Open(store, 0).v.records + off;
      if (code == 0) code = rec[clef_field::kCode] & clef_field::kCodeMask;
      if (code == 0) code = 1;
      // Only the code bits are replaced; the change bit stays as the record had it. A record that
      // already matches is left without a new layout.
      const auto fixed = static_cast<std::uint8_t>((rec[clef_field::kCode] & clef_field::kChange) | code);
      if (rec[clef_field::kCode] == fixed) return true;
      rec[clef_field::kCode] = fixed;
      LayOutLeadingClef(store, off);
      return true;
    }
    const Rect16 sr = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
    const int h = sr.bottom - sr.top;
    // A missing clef gets a box a quarter staff height in and half a height wide: h = 80 gives x =
    // 20 and a right edge of 60.
    const int x = (h + 2) / 4;
    // When nothing is carried, code 1 is inserted but the slot stays 0, so a later system's own
    // clef can still fill it.
    const int at = StoInsertClef(store, Point16{static_cast<std::int16_t>(sr.left + x), sr.top}, code ? code : 1);
    if (at < 0) return true;
    std::uint8_t* rec = Open(store, 0).v.records + at;
    PutRect(rec, 8,
            Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + (h + 1) / 2),
                   static_cast<std::int16_t>(h)});
    rec[record_field::kXOffset] = 0;
    LayOutLeadingClef(store, at);
    return true;
  });
}

// From the section start, each staff's last clef in a system becomes the leading clef of the next.
// From the open system, its leading clefs are imposed on every later system and the other clefs
// are deleted. Returns -1 when cursor 0 has no suitable starting point.
int StoPropagateClefs(bool fromSectionStart) {
  ScoreStore* store = StoResolveStore(nullptr);
  int section = 0, page = 0, system = 0;
  if (!PropagationStart(store, fromSectionStart, section, page, system)) return -1;
  std::array<int, kMaxStaves> codes{};
  bool first = true;
  ForEachSystemFrom(store, section, page, system, [&] {
    if (first) StoCollectLeadingClefs(store, codes.data());
    first = false;
    StoFixLeadingClefs(store, codes.data());
    ForEachStaff(store, [&](int) {
      const int lead = LeadingOf(store, kTypeClef);
      for (int off = 0;;) {
        Staff s = Open(store, 0);
        off = NextOfType(s.v, off, kTypeClef);
        if (off >= s.v.recordBytes) break;
        if (fromSectionStart) {
          // Clefs come in record order, so the last one written here is the clef in force at the
          // system's end.
          codes[PositionIndex(store)] = s.v.records[off + 16] & 0x7f;
        } else if (off != lead) {
          const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
          const Rect16 box = GetRect(s.v.records + off, 8);
          // The box is relative to the staff, so a box at 500 in a staff at 100 is looked up at
          // page x 600. A deletion makes the offset stale and restarts the walk; a refused one
          // goes on behind the clef, so the loop still advances.
          if (StoDeleteClefAt(store, Point16{static_cast<std::int16_t>(sr.left + box.left), sr.top}) >= 0) off = 0;
        }
      }
      return true;
    });
    StoAlignSignaturesUnlessHeld(store, 0, kHoldChanged);
  });
  return 0;
}

// The first system is only read; each later one first gets the carried clefs and is then read in
// turn. Clefs inside the systems stay where they are in either mode.
int StoUnifyClefs(ScoreStore* store, int mode) {
  store = StoResolveStore(store);
  int section = 0, page = 0, system = 0;
  if (!PropagationStart(store, true, section, page, system)) return -1;
  std::array<int, kMaxStaves> codes{};
  bool first = true;
  ForEachSystemFrom(store, section, page, system, [&] {
    if (!first) {
      StoFixLeadingClefs(store, codes.data());
      StoAlignSignaturesUnlessHeld(store, 0, kHoldChanged);
    }
    first = false;
    // What the next system starts with: these leading clefs, or, parsing
    // every measure, the clef in force at this system's end.
    StoCollectLeadingClefs(store, codes.data());
    if (mode != kUnifyEveryMeasure) return;
    ForEachStaff(store, [&](int) {
      const Staff s = Open(store, 0);
      for (int off = NextOfType(s.v, 0, kTypeClef); off >= 0 && off < s.v.recordBytes;
           off = NextOfType(s.v, off, kTypeClef))
        codes[PositionIndex(store)] = s.v.records[off + clef_field::kCode] & clef_field::kCodeMask;
      return true;
    });
  });
  return 0;
}

int StoFindLeadingTimeSignature(ScoreStore* store) { return LeadingOf(store, kTypeTime); }

namespace {
// The offset holds only for the staff as it was at the moment of removal, so records must go back
// in reverse order.
struct RemovedRecord {
  int staff, offset;
  std::vector<std::uint8_t> bytes;
};

// Time signatures of cursor 0's staff within `reach` of its start go; their
// bytes are kept so that a failed replacement can put them back.
void DeleteTimesNearStart(ScoreStore* store, int reach, std::vector<RemovedRecord>& removed) {
  for (bool again = true; again;) {
    again = false;
    Staff s = Open(store, 0);
    for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off))
      if (Is(s.v, off, kTagTmsg) && StoGetRecordX(store, 0, off) <= reach) {
        const std::uint8_t* rec = s.v.records + off;
        // The bytes are copied before RemoveAt, since rec points into the staff's own records.
        RemovedRecord r{s.c->staff, off, std::vector<std::uint8_t>(rec, rec + rec[record_field::kLength])};
        // A refused removal ends the scan, which would otherwise find the same record forever. The
        // record is not listed, so Restore cannot double it.
        if (!RemoveAt(store, 0, off)) return;
        removed.push_back(std::move(r));
        again = true;
        break;
      }
  }
}

// Puts removed records back, last removed first.
void Restore(ScoreStore* store, const std::vector<RemovedRecord>& removed) {
  // If A and then B were both removed at offset 50, B goes back to 50 first, and A put in at 50
  // pushes it behind again.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    if (StoSeekStaff(store, 0, it->staff) != kLevelStaff) continue;
    StoSetCurrentRecord(store, 0, it->offset);
    std::uint8_t* rec = StoInsertRecord(store, 0, static_cast<int>(it->bytes.size()), kTypeTime);
    if (rec) std::memcpy(rec, it->bytes.data(), it->bytes.size());
  }
}
}  // namespace

// The three references carry state between systems: the time in force, and whether the next system
// must open with it. Times near the start are removed even when pending is false, so a system
// opens with one only when it is due.
int StoApplyTimeSignatureToSystem(ScoreStore* store, int& numerator, int& denominator, bool& pending) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelSystem) return -1;
  const int d = RecGetResolution().per64;
  std::vector<RemovedRecord> removed;
  ForEachStaff(store, [&](int) {
    DeleteTimesNearStart(store, 4 * StoStaffHeight(store, 0), removed);
    return true;
  });
  StoSeekStaff(store, 0, 0);
  const Rect16 sr0 = GetRect(c->pStaff, layout::kStaffRect);
  const int h0 = sr0.bottom - sr0.top;
  if (pending) {
    // After the leading clef and key, which would otherwise follow the time.
    int x = h0 / 2;
    // The time goes at the right edge of the top staff's clef or key, whichever is further: 60 and
    // 95 give 95. With neither it goes at half a staff height.
    for (int type : {kTypeClef, kTypeKey}) {
      const int off = LeadingOf(store, type);
      if (off >= 0) x = std::max(x, static_cast<int>(GetS16(Open(store, 0).v.records + off, 12)));
    }
    // A refused insertion leaves pending set, so the next system tries again.
    if (StoInsertTimeSignature(
            store, Point16{static_cast<std::int16_t>(sr0.left + x), static_cast<std::int16_t>(sr0.top + h0 / 2)},
            numerator, denominator, 0) >= 0)
      pending = false;
    else Restore(store, removed);  // no place for the time in force: the system keeps its own
    StoSeekStaff(store, 0, 0);
  }
  // Every later signature, left to right, becomes one system signature.
  for (int done = 4 * h0;;) {
    int x = 32767, num = 0, den = 0;
    bool last = false;
    ForEachStaff(store, [&](int) {
      Staff s = Open(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
        if (!Is(s.v, off, kTagTmsg)) continue;
        const int pos = GetS16(s.v.records + off, 8);
        // Finds the leftmost signature right of done over all staves; at equal positions the first
        // staff's values win. x stays 32767 when none is left.
        if (pos <= done || pos >= x) continue;
        x = pos;
        num = s.v.records[off + 18];
        den = s.v.records[off + 19];
        // Fewer than 45 bytes of records behind the signature count as the system's end. With 400
        // record bytes and the next record at 360, 40 remain, so the time is also due at the next
        // system's start.
        last = s.v.recordBytes - NextTop(s.v, off) < 45;
      }
      return true;
    });
    if (x == 32767) break;
    numerator = num;
    denominator = den;
    if (last) pending = true;
    ForEachStaff(store, [&](int) {
      for (bool again = true; again;) {
        again = false;
        Staff s = Open(store, 0);
        for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
          const int pos = Is(s.v, off, kTagTmsg) ? GetS16(s.v.records + off, 8) : -32768;
          // Signatures slightly out of line between staves count as one: with x = 600 and d = 4,
          // those from 600 to 632 go before the single insertion below.
          if (pos >= x && pos <= x + 8 * d) {
            RemoveAt(store, 0, off);
            again = true;
            break;
          }
        }
      }
      return true;
    });
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertTimeSignature(
        store, Point16{static_cast<std::int16_t>(sr0.left + x), static_cast<std::int16_t>(sr0.top + h0 / 2)}, num, den,
        0);
    // done moves past the window even when the insertion fails, so the loop advances, and past the
    // new signature's own position, so it is not picked up again.
    done = at >= 0 ? std::max(x + 8 * d, static_cast<int>(GetS16(Open(store, 0).v.records + at, 8))) : x + 8 * d;
  }
  StoAlignSignaturesUnlessHeld(store, 0, kHoldChanged);
  return 0;
}

int StoPropagateTimeSignatures(int /*mode*/) {
  ScoreStore* store = StoResolveStore(nullptr);
  int section = 0, page = 0, system = 0;
  if (!PropagationStart(store, true, section, page, system)) return -1;
  int numerator = 0, denominator = 4;
  // pending starts true, so the first system's time is itself removed and put back as a system
  // signature.
  bool pending = true, first = true;
  ForEachSystemFrom(store, section, page, system, [&] {
    if (first) {
      StoSeekStaff(store, 0, 0);
      // Only the top staff is asked for the opening time; without one the pair stays 0 and 4.
      const int off = StoFindLeadingTimeSignature(store);
      if (off >= 0) {
        numerator = Open(store, 0).v.records[off + 18];
        denominator = Open(store, 0).v.records[off + 19];
      }
      first = false;
    }
    StoApplyTimeSignatureToSystem(store, numerator, denominator, pending);
  });
  return 0;
}

// ---- Carrying keys from system to system ----

void StoCollectLeadingKeys(ScoreStore* store, KeyInForce* keys) {
  ForEachStaff(store, [&](int) {
    KeyInForce& k = keys[PositionIndex(store)];
    // A filled slot is never overwritten, so calling this on each system only adds positions that
    // had no key so far.
    if (k.kind != kNoKey) return true;
    const int off = LeadingOf(store, kTypeKey);
    if (off < 0) return true;
    const std::uint8_t* rec = Open(store, 0).v.records + off;
    const Rect16 box = GetRect(rec, 8);
    k = KeyInForce{rec[kysg_field::kKind], rec[kysg_field::kCount], box.left, box.right - box.left};
    return true;
  });
}

namespace {
// Puts one system signature at pageX, with each position's own kind and count; a position without
// a key passes 0 for both. The widths are one staff height for all, not those kept in KeyInForce.
bool InsertKeysInForce(ScoreStore* store, int pageX, const KeyInForce* keys) {
  std::array<int, kMaxStaves> widths{}, offsets{}, kinds{}, counts{};
  widths.fill(StoStaffHeight(store, 0));
  for (int p = 0; p < kMaxStaves; ++p) {
    const KeyInForce& k = keys[p];
    kinds[static_cast<std::size_t>(p)] = k.kind == kNoKey ? 0 : k.kind;
    counts[static_cast<std::size_t>(p)] = k.kind == kNoKey ? 0 : k.count;
  }
  StoSeekStaff(store, 0, 0);
  const Rect16 sr = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
  return StoInsertSystemKeySignature(store, Point16{static_cast<std::int16_t>(pageX), sr.top}, widths.data(),
                                     offsets.data(), kinds.data(), counts.data()) >= 0;
}
}  // namespace

// Rewrites the system's keys from left to right: each group of overlapping keys is removed, real
// changes among them update keys, and one system signature takes their place. keys then holds what
// the next system starts with.
int StoPropagateKeysInSystem(ScoreStore* store, KeyInForce* keys, int mode) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelSystem) return -1;
  StoSeekStaff(store, 0, 0);
  const Rect16 sr0 = GetRect(c->pStaff, layout::kStaffRect);
  const int h0 = sr0.bottom - sr0.top;
  bool early = false;
  ForEachStaff(store, [&](int) {
    Staff s = Open(store, 0);
    const int h = StoStaffHeight(store, 0);
    for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off))
      if (Is(s.v, off, kTagKysg) && StoGetRecordX(store, 0, off) <= 2 * h) early = true;
    return true;
  });
  int done = -32768;
  // With no key within two staff heights of any staff's start, the keys in force go in behind the
  // clef, or at 5/4 of the height (100 for 80). Otherwise done stays at its minimum and the loop
  // below replaces the early keys.
  if (!early) {
    StoSeekStaff(store, 0, 0);
    const int clef = LeadingOf(store, kTypeClef);
    const int x = clef >= 0 ? GetS16(Open(store, 0).v.records + clef, 12) : h0 * 5 / 4;
    InsertKeysInForce(store, sr0.left + x, keys);
    done = x;
  }
  for (;;) {
    // The leftmost key not yet handled in any staff gives the box B.
    Rect16 b{32767, 0, 32767, 0};
    ForEachStaff(store, [&](int) {
      Staff s = Open(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
        if (!Is(s.v, off, kTagKysg)) continue;
        const Rect16 r = GetRect(s.v.records + off, 8);
        if (r.left > done && r.left < b.left) b = r;
      }
      return true;
    });
    if (b.left == 32767) break;
    // Keys meeting B go; the key in force takes them over.
    ForEachStaff(store, [&](int k) {
      const int h = StoStaffHeight(store, 0);
      for (bool again = true; again;) {
        again = false;
        Staff s = Open(store, 0);
        for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
          if (!Is(s.v, off, kTagKysg)) continue;
          const std::uint8_t* rec = s.v.records + off;
          const Rect16 r = GetRect(rec, 8);
          // Touching counts as meeting: for B from 300 to 340, a key starting at 340 goes too, and
          // one starting at 341 waits for a later turn.
          if (r.right < b.left || r.left > b.right) continue;
          // Only a key beyond these offsets and more than two staff heights in changes the key in
          // force. With h = 80 a key at 120 is just replaced by the carried one.
          const bool changes = off > 68 && StoGetRecordX(store, 0, off) > 2 * h && (mode == 0 || off > 82);
          if (changes && (mode != 0 || k == 0)) {
            const KeyInForce key{rec[kysg_field::kKind], rec[kysg_field::kCount], r.left, r.right - r.left};
            // In mode 0 the top staff's change applies to every position; in other modes each
            // staff changes only its own slot.
            if (mode == 0) std::fill(keys, keys + kMaxStaves, key);
            else keys[PositionIndex(store)] = key;
          }
          RemoveAt(store, 0, off);
          again = true;
          break;
        }
      }
      return true;
    });
    // This waits until all staves are scanned, so staves that change and staves that keep their
    // key go in together.
    InsertKeysInForce(store, sr0.left + b.left, keys);
    done = b.right;
  }
  ForEachStaff(store, [&](int) {
    StoRefreshStaffAttributes(store, 0);
    return true;
  });
  StoAlignSignaturesUnlessHeld(store, 0, kHoldChanged);
  return 0;
}

int StoPropagateKeySignatures(int mode) {
  ScoreStore* store = StoResolveStore(nullptr);
  int section = 0, page = 0, system = 0;
  if (!PropagationStart(store, true, section, page, system)) return -1;
  std::array<KeyInForce, kMaxStaves> keys{};
  bool first = true;
  ForEachSystemFrom(store, section, page, system, [&] {
    if (first || mode != 0) StoCollectLeadingKeys(store, keys.data());
    // Mode 0 carries one key for all staves, the one collected for position 0, even if that slot
    // is empty.
    if (first && mode == 0) std::fill(keys.begin(), keys.end(), keys[0]);
    first = false;
    StoPropagateKeysInSystem(store, keys.data(), mode);
  });
  return 0;
}

}  // namespace qv
