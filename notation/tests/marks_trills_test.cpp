#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/edit/note_playback.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/controller_mocks.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

constexpr int kTrillId = 16440;
constexpr std::size_t kSubtype = 18, kPlayback = 19;

struct Trills : NotationScore {
  Rect staff;
  Rect16 stem;
  Trills() {
    editor->GetStaffRect(0, &staff);
    const int chord = AddChord({400, {132}});
    editor->LayoutChord(chord, 1, 0);
    AddChord({900, {132}});
    stem = Rect16::FromRecord({Rec(chord + 24), Rec(chord + 24)[4]});
  }
  // A drag from the stem's top left corner, `width` long and `height` high.
  Rect Drag(int width, int height) const {
    const int x = staff.left + stem.left, y = staff.top + stem.top;
    return {x, y, x + width, y + height};
  }
  Rect16 BoxAt(int off) { return Rect16::FromRecord({Rec(off), Rec(off)[4]}); }
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + kStaffHeaderSize + Get16(b, layout::kStaffRecordBytes)};
  }
  // The music-font texts one DrawTrill call puts out.
  std::vector<std::string> Texts(int off) {
    gdi::RecordingDC dc(2550, 600);
    editor->DrawTrill(0, dc, off, Metrics());
    std::vector<std::string> out;
    for (const std::string& c : dc.Calls())
      if (c.rfind("TextOut", 0) == 0 || c.rfind("ExtTextOut", 0) == 0) out.push_back(c.substr(c.find('"')));
    return out;
  }
};

struct Fresh : Trills {
  void TestBody() override {}
};

TEST_F(Trills, NewTrillKeepsTheDraggedPlace) {
  for (int width : {300, 20}) {  // wider and narrower than the two-space shift
    Fresh f;
    f.settings.editMode = kModeInsert;
    f.settings.trillPlayback = 77;
    // Dragged right to left: stored the same.
    Rect drag = f.Drag(width, 10);
    std::swap(drag.left, drag.right);
    ASSERT_EQ(f.editor->InsertTrillAt(0, kTrillId, drag), 1) << width;
    const int start = f.FindTag(kTagTril), end = f.FindTag(kTagTrilEnd);
    ASSERT_GE(start, 0);
    ASSERT_GT(end, start);
    const Rect16 b = f.BoxAt(start);
    EXPECT_EQ(b.left, f.stem.left) << width;
    if (width > 40) EXPECT_EQ(b.right, f.stem.left + width);
    else EXPECT_GE(b.right, f.stem.left + width);  // at least the sign's width
    EXPECT_LE(b.bottom, -20) << width;             // above the staff
    EXPECT_EQ(f.Rec(start)[kSubtype], 1);
    EXPECT_EQ(f.Rec(start)[kPlayback], 77);
  }
}

TEST_F(Trills, NoStemAtTheStartNoTrill) {
  settings.editMode = kModeInsert;
  const auto before = StaffBytes();
  const int history = StoHistoryLength(header.get());
  EXPECT_EQ(editor->InsertTrillAt(0, kTrillId, {staff.left + 1500, staff.top, staff.left + 1800, staff.top + 10}), 0);
  settings.editMode = kModeChange;
  EXPECT_EQ(editor->InsertTrillAt(0, kTrillId, {staff.left + 1500, staff.top, staff.left + 1800, staff.top + 10}), 0);
  EXPECT_EQ(StaffBytes(), before);
  EXPECT_EQ(StoHistoryLength(header.get()), history);
}

TEST_F(Trills, MovedTrillIsClippedToThirtyUnits) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, Drag(300, 10)), 1);
  const Rect16 b = BoxAt(FindTag(kTagTril));
  settings.editMode = kModeChange;
  const Rect tall{staff.left + b.left, staff.top + b.top - 80, staff.left + b.right, staff.top + b.bottom};
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, tall), 2);
  const Rect16 moved = BoxAt(FindTag(kTagTril));
  EXPECT_LE(moved.bottom - moved.top, 30);
  EXPECT_EQ(BoxAt(FindTag(kTagTrilEnd)).top, moved.top);
  settings.editMode = kModeDeleteGroup;
  const Rect at{staff.left + moved.left, staff.top + moved.top, staff.left + moved.right, staff.top + moved.bottom};
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, at), 2);
  EXPECT_EQ(CountTag(kTagTril) + CountTag(kTagTrilEnd), 0);
}

// A trill dragged in Edit Shape past a chord: its end takes the new box
// and both records stand between that chord and the next. Without its end
// the start goes back where it was grabbed.
TEST_F(Trills, ADraggedTrillTakesItsEndAlongAndItsNewPlace) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, Drag(100, 10)), 1);
  const int start = FindTag(kTagTril);
  ASSERT_LT(start, FindTag(kTagVrte, 0));
  const Rect16 before = BoxAt(start);
  editor->m_grabbedRecord = start;
  editor->m_grabbedBox = before;
  Rect16 moved = before;
  moved.left = static_cast<std::int16_t>(moved.left + 300);
  moved.right = static_cast<std::int16_t>(moved.right + 300);
  PutRect(Rec(start), 8, moved);
  settings.editMode = kModeEditShape;
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, Drag(0, 0)), 2);
  const int now = FindTag(kTagTril), end = FindTag(kTagTrilEnd);
  EXPECT_GT(now, FindTag(kTagVrte, 0));
  EXPECT_GT(end, now);
  EXPECT_LT(end, FindTag(kTagVrte, 1));
  EXPECT_EQ(BoxAt(now).left, moved.left);
  EXPECT_EQ(BoxAt(end).right, moved.right);

  // The end gone: the start is put back.
  Rec(end)[16] ^= 0x7F;  // another link id
  editor->m_grabbedRecord = now;
  PutRect(Rec(now), 8, moved);
  settings.editMode = kModeEditShape;
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, Drag(0, 0)), 2);
  EXPECT_EQ(BoxAt(now).left, before.left);
}

TEST_F(Trills, SignAndWavyLine) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, Drag(400, 10)), 1);
  const int start = FindTag(kTagTril);
  const std::vector<std::string> long_ = Texts(start);
  ASSERT_GT(long_.size(), 3u);
  for (std::size_t i = 2; i < long_.size(); ++i) EXPECT_EQ(long_[i], long_[1]);  // one segment glyph
  // Shorter than one segment: the sign alone.
  Rect16 b = BoxAt(start);
  b.right = static_cast<std::int16_t>(b.left + 1);
  PutRect(Rec(start), 8, b);
  const std::vector<std::string> sign = Texts(start);
  ASSERT_EQ(sign.size(), 1u);
  EXPECT_EQ(sign[0], long_[0]);
  // Unknown subtypes fall back to the plain sign; a known one differs.
  Rec(start)[kSubtype] = 3;
  EXPECT_EQ(Texts(start), sign);
  Rec(start)[kSubtype] = 2;
  EXPECT_NE(Texts(start), sign);
}

// An accidental clicked on a trill mark: only the plain sharp, flat and
// natural map; every other code, and Delete by Group, leaves "none".
TEST_F(Trills, AccidentalClickedOnTheTrillMark) {
  CountingPlayback updates;
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTrillAt(0, kTrillId, Drag(300, 10)), 1);
  SymbolPaletteSet& p = NotaPalettes();
  using namespace palette;
  const struct {
    int id;
    bool parenthesis;
    std::uint32_t mode;
    int bits;
  } cases[] = {{kSharp, false, edit_mode::kInsert, 2},     {kFlat, false, edit_mode::kChange, 4},
               {kNatural, false, edit_mode::kInsert, 6},   {kDoubleSharp, false, edit_mode::kInsert, 1},
               {kFlat, true, edit_mode::kInsert, 1},       {kSharp, false, edit_mode::kInsert, 2},
               {kSharp, false, edit_mode::kDeleteGroup, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id * 10 + c.parenthesis);
    p.Reset();
    p.SelectSymbol(c.id);
    if (c.parenthesis) p.SelectSymbol(kParenthesis);
    p.SetFlagBits(edit_mode::kModeMask, c.mode);
    const int start = FindTag(kTagTril), end = FindTag(kTagTrilEnd);
    const Rect16 b = BoxAt(start);
    const int before = updates.count;
    ASSERT_EQ(editor->InsertAccidentalAt(0, c.id, Point{staff.left + b.left + 2, staff.top + (b.top + b.bottom) / 2}),
              2);
    EXPECT_EQ(Rec(start)[kSubtype] & 7, c.bits);
    EXPECT_EQ(Rec(end)[kSubtype], Rec(start)[kSubtype]);
    EXPECT_EQ(updates.count, before + 1);
  }
  // Away from the trill and any chord nothing changes.
  EXPECT_EQ(editor->InsertAccidentalAt(0, kSharp, Point{staff.left + 1500, staff.top - 40}), 0);
  p.Reset();
}

}  // namespace
}  // namespace qv::notation::test
