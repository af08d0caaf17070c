// Moving a grabbed object or handle with the mouse. Every move works on the
// difference to the last accepted point, changes the grabbed record in
// place and hands back the page rectangle to repaint; the drop settles the
// object for good.

#include <algorithm>
#include <optional>
#include <vector>

#include "notation/edit/drag_families.h"
#include "notation/edit/drag_rules.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/arpeggio.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {

namespace F = drag_family;

gdi::Rect NotaJoinRects(const gdi::Rect& a, const gdi::Rect& b) {
  const gdi::Rect none{};
  if (a == none) return b;
  if (b == none) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

int NotaDragRuleFamily(int family) {
  if (family > 0 && family <= 0xFFFF &&
      (LineMarkCatalog().FindById(static_cast<std::uint16_t>(family)) >= 0 ||
       TechniqueMarkCatalog().FindById(static_cast<std::uint16_t>(family)) >= 0))
    return F::kPedal;
  return family;
}

namespace {

constexpr int kBarlineLevel = 128;
// The beam box reaches this share (in hundredths) of the staff height
// beyond the beam line, rounded, on the stems' side.
constexpr int kBeamReachPercent = 13;
constexpr int kHalfPercent = 50;
constexpr int kPercent = 100;
constexpr std::uint8_t kStemUpBit = 0x08;

Rect16 ReadBox(const std::uint8_t* r) { return GetRect(r, record_field::kBox); }
Rect ToPage(Rect r, const Point& origin) {
  r.Offset(origin.x, origin.y);
  return r;
}
void WriteBox(std::uint8_t* r, const Rect& b) {
  PutRect(r, record_field::kBox,
          {static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top), static_cast<std::int16_t>(b.right),
           static_cast<std::int16_t>(b.bottom)});
}

// One move of a grabbed object: the step from the last accepted point, the
// grabbed record as it was, and the families' moves and reshapes.
class DragTracker {
 public:
  DragTracker(CScoreEditor& e, const DragStep& step, const StaffMetrics& m, Rect* out, std::uint8_t* corrected)
      : e_(e),
        view_(e.GetStore(), 0),
        m_(m),
        out_(out),
        corrected_(corrected),
        x_(step.x),
        y_(step.y),
        dx_(step.dx),
        dy_(step.dy) {}

  int Track(int family, int state);

 private:
  // Reads the grabbed record, its box and its staff's origin; false when
  // the record is gone.
  bool Begin();
  int Finish(const Rect& repaint);
  int CheckedMove(bool textRule);
  int SlidePedalPoint();
  int MoveTuplet();
  int ReshapeHairpin();
  int ReshapeTrill();
  int MoveCurve();
  int ReshapeCurve(bool slur);
  int FollowCurve(const Rect& repaint, int widen = 0);
  int MoveBarline();
  int MoveArpeggio();
  int MoveChord();
  // A sideways probe of the placement check: dx (and x) shortened by its
  // correction; the record keeps its box.
  bool ProbeSideways();
  int BoxBracket(Rect lineBox);
  int ReshapeLine(bool beam);

  CScoreEditor& e_;
  StaffRecordView view_;
  const StaffMetrics& m_;
  Rect* out_;
  std::uint8_t* corrected_;
  int x_, y_, dx_, dy_;
  std::uint8_t* rec_ = nullptr;
  Point origin_{};
  Rect before_{};
};

bool DragTracker::Begin() {
  rec_ = view_.At(e_.m_grabbedRecord, static_cast<int>(record_field::kBox + 8));
  if (!rec_) return false;
  e_.GetStaffOrigin(origin_, 0);
  before_ = ToRect(ReadBox(rec_));
  return true;
}

int DragTracker::Track(int family, int state) {
  if (!Begin()) return 0;
  switch (family) {
    case F::kClef:
    case F::kTime:
    case F::kKey:
    case F::kRepeatWord:
    case F::kDynamic:
    case F::kTempoWord:
    case F::kMetronome:
    case F::kGuitarChord:
      return state == 2 ? CheckedMove(false) : 0;
    case F::kPedal:
      return state == 2 ? CheckedMove(false) : state == 3 ? SlidePedalPoint() : 0;
    case F::kText:
      return state == 2 ? CheckedMove(true) : 0;
    case F::kTuplet:
      return state == 2 ? MoveTuplet() : 0;
    case F::kHairpin:
      return state == 2 ? CheckedMove(false) : state == 3 ? ReshapeHairpin() : 0;
    case F::kTrill:
      return state == 2 ? CheckedMove(false) : state == 3 ? ReshapeTrill() : 0;
    case F::kTie:
    case F::kSlur:
      return state == 2 ? MoveCurve() : state == 3 ? ReshapeCurve(family == F::kSlur) : 0;
    case F::kBarline:
      return state == 2 ? MoveBarline() : 0;
    case F::kArpeggio:
      return state == 2 ? MoveArpeggio() : 0;
    case F::kChord:
      return state == 2 ? MoveChord() : 0;
    case F::kBeam:
    case F::kTupletBracket:
      return state == 3 ? ReshapeLine(family == F::kBeam) : 0;
    default:
      return 0;
  }
}

int DragTracker::Finish(const Rect& repaint) {
  if (out_) *out_ = repaint;
  e_.m_lastDragPoint = {x_, y_};
  return 1;
}

// The placement check on the record moved by (dx, dy).
int DragTracker::CheckedMove(bool textRule) {
  if (dx_ == 0 && dy_ == 0) return 0;
  Rect moved = before_;
  moved.Offset(dx_, dy_);
  WriteBox(rec_, moved);
  std::int32_t correction = 0;
  if (!e_.CheckDragPosition(&correction)) {
    if (correction == 0) {
      // Refused outright: the record goes back where it was.
      WriteBox(rec_, before_);
      return 0;
    }
    if (textRule) {
      Set16(rec_, record_field::kXOffset, correction);
    } else {
      moved.Offset(correction, 0);
      WriteBox(rec_, moved);
      x_ += correction;
    }
  }
  return Finish(ToPage(NotaJoinRects(before_, moved), origin_));
}

// A change point slides along its line; the drop files it at its new place.
int DragTracker::SlidePedalPoint() {
  if (dx_ == 0 || !StoTagIs(rec_, kTagPedd)) return 0;
  const std::vector<int> parts = StoSpanParts(e_.GetStore(), 0, e_.m_grabbedRecord);
  const std::size_t h = static_cast<std::size_t>(e_.m_grabbedHandle);
  if (e_.m_grabbedHandle < 1 || h + 1 >= parts.size()) return 0;
  constexpr int kPartSize = static_cast<int>(span_field::kPartStyle) + 1;
  std::uint8_t* point = view_.At(parts[h], kPartSize);
  const std::uint8_t* next = view_.At(parts[h + 1], kPartSize);
  const std::uint8_t* previous = h > 1 ? view_.At(parts[h - 1], kPartSize) : nullptr;
  if (!point || !next) return 0;
  const std::optional<int> to =
      NotaSlidePedalPoint(previous ? Get16(previous, span_field::kPartOffset) : 0, Get16(next, span_field::kPartOffset),
                          Get16(point, span_field::kPartOffset), StoStaffLineSpace(e_.GetStore(), 0), dx_);
  if (!to) return 0;
  Set16(point, span_field::kPartOffset, static_cast<std::uint16_t>(*to));
  return Finish(ToPage(before_, origin_));
}

int DragTracker::MoveTuplet() {
  if (dy_ == 0) return 0;
  const int left = GetS16(rec_, kLeftHeight), right = GetS16(rec_, kRightHeight);
  if (left != 0 || right != 0) {
    Set16(rec_, kLeftHeight, NotaShiftManualHeight(left, dy_));
    Set16(rec_, kRightHeight, NotaShiftManualHeight(right, dy_));
  }
  return CheckedMove(false);
}

int DragTracker::ReshapeHairpin() {
  const bool crescendo = rec_[kHairpinSubtype] != kHairpinDecrescendo;
  const HairpinShape shape = NotaDragHairpinHandle(before_, crescendo, e_.m_grabbedHandle, dx_, dy_);
  if (shape.crescendo != crescendo) rec_[kHairpinSubtype] = shape.crescendo ? kHairpinCrescendo : kHairpinDecrescendo;
  e_.m_grabbedHandle = shape.handle;
  WriteBox(rec_, shape.box);
  return Finish(ToPage(NotaJoinRects(shape.box, before_), origin_));
}

int DragTracker::ReshapeTrill() {
  if (dx_ == 0) return 0;
  const TrillShape shape = NotaDragTrillHandle(before_, e_.m_grabbedHandle, dx_);
  e_.m_grabbedHandle = shape.handle;
  WriteBox(rec_, shape.box);
  Rect repaint = NotaJoinRects(shape.box, before_);
  // The sign is drawn from the left edge: a short trill repaints it whole.
  const int sign = NotaTrillSignGlyph(rec_[kMarkSubtype]);
  repaint.right = std::max(repaint.right, shape.box.left + GlyphMetrics(&m_).GetGlyphWidth(sign, 0));
  return Finish(ToPage(repaint, origin_));
}

// The marks and the chords under the curve are repainted with it.
int DragTracker::FollowCurve(const Rect& repaint, int widen) {
  Rect marks;
  e_.TakeStaffInvalidRect(0, &marks);
  Rect chords;
  e_.SelectChordsUnderCurve(0, e_.m_grabbedRecord, &chords);
  Rect all = NotaJoinRects(NotaJoinRects(repaint, marks), chords);
  all.left -= widen;
  all.right += widen;
  return Finish(all);
}

int DragTracker::MoveCurve() {
  if (dy_ == 0) return 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = kCurvePointWords + 4 * static_cast<std::size_t>(i) + 2;
    Set16(rec_, at, GetS16(rec_, at) + dy_);
  }
  Rect moved = before_;
  moved.top += dy_;
  moved.bottom += dy_;
  WriteBox(rec_, moved);
  Rect repaint = before_;
  (dy_ < 0 ? repaint.top : repaint.bottom) += dy_;
  x_ = e_.m_lastDragPoint.x;
  return FollowCurve(ToPage(repaint, origin_));
}

int DragTracker::ReshapeCurve(bool slur) {
  const int handle = e_.m_grabbedHandle, grabbed = e_.m_grabbedRecord;
  if (handle < 0 || handle > 3) return 0;
  std::uint8_t* c = view_.At(grabbed, static_cast<int>(kCurveRecordSize));
  if (!c) return 0;
  int p[8];
  for (std::size_t i = 0; i < 8; ++i) p[i] = GetS16(c, kCurvePointWords + 2 * i);
  NotaDragCurveHandle(p, handle, dx_, dy_);
  NotaWriteCurve(c, p);
  const Rect after = ToRect(ReadBox(c));
  Set16(c, record_field::kXOffset, e_.GetSlurStartLimit(0, grabbed) - after.left);
  // Only a slur has an end record to follow.
  if (slur) {
    const int id = Get16(c, kCurveLinkId);
    for (int off = view_.Next(grabbed); off >= 0; off = view_.Next(off)) {
      std::uint8_t* end = view_.At(off, static_cast<int>(kCurveRecordSize));
      if (end && StoTagIs(end, kTagSlurEnd) && Get16(end, kCurveLinkId) == id) {
        Set16(end, record_field::kXOffset, e_.GetSlurEndLimit(0, grabbed) - GetS16(end, record_field::kBox));
        break;
      }
    }
  }
  // With the object frames shown the ends carry guides beside the curve.
  constexpr int kGuideReach = 30;
  return FollowCurve(ToPage(NotaJoinRects(before_, after), origin_), e_.Settings().drawObjectFrames ? kGuideReach : 0);
}

bool DragTracker::ProbeSideways() {
  Rect probe = before_;
  probe.Offset(dx_, 0);
  WriteBox(rec_, probe);
  std::int32_t correction = 0;
  const bool allowed = e_.CheckDragPosition(&correction) != 0;
  if (!allowed) dx_ += correction, x_ += correction;
  WriteBox(rec_, before_);
  return allowed;
}

// The barline and its matches in every staff of the system move together.
int DragTracker::MoveBarline() {
  if (dx_ == 0) return 0;
  const int number = Get16(rec_, kMarkSubtype);
  ProbeSideways();
  if (dx_ == 0) return 0;
  constexpr int kScratch = 3;
  Rect repaint{};
  if (e_.SeekLevels(kScratch, 0, kBarlineLevel)) {
    for (int s = 0, n = e_.GetStaffCount(kScratch); s < n; ++s) {
      if (!e_.SeekStaff(kScratch, s)) continue;
      CObjectFinder finder(&e_, kScratch);
      const int off = finder.FindBarlineByNumber(number);
      std::uint8_t* b = off >= 0 ? StaffRecordView(e_.GetStore(), kScratch).At(off) : nullptr;
      if (!b) continue;
      const Rect old = ToRect(ReadBox(b));
      Rect moved = old;
      moved.Offset(dx_, 0);
      WriteBox(b, moved);
      Point o;
      e_.GetStaffOrigin(o, kScratch);
      repaint = NotaJoinRects(repaint, ToPage(NotaJoinRects(old, moved), o));
    }
  }
  return Finish(repaint);
}

int DragTracker::MoveArpeggio() {
  if (dx_ == 0) return 0;
  CArpgHandle arpeggio(&e_, 0, e_.m_grabbedRecord);
  // Probed where the step takes it: a refusal's correction, measured from
  // the box it had, brings it back within its chord's reach.
  std::int32_t correction = 0;
  Rect16 had = ReadBox(rec_);
  Rect probe = before_;
  probe.Offset(dx_, 0);
  WriteBox(rec_, probe);
  if (!arpeggio.CheckMove(&had, &correction)) dx_ += correction, x_ += correction;
  WriteBox(rec_, before_);
  if (dx_ == 0) return 0;
  Rect repaint{};
  // The half of a two-staff arpeggio in the other staff keeps in line.
  CArpgHandle partner;
  const bool joined = arpeggio.HasRange() && arpeggio.FindPartner(&partner, 0);
  arpeggio.MoveBy(dx_, 0, &repaint);
  if (joined) partner.MoveBy(dx_, 0, &repaint);
  return Finish(repaint);
}

int DragTracker::MoveChord() {
  if (dx_ == 0) return 0;
  // The chord a two-staff arpeggio joins to this one in the other staff
  // moves with it, unless the caller moves that one itself.
  CVrteHandle partner;
  const bool joined = e_.m_dragMovesArpeggioPartner &&
                      CVrteHandle(&e_, 0, e_.m_grabbedRecord).FindLinkedVrte(&partner) && partner.GetOffset() >= 0;
  // The probe takes the partner along too: the check measures how far it
  // reaches right of this chord.
  Rect partnerBox{};
  const int partnerWord = joined ? partner.GetBoundsRaw(partnerBox) : 0;
  if (joined) {
    Rect probe = partnerBox;
    probe.Offset(dx_, 0);
    partner.SetBoundsRaw(probe, partnerWord);
  }
  const bool allowed = ProbeSideways();
  if (joined) partner.SetBoundsRaw(partnerBox, partnerWord);
  if (!allowed && corrected_) *corrected_ = 1;
  if (dx_ == 0) return 0;
  Rect repaint{};
  e_.ShiftChordRecords(0, e_.m_grabbedRecord, dx_, 0, repaint);
  if (joined) e_.ShiftChordRecords(partner.GetCursor(), partner.GetOffset(), dx_, 0, repaint);
  return Finish(repaint);
}

// A tuplet bracket's box around its line: a staff's height on one side and
// a space on the other, as its placement byte says.
int DragTracker::BoxBracket(Rect lineBox) {
  const bool below =
      RecordView(rec_).Length() > static_cast<int>(kTupletPlacement) && (rec_[kTupletPlacement] & kTupletBelow);
  lineBox.top -= below ? m_.pageSpacing : m_.pageHeight;
  lineBox.bottom += below ? m_.pageHeight : m_.pageSpacing;
  WriteBox(rec_, lineBox);
  return Finish(ToPage(lineBox, origin_));
}

// A beam's or tuplet bracket's end moved up or down; a beam's stems follow.
int DragTracker::ReshapeLine(bool beam) {
  const int handle = e_.m_grabbedHandle, grabbed = e_.m_grabbedRecord;
  if (dy_ == 0 || handle < 0 || handle > 1) return 0;
  Rect line{};
  int stemBits = 0;
  if (beam) {
    stemBits = e_.GetBeamLine(0, grabbed, line, m_, 0, true);
    if (stemBits < 0) return 0;
  } else {
    e_.GetTupletBracketLine(0, grabbed, line, m_);
  }
  rec_ = view_.At(grabbed, static_cast<int>(kRightHeight + 2));
  if (!rec_) return 0;
  const LineShape shape = NotaDragLineHandle(line, before_, rec_[kSlopeByte], handle, dy_, beam);
  rec_[kSlopeByte] = shape.slope;
  // 0 would read as automatic placement again.
  const auto height = [](int h) { return h == 0 ? kManualZeroHeight : h; };
  Set16(rec_, kLeftHeight, height(shape.line.top));
  Set16(rec_, kRightHeight, height(shape.line.bottom));
  Rect lineBox{shape.line.left, std::min(shape.line.top, shape.line.bottom), shape.line.right,
               std::max(shape.line.top, shape.line.bottom)};
  if (!beam) return BoxBracket(lineBox);
  int chord = 0, stem = 0, note = 0;
  if (e_.FindChordOfObject(0, grabbed, chord, stem, note) >= 0 && stem > 0) e_.FitStemsToBeamLine(stem, shape.line);
  const int reach = 2 * ((kBeamReachPercent * m_.pageHeight + kHalfPercent) / kPercent);
  const bool up = (stemBits & kStemUpBit) != 0;
  (up ? lineBox.bottom : lineBox.top) += up ? reach : -reach;
  Rect box = NotaJoinRects(shape.box, lineBox);
  box.Normalize();
  WriteBox(rec_, box);
  Rect repaint = NotaJoinRects(box, before_);
  repaint.Inflate(0, m_.pageSpacing);
  return Finish(ToPage(repaint, origin_));
}

}  // namespace

int CScoreEditor::TrackDrag(int x, int y, Rect* out, const StaffMetrics& metrics, std::uint8_t* corrected) {
  if (m_grabbedRecord == kNoGrabbedRecord) return 0;
  Activate();
  const int family = NotaDragRuleFamily(m_grabFamily);
  DragTracker tracker(*this, NotaConstrainDrag(family, m_lastDragPoint, x, y), metrics, out, corrected);
  return tracker.Track(family, m_dragState);
}

}  // namespace qv::notation
