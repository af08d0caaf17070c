#include "recognition/symbols/signs/endings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

// A line thicker than this share of a beam is a beam.
constexpr double kMaxLineShare = 0.9;
// The shortest line, in head widths.
constexpr int kMinLineHeads = 5;
// The shortest hook that counts, in line spacings.
constexpr double kMinHookSpaces = 1.5;

// The hook down from the line's row y over columns from x, `count` of them,
// stepping by `step`: the longest ink run below the line. -1 when a column
// is white for a beam's thickness or more below the line and at its row (no
// bracket's end).
int HookDown(const PageAnalysis& page, int x, int count, int step, int y, int thick) {
  int hook = 0;
  for (int i = 0; i < count; ++i, x += step) {
    int top = y + 1, end = y + 1;
    if (page.FindColumnRun(x, top, end) != 0) {
      if (end >= y + thick) {
        // A line one pixel thick (a grey scan's thin line) is ink at its
        // own row alone.
        top = y, end = y;
        if (page.FindColumnRun(x, top, end) == 0) continue;
        return -1;
      }
      // A thin gap under the line: the ink below it.
      top = end;
      if (page.FindColumnRun(x, top, end) != 0) continue;
    }
    hook = std::max(hook, end - std::max(top, y));
  }
  return hook;
}

}  // namespace

bool RecFindEnding(CLocCurveAnalyser& a, const PageAnalysis& printed, const CurveRun& run) {
  const int y = run.y, current = a.CurrentStave();
  // Within a line spacing of the stave's lines: notes, not a bracket.
  const auto nearStave = [&](int stave, const CurveStaveScale& s) {
    const int m = (run.x1 + run.x2) / 2;
    return y >= a.TopLineAt(stave, m) - s.lineSpacing && y <= a.BottomLineAt(stave, m) + s.lineSpacing;
  };
  if (nearStave(current, a.Scale())) return false;
  // Below the stave the bracket stands over the next one.
  int stave = current;
  if (y > a.BottomLineAt(current, run.x1)) {
    if (current + 1 >= a.StaveCount()) return false;
    stave = current + 1;
  }
  const CurveStaveScale s = stave == current ? a.Scale() : a.ScaleOf(stave);
  if (nearStave(stave, s) || s.headWidthB <= 0) return false;
  // Endings are written over a system's first stave only.
  if (a.Page().staves.entries[static_cast<std::size_t>(stave)].JoinFlags & kFlagAbove) return false;
  if (RecMeanStrokeHeight(printed, s, run.x1, y, run.x2, y) >= kMaxLineShare * s.beamThickness) return false;
  RecRect line{run.x1, y, run.x2, y};
  int top = y;
  // A turned page's line steps across rows: each hook hangs from its end's.
  const LineEnds ends = RecExtendLine(printed, s, line, true, &top);
  if (y - top > s.beamThickness) return false;
  if (stave > 0 && a.BottomLineAt(stave - 1, line.left) > top) return false;
  if (line.right - line.left < kMinLineHeads * s.headWidthB) return false;
  if (a.IsInEnding(line)) return false;
  const int reach = s.headWidthB / 2, minHook = static_cast<int>(kMinHookSpaces * s.lineSpacing);
  const int left = HookDown(printed, line.left, reach, 1, ends.leftRow, s.beamThickness);
  if (left < 0) return false;
  const int staveTop = a.TopLineAt(stave, line.left);
  if (ends.leftRow + left > staveTop) return false;
  const int right = HookDown(printed, line.right - 1, reach - 1, -1, ends.rightRow, s.beamThickness);
  if (right < 0) return false;
  EndingBracket b;
  b.hasStart = left >= minHook;
  b.hasEnd = right >= minHook;
  if (!b.hasStart && !b.hasEnd) return false;
  b.stave = stave;
  b.spacing = s.lineSpacing;
  b.box = {line.left, y, line.right, std::max(ends.leftRow + left, ends.rightRow + right)};
  RecRect held = b.box;
  if (a.FindEngineObject(held) || b.box.bottom > staveTop) return false;
  a.endings.push_back(b);
  return true;
}

void RecNumberEndings(std::vector<EndingBracket>& endings) {
  std::stable_sort(endings.begin(), endings.end(), [](const EndingBracket& a, const EndingBracket& b) {
    return a.stave != b.stave ? a.stave < b.stave : a.box.left < b.box.left;
  });
  for (std::size_t i = 0; i < endings.size(); ++i) {
    EndingBracket& e = endings[i];
    e.number = 1;
    if (i == 0) continue;
    const EndingBracket& before = endings[i - 1];
    if (before.stave == e.stave && std::abs(e.box.left - before.box.right) <= 2 * std::max(1, e.spacing))
      e.number = before.number + 1;
  }
}

}  // namespace qv::rec
