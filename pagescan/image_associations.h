#pragma once

// The page image associations of a score, as the scanned-pages windows use
// them; they belong to the score document.

#include "scoredoc/page_image_files.h"

namespace qv::pagescan {

using scoredoc::CheckImageAssociations;
using scoredoc::ImageAssociation;
using scoredoc::ImageFileName;
using scoredoc::kImagePathBytes;
using scoredoc::ListImageAssociations;
using scoredoc::LocatePageImage;
using scoredoc::SearchImageFile;
using scoredoc::StorePageImage;

}  // namespace qv::pagescan
