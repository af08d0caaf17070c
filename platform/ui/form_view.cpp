/*
 * Fills a scrolling view with a dialog template's controls once the base class has made its
 * widget; an unknown template leaves it empty.
 */
#include "platform/ui/form_view.h"

#include <QWidget>

BOOL CFormView::Create(CWnd* parent, UINT id, CCreateContext* context) {
  if (!CScrollView::Create(parent, id, context)) return FALSE;
  const DlgTemplate* tmpl = FindDialogTemplate(m_templateId);
  if (tmpl == nullptr) return TRUE;
  qv::ui::BuildControls(*this, tmpl->controls, m_controls);
  CRect size(0, 0, tmpl->size.cx, tmpl->size.cy);
  // Converted first, because scroll sizes are in pixels.
  qv::ui::MapDialogUnits(GetCanvas(), &size);
  SetScrollSizes(MM_TEXT, size.Size());
  for (const auto& c : m_controls) c->GetWidget()->show();
  return TRUE;
}
