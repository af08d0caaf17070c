#pragma once

// The contract between a property page served by a plug-in library and the
// host frame that shows it: the host makes the page through the class
// registry, hands it the objects to edit, places it in a widget of its own
// and applies it. Header only, so that hosts link none of the library.

#include <cstdint>
#include <string>

#include "capturedmo/capture_params.h"
#include "platform/core/class_registry.h"

class QWidget;

namespace qv::cap {

constexpr const char* kIidIPropertyPage = "qv.IPropertyPage";
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);

// Flags of IPropertyPageSite::OnStatusChange.
constexpr std::uint32_t kPageStatusDirty = 1;
constexpr std::uint32_t kPageStatusValidate = 2;

struct PropPageInfo {
  std::string title;
  int width = 0;  // pixels
  int height = 0;
  std::string docString;
  std::string helpFile;  // empty: no help
};

class IPropertyPageSite {
 public:
  virtual void OnStatusChange(std::uint32_t flags) = 0;

 protected:
  ~IPropertyPageSite() = default;
};

class IPropertyPage {
 public:
  virtual HResult SetPageSite(IPropertyPageSite* site) = 0;
  // Makes the page's controls inside `parent` and fills them from the object.
  virtual HResult Activate(QWidget* parent) = 0;
  virtual HResult Deactivate() = 0;
  virtual HResult GetPageInfo(PropPageInfo* info) = 0;
  // The objects to edit. The page keeps no ownership: the host keeps them
  // alive until it sets other objects or releases the page.
  virtual HResult SetObjects(std::uint32_t count, IPlugInObject* const* objects) = 0;
  virtual HResult Show(bool show) = 0;
  // kOk when changed since activation or the last Apply, else kFalse.
  virtual HResult IsPageDirty() = 0;
  virtual HResult Apply() = 0;
  // The page's widget while active, else nullptr.
  virtual QWidget* PageWidget() = 0;

 protected:
  ~IPropertyPage() = default;
};

}  // namespace qv::cap
