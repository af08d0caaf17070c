/*
 * Routes a palette symbol to the inserter registered for its family and brings the score up to
 * date afterwards. NotaPaletteFamily reduces the id and the edit mode to one family, which indexes
 * a table shared by the whole program. ApplyToolAt looks the inserter up there and runs it;
 * ApplyToolAndInvalidate wraps that call with MIDI updates off, then mends beams, refreshes the
 * performance and works out the area to repaint. An inserter has to be registered before its
 * symbol is used, or the click counts as not handled.
 */
#include "notation/edit/palette_dispatch.h"

#include <array>

#include "notation/edit/note_playback.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/history.h"
#include "score/store/store_services.h"

namespace qv::notation {

namespace {

using namespace palette_list;
using PF = PaletteFamily;

// Being a function-local static, the table is built on first use, so a registration made during
// static initialisation of another source file still finds it ready.
std::array<PaletteInserter, static_cast<std::size_t>(PF::kCount)>& Inserters() {
  static std::array<PaletteInserter, static_cast<std::size_t>(PF::kCount)> table;
  return table;
}

// The range test comes before the narrowing cast; without it an id of 65537 would wrap to 1 and
// could match an unrelated symbol.
bool InCatalog(const CSymbolCatalog& catalog, int id) {
  return id > 0 && id <= 0xFFFF && catalog.FindById(static_cast<std::uint16_t>(id)) >= 0;
}

}  // namespace

// The mode tests come first, so in Delete Any or Properties the id has no say, not even 0 or an
// unknown one.
PaletteFamily NotaPaletteFamily(int id, std::uint32_t mode) {
  // The order decides the ids that two lists share: the bowings stand in the
  // articulation list before the technique marks, the hairpin words in the
  // line marks before the dynamics.
  if (mode & edit_mode::kDeleteAny) return PF::kDeleteAny;
  if (mode & edit_mode::kProperties) return PF::kProperties;
  if ((mode & edit_mode::kShiftChange) || id == palette::kCluster) return PF::kCluster;
  if (NotaIndexInList(id, kClefs) >= 0) return PF::kClef;
  if (NotaIndexInList(id, kBarlines) >= 0) return PF::kBarline;
  if (NotaIndexInList(id, kEndings) >= 0) return PF::kEnding;
  if (InCatalog(RepeatWordCatalog(), id)) return PF::kRepeatWord;
  if (NotaIndexInList(id, kNotesAndRests) >= 0) return PF::kNoteOrRest;
  if (NotaIndexInList(id, kTimeSignatures) >= 0) return PF::kTimeSignature;
  if (NotaIndexInList(id, kKeySignatures) >= 0) return PF::kKeySignature;
  if (NotaIndexInList(id, kArticulations) >= 0) return PF::kArticulation;
  if (NotaIndexInList(id, kAccidentals) >= 0) return PF::kAccidental;
  if (NotaIndexInList(id, kTies) >= 0) return PF::kTie;
  if (NotaIndexInList(id, kTempoWords) >= 0) return PF::kTempoWord;
  if (NotaIndexInList(id, kTuplets) >= 0) return PF::kTuplet;
  if (NotaIndexInList(id, kHairpins) >= 0) return PF::kHairpin;
  switch (id) {
    case palette::kSlur:
      return PF::kSlur;
    case palette::kArpeggio:
      return PF::kArpeggio;
    case palette::kGlissando:
      return PF::kGlissando;
    case palette::kTrill:
      return PF::kTrill;
    case palette::kText:
      return PF::kText;
    case palette::kLyric:
      return PF::kLyric;
    case palette::kPedalLineA:
    case palette::kPedalLineB:
      return PF::kPedalLine;
    default:
      break;
  }
  if (InCatalog(TechniqueMarkCatalog(), id)) return PF::kTechniqueMark;
  if (InCatalog(LineMarkCatalog(), id)) return PF::kLineMark;
  if (InCatalog(DynamicMarkCatalog(), id)) return PF::kDynamic;
  if (id == palette::kMetronomeMark) return PF::kMetronomeMark;
  // Id 0 is a request of its own, not a missing symbol, and so gets an inserter instead of kNone.
  if (id == 0) return PF::kRelayout;
  return PF::kNone;
}

// A family outside the table, kNone included, installs nothing and gives back an empty function,
// which keeps slot 0 empty.
PaletteInserter NotaRegisterPaletteInserter(PaletteFamily family, PaletteInserter inserter) {
  const auto i = static_cast<std::size_t>(family);
  if (family <= PF::kNone || family >= PF::kCount) return {};
  PaletteInserter previous = std::move(Inserters()[i]);
  Inserters()[i] = std::move(inserter);
  return previous;
}

bool NotaHasPaletteInserter(PaletteFamily family) {
  if (family <= PF::kNone || family >= PF::kCount) return false;
  return static_cast<bool>(Inserters()[static_cast<std::size_t>(family)]);
}

// Activation and BeginMidiEdit come before the lookup, so they also happen for an id that ends as
// kToolNotHandled.
int CScoreEditor::ApplyToolAt(int id, Rect* rect, const ScaleFactor* mapping, bool rightButton) {
  Activate();
  if (PerformanceLink* link = StoPerformanceLink()) link->BeginMidiEdit(GetHeaderBuffer(), GetStore());
  const PaletteFamily family = NotaPaletteFamily(id, NotaPalettes().Mode());
  if (family == PF::kNone) return kToolNotHandled;
  // This is a reference into the table, not a copy, so an inserter must not replace its own
  // family's entry while it runs.
  const PaletteInserter& inserter = Inserters()[static_cast<std::size_t>(family)];
  if (!inserter) return kToolNotHandled;
  const bool textual = family == PF::kText || family == PF::kLyric;
  return inserter(*this, PaletteAction{id, rect, textual ? mapping : nullptr, rightButton});
}

// `rect` carries the click in and the repaint area out. The result is 1 when `rect` was rewritten
// and 0 when it was left alone; `toolResult` receives the inserter's own result in both cases.
int CScoreEditor::ApplyToolAndInvalidate(int id, Rect* rect, const ScaleFactor* mapping, int* toolResult,
                                         bool rightButton) {
  if (NotePlayback* playback = NotaNotePlayback()) playback->SetMidiUpdateEnabled(false);
  const int result = ApplyToolAt(id, rect, mapping, rightButton);
  if (toolResult) *toolResult = result;
  ScoreStore* store = GetStore();
  // This switches MIDI updates back on, so no early return may be put between the switch-off above
  // and this call. It runs even when the tool did nothing.
  NotaFollowUpStaffEdit(store, true);
  RepairOrphanBeams();
  if (PerformanceLink* link = StoPerformanceLink(); link && store)
    link->UpdateMidiForStaff(store, GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0), GetStaffIndex(0));
  if (result != kToolNothing && result != kToolNotHandled) m_rememberedPosition = GetPackedPosition(0);
  if (!(NotaPalettes().Mode() & edit_mode::kDeleteAny)) StoSetHistoryRecording(GetHeaderBuffer(), 1);
  // Only results 1 to 4 name an area. The test stands after the follow-up work so that a null
  // `rect` skips just the repaint.
  if (result < kToolChord || result > kToolWholeView || rect == nullptr) return 0;

  StaffMetrics metrics;
  LoadStaffMetrics(0, nullptr, metrics);
  const auto grow = [](Rect r, int by) { return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; };
  Rect out{};
  int kind = result;
  // A chord repaint needs a current record; without one (offset 0 or below) it widens to the
  // staff, which the next block then handles.
  if (kind == kToolChord) {
    const int offset = store ? StoGetCurrentRecordOffset(store, 0) : -1;
    if (offset > 0) out = grow(GetRecordDeviceRect(0, offset, metrics), metrics.pageSpacing);
    else kind = kToolStaff;
  }
  // kToolWholeView takes neither branch: `rect` becomes all zeros and 1 is returned, so the caller
  // has to tell this case by `toolResult`.
  if (kind == kToolStaff || kind == kToolSystem) {
    Rect r{};
    if (kind == kToolStaff) GetStaffRect(0, &r);
    else GetSystemRect(0, &r);
    // The margin goes on all four sides: with a pageHeight of 40, a span from 100 to 200 becomes
    // 20 to 280.
    out = grow(r, 2 * metrics.pageHeight);
  }
  *rect = out;
  return 1;
}

}  // namespace qv::notation
