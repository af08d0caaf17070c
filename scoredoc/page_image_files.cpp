/*
 * Ties the pages of a score to the scanned image files behind them: it keeps a path and image
 * number in the page's block, looks for files that have moved, and draws a page's scan for
 * display. SearchImageFile is the shared lookup; LocatePageImage writes what it finds back through
 * StorePageImage, while ComposePageImage only reads. The walks over a whole score run on one
 * reserved cursor, held by a WalkCursorGuard for the length of the walk.
 */
#include "scoredoc/page_image_files.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "image/display/display_image.h"
#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/image_handle.h"
#include "image/raster_image.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/page_size.h"
#include "score/store/store_types.h"
#include "score/store/walkers.h"
#include "scoredoc/score_document.h"

namespace qv::scoredoc {

namespace {

// The error-code overload does not throw, so a path that cannot be queried counts as absent.
bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The cursor the walks use, so that the views' cursors stay where they are.
constexpr int kWalkCursor = 3;

// Turns a null path into an empty string, so callers can test the first character without a null
// check.
const char* StoredPath(ScoreStore* store, int cursor) {
  const char* stored = StoGetPageImagePath(store, cursor);
  return stored != nullptr ? stored : "";
}

// Keeps the walk cursor's place for the caller.
class WalkCursorGuard {
 public:
  // The position must be saved before the reset. When the save reports 0, m_restore stays false
  // and the destructor leaves the cursor reset.
  explicit WalkCursorGuard(ScoreStore* store) : m_store(store) {
    m_restore = StoSaveCursorPosition(store, kWalkCursor, m_saved) != 0;
    StoResetCursor(store, kWalkCursor);
  }
  ~WalkCursorGuard() {
    StoResetCursor(m_store, kWalkCursor);
    if (m_restore) StoRestoreCursorPosition(m_store, kWalkCursor, m_saved);
  }
  // A copy would put the saved position back a second time, perhaps in the middle of another walk.
  WalkCursorGuard(const WalkCursorGuard&) = delete;
  WalkCursorGuard& operator=(const WalkCursorGuard&) = delete;

 private:
  ScoreStore* m_store;
  CursorPosition m_saved;
  bool m_restore = false;
};

}  // namespace

// Needs a cursor at page level or deeper, and otherwise returns false with nothing written. A path
// longer than kImagePathBytes - 1 bytes is cut to that length and still returns true.
bool StorePageImage(CScoreDocument& doc, int cursor, std::string_view path, int imageNumber) {
  ScoreStore* store = doc.Store();
  if (store == nullptr || StoGetCursorLevel(store, cursor) < kLevelPage) return false;
  std::uint8_t* page = store->cursors[static_cast<std::size_t>(cursor)].pPage;
  if (page == nullptr) return false;
  char* target = reinterpret_cast<char*>(page + layout::kPageImagePath);
  const std::size_t n = std::min(path.size(), kImagePathBytes - 1);
  // Clearing the whole field first ends the new path with a zero and leaves no tail of a longer
  // old one.
  std::memset(target, 0, kImagePathBytes);
  std::memcpy(target, path.data(), n);
  StoSetPageImageNumber(store, cursor, imageNumber);
  return true;
}

// Returns 1 when the file is found, 0 when it is not or the page has no path. The document is
// marked modified only if the file turned up somewhere other than the stored path; the image
// number is kept.
int LocatePageImage(CScoreDocument& doc, int cursor) {
  ScoreStore* store = doc.Store();
  if (store == nullptr) return 0;
  const std::string stored = StoredPath(store, cursor);
  const std::optional<std::string> found = SearchImageFile(stored, doc.Folder(), doc.GetPathName());
  if (!found) return 0;
  if (*found != stored) {
    StorePageImage(doc, cursor, *found, StoGetPageImageNumber(store, cursor));
    doc.SetModifiedFlag(TRUE);
  }
  return 1;
}

// Asks only whether some page has a stored path; the file itself is not looked for.
bool HoldsScannedPages(CScoreDocument& doc) {
  ScoreStore* store = doc.Store();
  if (store == nullptr) return false;
  WalkCursorGuard keep(store);
  bool found = false;
  // A visitor answering false ends the walk.
  StoForEachPage(store, kWalkCursor, [&](const StoPlace&) {
    found = *StoredPath(store, kWalkCursor) != 0;
    return !found;
  });
  return found;
}

// Pages without a path do not count as missing, so a score with no scans gives true.
bool CheckImageAssociations(CScoreDocument& doc) {
  ScoreStore* store = doc.Store();
  if (store == nullptr) return true;
  doc.Editor()->Activate();
  WalkCursorGuard keep(store);
  bool all = true;
  // Every page is tried, so that each findable path is repaired.
  StoForEachPage(store, kWalkCursor, [&](const StoPlace&) {
    if (*StoredPath(store, kWalkCursor) != 0 && LocatePageImage(doc, kWalkCursor) == 0) all = false;
  });
  return all;
}

// Appends one entry per page visited, without clearing the list, and returns the number of
// sections, not of entries.
int ListImageAssociations(CScoreDocument& doc, std::vector<ImageAssociation>* list) {
  ScoreStore* store = doc.Store();
  if (list == nullptr || store == nullptr) return 0;
  doc.Editor()->Activate();
  WalkCursorGuard keep(store);
  StoForEachPage(store, kWalkCursor, [&](const StoPlace& at) {
    const bool found = *StoredPath(store, kWalkCursor) != 0 && LocatePageImage(doc, kWalkCursor) != 0;
    ImageAssociation entry;
    // Read after LocatePageImage, so the entry carries the repaired path.
    entry.path = StoredPath(store, kWalkCursor);
    entry.imageNumber = static_cast<std::uint16_t>(StoGetPageImageNumber(store, kWalkCursor));
    int count = 0;
    // The count is capped to fit 16 bits: 70000 pages are listed as 65535. If the file is not
    // found or cannot be counted, the field keeps its initial value.
    if (found && ImgCountFilePages(entry.path, &count) == 0 && count > 0)
      entry.filePageCount = static_cast<std::uint16_t>(std::min(count, 0xFFFF));
    entry.section = static_cast<std::uint16_t>(at.section);
    entry.page = static_cast<std::uint16_t>(at.page);
    list->push_back(std::move(entry));
  });
  return StoGetSectionCount(store);
}

// Cuts at either kind of separator, whatever the platform: "scans/a\p1.tif" gives "p1.tif", and a
// path ending in a separator gives an empty name.
std::string ImageFileName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Tries the stored path as it stands, then its bare file name in documentFolder, then beside the
// document. The first hit wins.
std::optional<std::string> SearchImageFile(std::string_view stored, const std::filesystem::path& documentFolder,
                                           const std::filesystem::path& documentPath) {
  if (stored.empty()) return std::nullopt;
  if (Exists(stored)) return std::string(stored);
  const std::string name = ImageFileName(stored);
  // An empty name joined to a folder would name the folder itself, which exists and would pass as
  // a hit.
  if (name.empty()) return std::nullopt;
  if (!documentFolder.empty())
    if (const std::filesystem::path p = documentFolder / name; Exists(p)) return p.string();
  if (documentPath.has_parent_path())
    if (const std::filesystem::path p = documentPath.parent_path() / name; Exists(p)) return p.string();
  return std::nullopt;
}

// The target is not touched until the last step, so an earlier failure leaves its old image. The
// threshold matters only for scans of more than one bit per pixel.
bool ComposePageImage(CScoreDocument& doc, int cursor, CDibImage& target, int threshold) {
  ScoreStore* store = doc.Store();
  if (store == nullptr) return false;
  const std::uint8_t* ref = StoPageImageRef(store, cursor);
  const std::string stored = StoredPath(store, cursor);
  if (ref == nullptr) return false;
  const std::optional<std::string> found = SearchImageFile(stored, doc.Folder(), doc.GetPathName());
  if (!found) return false;
  CDibImage loaded;
  const std::filesystem::path file(*found);
  // Image numbers count from 1; 0 stands for the first.
  if (loaded.LoadPageFile(&file, std::max(StoGetPageImageNumber(store, cursor), 1), false) != 0) return false;
  std::int32_t width = 0, height = 0;
  int bits = 0;
  if (loaded.GetImageInfo(&width, &height, &bits) != 0) return false;
  // Laid out as the files hold it, ink as set bits, so that the paper
  // around comes out white; then turned to the sense the display draws.
  ImgInvert(loaded.Page());
  RasterImagePtr ink = ImgAllocEmpty();
  const RasterImage* page = loaded.Page();
  // A one-bit scan is used directly; a deeper one is reduced into ink, which must outlive the page
  // pointer set to it.
  if (bits > 1) {
    if (!ink || ImgThreshold(ink.get(), loaded.Page(), threshold) != kImgOk) return false;
    page = ink.get();
  }
  // The canvas is never smaller than the scan, so nothing is cropped. A 2400 x 3500 scan on a 2480
  // x 3508 page gets left 40 and top 4.
  const std::int32_t canvasWidth = std::max(StoGetImageWidth(ref), width);
  const std::int32_t canvasHeight = std::max(StoGetImageHeight(ref), height);
  const std::int32_t left = (canvasWidth - width) / 2, top = (canvasHeight - height) / 2;
  ImageHandle composed{ImgAllocEmpty()};
  // The offsets are negative because they give the canvas origin in scan coordinates: starting at
  // -40, -4 places the scan 40 right and 4 down.
  if (!composed.image || ImgCopyRectInto(composed.image.get(), page, -left, -top, canvasWidth, canvasHeight) != kImgOk)
    return false;
  ImgHandleToDisplaySense(&composed, nullptr);
  return target.SetImageFrom(composed) == kImgOk;
}

}  // namespace qv::scoredoc
