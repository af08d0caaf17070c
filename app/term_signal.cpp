/*
 * Carries SIGTERM out of signal context into Qt's event loop: the handler writes one byte to a
 * non-blocking pipe, and a notifier on the read end drains it and calls the callback.
 */
#include "app/term_signal.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>

namespace {

// The pipe's ends: the handler writes, the notifier reads. One watch at a time.
int g_pipe[2] = {-1, -1};

extern "C" void OnTermSignal(int) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TermSignalWatch::TermSignalWatch(std::function<void()> onTerm) : m_onTerm(std::move(onTerm)) {
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnTermSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0) {
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
    std::array<char, 16> drained{};
    // Signals that arrive before the drain share one call: three waiting bytes run m_onTerm once.
    bool received = false;
    while (::read(g_pipe[0], drained.data(), drained.size()) > 0) received = true;
    if (received && m_onTerm) m_onTerm();
  });
}

TermSignalWatch::~TermSignalWatch() {
  if (!m_notifier) return;
  // The notifier watches g_pipe[0], so it goes before that descriptor is closed.
  m_notifier.reset();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}
