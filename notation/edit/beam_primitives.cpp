// Beaming a stem and taking its beam away, the beam lines of a note value,
// the length of a stem and the stem direction of a note being placed.

#include <cstdlib>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/beam_joining.h"
#include "score/objects/voice_handles.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kEighthCode = 5, kLastBeamedCode = 10;
constexpr int kBreveCode = 1, kWholeCode = 2;
constexpr std::uint8_t kBothDirections = field::kStemDown | field::kStemUp;
constexpr int kEditCursor = 0;
// Staff position of the middle line of five; above it stems go down.
constexpr int kAboveMiddleLine = 131;

std::uint8_t SideBeams(std::uint8_t mask, int n) {
  const int left = (mask & field::kBeamsLeft) ? n << 4 : 0;
  const int right = (mask & field::kBeamsRight) ? n : 0;
  return static_cast<std::uint8_t>(left | right);
}

// The beam box of a stem: its box widened to the right, cut to the quarter at
// the stem's end.
void PutBeamBox(std::uint8_t* beam, const std::uint8_t* stem) {
  Rect16 r = Rect16::FromRecord({stem, field::kStemSize});
  r.right = static_cast<std::int16_t>(r.right + 50);
  const int quarter = static_cast<std::int16_t>(r.bottom - r.top) >> 2;
  if (stem[field::kStemFlags] & field::kStemUp) r.bottom = static_cast<std::int16_t>(r.top + quarter);
  else r.top = static_cast<std::int16_t>(r.bottom - quarter);
  PutRect(beam, 8, r);
}

}  // namespace

int NotaBeamCount(Bytes stem) {
  const int code = RecordByte(stem, field::kStemValue);
  return code >= kEighthCode && code <= kLastBeamedCode ? code - kEighthCode + 1 : 0;
}

int NotaStaffPosition(int height, int dy) {
  const int step = std::max((height + 4) / 8, 1);
  const int d = height - dy;
  // Rounded to the nearest, halves away from zero.
  const int q = (2 * std::abs(d) + step) / (2 * step);
  return 128 + (d < 0 ? -q : q);
}

int NotaChooseStemDown(const StaffMetrics& m, int y, bool rightButton, bool flipToggle) {
  if (m.nominalSize) return rightButton ? 1 : 0;
  bool down = NotaStaffPosition(m.pageHeight, y) > kAboveMiddleLine;
  if (rightButton) down = !down;
  if (flipToggle) down = !down;
  return down ? 1 : 0;
}

namespace {

// The stem of cursor 0's staff with its beam count, or null.
struct BeamableStem {
  std::uint8_t* stem = nullptr;
  int lines = 0;
};

BeamableStem OpenStem(ScoreStore* store, int offset) {
  StaffRecordView staff(store, kEditCursor);
  std::uint8_t* s = staff.At(offset, field::kStemSize);
  if (!s || !StoTagIs(s, kTagStem)) return {};
  return {s, NotaBeamCount({s, field::kStemSize})};
}

// The record attached after the stem, when it is a beam record that fits.
std::uint8_t* AttachedBeam(ScoreStore* store, int stemOffset) {
  StaffRecordView staff(store, kEditCursor);
  std::uint8_t* r = staff.At(stemOffset + static_cast<int>(field::kStemSize));
  return r && (StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) ? r : nullptr;
}

// A stem that cannot keep its beam goes back to a flag.
void MakeFlagged(std::uint8_t* s) {
  s[field::kStemFlags] = static_cast<std::uint8_t>((s[field::kStemFlags] & ~field::kStemBeamed) | field::kStemFlagged);
  s[field::kStemBeams] = 0;
  s[field::kStemJoints] = 0;
}

}  // namespace

// The stem is turned only after the record is in: a refused insertion leaves
// the stem as it was.
static int InsertBeamRecord(CScoreEditor& e, int stemOffset, bool continuation) {
  ScoreStore* store = e.GetStore();
  const int size = static_cast<int>(continuation ? field::kBeamContSize : field::kBeamSize);
  if (!StoSetCurrentRecord(store, kEditCursor, stemOffset + static_cast<int>(field::kStemSize))) return 0;
  std::uint8_t* r = StoInsertRecord(store, kEditCursor, size, StoFindTagType(continuation ? kTagBeamCont : kTagBeam));
  return r ? size : 0;
}

static void TurnStem(CScoreEditor& e, int stemOffset, int direction) {
  std::uint8_t* s = OpenStem(e.GetStore(), stemOffset).stem;
  if (!s || (s[field::kStemFlags] & kBothDirections) == direction) return;
  CStemHandle handle(&e, kEditCursor, stemOffset);
  handle.FlipDirection(false);
}

static void MarkBeamed(std::uint8_t* s, std::uint8_t beams) {
  s[field::kStemFlags] = static_cast<std::uint8_t>((s[field::kStemFlags] & ~field::kStemFlagged) | field::kStemBeamed);
  s[field::kStemBeams] = beams;
}

int CScoreEditor::StartBeamAtStem(int stemOffset, std::uint8_t mask, int direction) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0) return 0;
  const std::uint8_t held = b.stem[field::kStemBeams];
  if (((held & field::kBeamsLeft) && (mask & field::kBeamsLeft)) ||
      ((held & field::kBeamsRight) && (mask & field::kBeamsRight)))
    return 0;
  if (!InsertBeamRecord(*this, stemOffset, false)) return 0;
  std::uint8_t* s = OpenStem(GetStore(), stemOffset).stem;
  MarkBeamed(s, mask);
  TurnStem(*this, stemOffset, direction);
  s = OpenStem(GetStore(), stemOffset).stem;
  std::uint8_t* beam = AttachedBeam(GetStore(), stemOffset);
  PutBeamBox(beam, s);
  beam[field::kBeamStems] = field::kBeamMadeByStart;
  return static_cast<int>(field::kBeamSize);
}

int CScoreEditor::AttachBeamToStem(int stemOffset, std::uint8_t mask, int direction) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0) return 0;
  const bool continuation = mask & field::kBeamsLeft;
  const int size = InsertBeamRecord(*this, stemOffset, continuation);
  if (!size) return 0;
  MarkBeamed(OpenStem(GetStore(), stemOffset).stem, SideBeams(mask, b.lines));
  TurnStem(*this, stemOffset, direction);
  if (!continuation) PutBeamBox(AttachedBeam(GetStore(), stemOffset), OpenStem(GetStore(), stemOffset).stem);
  return size;
}

int CScoreEditor::DetachBeamFromStem(int stemOffset) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0 || !(b.stem[field::kStemFlags] & field::kStemBeamed)) return 0;
  const std::uint8_t* beam = AttachedBeam(GetStore(), stemOffset);
  if (!beam) return 0;
  const int size = RecordView(beam).Length();
  const int at = stemOffset + static_cast<int>(field::kStemSize);
  if (!StoRemoveBeamRecord(GetStore(), kEditCursor, GetStore()->cursors[kEditCursor].pStaff, stemOffset, at)) return 0;
  MakeFlagged(OpenStem(GetStore(), stemOffset).stem);
  return size;
}

int CScoreEditor::ChangeStemBeam(int stemOffset, std::uint8_t mask, int direction) {
  Activate();
  const BeamableStem b = OpenStem(GetStore(), stemOffset);
  if (!b.stem || b.lines == 0 || !(b.stem[field::kStemFlags] & field::kStemBeamed)) return 0;
  const std::uint8_t* attached = AttachedBeam(GetStore(), stemOffset);
  if (!attached) return 0;
  const bool continuation = StoTagIs(attached, kTagBeamCont);
  const bool left = mask & field::kBeamsLeft;
  if (continuation != left) return 0;
  b.stem[field::kStemBeams] = SideBeams(mask, b.lines);
  TurnStem(*this, stemOffset, direction);
  if (!continuation) PutBeamBox(AttachedBeam(GetStore(), stemOffset), OpenStem(GetStore(), stemOffset).stem);
  return static_cast<int>(continuation ? field::kBeamContSize : field::kBeamSize);
}

namespace {

// A group of its own: one stem, two beam lines until laid out, a fresh id.
constexpr std::uint8_t kNewGroupLines = 2;

}  // namespace

int CScoreEditor::AttachEnteredStemBeam(int stemOffset, bool note, bool grace) {
  Activate();
  ScoreStore* store = GetStore();
  const BeamableStem b = OpenStem(store, stemOffset);
  if (!b.stem || !(b.stem[field::kStemFlags] & field::kStemBeamed)) return 0;
  const bool continuation = !grace && (b.stem[field::kStemBeams] & field::kBeamsLeft);
  const int size = InsertBeamRecord(*this, stemOffset, continuation);
  if (!size) {
    MakeFlagged(OpenStem(store, stemOffset).stem);
    return 0;
  }
  const int record = stemOffset + static_cast<int>(field::kStemSize);
  if (continuation) {
    ObjJoinBeamWithPrevious(store, kEditCursor, record, stemOffset, false);
    return size;
  }
  std::uint8_t* beam = AttachedBeam(store, stemOffset);
  PutBeamBox(beam, OpenStem(store, stemOffset).stem);
  beam[field::kBeamStems] = 1;
  beam[field::kBeamLines] = kNewGroupLines;
  Set16(beam, field::kBeamId, StoNextObjectId(store));
  if (note && !grace) ObjJoinBeamWithNext(store, kEditCursor, record, stemOffset, false);
  return size;
}

int CScoreEditor::MatchStemBeamRecord(int stemOffset, bool note) {
  Activate();
  ScoreStore* store = GetStore();
  const BeamableStem b = OpenStem(store, stemOffset);
  if (!b.stem) return 0;
  const bool beamed = b.stem[field::kStemFlags] & field::kStemBeamed;
  const int record = ObjFindInStemGroup(store, kEditCursor, stemOffset, kTagBeam, false, false);
  if (beamed && record < 0) {
    const StaffRecordView staff(store, kEditCursor);
    const bool grace = StoTagIs(staff.At(staff.VoiceOfStem(stemOffset)), kTagGrcn);
    return AttachEnteredStemBeam(stemOffset, note, grace) > 0 ? 1 : 0;
  }
  if (beamed || record < 0) return 0;
  // A continuation leaves its group one stem shorter.
  const int start = ObjFindInStemGroup(store, kEditCursor, stemOffset, kTagBeam, true, true);
  if (!StoRemoveBeamRecord(store, kEditCursor, store->cursors[kEditCursor].pStaff, stemOffset, record)) return 0;
  MakeFlagged(OpenStem(store, stemOffset).stem);
  std::uint8_t* beam =
      start >= 0 && start < record ? StaffRecordView(store, kEditCursor).At(start, field::kBeamSize) : nullptr;
  if (beam && StoTagIs(beam, kTagBeam) && beam[field::kBeamStems] > 1) {
    --beam[field::kBeamStems];
    ObjRenumberBeamGroup(store, kEditCursor, start);
  }
  return 1;
}

int CScoreEditor::RepairOrphanBeams() {
  Activate();
  ScoreStore* store = GetStore();
  int removed = 0;
  // Continuations without their start.
  for (int off = 0;;) {
    StaffRecordView staff(store, kEditCursor);
    if (off < 0 || !staff.At(off)) break;
    std::uint8_t* s = staff.At(off, field::kStemSize);
    if (!s || !StoTagIs(s, kTagStem) || !(s[field::kStemFlags] & field::kStemBeamed)) {
      off = staff.Next(off);
      continue;
    }
    const int start = ObjFindInStemGroup(store, kEditCursor, off, kTagBeam, true, false);
    const std::uint8_t* found = start >= 0 ? StaffRecordView(store, kEditCursor).At(start) : nullptr;
    if (found && StoTagIs(found, kTagBeamCont)) {
      if (!StoSetCurrentRecord(store, kEditCursor, start) ||
          !StoDeleteBytes(store, kEditCursor, static_cast<int>(field::kBeamContSize)))
        break;
      MakeFlagged(StaffRecordView(store, kEditCursor).At(off, field::kStemSize));
      ++removed;
    }
    off = StaffRecordView(store, kEditCursor).Next(off);
  }
  // Chords whose group holds fewer than two stems are laid out again.
  for (int off = 0;;) {
    StaffRecordView staff(store, kEditCursor);
    if (off < 0 || !staff.At(off)) break;
    const std::uint8_t* r = staff.At(off);
    bool lone = false;
    if (StoTagIs(r, kTagVrte)) {
      for (int stem : staff.StemsOf(off)) {
        const std::uint8_t* s = staff.At(stem, field::kStemSize);
        if (!(s[field::kStemFlags] & field::kStemBeamed)) continue;
        const int start = ObjFindInStemGroup(store, kEditCursor, stem, kTagBeam, true, true);
        const std::uint8_t* beam = start >= 0 ? staff.At(start, field::kBeamSize) : nullptr;
        lone = lone || (beam && beam[field::kBeamStems] < 2);
      }
    }
    if (lone) LayoutChord(off, 1, kEditCursor);
    off = StaffRecordView(store, kEditCursor).Next(off);
  }
  return removed;
}

Fraction CScoreEditor::GetStemDuration(int cursor, int stemOffset, int measureNumerator, int measureDenominator) {
  Fraction f{0, 1};
  StaffRecordView staff(GetStore(), cursor);
  const std::uint8_t* s = staff.At(stemOffset, field::kStemSize);
  if (!s || !StoTagIs(s, kTagStem)) return f;
  const int code = s[field::kStemValue];
  if (code & field::kStemMultiRest) {
    f = {static_cast<std::uint32_t>((code & 0x7F) * measureNumerator), static_cast<std::uint32_t>(measureDenominator)};
  } else if (code == kBreveCode) {
    f = {2, 1};
  } else if (code == kWholeCode && (s[field::kStemFlags] >> 4) == 0) {
    f = {static_cast<std::uint32_t>(measureNumerator), static_cast<std::uint32_t>(measureDenominator)};
  } else if (code > kWholeCode && code <= kLastBeamedCode) {
    f = {1, 1u << (code - kWholeCode)};
  } else if (code == kWholeCode) {
    f = {1, 1};
  } else {
    return f;  // no value code: no length
  }
  const std::uint32_t plain = f.numerator;
  for (int dot = 0; dot < (s[field::kStemDots] & 0x0F); ++dot) {
    f.denominator *= 2;
    f.numerator = f.numerator * 2 + plain;
  }
  for (int off = staff.Next(stemOffset); off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) continue;
    const bool start = StoTagIs(r, kTagTupl);
    if (!start && !StoTagIs(r, kTagTuplCont)) break;
    const std::size_t at = start ? field::kTupletRatio : field::kTupletContRatio;
    const auto bytes = RecordSpan(r);
    const int count = RecordByte(bytes, at), base = RecordByte(bytes, at + 1);
    if (count == 0 || base == 0) continue;  // a damaged ratio counts as none
    f.numerator *= static_cast<std::uint32_t>(base);
    f.denominator *= static_cast<std::uint32_t>(count);
  }
  return f;
}

}  // namespace qv::notation
