#pragma once

// A request to end the program (SIGTERM, as a session's logout or a `kill`
// sends) reaches the user-interface thread as a call, so that the program
// ends as it does from File > Exit and keeps its settings. The signal handler
// only writes a byte to a pipe.

#include <functional>
#include <memory>

class QSocketNotifier;

class TermSignalWatch {
 public:
  // `onTerm` runs on the user-interface thread, once per signal received.
  explicit TermSignalWatch(std::function<void()> onTerm);
  ~TermSignalWatch();
  TermSignalWatch(const TermSignalWatch&) = delete;
  TermSignalWatch& operator=(const TermSignalWatch&) = delete;

  // False when the pipe or the handler could not be set up.
  bool Active() const { return m_notifier != nullptr; }

 private:
  std::function<void()> m_onTerm;
  std::unique_ptr<QSocketNotifier> m_notifier;
};
