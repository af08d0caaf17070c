#include "scoredoc/score_pages.h"

#include "platform/gdi/painter_dc.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"

namespace qv::scoredoc {

namespace {

constexpr int kDefaultUnitsPerInch = 300;
constexpr gdi::ColorRef kPaper = 0xFFFFFF;
// A page bitmap larger than this is not made (a corrupt size, or a zoom no
// screen shows whole).
constexpr long long kMaxPagePixels = 64LL * 1024 * 1024;

const std::uint8_t* PageImageRef(ScoreStore* store, int cursor) {
  const std::uint8_t* ref = StoFindLevelImageRef(store, cursor);
  return ref != nullptr ? ref : store->imageRef.data();
}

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
  StoResetCursor(store, cursor);
  for (int s = 0; StoSeekSection(store, cursor, s); ++s) {
    for (int p = 0; StoSeekPage(store, cursor, p); ++p) {
      const std::uint8_t* ref = PageImageRef(store, cursor);
      pages.push_back({{s, p}, StoGetImageWidth(ref), StoGetImageHeight(ref)});
    }
    StoResetCursor(store, cursor);
  }
  SeekPage(store, cursor, {});
  return pages;
}

int PageUnitsPerInch(ScoreStore* store, int cursor) {
  const int dpi = Get16(PageImageRef(store, cursor), layout::kImageResolution);
  return dpi > 0 ? dpi : kDefaultUnitsPerInch;
}

QImage RenderPage(notation::CScoreEditor& editor, int cursor, const PageKey& key, const ScaleFactor& scale) {
  ScoreStore* store = editor.GetStore();
  editor.Activate();
  if (!SeekPage(store, cursor, key)) return {};
  const std::uint8_t* ref = PageImageRef(store, cursor);
  const int width = scale.Scale(StoGetImageWidth(ref)), height = scale.Scale(StoGetImageHeight(ref));
  if (width < 1 || height < 1 || static_cast<long long>(width) * height > kMaxPagePixels) return {};
  gdi::MemoryDC dc(width, height);
  dc.FillSolidRect({0, 0, width, height}, kPaper);
  editor.DrawPage(cursor, dc, scale);
  return dc.TakeBitmap();
}

}  // namespace qv::scoredoc
