#pragma once

// Engraved test pages read and analysed for the sign recogniser tests.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/file_pages.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"
#include "recognition/options.h"
#include "recognition/recognition_job.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "recognition/symbols/stem_passes.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"

namespace qv::rec {

// One system of one staff at (100, 100)-(2400, 180), closed: a score for
// the writers to write into.
inline void BuildOneStaffScore(qv::test::StoreFixture& f) {
  f.BuildSystem({0});
  f.SetStaffRects(0);
  StoCloseSystem(f.store, 0);
}

// The recognition job over a page file into the header's score with every
// recogniser and the default options, as the program runs it; the pages
// recognised, -1 when the file cannot be opened.
inline int RecogniseAsTheProgram(const std::string& file, ScoreHeaderBuffer* header, IRecJobUi& ui,
                                 RecJobResult* result = nullptr) {
  RecFilePageSource source(file);
  std::vector<std::uint8_t> settings(opt::kBlockSize, 0);
  RecSetDefaultOptions(settings);
  source.SetSettings(settings);
  if (!source.Open()) return -1;
  CRecStemPasses notes;
  CRecSignPasses passes(notes);
  return RecRecognizeFile(header, source, ui, passes, result);
}

// Reads the first page of the file and runs page analysis on it.
inline bool AnalyseSignPage(const std::string& file, PageAnalysis& page) {
  RecPageFile f;
  EXPECT_TRUE(RecReadPageFile(file, f)) << file;
  if (f.pages.empty()) return false;
  const RecPackedPage packed = RecCopyPage(f.pages[0]);
  const bool ok = RecAnalysePageLayout(page, packed) != 0;
  EXPECT_TRUE(ok) << file;
  return ok;
}

// What `find` (page, stave) returns for each stave of the file's first
// page, in stave order.
template <class Find>
auto FindOnEachStave(const std::string& file, Find find) {
  PageAnalysis page;
  decltype(find(page, 0)) all;
  if (!AnalyseSignPage(file, page)) return all;
  for (int s = 0; s < page.staves.Count; ++s) {
    const auto found = find(page, s);
    all.insert(all.end(), found.begin(), found.end());
  }
  return all;
}

// The brackets the analyser finds on a page with `options`, as the symbol
// stage keeps them: endings numbered, tuplets with both halves. `printed`,
// when given, is the page before the symbols were painted out.
struct PageBrackets {
  std::vector<EndingBracket> endings;
  std::vector<TupletBracket> tuplets;
};
inline PageBrackets AnalyseBrackets(const PageAnalysis& page, const CurveOptions& options,
                                    const PageAnalysis* printed = nullptr, std::vector<TupletBeam> beams = {}) {
  CBandShapeRecognisers shapes(printed);
  shapes.SetBeams(std::move(beams));
  CLocCurveAnalyser a;
  a.Analyse(page, options, shapes, RecSeedCurveStaveScale);
  RecFinishBrackets(a);
  return {a.endings, a.tuplets};
}
inline PageBrackets BracketsOn(const std::string& file, const CurveOptions& options) {
  PageAnalysis page;
  if (!AnalyseSignPage(file, page)) return {};
  return AnalyseBrackets(page, options);
}

// Adds a level stave from x left to right, top line at y top, lines
// `space` apart, to a page built from a painted image.
inline void AddLevelStave(PageAnalysis& page, int left, int right, int top, int space) {
  StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Count++)];
  e.SampleCount = 2;
  e.Spacing = space;
  e.StartX = left;
  e.EndX = right;
  for (int i = 1; i <= 2; ++i) {
    e.Samples[static_cast<std::size_t>(i)].x = i == 1 ? left : right;
    for (int l = 0; l < 5; ++l) e.Samples[static_cast<std::size_t>(i)].y[l] = top + space * l;
  }
}

// A score of one system of one staff, open at that staff, for the writers.
struct OneStaffStore : qv::test::StoreFixture {
  Rect16 staff{};
  OneStaffStore() {
    BuildSystem({0});
    SetStaffRects(0);
    StoCloseSystem(store, 0);
    EXPECT_TRUE(RecSeekScoreX(store, 0, 0));
    StoGetStaffRect(store, 0, staff);
  }
  // A quarter note, stem up, at (x, y) of the staff.
  void Note(int x, int y) {
    StemRequest quarter;
    quarter.code = 4;
    quarter.isNote = true;
    quarter.stemFlags = 8;  // up
    ASSERT_GE(StoInsertNoteAt(store, {staff.left + x, staff.top + y}, quarter), 0);
  }
};

// A blank page whose staves lie where the writers' test stores keep theirs
// (staff rects 100 to 2400 wide with tops 100 + 160 s, lines 20 apart),
// scanned by an analyser whose lists the tests fill before writing.
struct WriterPage {
  test::PagePainter paint{2500, 800};
  PageAnalysis page;
  ICurveRecognisers none;
  CLocCurveAnalyser analyser;
  explicit WriterPage(int staves = 1) {
    page.BuildRuns(paint.Packed());
    for (int s = 0; s < staves; ++s) AddLevelStave(page, 100, 2400, 100 + 160 * s, 20);
    analyser.Analyse(page, {}, none, RecSeedCurveStaveScale);
  }
  CurveWriteCount Write(qv::test::StoreFixture& f) { return analyser.WriteToScore(f.header.get(), f.store); }
};

}  // namespace qv::rec
