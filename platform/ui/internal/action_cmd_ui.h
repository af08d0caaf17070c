#pragma once

// The command state of a menu item or tool-bar button: a QAction.

#include <QAction>

#include "platform/ui/cmd_target.h"

namespace qv::ui::detail {

class ActionCmdUI : public CCmdUI {
 public:
  ActionCmdUI(QAction* action, UINT id, bool takesText) : m_action(action), m_takesText(takesText) { m_nID = id; }
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    m_action->setEnabled(on != 0);
  }
  void SetCheck(int check) override {
    CCmdUI::SetCheck(check);
    m_action->setCheckable(true);
    m_action->setChecked(check != 0);
  }
  // An item given no text leaves its menu until it gets one again. A text
  // without a marked letter (Play, Pause) is chosen by its first letter.
  void SetText(const std::string& text) override {
    if (!m_takesText) return;
    m_action->setVisible(!text.empty());
    if (!text.empty())
      m_action->setText(QString::fromStdString(text.find('&') == std::string::npos ? "&" + text : text));
  }

 private:
  QAction* m_action;
  bool m_takesText;
};

}  // namespace qv::ui::detail
