#include "platform/ui/printer_document.h"

#include <QPrinter>

namespace qv::gdi {

PrinterDocument::PrinterDocument(const std::string& printerName, const std::string& outputFile,
                                 const QPrinter* settings)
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
  if (IsValid()) Begin(m_printer.get());
}

PrinterDocument::~PrinterDocument() { Finish(); }

bool PrinterDocument::IsValid() const { return m_printer->isValid(); }

}  // namespace qv::gdi
