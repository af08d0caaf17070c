#include "timerlib/realtime_kit.h"

#include <sys/resource.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <memory>

namespace qv::timer {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

// The system bus (DBUS_SYSTEM_BUS_ADDRESS where set); null where there is none.
Bus OpenSystemBus(std::uint64_t timeoutUs) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return nullptr;
  Bus owned(bus);
  if (sd_bus_set_method_call_timeout(bus, timeoutUs) < 0) return nullptr;
  return owned;
}

// One of the service's properties; fallback where it cannot be read.
template <class T>
T Property(sd_bus* bus, const char* name, char type, T fallback) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  T value{};
  const int r = sd_bus_get_property_trivial(bus, kService, kObject, kInterface, name, &error, type, &value);
  sd_bus_error_free(&error);
  return r < 0 ? fallback : value;
}

// tid and one more argument of the signature's second type.
template <class T>
bool Ask(sd_bus* bus, const char* method, const char* types, pid_t tid, T value) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus, kService, kObject, kInterface, method, &error, nullptr, types,
                                   static_cast<std::uint64_t>(tid), value);
  sd_bus_error_free(&error);
  return r >= 0;
}

// The service grants real time only to a process whose real-time threads
// are bounded in the CPU time they may take without blocking.
bool BoundRealTimeCpu(std::int64_t maxUs) {
  if (maxUs <= 0) return false;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
  const auto max = static_cast<rlim_t>(maxUs);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= max && limit.rlim_cur <= max) return true;
  limit.rlim_cur = limit.rlim_max = std::min(limit.rlim_max, max);
  return setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

}  // namespace

bool RtkitMakeRealTime(pid_t tid, int priority, std::uint64_t timeoutUs) {
  Bus bus = OpenSystemBus(timeoutUs);
  if (!bus) return false;
  const std::int32_t most = Property<std::int32_t>(bus.get(), "MaxRealtimePriority", 'i', 0);
  if (most <= 0) return false;
  if (!BoundRealTimeCpu(Property<std::int64_t>(bus.get(), "RTTimeUSecMax", 'x', 0))) return false;
  const auto granted = static_cast<std::uint32_t>(std::clamp(priority, 1, static_cast<int>(most)));
  return Ask(bus.get(), "MakeThreadRealtime", "tu", tid, granted);
}

bool RtkitMakeHighPriority(pid_t tid, int nice, std::uint64_t timeoutUs) {
  Bus bus = OpenSystemBus(timeoutUs);
  if (!bus) return false;
  const std::int32_t least = Property<std::int32_t>(bus.get(), "MinNiceLevel", 'i', 0);
  return Ask(bus.get(), "MakeThreadHighPriority", "ti", tid, static_cast<std::int32_t>(std::max(nice, least)));
}

}  // namespace qv::timer
