/*
 * Shows a dialog whose pages are built lazily under tabs. OnInitDialog gives each page an empty
 * holder widget, and MakePage fills a holder when its page is first activated, so a page that was
 * never shown gets neither OnOK nor OnCancel. Tab clicks and program calls both pass through
 * SetActivePage, which asks the old page before leaving it. Pages have to be added before the
 * sheet is initialised, because tabs are made only there, and must stay alive while the sheet uses
 * them.
 */
#include "platform/ui/property_sheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr UINT kSheetTemplate = 0xFFFF0001;  // no controls: the tabs are made here
}

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent, UINT startPage)
    : CDialog(kSheetTemplate, parent), m_caption(caption), m_startPage(startPage) {}

void CPropertySheet::AddPage(CPropertyPage* page) { m_pages.push_back(page); }

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_active); }
int CPropertySheet::GetActiveIndex() const { return m_active; }

void CPropertySheet::MakePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (page == nullptr || page->m_made) return;
  auto* tabs = GetWidget()->findChild<QTabWidget*>();
  QWidget* holder = tabs->widget(index);
  page->Build(holder);
  page->GetWidget()->show();
  // Set before WM_INITDIALOG goes out, so a handler that leads back here does not build the page
  // twice.
  page->m_made = true;
  page->SendMessage(WM_INITDIALOG, 0, 0);
  // A page places itself as a window would; inside its tab it sits at the corner.
  page->GetWidget()->move(0, 0);
  holder->setMinimumSize(page->GetWidget()->size());
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (GetPage(index) == nullptr) return FALSE;
  // At first m_active is -1, so there is no old page to ask.
  if (CPropertyPage* old = GetActivePage(); old != nullptr && old->m_made && index != m_active && !old->OnKillActive())
    return FALSE;
  MakePage(index);
  m_active = index;
  auto* tabs = GetWidget()->findChild<QTabWidget*>();
  {
    // Without the block, currentChanged would call SetActivePage a second time for the same
    // switch.
    const QSignalBlocker block(tabs);
    tabs->setCurrentIndex(index);
  }
  GetPage(index)->OnSetActive();
  return TRUE;
}

BOOL CPropertySheet::OnInitDialog() {
  QWidget* dlg = GetWidget();
  dlg->setWindowTitle(QString::fromStdString(m_caption));
  auto* layout = new QVBoxLayout(dlg);
  auto* tabs = new QTabWidget(dlg);
  layout->addWidget(tabs);
  for (CPropertyPage* page : m_pages) {
    const DlgTemplate* tmpl = FindDialogTemplate(page->m_templateId);
    tabs->addTab(new QWidget(tabs), QString::fromStdString(tmpl != nullptr ? tmpl->caption : std::string()));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, Context(), [this] { SendMessage(WM_COMMAND, IDOK); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, Context(), [this] { SendMessage(WM_COMMAND, IDCANCEL); });
  // Connected after the tabs are added, since adding the first one already changes the current
  // tab. On a click the tab has switched before this runs, so a refusal has to switch it back.
  QObject::connect(tabs, &QTabWidget::currentChanged, Context(), [this, tabs](int index) {
    if (!SetActivePage(index)) {
      const QSignalBlocker block(tabs);
      tabs->setCurrentIndex(m_active);  // the page refused to be left
    }
  });
  // With 3 pages a start page of 7 becomes index 2; with none, index 0 is refused by
  // SetActivePage.
  SetActivePage(static_cast<int>(std::min<std::size_t>(m_startPage, m_pages.empty() ? 0 : m_pages.size() - 1)));
  dlg->adjustSize();
  return TRUE;
}

void CPropertySheet::OnOK() {
  CPropertyPage* active = GetActivePage();
  // Only the shown page is asked here; the other built pages were asked when they were left.
  if (active != nullptr && !active->OnKillActive()) return;
  for (CPropertyPage* page : m_pages)
    if (page->m_made) page->OnOK();
  EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
  for (CPropertyPage* page : m_pages)
    if (page->m_made) page->OnCancel();
  EndDialog(IDCANCEL);
}
