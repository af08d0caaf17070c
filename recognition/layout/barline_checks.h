#pragma once

// Checks that tell barlines from stems, clefs, note heads and filled areas,
// with the stroke measures they share, the finishing step and repeat dots.
// Every test writes one record: its rectangle and, through the caller, its
// kind (None on rejection).

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Width classes (BarlineKind bits): Thin below 2U, Thick from 2U up to below
// 4U, else None; RecMeasureStrokeWidth answers TooWide beyond a thick line.
int RecClassifyStroke(const PageAnalysis& page, const RecRect& r, int l1, int l2, int& x, int& width,
                      const std::vector<int>& profile);
int RecCheckStrokeWidth(const PageAnalysis& page, const RecRect& r, int l1, int l2, const std::vector<int>& profile);
int RecMeasureStrokeWidth(const PageAnalysis& page, const RecRect& r, int level, int& x, int& width,
                          const std::vector<int>& profile);
// The width from which a stroke is too wide for a thick barline: four units,
// at a low resolution measured from the dpi itself, since the unit rounds
// down there (150 dpi: 9 pixels, where 4U is 8 and a thick line measures 8).
int RecThickBarlineBound(const PageAnalysis& page);
// kNoStrokeCentre when no column reaches the level (lone: None).
inline constexpr int kNoStrokeCentre = -1;
int RecMeasureBarStroke(const PageAnalysis& page, const RecRect& r, int l, int l2, int l3, int& x, int& width,
                        const std::vector<int>& profile, bool lone);

// The candidate is run j of the page's run list; k the slot it fills.
int RecTestStaveBarline(PageAnalysis& page, int j, int k, int a, BarlineRecord& rec);
int RecTestLoneStaveBarline(PageAnalysis& page, int j, int k, int a, BarlineRecord& rec);
// The gap test answers 0 (reject) or a code: for a stroke that fills most
// of the gap 2 (thin) or 4 (thick); for one that leaves a quarter of it
// free 1 or 2 by the height of its core, 3 a run wider than 4U, 5 a ragged
// and 6 a too wide profile.
int RecTestGapBarline(PageAnalysis& page, int j, int k, int t, BarlineRecord& rec);
int RecTestGapStroke(const PageAnalysis& page, const StaveEntry& e, const RecRect& r, int level);
// lowerMax, when given, receives the stroke's column max over the lower
// half of r (0 when the test answers before measuring it).
int RecTestStaveStroke(const PageAnalysis& page, const StaveEntry& e, const RecRect& r, int level,
                       int* lowerMax = nullptr);
int RecTestInteriorBarline(const PageAnalysis& page, const StaveEntry& e, const RecRect& r, int level);
int RecCheckBarlineTopEnd(const PageAnalysis& page, const StaveEntry& e, const RecRect& r);
int RecCheckBarlineBottomEnd(const PageAnalysis& page, const StaveEntry& e, const RecRect& r);
void RecFinishStaveBarlines(PageAnalysis& page);
// Looks beside rec (dir +1 right, -1 left) and adds RepeatDots to its kind;
// mask holds the Thin and Thick bits of the pair rec belongs to.
int RecFindRepeatDots(const PageAnalysis& page, const StaveEntry& e, BarlineRecord& rec, int dir, int mask,
                      const BarlineRecord* partner);

}  // namespace qv::rec
