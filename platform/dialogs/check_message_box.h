#pragma once

// The program's own message box: caption, icon, a message of several lines,
// up to three buttons with standard or custom labels and an optional check
// box such as "Do not display this dialog box in the future". It answers like
// the system's message box (IDOK ... IDNO) and hands back the check box.

#include <string>

#include "platform/ui/dialog.h"

class CCheckMessageBox : public CDialog {
 public:
  static constexpr UINT kTemplate = 180;
  static constexpr int kThirdButton = 1024, kCheckBox = 1040, kIcon = 1088, kMessage = 1089;

  explicit CCheckMessageBox(CWnd* parent = nullptr);
  ~CCheckMessageBox() override;

  int ShowText(const std::string& caption, const std::string& message, const std::string& checkText, UINT type,
               int checkState);
  int ShowIds(UINT captionId, UINT messageId, UINT checkTextId, UINT type, int checkState);
  // An empty label is a missing one: the type is 3 with all three labels, 4
  // without the third, 0 without the second.
  int ShowWithButtonTexts(UINT captionId, UINT messageId, UINT checkTextId, const std::string& first,
                          const std::string& second, const std::string& third, int checkState);
  // Label id 0 is a missing label.
  int ShowWithButtonIds(UINT captionId, UINT messageId, UINT checkTextId, UINT firstId, UINT secondId, UINT thirdId,
                        UINT iconBits, int checkState, int defaultButton);
  // Type 3, no check box; default button and enabled mask are set before.
  int ShowThreeButtonIds(UINT captionId, UINT messageId, UINT firstId, UINT secondId, UINT thirdId);
  // Type 4, no check box.
  int ShowTwoButtons(UINT captionId, const std::string& message, UINT firstId, UINT secondId);

  // 1, 2 or 3: which button is the default (-1 or 1 keeps the first).
  void SetDefaultButton(int button) { m_defaultButton = button; }
  // 4 = first button, 2 = second, 1 = third.
  void SetEnabledButtons(std::uint8_t mask) { m_enabledButtons = mask; }
  int GetCheckState() const { return m_checkState; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnShowWindow(BOOL show, UINT status) override;

 private:
  int Run(const std::string& caption, const std::string& message, const std::string& checkText, UINT type,
          int checkState);
  void SetLabels(const std::string& first, const std::string& second, const std::string& third);
  void Layout();
  void Press(int button);

  int m_checkState = 0;
  int m_defaultButton = -1;
  std::uint8_t m_enabledButtons = 7;
  BOOL m_ready = FALSE;
  BOOL m_hasCheckBox = TRUE;
  std::string m_caption;
  std::string m_message;
  std::string m_checkText;
  UINT m_type = 0;
  BOOL m_customLabels = FALSE;
  std::string m_labels[3];
};

// Flat entry points: a box over the main window. A null check-state pointer
// starts the box ticked; otherwise the final state is written back.
int AppCheckMessageBox(UINT captionId, UINT messageId, UINT checkTextId, UINT type, int* checkState);
int AppCheckMessageBoxText(UINT captionId, const std::string& message, UINT checkTextId, UINT type, int* checkState);
int AppCheckMessageBoxButtons(UINT captionId, UINT messageId, UINT checkTextId, const std::string& first,
                              const std::string& second, const std::string& third, int* checkState);
int AppCheckMessageBoxButtonIds(UINT captionId, UINT messageId, UINT checkTextId, UINT firstId, UINT secondId,
                                UINT thirdId, UINT iconBits, int* checkState, int defaultButton);
int AppButtonMessageBox(UINT captionId, UINT messageId, UINT firstId, UINT secondId, UINT thirdId, int defaultButton,
                        std::uint8_t enabledMask);
