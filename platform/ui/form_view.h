#pragma once

// A view laid out from a dialog template; its controls' notifications reach
// the view as WM_COMMAND / WM_NOTIFY, and commands route on to its document
// like any view's. GetDlgItem finds the controls.

#include <memory>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/document.h"

class CFormView : public CScrollView {
 public:
  explicit CFormView(UINT templateId) : m_templateId(templateId) {}
  BOOL Create(CWnd* parent, UINT id, CCreateContext* context) override;
  void OnDraw(CDC* /*dc*/) override {}

 private:
  UINT m_templateId;
  std::vector<std::unique_ptr<CWnd>> m_controls;
};
