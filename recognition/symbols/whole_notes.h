#pragma once

// Note heads without a stem: a segmentation box is cut into bands about a
// staff space high, each band is fitted to an oval, and the oval is kept
// as a hollow head when its hollow, outline, moment invariants and the
// ledger lines its staff step needs all agree. Up to ten heads a box.

#include <array>
#include <utility>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {

inline constexpr int kMaxWholeHeads = 10;
// Staves past this are never searched.
inline constexpr int kWholeNoteStaves = 36;

struct WholeHead {
  RecRect box;
  int step = 0;
};

class CLocWholeNoteFinder {
 public:
  explicit CLocWholeNoteFinder(const PageAnalysis& page) : m_page(page) {}

  // True when the box holds at least one head; the heads stay until the
  // next call.
  bool FindInBox(const RecRect& box, int stave);
  int GetFoundCount() const { return m_found; }
  const WholeHead& Found(int i) const { return m_heads[static_cast<std::size_t>(i)]; }

  // Steps, open for tests. `grow`: the fitted box may reach past r's rows
  // while the rim goes on.
  bool TryHead(RecRect r, bool grow = true);
  // Heads stacked a third apart, whose rims touch: one candidate a space
  // high at each staff step the box spans.
  void TryStackedHeads(const RecRect& box, int top);
  // Chord neighbours of the head in r a step lower or higher, beside it.
  void SearchNeighbours(const RecRect& r);
  bool FitBox(RecRect& r, bool growRows = true) const;
  // Rows at the top and bottom of r whose paper reaches past the middle
  // from an edge go.
  void TrimHalfWhiteRows(RecRect& r) const;
  bool ClassifyHead(const RecRect& r);
  // The staff step of a head centred in r (128 the bottom line).
  int StaffStepAt(const RecRect& r, bool lineThrough) const;
  // Black runs along the quarter rows and the middle row; 9 for a filled
  // middle.
  int CountCrossings(const RecRect& r, bool lineThrough) const;
  bool CheckLedgerLines(const RecRect& r, int step) const;
  // The hollow of the oval in r (lineRow the row of a line through it, or
  // -1): its widest row, height, white area and the share of its columns
  // whose top rises. False when it is open or no hollow.
  bool MeasureHollow(const RecRect& r, int lineRow, int& hollowWidth, int& hollowHeight, int& area,
                     double& riseShare) const;

  int space = 0;  // the stave's line spacing at the box
  int acceptedCount = 0;
  double meanWidth = 0, meanHeight = 0;

 private:
  // Row of a staff or ledger line across r near its middle, or -1.
  int FindLineThrough(const RecRect& r) const;
  bool Ink(int x, int y) const;

  const PageAnalysis& m_page;
  const StaveEntry* m_stave = nullptr;
  std::array<WholeHead, kMaxWholeHeads> m_heads{};
  int m_found = 0;
  int m_lineThickness = 0;
  std::vector<RecRect> m_accepted;  // every head accepted by this finder
  RecRect m_lastHead;
};

// A stemless hollow note: taken, right of the (absent) stem, no accidental
// or dots.
void RecInitWholeNote(NoteRecord& n, int step, const RecRect& r);
// Adds a stemless note to s, whose box, notes box and stem box become the
// heads' box; false when the slot holds 15 notes already.
bool RecAddWholeNote(StemSlot& s, int step, const RecRect& r);
// The heads of one finder call as a stemless chord to write.
StemSlot RecWholeChordSlot(const CLocWholeNoteFinder& finder);

struct NotePassContext;
// The stemless chords of a page, each with its stave.
using WholeChords = std::vector<std::pair<int, StemSlot>>;
// Takes the heads of the finder's last call on `stave` into `chords`. A head
// beside a head of a chord already taken on that stave, a step away from it,
// joins that chord: the heads of a second may come from separate boxes.
// The others make a chord of their own. Returns the chord that changed.
StemSlot& RecCollectWholeChord(WholeChords& chords, int stave, const CLocWholeNoteFinder& finder);
// Drops the chords with a head whose centre lies in a head a stem of their
// stave holds, or in its flags: the finder reads the untouched page before
// the stems are found, where a half note's head beside its accidental's
// stroke may pass for a whole note. The number dropped.
int RecDropWholeChordsOnStemHeads(CLocalizer& engine, WholeChords& chords);
// Drops the chords with a head on a beam, or within a beam's depth of the
// line its stems end on, reaching in between its outer stems: a beam
// crossing a flagged head's stem (a cross-staff beam through a lower
// voice's eighth) closes a hollow that rings like a whole note, and would
// lengthen its measure by most of a bar. The number dropped.
int RecDropWholeChordsOnBeams(CLocalizer& engine, WholeChords& chords);
// The marks above and below a stemless chord (its mark word and boxes).
int RecFindWholeChordMarks(const NotePassContext& c, StemSlot& s);
// The same with the stave's parameters as the engine holds them; 0 when the
// engine has no such stave.
int RecFindWholeChordMarks(CLocalizer& engine, const PageAnalysis& page, int stave, StemSlot& s);

}  // namespace qv::rec
