#pragma once

// Lyric syllables of a staff over a layout context: reading and writing a
// chord's syllables, and tidying their alignment and melisma lines.

#include <optional>
#include <string>
#include <vector>

#include "notation/layout/layout_context.h"

namespace qv::notation {

// The voice records of the staff, in order.
std::vector<int> LyricChords(const LayoutContext& c);
// A chord's syllable string (one line per verse); none when it has none.
std::optional<std::string> GetLyric(const LayoutContext& c, int chord);
// An empty text removes the syllable; a new or resized one gets the lyric style.
void SetLyric(const LayoutContext& c, int chord, const std::string& text);
// Left-aligns the first chord's verses and spreads melisma lines back to
// their syllable.
void LayoutLyrics(const LayoutContext& c);
// The most verses a chord of the staff has, at least 1.
int CountLyricLines(const LayoutContext& c);

}  // namespace qv::notation
