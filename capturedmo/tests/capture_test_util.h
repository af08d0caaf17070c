#pragma once

// Driving a capture object the way its hosts do: types, file names, status.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capturedmo/dxdorn.h"

namespace qv::cap::test {

inline MediaType Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return MediaType::Audio(WaveFormat::Pcm(channels, rate, bits));
}

inline void SetTypes(CDXDORN& o, const MediaType& t) {
  ASSERT_EQ(o.SetInputType(0, &t, 0), kOk);
  ASSERT_EQ(o.SetOutputType(0, &t, 0), kOk);
}

inline HResult Name(CDXDORN& o, const std::string& path) {
  CaptureParams p;
  EXPECT_EQ(o.GetParams(&p), kOk);
  EXPECT_TRUE(p.SetOutputFile(path));
  return o.SetParams(&p);
}

inline std::int32_t Status(CDXDORN& o) {
  CaptureParams p;
  o.GetParams(&p);
  return p.status;
}

}  // namespace qv::cap::test
