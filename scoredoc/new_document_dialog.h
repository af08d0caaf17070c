#pragma once

// The New Document dialog: what a new score is made of (system type,
// staves, systems, spacings, texts, page), with a preview of the page and
// its margins; its choices become the defaults of the next new score.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "score/objects/score_templates.h"

namespace qv::scoredoc {

// The new-document defaults (kept for the program's run; the shell may
// store them with its settings).
struct NewDocumentDefaults {
  int systemType = 1;
  int staves = 2;
  int systems = 5;
  int staffSpacing = 150;
  int systemSpacing = 220;
  int lineSpacing = 95;
  int paperKind = 1;
  std::array<std::uint8_t, kImageRefSize> imageRef{};  // empty: the built-in page
};
NewDocumentDefaults& CurrentNewDocumentDefaults();
// The settings block the defaults are kept in across runs (type, staves,
// systems, spacings, line spacing and paper kind, 16 bits each): read now
// when it holds them, written whenever a new score's choices become the
// defaults. The page itself is kept in the document settings block.
inline constexpr std::size_t kNewDocumentBlockSize = 14;
void UseNewDocumentDefaultsBlock(std::span<std::uint8_t> block);

// The page drawn in a preview of `client` pixels: the page rectangle,
// centred, at 0.95 of the scale that fits the page.
struct PreviewGeometry {
  gdi::Rect page;
  double scale = 0;
};
PreviewGeometry PreviewPageRect(int clientWidth, int clientHeight, int pageWidth, int pageHeight);

// Whether `systems` systems of the layout's first `staves` staves fit the
// page between its margins, with the staff heights of `sizes`.
bool SystemsFit(const std::uint8_t* staffLayout, int staves, int systems, const std::uint8_t* sizes,
                const std::uint8_t* imageRef);

// The small page with its margins.
class CPagePreview : public CWnd {
 public:
  void SetPage(int width, int height, const gdi::Rect& margins, bool shadow);
  // The page and margins of an ImageRef, with its shadow.
  void ShowPageOf(const std::uint8_t* imageRef);
  void OnPaint() override;
  // The page point (page units, truncated) under a point of the control.
  gdi::Point ClientToPage(int x, int y) const;

  // Mouse messages go to the owner that drags on the page; the control
  // follows the mouse without a button held once this is set.
  void SetMouseHandler(std::function<void(UINT message, UINT flags, CPoint point)> handler);
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  // The cursor shown over the control (0: the arrow).
  void SetCursorId(int idc) { m_cursorId = idc; }

 private:
  std::function<void(UINT, UINT, CPoint)> m_mouse;
  int m_cursorId = 0;
  int m_width = 0, m_height = 0;
  gdi::Rect m_margins;
  bool m_shadow = true;
};

class CNewScoreDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 153;
  static constexpr int kStaves = 1152, kSystems = 1153, kStaffSpacing = 1154, kSystemSpacing = 1155,
                       kLineSpacing = 1156;
  static constexpr int kStavesSpin = 1168, kSystemsSpin = 1169, kStaffSpacingSpin = 1170, kSystemSpacingSpin = 1171,
                       kLineSpacingSpin = 1172;
  static constexpr int kTitle = 1162, kComposer = 1163, kPartName = 1164, kType = 1136, kAutoClefs = 1040;
  static constexpr int kUseTitle = 1050, kUseComposer = 1051, kUsePartName = 1052, kPreview = 1091;
  static constexpr int kPageSetup = 1024, kTempo = 1025, kTypeLabel = 1089;
  static constexpr int kMinStaves = 1, kMaxStaves = 4, kMinSystems = 1, kMaxSystems = 32;
  static constexpr int kMinStaffSpacing = 30, kMaxStaffSpacing = 300, kMinSystemSpacing = 50, kMaxSystemSpacing = 500;
  static constexpr int kMinLineSpacing = 30, kMaxLineSpacing = 300, kMaxTextChars = 47;
  static constexpr int kDefaultTempo = 120;

  explicit CNewScoreDlg(CWnd* parent = nullptr);
  // A new score: every system type, and OK keeps the choices as the next
  // new score's defaults.
  std::intptr_t DoModalForDocument();
  // A part added to a score: only the types a part may have, the score's
  // own title and composer, no tempo.
  std::intptr_t DoModalForPart(const std::string& title, const std::string& composer);
  bool PartMode() const { return m_partMode; }
  // The system type of an entry of the list.
  int TypeFromListIndex(int index) const;
  // The score the dialog chose; valid after OK.
  const NewScoreSettings& Settings() const { return m_result; }
  // Shows the entry `index` of the list as if chosen.
  void SelectType(int index);
  // The page takes the margins of the chosen type on its paper.
  void TakeTypeMargins();
  // What the page and tempo buttons run, replaceable by tests: each changes
  // its argument and returns true on OK.
  // The page may come back with a first-system indent (the Page Setup
  // dialog's choice; CPageSetupDlg::kIndentUnchanged keeps the template's).
  std::function<bool(std::array<std::uint8_t, kImageRefSize>& page, int& indent)> m_askPageSetup;
  std::function<bool(int& tempo)> m_askTempo;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;

 private:
  void OnPageSetup();
  void OnTempo();
  bool m_partMode = false;
  // The list's entries as system types.
  std::vector<int> m_listTypes;
  int m_listIndex = 0;
  void ApplyType(int type, bool force);
  void EnableNumbers();
  void UpdatePreview();
  void BuildCustomLayout();

  int m_staves, m_systems, m_staffSpacing, m_systemSpacing, m_lineSpacing, m_type;
  int m_autoClefs = 1, m_useTitle = 1, m_useComposer = 1, m_usePartName = 1;
  std::string m_title, m_composer, m_partName;
  int m_paperKind;
  int m_tempo = kDefaultTempo;
  int m_indent = 0;  // the Page Setup dialog's indent choice
  std::array<std::uint8_t, kImageRefSize> m_imageRef{};
  StaffLayoutImage m_layout{};
  CPagePreview m_preview;
  NewScoreSettings m_result;
};

}  // namespace qv::scoredoc
