#include "scoredoc/score_pages.h"

#include <functional>

#include <algorithm>
#include <limits>
#include <utility>

#include "notation/edit/palette_mode.h"
#include "platform/gdi/painter_dc.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/page_size.h"
#include "score/store/walkers.h"

namespace qv::scoredoc {

namespace {

// A page bitmap larger than this is not made (a corrupt size, or a zoom at
// which the view draws only the visible part).
constexpr long long kMaxPagePixels = 16LL * 1024 * 1024;

}  // namespace

bool SeekPage(ScoreStore* store, int cursor, const PageKey& key) {
  if (store == nullptr) return false;
  StoResetCursor(store, cursor);
  return StoSeekSection(store, cursor, key.section) && StoSeekPage(store, cursor, key.page);
}

std::vector<PageSize> CollectPages(notation::CScoreEditor& editor, int cursor) {
  std::vector<PageSize> pages;
  ScoreStore* store = editor.GetStore();
  if (store == nullptr) return pages;
  editor.Activate();
  StoForEachPage(store, cursor, [&](const StoPlace& at) {
    const std::uint8_t* ref = StoPageImageRef(store, cursor);
    pages.push_back({{at.section, at.page}, StoGetImageWidth(ref), StoGetImageHeight(ref)});
  });
  StoResetCursor(store, cursor);
  SeekPage(store, cursor, {});
  return pages;
}

int PageUnitsPerInch(ScoreStore* store, int cursor) { return StoPageUnitsPerInch(StoPageImageRef(store, cursor)); }

namespace {

// The part of the page on white; for paper through a printing context, which
// leaves the editing state out, else with what the palettes' mode shows on
// screen (hidden objects, Edit Shape colours).
QImage Render(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale,
              const gdi::Rect& part, bool forPaper, gdi::ColorRef paper = kWhitePaper,
              const std::function<void(const QImage&)>& beforeStop = {}) {
  ScoreStore* store = editor.GetStore();
  editor.Activate();
  if (!SeekPage(store, cursor, key)) return {};
  const std::uint8_t* ref = StoPageImageRef(store, cursor);
  const int width = scale.Scale(StoGetImageWidth(ref)), height = scale.Scale(StoGetImageHeight(ref));
  const gdi::Rect r{std::max(0, part.left), std::max(0, part.top), std::min(width, part.right),
                    std::min(height, part.bottom)};
  if (r.IsEmpty() || static_cast<long long>(r.Width()) * r.Height() > kMaxPagePixels) return {};
  gdi::MemoryDC bitmap(r.Width(), r.Height());
  bitmap.FillSolidRect({0, 0, r.Width(), r.Height()}, paper);
  if (forPaper) {
    // The bitmap's own context ends before a printing one paints on it.
    QImage image = bitmap.TakeBitmap();
    {
      gdi::PainterDC dc(&image, true);
      dc.SetViewportOrg({-r.left, -r.top});
      editor.DrawPage(cursor, dc, scale);
    }
    return image;
  }
  bitmap.SetViewportOrg({-r.left, -r.top});
  // Edit Shape shows the handles that reshape hairpins.
  const bool handles = std::exchange(editor.m_showShapeHandles,
                                     (notation::NotaPalettes().Mode() & notation::edit_mode::kEditShape) != 0);
  // Only a watched drawing stops for Step Drawing, each stop first showing
  // the page drawn so far; the others are drawn whole.
  std::function<void(int, RecordTag)> stop = std::exchange(editor.m_afterObjectDrawn, nullptr);
  if (beforeStop && stop)
    editor.m_afterObjectDrawn = [&](int offset, RecordTag tag) {
      beforeStop(bitmap.Bitmap());
      stop(offset, tag);
    };
  notation::NotaWithPaletteMode(editor, [&] { editor.DrawPage(cursor, bitmap, scale); });
  editor.m_afterObjectDrawn = std::move(stop);
  editor.m_showShapeHandles = handles;
  return bitmap.TakeBitmap();
}

constexpr gdi::Rect kWholePage{0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};

}  // namespace

QImage RenderPagePart(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale,
                      const gdi::Rect& part, gdi::ColorRef paper) {
  return Render(editor, cursor, key, scale, part, false, paper);
}

QImage RenderPage(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale,
                  gdi::ColorRef paper) {
  return Render(editor, cursor, key, scale, kWholePage, false, paper);
}

QImage RenderPagePartWatched(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale,
                             const gdi::Rect& part, gdi::ColorRef paper,
                             const std::function<void(const QImage& drawnSoFar)>& beforeStop) {
  return Render(editor, cursor, key, scale, part, false, paper, beforeStop);
}

QImage RenderPageForPaper(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale) {
  return Render(editor, cursor, key, scale, kWholePage, true);
}

}  // namespace qv::scoredoc
