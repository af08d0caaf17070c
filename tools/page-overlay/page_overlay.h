#pragma once

// What page analysis found, drawn in colour over the page: staff lines,
// stave ends, barlines (thick ones and repeat dots marked), system joins,
// braces and brackets. Shared by the tools that show a page's analysis.

#include <QImage>
#include <filesystem>
#include <string>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// The page in black and white with the analysis drawn over it.
QImage RecOverlayImage(const RecPageView& view, const PageAnalysis& page);
// OUT.png for the first page, OUT-2.png and so on for the next.
std::string RecOverlayName(const std::string& base, int index);
// Why the pages of an image file cannot be analysed (the file cannot be
// read, or which page is refused and why), for a tool's message once
// RecReadPageFile has failed.
std::string RecPageFileFailure(const std::filesystem::path& path);
// Saved as PNG through a temporary file; false with the reason in error.
bool RecSaveOverlay(const QImage& image, const std::string& file, std::string& error);

}  // namespace qv::rec
