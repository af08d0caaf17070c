#include "scoredoc/score_frame.h"

#include "platform/ui/doc_template.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

BOOL CScoreFrame::OnCreateClient(CCreateContext* context) {
  if (context == nullptr || !context->m_newView) return TRUE;
  if (!m_splitter.Create(this, kMaxPanes, 1, {kMinPane, kMinPane}, context)) return FALSE;
  if (CView* view = dynamic_cast<CView*>(m_splitter.GetPane(0, 0))) SetActiveView(view, FALSE);
  return TRUE;
}

CDocTemplate* MakeScoreTemplate() {
  return new CMultiDocTemplate(
      kScoreTemplateId, [] { return new CScoreDocument; }, [] { return new CScoreFrame; },
      [] { return new CScoreView; });
}

}  // namespace qv::scoredoc
