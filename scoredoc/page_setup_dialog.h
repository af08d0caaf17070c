#pragma once

// The Page Setup dialog: page type, orientation, size and margins of a
// score's pages (in inches on screen, page units in the record), the scope
// and first-system indent of the change and Print in Black, with a preview
// of the page.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/dialog.h"
#include "score/store/store_types.h"
#include "scoredoc/new_document_dialog.h"

namespace qv::scoredoc {

using PageRecord = std::array<std::uint8_t, kImageRefSize>;

enum PageType { kPageLetter = 1, kPageA4 = 2, kPageLegal = 3, kPageCustom = 4 };
enum PageOrientation { kPortrait = 1, kLandscape = 2 };
// The record's page type and orientation words.
inline constexpr std::size_t kPageTypeWord = layout::kImageDescribed,
                             kPageOrientationWord = layout::kImageDescribed + 2;
// Limits of a page side, in page units.
inline constexpr int kMinPageSide = 128, kMaxPageSide = 16384;

// The standard type (1 to 3) whose portrait size at the record's resolution
// is the record's, else Custom.
int PageTypeOf(const PageRecord& page);
// Keeps width and height within 128 to 16384 and the margins inside the page.
void ClampPage(PageRecord& page);
// Portrait puts the smaller side across, landscape the larger.
void ApplyOrientation(PageRecord& page, int orientation);
// A standard type's size at the record's resolution, in its orientation.
void ApplyPageType(PageRecord& page, int type);
// Keeps the music where it was on a page of another size: the original's
// text width stays and the margins share what was gained or lost.
void RecentreMargins(PageRecord& page, const PageRecord& original);

// Which margins a point of the page (page units) grabs in the preview:
// left or right, plus top or bottom; within an eighth of the page's width
// of a margin line and no further than that beyond its ends.
enum MarginDrag : int { kDragNone = 0, kDragBottom = 1, kDragRight = 2, kDragTop = 16, kDragLeft = 32 };
int MarginDragCode(const PageRecord& page, int x, int y);
// Moves the grabbed margin lines to the point and keeps the page sound.
void DragMargins(PageRecord& page, int code, int x, int y);
// The sizing cursor (IDC_...) of a drag code; 0 for the arrow.
int MarginDragCursor(int code);

// The pages of the score being set up, for Page Back and Page Forward.
struct PageSetupPages {
  // Opens the page `step` (-1 or 1) away from the one being set up, across
  // parts; its format, or nothing when there is no such page.
  std::function<std::optional<PageRecord>(int step)> turn;
  // Whether there is a page `step` away.
  std::function<bool(int step)> canTurn;
};

class CPageSetupDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 131;
  static constexpr int kWidth = 1152, kHeight = 1153, kLeft = 1154, kRight = 1155, kTop = 1156, kBottom = 1157;
  static constexpr int kScope = 1136, kType = 1137, kOrientation = 1138, kIndent = 1139, kPreview = 1091;
  static constexpr int kPrintInBlack = 1196, kRestore = 5, kPageBack = 4, kPageForward = 3;
  // Scope choices and the indent choice that changes nothing.
  static constexpr int kScopeScore = 0, kScopePart = 1, kScopePage = 2, kIndentUnchanged = 0;

  explicit CPageSetupDlg(bool keepMusicSize, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  // The spin buttons step a length by a tenth of an inch.
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;

  PageRecord m_page{};  // in: the page as it is; out: as chosen
  int m_printInBlack = 1;
  int m_scope = kScopeScore;  // below 0: the scope is not offered
  int m_indent = kIndentUnchanged;
  // With pages, Page Back and Page Forward are offered (and Print in Black).
  std::optional<PageSetupPages> m_pages;

  CPagePreview& Preview() { return m_preview; }
  // The record the controls show.
  const PageRecord& Working() const { return m_working; }

 private:
  void OnPreviewMouse(UINT message, UINT flags, CPoint point);
  void TurnPage(int step);
  void EnablePageButtons();
  int m_dragCode = kDragNone;
  bool m_dragging = false;
  // Reads the edit boxes (inches) into the working record and clamps it.
  bool ReadLengths();
  // The boxes whose length the clamping changed show the length kept.
  void ShowClampedLengths();
  void ShowRecord();
  void OnTypeChanged();
  void OnOrientationChanged();
  PageRecord m_working{};
  bool m_keepMusicSize;
  bool m_filling = false;
  // The user chose Custom: the size is typed, whatever it comes to.
  bool m_customChosen = false;
  CPagePreview m_preview;
};

}  // namespace qv::scoredoc
