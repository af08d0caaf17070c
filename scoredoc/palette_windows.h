#pragma once

// The symbol palettes among the frame's control bars: their windows belong
// to no bar layout, so a palette stays where the user put it.

class CWnd;

namespace qv::scoredoc {

inline constexpr int kFirstPaletteWindowId = 16384, kLastPaletteWindowId = 16394;

// True when the window, or the window it holds, carries a palette's id.
bool SdocIsPaletteWindow(const CWnd* window);

}  // namespace qv::scoredoc
