#pragma once

// The clef, key and time signature fixture the signature and staff drawing
// tests share.

#include <cstdint>
#include <string>
#include <vector>

#include "notation/edit/bounded_records.h"
#include "notation/metrics/clef_tables.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/store/measures.h"
#include "score/store/signatures.h"

// Their own namespace keeps these names apart from other tests' helpers.
namespace qv::notation::test::signatures {

// The box of a record, as far as its length reaches.
inline Rect16 Box(const std::uint8_t* r) { return Rect16::FromRecord(RecordSpan(r)); }

struct Signatures : NotationScore {
  std::uint8_t* Rec0(int offset) { return Rec(offset); }
  // Staff 0 made `height` high (lines 4 spaces apart).
  void SetStaffHeight(int height) {
    StoSeekStaff(store, 0, 0);
    PutRect(store->cursors[0].pStaff, layout::kStaffRect,
            Rect16{100, 100, 2400, static_cast<std::int16_t>(100 + height)});
  }
  int ClefAt(int x, int code) {
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertClef(store, Point16{100 + x, 120}, code);
    EXPECT_GE(at, 0);
    Rec(at)[clef_field::kCode] = static_cast<std::uint8_t>(code);
    return at;
  }
  // Treble and bass clefs, a barline at 800 and a chord at 1000 in both staves.
  void TwoStavesWithASecondMeasure() {
    StoSeekStaff(store, 0, 1);
    ASSERT_GE(StoInsertClef(store, Point16{120, 280}, kClefBass), 0);
    StoSeekStaff(store, 0, 0);
    ASSERT_GE(StoInsertClef(store, Point16{120, 120}, kClefTreble), 0);
    ASSERT_GE(StoInsertSystemBarline(store, Point16{800, 120}, kBarSingle), 0);
    for (int staff : {1, 0}) {
      StoSeekStaff(store, 0, staff);
      ASSERT_GE(qv::test::AddChord(store, 1000, 0, {130}), 0);
    }
  }
  int Key(int x, int previousKind, int naturals, int kind, int count, int clef) {
    const int at = RecordBytes();
    std::uint8_t* r = Append(kTagKysg);
    r[kysg_field::kPreviousKind] = static_cast<std::uint8_t>(previousKind);
    r[kysg_field::kNaturals] = static_cast<std::uint8_t>(naturals);
    r[kysg_field::kKind] = static_cast<std::uint8_t>(kind);
    r[kysg_field::kCount] = static_cast<std::uint8_t>(count);
    r[kysg_field::kClef] = static_cast<std::uint8_t>(clef);
    EXPECT_EQ(editor->UpdateKeySignatureRect(at, x, 0), at);
    return at;
  }
};

// A second score beside the test's own, for a table row of its own.
struct Fresh : NotationScore {
  void TestBody() override {}
  // The calls one drawer makes for a record of staff 0, in the music font.
  std::vector<std::string> DrawCalls(int (CScoreEditor::*draw)(int, gdi::DeviceContext&, int, const StaffMetrics&),
                                     int offset) {
    gdi::RecordingDC dc(2600, 700);
    StoSeekStaff(store, 0, 0);
    const StaffMetrics m = Metrics();
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    ((*editor).*draw)(0, dc, offset, m);
    return dc.Calls();
  }
};

}  // namespace qv::notation::test::signatures
