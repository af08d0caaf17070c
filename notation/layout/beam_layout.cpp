// Beam group layout: the line a beam lies on, the ends of its stems and the
// box and slope stored in the beam record. Page units relative to the staff
// unless a caller asks for device units.

#include "notation/layout/beam_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "notation/layout/beam_group.h"
#include "notation/layout/beam_records.h"
#include "notation/layout/chord_layout.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/beam_joining.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {

BeamSizes BeamSizes::ForHeight(int h, bool grace) {
  auto percent = [h](int p) { return (p * h + 50) / 100; };
  return grace ? BeamSizes{percent(45), percent(7), percent(4)} : BeamSizes{percent(90), percent(13), percent(8)};
}

int BeamSizes::Outer(int b) const { return b <= 2 ? stem : stem + (b - 2) * (thickness + gap); }

int BeamSizes::Inner(int b) const { return b <= 2 ? stem + gap - b * (thickness + gap) : stem - 2 * thickness - gap; }

int BeamSizes::Depth(int lines) const { return lines > 0 ? (thickness + gap) * lines - gap : 0; }

int BeamLinesOfStem(std::uint8_t beams, int valueLines) {
  const int lines = std::min(std::max(beams >> 4, beams & 0x0F), kMaxBeamLines);
  return valueLines > 0 ? std::min(lines, valueLines) : lines;
}

int BeamLineY(const Rect& line, int x) {
  if (x == line.right) return line.bottom;
  if (line.left == line.right || x == line.left) return line.top;
  // Damaged boxes span the whole 16-bit range: the product needs 64 bits.
  return static_cast<int>(line.top + std::int64_t{line.bottom - line.top} * (x - line.left) / (line.right - line.left));
}

// ---- The stems of a group ----

namespace {

constexpr std::size_t kMaxGroupStems = 128;

bool IsVoice(const std::uint8_t* r) { return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn); }

}  // namespace

int NotaBeamRecordOfStem(const StaffRecordView& staff, int stemOffset) {
  if (!staff.At(stemOffset, field::kStemSize) || !StoTagIs(staff.At(stemOffset), kTagStem)) return -1;
  int off = staff.Next(stemOffset);
  while (off >= 0 && (StoTagIs(staff.At(off), kTagTupl) || StoTagIs(staff.At(off), kTagTuplCont)))
    off = staff.Next(off);
  const std::uint8_t* r = off >= 0 ? staff.At(off) : nullptr;
  if (StoTagIs(r, kTagBeam) && staff.At(off, field::kBeamSize)) return off;
  if (!StoTagIs(r, kTagBeamCont) || !staff.At(off, field::kBeamContSize)) return -1;
  // A continuation: the last start before it with its id.
  const int id = RecordWord({r, field::kBeamContSize}, field::kBeamContId);
  int start = -1;
  for (int o = 0; o >= 0 && o < off; o = staff.Next(o)) {
    const std::uint8_t* b = staff.At(o, field::kBeamSize);
    if (b && StoTagIs(b, kTagBeam) && (id == 0 || RecordWord({b, field::kBeamSize}, field::kBeamId) == id)) start = o;
  }
  return start;
}

std::vector<BeamMember> NotaCollectBeamGroup(const StaffRecordView& staff, int beamOffset, int firstStem,
                                             int firstVoice) {
  std::vector<BeamMember> group;
  const std::uint8_t* beam = staff.At(beamOffset, field::kBeamSize);
  if (!beam || !StoTagIs(beam, kTagBeam)) return group;
  const int id = RecordWord({beam, field::kBeamSize}, field::kBeamId);
  // A count of two or more ends the walk once every stem is found.
  const std::size_t count = beam[field::kBeamStems] >= 2 ? beam[field::kBeamStems] : kMaxGroupStems;
  const bool known = firstStem >= 0 && firstStem < beamOffset && firstVoice >= 0 && firstVoice < firstStem;
  int stem = known ? firstStem : -1, voice = known ? firstVoice : -1;
  for (int off = known ? beamOffset : 0; off >= 0 && group.size() < std::min(count, kMaxGroupStems);
       off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (IsVoice(r)) voice = off;
    else if (StoTagIs(r, kTagStem) && staff.At(off, field::kStemSize)) stem = off;
    if (off < beamOffset) continue;
    if (off == beamOffset) {
      if (stem < 0 || voice < 0) return group;
      group.push_back({stem, off, voice});
      continue;
    }
    // Another start with this id (or any start, without ids) ends the group.
    if (StoTagIs(r, kTagBeam) && (id == 0 || RecordWord(RecordSpan(r), field::kBeamId) == id)) break;
    if (StoTagIs(r, kTagBeamCont) && staff.At(off, field::kBeamContSize) &&
        RecordWord({r, field::kBeamContSize}, field::kBeamContId) == id && stem > group.back().stem && voice >= 0)
      group.push_back({stem, off, voice});
  }
  return group;
}

// ---- The line of a beam ----

int ComputeBeamLine(const LayoutContext& c, BeamLayoutRecord& b) {
  b.stemBits = -1;
  b.flags &= ~kBeamGrace;
  if (!b.metrics || !b.line) return -1;
  StaffRecordView staff(c.store, c.cursor);
  std::uint8_t* beam = staff.At(b.beamOffset, field::kBeamSize);
  if (!beam || !StoTagIs(beam, kTagBeam)) return -1;
  int chord = 0, stem = 0, note = 0;
  if (FindChordOfObject(c, b.beamOffset, chord, stem, note) < 0 || stem <= 0) return -1;
  const std::uint8_t* first = staff.At(stem, field::kStemSize);
  const std::uint8_t* owner = staff.At(chord);
  if (!first || !IsVoice(owner)) return -1;
  b.voiceOffset = chord;
  b.firstStem = stem;
  const bool grace = StoTagIs(owner, kTagGrcn);
  if (grace) b.flags |= kBeamGrace;
  const BeamSizes sizes = BeamSizes::ForHeight(b.metrics->Height(b.unit), grace);
  b.thickness = sizes.thickness;
  b.gap = sizes.gap;
  b.lines = std::min(beam[field::kBeamLines] & field::kBeamLinesMask, kMaxBeamLines);
  const int bits = first[field::kStemFlags] & (field::kStemDown | field::kStemUp);

  const Bytes bytes{beam, field::kBeamSize};
  Rect r = ToRect(Rect16::FromRecord(bytes));
  const int leftY = RecordWord(bytes, field::kBeamLeftY), rightY = RecordWord(bytes, field::kBeamRightY);
  if (leftY != 0 || rightY != 0) {
    r.top = leftY, r.bottom = rightY;
    if (b.unit) b.metrics->MapRectToDevice(r);
    *b.line = r;
    return b.stemBits = bits;
  }
  if (b.unit) b.metrics->MapRectToDevice(r);
  const int depth = sizes.Depth(b.lines);
  // The box holds the whole stack; its outer edge is the line. A line rising
  // by under 1/1024 of its width is level.
  if (bits & field::kStemUp) {
    r.bottom -= depth;
    if ((r.bottom - r.top) * 1024 < r.right - r.left) r.bottom = r.top;
  } else {
    r.top += depth;
    if ((r.bottom - r.top) * 1024 < r.right - r.left) r.top = r.bottom;
  }
  if (NotaIsSlopeReversed(bytes)) std::swap(r.top, r.bottom);
  if ((b.flags & kBeamStoreEnds) && b.unit == 0) {
    // A stored end of 0 would read as automatic again.
    Set16(beam, field::kBeamLeftY, r.top == 0 ? 0xFFFF : static_cast<std::uint16_t>(r.top));
    Set16(beam, field::kBeamRightY, r.bottom == 0 ? 0xFFFF : static_cast<std::uint16_t>(r.bottom));
  }
  *b.line = r;
  return b.stemBits = bits;
}

int GetBeamLine(const LayoutContext& c, int beamOffset, Rect& line, const StaffMetrics& m, int unit, bool store) {
  BeamLayoutRecord b;
  b.metrics = &m;
  b.unit = unit;
  b.cursor = c.cursor;
  b.beamOffset = beamOffset;
  b.line = &line;
  if (store) b.flags |= kBeamStoreEnds;
  return ComputeBeamLine(c, b);
}

int GetGroupBeamLine(const LayoutContext& c, int stemOffset, Rect& line, const StaffMetrics& m) {
  const int cursor = c.cursor;
  StaffRecordView staff(c.store, cursor);
  const std::uint8_t* stem = staff.At(stemOffset, field::kStemSize);
  if (stemOffset <= 0 || !StoTagIs(stem, kTagStem) || !(stem[field::kStemFlags] & field::kStemBeamed)) return -1;
  // The stem's beam record may follow its notes as well as the stem itself.
  int beam = NotaBeamRecordOfStem(staff, stemOffset);
  if (beam < 0) beam = ObjFindInStemGroup(c.store, cursor, stemOffset, kTagBeam, true, true);
  if (beam < 0 || GetBeamLine(c, beam, line, m, 0, false) < 0) return -1;
  return staff.At(beam)[field::kBeamLines] & field::kSlopeMask;
}

// ---- Group layout ----

namespace {

struct StemPlan {
  int offset = -1;
  int voice = -1;
  int x = 0;  // the stem line's left edge
  bool down = false;
  int lines = 0;  // the larger of its two beam counts
  bool notes = false;
  int noteEnd = 0;  // y of the head the stem leaves from, cross-staff shift included
  int need = 0;     // y of the beam line that gives its length exactly
};

}  // namespace

// Ends the group's stems on the line: stems of the first stem's direction at
// the line, the others through their own beam lines.
static void EndStems(StaffRecordView& staff, const std::vector<StemPlan>& plans, const Rect& line,
                     const BeamSizes& sizes, bool firstDown) {
  for (const StemPlan& p : plans) {
    std::uint8_t* stem = staff.At(p.offset, field::kStemSize);
    if (!stem || !p.notes) continue;
    int y = BeamLineY(line, p.x);
    if (p.down != firstDown) {
      const int reach = (p.lines - 1) * (sizes.thickness + sizes.gap) + sizes.thickness;
      y += firstDown ? -reach : reach;
    }
    Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
    if (p.down) box.bottom = static_cast<std::int16_t>(y);
    else box.top = static_cast<std::int16_t>(y);
    PutRect(stem, record_field::kBox, box);
    // The chord's box takes the stem in.
    if (std::uint8_t* voice = staff.At(p.voice, field::kVrteSize)) NotaUnionChordRect(voice, ToRect(box));
  }
}

// The parts of a group on the system's other staves and in the next system:
// "beam" records with its id. Unless the layout is automatic their stems
// turn to the first part's direction; their chords are laid out again on
// the parts' stored lines. Cursor 0 and the layout's cursor stay where they were.
static void LayoutBeamParts(const LayoutContext& c, int id, std::uint8_t direction, int mode) {
  constexpr int kPartCursor = 0, kAutomatic = 1, kStoredLine = 4;
  const int cursor = c.cursor;
  ScoreStore* store = c.store;
  if (id == 0 || !store || store->cursors[cursor].level < kLevelStaff) return;
  CursorPosition saved, savedLayout;
  if (!StoSaveCursorPosition(store, kPartCursor, saved) || !StoSaveCursorPosition(store, cursor, savedLayout)) return;
  StoCopyCursor(store, cursor, kPartCursor);
  const int home = StoGetStaffIndex(store, kPartCursor);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && StoStepSystem(store, kPartCursor, kSeekNext) <= 0) break;
    const int staves = StoGetStaffCount(store, kPartCursor);
    for (int k = 0; k < staves; ++k) {
      if ((pass == 0 && k == home) || StoSeekStaff(store, kPartCursor, k) != kLevelStaff) continue;
      std::vector<int> chords;
      {
        const StaffRecordView staff(store, kPartCursor);
        int chord = -1;
        for (int off = 0; off >= 0; off = staff.Next(off)) {
          const std::uint8_t* r = staff.At(off);
          if (IsVoice(r)) chord = off;
          if (chord < 0 || !StoTagIs(r, kTagBeam) || !staff.At(off, field::kBeamSize) ||
              RecordWord({r, field::kBeamSize}, field::kBeamId) != id)
            continue;
          chords.push_back(chord);
          if (mode == kAutomatic) continue;
          for (const BeamMember& m : NotaCollectBeamGroup(staff, off)) {
            const std::uint8_t* s = staff.At(m.stem, field::kStemSize);
            if (s && (s[field::kStemFlags] & (field::kStemDown | field::kStemUp)) != direction)
              CStemHandle(&c.score, kPartCursor, m.stem).FlipDirection(false);
          }
        }
      }
      LayoutContext part = NotaLayoutContext(c.score, kPartCursor);
      // From the last: a layout that drops a stale arpeggio moves the records after it.
      for (auto it = chords.rbegin(); it != chords.rend(); ++it) LayoutChord(part, *it, kStoredLine);
    }
  }
  StoRestoreCursorPosition(store, kPartCursor, saved);
  if (cursor != kPartCursor) StoRestoreCursorPosition(store, cursor, savedLayout);
}

// The group's stems point one way and its outer stems have notes: a line
// kept from the page or the stems' ends can serve it.
static bool KeepsOneLine(const std::vector<StemPlan>& plans) {
  const StemPlan& first = plans.front();
  const StemPlan& last = plans.back();
  if (!first.notes || !last.notes || last.x <= first.x) return false;
  return std::all_of(plans.begin(), plans.end(), [&](const StemPlan& p) { return p.down == first.down; });
}

// At every stem with notes the line leaves room for its lines clear of the
// heads (`clearance` beyond the stack).
static bool RoomAtEveryStem(const std::vector<StemPlan>& plans, const BeamSizes& sizes, int clearance,
                            const Rect& line) {
  for (const StemPlan& p : plans) {
    if (!p.notes) continue;
    const int room = sizes.Depth(p.lines) + clearance;
    const int y = BeamLineY(line, p.x);
    if (p.down ? y - p.noteEnd < room : p.noteEnd - y < room) return false;
  }
  return true;
}

// The line through the outer stems' present ends, extended to x1 and x2,
// when it serves the group: one stem direction, notes on both outer stems,
// a slope of at most one in two and, at every stem with notes, room for its
// lines clear of the heads.
static bool LineThroughStemEnds(StaffRecordView& staff, const std::vector<StemPlan>& plans, const BeamSizes& sizes,
                                int clearance, int x1, int x2, Rect& line) {
  if (!KeepsOneLine(plans)) return false;
  const StemPlan& first = plans.front();
  const StemPlan& last = plans.back();
  const auto endOf = [&](const StemPlan& p) {
    const Rect16 box = Rect16::FromRecord({staff.At(p.offset), field::kStemSize});
    return p.down ? box.bottom : box.top;
  };
  const int ya = endOf(first), yb = endOf(last), dx = last.x - first.x;
  if (2 * std::abs(yb - ya) > dx) return false;
  const auto at = [&](int x) {
    return ya + static_cast<int>(std::lround(static_cast<double>(yb - ya) * (x - first.x) / dx));
  };
  line = Rect{x1, at(x1), x2, at(x2)};
  return RoomAtEveryStem(plans, sizes, clearance, line);
}

// The beam's edge as recognition read it on the page (`printed`), extended
// to x1 and x2, on the same terms as the line through the stems' ends.
static bool LineAsPrinted(const std::vector<StemPlan>& plans, const BeamSizes& sizes, int clearance, int x1, int x2,
                          const Rect& printed, Rect& line) {
  if (!KeepsOneLine(plans) || printed.right <= printed.left) return false;
  if (2 * std::abs(printed.bottom - printed.top) > printed.right - printed.left) return false;
  line = Rect{x1, BeamLineY(printed, x1), x2, BeamLineY(printed, x2)};
  return RoomAtEveryStem(plans, sizes, clearance, line);
}

int LayoutBeamGroup(LayoutContext& c, int stemOffset, int mode) {
  const int cursor = c.cursor;
  if (stemOffset < 0 || cursor < 0 || cursor > 3) return -1;
  c.score.Activate();
  // A stem turned to settle a conflict lays the group out again; each stem
  // is turned at most once.
  for (int flips = 0;; ++flips) {
    StaffRecordView staff(c.store, cursor);
    const int beamOffset = NotaBeamRecordOfStem(staff, stemOffset);
    const std::vector<BeamMember> group = NotaCollectBeamGroup(staff, beamOffset);
    if (group.empty()) return -1;
    if (!c.LoadMetrics()) return -1;
    const StaffMetrics m = c.metrics;
    GlyphMetrics glyphs(&m);
    const bool grace = StoTagIs(staff.At(group.front().voice), kTagGrcn);
    const BeamSizes sizes = BeamSizes::ForHeight(m.pageHeight, grace);
    const int U = m.pageUnit;

    std::vector<StemPlan> plans;
    int lines = 0;
    for (const BeamMember& g : group) {
      const std::uint8_t* stem = staff.At(g.stem, field::kStemSize);
      StemPlan p;
      p.offset = g.stem;
      p.voice = g.voice;
      p.down = stem[field::kStemFlags] & field::kStemDown;
      const int stemLines = BeamLinesOfStem(stem[field::kStemBeams], NotaBeamCount({stem, field::kStemSize}));
      p.lines = std::max(stemLines, 1);
      lines = std::max(lines, stemLines);
      const int w = glyphs.GetGlyphWidth(NotaHeadGlyph(stem[field::kStemValue], grace), 0);
      p.x = RecordWord({stem, field::kStemSize}, field::kValue) + Rect16::FromRecord({stem, field::kStemSize}).left +
            (p.down ? 0 : w);
      int low = -32768, high = 32767;
      for (std::uint8_t* note : staff.NotesOf(g.stem)) {
        int y = m.StepToY(note[field::kNoteStep], 0);
        if (note[field::kNoteSide] & (field::kNoteOnNextStaff | field::kNoteOnPreviousStaff))
          y += NeighbourStaffShift(c, note[field::kNoteSide] & field::kNoteOnNextStaff);
        low = std::max(low, y), high = std::min(high, y);
        p.notes = true;
      }
      p.noteEnd = p.down ? low : high;
      plans.push_back(p);
    }
    std::uint8_t* beam = staff.At(beamOffset, field::kBeamSize);
    if (lines == 0) {
      // Nothing to lay out: the page's line is not kept for a later layout.
      beam[field::kBeamLines] = static_cast<std::uint8_t>(beam[field::kBeamLines] & ~field::kBeamFromPage);
      return -1;
    }
    // A line recognition read on the page: taken by this layout only, so a
    // later one places the beam as an entered one.
    bool fromPage = beam[field::kBeamLines] & field::kBeamFromPage;
    const Bytes beamBytes{beam, field::kBeamSize};
    const Rect16 beamBox = Rect16::FromRecord(beamBytes);
    const Rect printed{beamBox.left, RecordWord(beamBytes, field::kBeamLeftY), beamBox.right,
                       RecordWord(beamBytes, field::kBeamRightY)};
    fromPage = fromPage && (printed.top != 0 || printed.bottom != 0);
    beam[field::kBeamLines] =
        static_cast<std::uint8_t>((beam[field::kBeamLines] & field::kSlopeMask & ~field::kBeamFromPage) | lines);

    const StemPlan& first = plans.front();
    const StemPlan& last = plans.back();
    const bool firstDown = first.down;
    const std::uint8_t* firstStem = staff.At(first.offset, field::kStemSize);
    const std::uint8_t* lastStem = staff.At(last.offset, field::kStemSize);

    if (mode == 4) {
      Rect line;
      if (GetBeamLine(c, beamOffset, line, m, 0, false) < 0) return -1;
      EndStems(staff, plans, line, sizes, firstDown);
      return stemOffset;
    }
    Set16(beam, field::kBeamLeftY, 0);
    Set16(beam, field::kBeamRightY, 0);

    bool mixed = false;
    for (StemPlan& p : plans) {
      const int length = p.down == firstDown ? sizes.Outer(p.lines) : sizes.Inner(p.lines);
      p.need = p.noteEnd + (p.down ? length : -length);
      mixed |= p.notes && p.down != firstDown;
    }
    int x1 = first.x, x2 = last.x + U;
    if (firstStem[field::kStemBeams] & field::kBeamsLeft) x1 -= sizes.thickness;
    if (lastStem[field::kStemBeams] & field::kBeamsRight) x2 += sizes.thickness;
    if (x2 <= x1) x2 = x1 + 1;
    if (mode == kBeamOnStemEnds) {
      // Half a staff space clears a head's centre by its half height.
      Rect kept;
      const int clearance = m.pageHeight / 8;
      if ((fromPage && LineAsPrinted(plans, sizes, clearance, x1, x2, printed, kept)) ||
          LineThroughStemEnds(staff, plans, sizes, clearance, x1, x2, kept)) {
        EndStems(staff, plans, kept, sizes, firstDown);
        Rect box{x1, std::min(kept.top, kept.bottom), x2, std::max(kept.top, kept.bottom)};
        if (firstDown) box.top -= sizes.Depth(lines);
        else box.bottom += sizes.Depth(lines);
        const int keptSlope = kept.top < kept.bottom ? field::kSlopeDown : kept.top > kept.bottom ? field::kSlopeUp : 0;
        NotaSetRecordRectAndFlags(beam, box, static_cast<std::uint8_t>(keptSlope));
        // A stored end of 0 would read as automatic again.
        Set16(beam, field::kBeamLeftY, kept.top == 0 ? 0xFFFF : static_cast<std::uint16_t>(kept.top));
        Set16(beam, field::kBeamRightY, kept.bottom == 0 ? 0xFFFF : static_cast<std::uint16_t>(kept.bottom));
        LayoutBeamParts(c, RecordWord({beam, field::kBeamSize}, field::kBeamId),
                        firstDown ? field::kStemDown : field::kStemUp, 1);
        return stemOffset;
      }
      mode = 1;
    }
    int y1 = first.need, y2 = last.need;
    if (!first.notes || !last.notes) {
      // Rests at the ends: the line level at the stems that have notes.
      int y = firstDown ? -32768 : 32767;
      for (const StemPlan& p : plans)
        if (p.notes) y = firstDown ? std::max(y, p.need) : std::min(y, p.need);
      if (y == -32768 || y == 32767) y = firstDown ? m.pageHeight + sizes.stem : -sizes.stem;
      y1 = first.notes ? y1 : y, y2 = last.notes ? y2 : y;
    }

    // The slope is held to one in two; the end nearer its notes moves away.
    const int slope = y1 < y2 ? field::kSlopeDown : y1 > y2 ? field::kSlopeUp : 0;
    const bool limit = !mixed || (firstDown && slope == field::kSlopeDown) || (!firstDown && slope == field::kSlopeUp);
    const int span = x2 - x1;
    if (limit && std::abs(y2 - y1) > 0.5 * span) {
      const int excess = std::abs(y2 - y1) - static_cast<int>(span * 0.5);
      if (firstDown) (slope == field::kSlopeUp ? y2 : y1) += excess;
      else (slope == field::kSlopeUp ? y1 : y2) -= excess;
    }

    // Passes: how far each stem's need lies from the line. Down stems need the
    // line at or below their need, up stems at or above; a mixed group whose
    // stems cannot all be served is tilted a gap at a time while that helps.
    constexpr int kMaxPasses = 64;
    int off = 0, budget = sizes.stem / 2, previousSpan = -1;
    int minD = 0, maxD = 0, minStem = -1, maxStem = -1;
    bool anyDown = false, anyUp = false;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      const Rect tilted{x1, y1 + off, x2, y2 - off};
      minD = 32767, maxD = -32768, minStem = maxStem = -1, anyDown = anyUp = false;
      for (std::size_t i = 0; i < plans.size(); ++i) {
        const StemPlan& p = plans[i];
        if (!p.notes) continue;
        const int d = BeamLineY(tilted, p.x) - p.need;
        if (p.down) {
          anyDown = true;
          if (d < minD) minD = d, minStem = static_cast<int>(i);
        } else {
          anyUp = true;
          if (d > maxD) maxD = d, maxStem = static_cast<int>(i);
        }
      }
      if (!mixed || !anyDown || !anyUp) break;
      if (minD < maxD) {
        if ((budget > 0 || mode == 0) && (previousSpan < 0 || previousSpan >= maxD - minD)) {
          previousSpan = maxD - minD;
          off += firstDown ? sizes.gap : -sizes.gap;
          budget -= sizes.gap;
          continue;
        }
        if (off == 0) break;
        off = budget = 0;
        continue;
      }
      if (off == 0) break;
      y1 += off, y2 -= off;
      off = budget = 0;
    }

    if (anyDown && anyUp && minD < maxD && (mode == 2 || mode == 3) && flips < static_cast<int>(plans.size())) {
      // Settle the conflict by turning one stem: in mode 3 a down stem whose
      // head is lowest goes up, in mode 2 an up stem whose head is highest goes down.
      int chosen = mode == 3 ? minStem : maxStem;
      for (std::size_t i = 0; i < plans.size(); ++i) {
        const StemPlan& p = plans[i];
        const StemPlan& best = plans[static_cast<std::size_t>(chosen)];
        const int d = BeamLineY(Rect{x1, y1, x2, y2}, p.x) - p.need;
        if (mode == 3 && p.down && p.notes && d < maxD && p.noteEnd > best.noteEnd) chosen = static_cast<int>(i);
        if (mode == 2 && !p.down && p.notes && d > minD && p.noteEnd < best.noteEnd) chosen = static_cast<int>(i);
      }
      if (chosen >= 0) {
        const StemPlan& turned = plans[static_cast<std::size_t>(chosen)];
        std::uint8_t* s = staff.At(turned.offset, field::kStemSize);
        s[field::kStemFlags] ^= field::kStemDown | field::kStemUp;
        s[field::kStemFlipped] ^= field::kStemFlippedBit;
        s[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagSelected);
        for (std::uint8_t* note : staff.NotesOf(turned.offset))
          note[field::kNoteSide] ^= field::kNoteLeftOfStem | field::kNoteRightOfStem;
        continue;
      }
    }

    // Centring: the tightest stems get exactly their length, a mixed group
    // lies midway between its conflicting stems.
    if (!anyDown) minD = maxD;
    if (!anyUp) maxD = minD;
    if (anyDown || anyUp) {
      const int shift = -((minD + maxD) / 2);
      y1 += shift, y2 += shift;
    }
    const Rect line{x1, y1, x2, y2};
    EndStems(staff, plans, line, sizes, firstDown);

    // The box holds the whole stack of lines, on the notes' side of the line.
    const int depth = sizes.Depth(lines);
    Rect box{x1, std::min(y1, y2), x2, std::max(y1, y2)};
    if (firstDown) box.top -= depth;
    else box.bottom += depth;
    if (lastStem[field::kStemJoints] & field::kBeamsRight) box.right += 10;
    const int finalSlope = y1 < y2 ? field::kSlopeDown : y1 > y2 ? field::kSlopeUp : 0;
    NotaSetRecordRectAndFlags(beam, box, static_cast<std::uint8_t>(finalSlope));
    const int id = RecordWord({beam, field::kBeamSize}, field::kBeamId);
    LayoutBeamParts(c, id, firstDown ? field::kStemDown : field::kStemUp, mode);
    return stemOffset;
  }
}

int FitStemsToBeamLine(LayoutContext& c, int stemOffset, const Rect& line) {
  if (stemOffset < 0) return -1;
  c.score.Activate();
  StaffRecordView staff(c.store, c.cursor);
  const std::vector<BeamMember> group = NotaCollectBeamGroup(staff, NotaBeamRecordOfStem(staff, stemOffset));
  if (group.empty()) return -1;
  if (!c.LoadMetrics()) return -1;
  const StaffMetrics& m = c.metrics;
  GlyphMetrics glyphs(&m);
  const bool grace = StoTagIs(staff.At(group.front().voice), kTagGrcn);
  std::vector<StemPlan> plans;
  for (const BeamMember& g : group) {
    const std::uint8_t* stem = staff.At(g.stem, field::kStemSize);
    StemPlan p;
    p.offset = g.stem, p.voice = g.voice;
    p.down = stem[field::kStemFlags] & field::kStemDown;
    p.lines = std::max(BeamLinesOfStem(stem[field::kStemBeams], NotaBeamCount({stem, field::kStemSize})), 1);
    p.x = RecordWord({stem, field::kStemSize}, field::kValue) + Rect16::FromRecord({stem, field::kStemSize}).left +
          (p.down ? 0 : glyphs.GetGlyphWidth(NotaHeadGlyph(stem[field::kStemValue], grace), 0));
    p.notes = (stem[field::kStemFlags] >> 4) != 0;
    plans.push_back(p);
  }
  // The line's ends stand at the outer stems' lines: a unit in from the
  // edge of an up first stem and of a down last stem.
  Rect fitted = line;
  if (!plans.front().down) fitted.left += m.pageUnit;
  if (plans.back().down) fitted.right -= m.pageUnit;
  EndStems(staff, plans, fitted, BeamSizes::ForHeight(m.pageHeight, grace), plans.front().down);
  return stemOffset;
}

int CScoreLayout::ComputeBeamLine(BeamLayoutRecord& b) {
  return notation::ComputeBeamLine(NotaLayoutContext(*this, b.cursor), b);
}

int CScoreLayout::GetBeamLine(int cursor, int beamOffset, Rect& line, const StaffMetrics& m, int unit, bool store) {
  return notation::GetBeamLine(NotaLayoutContext(*this, cursor), beamOffset, line, m, unit, store);
}

int CScoreLayout::LayoutBeamGroup(int stemOffset, int mode, int cursor) {
  LayoutContext c = NotaLayoutContext(*this, cursor);
  return notation::LayoutBeamGroup(c, stemOffset, mode);
}

int CScoreLayout::LayoutBeamPartsOf(int stemOffset, int cursor) {
  constexpr int kTurnParts = 4;
  LayoutContext c = NotaLayoutContext(*this, cursor);
  c.score.Activate();
  const StaffRecordView staff(c.store, cursor);
  const std::uint8_t* stem = staff.At(stemOffset, field::kStemSize);
  const int beam = stem ? NotaBeamRecordOfStem(staff, stemOffset) : -1;
  const std::uint8_t* b = beam >= 0 ? staff.At(beam, field::kBeamSize) : nullptr;
  if (!b || !StoTagIs(b, kTagBeam)) return 0;
  const std::uint8_t side = stem[field::kStemFlags] & field::kStemDown ? field::kStemDown : field::kStemUp;
  LayoutBeamParts(c, RecordWord({b, field::kBeamSize}, field::kBeamId), side, kTurnParts);
  return 1;
}

int CScoreLayout::FitStemsToBeamLine(int stemOffset, const Rect& line) {
  // The editor drags beams in the staff open in cursor 0.
  LayoutContext c = NotaLayoutContext(*this, 0);
  return notation::FitStemsToBeamLine(c, stemOffset, line);
}

}  // namespace qv::notation
