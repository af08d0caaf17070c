#pragma once

// The window a conversion shows while it renders: the file's name, the
// progress and a Break button. The conversion runs on a worker thread; the
// window runs on the caller's thread.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace qv::m2w {

class IM2wProgressView {
 public:
  virtual ~IM2wProgressView() = default;
  // On the caller's thread: shows the window and returns once Finish() has
  // been called (perhaps before this). Break, Escape and the close box call
  // `onBreak` and keep the window until Finish().
  virtual void RunModal(const std::string& displayName, const std::function<void()>& onBreak) = 0;
  // From any thread.
  virtual void SetProgress(int position, int length) = 0;
  virtual void Finish() = 0;
};

// "%d%%" of position in length; empty while the length is unknown.
std::string M2wPercentText(int position, int length);

// No window: waits for the end, for callers without a user interface.
class CM2WHeadlessView : public IM2wProgressView {
 public:
  void RunModal(const std::string&, const std::function<void()>&) override {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_finished; });
  }
  void SetProgress(int, int) override {}
  void Finish() override {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_finished = false;
};

}  // namespace qv::m2w
