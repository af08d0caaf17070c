/*
 * Builds and runs the program's message box. The Show methods turn ids and labels into texts and a
 * type and meet in Run, which stores the request and opens the dialog. OnInitDialog fills the
 * controls from that stored state, and Layout sizes the box around them. Clicks arrive in
 * OnCommand and pass to Press, which reads the check box and translates the button's position into
 * an answer. The App functions at the end create a fresh box over the main window for a single
 * question.
 */
#include "platform/dialogs/check_message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <sstream>

#include "platform/core/resources.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"

namespace {

constexpr UINT kLabelOk = 24604, kLabelCancel = 24603, kLabelAbort = 24598, kLabelRetry = 24599, kLabelIgnore = 24600,
               kLabelYes = 24601, kLabelNo = 24602;

// A template that is already known ends the call, so creating further boxes does not register it
// again. The button ids here mark positions, first, second and third, and not the answers they
// give.
void RegisterTemplate() {
  if (FindDialogTemplate(CCheckMessageBox::kTemplate) != nullptr) return;
  // Places are set by the layout when the box opens.
  RegisterDialogTemplate(CCheckMessageBox::kTemplate, {"",
                                                       {200, 80},
                                                       {{CCheckMessageBox::kIcon, CtrlKind::Icon, "", {}},
                                                        {CCheckMessageBox::kMessage, CtrlKind::Static, "", {}},
                                                        {CCheckMessageBox::kCheckBox, CtrlKind::CheckBox, "", {}},
                                                        {IDOK, CtrlKind::DefButton, "", {}},
                                                        {IDCANCEL, CtrlKind::Button, "", {}},
                                                        {CCheckMessageBox::kThirdButton, CtrlKind::Button, "", {}}}});
}

// Id 0 and an id without a string both give empty text, so a missing resource shows as a blank
// instead of raising an error.
std::string Str(UINT id) { return id == 0 ? std::string() : qv::TryLoadResString(id).value_or(""); }

// The codes of buttons 1, 2, 3 per button set; 0 means "the box stays open".
constexpr int kResults[6][3] = {
    {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0},
};

}  // namespace

CCheckMessageBox::CCheckMessageBox(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplate(); }

CCheckMessageBox::~CCheckMessageBox() {
  m_ready = FALSE;
  m_customLabels = FALSE;
  for (std::string& l : m_labels) l.clear();
}

// Stores the whole request before anything opens, because OnInitDialog, Layout and Press read it
// back from the members.
int CCheckMessageBox::Run(const std::string& caption, const std::string& message, const std::string& checkText,
                          UINT type, int checkState) {
  m_caption = caption;
  m_message = message;
  m_checkText = checkText;
  m_type = type;
  m_checkState = checkState;
  m_ready = TRUE;
  // A hook may answer in place of the user. No dialog opens then, and the check state stays as it
  // was passed in.
  if (const std::optional<int> answer = qv::ui::HookedMessageBox(caption, message, type)) return *answer;
  return static_cast<int>(DoModal());
}

int CCheckMessageBox::ShowText(const std::string& caption, const std::string& message, const std::string& checkText,
                               UINT type, int checkState) {
  return Run(caption, message, checkText, type, checkState);
}

int CCheckMessageBox::ShowIds(UINT captionId, UINT messageId, UINT checkTextId, UINT type, int checkState) {
  return ShowText(Str(captionId), Str(messageId), Str(checkTextId), type, checkState);
}

int CCheckMessageBox::ShowWithButtonTexts(UINT captionId, UINT messageId, UINT checkTextId, const std::string& first,
                                          const std::string& second, const std::string& third, int checkState) {
  SetLabels(first, second, third);
  // The labels choose the button set, so custom buttons answer IDYES, IDNO and IDCANCEL in that
  // order, and a single one answers IDOK. An empty second label drops the third button too.
  const UINT type = second.empty() ? MB_OK : third.empty() ? MB_YESNO : MB_YESNOCANCEL;
  return Run(Str(captionId), Str(messageId), Str(checkTextId), type, checkState);
}

int CCheckMessageBox::ShowWithButtonIds(UINT captionId, UINT messageId, UINT checkTextId, UINT firstId, UINT secondId,
                                        UINT thirdId, UINT iconBits, int checkState, int defaultButton) {
  SetLabels(Str(firstId), Str(secondId), Str(thirdId));
  // Decided by the ids, not by the loaded texts: an id whose string is missing still gets its
  // button, with a blank label.
  const UINT type = secondId == 0 ? MB_OK : thirdId == 0 ? MB_YESNO : MB_YESNOCANCEL;
  m_defaultButton = defaultButton;
  return Run(Str(captionId), Str(messageId), Str(checkTextId), type | iconBits, checkState);
}

int CCheckMessageBox::ShowThreeButtonIds(UINT captionId, UINT messageId, UINT firstId, UINT secondId, UINT thirdId) {
  SetLabels(Str(firstId), Str(secondId), Str(thirdId));
  // This and the custom labels last for the life of the object, so take a fresh box for a question
  // that needs a check box or standard labels.
  m_hasCheckBox = FALSE;
  return Run(Str(captionId), Str(messageId), {}, MB_YESNOCANCEL, 0);
}

int CCheckMessageBox::ShowTwoButtons(UINT captionId, const std::string& message, UINT firstId, UINT secondId) {
  SetLabels(Str(firstId), Str(secondId), {});
  m_hasCheckBox = FALSE;
  return Run(Str(captionId), message, {}, MB_YESNO, 0);
}

void CCheckMessageBox::SetLabels(const std::string& first, const std::string& second, const std::string& third) {
  m_customLabels = TRUE;
  m_labels[0] = first;
  m_labels[1] = second;
  m_labels[2] = third;
}

BOOL CCheckMessageBox::OnInitDialog() {
  CDialog::OnInitDialog();
  // Opened without Run there is nothing to show, so the dialog ends with -1, which no button
  // returns.
  if (!m_ready) {
    EndDialog(-1);
    return TRUE;
  }
  SetWindowText(m_caption);
  // Also the icon for a type without icon bits, since the default branch leaves it alone.
  SystemIcon icon = SystemIcon::Exclamation;
  switch (m_type & MB_ICONMASK) {
    case MB_ICONSTOP:
      icon = SystemIcon::Hand;
      break;
    case MB_ICONQUESTION:
      icon = SystemIcon::Question;
      break;
    case MB_ICONINFORMATION:
      icon = SystemIcon::Asterisk;
      break;
    default:
      break;
  }
  static_cast<CStatic*>(GetDlgItem(kIcon))->SetIcon(icon);
  SetDlgItemText(kMessage, m_message);
  SetDlgItemText(kCheckBox, m_checkText);
  CheckDlgButton(kCheckBox, m_checkState != 0 ? 1 : 0);

  // The type bits number the button sets, from 0 for OK alone to 5 for Retry and Cancel. Higher
  // numbers are held at 5, or they would index past the six rows of kStandard here and of kResults
  // in Press.
  const UINT set = std::min<UINT>(m_type & MB_TYPEMASK, 5);
  std::string labels[3];
  if (m_customLabels) {
    labels[0] = m_labels[0];
    if (set != 0) labels[1] = m_labels[1];
    if (set == 2 || set == 3) labels[2] = m_labels[2];
  } else {
    static constexpr UINT kStandard[6][3] = {
        {kLabelOk, 0, 0},
        {kLabelOk, kLabelCancel, 0},
        {kLabelAbort, kLabelRetry, kLabelIgnore},
        {kLabelYes, kLabelNo, kLabelCancel},
        {kLabelYes, kLabelNo, 0},
        {kLabelRetry, kLabelCancel, 0},
    };
    for (int i = 0; i < 3; ++i) labels[i] = Str(kStandard[set][i]);
  }
  const int ids[3] = {IDOK, IDCANCEL, kThirdButton};
  for (int i = 0; i < 3; ++i) {
    CWnd* b = GetDlgItem(ids[i]);
    b->SetWindowText(labels[i]);
    const bool shown = i == 0 || (i == 1 && set != 0) || (i == 2 && (set == 2 || set == 3));
    b->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    // 4 >> i turns the position into its mask bit: 4, 2, 1. A mask of 5 enables the first and
    // third buttons and greys the second.
    b->EnableWindow((m_enabledButtons & (4 >> i)) != 0);
  }
  GetDlgItem(kCheckBox)->ShowWindow(m_hasCheckBox ? SW_SHOW : SW_HIDE);
  // Comes last because it measures the texts and leaves out the hidden buttons, so both must be
  // settled before.
  Layout();
  return TRUE;
}

// Computes the box in pixels from its content: the icon at the left, the message and check box
// beside it, and the buttons centred in a row below.
void CCheckMessageBox::Layout() {
  QWidget* dlg = GetWidget();
  const QStyle* style = dlg->style();
  const QFontMetrics fm(dlg->font());
  const int margin = 11, gap = 10;
  const int iconSize = style->pixelMetric(QStyle::PM_MessageBoxIconSize);

  int textWidth = 0;
  int lines = 0;
  // The longest line sets the width, as the message is broken only at its own newlines.
  std::istringstream in(m_message);
  for (std::string line; std::getline(in, line); ++lines)
    textWidth = std::max(textWidth, fm.horizontalAdvance(QString::fromStdString(line)));
  // An empty message still gets the height of one line.
  lines = std::max(lines, 1);
  const int textHeight = lines * fm.lineSpacing();
  const int checkWidth = m_hasCheckBox ? fm.horizontalAdvance(QString::fromStdString(m_checkText)) +
                                             style->pixelMetric(QStyle::PM_IndicatorWidth) + 3 * 4
                                       : 0;
  const int contentWidth = std::max(textWidth, checkWidth);

  // Buttons: one row, widened to their labels.
  std::vector<QWidget*> buttons;
  int rowWidth = 0;
  for (int id : {IDOK, IDCANCEL, kThirdButton}) {
    QWidget* b = GetDlgItem(id)->GetWidget();
    // isHidden asks about the button's own state; isVisible would also be false for as long as the
    // dialog itself is not on screen.
    if (b->isHidden()) continue;
    // A label 40 pixels wide stays at the minimum of 75, while one of 90 gives a button of 110.
    const int w = std::max(75, fm.horizontalAdvance(static_cast<QPushButton*>(b)->text()) + 20);
    b->resize(w, std::max(23, fm.height() + 10));
    rowWidth += w + (buttons.empty() ? 0 : 6);
    buttons.push_back(b);
  }

  // Three buttons of 75 make a row of 75 + 81 + 81 = 237 pixels. The box takes the wider of that
  // and the icon with its text, so neither is cut off.
  const int innerWidth = std::max(iconSize + gap + contentWidth, rowWidth);
  int y = margin;
  GetDlgItem(kIcon)->MoveWindow(margin, y, iconSize, iconSize);
  GetDlgItem(kMessage)->MoveWindow(margin + iconSize + gap, y, innerWidth - iconSize - gap, textHeight);
  y += std::max(iconSize, textHeight) + gap;
  if (m_hasCheckBox) {
    GetDlgItem(kCheckBox)->MoveWindow(margin + iconSize + gap, y, checkWidth, fm.height() + 6);
    y += fm.height() + 6 + gap;
  }
  int x = margin + (innerWidth - rowWidth) / 2;
  for (QWidget* b : buttons) {
    b->move(x, y);
    x += b->width() + 6;
  }
  y += buttons.empty() ? 0 : buttons.front()->height();
  dlg->setFixedSize(innerWidth + 2 * margin, y + margin);
  CenterWindow();
}

// Moves the default and the focus to button 2 or 3 when the box appears; other values keep the
// first. A disabled target is passed over, so that Enter is not tied to a button that cannot
// answer.
void CCheckMessageBox::OnShowWindow(BOOL show, UINT /*status*/) {
  if (!show || (m_defaultButton != 2 && m_defaultButton != 3)) return;
  CWnd* b = GetDlgItem(m_defaultButton == 2 ? IDCANCEL : kThirdButton);
  if (b == nullptr || !b->IsWindowEnabled()) return;
  SetDefID(static_cast<UINT>(b->GetDlgCtrlID()));
  b->SetFocus();
}

void CCheckMessageBox::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, kCheckBox, m_checkState); }

// Takes the position 0 to 2, not a control id.
void CCheckMessageBox::Press(int button) {
  if ((m_enabledButtons & (4 >> button)) == 0) return;  // a disabled button, reached by Escape
  // Read while the controls still exist, so GetCheckState returns the final state whichever button
  // closed the box.
  UpdateData(TRUE);
  // With MB_YESNO the set is 4, so position 1 gives IDNO although that button's control id is
  // IDCANCEL.
  const int result = kResults[std::min<UINT>(m_type & MB_TYPEMASK, 5)][button];
  if (result != 0) EndDialog(result);
}

// The three buttons are handled here in full and not passed to the base class, because their ids
// are not the answers: IDCANCEL may stand for Cancel, No or Retry.
BOOL CCheckMessageBox::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  const UINT set = std::min<UINT>(m_type & MB_TYPEMASK, 5);
  if (id == IDCANCEL && lParam == 0) {
    // Escape (no button sent it) means Cancel, and only where the box has a
    // Cancel button: it must never answer No or Retry for the user.
    if (set == 1 || set == 5) Press(1);
    else if (set == 3) Press(2);
    // Reported as handled for the other sets as well, so Escape leaves a box with just Yes and No
    // open.
    return TRUE;
  }
  if (id == IDOK) Press(0);
  else if (id == IDCANCEL) Press(1);
  else if (id == kThirdButton) Press(2);
  else return CDialog::OnCommand(wParam, lParam);
  return TRUE;
}

namespace {

// A box over the main window that starts with the pointed check state (ticked
// without a pointer) and writes the final state back.
template <class Show>
int WithCheckState(int* checkState, Show show) {
  CCheckMessageBox box(AfxGetMainWnd());
  const int r = show(box, checkState != nullptr ? *checkState : 1);
  // Written back whatever the answer was, Cancel included, so a caller that should ignore the tick
  // on Cancel has to test the result first.
  if (checkState != nullptr) *checkState = box.GetCheckState();
  return r;
}

}  // namespace

int AppCheckMessageBox(UINT captionId, UINT messageId, UINT checkTextId, UINT type, int* checkState) {
  return WithCheckState(checkState, [&](CCheckMessageBox& box, int state) {
    return box.ShowIds(captionId, messageId, checkTextId, type, state);
  });
}

int AppCheckMessageBoxText(UINT captionId, const std::string& message, UINT checkTextId, UINT type, int* checkState) {
  return WithCheckState(checkState, [&](CCheckMessageBox& box, int state) {
    return box.ShowText(Str(captionId), message, Str(checkTextId), type, state);
  });
}

int AppCheckMessageBoxButtons(UINT captionId, UINT messageId, UINT checkTextId, const std::string& first,
                              const std::string& second, const std::string& third, int* checkState) {
  return WithCheckState(checkState, [&](CCheckMessageBox& box, int state) {
    return box.ShowWithButtonTexts(captionId, messageId, checkTextId, first, second, third, state);
  });
}

int AppCheckMessageBoxButtonIds(UINT captionId, UINT messageId, UINT checkTextId, UINT firstId, UINT secondId,
                                UINT thirdId, UINT iconBits, int* checkState, int defaultButton) {
  return WithCheckState(checkState, [&](CCheckMessageBox& box, int state) {
    return box.ShowWithButtonIds(captionId, messageId, checkTextId, firstId, secondId, thirdId, iconBits, state,
                                 defaultButton);
  });
}

int AppButtonMessageBox(UINT captionId, UINT messageId, UINT firstId, UINT secondId, UINT thirdId, int defaultButton,
                        std::uint8_t enabledMask) {
  CCheckMessageBox box(AfxGetMainWnd());
  // Both settings must precede the Show call, which returns only when the question has been
  // answered.
  box.SetDefaultButton(defaultButton);
  box.SetEnabledButtons(enabledMask);
  return box.ShowThreeButtonIds(captionId, messageId, firstId, secondId, thirdId);
}
