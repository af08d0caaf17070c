#pragma once

// The small dialogs of the score document and view: the print choice of a
// score of several sections, Go To, Starting Measure and Part Name.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "score/objects/text_style.h"

class QWidget;

namespace qv::scoredoc {

// The program's colour chooser, with one set of custom colours for every
// use; the system's plain chooser until the program installs its own.
// Nothing when cancelled.
using ColourChooser = std::function<std::optional<COLORREF>(COLORREF now, CWnd* parent)>;
void SetColourChooser(ColourChooser chooser);
std::optional<COLORREF> ChooseColour(COLORREF now, CWnd* parent);

// Print: the shown section of the score or all of them.
class CPrintChoiceDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 205;
  static constexpr int kChoice = 1136;
  static constexpr int kCurrentSection = 0, kAllSections = 1;
  explicit CPrintChoiceDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int m_choice = kCurrentSection;
};

// Print Driver: the program's own driver or the system's, and whether to ask
// again.
class CPrintDriverDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 254;
  static constexpr int kDoNotShowAgain = 1040, kProgramDriver = 1056, kSystemDriver = 1057;
  static constexpr int kProgram = 0, kSystem = 1;
  explicit CPrintDriverDlg(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  int m_doNotShowAgain = 0;
  int m_driver = kProgram;
};

// Go To: a page or a measure number within the limits the view gives, and
// whether to show it in a new view.
class CGoToDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 158;
  static constexpr int kSection = 1056, kPage = 1057, kMeasure = 1058;
  static constexpr int kNumberLabel = 1088, kRangeText = 1089, kNumber = 1152, kSpin = 1168, kNewView = 1040;
  enum Mode { kModeSection = 0, kModePage = 1, kModeMeasure = 2, kModeCount = 3 };

  explicit CGoToDlg(CWnd* parent = nullptr);
  // The mode the next dialog opens on (kept between uses, as the program's).
  static int RememberedMode();
  static void SetRememberedMode(int mode);
  // Takes a pending mode from bits 8-9 of the application state word (1
  // section, 2 page, 3 measure) and clears them.
  static void TakePendingMode(std::uint32_t& stateWord);
  // The application's state word, whose pending mode each new dialog takes;
  // none (or a null word) leaves the remembered mode.
  static void SetStateWordSource(std::function<std::uint32_t*()> source);

  BOOL OnInitDialog() override;
  void OnShowWindow(BOOL show, UINT status) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  // The number typed for the mode, brought inside its limits.
  int Clamp(int mode, int value) const;
  int Mode() const { return m_mode; }

  std::array<int, kModeCount> m_highest{1, 1, 1};
  std::array<int, kModeCount> m_lowest{1, 1, 1};
  std::array<int, kModeCount> m_number{1, 1, 1};
  // In: 0 disables "Open target in new view". Out: whether it was ticked.
  int m_newView = 1;

 private:
  void ShowMode();
  void ReadNumber();
  int m_mode = kModePage;
  // Over the controls: the line from the chosen radio button to the number.
  QWidget* m_connector = nullptr;
};

// Starting Measure: the number of the score's first measure.
class CStartMeasureDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 251;
  static constexpr int kNumber = 1152;
  static constexpr int kLowest = -10000, kHighest = 10000;
  explicit CStartMeasureDlg(int number, CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  int m_number;
};

// Part Name: the name of a score part (a section) being recognised.
class CPartNameDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 160;
  static constexpr int kName = 1152;
  static constexpr int kMaxName = 64;
  explicit CPartNameDlg(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  std::string m_name;
};

// A text style's font and colour as the font dialog shows them, and back;
// the style's name and flags are kept.
FontChoice StyleFontChoice(const TextStyle& style);
void SetStyleFontChoice(TextStyle& style, const FontChoice& font);

// The font of a text: face, size, weight, slant, underline, strike-out and
// colour.
class CTextFontDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 60780;
  static constexpr int kFace = 1136, kSize = 1152, kBold = 1040, kItalic = 1041, kUnderline = 1042, kStrikeOut = 1043,
                       kColour = 1044, kSample = 1088;
  static constexpr int kMinSize = 4, kMaxSize = 144, kBoldWeight = 700, kNormalWeight = 400;
  explicit CTextFontDlg(const FontChoice& font, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  FontChoice m_font;
  // The colour chooser, replaceable by tests; nothing when cancelled.
  std::function<std::optional<COLORREF>(COLORREF)> m_chooseColour;

 private:
  void ShowSample();
  std::string m_face;
  int m_size = 0, m_bold = 0, m_italic = 0, m_underline = 0, m_strikeOut = 0;
};

// Score Header: the title, composer and part name above the first system
// and whether each is shown, and the fonts of the title and composer.
class CScoreHeaderDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 170;
  static constexpr int kTitleFont = 2012, kComposerFont = 2016;
  static constexpr int kTitle = 1152, kComposer = 1153, kPartName = 1154;
  static constexpr int kShowTitle = 1040, kShowComposer = 1041, kShowPartName = 1042;
  // An edit's check box is its id less this.
  static constexpr int kEditToCheck = 112;
  static constexpr int kMaxTitle = 47, kMaxComposer = 47, kMaxPartName = 127;
  explicit CScoreHeaderDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  std::string m_title, m_composer, m_partName;
  int m_showTitle = 0, m_showComposer = 0, m_showPartName = 1;
  FontChoice m_titleFont, m_composerFont;
};

}  // namespace qv::scoredoc
