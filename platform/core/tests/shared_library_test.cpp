/*
 * Tests loading a library by its bare name, binding its functions to typed pointers and reporting
 * failures through Error().
 */
#include "platform/core/shared_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SharedLibrary, LoadsFromProgramFolderAndBinds) {
  SharedLibrary lib;
  ASSERT_TRUE(lib.Load("qv_loader_probe")) << lib.Error();
  int (*answer)() = nullptr;
  ASSERT_TRUE(lib.Bind("QvProbeAnswer", answer));
  EXPECT_EQ(answer(), 42);
}

// What such a library needs is then found by libraries it loads in turn.
TEST(SharedLibrary, SharedSymbolsAreSeenByLaterLoads) {
  SharedLibrary lib;
  // Asked for before Load, because the reach of a library's symbols is chosen when it is opened;
  // dlsym with RTLD_DEFAULT can then find the entry without a handle.
  lib.ShareSymbolsGlobally();
  ASSERT_TRUE(lib.Load("qv_loader_probe")) << lib.Error();
  EXPECT_NE(::dlsym(RTLD_DEFAULT, "QvProbeAnswer"), nullptr);
}

TEST(SharedLibrary, MissingLibraryIsReported) {
  SharedLibrary lib;
  EXPECT_FALSE(lib.Load("qv_no_such_library"));
  EXPECT_FALSE(lib.IsLoaded());
  // The bare name gains the prefix lib and the suffix .so.
  EXPECT_NE(lib.Error().find("libqv_no_such_library.so"), std::string::npos);
  EXPECT_EQ(lib.Symbol("Anything"), nullptr);
}

TEST(SharedLibrary, MissingEntryPointIsReported) {
  SharedLibrary lib;
  ASSERT_TRUE(lib.Load("qv_loader_probe"));
  void (*fn)() = nullptr;
  EXPECT_FALSE(lib.Bind("NoSuchEntry", fn));
  // A failed Bind must leave the pointer null.
  EXPECT_EQ(fn, nullptr);
  EXPECT_NE(lib.Error().find("NoSuchEntry"), std::string::npos);
}

}  // namespace
}  // namespace qv
