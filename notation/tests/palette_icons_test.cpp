#include "notation/palette/palette_icons.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "platform/core/resources.h"

namespace qv::notation {
namespace {

using Kind = PaletteIcon::Kind;

// Every glyph a button shows exists in the music font (or is a word glyph),
// and the multi-part pictures carry what their painter reads.
TEST(PaletteIcons, EveryPictureNamesDrawableGlyphs) {
  int pictures = 0;
  for (int id = palette::kFirstId; id <= palette::kLastId; ++id) {
    const PaletteIcon icon = NotaPaletteIcon(id);
    if (icon.kind == Kind::kLabel) continue;
    ++pictures;
    for (int g : icon.glyphs) {
      if (icon.kind == Kind::kWord) {
        EXPECT_NE(NotaWordGlyph(g), nullptr) << id;
      } else {
        ASSERT_TRUE(g >= 0 && g < kGlyphCount) << id;
        EXPECT_NE(NotaGlyphCharCode(g), 0) << id << " glyph " << g;
      }
    }
    switch (icon.kind) {
      case Kind::kGlyphs:
      case Kind::kNote:
      case Kind::kWord:
        EXPECT_FALSE(icon.glyphs.empty()) << id;
        break;
      case Kind::kTime:
        EXPECT_TRUE(!icon.glyphs.empty() || (icon.numerator > 0 && icon.denominator > 0)) << id;
        break;
      case Kind::kKey:
        ASSERT_EQ(icon.glyphs.size(), 1u) << id;
        EXPECT_FALSE(icon.steps.empty()) << id;
        for (int s : icon.steps) EXPECT_TRUE(s >= -1 && s <= 9) << id << " step " << s;
        break;
      default:
        break;
    }
  }
  // Clefs, keys, times, barlines, notes, rests, marks and words all have one.
  EXPECT_GT(pictures, 130);
}

// A button named by a word the font draws shows that word, not a neighbour's.
TEST(PaletteIcons, WordButtonsShowTheirOwnWord) {
  std::map<std::string, int> words;
  for (int g = kFirstWordGlyph; g <= kLastWordGlyph; ++g) words[NotaWordGlyph(g)->text] = g;
  int checked = 0;
  for (int id = palette::kFirstId; id <= palette::kLastId; ++id) {
    const auto name = TryLoadResString(static_cast<std::uint32_t>(id));
    ASSERT_TRUE(name) << id;
    const auto word = words.find(*name);
    if (word == words.end()) continue;
    ++checked;
    const PaletteIcon icon = NotaPaletteIcon(id);
    EXPECT_EQ(icon.kind, Kind::kWord) << *name;
    ASSERT_EQ(icon.glyphs.size(), 1u) << *name;
    EXPECT_EQ(icon.glyphs[0], word->second) << *name;
  }
  EXPECT_GE(checked, 20);  // tempo words and every dynamic level
}

TEST(PaletteIcons, KeysCountTheirAccidentalsAndTimesTheirDigits) {
  const struct {
    int id;
    int glyph;
    std::size_t count;
  } keys[] = {{palette::kKeyFirst, kGlyphNatural, 1},
              {palette::kKeySharpsFirst, kGlyphSharp, 1},
              {palette::kKeySharpsFirst + 6, kGlyphSharp, 7},
              {palette::kKeyFlatsFirst, kGlyphFlat, 1},
              {palette::kKeyFlatsFirst + 6, kGlyphFlat, 7}};
  for (const auto& k : keys) {
    const PaletteIcon icon = NotaPaletteIcon(k.id);
    ASSERT_EQ(icon.kind, Kind::kKey) << k.id;
    EXPECT_EQ(icon.glyphs[0], k.glyph) << k.id;
    EXPECT_EQ(icon.steps.size(), k.count) << k.id;
  }
  // Treble-clef sharps start on the top line, flats on the middle line.
  EXPECT_EQ(NotaPaletteIcon(palette::kKeySharpsFirst).steps[0], 8);
  EXPECT_EQ(NotaPaletteIcon(palette::kKeyFlatsFirst).steps[0], 4);

  const PaletteIcon common = NotaPaletteIcon(16474), cut = NotaPaletteIcon(16475), sixEight = NotaPaletteIcon(16481);
  EXPECT_EQ(common.glyphs, std::vector<int>{kGlyphCommonTime});
  EXPECT_EQ(cut.glyphs, std::vector<int>{kGlyphCutTime});
  EXPECT_TRUE(sixEight.glyphs.empty());
  EXPECT_EQ(sixEight.numerator, 6);
  EXPECT_EQ(sixEight.denominator, 8);
}

}  // namespace
}  // namespace qv::notation

namespace qv::notation {
namespace {

// A clef button's name and picture are those of the clef it inserts.
TEST(PaletteIcons, ClefButtonsNameAndShowTheClefTheyInsert) {
  const struct {
    int id;
    int code;
    const char* name;
  } clefs[] = {{16447, 1, "Treble Clef"}, {16448, 2, "Bass Clef"},  {16449, 3, "Mezzosoprano Clef"},
               {16450, 4, "Alto Clef"},   {16451, 5, "Tenor Clef"}, {16553, 10, "Percussion Clef"}};
  for (const auto& c : clefs) {
    EXPECT_EQ(NotaPaletteCode(kClefPalette, c.id).code, c.code) << c.name;
    EXPECT_EQ(TryLoadResString(static_cast<std::uint32_t>(c.id)).value_or(""), c.name) << c.id;
    const PaletteIcon icon = NotaPaletteIcon(c.id);
    ASSERT_FALSE(icon.glyphs.empty()) << c.name;
    EXPECT_EQ(icon.glyphs[0], NotaClefGlyph(c.code).glyph) << c.name;
  }
}

// The whole and half rests, alike blocks, show the line they meet: the whole
// hanging from it, the half sitting on it; other rests have none.
TEST(PaletteIcons, WholeAndHalfRestButtonsShowTheirLine) {
  const struct {
    int id, restLine;
  } rests[] = {{palette::kRestBreve, 0},
               {palette::kRestBreve + 1, 1},
               {palette::kRestBreve + 2, -1},
               {palette::kRestBreve + 3, 0}};
  for (const auto& r : rests) {
    const PaletteIcon icon = NotaPaletteIcon(r.id);
    EXPECT_EQ(icon.restLine, r.restLine) << r.id;
    EXPECT_FALSE(icon.onStaff) << r.id;
  }
}

}  // namespace
}  // namespace qv::notation
