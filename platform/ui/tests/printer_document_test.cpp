/*
 * Prints two pages through a PrinterDocument given an empty printer name and an output path, then
 * checks the PDF once the document has been destroyed.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/gdi/tests/two_pages.h"
#include "platform/ui/printer_document.h"
#include "tests/support/test_env.h"

namespace qv::gdi {
namespace {

TEST(Printer, PrintsToAFileWithoutAPrinter) {
  auto dir = qv::test::MakeTempDir("print");
  std::string pdf = (dir / "printed.pdf").string();
  {
    PrinterDocument doc("", pdf);
    ASSERT_TRUE(doc.IsValid());
    DrawTwoPages(doc);
    ASSERT_TRUE(doc.Finish());
  }
  ExpectTwoInkedPages(dir, pdf);
}

}  // namespace
}  // namespace qv::gdi
