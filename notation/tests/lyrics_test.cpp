#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/notation_fixture.h"

namespace qv::notation {
namespace {

std::string Line(std::uint8_t code, std::string_view chars) {
  return std::string{kLineMarker, static_cast<char>(code)} + std::string(chars);
}

struct LyricsTest : test::NotationScore {
  // Chords at x = 100, 200, ... in staff 0; their offsets.
  std::vector<int> AddChords(int n) {
    for (int k = 0; k < n; ++k) AddChord({.x = 100 * (k + 1)});
    return editor->LyricChords(0);
  }
  std::string Lyric(int chord) { return editor->GetLyric(0, chord).value_or("<none>"); }
};

TEST_F(LyricsTest, LayoutSpreadsMelismaLinesAndIsIdempotent) {
  const auto c = AddChords(5);
  ASSERT_EQ(c.size(), 5u);
  editor->SetLyric(0, c[0], Line(14, "la") + Line(13, "one"));
  editor->SetLyric(0, c[2], Line(15, ""));
  editor->SetLyric(0, c[3], Line(13, "") + Line(12, ""));
  editor->SetLyric(0, c[4], Line(15, "kept"));
  editor->LayoutLyrics(0);

  // The first chord is left-aligned; its hyphen before the melisma ends the word.
  EXPECT_EQ(Lyric(c[0]), Line(13 | kLeftAligned, "la") + Line(13 | kLeftAligned, "one"));
  EXPECT_EQ(Lyric(c[1]), Line(15, "") + Line(12, ""));
  EXPECT_EQ(Lyric(c[2]), Line(15, "") + Line(12, ""));
  EXPECT_EQ(Lyric(c[3]), Line(15, "") + Line(12, ""));  // up to the next melisma
  // A melisma line holding characters keeps them.
  EXPECT_EQ(Lyric(c[4]), Line(15, "kept"));

  std::vector<std::string> first;
  for (int chord : c) first.push_back(Lyric(chord));
  editor->LayoutLyrics(0);
  for (std::size_t k = 0; k < c.size(); ++k) EXPECT_EQ(Lyric(c[k]), first[k]) << k;
  EXPECT_EQ(editor->CountLyricLines(0), 2);
}

TEST_F(LyricsTest, NoSyllableOnTheFirstChordLeavesAlignmentAlone) {
  const auto c = AddChords(2);
  EXPECT_EQ(editor->CountLyricLines(0), 1);
  editor->SetLyric(0, c[1], Line(13, "a"));
  editor->LayoutLyrics(0);
  EXPECT_EQ(Lyric(c[0]), "<none>");
  EXPECT_EQ(Lyric(c[1]), Line(13, "a"));

  // Nothing is tidied while a lyric is edited in place.
  editor->SetLyric(0, c[0], Line(13, "b"));
  editor->m_textEdit.StartEditing(c[1], 0, Line(13, "a"), true);
  editor->LayoutLyrics(0);
  EXPECT_EQ(Lyric(c[0]), Line(13, "b"));
  editor->m_textEdit.StopEditing();
}

}  // namespace
}  // namespace qv::notation

namespace qv::notation {
namespace {

struct LyricTypingTest : LyricsTest {
  LyricTypingTest() { NotaPalettes().Reset(); }
  // Characters the lyric typing does not take go to the text editor.
  void Type(std::string_view s) {
    for (char ch : s)
      if (!editor->HandleTextKey(0, static_cast<unsigned char>(ch), true))
        editor->m_textEdit.InsertChar(static_cast<unsigned char>(ch));
  }
  int Key(unsigned key, bool shift = false, bool ctrl = false) {
    return editor->HandleTextKey(0, key, false, shift, ctrl);
  }
  CScoreTextEdit& Edit() { return editor->m_textEdit; }
};

TEST_F(LyricTypingTest, HyphensAndSpacesMoveOneChordPerSyllable) {
  const auto c = AddChords(4);
  editor->StartLyricEdit(0, c[0], -1);
  Type("syl-la-ble ");
  EXPECT_EQ(Lyric(c[0]), Line(14, "syl"));
  EXPECT_EQ(Lyric(c[1]), Line(14, "la"));
  EXPECT_EQ(Lyric(c[2]), Line(13, "ble"));
  EXPECT_EQ(Lyric(c[3]), "<none>");  // passed over, left blank
  EXPECT_EQ(Edit().recordOffset, c[3]);

  // "_" on the staff's last syllable runs its extender to the staff's end.
  Type("end_");
  EXPECT_EQ(Lyric(c[3]), Line(11, "end"));
  EXPECT_EQ(Edit().recordOffset, c[3]);
}

TEST_F(LyricTypingTest, UnderscoreStartsAMelismaOnTheNextChord) {
  const auto c = AddChords(3);
  editor->StartLyricEdit(0, c[0], -1);
  Type("la_");
  EXPECT_EQ(Lyric(c[0]), Line(13, "la"));
  EXPECT_EQ(Lyric(c[1]), Line(15, ""));
  EXPECT_EQ(Edit().recordOffset, c[2]);
  // Without Insert or Change mode the characters go to the editor.
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kDeleteGroup);
  EXPECT_EQ(editor->HandleTextKey(0, '-', true), 0);
  NotaPalettes().Reset();
}

TEST_F(LyricTypingTest, EnterGoesToTheNextVerseUpToTheEighth) {
  const auto c = AddChords(2);
  editor->StartLyricEdit(0, c[1], -1);
  Type("one");
  EXPECT_EQ(Key(kTextKeyReturn), 1);
  EXPECT_EQ(Edit().recordOffset, c[0]);
  EXPECT_EQ(Edit().currentLine, 1);
  Type("two");
  for (int i = 0; i < 10; ++i) Key(kTextKeyReturn);
  EXPECT_EQ(Edit().currentLine, kMaxTextLines - 1);
  EXPECT_EQ(Lyric(c[1]), Line(13, "one"));
  EXPECT_EQ(Lyric(c[0]), Line(13, "") + Line(13, "two"));

  // Esc stores the edit and lays the staff out: the first chord is left-aligned.
  EXPECT_EQ(Key(kTextKeyEscape), 1);
  EXPECT_FALSE(Edit().IsActive());
  EXPECT_EQ(Lyric(c[0]), Line(13 | kLeftAligned, "") + Line(13 | kLeftAligned, "two"));
}

TEST_F(LyricTypingTest, ShiftBackspaceRemovesTheVerseFromEveryChord) {
  const auto c = AddChords(3);
  editor->SetLyric(0, c[0], Line(13, "a1") + Line(13, "a2") + Line(13, "a3"));
  editor->SetLyric(0, c[1], Line(13, "b1") + Line(14, "b2"));
  editor->SetLyric(0, c[2], Line(13, "c1"));
  Edit().currentLine = 1;
  editor->StartLyricEdit(0, c[1], -1);
  EXPECT_EQ(Key(kTextKeyBackspace, true), 1);
  EXPECT_EQ(Lyric(c[0]), Line(13, "a1") + Line(13, "a3"));
  EXPECT_EQ(Lyric(c[1]), Line(13, "b1"));
  EXPECT_EQ(Lyric(c[2]), Line(13, "c1"));
  EXPECT_EQ(Edit().recordOffset, c[1]);

  // Shift+Enter opens an empty verse in every chord with lyrics.
  Edit().currentLine = 0;
  editor->StartLyricEdit(0, c[2], -1);
  EXPECT_EQ(Key(kTextKeyReturn, true), 1);
  EXPECT_EQ(Lyric(c[0]), Line(13, "") + Line(13, "a1") + Line(13, "a3"));
  EXPECT_EQ(Lyric(c[2]), Line(13, "") + Line(13, "c1"));
  EXPECT_EQ(editor->CountLyricLines(0), 3);
}

// Each key that moves the edit asks for the band of the staff's verses to be
// repainted, as tall as the verses are now.
TEST_F(LyricTypingTest, EveryMoveRepaintsTheVerseBand) {
  const auto c = AddChords(2);
  editor->SetLyric(0, c[0], Line(13, "a1"));
  editor->StartLyricEdit(0, c[0], -1);
  Edit().repaint = {};
  EXPECT_EQ(Key(kTextKeyTab), 1);
  const Rect one = Edit().repaint;
  EXPECT_LT(one.top, one.bottom);
  EXPECT_EQ(Key(kTextKeyReturn, true), 1);
  EXPECT_GT(Edit().repaint.bottom - Edit().repaint.top, one.bottom - one.top);
}

// Verses dragged far from the staff are repainted where they now stand.
TEST_F(LyricTypingTest, TheRepaintedBandFollowsVersesDraggedAway) {
  const auto c = AddChords(2);
  editor->SetLyric(0, c[0], Line(13, "a1"));
  Rect staff{};
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  const int position = 6 * (staff.bottom - staff.top);
  editor->SetLyricLinePosition(0, position);
  editor->StartLyricEdit(0, c[0], -1);
  Edit().repaint = {};
  EXPECT_EQ(Key(kTextKeyTab), 1);
  EXPECT_LE(Edit().repaint.top, staff.top + position);
  EXPECT_GT(Edit().repaint.bottom, staff.top + position);
}

TEST_F(LyricTypingTest, ArrowsAndTabMoveBetweenChordsAtTheLineEnds) {
  const auto c = AddChords(3);
  editor->StartLyricEdit(0, c[1], -1);
  Type("mid");
  EXPECT_EQ(Key(kTextKeyLeft), 0);  // inside the syllable: the editor's
  EXPECT_EQ(Key(kTextKeyRight), 1);
  EXPECT_EQ(Edit().recordOffset, c[2]);
  EXPECT_EQ(Lyric(c[1]), Line(13, "mid"));
  EXPECT_EQ(Key(kTextKeyTab, true), 1);
  EXPECT_EQ(Edit().recordOffset, c[1]);
  EXPECT_EQ(Edit().Column(), CScoreTextEdit::kFirstColumn);
  EXPECT_EQ(Key(kTextKeyLeft), 1);
  EXPECT_EQ(Edit().recordOffset, c[0]);
  // No chord before the first: editing stays where the key was typed.
  EXPECT_EQ(Key(kTextKeyTab, true), 1);
  EXPECT_EQ(Edit().recordOffset, c[0]);
}

}  // namespace
}  // namespace qv::notation

namespace qv::notation {
namespace {

TEST_F(LyricsTest, DrawingPlacesSyllablesAndConnectors) {
  for (int x : {400, 700}) ASSERT_GE(editor->LayoutChord(AddChord({.x = x}), 1, 0), 0);
  const auto c = editor->LyricChords(0);
  ASSERT_EQ(c.size(), 2u);
  editor->SetLyric(0, c[0], Line(14, "a") + Line(13, "x"));
  editor->SetLyric(0, c[1], Line(14, "b") + Line(11, "y"));
  const StaffMetrics m = Metrics();
  gdi::RecordingDC dc(1600, 1200);
  ASSERT_EQ(editor->DrawStaffObjects(0, dc, m), 1);

  const auto find = [&](const std::string& prefix) {
    return std::find_if(dc.Calls().begin(), dc.Calls().end(),
                        [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  // The first chord's syllables start 5 units left of it.
  const Rect first = editor->GetRecordDeviceRect(0, c[0], m);
  const std::string at = "TextOut(" + std::to_string(first.left - 5) + ",";
  const auto a = find(at);
  ASSERT_NE(a, dc.Calls().end());
  EXPECT_NE(a->find("\"a \""), std::string::npos) << *a;
  // One hyphen between the syllables, one after the word broken at the staff's end.
  EXPECT_EQ(std::count_if(dc.Calls().begin(), dc.Calls().end(),
                          [](const std::string& s) { return s.find("\"-\")") != std::string::npos; }),
            2);
  // The last verse's extender runs to 5 units before the staff's end.
  const std::string end = "LineTo(" + std::to_string(m.deviceX + m.deviceWidth - 5) + ",";
  EXPECT_NE(find(end), dc.Calls().end());
}

}  // namespace
}  // namespace qv::notation

namespace qv::notation {
namespace {

// Two verses over eight chords: a hyphenated word, a melisma, a word broken at
// the staff's end and a last extender. Written as lyrics.enf when asked.
struct LyricsSample : LyricsTest {
  LyricsSample() {
    // Room for the verses between the staves.
    StoSeekStaff(store, 0, 1);
    PutRect(store->cursors[0].pStaff, layout::kStaffRect, Rect16{100, 340, 2400, 420});
    StoSeekStaff(store, 0, 0);
    for (int k = 0; k < 8; ++k) editor->LayoutChord(AddChord({.x = 200 + 220 * k, .steps = {128 + k % 4}}), 1, 0);
    const auto c = editor->LyricChords(0);
    const char* verse1[] = {"\x01Sing", "\x02hal", "\x02le", "\x01lu", "\x03", "\001ah", "\x02glo", "\x02ri"};
    const char* verse2[] = {"\x01Now", "\x01the", "\x01long", "\x03", "\x03", "\001day", "\x01is", "\001done"};
    for (std::size_t k = 0; k < c.size() && k < 8; ++k) {
      CFormattedText t;
      t.SetText(std::string_view(std::string(verse1[k]) + verse2[k]));
      editor->SetLyric(0, c[k], t.Text());
    }
    // The last syllable's extender runs to the staff's end.
    CFormattedText last;
    last.SetText(
        std::string_view("\x02ri\x01"
                         "done"));
    last.SetCodeAt(last.GetLineOffset(1), kEndExtenderEnd);
    editor->SetLyric(0, c[7], last.Text());
    editor->LayoutLyrics(0);
    WriteSampleIfAsked("QV_WRITE_LYRICS_SAMPLE");
  }
};

TEST_F(LyricsSample, TwoVersesAreDrawnUnderTheStaff) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const StaffMetrics m = Metrics();
  gdi::RecordingDC dc(2550, 1200);
  ASSERT_EQ(editor->DrawStaffObjects(0, dc, m), 1);
  EXPECT_EQ(editor->CountLyricLines(0), 2);
  for (const char* syllable : {"\"Sing \"", "\"hal \"", "\"done \""})
    EXPECT_EQ(std::count_if(dc.Calls().begin(), dc.Calls().end(),
                            [&](const std::string& s) { return s.find(syllable) != std::string::npos; }),
              1)
        << syllable;
}

}  // namespace
}  // namespace qv::notation

namespace qv::notation {
namespace {

struct LyricsDrawing : LyricsTest {
  std::vector<int> chords;
  LyricsDrawing() {
    for (int x : {300, 700, 1100}) editor->LayoutChord(AddChord({.x = x}), 1, 0);
    chords = editor->LyricChords(0);
  }
  std::unique_ptr<gdi::RecordingDC> Draw() {
    auto dc = std::make_unique<gdi::RecordingDC>(1600, 1200);
    EXPECT_EQ(editor->DrawLyricLines(0, *dc, Metrics()), 1);
    return dc;
  }
  int AddChordOnStaff1(int x) {
    StoSeekStaff(store, 0, 1);
    return qv::test::AddChord(store, x, 0, {132}, false, 4);
  }
  static int YOfText(const gdi::RecordingDC& dc, const std::string& text) {
    for (const std::string& c : dc.Calls())
      if (c.rfind("TextOut(", 0) == 0 && c.find("\"" + text + "\"") != std::string::npos)
        return std::stoi(c.substr(c.find(',') + 1));
    return -1;
  }
  static std::vector<std::string> Lines(const gdi::RecordingDC& dc) {
    std::vector<std::string> out;
    for (const std::string& c : dc.Calls())
      if (c.rfind("LineTo(", 0) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(LyricsDrawing, VersesAreCentredBetweenStavesOrUnderTheLast) {
  editor->SetLyric(0, chords[1], Line(13, "one") + Line(13, "two"));
  Rect staff{}, next{};
  editor->GetStaffRect(0, &staff);
  const auto moveNext = [&](int top) {
    Open(3, 0, 0, 1);
    PutRect(store->cursors[3].pStaff, layout::kStaffRect,
            Rect16{100, static_cast<std::int16_t>(top), 2400, static_cast<std::int16_t>(top + 80)});
    editor->GetStaffRect(3, &next);
  };
  // Room enough: the two verses sit in the middle of the gap between the staves.
  moveNext(400);
  auto dc = Draw();
  const int y1 = YOfText(*dc, "one "), y2 = YOfText(*dc, "two ");
  ASSERT_GT(y2, y1);
  const int h = y2 - y1;
  const int above = y1 - staff.bottom, below = next.top - (y2 + h);
  EXPECT_GT(above, 20);
  EXPECT_LE(std::abs(above - below), 2) << above << " " << below;
  // A gap narrower than the verses: they start at the staff's bottom, not over its lines.
  moveNext(staff.bottom + h);
  EXPECT_EQ(YOfText(*Draw(), "one "), staff.bottom);

  // The last staff of the system: 20 units under it.
  Open(0, 0, 0, 1);
  for (int x : {300, 700}) editor->LayoutChord(AddChordOnStaff1(x), 1, 0);
  const auto lower = editor->LyricChords(0);
  ASSERT_FALSE(lower.empty());
  editor->SetLyric(0, lower[0], Line(13, "low"));
  auto last = Draw();
  EXPECT_EQ(YOfText(*last, "low "), next.bottom + 20);
}

TEST_F(LyricsDrawing, TheSungSyllableIsMagenta) {
  editor->SetLyric(0, chords[0], Line(13, "a") + Line(13, "b"));
  editor->SetLyric(0, chords[1], Line(13, "c") + Line(13, "d"));
  // The playback sings verse 3 of the second chord: 3 modulo the two verses is "d".
  editor->SetPlayedSyllable(editor->GetPackedPosition(0), chords[1], 3);
  auto dc = Draw();
  const auto& calls = dc->Calls();
  const auto d = std::find_if(calls.begin(), calls.end(),
                              [](const std::string& c) { return c.find("\"d \"") != std::string::npos; });
  ASSERT_NE(d, calls.end());
  EXPECT_EQ(*(d - 1), "SetTextColor(FF00FF)");
  EXPECT_EQ(test::Count(*dc, "SetTextColor(FF00FF)"), 1);
  editor->ClearPlayedSyllable();
  EXPECT_EQ(test::Count(*Draw(), "SetTextColor(FF00FF)"), 0);
}

// Printed in black, lyrics are black too: not the style's blue, not the
// magenta of a selected chord.
TEST_F(LyricsDrawing, PrintInBlackDrawsTheLyricsBlack) {
  editor->SetLyric(0, chords[0], Line(13, "la"));
  editor->SetLyric(0, chords[1], Line(13, "li"));
  Rec(chords[1] + 24)[5] |= 1;  // its stem selected
  settings.normal = settings.dimmed = 0;
  settings.printInBlack = true;
  auto dc = Draw();
  ASSERT_GE(YOfText(*dc, "la "), 0);
  for (const std::string& c : dc->Calls()) {
    if (c.rfind("SetTextColor(", 0) == 0) {
      EXPECT_EQ(c, "SetTextColor(000000)");
    }
  }
}

TEST_F(LyricsDrawing, MelismaLinesAreHyphenRunsOrUnderlines) {
  // "ah" held over the second chord ("-" typed on its empty syllable), then "oh".
  editor->SetLyric(0, chords[0], Line(12, "ah"));
  editor->SetLyric(0, chords[1], Line(12, ""));
  editor->SetLyric(0, chords[2], Line(13, "oh"));
  const auto runs = Lines(*Draw());
  ASSERT_GE(runs.size(), 2u);
  settings.melismaUnderline = true;
  const auto underline = Lines(*Draw());
  ASSERT_EQ(underline.size(), 1u);
  // The underline sits on the baseline, the hyphens at half the text height.
  const auto yOf = [](const std::string& c) { return std::stoi(c.substr(c.find(',') + 1)); };
  EXPECT_GT(yOf(underline[0]), yOf(runs[0]));
  for (const std::string& r : runs) EXPECT_EQ(yOf(r), yOf(runs[0]));
}

}  // namespace
}  // namespace qv::notation
