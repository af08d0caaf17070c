/*
 * Sets up a QPrinter for a printer, or for a PDF when an output file is named, and begins the
 * document on it only if the device is valid.
 */
#include "platform/ui/printer_document.h"

#include <QPrinter>

namespace qv::gdi {

PrinterDocument::PrinterDocument(const std::string& printerName, const std::string& outputFile,
                                 const QPrinter* settings, const PageInches& firstPage)
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  if (!printerName.empty()) m_printer->setPrinterName(QString::fromStdString(printerName));
  if (settings != nullptr) {
    m_printer->setPageLayout(settings->pageLayout());
    m_printer->setCopyCount(settings->copyCount());
    m_printer->setColorMode(settings->colorMode());
  }
  if (!outputFile.empty()) {
    m_printer->setOutputFormat(QPrinter::PdfFormat);
    m_printer->setOutputFileName(QString::fromStdString(outputFile));
  }
  m_printer->setFullPage(true);
  // Must follow the copied layout, which it overrides, and the output format, which it branches
  // on.
  SetPageSize(firstPage);
  if (IsValid()) Begin(m_printer.get());
}

void PrinterDocument::SetPageSize(const PageInches& page) {
  if (!page.IsValid()) return;
  if (m_printer->outputFormat() == QPrinter::PdfFormat) {
    ApplyPageSize(*m_printer, page);
    return;
  }
  // A real printer keeps its paper size; only the orientation follows the page.
  m_printer->setPageOrientation(page.IsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// Finish is called here while m_printer still exists: members are gone before a base class
// destructor runs.
PrinterDocument::~PrinterDocument() { Finish(); }

bool PrinterDocument::IsValid() const { return m_printer->isValid(); }

}  // namespace qv::gdi
