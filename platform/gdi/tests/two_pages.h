#pragma once

// Shared by the tests of paged documents (PDF files and print jobs): the
// music font, two pages drawn on a document and the check of the PDF file.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/painter_dc.h"

namespace qv::gdi {

// Registers the music font file; returns its family.
std::string MusicFamily();
// The UTF-8 text of one Latin-1 code point, as music-font codes are drawn.
std::string Latin1(unsigned code);

// Two pages: text and a filled bar, then the treble clef of the music font.
void DrawTwoPages(PagedDocument& doc);
// Turns the PDF into PNG pages with pdftoppm and checks both carry ink.
void ExpectTwoInkedPages(const std::filesystem::path& dir, const std::string& pdf);
// Width and height of every page of the PDF in points (rounded), as pdfinfo
// reports them; empty when it cannot read the file.
std::vector<std::pair<int, int>> PdfPageSizes(const std::string& pdf);

}  // namespace qv::gdi
