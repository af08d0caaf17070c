#pragma once

// Dynamics (pp .. sforzando) and pedal marks in the bands between the
// staves: each candidate box is fitted to its ink, its shape measured by
// six moment invariants and its ink, and offered to the mark recognisers
// in a fixed order; the nearest prototype within the recogniser's limit
// wins, and the box becomes an item of the winner in the engine.

#include <array>
#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// F1..F6 the invariants times 1000 (roots as the moment calculator gives
// them), F7 the ink pixels.
using MarkFeatures = std::array<int, 7>;

// The recognisers in the order they are offered a box.
enum class MarkKind {
  Pianissimo,
  Piano,
  Mezzopiano,
  Fortepiano,
  Mezzoforte,
  Forte,
  Fortissimo,
  Sforzato,
  Sforzando,
  PedalDown,
  PedalUp,
  None
};
inline constexpr int kMarkKinds = static_cast<int>(MarkKind::None);
// A result at or above this is never taken.
inline constexpr int kMarkAcceptLimit = 80;

class CLocalizer;

class CLocMarkScanner {
 public:
  CLocMarkScanner(CLocalizer& engine, const PageAnalysis& page, bool pedals)
      : m_engine(engine), m_page(page), m_pedals(pedals) {}

  // Fits the box, measures it and offers it to the recognisers; on success
  // the fitted box is an item of the winner in the engine and `kind` says
  // which. A box inside one already examined on its stave costs nothing.
  bool TryBox(const RecRect& box, int stave, MarkKind* kind = nullptr);

  // Grows and trims the box to the ink it holds; false when it leaves the
  // page's stave region, grows beyond 4 spaces, crosses its stave's bottom
  // line or ends lower than a space.
  bool FitBox(RecRect& box, int stave) const;
  MarkFeatures Measure(const RecRect& box) const;
  // The recogniser's distance (truncated), or -1 when the box is not its
  // symbol.
  int Recognize(MarkKind kind, const RecRect& box, int stave, const MarkFeatures& f) const;

  int offered = 0, skipped = 0;

 private:
  int Spacing(int stave) const;
  bool ColumnInk(int x, int top, int bottom) const;
  bool RowInk(int y, int left, int right) const;
  bool Known(const RecRect& r) const;
  // The letter and shape tests of the kind, after its size and distance
  // (to the engraved prototype or the other).
  bool Letters(MarkKind kind, const RecRect& b, int stave, bool engraved) const;
  bool BelowFirstTopLine(const RecRect& b, int stave) const;
  bool TryWidePiano(const RecRect& p, int stave, MarkKind* kind);

  CLocalizer& m_engine;
  const PageAnalysis& m_page;
  bool m_pedals;
  std::vector<std::pair<int, RecRect>> m_examined;
};

// The letter p over the page's ink (S the stave's line spacing): a stem on
// the left, a bowl on its right closed round a hole of even width, and a
// lower left that runs straight down.
bool RecMarkLetterP(const PageAnalysis& page, const RecRect& box, int S);
// The leading s of a sforzato in the box's left half: from the first row
// with ink near the half's start down to the first row white past the
// half's middle, out to the first empty column; no column as tall as the
// letter, 0.8 to 1.4 spaces high and 0.8 to 1.5 wide.
bool RecSforzatoLeadFits(const PageAnalysis& page, const RecRect& box, int S);

// The engine's list that collects the kind's items.
class CLocMarkWriter;
CLocMarkWriter& RecMarkList(CLocalizer& engine, MarkKind kind);

}  // namespace qv::rec
