#pragma once

// The scanned image file and image number that each page of a score keeps:
// finding the file again after the score and its images moved (the stored
// path, then the file's name in the document's folder, then beside the
// document), repairing the stored path when found elsewhere, and listing
// every page's association.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scoredoc/page_image_files.h"

namespace qv::scoredoc {
class CScoreDocument;
}

namespace qv::pagescan {

// Bytes of a page's stored image path, with its terminator.
inline constexpr std::size_t kImagePathBytes = 256;

struct ImageAssociation {
  std::string path;
  std::uint16_t imageNumber = 0;
  std::uint16_t filePageCount = 0;  // 0 when the file is not found or the path is empty
  std::uint16_t section = 0;
  std::uint16_t page = 0;
};

// The search for a moved image file, shared with the score view.
using scoredoc::ImageFileName;
using scoredoc::SearchImageFile;

// The page open in cursor `cursor` of the document's store: 1 when its image
// file is found; the stored path is rewritten (and the document marked
// modified) when the file was found elsewhere.
int LocatePageImage(scoredoc::CScoreDocument& doc, int cursor);

// Every page with a stored path is looked for (and repaired); false when any
// is missing.
bool CheckImageAssociations(scoredoc::CScoreDocument& doc);

// One entry per page, sections and pages in order; the number of sections.
int ListImageAssociations(scoredoc::CScoreDocument& doc, std::vector<ImageAssociation>* list);

// Writes a path (cut to 255 bytes) and an image number into the page open in
// the cursor; false when no page is open.
bool StorePageImage(scoredoc::CScoreDocument& doc, int cursor, std::string_view path, int imageNumber);

}  // namespace qv::pagescan
