#pragma once

// Shared by the tests of paged documents (PDF files and print jobs): the
// music font, two pages drawn on a document and the check of the PDF file.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/painter_dc.h"

class QPdfWriter;

namespace qv::gdi {

// A PDF file written without a display, for checking pages headless; `dpi` is the resolution the drawing
// code sees. Its pages are A4 unless a size is given.
class PdfDocument : public PagedDocument {
 public:
  explicit PdfDocument(const std::string& path, int dpi = 300, const PageInches& page = {});
  ~PdfDocument() override;

 private:
  std::unique_ptr<QPdfWriter> m_writer;
};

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
