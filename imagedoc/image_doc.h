#pragma once

// The image document: the pages of one scanned file (ImagePages) behind the
// document framework, with the commands of its menus, saving with the
// format check and the save dialog, and the settings it keeps.

#include <cstdint>
#include <functional>
#include <string>

#include "imagedoc/image_info.h"
#include "imagedoc/image_pages.h"
#include "platform/ui/document.h"
#include "platform/ui/wnd.h"

class CWinApp;

namespace qv {

// Command ids of the image document.
enum : UINT {
  kCmdImageDeletePage = 36,
  kCmdImageNextPage = 32808,
  kCmdImagePrevPage = 32807,
  kCmdImageUndo = 57643,
  kCmdImageRedo = 57644,
  kCmdImageInvert = 32771,
  kCmdImageRotateAny = 141,
  kCmdImageRotateLeft = 142,
  kCmdImageRotateRight = 143,
  kCmdImageToolFirst = 96,  // tool = id - 96
  kCmdImageToolLast = 101,
  kCmdImagePenBlack = 32798,
  kCmdImagePenWhite = 32802,
  kCmdImagePenSwitch = 33173,
  kCmdImageOpaque = 32801,
  kCmdImageTransparent = 32797,
  kCmdImageConvertBw = 34107,
  kCmdImageInfo = 32815,
  kCmdImageFileClose = 57602,
  kCmdFileSave = 57603,
  kCmdFileSaveAs = 57604,
};

enum ImageTool : int { kToolNone = 0, kToolSelect = 1, kToolLine = 2, kToolBrush = 3, kToolDeskew = 4, kToolZoom = 5 };

constexpr std::uint32_t kRopOpaque = 0xCC0020, kRopTransparent = 0x8800C6;
constexpr std::uint32_t kPenBlack = 0x000000, kPenWhite = 0xFFFFFF;
// The resource id of the image document template (frame, strings).
constexpr UINT kImageDocTemplateId = 130;

// Around a lengthy edit of a page: the wait cursor, and "Please Wait..." in
// the main window's status bar until it ends and says "Ready".
class CWaitStatus {
 public:
  CWaitStatus();
  ~CWaitStatus();
  CWaitStatus(const CWaitStatus&) = delete;
  CWaitStatus& operator=(const CWaitStatus&) = delete;

 private:
  CWaitCursor m_cursor;
};
inline constexpr UINT kMsgPleaseWait = 63056;

// The program's settings the image documents share: the ImageDocument block
// (12 bytes: the Image Info unit at byte 1, the last tool at 2, the pen
// width at 3, the selection mode at 4 and the pen colour at 8, 32-bit
// little-endian), the folder pages were last saved in, and the ImageView
// block (2 bytes: the zoom index at byte 1, shared with the score view).
// Null: defaults.
struct ImageDocSettings {
  std::uint8_t* block = nullptr;
  std::size_t size = 0;
  std::string* saveFolder = nullptr;
  std::uint8_t* viewBlock = nullptr;
  std::size_t viewSize = 0;
  // Redraws the pen button of the image tool bar in the pen's colour.
  std::function<void(std::uint32_t colour)> drawPenButton;
};
inline constexpr std::size_t kImageDocBlockSize = 12, kImageViewBlockSize = 2;
void ImageDocUseSettings(const ImageDocSettings& settings);
const ImageDocSettings& ImageDocSettingsInUse();
// The zoom index (0..11) the last image or score view chose, kept in the
// ImageView block for the next view; -1 when none is kept.
int ImgKeptZoomIndex();
void ImgKeepZoomIndex(int index);

// The Image Info dialog for one page of a file, in the unit given; returns
// the unit in use afterwards (the one chosen on OK), which the ImageDocument
// settings keep.
int RunImageInfo(const RasterImage& page, const ImageFileInfo& file, int unit);
// The Image Info unit the ImageDocument settings hold (0 without them).
int ImageInfoUnitInUse();

class CImageDoc : public CDocument {
 public:
  CImageDoc();
  ~CImageDoc() override;

  ImagePages& Pages() { return m_pages; }
  const ImagePages& Pages() const { return m_pages; }

  int GetTool() const { return m_tool; }
  void SetTool(int tool);
  int GetPenWidth() const { return m_penWidth; }
  void SetPenWidth(int width) { m_penWidth = width < 1 ? 1 : width; }
  // The width list of the image tool bar (control 19 of the main window):
  // its chosen width becomes the pen's, or with none chosen it shows the
  // pen's width.
  void SyncPenWidthList();
  // The tool bar's pen button in the pen's colour.
  void ShowPenColor() const;
  std::uint32_t GetPenColor() const { return m_penColor; }
  std::uint32_t GetSelectionRop() const { return m_rop; }

  // Page edits that mark the document modified and update the views.
  void Edited();
  // A piece floating in a view is put down before the page changes under
  // it, so that a page command never loses it.
  void SettleFloating();
  bool Rotate(int degreesCcw, bool expand);
  bool DeskewByLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  bool Crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

  void DeleteContents() override;
  BOOL OnOpenDocument(const char* path) override;
  BOOL OnSaveDocument(const char* path) override;
  BOOL DoSave(const char* path, BOOL replace = TRUE) override;

  // The length unit last chosen in Image Info (0 pixels, 1 inches, 2 mm).
  int infoUnit = 0;

  // The dialogs' questions, replaceable by tests: the save dialog gives the
  // chosen path (empty on Cancel) and sets the format.
  std::function<std::string(const std::string& proposed)> askSavePath;

 private:
  void MapCommands();
  void PageChanged();
  void OnRotateAny();
  void OnConvertToBilevel();
  void OnImageInfo();
  std::string RunSaveDialog(const std::string& proposed, BOOL replace);

  void LoadSettings();
  void SaveSettings() const;

  ImagePages m_pages;
  int m_tool = kToolSelect;
  int m_penWidth = 4;
  std::uint32_t m_penColor = kPenBlack;
  std::uint32_t m_rop = kRopOpaque;
  // The file whose later pages were not opened: saving over it asks first,
  // after repeating what was not opened.
  std::string m_partialSource;
  std::string m_partialWarning;
  // Why the last save failed, for the box that tells it.
  std::string m_saveFailure;
};

// The image document template (document, MDI child frame, image view).
// onShown: sets the main frame up for an image view (its bars and menus);
// called when an image opens and when its view becomes active.
void ImageDocRegisterTemplate(CWinApp& app, std::function<void()> onShown = {});
void ImageDocShown();

}  // namespace qv
