// Dots, articulations, ornaments, fermatas, bowings and tremolo strokes from
// the palette: marks kept in the stem record of the clicked chord.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "notation/edit/articulation_selection.h"
#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/staff_access.h"
#include "notation/metrics/staff_metrics.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/spanning.h"

namespace qv::notation {
namespace {

// Sets and clears marks held as small bit fields in stem records, for one clicked chord or for the
// selected chords of a page. A palette id leads through kPaletteMarks to a kind, FieldOf gives
// that kind's place, and SetField writes it; the stem is compared with a copy so that EndEdit
// learns whether anything changed. Trills and slurs are records of their own, so adding or
// deleting one can move the others, and the code scans the staff again after each. Chords are laid
// out only after their stem bytes are written.
constexpr int kArticNothing = 0, kArticChanged = 2;
// Values of a two-bit mark field, where 0 means no mark.
constexpr std::uint8_t kAbove = 2, kBelow = 3;

// These numbers only select a field or a playback byte; they are not written into the stem.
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

// The count holds dots or tremolo strokes. It is 0 where the value written is a side or a single
// bit.
struct PaletteMark {
  int id;
  int kind;
  int count;
};
// InsertArticulation falls back on the first entry for an id it does not find, so moving that
// entry changes the fallback.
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
// Four articulations share one byte, two bits each: soft accent in bits 0-1, accent in 2-3, tenuto
// in 4-5 and staccato in 6-7. Kinds not listed, which here means the dots, get the default.
MarkField FieldOf(int kind) {
  switch (kind) {
    case kTenuto:
      return {stem_field::kArticulations, 4, 3};
    case kStaccato:
      return {stem_field::kArticulations, 6, 3};
    case kAccent:
      return {stem_field::kArticulations, 2, 3};
    case kSoftAccent:
      return {stem_field::kArticulations, 0, 3};
    case kMordent:
      return {stem_field::kMordent, 6, 3};
    case kInvertedMordent:
      return {stem_field::kInvertedMordent, 6, 3};
    case kTurn:
      return {stem_field::kTurn, 6, 3};
    case kFermata:
      return {stem_field::kFermata, 0, 3};
    case kUpBow:
      // A bowing is a single bit, placed by counting the zeros below its mask. The mask of 1 also
      // tells InsertArticulation to write 1 instead of a side.
      return {field::kStemFermata, std::countr_zero(field::kStemUpBow), 1};
    case kDownBow:
      return {field::kStemFermata, std::countr_zero(field::kStemDownBow), 1};
    case kTremolo:
      return {stem_field::kTremolo, 0, 0x0F};
    default:
      return {field::kStemDots, 0, 0x0F};
  }
}

// Both bowings as one two-bit field: down (bit 7) or up (bit 6).
constexpr MarkField kBowings{field::kStemFermata, std::countr_zero(field::kStemUpBow), 3};
// Written through kBowings, either value sets its own bit and clears the other one.
constexpr int kBowDown = 2, kBowUp = 1;

// Marks cleared by Change: the mark bytes whole, the stroke count of the
// tremolo byte.
constexpr std::size_t kFirstMarkByte = stem_field::kMarksFirst, kLastWholeMarkByte = stem_field::kMarksLast,
                      kStrokeByte = stem_field::kTremolo;
// The two upper bits of the tremolo byte are not part of the stroke count and survive a Change.
constexpr std::uint8_t kStrokeKeep = 0xC0;
constexpr int kMaxDotsToGrow = 6;

// The dot count after a Dot (count 1) or Double Dot (count 2) click: the
// count rises by the click's, except that one dot becomes the click's count.
int GrownDots(int dots, int count) {
  // One dot becomes two with either click, two dots and a double click give four, and five with a
  // double click give seven. From six on the count no longer grows.
  if (dots >= kMaxDotsToGrow) return dots;
  const int grown = count != 1 && dots == 1 ? count : dots + count;
  return std::min(grown, 0x0F);
}

// The stem byte holding the playback value of the mark, 0 for none, and
// the value from the document settings.
std::size_t PlaybackByteOf(int kind) {
  // Both accents share one playback byte. The result 0 means the kind has none, so callers test
  // for it before they use the offset.
  switch (kind) {
    case kStaccato:
      return stem_field::kPlayStaccato;
    case kTenuto:
      return stem_field::kPlayTenuto;
    case kFermata:
      return stem_field::kPlayFermata;
    case kAccent:
    case kSoftAccent:
      return stem_field::kPlayAccent;
    default:
      return 0;
  }
}
std::uint8_t PlaybackValueOf(const NotationSettings& s, std::size_t byte) {
  // The settings array starts at kPlayFirst, so the byte must come from PlaybackByteOf and must
  // not be 0.
  return s.articulationPlayback[byte - stem_field::kPlayFirst];
}

void SetField(std::uint8_t* stem, const MarkField& f, int value) {
  // Clears the field before writing and masks the value, so neighbouring marks stay. A byte of
  // 0x20 (tenuto above) with staccato below, 3 shifted by 6, becomes 0xE0.
  stem[f.byte] = static_cast<std::uint8_t>((stem[f.byte] & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift));
}

}  // namespace

// Takes the last chord or grace chord record before the stem, then checks that the stem really
// belongs to it; -1 if there is none or it does not.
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

// Applies one palette mark to the stem under the point. Insert adds, Change replaces the other
// marks, and Delete by Group clears the field; a click that leaves the bytes as they were counts
// as nothing done.
int CScoreEditor::InsertArticulation(int paletteId, Point pagePoint) {
  Activate();
  const auto found =
      std::find_if(kPaletteMarks.begin(), kPaletteMarks.end(), [&](const PaletteMark& p) { return p.id == paletteId; });
  const PaletteMark mark = found != kPaletteMarks.end() ? *found : kPaletteMarks.front();
  const std::uint32_t mode = Settings().editMode;
  if (!(mode & (kModeInsert | kModeChange | kModeDeleteGroup))) return kArticNothing;
  ScoreStore* store = GetStore();
  CStemHandle stems(this, 0, 0);
  const int stemOffset = stems.FindAt(pagePoint.x, pagePoint.y);
  const StaffRecordView view(store, 0);
  std::uint8_t* stem = stemOffset >= 0 ? view.At(stemOffset, field::kStemSize) : nullptr;
  Rect staff;
  if (!stem || !GetStaffRect(0, &staff) || StemView(stem).IsMultiRest()) return kArticNothing;

  const Rect16 box = Rect16::FromRecord(RecordSpan(stem));
  // The click is brought into staff coordinates and compared with the middle of the stem box. With
  // the staff top at 200 and a box from 10 to 50, a click at 231 is below, and one at 230 still
  // counts as above.
  const std::uint8_t side = pagePoint.y - staff.top > (box.top + box.bottom) / 2 ? kBelow : kAbove;
  const MarkField f = FieldOf(mark.kind);
  std::array<std::uint8_t, field::kStemSize> before{};
  std::memcpy(before.data(), stem, before.size());

  BeginEdit(kEditStaff);
  if (mode & kModeDeleteGroup) {
    // The whole field goes, whatever count the palette entry has: either dot entry removes all
    // dots.
    SetField(stem, f, 0);
  } else if (mark.kind == kDots) {
    // Dots grow in Insert and Change alike, and Change clears no other marks here.
    SetField(stem, f, GrownDots(stem[f.byte] & f.mask, mark.count));
  } else {
    if (mode & kModeChange) {
      // Change empties the mark bytes before the new mark is set, so the chord ends up with that
      // mark in place of the old ones.
      for (std::size_t b = kFirstMarkByte; b <= kLastWholeMarkByte; ++b) stem[b] = 0;
      stem[kStrokeByte] &= kStrokeKeep;
    }
    const int value = mark.kind == kTremolo ? mark.count : (f.mask == 1 ? 1 : side);
    SetField(stem, f, value);
    // An added mark is heard as the document's settings say.
    if (const std::size_t play = PlaybackByteOf(mark.kind); play != 0 && (mode & kModeInsert))
      stem[play] = PlaybackValueOf(Settings(), play);
  }
  // Compares the whole record, so setting a mark that is already there does not count as an edit.
  const bool changed = std::memcmp(before.data(), stem, before.size()) != 0;
  if (changed) {
    if (const int voice = NotaVoiceOfStem(view, stemOffset); voice >= 0) LayoutChord(voice, 1, 0);
    // Accents change what the velocity controllers show.
    NotifyControllerPosition(0, false);
  }
  EndEdit(changed);
  return changed ? kArticChanged : kArticNothing;
}

// ---- The selection ----

namespace {

constexpr int kTrillId = 16440, kLegatoId = 16436;
constexpr std::uint8_t kSelectedBlock = 0x80, kSelectedRecord = 0x01;
constexpr std::int16_t kByOffset = -1;
// Deletions of one staff before its walk gives up.
constexpr int kMaxDeletionsPerStaff = 512;
// Value codes without tremolo strokes: the 2/1 and 1/1 notes.
constexpr int kLongestValues = 2;
// A trill put over a selected chord: the palette's subtype.
constexpr int kPaletteTrill = 1;

// A null result means the mark cannot be put on a selection. Otherwise the pointer leads into the
// constant table and stays valid.
const PaletteMark* SelectionMark(int paletteId) {
  if (paletteId == 16432 || paletteId == 16433 || paletteId == 16548) return nullptr;  // dots and turns
  const auto found =
      std::find_if(kPaletteMarks.begin(), kPaletteMarks.end(), [&](const PaletteMark& p) { return p.id == paletteId; });
  return found != kPaletteMarks.end() ? &*found : nullptr;
}

// Every staff of cursor 0's page with the selection scope it lies in: the
// page or system selected as a whole takes in all its records.
template <class F>
void ForEachStaffOfPage(CScoreEditor& e, F visit) {
  // The visitor gets its staff through cursor 0, which this walk moves and puts back at the end.
  // If the position cannot be saved, nothing is visited.
  ScoreStore* store = e.GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, 0, saved)) return;
  if (e.CloseToLevel(0, kLevelPage)) {
    const std::uint8_t* page = store->cursors[0].pPage;
    const bool wholePage = page && (page[0] & kSelectedBlock);
    for (int y = 0, systems = e.GetSystemCount(0); y < systems; ++y) {
      // The staff loop of the round before left the cursor inside a system, so it goes back to the
      // page before the next one is sought.
      e.CloseToLevel(0, kLevelPage);
      if (!e.SeekSystem(0, y)) break;
      const std::uint8_t* system = store->cursors[0].pSystem;
      const bool whole = wholePage || (system && (system[0] & kSelectedBlock));
      for (int s = 0, staves = e.GetStaffCount(0); s < staves; ++s)
        if (e.SeekStaff(0, s)) visit(whole);
    }
  }
  StoRestoreCursorPosition(store, 0, saved);
}

bool TakesPart(bool whole, const std::uint8_t* r) { return whole || (r[record_field::kFlags] & kSelectedRecord); }

// The chord stems of cursor 0's staff that take part, with their voice
// records; grace chords only when marks come off.
std::vector<std::pair<int, int>> SelectedChordStems(CScoreEditor& e, bool whole, bool withGrace = false) {
  std::vector<std::pair<int, int>> out;
  const StaffRecordView view(e.GetStore(), 0);
  int voice = -1;
  bool grace = false;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) voice = off, grace = StoTagIs(r, kTagGrcn);
    // A barline ends the reach of the chord before it; stems are then passed over until another
    // chord record comes.
    if (StoTagIs(r, kTagBarl)) voice = -1;
    const std::uint8_t* stem = view.At(off, field::kStemSize);
    if (!stem || !StoTagIs(stem, kTagStem) || voice < 0 || (grace && !withGrace) || !TakesPart(whole, stem)) continue;
    // The upper bits of this byte hold the number of notes; a stem without notes takes no marks.
    if ((stem[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0) continue;
    out.emplace_back(voice, off);
  }
  return out;
}

// Puts a trill over every chord of cursor 0's staff that takes part, a
// line space above the staff or the voice, whichever is higher; true when
// one went in.
bool AddTrills(CScoreEditor& e, bool whole) {
  ScoreStore* store = e.GetStore();
  StaffMetrics m;
  Rect staff;
  if (!e.LoadStaffMetrics(0, nullptr, m) || !e.GetStaffRect(0, &staff)) return false;
  bool any = false;
  // Each insertion moves the records after it; the stems keep their order.
  const std::size_t count = SelectedChordStems(e, whole).size();
  for (std::size_t i = 0; i < count; ++i) {
    // Collected again in each round, with the stem picked by its place in the list, because
    // offsets from before an insertion may no longer fit.
    const std::vector<std::pair<int, int>> stems = SelectedChordStems(e, whole);
    if (i >= stems.size()) break;
    const StaffRecordView view(store, 0);
    const std::uint8_t* voice = view.At(stems[i].first);
    const std::uint8_t* stem = view.At(stems[i].second, field::kStemSize);
    if (!voice || !stem || !StoTagIs(voice, kTagVrte)) continue;
    const Rect16 stemBox = Rect16::FromRecord(RecordSpan(stem));
    const Rect16 voiceBox = Rect16::FromRecord(RecordSpan(voice));
    const int x = staff.left + (stemBox.left + stemBox.right) / 2;
    // With the staff top at 200 and a spacing of 8, a voice top of -20 gives min(192, 180) - 8 =
    // 172, and a voice top of 5 gives min(192, 205) - 8 = 184.
    const int y = std::min(staff.top - m.pageSpacing, staff.top + voiceBox.top) - m.pageSpacing;
    const Point16 at{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    // Both ends of the trill are put at the same point, over the middle of the stem box.
    const Point16 points[2] = {at, at};
    const int pair = StoInsertSpanningSymbol(store, points, kTypeTrill, kPaletteTrill, true, false, false);
    // The low 16 bits of the result are the offset of the start record. A fresh view is taken
    // because the insertion changed the staff.
    std::uint8_t* start = pair >= 0 ? StaffRecordView(store, 0).At(pair & 0xFFFF, pair_field::kSize) : nullptr;
    if (!start || !StoTagIs(start, kTagTril)) continue;
    const MutPairView trill(start);
    trill.SetXOffset(0);
    trill.SetPlayback(e.Settings().trillPlayback);
    e.LayoutTrillMark(pair);
    any = true;
  }
  return any;
}

// Deletes every trill (slur) of cursor 0's staff that takes part; true when
// one went.
bool DeleteSpanners(CScoreEditor& e, bool whole, RecordTag start, RecordTag end, int type) {
  // Deletes one symbol per round and searches again from the start of the staff. It is enough that
  // either end record is selected.
  bool any = false;
  for (int round = 0; round < kMaxDeletionsPerStaff; ++round) {
    const StaffRecordView view(e.GetStore(), 0);
    int found = -1;
    for (int off = 0; off >= 0 && found < 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      if (r && (StoTagIs(r, start) || StoTagIs(r, end)) && TakesPart(whole, r)) found = off;
    }
    if (found < 0) break;
    const Rect16 byOffset{kByOffset, kByOffset, kByOffset, static_cast<std::int16_t>(found)};
    // Stops on failure, since the next round would find the same record again.
    if (StoDeleteSpanningSymbol(e.GetStore(), byOffset, type) < 0) break;
    any = true;
  }
  return any;
}

void Relayout(CScoreEditor& e, const std::vector<int>& voices) {
  // Goes from the last chord to the first: if a layout changes the length of a chord, the offsets
  // still waiting lie before it and stay right. The list must therefore be in ascending order.
  for (auto v = voices.rbegin(); v != voices.rend(); ++v) e.LayoutChord(*v, 1, 0);
}

}  // namespace

bool NotaIsSelectionArticulation(int paletteId) {
  return SelectionMark(paletteId) != nullptr || paletteId == kTrillId || paletteId == kLegatoId;
}

// A stem counts as selected by its own flag or because its whole page or system is selected.
// Without a cursor at staff level the answer is false.
bool NotaIsSelectedStemAt(CScoreEditor& e, Point pagePoint) {
  ScoreStore* store = e.GetStore();
  const StoreCursor* c = e.GetCursor(0);
  if (!c || c->level < kLevelStaff) return false;
  CStemHandle stems(&e, 0, 0);
  const int off = stems.FindAt(pagePoint.x, pagePoint.y);
  const std::uint8_t* stem = off >= 0 ? StaffRecordView(store, 0).At(off, field::kStemSize) : nullptr;
  if (!stem) return false;
  return (stem[record_field::kFlags] & kSelectedRecord) || (c->pPage && (c->pPage[0] & kSelectedBlock)) ||
         (c->pSystem && (c->pSystem[0] & kSelectedBlock));
}

int NotaApplyArticulationToSelection(CScoreEditor& e, int paletteId, Point pagePoint) {
  e.Activate();
  const std::uint32_t mode = e.Settings().editMode;
  const bool remove = mode & kModeDeleteGroup;
  if (!(mode & (kModeInsert | kModeChange | kModeDeleteGroup))) return kArticNothing;
  const PaletteMark* mark = SelectionMark(paletteId);
  const bool spanner = paletteId == kTrillId || paletteId == kLegatoId;
  // Legato acts on the selection only in Delete by Group.
  const bool addTrill = paletteId == kTrillId && !remove;
  if (!mark && !(spanner && remove) && !addTrill) return kArticNothing;
  std::uint8_t side = kAbove;
  // The clicked stem sets one side for all the selected chords. It must be found even for tremolos
  // and bowings, which do not use the side.
  if (mark && !remove) {
    CStemHandle stems(&e, 0, 0);
    const int off = stems.FindAt(pagePoint.x, pagePoint.y);
    const std::uint8_t* stem = off >= 0 ? StaffRecordView(e.GetStore(), 0).At(off, field::kStemSize) : nullptr;
    Rect staff;
    if (!stem || !e.GetStaffRect(0, &staff)) return kArticNothing;
    const Rect16 box = Rect16::FromRecord(RecordSpan(stem));
    // A click exactly on the middle counts as below.
    side = pagePoint.y - staff.top >= (box.top + box.bottom) / 2 ? kBelow : kAbove;
  }
  bool changed = false;
  e.BeginEdit(kEditWholeStore);
  ForEachStaffOfPage(e, [&](bool whole) {
    if (addTrill) {
      // The call stands before the `||` so that it runs for each staff; the other way round, the
      // first change would stop the work on all later staves.
      changed = AddTrills(e, whole) || changed;
      return;
    }
    if (spanner) {
      changed = DeleteSpanners(e, whole, paletteId == kTrillId ? kTagTril : kTagSlur,
                               paletteId == kTrillId ? kTagTrilEnd : kTagSlurEnd,
                               paletteId == kTrillId ? kTypeTrill : kTypeSlur) ||
                changed;
      return;
    }
    const MarkField f = FieldOf(mark->kind);
    std::vector<int> voices;
    // Grace chords are included only when marks are removed, so they can lose a mark here but not
    // gain one.
    for (const auto& [voice, off] : SelectedChordStems(e, whole, remove)) {
      std::uint8_t* stem = StaffRecordView(e.GetStore(), 0).At(off, field::kStemSize);
      // Chords with these long values are passed over for tremolos, in removal as well as in
      // adding.
      if (mark->kind == kTremolo && (stem[field::kStemValue] & 0x0F) <= kLongestValues) continue;
      std::array<std::uint8_t, field::kStemSize> before{};
      std::memcpy(before.data(), stem, before.size());
      if (remove) SetField(stem, f, 0);
      // One bowing: the new one replaces the other, a chord already bowed
      // this way is left as it is.
      else if (mark->kind == kDownBow || mark->kind == kUpBow) {
        // With an up bow set the pair holds 1; a down bow finds its own bit clear and writes 2,
        // which drops the up bow.
        if (!(stem[f.byte] >> f.shift & f.mask)) SetField(stem, kBowings, mark->kind == kDownBow ? kBowDown : kBowUp);
      } else SetField(stem, f, mark->kind == kTremolo ? mark->count : side);
      if (const std::size_t play = PlaybackByteOf(mark->kind); play != 0 && !remove)
        stem[play] = PlaybackValueOf(e.Settings(), play);
      // Any byte that differs is an edit, the playback byte too.
      const bool stemChanged = std::memcmp(before.data(), stem, before.size()) != 0;
      // Stems of one chord follow each other in the list, so comparing with the last entry is
      // enough to keep each chord once.
      if (stemChanged && (voices.empty() || voices.back() != voice)) voices.push_back(voice);
    }
    // Layout waits until all stems are written, because the loop still uses offsets collected
    // before it.
    Relayout(e, voices);
    changed = changed || !voices.empty();
  });
  e.EndEdit(changed);
  // Reports a change even when no stem differed; only EndEdit gets the exact answer.
  return kArticChanged;
}

// Takes trills, slurs and stem marks off everything selected on the page, as one edit.
int NotaDeleteSelectedArticulations(CScoreEditor& e) {
  e.Activate();
  bool changed = false;
  e.BeginEdit(kEditWholeStore);
  ForEachStaffOfPage(e, [&](bool whole) {
    // Trills and slurs go first, as their deletion can move records; the stem offsets are
    // collected only afterwards.
    changed = DeleteSpanners(e, whole, kTagTril, kTagTrilEnd, kTypeTrill) || changed;
    changed = DeleteSpanners(e, whole, kTagSlur, kTagSlurEnd, kTypeSlur) || changed;
    std::vector<int> voices;
    for (const auto& [voice, off] : SelectedChordStems(e, whole, true)) {
      std::uint8_t* stem = StaffRecordView(e.GetStore(), 0).At(off, field::kStemSize);
      // Stems with neither marks nor strokes are left out, so they cause no layout and do not
      // count as a change.
      if (!NotaStemHasMarks({stem, field::kStemSize}) && !stem[kStrokeByte]) continue;
      // Clears up to and including the tremolo byte, with the two upper bits that Change keeps.
      std::fill(stem + kFirstMarkByte, stem + kStrokeByte + 1, std::uint8_t{0});
      if (voices.empty() || voices.back() != voice) voices.push_back(voice);
    }
    Relayout(e, voices);
    changed = changed || !voices.empty();
  });
  e.EndEdit(changed);
  return changed ? kArticChanged : kArticNothing;
}

}  // namespace qv::notation
