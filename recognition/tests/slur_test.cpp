/*
 * Checks that RecPlaceSlursByStems stores in a slur, and in its end record, the class of the stems
 * nearest the slur's line. Each test builds a SlurStaff from a stem list, may reshape the slur
 * with SetCurve, runs the placement on the store and reads the result back through Placement.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "recognition/writers/slur_placement.h"
#include "score/store/records/stem.h"
#include "score/store/records/tie_slur.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"

namespace qv::rec {
namespace {

// Sets the curve's first and last points and its box.
void SetCurve(std::uint8_t* r, int x1, int y1, int x2, int y2) {
  Set16(r, curve_field::kPointX[0], x1);
  Set16(r, curve_field::kPointY[0], y1);
  Set16(r, curve_field::kPointX[3], x2);
  Set16(r, curve_field::kPointY[3], y2);
  // A rising curve has y1 above y2 in value, so min and max keep the box's top no greater than its
  // bottom.
  PutRect(r, record_field::kBox,
          qv::Rect16{static_cast<std::int16_t>(std::min(x1, x2)), static_cast<std::int16_t>(std::min(y1, y2)),
                     static_cast<std::int16_t>(std::max(x1, x2)), static_cast<std::int16_t>(std::max(y1, y2))});
}

// A staff holding: slur (id 7) from (100, 20) to (300, 20), the stems given
// as (class, x, top, bottom), and the slur's end.
struct SlurStaff : test::OneStaffFixture {
  struct Stem {
    int cls, x, top, bottom;
  };
  int slur = -1, end = -1;
  SlurStaff(std::initializer_list<Stem> stems, bool withEnd = true) {
    std::uint8_t* r = Append(kTagSlur);
    // The record just appended is the last, so it starts its own length before the end of the
    // records.
    slur = RecordBytes() - StoGetRecordLength(r);
    Set16(r, curve_field::kId, 7);
    SetCurve(r, 100, 20, 300, 20);
    for (const Stem& s : stems) {
      std::uint8_t* st = Append(kTagStem);
      st[stem_field::kVoice] = static_cast<std::uint8_t>(s.cls);
      PutRect(st, record_field::kBox,
              qv::Rect16{static_cast<std::int16_t>(s.x), static_cast<std::int16_t>(s.top),
                         static_cast<std::int16_t>(s.x + 2), static_cast<std::int16_t>(s.bottom)});
    }
    if (withEnd) {
      std::uint8_t* e = Append(kTagSlurEnd);
      end = RecordBytes() - StoGetRecordLength(e);
      Set16(e, curve_field::kId, 7);
      SetCurve(e, 100, 20, 300, 20);
    }
    // No stem class used here equals 1234, so finding it afterwards shows that the slur was not
    // written.
    Set16(rec(slur), curve_field::kVoice, 1234);
  }
  int Placement(int off) { return Get16(rec(off), curve_field::kVoice); }
};

TEST(SlurPlacement, NearestClassWinsAndTiesGoToTheLowerClass) {
  // The slur lies flat at y 20: class 1 tops are 10 and 5 away, the class 0 top 30.
  SlurStaff f({{1, 150, 30, 60}, {0, 200, 50, 80}, {1, 250, 25, 60}});
  RecPlaceSlursByStems(f.store);
  EXPECT_EQ(f.Placement(f.slur), 1);
  EXPECT_EQ(f.Placement(f.end), 1);

  // Classes 2 and 3 are both 10 away. The class 7 stem touches the line and would win if it
  // counted.
  SlurStaff tie({{2, 150, 30, 60}, {3, 200, 30, 60}, {7, 220, 20, 20}});  // class 7 is not weighed
  RecPlaceSlursByStems(tie.store);
  EXPECT_EQ(tie.Placement(tie.slur), 2);

  SlurStaff none({});
  RecPlaceSlursByStems(none.store);
  EXPECT_EQ(none.Placement(none.slur), kNoStemClass);
  EXPECT_EQ(none.Placement(none.end), kNoStemClass);
}

TEST(SlurPlacement, SlurWithoutItsEndIsLeftAndAVerticalSlurDoesNotDivideByZero) {
  SlurStaff open({{0, 150, 30, 60}}, false);
  RecPlaceSlursByStems(open.store);
  EXPECT_EQ(open.Placement(open.slur), 1234);

  SlurStaff vertical({{0, 100, 30, 60}});
  SetCurve(vertical.rec(vertical.slur), 100, 20, 100, 40);
  RecPlaceSlursByStems(vertical.store);
  EXPECT_EQ(vertical.Placement(vertical.slur), 0);
}

// A rising slur, from (100, 60) up to (300, 20): the stems of class 0 end on
// its line, those of class 1 on the line its box's corners would give.
TEST(SlurPlacement, ARisingSlurIsMeasuredAlongItsOwnLine) {
  // The line is at y 50 for x 150 and y 30 for x 250, so class 0 is 0 away and class 1 is 20 away.
  SlurStaff f({{0, 150, 50, 90}, {1, 150, 30, 70}, {0, 250, 30, 70}, {1, 250, 50, 90}});
  SetCurve(f.rec(f.slur), 100, 60, 300, 20);
  RecPlaceSlursByStems(f.store);
  EXPECT_EQ(f.Placement(f.slur), 0);
  EXPECT_EQ(f.Placement(f.end), 0);
}

}  // namespace
}  // namespace qv::rec
