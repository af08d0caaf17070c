/*
 * Lays out a one-page score with two staves, types tempo, staff and lyric texts into it through
 * the same tool clicks and keys a user would use, and checks the result. The fixture's constructor
 * does all the building, so each test starts from the finished page. Chords go in first, because
 * the lyric tool is clicked under one and its syllables are spread over them. One test checks the
 * stored syllables and the drawn page, the other writes the score to disk and compares what a
 * second document reads back. Helpers work on whichever staff cursor 0 stands on, so the order of
 * the Open calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "notation/edit/palette_dispatch.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/score_templates.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_handles.h"

namespace qv::notation::test {
namespace {

// A hymn-like page: title and composer, a tempo text, staff texts and three
// verses with hyphens and melismas, all placed through the Text and Lyric
// tools and typed as a user types them. Written as texts.enf when asked.
struct TextsSample : NotationScore {
  static constexpr int kTrebleTop = 450, kBassTop = 760;

  TextsSample() {
    NotaRegisterAllInserters();
    NotaPalettes().Reset();
    Set16(store->imageRef.data(), layout::kImageTopMargin, 150);
    Set16(store->imageRef.data(), layout::kImageRightMargin, 150);
    PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{100, 420, 2400, 880});
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      const auto top = static_cast<std::int16_t>(s == 0 ? kTrebleTop : kBassTop);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, top, 2400, static_cast<std::int16_t>(top + 80)});
    }
    std::strcpy(store->title.data(), "Evening Hymn");
    std::strcpy(store->artist.data(), "Traditional");
    // Shown, as a new score from the templates shows them.
    store->cursors[0].pSection[kSectionHeaderOptions] |= kHeaderShowTitle | kHeaderShowComposer;

    // Treble chords stand 270 apart and bass chords 540, both from 200, so each bass chord lines
    // up with every second treble chord: 200, 740, 1280, 1820.
    int x = 200;
    for (int step : {132, 131, 130, 129, 128, 129, 130, 132}) {
      StoSeekStaff(store, 0, 0);
      editor->LayoutChord(qv::test::AddChord(store, x, 0, {step}, false, 4), 1, 0);
      x += 270;
    }
    x = 200;
    for (int step : {128, 126, 124, 126}) {
      StoSeekStaff(store, 0, 1);
      editor->LayoutChord(qv::test::AddChord(store, x, 0, {step}, false, 3), 1, 0);
      x += 540;
    }

    Open(0, 0, 0, 0);
    Text(230, kTrebleTop - 110, "Andante");
    Text(1700, kTrebleTop - 90, "rit.");
    Open(0, 0, 0, 1);
    Text(230, kBassTop + 120, "legato");
    // Back to the treble staff: the lyric chords are read from cursor 0, and the tests count on it
    // standing there too.
    Open(0, 0, 0, 0);

    const std::vector<int> chords = editor->LyricChords(0);
    Lyrics(chords.front(),
           {"Now the ev-en-ing_falls a-", "Stars a-bove the qui-et hills glow_", "Sing we now un-til the light_"});
    editor->MeasureAllTexts();
    WriteSampleIfAsked("QV_WRITE_TEXTS_SAMPLE");
  }
  // The palettes outlive the fixture, and typing leaves them in insert mode.
  ~TextsSample() override { NotaPalettes().Reset(); }

  void Text(int x, int y, std::string_view text) {
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
    EXPECT_EQ(ClickTool(palette::kText, x, y), 3);
    TypeText(text);
    // Return finishes a staff text, whereas in a lyric it opens the next verse; that is why Lyrics
    // closes with EndTextEdit instead.
    EXPECT_EQ(editor->TextEditKey(kTextKeyReturn, false, false), 1);
  }
  // Each verse typed from the first chord; Enter goes on to the next verse.
  void Lyrics(int firstChord, std::initializer_list<std::string_view> verses) {
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
    // The chord's box is relative to the staff, so the staff's left edge is added to its middle to
    // get the click point, 40 units below the staff.
    const Rect16 b = Rect16::FromRecord({Rec(firstChord), 24});
    Rect staff{};
    editor->GetStaffRect(0, &staff);
    EXPECT_EQ(ClickTool(palette::kLyric, staff.left + (b.left + b.right) / 2, staff.bottom + 40), 3);
    bool first = true;
    for (std::string_view verse : verses) {
      if (!first) editor->TextEditKey(kTextKeyReturn, false, false);
      first = false;
      TypeText(verse);
    }
    EXPECT_EQ(editor->EndTextEdit(0), 1);
  }
  // One entry per chord of cursor 0's staff, as text and end code, such as "Now:13"; a chord
  // without a lyric is read from an empty text.
  std::vector<std::string> Syllables(int verse) {
    std::vector<std::string> out;
    for (int chord : editor->LyricChords(0)) {
      CFormattedText t;
      if (const auto text = editor->GetLyric(0, chord)) t.SetText(std::string_view(*text));
      out.push_back(t.GetLineText(verse) + ":" + std::to_string(EndKind(t.GetLineCode(verse))));
    }
    return out;
  }
};

TEST_F(TextsSample, TextsAndThreeVersesAreTypedIn) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  // Two, not three: "legato" is in the bass staff, which cursor 0 is not on.
  EXPECT_EQ(CountTag(kTagText), 2);
  EXPECT_EQ(editor->CountLyricLines(0), 3);
  using V = std::vector<std::string>;
  // A space ends a syllable with 13 and a hyphen with 14. The underscore after "ing" gives the
  // next chord an empty syllable with 15, so "falls" lands on the seventh chord.
  EXPECT_EQ(Syllables(0), (V{"Now:13", "the:13", "ev:14", "en:14", "ing:13", ":15", "falls:13", "a:14"}));
  // "glow" is already on the eighth and last chord, so its underscore has no chord to move to and
  // the syllable itself ends with 11.
  EXPECT_EQ(Syllables(1), (V{"Stars:13", "a:14", "bove:13", "the:13", "qui:14", "et:13", "hills:13", "glow:11"}));
  EXPECT_EQ(Syllables(2), (V{"Sing:13", "we:13", "now:13", "un:14", "til:13", "the:13", "light:13", ":15"}));

  const ScaleFactor one(1, 1);
  gdi::RecordingDC dc(2550, 1200);
  ASSERT_EQ(editor->DrawPage(0, dc, one), 1);
  // The quotes are part of the recorded call, so each string must match a whole drawn text,
  // including the trailing space that the title lacks.
  for (const char* text : {"\"Andante \"", "\"rit. \"", "\"legato \"", "\"Evening Hymn\"", "\"bove \""})
    EXPECT_EQ(std::count_if(dc.Calls().begin(), dc.Calls().end(),
                            [&](const std::string& c) { return c.find(text) != std::string::npos; }),
              1)
        << text;
}

TEST_F(TextsSample, RoundTripsThroughAScoreFile) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  // Taken while the editor still exists, since Syllables reads through it.
  const std::vector<std::string> verses[] = {Syllables(0), Syllables(1), Syllables(2)};
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "texts_roundtrip.enf";
  // The editor works on the header and store that the document is about to adopt, so it goes
  // first.
  editor.reset();
  {
    CEnfDocument doc;
    doc.Adopt(std::move(header), store);
    ASSERT_EQ(doc.WriteEnfFile(file.string()), 1);
  }
  CEnfDocument back;
  ASSERT_TRUE(back.ReadEnfFile(file.string())) << back.LastError();
  header = nullptr;
  NotationSettings s;
  CScoreEditor e(back.Header(), back.Store(), &s);
  e.Activate();
  ScoreStore* st = back.Store();
  StoResetCursor(st, 0);
  ASSERT_TRUE(StoSeekSection(st, 0, 0) && StoSeekPage(st, 0, 0) && StoSeekSystem(st, 0, 0) && StoSeekStaff(st, 0, 0));
  std::vector<std::string> texts;
  StaffRecordView view(st, 0);
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagText)) texts.push_back(CTextHandle(&e, 0, off).GetText());
  // The literal is split because a hex escape takes as many hex digits as follow: joined up, the
  // "A" of "Andante" would become part of \x0D.
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("\x04\x0D") + "Andante", std::string("\x04\x0D") + "rit."}));
  // Same reading as Syllables, repeated here on the new editor because the fixture's own is gone.
  for (int v = 0; v < 3; ++v) {
    std::vector<std::string> read;
    for (int chord : e.LyricChords(0)) {
      CFormattedText t;
      if (const auto text = e.GetLyric(0, chord)) t.SetText(std::string_view(*text));
      read.push_back(t.GetLineText(v) + ":" + std::to_string(EndKind(t.GetLineCode(v))));
    }
    EXPECT_EQ(read, verses[v]) << v;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qv::notation::test
