#pragma once

// Property sheets: pages (dialogs from templates) under tabs, with OK and
// Cancel for all of them.

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId) : CDialog(templateId) {}
  // Leaving the page: its data must be valid (FALSE keeps it shown).
  virtual BOOL OnKillActive() { return UpdateData(TRUE); }
  virtual BOOL OnSetActive() { return TRUE; }
  // The sheet closes with OK or Cancel.
  void OnOK() override {}
  void OnCancel() override {}
  void SetModified(BOOL modified = TRUE) { m_modified = modified; }
  BOOL IsModified() const { return m_modified; }

 private:
  friend class CPropertySheet;
  BOOL m_modified = FALSE;
  bool m_made = false;
};

class CPropertySheet : public CDialog {
 public:
  explicit CPropertySheet(const std::string& caption, CWnd* parent = nullptr, UINT startPage = 0);
  void AddPage(CPropertyPage* page);  // not owned
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int index);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void MakePage(int index);
  std::string m_caption;
  std::vector<CPropertyPage*> m_pages;
  UINT m_startPage;
  int m_active = -1;
};
