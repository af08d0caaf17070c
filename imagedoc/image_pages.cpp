/*
 * Holds the pages of an image file in order, with one of them current, and edits, reads and writes
 * them. An edit saves a copy of the current page in the single undo slot, and all but Invert then
 * build the new page apart and put it in place only when it is whole. The undo and redo slots do
 * not record which page they came from, so deleting a page or moving to another drops them. Save
 * writes in saveFormat without checking it, so CheckSaveFormat has to come first.
 */
#include "imagedoc/image_pages.h"

#include <array>
#include <cmath>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/paper_level.h"
#include "platform/core/resources.h"

namespace qv {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// The in-place shear keeps the page size and is exact for the small angles
// of a deskew; beyond this it pushes content out of the frame, so larger
// turns rotate into a larger page and cut the middle back out.
constexpr int kMaxShearDegrees = 5;

// The order is part of the contract: dialogs count these entries from 1, and the fallbacks in
// ImageSavePath (entry 1 from zero) and ImageSaveFilterIndex (2) both mean PackBits.
constexpr std::array<ImageSaveFilter, 4> kSaveFilters{{
    {"Tiff Uncompressed (*.tif)", "*.tif", kImageSaveTiffNone, ".tif"},
    {"Tiff Packbits (*.tif)", "*.tif", kImageSaveTiffPackBits, ".tif"},
    {"Tiff CCITT G4 (*.tif)", "*.tif", kImageSaveTiffG4, ".tif"},
    {"Bitmap (*.bmp)", "*.bmp", kImageSaveBmp, ".bmp"},
}};

bool IsBilevel(const RasterImage* image) { return image && !image->empty() && image->bitCount() == 1; }

RasterImagePtr CopyOf(const RasterImage& image) {
  RasterImagePtr copy = ImgAllocEmpty();
  if (!copy || ImgCopy(copy.get(), &image) != kImgOk) return nullptr;
  return copy;
}

// Into (-180, 180].
int NormalisedDegrees(int degrees) {
  // The remainder keeps the sign of degrees, so both ends need folding: 270 becomes -90, -357
  // becomes 3, and -180 becomes 180.
  int d = degrees % 360;
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

std::string ImageSaveFilterText() {
  std::string filter;
  for (const ImageSaveFilter& f : kSaveFilters) filter += std::string(f.text) + "|" + f.pattern + "|";
  // The extra bar after the last pair ends the list, which file dialogs expect to close with two
  // bars.
  return filter + "|";
}

std::string ImageSavePath(const std::string& chosen, int filterIndex, int* format) {
  // Index 0 or below wraps to a huge unsigned value, so the single comparison below catches both
  // ends of the range.
  const std::size_t index = static_cast<std::size_t>(filterIndex - 1);
  const ImageSaveFilter& filter = kSaveFilters[index < kSaveFilters.size() ? index : 1];
  *format = filter.format;
  std::filesystem::path path = chosen;
  path.replace_extension(filter.extension);
  return path.string();
}

int ImageSaveFilterIndex(int format) {
  for (std::size_t i = 0; i < kSaveFilters.size(); ++i)
    if (kSaveFilters[i].format == format) return static_cast<int>(i) + 1;
  return 2;
}

std::string ImageSaveFailedText(const std::string& reason) {
  std::string text = LoadResString(kMsgImageSaveFailed);
  if (!reason.empty()) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += reason;
  }
  return text;
}

std::optional<int> ImageDeskewRotation(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  // Equal x would divide by zero below, and equal y is already level.
  if (x1 == x2 || y1 == y2) return std::nullopt;
  // With y growing downwards, a line from (0,0) to (1000,50) falls by 2.86 degrees, so a is
  // 357.14, rounds to 357 and returns -357, which Rotate folds into 3 degrees counter-clockwise.
  const double a = 360 - std::atan(double(y2 - y1) / double(x2 - x1)) * kDegreesPerRadian;
  // An exact half rounds down.
  const double f = a - std::trunc(a);
  const double rounded = f <= 0.5 ? std::floor(a) : std::ceil(a);
  return -static_cast<int>(rounded);
}

std::uint32_t ImagePages::Open(const std::filesystem::path& path, std::string* reason, std::string* lost) {
  std::uint16_t code = 0;
  RasterImageListPtr list = ImgReadFileAsIs(path, &code, reason, lost);
  if (!list || list->count() == 0) return code == kBmpCompressedStatus ? kMsgImageCompressedBmp : kMsgImageNotOpened;
  std::vector<RasterImagePtr> pages;
  const int keep = std::min(list->count(), kImageDocMaxPages);
  // Pages are gathered in a local vector, so a colour page found halfway returns with the pages
  // held before untouched. Only the pages to be kept are checked.
  for (int i = 0; i < keep; ++i) {
    RasterImage* page = list->get(i);
    if (!page || page->empty() || (page->bitCount() != 1 && page->bitCount() != 8)) {
      if (reason) *reason = "it is a colour image; only black & white or greyscale images can be opened";
      return kMsgImageNotOpened;
    }
    pages.push_back(std::move(list->items()[static_cast<std::size_t>(i)]));
  }
  m_pages = std::move(pages);
  // A file of 40 pages keeps 32 and reports 8 dropped.
  m_dropped = list->count() - keep;
  m_current = 0;
  DropHistory();
  // This may be a compression that no save filter offers; CheckSaveFormat deals with that before a
  // save.
  saveFormat = fileFormat = code;
  return 0;
}

// Leaves fileFormat alone, so the caller has to update it after a successful save.
int ImagePages::Save(const std::filesystem::path& path, std::string* reason) const {
  std::vector<const RasterImage*> pages;
  for (const RasterImagePtr& p : m_pages) pages.push_back(p.get());
  if (pages.empty()) return kImgNoImage;
  return ImgSaveImageArray(path, pages, saveFormat, reason);
}

// The pointer is borrowed: an edit that replaces the page, or DeleteCurrent, can leave it
// dangling.
RasterImage* ImagePages::Page(int index) const {
  return index >= 0 && index < Count() ? m_pages[static_cast<std::size_t>(index)].get() : nullptr;
}

bool ImagePages::IsCurrentBilevel() const { return IsBilevel(CurrentPage()); }

bool ImagePages::AllBilevel() const {
  for (const RasterImagePtr& p : m_pages)
    if (!IsBilevel(p.get())) return false;
  return true;
}

bool ImagePages::SetCurrent(int index) {
  // Unlike ChangePage this keeps the history, and Undo writes into whichever page is current, so
  // the saved page's own index must be current again before Undo or Redo.
  if (index < 0 || index >= Count()) return false;
  m_current = index;
  return true;
}

bool ImagePages::ChangePage(int index) {
  if (index < 0 || index >= Count()) return false;
  DropHistory();
  m_current = index;
  return true;
}

bool ImagePages::DeleteCurrent() {
  if (Count() < 2) return false;
  m_pages.erase(m_pages.begin() + m_current);
  // After the erase the index already names the following page; only when the last page went is it
  // past the end.
  if (m_current >= Count()) m_current = 0;
  DropHistory();
  return true;
}

bool ImagePages::AppendPage(RasterImagePtr image) {
  if (!image || Count() >= kImageDocMaxPages) return false;
  m_pages.push_back(std::move(image));
  return true;
}

std::vector<RasterImagePtr> ImagePages::TakePages() {
  std::vector<RasterImagePtr> pages = std::move(m_pages);
  m_pages.clear();
  m_current = 0;
  DropHistory();
  return pages;
}

bool ImagePages::SaveUndo() {
  // Redo goes too, since a new edit makes it meaningless. If the copy then fails there is no
  // history at all, and the edits that asked for it stop.
  DropHistory();
  if (!CurrentPage()) return false;
  m_undo = CopyOf(*CurrentPage());
  return m_undo != nullptr;
}

bool ImagePages::Undo() {
  if (!m_undo || !CurrentPage()) return false;
  // Pages change places by moving, without copying, so the undo slot ends up empty and the redo
  // slot full; Redo does the reverse.
  m_redo = std::move(m_pages[static_cast<std::size_t>(m_current)]);
  m_pages[static_cast<std::size_t>(m_current)] = std::move(m_undo);
  return true;
}

bool ImagePages::Redo() {
  if (!m_redo || !CurrentPage()) return false;
  m_undo = std::move(m_pages[static_cast<std::size_t>(m_current)]);
  m_pages[static_cast<std::size_t>(m_current)] = std::move(m_redo);
  return true;
}

std::uint32_t ImagePages::Refusal(int format) const {
  switch (format) {
    case kImageSaveBmp:
      return Count() == 1 ? 0u : std::uint32_t{kMsgImageMultiPageBmp};
    case kImageSaveTiffNone:
    case kImageSaveTiffPackBits:
      return 0;
    case kImageSaveTiffG4:
      return AllBilevel() ? 0u : std::uint32_t{kMsgImageGreyAsG4};
    default:
      return kImageSaveChooseFormat;
  }
}

// With no file format yet (0), Refusal asks for a choice, so a reset goes by the page count: a
// single page gets PackBits, two or more get Group 4.
std::uint32_t ImagePages::CheckSaveFormat(bool reset) {
  // Save As keeps the file's compression (a Group 4 page stays small) when
  // the pages still fit it.
  if (reset)
    saveFormat = Refusal(fileFormat) == 0 ? fileFormat : Count() < 2 ? kImageSaveTiffPackBits : kImageSaveTiffG4;
  const std::uint32_t refusal = Refusal(saveFormat);
  // A format the file had but no filter offers: propose one, and have the
  // caller ask.
  if (refusal == kImageSaveChooseFormat)
    saveFormat = Count() > 1 && AllBilevel() ? kImageSaveTiffG4 : kImageSaveTiffPackBits;
  // This is the answer for the format before the proposal, so the caller still learns that it has
  // to ask.
  return refusal;
}

bool ImagePages::ReplaceCurrent(RasterImagePtr image) {
  if (!image || !CurrentPage()) return false;
  // Frees the old page and touches no history, so callers save the undo copy beforehand.
  m_pages[static_cast<std::size_t>(m_current)] = std::move(image);
  return true;
}

bool ImagePages::Invert() {
  // The inversion works on the page itself, so it must not start without the undo copy.
  if (!CurrentPage() || !SaveUndo()) return false;
  return ImgInvert(CurrentPage()) == kImgOk;
}

bool ImagePages::Rotate(int degrees, bool expand, bool saveUndo) {
  RasterImage* page = CurrentPage();
  if (!page) return false;
  // Runs before the zero test, so even a turn of 0 degrees replaces the undo copy. The page
  // pointer stays valid because SaveUndo only copies.
  if (saveUndo && !SaveUndo()) return false;
  const int d = NormalisedDegrees(degrees);
  if (d == 0) return true;
  RasterImagePtr work = CopyOf(*page);
  if (!work) return false;
  // Grey pages take the general rotation at every angle. The shear is given -d where ImgRotate is
  // given d, and it reports success as 1, not as kImgOk.
  if (!expand && IsBilevel(page) && std::abs(d) <= kMaxShearDegrees) {
    // The shear fills what it uncovers with set bits: invert around it so
    // they come out as paper.
    if (ImgInvert(work.get()) != kImgOk || ImgShearRotate(work.get(), -d, true) != 1 || ImgInvert(work.get()) != kImgOk)
      return false;
    return ReplaceCurrent(std::move(work));
  }
  if (ImgRotate(work.get(), d) != kImgOk) return false;
  if (!expand) {
    // Centres the cut: a page 1000 wide whose turned copy is 1124 wide is taken from column 62.
    const std::int32_t dx = (work->width() - page->width()) / 2, dy = (work->height() - page->height()) / 2;
    work = ImgCopyRect(work.get(), dx, dy, page->width(), page->height());
    if (!work) return false;
  }
  return ReplaceCurrent(std::move(work));
}

bool ImagePages::DeskewByLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const std::optional<int> turn = ImageDeskewRotation(x1, y1, x2, y2);
  if (!turn) return false;
  return Rotate(*turn, false, true);
}

bool ImagePages::Crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool saveUndo) {
  RasterImage* page = CurrentPage();
  if (!page) return false;
  // The corners may come in either order, and the far edges are exclusive: on a page 100 wide, 120
  // to 80 becomes 80 to 100, 20 columns.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, page->width());
  y2 = std::min(y2, page->height());
  if (x2 <= x1 || y2 <= y1) return false;
  // Cutting before SaveUndo means that a failed cut does not cost the existing history.
  RasterImagePtr cut = ImgCopyRect(page, x1, y1, x2 - x1, y2 - y1);
  if (!cut) return false;
  if (saveUndo && !SaveUndo()) return false;
  return ReplaceCurrent(std::move(cut));
}

RasterImagePtr ImagePages::ExchangeCurrent(RasterImagePtr image) {
  // When nothing can be exchanged the caller gets its own image back, so the result is not proof
  // of a swap.
  if (!image || !CurrentPage()) return image;
  std::swap(m_pages[static_cast<std::size_t>(m_current)], image);
  return image;
}

bool ImagePages::ConvertToBilevel(int threshold) {
  RasterImage* page = CurrentPage();
  if (!page || IsBilevel(page)) return false;
  RasterImagePtr bilevel = ImgAllocEmpty();
  // The new page is made before SaveUndo, so a failed conversion leaves the history alone.
  if (!bilevel || ImgThresholdEven(bilevel.get(), page, threshold) != kImgOk) return false;
  if (!SaveUndo()) return false;
  return ReplaceCurrent(std::move(bilevel));
}

}  // namespace qv
