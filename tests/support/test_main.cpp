/*
 * Runs the tests under a QCoreApplication, created after the environment is prepared.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  qv::test::PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
