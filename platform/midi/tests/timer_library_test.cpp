/*
 * Checks that a failed load, whether the library file or a single entry point is missing, names
 * what was missing and publishes no table.
 */
#include "platform/midi/timer_library.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

TEST(TimerLibrary, MissingLibraryIsReported) {
  std::string error;
  EXPECT_FALSE(PlayLoadTimerLibrary(&error, qv::test::MakeTempDir()));
  EXPECT_NE(error.find("libPulsar3.so"), std::string::npos) << error;
  EXPECT_EQ(PlayTimerLibrary(), nullptr);
}

TEST(TimerLibrary, MissingEntryPointIsReported) {
  std::string error;
  EXPECT_FALSE(PlayLoadTimerLibrary(&error, QV_PARTIAL_TIMER_DIR));
  // Entries bind in list order and the first one missing ends the load, so InitializeDll was found
  // here.
  EXPECT_EQ(error, "The timer library lacks the entry point BeforeFreeDll.");
  EXPECT_EQ(PlayTimerLibrary(), nullptr);
  PlayFreeTimerLibrary();  // nothing loaded: nothing to do
}

}  // namespace
