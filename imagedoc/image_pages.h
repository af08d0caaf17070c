#pragma once

// The pages of one scanned image file and the edits made to them, free of
// any window: at most 32 pages in the library sense (a set bit is black),
// the current page, one level of undo and redo, the save format.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/raster_image.h"

namespace qv {

constexpr int kImageDocMaxPages = 32;

// Save formats: TIFF compression values, and the bitmap file.
enum : int {
  kImageSaveTiffNone = 1,
  kImageSaveTiffG4 = 4,
  kImageSaveTiffPackBits = 32773,
  kImageSaveBmp = 1024,
};

// Message ids of the string table.
enum : std::uint32_t {
  kMsgImageNotOpened = 63052,
  kMsgImageCompressedBmp = 63057,
  kMsgImageGreyAsG4 = 63058,
  kMsgImageMultiPageBmp = 63059,
  kMsgImagePagesDropped = 63301,
  kMsgImageReadInPart = 63302,
  kMsgImageSaveFailed = 24680,
  // Not a message: the format needs choosing, nothing to tell.
  kImageSaveChooseFormat = 1,
};

struct ImageSaveFilter {
  const char* text;
  const char* pattern;
  int format;
  const char* extension;
};
// The filters as a file dialog's filter list.
std::string ImageSaveFilterText();
// Pages saved for recognition: uncompressed or G4 TIFF (filters 1 and 2).
inline constexpr const char* kTiffPagesFilter = "Tiff Uncompressed (*.tif)|*.tif|Tiff CCITT G4 (*.tif)|*.tif||";
inline constexpr int kTiffPagesFilterUncompressed = 1, kTiffPagesFilterG4 = 2;
// The path a save dialog gave, with the extension of the filter chosen
// (1-based; out of range: PackBits); *format becomes that filter's format.
std::string ImageSavePath(const std::string& chosen, int filterIndex, int* format);
// 1-based filter index of a format; 2 (PackBits) when none matches.
int ImageSaveFilterIndex(int format);
// The box text of a failed save, with the writer's reason under it.
std::string ImageSaveFailedText(const std::string& reason);

// The rotation, counter-clockwise in whole degrees, that straightens a page
// along a line drawn on it; nullopt for a horizontal or vertical line.
std::optional<int> ImageDeskewRotation(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

class ImagePages {
 public:
  // Reads every page as stored. 0, or the message id saying why not (and
  // reason, when given, the cause); the pages held before stay when the file
  // cannot be used. A file damaged after its first page opens with its whole
  // pages, and lost (when given) says what is missing.
  std::uint32_t Open(const std::filesystem::path& path, std::string* reason = nullptr, std::string* lost = nullptr);
  // Library status of writing every page in the save format; *reason, when
  // given, says why a write failed. The file is replaced only when whole.
  int Save(const std::filesystem::path& path, std::string* reason = nullptr) const;

  int Count() const { return static_cast<int>(m_pages.size()); }
  int Current() const { return m_current; }
  RasterImage* Page(int index) const;
  RasterImage* CurrentPage() const { return Page(m_current); }
  // Pages of the file beyond the 32 held; a save over that file loses them.
  int DroppedPages() const { return m_dropped; }
  bool IsCurrentBilevel() const;
  bool AllBilevel() const;

  bool SetCurrent(int index);
  bool Next() { return ChangePage(m_current + 1); }
  bool Previous() { return ChangePage(m_current - 1); }
  // Only with two pages or more; the first page becomes current when the
  // last one goes.
  bool DeleteCurrent();
  // Takes the image as the last page; false when 32 are held.
  bool AppendPage(RasterImagePtr image);
  // Gives every page away, in order; none are left.
  std::vector<RasterImagePtr> TakePages();

  bool SaveUndo();
  bool CanUndo() const { return m_undo != nullptr; }
  bool CanRedo() const { return m_redo != nullptr; }
  bool Undo();
  bool Redo();

  int saveFormat = kImageSaveTiffPackBits;
  // The format of the file the pages were last read from or saved to; 0 for none.
  int fileFormat = 0;
  // Whether the save format can hold these pages; 0 or the message saying
  // why not. reset: choose the format first: the file's when it holds the
  // pages, else one from the pages.
  std::uint32_t CheckSaveFormat(bool reset);

  // Edits of the current page. Each keeps the page when it fails.
  bool Invert();
  // Counter-clockwise; expand grows the page to hold the turned picture,
  // else the page keeps its size.
  bool Rotate(int degrees, bool expand, bool saveUndo);
  bool DeskewByLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Clipped to the page; an empty rectangle does nothing.
  bool Crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool saveUndo);
  // The grey page to one bit, its paper evened first.
  bool ConvertToBilevel(int threshold);
  // Puts image in the current page's place and gives the page back, with
  // no history: for showing a preview and putting the page back after.
  RasterImagePtr ExchangeCurrent(RasterImagePtr image);

 private:
  // 0 when the format can hold the pages, else CheckSaveFormat's answer.
  std::uint32_t Refusal(int format) const;
  bool ChangePage(int index);
  bool ReplaceCurrent(RasterImagePtr image);
  void DropHistory() {
    m_undo.reset();
    m_redo.reset();
  }

  std::vector<RasterImagePtr> m_pages;
  int m_current = 0;
  int m_dropped = 0;
  RasterImagePtr m_undo, m_redo;
};

}  // namespace qv
