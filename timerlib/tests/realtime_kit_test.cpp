// Real-time scheduling asked of RealtimeKit: against a stand-in service on a
// private bus, given as the system bus.

#include "timerlib/realtime_kit.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace qv::timer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";
constexpr std::int32_t kServiceMaxPriority = 15;  // below what the clock asks for
constexpr std::int32_t kServiceMinNice = -5;      // above what the clock asks for
constexpr std::int64_t kServiceRtTimeUs = 200'000;

// A dbus-daemon of its own, named by DBUS_SYSTEM_BUS_ADDRESS while it runs.
class PrivateBus {
 public:
  PrivateBus() {
    char pattern[] = "/tmp/qv-rtkit-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array. Each
    // bus gets a fresh directory, and so a socket path of its own.
    m_dir = mkdtemp(pattern);
    m_address = "unix:path=" + (m_dir / "bus").string();
    const std::string listen = "--address=" + m_address;
    // With --nofork the daemon stays the process that was spawned, so m_pid is the one to signal
    // and wait for later.
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), nullptr};
    // Its notes (it cannot raise its file limit in a container) stay out of the test's output.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&m_pid, "dbus-daemon", &quiet, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&quiet);
    // The socket appears some time after the spawn returns. This polls every 10 ms, up to 500
    // times or about 5 s, and leaves it to Up() to tell whether it came.
    for (int i = 0; i < 500 && m_pid && !fs::exists(m_dir / "bus"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) m_oldAddress = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
  }
  ~PrivateBus() {
    // An empty m_oldAddress means there was no earlier value to put back.
    if (m_oldAddress.empty()) unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else setenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress.c_str(), 1);
    if (m_pid) {
      kill(m_pid, SIGTERM);
      // Reaps the daemon, and makes sure it has ended before its directory is removed.
      waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  bool Up() const { return m_pid && fs::exists(m_dir / "bus"); }
  const std::string& Address() const { return m_address; }

 private:
  fs::path m_dir;
  std::string m_address;
  std::string m_oldAddress;
  pid_t m_pid = 0;
};

// The service's side: its properties, the requests it was sent, and, where
// this process may, the scheduling it grants (as the real one would).
class StandInService {
 public:
  explicit StandInService(const std::string& address, bool refuse) : m_refuse(refuse) {
    sd_bus_new(&m_bus);
    sd_bus_set_address(m_bus, address.c_str());
    // Marks the connection as one to a message bus rather than to a single peer, which owning a
    // name depends on.
    sd_bus_set_bus_client(m_bus, 1);
    // The handler is added before the name is requested, so a client that finds the name also
    // finds the object. The first failure skips the rest and leaves Ok() false.
    m_ok = sd_bus_start(m_bus) >= 0 &&
           sd_bus_add_object(m_bus, nullptr, "/org/freedesktop/RealtimeKit1", &StandInService::Handle, this) >= 0 &&
           sd_bus_request_name(m_bus, "org.freedesktop.RealtimeKit1", 0) >= 0;
    // Started only after the setup calls above, so the connection is used by one thread at a time.
    m_thread = std::thread([this] {
      while (!m_stop) {
        // A positive result means something was processed and more may be queued, so it tries
        // again before sleeping. The wait is capped at 20'000 microseconds so that m_stop is
        // noticed within about 20 ms.
        if (sd_bus_process(m_bus, nullptr) > 0) continue;
        sd_bus_wait(m_bus, 20'000);
      }
    });
  }
  ~StandInService() {
    m_stop = true;
    // The loop must have left the connection before it is closed and released.
    m_thread.join();
    sd_bus_flush_close_unref(m_bus);
  }
  bool Ok() const { return m_ok; }

  // Guards the four fields below, which the service's thread writes and the test reads.
  std::mutex mutex;
  std::uint64_t tid = 0;
  std::uint32_t priority = 0;
  std::int32_t nice = 0;
  bool granted = false;

 private:
  static int Handle(sd_bus_message* m, void* self, sd_bus_error* error) {
    return static_cast<StandInService*>(self)->Answer(m, error);
  }
  int Answer(sd_bus_message* m, sd_bus_error* error) {
    if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
      const char* iface = nullptr;
      const char* name = nullptr;
      sd_bus_message_read(m, "ss", &iface, &name);
      if (std::strcmp(name, "MaxRealtimePriority") == 0)
        return sd_bus_reply_method_return(m, "v", "i", kServiceMaxPriority);
      if (std::strcmp(name, "MinNiceLevel") == 0) return sd_bus_reply_method_return(m, "v", "i", kServiceMinNice);
      if (std::strcmp(name, "RTTimeUSecMax") == 0) return sd_bus_reply_method_return(m, "v", "x", kServiceRtTimeUs);
      return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    }
    // Property reads are answered above even when refusing, so the client can learn the limits and
    // is turned down at the request itself.
    if (m_refuse) return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_ACCESS_DENIED, "refused");
    std::lock_guard lock(mutex);
    if (sd_bus_message_is_method_call(m, kInterface, "MakeThreadRealtime")) {
      // The values are stored before the limit check, so a request refused below still leaves its
      // thread id and priority here.
      sd_bus_message_read(m, "tu", &tid, &priority);
      // The service itself checks the process's time limit before granting.
      rlimit limit{};
      getrlimit(RLIMIT_RTTIME, &limit);
      if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(kServiceRtTimeUs))
        return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_ACCESS_DENIED, "RLIMIT_RTTIME not set");
      sched_param param{};
      param.sched_priority = static_cast<int>(priority);
      // The kernel may deny this for lack of privilege. The call is still answered as a success,
      // and granted records whether the thread's real scheduling can be checked.
      granted = sched_setscheduler(static_cast<pid_t>(tid), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
      return sd_bus_reply_method_return(m, "");
    }
    if (sd_bus_message_is_method_call(m, kInterface, "MakeThreadHighPriority")) {
      // The nice level is only recorded, not applied to the thread.
      sd_bus_message_read(m, "ti", &tid, &nice);
      return sd_bus_reply_method_return(m, "");
    }
    (void)error;
    // Zero tells sd-bus that the message was not handled here.
    return 0;
  }

  sd_bus* m_bus = nullptr;
  bool m_refuse;
  bool m_ok = false;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A thread waiting to be told to end, and its kernel id.
class Worker {
 public:
  Worker() {
    m_thread = std::thread([this] {
      m_tid.set_value(gettid());
      // Keeps the thread alive, so its id stays valid until the destructor sets the promise.
      m_end.get_future().wait();
    });
    // Blocks until the new thread has reported its id, so tid is set once the constructor returns.
    tid = m_tid.get_future().get();
  }
  ~Worker() {
    m_end.set_value();
    m_thread.join();
  }
  pid_t tid = 0;

 private:
  std::promise<pid_t> m_tid;
  std::promise<void> m_end;
  std::thread m_thread;
};

// The process's real-time CPU limit, put back after a test lowers it.
class KeepRtTimeLimit {
 public:
  KeepRtTimeLimit() { getrlimit(RLIMIT_RTTIME, &m_saved); }
  ~KeepRtTimeLimit() { setrlimit(RLIMIT_RTTIME, &m_saved); }

 private:
  rlimit m_saved{};
};

TEST(RealtimeKit, GrantsRealTimeWithinTheServicesLimits) {
  PrivateBus bus;
  ASSERT_TRUE(bus.Up()) << "dbus-daemon could not start";
  // Declared after the bus, so it is destroyed first and closes its connection while the daemon
  // still runs.
  StandInService service(bus.Address(), false);
  ASSERT_TRUE(service.Ok());
  KeepRtTimeLimit keep;
  Worker worker;

  EXPECT_TRUE(RtkitMakeRealTime(worker.tid, 20));
  std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.tid, static_cast<std::uint64_t>(worker.tid));
  EXPECT_EQ(service.priority, static_cast<std::uint32_t>(kServiceMaxPriority));  // 20 lowered to what it grants
  rlimit limit{};
  getrlimit(RLIMIT_RTTIME, &limit);
  EXPECT_LE(limit.rlim_cur, static_cast<rlim_t>(kServiceRtTimeUs));
  EXPECT_LE(limit.rlim_max, static_cast<rlim_t>(kServiceRtTimeUs));
  // Without the privilege to change scheduling only the request itself is checked.
  if (service.granted) {
    sched_param param{};
    // The policy is reported with the reset-on-fork flag mixed in, so the flag is masked off
    // before comparing.
    EXPECT_EQ(sched_getscheduler(worker.tid) & ~SCHED_RESET_ON_FORK, SCHED_RR);
    sched_getparam(worker.tid, &param);
    EXPECT_EQ(param.sched_priority, kServiceMaxPriority);
  }
}

TEST(RealtimeKit, AsksForANiceLevelNoLowerThanTheServiceAllows) {
  PrivateBus bus;
  ASSERT_TRUE(bus.Up()) << "dbus-daemon could not start";
  StandInService service(bus.Address(), false);
  ASSERT_TRUE(service.Ok());
  Worker worker;

  // The service allows nothing below -5, so the -10 asked for here must arrive as -5.
  EXPECT_TRUE(RtkitMakeHighPriority(worker.tid, -10));
  std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.tid, static_cast<std::uint64_t>(worker.tid));
  EXPECT_EQ(service.nice, kServiceMinNice);
}

// A refusal, a bus without the service and no bus at all: false, soon.
TEST(RealtimeKit, RefusalsAndMissingServicesAreQuiet) {
  KeepRtTimeLimit keep;
  Worker worker;
  const auto started = std::chrono::steady_clock::now();
  {
    PrivateBus bus;
    ASSERT_TRUE(bus.Up()) << "dbus-daemon could not start";
    StandInService service(bus.Address(), true);
    ASSERT_TRUE(service.Ok());
    EXPECT_FALSE(RtkitMakeRealTime(worker.tid, 20));
    EXPECT_FALSE(RtkitMakeHighPriority(worker.tid, -10));
  }
  {
    PrivateBus bus;  // nothing answers for the service's name
    ASSERT_TRUE(bus.Up()) << "dbus-daemon could not start";
    EXPECT_FALSE(RtkitMakeRealTime(worker.tid, 20));
  }
  // The bus above has already restored the variable in its destructor, so this value holds for the
  // two calls below.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qv-no-bus", 1);
  EXPECT_FALSE(RtkitMakeRealTime(worker.tid, 20));
  EXPECT_FALSE(RtkitMakeHighPriority(worker.tid, -10));
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The five seconds cover starting two daemons as well as the five failed requests.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // None of the failed requests may have left the worker with real-time scheduling.
  EXPECT_NE(sched_getscheduler(worker.tid) & ~SCHED_RESET_ON_FORK, SCHED_RR);
}

}  // namespace
}  // namespace qv::timer
