#pragma once

#include <cstring>

#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"

namespace qv::test {

// A store with one staff size (5 lines, height 80), a page ImageRef of width
// 2550 and one section.
struct StoreFixture {
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());

  StoreFixture() {
    // Process-wide state a test before may have left behind.
    StoSetObjectIdCounter(1);
    ObjSetActiveHeaderBuffer(nullptr);
    Set16(store->scoreRecord.data(), 0, 1);
    Set16(store->scoreRecord.data(), 2, 5);
    Set16(store->scoreRecord.data(), 4, 80);
    std::uint8_t* ref = store->imageRef.data();
    Set16(ref, 0, 1);
    Set16(ref, layout::kImageDescribed, 4);
    Set16(ref, layout::kImageWidth, 2550);
    Set16(ref, layout::kImageHeight, 3300);
    Set16(ref, layout::kImageLeftMargin, 100);
  }

  // Sets the section's default layout to staves at the given positions.
  void SetSectionLayout(std::initializer_list<int> positions) {
    std::uint8_t* l = store->cursors[0].pSection + layout::kSectionLayout;
    std::memset(l, 0, kStaffLayoutSize);
    Set16(l, layout::kLayoutInUse, 1);
    int i = 0;
    for (int p : positions) {
      std::uint8_t* e = l + layout::kLayoutEntries + static_cast<std::size_t>(i++) * kStaffLayoutEntrySize;
      e[layout::kEntryPosition] = static_cast<std::uint8_t>(p);
      Set16(e, layout::kEntryGap, 40 + p);
    }
    Set16(l, layout::kLayoutCount, i);
  }

  // Opens section 0, the page, system and staff in the cursor.
  void Open(int cursor, int page, int system, int staff) {
    StoResetCursor(store, cursor);
    StoSeekSection(store, cursor, 0);
    StoSeekPage(store, cursor, page);
    StoSeekSystem(store, cursor, system);
    if (staff >= 0) StoSeekStaff(store, cursor, staff);
  }

  // Appends a record before the staff-end record of cursor 0's staff and
  // returns it (its offset is the record bytes before the call).
  std::uint8_t* Append(RecordTag tag, int size = 0) {
    const int type = StoFindTagType(tag);
    StoRewindStaff(store, 0);
    StoSetCurrentRecord(store, 0, Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes));
    return StoInsertRecord(store, 0, size ? size : StoObjectType(type).length, type);
  }
  int RecordBytes() { return Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes); }

  // section > page > system with `staves` staves built from the layout.
  void BuildSystem(std::initializer_list<int> positions) {
    if (StoGetSectionCount(store) == 0) StoInsertSection(header.get(), store, 0, "Main", "M");
    SetSectionLayout(positions);
    StoInsertPage(header.get(), store, 1);
    StoInsertSystem(header.get(), store, 1, Rect16{0, 0, 2000, 400});
    StoBuildStavesFromLayout(store);
  }

  // Staves 2300 wide and 80 high, 80 apart, in the page's first system;
  // cursor 0 is left on staff 0.
  void SetStaffRects(int page) {
    Open(0, page, 0, -1);
    for (int s = StoGetStaffCount(store, 0) - 1; s >= 0; --s) {
      StoSeekStaff(store, 0, s);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(100 + 160 * s), 2400, static_cast<std::int16_t>(180 + 160 * s)});
    }
  }
};

// One fresh staff (records kTagSbeg at 0 and kTagSend at 18) open in cursor 0.
struct OneStaffFixture : StoreFixture {
  Rect16 staff;
  OneStaffFixture() {
    BuildSystem({0});
    Open(0, 0, 0, 0);
    staff = GetRect(block(), layout::kStaffRect);
  }
  std::uint8_t* block() { return store->cursors[0].pStaff; }
  std::uint8_t* rec(int offset) { return block() + kStaffHeaderSize + offset; }
};

// A performance that links nothing; tests override what they record.
struct QuietPerformance : PerformanceLink {
  bool EnsurePartTrack(ScoreHeaderBuffer*, ScoreStore*, int, int) override { return true; }
  std::uint16_t RebuildTrackEvents(ScoreHeaderBuffer*, ScoreStore*, const TrackEventRequest&) override { return 1; }
  bool BeginMidiEdit(ScoreHeaderBuffer*, ScoreStore*) override { return true; }
  int OutputRowCount() override { return 1; }
  int PortOfRow(int) override { return 0; }
  int RowOfPort(int) override { return 0; }
};

}  // namespace qv::test
