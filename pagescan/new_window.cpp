#include "pagescan/new_window.h"

#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"

namespace qv::pagescan {

NewWindow MakeNewWindow(CDocTemplate& docTemplate) {
  CDocument* doc = docTemplate.CreateNewDocument();
  if (!doc) return {};
  // Keep the document while its first frame is built: its views come and go.
  const BOOL autoDelete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = FALSE;
  CFrameWnd* frame = docTemplate.CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = autoDelete;
  if (!frame) {
    delete doc;
    return {};
  }
  return {doc, frame};
}

void DropNewWindow(const NewWindow& window) {
  if (window.frame) window.frame->DestroyWindow();
}

void ShowNewWindow(CDocTemplate& docTemplate, const NewWindow& window) {
  docTemplate.InitialUpdateFrame(window.frame, window.doc, TRUE);
}

}  // namespace qv::pagescan
