// Dots, articulations, ornaments, fermatas, bowings and tremolo strokes from
// the palette: marks kept in the stem record of the clicked chord.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "notation/clef_tables.h"
#include "notation/record_fields.h"
#include "notation/score_editor.h"
#include "notation/staff_access.h"
#include "score/objects/voice_handles.h"

namespace qv::notation {
namespace {

// Turns a palette click into a change of a few bits in the record of the chord stem under the
// pointer. The palette id picks a kind and a count, the kind picks a bit field, and the edit mode
// decides whether that field is cleared, grown or set. The stem is then compared with a copy taken
// before the write, and only a real difference leads to a new chord layout and a changed result.
constexpr int kEditMarks = 512;
constexpr int kArticNothing = 0, kArticChanged = 2;
constexpr std::uint8_t kAbove = 2, kBelow = 3;
constexpr std::uint8_t kMultiMeasureRest = 0x80;

enum MarkKind : int {
  kTenuto = 1,
  kStaccato,
  kAccent,
  kSoftAccent,
  kMordent,
  kInvertedMordent,
  kTremolo,
  kDots,
  kFermata,
  kTurn,
  kDownBow,
  kUpBow
};

struct PaletteMark {
  int id;
  int kind;
  int count;
};
constexpr std::array<PaletteMark, 16> kPaletteMarks{{{16434, kStaccato, 0},
                                                     {16435, kTenuto, 0},
                                                     {16437, kAccent, 0},
                                                     {16438, kSoftAccent, 0},
                                                     {16441, kMordent, 0},
                                                     {16442, kInvertedMordent, 0},
                                                     {16443, kTremolo, 1},
                                                     {16444, kTremolo, 2},
                                                     {16445, kTremolo, 3},
                                                     {16446, kTremolo, 4},
                                                     {16432, kDots, 1},
                                                     {16433, kDots, 2},
                                                     {16439, kFermata, 0},
                                                     {16548, kTurn, 0},
                                                     {16549, kDownBow, 0},
                                                     {16550, kUpBow, 0}}};

// Where a kind lives in the stem record: byte, shift and width of its field.
struct MarkField {
  std::size_t byte;
  int shift;
  std::uint8_t mask;  // unshifted
};
// Marks with a side use two bits: 0 for none, 2 above, 3 below. Four of them fill byte 21
// completely, so it has no room for another. The bow shifts are derived from their bit constants,
// which works only while each constant has a single bit set.
MarkField FieldOf(int kind) {
  switch (kind) {
    case kTenuto:
      return {21, 4, 3};
    case kStaccato:
      return {21, 6, 3};
    case kAccent:
      return {21, 2, 3};
    case kSoftAccent:
      return {21, 0, 3};
    case kMordent:
      return {22, 6, 3};
    case kInvertedMordent:
      return {23, 6, 3};
    case kTurn:
      return {24, 6, 3};
    case kFermata:
      return {25, 0, 3};
    case kUpBow:
      return {field::kStemFermata, std::countr_zero(field::kStemUpBow), 1};
    case kDownBow:
      return {field::kStemFermata, std::countr_zero(field::kStemDownBow), 1};
    case kTremolo:
      return {26, 0, 0x0F};
    default:
      return {field::kStemDots, 0, 0x0F};
  }
}

// Marks cleared by Change: bytes 21 to 25 whole, the stroke count of 26.
constexpr std::size_t kFirstMarkByte = 21, kLastWholeMarkByte = 25, kStrokeByte = 26;
constexpr std::uint8_t kStrokeKeep = 0xC0;
constexpr int kMaxDotsToGrow = 6;

// The dot count after a Dot (count 1) or Double Dot (count 2) click.
int GrownDots(int dots, int count) {
  // Counts of 6 and more stay as they are. Below that, a single dot adds one and a double dot
  // doubles with a floor of 2: 0 and 1 both become 2, 3 becomes 6, and 5 becomes 10, which still
  // fits the four-bit field.
  if (dots >= kMaxDotsToGrow) return dots;
  const int grown = count == 1 ? dots + 1 : std::max(2, 2 * dots);
  return std::min(grown, 0x0F);
}

void SetField(std::uint8_t* stem, const MarkField& f, int value) {
  // Neighbouring fields in the byte survive. With byte 21 at 0x20 (tenuto above), staccato below
  // clears 0xC0 and then sets it, giving 0xE0.
  stem[f.byte] = static_cast<std::uint8_t>((stem[f.byte] & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift));
}

}  // namespace

// Remembers the last voice or grace record that starts before the stem, then confirms through
// StemsOf that the stem really belongs to it. Position alone is not enough, so a stem the voice
// does not list gives -1.
int NotaVoiceOfStem(const StaffRecordView& view, int stem) {
  int voice = -1;
  for (int off = 0; off >= 0 && off < stem; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn))) voice = off;
  }
  if (voice < 0) return -1;
  const std::vector<int> stems = view.StemsOf(voice);
  return std::find(stems.begin(), stems.end(), stem) != stems.end() ? voice : -1;
}

int CScoreEditor::InsertArticulation(int paletteId, Point pagePoint) {
  Activate();
  const auto found =
      std::find_if(kPaletteMarks.begin(), kPaletteMarks.end(), [&](const PaletteMark& p) { return p.id == paletteId; });
  // An id missing from the table acts as the first entry, staccato.
  const PaletteMark mark = found != kPaletteMarks.end() ? *found : kPaletteMarks.front();
  const std::uint32_t mode = Settings().editMode;
  if (!(mode & (kModeInsert | kModeChange | kModeDeleteGroup))) return kArticNothing;
  ScoreStore* store = GetStore();
  CStemHandle stems(this, 0, 0);
  const int stemOffset = stems.FindAt(pagePoint.x, pagePoint.y);
  const StaffRecordView view(store, 0);
  std::uint8_t* stem = stemOffset >= 0 ? view.At(stemOffset, field::kStemSize) : nullptr;
  Rect staff;
  // The refusals all come before BeginEdit, so no return can leave an edit open.
  if (!stem || !GetStaffRect(0, &staff) || (stem[field::kStemValue] & kMultiMeasureRest)) return kArticNothing;

  const Rect16 box = Rect16::FromRecord({stem, stem[4]});
  // The click is made relative to the staff top before it meets the middle of the stem's box. For
  // a box from 20 to 60, a click at 41 is below, while 40, the exact middle, counts as above.
  const std::uint8_t side = pagePoint.y - staff.top > (box.top + box.bottom) / 2 ? kBelow : kAbove;
  const MarkField f = FieldOf(mark.kind);
  std::array<std::uint8_t, field::kStemSize> before{};
  std::memcpy(before.data(), stem, before.size());

  BeginEdit(kEditMarks);
  if (mode & kModeDeleteGroup) {
    SetField(stem, f, 0);
  } else if (mark.kind == kDots) {
    // Dots grow from the stored count in both Insert and Change, and this branch leaves the other
    // marks alone even in Change.
    SetField(stem, f, GrownDots(stem[f.byte] & f.mask, mark.count));
  } else {
    if (mode & kModeChange) {
      // Change replaces, so the old marks must go before the new one is written.
      for (std::size_t b = kFirstMarkByte; b <= kLastWholeMarkByte; ++b) stem[b] = 0;
      stem[kStrokeByte] &= kStrokeKeep;
    }
    const int value = mark.kind == kTremolo ? mark.count : (f.mask == 1 ? 1 : side);
    SetField(stem, f, value);
  }
  const bool changed = std::memcmp(before.data(), stem, before.size()) != 0;
  // Layout runs only when an owning voice is found, but the edit counts as changed either way.
  if (changed)
    if (const int voice = NotaVoiceOfStem(view, stemOffset); voice >= 0) LayoutChord(voice, 1, 0);
  EndEdit(changed);
  return changed ? kArticChanged : kArticNothing;
}

}  // namespace qv::notation
