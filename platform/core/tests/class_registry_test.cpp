/*
 * Exercises the class registry from its file of entries through to live objects made by a plug-in
 * library. The first test covers entries and categories as seen by two registry objects on one
 * file. The second registers the probe library, creates an object and follows its lifetime through
 * a counter the library exports. The last one checks that each failed creation explains itself in
 * the error text.
 */
#include "platform/core/class_registry.h"

#include <gtest/gtest.h>

#include "platform/core/shared_library.h"
#include "tests/support/test_env.h"

namespace qv {
namespace {

constexpr const char* kProbeClass = "{00000000-0000-0000-0000-0000000000A1}";
constexpr const char* kProbeAnswer = "{00000000-0000-0000-0000-0000000000A2}";
constexpr const char* kEffects = "{F3602B3F-0592-48DF-A4CD-674721E7EBEB}";

}  // namespace

// Outside the anonymous namespace: the compiler must not assume it sees every
// class deriving from it.
struct ProbeAnswer {
  virtual int Get() = 0;
  virtual ~ProbeAnswer() = default;
};

namespace {

ClassRegistry FreshRegistry() { return ClassRegistry(test::MakeTempDir("reg") / "classes.ini"); }

TEST(ClassRegistry, RegisterReplacesAndUnregisterKeepsCategories) {
  ClassRegistry reg = FreshRegistry();
  EXPECT_FALSE(reg.Find(kProbeClass));
  ASSERT_TRUE(reg.Register(kProbeClass, {"Old", "/nowhere/libold.so", "OldFactory"}));
  ASSERT_TRUE(reg.Register(kProbeClass, {"New", "/nowhere/libnew.so", "NewFactory"}));
  ASSERT_TRUE(reg.AddToCategory(kEffects, kProbeClass, "Probe DMO"));
  // The repeat must succeed without adding a second listing; the size check below expects one.
  ASSERT_TRUE(reg.AddToCategory(kEffects, kProbeClass, "Probe DMO"));

  // A second registry object on the same file sees one set of entries.
  ClassRegistry again(reg.FilePath());
  std::optional<ClassEntry> e = again.Find(kProbeClass);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "New");
  EXPECT_EQ(e->library, "/nowhere/libnew.so");
  EXPECT_EQ(e->factory, "NewFactory");
  EXPECT_EQ(again.ListCategory(kEffects).size(), 1u);

  ASSERT_TRUE(again.Unregister(kProbeClass));
  // The removal was made through the other object, so this one must not answer from an outdated
  // copy.
  EXPECT_FALSE(reg.Find(kProbeClass));
  // Unregistering a class leaves its category listing, name included, until RemoveFromCategory
  // takes it out.
  auto listed = reg.ListCategory(kEffects);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first, kProbeClass);
  EXPECT_EQ(listed[0].second, "Probe DMO");
  ASSERT_TRUE(reg.RemoveFromCategory(kEffects, kProbeClass));
  EXPECT_TRUE(reg.ListCategory(kEffects).empty());
}

TEST(ClassRegistry, CreatesObjectsThroughTheRegisteredLibrary) {
  ClassRegistry reg = FreshRegistry();
  std::string error;
  ASSERT_TRUE(RegisterPlugInLibrary("qv_plugin_probe", reg, &error)) << error;
  std::optional<ClassEntry> e = reg.Find(kProbeClass);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->library.filename(), "libqv_plugin_probe.so");
  EXPECT_TRUE(e->library.is_absolute());

  SharedLibrary probe;
  // Opening the same file twice in one process gives one mapping, so this handle reads the same
  // counter as the objects made through the registry. It also keeps the function behind live
  // callable after the last object is gone.
  ASSERT_TRUE(probe.Load("qv_plugin_probe"));
  int (*live)() = nullptr;
  ASSERT_TRUE(probe.Bind("QvProbeLiveObjects", live));
  {
    // The inner block ends the object's life before the count is expected to be back at zero.
    PlugInInstance obj = reg.CreateInstance(kProbeClass, &error);
    ASSERT_TRUE(obj) << error;
    EXPECT_EQ(live(), 1);
    ProbeAnswer* answer = obj.Query<ProbeAnswer>(kProbeAnswer);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Get(), 42);
    EXPECT_EQ(obj.Query<ProbeAnswer>("{something else}"), nullptr);
    // Moving hands the object over: the source tests false and the count stays at one, with no
    // second object made.
    PlugInInstance moved = std::move(obj);
    EXPECT_FALSE(obj);
    EXPECT_EQ(live(), 1);
  }
  EXPECT_EQ(live(), 0);

  ASSERT_TRUE(UnregisterPlugInLibrary("qv_plugin_probe", reg, &error)) << error;
  EXPECT_FALSE(reg.CreateInstance(kProbeClass, &error));
  EXPECT_NE(error.find("not registered"), std::string::npos);
}

TEST(ClassRegistry, ReportsEveryWayCreationFails) {
  ClassRegistry reg = FreshRegistry();
  std::string error;
  // A full path to a real library, so the entry point case gets past the path and loading checks
  // and fails at the factory name.
  std::string probePath = (ProgramFolder() / "libqv_plugin_probe.so").string();
  struct Case {
    const char* name;
    ClassEntry entry;
    // Text that must occur somewhere in the error message.
    const char* expect;
  } cases[] = {
      {"missing library", {"x", "/nowhere/libgone.so", "QvProbeCreate"}, "libgone.so"},
      {"relative library path", {"x", "libqv_plugin_probe.so", "QvProbeCreate"}, "absolute"},
      {"missing entry point", {"x", probePath, "NoSuchFactory"}, "NoSuchFactory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Register accepts these unusable entries; the faults surface only in CreateInstance. Each
    // round replaces the entry of the one before.
    ASSERT_TRUE(reg.Register(kProbeClass, c.entry));
    // Otherwise text left from the previous case could satisfy the search.
    error.clear();
    EXPECT_FALSE(reg.CreateInstance(kProbeClass, &error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  // The factory refuses a class it does not serve.
  ASSERT_TRUE(reg.Register("{00000000-0000-0000-0000-0000000000FF}", {"x", probePath, "QvProbeCreate"}));
  EXPECT_FALSE(reg.CreateInstance("{00000000-0000-0000-0000-0000000000FF}", &error));
  EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
  EXPECT_FALSE(RegisterPlugInLibrary("qv_no_such_plugin", reg, &error));
}

}  // namespace
}  // namespace qv
