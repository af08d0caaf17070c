#pragma once

// Engraved test pages read and analysed for the sign recogniser tests.

#include <gtest/gtest.h>

#include <string>

#include "recognition/file_pages.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"

namespace qv::rec {

// Reads the first page of the file and runs page analysis on it.
inline bool AnalyseSignPage(const std::string& file, PageAnalysis& page) {
  RecPageFile f;
  EXPECT_TRUE(RecReadPageFile(file, f)) << file;
  if (f.pages.empty()) return false;
  const RecPackedPage packed = RecCopyPage(f.pages[0]);
  const bool ok = RecAnalysePageLayout(page, packed) != 0;
  EXPECT_TRUE(ok) << file;
  return ok;
}

}  // namespace qv::rec
