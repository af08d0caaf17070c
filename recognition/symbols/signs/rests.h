#pragma once

// Rests in the staves: the segmenter's boxes classified (rest_classifier.h)
// and the rests found written into the score as rests of their duration.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "recognition/engine/object_lists.h"
#include "recognition/engine/segmenter.h"
#include "recognition/layout/page_analysis.h"
#include "recognition/symbols/signs/rest_classifier.h"

#include "score/store/geometry.h"

namespace qv {
struct ScoreStore;
}

namespace qv::notation {
class CScoreLayout;
}

namespace qv::rec {

class CLocObjectList;
class CLocalizer;
struct StemSlot;

// The segmenter's rest test; boxes left of a stave's music start (clef,
// key and time) are not rests.
class CRecRestClassifiers : public ISegmentClassifiers {
 public:
  CRecRestClassifiers(const PageAnalysis& page, std::vector<int> musicStart)
      : m_page(page), m_musicStart(std::move(musicStart)), m_classifier(page) {}
  bool ClassifyRest(SegBox& box, int stave, int& kind) override;
  // A quarter rest scored a little short of its prototype (its thin
  // strokes thinned on a turned or grey page, or a font drawing it apart)
  // is taken when it is drawn like a quarter rest the page's other boxes
  // gave.
  bool ClassifyRestAgain(SegBox& box, int stave, int& kind) override;

 protected:
  // Whether a rest of `kind` the classifier found in the box `found` stands.
  virtual bool KeepRest(const SegBox& /*found*/, int /*stave*/, int /*kind*/) { return true; }

 private:
  // A box whose near miss waits for the page's quarter rests.
  struct PendingQuarter {
    SegBox found;
    int stave = 0;
    CLocRestClassifier::NearQuarter near;
  };
  const PageAnalysis& m_page;
  std::vector<int> m_musicStart;
  CLocRestClassifier m_classifier;
  std::vector<CLocRestClassifier::QuarterFeatures> m_quarters;
  std::vector<PendingQuarter> m_nearQuarters;
};

// A rest of several measures drawn as one thick bar along the middle line
// (short strokes across its ends) with its count over the staff: each such
// bar whose count reads 2-19 joins the engine's rests as that many
// measures, and a rest read from a piece of it is taken away. Bars added.
int RecFindMeasureRestBars(CLocalizer& engine, const PageAnalysis& page);
// A rest of several measures fills its measure alone: one whose measure on
// its stave (between the stave's barlines round it) also holds a chord,
// a stemless chord or another rest is some other sign read as a block (a
// filled head between two lines, a thick stroke) and is removed from the
// engine's rests. The rests removed.
int RecDropCrowdedMeasureRests(CLocalizer& engine, const std::vector<std::pair<int, StemSlot>>& wholeChords);
// A rest shares no ink with a note head: one whose box holds the centre of
// a head the stem passes recognised (a chord's or a stemless chord's, on
// any stave) is a head with a piece of its stem read as a flag rest, and is
// removed from the engine's rests. Rests of several measures are left to
// RecDropCrowdedMeasureRests. The rests removed.
int RecDropRestsOnHeads(CLocalizer& engine, const std::vector<std::pair<int, StemSlot>>& wholeChords);
// Writes each rest of the list at its centre on its staff, keeping its box;
// the rests written. Items of a stave that cannot be opened are skipped.
// playback: the document's articulation playback bytes (staccato, tenuto,
// fermata, accent), or empty; a rest's fermata plays as the third says.
// layout: the editor's layout open on the score, which lays out a rest of
// several measures as the program lays out one it inserts (none: it keeps
// the box of the whole rest it goes in as).
int RecWriteRests(ScoreStore* store, int cursor, const PageAnalysis& page, CLocObjectList& rests,
                  std::span<const std::uint8_t> playback = {}, notation::CScoreLayout* layout = nullptr);
// The fermata over or under a rest with box b and its augmentation dots (at
// most three) into its "stem" record (36 bytes); lines: the staff's lines at
// the rest; fermataPlay: the fermata's playback byte, or -1 to leave it.
// The dots found; `marks` (when given) receives the union of the fermata's
// and the dots' boxes, empty when there are none.
int RecMarkRest(const PageAnalysis& page, const RecRect& b, const StaveSample& lines, std::uint8_t* stem,
                int fermataPlay = -1, RecRect* marks = nullptr);
// A whole rest's top (a half rest's bottom), staff-relative, moved onto the
// nearest staff line within two line spaces, and the box widened by a space
// each side; other kinds and rests far from the staff stay.
void RecSnapBlockRest(int kind, int staffHeight, Rect16& r);

}  // namespace qv::rec
