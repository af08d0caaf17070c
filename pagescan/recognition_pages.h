#pragma once

// The pages a recognition run takes, as the Begin Recognition dialog
// assembles them: every page of an added file is an item of its own, items
// go in sorted by their text and may then be moved; the run gets a part
// entry named after the first item followed by the pages in list order.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "platform/ui/dialog.h"
#include "recognition/file_pages.h"

class CDocTemplate;
class CDocument;
class CListBox;

namespace qv::scoredoc {
class CRecentFileList;
}

namespace qv::pagescan {

struct AfterRecognition;

enum : UINT {
  kDlgBeginRecognition = 11007,
  kCmdBeginRecognition = 32864,
};

// Control ids of the Begin Recognition dialog.
enum : int {
  kIdRecAdd = 1024,
  kIdRecRemove = 1025,
  kIdRecUp = 1026,
  kIdRecDown = 1027,
  kIdRecSaveAs = 1028,
  kIdRecPreview = 1088,
  kIdRecList = 1120,
  kIdRecTabs = 1167,
};

// The tabs of the Begin Recognition dialog's left area.
enum : int { kRecTabPreview = 0, kRecTabOptions = 1 };

enum : unsigned {
  kMsgColourImage = 63041,
  kMsgListedPageUnreadable = 63414,
  kMsgRunPagesLeftOut = 63415,
};

// One entry of a run: a page of a file, or (part) the part's name.
struct RecPage {
  std::string fileName;
  int pageNumber = 0;  // from 1; 0 for a part entry
  bool part = false;
  friend bool operator==(const RecPage&, const RecPage&) = default;
};

// The item text of page p of a file of n pages: the file-name part, with
// " p" and the number right-aligned in two places when n > 1.
std::string PageItemText(const std::string& path, int page, int pages);

// The part name an item text gives: the text cut before its last ".".
std::string PartNameOf(const std::string& itemText);

struct RecButtonStates {
  bool remove = false, up = false, down = false, saveAs = false, begin = false;
  friend bool operator==(const RecButtonStates&, const RecButtonStates&) = default;
};

class RecPageItems {
 public:
  struct Item {
    std::string text;
    RecPage page;
  };

  // Adds pages 1..n of path, each at its sorted place by text.
  void AddPages(const std::string& path, int pages);
  // The file's pages; 0 with *status the reader's error when it cannot be
  // read (nothing added then).
  int AddFile(const std::filesystem::path& path, int* status);

  // Removes the selected items; returns the index to select after, -1 when
  // the list is empty.
  int Remove(std::vector<int> selected);
  // Each selected item changes place with its neighbour, taken from the top
  // (Up) or the bottom (Down); a move off the list stops there. selected
  // becomes the moved items' new indexes.
  void MoveUp(std::vector<int>& selected);
  void MoveDown(std::vector<int>& selected);

  RecButtonStates States(const std::vector<int>& selected) const;

  // The run: the part entry, then every page in list order. Empty when
  // there are no pages.
  std::vector<RecPage> RunList(const std::string& partName) const;

  const std::vector<Item>& Items() const { return m_items; }
  void Clear() { m_items.clear(); }

 private:
  std::vector<Item> m_items;
};

// Every page of the run in order, each one-bit (or as its file holds it,
// when bilevel is false); pages that cannot be read are counted in *missing
// and left out. Null when none is left. *origins receives the file and
// number of each page loaded.
RasterImageListPtr LoadRunPages(const std::vector<RecPage>& run, int* missing = nullptr,
                                std::vector<rec::RecPageOrigin>* origins = nullptr, bool bilevel = true);

// Writes the listed pages into one multi-page G4 (or uncompressed) TIFF at
// target, grey and colour pages as they are unless G4 needs them one-bit; 0 or the writer's error, with *reason saying
// why. A target that is itself listed is read before it is replaced; a listed page that cannot be read leaves the
// target untouched. A failed write leaves the target as it was.
int SaveListedPages(const RecPageItems& items, const std::filesystem::path& target, int format,
                    std::string* reason = nullptr);

class CBeginRecognitionDlg : public CDialog {
 public:
  explicit CBeginRecognitionDlg(CWnd* parent = nullptr);

  // After IDOK: the part entry and the pages.
  std::vector<RecPage> run;
  std::string initialFolder;
  // The item chosen when the dialog opens; -1 for none.
  int initialSelection = -1;
  // The settings block the options and Auto Preview are read from and saved
  // into on either exit (the documents' options unless changed); empty
  // leaves them alone.
  std::span<std::uint8_t> settings;
  // The Part Name dialog before the run; the Add dialog's file type
  // (its filter number, from 1, plus 1; 0 for none yet), updated when files are added.
  bool askPartName = false;
  int addFilterIndex = 0;
  // Files added through the Add dialog and a list saved as one file are
  // entered here; null enters them nowhere.
  scoredoc::CRecentFileList* recentFiles = nullptr;

  RecPageItems& Items() { return m_items; }
  // Adds a file's pages to the list; a file that cannot be read is told.
  int AddImageFile(const std::string& path);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDropFiles(const std::vector<std::string>& paths) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowTab(int tab);

  void OnAddFiles();
  void OnRemove();
  void OnMove(bool up);
  void OnSaveAs();
  void OnSelChange();

 private:
  std::vector<int> Selected() const;
  void Refill(const std::vector<int>& selected);
  void UpdateButtons();
  void ShowPage(const RecPage* page);
  void SaveOptions();
  RecPageItems m_items;
  int m_tab = kRecTabOptions;
};

// The widest item text of the list becomes its horizontal extent.
void FitListExtent(CListBox& list);

void BeginRecognitionRegisterTemplate();

// File > Begin Recognition: the dialog, then the pages recognised into a
// new score window; listed pages that can no longer be read are left out
// and the user told. Null when cancelled or nothing came of it.
CDocument* BeginRecognition(CDocTemplate& scoreTemplate, CWnd* parent = nullptr, AfterRecognition* after = nullptr);

}  // namespace qv::pagescan
