#pragma once

// Long work on a worker thread behind the program's progress dialog. The UI
// thread keeps the dialog breathing and owns every document; the worker
// sees only what it was handed and the signals below.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/ui/types.h"

namespace qv::pagescan {

// Progress positions run from 0 to kProgressSpan.
inline constexpr int kProgressSpan = 1000;

class WorkerSignals {
 public:
  bool Cancelled() const { return m_cancel.load(); }
  void Cancel() { m_cancel = true; }
  const std::atomic<bool>* CancelFlag() const { return &m_cancel; }
  void SetPos(int pos) { m_pos = pos; }
  int Pos() const { return m_pos.load(); }
  void SetText(const std::string& text);
  // The text set since the last call, if any.
  bool TakeText(std::string& text);

 private:
  std::atomic<bool> m_cancel{false};
  std::atomic<int> m_pos{0};
  std::mutex m_lock;
  std::string m_text;
  bool m_textChanged = false;
};

// Runs work on a worker while the progress dialog (messageId, with Cancel)
// shows here; Cancel sets the flag the work polls. Returns false when the
// user cancelled. An exception of the work is thrown again here.
bool RunWithProgress(UINT messageId, const std::function<void(WorkerSignals&)>& work);

}  // namespace qv::pagescan
