#include "midi/views/event_dialogs.h"

#include <algorithm>

#include "midi/model/mid_journal.h"
#include "platform/ui/controls.h"

namespace qv::midviews {

namespace {

// Dialog units.
constexpr int kRowPitch = 16;
constexpr int kLabelWidth = 70;
constexpr int kFieldWidth = 130;
constexpr int kFieldHeight = 12;
constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

DlgTemplate BuildTemplate(const midi::CMidEvent& e) {
  DlgTemplate t;
  t.caption = e.GetStatusText();
  int y = kMargin;
  for (int f = 1; f <= std::min(e.GetFieldCount(), kEventListColumns - 1); ++f) {
    const midi::MidFieldEditor kind = e.GetFieldEditor(f);
    if (kind == midi::MidFieldEditor::None) continue;
    const CtrlKind ctrl = kind == midi::MidFieldEditor::Edit ? CtrlKind::Edit : CtrlKind::ComboDropList;
    t.controls.push_back({CEventDialog::kLabelBase + f,
                          CtrlKind::Static,
                          e.GetFieldName(f),
                          {kMargin, y + 2, kMargin + kLabelWidth, y + kFieldHeight}});
    t.controls.push_back({CEventDialog::kEditorBase + f,
                          ctrl,
                          "",
                          {kMargin + kLabelWidth, y, kMargin + kLabelWidth + kFieldWidth, y + kFieldHeight}});
    y += kRowPitch;
  }
  const int right = kMargin * 2 + kLabelWidth + kFieldWidth;
  t.controls.push_back(
      {IDOK,
       CtrlKind::DefButton,
       "OK",
       {right - 2 * (kButtonWidth + kMargin), y, right - kButtonWidth - 2 * kMargin, y + kButtonHeight}});
  t.controls.push_back(
      {IDCANCEL, CtrlKind::Button, "Cancel", {right - kButtonWidth - kMargin, y, right - kMargin, y + kButtonHeight}});
  t.size = {right, y + kButtonHeight + kMargin};
  return t;
}

}  // namespace

CEventDialog::CEventDialog(midi::CMidEvent& event, midi::CMidDocContext& ctx, CWnd* parent)
    : CDialog(kEventDialogTemplate, parent), m_event(event), m_ctx(ctx) {
  RegisterDialogTemplate(kEventDialogTemplate, BuildTemplate(event));
}

BOOL CEventDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  midi::MidScopedDocument scope(m_ctx);
  for (int f = 1; f <= std::min(m_event.GetFieldCount(), kEventListColumns - 1); ++f) {
    if (m_event.GetFieldEditor(f) == midi::MidFieldEditor::None) continue;
    auto& field = m_fields[static_cast<std::size_t>(f)];
    field = std::make_unique<CCellEditor>(m_event, f);
    if (!field->IsList()) {
      SetDlgItemText(kEditorBase + f, field->Text());
    } else if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kEditorBase + f))) {
      for (const std::string& item : field->Items()) combo->AddString(item);
      combo->SetCurSel(field->Index());
    }
  }
  return TRUE;
}

void CEventDialog::OnOK() {
  {
    // Every field in one undo step; a text the event refuses keeps the value.
    midi::MidScopedDocument scope(m_ctx);
    midi::MidJournalGroup group;
    for (std::size_t f = 0; f < m_fields.size(); ++f) {
      CCellEditor* field = m_fields[f].get();
      if (!field) continue;
      const int id = kEditorBase + static_cast<int>(f);
      if (field->IsList()) {
        if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(id)); combo && combo->GetCurSel() != field->Index())
          field->Choose(combo->GetCurSel());
      } else if (const std::string text = GetDlgItemText(id); text != field->Text()) {
        field->Focus();
        field->Type(text);
      }
      if (const int hint = field->Apply(this)) m_applied = hint;
    }
  }
  CDialog::OnOK();
}

}  // namespace qv::midviews
