// The accidental of a trill or of a stem's mordent or turn: what an
// accidental click gives when no note head is at the point.

#include <array>
#include <cstdlib>
#include <limits>

#include "notation/edit/note_playback.h"
#include "notation/edit/note_request.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"

namespace qv::notation {

namespace {

struct AccidentalBits {
  int code;
  std::uint8_t bits;
};
// Only the plain sharp, flat and natural have a place on an ornament.
constexpr std::array<AccidentalBits, 3> kTrillBits{{{0x80, 2}, {0x20, 4}, {0x08, 6}}};
// The two tables differ only in the natural: a trill keeps its accidental in bits 0-2 (natural 6),
// an ornament in bits 1-3 (natural 8), so they can't be swapped.
constexpr std::array<AccidentalBits, 3> kOrnamentBits{{{0x80, 2}, {0x20, 4}, {0x08, 8}}};
constexpr std::uint8_t kTrillAccidentalMask = 0x07, kTrillNoAccidental = 1;
constexpr std::uint8_t kOrnamentAccidentalMask = 0x0e;

std::uint8_t BitsOf(const std::array<AccidentalBits, 3>& table, int code, std::uint8_t none) {
  for (const AccidentalBits& b : table)
    if (b.code == code) return b.bits;
  return none;
}

}  // namespace

// Bits outside 1-3 survive: 0x03 with the flat code 0x20 is masked to 0x01 and becomes 0x05.
std::uint8_t NotaSetOrnamentAccidentalBits(std::uint8_t byte, std::uint32_t mode, int code) {
  byte &= static_cast<std::uint8_t>(~kOrnamentAccidentalMask);
  if (!(mode & edit_mode::kDeleteGroup)) byte |= BitsOf(kOrnamentBits, code, 0);
  return byte;
}

// Writes the accidental to both records of the trill at the click and returns their offsets
// packed, the end's above the low 16 bits and the start's in them. Both records are found before
// either is written, so -1 means no record was changed.
std::int32_t CScoreEditor::SetTrillAccidental(std::uint32_t mode, int code, Point pagePoint) {
  ScoreStore* store = GetStore();
  CObjectHandle trills(this, 0, 0);
  const Point16 at = trills.ToStaffPoint(pagePoint.x, pagePoint.y);
  const int start = trills.FindAt(at.x, at.y, kTagTril);
  const StaffRecordView view(store, 0);
  std::uint8_t* trill = start >= 0 ? view.At(start, pair_field::kSize) : nullptr;
  if (!trill) return -1;
  const int id = Get16(trill, pair_field::kId);
  CObjectHandle ends(this, 0, 0);
  std::uint8_t* end = nullptr;
  // The shared id pairs an end with its start. Testing `end` first stops the search on the hit,
  // which leaves `ends` on that record for the GetOffset in the return value.
  while (!end && ends.FindNextMatch(kTagTrilEnd)) {
    std::uint8_t* r = view.At(ends.GetOffset(), pair_field::kSize);
    if (r && Get16(r, pair_field::kId) == id) end = r;
  }
  if (!end) return -1;
  const std::uint8_t bits =
      (mode & edit_mode::kDeleteGroup) ? kTrillNoAccidental : BitsOf(kTrillBits, code, kTrillNoAccidental);
  trill[pair_field::kSubtype] = static_cast<std::uint8_t>((trill[pair_field::kSubtype] & ~kTrillAccidentalMask) | bits);
  end[pair_field::kSubtype] = trill[pair_field::kSubtype];
  if (NotePlayback* playback = NotaNotePlayback()) playback->UpdateMidiForNote(store, 0);
  return (ends.GetOffset() << 16) | start;
}

// Finds the voice record at the click, then the stem in it whose box has its vertical middle
// nearest the click, and returns that stem's offset, or -1 when there is none. An empty ornament
// slot is skipped, so a click never adds an ornament.
int CScoreEditor::SetOrnamentAccidental(std::uint32_t mode, int code, Point pagePoint) {
  const StaffRecordView view(GetStore(), 0);
  CVrteHandle voices(this, 0, 0);
  const Point16 at = voices.ToStaffPoint(pagePoint.x, pagePoint.y);
  const int voice = voices.FindAt(at.x, at.y);
  if (voice < 0 || !voices.GetVrteOrGrcnRecord()) return -1;
  int nearest = -1, distance = std::numeric_limits<int>::max();
  for (int stem : view.StemsOf(voice)) {
    const std::uint8_t* s = view.At(stem, stem_field::kSize);
    if (!s || (s[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0) continue;
    const Rect16 box = Rect16::FromRecord(RecordSpan(s));
    // A box from 10 to 40 has its middle at 25, so a click at 30 is 5 away; on a tie the earlier
    // stem stays.
    if (const int d = std::abs(at.y - (box.top + box.bottom) / 2); d < distance) nearest = stem, distance = d;
  }
  std::uint8_t* s = nearest >= 0 ? view.At(nearest, stem_field::kSize) : nullptr;
  if (!s) return -1;
  // A turn takes the accidental before a mordent.
  for (std::size_t slot : {stem_field::kTurn, stem_field::kMordent, stem_field::kInvertedMordent})
    if (s[slot]) {
      s[slot] = NotaSetOrnamentAccidentalBits(s[slot], mode, code);
      break;
    }
  return nearest;
}

}  // namespace qv::notation
