/*
 * Finds a program resource by id, keeps a pointer to its bytes, and can also copy them out.
 */
#include "platform/util/rc_data_resource.h"

#include <algorithm>
#include <cstring>

#include "platform/core/resources.h"

namespace qv {

std::size_t RcDataResource::Load(std::uint32_t id, void* buffer, std::size_t bufferSize) {
  // Clearing first means a missing id leaves Data() null and Size() 0.
  Clear();
  if (buffer) std::memset(buffer, 0, bufferSize);
  const std::vector<std::uint8_t>* data = FindDataResource(id);
  if (!data) return 0;
  m_id = id;
  m_data = data->data();
  m_size = data->size();
  if (buffer) std::memcpy(buffer, m_data, std::min(m_size, bufferSize));
  return m_size;
}

}  // namespace qv
