#pragma once

// View > Associate Image Files: the score's pages on the left, the pages of
// image files the user loads on the right; Associate gives the selected
// score page the selected image page, and OK writes every assignment into
// the score.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imagedoc/preview_control.h"
#include "platform/ui/dialog.h"

namespace qv::scoredoc {
class CScoreDocument;
class CScoreView;
}  // namespace qv::scoredoc

namespace qv::pagescan {

enum : UINT {
  kDlgAssociateImages = 207,
  kCmdAssociateImageFiles = 32814,
};

enum : int {
  kIdAssocLoadImage = 1024,
  kIdAssocAssociate = 1025,
  kIdAssocPreviewCheck = 1040,
  kIdAssocPreview = 1119,
  kIdAssocImageList = 1120,
  kIdAssocPageList = 1121,
  kIdAssocArrow = 1990,  // under the other controls: the arrow to Associate
};

enum : unsigned {
  kMsgAddFilesToAssociate = 25,
  kMsgColumnEnf = 66,
  kMsgColumnAssociatedImage = 68,
  kMsgPartPage = 24731,
  kMsgPage = 24732,
  kDataAssociateFilter = 67,
};

// The score document block's byte and bit that keep the Preview choice.
inline constexpr std::size_t kAssocPreviewByte = 42;
inline constexpr std::uint8_t kAssocPreviewBit = 0x01;

struct AssocPageEntry {
  std::string path;            // empty when none
  std::int16_t imagePage = 0;  // from 1
  std::int16_t pageCount = 0;  // 0 when the score page has no valid image
  std::int16_t part = 0;       // from 0
  std::int16_t page = 0;       // from 0
};

// Column 1 of a page row and the string of an image page.
std::string AssocImageText(const AssocPageEntry& entry);
// The text of a score page's row.
std::string AssocRowText(int partCount, int part, int page);

// Draws the arrow that ties the lists to the Associate button, in the
// dialog's client area beneath the controls.
class CAssocArrow : public CWnd {
 public:
  void OnPaint() override;
  CWnd* m_button = nullptr;
};

class CAssociateImagesDlg : public CDialog {
 public:
  explicit CAssociateImagesDlg(CWnd* parent = nullptr);
  ~CAssociateImagesDlg() override;

  AssocPageEntry* AddPageEntry(const std::string& path, int imagePage, int pageCount, int part, int page);
  const std::vector<std::unique_ptr<AssocPageEntry>>& PageEntries() const { return m_pages; }
  int partCount = 0;
  // The block holding the Preview choice; empty leaves it alone.
  std::span<std::uint8_t> settings;

  // Adds every page of an image file to the image list; the pages added.
  int AddImageFile(const std::string& path);
  // The entry behind each string of the image list, in list order.
  std::vector<const AssocPageEntry*> ImageEntries() const;
  bool PreviewShowing() const { return m_preview.IsShowing(); }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnLoadImage();
  void OnAssociate();
  void UpdatePreview();

 private:
  void UpdateExtent();
  void DropImageEntries();
  std::vector<std::unique_ptr<AssocPageEntry>> m_pages;
  std::vector<std::unique_ptr<AssocPageEntry>> m_images;
  CImagePreview m_preview;
  CAssocArrow m_arrow;
};

void AssociateImagesRegisterTemplate();

// Puts View > Associate Image Files... into the score window's menu.
void AddAssociateImagesMenuItem(UINT scoreMenuId);

// The command: the dialog over the document's pages; after OK each assigned
// page takes its file and image number, the document is marked modified and
// the window shows the image pane. False when cancelled.
bool AssociateImageFiles(scoredoc::CScoreDocument& doc, scoredoc::CScoreView* view, CWnd* parent = nullptr);

}  // namespace qv::pagescan
