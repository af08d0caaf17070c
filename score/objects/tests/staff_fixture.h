#pragma once

#include "score/objects/score_access.h"
#include "score/store/tests/store_fixture.h"

namespace qv::test {

// One fresh staff (records "sbeg" at 0 and "send" at 18) open in cursor 0.
struct StaffFixture : test::StoreFixture {
  CScoreAccess acc{header.get(), store};
  Rect16 staff;
  StaffFixture() {
    BuildSystem({0});
    Open(0, 0, 0, 0);
    staff = GetRect(block(), layout::kStaffRect);
  }
  std::uint8_t* block() { return store->cursors[0].pStaff; }
  std::uint8_t* rec(int offset) { return block() + kStaffHeaderSize + offset; }
  // A page rectangle from staff-relative edges.
  Rect Page(int l, int t, int r, int b) const {
    return Rect{l + staff.left, t + staff.top, r + staff.left, b + staff.top};
  }
};

}  // namespace qv::test
