/*
 * Draws staves and note heads of known geometry for recogniser tests, and can also run the stem
 * passes over a page read from disk. The painted note derives its rows from the same step
 * arithmetic that callers can use to work out the expected positions. The page runner goes from
 * file to packed page to layout, then seeds and searches one stave at a time before handing its
 * record to the callback.
 */
#include "symbol_pages.h"

#include "recognition/engine/localizer.h"
#include "recognition/file_pages.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"
#include "recognition/symbols/stem_passes.h"

namespace qv::rec::test {

StaveEntry MakeStaveEntry(int top, int space, int x0, int x1) {
  StaveEntry e;
  e.SampleCount = 2;
  e.Spacing = space;
  e.ColumnLevel = 10;  // five lines of 2
  e.StartX = x0;
  e.EndX = x1;
  // Samples are filled from index 1; both get the same line rows, which keeps the stave level.
  for (int i = 1; i <= 2; ++i) {
    e.Samples[static_cast<std::size_t>(i)].x = i == 1 ? x0 : x1;
    for (int l = 0; l < 5; ++l) e.Samples[static_cast<std::size_t>(i)].y[l] = top + space * l;
  }
  return e;
}

void PaintEllipse(PagePainter& p, double cx, double cy, double a, double b, double ring) {
  for (int y = int(cy - b) - 1; y <= int(cy + b) + 1; ++y)
    for (int x = int(cx - a) - 1; x <= int(cx + a) + 1; ++x) {
      const double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
      if (dx * dx + dy * dy > 1) continue;
      if (ring > 0) {
        // The full ring comes off the half width but only half of it off the half height: 12 x 10
        // with ring 4 leaves an 8 x 8 opening.
        const double ix = (x + 0.5 - cx) / (a - ring), iy = (y + 0.5 - cy) / (b - ring / 2);
        if (ix * ix + iy * iy < 1) continue;
      }
      p.Set(x, y);
    }
}

void SeedStaveParams(StaveParams& p, const StaveEntry& e, int space) {
  // Only the address is kept, so the entry must outlive the parameters.
  p.entry = &e;
  p.height = 4 * space;
  p.estimate1.Seed(23);
  p.estimate2.Seed(25);
  p.beamEstimate.Seed(10);
}

// One step is half a space, and higher steps give smaller rows: with space 20, five steps above
// the bottom line is 50 rows up.
int StepRow(int step, int bottomLine, int space) { return bottomLine - (step - kStaveBottomStep) * space / 2; }

RecRect PaintStemUpNote(PagePainter& p, int stemX, int step, bool hollow, int bottomLine, int space) {
  const int y = StepRow(step, bottomLine, space);
  // With a half width of 12 the head's middle row reaches the stem's first column, so the two
  // join.
  const double cx = stemX - 11.5;
  PaintEllipse(p, cx, y + 0.5, 12, 10, hollow ? 4 : 0);
  // At most one of these two loops draws; a step on the stave or just outside it gets no ledger
  // line.
  for (int s = kStaveTopStep + 2; s <= step; s += 2)
    p.Line(int(cx) - 18, int(cx) + 18, StepRow(s, bottomLine, space), 2);
  for (int s = kStaveBottomStep - 2; s >= step; s -= 2)
    p.Line(int(cx) - 18, int(cx) + 18, StepRow(s, bottomLine, space), 2);
  p.Box(stemX, y - 70, stemX + 3, y + 1);
  return RecRect{stemX, y - 70, stemX + 3, y + 1};
}

bool RecogniseEngravedStaves(const std::string& path, const std::function<void(int, const StaveRecord&)>& visit,
                             std::span<const std::uint8_t> settings) {
  RecPageFile f;
  if (!RecReadPageFile(path, f) || f.pages.empty()) return false;
  const RecPackedPage packed = RecCopyPage(f.pages[0]);
  PageAnalysis page;
  if (RecAnalysePageLayout(page, packed) == 0) return false;
  CLocalizer engine;
  engine.settings = settings;
  CLocStemFinder finder;
  for (int s = 0; s < page.staves.Count; ++s) {
    const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(s)];
    const int h = e.First().y[4] - e.First().y[0];
    // The seeds are a rounded space plus a small share of the height: h = 80 gives 20 + 3 = 23 for
    // filled heads and 20 + 5 = 25 for hollow ones.
    RecInitStaveParams(engine, s, &e, &page.info, ((h + 2) >> 2) + ((h + 16) >> 5), ((h + 2) >> 2) + ((h + 8) >> 4));
    RecFindStaveStems(engine, page, s, finder);
    visit(s, *engine.GetStave(s));
  }
  return true;
}

}  // namespace qv::rec::test
