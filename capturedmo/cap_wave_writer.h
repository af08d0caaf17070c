#pragma once

// Writes one RIFF WAVE file: the header when opened, the audio bytes as they
// come, the chunk sizes when closed (placeholders until then).
//
//   0 "RIFF" size  8 "WAVE"  12 "fmt " 16 + 16-byte PCM format
//   36 "fact" 4 value (0xFFFFFFFF while open, 0 once closed)
//   48 "data" size  56 samples, one zero pad byte when their count is odd

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "capturedmo/capture_params.h"
#include "platform/core/file.h"

namespace qv::cap {

class CCapWaveWriter {
 public:
  CCapWaveWriter() = default;
  ~CCapWaveWriter();  // closes an open file
  CCapWaveWriter(const CCapWaveWriter&) = delete;
  CCapWaveWriter& operator=(const CCapWaveWriter&) = delete;

  // Creates or truncates the file and writes the header for `format` (a
  // WAVEFORMATEX block). kFail when the file cannot be made or written.
  HResult Open(const std::filesystem::path& path, std::span<const std::uint8_t> format);
  // Appends the bytes; `written` counts those taken. kFail when the disk
  // refuses them or the file would pass the 4 GiB that RIFF sizes can hold.
  HResult Write(std::uint32_t count, const std::uint8_t* bytes, std::uint32_t* written);
  // Writes out what is buffered and completes the sizes.
  HResult Close();
  bool IsOpen() const { return m_file.IsOpen(); }

 private:
  HResult WriteHeader(std::span<const std::uint8_t> format);
  bool FlushBuffer();

  File m_file;
  std::vector<std::uint8_t> m_buffer;
  std::uint64_t m_dataStart = 0;  // offset of the first sample byte
  std::uint64_t m_dataBytes = 0;  // sample bytes taken so far
  std::uint64_t m_factValueAt = 0;
  bool m_failed = false;
};

}  // namespace qv::cap
