#pragma once

// The scanned image file and image number that each page of a score keeps:
// finding the file again after the score and its images moved (the stored
// path, then the file's name in the document's folder, then beside the
// document), repairing the stored path when found elsewhere, and listing
// every page's association.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
class CDibImage;
}

namespace qv::scoredoc {

class CScoreDocument;

// Told on opening a score whose page images are not all found.
inline constexpr std::uint32_t kMsgInvalidImageAssociations = 77;

// Bytes of a page's stored image path, with its terminator.
inline constexpr std::size_t kImagePathBytes = 256;

struct ImageAssociation {
  std::string path;
  std::uint16_t imageNumber = 0;
  std::uint16_t filePageCount = 0;  // 0 when the file is not found or the path is empty
  std::uint16_t section = 0;
  std::uint16_t page = 0;
};

// The part of a stored path after its last folder separator ("\" or "/").
std::string ImageFileName(std::string_view path);

// The fixed search for a stored path; nothing when none of the places has it.
std::optional<std::string> SearchImageFile(std::string_view stored, const std::filesystem::path& documentFolder,
                                           const std::filesystem::path& documentPath);

// The page open in cursor `cursor` of the document's store: 1 when its image
// file is found; the stored path is rewritten (and the document marked
// modified) when the file was found elsewhere.
int LocatePageImage(CScoreDocument& doc, int cursor);

// Every page with a stored path is looked for (and repaired); false when any
// is missing.
bool CheckImageAssociations(CScoreDocument& doc);

// One entry per page, sections and pages in order; the number of sections.
int ListImageAssociations(CScoreDocument& doc, std::vector<ImageAssociation>* list);

// Whether any page keeps the image file it was recognised from.
bool HoldsScannedPages(CScoreDocument& doc);

// Writes a path (cut to 255 bytes) and an image number into the page open in
// the cursor; false when no page is open.
bool StorePageImage(CScoreDocument& doc, int cursor, std::string_view path, int imageNumber);

// The threshold that turns a grey or colour page image into black and white.
inline constexpr int kDefaultPageImageThreshold = 128;

// The scanned image of the page open in `cursor`, as the image pane shows
// it: the image (made black and white at `threshold` when it has more than
// one bit a pixel) centred on a white canvas as large as the page's image
// area, or as the image when that is larger. False when the page has no
// image area or its file is not found or cannot be read.
bool ComposePageImage(CScoreDocument& doc, int cursor, CDibImage& target, int threshold = kDefaultPageImageThreshold);

}  // namespace qv::scoredoc
