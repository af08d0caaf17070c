// Glissandi from the palette, their repair after structural edits and how
// far a glissando change reaches, so that callers record and repaint enough.

#include <algorithm>

#include "notation/palette_dispatch.h"
#include "notation/palette_set.h"
#include "notation/record_fields.h"
#include "notation/score_editor.h"
#include "notation/staff_access.h"
#include "score/objects/glissando.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"

namespace qv::notation {
namespace {

constexpr int kEditStaffAndNext = 256;
constexpr std::size_t kGlissandoState = 28;

// Any state other than start or end counts as unmarked. The record must be a full stem, since the
// byte is read without a check.
bool Marked(const std::uint8_t* stem) {
  return stem[kGlissandoState] == kGlissandoStart || stem[kGlissandoState] == kGlissandoEnd;
}

// Stems of the cursor's staff carrying a glissando state.
std::vector<int> MarkedStems(ScoreStore* store, int cursor) {
  // Offsets are collected before anyone acts on them, so the walk itself is over when a caller
  // starts changing stems.
  std::vector<int> out;
  StaffRecordView view(store, cursor);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, static_cast<int>(field::kStemSize));
    if (r && StoTagIs(r, kTagStem) && Marked(r)) out.push_back(off);
  }
  return out;
}

// The smaller of two reach codes, 0 standing for none.
int Widest(int a, int b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

}  // namespace

// The stem is looked up at the rectangle's upper left corner, whichever way it was drawn. Insert
// and change modes both link; deleting needs a stem that is already marked. The reach then picks
// the answer: a partner in the same staff concerns that staff, any other the whole view.
int CScoreEditor::InsertGlissando(int /*id*/, const Rect& r) {
  Activate();
  const std::uint32_t mode = NotaPalettes().Mode() & edit_mode::kModeMask;
  const int left = std::min(r.left, r.right), top = std::min(r.top, r.bottom);
  CStemHandle stem(this, 0, -1);
  if (stem.FindAt(left, top) < 0) return kToolNothing;
  int reach = 0;
  if (mode & (edit_mode::kInsert | edit_mode::kChange)) {
    reach = ObjLinkGlissando(this, 0, stem.GetOffset());
  } else if (mode & edit_mode::kDeleteGroup) {
    if (!Marked(stem.GetRecord())) return kToolNothing;
    BeginEdit(kEditStaffAndNext);
    reach = ObjUnlinkGlissando(this, 0, stem.GetOffset(), true);
    EndEdit(reach != 0);
  }
  return reach == 0 ? kToolNothing : reach == kPartnerInStaff ? kToolStaff : kToolWholeView;
}

void CScoreEditor::ValidateStaffGlissandos(int cursor) {
  for (int stem : MarkedStems(GetStore(), cursor)) ObjDropBrokenGlissando(this, cursor, stem);
}

// Drops broken glissandi on every staff the scope takes in. The nested steps go down from section
// to page to system, each entered only if its seek succeeds; an unknown scope returns before the
// cursor is touched.
void CScoreEditor::RefreshInScope(int scope) {
  constexpr int kScore = 32, kSection = 64, kPage = 128, kSystem = 256;
  if (scope != kScore && scope != kSection && scope != kPage && scope != kSystem) return;
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 0, saved) != 0;
  auto system = [&] {
    for (int s = 0, n = GetStaffCount(0); s < n; ++s)
      if (SeekStaff(0, s)) ValidateStaffGlissandos(0);
  };
  auto page = [&] {
    for (int y = 0, n = GetSystemCount(0); y < n; ++y)
      if (SeekSystem(0, y)) system();
  };
  auto section = [&] {
    for (int p = 0, n = GetPageCount(0); p < n; ++p)
      if (SeekPage(0, p)) page();
  };
  if (scope == kScore) {
    for (int s = 0, n = StoGetSectionCount(store); s < n; ++s) {
      // The previous section's walk left the cursor down at one of its staves, so each section is
      // sought from a reset cursor.
      StoResetCursor(store, 0);
      if (SeekSection(0, s)) section();
    }
  } else if (scope == kSection && CloseToLevel(0, kLevelSection)) {
    section();
  } else if (scope == kPage && CloseToLevel(0, kLevelPage)) {
    page();
  } else if (scope == kSystem && CloseToLevel(0, kLevelSystem)) {
    system();
  }
  if (restore) StoRestoreCursorPosition(store, 0, saved);
}

// Opens no edit of its own, unlike the palette's delete mode; recording the change is up to the
// caller.
int CScoreEditor::RemoveStemGlissando(int cursor, int stemOffset) {
  return ObjUnlinkGlissando(this, cursor, stemOffset, true);
}

// Combines the reaches of marked stems that are the single note of their voice; others are passed
// over. The smallest code other than 0 wins: 3, 0 and 2 give 2, and a staff with none gives 0.
int CScoreEditor::GetStaffGlissandoReach(int cursor) {
  int reach = 0;
  for (int stem : MarkedStems(GetStore(), cursor))
    if (CStemHandle(this, cursor, stem).IsSingleNoteOfVoice())
      reach = Widest(reach, ObjGetGlissandoReach(this, cursor, stem));
  return reach;
}

// Moves the caller's cursor over the system's staves and puts it back. If its position cannot be
// saved the answer is 0, before anything has moved.
int CScoreEditor::GetSystemGlissandoReach(int cursor) {
  ScoreStore* store = GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, cursor, saved)) return 0;
  int reach = 0;
  if (CloseToLevel(cursor, kLevelSystem))
    for (int s = 0, n = GetStaffCount(cursor); s < n; ++s)
      if (SeekStaff(cursor, s)) reach = Widest(reach, GetStaffGlissandoReach(cursor));
  StoRestoreCursorPosition(store, cursor, saved);
  return reach;
}

}  // namespace qv::notation
