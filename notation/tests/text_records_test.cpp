#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "notation/edit/palette_dispatch.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/typed_handles.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

std::string Line(std::uint8_t code, std::string_view chars) {
  return std::string{kLineMarker, static_cast<char>(code)} + std::string(chars);
}

struct TextTool : NotationScore {
  TextTool() {
    NotaRegisterAllInserters();
    NotaPalettes().Reset();
    Mode(edit_mode::kInsert);
    EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  }
  ~TextTool() override { NotaPalettes().Reset(); }
  void Mode(std::uint32_t mode) { NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode); }
  std::uint32_t ModeNow() const { return NotaPalettes().Mode() & edit_mode::kModeMask; }
  int Click(int id, int x, int y) { return ClickTool(id, x, y); }
  void Type(std::string_view s) { TypeText(s); }
  std::string TextOf(int offset) {
    const char* t = CTextHandle(&*editor, 0, offset).GetText();
    return t ? t : "<none>";
  }
  Rect StaffRect() {
    Rect r{};
    editor->GetStaffRect(0, &r);
    return r;
  }
  Rect16 BoxOf(int offset) { return Rect16::FromRecord({Rec(offset), 20}); }
  std::vector<std::vector<std::uint8_t>> Staves() { return StaffBlocks(); }
  void UndoOnce() {
    ScoreStore* field = StoGetCurrentStore(header.get());
    ASSERT_NE(StoUndo(header.get(), &field), 0);
    store = StoGetCurrentStore(header.get());
    editor->SetStore(store);
    Open(0, 0, 0, 0);
  }
  // A text record placed and typed through the tool, its edit ended.
  int PlaceText(int x, int y, std::string_view text) {
    Mode(edit_mode::kInsert);
    EXPECT_EQ(Click(palette::kText, x, y), 3);
    Type(text);
    EXPECT_EQ(editor->TextEditKey(kTextKeyReturn, false, false), 1);
    return FindTag(kTagText, CountTag(kTagText) - 1);
  }
};

TEST_F(TextTool, InsertTypeAndEndIsOneUndoStep) {
  const auto before = Staves();
  const int entries = StoHistoryLength(header.get());
  EXPECT_EQ(Click(palette::kText, 300, 60), 3);
  ASSERT_TRUE(editor->m_textEdit.IsActive());
  EXPECT_FALSE(editor->m_textEdit.lyricMode);
  // The tool now edits texts; the Insert mode is remembered.
  EXPECT_EQ(ModeNow(), edit_mode::kChange);
  EXPECT_EQ(editor->m_savedEditMode & edit_mode::kInsert, edit_mode::kInsert);
  const int offset = editor->m_textEdit.recordOffset;
  EXPECT_EQ(offset, FindTag(kTagText));
  EXPECT_EQ(TextOf(offset), Line(kEndPlain, ""));

  Type("Allegro");
  const Rect16 typed = BoxOf(offset);
  // The box starts a unit left of the click, at the click's height.
  EXPECT_EQ(typed.left, 300 - 1 - StaffRect().left);
  EXPECT_EQ(typed.top, 60 - 1 - StaffRect().top);
  EXPECT_GT(typed.right - typed.left, 40);
  EXPECT_EQ(editor->TextEditKey(kTextKeyReturn, false, false), 1);
  EXPECT_FALSE(editor->m_textEdit.IsActive());
  EXPECT_EQ(ModeNow(), edit_mode::kInsert);
  EXPECT_EQ(TextOf(FindTag(kTagText)), Line(kEndPlain, "Allegro"));
  EXPECT_GT(StoHistoryLength(header.get()), entries);

  // One undo gives the score back byte for byte.
  UndoOnce();
  EXPECT_EQ(Staves(), before);
}

// A text shortened while it is edited repaints where it was, with a tenth of
// its width beyond its right edge for a slanted last letter.
TEST_F(TextTool, AShortenedTextRepaintsPastItsOldEnd) {
  EXPECT_EQ(Click(palette::kText, 300, 60), 3);
  const int offset = editor->m_textEdit.recordOffset;
  Type("Allegro");
  const Rect16 typed = BoxOf(offset);
  const int oldRight = StaffRect().left + typed.right;
  EXPECT_EQ(editor->TextEditKey(kTextKeyBackspace, false, false), 1);
  EXPECT_LT(BoxOf(offset).right, typed.right);
  EXPECT_GE(editor->m_textEdit.repaint.right, oldRight + (typed.right - typed.left) / 10);
  EXPECT_LE(editor->m_textEdit.repaint.left, StaffRect().left + typed.left);
}

TEST_F(TextTool, EmptiedTextsAreRemoved) {
  // A new text left empty leaves nothing behind, not even an undo step.
  const auto before = Staves();
  const int entries = StoHistoryLength(header.get());
  EXPECT_EQ(Click(palette::kText, 300, 60), 3);
  EXPECT_EQ(editor->EndTextEdit(0), 1);
  EXPECT_EQ(CountTag(kTagText), 0);
  EXPECT_EQ(StoHistoryLength(header.get()), entries);
  EXPECT_EQ(Staves(), before);

  // An older text emptied in place goes too, as a step the user can undo.
  const int text = PlaceText(300, 60, "dolce");
  ASSERT_GE(text, 0);
  const auto withText = Staves();
  const int afterText = StoHistoryLength(header.get());
  Mode(edit_mode::kChange);
  const Rect16 box = BoxOf(text);
  EXPECT_EQ(Click(palette::kText, box.left + 2 + StaffRect().left, box.top + 2 + StaffRect().top), 3);
  ASSERT_EQ(editor->m_textEdit.recordOffset, text);
  editor->TextEditKey(kTextKeyEnd, false, false);
  for (int i = 0; i < 8; ++i) editor->TextEditKey(kTextKeyBackspace, false, false);
  EXPECT_EQ(editor->EndTextEdit(0), 1);
  EXPECT_EQ(CountTag(kTagText), 0);
  EXPECT_GT(StoHistoryLength(header.get()), afterText);
  UndoOnce();
  EXPECT_EQ(Staves(), withText);
}

TEST_F(TextTool, ChangeModeClicks) {
  const int text = PlaceText(500, 40, "rit.");
  ASSERT_GE(text, 0);
  const Rect16 box = BoxOf(text);
  const int y = box.top + StaffRect().top + 2;

  // On a text: editing starts with the caret at the click (after "ri").
  Mode(edit_mode::kChange);
  editor->m_savedEditMode = 0;
  EXPECT_EQ(Click(palette::kText, box.left + 1 + StaffRect().left, y), 3);
  ASSERT_EQ(editor->m_textEdit.recordOffset, text);
  EXPECT_EQ(editor->m_textEdit.Column(), CScoreTextEdit::kFirstColumn);
  EXPECT_EQ(editor->EndTextEdit(0), 1);
  EXPECT_EQ(Click(palette::kText, box.right - 1 + StaffRect().left, y), 3);
  EXPECT_GT(editor->m_textEdit.Column(), CScoreTextEdit::kFirstColumn + 2);
  EXPECT_EQ(editor->EndTextEdit(0), 1);

  // Beside every text: nothing changes without a remembered Insert mode...
  const int entries = StoHistoryLength(header.get());
  EXPECT_EQ(Click(palette::kText, 1500, 40), 3);
  EXPECT_EQ(ModeNow(), edit_mode::kChange);
  EXPECT_FALSE(editor->m_textEdit.IsActive());
  // ...and with one the tool goes back to placing texts.
  editor->m_savedEditMode = edit_mode::kInsert;
  EXPECT_EQ(Click(palette::kText, 1500, 40), 3);
  EXPECT_EQ(ModeNow(), edit_mode::kInsert);
  EXPECT_EQ(editor->m_savedEditMode, 0);
  EXPECT_EQ(StoHistoryLength(header.get()), entries);
}

TEST_F(TextTool, DeleteEditShapeAndOtherModes) {
  const int text = PlaceText(500, 40, "a tempo");
  const Rect16 box = BoxOf(text);
  const auto withText = Staves();
  const int entries = StoHistoryLength(header.get());
  struct Case {
    std::uint32_t mode;
    int x;
    int result;
  };
  // Misses, an Edit Shape click with nothing grabbed and mixed modes record nothing.
  for (const Case& c :
       {Case{edit_mode::kDeleteGroup, 1500, 0}, Case{edit_mode::kEditShape, box.left + 1 + StaffRect().left, 0},
        Case{edit_mode::kInsert | edit_mode::kChange, box.left + 1 + StaffRect().left, 0}}) {
    SCOPED_TRACE(c.mode);
    Mode(c.mode);
    EXPECT_EQ(Click(palette::kText, c.x, box.top + StaffRect().top + 2), c.result);
    EXPECT_EQ(StoHistoryLength(header.get()), entries);
    EXPECT_EQ(Staves(), withText);
  }
  // A hit removes the record and its string in one step.
  Mode(edit_mode::kDeleteGroup);
  EXPECT_EQ(Click(palette::kText, box.left + 1 + StaffRect().left, box.top + StaffRect().top + 2), 3);
  EXPECT_EQ(CountTag(kTagText), 0);
  EXPECT_GT(StoHistoryLength(header.get()), entries);
  UndoOnce();
  EXPECT_EQ(Staves(), withText);
}

TEST_F(TextTool, TypedCharactersAreStoredInTheScoresEncoding) {
  EXPECT_EQ(Click(palette::kText, 300, 60), 3);
  const int offset = editor->m_textEdit.recordOffset;
  for (char32_t c : {U'C', U'a', U'f', U'\u00E9', U'\u20AC'})
    EXPECT_EQ(editor->TextEditChar(c), 1) << static_cast<unsigned>(c);
  // Outside Windows-1252, or a control character: refused, nothing stored.
  for (char32_t c : {U'\u0142', U'\u4E2D', U'\x07', U'\U0001F600'})
    EXPECT_EQ(editor->TextEditChar(c), 0) << static_cast<unsigned>(c);
  EXPECT_EQ(editor->TextEditKey(kTextKeyReturn, false, false), 1);
  EXPECT_EQ(TextOf(offset), Line(kEndPlain, "Caf\xE9\x80"));
  // Drawn as the characters they stand for.
  gdi::RecordingDC dc(1600, 1200);
  EXPECT_EQ(editor->DrawTextRecord(0, dc, offset, Metrics()), 1);
  EXPECT_EQ(Count(dc, "TextOut("), 1);
  EXPECT_NE(std::find_if(dc.Calls().begin(), dc.Calls().end(),
                         [](const std::string& c) { return c.find(Logged("Caf\u00e9\u20ac ")) != std::string::npos; }),
            dc.Calls().end());
}

TEST_F(TextTool, HiddenSymbolsModeHidesANewText) {
  NotaPalettes().SetFlagBits(edit_mode::kHiddenSymbols, edit_mode::kHiddenSymbols);
  EXPECT_EQ(Click(palette::kText, 300, 60), 3);
  const int offset = editor->m_textEdit.recordOffset;
  EXPECT_EQ(editor->SetObjectMark(0, offset, 2) != 0, true);  // it was hidden: toggled back
  EXPECT_EQ(editor->EndTextEdit(0), 1);
}

TEST_F(TextTool, MeasuringGrowsDownOrUpByTheFlag) {
  const int text = PlaceText(300, 60, "m");
  ASSERT_GE(text, 0);
  CTextHandle handle(&*editor, 0, text);
  const Rect16 one = BoxOf(text);
  // One space is always measured: even an empty line has a width.
  handle.SetText(Line(kEndPlain, "").c_str());
  ASSERT_EQ(editor->MeasureTextObject(0, text), text);
  const Rect16 empty = BoxOf(text);
  EXPECT_GT(empty.right - empty.left, 1);
  EXPECT_LT(empty.right - empty.left, one.right - one.left);

  struct Case {
    unsigned requests;
    bool keepsBottom;
  };
  for (const Case& c : {Case{0, false}, Case{CScoreEditor::kMeasureKeepBottom, true}}) {
    SCOPED_TRACE(c.requests);
    handle.SetText(Line(kEndPlain, "m").c_str());
    editor->MeasureTextObject(0, text);
    const Rect16 small = BoxOf(text);
    // A taller style: the box grows from its kept edge.
    TextStyle& style = editor->GetTextStyles()[0];
    const std::uint32_t height = GetU32LE(style.data() + text_style::kHeight);
    PutU32LE(style.data() + text_style::kHeight, height * 2);
    // The word after the string number is the text's style: measuring
    // takes it for no request and leaves it.
    constexpr int kStyleWord = 18, kSomeStyle = 3;
    Set16(Rec(text), kStyleWord, kSomeStyle);
    editor->MeasureTextObject(0, text, c.requests);
    const Rect16 big = BoxOf(text);
    PutU32LE(style.data() + text_style::kHeight, height);
    EXPECT_EQ(Get16(Rec(text), kStyleWord), kSomeStyle);
    EXPECT_GT(big.bottom - big.top, small.bottom - small.top);
    EXPECT_EQ(big.left, small.left);
    if (c.keepsBottom) EXPECT_EQ(big.bottom, small.bottom);
    else EXPECT_EQ(big.top, small.top);
  }
  EXPECT_EQ(editor->MeasureTextObject(0, -1), -1);
  EXPECT_EQ(editor->MeasureTextObject(0, FindTag(kTagSbeg) >= 0 ? FindTag(kTagSbeg) : 0), -1);
}

TEST_F(TextTool, FittingTheWidthEnds) {
  const int text = PlaceText(300, 60, "wide");
  Rect16 box = BoxOf(text);
  // A style fitted to its box: the eighth character of its name is a space.
  TextStyle& style = editor->GetTextStyles()[0];
  SetTextStyleName(style, "Fitted  style");
  for (int target : {1, 40, 2000}) {
    SCOPED_TRACE(target);
    box.right = static_cast<std::int16_t>(box.left + target);
    PutRect(Rec(text), 8, box);
    EXPECT_EQ(editor->MeasureTextObject(0, text, CScoreEditor::kMeasureFitWidth), text);
    EXPECT_GE(static_cast<std::int32_t>(GetU32LE(style.data() + text_style::kWidth)), 1);
    box = BoxOf(text);
  }
}

// A text of a later section emptied in place and ended while the view
// shows another section goes from its own staff; the shown section's
// staves, with their text at the same place, keep every record.
TEST_F(TextTool, ATextOfAnotherSectionThanTheShownOneEndsInItsOwnStaff) {
  const int text = PlaceText(300, 60, "rit.");
  ASSERT_GE(text, 0);
  const Rect16 box = BoxOf(text);
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0));
  StoCopyCursor(store, 0, 3);
  ASSERT_TRUE(StoCopySectionTree(header.get(), store, store));
  ASSERT_EQ(StoGetSectionCount(store), 2);
  const auto openLater = [&] {
    StoResetCursor(store, 0);
    StoSeekSection(store, 0, 1), StoSeekPage(store, 0, 0), StoSeekSystem(store, 0, 0), StoSeekStaff(store, 0, 0);
  };
  openLater();
  // The copy shares the staff blocks: this staff gets its own.
  ASSERT_NE(editor->MakeStaffPrivate(0), 0);
  editor->m_shownSection = 1;
  Mode(edit_mode::kChange);
  ASSERT_EQ(Click(palette::kText, box.right - 1 + StaffRect().left, box.top + 2 + StaffRect().top), 3);
  ASSERT_EQ(editor->m_textEdit.recordOffset, text);
  editor->TextEditKey(kTextKeyEnd, false, false);
  for (int i = 0; i < 6; ++i) editor->TextEditKey(kTextKeyBackspace, false, false);
  Open(0, 0, 0, 0);
  editor->m_shownSection = 0;
  const auto shown = Staves();
  EXPECT_EQ(editor->EndTextEdit(0), 1);
  EXPECT_EQ(Staves(), shown);
  openLater();
  EXPECT_EQ(CountTag(kTagText), 0);
}

TEST_F(TextTool, MeasureAllTextsKeepsTheCursor) {
  const int text = PlaceText(300, 60, "x");
  PutRect(Rec(text), 8, Rect16{200, -40, 201, -39});
  const std::uint32_t position = editor->GetPackedPosition(3);
  EXPECT_EQ(editor->MeasureAllTexts(), 1);
  EXPECT_GT(BoxOf(text).right - BoxOf(text).left, 2);
  EXPECT_EQ(editor->GetPackedPosition(3), position);
}

// A text stays on the paper and over its staff however its box was stored:
// one placed across the page's left or right edge is drawn inside it (not
// cut to "derato"), and one over the staff whose style grew after it was
// measured rises rather than printing into the staff.
TEST_F(TextTool, TextsAreDrawnOnThePaperAndOverTheirStaff) {
  const Rect staff = StaffRect();
  const int width = Get16(store->imageRef.data(), layout::kImageWidth);
  const struct {
    const char* what;
    int left;  // page x of the box's left edge
    int grow;  // the style's height multiplied after measuring
  } cases[] = {
      {"past the left edge", -60, 1},
      {"past the right edge", width - 40, 1},
      {"a larger font over the staff", 400, 3},
  };
  const int text = PlaceText(400, staff.top - 80, "Moderato");
  ASSERT_GE(text, 0);
  const Rect16 placed = BoxOf(text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rect16 box = placed;
    const int shift = c.left - staff.left - box.left;
    box.left = static_cast<std::int16_t>(box.left + shift);
    box.right = static_cast<std::int16_t>(box.right + shift);
    PutRect(Rec(text), 8, box);
    TextStyle& style = editor->GetTextStyles()[0];
    const std::uint32_t height = GetU32LE(style.data() + text_style::kHeight);
    PutU32LE(style.data() + text_style::kHeight, height * static_cast<std::uint32_t>(c.grow));
    const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
    PutU32LE(style.data() + text_style::kHeight, height);
    const std::vector<gdi::Rect> drawn = BoxesOf(page, DrawnKind::kText, 0);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_GE(drawn[0].left, 0);
    EXPECT_LE(drawn[0].right, width);
    EXPECT_LE(drawn[0].bottom, staff.top);
    if (c.grow > 1) {
      // Where it was placed: its ink starts a side bearing in.
      constexpr int kBearing = 8;
      EXPECT_GE(drawn[0].left, c.left);
      EXPECT_LE(drawn[0].left, c.left + kBearing);
    }
  }
}

// A text stored as bare characters, without a line's marker and code,
// draws whole: its first two letters were taken for the marker and code.
TEST_F(TextTool, ATextWithoutItsLineOpeningDrawsWhole) {
  const int text = PlaceText(400, StaffRect().top - 80, "Moderato");
  ASSERT_GE(text, 0);
  for (const char* stored : {"Moderato", "dolce"}) {
    SCOPED_TRACE(stored);
    CTextHandle(&*editor, 0, text).SetText(stored);
    gdi::RecordingDC dc(2550, 3300);
    ASSERT_EQ(editor->DrawPage(0, dc, ScaleFactor(1, 1)), 1);
    const std::string drawn = ",\"" + std::string(stored) + " \")";
    EXPECT_EQ(std::count_if(dc.Calls().begin(), dc.Calls().end(),
                            [&](const std::string& c) {
                              return c.rfind("TextOut(", 0) == 0 && c.find(drawn) != std::string::npos;
                            }),
              1);
  }
}

TEST_F(TextTool, DrawingPlainEditedAndSelected) {
  const int text = PlaceText(300, 60, "Andante");
  const StaffMetrics m = Metrics();
  const auto draw = [&](int* edited) {
    auto dc = std::make_unique<gdi::RecordingDC>(1600, 1200);
    EXPECT_EQ(editor->DrawTextRecord(0, *dc, text, m, edited), 1);
    return dc;
  };
  auto plain = draw(nullptr);
  EXPECT_EQ(Count(*plain, "TextOut("), 1);
  EXPECT_EQ(Count(*plain, "FillSolidRect("), 0);

  Mode(edit_mode::kChange);
  const Rect16 box = BoxOf(text);
  ASSERT_EQ(Click(palette::kText, box.left + 1 + StaffRect().left, box.top + StaffRect().top + 2), 3);
  // Asked for the edited offset, the drawer reports it and draws nothing.
  int edited = -1;
  auto reported = draw(&edited);
  EXPECT_EQ(edited, text);
  EXPECT_EQ(Count(*reported, "TextOut("), 0);

  auto editing = draw(nullptr);
  EXPECT_EQ(Count(*editing, "FillSolidRect("), 1);
  EXPECT_NE(std::find_if(editing->Calls().begin(), editing->Calls().end(),
                         [](const std::string& s) { return s.find("D0D0D0") != std::string::npos; }),
            editing->Calls().end());
  // The caret is a line as high as the text: at its start after Home, at
  // its end after End.
  const auto caretX = [](const gdi::RecordingDC& dc) {
    int x = -1, y = 0, lines = 0;
    for (const std::string& call : dc.Calls())
      if (std::sscanf(call.c_str(), "MoveTo(%d,%d)", &x, &y) == 2) ++lines;
    EXPECT_EQ(lines, 1);
    return x;
  };
  EXPECT_EQ(Count(*plain, "MoveTo("), 0);
  editor->m_textEdit.OnKeyDown(kTextKeyHome, false, false);
  const int atStart = caretX(*draw(nullptr));
  editor->m_textEdit.OnKeyDown(kTextKeyEnd, false, false);
  const int atEnd = caretX(*draw(nullptr));
  EXPECT_GT(atEnd - atStart, editor->m_textEdit.LineHeight());
  // Shift+End selects the rest: dark fill, the selection again in the inverse colour.
  editor->m_textEdit.OnKeyDown(kTextKeyHome, false, false);
  editor->m_textEdit.OnKeyDown(kTextKeyEnd, true, false);
  auto selected = draw(nullptr);
  EXPECT_EQ(Count(*selected, "FillSolidRect("), 2);
  EXPECT_EQ(Count(*selected, "TextOut("), 2);
  EXPECT_EQ(Count(*selected, "SetTextColor(FFFFFF)"), 1);
  editor->EndTextEdit(0);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

struct LyricTool : TextTool {
  std::vector<int> chords;
  LyricTool() {
    for (int x : {400, 700, 1000}) editor->LayoutChord(AddChord({.x = x}), 1, 0);
    chords = editor->LyricChords(0);
  }
  std::string Lyric(int chord) { return editor->GetLyric(0, chord).value_or("<none>"); }
  // A click under the chord, where its verses go.
  int ClickUnder(std::size_t k, int below = 40) {
    const Rect16 b = Rect16::FromRecord({Rec(chords[k]), 24});
    return Click(palette::kLyric, StaffRect().left + (b.left + b.right) / 2, StaffRect().bottom + below);
  }
};

TEST_F(LyricTool, TypingAWordIsOneUndoStep) {
  ASSERT_EQ(chords.size(), 3u);
  const auto before = Staves();
  const int entries = StoHistoryLength(header.get());
  EXPECT_EQ(ClickUnder(0), 3);
  ASSERT_TRUE(editor->m_textEdit.IsActive());
  EXPECT_TRUE(editor->m_textEdit.lyricMode);
  EXPECT_EQ(editor->m_textEdit.recordOffset, chords[0]);
  Type("syl-la-ble ");
  EXPECT_EQ(editor->EndTextEdit(0), 1);
  const auto code = [&](int k) {
    CFormattedText t;
    t.SetText(std::string_view(Lyric(chords[static_cast<std::size_t>(k)])));
    return std::pair{EndKind(t.GetLineCode(0)), t.GetLineText(0)};
  };
  EXPECT_EQ(code(0), std::pair(int{kEndHyphen}, std::string("syl")));
  EXPECT_EQ(code(1), std::pair(int{kEndHyphen}, std::string("la")));
  EXPECT_EQ(code(2), std::pair(int{kEndPlain}, std::string("ble")));
  EXPECT_GT(StoHistoryLength(header.get()), entries);
  UndoOnce();
  EXPECT_EQ(Staves(), before);
}

// The text under edit lies over everything the staff holds: written once,
// after the staff's lyrics.
TEST_F(LyricTool, TheEditedTextIsDrawnOnceAfterTheLyrics) {
  editor->SetLyric(0, chords[1], Line(kEndPlain, "sung"));
  const int text = PlaceText(300, 60, "Andante");
  Mode(edit_mode::kChange);
  const Rect16 box = BoxOf(text);
  ASSERT_EQ(Click(palette::kText, box.left + 1 + StaffRect().left, box.top + StaffRect().top + 2), 3);
  gdi::RecordingDC dc(1600, 1200);
  ASSERT_EQ(editor->DrawStaffObjects(0, dc, Metrics()), 1);
  std::vector<std::string> written;
  for (const std::string& call : dc.Calls())
    if (call.rfind("TextOut(", 0) == 0 &&
        (call.find("sung") != std::string::npos || call.find("Andante") != std::string::npos))
      written.push_back(call.find("sung") != std::string::npos ? "sung" : "Andante");
  EXPECT_EQ(written, (std::vector<std::string>{"sung", "Andante"}));
  editor->EndTextEdit(0);
}

// Step drawing stops after a voice's lyrics, past every record of the
// staff's own passes.
TEST_F(LyricTool, StepDrawingStopsAfterEachVoicesLyrics) {
  editor->SetLyric(0, chords[1], Line(kEndPlain, "sung"));
  std::vector<int> stops;
  editor->m_afterObjectDrawn = [&](int offset, RecordTag) { stops.push_back(offset); };
  gdi::RecordingDC dc(1600, 1200);
  ASSERT_EQ(editor->DrawStaffObjects(0, dc, Metrics()), 1);
  editor->m_afterObjectDrawn = nullptr;
  ASSERT_GE(stops.size(), 2u);
  EXPECT_EQ(stops.back(), chords[1]);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), chords[1]), 2);  // its chord in pass 2, its lyrics after
}

TEST_F(LyricTool, ClickPicksTheVerseAndDeleteRemovesAllVerses) {
  editor->SetLyric(0, chords[1], Line(kEndPlain, "one") + Line(kEndPlain, "two"));
  const auto withLyric = Staves();
  // The second verse lies a line lower than the first.
  EXPECT_EQ(ClickUnder(1, 25), 3);
  const int firstLine = editor->m_textEdit.currentLine;
  editor->EndTextEdit(0);
  int secondLine = -1;
  for (int below = 30; below < 120 && secondLine < 1; below += 4) {
    ClickUnder(1, below);
    secondLine = editor->m_textEdit.currentLine;
    editor->EndTextEdit(0);
  }
  EXPECT_EQ(firstLine, 0);
  EXPECT_EQ(secondLine, 1);
  EXPECT_EQ(Staves(), withLyric);  // looking changes nothing

  const int entries = StoHistoryLength(header.get());
  Mode(edit_mode::kDeleteGroup);
  EXPECT_EQ(ClickUnder(1), 3);
  EXPECT_EQ(Lyric(chords[1]), "<none>");
  EXPECT_GT(StoHistoryLength(header.get()), entries);
  UndoOnce();
  EXPECT_EQ(Staves(), withLyric);
  // Other modes leave the tool alone.
  Mode(edit_mode::kEditShape);
  EXPECT_EQ(ClickUnder(1), 0);
}

}  // namespace
}  // namespace qv::notation::test
