// A chord dragged sideways: laid out again at its new x, the slurs that
// start, end or pass at it reshaped on their side, and its records moved to
// the place in the staff's order that its x now calls for.

#include <vector>

#include "notation/edit/note_playback.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kKeepDirections = 4;

bool IsChord(const std::uint8_t* r) { return r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)); }

// Records that follow a voice record and belong to its chord.
bool BelongsToChord(const std::uint8_t* r) {
  for (RecordTag t :
       {kTagStem, kTagNote, kTagBeam, kTagBeamCont, kTagTieb, kTagTieEnd, kTagTupl, kTagTuplCont, kTagArpg})
    if (StoTagIs(r, t)) return true;
  return false;
}

// The x a record stands at; continuation records have none.
bool RecordX(const std::uint8_t* r, int& x) {
  if (!r || !StoHasRect(r)) return false;
  const Rect16 b = GetRect(r, record_field::kBox);
  const char last = static_cast<char>(r[3]);
  x = last == '-' ? b.right : b.left + GetS16(r, record_field::kXOffset);
  return true;
}

// The start and end records of one slur.
struct SlurPair {
  int start = -1, end = -1;
};

}  // namespace

int CScoreEditor::RelayoutMovedChord(int cursor, int& offset) {
  Activate();
  StaffRecordView view(GetStore(), cursor);
  if (offset < 0 || !IsChord(view.At(offset))) return 0;
  MakeChordCurrent(cursor, offset);
  if (LayoutChord(offset, kKeepDirections, cursor) < 0) return 0;

  // The run of the chord's records.
  int count = 1, runEnd = view.Next(offset);
  while (runEnd >= 0 && BelongsToChord(view.At(runEnd))) ++count, runEnd = view.Next(runEnd);
  int chordX = 0;
  RecordX(view.At(offset), chordX);

  // Its new place: before the first other record to its right, or after the
  // last record left of it that followed it.
  int target = -1;
  for (int off = 0; off >= 0 && off < offset; off = view.Next(off)) {
    int x = 0;
    const std::uint8_t* r = view.At(off);
    if (!r || BelongsToChord(r) || StoTagIs(r, kTagSbeg) || StoTagIs(r, kTagStdr)) continue;
    if (RecordX(r, x) && x > chordX) {
      target = off;
      break;
    }
  }
  if (target < 0) {
    int passed = -1;
    for (int off = runEnd; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      int x = 0;
      if (!r || StoTagIs(r, kTagSend) || BelongsToChord(r)) continue;
      if (RecordX(r, x) && x < chordX) passed = off;
      else break;
    }
    if (passed >= 0) {
      target = view.Next(passed);
      while (target >= 0 && BelongsToChord(view.At(target))) target = view.Next(target);
      if (target < 0) target = view.RecordBytes();
    }
  }
  if (target >= 0 && target != offset && MoveRecordRun(cursor, offset, target, count)) {
    const int bytes = (runEnd < 0 ? view.RecordBytes() : runEnd) - offset;
    offset = target > offset ? target - bytes : target;
    // The marks it passed now sound on its other side.
    MakeChordCurrent(cursor, offset);
    if (NotePlayback* playback = NotaNotePlayback()) playback->UpdateMidiForNote(GetStore(), cursor);
  }

  // Ties to and from its notes follow their heads.
  if (cursor == 0) {
    StaffRecordView placed(GetStore(), cursor);
    int end = placed.Next(offset);
    while (end >= 0 && BelongsToChord(placed.At(end))) end = placed.Next(end);
    if (RefitTiesOfNotes(offset, end < 0 ? placed.RecordBytes() : end) < 0) return 0;
  }

  // The slurs of the staff keep their side and follow the chords under them.
  StaffRecordView moved(GetStore(), cursor);
  std::vector<SlurPair> slurs;
  for (int off = 0; off >= 0; off = moved.Next(off)) {
    const std::uint8_t* r = moved.At(off, static_cast<int>(kCurveRecordSize));
    if (!r) continue;
    if (StoTagIs(r, kTagSlur)) slurs.push_back({off, -1});
    if (StoTagIs(r, kTagSlurEnd))
      for (SlurPair& s : slurs)
        if (s.end < 0 && Get16(moved.At(s.start), kCurveLinkId) == Get16(r, kCurveLinkId)) s.end = off;
  }
  int result = 1;
  std::vector<int> reshaped;  // link ids
  for (const SlurPair& s : slurs) {
    if (s.end < 0 || offset > s.end) continue;
    // The slur's first chord is the last one before its start record.
    int firstChord = s.start;
    for (int off = 0; off >= 0 && off < s.start; off = moved.Next(off))
      if (IsChord(moved.At(off))) firstChord = off;
    if (offset < firstChord) continue;
    const int side = GetCurveSide(cursor, s.start) == 1 ? 1 : -1;
    if (ShapeSlur(s.start, s.end, nullptr, side, nullptr, nullptr) < 0) result = 0;
    else reshaped.push_back(Get16(moved.At(s.start), kCurveLinkId));
  }

  // The reshaped slurs' records go where their new ends stand in the
  // staff's order, so that each still follows the chord it starts at. The
  // chord is found again by its place among the chords.
  if (!reshaped.empty()) {
    int nth = 0;
    for (int off = 0; off >= 0 && off < offset; off = moved.Next(off)) nth += IsChord(moved.At(off)) ? 1 : 0;
    const auto find = [&](RecordTag tag, int link) {
      StaffRecordView now(GetStore(), cursor);
      for (int off = 0; off >= 0; off = now.Next(off))
        if (const std::uint8_t* r = now.At(off, static_cast<int>(kCurveRecordSize));
            r && StoTagIs(r, tag) && Get16(r, kCurveLinkId) == link)
          return off;
      return -1;
    };
    for (int link : reshaped)
      for (RecordTag tag : {kTagSlurEnd, kTagSlur})
        if (const int at = find(tag, link); at >= 0) InsertMarkRecord(cursor, at, -1, true);
    StaffRecordView now(GetStore(), cursor);
    for (int off = 0; off >= 0; off = now.Next(off))
      if (IsChord(now.At(off)) && nth-- == 0) {
        offset = off;
        break;
      }
  }
  return result;
}

}  // namespace qv::notation
