#pragma once

// Finds the thin vertical strokes of a stave that can be note stems: scans
// the column profile of three regions for sharp rises, follows each rising
// column up and down (bridging short white gaps), checks the stroke's
// height, width and stave, cuts it where it runs into known objects and
// keeps it in a list ordered right to left (then bottom to top). The list
// grows over one stave's regions and is emptied when another stave is
// selected.

#include <array>
#include <span>
#include <vector>

#include "recognition/layout/engine.h"

namespace qv::rec {

class CLocObjectList;
class CLocalizer;

inline constexpr int kMaxStemStrokes = 1000;

class CLocStemFinder {
 public:
  CLocStemFinder() = default;

  void Reset() { m_count = 0; }
  // Empties the list when the stave differs from the one selected.
  void SelectStave(int stave);
  // Objects the strokes are cut against, in order; the engine whose
  // recognised dynamics and pedal marks, then the naturals, are looked at
  // when none of them cuts a stroke. Any may be null.
  void SetObjects(const CLocObjectList* objects, const CLocalizer* marks, const CLocObjectList* naturals = nullptr) {
    m_objects = objects;
    m_marks = marks;
    m_naturals = naturals;
  }
  // Scans the regions of the selected stave. prev and next may be null.
  void FindStems(const PageAnalysis& page, const StaveEntry* prev, const StaveEntry& cur, const StaveEntry* next,
                 const std::array<RecRect, 3>& regions);
  // Drops a stroke that lies within its neighbour in the list.
  void RemoveCovered();
  // Drops the strokes that are the stave's barlines: in a barline's
  // columns, over the whole stave, each end within slack rows of an outer
  // line of the stave or of its neighbour above or below; or over the gap
  // to a neighbour, from within the one stave to within the other.
  void RemoveBarlines(const StaveEntry& stave, std::span<const RecRect> barlines, int slack);
  // Drops the strokes standing within one of the boxes' columns and rows:
  // a digit's thick side is no stem.
  void RemoveWithin(std::span<const RecRect> boxes);

  int Count() const { return m_count; }
  const RecRect& Stroke(int i) const { return m_list[static_cast<std::size_t>(i)]; }
  int Stave() const { return m_stave; }

  // Thresholds of the stave in hand (set by FindStems).
  int window = 1;
  int rise = 0;    // column rise of a stroke edge
  int gap = 0;     // white gaps up to this are bridged
  int probes = 2;  // further columns the height is traced in
  int widthLimit = 6;

  // The steps of the scan, open for tests.
  void ScanRegion(const RecRect& region);
  // Stroke at column x through row y, short white gaps bridged. False when
  // y lies in a long white run; bottom is then that run's end.
  bool FindVerticalRun(int x, int y, int& top, int& bottom) const;
  bool TraceStrokeHeight(RecRect& s) const;
  bool FitStrokeWidth(RecRect& s);
  bool BelongsToStave(const RecRect& s) const;
  // -1 when the stroke's head lies at its top end, 1 at its bottom, 0 when
  // neither end clearly holds one.
  int HeadEnd(const RecRect& s, int space) const;
  bool ClipAgainstObjects(RecRect& s) const;
  // Cuts s by the first recognised mark (else natural) it meets; false
  // when that swallows it.
  bool CutByMarks(RecRect& s) const;
  void AddStroke(const RecRect& s);
  static bool MergeStroke(RecRect& listed, const RecRect& s);

 private:
  // Defined here so that the scan over every column of a region inlines
  // them: an out-of-line member may be replaced when linked into a shared
  // library, and the compiler then keeps the calls.
  int ProfileAt(int i) const { return i >= 0 && i < m_profileWidth ? m_profile[static_cast<std::size_t>(i)] : 0; }
  // The columns to a sharp rise right of x (0: none).
  int ColumnStep(int x) const {
    if (x < window && ProfileAt(x) > rise) return 1;
    for (int k = 1; k <= window; ++k)
      if (ProfileAt(x + k) - ProfileAt(x) > rise) return k;
    return 0;
  }
  bool Verify(RecRect& s);
  void InsertOrdered(const RecRect& s);
  void EraseAt(int i);

  const PageAnalysis* m_page = nullptr;
  const StaveEntry* m_prev = nullptr;
  const StaveEntry* m_cur = nullptr;
  const StaveEntry* m_next = nullptr;
  const CLocObjectList* m_objects = nullptr;
  const CLocalizer* m_marks = nullptr;
  const CLocObjectList* m_naturals = nullptr;
  std::array<RecRect, 3> m_regions{};
  int m_stave = -1;
  std::vector<int> m_profile, m_scratch;
  int m_profileWidth = 0;
  int m_count = 0;
  std::array<RecRect, kMaxStemStrokes> m_list{};
};

}  // namespace qv::rec
