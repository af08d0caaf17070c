/*
 * Gives the palettes' buttons one dense run of numbers, so a button's state can sit in an array at
 * id minus kFirstId and many kinds of symbol can be told by a range test. Kinds whose ids are
 * scattered, such as clefs and tuplets, are gathered in lists, where NotaIndexInList turns an id
 * into its position. The edit modes are bits of a separate word.
 */
#pragma once

// Palette command ids (16400-16572), the edit-mode bits of the palettes and
// the id lists the insertion dispatcher and the pick-up search. Lists are
// zero-terminated so they can be scanned without a length.

#include <array>
#include <cstdint>

namespace qv::notation {

namespace palette {
inline constexpr int kFirstId = 16400, kLastId = 16572, kIdCount = kLastId - kFirstId + 1;
inline constexpr int kFirstPalette = 16384, kPaletteCount = 11;

// Notes, rests and their modifiers.
inline constexpr int kNoteBreve = 16400, kNoteQuarter = 16403, kNoteEighth = 16404, kNote32nd = 16406,
                     kNote128th = 16408, kCluster = 16409;
// UpdateDependentButtons runs from kRightBeam to kGraceNote in one loop, so these four must stay
// consecutive and in this order.
inline constexpr int kRightBeam = 16410, kMiddleBeam = 16411, kLeftBeam = 16412, kGraceNote = 16413;
inline constexpr int kTie = 16414, kMultipleTie = 16415;
inline constexpr int kSharp = 16416, kDoubleSharp = 16417, kFlat = 16418, kDoubleFlat = 16419, kNatural = 16420,
                     kParenthesis = 16421;
inline constexpr int kRestBreve = 16422, kRest128th = 16430, kMultiMeasureRest = 16431;
// Adding 22 takes a note to the same place in the run of rests, 16403 to 16425, which holds only
// while both runs keep the same order of values.
inline constexpr int kRestOffset = kRestBreve - kNoteBreve;
inline constexpr int kDot = 16432, kDoubleDot = 16433;
inline constexpr int kStaccato = 16434, kTenuto = 16435, kSlur = 16436, kAccent = 16437, kSoftAccent = 16438,
                     kFermata = 16439, kTrill = 16440, kMordent = 16441, kInvertedMordent = 16442;
// The percussion clef lies far outside the run of the other clefs, so a range test would miss it;
// kClefs includes it.
inline constexpr int kClefTreble = 16447, kClefTenor = 16451, kClefPercussion = 16553;
inline constexpr int kBarlineSingle = 16456, kEndingFirst = 16468, kEndingSecond = 16469;
inline constexpr int kTimeFree = 16497;
inline constexpr int kKeyFirst = 16482, kKeySharpsFirst = 16483, kKeyFlatsFirst = 16490;
inline constexpr int kTuplet2in3 = 16498, kTriplet = 16499, kTuplet4in3 = 16500, kTuplet5in4 = 16501,
                     kTuplet6in4 = 16502, kCustomTuplet = 16503, kTuplet7in2 = 16561;
inline constexpr int kHairpinCresc = 16504, kHairpinDim = 16505;
inline constexpr int kTempoWordFirst = 16518, kMetronomeMark = 16528;
inline constexpr int kText = 16529, kLyric = 16530, kGuitarChord = 16531;
inline constexpr int kPedalLineA = 16534, kPedalLineB = 16535;
inline constexpr int kRehearsalFirst = 16536, kRehearsalLast = 16545;
inline constexpr int kTurn = 16548;
inline constexpr int kArpeggio = 16556, kGlissando = 16557;
// Ten ids that stand 26 above the first rehearsal set, one for one; CurrentSymbol folds 16565 back
// to 16539.
inline constexpr int kAltRehearsalFirst = 16562, kAltRehearsalLast = 16571;
inline constexpr int kReserved = 16572;
}  // namespace palette

// The edit-mode word of the palettes: every mode command writes the mode bits
// under kModeMask, so the modes exclude one another.
namespace edit_mode {
inline constexpr std::uint32_t kStemModifiers = 0x3, kStemModifier = 0x2, kArrowCursor = 0x4, kShiftChange = 0x8,
                               kInsert = 0x10, kChange = 0x20, kDeleteGroup = 0x40, kDeleteAny = 0x80, kSelect = 0x100,
                               kSelectRight = 0x200, kVoiceLine = 0x400, kZoom = 0x800, kPasteAt = 0x1000,
                               kPasteReplace = 0x2000, kRestoring = 0x4000, kEditShape = 0x8000,
                               kHiddenSymbols = 0x10000, kOpenAtStartup = 0x20000, kProperties = 0x100000,
                               kHand = 0x200000;
// Leaves out the stem modifier bits, kArrowCursor, kRestoring, kHiddenSymbols and kOpenAtStartup,
// so these survive a change of mode. A new exclusive mode has to be added here too.
inline constexpr std::uint32_t kModeMask = 0x30BFF8;
}  // namespace edit_mode

// First index of `id` in a zero-terminated list, -1 when absent.
template <std::size_t N>
constexpr int NotaIndexInList(int id, const std::array<std::uint16_t, N>& list) {
  // The bound on N stops the scan even in a list without its zero. Looking for 0 gives -1, and a
  // repeated id gives its first place.
  for (std::size_t i = 0; i < N && list[i] != 0; ++i)
    if (list[i] == id) return static_cast<int>(i);
  return -1;
}

namespace palette_list {
inline constexpr std::array<std::uint16_t, 11> kClefs{16447, 16448, 16454, 16455, 16450, 16449,
                                                      16451, 16452, 16453, 16553, 0};
// Places 6 to 16 repeat the single barline, so a search for 16456 still gives 0 and those places
// are reached only by index.
inline constexpr std::array<std::uint16_t, 18> kBarlines{16456, 16457, 16458, 16459, 16460, 16461, 16456, 16456, 16456,
                                                         16456, 16456, 16456, 16456, 16456, 16456, 16456, 16456, 0};
inline constexpr std::array<std::uint16_t, 3> kEndings{16468, 16469, 0};
// Notes fill places 0 to 8 and rests 9 to 17, so a value's rest stands nine places after its note;
// the cluster tool is not in the list.
inline constexpr std::array<std::uint16_t, 20> kNotesAndRests{16400, 16401, 16402, 16403, 16404, 16405, 16406,
                                                              16407, 16408, 16422, 16423, 16424, 16425, 16426,
                                                              16427, 16428, 16429, 16430, 16431, 0};
inline constexpr std::array<std::uint16_t, 10> kTimeSignatures{16474, 16475, 16476, 16477, 16478,
                                                               16479, 16480, 16481, 16497, 0};
inline constexpr std::array<std::uint16_t, 16> kKeySignatures{16482, 16483, 16484, 16485, 16486, 16487, 16488, 16489,
                                                              16490, 16491, 16492, 16493, 16494, 16495, 16496, 0};
// Slur and trill are absent although their ids fall among these; they are in kTrackDrag and
// kTrackPoint.
inline constexpr std::array<std::uint16_t, 17> kArticulations{
    16434, 16435, 16437, 16438, 16441, 16442, 16443, 16444, 16445, 16446, 16432, 16433, 16439, 16548, 16549, 16550, 0};
inline constexpr std::array<std::uint16_t, 6> kAccidentals{16416, 16417, 16418, 16419, 16420, 0};
inline constexpr std::array<std::uint16_t, 3> kTies{16414, 16415, 0};
inline constexpr std::array<std::uint16_t, 9> kTempoWords{16518, 16519, 16520, 16521, 16522, 16523, 16524, 16525, 0};
inline constexpr std::array<std::uint16_t, 8> kTuplets{16498, 16499, 16500, 16501, 16502, 16561, 16503, 0};
inline constexpr std::array<std::uint16_t, 3> kHairpins{16504, 16505, 0};
// Tracking styles: trill and line pedals; tuplets, slur, arpeggio, hairpins.
inline constexpr std::array<std::uint16_t, 4> kTrackPoint{16440, 16534, 16535, 0};
inline constexpr std::array<std::uint16_t, 12> kTrackDrag{16498, 16499, 16500, 16501, 16502, 16561,
                                                          16503, 16436, 16556, 16504, 16505, 0};
}  // namespace palette_list

}  // namespace qv::notation
