#pragma once

// The Event dialog: every field of one event in a labelled edit or list,
// written back as one undo step on OK.

#include <array>
#include <memory>

#include "midi/views/event_list.h"
#include "platform/ui/dialog.h"

namespace qv::midviews {

constexpr UINT kEventDialogTemplate = 20782;

class CEventDialog : public CDialog {
 public:
  static constexpr int kLabelBase = 1100;
  static constexpr int kEditorBase = 1200;

  CEventDialog(midi::CMidEvent& event, midi::CMidDocContext& ctx, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  // The update hints the fields sent, 0 when nothing changed.
  int Applied() const { return m_applied; }

 private:
  midi::CMidEvent& m_event;
  midi::CMidDocContext& m_ctx;
  std::array<std::unique_ptr<CCellEditor>, kEventListColumns> m_fields;
  int m_applied = 0;
};

}  // namespace qv::midviews
