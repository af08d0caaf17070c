// Glissandi from the palette, their repair after structural edits and how
// far a glissando change reaches, so that callers record and repaint enough.

#include <algorithm>
#include <array>

#include "notation/edit/palette_dispatch.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/glissando.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"

namespace qv::notation {
namespace {

constexpr std::size_t kGlissandoState = stem_field::kGlissando;

bool Marked(const std::uint8_t* stem) {
  return stem[kGlissandoState] == kGlissandoStart || stem[kGlissandoState] == kGlissandoEnd;
}

// Stems of the cursor's staff carrying a glissando state.
std::vector<int> MarkedStems(ScoreStore* store, int cursor) {
  // The offsets are gathered before a caller acts on them, so repairing one stem's state cannot
  // disturb the walk that finds the others.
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

constexpr int kVoiceBits = 0x3F;
constexpr int kGlissandoVoices = 4;
// A packed position keeps the staff index in its low byte; EditKindToRecord swaps that byte to
// name the other staves of the same system.
constexpr std::uint32_t kStaffBits = 0xFFu;

// Both neighbours are packed staff positions, with -1 for none. The defaults are also the answer
// when the cursor cannot be saved or the position does not open.
struct Neighbours {
  std::int32_t before = -1, after = -1;
  bool marked = false;  // a stem of the staff carries a glissando state
  int result = 0;
};

// The staves before and after the one at `packed` that its glissandi reach:
// an end on the first stem of a voice comes from the previous system, a
// start on the last stem of a voice goes to the next. With `validate` the
// marks tested are repaired first; without it nothing is changed.
Neighbours FindNeighbours(CScoreEditor& e, int cursor, std::uint32_t packed, bool validate) {
  Neighbours n;
  ScoreStore* store = e.GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, cursor, saved)) return n;
  auto state = [&](int off) {
    const std::uint8_t* r = StaffRecordView(store, cursor).At(off, static_cast<int>(field::kStemSize));
    return r ? r[kGlissandoState] : std::uint8_t{0};
  };
  // A repair may clear the mark, so the state is read again afterwards instead of being trusted
  // from before the call.
  auto still = [&](int off, std::uint8_t mark) {
    if (validate) ObjDropBrokenGlissando(&e, cursor, off);
    return state(off) == mark;
  };
  if (e.OpenPackedPosition(cursor, packed) && e.GetCursor(cursor)->level >= kLevelStaff) {
    // The latest stem seen in each voice, -1 while the voice has none. After the walk it holds the
    // last stem of each voice, where a glissando can leave the staff.
    std::array<int, kGlissandoVoices> last;
    last.fill(-1);
    bool visited = false;
    StaffRecordView view(store, cursor);
    for (int off = 0; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off, static_cast<int>(field::kStemSize));
      if (!r || !StoTagIs(r, kTagStem)) continue;
      n.marked = n.marked || Marked(r);
      const int voice = r[stem_field::kVoice] & kVoiceBits;
      // Stems of higher voices count towards `marked` but are not followed to another staff; the
      // check also keeps the index inside the array.
      if (voice >= kGlissandoVoices) continue;
      // This has to be read before the slot is overwritten on the next line, or no stem would
      // count as the first of its voice.
      const bool first = last[static_cast<std::size_t>(voice)] < 0;
      last[static_cast<std::size_t>(voice)] = off;
      if (first && r[kGlissandoState] == kGlissandoEnd) {
        if (!still(off, kGlissandoEnd)) continue;
        std::uint32_t out = 0;
        if (n.before < 0 && e.FindPartStaffBefore(packed, out, true, -1)) n.before = static_cast<std::int32_t>(out);
      }
      visited = true;
    }
    // States are read afresh because the repairs above may have cleared some. One start that holds
    // settles the search: the staff after depends on `packed`, not on the voice, so another voice
    // would ask the same question.
    for (int off : last) {
      if (off < 0 || state(off) != kGlissandoStart || !still(off, kGlissandoStart)) continue;
      std::uint32_t out = 0;
      if (e.FindPartStaffAfter(packed, out, true, -1)) n.after = static_cast<std::int32_t>(out);
      break;
    }
    n.result = n.after >= 0 || visited ? 1 : 0;
  }
  StoRestoreCursorPosition(store, cursor, saved);
  return n;
}

}  // namespace

// Finds the stem at the rectangle's upper left corner, whichever way the rectangle was drawn, and
// links or unlinks it by the palette mode. A partner in the same staff asks for a repaint of that
// staff, any other non-zero reach for the whole view.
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
    // An unmarked stem has nothing to delete, so this leaves before an edit bracket is opened.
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

void CScoreEditor::RefreshInScope(int scope) {
  constexpr int kScore = 32, kSection = 64, kPage = 128, kSystem = 256;
  // Any other scope returns before the cursor is touched.
  if (scope != kScore && scope != kSection && scope != kPage && scope != kSystem) return;
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 0, saved) != 0;
  // Each of these walks expects cursor 0 to stand at its own level already and moves it downwards:
  // section goes through page and system to the single staves. The caller's position is put back
  // at the end.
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
      // The previous section's walk left the cursor deep inside that section, so it is reset
      // before the next one is sought.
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

int CScoreEditor::RemoveStemGlissando(int cursor, int stemOffset) {
  return ObjUnlinkGlissando(this, cursor, stemOffset, true);
}

// Combines the reach of the marked stems that pass the single-note test. The smaller code is the
// wider reach and 0 counts as none, so 0, 3 and 2 give 2.
int CScoreEditor::GetStaffGlissandoReach(int cursor) {
  int reach = 0;
  for (int stem : MarkedStems(GetStore(), cursor))
    if (CStemHandle(this, cursor, stem).IsSingleNoteOfVoice())
      reach = Widest(reach, ObjGetGlissandoReach(this, cursor, stem));
  return reach;
}

// Asks with validation on, so this query may change the staff by dropping broken marks.
int CScoreEditor::FindGlissandoNeighbours(int cursor, std::uint32_t packed, std::int32_t& before, std::int32_t& after) {
  Activate();
  const Neighbours n = FindNeighbours(*this, cursor, packed, true);
  before = n.before;
  after = n.after;
  return n.result;
}

// Widens the requested kind until it covers the staves that glissandi reach, and remembers those
// staves for FinishEditContents. A staff edit with a glissando running on to the next system
// becomes kEditStaffAndNext; one with a glissando arriving from the previous system becomes
// kEditWholeStore. Kinds other than the three tested pass unchanged and leave the list empty.
int CScoreEditor::EditKindToRecord(int kind) {
  m_glissandoStaves.clear();
  const StoreCursor* c = GetCursor(0);
  if ((kind != kEditStaff && kind != kEditSystem && kind != kEditStaffAndNext) || !c || c->level < kLevelStaff)
    return kind;
  const std::uint32_t here = GetPackedPosition(0);
  std::vector<std::uint32_t> staves{here};
  // The two wider kinds take in every staff of the system, not just the cursor's.
  if (kind != kEditStaff) {
    staves.clear();
    for (int s = 0, n = GetStaffCount(0); s < n; ++s)
      staves.push_back((here & ~kStaffBits) | static_cast<std::uint32_t>(s));
  }
  bool back = false, ahead = false;
  for (std::uint32_t packed : staves) {
    // Validation is off because a repair here would alter the staff before the kind to record is
    // settled.
    const Neighbours n = FindNeighbours(*this, 0, packed, false);
    if (!n.marked) continue;
    m_glissandoStaves.push_back(packed);
    for (std::int32_t other : {n.before, n.after})
      if (other >= 0) m_glissandoStaves.push_back(static_cast<std::uint32_t>(other));
    back = back || n.before >= 0;
    ahead = ahead || n.after >= 0;
  }
  // The two-system record reaches forwards only.
  if (back) return kEditWholeStore;
  return ahead ? kEditStaffAndNext : kind;
}

void CScoreEditor::FinishEditContents(bool commit) {
  std::vector<std::uint32_t> staves;
  // Emptying the member first means the list is used up even when the edit is not committed, so it
  // cannot leak into a later edit.
  staves.swap(m_glissandoStaves);
  if (!commit || staves.empty()) return;
  ScoreStore* store = GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, 0, saved)) return;
  // An edit that moved or removed a glissando's note leaves no half of it.
  for (std::uint32_t packed : staves)
    if (OpenPackedPosition(0, packed) && GetCursor(0)->level >= kLevelStaff) ValidateStaffGlissandos(0);
  StoRestoreCursorPosition(store, 0, saved);
}

// Moves the cursor through the staves of its system and puts it back; 0 also stands for a position
// that could not be saved.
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
