#pragma once

// The media-object interfaces through which a host streams audio into an
// effect such as the capture object: types, in-place processing, parameters.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capturedmo/capture_params.h"
#include "platform/core/byte_order.h"

namespace qv::cap {

constexpr const char* kIidIMediaObject = "qv.IMediaObject";
constexpr const char* kIidIMediaObjectInPlace = "qv.IMediaObjectInPlace";
constexpr const char* kIidIMediaParams = "qv.IMediaParams";

constexpr const char* kMediaTypeAudio = "{73647561-0000-0010-8000-00AA00389B71}";
constexpr const char* kMediaSubtypePcm = "{00000001-0000-0010-8000-00AA00389B71}";
constexpr const char* kFormatWaveFormatEx = "{05589F81-C356-11CE-BF01-00AA0055595A}";

constexpr std::uint32_t kSetTypeTestOnly = 1;
constexpr std::uint32_t kSetTypeClear = 2;

// WAVEFORMATEX: an 18-byte little-endian block, extra bytes after it.
struct WaveFormat {
  static constexpr std::size_t kSize = 18;
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 2;
  std::uint32_t samplesPerSec = 44100;
  std::uint32_t avgBytesPerSec = 176400;
  std::uint16_t blockAlign = 4;
  std::uint16_t bitsPerSample = 16;
  std::uint16_t extraSize = 0;

  static WaveFormat Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WaveFormat f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
    f.avgBytesPerSec = f.blockAlign * rate;
    return f;
  }
  std::vector<std::uint8_t> ToBytes() const {
    ByteWriter w(ByteOrder::Little);
    w.u16(formatTag);
    w.u16(channels);
    w.u32(samplesPerSec);
    w.u32(avgBytesPerSec);
    w.u16(blockAlign);
    w.u16(bitsPerSample);
    w.u16(extraSize);
    return w.take();
  }
  static std::optional<WaveFormat> FromBytes(std::span<const std::uint8_t> b) {
    if (b.size() < kSize) return std::nullopt;
    ByteReader r(b, ByteOrder::Little);
    WaveFormat f;
    f.formatTag = r.u16();
    f.channels = r.u16();
    f.samplesPerSec = r.u32();
    f.avgBytesPerSec = r.u32();
    f.blockAlign = r.u16();
    f.bitsPerSample = r.u16();
    f.extraSize = r.u16();
    return f;
  }
};

struct MediaType {
  std::string majorType;
  std::string subtype;
  std::string formatType;
  bool fixedSizeSamples = true;
  std::vector<std::uint8_t> format;  // the WAVEFORMATEX block for audio

  static MediaType Audio(const WaveFormat& f) {
    return {kMediaTypeAudio, kMediaSubtypePcm, kFormatWaveFormatEx, true, f.ToBytes()};
  }
  bool operator==(const MediaType&) const = default;
};

class IMediaObject {
 public:
  virtual HResult GetInputType(std::uint32_t stream, std::uint32_t index, MediaType* type) = 0;
  virtual HResult GetOutputType(std::uint32_t stream, std::uint32_t index, MediaType* type) = 0;
  virtual HResult SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) = 0;
  virtual HResult SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) = 0;
  virtual HResult GetInputCurrentType(std::uint32_t stream, MediaType* type) = 0;
  virtual HResult GetOutputCurrentType(std::uint32_t stream, MediaType* type) = 0;
  virtual HResult Flush() = 0;
  virtual HResult Discontinuity(std::uint32_t stream) = 0;

 protected:
  ~IMediaObject() = default;
};

class IMediaObjectInPlace {
 public:
  // Passes `size` bytes of audio through the object in place.
  virtual HResult Process(std::uint32_t size, std::uint8_t* data, std::int64_t startTime, std::uint32_t flags) = 0;
  virtual HResult GetLatency(std::int64_t* latency) = 0;

 protected:
  ~IMediaObjectInPlace() = default;
};

class IMediaParams {
 public:
  virtual HResult SetParam(std::uint32_t index, float value) = 0;
  virtual HResult GetParam(std::uint32_t index, float* value) = 0;

 protected:
  ~IMediaParams() = default;
};

}  // namespace qv::cap
