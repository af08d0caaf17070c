#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/formatted_text.h"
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
