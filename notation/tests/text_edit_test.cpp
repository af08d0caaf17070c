/*
 * Tests a text made of lines, each opened by a marker byte and a code byte, and the editor that
 * adds a caret, a selection and undo steps to it. Line() spells out the stored form, so results
 * are compared byte for byte. A column counts within the current line and a caret through the
 * whole text; both include the opening bytes, so a line's first letter is at column 2. The editor
 * tests restart the fixture's one editor for each scenario, and settings such as `alignLeft` are
 * made before that start.
 */
#include <gtest/gtest.h>

#include <string>

#include "notation/draw/text_edit.h"
#include "notation/layout/formatted_text.h"
#include "platform/core/clipboard.h"

namespace qv::notation {
namespace {

// The braces make a string of exactly these two bytes; parentheses would mean a repeat count and a
// character.
std::string Line(std::uint8_t code, std::string_view chars) {
  return std::string{kLineMarker, static_cast<char>(code)} + std::string(chars);
}

// Every character is 10 units wide and 12 high.
gdi::Size FixedExtent(std::string_view s) { return {static_cast<int>(s.size()) * 10, 12}; }

TEST(FormattedText, PlainFormConvertsToLines) {
  CFormattedText t;
  // Bytes 1, 2 and 3 open lines of code 13, 14 and 15. The literal is split after each escape
  // because a hex escape takes in all hex digits that follow, such as the d of "do".
  t.SetText(
      std::string_view("\x01"
                       "la\x02"
                       "do\x03"
                       "mi"));
  EXPECT_EQ(t.Text(), Line(13, "la") + Line(14, "do") + Line(15, "mi"));
  EXPECT_EQ(t.GetLineCount(), 3);

  // A stray marker in plain input would turn the next byte into a code.
  t.SetText(
      std::string_view("\x01"
                       "a\x04"
                       "b"));
  EXPECT_EQ(t.Text(), Line(13, "ab"));

  t.SetText(std::nullopt);
  // No text still stores one opened line, though it counts as no lines.
  EXPECT_EQ(t.Text(), Line(13, ""));
  EXPECT_EQ(t.GetLineCount(), 0);

  // Bare characters are one line of the default kind, every letter kept.
  t.SetText(std::string_view("words"));
  EXPECT_EQ(t.Text(), Line(13, "words"));
  EXPECT_EQ(t.GetLineCount(), 1);
  EXPECT_EQ(t.GetLineText(0), "words");
}

TEST(FormattedText, LineQueriesOfMissingLines) {
  CFormattedText t(kEndPlain | kLeftAligned);
  t.SetText(Line(14, "ab") + Line(13, "c"));
  // The first line takes 2 + 2 bytes, so the second starts at 4. A missing line is placed at the
  // text's end, 4 + 3 = 7, and its length is 2, an opening without letters.
  EXPECT_EQ(t.GetLineOffset(1), 4);
  EXPECT_EQ(t.GetLineOffset(5), 7);
  EXPECT_EQ(t.GetLineLength(1), 3);
  EXPECT_EQ(t.GetLineLength(5), 2);
  EXPECT_EQ(t.GetLineText(0), "ab");
  EXPECT_EQ(t.GetLineText(5), "");
  EXPECT_EQ(t.GetLineCode(5), kEndPlain | kLeftAligned);
  EXPECT_EQ(t.GetLineCode(8), kEndPlain | kLeftAligned);

  // `pos` carries the walk from call to call and must start at 0; the result is the offset of the
  // line just read, or -1 after the last.
  int pos = 0;
  std::uint8_t code = 0;
  EXPECT_EQ(t.NextLine(pos, code), 0);
  EXPECT_EQ(code, 14);
  EXPECT_EQ(t.NextLine(pos, code), 4);
  EXPECT_EQ(code, 13);
  EXPECT_EQ(t.NextLine(pos, code), -1);

  // A marker cut off from its code byte reads as the default code.
  t.SetText(std::string("ab") + kLineMarker);
  EXPECT_EQ(t.GetLineCode(1), kEndPlain | kLeftAligned);
}

TEST(FormattedText, SetLineAppendsReplacesAndDeletes) {
  CFormattedText t;
  t.SetText(std::nullopt);
  EXPECT_EQ(t.SetLine(2, std::string_view("x"), kEndHyphen), 1);
  EXPECT_EQ(t.Text(), Line(13, "") + Line(13, "") + Line(14, "x"));
  EXPECT_EQ(t.SetLine(1, std::string_view("yy")), 1);
  EXPECT_EQ(t.Text(), Line(13, "") + Line(13, "yy") + Line(14, "x"));
  EXPECT_EQ(t.SetLine(1, std::nullopt), 1);
  EXPECT_EQ(t.Text(), Line(13, "") + Line(14, "x"));
  const std::string before = t.Text();
  EXPECT_EQ(t.SetLine(kMaxTextLines, std::string_view("z")), 0);
  EXPECT_EQ(t.Text(), before);
}

TEST(FormattedText, InsertLineKeepsTheEightLineLimit) {
  CFormattedText t;
  std::string eight;
  for (char c = 'a'; c < 'a' + kMaxTextLines; ++c) eight += Line(13, std::string(1, c));
  t.SetText(eight);
  // With eight lines stored, the second argument decides: false refuses the insertion, true pushes
  // the last line out.
  EXPECT_EQ(t.InsertLine(0, false, kEndHyphen), 0);
  EXPECT_EQ(t.Text(), eight);
  EXPECT_EQ(t.InsertLine(0, true, kEndHyphen), 1);
  EXPECT_EQ(t.GetLineCount(), kMaxTextLines);
  EXPECT_EQ(t.GetLineText(0), "");
  EXPECT_EQ(t.GetLineText(7), "g");  // "h" was dropped
  EXPECT_EQ(t.InsertLine(kMaxTextLines, true, kEndPlain), 0);

  // Empty plain lines at the end are trimmed first; kept lines stay.
  t.SetText(Line(13, "a") + Line(13, "") + Line(14, "") + Line(13, "") + Line(13, ""));
  t.TrimEmptyLines();
  EXPECT_EQ(t.Text(), Line(13, "a") + Line(13, "") + Line(14, ""));
  // Three lines are stored, so indexes 3 and 4 are filled with empty ones before the new line at
  // 5.
  EXPECT_EQ(t.InsertLine(5, false, kEndPlain), 1);
  EXPECT_EQ(t.RawLineCount(), 6);
  // Once the empty line of code 14 is gone, only empty plain lines follow "a"; they are trimmed as
  // well, so index 3 no longer exists.
  EXPECT_EQ(t.DeleteLine(2), 1);
  EXPECT_EQ(t.Text(), Line(13, "a"));
  EXPECT_EQ(t.DeleteLine(3), 0);
}

class TextEditTest : public ::testing::Test {
 protected:
  // A lyric syllable edited on verse `line`, caret at the line's end.
  void StartLyric(const std::string& text, int line = 0) { e.StartEditing(100, 7, text, true, line); }
  void Type(std::string_view s) {
    // The cast keeps bytes above 127 from arriving as negative numbers where char is signed.
    for (char c : s) e.InsertChar(static_cast<unsigned char>(c));
  }
  std::string CurrentLine() const { return e.Text().GetLineText(e.currentLine); }
  CScoreTextEdit e;
};

TEST_F(TextEditTest, KeysMoveWithinTheLineAndEditIt) {
  StartLyric(Line(13, "one") + Line(13, "two"), 1);
  // The first line takes 2 + 3 bytes, so the second starts at 5; its end is column 5 and caret 5 +
  // 5 = 10.
  EXPECT_EQ(e.Column(), 5);
  EXPECT_EQ(e.Caret(), 10);
  EXPECT_EQ(e.OnKeyDown(kTextKeyDelete, false, false), 1);  // at the end: no join
  EXPECT_EQ(e.Text().Text(), Line(13, "one") + Line(13, "two"));
  EXPECT_EQ(e.UndoCount(), 0);
  e.OnKeyDown(kTextKeyHome, false, false);
  EXPECT_EQ(e.Caret(), 7);
  // At the first letter neither Left nor Backspace may reach the opening bytes or join the line to
  // the one before.
  e.OnKeyDown(kTextKeyLeft, false, false);
  e.OnKeyDown(kTextKeyBackspace, false, false);
  EXPECT_EQ(e.Caret(), 7);
  EXPECT_EQ(e.Text().Text(), Line(13, "one") + Line(13, "two"));
  e.OnKeyDown(kTextKeyDelete, false, false);
  EXPECT_EQ(CurrentLine(), "wo");
  e.OnKeyDown(kTextKeyRight, true, false);
  e.OnKeyDown(kTextKeyRight, true, false);
  e.OnKeyDown(kTextKeyRight, true, false);  // stops at the line's end
  EXPECT_EQ(e.GetSelectedText(), "wo");
  e.OnKeyDown(kTextKeyBackspace, false, false);
  EXPECT_EQ(CurrentLine(), "");
  EXPECT_EQ(e.Anchor(), -1);
  EXPECT_EQ(e.OnKeyDown('Z', false, false), 0);  // without Ctrl: not a key of ours
  Type("zz");
  e.OnKeyDown(kTextKeyHome, false, false);
  EXPECT_EQ(e.OnKeyDown(kTextKeyEnd, false, false), 1);
  EXPECT_EQ(e.Caret(), 9);
  // The four steps are one Delete, the removal of the selection and two typed letters; keys that
  // changed nothing left no step.
  EXPECT_EQ(e.UndoCount(), 4);  // moves record nothing
}

TEST_F(TextEditTest, UndoRingHoldsTwentyStepsAndRedoMirrorsIt) {
  StartLyric(Line(13, ""));
  EXPECT_EQ(e.InsertChar(7), 0);
  Type("aa");  // equal texts would compare equal; typed steps are kept anyway
  EXPECT_EQ(e.UndoCount(), 2);
  // That makes 21 steps for 20 places. The lost one led back to the empty line, so undoing ends at
  // "a" and the five surplus undos do nothing.
  Type(std::string(19, 'b'));
  EXPECT_EQ(e.UndoCount(), CScoreTextEdit::kHistorySteps);
  for (int i = 0; i < 25; ++i) e.OnKeyDown('Z', false, true);
  EXPECT_EQ(CurrentLine(), "a");  // the first step was dropped
  EXPECT_EQ(e.RedoCount(), CScoreTextEdit::kHistorySteps);
  e.OnKeyDown('Y', false, true);
  // Shift turns Ctrl+Z into a redo, the second after Ctrl+Y: "a" became "aa" and now "aab".
  e.OnKeyDown('Z', true, true);
  EXPECT_EQ(CurrentLine(), "aab");
  EXPECT_EQ(e.Column(), 5);
  e.OnKeyDown('Z', false, true);
  EXPECT_EQ(CurrentLine(), "aa");
  EXPECT_EQ(e.Column(), 4);
  Type("c");
  EXPECT_EQ(e.RedoCount(), 0);
}

TEST_F(TextEditTest, ExtenderLineIsEditedPlainAndRestored) {
  StartLyric(Line(15, ""));
  // The extender code is held aside while the line itself is edited as a plain one; ending the
  // line with Backspace as the kind puts it back.
  EXPECT_EQ(e.PendingExtender(), 15);
  EXPECT_EQ(e.Text().GetLineCode(0), kEndPlain);
  ASSERT_NE(e.SetLineEnd(kTextKeyBackspace, false, false), nullptr);
  EXPECT_EQ(e.Text().GetLineCode(0), 15);

  // Typing forgets the extender.
  StartLyric(Line(12, ""));
  Type("x");
  EXPECT_EQ(e.PendingExtender(), 0);
}

TEST_F(TextEditTest, SetLineEndTable) {
  struct Case {
    std::uint8_t code;
    const char* chars;
    std::uint8_t pending;  // edited as an extender line of this kind
    int kind;
    bool soft;
    std::uint8_t wantCode;
    const char* wantChars;
  };
  // Soft is the gentler form: a soft 13 leaves a hyphen line at 14 where a hard one replaces it,
  // and a soft 11 keeps the letters that a hard one removes. Kind 0 settles the line as it stands:
  // an empty hyphen line becomes plain, one with letters stays.
  const Case cases[] = {
      {13, "ab", 0, kTextKeyBackspace, true, 13, "ab"},
      {14, "ab", 0, kTextKeyBackspace, true, 14, "ab"},
      {14, "ab", 0, 13, false, 13, "ab"},
      {14, "ab", 0, 13, true, 14, "ab"},
      {13, "ab", 0, 14, false, 14, "ab"},
      {14, "ab", 0, 15, true, 13, "ab"},
      {13, "ab", 0, 15, false, 15, ""},
      {13, "ab", 0, 12, false, 12, ""},
      {13, "ab", 0, 11, true, 11, "ab"},
      {13, "ab", 0, 11, false, 11, ""},
      {13, "ab", 15, 12, true, 12, ""},  // a pending extender makes soft hard
      {14, "", 0, 0, false, 13, ""},
      {14, "ab", 0, 0, false, 14, "ab"},
      {13, "", 12, 0, true, 12, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << int(c.code) << " kind " << c.kind << " soft " << c.soft);
    // Where `pending` is set, it opens the line in place of `code`, so the edit starts with that
    // extender held aside. The "z" line shows that the neighbour is left alone.
    StartLyric(Line(c.pending ? c.pending : c.code, c.chars) + Line(14, "z"));
    ASSERT_NE(e.SetLineEnd(c.kind, false, c.soft), nullptr);
    EXPECT_EQ(e.Text().GetLineCode(0), c.wantCode);
    EXPECT_EQ(e.Text().GetLineText(0), c.wantChars);
    EXPECT_EQ(e.Text().GetLineText(1), "z");
  }

  // The document's alignment applies to the edited line and to extenders.
  e.alignLeft = true;
  StartLyric(Line(13, "ab"));
  EXPECT_EQ(e.Text().GetLineCode(0), kEndPlain | kLeftAligned);
  e.SetLineEnd(kEndExtenderStart, false, false);
  EXPECT_EQ(e.Text().GetLineCode(0), kEndExtenderStart | kLeftAligned);
}

TEST_F(TextEditTest, TidyLineEndEmptiesABlankSyllable) {
  StartLyric(Line(13, "") + Line(13, ""), 1);
  EXPECT_EQ(e.SetLineEnd(13, true, false), nullptr);
  EXPECT_EQ(e.Text().Text(), "");
  // The blank verse must stay here: without it, "a" would move up from the second verse to the
  // first.
  StartLyric(Line(13, "") + Line(13, "a"), 0);
  ASSERT_NE(e.SetLineEnd(13, true, false), nullptr);
  EXPECT_EQ(e.Text().GetLineCount(), 2);
}

TEST_F(TextEditTest, PasteDropsControlBytesAndCutCopiesTheSelection) {
  MemoryClipboard clipboard;
  StartLyric(Line(13, "ab") + Line(13, "cd"));
  EXPECT_FALSE(CScoreTextEdit::CanPaste(clipboard));
  e.PasteFromClipboard(clipboard);
  EXPECT_EQ(e.UndoCount(), 0);

  // Only x, y and z arrive: control bytes and the marker are dropped and the zero byte ends the
  // text, so "tail" is not read. A marker let through would open another line.
  const std::string bytes = std::string("x\r\ny") + kLineMarker + "\x01z" + '\0' + "tail";
  clipboard.SetData({{kTextClipboardFormat, std::vector<std::uint8_t>(bytes.begin(), bytes.end())}});
  EXPECT_TRUE(CScoreTextEdit::CanPaste(clipboard));
  e.PasteFromClipboard(clipboard);
  EXPECT_EQ(e.Text().Text(), Line(13, "abxyz") + Line(13, "cd"));
  EXPECT_EQ(e.Text().GetLineCount(), 2);
  EXPECT_EQ(e.Column(), 7);

  e.OnKeyDown(kTextKeyLeft, true, false);
  e.OnKeyDown(kTextKeyLeft, true, false);
  EXPECT_TRUE(e.Cut(clipboard));
  const auto copied = clipboard.GetData(kTextClipboardFormat);
  ASSERT_TRUE(copied);
  // The copied bytes end with a zero, the same end that pasting stops at.
  EXPECT_EQ(std::string(copied->begin(), copied->end()), std::string("yz") + '\0');
  EXPECT_EQ(e.Text().GetLineText(0), "abx");
  EXPECT_EQ(e.Column(), 5);
  e.OnKeyDown('Z', false, true);
  EXPECT_EQ(e.Text().GetLineText(0), "abxyz");
}

TEST_F(TextEditTest, ClickPlacesTheCaretAtTheNearestBoundary) {
  e.StartEditing(5, 0, Line(13, "abcd"), false);
  e.rect = {100, 50, 140, 62};
  // A click midway goes to the left boundary: 105 gives column 2, 106 gives 3. Past the right edge
  // the line's end is taken; left of the box or below it, the line's start.
  struct Case {
    int x, y, column;
  };
  // Boundaries at 0, 10, 20, 30 and 40 units from the box's left edge.
  const Case cases[] = {{104, 55, 2}, {105, 55, 2}, {106, 55, 3}, {124, 50, 4},
                        {139, 62, 6}, {150, 55, 6}, {120, 70, 2}, {90, 55, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    // MoveCaretTo only notes the click; PlaceCaretAtPoint turns it into a column once it can
    // measure text, and uses the click up.
    e.MoveCaretTo(c.x, c.y, true, false);
    e.PlaceCaretAtPoint(FixedExtent);
    EXPECT_EQ(e.Column(), c.column);
    EXPECT_EQ(e.Caret(), c.column);
  }
  EXPECT_FALSE(e.PlaceCaretAtPoint(FixedExtent));  // no pending click

  // Scaled twice: 3 page units are 6 device units, past half a character.
  e.MoveCaretTo(103, 55, true, false);
  EXPECT_TRUE(e.PlaceCaretAtPoint(FixedExtent, 2, 1));
  EXPECT_EQ(e.Column(), 3);

  // A drag selects from where the caret stood.
  e.MoveCaretTo(139, 55, false, false);
  e.PlaceCaretAtPoint(FixedExtent);
  EXPECT_EQ(e.GetSelectedText(), "bcd");

  // Four letters before the caret put it at 100 + 40 = 140, one unit wide and 12 high.
  e.MeasureCaret(FixedExtent);
  EXPECT_EQ(e.CaretRect({100, 51}), (gdi::Rect{140, 51, 141, 63}));
}

}  // namespace
}  // namespace qv::notation
