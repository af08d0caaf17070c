#pragma once

// A new document of a template in its first frame, filled by the caller
// before the frame shows; nothing is left behind when it cannot be made.

class CDocTemplate;
class CDocument;
class CFrameWnd;

namespace qv::pagescan {

struct NewWindow {
  CDocument* doc = nullptr;
  CFrameWnd* frame = nullptr;
};

// Both null when the document or its frame cannot be made.
NewWindow MakeNewWindow(CDocTemplate& docTemplate);
// Takes the frame down, and the document with it.
void DropNewWindow(const NewWindow& window);
// Shows the filled window and makes it active.
void ShowNewWindow(CDocTemplate& docTemplate, const NewWindow& window);

}  // namespace qv::pagescan
