#pragma once

// The score window: a child frame whose client is a splitter of one pane,
// the score view (a second pane shows the scanned page image when the score
// has one).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/splitter.h"
#include "score/objects/autosave.h"

class CDocTemplate;

namespace qv::scoredoc {

// The template's resource id: the window's menu and document strings.
inline constexpr UINT kScoreTemplateId = 129;

// The height of the upper of two equal rows in a client area of `height`
// with a horizontal scroll bar of `scrollBar`.
int EqualRowHeight(int height, int scrollBar);

class CScoreFrame : public CMDIChildWnd {
 public:
  // The first score window opens maximized when the view settings ask for it.
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  BOOL OnCreateClient(CCreateContext* context) override;
  CSplitterWnd& Splitter() { return m_splitter; }
  // Shows the page's scanned image above the notation when the page has an
  // image file that can be found and the score is not playing; false when
  // the window stays as it is.
  bool RequestImagePane(int height);
  // Takes the image pane down while the music plays, so that the notation
  // has the whole window; false when the window shows no image pane. The
  // pane is destroyed once the command that asked has returned.
  bool RemoveImagePane();
  // After playback: the image pane again, the rows shared evenly.
  bool RestoreImagePane();

 protected:
  // Checks the document's autosave rule.
  void OnTimer(std::uintptr_t id) override;
  // Keeps the image pane and the notation equally high.
  void OnSize(UINT type, int cx, int cy) override;

 private:
  // Gives the two rows the same height (the client height when none given).
  void EvenRows(std::optional<int> height = std::nullopt);

  static constexpr int kMaxPanes = 2;
  static constexpr int kMinPane = 20;
  CSplitterWnd m_splitter;
};

// What the program's settings give each new score document.
struct ScoreDocumentSettings {
  std::function<AutoSaveRule()> autoSaveRule;
  // The autosave file's base name; none or empty: the private temporary folder's.
  std::function<std::filesystem::path()> autoSaveBase;
  // Print in Black, kept with the program's view settings.
  std::function<bool()> printInBlack;
  std::function<void(bool)> setPrintInBlack;
  // The question before the other scores close (message id, argument).
  std::function<bool(unsigned, const std::string&)> closeQuestion;
  // Told the document's path name after each autosave written.
  std::function<void(const std::string&)> autoSaved;
};

// The score template: ".enf" files open as a score document in a score
// frame with a score view.
CDocTemplate* MakeScoreTemplate(ScoreDocumentSettings settings = {});

}  // namespace qv::scoredoc
