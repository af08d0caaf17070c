/*
 * Builds a copy of one section in another score store with only the chosen staff positions, and
 * appends the sections of one score to another. In the selective copy, the destination is built
 * through cursor 0 while cursor 3 walks the source. Each system first gets a staff for every
 * section position, so staff index and position agree while content, clefs and barlines go in;
 * only then are the unwanted staves taken out and the rest renumbered. Appending merges the score
 * tables first, then copies whole sections and rewrites their table indexes and object ids to suit
 * the destination.
 */
#include "score/objects/section_copy.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "score/objects/measure_walkers.h"
#include "score/objects/score_access.h"
#include "score/objects/score_clipboard.h"
#include "score/objects/staff_records.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"
#include "score/store/walkers.h"

namespace qv {

namespace {

// The source's cursor 0 only names the section to copy; the walk runs on cursor 3.
constexpr int kEdit = 0, kWalk = 3;
// Given as the index to the insert calls, and to StoSeekStaff to step on from the open staff.
constexpr int kAfterOpen = 32767;
// Section flags: the systems need re-pagination.
constexpr std::uint8_t kSectionLaidOut = 0x08;
// Staff flags: the staff holds content.
constexpr std::uint8_t kStaffHasContent = 0x80;
// Holds only until CopyStaffBlock overwrites the whole block, rectangle included. A staff whose
// position the source system hides keeps it.
constexpr int kProvisionalStaffHeight = 70;
// Per section staff position: a staff assignment, four voice entries.
constexpr std::size_t kAssignmentSize = (layout::kSectionVoices - layout::kSectionAssignments) / kMaxStaves;
// Derived from the distance between offsets, so assignments, voices and the section word must
// follow one another in that order. RebuildSectionTables clears both tables with one memset on the
// same ground.
constexpr std::size_t kVoiceEntriesSize = (layout::kSectionWord - layout::kSectionVoices) / kMaxStaves;
// Kind argument of StoInsertKeySignature, picked by the sign of the key; the number of accidentals
// goes separately.
constexpr int kKeySharps = 16, kKeyFlats = 1;
// Masks a stem's voice byte to 0 to 3, so that it can index the per-voice arrays.
constexpr int kVoiceBits = 3;
// Written to both the row and the channel of a voice entry to mark that it has no playback pair
// yet.
constexpr std::uint8_t kNoVoiceCell = 255;

// Does no range check: callers keep i below the layout's count or kMaxStaves.
std::uint8_t* Entry(std::uint8_t* staffLayout, int i) {
  return staffLayout + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
}
const std::uint8_t* Entry(const std::uint8_t* staffLayout, int i) {
  return staffLayout + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
}
// Clamps the stored count, so that loops over the entries stay inside the table even when the
// field is negative or too large.
int LayoutCount(const std::uint8_t* staffLayout) {
  return std::clamp<int>(Get16(staffLayout, layout::kLayoutCount), 0, kMaxStaves);
}

// The block of the staff open in the cursor, null without one.
std::uint8_t* StaffBlock(ScoreStore* store, int cursor) {
  store = StoResolveStore(store);
  // The level test matters because pStaff stands for an open staff only when the cursor reaches
  // down to staff level.
  if (store == nullptr || cursor < 0 || cursor > kWalk || StoGetCursorLevel(store, cursor) < kLevelStaff)
    return nullptr;
  return store->cursors[static_cast<std::size_t>(cursor)].pStaff;
}

// The limit of kMaxStaves protects the keep array when choice.count is larger; positions outside
// the range count as not kept.
bool Kept(const SectionCopyChoice& choice, int position) {
  return position >= 0 && position < std::min(choice.count, kMaxStaves) &&
         choice.keep[static_cast<std::size_t>(position)];
}

// The section tables of the kept positions, numbered from 0.
void RebuildSectionTables(std::uint8_t* dst, const std::uint8_t* src, const SectionCopyChoice& choice,
                          SectionPositionMap& map) {
  // dst is cleared before src is read, so the two must be different blocks. The map runs from new
  // position to old: keeping 0 and 2 of three positions gives map[0] = 0 and map[1] = 2, and
  // leaves later elements as the caller set them.
  std::uint8_t* layout = dst + layout::kSectionLayout;
  const std::uint8_t* from = src + layout::kSectionLayout;
  // Only the entries are cleared; the words before them stay as copied from the source, and the
  // count is set at the end.
  std::memset(layout + layout::kLayoutEntries, 0, kStaffLayoutSize - layout::kLayoutEntries);
  std::memset(dst + layout::kSectionAssignments, 0, layout::kSectionWord - layout::kSectionAssignments);
  int j = 0;
  for (int i = 0; i < LayoutCount(from); ++i) {
    if (!Kept(choice, i)) continue;
    std::memcpy(Entry(layout, j), Entry(from, i), kStaffLayoutEntrySize);
    // The copied entry still carries its old position i, which must become its new place in the
    // table.
    Entry(layout, j)[layout::kEntryPosition] = static_cast<std::uint8_t>(j);
    std::memcpy(dst + layout::kSectionAssignments + static_cast<std::size_t>(j) * kAssignmentSize,
                src + layout::kSectionAssignments + static_cast<std::size_t>(i) * kAssignmentSize, kAssignmentSize);
    std::memcpy(dst + layout::kSectionVoices + static_cast<std::size_t>(j) * kVoiceEntriesSize,
                src + layout::kSectionVoices + static_cast<std::size_t>(i) * kVoiceEntriesSize, kVoiceEntriesSize);
    map[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(i);
    ++j;
  }
  Set16(layout, layout::kLayoutCount, j);
}

// The source system's own entry for a section position, else the
// section's default entry.
const std::uint8_t* SourceEntryFor(const std::uint8_t* systemLayout, const std::uint8_t* sectionLayout, int position) {
  // A system with its own layout may hide a position and then has no entry for it; the search
  // falls through to the section's entry in that case too.
  if (Get16(systemLayout, layout::kLayoutInUse) != 0)
    for (int k = 0; k < LayoutCount(systemLayout); ++k)
      if (Entry(systemLayout, k)[layout::kEntryPosition] == position) return Entry(systemLayout, k);
  return Entry(sectionLayout, position);
}

// Copies a whole staff block over the staff open in dest's cursor 0,
// growing it first; false when it cannot be made large enough.
bool CopyStaffBlock(ScoreStore* dest, const std::uint8_t* source) {
  // The stored size covers header and records together, so anything below the header size cannot
  // be a valid block.
  const int size = Get16(source, layout::kStaffSize);
  if (size < static_cast<int>(kStaffHeaderSize)) return false;
  // pStaff is read afresh on each pass, since growing may move the block.
  while (Get16(dest->cursors[kEdit].pStaff, layout::kStaffSize) < size)
    if (StoGrowStaffBlock(dest, kEdit) <= 0) return false;
  std::memcpy(dest->cursors[kEdit].pStaff, source, static_cast<std::size_t>(size));
  // The record cursor kept for this staff refers to the records just overwritten, so it is cleared
  // before the rewind.
  dest->cursors[kEdit].records[static_cast<std::size_t>(dest->cursors[kEdit].staff)] = StaffRecordCursor{};
  StoRewindStaff(dest, kEdit);
  return true;
}

// Gives the staff open in dest's cursor 0 the barlines of the system's
// staff `from`, at the same places, so that its measures match theirs.
void CopyBarlines(ScoreStore* dest, int from) {
  // Both staves are reached through the same cursor, so the barlines are first gathered into a
  // buffer and then inserted after switching back. The cursor ends on the receiving staff if all
  // goes well.
  const int into = StoGetStaffIndex(dest, kEdit);
  if (!StoSeekStaff(dest, kEdit, from)) return;
  std::vector<std::vector<std::uint8_t>> bars;
  const std::uint8_t* block = dest->cursors[kEdit].pStaff;
  const int end = Get16(block, layout::kStaffRecordBytes);
  for (int off = 0; off < end;) {
    const std::uint8_t* r = block + kStaffHeaderSize + off;
    const int length = r[record_field::kLength];
    // A length of zero would keep the loop from advancing, and an unknown tag means the length
    // cannot be relied on; either ends the scan.
    if (length <= 0 || !StoIsKnownTag(r)) break;
    if (StoTagIs(r, kTagBarl)) bars.emplace_back(r, r + length);
    off += length;
  }
  const int type = StoFindTagType(kTagBarl);
  for (std::vector<std::uint8_t>& bar : bars) {
    if (!StoSeekStaff(dest, kEdit, into)) return;
    // Inserting at the end of the used bytes keeps the barlines in their source order and behind
    // the clef and key already there.
    StoSetCurrentRecord(dest, kEdit, Get16(dest->cursors[kEdit].pStaff, layout::kStaffRecordBytes));
    std::uint8_t* made = StoInsertRecord(dest, kEdit, static_cast<int>(bar.size()), type);
    if (made == nullptr) return;
    Set16(bar.data(), barl_field::kLinkId, 0);  // the performance links its own
    std::memcpy(made, bar.data(), bar.size());
  }
  StoSeekStaff(dest, kEdit, into);
}

// Builds one system of the copy after dest's open one. False on a failure.
bool CopySystem(ScoreHeaderBuffer* destHeader, ScoreStore* dest, ScoreStore* source, const SectionCopyChoice& choice,
                bool first) {
  // A reference, not a copy: src.pStaff below follows each StoSeekStaff on the source's cursor 3.
  StoreCursor& src = source->cursors[kWalk];
  const std::uint8_t* sectionLayout = src.pSection + layout::kSectionLayout;
  const Rect16 rect = GetRect(src.pSystem, layout::kSystemRect);
  if (!StoInsertSystem(destHeader, dest, kAfterOpen, rect)) return false;
  // The staves are built below, one per section position.
  while (StoGetStaffCount(dest, kEdit) > 0)
    if (!StoSeekStaff(dest, kEdit, 0) || !StoRemoveStaff(destHeader, dest)) return false;
  std::uint8_t* system = dest->cursors[kEdit].pSystem;
  system[layout::kSystemFlags] = src.pSystem[layout::kSystemFlags];
  system[layout::kSystemFlags + 1] = src.pSystem[layout::kSystemFlags + 1];
  std::uint8_t* own = system + layout::kSystemLayout;
  const std::uint8_t* srcOwn = src.pSystem + layout::kSystemLayout;
  // The count starts at 0 and grows with each staff inserted below, so layout and staves stay in
  // step.
  std::memset(own, 0, kStaffLayoutSize);
  std::memcpy(own, srcOwn, layout::kLayoutCount);  // in-use word and the two layout words

  const int positions = LayoutCount(sectionLayout);
  const Rect16 provisional{rect.left, rect.top, rect.right,
                           static_cast<std::int16_t>(rect.top + kProvisionalStaffHeight)};
  // Hidden positions get a staff too. Until the removal pass at the end, staff c of this system
  // therefore stands for section position c.
  for (int c = 0; c < positions; ++c) {
    if (!StoInsertStaff(dest, kAfterOpen, provisional)) return false;
    // Fetched again after each insertion, because the system block may have moved.
    own = dest->cursors[kEdit].pSystem + layout::kSystemLayout;
    std::memcpy(Entry(own, c), SourceEntryFor(srcOwn, sectionLayout, c), kStaffLayoutEntrySize);
    Entry(own, c)[layout::kEntryPosition] = static_cast<std::uint8_t>(c);
    Set16(own, layout::kLayoutCount, c + 1);
  }

  // Maps source staves to positions. If the system hides position 1 of three, its staves 0 and 1
  // carry positions 0 and 2 and fill destination staves 0 and 2, while staff 1 stays empty.
  // Without a layout entry, staff k is taken as position k.
  const std::uint8_t* srcLayout = StoFindStaffLayout(source, kWalk);
  for (int k = 0; StoSeekStaff(source, kWalk, k); ++k) {
    const bool described = srcLayout != nullptr && k < LayoutCount(srcLayout);
    const int p = described ? Entry(srcLayout, k)[layout::kEntryPosition] : k;
    // A staff whose position lies beyond the section's table has no place in the copy and is
    // skipped.
    if (p >= positions || !StoSeekStaff(dest, kEdit, p)) continue;
    if (!CopyStaffBlock(dest, src.pStaff)) return false;
    own = dest->cursors[kEdit].pSystem + layout::kSystemLayout;
    if (described) {
      std::memcpy(Entry(own, p), Entry(srcLayout, k), kStaffLayoutEntrySize);
      Entry(own, p)[layout::kEntryPosition] = static_cast<std::uint8_t>(p);
    }
    if (p < kMaxStaves) ObjDeleteVoiceStems(dest, kEdit, choice.dropVoice[static_cast<std::size_t>(p)]);
    // Set after the block copy, which brings the source's own flags. The passes below treat a
    // staff without this flag as one the source system hid.
    dest->cursors[kEdit].pStaff[layout::kStaffFlags] |= kStaffHasContent;
  }
  StoCloseStaff(source, kWalk);

  // A staff added for a position the source system hid gets its leading
  // attributes first, then the system's barlines with the others.
  if (first) ObjInsertLeadingClefsAndKeys(destHeader, dest, source, kWalk);
  // Looks at whichever staff is open at the time of the call, so it must follow a seek.
  auto hasContent = [&] { return (dest->cursors[kEdit].pStaff[layout::kStaffFlags] & kStaffHasContent) != 0; };
  // The first staff with source content lends its barlines to the empty ones; when there is none,
  // filled stays -1 and nothing is copied.
  int filled = -1;
  for (int k = 0; filled < 0 && StoSeekStaff(dest, kEdit, k); ++k)
    if (hasContent()) filled = k;
  for (int k = 0; filled >= 0 && StoSeekStaff(dest, kEdit, k); ++k)
    if (!hasContent()) CopyBarlines(dest, filled);
  StoSeekStaff(dest, kEdit, 0);
  StoNormalizeBarlinesInRange(dest, kLevelSystem, 0);

  // The staves of positions not kept go; the rest close up from 0.
  const int total = StoGetStaffCount(dest, kEdit);
  // k counts original positions, s the index in the shrinking system. Dropping position 1 of
  // three: k = 0 moves s to 1, k = 1 removes staff 1, and k = 2 then finds its staff at index 1.
  int s = 0;
  for (int k = 0; k < total; ++k) {
    if (Kept(choice, k) || k >= choice.count) {
      ++s;
      continue;
    }
    if (!StoSeekStaff(dest, kEdit, s) || !StoRemoveStaff(destHeader, dest)) return false;
    own = dest->cursors[kEdit].pSystem + layout::kSystemLayout;
    const int count = LayoutCount(own);
    // Closes the gap in the layout entries, so that entry s again describes staff s.
    if (s < count - 1)
      std::memmove(Entry(own, s), Entry(own, s + 1), static_cast<std::size_t>(count - 1 - s) * kStaffLayoutEntrySize);
    std::memset(Entry(own, count - 1), 0, kStaffLayoutEntrySize);
    Set16(own, layout::kLayoutCount, count - 1);
  }
  own = dest->cursors[kEdit].pSystem + layout::kSystemLayout;
  // Positions are numbered from 0 without gaps, matching the numbering RebuildSectionTables gave
  // the section's own tables.
  for (int j = 0; j < LayoutCount(own); ++j) Entry(own, j)[layout::kEntryPosition] = static_cast<std::uint8_t>(j);
  // Leaves the new system open, so the next StoInsertSystem goes in behind it.
  StoCloseStaff(dest, kEdit);
  return true;
}

}  // namespace

// Removes one stem per pass and rescans the staff from its start, because each deletion shifts the
// offsets behind it. Ends when no stem of a chosen voice is left or a step fails, and returns the
// number removed so far.
int ObjDeleteVoiceStems(ScoreStore* store, int cursor, const std::array<bool, kCopyVoices>& voices) {
  if (std::none_of(voices.begin(), voices.end(), [](bool v) { return v; })) return 0;
  int removed = 0;
  for (;;) {
    std::uint8_t* block = StaffBlock(store, cursor);
    if (block == nullptr) return removed;
    std::uint8_t* records = block + kStaffHeaderSize;
    const int end = Get16(block, layout::kStaffRecordBytes);
    int vertical = -1, found = -1;
    for (int off = 0; off < end;) {
      const std::uint8_t* r = records + off;
      const int length = r[record_field::kLength];
      if (length <= 0 || !StoIsKnownTag(r)) break;
      // Remembers the latest group head, note or grace, since a stem belongs to the head that
      // precedes it.
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) vertical = off;
      if (StoTagIs(r, kTagStem) && voices[static_cast<std::size_t>(r[stem_field::kVoice] & kVoiceBits)]) {
        found = off;
        break;
      }
      off += length;
    }
    if (found < 0 || vertical < 0) return removed;
    std::uint8_t* group = records + vertical;
    const int voice = records[found + stem_field::kVoice] & kVoiceBits;
    // A group left without stems must not remain, so the last stem takes the whole group with it;
    // otherwise only the stem and its own records go.
    const bool alone = (group[vrte_field::kStems] & vrte_field::kStemCountMask) <= 1;
    const int at = alone ? vertical : found;
    const int size =
        alone ? StoGetVoiceRecordSize(group, end - vertical) : StoGetStemGroupSize(records + found, end - found);
    if (size <= 0) return removed;
    // Only the count bits drop by one; the other bits of the byte are kept. This happens before
    // the deletion, while the group pointer still holds.
    if (!alone)
      group[vrte_field::kStems] =
          static_cast<std::uint8_t>((group[vrte_field::kStems] & ~vrte_field::kStemCountMask) |
                                    ((group[vrte_field::kStems] & vrte_field::kStemCountMask) - 1));
    StoSetCurrentRecord(store, cursor, at);
    if (StoDeleteBytes(store, cursor, size) == nullptr) return removed;
    // The block is looked up again because the deletion may have moved it.
    block = StaffBlock(store, cursor);
    // The staff header holds one 16-bit count per voice, so voice 2 lies 4 bytes in. The count
    // never goes below 0.
    const std::size_t count = layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(voice);
    if (Get16(block, count) > 0) Set16(block, count, Get16(block, count) - 1);
    ++removed;
  }
}

// Gives each staff not marked as holding content the clef and key found in the source for its
// position, and returns how many staves were treated. It must run before unwanted staves are
// removed, since it pairs staff k with position k.
int ObjInsertLeadingClefsAndKeys(ScoreHeaderBuffer* destHeader, ScoreStore* dest, ScoreStore* source,
                                 int sourceCursor) {
  if (!StoSeekStaff(dest, kEdit, 0)) return 0;
  CScoreAccess from(source->header, source);
  CObjectFinder finder(&from, sourceCursor);
  int furnished = 0;
  for (int k = 0;; ++k) {
    ObjSetActiveHeaderBuffer(destHeader);
    std::uint8_t* block = dest->cursors[kEdit].pStaff;
    if (block != nullptr && (block[layout::kStaffFlags] & kStaffHasContent) == 0) {
      // Staff k still stands for section position k here.
      const int clef = finder.GetClefOfPart(k);
      const int key = finder.GetKeyOfPart(k);
      // Set again after the finder has worked on the source, so that the insertions below run with
      // the destination's header.
      ObjSetActiveHeaderBuffer(destHeader);
      const Rect16 staff = GetRect(block, layout::kStaffRect);
      // A quarter of the staff height serves as the horizontal step; a staff of the provisional
      // height 70 gives 17.
      const int q = (staff.bottom - staff.top) / 4;
      int keyX = q;
      const int at = StoInsertClef(dest, Point16{static_cast<std::int16_t>(staff.left + q), staff.top}, clef);
      if (at >= 0) {
        if (AttributeLayout* layout = StoAttributeLayout()) layout->UpdateClefRect(dest, at, q, kEdit);
        ObjSetActiveHeaderBuffer(destHeader);
        // The records are fetched anew after the layout update, and the key goes one step right of
        // the clef's box. If no clef went in, keyX keeps its starting value.
        if (const std::uint8_t* records = StoGetStaffRecords(dest, kEdit))
          keyX = GetRect(records + at, record_field::kBox).left + q;
      }
      // The sign selects the kind and the magnitude the number: -3 inserts three flats. A key of 0
      // needs no record.
      if (key != 0)
        StoInsertKeySignature(dest, Point16{static_cast<std::int16_t>(keyX), 0}, key > 0 ? kKeySharps : kKeyFlats,
                              std::abs(key));
      ++furnished;
    }
    // Steps to the next staff in time with k; the loop ends when there is none.
    if (!StoSeekStaff(dest, kEdit, kAfterOpen)) break;
  }
  return furnished;
}

// With `fresh`, the copy replaces the destination's sections and score data; without it, the
// section goes behind the last one. After a failure during the page walk, the systems built so far
// stay in the destination.
int ObjCopySectionWithStaves(ScoreHeaderBuffer* destHeader, ScoreStore* dest, ScoreStore* source,
                             const SectionCopyChoice& choice, SectionPositionMap& map, bool fresh) {
  // Filled before the first return, so a caller finds -1 for unused positions whatever the result.
  map.fill(-1);
  if (dest == nullptr || source == nullptr || StoGetCursorLevel(source, kEdit) < kLevelSection) {
    return kSectionCopyFailed;
  }
  int chosen = 0;
  for (int i = 0; i < std::min(choice.count, kMaxStaves); ++i) chosen += Kept(choice, i) ? 1 : 0;
  // Returns before the destination is touched.
  if (chosen == 0) return kSectionNoStaves;

  ObjSetActiveHeaderBuffer(destHeader);
  if (fresh) {
    // A score keeps one section at least: the last old one goes once the
    // new one stands behind it.
    for (int k = 0; k < 4; ++k) StoResetCursor(dest, k);
    while (StoGetSectionCount(dest) > 1 && StoSeekSection(dest, kEdit, 0)) StoRemoveSection(destHeader, dest);
    StoCopyScoreData(dest, source);
  }
  // After the loop above, at most one old section is left, at index 0.
  const bool replaceOld = fresh && StoGetSectionCount(dest) > 0;
  StoResetCursor(dest, kEdit);
  // The insertion goes behind the open section, so the last one must be open.
  if (const int sections = StoGetSectionCount(dest); sections > 0) StoSeekSection(dest, kEdit, sections - 1);
  // The section of the source's cursor 0, walked with its cursor 3.
  StoResetCursor(source, kWalk);
  if (!StoSeekSection(source, kWalk, StoGetSectionIndex(source, kEdit))) return kSectionCopyFailed;
  const std::uint8_t* srcSection = source->cursors[kWalk].pSection;
  if (!StoInsertSection(destHeader, dest, kAfterOpen, reinterpret_cast<const char*>(srcSection + layout::kSectionName),
                        reinterpret_cast<const char*>(srcSection + layout::kSectionLabel)))
    return kSectionCopyFailed;
  std::uint8_t* section = dest->cursors[kEdit].pSection;
  // The destination's own page count and list stay, as they describe the pages inserted below.
  std::memcpy(section, srcSection, layout::kSectionPageCount);  // all but the page list
  section[layout::kSectionFlags] &= static_cast<std::uint8_t>(~kSectionLaidOut);
  RebuildSectionTables(section, srcSection, choice, map);

  bool failed = false;
  bool first = true;
  for (int p = 0; !failed && StoSeekPage(source, kWalk, p); ++p) {
    if (!StoInsertPage(destHeader, dest, kAfterOpen)) {
      failed = true;
      break;
    }
    std::uint8_t* page = dest->cursors[kEdit].pPage;
    // Stops before the system count, which the insertions of CopySystem keep up to date
    // themselves.
    std::memcpy(page, source->cursors[kWalk].pPage, layout::kPageSystemCount);
    // The page's picture reference is dropped: path and number are both emptied.
    page[layout::kPageImagePath] = 0;
    Set16(page, layout::kPageImageNumber, 0);
    for (int y = 0; !failed && StoSeekSystem(source, kWalk, y); ++y) {
      if (!CopySystem(destHeader, dest, source, choice, first)) failed = true;
      // Only the section's first system gets leading clefs and keys for its hidden positions.
      first = false;
    }
  }

  if (replaceOld) {
    // The new section moves from index 1 to 0 when the old one goes, so the saved position is
    // corrected before it is restored.
    CursorPosition made;
    StoSaveCursorPosition(dest, kEdit, made);
    StoResetCursor(dest, kEdit);
    if (StoSeekSection(dest, kEdit, 0)) StoRemoveSection(destHeader, dest);
    made.section = 0;
    StoRestoreCursorPosition(dest, kEdit, made);
  }

  // Keys, times and empty measures of the new section, from its start.
  ObjSetActiveHeaderBuffer(destHeader);
  // Saved because the passes below may move cursor 0; its section index also tells the renumbering
  // where to start.
  CursorPosition end;
  StoSaveCursorPosition(dest, kEdit, end);
  StoRenumberMeasures(dest, end.section);
  StoPropagateKeySignatures(1);
  StoPropagateTimeSignatures(0);
  StoFillStaffGaps(dest, true, {});
  StoRestoreCursorPosition(dest, kEdit, end);
  return failed ? kSectionCopyFailed : kSectionCopied;
}

namespace {

// The other score counted its object ids on its own, so its objects could
// share ids with this score's and be selected or deleted together with
// them: each id of the sections from `first` on takes a free id of this
// score, the same one in every record of its object.
void GiveAppendedObjectsIds(ScoreStore* store, int first) {
  // One map serves all appended sections and staves, so an object with records in several places
  // stays one object: if id 5 occurs in two records, both get the same new id.
  std::map<std::uint16_t, std::uint16_t> fresh;
  for (int section = first; section < StoGetSectionCount(store); ++section)
    StoForEachStaff(
        store, kEdit,
        [&](const StoPlace&) {
          const StaffRecords staff(store, kEdit);
          for (int off = 0; off >= 0; off = staff.Next(off)) {
            std::uint8_t* r = staff.At(off);
            const std::size_t word = r != nullptr ? ClipLinkWordOf(r) : 0;
            // Skips records without a link word and those too short to hold its two bytes.
            if (word == 0 || staff.At(off, static_cast<int>(word) + 2) == nullptr) continue;
            const std::uint16_t id = Get16(r, word);
            if (id == 0) continue;
            auto [it, added] = fresh.try_emplace(id, 0);
            // A new id is drawn only when an old one is first met; later records reuse it.
            if (added) it->second = StoNextObjectId(store);
            Set16(r, word, it->second);
          }
        },
        section);
}

}  // namespace

int ObjAppendScoreSections(ScoreHeaderBuffer* destHeader, ScoreStore* dest, ScoreStore* source) {
  if (destHeader == nullptr || dest == nullptr || source == nullptr) return -1;
  ClipIndexMaps maps;
  // The tables are merged before any section is copied, because the remapping below needs the new
  // index of each source entry.
  if (!ClipMergeScoreTables(dest, source->scoreRecord.data(), source->partTable.data(), maps)) return -1;
  const int parts = std::clamp<int>(Get16(source->partTable.data(), layout::kPartCount), 0, kMaxParts);
  // The section copy takes the source's title and artist: the score's stay.
  const auto title = dest->title;
  const auto artist = dest->artist;
  ObjSetActiveHeaderBuffer(destHeader);
  int appended = 0;
  StoResetCursor(source, kWalk);
  for (int i = 0; StoSeekSection(source, kWalk, i); ++i) {
    StoResetCursor(dest, kEdit);
    // Each round opens the last section again, including the one just appended, so the source's
    // order is kept.
    if (const int sections = StoGetSectionCount(dest); sections > 0 && !StoSeekSection(dest, kEdit, sections - 1))
      break;
    if (!StoCopySectionTree(destHeader, dest, source, true)) {
      appended = -1;
      break;
    }
    ++appended;
    StoResetCursor(dest, kEdit);
    if (!StoSeekSection(dest, kEdit, StoGetSectionCount(dest) - 1)) continue;
    std::uint8_t* section = dest->cursors[kEdit].pSection;
    // The copied layout still holds indexes into the source's tables and must be turned into those
    // of the merged ones.
    ClipRemapLayout(section + layout::kSectionLayout, maps, false);
    for (int p = 0; p < kMaxStaves; ++p) {
      std::uint8_t* a = section + layout::kSectionAssignments + static_cast<std::size_t>(p) * kAssignmentSize;
      const int part = GetS16(a, layout::kAssignPart);
      // Values outside the source's part table, negative ones included, stay as they are, which
      // also keeps the map lookup in range.
      if (part >= 0 && part < parts) Set16(a, layout::kAssignPart, maps.part[static_cast<std::size_t>(part)]);
    }
    // The voices' playback pairs are the other score's: they take free ones
    // of this score when played.
    for (int p = 0; p < kMaxStaves; ++p)
      for (int v = 0; v < kCopyVoices; ++v)
        if (std::uint8_t* entry = StoGetVoiceEntry(dest, kEdit, p, v))
          entry[voice::kRow] = entry[voice::kChannel] = kNoVoiceCell;
    // Systems carry layouts of their own, so remapping the section's layout alone would leave them
    // pointing at the source's indexes.
    for (int page = 0; StoSeekPage(dest, kEdit, page); ++page)
      for (int y = 0; StoSeekSystem(dest, kEdit, y); ++y)
        ClipRemapLayout(dest->cursors[kEdit].pSystem + layout::kSystemLayout, maps, false);
  }
  StoResetCursor(source, kWalk);
  // The appended sections are the last ones: with three old and two new, the pass starts at index
  // 3 and leaves the old sections' ids alone.
  if (appended > 0) GiveAppendedObjectsIds(dest, StoGetSectionCount(dest) - appended);
  StoResetCursor(dest, kEdit);
  // Put back after the loop, whether or not a copy failed.
  dest->title = title;
  dest->artist = artist;
  return appended;
}

}  // namespace qv
