#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognition/writers/score_writer.h"
#include "score/objects/staff_layout.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

constexpr int kClusterReach = 4;  // a height within this joins a cluster
constexpr int kSizeDistinct = 5;  // sizes closer than this are one size
constexpr int kSizeKnown = 2;     // a size this near a registered height adds nothing
constexpr int kLayoutFlagGap = 0x01, kLayoutFlagGapTop = 0x02, kLayoutFlagGapBottom = 0x04;

int SampleHeight(const StaveEntry& e) { return e.First().y[4] - e.First().y[0]; }

std::uint8_t* SizeTable(ScoreStore* store) { return store->scoreRecord.data(); }

// Rebuilds a sample whose one line is off from the other lines; a sample
// with more than one bad gap is dropped while two samples remain.
void RepairSamples(StaveEntry& e, int unit) {
  for (int i = 1; i <= e.SampleCount && i <= kMaxSamples; ++i) {
    StaveSample& s = e.Samples[static_cast<std::size_t>(i)];
    bool bad[5] = {};
    int good = 0;
    for (int l = 0; l < 4; ++l) {
      if (std::abs(s.y[l + 1] - s.y[l] - e.Spacing) > 4 * unit) bad[l + 1] = true;
      else ++good;
    }
    if (good == 4) continue;
    if (good == 3) {
      int sum = 0, n = 0;
      for (int l = 0; l < 5; ++l)
        if (!bad[l]) sum += s.y[l] - e.Spacing * l, ++n;
      const int offset = (sum + n / 2) / n;
      for (int l = 0; l < 5; ++l)
        if (bad[l]) s.y[l] = e.Spacing * l + offset;
      continue;
    }
    if (e.SampleCount <= 2) continue;
    for (int k = i; k < e.SampleCount; ++k)
      e.Samples[static_cast<std::size_t>(k)] = e.Samples[static_cast<std::size_t>(k) + 1];
    --e.SampleCount;
    --i;
  }
}

void SetGroupFlags(std::uint8_t* entry, const StaveEntry& e) {
  auto bits = [](int f, int member, int top, int bottom) {
    int v = 0;
    if (f & 12) v |= member;
    if ((f & 4) && !(f & 8)) v |= top;
    if ((f & 8) && !(f & 4)) v |= bottom;
    return v;
  };
  // Every stave is in a barline group: one whose barlines stop at its own
  // lines on the page (a singer's, or the edge of an instrument group) is a
  // group of its own, so they stop there in the score too.
  int barlines = kLayoutFlagGap;
  if (!(e.GapFlags & kFlagAbove)) barlines |= kLayoutFlagGapTop;
  if (!(e.GapFlags & kFlagBelow)) barlines |= kLayoutFlagGapBottom;
  const int first = barlines | bits(e.BracketFlags, 0x10, 0x20, 0x40);
  const int second = bits(e.BraceFlags, 1, 2, 4);
  Set16(entry, layout::kEntryWord, first | (second << 8));
}

}  // namespace

int RecNearestStaffSize(int height, const std::uint8_t* scoreRecord) {
  const int n = std::clamp<int>(Get16(scoreRecord, 0), 0, kMaxStaffSizes);
  int best = 0, bestDistance = -1;
  for (int i = 0; i < n; ++i) {
    const int d = std::abs(ObjGetStaffSizeHeight(scoreRecord, i) - height);
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

void RecRegisterStaffSizes(ScoreStore* store, PageStaveTable& table) {
  struct Cluster {
    int sum = 0, count = 0;
    int Mean() const { return ((count + 1) / 2 + sum) / count; }
  };
  std::vector<Cluster> clusters;
  for (int s = 0; s < std::min(table.Count, kMaxStaves); ++s) {
    StaveEntry& e = table.entries[static_cast<std::size_t>(s)];
    const int h = SampleHeight(e);
    e.Spacing = (h + 2) >> 2;
    Cluster* best = nullptr;
    for (Cluster& c : clusters)
      if (std::abs(c.Mean() - h) <= kClusterReach && (!best || std::abs(c.Mean() - h) < std::abs(best->Mean() - h)))
        best = &c;
    if (best) {
      best->sum += h;
      ++best->count;
    } else if (clusters.size() < kMaxStaffSizes) {
      clusters.push_back({h, 1});
    }
  }
  std::vector<int> sizes;
  for (const Cluster& c : clusters) {
    const int size = ((c.sum + c.count / 2) / c.count + 2) & ~3;
    if (std::none_of(sizes.begin(), sizes.end(), [&](int o) { return std::abs(o - size) < kSizeDistinct; }))
      sizes.push_back(size);
  }
  std::uint8_t* t = SizeTable(store);
  for (int size : sizes) {
    const int n = Get16(t, 0);
    bool known = false;
    for (int i = 0; i < n; ++i) known |= std::abs(ObjGetStaffSizeHeight(t, i) - size) <= kSizeKnown;
    if (!known && n < kMaxStaffSizes) ObjAddStaffSize(t, kRecognisedSizeLines, size, 0);
  }
}

int RecWritePageLayout(ScoreHeaderBuffer* header, ScoreStore* store, PageAnalysis& page) {
  PageStaveTable& table = page.staves;
  const int count = std::min(table.Count, kMaxStaves);
  if (count <= 0 || StoGetCursorLevel(store, 0) < kLevelPage) return 0;
  for (int s = 0; s < count; ++s) RepairSamples(table.entries[static_cast<std::size_t>(s)], page.U());
  RecRegisterStaffSizes(store, table);
  const std::uint8_t* sizes = SizeTable(store);

  int top = 1 << 30, left = 1 << 30, right = 0;
  for (int g = 0; g < count;) {
    int e = g + 1;
    while (e < count && (table.entries[static_cast<std::size_t>(e) - 1].JoinFlags & 4)) ++e;
    RecRect sys{32767, 32767, -32768, -32768};
    for (int s = g; s < e; ++s) {
      const StaveEntry& st = table.entries[static_cast<std::size_t>(s)];
      sys.left = std::min(sys.left, st.First().x);
      sys.right = std::max(sys.right, st.Last().x);
    }
    sys.top = table.entries[static_cast<std::size_t>(g)].First().y[0];
    sys.bottom = table.entries[static_cast<std::size_t>(e) - 1].First().y[4];
    if (StoGetCursorLevel(store, 0) >= kLevelSystem) StoCloseSystem(store, 0);
    if (StoGetSystemCount(store, 0) > 0) StoSeekSystem(store, 0, StoGetSystemCount(store, 0) - 1);
    const auto s16 = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    if (!StoInsertSystem(header, store, kSeekNext,
                         qv::Rect16{s16(sys.left), s16(sys.top), s16(sys.right), s16(sys.bottom)}))
      return 0;
    // The system's own layout: one entry per stave, top to bottom.
    std::uint8_t* l = store->cursors[0].pSystem + layout::kSystemLayout;
    std::memset(l, 0, kStaffLayoutSize);
    Set16(l, layout::kLayoutInUse, 1);
    Set16(l, layout::kLayoutCount, e - g);
    for (int s = g; s < e; ++s) {
      const StaveEntry& st = table.entries[static_cast<std::size_t>(s)];
      std::uint8_t* entry = StaffLayout::Entry(l, s - g);
      // A scanned stave is an ordinary five-line staff: not one drawn at a
      // nominal size of its own, where repeat dots are left out, notes go on
      // lines only and none drag.
      entry[layout::kEntryFlag] = 0;
      entry[layout::kEntryPosition] = static_cast<std::uint8_t>(s - g);
      entry[layout::kEntryNumber] = static_cast<std::uint8_t>(s - g);
      const int size = RecNearestStaffSize(SampleHeight(st), sizes);
      entry[layout::kEntrySize] = static_cast<std::uint8_t>(size);
      const int gap = s + 1 < e ? table.entries[static_cast<std::size_t>(s) + 1].First().y[0] - st.First().y[0] -
                                      ObjGetStaffSizeHeight(sizes, size)
                                : 0;
      Set16(entry, layout::kEntryGap, std::max(gap, 0));
      SetGroupFlags(entry, st);
    }
    for (int s = g; s < e; ++s) {
      const StaveEntry& st = table.entries[static_cast<std::size_t>(s)];
      const int y = st.First().y[0];
      const int h = ObjGetStaffSizeHeight(sizes, RecNearestStaffSize(SampleHeight(st), sizes));
      if (!StoInsertStaff(store, s == g ? 0 : 1, qv::Rect16{s16(sys.left), s16(y), s16(sys.right), s16(y + h)}))
        return 0;
      top = std::min(top, y);
      left = std::min(left, st.First().x);
      right = std::max(right, st.Last().x);
    }
    g = e;
  }
  StoCloseSystem(store, 0);
  // Margins of the page from the staves' extremes.
  if (std::uint8_t* ref = StoGetLevelImageRef(store, 0)) {
    Set16(ref, layout::kImageTopMargin, top);
    Set16(ref, layout::kImageBottomMargin, 0);
    Set16(ref, layout::kImageLeftMargin, left);
    Set16(ref, layout::kImageRightMargin, std::max(Get16(ref, layout::kImageWidth) - right, 0));
  }
  return 1;
}

}  // namespace qv::rec
