#pragma once

// The print job: the one paged document that needs the printing module, so
// that drawing itself needs only the GUI module.

#include <memory>
#include <string>

#include "platform/gdi/painter_dc.h"

class QPrinter;

namespace qv::gdi {

// A print job on a named printer, or into a PDF file when `outputFile` is
// given (which needs no printer and no display). Paper, orientation, copies
// and colour mode come from `settings` when given (the printer as print
// setup left it). A page size given for the first page, or set for later
// ones, is taken whole by a PDF file; a printer keeps its paper and takes
// only the orientation.
class PrinterDocument : public PagedDocument {
 public:
  PrinterDocument(const std::string& printerName, const std::string& outputFile = {},
                  const QPrinter* settings = nullptr, const PageInches& firstPage = {});
  ~PrinterDocument() override;
  bool IsValid() const;
  void SetPageSize(const PageInches& page) override;

 private:
  std::unique_ptr<QPrinter> m_printer;
};

}  // namespace qv::gdi
