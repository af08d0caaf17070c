// Drag placement limits, moving record runs and placing mark records.

#include <algorithm>
#include <climits>

#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/arpeggio.h"
#include "score/objects/voice_handles.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

// Voice 4 asks for none, written as the "every voice" word.
constexpr int kNoVoice = 4;
constexpr int kEveryVoice = 0xFFFF;
constexpr int kUserVoice = stem_field::kUserVoice;
// A tie starts right of its note's head; this far left of it lies the head.
constexpr int kTieStemReach = 5;
// Bytes a linked part must have before its two-byte voice word is read or written.
constexpr int kLinePartVoiceEnd = static_cast<int>(span_field::kPartVoice) + 2;

}  // namespace

namespace {

bool IsChord(RecordTag t) { return t == kTagVrte || t == kTagGrcn; }

// Records that follow a chord and belong to it.
bool BelongsToChord(RecordTag t) {
  // Together these form the run behind a chord; InsertMarkRecord steps over the run whole so that
  // no mark lands inside it.
  return t == kTagStem || t == kTagNote || t == kTagBeam || t == kTagBeamCont || t == kTagTupl || t == kTagTuplCont ||
         t == kTagArpg || t == kTagTieb || t == kTagTieEnd;
}

// Records a dragged clef, signature or chord may not pass.
bool GivesEdge(RecordTag t) { return t == kTagClef || t == kTagKysg || t == kTagTmsg || t == kTagBarl || IsChord(t); }

std::int16_t XWord(const std::uint8_t* r) { return static_cast<std::int16_t>(Get16(r, record_field::kXOffset)); }

// The line x must lie in 0 to width - 1; otherwise `correction` is the signed distance to the
// nearest allowed x. With width 500, left 520 gives -21 (back to 499) and left -7 gives 7 (up to
// 0).
int StaffBound(int left, int width, std::int32_t& correction) {
  if (left >= 0 && left < width) return 1;
  correction = left >= width ? width - left - 1 : -left;
  return 0;
}

// The box is four 16-bit words, so a record must reach this far before GetRect may read it.
constexpr std::size_t kBoxEnd = record_field::kBox + 8;

}  // namespace

// Rotates the bytes in place, so both blocks keep their inner order: with first 2 and second 3,
// ABCDE becomes CDEAB. The caller vouches that the buffer holds first + second bytes.
int NotaSwapBlocks(std::uint8_t* buffer, int first, int second) {
  if (buffer == nullptr || first < 1 || second < 1) return 0;
  std::rotate(buffer, buffer + first, buffer + first + second);
  return 1;
}

int CScoreEditor::IsDragActive() const {
  return m_grabbedRecord != kNoGrabbedRecord || !m_selectionDrag.offsets.empty() ? 1 : 0;
}

// Tests the grabbed record's present box against its neighbours in record order and then the
// staff's width. The correction is a distance to add to the record's x, and every return goes
// through `done`, so a caller passing a pointer gets a value on refusal too.
int CScoreEditor::CheckDragPosition(std::int32_t* correctionOut) {
  std::int32_t correction = 0;
  const auto done = [&](int result) {
    if (correctionOut) *correctionOut = correction;
    return result;
  };
  if (m_grabbedRecord == kNoGrabbedRecord) return done(0);
  StaffRecordView view(GetStore(), 0);
  const std::uint8_t* dragged = view.At(m_grabbedRecord, static_cast<int>(kBoxEnd));
  if (!dragged || !RecordTag::Of(dragged).HasRect()) return done(0);
  const RecordTag tag = RecordTag::Of(dragged);
  const Rect16 box = GetRect(dragged, record_field::kBox);
  int left = box.left, right = box.right;
  const int left0 = m_dragStartLeft, right0 = m_dragStartRight;
  Rect staff{};
  GetStaffRect(0, &staff);
  const int width = staff.right - staff.left;

  // A barline is judged by its line, box left plus x offset, and only the staff's width limits it.
  if (tag == kTagBarl) {
    left = right = left + XWord(dragged);
    return done(StaffBound(left, width, correction));
  }
  if (tag == kTagArpg) {
    CArpgHandle arpeggio(this, 0, m_grabbedRecord);
    Rect16 proposed = box;
    const bool ok = arpeggio.CheckMove(&proposed, &correction);
    return done(ok ? 1 : 0);
  }
  // A clef with the change bit is held only by the staff's edges, not by its neighbours. The
  // length is tested first because the code byte lies in the clef's own fields.
  const bool smallClef = tag == kTagClef && view.At(m_grabbedRecord, static_cast<int>(clef_field::kCode) + 1) &&
                         (dragged[clef_field::kCode] & clef_field::kChange);
  if (!GivesEdge(tag) || tag == kTagBarl || smallClef) return done(StaffBound(left, width, correction));

  // A chord keeps the arpeggio in front of it clear of its left neighbour;
  // one joined to a chord of the other staff moves within both chords' limits.
  int margin = 0;
  if (tag == kTagVrte) {
    CVrteHandle chord(this, 0, m_grabbedRecord);
    CArpgHandle arpeggio;
    if (chord.FindArpeggio(&arpeggio)) {
      if (arpeggio.HasRange()) return done(CheckArpeggioChordMove(m_grabbedRecord, arpeggio.GetOffset(), &correction));
      const std::uint8_t* a = view.At(arpeggio.GetOffset(), static_cast<int>(kBoxEnd));
      if (a) margin = XWord(a);
    }
  }

  // Records stored before the dragged one are its left neighbours, those after it the right ones.
  // `passed` tells which side the walk is on; `refused` remembers an overlap on the left until all
  // left neighbours have been seen.
  bool refused = false, passed = false;
  for (int off = 0; off >= 0 && off < view.RecordBytes(); off = view.Next(off)) {
    if (off == m_grabbedRecord) {
      if (refused) return done(0);
      passed = true;
      continue;
    }
    const std::uint8_t* r = view.At(off, static_cast<int>(kBoxEnd));
    if (!r || !GivesEdge(RecordTag::Of(r))) continue;
    const Rect16 other = GetRect(r, record_field::kBox);
    if (!passed) {
      const int edge = other.right;
      if (edge < left - margin) continue;
      // The drag already began in contact with this neighbour, so there is no clear place beside
      // it to aim for: the chord goes back to its starting x.
      if (left0 - margin <= edge) {
        correction = left0 - left;
        return done(0);
      }
      // Puts the left edge, less the arpeggio margin, one unit past the neighbour. With left 100,
      // margin 10 and edge 95 this gives 6, and 106 - 10 = 96 clears 95. The maximum makes one
      // correction clear every left neighbour.
      correction = std::max(correction, margin + (edge - left) + 1);
      refused = true;
    } else {
      // A chord's left extent takes the arpeggio in front of it.
      const int edge = kTagVrte.Matches(r) ? CVrteHandle(this, 0, off).GetLeftWithArpeggio() : other.left;
      // The first limiting record that lies clear on the right ends the search; later ones are not
      // looked at.
      if (edge > right) break;
      // One unit short of the neighbour, or back to the start when the drag began touching it.
      // With right 210, edge 205 and a start at 180 the correction is -6, ending at 204.
      correction = right0 < edge ? edge - right - 1 : right0 - right;
      return done(0);
    }
  }
  if (refused) return done(0);
  return done(StaffBound(left, width, correction));
}

// Both limits are exclusive, and the left one is tested first: the right side is only looked at
// once the left is clear, so a correction answers for one side alone.
int CScoreEditor::CheckArpeggioChordMove(int chordOffset, int arpeggioOffset, std::int32_t* correctionOut) {
  std::int32_t correction = 0;
  StaffRecordView view(GetStore(), 0);
  const std::uint8_t* c = view.At(chordOffset, static_cast<int>(kBoxEnd));
  if (!c || !kTagVrte.Matches(c)) {
    if (correctionOut) *correctionOut = 0;
    return 0;
  }
  const Rect16 box = GetRect(c, record_field::kBox);
  const int left = box.left, right = box.right, left0 = m_dragStartLeft, right0 = m_dragStartRight;
  CVrteHandle chord(this, 0, chordOffset);
  // A side that GetMoveLimits does not narrow stays open.
  std::int32_t limits[2] = {INT_MIN, INT_MAX};
  chord.GetMoveLimits(limits);
  // How far the partner chord in the other staff reaches right of this one.
  int extra = 0;
  CVrteHandle partner;
  if (chord.FindLinkedVrte(&partner)) {
    Rect p{};
    partner.GetBoundsRaw(p);
    extra = std::max(0, p.right - right);
  }
  const std::uint8_t* a = view.At(arpeggioOffset, static_cast<int>(kBoxEnd));
  const int margin = a ? XWord(a) : -1;
  int result = 0;
  // The arpeggio in front counts as part of the chord's left side, the partner's overhang as part
  // of its right. With limits 90 and 300, margin 8 and left 95, the left correction is 4 (99 - 8 =
  // 91); with right 298 and extra 5, the right one is -4 (294 + 5 = 299). If the drag's start
  // already broke the limit, the correction leads back to that start.
  if (left - margin > limits[0]) {
    if (right + extra < limits[1]) result = 1;
    else correction = right0 + extra < limits[1] ? limits[1] - extra - right - 1 : right0 - right;
  } else {
    correction = left0 - margin > limits[0] ? limits[0] + margin - left + 1 : left0 - left;
  }
  if (correctionOut) *correctionOut = correction;
  return result;
}

// `before` may equal the record byte count, meaning behind the last record. Everything is checked
// before a byte moves, and offset 0 can be neither moved nor displaced.
int CScoreEditor::MoveRecordRun(int cursor, int first, int before, int count) {
  if (count < 1 || first < 1 || before < 1) return 0;
  StaffRecordView view(GetStore(), cursor);
  if (!view.ok() || !view.At(first) || (before != view.RecordBytes() && !view.At(before))) return 0;
  int end = first;
  for (int i = 0; i < count && end >= 0; ++i) end = view.Next(end);
  if (end < 0) return 0;  // fewer records than the count
  // A target inside the run would ask the run to split itself.
  if (before > first && before < end) return 0;
  std::uint8_t* records = StoGetStaffRecords(GetStore(), cursor);
  if (!records) return 0;
  if (before == first || before == end) return 1;
  // Either direction is one exchange of two adjacent blocks. Moving the run 40-64 before 100 swaps
  // it with 64-100, so it then starts at 100 - 24 = 76: after a forward move the run's offset is
  // `before` less its length, after a backward one `before` itself.
  return before < first ? NotaSwapBlocks(records + before, first - before, end - first)
                        : NotaSwapBlocks(records + first, end - first, before - end);
}

// Finds the first record whose x is greater than the mark's and moves the mark in front of it.
// Offsets between the old and the new place change, so callers must look records up again
// afterwards.
int CScoreEditor::InsertMarkRecord(int cursor, int offset, int pedalStart, bool updatePerformance) {
  if (offset == -1) return -1;
  StaffRecordView view(GetStore(), cursor);
  const std::uint8_t* mark = view.At(offset);
  if (!mark) return -1;
  const RecordTag tag = RecordTag::Of(mark);
  if (tag == kTagArpg) return -1;

  int markX = 0;
  if (!tag.HasRect()) {
    const std::uint8_t* start = view.At(pedalStart, static_cast<int>(kBoxEnd));
    if (tag != kTagPeddEnd || !start || !kTagPedd.Matches(start) || !view.At(offset, 10)) return -1;
    // A pedal continuation has no box; its x is a signed word counted from the left of the pedal's
    // start record.
    markX = static_cast<std::int16_t>(Get16(mark, 8)) + GetRect(start, record_field::kBox).left;
  } else {
    if (!view.At(offset, static_cast<int>(kBoxEnd))) return -1;
    const Rect16 box = GetRect(mark, record_field::kBox);
    // End records, whose tag closes with '-', stand at their box's right edge; a slur's end is the
    // exception and is measured like a start.
    markX = tag[3] == '-' && tag != kTagSlurEnd ? box.right : box.left + XWord(mark);
  }

  // The staff-start group in its order: a clef, a key, a time signature.
  enum { kBeforeClef, kAfterClef, kAfterKey, kAfterTime } group = kBeforeClef;
  // While this holds, records are passed whatever their x, so a mark far to the left still stays
  // behind the staff's opening clef, key and time signature.
  bool inGroup = true;
  int place = 0;
  int off = 0;
  while (off >= 0 && off < view.RecordBytes()) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    const RecordTag t = RecordTag::Of(r);
    if (t == kTagSend && view.Next(off) < 0) break;
    if (inGroup) {
      if (t == kTagSbeg || t == kTagSend || t == kTagBarl || off == offset) {
        off = view.Next(off);
        continue;
      }
      // The group only moves forward. A second clef, or a key after the time signature, ends it
      // and is compared by x like any other record.
      if (t == kTagClef && group == kBeforeClef) group = kAfterClef;
      else if (t == kTagKysg && group < kAfterKey) group = kAfterKey;
      else if (t == kTagTmsg && group < kAfterTime) group = kAfterTime;
      else inGroup = false;
      if (inGroup) {
        off = view.Next(off);
        continue;
      }
    }
    if (off == offset || !t.HasRect() || !view.At(off, static_cast<int>(kBoxEnd))) {
      off = view.Next(off);
      continue;
    }
    const Rect16 box = GetRect(r, record_field::kBox);
    const int x = t[3] == '-' && t != kTagSlurEnd ? box.right : box.left + XWord(r);
    // Strictly greater, so a mark with the same x as an existing record is filed after it.
    if (x > markX) {
      place = off;
      break;
    }
    off = view.Next(off);
    // Steps over the chord's own records, which would otherwise be offered as places and let the
    // mark split the chord.
    if (IsChord(t))
      while (off >= 0 && off < view.RecordBytes() && view.At(off) && BelongsToChord(RecordTag::Of(view.At(off))))
        off = view.Next(off);
  }
  // Nothing stands to the right: the mark keeps its present place and no playback update is made.
  if (place == 0) return 0;
  if (MoveRecordRun(cursor, offset, place, 1) && updatePerformance)
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(GetStore(), GetSectionIndex(cursor), GetPageIndex(cursor), GetSystemIndex(cursor),
                               GetStaffIndex(cursor));
  return place;
}

int CScoreEditor::AdjustObjectAtPoint(int x, int y, int voice) {
  CScorePosition saved(this, 0, false);
  Point point{x, y};
  const int offset = FindRecordAt(0, point);
  StaffRecordView view(GetStore(), 0);
  const std::uint8_t* r = offset >= 0 ? view.At(offset) : nullptr;
  if (!r) return 0;
  const RecordTag tag = RecordTag::Of(r);
  const bool given = voice != kNoVoice;
  // Spanners and line marks store 0-3 as given, while 4 becomes 0xFFFF.
  const int word = given ? voice : kEveryVoice;
  if (tag == kTagTril || tag == kTagDyna || tag == kTagSlur || tag == kTagTieb) {
    if (!SetSpannerVoice(offset, StoFindObjectType(r), word)) return 0;
    if (tag == kTagTieb && given) {
      // The notes the tie joins take its voice too.
      const Rect16 box = GetRect(r, record_field::kBox);
      // The tie's box is staff-relative but SetStemVoiceAt takes page points, so the origin is
      // added. At origin x 50, a box from 100 to 160 probes x 145 and 210, both at the box's
      // middle height.
      Point origin;
      GetStaffOrigin(origin, 0);
      const int middle = origin.y + (box.top + box.bottom) / 2;
      SetStemVoiceAt(origin.x + box.left - kTieStemReach, middle, voice);
      SetStemVoiceAt(origin.x + box.right, middle, voice);
    }
    return 1;
  }
  if (tag == kTagAll8 || tag == kTagCres) {
    // The start and every part linked to it, in this staff.
    const int link = Get16(r, span_field::kLinkId);
    const RecordTag partTag = tag == kTagAll8 ? kTagAll8End : kTagCresEnd;
    // The start record and its linked parts keep the voice in different fields, so each is
    // length-checked and written separately; parts are matched by tag and link id.
    for (int off = 0; off >= 0; off = view.Next(off)) {
      std::uint8_t* part = view.At(off);
      if (!part) break;
      if (off == offset) {
        if (view.At(off, static_cast<int>(span_field::kLineVoice) + 2))
          Set16(part, span_field::kLineVoice, static_cast<std::uint16_t>(word));
      } else if (RecordTag::Of(part) == partTag && view.At(off, kLinePartVoiceEnd) &&
                 Get16(part, span_field::kPartLink) == link) {
        Set16(part, span_field::kPartVoice, static_cast<std::uint16_t>(word));
      }
    }
    return 1;
  }
  if (tag == kTagStem && given) {
    // A chord column's stems swap voices and carry their ties along.
    if (PlaySetChordVoiceAt(x, y, voice + 1) >= 0) return 1;
    // Reached when no column took the voice, which includes a voice that was already set. Here the
    // voice counts from 0, whereas PlaySetChordVoiceAt counts from 1, and the user bit marks it as
    // chosen by hand.
    StoSetStemVoice(GetStaffBlock(0), view.At(offset), voice | kUserVoice);
    return 1;
  }
  return 0;
}

}  // namespace qv::notation
