/*
 * Runs the CD writer window: it builds the dialog layouts in code, edits the track list and does
 * disc work on a second thread. List commands read the selection into m_list, change it there and
 * redraw the control from it. Burning and erasing both go through StartWork, which starts the
 * thread and a timer; the timer copies progress out under m_mutex and ends the job once m_done is
 * set. m_state ties this together, as disc work starts from Idle and the buttons follow it. Small
 * helper dialogs for messages, speeds and track properties complete the window.
 */
#include "cdwriter/cdw_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>

#include "cdwriter/cdw_libburn.h"
#include "cdwriter/cdw_renderer.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/win_app.h"

namespace qv::cdw {
namespace {

constexpr UINT kBurnTimer = 1;
// Ten looks a second at the worker's progress.
constexpr UINT kBurnPollMs = 100;
constexpr int kMsgText = 1000, kMsgCheck = 1001;
constexpr int kColumnNumber = 0, kColumnFile = 1, kColumnTime = 2;
constexpr int kStringBytesPerMb = 1024 * 1024;
// Value statics of the property pages, one after another from these.
constexpr int kPropFileFirstValue = 1035, kPropWaveFirstValue = 1007, kPropInfoFirstValue = 1038;

constexpr const char* kCaption = "Quavertone's CD Writer";
// Pairs of a label and its patterns, separated by bars and closed by two bars; patterns within one
// pair are separated by semicolons.
constexpr const char* kAddFilter =
    "Music Files (*.enf;*.mid;*.wav)|*.enf;*.mid;*.wav|Quavertone Files (*.enf)|*.enf|MIDI Files (*.mid)|*.mid|"
    "WAV Files (*.wav)|*.wav|All Files (*.*)|*||";
constexpr const char* kWaveFilter = "WAV Files (*.wav)|*.wav|All Files (*.*)|*||";
constexpr const char* kNoFilesToBurn =
    "No files to burn.\nAdd files to the list using 'Add Files' or 'Add Folder' button.";
constexpr const char* kBurnQuestion = "Are you sure you want to start burning now?";
constexpr const char* kBurnComplete = "Burn Complete!";
constexpr const char* kStatusClosed = "Write Protected";
constexpr const char* kEraseComplete = "Erase Complete!";
constexpr const char* kImageFilter = "Disc images (*.bin)|*.bin|All Files (*.*)|*||";

// The static initializer runs the lambda once per process, so the message box, the speed dialog
// and the main dialog can each call this without caring who came first. Controls with id 0 are
// fixed texts and frames that no code looks up.
void RegisterTemplates() {
  static const bool done = [] {
    DlgTemplate t;
    t.caption = kCaption;
    t.size = CSize(440, 262);
    t.controls = {
        {0, CtrlKind::GroupBox, "Selected files", CRect(4, 4, 236, 258)},
        {0, CtrlKind::Static, "Files to burn", CRect(10, 16, 120, 24)},
        {kIdcTrackList, CtrlKind::ListView, "", CRect(10, 26, 230, 170), WS_TABSTOP},
        {kIdcAddFiles, CtrlKind::Button, "Add files", CRect(10, 176, 70, 190), WS_TABSTOP},
        {kIdcAddFolder, CtrlKind::Button, "Add folder", CRect(74, 176, 134, 190), WS_TABSTOP},
        {kIdcWithSubfolders, CtrlKind::CheckBox, "with subfolders", CRect(140, 178, 230, 188), WS_TABSTOP},
        {kIdcMoveUp, CtrlKind::Button, "Move UP", CRect(10, 194, 70, 208), WS_TABSTOP},
        {kIdcMoveDown, CtrlKind::Button, "Move DOWN", CRect(74, 194, 134, 208), WS_TABSTOP},
        {kIdcProperties, CtrlKind::Button, "Properties", CRect(140, 194, 200, 208), WS_TABSTOP},
        {kIdcRemove, CtrlKind::Button, "Remove", CRect(10, 212, 70, 226), WS_TABSTOP},
        {kIdcRemoveAll, CtrlKind::Button, "Remove all", CRect(74, 212, 134, 226), WS_TABSTOP},
        {kIdcSortByPath, CtrlKind::Button, "Sort by path", CRect(140, 212, 200, 226), WS_TABSTOP},
        {0, CtrlKind::GroupBox, "Disc drive", CRect(242, 4, 436, 90)},
        {0, CtrlKind::Static, "Drive", CRect(248, 16, 280, 24)},
        {kIdcDrive, CtrlKind::ComboDropList, "", CRect(282, 14, 430, 26), WS_TABSTOP},
        {0, CtrlKind::Static, "Drive type:", CRect(248, 30, 320, 38)},
        {kIdcDriveType, CtrlKind::Static, "", CRect(322, 30, 430, 38)},
        {0, CtrlKind::Static, "Read max speed:", CRect(248, 40, 320, 48)},
        {kIdcReadSpeed, CtrlKind::Static, "", CRect(322, 40, 430, 48)},
        {0, CtrlKind::Static, "Buffer size:", CRect(248, 50, 320, 58)},
        {kIdcBufferSize, CtrlKind::Static, "", CRect(322, 50, 430, 58)},
        {kIdcEject, CtrlKind::Button, "Eject", CRect(248, 66, 300, 80), WS_TABSTOP},
        {kIdcRefresh, CtrlKind::Button, "Refresh", CRect(304, 66, 356, 80), WS_TABSTOP},
        {0, CtrlKind::GroupBox, "Disc burn", CRect(242, 92, 436, 150)},
        {0, CtrlKind::Static, "Burn method", CRect(248, 104, 300, 112)},
        {kIdcBurnMethod, CtrlKind::ComboDropList, "", CRect(302, 102, 430, 114), WS_TABSTOP},
        {kIdcTestBurn, CtrlKind::CheckBox, "Only test burn", CRect(248, 118, 330, 128), WS_TABSTOP},
        {kIdcBurnProof, CtrlKind::CheckBox, "Burn proof status", CRect(334, 118, 430, 128), WS_TABSTOP},
        {kIdcSpeedSelect, CtrlKind::Button, "Speed select", CRect(248, 132, 310, 146), WS_TABSTOP},
        {0, CtrlKind::Static, "Speed:", CRect(316, 135, 346, 143)},
        {kIdcSpeed, CtrlKind::Static, "", CRect(348, 135, 430, 143)},
        {0, CtrlKind::GroupBox, "Disc total", CRect(242, 152, 436, 206)},
        {0, CtrlKind::Static, "Type:", CRect(248, 162, 320, 170)},
        {kIdcDiscType, CtrlKind::Static, "", CRect(322, 162, 430, 170)},
        {0, CtrlKind::Static, "Status:", CRect(248, 172, 320, 180)},
        {kIdcDiscStatus, CtrlKind::Static, "", CRect(322, 172, 430, 180)},
        {0, CtrlKind::Static, "Used space:", CRect(248, 182, 320, 190)},
        {kIdcUsedSpace, CtrlKind::Static, "", CRect(322, 182, 430, 190)},
        {0, CtrlKind::Static, "Estimated space:", CRect(248, 192, 320, 200)},
        {kIdcEstimatedSpace, CtrlKind::Static, "", CRect(322, 192, 430, 200)},
        {kIdcErase, CtrlKind::Button, "Erase", CRect(242, 210, 290, 224), WS_TABSTOP},
        {kIdcQuickErase, CtrlKind::CheckBox, "Quick erase", CRect(294, 212, 360, 222), WS_TABSTOP},
        {kIdcBurnNew, CtrlKind::DefButton, "Burn new track", CRect(242, 228, 304, 242), WS_TABSTOP},
        {kIdcBurnFinalize, CtrlKind::Button, "Burn last track and Finalize CD", CRect(308, 228, 436, 242), WS_TABSTOP},
        {kIdcStatus, CtrlKind::Static, "", CRect(10, 232, 230, 240)},
        {kIdcProgress, CtrlKind::Progress, "", CRect(10, 242, 180, 252)},
        {kIdcPercent, CtrlKind::Static, "", CRect(184, 243, 210, 251)},
        {kIdcBreak, CtrlKind::Button, "Break", CRect(324, 246, 376, 258), WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Close", CRect(384, 246, 436, 258), WS_TABSTOP},
    };
    RegisterDialogTemplate(kIddCdWriter, std::move(t));

    DlgTemplate m;
    m.size = CSize(240, 96);
    m.controls = {
        {kMsgText, CtrlKind::Static, "", CRect(8, 8, 232, 60)},
        {kMsgCheck, CtrlKind::CheckBox, "Don't show this message next time", CRect(8, 64, 232, 74), WS_TABSTOP},
        {IDOK, CtrlKind::DefButton, "OK", CRect(120, 78, 172, 92), WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", CRect(180, 78, 232, 92), WS_TABSTOP},
    };
    RegisterDialogTemplate(kIddCdwMessage, std::move(m));

    DlgTemplate sp;
    sp.caption = "Burning Speed";
    sp.size = CSize(190, 68);
    sp.controls = {
        {0, CtrlKind::Static, "Selected speed:", CRect(8, 10, 84, 18)},
        {kIdcSpeedChoice, CtrlKind::ComboDropList, "", CRect(88, 8, 182, 20), WS_TABSTOP},
        {kIdcSpeedAll, CtrlKind::Button, "All", CRect(8, 30, 60, 44), WS_TABSTOP},
        {kIdcSpeedOptimals, CtrlKind::Button, "Optimals", CRect(66, 30, 118, 44), WS_TABSTOP},
        {IDOK, CtrlKind::DefButton, "OK", CRect(70, 48, 122, 62), WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", CRect(130, 48, 182, 62), WS_TABSTOP},
    };
    RegisterDialogTemplate(kIddCdwSpeed, std::move(sp));

    DlgTemplate st;
    st.size = CSize(200, 40);
    st.controls = {
        {0, CtrlKind::Static, "Quavertone CD Writer initializes your CD drivers.", CRect(8, 8, 192, 16)},
        {0, CtrlKind::Static, "Please wait...", CRect(8, 22, 192, 30)},
    };
    RegisterDialogTemplate(kIddCdwStarting, std::move(st));
    return true;
  }();
  (void)done;
}

// One template serves both a notice and a question: a question renames OK to Continue, a notice
// hides Cancel. The tick is copied into m_ticked on both ways out, so Ticked() does not need the
// check box after DoModal has returned.
class CDORNMsgDlg : public CDialog {
 public:
  CDORNMsgDlg(CWnd* parent, std::string caption, std::string text, bool question)
      : CDialog(kIddCdwMessage, parent), m_caption(std::move(caption)), m_text(std::move(text)), m_question(question) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetWindowText(m_caption);
    SetDlgItemText(kMsgText, m_text);
    // Comes after the text is set, because the label's height for a given width is computed from
    // its current text.
    FitText();
    if (m_question) {
      SetDlgItemText(IDOK, "Continue");
    } else if (CWnd* cancel = GetDlgItem(IDCANCEL)) {
      cancel->ShowWindow(SW_HIDE);
    }
    return TRUE;
  }
  void OnOK() override {
    m_ticked = IsDlgButtonChecked(kMsgCheck) == BST_CHECKED;
    CDialog::OnOK();
  }
  void OnCancel() override {
    m_ticked = IsDlgButtonChecked(kMsgCheck) == BST_CHECKED;
    CDialog::OnCancel();
  }
  bool Ticked() const { return m_ticked; }

 private:
  // The box grows to its text in the font in use, up to most of the screen's
  // width; longer lines wrap and the box grows down.
  void FitText() {
    CWnd* text = GetDlgItem(kMsgText);
    QWidget* box = GetWidget();
    auto* label = text != nullptr ? qobject_cast<QLabel*>(text->GetWidget()) : nullptr;
    if (label == nullptr || box == nullptr) return;
    constexpr int kMostOfScreen = 4, kOfScreen = 5;
    const QScreen* screen = box->screen();
    // On a screen 1920 pixels wide the box may grow to 1920 * 4 / 5 = 1536. The fixed 1200 is used
    // when the widget reports no screen.
    const int widest = screen != nullptr ? screen->availableGeometry().width() * kMostOfScreen / kOfScreen : 1200;
    label->setWordWrap(true);
    const QFontMetrics metrics(label->font());
    const QString shown = QString::fromStdString(m_text);
    // The label gets the width of the longest text line, limited by what the box leaves beside it
    // and never below its present width. With a limit of 1536, a box of 400 and a label of 380,
    // the label may reach 1516; a text 900 wide makes it 900 and dx 520.
    const int width =
        std::max(label->width(), std::min(widest - (box->width() - label->width()),
                                          metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, shown).width()));
    const int height = std::max(label->height(), label->heightForWidth(width));
    const int dx = std::max(0, width - label->width()), dy = std::max(0, height - label->height());
    // The template size already fits, so nothing is moved.
    if (dx == 0 && dy == 0) return;
    // The label is skipped because it grows in place while its siblings move out of its way. The
    // moves must come before the resize below only in the sense that dx and dy were taken from the
    // old label size.
    for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child == label) continue;
      // The check box keeps its left edge; the buttons keep their right one.
      child->move(child->x() + (qobject_cast<QCheckBox*>(child) != nullptr ? 0 : dx), child->y() + dy);
    }
    label->resize(width, height);
    box->setFixedSize(box->width() + dx, box->height() + dy);
  }

  std::string m_caption, m_text;
  bool m_question;
  bool m_ticked = false;
};

// A read-only page of a track's property sheet: a label and a value a row.
class CTrackPropPage : public CPropertyPage {
 public:
  // The base class is initialised before the members, so Register reads the page while it is still
  // whole; moving it into m_page happens afterwards. The row texts are needed again in
  // OnInitDialog.
  CTrackPropPage(UINT templateId, int firstValueId, TrackPropertyPage page)
      : CPropertyPage(Register(templateId, firstValueId, page)),
        m_firstValueId(firstValueId),
        m_page(std::move(page)) {}
  BOOL OnInitDialog() override {
    CPropertyPage::OnInitDialog();
    // Value controls are numbered in row order from the first id, as Register laid them out: with
    // a first id of 1035, row 2 is control 1037.
    for (std::size_t i = 0; i < m_page.rows.size(); ++i) SetDlgItemText(m_firstValueId + int(i), m_page.rows[i].second);
    return TRUE;
  }

 private:
  // Builds the template anew for each page object, since caption, labels and row count come from
  // the track shown. The values are left empty here and filled in by OnInitDialog.
  static UINT Register(UINT templateId, int firstValueId, const TrackPropertyPage& page) {
    // Every page as tall as the tallest, as the sheet is sized for the first.
    constexpr int kRowHeight = 12, kTop = 8, kLabelRight = 80, kRight = 300, kMostRows = 7;
    DlgTemplate t;
    t.caption = page.caption;
    // Up to seven rows give a height of 8 * 2 + 12 * 7 = 100; nine rows would give 124.
    t.size = CSize(kRight + 8, kTop * 2 + kRowHeight * std::max(kMostRows, int(page.rows.size())));
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
      const int top = kTop + kRowHeight * int(i);
      t.controls.push_back({0, CtrlKind::Static, page.rows[i].first, CRect(8, top, kLabelRight, top + 8)});
      t.controls.push_back({firstValueId + int(i), CtrlKind::Static, "", CRect(kLabelRight + 4, top, kRight, top + 8)});
    }
    RegisterDialogTemplate(templateId, std::move(t));
    return templateId;
  }
  int m_firstValueId;
  TrackPropertyPage m_page;
};

// The track rows as the list draws them: the selection's colours, the
// number and time right-aligned, texts too long for their column cut short.
class TrackRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The painter is shared with the rest of the view, so save and restore keep this cell's pen and
  // font from leaking into the next one.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    constexpr int kNumberInset = 2, kTextInset = 6, kNumberMargin = 4, kTextMargin = 12;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    painter->setFont(option.font);
    const bool number = index.column() == kColumnNumber;
    const int inset = number ? kNumberInset : kTextInset;
    const QFontMetrics metrics(option.font);
    // Each margin is twice its inset, 4 for 2 and 12 for 6, so a text that fits by this measure
    // also fits the rectangle drawn into below. Change them together.
    const std::string text =
        CdwFitText([&metrics](const std::string& t) { return metrics.horizontalAdvance(QString::fromStdString(t)); },
                   index.data().toString().toStdString(), option.rect.width(), number ? kNumberMargin : kTextMargin);
    const Qt::Alignment align = index.column() == kColumnFile ? Qt::AlignLeft : Qt::AlignRight;
    painter->drawText(option.rect.adjusted(inset, 0, -inset, 0), int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                      QString::fromStdString(text));
    painter->restore();
  }
};

// Counts 1024 * 1024 bytes as one MB, with one decimal: 1572864 bytes gives "1.5 MB".
std::string FormatMegabytes(std::uint64_t bytes) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / kStringBytesPerMb);
  return buf;
}

// In the order of CdwDriveKind.
constexpr const char* kDriveKindTexts[] = {"CD Device", "CD-ROM", "CD-R", "CD-RW", "DVD-ROM", "DVD-R", "DVD-RW"};
constexpr const char* kNotReported = "N/A";

// The unsigned cast lets one comparison catch both ends: a negative value becomes a huge index,
// and a kind beyond the table gives an empty text.
std::string DriveKindText(CdwDriveKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(kDriveKindTexts) ? kDriveKindTexts[i] : std::string();
}

}  // namespace

// Returns true for OK or Continue. The flag is written however the box was closed, 0 when ticked
// and 1 otherwise, so a caller that wants Cancel to leave it alone must restore it.
bool CdwMessageBox(CWnd* parent, const std::string& caption, const std::string& text, bool question, int* showFlag) {
  RegisterTemplates();
  CDORNMsgDlg dlg(parent, caption, text, question);
  const bool ok = dlg.DoModal() == IDOK;
  if (showFlag) *showFlag = dlg.Ticked() ? 0 : 1;
  return ok;
}

// Zero or less stands for the highest speed: 8 gives "8x" and 0 gives "Max".
std::string CdwSpeedText(int speed) { return speed > 0 ? std::to_string(speed) + "x" : "Max"; }

// Shortens the text from its end until it fits together with three dots and the margin. At 10
// pixels a character, width 100 and margin 12, "abcdefghijkl" becomes "abcde...", as 80 + 12 fits
// and 90 + 12 does not. A column too narrow for even the dots still gets "...".
std::string CdwFitText(const std::function<int(const std::string&)>& measure, const std::string& text, int width,
                       int margin) {
  if (text.empty() || measure(text) + margin <= width) return text;
  std::string cut = text;
  while (!cut.empty() && measure(cut + "...") + margin > width) cut.pop_back();
  return cut + "...";
}

// The speed is clamped to the range that the full list offers, so the first fill finds a row for
// it. An empty optimal function is allowed and leaves the Optimals button disabled.
CCdwSpeedDialog::CCdwSpeedDialog(int speed, CWnd* parent, std::function<std::vector<int>()> optimal)
    : CDialog(kIddCdwSpeed, parent), m_speed(std::clamp(speed, 0, kCdwMaxSpeed)), m_optimal(std::move(optimal)) {
  RegisterTemplates();
}

BOOL CCdwSpeedDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* optimals = GetDlgItem(kIdcSpeedOptimals)) optimals->EnableWindow(m_optimal ? TRUE : FALSE);
  FillAllSpeeds();
  return TRUE;
}

// The high word of wParam carries the notification and the low word the control id. Other
// commands, OK and Cancel among them, go on to the base class.
BOOL CCdwSpeedDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if ((wParam >> 16) == BN_CLICKED) {
    const int id = int(wParam & 0xFFFF);
    if (id == kIdcSpeedAll) {
      FillAllSpeeds();
      return TRUE;
    }
    if (id == kIdcSpeedOptimals) {
      FindOptimalSpeeds();
      return TRUE;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Stores the number itself as item data, so OnOK does not have to parse "8x" or "Max". The row
// equal to m_speed is selected; if it is not offered the first row is, and an empty list selects
// nothing. Set m_speed before calling.
void CCdwSpeedDialog::AddSpeeds(const std::vector<int>& speeds) {
  auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kIdcSpeedChoice));
  if (!combo) return;
  combo->ResetContent();
  int chosen = 0;
  for (int speed : speeds) {
    const int row = combo->AddString(CdwSpeedText(speed));
    combo->SetItemData(row, std::uintptr_t(speed));
    if (speed == m_speed) chosen = row;
  }
  combo->SetCurSel(speeds.empty() ? -1 : chosen);
}

// Starts at 0, so "Max" is the first choice.
void CCdwSpeedDialog::FillAllSpeeds() {
  std::vector<int> all;
  for (int speed = 0; speed <= kCdwMaxSpeed; ++speed) all.push_back(speed);
  AddSpeeds(all);
}

// Asks the writer for its speeds and keeps those from 1 to kCdwMaxSpeed; a 0 would show as "Max"
// rather than as a speed. If none is left, the user is told and gets the full list, with m_speed
// unchanged.
void CCdwSpeedDialog::FindOptimalSpeeds() {
  std::vector<int> offered;
  if (m_optimal) {
    // Lives as long as this block, so the wait cursor is gone before the message box below can
    // open.
    CWaitCursor wait;
    for (int speed : m_optimal())
      if (speed >= 1 && speed <= kCdwMaxSpeed) offered.push_back(speed);
  }
  if (offered.empty()) {
    AfxMessageBox("Optimal speed could not be found. All values of speed are available.", MB_OK);
    FillAllSpeeds();
    return;
  }
  // The fastest the writer offers is chosen.
  m_speed = offered.back();
  AddSpeeds(offered);
}

// With no row selected the earlier speed stands. Pressing Optimals can change m_speed too, which
// is why the caller reads Speed() after OK and not after Cancel.
void CCdwSpeedDialog::OnOK() {
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kIdcSpeedChoice)); combo && combo->GetCurSel() >= 0)
    m_speed = int(combo->GetItemData(combo->GetCurSel()));
  CDialog::OnOK();
}

// The dialog answers its own prompts unless m_prompts is pointed elsewhere. OnInitDialog passes
// the object behind it to the adder, so a replacement has to be in place by then.
CCdWriterDialog::CCdWriterDialog(CdwSettings& settings, CWnd* parent)
    : CDialog(kIddCdWriter, parent), m_settings(settings), m_prompts(this) {
  RegisterTemplates();
}

// The worker uses members of this object, and destroying a joinable std::thread ends the program,
// so the thread is joined first. The stop flag is a request: the destructor waits until the
// running work returns.
CCdWriterDialog::~CCdWriterDialog() {
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
}

BOOL CCdWriterDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(kIdcTrackList))) {
    // The file column takes what the number and the time leave.
    constexpr int kNumberWidth = 25, kTimeWidth = 45, kFileWidthLess = 90, kMinFileWidth = 80;
    const int listWidth = list->GetWidget() ? list->GetWidget()->width() : 0;
    list->InsertColumn(kColumnNumber, "No", kNumberWidth);
    // Of the 90 pixels held back, 25 and 45 go to the other columns and 20 stay free. A list 220
    // wide gives the file column 130; below 170 the minimum of 80 applies.
    list->InsertColumn(kColumnFile, "File", std::max(listWidth - kFileWidthLess, kMinFileWidth));
    list->InsertColumn(kColumnTime, "Time", kTimeWidth);
    // The view does not take ownership through setItemDelegate; passing it as parent is what
    // deletes the delegate with it.
    if (auto* view = qobject_cast<QAbstractItemView*>(list->GetWidget()))
      view->setItemDelegate(new TrackRowDelegate(view));
  }
  MapNotify(UINT(LVN_ITEMCHANGED), kIdcTrackList, [this] { UpdateControls(); });
  MapNotify(UINT(NM_DBLCLK), kIdcTrackList, [this] { UpdateControls(); });
  MapNotify(CBN_SELCHANGE, kIdcDrive, [this] {
    RefreshDiscInfo();
    UpdateControls();
  });
  if (auto* driveList = dynamic_cast<CComboBox*>(GetDlgItem(kIdcDrive))) {
    // Without a writer the burn goes to a disc image that can be burned later.
    driveList->AddString("Disc image (.cue and .bin)");
    // Looking for writers can take seconds; say so while it runs.
    CDialog notice(kIddCdwStarting, this);
    // With scanDrives off, the notice and the scan are skipped and the drives already in the
    // member are listed instead.
    const bool shown = scanDrives && notice.Create(kIddCdwStarting, this);
    if (shown) {
      notice.CenterWindow();
      notice.ShowWindow(SW_SHOW);
      // The scan below blocks this thread, so pending messages are handled now to let the notice
      // be painted.
      CWinApp::PumpWaitingMessages();
    }
    if (scanDrives) drives = CdwScanDrives();
    if (shown) notice.DestroyWindow();
    for (const CdwDrive& d : drives) driveList->AddString(d.name);
    // The last drive found, as writers are listed after the image.
    driveList->SetCurSel(int(drives.size()));
  }
  ShowBurnMethods();
  MapNotify(CBN_SELCHANGE, kIdcBurnMethod, [this] {
    if (auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(kIdcBurnMethod)); methods && methods->GetCurSel() >= 0)
      m_burnMethod = int(methods->GetItemData(methods->GetCurSel()));
  });
  CheckDlgButton(kIdcWithSubfolders, BST_CHECKED);
  CheckDlgButton(kIdcQuickErase, BST_CHECKED);
  SetDlgItemText(kIdcSpeed, CdwSpeedText(m_burnSpeed));
  CheckDlgButton(kIdcBurnProof, BST_CHECKED);
  RefreshDiscInfo();
  if (auto* bar = dynamic_cast<CProgressCtrl*>(GetDlgItem(kIdcProgress))) bar->SetRange(0, 100);

  // Created after the drive and burn controls are filled; until then AddFile refuses. The adder
  // keeps references to the list and settings, so both must outlive it.
  m_adder = std::make_unique<CdwAdder>(m_list, m_settings, *m_prompts);
  m_adder->SetScoreConverter(m_scoreConverter);
  m_adder->SetPump([] { CWinApp::PumpWaitingMessages(); });
  UpdateControls();
  std::string message;
  // Binding comes last, so a message about the renderer appears over a window that is already
  // filled in. Without a renderer, audio files can still be added.
  m_adder->SetRenderer(CdwBindRenderer(m_renderer, message));
  if (!message.empty()) m_prompts->Notice(message, nullptr);
  return TRUE;
}

bool CCdWriterDialog::AddFile(const std::string& path, bool showErrors) {
  if (!m_adder) return false;
  const bool added = m_adder->AddFile(path, showErrors);
  if (added) RefreshList();
  return added;
}

// Rebuilds the rows from m_list, in the same order, because the selection methods treat a row
// number as an index into m_list. Rebuilding loses the control's selection, so it is written back
// from the model. The estimate and the buttons follow, which makes this the one call needed after
// a change to the list.
void CCdWriterDialog::RefreshList() {
  auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(kIdcTrackList));
  if (list) {
    list->DeleteAllItems();
    for (std::size_t i = 0; i < m_list.Count(); ++i) {
      const TrackItem& t = m_list.Item(i);
      const int row = list->InsertItem(int(i), std::to_string(i + 1));
      list->SetItemText(row, kColumnFile, t.FileName());
      list->SetItemText(row, kColumnTime, t.FormatDuration());
    }
    WriteListSelection();
  }
  SetDlgItemText(kIdcEstimatedSpace, m_list.Empty() ? std::string() : FormatMegabytes(m_list.DiscBytes()));
  UpdateControls();
}

// Copies the control's selection into m_list, clearing old marks first. GetNextItem starts at -1
// and returns a negative value when no further row is selected. The bound on Count() keeps a row
// the model does not have from being passed to Select.
void CCdWriterDialog::ReadListSelection() {
  auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(kIdcTrackList));
  if (!list) return;
  for (std::size_t i = 0; i < m_list.Count(); ++i) m_list.Select(i, false);
  for (int i = list->GetNextItem(-1, LVNI_SELECTED); i >= 0 && std::size_t(i) < m_list.Count();
       i = list->GetNextItem(i, LVNI_SELECTED))
    m_list.Select(std::size_t(i), true);
}

// The opposite direction to ReadListSelection: m_list decides, and rows that are not selected
// there are cleared in the control.
void CCdWriterDialog::WriteListSelection() {
  auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(kIdcTrackList));
  if (!list) return;
  for (std::size_t i = 0; i < m_list.Count(); ++i)
    list->SetItemState(int(i), m_list.Selected(i) ? UINT(LVIS_SELECTED) : 0u, LVIS_SELECTED);
}

// Derives the buttons from m_state, the selection and the drive choice, so call it after changing
// one of these. Outside Idle the list and disc controls are off, which keeps m_list steady while a
// worker holds pointers to its tracks.
void CCdWriterDialog::UpdateControls() {
  auto enable = [this](int id, bool on) {
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
  };
  static constexpr int kListButtons[] = {kIdcAddFiles, kIdcAddFolder, kIdcMoveUp,     kIdcMoveDown,      kIdcProperties,
                                         kIdcRemove,   kIdcRemoveAll, kIdcSortByPath, kIdcWithSubfolders};
  // Erasing, ejecting, speeds and burn options only mean something for a
  // writer, not for a disc image.
  for (int id : {kIdcSpeedSelect, kIdcBurnProof, kIdcTestBurn, kIdcEject, kIdcErase, kIdcQuickErase, kIdcBurnMethod})
    enable(id, m_state == CdwState::Idle && DriveSelected());
  enable(kIdcRefresh, m_state == CdwState::Idle);
  if (m_state == CdwState::Idle) {
    // The counts and the move tests below are computed in m_list, so it needs the control's
    // current selection first.
    ReadListSelection();
    const bool rows = !m_list.Empty();
    const std::size_t selected = m_list.SelectedCount();
    for (int id : std::initializer_list<int>{kIdcRemoveAll, kIdcBurnNew, kIdcBurnFinalize, kIdcSortByPath})
      enable(id, rows);
    enable(kIdcProperties, selected == 1);
    enable(kIdcRemove, selected > 0);
    enable(kIdcMoveUp, selected > 0 && m_list.CanMoveUp());
    enable(kIdcMoveDown, selected > 0 && m_list.CanMoveDown());
    for (int id : std::initializer_list<int>{int(IDCANCEL), kIdcAddFiles, kIdcAddFolder, kIdcWithSubfolders, kIdcDrive})
      enable(id, true);
    enable(kIdcBreak, false);
  } else {
    for (int id : kListButtons) enable(id, false);
    for (int id : std::initializer_list<int>{kIdcBurnNew, kIdcBurnFinalize, kIdcDrive, kIdcBurnMethod, int(IDCANCEL)})
      enable(id, false);
    // A folder search and a burn can be stopped; an erase cannot be interrupted.
    enable(kIdcBreak, m_state != CdwState::Erasing);
  }
}

// A negative percent means no progress to show: the number is cleared and the bar goes to 0, while
// the text still appears.
void CCdWriterDialog::ShowInfo(const std::string& text, int percent) {
  SetDlgItemText(kIdcStatus, text);
  SetDlgItemText(kIdcPercent, percent < 0 ? std::string() : std::to_string(percent) + "%");
  if (auto* bar = dynamic_cast<CProgressCtrl*>(GetDlgItem(kIdcProgress))) bar->SetPos(std::max(percent, 0));
}

BOOL CCdWriterDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Combo box and list notifications are not clicks; they go on to the base class, and those this
  // dialog needs were mapped in OnInitDialog.
  if (HIWORD(wParam) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  switch (LOWORD(wParam)) {
    case kIdcAddFiles:
      OnAddFiles();
      return TRUE;
    case kIdcAddFolder:
      OnAddFolder();
      return TRUE;
    case kIdcMoveUp:
      // The three steps belong in this order for the move, sort and remove commands: the model
      // works on its own selection marks, so they are read first, and RefreshList then shows the
      // new order with the marks that remain.
      ReadListSelection();
      m_list.MoveUp();
      RefreshList();
      return TRUE;
    case kIdcMoveDown:
      ReadListSelection();
      m_list.MoveDown();
      RefreshList();
      return TRUE;
    case kIdcSortByPath:
      ReadListSelection();
      m_list.SortByPath();
      RefreshList();
      return TRUE;
    case kIdcRemove:
      ReadListSelection();
      m_list.RemoveSelected();
      RefreshList();
      return TRUE;
    case kIdcRemoveAll:
      m_list.RemoveAll();
      RefreshList();
      return TRUE;
    case kIdcProperties:
      ShowProperties();
      return TRUE;
    case kIdcBurnNew:
    case kIdcBurnFinalize:
      // Both burn buttons share one handler and differ in whether the disc is finalized.
      OnBurn(LOWORD(wParam) == kIdcBurnFinalize);
      return TRUE;
    case kIdcBreak:
      OnBreak();
      return TRUE;
    case kIdcSpeedSelect:
      OnSpeedSelect();
      return TRUE;
    case kIdcErase:
      OnErase();
      return TRUE;
    case kIdcEject:
      OnEject();
      return TRUE;
    case kIdcRefresh:
      RefreshDiscInfo();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

void CCdWriterDialog::OnCancel() {
  // Closing is refused while a burn runs; Break stops it first.
  if (m_state != CdwState::Idle) return;
  CDialog::OnCancel();
}

void CCdWriterDialog::OnAddFiles() {
  CFileDialog dlg(TRUE, {}, {}, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, kAddFilter, this);
  dlg.m_initialDir = m_settings.directory;
  if (dlg.DoModal() != IDOK) return;
  for (const std::string& path : dlg.GetPathNames()) {
    AddFile(path, true);
    // Set for each file, added or not, so the next file dialog starts in the folder of the last
    // one chosen.
    m_settings.directory = CdwSplitPath(path).folder;
  }
}

// The search runs on this thread and handles messages through the pump, so commands can arrive
// before it returns. The state therefore changes before the search starts, which disables the
// other buttons and enables Break.
void CCdWriterDialog::OnAddFolder() {
  const auto folder = BrowseForFolder(this, "Choose folder to load files from", m_settings.directory);
  if (!folder) return;
  m_settings.directory = *folder;
  m_state = CdwState::AddingFolder;
  UpdateControls();
  ShowInfo("Searching: " + *folder, -1);
  m_breakRequested = false;
  // The flag goes in by reference: OnBreak sets it from within the pump and the search sees it
  // after the current entry. Rows go straight to m_list here, so the control shows them at the
  // RefreshList below.
  m_adder->SearchFolder(*folder, IsDlgButtonChecked(kIdcWithSubfolders) == BST_CHECKED, m_breakRequested);
  m_breakRequested = false;
  m_state = CdwState::Idle;
  ShowInfo({}, -1);
  RefreshList();
}

void CdwShowTrackProperties(CWnd* parent, const TrackItem& item) {
  // Page templates and the first value control of each, by caption.
  struct PageIds {
    const char* caption;
    UINT templateId;
    int firstValueId;
  };
  static constexpr PageIds kPageIds[] = {{"File", kIddPropFile, kPropFileFirstValue},
                                         {"Wave", kIddPropWave, kPropWaveFirstValue},
                                         {"Info", kIddPropInfo, kPropInfoFirstValue}};
  std::vector<std::unique_ptr<CTrackPropPage>> pages;
  for (TrackPropertyPage& page : CdwTrackPropertyPages(item)) {
    for (const PageIds& ids : kPageIds)
      if (page.caption == ids.caption)
        pages.push_back(std::make_unique<CTrackPropPage>(ids.templateId, ids.firstValueId, std::move(page)));
  }
  if (pages.empty()) return;
  // The sheet is handed raw pointers, so pages is declared before it and keeps the page objects
  // alive until DoModal is over. A page whose caption is not in the table is left out.
  CPropertySheet sheet("Properties", parent);
  for (auto& page : pages) sheet.AddPage(page.get());
  sheet.DoModal();
}

void CCdWriterDialog::ShowProperties() {
  ReadListSelection();
  if (m_list.SelectedCount() != 1) return;
  for (std::size_t i = 0; i < m_list.Count(); ++i)
    if (m_list.Selected(i)) return CdwShowTrackProperties(this, m_list.Item(i));
}

// Row 0 is the disc image and gives null, as does no selection; row 2 gives drives[1]. The pointer
// leads into the drives vector, so work that outlives the caller takes a copy of the drive.
const CdwDrive* CCdWriterDialog::SelectedDrive() {
  auto* driveList = dynamic_cast<CComboBox*>(GetDlgItem(kIdcDrive));
  const int drive = driveList ? driveList->GetCurSel() : 0;
  return drive > 0 && std::size_t(drive) <= drives.size() ? &drives[std::size_t(drive - 1)] : nullptr;
}

bool CCdWriterDialog::DriveSelected() { return SelectedDrive() != nullptr; }

void CCdWriterDialog::ShowBurnMethods() {
  auto* methods = dynamic_cast<CComboBox*>(GetDlgItem(kIdcBurnMethod));
  if (!methods) return;
  methods->ResetContent();
  for (const CdwBurnMethod& m : CdwBurnMethods()) {
    // The method's id travels as item data, so m_burnMethod depends neither on the row nor on the
    // text.
    const int row = methods->AddString(m.text);
    methods->SetItemData(row, std::uintptr_t(m.id));
    if (m.id == m_burnMethod) methods->SetCurSel(row);
  }
}

// Collects what the controls say, then passes it through CdwApplyBurnMethod as the last step, so
// the chosen method has the final word on the options.
CdwBurnOptions CCdWriterDialog::BurnOptions(bool finalize) {
  CdwBurnOptions options;
  options.simulate = IsDlgButtonChecked(kIdcTestBurn) == BST_CHECKED;
  options.finalize = finalize;
  options.speed = m_burnSpeed;
  options.burnProof = IsDlgButtonChecked(kIdcBurnProof) == BST_CHECKED;
  return CdwApplyBurnMethod(m_burnMethod, options);
}

// Fills the drive and disc fields for one of three cases: the image, which needs no device, a
// drive that could not be read, and a drive with an answer. Each case sets all six fields, so
// nothing from the previous drive stays on screen.
void CCdWriterDialog::RefreshDiscInfo() {
  const CdwDrive* drive = SelectedDrive();
  if (!drive) {
    SetDlgItemText(kIdcDriveType, "Image file");
    SetDlgItemText(kIdcReadSpeed, kNotReported);
    SetDlgItemText(kIdcBufferSize, kNotReported);
    SetDlgItemText(kIdcDiscType, "Audio CD image");
    SetDlgItemText(kIdcDiscStatus, "Blank");
    SetDlgItemText(kIdcUsedSpace, "0");
    return;
  }
  CWaitCursor wait;
  const CdwDiscInfo disc = readDisc(*drive);
  // A drive that could not be opened told nothing of itself; the scan only
  // lists writers.
  SetDlgItemText(kIdcDriveType, disc.ok ? DriveKindText(disc.drive.kind) : std::string("CD-R/RW writer"));
  // A speed below 1 is shown as "N/A", because CdwSpeedText would turn it into "Max".
  SetDlgItemText(kIdcReadSpeed, disc.ok && disc.drive.maxReadSpeed >= 1 ? CdwSpeedText(disc.drive.maxReadSpeed)
                                                                        : std::string(kNotReported));
  SetDlgItemText(kIdcBufferSize, disc.ok ? FormatMegabytes(disc.drive.bufferBytes) : std::string(kNotReported));
  if (!disc.ok) {
    SetDlgItemText(kIdcDiscType, "No Disc");
    SetDlgItemText(kIdcDiscStatus, "Unknown");
    SetDlgItemText(kIdcUsedSpace, "0");
    ShowInfo(disc.error, -1);
    return;
  }
  SetDlgItemText(kIdcDiscType, disc.type);
  SetDlgItemText(kIdcDiscStatus, disc.status);
  // The status text decides here: a blank or unknown disc shows "0" whatever usedBytes holds.
  SetDlgItemText(kIdcUsedSpace, disc.status == "Blank" || disc.status == "Unknown" ? std::string("0")
                                                                                   : FormatMegabytes(disc.usedBytes));
}

void CCdWriterDialog::OnEject() {
  const CdwDrive* drive = SelectedDrive();
  if (!drive || m_state != CdwState::Idle) return;
  if (const std::string error = eject(*drive); !error.empty()) m_prompts->Error(error);
  // Read again after a failed eject too, so the fields show what the drive reports now.
  RefreshDiscInfo();
}

void CCdWriterDialog::OnErase() {
  const CdwDrive* drive = SelectedDrive();
  if (!drive || m_state != CdwState::Idle) return;
  const bool quick = IsDlgButtonChecked(kIdcQuickErase) == BST_CHECKED;
  const char* question = quick ? "Are you sure you want to quick (TOC only) erase the disc?\nThis operation cannot be "
                                 "interrupted."
                               : "Are you sure you want to full (slowly) erase the disc?\nThis operation cannot be "
                                 "interrupted.";
  if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Copied because the work runs on after this method has returned, when a pointer into drives may
  // no longer be good.
  const CdwDrive target = *drive;
  StartWork(CdwState::Erasing, [this, target, quick](const BurnProgress& progress) {
    BurnResult r;
    // An empty text means success, so ok is derived from it and FinishBurn can treat an erase and
    // a burn through the same result type.
    r.error = erase(target, quick, progress);
    r.ok = r.error.empty();
    return r;
  });
}

void CCdWriterDialog::OnSpeedSelect() {
  const CdwDrive* drive = SelectedDrive();
  std::function<std::vector<int>()> optimal;
  // The drive is not asked here but when the user presses Optimals, as the query can be slow. For
  // the image the function stays empty, which disables that button.
  if (drive) optimal = [this, target = *drive] { return writeSpeeds(target); };
  CCdwSpeedDialog dlg(m_burnSpeed, this, optimal);
  if (dlg.DoModal() != IDOK) return;
  m_burnSpeed = dlg.Speed();
  SetDlgItemText(kIdcSpeed, CdwSpeedText(m_burnSpeed));
}

void CCdWriterDialog::OnBurn(bool finalize) {
  if (m_state != CdwState::Idle) return;
  if (m_list.Empty()) {
    AfxMessageBox(kNoFilesToBurn, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (const CdwDrive* drive = SelectedDrive()) {
    // A disc cannot be taken back; an image can be written again.
    if (AfxMessageBox(kBurnQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The finalize choice matters on this branch; the image burner below is given a path and no
    // options.
    StartBurn(makeBurner(*drive, BurnOptions(finalize)));
    return;
  }
  CFileDialog dlg(FALSE, "bin", "Quavertone CD.bin", OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT, kImageFilter, this);
  dlg.m_initialDir = m_settings.directory;
  if (dlg.DoModal() != IDOK || dlg.GetPathName().empty()) return;
  BurnToImage(dlg.GetPathName());
}

void CCdWriterDialog::BurnToImage(const std::string& imagePath) {
  StartBurn(std::make_unique<DiscImageBurner>(imagePath));
}

// The tracks are passed as pointers into m_list, so the list must not change until the worker is
// done. The burner is kept in a member because std::function needs a copyable callable and a
// lambda holding a unique_ptr is not one.
void CCdWriterDialog::StartBurn(std::unique_ptr<IBurner> burner) {
  if (m_state != CdwState::Idle || m_list.Empty()) return;
  std::vector<const TrackItem*> tracks;
  for (std::size_t i = 0; i < m_list.Count(); ++i) tracks.push_back(&m_list.Item(i));
  m_burner = std::move(burner);
  StartWork(CdwState::Burning,
            [this, tracks](const BurnProgress& progress) { return m_burner->Burn(tracks, progress); });
}

// Runs one job at a time. The joinable test matters because assigning to a std::thread that still
// has a thread ends the program. The shared fields are reset before the thread starts, so the
// first timer tick cannot see m_done from an earlier job.
void CCdWriterDialog::StartWork(CdwState state, std::function<BurnResult(const BurnProgress&)> work) {
  if (m_state != CdwState::Idle || m_worker.joinable()) return;
  m_work = std::move(work);
  {
    std::lock_guard lock(m_mutex);
    m_phase = "Preparing";
    m_percent = 0;
    m_done = false;
  }
  // Cleared so that a Break from an earlier burn does not stop this one at its first progress
  // report.
  m_stop = false;
  m_state = state;
  UpdateControls();
  ShowInfo("Preparing", 0);
  m_worker = std::thread([this] {
    // Called by the work on the worker thread, so it stores the values under the lock and leaves
    // the controls to OnTimer. A false result asks the work to stop; the work itself has to act on
    // it.
    BurnProgress progress{[this](const std::string& phase, int percent) {
      std::lock_guard lock(m_mutex);
      m_phase = phase;
      m_percent = percent;
      return !m_stop.load();
    }};
    // The job runs without the lock, since its progress callback takes the same mutex and would
    // deadlock otherwise. The lock is taken afterwards to publish the result and m_done together.
    BurnResult result = m_work(progress);
    std::lock_guard lock(m_mutex);
    m_result = std::move(result);
    m_done = true;
  });
  SetTimer(kBurnTimer, kBurnPollMs);
}

// Copies the shared fields in a short locked block and updates the controls after it, so the
// worker is not held up by drawing.
void CCdWriterDialog::OnTimer(std::uintptr_t id) {
  if (id != kBurnTimer) return;
  std::string phase;
  int percent;
  bool done;
  {
    std::lock_guard lock(m_mutex);
    phase = m_phase;
    percent = m_percent;
    done = m_done;
  }
  ShowInfo(phase, percent);
  // In these two phases the disc is being closed, so Break is switched off. This repeats on each
  // tick and ends when FinishBurn calls UpdateControls.
  if (phase == kPhaseFinalizeDisc || phase == kPhaseCloseSession)
    if (CWnd* stop = GetDlgItem(kIdcBreak)) stop->EnableWindow(FALSE);
  if (done) FinishBurn();
}

// Ends a job on the UI thread. The timer is stopped first, because the message boxes below handle
// messages and another tick would find m_done still set and come back in here. After the join the
// worker is gone, so m_result can be read without the lock.
void CCdWriterDialog::FinishBurn() {
  KillTimer(kBurnTimer);
  if (m_worker.joinable()) m_worker.join();
  // Taken before m_state returns to Idle, as it decides which messages follow.
  const bool erasing = m_state == CdwState::Erasing;
  m_state = CdwState::Idle;
  UpdateControls();
  if (erasing) {
    ShowInfo(m_result.ok ? kEraseComplete : "Erasing failed.", m_result.ok ? 100 : -1);
    if (m_result.ok) m_prompts->Notice(kEraseComplete, nullptr);
    else m_prompts->Error("Erasing failed:\n" + m_result.error);
    RefreshDiscInfo();
    return;
  }
  if (m_result.ok) {
    ShowInfo(kBurnComplete, 100);
    // The disc just written is read again; an image is a closed disc.
    if (SelectedDrive()) {
      RefreshDiscInfo();
    } else {
      SetDlgItemText(kIdcDiscStatus, kStatusClosed);
      SetDlgItemText(kIdcUsedSpace, FormatMegabytes(m_list.DiscBytes()));
    }
    m_prompts->Notice(kBurnComplete, nullptr);
  } else if (m_result.cancelled) {
    ShowInfo("Burning was stopped.", -1);
  } else {
    ShowInfo("Burning failed.", -1);
    m_prompts->Error("Burning failed:\n" + m_result.error);
  }
}

// Sets the flag that a folder search watches. The worker's stop flag is raised for a burn alone,
// so an erase is left to finish.
void CCdWriterDialog::OnBreak() {
  m_breakRequested = true;
  if (m_state == CdwState::Burning) m_stop = true;
}

// Without a flag there is nothing to remember, so a plain box without the check box is used.
void CCdWriterDialog::Notice(const std::string& text, int* showFlag) {
  if (showFlag) CdwMessageBox(this, "Exclamation", text, false, showFlag);
  else AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// The flag is updated on Cancel as well; the adder sets it back to 1 in that case.
bool CCdWriterDialog::Ask(const std::string& text, int& showFlag) {
  return CdwMessageBox(this, "Question", text, true, &showFlag);
}

void CCdWriterDialog::Error(const std::string& text) { AfxMessageBox(text, MB_OK | MB_ICONSTOP); }

// Suggests the source's name with a new ending, so "song" is offered as "song.wav". Cancel gives
// an empty string, which the adder takes as a refusal.
std::string CCdWriterDialog::TargetWaveName(const std::string& folder, const std::string& name) {
  CFileDialog dlg(FALSE, "wav", name + ".wav", OFN_PATHMUSTEXIST, kWaveFilter, this);
  dlg.m_initialDir = folder;
  if (dlg.DoModal() != IDOK) return {};
  return dlg.GetPathName();
}

}  // namespace qv::cdw
