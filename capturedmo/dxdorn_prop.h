#pragma once

// DXDORNDMOProp, the property page of the capture object: the rate as a
// slider with an edit beside it, the wave shape as two radio buttons and the
// output file, read from and applied to the object through ICaptureParams.

#include <atomic>
#include <memory>
#include <string_view>

#include "capturedmo/property_page.h"
#include "platform/core/class_registry.h"

namespace qv::cap {

constexpr unsigned kIddDXDORNDMOProp = 107;
constexpr int kIdcRateEdit = 222;
constexpr int kIdcRateSlider = 223;
constexpr int kIdcTriangle = 206;
constexpr int kIdcSquare = 224;
constexpr int kIdcOutputFile = 225;
constexpr int kRateMin = 1;
constexpr int kRateMax = 1000;

// The rate typed into the edit: its leading integer (0 for none, and for a
// text of 50 characters or more), clamped to 1..1000.
int ReadRateText(std::string_view text);

class CDXDORNPropDlg;

class DXDORNDMOProp final : public IPlugInObject, public IPropertyPage {
 public:
  DXDORNDMOProp();
  ~DXDORNDMOProp();
  DXDORNDMOProp(const DXDORNDMOProp&) = delete;
  DXDORNDMOProp& operator=(const DXDORNDMOProp&) = delete;

  // IPlugInObject
  void* QueryInterface(std::string_view interfaceId) override;
  void Release() override { delete this; }

  // IPropertyPage
  HResult SetPageSite(IPropertyPageSite* site) override;
  HResult Activate(QWidget* parent) override;
  HResult Deactivate() override;
  HResult GetPageInfo(PropPageInfo* info) override;
  // Exactly one object, which must offer ICaptureParams.
  HResult SetObjects(std::uint32_t count, IPlugInObject* const* objects) override;
  HResult Show(bool show) override;
  HResult IsPageDirty() override;
  // Refuses an output file that does not fit the parameter block rather
  // than cutting it to another name.
  HResult Apply() override;
  QWidget* PageWidget() override;

  // Live pages of this library, for its unload check.
  static int LiveObjects();

 private:
  friend class CDXDORNPropDlg;
  void SetDirty();

  ICaptureParams* m_params = nullptr;
  IPropertyPageSite* m_site = nullptr;
  std::unique_ptr<CDXDORNPropDlg> m_dlg;
  bool m_dirty = false;
};

}  // namespace qv::cap
