/*
 * Takes one packed page bitmap and builds one page of the score from it. RecRecognizePage runs the
 * page stages over a shared PageRun and then the symbol stage; the workers here insert the page
 * block, analyse the layout and hand the barlines to the engine. PageAnalysis carries tables and
 * messages between the steps, while RecPageOptions brings the bitmap in and takes a slant back
 * out.
 */
#include "recognition/page_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "recognition/engine/localizer.h"
#include "recognition/layout/page_layout.h"
#include "recognition/stages.h"
#include "recognition/writers/score_writer.h"
#include "score/store/store.h"
#include "score/store/store_services.h"

namespace qv::rec {

namespace {

constexpr int kMaxSide = 32767;
constexpr int kProgressBeforeLayout = 10, kProgressLayout = 80;
constexpr int kTextBadPage = 24729, kTextNoStaves = 24730, kTextLayoutNoMemory = 24647, kTextErrorCaption = 24642;
constexpr std::size_t kImagePathBytes = 256;

void FillImageRef(std::uint8_t* ref, const RecPackedPage& p) {
  const std::uint16_t words[12] = {1,
                                   kImageDescribedValue,
                                   0,
                                   kImageUnitDpi,
                                   static_cast<std::uint16_t>(p.scale.dpi),
                                   kImageDescribedValue,
                                   static_cast<std::uint16_t>(p.info.width),
                                   static_cast<std::uint16_t>(p.info.height),
                                   kInsertedMargin,
                                   kInsertedMargin,
                                   kInsertedMargin,
                                   kInsertedMargin};
  for (int i = 0; i < 12; ++i) Set16(ref, static_cast<std::size_t>(2 * i), words[i]);
}

}  // namespace

// Rows hold one bit per pixel, rounded up to 4-byte units: a width of 100 needs (131 >> 3) & ~3 =
// 16 bytes. Data longer than rows times height is accepted.
bool RecIsUsablePage(const RecPackedPage& p) {
  const PageRasterInfo& i = p.info;
  if (i.width < 1 || i.height < 1 || i.width > kMaxSide || i.height > kMaxSide) return false;
  if (i.bytesPerRow != (((i.width + 31) >> 3) & ~3)) return false;
  return p.bits.size() >= static_cast<std::size_t>(i.bytesPerRow) * static_cast<std::size_t>(i.height) &&
         p.scale.dpi > 0;
}

bool RecInsertPageBlock(ScoreHeaderBuffer* header, ScoreStore* store, RecPageOptions& options, PageAnalysis& page) {
  if (!options.page || !RecIsUsablePage(*options.page)) {
    page.Report(RecText(kTextBadPage), RecText(kCaptionWarning));
    return false;
  }
  const RecPackedPage& bitmap = *options.page;
  // The store sizes staves and barlines by the page's resolution.
  RecGetResolution() = RecResolution{bitmap.scale.dpi, bitmap.scale.unit, bitmap.scale.span};
  RecGetImageGeometry() = RecImageGeometry{bitmap.info.width, bitmap.info.height, bitmap.info.bytesPerRow};

  // The new page goes after the last one of the open section.
  if (StoGetCursorLevel(store, 0) >= kLevelPage) StoCloseSystem(store, 0);
  // The insert goes after the page the cursor stands on, so the last page is sought first; an
  // empty section has none to seek.
  if (StoGetCursorLevel(store, 0) == kLevelSection && StoGetPageCount(store, 0) > 0)
    StoSeekPage(store, 0, StoGetPageCount(store, 0) - 1);
  if (!StoInsertPage(header, store, kSeekNext)) return false;
  std::uint8_t* ref = StoGetLevelImageRef(store, 0);
  if (!ref) return false;
  FillImageRef(ref, bitmap);
  std::uint8_t* pageBlock = store->cursors[0].pPage;
  // Clearing the whole field and copying at most 255 bytes keeps the path zero-terminated; a
  // longer one is cut.
  std::memset(pageBlock + layout::kPageImagePath, 0, kImagePathBytes);
  std::memcpy(pageBlock + layout::kPageImagePath, options.path.data(),
              std::min(options.path.size(), kImagePathBytes - 1));
  StoSetPageImageNumber(store, 0, static_cast<std::uint16_t>(options.pageNumber));
  return true;
}

// False covers a cancel, a failure and a request to straighten. Only the last sets options.skew,
// which is how the job tells it apart, so the caller must clear the skew beforehand.
bool RecFindPageLayout(RecPageOptions& options, PageAnalysis& page, IRecProgress* progress) {
  if (progress && !progress->Advance(kProgressBeforeLayout)) return false;
  int layoutOk = 0;
  try {
    layoutOk = RecAnalysePageLayout(page, *options.page);
  } catch (const std::bad_alloc&) {
    // The page's tables could not grow: this page is given up, the job
    // goes on with the next.
    page.Report(RecText(kTextLayoutNoMemory), RecText(kTextErrorCaption));
    return false;
  }
  if (progress && !progress->Advance(kProgressLayout)) return false;
  // The slant is tested before missing staves are reported, since a slanted page may show none
  // until it is straightened; this path leaves no message of its own.
  if (page.staves.Count <= 0 && page.staves.InverseSlant != 0 && options.firstAttempt) {
    options.skew = page.staves.InverseSlant;
    return false;
  }
  if (!layoutOk || page.staves.Count <= 0) {
    // Said only when nothing else was: a page given up for memory says so.
    if (page.messages.empty()) page.Report(RecText(kTextNoStaves), RecText(kCaptionWarning));
    return false;
  }
  // Staves found on a slanted first attempt are given up too. A later attempt keeps whatever slant
  // is left, so a page cannot ask for straightening again and again.
  if (page.staves.InverseSlant != 0 && options.firstAttempt) {
    options.skew = page.staves.InverseSlant;
    return false;
  }
  return true;
}

void RecAddPageBarlines(CLocalizer& engine, const PageAnalysis& page) {
  const int U = page.U();
  RecClearEngine(engine);
  for (int s = 0; s < std::min(page.staves.Count, kMaxStaves); ++s) {
    const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(s)];
    const BarlineTable& gaps = page.gapBarlines[static_cast<std::size_t>(s)];
    for (int k = 1; k < std::min(bars.Next(), BarlineTable::kSlots); ++k) {
      const BarlineRecord& b = bars[k];
      RecAddBarlineRect(engine, s, {b.left, b.top, b.right, b.bottom}, 0);
      // The break relies on gap barlines being ordered by left edge: with U = 10 and a barline at
      // 200, gaps from 180 to 220 are added and one at 221 ends the search.
      for (int j = 1; j < std::min(gaps.Next(), BarlineTable::kSlots); ++j) {
        const BarlineRecord& g = gaps[j];
        if (g.left > b.left + 2 * U) break;
        if (std::abs(g.left - b.left) <= 2 * U) RecAddBarlineRect(engine, s, {g.left, g.top, g.right, g.bottom}, 1);
      }
    }
  }
}

int RecRecognizePage(CLocalizer& engine, ScoreHeaderBuffer* header, ScoreStore* store, RecPageOptions& options,
                     PageAnalysis& page, ISymbolPasses& passes, IRecProgress* progress) {
  page.straightened = !options.firstAttempt;
  PageRun run{header, store, options, page, passes, progress, engine};
  if (!RecRunStages(StagePart::Page, run)) return 0;
  options.header = header;
  const int result = RecRecognizeSymbols(engine, page, store, options, passes, progress) ? 1 : 0;
  // Runs whether or not the symbol stage succeeded; a result of 0 still leaves the page block for
  // the caller to remove.
  StoRenumberMeasures(store, StoGetSectionIndex(store, 0));
  return result;
}

}  // namespace qv::rec
