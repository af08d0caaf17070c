/*
 * Binds palette families to the editor calls that carry out a click or drag with one of their
 * symbols. Registration stores one small function per family; when the user acts, that function
 * receives the editor and a PaletteAction, picks the point or rectangle it needs and returns the
 * editor's result, or kToolNothing if it cannot act. Many of them run inside WithPaletteMode, so
 * that the editor sees the palettes' mode in its settings. Ties, slurs and tuplets first choose
 * between reshaping, deleting and inserting from the mode bits. The ending prompts are shared
 * state, filled by the setter and read at each ending click.
 */
#include "notation/palette/inserter_registry.h"

#include "notation/edit/articulation_selection.h"

#include <array>
#include <utility>

#include "notation/edit/palette_dispatch.h"
#include "notation/edit/palette_mode.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "score/store/notes.h"
#include "score/store/records.h"

namespace qv::notation {

namespace {

using PF = PaletteFamily;

// Read afresh from the palettes on every call and masked, so that flags outside the mode bits
// cannot influence the tests below.
std::uint32_t EditMode() { return NotaPalettes().Mode() & edit_mode::kModeMask; }

EndingPrompts& Endings() {
  // Built on first use and kept for the whole run, so the setter and the ending inserter share one
  // object. The two askers start empty until NotaSetEndingAskers fills them.
  static EndingPrompts prompts{nullptr, nullptr, [](int id) { NotaPalettes().SelectSymbol(id); }};
  return prompts;
}

// The clef, key, time, barline and ending inserters read the edit mode from
// the editor's settings: they are run with the palettes' mode in them.
template <class F>
int WithPaletteMode(CScoreEditor& e, F&& f) {
  return NotaWithPaletteMode(e, std::forward<F>(f));
}

struct TupletRatio {
  int id, n, m;
};
// An id that is missing here is not an error: ApplyTuplet then uses the palettes' own group
// values.
constexpr std::array<TupletRatio, 6> kTupletRatios{{{palette::kTriplet, 3, 2},
                                                    {palette::kTuplet2in3, 2, 3},
                                                    {palette::kTuplet4in3, 4, 3},
                                                    {palette::kTuplet5in4, 5, 4},
                                                    {palette::kTuplet6in4, 6, 4},
                                                    {palette::kTuplet7in2, 7, 2}}};

// The end of a drag is the rectangle's bottom right corner. A plain click has no rectangle, so its
// start and end are the same point.
gdi::Point DragEnd(const PaletteAction& a) { return a.rect ? gdi::Point{a.rect->right, a.rect->bottom} : a.Point(); }

// The note under the click in cursor 0's staff, or -1.
int NoteAt(CScoreEditor& e, const PaletteAction& a) {
  const gdi::Point p = a.Point();
  return StoFindNoteAtPoint(e.GetStore(), Point16{p.x, p.y});
}

// Edit Shape alone: a dropped tie, slur or tuplet is re-placed.
bool EditShapeOnly() {
  const std::uint32_t mode = EditMode();
  // Insert and Delete by Group take precedence: with Edit Shape and Insert both set this is false
  // and the caller goes on to insert.
  return (mode & edit_mode::kEditShape) && !(mode & (edit_mode::kInsert | edit_mode::kDeleteGroup));
}

int ApplyTie(CScoreEditor& e, const PaletteAction& a) {
  // Tested before the note lookup, because reshaping works on the tie already grabbed and needs no
  // note under the pointer.
  if (EditShapeOnly()) return e.ReshapeGrabbedTie();
  const int note = NoteAt(e, a);
  if (note < 0) return kToolNothing;
  const bool every = a.id == palette::kMultipleTie;
  // Deletion is tested before insertion, so it wins when both bits are set. The same `every` flag
  // is passed to either call.
  if (EditMode() & edit_mode::kDeleteGroup) return e.DeleteTie(note, every);
  if (!(EditMode() & (edit_mode::kInsert | edit_mode::kChange))) return kToolNothing;
  // Each tie takes its side from its own note; the right button turns it over.
  return e.InsertTie(note, a.rightButton ? -1 : 1, every);
}

int ApplyTuplet(CScoreEditor& e, const PaletteAction& a) {
  if (EditShapeOnly()) return e.ReshapeGrabbedTuplet();
  if (EditMode() & edit_mode::kDeleteGroup) return e.DeleteTupletAt(a.Point());
  // Unlike ties and slurs, a tuplet needs the Insert bit itself; Change alone does nothing here.
  if (!(EditMode() & edit_mode::kInsert)) return kToolNothing;
  // The palettes' values are the default, and a matching table row replaces both. The 5-in-4
  // symbol, for example, passes 5 and 4 whatever the palettes hold.
  int n = NotaPalettes().m_values.groupDivisions, m = NotaPalettes().m_values.groupValue;
  for (const TupletRatio& t : kTupletRatios)
    if (t.id == a.id) n = t.n, m = t.m;
  return e.InsertTuplet(a.Point(), DragEnd(a), n, m);
}

// A click on a selected chord: the whole selection takes the trill or, in
// Delete by Group, loses its trills or slurs.
bool ForSelection(CScoreEditor& e, const PaletteAction& a) {
  // A slur is handled for the selection only when deleting; otherwise it goes on to the ordinary
  // path, which uses the click and the drag end. A trill passes this line in any mode.
  if (a.id == palette::kSlur && !(EditMode() & edit_mode::kDeleteGroup)) return false;
  return NotaIsSelectionArticulation(a.id) && NotaIsSelectedStemAt(e, a.Point());
}

int ApplySlur(CScoreEditor& e, const PaletteAction& a) {
  // The selection comes first, so in Delete by Group a click on a selected chord acts on the whole
  // selection rather than on the slur at that point.
  if (ForSelection(e, a)) return NotaApplyArticulationToSelection(e, a.id, a.Point());
  if (EditShapeOnly()) return e.ReshapeGrabbedSlur();
  if (EditMode() & edit_mode::kDeleteGroup) return e.DeleteSlur(a.Point(), DragEnd(a));
  if (!(EditMode() & (edit_mode::kInsert | edit_mode::kChange))) return kToolNothing;
  // The last argument is true only when Change is set without Insert. With both bits set, Insert
  // decides and it is false.
  return e.InsertSlur(a.Point(), DragEnd(a), !(EditMode() & edit_mode::kInsert));
}

}  // namespace

void NotaSetEndingAskers(std::function<bool(int& count)> askRepeats, std::function<void()> lastBarlineNotice) {
  // Both askers are replaced together, and an empty function unsets one. The order relative to
  // registration does not matter, because the ending inserter fetches the prompts at click time.
  Endings().askRepeats = std::move(askRepeats);
  Endings().lastBarlineNotice = std::move(lastBarlineNotice);
}

void NotaRegisterAllInserters() {
  NotaRegisterPaletteInserter(PF::kDeleteAny, [](CScoreEditor& e, const PaletteAction& a) {
    return e.DeleteObjectAt(a.Point().x, a.Point().y);
  });
  NotaRegisterPaletteInserter(PF::kNoteOrRest, [](CScoreEditor& e, const PaletteAction& a) {
    return e.InsertNoteOrRest(0, a.id, a.Point(), a.rightButton);
  });
  NotaRegisterPaletteInserter(PF::kAccidental, [](CScoreEditor& e, const PaletteAction& a) {
    return e.InsertAccidentalAt(0, a.id, a.Point());
  });
  NotaRegisterPaletteInserter(PF::kCluster, [](CScoreEditor& e, const PaletteAction& a) {
    // A cluster needs a dragged rectangle; without one the editor is not called and the action
    // reports that nothing was done. The other inserters that test `a.rect` follow the same rule.
    return a.rect ? e.ApplyClusterAt(a.id, *a.rect) : kToolNothing;
  });
  NotaRegisterPaletteInserter(PF::kClef, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertClefAt(0, a.id, a.Point()); });
  });
  NotaRegisterPaletteInserter(PF::kKeySignature, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertKeySignatureAt(0, a.id, a.Point()); });
  });
  NotaRegisterPaletteInserter(PF::kTimeSignature, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertTimeSignatureAt(0, a.id, a.Point()); });
  });
  NotaRegisterPaletteInserter(PF::kBarline, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertBarlineAt(0, a.id, a.Point()); });
  });
  NotaRegisterPaletteInserter(PF::kEnding, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertEndingAt(0, a.id, a.Point(), Endings()); });
  });
  NotaRegisterPaletteInserter(PF::kRepeatWord, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertRepeatWordAt(0, a.id, a.Point()); });
  });
  NotaRegisterPaletteInserter(PF::kText, [](CScoreEditor& e, const PaletteAction& a) {
    return a.rect ? e.InsertText(a.id, *a.rect, a.mapping) : kToolNothing;
  });
  NotaRegisterPaletteInserter(PF::kLyric, [](CScoreEditor& e, const PaletteAction& a) {
    return a.rect ? e.InsertLyric(a.id, *a.rect, a.mapping) : kToolNothing;
  });
  NotaRegisterPaletteInserter(PF::kGlissando, [](CScoreEditor& e, const PaletteAction& a) {
    const gdi::Point p = a.Point();
    // A plain click is accepted here and becomes an empty rectangle: a click at (40, 60) is passed
    // as {40, 60, 40, 60}.
    return e.InsertGlissando(a.id, a.rect ? *a.rect : gdi::Rect{p.x, p.y, p.x, p.y});
  });
  // Ties, slurs and tuplets take the hidden-symbol mode from the settings.
  for (auto [family, apply] : {std::pair{PF::kTie, &ApplyTie}, {PF::kSlur, &ApplySlur}, {PF::kTuplet, &ApplyTuplet}})
    NotaRegisterPaletteInserter(family, [apply](CScoreEditor& e, const PaletteAction& a) {
      // `apply` is captured by value, so each stored function keeps its own handler after the loop
      // variable is gone.
      return WithPaletteMode(e, [&] { return apply(e, a); });
    });

  // Marks read the edit mode from the editor's settings too.
  NotaRegisterPaletteInserter(PF::kDynamic, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertDynamicAt(0, a.id, a.Point()); });
  });
  NotaRegisterPaletteInserter(PF::kHairpin, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return a.rect ? e.InsertHairpinAt(0, a.id, *a.rect) : kToolNothing; });
  });
  NotaRegisterPaletteInserter(PF::kArticulation, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] {
      // A click on a selected chord marks the whole selection.
      const gdi::Point p = a.Point();
      // The symbol is checked before the hit test, so a mark that cannot apply to a selection goes
      // straight to the single insertion at the point.
      if (NotaIsSelectionArticulation(a.id) && NotaIsSelectedStemAt(e, p))
        return NotaApplyArticulationToSelection(e, a.id, p);
      return e.InsertArticulation(a.id, p);
    });
  });
  NotaRegisterPaletteInserter(PF::kTempoWord, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return e.InsertTempoWordAt(0, a.id, a.Point()); });
  });
  NotaRegisterPaletteInserter(PF::kMetronomeMark, [](CScoreEditor& e, const PaletteAction& a) {
    return a.rect ? e.InsertMetronomeMark(a.id, *a.rect) : kToolNothing;
  });
  NotaRegisterPaletteInserter(PF::kTechniqueMark, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return a.rect ? e.InsertTechniqueMark(a.id, *a.rect) : kToolNothing; });
  });
  NotaRegisterPaletteInserter(PF::kLineMark, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return a.rect ? e.InsertLineMark(a.id, *a.rect) : kToolNothing; });
  });
  NotaRegisterPaletteInserter(PF::kPedalLine, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return a.rect ? e.InsertPedalLine(a.id, *a.rect) : kToolNothing; });
  });
  NotaRegisterPaletteInserter(PF::kArpeggio, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] { return a.rect ? e.InsertArpeggio(a.id, *a.rect) : kToolNothing; });
  });
  NotaRegisterPaletteInserter(PF::kTrill, [](CScoreEditor& e, const PaletteAction& a) {
    return WithPaletteMode(e, [&] {
      // This must come before the rectangle test: a click on a selected chord may carry no
      // rectangle, while a single new trill requires one.
      if (ForSelection(e, a)) return NotaApplyArticulationToSelection(e, a.id, a.Point());
      return a.rect ? e.InsertTrillAt(0, a.id, *a.rect) : kToolNothing;
    });
  });
  NotaRegisterPaletteInserter(PF::kRelayout, [](CScoreEditor& e, const PaletteAction& a) {
    const gdi::Point p = a.Point();
    // The button sets the last argument: true for the left, false for the right.
    return e.RelayoutObjectAt(p.x, p.y, !a.rightButton);
  });
}

}  // namespace qv::notation
