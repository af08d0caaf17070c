/*
 * Registers the DXDORNDMO plug-in library in a temporary registry, creates its objects and checks
 * that registry entries, interfaces and the library's unload answer agree. The steps depend on
 * their order: registration feeds the lookups, the objects live in an inner block so that their
 * release can be observed, and unregistering comes last. A failed ASSERT ends the test at once,
 * because later lines use its result.
 */
#include <gtest/gtest.h>

#include "capturedmo/capture_params.h"
#include "capturedmo/media_object.h"
#include "capturedmo/property_page.h"
#include "platform/core/class_registry.h"
#include "platform/core/shared_library.h"
#include "tests/support/test_env.h"

namespace qv::cap {
namespace {

TEST(DXDORNDMO, RegistersAndServesTheCaptureObject) {
  ClassRegistry reg(qv::test::MakeTempDir() / "classes.ini");
  std::string error;
  ASSERT_TRUE(RegisterPlugInLibrary("DXDORNDMO", reg, &error)) << error;
  // Registering twice must succeed without adding a second entry; the category size of 1 checked
  // below would catch a duplicate.
  ASSERT_TRUE(RegisterPlugInLibrary("DXDORNDMO", reg, &error)) << error;
  auto entry = reg.Find(kClassIdCDXDORN);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "CDXDORN Class");
  EXPECT_EQ(entry->library.filename(), "libDXDORNDMO.so");
  auto page = reg.Find(kClassIdPropertyPage);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->name, "DXDORNDMOProp Class");
  EXPECT_EQ(page->library, entry->library);
  auto current = reg.FindProgId("DXDORNDMO.DXDORNDMOProp");
  ASSERT_TRUE(current);
  EXPECT_EQ(current->classId, kClassIdPropertyPage);
  EXPECT_EQ(current->curVer, "DXDORNDMO.DXDORNDMOProp.1");
  auto versioned = reg.FindProgId("DXDORNDMO.DXDORNDMOProp.1");
  ASSERT_TRUE(versioned);
  EXPECT_EQ(versioned->name, "DXDORNDMOProp Class");
  EXPECT_EQ(versioned->classId, kClassIdPropertyPage);
  auto effects = reg.ListCategory(kCategoryAudioEffect);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].second, "DXDORN DMO");

  SharedLibrary lib;
  ASSERT_TRUE(lib.Load("DXDORNDMO"));
  int (*canUnload)() = nullptr;
  ASSERT_TRUE(lib.Bind("DllCanUnloadNow", canUnload));
  {
    PlugInInstance obj = reg.CreateInstance(kClassIdCDXDORN, &error);
    ASSERT_TRUE(obj) << error;
    // The library answers 1 while one of its objects is alive and 0 once it may be unloaded.
    EXPECT_EQ(canUnload(), 1);
    auto* params = obj.Query<ICaptureParams>(kIidICaptureParams);
    ASSERT_NE(params, nullptr);
    CaptureParams p;
    ASSERT_EQ(params->GetParams(&p), kOk);
    EXPECT_EQ(p.rate, 20);

    // The object names its page, which the registry makes from the same library.
    auto* pages = obj.Query<ISpecifyPropertyPages>(kIidISpecifyPropertyPages);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->GetPages(), std::vector<std::string>{kClassIdPropertyPage});
    PlugInInstance pageObj = reg.CreateInstance(kClassIdPropertyPage, &error);
    ASSERT_TRUE(pageObj) << error;
    auto* pageIf = pageObj.Query<IPropertyPage>(kIidIPropertyPage);
    ASSERT_NE(pageIf, nullptr);
    ASSERT_EQ(pageIf->IsPageDirty(), kFalse);

    // A clone keeps the library loaded after the object it came from is gone.
    auto* inPlace = obj.Query<IMediaObjectInPlace>(kIidIMediaObjectInPlace);
    ASSERT_NE(inPlace, nullptr);
    IPlugInObject* made = nullptr;
    ASSERT_EQ(inPlace->Clone(&made), kOk);
    // Clone hands back a raw pointer, so Adopt wraps it in an owner while obj still holds its
    // object.
    PlugInInstance clone = obj.Adopt(made);
    obj.Reset();
    EXPECT_EQ(canUnload(), 1);
    ASSERT_NE(clone.Query<ICaptureParams>(kIidICaptureParams), nullptr);
  }
  // Leaving the block destroyed the clone and the page object, so the answer drops to 0. The bound
  // function stays callable because lib still holds the library.
  EXPECT_EQ(canUnload(), 0);
  // Only its own class ids are served.
  void* (*factory)(const char*) = nullptr;
  ASSERT_TRUE(lib.Bind("DllGetClassObject", factory));
  EXPECT_EQ(factory(kIidICaptureParams), nullptr);

  ASSERT_TRUE(UnregisterPlugInLibrary("DXDORNDMO", reg, &error)) << error;
  EXPECT_FALSE(reg.Find(kClassIdCDXDORN));
  EXPECT_FALSE(reg.Find(kClassIdPropertyPage));
  EXPECT_FALSE(reg.FindProgId("DXDORNDMO.DXDORNDMOProp"));
  EXPECT_FALSE(reg.FindProgId("DXDORNDMO.DXDORNDMOProp.1"));
  // The category entry is expected to stay after unregistering, unlike the class and ProgID
  // entries above.
  EXPECT_EQ(reg.ListCategory(kCategoryAudioEffect).size(), 1u);
}

}  // namespace
}  // namespace qv::cap
