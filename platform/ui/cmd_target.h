#pragma once

// Command targets: objects that take command ids from menus, accelerators and
// tool bars. Handlers are registered in a small table per object (standing in
// for message maps); routing between objects (view, document, frame,
// application) is done by overriding OnCmdMsg.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/types.h"

class CCmdUI;

// The common base of the program's framework objects (hint objects of
// UpdateAllViews among them).
class CObject {
 public:
  virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  ~CCmdTarget() override = default;

  // code CN_COMMAND: runs the handler of `id` (extra is null), or with a
  // non-null extra only reports whether one exists. CN_UPDATE_COMMAND_UI:
  // extra is the CCmdUI to fill. TRUE when handled here.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra);

 protected:
  void MapCommand(UINT id, std::function<void()> handler);
  void MapCommandRange(UINT first, UINT last, std::function<void(UINT)> handler);
  // A handler that may decline (FALSE), letting the command travel on.
  void MapCommandEx(UINT first, UINT last, std::function<BOOL(UINT)> handler);
  void MapUpdate(UINT id, std::function<void(CCmdUI*)> handler);
  void MapUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler);

 private:
  struct Entry {
    UINT first, last;
    std::function<BOOL(UINT)> command;
    std::function<void(CCmdUI*)> update;
  };
  std::vector<Entry> m_entries;
};

// The state of one menu item, tool-bar button or status pane, filled by the
// update handlers.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  UINT m_nID = 0;
  UINT m_nIndex = 0;
  // Set when an update handler ran; routing stops there.
  bool m_bHandled = false;

  virtual void Enable(BOOL on = TRUE) { m_enabled = on != 0; }
  virtual void SetCheck(int check = 1) { m_check = check; }
  virtual void SetRadio(BOOL on = TRUE) { SetCheck(on ? 1 : 0); }
  virtual void SetText(const std::string& text) { m_text = text; }

  // Routes the update through `target`; without an update handler the item
  // is enabled exactly when some command handler takes it (when asked to).
  void DoUpdate(CCmdTarget* target, bool disableIfNoHandler);

  bool enabled() const { return m_enabled; }
  int check() const { return m_check; }

 private:
  bool m_enabled = true;
  int m_check = 0;
  std::string m_text;
};
