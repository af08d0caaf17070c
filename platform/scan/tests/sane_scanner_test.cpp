// Runs against SANE's test device. SANE_CONFIG_DIR is pointed at
// tests/sane, whose dll.conf enables that backend only,
// so nothing probes the network. The device draws a solid black page.
#include "platform/scan/sane_scanner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/scan/tests/sane_test_backend.h"

// SANE's test backend's own leak (see sane_test_backend.h) is left out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test\n"; }

namespace qv::scan {
namespace {

class SaneTestDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SANE_CONFIG_DIR", QV_SANE_CONFIG_DIR, 1);
    test::KeepSaneTestBackendLoaded();
    // The module is built with the tests: only SANE itself may be missing.
    ASSERT_TRUE(ScannerModuleLoads());
    if (!test::SaneInitialises()) GTEST_SKIP() << "libsane does not initialise";
  }
};

TEST_F(SaneTestDevice, ListsTheTestDevicesOnly) {
  std::string error;
  const auto devices = ListDevices(&error);
  ASSERT_EQ(devices.size(), 2u) << error;
  for (const Device& d : devices) EXPECT_EQ(d.name.rfind("test:", 0), 0u) << d.name;
}

TEST_F(SaneTestDevice, ScansGreyAndBlackAndWhitePages) {
  struct Case {
    bool grey;
    int bits;
    std::uint8_t ink;  // the first byte of a solid black line
  } cases[] = {{true, 8, 0x00}, {false, 1, 0xFF}};
  for (const Case& c : cases) {
    Request request;
    request.device = "test:0";
    request.grey = c.grey;
    request.resolution = 100;
    const Result result = Acquire(request);
    ASSERT_EQ(result.status, kScanOk) << result.error;
    ASSERT_EQ(result.pages.size(), 1u);
    const Page& page = result.pages[0];
    EXPECT_EQ(page.bitsPerPixel, c.bits);
    EXPECT_EQ(page.xDpi, 100);
    // The configured bed is 80 x 100 mm.
    EXPECT_NEAR(page.width, 80 / 25.4 * 100, 2);
    EXPECT_NEAR(page.height, 100 / 25.4 * 100, 2);
    ASSERT_EQ(page.bits.size(), static_cast<std::size_t>(page.stride()) * page.height);
    EXPECT_EQ(page.bits[0], c.ink);
  }
}

TEST_F(SaneTestDevice, ResolutionIsFittedAndTheFrameCut) {
  Request request;
  request.device = "test:0";
  request.grey = true;
  request.resolution = 5000;  // the device stops at 1200
  request.frame = Frame{0.5, 0.5, 1.0, 1.25};
  const Result result = Acquire(request);
  ASSERT_EQ(result.status, kScanOk) << result.error;
  const Page& page = result.pages.at(0);
  EXPECT_EQ(page.xDpi, 1200);
  EXPECT_NEAR(page.width, 600, 2);
  EXPECT_NEAR(page.height, 900, 2);
}

TEST_F(SaneTestDevice, CancelGivesNoImage) {
  std::atomic<bool> cancel{true};
  Request request;
  request.device = "test:0";
  const Result result = Acquire(request, &cancel);
  EXPECT_EQ(result.status, kScanNoImage);
  EXPECT_TRUE(result.pages.empty());
}

TEST_F(SaneTestDevice, AnUnknownDeviceIsAnError) {
  Request request;
  request.device = "test:99";
  const Result result = Acquire(request);
  EXPECT_EQ(result.status, kScanFailed);
  EXPECT_NE(result.error.find("open"), std::string::npos);
}

}  // namespace
}  // namespace qv::scan
