/*
 * Builds documents with their frames and keeps a list of the open ones. Opening makes and
 * registers the document first, then the frame, then loads or resets the content, and only then
 * runs the initial update. The list does not own its documents: each takes itself off in its
 * destructor.
 */
#include "platform/ui/doc_template.h"

#include <algorithm>

#include "platform/core/resources.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

CDocTemplate::CDocTemplate(UINT resourceId, DocFactory doc, FrameFactory frame, ViewFactory view)
    : m_resourceId(resourceId), m_doc(std::move(doc)), m_frame(std::move(frame)), m_view(std::move(view)) {}

CDocTemplate::~CDocTemplate() {
  // Documents may outlive the template; the cleared pointer stops their destructors calling
  // RemoveDocument on it.
  for (CDocument* d : m_docs) d->m_pDocTemplate = nullptr;
}

BOOL CDocTemplate::GetDocString(std::string& out, DocStringIndex index) const {
  out.clear();
  const std::string all = qv::TryLoadResString(m_resourceId).value_or("");
  std::size_t start = 0;
  // For "Main\nDoc\nNew", index 2 skips two newlines and yields "New"; index 3 finds no third one
  // and returns FALSE.
  for (int i = 0; i < index; ++i) {
    start = all.find('\n', start);
    if (start == std::string::npos) return FALSE;
    ++start;
  }
  const std::size_t end = all.find('\n', start);
  out = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return !out.empty();
}

CDocument* CDocTemplate::CreateNewDocument() {
  CDocument* doc = m_doc ? m_doc() : nullptr;
  if (doc != nullptr) AddDocument(doc);
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* /*other*/) {
  CFrameWnd* frame = m_frame ? m_frame() : nullptr;
  if (frame == nullptr) return nullptr;
  CCreateContext context;
  context.m_pCurrentDoc = doc;
  context.m_newView = m_view;
  context.m_pNewDocTemplate = this;
  // A frame that fails to load has destroyed (and so freed) itself.
  if (!frame->LoadFrame(m_resourceId, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, AfxGetMainWnd(), &context)) return nullptr;
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
  frame->InitialUpdateFrame(doc, makeVisible);
}

CDocument* CDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
  CDocument* doc = CreateNewDocument();
  if (doc == nullptr) return nullptr;
  // Keep the document while its first frame is built: its views come and go.
  const BOOL autoDelete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = FALSE;
  CFrameWnd* frame = CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = autoDelete;
  if (frame == nullptr) {
    // With auto-delete held off, losing its views did not free the document, so it is deleted
    // here.
    delete doc;
    return nullptr;
  }
  if (path == nullptr) {
    std::string name;
    if (!GetDocString(name, fileNewName)) name = "Untitled";
    // The number rises before OnNewDocument runs, so a failed attempt uses one up.
    doc->SetTitle(name + std::to_string(++m_untitled));
    if (!doc->OnNewDocument()) {
      // Auto-delete is back in force: when the frame's last view detaches, the document closes and
      // deletes itself, so a delete here would be a second one.
      frame->DestroyWindow();
      return nullptr;
    }
  } else {
    if (!doc->OnOpenDocument(path)) {
      frame->DestroyWindow();
      return nullptr;
    }
    doc->SetPathName(path);
  }
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

void CDocTemplate::AddDocument(CDocument* doc) {
  doc->m_pDocTemplate = this;
  m_docs.push_back(doc);
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
  auto it = std::find(m_docs.begin(), m_docs.end(), doc);
  if (it != m_docs.end()) m_docs.erase(it);
  doc->m_pDocTemplate = nullptr;
}

BOOL CDocTemplate::SaveAllModified() {
  // Loops over a copy because saving may change the list; the first refusal stops it.
  for (CDocument* d : std::vector<CDocument*>(m_docs))
    if (!d->SaveModified()) return FALSE;
  return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL /*endSession*/) {
  while (!m_docs.empty()) {
    CDocument* d = m_docs.back();
    d->OnCloseDocument();
    // Compares the pointer only, as the document may be gone; without the pop, one that stays
    // alive would loop forever.
    if (!m_docs.empty() && m_docs.back() == d) m_docs.pop_back();  // not auto-deleted
  }
}
