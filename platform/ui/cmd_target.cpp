/*
 * Finds the handler of a command or update request in a per-object table and runs it. Entries are
 * tried in the order they were registered; an update handler ends the search, while a command
 * handler may decline and let later entries, and then the caller, go on. CCmdUI::DoUpdate uses the
 * same search to set an item's state.
 */
#include "platform/ui/cmd_target.h"

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra) {
  for (const Entry& e : m_entries) {
    if (id < e.first || id > e.last) continue;
    if (code == CN_UPDATE_COMMAND_UI && e.update) {
      auto* ui = static_cast<CCmdUI*>(extra);
      ui->m_bHandled = true;
      e.update(ui);
      return TRUE;
    }
    if (code == CN_COMMAND && e.command) {
      if (extra != nullptr) return TRUE;  // only asked whether a handler exists
      if (e.command(id)) return TRUE;
    }
  }
  return FALSE;
}

void CCmdTarget::MapCommand(UINT id, std::function<void()> handler) {
  m_entries.push_back({id,
                       id,
                       [h = std::move(handler)](UINT) {
                         h();
                         return TRUE;
                       },
                       {}});
}

void CCmdTarget::MapCommandRange(UINT first, UINT last, std::function<void(UINT)> handler) {
  m_entries.push_back({first,
                       last,
                       [h = std::move(handler)](UINT id) {
                         h(id);
                         return TRUE;
                       },
                       {}});
}

void CCmdTarget::MapCommandEx(UINT first, UINT last, std::function<BOOL(UINT)> handler) {
  m_entries.push_back({first, last, std::move(handler), {}});
}

void CCmdTarget::MapUpdate(UINT id, std::function<void(CCmdUI*)> handler) {
  m_entries.push_back({id, id, {}, std::move(handler)});
}

void CCmdTarget::MapUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler) {
  m_entries.push_back({first, last, {}, std::move(handler)});
}

void CCmdUI::DoUpdate(CCmdTarget* target, bool disableIfNoHandler) {
  // Cleared before the null check so that a reused item does not keep an older result.
  m_bHandled = false;
  if (target == nullptr) return;
  if (target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this)) return;
  if (disableIfNoHandler) {
    // Just the address matters: a non-null extra asks for a handler without running it, so one
    // that would decline still enables the item.
    int probe = 0;
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, &probe));
  }
}
