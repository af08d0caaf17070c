#pragma once

// The pages of a score as the view and the printer walk them, and the
// drawing of one page through the notation's page drawing.

#include <vector>

#include <QImage>
#include <functional>

#include "notation/edit/score_editor.h"
#include "platform/util/scale_factor.h"
#include "scoredoc/page_layout.h"

namespace qv::scoredoc {

// Every page of every section, in order, with its size; the cursor is left
// at the score's first page.
std::vector<PageSize> CollectPages(notation::CScoreEditor& editor, int cursor);

// Opens the page in the cursor; false when the score has no such page.
bool SeekPage(ScoreStore* store, int cursor, const PageKey& key);

// Score units per inch of the page open in the cursor (the page's image
// resolution, else 300).
int PageUnitsPerInch(ScoreStore* store, int cursor);

// The page drawn on white at `scale` (score units to pixels); a null image
// when the page is missing or empty, or larger than a bitmap may be.
// The screen draws it on the colour the view settings give the score pane.
inline constexpr gdi::ColorRef kWhitePaper = 0xFFFFFF;
QImage RenderPage(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale,
                  gdi::ColorRef paper = kWhitePaper);
// Only the part `part` (pixels of the scaled page) of it, for zooms at which
// the whole page is too large for one bitmap.
QImage RenderPagePart(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale,
                      const gdi::Rect& part, gdi::ColorRef paper = kWhitePaper);
// The part as RenderPagePart draws it, where each stop the editor makes
// after an object drawn in it is first told the bitmap drawn so far.
QImage RenderPagePartWatched(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale,
                             const gdi::Rect& part, gdi::ColorRef paper,
                             const std::function<void(const QImage& drawnSoFar)>& beforeStop);
// The page as it goes to paper: the music alone, without the selection,
// the Edit Shape marks or the hidden objects the screen may show.
QImage RenderPageForPaper(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale);

}  // namespace qv::scoredoc
