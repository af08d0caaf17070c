/*
 * Pastes whole systems from a parsed clipboard block into a score, and answers where a paste
 * should go. ClipFindPasteTarget derives the place from the selection marks,
 * ClipLocateStaffAtPoint and ClipPasteGoesBefore from a page point. ClipPasteSystems then merges
 * the block's staff sizes, parts and text styles into the score's tables and inserts each system
 * with its staves, renumbered by the maps that merging produced. The handles it returns feed
 * ClipStackSystems, which respaces the page. Cursor 0 carries the insertion place throughout,
 * while searches and marking run on the scratch cursor; the whole-block mark bit tells the removal
 * pass which systems to drop.
 */
#include "score/objects/score_clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/clipboard.h"
#include "platform/core/global_block.h"
#include "score/objects/clipboard_internal.h"
#include "score/objects/glissando.h"
#include "score/objects/record_deletion.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_handles.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/records/arpeggio.h"
#include "score/store/records/barline.h"
#include "score/store/records/clef.h"
#include "score/store/records/key.h"
#include "score/store/refit.h"
#include "score/store/selection_marks.h"
#include "score/store/store_services.h"

namespace qv {
namespace {

using namespace clip;
using namespace clip::detail;

// The end of a hairpin, trill or repeat bracket: it carries its start's link
// id, so a pasted pair takes its new id at both ends.
bool EndsTwoRecordMark(const std::uint8_t* r) {
  return StoTagIs(r, kTagDynaEnd) || StoTagIs(r, kTagTrilEnd) || StoTagIs(r, kTagReptEnd);
}

}  // namespace

namespace clip::detail {

// The score's text style for block style i: an equal one, else a new one.
std::vector<int> MergeStyles(CScoreAccess& score, const ClipBlock& block) {
  CTextStyleTable& table = score.GetTextStyles();
  // Styles the block does not flag as used keep -1 here, and MapPastedTexts turns that into style
  // 0.
  std::vector<int> map(static_cast<std::size_t>(block.styleCount), -1);
  for (int i = 0; i < block.styleCount; ++i) {
    TextStyle st;
    std::memcpy(st.data(), block.bytes.data() + kStyleCountSize + static_cast<std::size_t>(i) * kTextStyleSize,
                kTextStyleSize);
    const std::uint32_t flags = Get32(st.data(), text_style::kFlags);
    if (!(flags & kStyleUsed)) continue;
    // The used mark belongs to the block alone, so it is cleared before the style can be added to
    // the score's table.
    Set32(st.data(), text_style::kFlags, flags & ~kStyleUsed);
    st[text_style::kColour - 1] = 0;  // the face name ends inside its field
    int found = -1;
    // Names are compared apart from the other fields, which are compared byte for byte from the
    // height on. The table size is read afresh for each style, so two equal styles in one block
    // end up sharing the entry added for the first.
    for (int j = 0; j < table.GetSize() && found < 0; ++j)
      if (std::memcmp(table[j].data() + text_style::kHeight, st.data() + text_style::kHeight,
                      kTextStyleSize - text_style::kHeight) == 0 &&
          TextStyleName(table[j]) == TextStyleName(st))
        found = j;
    if (found < 0) {
      table.Add(st);
      found = table.GetSize() - 1;
    }
    map[static_cast<std::size_t>(i)] = found;
  }
  return map;
}

// Where a record keeps the id that joins it to its object: a start or a
// two-record end at its first body word, a line mark's or pedal line's part
// after its offset, a beam or tuplet continuation at its first word; 0 for
// records without one.
std::size_t LinkWordOf(const std::uint8_t* r) {
  if (StoCarriesObjectId(r) || EndsTwoRecordMark(r)) return record_field::kLinkId;
  // A box-less record with this tag byte keeps its link behind an offset word, so it must not be
  // read at the ordinary link position.
  if (!StoHasRect(r) && r[3] == '^') return span_field::kPartLink;
  if (StoTagIs(r, kTagBeamCont)) return beam_field::kContId;
  if (StoTagIs(r, kTagTuplCont)) return tupl_field::kContId;
  return 0;
}

}  // namespace clip::detail

namespace {

// Merges the block's staff sizes and parts into the score and gives each
// context position the score position it stands for; false when the score
// lacks room or a staff position of the block.
bool MergeContext(CScoreAccess& score, const std::uint8_t* context, ClipIndexMaps& maps) {
  if (!ClipMergeScoreTables(score.GetStore(), context + kContextScoreRecord, context + kContextPartTable, maps))
    return false;
  // Positions keep their numbers: the score's section must have them.
  const std::uint8_t* ownLayout = score.GetCursor(0)->pSection + layout::kSectionLayout;
  const int have = LayoutCount(ownLayout);
  const int need = Get16(context + kContextLayout, layout::kLayoutCount);
  // A section with 4 positions takes a block that uses 3 or 4 and refuses one that uses 5, because
  // the copied layouts go on naming positions by number.
  return need <= have;
}

// In a score of several sections, systems only go where the staves are the
// block's: the open section's staff count, and each position's staff name
// and label, must be the block's.
bool SameStaffSetup(CScoreAccess& score, const std::uint8_t* context) {
  // With a single section the staves are not compared at all; MergeContext's position count is
  // then the remaining test of the layout.
  if (StoGetSectionCount(score.GetStore()) < 2) return true;
  const std::uint8_t* section = score.GetCursor(0)->pSection;
  const std::uint8_t* ownLayout = section + layout::kSectionLayout;
  const std::uint8_t* theirLayout = context + kContextLayout;
  const int count = LayoutCount(ownLayout);
  if (count != Get16(theirLayout, layout::kLayoutCount)) return false;
  // The width bounds the read, so a text that fills its field without a terminator does not run
  // into the next one, and bytes after a terminator do not count as a difference.
  const auto text = [](const std::uint8_t* entry, std::size_t at, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(entry + at);
    return std::string_view(p, strnlen(p, width));
  };
  for (int p = 0; p < count; ++p) {
    const std::uint8_t* own =
        section + layout::kSectionAssignments + static_cast<std::size_t>(p) * kStaffAssignmentSize;
    const std::uint8_t* theirs = context + kContextAssignments + static_cast<std::size_t>(p) * kStaffAssignmentSize;
    if (text(own, layout::kAssignName, layout::kAssignLabel - layout::kAssignName) !=
            text(theirs, layout::kAssignName, layout::kAssignLabel - layout::kAssignName) ||
        text(own, layout::kAssignLabel, kStaffAssignmentSize - layout::kAssignLabel) !=
            text(theirs, layout::kAssignLabel, kStaffAssignmentSize - layout::kAssignLabel))
      return false;
  }
  return true;
}

// A staff after the open one in cursor 0 holding the image.
bool PasteStaffImage(CScoreAccess& score, const std::uint8_t* image, std::size_t size) {
  ScoreStore* s = score.GetStore();
  const Rect16 rect = GetRect(image, layout::kStaffRect);
  if (!StoInsertStaff(s, kSeekNext, rect)) return false;
  // The new block must be able to hold the entire image before the copy below; a failed growth
  // ends the loop and the paste of this staff.
  while (BlockSize(score.GetCursor(0)->hStaff) < size)
    if (!StoGrowStaffBlock(s, 0)) return false;
  StoreCursor* c = score.GetCursor(0);
  // The block's own size has to be read before the copy, because the image overwrites that word
  // with its own size.
  const std::size_t held = Get16(c->pStaff, layout::kStaffSize);
  std::uint8_t* block = c->pStaff;
  std::memcpy(block, image, size);
  if (held > size) {
    // The pool stays at the block's end.
    const std::size_t pool = Get16(block, layout::kStaffPoolSize);
    // The image leaves its pool at the image's end. With held 1000, size 800 and a pool of 100,
    // the pool moves from 700 to 900 and bytes 700 to 899 are zeroed. The two ranges may overlap,
    // hence memmove.
    std::memmove(block + held - pool, block + size - pool, pool);
    std::memset(block + size - pool, 0, held - size);
    Set16(block, layout::kStaffSize, static_cast<int>(held));
  }
  // The free count is worked out again from the final block size, since a block larger than the
  // image has more room than the image's own count says.
  const int area = Get16(block, layout::kStaffSize) - static_cast<int>(kStaffHeaderSize);
  Set16(block, layout::kStaffFree, area - Get16(block, layout::kStaffUsed) - Get16(block, layout::kStaffPoolSize));
  block[layout::kStaffFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
  // Both the staff's whole mark and its record marks are cleared, so the pasted staff does not
  // arrive as part of the selection.
  StoMarkStaffRecords(block, false);
  return true;
}

// The texts of a pasted staff take the score's styles; its voice groups
// lose their lyrics unless they are kept.
void MapPastedTexts(CScoreAccess& score, const std::vector<int>& styleMap, bool keepLyrics) {
  StoreCursor* c = score.GetCursor(0);
  std::vector<RecordRef> records;
  // Offsets are gathered once up front, so the loop depends on SetText and SetStyle leaving each
  // record at its offset. The staff pointer is fetched anew for each record instead of being kept.
  if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &records)) return;
  for (const RecordRef& r : records) {
    const std::uint8_t* rec = score.GetCursor(0)->pStaff + kStaffHeaderSize + r.offset;
    if (!keepLyrics && StoTagIs(rec, kTagVrte) && Get16(rec, vrte_field::kTextNumber) != 0) {
      CVrteHandle(&score, 0, r.offset).SetText("");
      continue;
    }
    if (!StoTagIs(rec, kTagText)) continue;
    CTextHandle h(&score, 0, r.offset);
    const int old = h.GetStyle(false);
    // With a map of {2, -1}, style 0 becomes 2, while style 1 (unused in the block) and style 7
    // (outside the map) both fall back to 0. A text whose style is already -1 is left alone.
    const int mapped =
        old >= 0 && old < static_cast<int>(styleMap.size()) ? styleMap[static_cast<std::size_t>(old)] : -1;
    if (mapped != old) h.SetStyle(mapped < 0 ? 0 : mapped);
  }
}

}  // namespace

// Works in two passes, sizes then parts, each looking for an equal entry before appending. If the
// score holds sizes A, B and the block B, C, then B maps to 1, C is appended at 2, and the count
// becomes 3.
bool ClipMergeScoreTables(ScoreStore* s, const std::uint8_t* sizes, const std::uint8_t* parts, ClipIndexMaps& maps) {
  maps = {};
  if (s == nullptr) return false;
  for (int p = 0; p < kMaxStaves; ++p) maps.position[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p);
  std::uint8_t* own = s->scoreRecord.data();
  // The counts are clamped to the table's capacity before they are used as loop bounds, so a wild
  // count word cannot lead outside the table.
  for (int i = 0, n = std::clamp<int>(Get16(sizes, 0), 0, static_cast<int>(kStaffSizeSlots)); i < n; ++i) {
    const std::uint8_t* e = sizes + 2 + static_cast<std::size_t>(i) * kStaffSizeEntry;
    int count = std::clamp<int>(Get16(own, 0), 0, static_cast<int>(kStaffSizeSlots));
    int found = -1;
    for (int j = 0; j < count && found < 0; ++j)
      if (std::memcmp(own + 2 + static_cast<std::size_t>(j) * kStaffSizeEntry, e, kStaffSizeEntry) == 0) found = j;
    if (found < 0) {
      // Room is only needed for an entry without a twin, so a full table still accepts a block
      // whose sizes it already holds.
      if (count >= static_cast<int>(kStaffSizeSlots)) return false;
      std::memcpy(own + 2 + static_cast<std::size_t>(count) * kStaffSizeEntry, e, kStaffSizeEntry);
      Set16(own, 0, count + 1);
      found = count;
    }
    maps.size[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(found);
  }
  std::uint8_t* table = s->partTable.data();
  // Parts are compared from the name field to the entry's end; the bytes ahead of the name do not
  // make two parts different.
  constexpr std::size_t kPartBody = layout::kPartName;
  for (int i = 0, n = std::clamp<int>(Get16(parts, layout::kPartCount), 0, kMaxParts); i < n; ++i) {
    const std::uint8_t* e = parts + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
    const int count = std::clamp<int>(Get16(table, layout::kPartCount), 0, kMaxParts);
    int found = -1;
    for (int j = 0; j < count && found < 0; ++j)
      if (std::memcmp(table + layout::kPartEntries + static_cast<std::size_t>(j) * kPartEntrySize + kPartBody,
                      e + kPartBody, kPartEntrySize - kPartBody) == 0)
        found = j;
    if (found < 0) {
      if (count >= kMaxParts) return false;
      std::uint8_t* slot = table + layout::kPartEntries + static_cast<std::size_t>(count) * kPartEntrySize;
      std::memcpy(slot, e, kPartEntrySize);
      // An appended part takes its new index as its number, whatever it had in the block: added to
      // a table of 3, it becomes number 3.
      Set16(slot, layout::kPartNumber, count);
      Set16(table, layout::kPartCount, count + 1);
      found = count;
    }
    maps.part[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(found);
  }
  return true;
}

void ClipRemapLayout(std::uint8_t* layout, const ClipIndexMaps& maps, bool positions) {
  RemapLayout(layout, maps, positions);
}

std::size_t ClipLinkWordOf(const std::uint8_t* record) { return LinkWordOf(record); }

int ClipFindPasteTarget(CScoreAccess& score, Point16& point) {
  // These values remain when nothing is selected and when the whole section is; only a system or
  // record selection sets a real point.
  point = {0x7FFF, 0x7FFF};
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSection) return 0;
  // The search runs on a copy, so the user's place in cursor 0 is not disturbed.
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelSection);
  // The largest unit is tested first: a section mark ends the search before any page is visited,
  // and a system mark is tested before the records of its staves.
  if (score.GetCursor(kScratch)->pSection[layout::kSectionFlags] & kMarkWhole) return kKindSection;
  for (int p = 0, pages = score.GetPageCount(kScratch); p < pages; ++p) {
    if (!score.SeekPage(kScratch, p)) return 0;
    for (int y = 0, systems = score.GetSystemCount(kScratch); y < systems; ++y) {
      if (!score.SeekSystem(kScratch, y)) return 0;
      if (score.GetSystemBlock(kScratch)[layout::kSystemFlags] & kMarkWhole) {
        Rect r;
        score.GetSystemRect(kScratch, &r);
        point = {r.left, r.top};
        return kKindSystem;
      }
      int found = -1, x = 0x7FFF;
      for (int k = 0, n = score.GetStaffCount(kScratch); k < n; ++k) {
        if (!score.SeekStaff(kScratch, k)) continue;
        const StoreCursor* c = score.GetCursor(kScratch);
        const int first = FirstMarkedWithBox(*c);
        if (first <= 0) continue;
        Rect staff;
        score.GetStaffRect(kScratch, &staff);
        // The band pastes from its top staff down.
        if (found < 0) {
          // The vertical middle of the first staff with a marked record, rounded up on a half: top
          // 100 and bottom 141 give 121.
          point.y = static_cast<std::int16_t>((staff.top + staff.bottom + 1) >> 1);
          found = k;
        }
        // Record boxes are relative to the staff's left edge, so it is added to get a page
        // position. The minimum runs over all staves of the system, and the leftmost record need
        // not be on the top one.
        x = std::min(x, staff.left + GetS16(c->pStaff + kStaffHeaderSize + first, record_field::kBox));
      }
      if (found >= 0) {
        point.x = x;
        // The loop went on to the lower staves, so the cursor must return to the top one the point
        // was taken from.
        score.SeekStaff(kScratch, found);
        return kKindRecords;
      }
    }
  }
  return 0;
}

namespace {

// The system (or, with `staves`, the staff of the open system) in cursor 0
// that holds y: the nearer one between two (the lower on a tie), else the
// first or the last; -1 when there is none.
int NearestAtY(CScoreAccess& score, int y, bool staves) {
  const int count = staves ? score.GetStaffCount(0) : score.GetSystemCount(0);
  // Measuring an item moves cursor 0 onto it, and the last one measured need not be the one
  // returned, so callers have to seek to the result themselves.
  const auto rectOf = [&](int i) {
    Rect r{};
    if (staves ? score.SeekStaff(0, i) : score.SeekSystem(0, i)) {
      if (staves) score.GetStaffRect(0, &r);
      else score.GetSystemRect(0, &r);
    }
    return r;
  };
  for (int i = 0; i < count; ++i) {
    const Rect r = rectOf(i);
    // The scan relies on the items running from top to bottom: the first whose bottom is not above
    // y either holds y or has y in the gap before it.
    if (y > r.bottom) continue;
    if (y >= r.top || i == 0) return i;
    // With the upper item ending at 200 and the lower starting at 260, y = 230 is 30 from both and
    // picks the lower, while y = 229 picks the upper.
    const int up = y - rectOf(i - 1).bottom, down = r.top - y;
    return down <= up ? i : i - 1;
  }
  return count - 1;
}

}  // namespace

bool ClipLocateStaffAtPoint(CScoreAccess& score, Point16 point) {
  score.Activate();
  if (!score.GetStore() || score.GetCursor(0)->level < kLevelPage) return false;
  // The staff lookup counts the staves of the open system, so the chosen system has to be opened
  // before the second NearestAtY call.
  score.CloseToLevel(0, kLevelPage);
  const int system = NearestAtY(score, point.y, false);
  if (system < 0 || !score.SeekSystem(0, system)) return false;
  const int staff = NearestAtY(score, point.y, true);
  return staff >= 0 && score.SeekStaff(0, staff) != 0;
}

bool ClipPasteGoesBefore(CScoreAccess& score, int y) {
  Rect r{};
  if (score.GetCursor(0)->level < kLevelSystem || !score.GetSystemRect(0, &r)) return false;
  // For a system from 100 to 200 the middle is 150: y = 149 goes before it, y = 150 after it.
  return y < (r.top + r.bottom + 1) >> 1;
}

// Refusals come first, then the table merges, the marking of what is to be replaced, the inserts,
// and last the removal. Since removal waits until every insert has succeeded, a failed paste does
// not cost the page its old systems.
ClipPasteResult ClipPasteSystems(CScoreAccess& score, const ClipBlock& block, bool before, bool replace,
                                 bool keepLyrics) {
  ClipPasteResult result{ClipPasteStatus::kPasted, block.kind, {}};
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSystem || block.systems.empty()) {
    result.status = ClipPasteStatus::kNoTarget;
    return result;
  }
  ClipIndexMaps maps;
  const std::uint8_t* context = block.bytes.data() + block.contextOffset;
  // The staff setup is compared first, so a block refused for different staves adds nothing to the
  // score's size and part tables.
  if (!SameStaffSetup(score, context) || !MergeContext(score, context, maps)) {
    result.status = ClipPasteStatus::kSetupDiffers;
    return result;
  }
  const std::vector<int> styleMap = MergeStyles(score, block);
  // Replacing: mark the target and the systems after it, as many as come.
  const int target = score.GetSystemIndex(0);
  // Marking has to precede the inserts, which shift the indices of the systems behind them. With
  // target 2, three systems in the block and four on the page, only systems 2 and 3 are marked.
  if (replace) {
    StoCopyCursor(s, 0, kScratch);
    for (int i = 0, n = score.GetSystemCount(0); i < static_cast<int>(block.systems.size()) && target + i < n; ++i)
      if (score.SeekSystem(kScratch, target + i)) score.GetSystemBlock(kScratch)[layout::kSystemFlags] |= kMarkWhole;
  }
  score.CloseToLevel(0, kLevelSystem);
  // Only the first system may go before the open one; each later one goes after the system just
  // pasted, which keeps the block's order.
  int position = before ? -1 : kSeekNext;
  for (const ClipSystemImage& sys : block.systems) {
    const std::uint8_t* image = block.bytes.data() + sys.offset;
    const Rect16 rect = GetRect(image, layout::kSystemRect);
    if (!StoInsertSystem(score.GetHeaderBuffer(), s, position, rect)) {
      result.status = ClipPasteStatus::kFailed;
      break;
    }
    std::uint8_t* fresh = score.GetSystemBlock(0);
    // Recorded before its staves go in, so a system that fails part way is still reported to the
    // caller.
    result.systems.push_back(score.GetCursor(0)->hSystem);
    std::memcpy(fresh, image, kSystemBlockSize);
    // The removal pass below goes by this bit, so a mark carried over in the image would get the
    // pasted system deleted again.
    fresh[layout::kSystemFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
    // The image brings the count of its source system, but no staves are in yet; they are inserted
    // one by one below.
    Set16(fresh, layout::kSystemStaffCount, 0);
    RemapLayout(fresh + layout::kSystemLayout, maps, true);
    bool staves = true;
    for (const ClipStaffImage& staff : sys.staves) {
      if (!PasteStaffImage(score, block.bytes.data() + staff.offset, staff.size)) {
        staves = false;
        break;
      }
      MapPastedTexts(score, styleMap, keepLyrics);
    }
    if (!staves) {
      result.status = ClipPasteStatus::kFailed;
      break;
    }
    // The last pasted staff is still open here; closing it makes the system the open level again
    // for the next insert.
    score.CloseToLevel(0, kLevelSystem);
    position = kSeekNext;
  }
  const int pastedLast = score.GetSystemIndex(0);
  if (result.status == ClipPasteStatus::kPasted) {
    // The replaced systems and a selection pasted over go.
    for (int y = 0; y < score.GetSystemCount(0);) {
      if (!score.SeekSystem(0, y)) break;
      // A removal brings the next system to index y, so y advances only past a system that stays.
      if (score.GetSystemBlock(0)[layout::kSystemFlags] & kMarkWhole) {
        if (!StoRemoveSystem(score.GetHeaderBuffer(), s)) break;
      } else {
        ++y;
      }
    }
    // After replacing system 2, the first pasted system has moved up to index 2. The clamp covers
    // pages that end up with fewer systems than that.
    score.SeekSystem(0, std::clamp(target, 0, std::max(score.GetSystemCount(0) - 1, 0)));
  } else {
    ClipClearMarks(score);
    if (pastedLast >= 0) score.SeekSystem(0, pastedLast);
  }
  score.SeekStaff(0, 0);
  return result;
}

bool ClipStackSystems(CScoreAccess& score, const std::vector<BlockHandle>& pasted) {
  constexpr int kDefaultGap = 40;
  ScoreStore* s = score.GetStore();
  score.Activate();
  // Without an open page there is nothing to arrange, which counts as fitting.
  if (!s || score.GetCursor(0)->level < kLevelPage) return true;
  CursorPosition saved;
  // The scratch cursor may still hold a place left by ClipFindPasteTarget, so it is saved here and
  // put back at the end.
  StoSaveCursorPosition(s, kScratch, saved);
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelPage);
  std::vector<Rect> rects;
  std::vector<bool> placed;
  for (int y = 0; score.SeekSystem(kScratch, y); ++y) {
    Rect r;
    score.GetSystemRect(kScratch, &r);
    rects.push_back(r);
    placed.push_back(std::find(pasted.begin(), pasted.end(), score.GetCursor(kScratch)->hSystem) != pasted.end());
  }
  int gap = 0x7FFF;
  // Only gaps between two neighbours that were both on the page before count, as a pasted system
  // still has the position of its source page. Touching or overlapping neighbours are passed over,
  // and 0x7FFF left standing means no gap was found.
  for (std::size_t i = 1; i < rects.size(); ++i)
    if (const int g = rects[i].top - rects[i - 1].bottom; g > 0 && !placed[i] && !placed[i - 1]) gap = std::min(gap, g);
  if (gap == 0x7FFF) gap = kDefaultGap;
  bool fits = true;
  int floor = -0x8000;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // An existing system only moves down, and only as far as needed: with floor 300 and gap 40, a
    // top at 320 moves by 20 and a top at 400 stays.
    int dy = i == 0 ? 0 : std::max(floor + gap - rects[i].top, 0);
    // A pasted system takes the place of the one it went in before.
    if (placed[i]) dy = (i == 0 ? (rects.size() > 1 ? rects[1].top : rects[0].top) : floor + gap) - rects[i].top;
    if (dy != 0 && score.SeekSystem(kScratch, static_cast<int>(i))) {
      Rect r = rects[i];
      r.Offset(0, dy);
      score.SetSystemRect(kScratch, r);
      // Staves have page rectangles of their own, so each must be shifted by the same amount as
      // its system.
      for (int k = 0; score.SeekStaff(kScratch, k); ++k) {
        if (!score.MakeStaffPrivate(kScratch)) break;
        Rect staff;
        score.GetStaffRect(kScratch, &staff);
        staff.Offset(0, dy);
        score.SetStaffRect(kScratch, staff);
      }
      score.CloseToLevel(kScratch, kLevelPage);
      // The moved rectangle is written back because the floor for the next system and the final
      // margin test both read it.
      rects[i] = r;
    }
    floor = rects[i].bottom;
  }
  // With an image height of 1000 and a bottom margin of 50, a last system ending at 950 fits and
  // one ending at 951 does not. Without an image record the result stays true.
  if (const std::uint8_t* ref = score.FindImageRef(kScratch); ref && !rects.empty())
    fits = rects.back().bottom <= StoGetImageHeight(ref) - Get16(ref, layout::kImageBottomMargin);
  StoRestoreCursorPosition(s, kScratch, saved);
  return fits;
}

}  // namespace qv
