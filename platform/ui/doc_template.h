#pragma once

// Document templates: they make a document, its frame and its view in that
// order. Factories stand in for runtime classes. The application gives each
// template a kind bit in the order of registration.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"
#include "platform/ui/document.h"

class CFrameWnd;

class CDocTemplate : public CCmdTarget {
 public:
  using DocFactory = std::function<CDocument*()>;
  using FrameFactory = std::function<CFrameWnd*()>;
  using ViewFactory = std::function<CView*()>;

  // The resource id names the frame's menu and the document strings
  // (window title\ndoc name\nnew name\nfilter name\nfilter extension\n...).
  CDocTemplate(UINT resourceId, DocFactory doc, FrameFactory frame, ViewFactory view);
  ~CDocTemplate() override;

  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  BOOL GetDocString(std::string& out, DocStringIndex index) const;
  UINT GetResourceId() const { return m_resourceId; }
  UINT m_kindBit = 0;

  // A null path makes a new, empty document.
  virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE);
  CDocument* CreateNewDocument();
  CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
  void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);

  void AddDocument(CDocument* doc);
  void RemoveDocument(CDocument* doc);
  const std::vector<CDocument*>& Documents() const { return m_docs; }
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL endSession);

 private:
  UINT m_resourceId;
  DocFactory m_doc;
  FrameFactory m_frame;
  ViewFactory m_view;
  std::vector<CDocument*> m_docs;
  int m_untitled = 0;
};

class CMultiDocTemplate : public CDocTemplate {
 public:
  using CDocTemplate::CDocTemplate;
};
