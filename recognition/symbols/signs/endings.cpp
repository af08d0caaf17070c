#include "recognition/symbols/signs/endings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "recognition/localizer.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

int TopOf(const StaveEntry& e) { return std::min(e.First().y[0], e.Last().y[0]); }
int BottomOf(const StaveEntry& e) { return std::max(e.First().y[4], e.Last().y[4]); }

// The length of the black column run from (x, y) downwards.
int RunDown(const PageAnalysis& page, int x, int y) {
  int top = y, end = y;
  if (page.FindColumnRun(x, top, end) != 0) return 0;
  return end - y;
}

// A hook down from the line's end: some column within `reach` of x whose
// ink runs at least `length` below the line's bottom.
bool HookAt(const PageAnalysis& page, int x, int reach, int lineBottom, int length) {
  for (int dx = -reach; dx <= reach; ++dx)
    if (RunDown(page, x + dx, lineBottom - 1) >= length) return true;
  return false;
}

// The line is thin all along: sampled columns hold a short run at the row.
bool ThinAlong(const PageAnalysis& page, int left, int right, int y, int thick, int& bottom) {
  bottom = y;
  int thin = 0, samples = 0;
  for (int x = left + thick; x < right - thick; x += std::max(1, thick)) {
    int top = y, end = y;
    if (page.FindColumnRun(x, top, end) != 0) return false;
    ++samples;
    if (end - top <= thick) ++thin, bottom = std::max(bottom, end);
  }
  return samples > 0 && thin * 10 >= samples * 9;
}

}  // namespace

std::vector<EndingBracket> RecFindEndings(const PageAnalysis& page, int stave) {
  std::vector<EndingBracket> out;
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return out;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  if (e.JoinFlags & kFlagAbove) return out;  // endings stand over a system's first stave
  const int S = (e.First().y[4] - e.First().y[0]) / 4;
  if (S < 4) return out;
  int top = TopOf(e) - 7 * S;
  if (stave > 0) top = std::max(top, BottomOf(page.staves.entries[static_cast<std::size_t>(stave - 1)]) + S);
  const RecRect region = page.Clip({e.StartX, top, e.EndX, TopOf(e) - S / 2});
  const int thick = std::max(2, S / 4), minLength = 4 * S;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right;) {
      int start = x, end = x;
      const bool black = page.FindRowRun(start, end, y) == 0;
      if (end <= x) break;
      x = end;
      if (!black || end - start < minLength) continue;
      // Only the line's top row starts a bracket.
      bool known = false;
      for (const EndingBracket& b : out)
        if (start < b.box.right && end > b.box.left && y <= b.box.top + thick) known = true;
      if (known) continue;
      int lineBottom = y;
      if (!ThinAlong(page, start, end, y, thick, lineBottom)) continue;
      const int hook = 3 * S / 2;
      if (!HookAt(page, start + thick / 2, thick, lineBottom, hook)) continue;
      EndingBracket b;
      b.stave = stave;
      b.spacing = S;
      b.closed = HookAt(page, end - 1 - thick / 2, thick, lineBottom, hook);
      b.box = {start, y, end, lineBottom + hook};
      out.push_back(b);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const EndingBracket& a, const EndingBracket& b) { return a.box.left < b.box.left; });
  // A bracket starting where the one before it ends takes the next pass.
  for (std::size_t i = 1; i < out.size(); ++i)
    if (std::abs(out[i].box.left - out[i - 1].box.right) <= 2 * S) out[i].number = out[i - 1].number + 1;
  return out;
}

}  // namespace qv::rec
