#pragma once

// A data resource of the program, optionally copied into a caller's buffer.

#include <cstddef>
#include <cstdint>

namespace qv {

class RcDataResource {
 public:
  RcDataResource() = default;
  RcDataResource(std::uint32_t id, void* buffer = nullptr, std::size_t bufferSize = 0) { Load(id, buffer, bufferSize); }
  ~RcDataResource() { Release(); }

  // Zeroes the whole buffer and copies as much of the resource as fits.
  // Returns the resource's size, 0 when it does not exist.
  std::size_t Load(std::uint32_t id, void* buffer = nullptr, std::size_t bufferSize = 0);
  void Clear() {
    m_data = nullptr;
    m_size = 0;
    m_id = 0;
  }
  void Release() { Clear(); }

  const std::uint8_t* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }

 private:
  std::uint32_t m_id = 0;
  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

}  // namespace qv
