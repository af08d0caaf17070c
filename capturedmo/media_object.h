#pragma once

// The media-object interfaces through which a host streams audio into an
// effect such as the capture object: types, in-place processing, parameters.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capturedmo/capture_params.h"
#include "platform/core/byte_order.h"
#include "platform/core/class_registry.h"

namespace qv::cap {

constexpr const char* kIidIMediaObject = "qv.IMediaObject";
constexpr const char* kIidIMediaObjectInPlace = "qv.IMediaObjectInPlace";
constexpr const char* kIidIMediaParams = "qv.IMediaParams";
constexpr const char* kIidIMediaParamInfo = "qv.IMediaParamInfo";
constexpr const char* kIidIPersistStream = "qv.IPersistStream";

// The one time format of parameter envelopes: reference time (100 ns units).
constexpr const char* kTimeFormatReference = "{93AD712B-DAA0-4FFE-BC81-B0CE500FCDD9}";

constexpr const char* kMediaTypeAudio = "{73647561-0000-0010-8000-00AA00389B71}";
constexpr const char* kMediaSubtypePcm = "{00000001-0000-0010-8000-00AA00389B71}";
constexpr const char* kFormatWaveFormatEx = "{05589F81-C356-11CE-BF01-00AA0055595A}";

constexpr std::uint32_t kSetTypeTestOnly = 1;
constexpr std::uint32_t kSetTypeClear = 2;

// Flags of buffers given to ProcessInput and filled by ProcessOutput.
constexpr std::uint32_t kBufferSyncPoint = 1;
constexpr std::uint32_t kBufferTime = 2;
constexpr std::uint32_t kBufferTimeLength = 4;
constexpr std::uint32_t kBufferIncomplete = 0x01000000;
// GetInputStatus: the stream takes another buffer.
constexpr std::uint32_t kInputStatusAcceptData = 1;

// Curve shapes of envelope segments, also the capability bits of ParamInfo.
constexpr std::uint32_t kCurveJump = 1;
constexpr std::uint32_t kCurveLinear = 2;
constexpr std::uint32_t kCurveSquare = 4;
constexpr std::uint32_t kCurveInvSquare = 8;
constexpr std::uint32_t kCurveSine = 16;
constexpr std::uint32_t kAllCurves = kCurveJump | kCurveLinear | kCurveSquare | kCurveInvSquare | kCurveSine;
// EnvelopeSegment flag: begin at the parameter's value when the segment starts.
constexpr std::uint32_t kEnvelopeBeginCurrentValue = 2;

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

enum class ParamType : std::uint32_t { Int = 0, Float = 1, Bool = 2, Enum = 3 };

struct ParamInfo {
  ParamType type = ParamType::Int;
  std::uint32_t caps = 0;  // the curve shapes it takes
  float min = 0, max = 0, neutral = 0;
  std::string unit;
  std::string label;
};

struct EnvelopeSegment {
  std::int64_t start = 0;  // reference time
  std::int64_t end = 0;
  float startValue = 0;
  float endValue = 0;
  std::uint32_t curve = kCurveJump;
  std::uint32_t flags = 0;
};

// A block of memory a host streams through ProcessInput/ProcessOutput. The
// object holds an input buffer (a shared owner) until it has used it up.
class IMediaBuffer {
 public:
  virtual ~IMediaBuffer() = default;
  virtual HResult SetLength(std::uint32_t length) = 0;
  virtual HResult GetMaxLength(std::uint32_t* maxLength) = 0;
  virtual HResult GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) = 0;
};

class MemoryMediaBuffer final : public IMediaBuffer {
 public:
  explicit MemoryMediaBuffer(std::uint32_t maxLength) : m_data(maxLength) {}
  HResult SetLength(std::uint32_t length) override {
    if (length > m_data.size()) return kInvalidArg;
    m_length = length;
    return kOk;
  }
  HResult GetMaxLength(std::uint32_t* maxLength) override {
    if (!maxLength) return kPointer;
    *maxLength = static_cast<std::uint32_t>(m_data.size());
    return kOk;
  }
  HResult GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) override {
    if (buffer) *buffer = m_data.data();
    if (length) *length = m_length;
    return kOk;
  }

 private:
  std::vector<std::uint8_t> m_data;
  std::uint32_t m_length = 0;
};

struct OutputDataBuffer {
  IMediaBuffer* buffer = nullptr;
  std::uint32_t status = 0;  // kBuffer* flags, set by ProcessOutput
  std::int64_t time = 0;
  std::int64_t timeLength = 0;
};

class IMediaObject {
 public:
  virtual HResult GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs) = 0;
  virtual HResult GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) = 0;
  virtual HResult GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) = 0;
  virtual HResult GetInputType(std::uint32_t stream, std::uint32_t index, MediaType* type) = 0;
  virtual HResult GetOutputType(std::uint32_t stream, std::uint32_t index, MediaType* type) = 0;
  virtual HResult SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) = 0;
  virtual HResult SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) = 0;
  virtual HResult GetInputCurrentType(std::uint32_t stream, MediaType* type) = 0;
  virtual HResult GetOutputCurrentType(std::uint32_t stream, MediaType* type) = 0;
  virtual HResult GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                                   std::uint32_t* alignment) = 0;
  virtual HResult GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) = 0;
  virtual HResult GetInputMaxLatency(std::uint32_t stream, std::int64_t* latency) = 0;
  virtual HResult SetInputMaxLatency(std::uint32_t stream, std::int64_t latency) = 0;
  virtual HResult Flush() = 0;
  virtual HResult Discontinuity(std::uint32_t stream) = 0;
  virtual HResult AllocateStreamingResources() = 0;
  virtual HResult FreeStreamingResources() = 0;
  virtual HResult GetInputStatus(std::uint32_t stream, std::uint32_t* status) = 0;
  virtual HResult ProcessInput(std::uint32_t stream, std::shared_ptr<IMediaBuffer> buffer, std::uint32_t flags,
                               std::int64_t time, std::int64_t timeLength) = 0;
  virtual HResult ProcessOutput(std::uint32_t flags, std::uint32_t count, OutputDataBuffer* buffers,
                                std::uint32_t* status) = 0;
  // Holds (true) or lets go of (false) the object's lock; calls pair up on one thread.
  virtual HResult Lock(bool lock) = 0;

 protected:
  ~IMediaObject() = default;
};

class IMediaObjectInPlace {
 public:
  // Passes `size` bytes of audio through the object in place.
  virtual HResult Process(std::uint32_t size, std::uint8_t* data, std::int64_t startTime, std::uint32_t flags) = 0;
  // A new object of the same class, with this one's parameters and types;
  // the caller gives it back with Release().
  virtual HResult Clone(IPlugInObject** clone) = 0;
  virtual HResult GetLatency(std::int64_t* latency) = 0;

 protected:
  ~IMediaObjectInPlace() = default;
};

class IMediaParamInfo {
 public:
  virtual HResult GetParamCount(std::uint32_t* count) = 0;
  virtual HResult GetParamInfo(std::uint32_t index, ParamInfo* info) = 0;
  virtual HResult GetParamText(std::uint32_t index, std::vector<std::string>* text) = 0;
  virtual HResult GetNumTimeFormats(std::uint32_t* count) = 0;
  virtual HResult GetSupportedTimeFormat(std::uint32_t index, std::string* format) = 0;
  virtual HResult GetCurrentTimeFormat(std::string* format, std::uint32_t* timeData) = 0;

 protected:
  ~IMediaParamInfo() = default;
};

class IMediaParams {
 public:
  virtual HResult SetParam(std::uint32_t index, float value) = 0;
  virtual HResult GetParam(std::uint32_t index, float* value) = 0;
  virtual HResult AddEnvelope(std::uint32_t index, std::uint32_t count, const EnvelopeSegment* segments) = 0;
  virtual HResult FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) = 0;
  virtual HResult SetTimeFormat(std::string_view format, std::uint32_t timeData) = 0;

 protected:
  ~IMediaParams() = default;
};

// A sequential byte stream that persistent state is saved to and loaded from.
class IByteStream {
 public:
  // Reads up to `size` bytes; `read` says how many came.
  virtual HResult Read(void* data, std::uint32_t size, std::uint32_t* read) = 0;
  virtual HResult Write(const void* data, std::uint32_t size, std::uint32_t* written) = 0;

 protected:
  ~IByteStream() = default;
};

class MemoryByteStream final : public IByteStream {
 public:
  MemoryByteStream() = default;
  explicit MemoryByteStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  HResult Read(void* data, std::uint32_t size, std::uint32_t* read) override {
    if (!data && size) return kPointer;
    std::size_t n = std::min<std::size_t>(size, m_bytes.size() - m_pos);
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), n, static_cast<std::uint8_t*>(data));
    m_pos += n;
    if (read) *read = static_cast<std::uint32_t>(n);
    return n == size ? kOk : kFalse;
  }
  HResult Write(const void* data, std::uint32_t size, std::uint32_t* written) override {
    if (!data && size) return kPointer;
    auto* p = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    if (written) *written = size;
    return kOk;
  }
  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
};

class IPersistStream {
 public:
  virtual HResult GetClassID(std::string* classId) = 0;
  // kOk when changed since the last load or clearing save, else kFalse.
  virtual HResult IsDirty() = 0;
  virtual HResult Load(IByteStream* stream) = 0;
  virtual HResult Save(IByteStream* stream, bool clearDirty) = 0;
  virtual HResult GetSizeMax(std::uint64_t* size) = 0;

 protected:
  ~IPersistStream() = default;
};

}  // namespace qv::cap
