// Re-layout of the object under the mouse (the tool with no symbol) and of
// a staff's chords with the slurs that span them. A re-layout that leaves
// every record as it was is no edit: it leaves the history alone.

#include <algorithm>
#include <cstring>
#include <vector>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_types.h"

namespace qv::notation {

namespace {

constexpr int kAutomaticStems = 1;
constexpr int kRelaidOut = 4;
constexpr int kNotPressed = -1;

bool IsChord(const std::uint8_t* r) { return r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)); }

// The staff block as the cursor has it open: its header and records.
std::vector<std::uint8_t> StaffBytes(ScoreStore* store, int cursor) {
  const std::uint8_t* block = store->cursors[static_cast<std::size_t>(cursor)].pStaff;
  if (block == nullptr) return {};
  const std::size_t size =
      std::min<std::size_t>(kStaffHeaderSize + Get16(block, layout::kStaffUsed), Get16(block, layout::kStaffSize));
  return std::vector<std::uint8_t>(block, block + size);
}

// A slur is bent down when its middle point lies right of the line from
// its start to its end (the cross product's sign).
int SlurSign(const std::uint8_t* slur) {
  const auto point = [&](int i) {
    return Point16{GetS16(slur, kCurvePointWords + 4 * static_cast<std::size_t>(i)),
                   GetS16(slur, kCurvePointWords + 4 * static_cast<std::size_t>(i) + 2)};
  };
  const Point16 p1 = point(0), p2 = point(1), p3 = point(3);
  const long long cross =
      static_cast<long long>(p2.x - p1.x) * (p3.y - p1.y) - static_cast<long long>(p2.y - p1.y) * (p3.x - p1.x);
  return cross < 0 ? 1 : -1;
}

}  // namespace

int CScoreEditor::RelayoutObjectAt(int x, int y, bool leftButtonDown) {
  Activate();
  Point point{x, y};
  int offset = FindRecordAt(0, point);
  // A note head at the point wins over a box that only overlaps it.
  CStemHandle heads(this, 0, -1);
  if (const int note = heads.HitTest(x, y); note >= 0) offset = note;
  if (offset < 0) return 0;
  StaffRecordView view(GetStore(), 0);
  const std::uint8_t* r = view.At(offset);
  if (r == nullptr) return 0;
  const RecordTag tag = RecordTag::Of(r);
  int chord = 0, stem = 0, note = 0;
  if (IsChord(r)) chord = offset;
  else if (tag == kTagStem || tag == kTagNote) FindChordOfObject(0, offset, chord, stem, note);
  if (chord > 0) MakeChordCurrent(0, chord);
  if (!leftButtonDown) return kNotPressed;

  const std::vector<std::uint8_t> before = StaffBytes(GetStore(), 0);
  const bool hiddenMode = NotaPalettes().Has(edit_mode::kHiddenSymbols);
  // A joined arpeggio's partner lies in the neighbouring staff.
  const bool twoStaves = NotaIsJoinedArpeggio(r);
  // Hiding reaches an object's parts in other staves and systems.
  BeginEdit(hiddenMode ? kEditWholeStore : (tag == kTagBarl || twoStaves) ? kEditSystem : kEditStaff);
  bool fitted = false;
  bool known = true;
  if (hiddenMode) SetObjectMark(0, offset, 2);
  else if (chord > 0) LayoutChord(chord, kAutomaticStems, 0);
  else if (tag == kTagClef) UpdateClefRect(offset, GetRect(r, record_field::kBox).left, 0);
  else if (tag == kTagKysg) UpdateKeySignatureRect(offset, GetRect(r, record_field::kBox).left, 0);
  else if (tag == kTagTmsg) UpdateTimeSignatureRect(offset, GetRect(r, record_field::kBox).left, 0);
  else if (tag == kTagBarl) LayoutBarline(offset);
  else if (tag == kTagRepe) UpdateRepeatWordRect(offset);
  else if (tag == kTagTemp) UpdateTempoWordRect(offset);
  else if (tag == kTagDyns) UpdateDynamicRect(offset);
  else if (tag == kTagArpg) fitted = RelayoutArpeggio(offset) >= 0;
  else if (tag == kTagTupl) {
    LayoutTuplet(offset);
    RelayoutStaffTuplets(0);
  } else known = false;
  // A barline's layout may reach the system's other staves: kept as made.
  const bool changed = known && (tag == kTagBarl || (twoStaves && fitted) || StaffBytes(GetStore(), 0) != before);
  EndEdit(changed);
  return changed ? kRelaidOut : 0;
}

int CScoreEditor::RelayoutChordsAndSlurs(bool all, int mode, int arrangeArg) {
  Activate();
  // The chords first, counted by their order: a layout may change the size
  // of the records behind it.
  std::vector<int> relaid;
  int count = 0;
  {
    int index = 0;
    StaffRecordView view(GetStore(), 0);
    for (int off = 0; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      if (r == nullptr || StoTagIs(r, kTagSend)) break;
      if (!IsChord(r)) continue;
      if (all || (r[field::kFlags] & field::kFlagSelected)) relaid.push_back(index);
      ++index;
    }
  }
  for (int k : relaid) {
    StaffRecordView view(GetStore(), 0);
    int index = 0, at = -1;
    for (int off = 0; off >= 0 && at < 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      if (r == nullptr || StoTagIs(r, kTagSend)) break;
      if (IsChord(r) && index++ == k) at = off;
    }
    if (at < 0) break;
    MakeChordCurrent(0, at);
    if (LayoutChord(at, mode, 0, arrangeArg) < 0) return -1;
    ++count;
  }
  if (relaid.empty()) return 0;
  if (ReshapeSlursOverChords(relaid, false) < 0) return -1;
  return count;
}

int CScoreEditor::ReshapeSlursOverChords(const std::vector<int>& relaid, bool signFromChord) {
  // Every slur over a re-laid chord takes the box of its chords again.
  struct Slur {
    int id = 0, start = -1, end = -1, sign = 1;
    Rect16 box{};
    bool firstChord = true, reshape = false;
  };
  std::vector<Slur> slurs;
  StaffRecordView view(GetStore(), 0);
  int index = 0;
  std::size_t next = 0;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (r == nullptr || StoTagIs(r, kTagSend)) break;
    if (IsChord(r)) {
      while (next < relaid.size() && relaid[next] < index) ++next;
      const bool laid = next < relaid.size() && relaid[next] == index;
      ++index;
      const Rect16 box = Rect16::FromRecord({r, field::kVrteSize});
      for (Slur& s : slurs) {
        if (s.end >= 0) continue;
        s.reshape = s.reshape || laid;
        if (s.firstChord) {
          // A slur whose top lies at or below its first chord's top bends
          // below the chords, else above.
          if (signFromChord) s.sign = s.box.top >= box.top ? 1 : -1;
          s.box = box, s.firstChord = false;
        } else {
          StoUnionRect(s.box, s.box, box);
        }
      }
    } else if (StoTagIs(r, kTagSlur) && view.At(off, kCurveRecordSize)) {
      slurs.push_back({Get16(r, kCurveLinkId), off, -1, SlurSign(r), Rect16::FromRecord({r, kCurveRecordSize})});
    } else if (StoTagIs(r, kTagSlurEnd) && view.At(off, kCurveRecordSize)) {
      const int id = Get16(r, kCurveLinkId);
      auto open = std::find_if(slurs.begin(), slurs.end(), [&](const Slur& s) { return s.id == id && s.end < 0; });
      if (open != slurs.end()) open->end = off;
    }
  }
  for (const Slur& s : slurs)
    if (s.reshape && s.end >= 0 && ShapeSlur(s.start, s.end, &s.box, s.sign, nullptr, nullptr) < 0) return -1;
  return 0;
}

}  // namespace qv::notation
