/*
 * Runs the tests under a QApplication, created after its platform is chosen.
 */
#include <gtest/gtest.h>
#include <QApplication>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  qv::test::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
