#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/history.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"

namespace qv::notation::test {
namespace {

constexpr int kBassClef = 16448, kAltoClef = 16450, kThreeSharps = 16485, kSevenSharps = 16489, kCommonTime = 16479;
// Page rows of the fixture's two staves (100..180 and 260..340).
constexpr int kTopMiddle = 140, kBottomMiddle = 300;
constexpr int kStaffLeft = 100;
constexpr int kBarline = 900;

// A grand staff entered through the palettes: treble and bass clefs, three
// sharps in 4/4, two chords in both staves, a barline, seven sharps (the
// naturals of the old key first), two chords more and a closing barline.
// Every chord of the upper staff has one of the lower staff in its column.
struct SignatureColumns : NotationScore {
  SignatureColumns() {
    NotaRegisterAllInserters();
    NotaPalettes().Reset();
    Click(edit_mode::kInsert, palette::kClefTreble, 130, kTopMiddle);
    Click(edit_mode::kInsert, kBassClef, 130, kBottomMiddle);
    Click(edit_mode::kInsert, kThreeSharps, 250, kTopMiddle);
    Click(edit_mode::kInsert, kCommonTime, 400, kTopMiddle);
    for (int x : {560, 760})
      for (int y : {kTopMiddle, kBottomMiddle}) Click(edit_mode::kInsert, palette::kNoteQuarter, x, y);
    Click(edit_mode::kInsert, palette::kBarlineSingle, kBarline, kTopMiddle);
    Click(edit_mode::kInsert, kSevenSharps, kBarline + 40, kTopMiddle);
    for (int x : {1160, 1360})
      for (int y : {kTopMiddle, kBottomMiddle}) Click(edit_mode::kInsert, palette::kNoteQuarter, x, y);
    Click(edit_mode::kInsert, palette::kBarlineSingle, 1500, kTopMiddle);
    EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  }
  ~SignatureColumns() override { NotaPalettes().Reset(); }

  // One palette action at a page point, as the view applies it.
  int Click(std::uint32_t mode, int id, int x, int y) {
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode);
    EXPECT_NE(editor->OpenStaffAt(0, {x, y}), 0) << id;
    const int result = ClickTool(id, x, y);
    EXPECT_GT(result, 0) << "palette " << id << " at " << x << "," << y;
    return result;
  }
  // An Edit Shape drag of the record at the offset of the staff by dx.
  void Drag(int staff, int offset, int dx) {
    StoSeekStaff(store, 0, staff);
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kEditShape);
    const Rect16 before = GetRect(Rec(offset), record_field::kBox);
    editor->m_dragState = 1;
    Rect r;
    const int y = staff == 0 ? kTopMiddle : kBottomMiddle;
    ASSERT_EQ(editor->GrabObjectAt(kStaffLeft + before.left + 2, y, &r, nullptr), 1);
    ASSERT_EQ(editor->m_grabbedRecord, offset);
    Rect16 moved = before;
    moved.left = static_cast<std::int16_t>(moved.left + dx);
    moved.right = static_cast<std::int16_t>(moved.right + dx);
    PutRect(Rec(offset), record_field::kBox, moved);
    ASSERT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1);
  }

  struct Item {
    RecordTag tag;
    int left, right;
  };
  // The clefs, keys, times, chords and barlines of a staff in order.
  std::vector<Item> Items(int staff) {
    std::vector<Item> out;
    StoSeekStaff(store, 0, staff);
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      for (RecordTag t : {kTagClef, kTagKysg, kTagTmsg, kTagVrte, kTagBarl})
        if (StoTagIs(view.At(off), t)) {
          const Rect16 b = GetRect(view.At(off), record_field::kBox);
          out.push_back({t, b.left, b.right});
        }
    StoSeekStaff(store, 0, 0);
    return out;
  }
  static std::vector<int> Lefts(const std::vector<Item>& items, RecordTag tag) {
    std::vector<int> out;
    for (const Item& it : items)
      if (it.tag == tag) out.push_back(it.left);
    return out;
  }
  // What a musician checks: chords in columns, keys and times of a measure
  // in columns, and nothing drawn into what follows it.
  void ExpectLinedUp(const std::string& what) {
    const std::vector<Item> top = Items(0), bottom = Items(1);
    EXPECT_EQ(Lefts(top, kTagVrte), Lefts(bottom, kTagVrte)) << what << ": chords out of their columns";
    EXPECT_EQ(Lefts(top, kTagKysg), Lefts(bottom, kTagKysg)) << what << ": keys out of line";
    EXPECT_EQ(Lefts(top, kTagTmsg), Lefts(bottom, kTagTmsg)) << what << ": times out of line";
    for (const std::vector<Item>* staff : {&top, &bottom})
      for (std::size_t i = 0; i + 1 < staff->size(); ++i) {
        const Item& a = (*staff)[i];
        const Item& b = (*staff)[i + 1];
        EXPECT_LT(a.right, b.left) << what << ": a record of tag " << a.tag[0] << a.tag[1] << a.tag[2] << a.tag[3]
                                   << " runs into the next one in staff " << (staff == &top ? 0 : 1);
      }
  }
  int Offset(int staff, RecordTag tag, int nth = 0) {
    StoSeekStaff(store, 0, staff);
    return FindTag(tag, nth);
  }
  // The header and used record bytes of the first system's two staves, the
  // barlines' top and bottom words cleared: an undo lays those out afresh.
  std::vector<std::vector<std::uint8_t>> UsedBlocks() {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::vector<std::uint8_t>& b : StaffBlocks()) {
      const int used = Get16(b.data(), layout::kStaffRecordBytes);
      std::uint8_t* r = b.data() + kStaffHeaderSize;
      for (int off = 0; off + 16 <= used && r[off + 4] > 0; off += r[off + 4])
        if (StoTagIs(r + off, kTagBarl))
          for (std::size_t word : {record_field::kBox + 2, record_field::kBox + 6}) Set16(r + off, word, 0);
      out.emplace_back(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(kStaffHeaderSize) + used);
    }
    return out;
  }
};

TEST_F(SignatureColumns, TheEnteredGrandStaffStandsInColumns) {
  const std::vector<Item> top = Items(0);
  EXPECT_EQ(Lefts(top, kTagVrte).size(), 4u);
  EXPECT_EQ(Lefts(top, kTagKysg).size(), 2u);
  ExpectLinedUp("as entered");
}

// Every edit that changes the width of what opens a measure in one staff
// lines the keys and times of the system up again and makes room after
// them in both staves alike; one undo gives every record back.
TEST_F(SignatureColumns, ClefAndSignatureEditsKeepTheSystemInColumnsAndUndo) {
  struct Case {
    const char* what;
    std::function<void(SignatureColumns&)> edit;
  };
  const Case cases[] = {
      {"a treble clef put into the bass staff after the barline, before the new key",
       [](SignatureColumns& t) { t.Click(edit_mode::kInsert, palette::kClefTreble, kBarline + 12, kBottomMiddle); }},
      {"the bass staff's leading clef changed to an alto clef",
       [](SignatureColumns& t) { t.Click(edit_mode::kChange, kAltoClef, 135, kBottomMiddle); }},
      {"the treble staff's leading clef deleted",
       [](SignatureColumns& t) { t.Click(edit_mode::kDeleteGroup, palette::kClefTreble, 135, kTopMiddle); }},
      {"the bass staff's leading clef dragged right",
       [](SignatureColumns& t) { t.Drag(1, t.Offset(1, kTagClef), 20); }},
      {"the first key dragged right in the treble staff",
       [](SignatureColumns& t) { t.Drag(1, t.Offset(1, kTagKysg), 30); }},
      {"the time dragged right in the bass staff", [](SignatureColumns& t) { t.Drag(0, t.Offset(0, kTagTmsg), 40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = UsedBlocks();
    const std::vector<Item> top = Items(0);
    c.edit(*this);
    ExpectLinedUp(c.what);
    EXPECT_NE(Items(0).size(), 0u);
    UndoAll();
    const auto after = UsedBlocks();
    for (std::size_t k = 0; k < before.size(); ++k) {
      const std::vector<std::uint8_t>& a = before[k];
      const std::vector<std::uint8_t>& b = after[k];
      std::size_t at = 0;
      while (at < std::min(a.size(), b.size()) && a[at] == b[at]) ++at;
      EXPECT_TRUE(a == b) << "staff " << k << " differs from byte " << at << " of " << a.size() << "/" << b.size()
                          << " " << (at < a.size() ? int(a[at]) : -1) << " " << (at < b.size() ? int(b[at]) : -1);
    }
    EXPECT_EQ(Lefts(Items(0), kTagVrte), Lefts(top, kTagVrte));
    ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  }
}

}  // namespace
}  // namespace qv::notation::test
