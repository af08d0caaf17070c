#pragma once

#include "score/objects/score_access.h"
#include "score/store/tests/store_fixture.h"

namespace qv::test {

// The one-staff fixture with a score access over it.
struct StaffFixture : test::OneStaffFixture {
  CScoreAccess acc{header.get(), store};
  // A page rectangle from staff-relative edges.
  Rect Page(int l, int t, int r, int b) const {
    return Rect{l + staff.left, t + staff.top, r + staff.left, b + staff.top};
  }
};

}  // namespace qv::test
