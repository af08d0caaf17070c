/*
 * Edits the group fields packed into each staff's layout word, where a field is a member bit
 * followed by its start and end bits. ApplyBracketKind writes whole fields, MarkBracketGroups
 * supplies missing bounds, and MergeBracketGroups folds a section's fields into a system that may
 * show fewer staves. CollectBracketGroups runs that merge over the systems of a section, moving
 * the store's cursor and then seeking back. Bounds depend on neighbouring entries, so the passes
 * run in increasing staff order.
 */
#include "scoredoc/bracket_groups.h"

#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/walkers.h"

namespace qv::scoredoc {

namespace {

// Bits of one field relative to its member bit.
constexpr int kStartShift = 1, kEndShift = 2;
// The three fields together take 0x777 of the word; this is the rest, so masking with it clears
// every group and nothing else.
constexpr std::uint16_t kOtherBits = 0xF888;
// Brace must stay first: its pass in MergeBracketGroups clears all three fields of a system entry,
// and the later passes only add bits.
constexpr int kFields[] = {kGroupBrace, kGroupGrandStaff, kGroupBarline};

std::uint16_t Word(const std::uint8_t* layout, int i) {
  return Get16(StaffLayout::Entry(layout, i), layout::kEntryWord);
}
void SetWord(std::uint8_t* layout, int i, int w) { Set16(StaffLayout::Entry(layout, i), layout::kEntryWord, w); }
int All(int member) { return member | member << kStartShift | member << kEndShift; }
int FieldOf(int word, int member) { return word & All(member); }

// One step of the pass that gives runs their bounds.
struct BoundsPass {
  int member;
  bool open = false;
  int lastChanged = -1;

  // A run's end shows only at the entry after it, so it is written back to i - 1. Brace fields
  // 0x10, 0x10, 0x00 become 0x30, 0x50, 0x00. A field with all three bits set is a group of its
  // own and leaves no run open.
  void Step(std::uint8_t* layout, int i) {
    const int start = member << kStartShift, end = member << kEndShift;
    const int w = Word(layout, i), v = FieldOf(w, member);
    auto endPrevious = [&] {
      if (open && i >= 1) {
        if (!(Word(layout, i - 1) & end)) lastChanged = i - 1;
        SetWord(layout, i - 1, Word(layout, i - 1) | end);
      }
    };
    if (v == member) {
      if (!open) {
        SetWord(layout, i, w | start);
        lastChanged = i;
      }
      open = true;
    } else if (v == (member | start)) {
      endPrevious();
      open = true;
    } else if (v == (member | end)) {
      if (open) {
        open = false;
      } else {
        SetWord(layout, i, w | start);
        lastChanged = i;
        open = true;
      }
    } else {
      endPrevious();
      open = false;
    }
  }
};

}  // namespace

int ApplyBracketKind(std::uint8_t* layout, int kind, bool group, const std::vector<int>* chosen) {
  const int n = StaffLayout::Count(layout);
  std::vector<int> staves;
  if (chosen != nullptr) {
    for (int i : *chosen)
      if (i >= 0 && i < n) staves.push_back(i);
  } else {
    for (int i = 0; i < n; ++i) staves.push_back(i);
  }
  if (staves.empty()) return 0;
  const int count = static_cast<int>(staves.size());
  if (kind == kGroupNone) {
    for (int i : staves) SetWord(layout, i, Word(layout, i) & kOtherBits);
    return count;
  }
  if (kind != kGroupBarline && kind != kGroupBrace && kind != kGroupGrandStaff) return count;
  // First and last go by place in the list, not by adjacency in the layout. Bracing three staves
  // writes 0x30, 0x10, 0x50; a single one gets 0x70.
  for (int k = 0; k < count; ++k) {
    const int i = staves[static_cast<std::size_t>(k)];
    int v = 0;
    if (group) {
      v = kind;
      if (k == 0) v |= kind << kStartShift;
      if (k == count - 1) v |= kind << kEndShift;
    }
    SetWord(layout, i, (Word(layout, i) & ~All(kind)) | v);
  }
  return count;
}

int ApplyAutomaticBracketKind(std::uint8_t* layout, int kind) {
  if (StaffLayout::Count(layout) < 2) return 0;
  return ApplyBracketKind(layout, kind, true);
}

int MarkBracketGroups(std::uint8_t* layout) {
  const int n = StaffLayout::Count(layout);
  BoundsPass brace{kGroupBrace}, grand{kGroupGrandStaff}, barline{kGroupBarline};
  // Brace goes first at each entry so that grand.Step sees the copied bounds. Words 0x110, 0x110,
  // 0x130 become 0x330, 0x550, 0x330: the brace start on the third splits the grand staff there
  // too.
  for (int i = 0; i < n; ++i) {
    brace.Step(layout, i);
    // A brace's bounds are bounds of the grand staff inside it too.
    int w = Word(layout, i);
    if ((w & (kGroupBrace << kStartShift)) && (w & kGroupGrandStaff) && !(w & (kGroupGrandStaff << kStartShift)))
      w |= kGroupGrandStaff << kStartShift;
    if ((w & (kGroupBrace << kEndShift)) && (w & kGroupGrandStaff) && !(w & (kGroupGrandStaff << kEndShift)))
      w |= kGroupGrandStaff << kEndShift;
    SetWord(layout, i, w);
    grand.Step(layout, i);
  }
  for (int i = 0; i < n; ++i) barline.Step(layout, i);
  // No later entry can write the end of a barline run that reaches the last staff.
  if (n >= 1 && (Word(layout, n - 1) & kGroupBarline))
    SetWord(layout, n - 1, Word(layout, n - 1) | (kGroupBarline << kEndShift));
  return barline.lastChanged;
}

void MergeBracketGroups(const std::uint8_t* section, std::uint8_t* system) {
  const int sn = StaffLayout::Count(section), yn = StaffLayout::Count(system);
  for (const int member : kFields) {
    const int start = member << kStartShift, end = member << kEndShift;
    int j = 0;
    for (int i = 0; i < yn; ++i) {
      const int id = StaffLayout::Entry(system, i)[layout::kEntryPosition];
      auto endPrevious = [&] {
        if (i > 0 && (Word(system, i - 1) & member)) SetWord(system, i - 1, Word(system, i - 1) | end);
      };
      int v = 0;
      // Section entries after the previous shown staff, up to id, fold into this one; j never goes
      // back, so positions must increase. With brace fields 0x30, 0x10, 0x50 and only staves 1 and
      // 2 shown, staff 1 inherits the start and gets 0x30.
      for (; j <= id && j < sn; ++j) {
        const int s = FieldOf(Word(section, j), member);
        if (s == member) {
          v |= member;
        } else if (s == (member | start)) {
          endPrevious();
          v = (v & ~end) | member | start;
        } else if (s == (member | end)) {
          v |= member | end;
        } else if (s == All(member)) {
          endPrevious();
          v |= All(member);
        } else {
          endPrevious();
          v = 0;
        }
      }
      const int w = Word(system, i);
      SetWord(system, i, member == kGroupBrace ? (w & kOtherBits) | v : w | v);
    }
    // The run's own end may lie on staves hidden after the last shown one.
    if (yn >= 1 && (Word(system, yn - 1) & member)) SetWord(system, yn - 1, Word(system, yn - 1) | end);
  }
}

bool CollectBracketGroups(ScoreStore* store, int cursor) {
  const std::uint8_t* section = StoGetStaffLayout(store, cursor);
  if (section == nullptr) return false;
  const StoreCursor saved = store->cursors[static_cast<std::size_t>(cursor)];
  const int sectionIndex = saved.section;
  StoResetCursor(store, cursor);
  if (StoSeekSection(store, cursor, sectionIndex)) {
    section = StoGetStaffLayout(store, cursor);
    StoForEachSystem(
        store, cursor,
        [&](const StoPlace&) {
          // The layout in force can be the section's own, which is not merged into itself.
          if (std::uint8_t* layout = StoFindStaffLayout(store, cursor); layout != nullptr && layout != section)
            MergeBracketGroups(section, layout);
        },
        kStoOpenSection);
  }
  // Back to where the cursor stood.
  StoResetCursor(store, cursor);
  // The level tests stop the chain where the saved cursor stood: one saved at page level seeks its
  // section and page, nothing deeper.
  if (saved.level >= kLevelSection && StoSeekSection(store, cursor, saved.section) && saved.level >= kLevelPage &&
      StoSeekPage(store, cursor, saved.page) && saved.level >= kLevelSystem &&
      StoSeekSystem(store, cursor, saved.system) && saved.level >= kLevelStaff)
    StoSeekStaff(store, cursor, saved.staff);
  return true;
}

}  // namespace qv::scoredoc
