/*
 * Gives the rest of the program one object for a score's header buffer and store, with four
 * cursors that open sections, pages, systems and staves from the top down. The wrappers get the
 * store through GetStore, which makes this score's buffer active before the store call runs.
 * Undoable edits run between BeginEdit and EndEdit, which share the recorded kind, while
 * structural edits reattach the tempo buffer and the controllers when they succeed. Two small
 * guard classes save a cursor's position and put it back on destruction, so the access object must
 * outlive them.
 */
#include "score/objects/score_access.h"

#include <algorithm>
#include <cstring>

#include "score/objects/object_services.h"
#include "score/store/cursors.h"
#include "score/store/history.h"

namespace qv {

namespace {
// The constructor reads both factories, so they have to be set before an access is built. An
// access built earlier keeps what it has, and a null factory leaves its part out.
ScoreControllersFactory g_controllersFactory = nullptr;
ScoreTempoBufferFactory g_tempoBufferFactory = nullptr;

// Values outside the 16-bit range wrap: 40000 becomes -25536 and 65541 becomes 5. Rectangle edges
// pass through here, and ToRect does not bring the lost bits back.
std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xffff)); }

std::string_view FixedText(const std::uint8_t* p, std::size_t capacity) {
  // A field filled to its capacity has no terminator, so the length is bounded. The view points
  // into the block itself and is good only as long as those bytes stay in place.
  const char* s = reinterpret_cast<const char*>(p);
  return std::string_view(s, strnlen(s, capacity));
}
}  // namespace

void ObjSetScoreControllersFactory(ScoreControllersFactory factory) { g_controllersFactory = factory; }
void ObjSetScoreTempoBufferFactory(ScoreTempoBufferFactory factory) { g_tempoBufferFactory = factory; }

// ---- Rect16 ----

void Rect16Set(Rect16& r, int left, int top, int right, int bottom) {
  r = Rect16{Low16(left), Low16(top), Low16(right), Low16(bottom)};
}
Rect16 Rect16FromRect(const Rect& r) {
  Rect16 out;
  Rect16Set(out, r.left, r.top, r.right, r.bottom);
  return out;
}
Rect ToRect(const Rect16& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

std::string_view PartTableGetPartName(const std::uint8_t* partTable, int i) {
  // A null table or an index outside the part entries gives an empty view, the same result as an
  // empty name.
  if (!partTable || i < 0 || i >= kMaxParts) return {};
  return FixedText(partTable + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize + layout::kPartName,
                   26);
}
std::string_view PartTableGetPartAbbreviation(const std::uint8_t* partTable, int i) {
  if (!partTable || i < 0 || i >= kMaxParts) return {};
  return FixedText(
      partTable + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize + layout::kPartAbbrev, 12);
}

// ---- CScoreAccess ----

CScoreAccess::CScoreAccess(ScoreHeaderBuffer* header, ScoreStore* store) : m_header(header), m_store(store) {
  m_errorMarker.Init();
  if (g_tempoBufferFactory) m_tempoBuffer = g_tempoBufferFactory();
  if (g_controllersFactory) m_controllers = g_controllersFactory();
  // This passes the object to the tempo buffer and the controllers while it is still being built,
  // so virtual calls they make on it reach the base class versions, not an editor's overrides.
  InitControllers();
}

// The controllers go first: their reset may still hand edits to the buffer.
CScoreAccess::~CScoreAccess() {
  if (m_controllers) m_controllers->Reset();
  m_controllers.reset();
  m_tempoBuffer.reset();
}

void CScoreAccess::SetStore(ScoreStore* store) {
  Activate();
  // Only the pointer changes. The tempo buffer and the controllers are not told, so a caller that
  // needs them reloaded calls ResetControllers or RebuildTempoBuffer afterwards.
  m_store = store;
}
ScoreStore* CScoreAccess::GetStore() {
  Activate();
  return m_store;
}

int CScoreAccess::SeekSection(int c, int n) { return StoSeekSection(GetStore(), c, n); }
int CScoreAccess::SeekPage(int c, int n) { return StoSeekPage(GetStore(), c, n); }
int CScoreAccess::SeekSystem(int c, int n) { return StoSeekSystem(GetStore(), c, n); }
int CScoreAccess::SeekStaff(int c, int n) { return StoSeekStaff(GetStore(), c, n); }
int CScoreAccess::GetSectionCount(int) { return StoGetSectionCount(GetStore()); }
int CScoreAccess::GetPageCount(int c) { return StoGetPageCount(GetStore(), c); }
int CScoreAccess::GetSystemCount(int c) { return StoGetSystemCount(GetStore(), c); }
int CScoreAccess::GetStaffCount(int c) { return StoGetStaffCount(GetStore(), c); }
int CScoreAccess::GetSectionIndex(int c) { return StoGetSectionIndex(GetStore(), c); }
int CScoreAccess::GetPageIndex(int c) { return StoGetPageIndex(GetStore(), c); }
int CScoreAccess::GetSystemIndex(int c) { return StoGetSystemIndex(GetStore(), c); }
int CScoreAccess::GetStaffIndex(int c) { return StoGetStaffIndex(GetStore(), c); }
std::uint8_t* CScoreAccess::GetScoreRecord() { return StoGetScoreRecord(GetStore()); }
std::uint8_t* CScoreAccess::FindStaffLayout(int c) { return StoFindStaffLayout(GetStore(), c); }
std::uint8_t* CScoreAccess::FindImageRef(int c) { return StoFindLevelImageRef(GetStore(), c); }
const char* CScoreAccess::GetPageImagePath(int c) { return StoGetPageImagePath(GetStore(), c); }

StoreCursor* CScoreAccess::GetCursor(int c) {
  ScoreStore* s = GetStore();
  // Callers test for null to catch both a missing store and a cursor outside 0 to 3. The pointer
  // leads into the current store, so it should be fetched again after SetStore.
  if (!s || c < 0 || c > 3) return nullptr;
  return &s->cursors[static_cast<std::size_t>(c)];
}
std::uint8_t* CScoreAccess::GetPageBlock(int c) {
  StoreCursor* k = GetCursor(c);
  // Deeper levels have larger values, so this also holds when a system or staff is open below the
  // page. The system and staff getters work the same way.
  return k && k->level >= kLevelPage ? k->pPage : nullptr;
}
std::uint8_t* CScoreAccess::GetSystemBlock(int c) {
  StoreCursor* k = GetCursor(c);
  return k && k->level >= kLevelSystem ? k->pSystem : nullptr;
}
std::uint8_t* CScoreAccess::GetStaffBlock(int c) {
  StoreCursor* k = GetCursor(c);
  return k && k->level >= kLevelStaff ? k->pStaff : nullptr;
}
std::uint8_t* CScoreAccess::GetStaffRecords(int c) { return StoGetStaffRecords(GetStore(), c); }
int CScoreAccess::GetCurrentRecordOffset(int c) { return StoGetCurrentRecordOffset(GetStore(), c); }

// Works on cursor 0 alone and fills the record cursor kept for the open staff's index. The offsets
// are stored in 16 bits.
int CScoreAccess::SetStaffRecordCursor(int first, int voice, int stem, int note, int previous, int current) {
  if (!m_store) return 0;
  StoreCursor& k = m_store->cursors[0];
  if (k.level < kLevelStaff || !k.pStaff || k.staff < 0) return 0;
  StaffRecordCursor& rc = k.records[static_cast<std::size_t>(k.staff)];
  rc.prevVoice = static_cast<std::int16_t>(first);
  rc.voice = static_cast<std::int16_t>(voice);
  rc.stem = static_cast<std::int16_t>(stem);
  rc.note = static_cast<std::int16_t>(note);
  rc.prevRecord = static_cast<std::int16_t>(previous);
  rc.current = static_cast<std::int16_t>(current);
  // The record area is the block without its header. With an area of 120, an offset of 500 puts
  // the pointer at 119 and an offset of -4 puts it at 0, while the `current` field keeps the
  // offset as given. An empty area gives 0.
  const int area = Get16(k.pStaff, layout::kStaffSize) - static_cast<int>(kStaffHeaderSize);
  // The pointer is kept inside the record area even for a stray offset.
  rc.address = k.pStaff + kStaffHeaderSize + std::clamp(current, 0, std::max(area - 1, 0));
  return 1;
}

int CScoreAccess::CloseToLevel(int c, int level) {
  ScoreStore* s = GetStore();
  // The level names what stays open: each case closes the level just below it. A staff has nothing
  // below it, so kLevelStaff ends in the default and returns 0.
  switch (level) {
    case kLevelScore:
      return StoCloseSection(s, c);
    case kLevelSection:
      return StoClosePage(s, c);
    case kLevelPage:
      return StoCloseSystem(s, c);
    case kLevelSystem:
      return StoCloseStaff(s, c);
    default:
      return 0;
  }
}

// ---- Positions ----

int CScoreAccess::IndexAtDepth(int c, int depth) {
  switch (depth) {
    case 0:
      return GetSectionIndex(c);
    case 1:
      return GetPageIndex(c);
    case 2:
      return GetSystemIndex(c);
    default:
      return GetStaffIndex(c);
  }
}

int CScoreAccess::SeekAtDepth(int c, int depth, int n) {
  switch (depth) {
    case 0:
      return SeekSection(c, n);
    case 1:
      return SeekPage(c, n);
    case 2:
      return SeekSystem(c, n);
    default:
      return SeekStaff(c, n);
  }
}

int CScoreAccess::SeekLevels(int target, int source, int level) {
  if (level < kLevelSection) return level;
  // Each level's value is twice that of the one above, so `lv` doubles while `k` counts the depth.
  // Levels open from the top down, since each seek works inside the one before. A level closed in
  // the source or a failed seek gives 0, and the target keeps what was opened up to then.
  for (int k = 0, lv = kLevelSection; k < 4 && lv <= level; ++k, lv *= 2) {
    const int index = IndexAtDepth(source, k);
    if (index < 0 || !SeekAtDepth(target, k, index)) return 0;
  }
  return level;
}

// ---- Packed positions ----

namespace {
constexpr int kPackedMismatch = 32768;
// Part 0 is the top byte: from 0x01020304, part 0 is 1 and part 3 is 4.
int PackedPart(std::uint32_t packed, int k) { return static_cast<int>((packed >> (24 - 8 * k)) & 0xff); }
}  // namespace

std::uint32_t CScoreAccess::GetPackedPosition(int c) {
  // An index keeps only its low 8 bits. Section 1, page 2 and system 3 with no staff open pack to
  // 0x010203FF.
  auto part = [](int i) { return static_cast<std::uint8_t>(i < 0 ? 255 : i & 0xff); };
  return StoPackBytes(part(GetSectionIndex(c)), part(GetPageIndex(c)), part(GetSystemIndex(c)), part(GetStaffIndex(c)));
}

int CScoreAccess::UnpackPosition(int& section, int& page, int& system, int& staff, std::uint32_t packed, int c) {
  section = PackedPart(packed, 0);
  page = PackedPart(packed, 1);
  system = PackedPart(packed, 2);
  staff = PackedPart(packed, 3);
  // Cursor -1 asks only for the four numbers and moves nothing.
  if (c == -1) return 1;
  // The mask drops the cursor bits: a section byte of 0x43 seeks section 3, though `section` still
  // returns 0x43. A byte of 255 is sought like any other index. The first failed seek ends the
  // chain and leaves the levels above it moved.
  return SeekSection(c, section & 31) && SeekPage(c, page) && SeekSystem(c, system) && SeekStaff(c, staff) ? 1 : 0;
}

int CScoreAccess::OpenPackedPosition(int c, std::uint32_t packed) {
  int a = 0, b = 0, d = 0, e = 0;
  return UnpackPosition(a, b, d, e, packed, c);
}

int CScoreAccess::SeekPackedPosition(int c, std::uint32_t packed) {
  if (PackedPart(packed, 0) != m_shownSection) return kPackedMismatch;
  int reopened = 0;
  for (int k = 0, level = kLevelSection; k < 4; ++k, level *= 2) {
    const int want = k == 0 ? PackedPart(packed, 0) & 31 : PackedPart(packed, k);
    // A level already at the wanted index is neither sought nor counted. If only the staff
    // differs, the result is the staff level's value alone.
    if (IndexAtDepth(c, k) == want) continue;
    if (!SeekAtDepth(c, k, want)) return kPackedMismatch;
    reopened += level;
  }
  return reopened;
}

// ---- Edit bracketing ----

namespace {

bool IsEditKind(int kind) {
  return kind == kEntryScoreFile || kind == kEntrySystem || kind == kEntryTwoSystems || kind == kEntryStaff;
}

// Kind 32 records the whole store; the others record with recording
// switched on around the recorder and off after it.
void RecordBracketEnd(ScoreHeaderBuffer* header, int kind, bool begin) {
  if (kind == kEntryScoreFile) {
    StoRecordScoreFile(header);
    return;
  }
  // The start of an edit stores the cursors for its kind, and the end stores the edited contents,
  // with a recorder of its own for a single staff. The whole-store kind makes the same call at
  // both ends.
  StoSetHistoryRecording(header, 1);
  if (begin) StoRecordCursors(header, kind);
  else if (kind == kEntryStaff) StoRecordStaff(header);
  else StoRecordEdit(header, kind);
  StoSetHistoryRecording(header, 0);
}

}  // namespace

void CScoreAccess::BeginEdit(int kind) {
  if (IsTextEditActive()) return;
  Activate();
  // Brackets do not nest: a new one forgets the kind of one still open, and an unknown kind leaves
  // 0, which turns the matching EndEdit into a no-op.
  m_editKind = 0;
  if (!IsEditKind(kind)) return;
  kind = EditKindToRecord(kind);
  // The kind is checked again because an override may have replaced it. Returning a value that is
  // no edit kind cancels the recording.
  if (!IsEditKind(kind)) return;
  RecordBracketEnd(m_header, kind, true);
  // Set only after the start has been recorded, so EndEdit acts only on an edit whose start is in
  // the history.
  m_editKind = kind;
}

void CScoreAccess::EndEdit(bool commit) {
  // While a text is edited in place the kind is kept, so a later call can still close the bracket.
  if (IsTextEditActive() || m_editKind == 0) return;
  Activate();
  const int kind = m_editKind;
  // Cleared before the hook runs, so an EndEdit reached from inside FinishEditContents returns at
  // once.
  m_editKind = 0;
  if (!IsEditKind(kind)) return;
  FinishEditContents(commit);
  if (commit) RecordBracketEnd(m_header, kind, false);
  else StoCancelEdit(m_header);
  // Runs for kept and cancelled edits alike, since either can leave the staff different from what
  // the windows show.
  RefreshControllerStaff(0);
}

// ---- Structural edits ----

void CScoreAccess::AfterStructuralEdit(int result) {
  if (!result) return;
  // The tempo buffer reloads first because the controllers attach to it in their own SetStave.
  // Their Reset comes last and drops pictures made from the earlier structure.
  if (m_tempoBuffer) m_tempoBuffer->SetStave(*this, true);
  if (!m_controllers) return;
  m_controllers->SetStave(*this, true);
  m_controllers->Reset();
}

int CScoreAccess::InsertSection(int position, const char* name, const char* label) {
  // A null name or label is passed on as an empty string.
  const int r = StoInsertSection(m_header, GetStore(), position, name ? name : "", label ? label : "");
  AfterStructuralEdit(r);
  return r;
}

int CScoreAccess::InsertSystem(int position, const Rect* rect) {
  // Without a rectangle the system starts with one whose edges are all 0. InsertStaff does the
  // same.
  const int r = StoInsertSystem(m_header, GetStore(), position, rect ? Rect16FromRect(*rect) : Rect16{});
  AfterStructuralEdit(r);
  return r;
}

int CScoreAccess::InsertStaff(int position, const Rect* rect) {
  const int r = StoInsertStaff(GetStore(), position, rect ? Rect16FromRect(*rect) : Rect16{});
  AfterStructuralEdit(r);
  return r;
}

int CScoreAccess::DeleteSystem() {
  ScoreStore* s = GetStore();
  if (!s || s->cursors[0].level < kLevelSystem) return 0;
  // Read before the removal, since cursor 0 cannot be relied on to hold the index afterwards.
  const int saved = s->cursors[0].system;
  // The store repairs cursors 1 to 3; cursor 0 goes to the system that took
  // the deleted one's index, else the new last one.
  if (!StoRemoveSystem(m_header, s)) return 0;
  const int count = StoGetSystemCount(s, 0);
  // Of five systems, deleting index 1 reopens index 1, and deleting index 4 reopens index 3. If
  // the page has no system left, nothing is opened and the call still returns 1.
  if (count > 0 && StoSeekSystem(s, 0, std::min(saved, count - 1))) StoSeekStaff(s, 0, 0);
  AfterStructuralEdit(1);
  return 1;
}

int CScoreAccess::DeleteSection() {
  ScoreStore* s = GetStore();
  // The only section of a score cannot be deleted, so a score that has sections never loses its
  // last one here.
  if (!s || s->cursors[0].level < kLevelSection || StoGetSectionCount(s) <= 1) return 0;
  const int saved = s->cursors[0].section;
  if (!StoRemoveSection(m_header, s)) return 0;
  const int count = StoGetSectionCount(s);
  // The cursor goes to the first staff of the section taking the old index, or of the new last
  // section. The chain stops at the first level with nothing to open.
  if (count > 0 && StoSeekSection(s, 0, std::min(saved, count - 1)) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 0))
    StoSeekStaff(s, 0, 0);
  AfterStructuralEdit(1);
  return 1;
}

// ---- Controller hooks ----

void CScoreAccess::InitControllers() {
  if (m_tempoBuffer) m_tempoBuffer->SetStave(*this, true);
  if (!m_controllers) return;
  m_controllers->SetStave(*this, true);
  m_controllers->Reset();
}

int CScoreAccess::ResetControllers(bool rebuild) {
  if (rebuild && m_tempoBuffer) m_tempoBuffer->SetStave(*this, true);
  if (!m_controllers) return 0;
  if (rebuild) m_controllers->SetStave(*this, true);
  // Without `rebuild` nothing is reattached and only the pictures and windows go. The result tells
  // whether that applied pending edits, and is 0 without controllers.
  return m_controllers->Reset();
}

void CScoreAccess::RebuildTempoBuffer() {
  // Unlike ResetControllers, this leaves the open pictures and windows standing.
  if (m_tempoBuffer) m_tempoBuffer->SetStave(*this, true);
  if (m_controllers) m_controllers->SetStave(*this, true);
}

void CScoreAccess::RefreshControllerStaff(int c) {
  if (!m_controllers) return;
  ScoreStore* s = GetStore();
  // A packed position without a staff would carry 255 in the staff byte, so nothing is sent unless
  // a staff is open.
  if (!s || c < 0 || c > 3 || s->cursors[static_cast<std::size_t>(c)].level < kLevelStaff) return;
  m_controllers->RefreshStaff(GetPackedPosition(c));
}

std::string CScoreAccess::DumpTempoBuffer() const { return m_tempoBuffer ? m_tempoBuffer->Dump() : std::string{}; }

void CScoreAccess::NotifyControllerPosition(int c, bool onlyFollowing) {
  if (!m_controllers) return;
  IObjectServices* services = ObjServices();
  // Missing services count as not following, so a call limited to that mode then does nothing.
  if (onlyFollowing && (!services || services->ControllerModeByte() != kControllersFollowVelocity)) return;
  m_controllers->ShowPosition(GetPackedPosition(c));
}

// ---- CScorePosition ----

CScorePosition::CScorePosition(CScoreAccess* access, int cursor, bool fallback)
    : m_fallback(fallback ? 1u : 0u), m_access(access), m_cursor(cursor) {
  Capture();
}

CScorePosition::~CScorePosition() {
  // A default-built object has no access and cursor -1, so its destruction moves nothing.
  if (m_access && m_cursor >= 0) Restore();
}

int CScorePosition::Capture() {
  if (!m_access || m_cursor < 0) return 0;
  m_index = {m_access->GetSectionIndex(m_cursor), m_access->GetPageIndex(m_cursor), m_access->GetSystemIndex(m_cursor),
             m_access->GetStaffIndex(m_cursor)};
  return 1;
}

int CScorePosition::Restore() {
  if (!m_access || m_cursor < 0 || m_cursor > 3) return 0;
  // Everything is closed first, so a level that was closed at capture ends closed even if it has
  // been opened since.
  m_access->CloseToLevel(m_cursor, kLevelScore);
  for (int k = 0; k < 4; ++k) {
    if (m_index[static_cast<std::size_t>(k)] == -1) continue;
    if (m_access->SeekAtDepth(m_cursor, k, m_index[static_cast<std::size_t>(k)])) continue;
    // With the fallback, an index that is gone is replaced by the first item at that depth, and
    // the saved lower indexes are still tried: system 3, staff 2 becomes system 0, staff 2.
    // Without it the cursor stays open only as far as the seeks succeeded.
    if (!m_fallback || !m_access->SeekAtDepth(m_cursor, k, 0)) return 0;
  }
  return 1;
}

// ---- CCursorGuard ----

CCursorGuard::CCursorGuard(CScoreAccess* access, int cursor, bool restore) { Set(access, cursor, restore); }

// Calling this on a guard already in use replaces the saved position without going back to it
// first.
void CCursorGuard::Set(CScoreAccess* access, int cursor, bool restore) {
  m_access = access;
  m_cursor = static_cast<std::uint32_t>(cursor);
  m_restore = restore ? 1 : 0;
  if (access) StoSaveCursorPosition(access->GetStore(), cursor, m_position);
}

CCursorGuard::~CCursorGuard() {
  // The store is fetched again at this point, so after a SetStore the saved position is applied to
  // the new store and not to the one it was taken from.
  if (m_restore && m_access) StoRestoreCursorPosition(m_access->GetStore(), static_cast<int>(m_cursor), m_position);
}

}  // namespace qv
