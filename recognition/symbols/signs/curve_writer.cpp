#include "recognition/symbols/signs/curve_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "notation/layout/score_layout.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/notation_settings.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/hairpins.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/stem.h"
#include "score/store/records/tie_slur.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::rec {

namespace {

namespace field = notation::field;
using notation::StaffRecordView;

// A note's tie bits: a tie starting at it in the high nibble, one ending
// at it in the low nibble.
constexpr std::size_t kNoteTies = note_field::kTies;
constexpr int kTieStartBits = note_field::kTieFirstStart;
constexpr std::uint8_t kTieEndBits = note_field::kTieEnds;
// The fermata bits of a stem's mark byte: above (1) and below (2).
constexpr std::uint8_t kFermataAbove = 0x01, kFermataAny = 0x03;
// A note of A's step lies within this many steps of a curve's tip.
constexpr int kNearestStep = 4;
// A slur's tips stand over the heads it joins, a space or more from their
// middle (2.04 to 2.25 steps on the tuning page changes at every size, turn
// and resolution); a tie's, even where they start over or under its heads,
// less (1.0 to 1.9 steps on the ties page). Measured unrounded: rounded
// steps put the same slur 1, 2 or 3 steps off.
constexpr double kSlurTipSteps = 2.0;
// Head widths a tie's two tips lean in from the middles of their heads,
// together (0.29 to 0.34 on the ties page at every turn and resolution; a
// slur's, 0.05 at most).
constexpr double kTieLean = 0.15;
constexpr std::size_t kBarlineSize = barl_field::kSize;
// Rows the gap beside a tie's end head must favour one side by.
constexpr int kTieSideMargin = 4;
// A tie at least this many tenths as wide as the slur around it is left
// as it is: the slur's own outline.
constexpr int kTieInSlurTenths = 8;

struct NoteAt {
  int offset = -1, step = 0;
  std::uint8_t ties = 0, accidental = 0;
};
struct StemAt {
  int offset = -1;
  Rect16 box;
  std::uint8_t voice = 0;
  std::vector<NoteAt> notes;
};
struct ChordAt {
  int offset = -1;
  Rect16 box;
  std::vector<StemAt> stems;
};

// The chords of the open staff with their stems and notes, in record order.
std::vector<ChordAt> ReadChords(ScoreStore* store, int cursor) {
  std::vector<ChordAt> out;
  const StaffRecordView staff(store, cursor);
  for (int off = staff.ok() ? 0 : -1; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, static_cast<int>(field::kVrteSize));
    if (!r || !StoTagIs(r, kTagVrte)) continue;
    ChordAt c{off, Rect16::FromRecord({r, field::kVrteSize}), {}};
    for (int s : staff.StemsOf(off)) {
      const std::uint8_t* sr = staff.At(s, static_cast<int>(field::kStemSize));
      if (!sr) continue;
      StemAt st{s, Rect16::FromRecord({sr, field::kStemSize}), sr[field::kStemVoice], {}};
      for (int n : staff.NoteOffsetsOf(s)) {
        const std::uint8_t* nr = staff.At(n, static_cast<int>(field::kNoteSize));
        if (nr) st.notes.push_back({n, nr[field::kNoteStep], nr[kNoteTies], nr[field::kNoteAccidental]});
      }
      c.stems.push_back(std::move(st));
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool HoldsStep(const ChordAt& c, int step) {
  return std::any_of(c.stems.begin(), c.stems.end(), [&](const StemAt& st) {
    return std::any_of(st.notes.begin(), st.notes.end(), [&](const NoteAt& n) { return n.step == step; });
  });
}

// The chords' temporary marks, cleared on every way out.
class ChordMarks {
 public:
  explicit ChordMarks(ScoreStore* store) : m_store(store) {}
  ~ChordMarks() { RecMarkSpannedChords(m_store, 0, 0, 0, false); }
  ChordMarks(const ChordMarks&) = delete;
  ChordMarks& operator=(const ChordMarks&) = delete;

 private:
  ScoreStore* m_store;
};

// The slur path of RecWriteCurve: 1 when a slur was inserted and shaped.
constexpr std::uint16_t kEveryVoice = 0xFFFF;

// A grace slur spans the grace group as well as the chords.
int WriteSlur(const RecRect& anchor, const CurvePoint (&tips)[2], int kind, notation::CScoreLayout& layout,
              const PageAnalysis& page, std::span<const RecRect> objects, bool grace = false) {
  ScoreStore* store = layout.GetStore();
  Rect16 staff{};
  if (!StoGetStaffRect(store, 0, staff)) return 0;
  const int h = staff.bottom - staff.top;
  const int quarter = h / 4;
  const auto clipX = [&](int x) { return std::clamp(x, 0, std::max(0, page.W() - 1)); };
  // The chords a slur may span: from a little before the anchor to a little
  // after it, reaching further left with every chord met.
  int searchLeft = clipX(anchor.left - 2 * quarter) - staff.left;
  const int searchRight = clipX(anchor.right + quarter) - staff.left;
  const int anchorWidth = anchor.right - anchor.left;
  ChordMarks marks(store);
  {
    const StaffRecordView view(store, 0);
    for (int off = view.ok() ? 0 : -1; off >= 0; off = view.Next(off)) {
      std::uint8_t* r = view.At(off, static_cast<int>(field::kVrteSize));
      if (!r || !(StoTagIs(r, kTagVrte) || (grace && StoTagIs(r, kTagGrcn)))) continue;
      const Rect16 box = Rect16::FromRecord({r, field::kVrteSize});
      if (box.right < searchLeft || box.left > searchRight) continue;
      // The arc of a fermata over (or under) a chord as wide is no slur.
      const int next = view.Next(off);
      const std::uint8_t* stem = next >= 0 ? view.At(next, static_cast<int>(field::kStemSize)) : nullptr;
      // An arch can only be the arc of a fermata over the chord.
      const std::uint8_t fermata = kind == kCurveArch ? kFermataAbove : kFermataAny;
      if (stem && StoTagIs(stem, kTagStem) && (stem[field::kStemFermata] & fermata) &&
          box.right - box.left >= anchorWidth)
        return 0;
      searchLeft -= h / 2;
      r[field::kFlags] |= field::kFlagSelected;
    }
  }
  // An object of the driver's lists about as wide as the curve (within a
  // staff's height) is what was traced: a chord diagram's or a mark's edge.
  const RecRect wide{clipX(anchor.left - 2 * quarter), anchor.top, clipX(anchor.right + quarter), anchor.bottom};
  for (const RecRect& o : objects)
    if (o.left < wide.right && wide.left < o.right && o.top < wide.bottom && wide.top < o.bottom &&
        std::abs((o.right - o.left) - (wide.right - wide.left)) <= h)
      return 0;
  // A speck no wider than an eighth of the staff is no slur.
  if (anchor.left <= staff.left || anchorWidth <= (h + 4) / 8) return 0;
  const Point16 points[2] = {{anchor.left, anchor.top}, {anchor.right, anchor.bottom}};
  const int pair = StoInsertSpanningSymbol(store, points, kTypeSlur, 0, true, false, false);
  RecMarkSpannedChords(store, 0, 0, 0, false);
  if (pair < 0) return 0;
  const int start = pair & 0xFFFF, end = (pair >> 16) & 0xFFFF;
  {
    const StaffRecordView view(store, 0);
    const Rect16 own{
        static_cast<std::int16_t>(anchor.left - staff.left), static_cast<std::int16_t>(anchor.top - staff.top),
        static_cast<std::int16_t>(anchor.right - staff.left), static_cast<std::int16_t>(anchor.bottom - staff.top)};
    for (int off : {start, end})
      if (std::uint8_t* r = view.At(off, static_cast<int>(record_field::kBox) + 8)) {
        PutRect(r, record_field::kBox, own);
        Set16(r, field::kValue, 0);
        // Every voice until the placement pass weighs the stems under it.
        Set16(r, curve_field::kVoice, kEveryVoice);
      }
  }
  // The layout draws the curve between the tips, arched or cupped.
  const qv::Rect ends{anchor.left - staff.left, tips[0].y - staff.top, anchor.right - staff.left,
                      tips[1].y - staff.top};
  const int direction = kind == kCurveArch ? -1 : 1;
  if (anchorWidth >= quarter && layout.ShapeSlur(start, end, nullptr, direction, &ends, nullptr) >= 0) return 1;
  StoDeleteSpanningSymbol(store, Rect16{-1, -1, -1, static_cast<std::int16_t>(start)}, kTypeSlur);
  return 0;
}

// The barline nearest staff x `x` in the open staff, as the ending writers
// choose it; with the first stem after it and the width of its measure.
struct BarlineChoice {
  int offset = -1, distance = std::numeric_limits<int>::max();
  int stemMiddle = -1;    // middle x of the first stem after the chosen barline
  int measureWidth = -1;  // to the barline after the chosen one
  // Middle x of the staff's first barline and of its first stem.
  int firstBarline = std::numeric_limits<int>::max(), firstStem = std::numeric_limits<int>::max();
};

// Barlines at or left of `after` are not chosen.
BarlineChoice ChooseBarline(ScoreStore* store, int x, int after = std::numeric_limits<int>::min()) {
  BarlineChoice c;
  const StaffRecordView view(store, 0);
  int chosenMiddle = 0;
  bool afterChosen = false, stemWanted = true;
  for (int off = view.ok() ? 0 : -1; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, static_cast<int>(record_field::kBox) + 8);
    if (!r) continue;
    if (StoTagIs(r, kTagStem)) {
      const Rect16 b = Rect16::FromRecord({r, static_cast<std::size_t>(record_field::kBox) + 8});
      c.firstStem = std::min(c.firstStem, (b.left + b.right) / 2);
      if (stemWanted) {
        c.stemMiddle = (b.left + b.right) / 2;
        stemWanted = false;
      }
      continue;
    }
    if (!StoTagIs(r, kTagBarl) || !view.At(off, static_cast<int>(kBarlineSize))) continue;
    const Rect16 b = Rect16::FromRecord({r, static_cast<std::size_t>(kBarlineSize)});
    const int middle = (b.left + b.right) / 2;
    c.firstBarline = std::min(c.firstBarline, middle);
    if (afterChosen) c.measureWidth = middle - chosenMiddle;
    afterChosen = false;
    const int d = std::abs(middle - x);
    if (middle > after && d < c.distance) {
      c.offset = off, c.distance = d, chosenMiddle = middle;
      afterChosen = true, stemWanted = true, c.stemMiddle = -1;
    }
  }
  return c;
}

// The ending bits into the chosen barline of every staff of the system, the
// endings numbered again and the barline laid out.
int MarkBarline(notation::CScoreLayout& layout, int offset, std::uint8_t bits) {
  ScoreStore* store = layout.GetStore();
  const std::uint8_t* r = StaffRecordView(store, 0).At(offset, static_cast<int>(kBarlineSize));
  if (!r || !StoTagIs(r, kTagBarl)) return 0;
  const int id = Get16(r, barl_field::kMeasureX);
  const std::uint8_t flags = r[barl_field::kPlayNibbles];
  // A new start plays on one pass; the renumbering gives its number.
  const bool newStart = (bits & notation::kEndingStartMask) && !(flags & notation::kEndingStartMask);
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 0, saved) != 0;
  layout.SetEndingNumbers(id, flags | bits, newStart ? 1 : 0);
  layout.RenumberEndings();
  if (restore) StoRestoreCursorPosition(store, 0, saved);
  layout.LayoutBarline(offset);
  return 1;
}

}  // namespace

int RecStepAtY(int x, int y, int& height, const PageAnalysis& page, int stave) {
  height = 0;
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return 0;
  StaveSample at;
  at.x = x;
  RecStaveLinesAtX(at, page.staves.entries[static_cast<std::size_t>(stave)]);
  const int d = at.y[4] - at.y[0];
  height = d;
  const int u = std::max(1, (d + 4) / 8);
  const int num = at.y[4] - y;
  // Rounded half away from zero.
  const int steps = num >= 0 ? (2 * num + u) / (2 * u) : -((-2 * num + u) / (2 * u));
  return kStaveBottomStep + steps;
}

int RecMatchCurveNotes(const RecRect& anchor, const CurvePoint (&tips)[2], ScoreStore* store, const PageAnalysis& page,
                       int cursor, int& noteA, int& noteB, int stave) {
  noteA = noteB = -1;
  Rect16 staff{};
  if (!StoGetStaffRect(store, cursor, staff)) return kCurveIsNothing;
  int d = 0;
  const int s = RecStepAtY(tips[0].x, tips[0].y, d, page, stave);
  if (d <= 0) return kCurveIsNothing;
  const int w = (d + 16) / 32 + (d + 2) / 4;
  const int U = page.U();
  // The stems a tie's tips may belong to reach further when a tip rests on
  // a staff line.
  const auto onLine = [&](const CurvePoint& p) {
    StaveSample at;
    at.x = p.x;
    RecStaveLinesAtX(at, page.staves.entries[static_cast<std::size_t>(stave)]);
    return RecStaffLineAt(at, p.y, p.y + 1, 3 * U / 4) >= 0;
  };
  const bool line = onLine(tips[0]) || onLine(tips[1]);
  const int leftReach = line ? 16 * U + w : 8 * U + w, rightReach = line ? 4 * U + w / 2 : U + w / 2;
  const int lx = tips[0].x, rx = tips[1].x;
  const std::vector<ChordAt> chords = ReadChords(store, cursor);

  // Note A: the note nearest the left tip's step on a stem around the tip.
  int best = kNearestStep, stepA = 0, chordsAfterA = 0;
  const StemAt* stemOfA = nullptr;
  const ChordAt *chordOfA = nullptr, *chordOfNoteB = nullptr;
  int fallback = -1, fallbackStep = 0;
  const StemAt* fallbackStem = nullptr;
  const ChordAt* fallbackChord = nullptr;
  for (const ChordAt& c : chords) {
    if (noteA >= 0) ++chordsAfterA;
    for (const StemAt& st : c.stems) {
      const int x = (st.box.left + st.box.right) / 2 + staff.left;
      if (x >= lx - leftReach && x <= lx + rightReach) {
        for (const NoteAt& n : st.notes)
          if (n.ties < kTieStartBits && std::abs(n.step - s) <= best)
            noteA = n.offset, best = std::abs(n.step - s), stepA = n.step, stemOfA = &st, chordOfA = &c;
        continue;
      }
      if (std::abs(x - lx) >= leftReach && st.box.left + staff.left >= lx) continue;
      // A note further off stands in only on a stem already carrying a tie.
      int candidate = -1, candidateStep = 0, candidateBest = best;
      bool tied = false;
      for (const NoteAt& n : st.notes) {
        tied = tied || n.ties >= kTieStartBits;
        if (n.ties < kTieStartBits && std::abs(n.step - s) < candidateBest)
          candidate = n.offset, candidateStep = n.step, candidateBest = std::abs(n.step - s);
      }
      if (candidate >= 0 && tied)
        fallback = candidate, fallbackStep = candidateStep, fallbackStem = &st, fallbackChord = &c;
    }
  }
  // The chords after a stand-in's own chord followed it in the walk too: a
  // note with chords after it starts no tie running off the staff.
  if (noteA < 0 && fallback >= 0)
    noteA = fallback, stepA = fallbackStep, stemOfA = fallbackStem, chordOfA = fallbackChord,
    chordsAfterA = static_cast<int>(chords.data() + chords.size() - fallbackChord) - 1;

  // Note B: around the right tip, of A's step when A is known.
  int bestDistance = std::numeric_limits<int>::max(), chordOfB = 0, sameVoice = 0;
  bool afterA = false;
  int chordNumber = 0;
  for (const ChordAt& c : chords) {
    ++chordNumber;
    for (const StemAt& st : c.stems) {
      const int x = (st.box.left + st.box.right) / 2 + staff.left;
      if (afterA && stemOfA && st.voice == stemOfA->voice) ++sameVoice;
      if (&st == stemOfA) afterA = true;
      if (std::abs(x - rx) < leftReach) {
        for (const NoteAt& n : st.notes) {
          if (noteA >= 0) {
            if (n.step == stepA && n.accidental == 0 && std::abs(x - rx) <= bestDistance)
              noteB = n.offset, bestDistance = std::abs(x - rx), chordOfNoteB = &c;
          } else if (std::abs(n.step - s) < kNearestStep) {
            noteB = n.offset, chordOfB = chordNumber;
          }
        }
      } else if (noteB < 0 && noteA >= 0 && sameVoice == 1 && st.box.right + staff.left > rx) {
        for (const NoteAt& n : st.notes)
          if (n.step == stepA && n.accidental == 0) noteB = n.offset, chordOfNoteB = &c;
      }
    }
  }

  if (noteA < 0) {
    if (noteB >= 0 && chordOfB == 1) {
      const std::uint8_t* n = StaffRecordView(store, cursor).At(noteB, static_cast<int>(field::kNoteSize));
      noteB = -1;
      return n && (n[kNoteTies] & kTieEndBits) ? kCurveIsNothing : kCurveIsSlur;
    }
    noteB = -1;
    return kCurveIsSlur;
  }
  // Deeper than half the stave is a slur's bow, whatever notes it meets.
  if (anchor.bottom - anchor.top > d / 2) {
    noteA = noteB = -1;
    return kCurveIsSlur;
  }
  if (noteB >= 0) {
    // A tie runs from beside one head to beside the next; a curve whose
    // tips both stand over the heads (inside their chords' columns and well
    // away from the notes' middle, on one side) is a slur between two notes
    // of one pitch.
    const int inset = w / 4;
    const auto offHead = [&](const CurvePoint& p) {
      StaveSample at;
      at.x = p.x;
      RecStaveLinesAtX(at, page.staves.entries[static_cast<std::size_t>(stave)]);
      const double step = (at.y[4] - at.y[0]) / 8.0;
      return step > 0 ? (at.y[4] - p.y) / step - (stepA - kStaveBottomStep) : 0.0;
    };
    const double offL = offHead(tips[0]), offR = offHead(tips[1]);
    const bool over = std::abs(offL) >= kSlurTipSteps && std::abs(offR) >= kSlurTipSteps && (offL > 0) == (offR > 0);
    // A chord holding a second pushes the outer tie of the pair out over
    // its heads: with the second beside A's step on the far side in both
    // chords.
    const auto seconds = [&] {
      const int neighbour = stepA + (offL > 0 ? -1 : 1);
      return HoldsStep(*chordOfA, neighbour) && HoldsStep(*chordOfNoteB, neighbour);
    };
    // Such a tie, or one lifted off its heads by a staff line, still leans
    // in from the middles of the chords it leaves and meets; a slur's tips
    // stand over those middles, over seconds too. Only a chord one head
    // wide shows its head.
    const auto leansIn = [&] {
      const auto middle = [&](const ChordAt& c) { return (c.box.left + c.box.right) / 2.0 + staff.left; };
      const auto oneHead = [&](const ChordAt& c) { return 2 * (c.box.right - c.box.left) <= 3 * w; };
      return (lx - middle(*chordOfA)) + (middle(*chordOfNoteB) - rx) > kTieLean * w &&
             ((oneHead(*chordOfA) && oneHead(*chordOfNoteB)) || seconds());
    };
    if (over && chordOfA && chordOfNoteB && lx < chordOfA->box.right + staff.left - inset &&
        rx > chordOfNoteB->box.left + staff.left + inset && !leansIn()) {
      noteA = noteB = -1;
      return kCurveIsSlur;
    }
    if (noteA < noteB) return kCurveIsTie;
    noteA = noteB = -1;
    return kCurveIsNothing;
  }
  if (chordsAfterA > 0) {
    noteA = -1;
    return kCurveIsSlur;
  }
  return kCurveIsTie;  // a tie running off the staff
}

int RecWriteCurve(const RecRect& anchor, const CurvePoint (&tips)[2], int kind, notation::CScoreLayout& layout,
                  const PageAnalysis& page, int stave, bool allowSlur, int& paletteId,
                  std::span<const RecRect> objects) {
  int a = -1, b = -1;
  const int match = RecMatchCurveNotes(anchor, tips, layout.GetStore(), page, 0, a, b, stave);
  if (match == kCurveIsTie) {
    paletteId = notation::palette::kTie;
    // Above the notes for an arch, below them for a cup.
    if (layout.AddTieAtNote(a, b, kind == kCurveArch ? -1 : 1, false) > 0) return 1;
  } else if (match == kCurveIsSlur) {
    paletteId = notation::palette::kSlur;
  } else {
    return 0;
  }
  if (!allowSlur) return 0;
  return WriteSlur(anchor, tips, kind, layout, page, objects);
}

int RecWriteTuplet(const TupletBracket& b, notation::CScoreLayout& layout, int reach) {
  if (!RecSeekScoreX(layout.GetStore(), 0, b.stave)) return 0;
  // Dragged downwards the layout puts the bracket over its notes, upwards
  // under them. The box reaches a stave's height towards the stems: a
  // bracket set above the stave for its highest note stands that far from
  // the stem of a low one.
  const qv::Point from = b.below ? qv::Point{b.box.left, b.box.bottom} : qv::Point{b.box.left, b.box.top};
  const qv::Point to =
      b.below ? qv::Point{b.box.right, b.box.top - reach} : qv::Point{b.box.right, b.box.bottom + reach};
  // A bracket found twice is written once; a bracket round a tuplet
  // already written nests it.
  const Rect16 over{
      static_cast<std::int16_t>(std::min(from.x, to.x)), static_cast<std::int16_t>(std::min(from.y, to.y)),
      static_cast<std::int16_t>(std::max(from.x, to.x)), static_cast<std::int16_t>(std::max(from.y, to.y))};
  if (StoFindTupletOverSameStems(layout.GetStore(), over) >= 0) return 0;
  return layout.InsertTuplet(from, to, b.number, b.base) > 0 ? 1 : 0;
}

int RecWriteEndingStart(const EndingBracket& e, notation::CScoreLayout& layout) {
  ScoreStore* store = layout.GetStore();
  Rect16 staff{};
  if (!RecSeekScoreX(store, 0, e.stave) || !StoGetStaffRect(store, 0, staff)) return 0;
  // Endings belong to a system's first staff.
  if (layout.GetStaffIndex(0) != 0) return 0;
  const int x = e.box.left - staff.left, width = e.box.right - e.box.left;
  const BarlineChoice c = ChooseBarline(store, x);
  // A bracket opening a system whose first measure no barline starts (one
  // stave prints none there) starts at a barline put at the system's left
  // edge, as the editor's own systems have: the measure before it closed
  // the system before.
  // (No stem or no barline leaves its edge at the int's limit.)
  if (x < std::min<long long>(static_cast<long long>(c.firstStem) + e.spacing,
                              static_cast<long long>(c.firstBarline) - 2 * e.spacing)) {
    const int at = StoInsertSystemBarline(store, Point16{staff.left, staff.top}, notation::kBarSingle);
    if (at < 0) return 0;
    layout.LayoutBarline(at);
    return MarkBarline(layout, at, notation::kEndingStartMask);
  }
  // Both hooks over a much wider measure are no ending's bracket.
  if (e.hasEnd && c.measureWidth >= 0 && width < c.measureWidth / 2) return kNoEnding;
  const int stemDistance = c.stemMiddle >= 0 ? std::abs(c.stemMiddle - x) : c.distance;
  if (c.offset < 0 || std::min(c.distance, stemDistance) >= width) return 0;
  return MarkBarline(layout, c.offset, notation::kEndingStartMask);
}

int RecWriteEndingEnd(const EndingBracket& e, notation::CScoreLayout& layout) {
  ScoreStore* store = layout.GetStore();
  Rect16 staff{};
  if (!RecSeekScoreX(store, 0, e.stave) || !StoGetStaffRect(store, 0, staff)) return 0;
  if (layout.GetStaffIndex(0) != 0) return 0;
  const int x = e.box.right - staff.left, width = e.box.right - e.box.left;
  // An ending ends in its right half, never on the barline it starts at.
  const BarlineChoice c = ChooseBarline(store, x, x - width / 2);
  if (c.offset < 0 || c.distance >= width) return 0;
  return MarkBarline(layout, c.offset, notation::kEndingEndMask);
}

int RecTieDirectionAt(const PageAnalysis& printed, int x, int y, int headWidth) {
  int start = x, end = x;
  if (y < 0 || y >= printed.H() || printed.FindRowRun(start, end, y) != 0) return 0;
  // The column just left of the head.
  const int xh = start - 1;
  if (xh < 0) return 0;
  // The white from the ink left of the head to it on a row; false where the
  // column is black there.
  const auto gap = [&](int row, int& g) {
    int a = xh, b = xh;
    if (printed.FindRowRun(a, b, row) == 0) return false;
    g = xh - a;
    return true;
  };
  // A tie's end narrows the gap on its side row by row; away from it the
  // gap opens.
  const auto count = [&](int step, bool wider) {
    int first = -1, n = 0, g = 0;
    for (int row = y; row >= 0 && row < printed.H() && gap(row, g); row += step) {
      if (g >= headWidth) continue;
      if (first < 0) first = g;
      else if (wider ? g > first : g < first) ++n;
    }
    return n;
  };
  const int up = count(-1, true), down = count(1, false);
  if (std::abs(down - up) < kTieSideMargin) return 0;
  return down < up ? -1 : 1;
}

int RecAttachTies(notation::CScoreLayout& layout, const PageAnalysis& page, const PageAnalysis& printed,
                  const std::function<int(int)>& headWidthOf) {
  ScoreStore* store = layout.GetStore();
  int tied = 0;
  for (int stave = 0; stave < std::min(page.staves.Count, kMaxStaves); ++stave) {
    Rect16 staff{};
    if (!RecSeekScoreX(store, 0, stave) || !StoGetStaffRect(store, 0, staff)) continue;
    const int headWidth = headWidthOf(stave);
    // The head of a note on the printed page: on its step's row, at its
    // stem or the nearest ink beside it.
    const auto headAt = [&](const std::uint8_t* stem, int step, int& hx, int& hy) {
      const Rect16 b = Rect16::FromRecord({stem, field::kStemSize});
      const int x = (b.left + b.right) / 2 + staff.left;
      StaveSample at;
      at.x = x;
      RecStaveLinesAtX(at, page.staves.entries[static_cast<std::size_t>(stave)]);
      hy = at.y[4] - (step - kStaveBottomStep) * (at.y[4] - at.y[0]) / 8;
      for (int dx = 0; dx <= headWidth; ++dx)
        for (const int cx : {x - dx, x + dx}) {
          int a = cx, e = cx;
          if (printed.FindRowRun(a, e, hy) == 0) {
            hx = cx;
            return;
          }
        }
      hx = x;
    };
    // What the walk has met: a note N1 free of ties, the tie starting after
    // it, and a note of N1's step in the next chord.
    struct Tracking {
      int n1 = -1, n1Step = 0, n1Stem = -1, n1Chord = 0, n1Passed = 0, n1Count = 0;
      int tieStart = -1, tieId = -1, tieWidth = 0;
      int n2 = -1, n2Stem = -1;
      bool n2Highest = false;
    } t;
    int chord = 0, stemOff = -1, highStep = std::numeric_limits<int>::min(), stemCount = 0;
    bool inSlur = false;
    int slurWidth = 0;
    StaffRecordView view(store, 0);
    for (int off = view.ok() ? 0 : -1; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off, static_cast<int>(record_field::kBox) + 8);
      if (!r) continue;
      const Rect16 box = Rect16::FromRecord({r, static_cast<std::size_t>(record_field::kBox) + 8});
      const int width = box.right - box.left;
      if (StoTagIs(r, kTagVrte)) {
        ++chord;
        // N2 belongs to the chord after N1's.
        if (t.n1 >= 0 && chord > t.n1Chord + 1) t = {};
      } else if (StoTagIs(r, kTagStem) && view.At(off, static_cast<int>(field::kStemSize))) {
        stemOff = off;
        highStep = std::numeric_limits<int>::min();
        stemCount = (r[stem_field::kDirection] & stem_field::kNoteCountMask) >> stem_field::kNoteCountShift;
      } else if (StoTagIs(r, kTagNote) && view.At(off, static_cast<int>(field::kNoteSize))) {
        const int step = r[field::kNoteStep];
        highStep = std::max(highStep, step);
        if (t.tieStart < 0) {
          if (r[kNoteTies] < kTieStartBits && stemOff >= 0)
            t.n1 = off, t.n1Step = step, t.n1Stem = stemOff, t.n1Chord = chord, t.n1Passed = 0, t.n1Count = stemCount;
        } else if (chord == t.n1Chord && stemOff == t.n1Stem) {
          // A tie start belongs to a note of its own stem.
          if (++t.n1Passed > t.n1Count) t = {};
        } else if (chord == t.n1Chord + 1 && t.n2 < 0 && step == t.n1Step) {
          t.n2 = off, t.n2Stem = stemOff, t.n2Highest = step >= highStep;
        }
      } else if (StoTagIs(r, kTagTieb) && view.At(off, static_cast<int>(curve_field::kSize))) {
        if (t.n1 >= 0 && t.tieStart < 0) t.tieStart = off, t.tieId = Get16(r, curve_field::kId), t.tieWidth = width;
      } else if (StoTagIs(r, kTagSlur)) {
        inSlur = true, slurWidth = width;
      } else if (StoTagIs(r, kTagSlurEnd)) {
        inSlur = false;
      } else if (StoTagIs(r, kTagTieEnd) && view.At(off, static_cast<int>(curve_field::kSize)) && t.n2 >= 0 &&
                 Get16(r, curve_field::kId) == t.tieId) {
        // A tie nearly as wide as the slur around it is the slur's own
        // outline.
        if (inSlur && 10 * t.tieWidth >= kTieInSlurTenths * slurWidth) {
          t = {};
          continue;
        }
        int hx = 0, hy = 0;
        const std::uint8_t* stem2 = view.At(t.n2Stem, static_cast<int>(field::kStemSize));
        const std::uint8_t* n2 = view.At(t.n2, static_cast<int>(field::kNoteSize));
        if (!stem2 || !n2) {
          t = {};
          continue;
        }
        headAt(stem2, n2[field::kNoteStep], hx, hy);
        int direction = RecTieDirectionAt(printed, hx, hy, headWidth);
        if (direction == 0) direction = t.n2Highest ? -1 : 1;
        // The loose records go; the tie between the notes takes their place.
        const int startLength = view.Next(t.tieStart) - t.tieStart;
        const int n1 = t.n1, n1Stem = t.n1Stem, n2Now = t.n2 - startLength;
        t = {};
        if (startLength <= 0 || !notation::NotaRemoveTieById(store, 0, Get16(r, curve_field::kId))) break;
        view = StaffRecordView(store, 0);
        if (layout.AddTieAtNote(n1, n2Now, direction, false) > 0) {
          ++tied;
          view = StaffRecordView(store, 0);
          // On from N1's stem, which the new records follow.
          off = n1Stem;
          chord = 0;
          for (int o = 0; o >= 0 && o < off; o = view.Next(o))
            if (const std::uint8_t* q = view.At(o); q && StoTagIs(q, kTagVrte)) ++chord;
          stemOff = n1Stem;
          highStep = std::numeric_limits<int>::min();
          if (const std::uint8_t* q = view.At(n1Stem, static_cast<int>(field::kStemSize)))
            stemCount = (q[stem_field::kDirection] & stem_field::kNoteCountMask) >> stem_field::kNoteCountShift;
          continue;
        }
        view = StaffRecordView(store, 0);
        off = n1;
      }
    }
  }
  return tied;
}

notation::NotationSettings RecWriterSettings() {
  notation::NotationSettings settings;
  settings.editMode = notation::kModeInsert;
  return settings;
}

CurveWriteCount CLocCurveAnalyser::WriteToScore(ScoreHeaderBuffer* header, ScoreStore* store) const {
  // The layout works on a score it can record its edits in.
  if (!header) header = ObjGetActiveHeaderBuffer();
  if (!m_page || !store || !header) return {};
  const notation::NotationSettings settings = RecWriterSettings();
  notation::CScoreLayout layout(header, store, &settings);
  return WriteToScore(layout);
}

CurveWriteCount CLocCurveAnalyser::WriteToScore(notation::CScoreLayout& layout) const {
  CurveWriteCount n;
  if (!m_page) return n;
  ScoreStore* store = layout.GetStore();
  if (!store) return n;
  const PageAnalysis& page = *m_page;

  for (const Hairpin& h : hairpins) {
    Rect16 staff{};
    if (IsInTuplet(h.box) || !RecSeekScoreX(store, 0, h.stave) || !StoGetStaffRect(store, 0, staff)) continue;
    const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(h.stave)];
    const int middle = (e.First().y[0] + e.Last().y[0]) / 2 + EngineScaleOf(h.stave).staveHeight / 2;
    // Below the middle line the hairpin is given bottom up: it goes under
    // the stave.
    qv::Rect r{h.box.left, h.box.top, h.box.right, h.box.bottom};
    if (middle < (r.top + r.bottom) / 2) std::swap(r.top, r.bottom);
    // The pair spans the chords under it.
    SpannedChordMarks marks(store, 0, h.box.left - staff.left, h.box.right - staff.left);
    if (layout.InsertHairpinAt(0, h.crescendo ? notation::palette::kHairpinCresc : notation::palette::kHairpinDim, r,
                               false) > 0)
      ++n.hairpins;
  }

  // Ties first, where their notes are found; a slur only once every tie is
  // known.
  // Each curve starts with the label its tips gave it, until its notes
  // decide; a grace slur is never a tie, a close tie never a slur.
  std::vector<int> written(curves.size(), 0), paletteIds(curves.size(), 0);
  for (std::size_t i = 0; i < curves.size(); ++i)
    paletteIds[i] = curves[i].level && !curves[i].grace ? notation::palette::kTie : notation::palette::kSlur;
  const auto write = [&](std::size_t i, bool allowSlur) {
    const Curve& c = curves[i];
    if (IsInTuplet(c.anchor) || !RecSeekScoreX(store, 0, c.stave)) return;
    const CurvePoint tips[2] = {c.leftEnd, c.rightEnd};
    if (c.grace) {
      if (!allowSlur) return;
      paletteIds[i] = notation::palette::kSlur;
      written[i] = WriteSlur(c.anchor, tips, c.below ? kCurveCup : kCurveArch, layout, page, m_objectRects, true);
      n.slurs += written[i];
      return;
    }
    written[i] = RecWriteCurve(c.anchor, tips, c.below ? kCurveCup : kCurveArch, layout, page, c.stave,
                               allowSlur && !c.tieOnly, paletteIds[i], m_objectRects);
    if (written[i]) ++(paletteIds[i] == notation::palette::kTie ? n.ties : n.slurs);
  };
  for (std::size_t i = 0; i < curves.size(); ++i) write(i, false);
  for (std::size_t i = 0; i < curves.size(); ++i) {
    if (written[i]) continue;
    // The inside edge of a higher and a lower tie over the same notes is
    // no slur.
    const Curve& c = curves[i];
    bool higher = false, lower = false;
    for (std::size_t j = 0; j < curves.size(); ++j) {
      const Curve& t = curves[j];
      if (j == i || t.stave != c.stave || paletteIds[j] != notation::palette::kTie || t.anchor.right < c.anchor.left ||
          c.anchor.right < t.anchor.left)
        continue;
      higher = higher || t.box.top < c.box.top;
      lower = lower || t.box.bottom > c.box.bottom;
    }
    write(i, !(higher && lower));
  }
  // Tie records the notes do not know of yet are tied on the side the
  // printed heads show.
  n.ties += RecAttachTies(layout, page, m_printedPage ? *m_printedPage : page,
                          [this](int stave) { return EngineScaleOf(stave).headWidthB; });

  // A bracket over high notes stands far off the stave; it reaches at least
  // to the stave's middle line, where a rest of its group sits.
  for (const TupletBracket& t : tuplets) {
    const int x = (t.box.left + t.box.right) / 2;
    const int middle = (TopLineAt(t.stave, x) + BottomLineAt(t.stave, x)) / 2;
    const int toMiddle = t.below ? t.box.top - middle : middle - t.box.bottom;
    int reach = std::max(EngineScaleOf(t.stave).staveHeight, toMiddle);
    if (t.reachTo >= 0) reach = std::max(t.below ? t.box.top - t.reachTo : t.reachTo - t.box.bottom, 1);
    n.tuplets += RecWriteTuplet(t, layout, reach);
  }

  // The layout knows a barline by its measure's x, which counting the
  // measures gives it.
  if (!endings.empty()) StoRenumberMeasures(store, StoGetSectionIndex(store, 0));
  for (const EndingBracket& e : endings) {
    // An open bracket's line ends where its ending does, for playback.
    const int start = e.hasStart ? RecWriteEndingStart(e, layout) : 0;
    if (start == kNoEnding) continue;
    n.endings += start;
    RecWriteEndingEnd(e, layout);
  }
  return n;
}

}  // namespace qv::rec
