/*
 * Keeps sent messages in memory with their times and, once a file is set, also writes them there
 * as text. The ports filter and mask what they are given and pass it to the sink they share, which
 * stamps and stores it under one mutex.
 */
#include "platform/midi/recording_port.h"

#include <chrono>

namespace qv::midi {

RecordingSink::RecordingSink(Clock clock) : m_clock(std::move(clock)) {
  if (!m_clock) {
    m_clock = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
}

RecordingSink::~RecordingSink() {
  if (m_file) std::fclose(m_file);
}

bool RecordingSink::WriteTo(const std::filesystem::path& file) {
  std::lock_guard lock(m_mutex);
  if (m_file) std::fclose(m_file);
  m_file = std::fopen(file.c_str(), "w");
  // Only the text file counts from here; the events in memory keep the plain clock value.
  m_fileOriginNs = m_clock();
  return m_file != nullptr;
}

void RecordingSink::Add(int port, std::uint32_t msg, bool isVolume, PortVolume which) {
  std::lock_guard lock(m_mutex);
  // Read under the lock, so that events from several threads are stored in the order of their
  // stamps.
  const std::int64_t t = m_clock();
  m_events.push_back({t, port, msg, isVolume, which});
  if (!m_file) return;
  const double ms = static_cast<double>(t - m_fileOriginNs) / 1e6;
  if (isVolume) {
    const char tag = which == PortVolume::Left ? 'L' : which == PortVolume::Right ? 'R' : 'G';
    std::fprintf(m_file, "%.3f %d volume %c %u\n", ms, port, tag, msg);
  } else {
    std::fprintf(m_file, "%.3f %d %06X\n", ms, port, msg & 0xFFFFFF);
  }
  // The file can be read while the sink still has it open, as the test does.
  std::fflush(m_file);
}

std::vector<RecordedEvent> RecordingSink::Events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::size_t RecordingSink::Count() const {
  std::lock_guard lock(m_mutex);
  return m_events.size();
}

void RecordingSink::Reserve(std::size_t events) {
  std::lock_guard lock(m_mutex);
  // Touched now, so that recording never waits on a page fault.
  m_events.resize(events);
  // Keeps the capacity, so that many later events need no allocation. Events recorded earlier are
  // dropped.
  m_events.clear();
}

void RecordingSink::Clear() {
  std::lock_guard lock(m_mutex);
  m_events.clear();
}

void RecordingPort::Send(std::uint32_t msg) {
  if (ShortMessageLength(StatusOf(msg)) == 0) return;
  m_sink->Add(m_port, msg & 0xFFFFFF);
}

void RecordingPort::SetVolume(PortVolume which, int value) {
  m_sink->Add(m_port, static_cast<std::uint32_t>(value & 0x7F), true, which);
}

std::string RecordingPort::Name() const { return "Recording port " + std::to_string(m_port); }

}  // namespace qv::midi
