#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recognition/layout/barline_detection.h"
#include "recognition/writers/score_writer.h"
#include "score/store/record_fields.h"
#include "score/store/store.h"
#include "score/store/store_services.h"

namespace qv::rec {

namespace {

constexpr int kBarlineSize = static_cast<int>(barl_field::kSize);
// Barline record bytes.
constexpr std::size_t kBarLink = barl_field::kLinkId, kBarX = barl_field::kMeasureX, kBarKind = barl_field::kKind,
                      kBarRepeat = barl_field::kPlayNibbles, kBarCentre = record_field::kXOffset,
                      kBarRect = record_field::kBox;
// Table kinds.
constexpr int kEndingBits = 0xC0;
// How far inside the system's right edge its closing barline stands.
constexpr int kClosingInset = 8;
// Pages whose unit is this many pixels or fewer are small print (150 dpi).
constexpr int kSmallPrintUnit = 2;

bool Thin(int k) { return HasKind(k, BarlineKind::Thin); }
bool Thick(int k) { return HasKind(k, BarlineKind::Thick); }
bool Dots(int k) { return HasKind(k, BarlineKind::RepeatDots); }

enum class Role { Start, Column, Closing };

struct SystemRange {
  int first, end;  // staves [first, end)
};

std::vector<SystemRange> Systems(const PageStaveTable& t) {
  std::vector<SystemRange> out;
  const int n = std::min(t.Count, kMaxStaves);
  for (int g = 0; g < n;) {
    int e = g + 1;
    while (e < n && (t.entries[static_cast<std::size_t>(e) - 1].JoinFlags & 4)) ++e;
    out.push_back({g, e});
    g = e;
  }
  return out;
}

struct Writer {
  ScoreStore* store;
  PageAnalysis& page;
  bool endings;
  int endingCount = 0;

  int U() const { return page.U(); }
  BarlineTable& Table(int s) { return page.staveBarlines[static_cast<std::size_t>(s)]; }
  bool Has(int s, int k) { return k >= 1 && k < Table(s).Next() && k < BarlineTable::kSlots; }

  // Writes one barline of page edges [left, right] into staff j of the open
  // system and stores the written edges back into slot `slot` of stave s.
  // The record's offset in its staff, -1 when none was written.
  int Write(int s, int j, int staves, int left, int right, int kind, Role role, int bits, int slot) {
    if (!StoSeekStaff(store, 0, j)) return -1;
    qv::Rect16 sr{};
    StoGetStaffRect(store, 0, sr);
    const int x0 = sr.left, y0 = sr.top;
    std::uint8_t* rec = StoInsertRecordAtX(store, 0, left - x0, kBarlineSize, StoFindTagType(kTagBarl));
    if (!rec) return -1;
    const int offset = StoGetCurrentRecordOffset(store, 0);
    int l, r;
    if (role == Role::Start) {
      l = 0, r = right - left + 1;
    } else {
      l = left - x0, r = right - x0 + (role == Role::Closing ? 1 : 0);
    }
    int top = 0, bottom = sr.bottom - sr.top;
    const int join = page.staves.entries[static_cast<std::size_t>(s)].JoinFlags;
    qv::Rect16 other{};
    if ((join & 8) && j > 0 && StoSeekStaff(store, 0, j - 1) && StoGetStaffRect(store, 0, other))
      top = other.bottom - y0;
    if ((join & 4) && j + 1 < staves && StoSeekStaff(store, 0, j + 1) && StoGetStaffRect(store, 0, other))
      bottom = other.top - y0;
    StoSeekStaff(store, 0, j);
    StoSetCurrentRecord(store, 0, offset);
    rec = StoGetCurrentRecord(store, 0);
    if (!rec) return -1;
    const int width = r - l;
    if (width < 2 * U()) {
      const int h = (2 * U() - width + 1) >> 1;
      if (role == Role::Closing) {
        l -= (U() >> 1) + h;
        r += (U() >> 1) + h;
        const int rest = std::max((sr.right - sr.left) - (r - l) / 2 - l + 1, 0);
        const int move = rest < 4 * U() ? h - rest : h;
        l -= move;
        r -= move;
      } else {
        r += h;
        l -= h + U();
      }
      Set16(rec, kBarCentre, (r - l) >> 1);
    } else if (role == Role::Start) {
      // However wide it is read, a system's opening barline stands across
      // the staff's left edge: the score knows it by that, and an ending
      // it opens goes on from the one that closed the system before.
      l -= U();
      Set16(rec, kBarCentre, (r - l) >> 1);
    }
    if (j == 0) top -= (sr.bottom - sr.top) / 2;
    PutRect(rec, kBarRect,
            qv::Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(top), static_cast<std::int16_t>(r),
                       static_cast<std::int16_t>(bottom)});
    rec[kBarKind] = static_cast<std::uint8_t>(kind);
    Set16(rec, kBarX, 0);
    if (endings && role == Role::Column) {
      const int add = ((bits & 0x80) ? 0x10 * (endingCount - 1) : 0) + ((bits & 0x40) ? endingCount : 0);
      rec[kBarRepeat] = static_cast<std::uint8_t>(rec[kBarRepeat] | (add & 0xFF));
    }
    if (PerformanceLink* link = StoPerformanceLink()) {
      TrackEventRequest q;
      q.repeatStart = RecWrittenKindStartsRepeat(kind);
      q.repeatEnd = RecWrittenKindEndsRepeat(kind);
      q.lowNibble24 = rec[kBarRepeat] & 15;
      q.highNibble24 = rec[kBarRepeat] >> 4;
      const StoreCursor& c = store->cursors[0];
      q.section = c.section, q.page = c.page, q.system = c.system, q.staff = c.staff;
      q.offset = offset;
      q.part = StoStaffPartIndex(store, 0);
      Set16(rec, kBarLink, link->RebuildTrackEvents(store->header, store, q));
      link->UpdateMidiAtPosition(store, 0, offset);
    }
    BarlineRecord& back = Table(s)[slot];
    back.left = l + x0;
    back.right = r + x0;
    back.top = top + y0;
    back.bottom = bottom + y0;
    back.kind = kind;
    return offset;
  }

  // The barline record at `offset` of staff j; null when there is none.
  std::uint8_t* Barline(int j, int offset) {
    if (offset < 0 || !StoSeekStaff(store, 0, j) || !StoSetCurrentRecord(store, 0, offset)) return nullptr;
    std::uint8_t* rec = StoGetCurrentRecord(store, 0);
    return rec && StoTagIs(rec, kTagBarl) ? rec : nullptr;
  }

  // The barlines of one column, written on every staff of the system (at
  // `offsets`), are moved to their mean place and take their mean width, so
  // that each measure starts and ends at the same x on every staff (on a
  // turned page one stave's stroke may measure a pixel wider); the tables
  // follow.
  void AlignColumn(const SystemRange& sys, int slot, const std::vector<int>& offsets) {
    const int n = sys.end - sys.first;
    if (n < 1 || static_cast<int>(offsets.size()) != n) return;
    int sumX = 0, sumLeft = 0, sumWidth = 0;
    for (int j = 0; j < n; ++j) {
      const std::uint8_t* rec = Barline(j, offsets[static_cast<std::size_t>(j)]);
      if (!rec) return;
      const qv::Rect16 box = GetRect(rec, kBarRect);
      sumLeft += box.left;
      sumWidth += box.right - box.left;
      sumX += box.left + GetS16(rec, kBarCentre);
    }
    // Rounded to the nearest, halves up, left of the staff's origin too.
    auto mean = [n](int sum) {
      const int q = sum + n / 2;
      return q >= 0 ? q / n : -((n - 1 - q) / n);
    };
    const int x = mean(sumX), left = mean(sumLeft), width = mean(sumWidth);
    for (int j = 0; j < n; ++j) {
      std::uint8_t* rec = Barline(j, offsets[static_cast<std::size_t>(j)]);
      qv::Rect16 staff{};
      if (!rec || !StoGetStaffRect(store, 0, staff)) continue;
      qv::Rect16 box = GetRect(rec, kBarRect);
      box.left = static_cast<std::int16_t>(left);
      box.right = static_cast<std::int16_t>(left + width);
      PutRect(rec, kBarRect, box);
      Set16(rec, kBarCentre, static_cast<std::uint16_t>(x - left));
      if (Has(sys.first + j, slot)) {
        BarlineRecord& r = Table(sys.first + j)[slot];
        r.left = box.left + staff.left;
        r.right = box.right + staff.left;
      }
    }
  }

  // The system's last column, aligned already (at `offsets`), closes the
  // system: when it stands within half the system's height of its right
  // edge and is the last record of every staff, it moves to just inside
  // that edge. Only the last: a barline before a short last measure stays
  // over its stroke, or the measure's notes would fall into the one before.
  // The tables keep the strokes where they were seen, for the symbol stage.
  void CloseSystem(const SystemRange& sys, const std::vector<int>& offsets) {
    const int n = sys.end - sys.first;
    if (n < 1 || static_cast<int>(offsets.size()) != n) return;
    int x = 0;
    for (int j = 0; j < n; ++j) {
      const std::uint8_t* rec = Barline(j, offsets[static_cast<std::size_t>(j)]);
      if (!rec || offsets[static_cast<std::size_t>(j)] + StoGetRecordLength(rec) <
                      Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes))
        return;
      x = GetS16(rec, kBarRect) + GetS16(rec, kBarCentre);
    }
    qv::Rect16 system{};
    if (!StoGetSystemRect(store, 0, system)) return;
    const int width = system.right - system.left;
    if (width - x >= (system.bottom - system.top + 1) >> 1) return;
    const int shift = width - kClosingInset - x;
    for (int j = 0; j < n; ++j) {
      std::uint8_t* rec = Barline(j, offsets[static_cast<std::size_t>(j)]);
      if (!rec) continue;
      qv::Rect16 box = GetRect(rec, kBarRect);
      box.left = static_cast<std::int16_t>(box.left + shift);
      box.right = static_cast<std::int16_t>(box.right + shift);
      PutRect(rec, kBarRect, box);
    }
  }

  void WriteSystem(const SystemRange& sys) {
    const int staves = sys.end - sys.first;
    const int N = std::min(Table(sys.first).Next(), BarlineTable::kSlots);
    auto entry = [&](int s) -> const StaveEntry& { return page.staves.entries[static_cast<std::size_t>(s)]; };
    int c = 1;
    auto someLeftOfStart = [&](int k) {
      for (int s = sys.first; s < sys.end; ++s)
        if (Has(s, k) && Table(s)[k].right < entry(s).StartX - 2 * U()) return true;
      return false;
    };
    while (c < N && someLeftOfStart(c)) ++c;
    for (int s = sys.first; s < sys.end; ++s) StartColumn(Table(s)) = c;
    // Per staff of the system, the record written in the current column.
    std::vector<int> written;
    auto wrote = [&](int offset) { written.push_back(offset); };
    if (Has(sys.first, 1) && Table(sys.first)[1].left < entry(sys.first).StartX + 4 * U() && c < N) {
      written.clear();
      for (int s = sys.first; s < sys.end; ++s)
        if (Has(s, c))
          wrote(Write(s, s - sys.first, staves, Table(s)[c].left, Table(s)[c].right, barl::kSingle, Role::Start, 0, c));
      AlignColumn(sys, c, written);
      ++c;
    }
    // The first column stands clear of the one before it.
    while (c < N) {
      int most = 0, wide = 0;
      for (int s = sys.first; s < sys.end; ++s) {
        if (!Has(s, c) || !Has(s, c - 1)) continue;
        const int d = std::abs(Table(s)[c].left - Table(s)[c - 1].right);
        most = std::max(most, d);
        wide += d >= 3 * U();
      }
      if (c == 1 || (most >= 3 * U() && (most >= 5 * U() || wide > (staves + 2) >> 2))) break;
      ++c;
    }
    int w = c, b = c + 1;
    int previous = barl::kSingle;  // a system starts afresh
    // Per staff, the ending bits of the column written last: a triple keeps
    // them.
    std::vector<int> lastBits(static_cast<std::size_t>(staves), 0);
    auto near = [&](int s, int i, int j) { return Table(s)[j].left < Table(s)[i].left + 8 * U(); };
    while (b < N) {
      bool grouped = false;
      int lookahead = 0;
      int bits = 0;
      written.clear();
      for (int s = sys.first; s < sys.end; ++s) {
        int bb = b + lookahead;
        if (!Has(s, bb)) {
          if (Has(s, bb - 1) && bb - 1 < N) {
            const BarlineRecord r = Table(s)[bb - 1];
            const int kind = (Thin(r.kind) || Thick(r.kind)) ? barl::kSingle : barl::kPlain;
            wrote(Write(s, s - sys.first, staves, r.left, r.right, kind, Role::Column, r.kind & kEndingBits, w));
            previous = kind;
          }
          continue;
        }
        if (bb >= 3 && Has(s, bb + 1) && near(s, bb - 1, bb) && near(s, bb, bb + 1)) ++lookahead, ++bb;
        int kind, left, right;
        const BarlineTable& t = Table(s);
        if (bb >= 3 && near(s, bb - 2, bb - 1) && near(s, bb - 1, bb)) {
          kind = RecTripleBarlineKind(t[bb - 2].kind, t[bb - 1].kind, t[bb].kind, previous);
          left = t[bb - 2].left, right = t[bb].right;
          bits = lastBits[static_cast<std::size_t>(s - sys.first)];
          grouped = true;
        } else if (near(s, bb - 1, bb)) {
          kind = RecPairBarlineKind(t[bb - 1].kind, t[bb].kind, t[bb].left - t[bb - 1].right, U(), previous);
          left = t[bb - 1].left, right = t[bb].right;
          bits = (t[bb - 1].kind | t[bb].kind) & kEndingBits;
          grouped = true;
        } else {
          const int k = t[bb - 1].kind;
          kind = (Thin(k) || Thick(k)) ? barl::kSingle : barl::kPlain;
          left = t[bb - 1].left, right = t[bb - 1].right;
          bits = k & kEndingBits;
        }
        lastBits[static_cast<std::size_t>(s - sys.first)] = bits;
        if (s == sys.first && endings) endingCount = bits ? endingCount + 1 : 0;
        wrote(Write(s, s - sys.first, staves, left, right, kind, Role::Column, bits, w));
        previous = kind;
      }
      AlignColumn(sys, w, written);
      b += (grouped ? 2 : 1) + lookahead;
      ++w;
    }
    if (b == N && N > c) {
      written.clear();
      for (int s = sys.first; s < sys.end; ++s) {
        if (!Has(s, b - 1)) continue;
        BarlineRecord& r = Table(s)[b - 1];
        qv::Rect16 sr{};
        if (StoSeekStaff(store, 0, s - sys.first) && StoGetStaffRect(store, 0, sr) &&
            std::abs(r.right - sr.right) < (sr.bottom - sr.top) / 8) {
          const int half = (r.right - r.left) / 2;
          r.left = sr.right - half;
          r.right = sr.right + half;
        }
        wrote(Write(s, s - sys.first, staves, r.left, r.right, barl::kSingle, Role::Closing, 0, w));
      }
      AlignColumn(sys, w, written);
      ++w;
    }
    CloseSystem(sys, written);
    for (int s = sys.first; s < sys.end; ++s) Table(s).header.next = w;
  }
};

}  // namespace

int RecPairBarlineKind(int p, int c, int gap, int unit, int previous) {
  if (Thick(p) && Thin(c)) return Dots(c) ? barl::kStartRepeat : barl::kDouble;
  if (Thin(p) && Thick(c)) return Dots(p) ? barl::kEndRepeat : barl::kFinal;
  if (Thick(p) && Thick(c)) {
    if (Dots(p) && Dots(c)) return barl::kBothDotsThick;
    if (Dots(p)) return barl::kDotsThickThick;
    return Dots(c) ? barl::kThickThickDots : barl::kDouble;
  }
  // In small print the thick line of a repeat sign can measure no wider
  // than a thin one, so dots beside one side of a thin pair still repeat;
  // larger print tells the lines apart, and a double barline stays one.
  if (Thin(p) && Thin(c) && gap < 4 * unit + (unit >> 1)) {
    if (Dots(p) && Dots(c)) return barl::kDoubleRepeat;
    if (unit > kSmallPrintUnit) return barl::kDouble;
    if (Dots(p)) return barl::kEndRepeat;
    return Dots(c) ? barl::kStartRepeat : barl::kDouble;
  }
  return previous;
}

int RecTripleBarlineKind(int q, int p, int c, int previous) {
  return Thin(q) && Thick(p) && Thin(c) ? barl::kThinThickThin : previous;
}

int RecWriteBarlines(ScoreStore* store, PageAnalysis& page, bool endings) {
  if (StoGetCursorLevel(store, 0) < kLevelPage) return 0;
  StoCloseSystem(store, 0);
  RecAlignSystemBarlines(page);
  Writer w{store, page, endings};
  int sysIndex = 0;
  for (const SystemRange& sys : Systems(page.staves)) {
    if (!StoSeekSystem(store, 0, sysIndex++)) break;
    int left = 1 << 30, right = 0;
    for (int s = sys.first; s < sys.end; ++s) {
      left = std::min(left, page.staves.entries[static_cast<std::size_t>(s)].StartX);
      right = std::max(right, page.staves.entries[static_cast<std::size_t>(s)].EndX);
    }
    if (right - left >= page.W() / 8) {
      w.WriteSystem(sys);
    } else {
      // Not written: the tables say so, or the symbol stage would walk
      // measures that are not in the score.
      for (int s = sys.first; s < sys.end; ++s) w.Table(s).header.next = 1;
    }
  }
  StoCloseSystem(store, 0);
  if (PerformanceLink* link = StoPerformanceLink()) link->BeginMidiEdit(store->header, store);
  RecAdjustSystemStartBarlines(store, page);
  return 1;
}

void RecAdjustSystemStartBarlines(ScoreStore* /*store*/, PageAnalysis& page) {
  const int U = page.U(), S = page.S();
  for (const SystemRange& sys : Systems(page.staves)) {
    int sysLeft = 1 << 30;
    for (int s = sys.first; s < sys.end; ++s)
      sysLeft = std::min(sysLeft, page.staves.entries[static_cast<std::size_t>(s)].StartX);
    for (int s = sys.first; s < sys.end; ++s) {
      BarlineTable& t = page.staveBarlines[static_cast<std::size_t>(s)];
      const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(s)];
      if (t.Next() <= 1) continue;
      if (t[1].left > sysLeft + S && t.Next() < BarlineTable::kSlots) {
        for (int k = t.Next(); k > 1; --k) t[k] = t[k - 1];
        t[1] = {e.StartX, t[2].top, e.StartX + U, t[2].bottom, KindBits(BarlineKind::Thin)};
        ++t.header.next;
        ++StartColumn(t);
      }
      if (t.Next() > 2 && t[2].left < sysLeft + 4 * U) {
        for (int k = 1; k + 1 < t.Next(); ++k) t[k] = t[k + 1];
        --t.header.next;
      }
    }
  }
}

}  // namespace qv::rec
