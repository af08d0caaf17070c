// Whole-score tools of the score document: keys, times and clefs made
// consistent, the drum set of the percussion clef, and beam groups formed
// again at barlines when the cross-measure beam setting changes.

#include <algorithm>
#include <utility>
#include <vector>

#include "notation/edit/note_playback.h"
#include "notation/edit/score_editor.h"
#include "score/performance/performance_tables.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/walkers.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"

namespace qv::scoredoc {

namespace {

// The in-place edit bracket that keeps the whole store for undo.
constexpr int kEdit = 0;
// Chords laid out again keep the stem directions they have.
constexpr int kKeepStemDirections = 4;

UnifyAsker& UnifyAskerSlot() {
  static UnifyAsker asker;
  return asker;
}
DrumSetAsker& DrumSetAskerSlot() {
  static DrumSetAsker asker;
  return asker;
}
std::span<std::uint8_t> g_drumSet;

// Cursor 0's place, put back after a walk over the score.
struct EditPlace {
  int section = -1, page = -1, system = -1, staff = -1;
  static EditPlace Of(ScoreStore* store) {
    EditPlace p;
    const int level = StoGetCursorLevel(store, kEdit);
    if (level >= kLevelSection) p.section = StoGetSectionIndex(store, kEdit);
    if (level >= kLevelPage) p.page = StoGetPageIndex(store, kEdit);
    if (level >= kLevelSystem) p.system = StoGetSystemIndex(store, kEdit);
    if (level >= kLevelStaff) p.staff = StoGetStaffIndex(store, kEdit);
    return p;
  }
  void Restore(ScoreStore* store) const {
    StoResetCursor(store, kEdit);
    if (section >= 0 && StoSeekSection(store, kEdit, section) && page >= 0 && StoSeekPage(store, kEdit, page) &&
        system >= 0 && StoSeekSystem(store, kEdit, system) && staff >= 0)
      StoSeekStaff(store, kEdit, staff);
  }
};

// The record bytes of cursor 0's open staff.
std::vector<std::uint8_t> StaffRecords(ScoreStore* store) {
  const std::uint8_t* block = store->cursors[kEdit].pStaff;
  const std::uint8_t* records = StoGetStaffRecords(store, kEdit);
  if (block == nullptr || records == nullptr) return {};
  return {records, records + Get16(block, layout::kStaffRecordBytes)};
}

// The performance is converted again when next needed.
void PerformanceStale(CScoreDocument& doc) {
  if (CScorePlayback* playback = doc.PlaybackIfAny()) playback->ScoreChanged(doc.Store());
}

}  // namespace

std::vector<std::uint8_t> AllStaffRecords(ScoreStore* store) {
  constexpr int kWalk = 3;
  std::vector<std::uint8_t> out;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalk, saved) != 0;
  StoForEachStaff(store, kWalk, [&](const StoPlace&) {
    const std::uint8_t* block = store->cursors[kWalk].pStaff;
    const std::uint8_t* records = StoGetStaffRecords(store, kWalk);
    if (block != nullptr && records != nullptr)
      out.insert(out.end(), records, records + Get16(block, layout::kStaffRecordBytes));
  });
  if (restore) StoRestoreCursorPosition(store, kWalk, saved);
  else StoResetCursor(store, kWalk);
  return out;
}

void SetUnifyAsker(UnifyAsker asker) { UnifyAskerSlot() = std::move(asker); }
bool HasUnifyAsker() { return static_cast<bool>(UnifyAskerSlot()); }
std::optional<UnifyChoice> AskUnify() { return HasUnifyAsker() ? UnifyAskerSlot()() : std::nullopt; }

bool UnifyScore(CScoreDocument& doc, const UnifyChoice& choice) {
  if (!doc.HasScore() || !(choice.keyAndTime || choice.clefs || choice.emptyRests)) return false;
  notation::CScoreEditor& editor = *doc.Editor();
  editor.Activate();
  ScoreStore* store = editor.GetStore();
  const EditPlace place = EditPlace::Of(store);
  const std::vector<std::uint8_t> before = AllStaffRecords(store);
  notation::NotePlayback* playback = notation::NotaNotePlayback();
  if (playback) playback->SetMidiUpdateEnabled(false);
  editor.BeginEdit(kEditWholeStore);
  // Mode 1 carries each staff's own key from the first system; mode 0 the
  // topmost staff's key of each system to every staff.
  const int keyMode = choice.keysFromFirstSystem ? 1 : 0;
  // Every part on its own: a part may be in another key.
  for (int section = 0; section < StoGetSectionCount(store); ++section) {
    StoResetCursor(store, kEdit);
    if (!StoSeekSection(store, kEdit, section)) continue;
    if (choice.clefs) StoUnifyClefs(store, choice.clefsFromFirstMeasure ? kUnifyFirstMeasure : kUnifyEveryMeasure);
    if (choice.keyAndTime) {
      StoPropagateTimeSignatures(keyMode);
      // Carried, never parsed away: a clef change inside a system stays.
      StoPropagateClefs(true);
      StoPropagateKeySignatures(keyMode);
    }
    if (choice.emptyRests) {
      StoResetCursor(store, kEdit);
      if (StoSeekSection(store, kEdit, section)) editor.FillStaffGaps(true);
    }
  }
  place.Restore(store);
  if (playback) playback->SetMidiUpdateEnabled(true);
  // A score that was consistent already is left without an undo step.
  const bool changed = AllStaffRecords(store) != before;
  editor.EndEdit(changed);
  if (!changed) return false;
  PerformanceStale(doc);
  doc.NoteEdit();
  doc.UpdateAllViews(nullptr);
  return true;
}

std::span<std::uint8_t> DrumSetBlock() { return g_drumSet; }
void SetDrumSetBlock(std::span<std::uint8_t> block) { g_drumSet = block; }

DrumKeys DrumSetKeys() {
  DrumKeys keys = playback::PlayDefaultPercussionMap();
  if (g_drumSet.size() >= kDrumSetSize && g_drumSet[0] != kDrumSetUnset)
    std::copy_n(g_drumSet.begin(), kDrumSetSize, keys.begin());
  return keys;
}

void SetDrumSetAsker(DrumSetAsker asker) { DrumSetAskerSlot() = std::move(asker); }

bool ChooseDrumSet(CScoreDocument& doc) {
  const DrumKeys current = DrumSetKeys();
  if (!DrumSetAskerSlot() || g_drumSet.size() < kDrumSetSize) return false;
  const std::optional<DrumKeys> chosen = DrumSetAskerSlot()(current);
  if (!chosen || *chosen == current) return false;
  std::copy(chosen->begin(), chosen->end(), g_drumSet.begin());
  // The percussion staves sound with the new keys.
  if (CScorePlayback* playback = doc.PlaybackIfAny()) playback->Rebuild();
  return true;
}

int RegroupSectionBeams(CScoreDocument& doc) {
  if (!doc.HasScore()) return 0;
  notation::CScoreEditor& editor = *doc.Editor();
  editor.Activate();
  ScoreStore* store = editor.GetStore();
  if (StoGetCursorLevel(store, kEdit) < kLevelSection) return 0;
  // The beam grouping is the performance link's: the first playback puts it in.
  doc.Playback();
  notation::NotePlayback* grouping = notation::NotaNotePlayback();
  if (grouping == nullptr) return 0;
  const EditPlace place = EditPlace::Of(store);
  editor.BeginEdit(kEditWholeStore);
  int staves = 0;
  bool changed = false;
  StoResetCursor(store, kEdit);
  StoForEachStaff(
      store, kEdit,
      [&](const StoPlace&) {
        ++staves;
        StoRewindStaff(store, kEdit);
        const std::vector<std::uint8_t> before = StaffRecords(store);
        // Cut at barlines unless groups run on; joined again when they do.
        grouping->SplitBeamsAtBarlines(store, kEdit);
        if (grouping->JoinBeamsAcrossBarlines(store, kEdit)) grouping->RelayoutStaffChords(store, kEdit);
        if (StaffRecords(store) != before) {
          changed = true;
          // The groups' beams and stems placed again.
          editor.RelayoutChordsAndSlurs(true, kKeepStemDirections);
        }
        StoCloseStaff(store, kEdit);
      },
      place.section);
  place.Restore(store);
  editor.EndEdit(changed);
  if (changed) {
    PerformanceStale(doc);
    doc.NoteEdit();
  }
  doc.UpdateAllViews(nullptr);
  return staves;
}

}  // namespace qv::scoredoc
