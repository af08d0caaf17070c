/*
 * Keeps the undo and redo history of a score: a ring of typed entries in time order, beside rings
 * of staff images, cursor records, snapshot files and store versions that hold the data. An edit
 * by copies is a before part, a cursors entry and an after part, so StoRecordCursors runs ahead of
 * the edit and StoRecordStaff or StoRecordEdit behind it. Undo and redo parse the entries around
 * the current one, put the data back, then move the ring indexes by matching amounts. Before a new
 * entry goes in, redo entries are dropped and full rings lose their oldest entries.
 */
#include "score/store/history.h"

#include <algorithm>
#include <new>
#include <span>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/temp_files.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/history_voices.h"
#include "score/store/measures.h"
#include "score/store/records.h"
#include "score/store/store_internal.h"
#include "score/store/store_types.h"

namespace qv {
using namespace detail;

namespace {

// Folds negative values into 0..n-1 too, which % alone would not do: Mod(-1, 8) is 7. Callers may
// therefore compute an index past either end of a ring and fold it afterwards.
int Mod(int v, int n) { return ((v % n) + n) % n; }
// Steps forward from one slot to the other round the ring: from 6 to 1 in a ring of 8 is 3.
int Dist(int from, int to, int n) { return Mod(to - from, n); }
std::int16_t Step(int v, int by, int n) { return static_cast<std::int16_t>(Mod(v + by, n)); }

// The tail slot is not live; it stands just before the oldest live one. A ring of n slots thus
// holds n-1, and full can be told from empty: with 8 slots, tail 2 and newest 1 is full.
bool RingFull(const RingIndex& r, int n) { return Mod(r.newest + 1, n) == r.tail; }
int RingBehind(const RingIndex& r, int n) { return Dist(r.tail, r.current, n); }
int RingAhead(const RingIndex& r, int n) { return Dist(r.current, r.newest, n); }

// In the entry ring, oldest plays the part of the tail: the first live entry is the one after it.
bool Empty(const EditHistory& h) { return h.newest == h.oldest; }

void UpdateFlags(EditHistory& h) {
  // The first live entry cannot be undone, so the flag is off there, matching the test at the
  // start of StoUndo.
  h.canUndo = !Empty(h) && h.current != Mod(h.oldest + 1, kHistorySize);
  h.canRedo = h.current != h.newest;
}

// Type of the live entry `off` places before (negative: after) current; -1
// outside the live entries.
int At(const EditHistory& h, int off) {
  // With oldest 0 and current 3, offsets 0, 1 and 2 reach entries 3, 2 and 1, and offset 3 gives
  // -1. The bounds keep the parsing functions away from slots whose entries were dropped.
  if (off >= 0) {
    if (off >= Dist(h.oldest, h.current, kHistorySize)) return -1;
  } else if (-off > Dist(h.current, h.newest, kHistorySize)) {
    return -1;
  }
  return h.types[static_cast<std::size_t>(Mod(h.current - off, kHistorySize))];
}

// Length of the recorded part of a change (a staff copy or one or two
// bracketed system groups) ending `off` places before current (dir +1) or
// starting `-off` places after it (dir -1).
bool ParsePart(const EditHistory& h, int off, int dir, int type, int& entries, int& copies) {
  entries = copies = 0;
  if (type == kEntryStaff) {
    if (At(h, off) != kEntryStaff) return false;
    entries = copies = 1;
    return true;
  }
  if (type != kEntrySystem && type != kEntryTwoSystems) return false;
  int k = off;
  for (int g = 0; g < (type == kEntryTwoSystems ? 2 : 1); ++g) {
    if (At(h, k) != type) return false;
    k += dir;
    // The staves between the brackets are counted as found. A system of three staves gives 5
    // entries and 3 copies, the two brackets having no copy of their own.
    while (At(h, k) == kEntryStaff) {
      ++copies;
      k += dir;
    }
    if (At(h, k) != type) return false;
    k += dir;
  }
  // k runs downwards when dir is -1, so multiplying by dir gives a positive count in both
  // directions.
  entries = (k - off) * dir;
  return true;
}

ScoreStore* Current(ScoreHeaderBuffer* header) { return StoGetCurrentStore(header); }

PerformanceLink* Link() { return StoPerformanceLink(); }

void RebuildPerformance(ScoreStore* store) {
  if (PerformanceLink* l = Link()) l->ConvertScoreToMidi(store);
}

void FreeVersionSlot(ScoreHeaderBuffer* header, int slot) {
  // StoFreeStoreVersion takes just the header, so the slot to free is named in storeFreeing
  // beforehand.
  header->storeFreeing = static_cast<std::int16_t>(slot);
  StoFreeStoreVersion(header);
  auto& file = header->versionFiles[static_cast<std::size_t>(slot)];
  if (!file.empty()) RemoveFileQuietly(file);
  file.clear();
}

void DeleteScoreFile(EditHistory& h, int slot) {
  auto& file = h.files[static_cast<std::size_t>(slot)];
  if (!file.empty()) RemoveFileQuietly(file);
  file.clear();
}

// Moves a data ring's newest (and a current standing on it) back by one.
void RingBack(RingIndex& r, int n) {
  // A current that stands further back stays where it is, because the slot being given up lies
  // ahead of it.
  if (r.current == r.newest) r.current = Step(r.current, -1, n);
  r.newest = Step(r.newest, -1, n);
}

// Moves the entry ring alone; the data ring that belongs to the entry's type is stepped back
// separately by the caller.
void EntryBack(EditHistory& h) {
  h.types[static_cast<std::size_t>(h.newest)] = 0;
  if (h.current == h.newest) h.current = Step(h.current, -1, kHistorySize);
  h.newest = Step(h.newest, -1, kHistorySize);
}

// Frees the version after the store ring's tail when a later one exists.
void DropOldestVersion(ScoreHeaderBuffer* header) {
  const int tail = header->storeTail;
  const bool clearing = header->state & kStateClearingHistory;
  // With tail 0 the oldest version is in slot 1, and it may go when slot 2 holds a later one.
  // While the history is being cleared this condition is lifted.
  if (!clearing && !header->stores[static_cast<std::size_t>(Mod(tail + 2, kStoreRingSize))]) return;
  auto& old = header->versionFiles[static_cast<std::size_t>(tail)];
  if (!old.empty()) RemoveFileQuietly(old);
  old.clear();
  const int slot = Mod(tail + 1, kStoreRingSize);
  // The version in use is not freed, though the tail still moves onto its slot.
  if (slot != header->storeCurrent) FreeVersionSlot(header, slot);
  header->storeTail = static_cast<std::int16_t>(slot);
}

// After a failure the data rings' current indexes must match the history
// again; with no redo entries left each ring's current is its newest.
void RepairRings(ScoreHeaderBuffer* header) {
  EditHistory& h = header->history;
  if (h.current != h.newest) return;
  h.blockRing.current = h.blockRing.newest;
  h.cursorRing.current = h.cursorRing.newest;
  h.fileRing.current = h.fileRing.newest;
}

// The recorders call this before they add anything, since the entries after current lead to states
// that the new edit replaces.
bool DropAllRedo(ScoreHeaderBuffer* header) {
  EditHistory& h = header->history;
  while (h.current != h.newest)
    if (!StoDropNewestEntry(header)) return false;
  RepairRings(header);
  return true;
}

// Drops oldest entries until the ring has a free slot.
bool MakeRoom(ScoreHeaderBuffer* header, const RingIndex& r, int n) {
  // The oldest entry may have its data in another ring, so one drop need not free a slot here.
  // Dropping in time order keeps the entries and the data rings in step. It fails while redo
  // entries remain, because StoDropOldestHistoryEntry then refuses.
  while (RingFull(r, n))
    if (StoDropOldestHistoryEntry(header) < 0) return false;
  return true;
}
bool MakeRoomForStore(ScoreHeaderBuffer* header) {
  while (Mod(header->storeNewest + 1, kStoreRingSize) == header->storeTail)
    if (StoDropOldestHistoryEntry(header) < 0) return false;
  return true;
}
bool MakeRoomInHistory(ScoreHeaderBuffer* header) {
  EditHistory& h = header->history;
  if (Mod(h.newest + 1, kHistorySize) != h.oldest) return true;
  return StoDropOldestHistoryEntry(header) >= 0;
}

// Callers have dropped the redo entries first, so current equals newest and stepping from current
// gives the slot after the newest entry.
bool PushEntry(ScoreHeaderBuffer* header, int type) {
  if (!MakeRoomInHistory(header)) return false;
  EditHistory& h = header->history;
  h.current = h.newest = Step(h.current, 1, kHistorySize);
  h.types[static_cast<std::size_t>(h.current)] = static_cast<std::uint16_t>(type);
  UpdateFlags(h);
  return true;
}

// Undoes recorded entries down to `mark` after a recorder failed half-way.
void RollBackTo(ScoreHeaderBuffer* header, std::int16_t mark) {
  EditHistory& h = header->history;
  // The Empty test ends the loop when making room has already dropped entries from the old end
  // past the mark.
  while (h.newest != mark && !Empty(h))
    if (!StoDropNewestEntry(header)) break;
  RepairRings(header);
}

// StoRecordStaff, StoRecordSystem and StoRecordCursors need both switches; snapshot files and
// store versions ask for historyEnabled alone.
bool Switches(const ScoreHeaderBuffer* header) { return header && header->historyEnabled && header->recordNow; }

bool OnStaff(ScoreHeaderBuffer* header) {
  ScoreStore* s = Current(header);
  return s && s->cursors[0].level >= kLevelStaff;
}

// Writes a saved staff image over the staff it was taken from, growing the
// block first when the image is larger.
bool ApplyCopy(ScoreHeaderBuffer* header, ScoreStore* store, const HistoryBlockCopy& copy) {
  if (!StoSeekCursorTo(store, 0, copy.cursor0) || store->cursors[0].level < kLevelStaff) return false;
  const std::size_t size = copy.image.size();
  // The block grows step by step until the image fits, or the copy would run past its end. pStaff
  // is read after the growing, so no pointer from before it is used. A smaller image leaves the
  // rest of the block as it was.
  while (BlockSize(store->cursors[0].hStaff) < size)
    if (!StoGrowStaffBlock(store, 0)) return false;
  std::memcpy(store->cursors[0].pStaff, copy.image.data(), size);
  (void)header;
  return true;
}

// Brings one staff of the performance up to date, taking the place from cursor 0, so that cursor
// must be back on the changed staff before this call.
void NotifyStaff(ScoreStore* store) {
  PerformanceLink* l = Link();
  const StoreCursor& c = store->cursors[0];
  if (l && c.level >= kLevelStaff) l->UpdateMidiForStaff(store, c.section, c.page, c.system, c.staff);
}

// Copies must belong to the current version and reach their staves.
bool CopiesFit(ScoreHeaderBuffer* header, ScoreStore* store, int first, int count) {
  EditHistory& h = header->history;
  CursorPosition keep;
  StoSaveCursorPosition(store, 0, keep);
  bool ok = true;
  // A trial run over the copies before the first is applied: one taken from another version, or
  // for a staff that can no longer be reached, refuses the step while the staves are still
  // unchanged.
  for (int i = 0; i < count && ok; ++i) {
    const HistoryBlockCopy& c = h.blocks[static_cast<std::size_t>(Mod(first + i, kBlockRingSize))];
    ok = !c.image.empty() && c.storeSlot == header->storeCurrent && StoSeekCursorTo(store, 0, c.cursor0) &&
         store->cursors[0].level >= kLevelStaff;
  }
  StoRestoreCursorPosition(store, 0, keep);
  return ok;
}

bool ApplyCopies(ScoreHeaderBuffer* header, ScoreStore* store, int first, int count) {
  // Copies go back in the order they were taken. Cursor 0 ends on the last staff written, so
  // callers place it again where that is not wanted.
  for (int i = 0; i < count; ++i)
    if (!ApplyCopy(header, store, header->history.blocks[static_cast<std::size_t>(Mod(first + i, kBlockRingSize))]))
      return false;
  return true;
}

void SeekCursors(ScoreStore* store, const HistoryCursorCopy& copy, int from) {
  for (int k = from; k < 3; ++k) {
    StoResetCursor(store, k);
    StoRestoreCursorPosition(store, k, copy.cursors[static_cast<std::size_t>(k)]);
  }
}

// Cursors 0 and 1 of a version made current go to the section, page and
// system of its cursor 0 and their staff 0.
void SettleCursors(ScoreStore* store, const StoreCursor& like) {
  for (int k = 0; k < 2; ++k) {
    StoResetCursor(store, k);
    // When this version has no such path, the cursor goes to the first staff of its first system
    // instead.
    if (!SeekPath(store, k, like.section, like.page, like.system, 0)) {
      StoResetCursor(store, k);
      SeekPath(store, k, 0, 0, 0, 0);
    }
  }
}

bool WriteVersionFile(ScoreHeaderBuffer* header, int slot) {
  ScoreStore* s = header->stores[static_cast<std::size_t>(slot)].get();
  if (!s) return false;
  auto& file = header->versionFiles[static_cast<std::size_t>(slot)];
  std::filesystem::path path;
  try {
    StoWriteSnapshot(s, path);
  } catch (const FileException&) {
    return false;
  }
  // The old file is removed after the new one is written, so a failed write leaves the earlier
  // snapshot in use.
  if (!file.empty()) RemoveFileQuietly(file);
  file = path.string();
  return true;
}

bool ReadInto(ScoreStore* store, const std::string& file) {
  if (!store || file.empty()) return false;
  try {
    // A thrown file error and a result other than 1 both count as a failed read.
    return StoReadSnapshot(store, file) == 1;
  } catch (const FileException&) {
    return false;
  }
}

// A copy of the current store's open staff block with cursor 0.
bool CopyOpenStaff(ScoreHeaderBuffer* header, HistoryBlockCopy& copy) {
  const StoreCursor& c = Current(header)->cursors[0];
  try {
    copy.image.assign(c.pStaff, c.pStaff + BlockSize(c.hStaff));
  } catch (const std::bad_alloc&) {
    StoReportOutOfMemory();
    return false;
  }
  // Ties the image to its version: CopiesFit refuses it while another version is current.
  copy.storeSlot = header->storeCurrent;
  copy.cursor0 = c;
  return true;
}

std::vector<std::uint8_t> TempoCurveOf(ScoreStore* store) {
  // The span views bytes held by the store, so callers get a copy that outlasts the setting of
  // another curve.
  const std::span<const std::uint8_t> bytes = StoGetTempoCurve(store);
  return {bytes.begin(), bytes.end()};
}

// The tempo curve lives beside the staff blocks, so the history brings it
// back itself; a curve that cannot be read is left as it is.
void RestoreTempoCurve(ScoreStore* store, const std::vector<std::uint8_t>& curve) {
  const std::span<const std::uint8_t> held = StoGetTempoCurve(store);
  if (!std::equal(held.begin(), held.end(), curve.begin(), curve.end())) StoSetTempoCurve(store, curve);
}

// Exchanges the store's curve with the one kept on the other side of an edit.
void SwapTempoCurve(ScoreStore* store, HistoryCursorCopy& copy) {
  // After an undo the record holds the curve from after the edit, and a redo swaps it back, so one
  // field serves both directions. This relies on undo and redo of the same edit taking turns.
  std::vector<std::uint8_t> held = TempoCurveOf(store);
  RestoreTempoCurve(store, copy.tempoCurve);
  copy.tempoCurve = std::move(held);
}

// ---- Undo and redo by entry type ----

int UndoChange(ScoreHeaderBuffer* header, int type) {
  EditHistory& h = header->history;
  int ea = 0, ca = 0, eb = 0, cb = 0;
  // Reads backwards from current: after part, cursors entry, before part. A one-staff edit is
  // staff, cursors, staff, so ea and eb are 1 and the cursors entry is at offset 1. An edit whose
  // start was dropped from the old end no longer parses and is refused.
  if (!ParsePart(h, 0, 1, type, ea, ca) || At(h, ea) != kEntryCursors || !ParsePart(h, ea + 1, 1, type, eb, cb))
    return 0;
  // One more staff copy and one more cursor record than the undo uses must be live up to current:
  // a one-staff edit needs 3 copies and 2 records.
  if (RingBehind(h.blockRing, kBlockRingSize) < ca + cb + 1 || RingBehind(h.cursorRing, kCursorRingSize) < 2) return 0;
  ScoreStore* store = Current(header);
  // With the block ring at 5 and one copy on either side of the edit, first is 4, the before copy.
  // The after copy in slot 5 is not applied but stays for redo.
  const int first = h.blockRing.current - ca - cb + 1;
  if (!CopiesFit(header, store, first, cb) || !ApplyCopies(header, store, first, cb)) return 0;
  HistoryCursorCopy& cursors = h.cursors[static_cast<std::size_t>(h.cursorRing.current)];
  SwapTempoCurve(store, cursors);
  // The tables of the side being left go first and those of the side being reached second;
  // RedoChange passes them the other way round.
  StoRestoreVoiceTables(store, cursors.voicesAfter, cursors.voicesBefore);
  // Applying the copies moved cursor 0. It returns to its saved place here, which NotifyStaff
  // needs further down.
  StoResetCursor(store, 0);
  StoRestoreCursorPosition(store, 0, cursors.cursors[0]);
  // The indexes move last, once the refusals are behind, so a refused undo leaves them where they
  // were.
  h.current = Step(h.current, -(ea + 1 + eb), kHistorySize);
  h.blockRing.current = Step(h.blockRing.current, -(ca + cb), kBlockRingSize);
  h.cursorRing.current = Step(h.cursorRing.current, -1, kCursorRingSize);
  if (type == kEntryStaff) NotifyStaff(store);
  else RebuildPerformance(store);
  return type;
}

int RedoChange(ScoreHeaderBuffer* header, int type) {
  EditHistory& h = header->history;
  int ea = 0, ca = 0, eb = 0, cb = 0;
  // Reads forwards: for one staff the before part is at offset -1, the cursors entry at -2 and the
  // after part at -3. The before copies are not applied but must be counted, because the block
  // ring holds them ahead of the after copies.
  if (!ParsePart(h, -1, -1, type, eb, cb) || At(h, -(eb + 1)) != kEntryCursors ||
      !ParsePart(h, -(eb + 2), -1, type, ea, ca))
    return 0;
  if (RingAhead(h.blockRing, kBlockRingSize) < ca + cb || RingAhead(h.cursorRing, kCursorRingSize) < 1) return 0;
  ScoreStore* store = Current(header);
  // From block ring index 3, with one before copy in slot 4, first is 5, the after copy.
  const int first = h.blockRing.current + cb + 1;
  if (!CopiesFit(header, store, first, ca) || !ApplyCopies(header, store, first, ca)) return 0;
  // Undo left the ring on the record before this edit's own, so the step forward comes ahead of
  // reading it.
  h.cursorRing.current = Step(h.cursorRing.current, 1, kCursorRingSize);
  // Cursors are placed again by their indexes: blocks may have been replaced.
  HistoryCursorCopy& cursors = h.cursors[static_cast<std::size_t>(h.cursorRing.current)];
  SwapTempoCurve(store, cursors);
  StoRestoreVoiceTables(store, cursors.voicesBefore, cursors.voicesAfter);
  // For one staff, cursor 0 stays where ApplyCopies left it, on the staff just rewritten; for
  // systems the three cursors are all placed again.
  SeekCursors(store, cursors, type == kEntryStaff ? 1 : 0);
  h.current = Step(h.current, eb + 1 + ea, kHistorySize);
  h.blockRing.current = Step(h.blockRing.current, ca + cb, kBlockRingSize);
  if (type == kEntryStaff) NotifyStaff(store);
  else RebuildPerformance(store);
  return type;
}

// The newest change's after part is missing: its before copies give the
// state before it.
int UndoHalfChange(ScoreHeaderBuffer* header) {
  EditHistory& h = header->history;
  const int type = At(h, 1);
  int eb = 0, cb = 0;
  if (!ParsePart(h, 1, 1, type, eb, cb)) return 0;
  if (RingBehind(h.blockRing, kBlockRingSize) < cb + 1 || RingBehind(h.cursorRing, kCursorRingSize) < 2) return 0;
  ScoreStore* store = Current(header);
  // The before copies end at current, as no after copies follow them: with current 4 and one copy,
  // first is 4.
  const int first = h.blockRing.current - cb + 1;
  if (!CopiesFit(header, store, first, cb) || !ApplyCopies(header, store, first, cb)) return 0;
  SwapTempoCurve(store, h.cursors[static_cast<std::size_t>(h.cursorRing.current)]);
  SeekCursors(store, h.cursors[static_cast<std::size_t>(h.cursorRing.current)], 0);
  // One more than the before part, for the cursors entry itself: 2 entries for a staff, and the
  // number of staves plus 3 for a system.
  h.current = Step(h.current, -(1 + eb), kHistorySize);
  h.blockRing.current = Step(h.blockRing.current, -cb, kBlockRingSize);
  h.cursorRing.current = Step(h.cursorRing.current, -1, kCursorRingSize);
  RebuildPerformance(store);
  return kEntryCursors;
}

// Makes the previous version current. The version left is written to its
// file first, so that a redo finds it as it was; `file` names what to read
// into the version made current.
bool StepVersionBack(ScoreHeaderBuffer* header, const std::string* file) {
  // The tail slot is not live, so with tail 0 the version in slot 1 has no earlier one to go back
  // to.
  if (Dist(header->storeTail, header->storeCurrent, kStoreRingSize) < 2) return false;
  const int from = header->storeCurrent, to = Mod(from - 1, kStoreRingSize);
  ScoreStore* prev = header->stores[static_cast<std::size_t>(to)].get();
  if (!prev || !WriteVersionFile(header, from)) return false;
  if (!ReadInto(prev, file ? *file : header->versionFiles[static_cast<std::size_t>(to)])) return false;
  // A failed write or read has returned by now, so in those cases the version being left remains
  // current.
  header->storeCurrent = static_cast<std::int16_t>(to);
  SettleCursors(prev, prev->cursors[0]);
  RebuildPerformance(prev);
  return true;
}

bool StepVersionForward(ScoreHeaderBuffer* header, const std::string* file) {
  if (RingAhead(RingIndex{header->storeTail, header->storeCurrent, header->storeNewest}, kStoreRingSize) < 1)
    return false;
  const int to = Mod(header->storeCurrent + 1, kStoreRingSize);
  // Taken before storeCurrent moves: cursor 0 of the version being left gives the place to open in
  // the next one.
  ScoreStore* from = Current(header);
  ScoreStore* next = header->stores[static_cast<std::size_t>(to)].get();
  if (!next || !ReadInto(next, file ? *file : header->versionFiles[static_cast<std::size_t>(to)])) return false;
  header->storeCurrent = static_cast<std::int16_t>(to);
  SettleCursors(next, from->cursors[0]);
  RebuildPerformance(next);
  return true;
}

int UndoScoreFile(ScoreHeaderBuffer* header) {
  EditHistory& h = header->history;
  // The pair to undo may not be the oldest thing held: more than two entries and more than two
  // files must be live up to current.
  if (Dist(h.oldest, h.current, kHistorySize) <= 2 || RingBehind(h.fileRing, kFileRingSize) <= 2) return 0;
  const std::size_t beforeSlot = static_cast<std::size_t>(Mod(h.fileRing.current - 1, kFileRingSize));
  const std::string& before = h.files[beforeSlot];
  int entries = 2;
  // A version pushed between the two files makes the undo cross stores: the before file is read
  // into the previous version and three entries are passed. With the two files side by side, the
  // current store is read over in place and two are passed.
  if (At(h, 1) == kEntryStoreVersion && At(h, 2) == kEntryScoreFile) {
    if (!StepVersionBack(header, &before)) return 0;
    entries = 3;
  } else if (At(h, 1) == kEntryScoreFile) {
    if (!ReadInto(Current(header), before)) return 0;
    RebuildPerformance(Current(header));
  } else {
    return 0;
  }
  RestoreTempoCurve(Current(header), h.fileTempoCurves[beforeSlot]);
  StoRestoreVoiceTables(Current(header), h.fileVoiceTables[static_cast<std::size_t>(h.fileRing.current)],
                        h.fileVoiceTables[beforeSlot]);
  // The file ring passes the whole pair: with the after file in slot 6 the before file is in 5,
  // and current goes to 4.
  h.fileRing.current = Step(h.fileRing.current, -2, kFileRingSize);
  h.current = Step(h.current, -entries, kHistorySize);
  return kEntryScoreFile;
}

int RedoScoreFile(ScoreHeaderBuffer* header) {
  EditHistory& h = header->history;
  if (RingAhead(h.fileRing, kFileRingSize) < 2) return 0;
  // From file index 4 the pair lies in 5 and 6. Redo reads 6, the state after the change, and
  // takes from 5 just the voice tables being left.
  const std::size_t afterSlot = static_cast<std::size_t>(Mod(h.fileRing.current + 2, kFileRingSize));
  const std::string& after = h.files[afterSlot];
  int entries = 2;
  if (At(h, -2) == kEntryStoreVersion && At(h, -3) == kEntryScoreFile) {
    if (!StepVersionForward(header, &after)) return 0;
    entries = 3;
  } else if (At(h, -2) == kEntryScoreFile) {
    if (!ReadInto(Current(header), after)) return 0;
    RebuildPerformance(Current(header));
  } else {
    return 0;
  }
  RestoreTempoCurve(Current(header), h.fileTempoCurves[afterSlot]);
  StoRestoreVoiceTables(Current(header),
                        h.fileVoiceTables[static_cast<std::size_t>(Mod(h.fileRing.current + 1, kFileRingSize))],
                        h.fileVoiceTables[afterSlot]);
  h.fileRing.current = Step(h.fileRing.current, 2, kFileRingSize);
  h.current = Step(h.current, entries, kHistorySize);
  return kEntryScoreFile;
}

}  // namespace

// ---- Switches ----

void StoSetHistoryEnabled(ScoreHeaderBuffer* header, int value) {
  if (header) header->historyEnabled = value;
}
int StoSetHistoryRecording(ScoreHeaderBuffer* header, int value) {
  if (header) header->recordNow = value;
  return value;
}
bool StoCanUndo(const ScoreHeaderBuffer* header) { return header && header->history.canUndo; }
bool StoCanRedo(const ScoreHeaderBuffer* header) { return header && header->history.canRedo; }
int StoHistoryLength(const ScoreHeaderBuffer* header) {
  // Counts entries, not edits: a complete one-staff edit makes three.
  return header ? Dist(header->history.oldest, header->history.newest, kHistorySize) : 0;
}

// ---- Recording ----

int StoTakeInitialSnapshot(ScoreHeaderBuffer* header) {
  ScoreStore* store = Current(header);
  if (!store) return 0;
  EditHistory& h = header->history;
  StoResetCursor(store, 0);
  SeekPath(store, 0, 0, 0, 0, 0);
  // Two files are written, one into the slot in use and one into the next. No history entry is
  // pushed for them, so this starting state is not something that can be undone.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) h.fileRing.current = h.fileRing.newest = Step(h.fileRing.current, 1, kFileRingSize);
    std::filesystem::path path;
    try {
      StoWriteSnapshot(store, path);
    } catch (const FileException&) {
      return 0;
    }
    // A file still named in the slot is removed before the name is overwritten, or it would stay
    // on disk with nothing pointing to it.
    DeleteScoreFile(h, h.fileRing.current);
    h.files[static_cast<std::size_t>(h.fileRing.current)] = path.string();
    h.fileTempoCurves[static_cast<std::size_t>(h.fileRing.current)] = TempoCurveOf(store);
    h.fileVoiceTables[static_cast<std::size_t>(h.fileRing.current)] = StoVoiceTablesOf(store);
  }
  h.canUndo = h.canRedo = false;
  if (store->cursors[0].level >= kLevelStaff &&
      !CopyOpenStaff(header, h.blocks[static_cast<std::size_t>(h.blockRing.current)]))
    return 0;
  HistoryCursorCopy& cursors = h.cursors[static_cast<std::size_t>(h.cursorRing.current)];
  cursors.used = true;
  StoSaveCursorPosition(store, 0, cursors.cursors[0]);
  // The switches go on last, so a snapshot that fails does not start the recording.
  header->recordNow = 1;
  header->historyEnabled = 1;
  return 1;
}

// A change kept by files needs two calls, one before and one after it, since undo, redo and
// dropping treat the two files as a unit. StoPushStoreVersion may come between them.
int StoRecordScoreFile(ScoreHeaderBuffer* header) {
  if (!header || !header->historyEnabled || !Current(header)) return 0;
  EditHistory& h = header->history;
  if (!DropAllRedo(header) || !MakeRoom(header, h.fileRing, kFileRingSize) || !MakeRoomInHistory(header)) return 0;
  std::filesystem::path path;
  try {
    // Written before the rings move, so a failed write adds nothing to the history; redo entries
    // and old entries dropped to make room are gone all the same.
    StoWriteSnapshot(Current(header), path);
  } catch (const FileException&) {
    return 0;
  }
  h.fileRing.current = h.fileRing.newest = Step(h.fileRing.current, 1, kFileRingSize);
  DeleteScoreFile(h, h.fileRing.current);
  h.files[static_cast<std::size_t>(h.fileRing.current)] = path.string();
  h.fileTempoCurves[static_cast<std::size_t>(h.fileRing.current)] = TempoCurveOf(Current(header));
  h.fileVoiceTables[static_cast<std::size_t>(h.fileRing.current)] = StoVoiceTablesOf(Current(header));
  PushEntry(header, kEntryScoreFile);
  return 1;
}

ScoreStore* StoPushStoreVersion(ScoreHeaderBuffer* header) {
  if (!header || !header->historyEnabled) return nullptr;
  ScoreStore* cur = Current(header);
  if (!cur || cur->cursors[0].level < kLevelScore) return nullptr;
  // The new version must follow the newest one, so the push is refused if a newer version than the
  // current one is still there after the redo entries were dropped.
  if (!DropAllRedo(header) || header->storeCurrent != header->storeNewest) return nullptr;
  if (!MakeRoomForStore(header) || !MakeRoomInHistory(header)) return nullptr;
  // The version being left needs a file of its own: StepVersionBack reads it from there when this
  // entry is undone.
  if (!WriteVersionFile(header, header->storeCurrent)) return nullptr;
  // Allocated before the ring moves, so a failure leaves the version current.
  std::unique_ptr<ScoreStore> fresh;
  try {
    fresh = std::make_unique<ScoreStore>();
  } catch (const std::bad_alloc&) {
    StoReportOutOfMemory();
    return nullptr;
  }
  fresh->header = header;
  const int slot = Mod(header->storeCurrent + 1, kStoreRingSize);
  if (header->stores[static_cast<std::size_t>(slot)]) FreeVersionSlot(header, slot);
  header->stores[static_cast<std::size_t>(slot)] = std::move(fresh);
  header->storeCurrent = header->storeNewest = static_cast<std::int16_t>(slot);
  PushEntry(header, kEntryStoreVersion);
  // The caller gets a newly constructed store that is already the current one and still has to be
  // filled.
  return header->stores[static_cast<std::size_t>(slot)].get();
}

// Does not look at the recording switches; StoRecordStaff, StoRecordSystem and StoRecordCursors
// test them before they come here.
int StoSaveBlockToHistory(ScoreHeaderBuffer* header) {
  if (!header || !OnStaff(header)) return 0;
  EditHistory& h = header->history;
  if (!DropAllRedo(header) || !MakeRoom(header, h.blockRing, kBlockRingSize) || !MakeRoomInHistory(header)) return 0;
  // The image goes into a local copy first, so running out of memory leaves the block ring
  // unmoved.
  HistoryBlockCopy copy;
  if (!CopyOpenStaff(header, copy)) return 0;
  h.blockRing.current = h.blockRing.newest = Step(h.blockRing.current, 1, kBlockRingSize);
  h.blocks[static_cast<std::size_t>(h.blockRing.current)] = std::move(copy);
  PushEntry(header, kEntryStaff);
  return 1;
}

// An edit's after part begins while its cursors entry is the newest: the
// voice tables as the edit left them go beside the ones it found.
static void NoteVoicesAfter(ScoreHeaderBuffer* header) {
  if (!Switches(header) || !OnStaff(header)) return;
  EditHistory& h = header->history;
  // Once a staff or a bracket is pushed, the cursors entry is no longer the newest and the tables
  // are left alone. StoRecordStaff and StoRecordEdit therefore call this before they push
  // anything.
  if (Empty(h) || h.current != h.newest || h.types[static_cast<std::size_t>(h.newest)] != kEntryCursors) return;
  HistoryCursorCopy& copy = h.cursors[static_cast<std::size_t>(h.cursorRing.newest)];
  if (!copy.voicesBefore.empty()) copy.voicesAfter = StoVoiceTablesOf(Current(header));
}

int StoRecordStaff(ScoreHeaderBuffer* header) {
  if (!Switches(header) || !OnStaff(header)) return 0;
  NoteVoicesAfter(header);
  return StoSaveBlockToHistory(header);
}

int StoRecordSystem(ScoreHeaderBuffer* header, int type) {
  if (!Switches(header) || !OnStaff(header)) return 0;
  // The same type opens and closes the group, which is how ParsePart finds its end: four staves
  // make 6 entries and 4 copies. A failure part way leaves the group open; for a before part,
  // StoRecordCursors then rolls it back.
  if (!DropAllRedo(header) || !PushEntry(header, type)) return 0;
  ScoreStore* store = Current(header);
  const int keep = store->cursors[0].staff;
  const int count = StoGetStaffCount(store, 0);
  for (int i = 0; i < count; ++i) {
    if (!StoSeekStaff(store, 0, i)) return -1;
    if (!Switches(header) || !StoSaveBlockToHistory(header)) return 0;
  }
  if (!StoSeekStaff(store, 0, keep)) return -1;
  return PushEntry(header, type) ? 1 : 0;
}

int StoRecordEdit(ScoreHeaderBuffer* header, int kind) {
  if (!OnStaff(header)) return 0;
  NoteVoicesAfter(header);
  // A kind other than kEntryTwoSystems is recorded as one system.
  if (kind != kEntryTwoSystems) return StoRecordSystem(header, kEntrySystem);
  ScoreStore* store = Current(header);
  CursorPosition pos;
  StoSaveCursorPosition(store, 0, pos);
  int r = StoRecordSystem(header, kEntryTwoSystems);
  if (r == 1) {
    StoStepSystem(store, 0, kSeekNext);
    // StoRecordSystem refuses a cursor that stands above staff level, so a staff of the next
    // system is opened first.
    StoSeekStaff(store, 0, 0);
    r = StoRecordSystem(header, kEntryTwoSystems);
  }
  StoRestoreCursorPosition(store, 0, pos);
  return r;
}

int StoRecordCursors(ScoreHeaderBuffer* header, int kind) {
  if (!Switches(header) || !OnStaff(header)) return 0;
  EditHistory& h = header->history;
  if (!DropAllRedo(header) || !MakeRoom(header, h.cursorRing, kCursorRingSize)) return 0;
  // Taken after the redo entries are gone, so a roll back removes what this call added and nothing
  // earlier.
  const std::int16_t mark = h.newest;
  // StoRecordEdit can return -1 as well as 0, which is why the result is compared with 1 below.
  const int r = kind == kEntryStaff ? StoSaveBlockToHistory(header) : StoRecordEdit(header, kind);
  // A before part that could not be recorded whole is taken out again.
  if (r != 1 || !MakeRoom(header, h.cursorRing, kCursorRingSize) || !MakeRoomInHistory(header)) {
    RollBackTo(header, mark);
    return 0;
  }
  ScoreStore* store = Current(header);
  h.cursorRing.current = h.cursorRing.newest = Step(h.cursorRing.current, 1, kCursorRingSize);
  HistoryCursorCopy& copy = h.cursors[static_cast<std::size_t>(h.cursorRing.current)];
  // The slot may have served an earlier edit. Emptying it leaves voicesAfter blank until
  // NoteVoicesAfter fills it at the start of the after part.
  copy = HistoryCursorCopy{};
  copy.used = true;
  copy.tempoCurve = TempoCurveOf(store);
  copy.voicesBefore = StoVoiceTablesOf(store);
  for (int k = 0; k < 3; ++k) StoSaveCursorPosition(store, k, copy.cursors[static_cast<std::size_t>(k)]);
  PushEntry(header, kEntryCursors);
  return 1;
}

int StoCancelEdit(ScoreHeaderBuffer* header) {
  if (!header) return 0;
  EditHistory& h = header->history;
  if (Empty(h) || h.current != h.newest) return 0;
  switch (h.types[static_cast<std::size_t>(h.newest)]) {
    case kEntryScoreFile:
      // Takes out a single file, whereas StoDropNewestEntry takes the files of a change as a pair.
      DeleteScoreFile(h, h.fileRing.newest);
      RingBack(h.fileRing, kFileRingSize);
      EntryBack(h);
      UpdateFlags(h);
      return 1;
    case kEntryCursors: {
      int entries = 0, copies = 0;
      // Measured before the dropping starts, because the offsets count from current. One staff
      // gives entries 1 and so two drops: the cursors entry and the staff before it.
      if (!ParsePart(h, 1, 1, At(h, 1), entries, copies)) entries = 0;
      for (int i = 0; i <= entries; ++i) StoDropNewestEntry(header);
      return 1;
    }
    case kEntryStaff:
      // A staff entry that is newest stays in the history; the call still reports 1.
      return 1;
    default:
      return 0;
  }
}

// ---- Dropping ----

int StoDropNewestEntry(ScoreHeaderBuffer* header) {
  if (!header) return 0;
  EditHistory& h = header->history;
  if (Empty(h)) return 0;
  const bool clearing = header->state & kStateClearingHistory;
  switch (h.types[static_cast<std::size_t>(h.newest)]) {
    case kEntryStaff:
      h.blocks[static_cast<std::size_t>(h.blockRing.newest)] = HistoryBlockCopy{};
      RingBack(h.blockRing, kBlockRingSize);
      break;
    case kEntryStoreVersion:
      // The version in use is not freed. The history entry itself goes in either case, after the
      // switch.
      if (header->storeCurrent != header->storeNewest &&
          (clearing || header->stores[static_cast<std::size_t>(Mod(header->storeTail + 2, kStoreRingSize))])) {
        FreeVersionSlot(header, header->storeNewest);
        header->storeNewest = Step(header->storeNewest, -1, kStoreRingSize);
      }
      break;
    case kEntryScoreFile:
      // The pair goes as one, with a version recorded between its files.
      DeleteScoreFile(h, h.fileRing.newest);
      RingBack(h.fileRing, kFileRingSize);
      EntryBack(h);
      if (!Empty(h) && h.types[static_cast<std::size_t>(h.newest)] == kEntryStoreVersion &&
          header->storeCurrent != header->storeNewest) {
        FreeVersionSlot(header, header->storeNewest);
        header->storeNewest = Step(header->storeNewest, -1, kStoreRingSize);
        EntryBack(h);
      }
      if (!Empty(h) && h.types[static_cast<std::size_t>(h.newest)] == kEntryScoreFile) {
        DeleteScoreFile(h, h.fileRing.newest);
        RingBack(h.fileRing, kFileRingSize);
      } else {
        // With no first file to pair with, the entries have already been stepped back, so the
        // EntryBack after the switch must not run as well.
        UpdateFlags(h);
        return 1;
      }
      break;
    case kEntryCursors:
      h.cursors[static_cast<std::size_t>(h.cursorRing.newest)] = HistoryCursorCopy{};
      RingBack(h.cursorRing, kCursorRingSize);
      break;
    default:
      break;
  }
  EntryBack(h);
  UpdateFlags(h);
  return 1;
}

// -1 when refused or empty; else the type dropped (0 for a bracket).
int StoDropOldestHistoryEntry(ScoreHeaderBuffer* header) {
  if (!header) return -1;
  EditHistory& h = header->history;
  // Refused while redo entries remain; the recorders drop those first, so their calls get past
  // this test.
  if (Empty(h) || h.current != h.newest) return -1;
  const int first = Mod(h.oldest + 1, kHistorySize);
  const int type = h.types[static_cast<std::size_t>(first)];
  int entries = 1;
  switch (type) {
    case kEntryStaff: {
      RingIndex& r = h.blockRing;
      if (r.current != r.newest) return -1;
      // Steps first and empties afterwards: with tail 2 the oldest live slot is 3, which becomes
      // the new tail and holds nothing.
      r.tail = Step(r.tail, 1, kBlockRingSize);
      h.blocks[static_cast<std::size_t>(r.tail)] = HistoryBlockCopy{};
      break;
    }
    case kEntryStoreVersion:
      if (header->storeCurrent != header->storeNewest) return -1;
      DropOldestVersion(header);
      break;
    case kEntryScoreFile: {
      RingIndex& r = h.fileRing;
      if (r.current != r.newest) return -1;
      for (int i = 0; i < 2; ++i) {
        r.tail = Step(r.tail, 1, kFileRingSize);
        DeleteScoreFile(h, r.tail);
      }
      entries = 2;
      // A version recorded between the two files goes with them.
      const int second = h.types[static_cast<std::size_t>(Mod(first + 1, kHistorySize))];
      const int third = h.types[static_cast<std::size_t>(Mod(first + 2, kHistorySize))];
      // The length test makes sure that the two slots looked at are live entries and not ones
      // beyond the newest.
      if (second == kEntryStoreVersion && third == kEntryScoreFile && Dist(h.oldest, h.newest, kHistorySize) >= 3) {
        DropOldestVersion(header);
        entries = 3;
      }
      break;
    }
    case kEntryCursors: {
      RingIndex& r = h.cursorRing;
      if (r.current != r.newest) return -1;
      r.tail = Step(r.tail, 1, kCursorRingSize);
      h.cursors[static_cast<std::size_t>(r.tail)] = HistoryCursorCopy{};
      break;
    }
    default:
      // A bracket has no data of its own. Its staves go with later drops, and the edit that is cut
      // short this way no longer parses for undo.
      break;
  }
  for (int i = 0; i < entries && !Empty(h); ++i) {
    h.oldest = Step(h.oldest, 1, kHistorySize);
    h.types[static_cast<std::size_t>(h.oldest)] = 0;
  }
  UpdateFlags(h);
  // Brackets report 0, so callers that wait for room must test for a negative result and not for
  // zero.
  return type == kEntrySystem || type == kEntryTwoSystems ? 0 : type;
}

void StoClearHistory(ScoreHeaderBuffer* header) {
  if (!header) return;
  const std::uint16_t state = header->state;
  header->state |= kStateClearingHistory;
  // Every version but the current one goes, with every version file.
  for (int slot = 0; slot < kStoreRingSize; ++slot)
    if (slot != header->storeCurrent && header->stores[static_cast<std::size_t>(slot)]) FreeVersionSlot(header, slot);
  for (auto& file : header->versionFiles) {
    if (!file.empty()) RemoveFileQuietly(file);
    file.clear();
  }
  // The current version becomes the one live version, with the tail just before it: current 3
  // gives tail 2 and newest 3.
  header->storeTail = Step(header->storeCurrent, -1, kStoreRingSize);
  header->storeNewest = header->storeCurrent;
  EditHistory& h = header->history;
  // The file names live in the history, so the files are deleted before the reset below forgets
  // them.
  for (int i = 0; i < kFileRingSize; ++i) DeleteScoreFile(h, i);
  // Entries, data rings and undo flags all start afresh here; the recording switches belong to the
  // header and keep their values.
  h = EditHistory{};
  header->state = state;
}

void StoFreeHeaderBuffer(std::unique_ptr<ScoreHeaderBuffer>& header) {
  if (!header) return;
  // With this flag set, dropping an entry may free a version that would otherwise be held back for
  // lack of a later one.
  header->state |= kStateClearingHistory;
  DropAllRedo(header.get());
  while (!Empty(header->history))
    if (StoDropOldestHistoryEntry(header.get()) < 0) break;
  StoClearHistory(header.get());
  header->state = 0;
  // The header owns its stores, so the current version, which StoClearHistory keeps, is destroyed
  // here.
  header.reset();
}

// ---- Undo and redo ----

// After a system comes back, the measures of its section are counted again:
// other systems' numbers changed with the edit. Its barlines are left as the
// copies have them; drawn again from the layout they could differ from what
// the score held (a file's own heights), and undo would not give it back.
static void RecountMeasures(ScoreStore* store) {
  if (!store || store->cursors[0].level < kLevelSystem) return;
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  // The recount may move cursor 0, so its position is saved above and put back below.
  StoRenumberMeasuresUnfollowed(store, store->cursors[0].section);
  StoRestoreCursorPosition(store, 0, saved);
}

int StoUndo(ScoreHeaderBuffer* header, ScoreStore** storeField) {
  if (!header) return 0;
  EditHistory& h = header->history;
  if (Empty(h) || h.current == Mod(h.oldest + 1, kHistorySize)) return 0;
  int r = 0;
  switch (const int type = h.types[static_cast<std::size_t>(h.current)]) {
    case kEntryStaff:
    case kEntrySystem:
    case kEntryTwoSystems:
      r = UndoChange(header, type);
      break;
    case kEntryCursors:
      // A cursors entry is current when the edit's after part has not been recorded.
      r = UndoHalfChange(header);
      break;
    case kEntryStoreVersion:
      if (StepVersionBack(header, nullptr)) {
        h.current = Step(h.current, -1, kHistorySize);
        r = kEntryStoreVersion;
      }
      break;
    case kEntryScoreFile:
      r = UndoScoreFile(header);
      break;
    default:
      break;
  }
  if (r == 0) {
    // The flag goes off although entries remain, so the refused step is not offered again until
    // UpdateFlags next runs, for example after a new entry or a redo.
    h.canUndo = false;
    h.canRedo = h.current != h.newest;
    return 0;
  }
  if (r == kEntrySystem) RecountMeasures(Current(header));
  UpdateFlags(h);
  // Undo can make another store current, and a caller that kept its old pointer would go on
  // working in the version left.
  if (storeField) *storeField = Current(header);
  return r;
}

// A refused redo leaves the history where it was.
int StoRedo(ScoreHeaderBuffer* header, ScoreStore** storeField) {
  if (!header) return 0;
  EditHistory& h = header->history;
  if (h.current == h.newest) return 0;
  int r = 0;
  // Looks at the entry after current, the first of the change to redo, where StoUndo looks at
  // current itself.
  switch (const int type = At(h, -1)) {
    case kEntryStaff:
    case kEntrySystem:
    case kEntryTwoSystems:
      r = RedoChange(header, type);
      break;
    case kEntryStoreVersion:
      if (StepVersionForward(header, nullptr)) {
        h.current = Step(h.current, 1, kHistorySize);
        r = kEntryStoreVersion;
      }
      break;
    case kEntryScoreFile:
      r = RedoScoreFile(header);
      break;
    default:
      break;
  }
  if (r == 0) return 0;
  if (r == kEntrySystem || r == kEntryTwoSystems) RecountMeasures(Current(header));
  if (r == kEntryStoreVersion) StoNormalizeBarlinesInRange(Current(header), kLevelScore, 1);
  UpdateFlags(h);
  if (storeField) *storeField = Current(header);
  return r;
}

}  // namespace qv
