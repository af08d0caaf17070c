#pragma once

// The mark tests' score: palette drags on staff 0 read back from its
// records and drawing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "notation/tests/notation_fixture.h"
#include "score/store/history.h"
#include "score/store/records/marks.h"
#include "score/store/records/spans.h"

// Their own namespace keeps these names apart from other tests' helpers.
namespace qv::notation::test::marks {

inline constexpr int kPedal = 16532, kPedalRelease = 16533, kDownBow = 16549, kUpBow = 16550, kRehearsal3 = 16538;
inline constexpr int kOttavaAlto = 16546, kOttavaBasso = 16547, kRit = 16526, kAccel = 16527, kDecel = 16552,
                     kCrescWord = 16506, kDecrescWord = 16507;
// A technique mark's subtype; a line's kind and value in its start and end.
inline constexpr std::size_t kSubtype = mark_field::kCode, kKind = span_field::kLineStyle,
                             kStartValue = span_field::kLineValue, kEndWidth = span_field::kPartOffset,
                             kEndKind = span_field::kPartStyle, kEndValue = span_field::kPartValue,
                             kPedalStyle = span_field::kPedalStyle;
inline constexpr int kSpace = 20;

inline std::vector<std::string> TextsOf(const gdi::RecordingDC& dc) {
  std::vector<std::string> out;
  for (const std::string& c : dc.Calls())
    if (c.rfind("TextOut", 0) == 0 || c.rfind("ExtTextOut", 0) == 0) out.push_back(c.substr(c.find('"')));
  return out;
}

struct Marks : NotationScore {
  Rect staff;
  Marks() { editor->GetStaffRect(0, &staff); }
  Point Page(int x, int y) const { return {staff.left + x, staff.top + y}; }
  Rect Tool(int x0, int y0, int x1, int y1) const {
    return {staff.left + x0, staff.top + y0, staff.left + x1, staff.top + y1};
  }
  Rect16 BoxAt(int off) { return GetRect(Rec(off), record_field::kBox); }
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + kStaffHeaderSize + Get16(b, layout::kStaffRecordBytes)};
  }
  // From here on edits are recorded and can be undone.
  void Record() { ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1); }
  // The used bytes of the first system's two staves, read through cursor 3.
  std::vector<std::vector<std::uint8_t>> UsedBlocks() {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::vector<std::uint8_t>& b : StaffBlocks())
      out.emplace_back(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(kStaffHeaderSize) +
                                      Get16(b.data(), layout::kStaffRecordBytes));
    return out;
  }
  // The glyph's text as the music font draws it.
  std::string GlyphText(int glyph) {
    gdi::RecordingDC dc(2550, 600);
    StaffMetrics m = Metrics();
    GlyphMetrics(&m).DrawGlyph(dc, 0, 0, glyph);
    const std::vector<std::string> t = TextsOf(dc);
    return t.empty() ? std::string() : t.front();
  }
};

struct Fresh : Marks {
  void TestBody() override {}
};

}  // namespace qv::notation::test::marks
