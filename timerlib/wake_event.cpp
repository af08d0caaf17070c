#include "timerlib/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qv::timer {

WakeEvent::WakeEvent() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (m_fd < 0) throw std::runtime_error("eventfd failed");
}

WakeEvent::~WakeEvent() { close(m_fd); }

void WakeEvent::Signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(m_fd, &one, sizeof one);
}

void WakeEvent::Wait(std::int64_t timeoutNs) {
  pollfd fd{m_fd, POLLIN, 0};
  if (timeoutNs < 0) {
    while (ppoll(&fd, 1, nullptr, nullptr) < 0 && errno == EINTR) {
    }
  } else {
    const timespec ts{static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000)};
    ppoll(&fd, 1, &ts, nullptr);
  }
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(m_fd, &count, sizeof count);
}

}  // namespace qv::timer
