#include "capturedmo/dxdorn.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace qv::cap {

namespace {

std::atomic<int> g_liveObjects{0};

constexpr int kMinRate = 1;
constexpr int kMaxRate = 1000;

int Gain(const ModulationState& s) {
  int half = s.period / 2;
  if (s.waveform == 1) return s.counter > half ? 0 : half;
  return s.counter <= half ? s.counter : s.period - s.counter;
}

}  // namespace

int ModulationPeriod(std::uint32_t samplesPerSec, int rate) {
  if (rate < 1) rate = 1;
  return std::max(1, static_cast<int>(samplesPerSec / static_cast<std::uint32_t>(rate)));
}

void Modulate(ModulationState& s, std::uint32_t frames, const std::uint8_t* in, std::uint8_t* out) {
  const std::int64_t period = std::max(1, s.period);
  for (std::uint32_t f = 0; f < frames; ++f) {
    if (++s.counter > s.period) s.counter = 0;
    const std::int64_t gain = Gain(s);
    for (int c = 0; c < s.channels; ++c) {
      if (s.eightBit) {
        std::int64_t v = gain * (static_cast<int>(*in++) - 128) * 2 / period;
        *out++ = v >= 128 ? 255 : v < -128 ? 0 : static_cast<std::uint8_t>(v + 128);
      } else {
        auto x = static_cast<std::int16_t>(GetU16LE(in));
        in += 2;
        std::int64_t v = std::clamp<std::int64_t>(gain * x * 2 / period, -32768, 32767);
        PutU16LE(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
        out += 2;
      }
    }
  }
}

CDXDORN::CDXDORN() { ++g_liveObjects; }

CDXDORN::~CDXDORN() {
  CloseWaveFile();
  --g_liveObjects;
}

int CDXDORN::LiveObjects() { return g_liveObjects; }

void* CDXDORN::QueryInterface(std::string_view id) {
  if (id == kIidICaptureParams) return static_cast<ICaptureParams*>(this);
  if (id == kIidIMediaObject) return static_cast<IMediaObject*>(this);
  if (id == kIidIMediaObjectInPlace) return static_cast<IMediaObjectInPlace*>(this);
  if (id == kIidIMediaParams) return static_cast<IMediaParams*>(this);
  return nullptr;
}

MediaType CDXDORN::MakeDefaultType() { return MediaType::Audio(WaveFormat::Pcm(2, 44100, 16)); }

bool CDXDORN::CheckType(const MediaType& type, const std::optional<MediaType>& other) {
  if (type.majorType != kMediaTypeAudio || type.subtype != kMediaSubtypePcm ||
      type.formatType != kFormatWaveFormatEx || type.format.size() < WaveFormat::kSize)
    return false;
  if (other) {
    return other->format.size() >= WaveFormat::kSize &&
           std::equal(type.format.begin(), type.format.begin() + WaveFormat::kSize, other->format.begin());
  }
  std::optional<WaveFormat> f = WaveFormat::FromBytes(type.format);
  // A format without channels or samples describes no audio at all.
  return f && f->formatTag == 1 && (f->bitsPerSample == 8 || f->bitsPerSample == 16) && f->channels > 0 &&
         f->samplesPerSec > 0 && f->blockAlign == f->bitsPerSample * f->channels / 8 &&
         f->avgBytesPerSec == std::uint64_t{f->blockAlign} * f->samplesPerSec;
}

HResult CDXDORN::OfferType(std::uint32_t stream, std::uint32_t index, const std::optional<MediaType>& other,
                           MediaType* type) const {
  if (stream != 0) return kInvalidStreamIndex;
  if (index != 0) return kNoMoreItems;
  if (type) *type = other ? *other : MakeDefaultType();
  return kOk;
}

HResult CDXDORN::GetInputType(std::uint32_t stream, std::uint32_t index, MediaType* type) {
  std::lock_guard lock(m_lock);
  return OfferType(stream, index, m_outputType, type);
}

HResult CDXDORN::GetOutputType(std::uint32_t stream, std::uint32_t index, MediaType* type) {
  std::lock_guard lock(m_lock);
  return OfferType(stream, index, m_inputType, type);
}

HResult CDXDORN::SetType(bool input, std::uint32_t stream, const MediaType* type, std::uint32_t flags) {
  std::lock_guard lock(m_lock);
  if (stream != 0) return kInvalidStreamIndex;
  if ((flags & ~(kSetTypeTestOnly | kSetTypeClear)) != 0 || flags == (kSetTypeTestOnly | kSetTypeClear))
    return kInvalidArg;
  std::optional<MediaType>& mine = input ? m_inputType : m_outputType;
  const std::optional<MediaType>& other = input ? m_outputType : m_inputType;
  if (flags & kSetTypeClear) {
    mine.reset();
    return kOk;
  }
  if (!type) return kPointer;
  if (!CheckType(*type, other)) return kTypeNotAccepted;
  if (flags & kSetTypeTestOnly) return kOk;
  mine = *type;
  if (m_inputType && m_outputType) SetupStreaming();
  return kOk;
}

HResult CDXDORN::SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) {
  return SetType(true, stream, type, flags);
}

HResult CDXDORN::SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) {
  return SetType(false, stream, type, flags);
}

HResult CDXDORN::GetInputCurrentType(std::uint32_t stream, MediaType* type) {
  std::lock_guard lock(m_lock);
  if (stream != 0) return kInvalidStreamIndex;
  if (!m_inputType) return kTypeNotSet;
  if (!type) return kPointer;
  *type = *m_inputType;
  return kOk;
}

HResult CDXDORN::GetOutputCurrentType(std::uint32_t stream, MediaType* type) {
  std::lock_guard lock(m_lock);
  if (stream != 0) return kInvalidStreamIndex;
  if (!m_outputType) return kTypeNotSet;
  if (!type) return kPointer;
  *type = *m_outputType;
  return kOk;
}

HResult CDXDORN::Flush() {
  std::lock_guard lock(m_lock);
  m_modulation.counter = 0;
  return kOk;
}

HResult CDXDORN::Discontinuity(std::uint32_t stream) {
  std::lock_guard lock(m_lock);
  if (stream != 0) return kInvalidStreamIndex;
  m_modulation.counter = 0;
  return kOk;
}

void CDXDORN::SetupStreaming() {
  std::optional<WaveFormat> f = WaveFormat::FromBytes(m_inputType->format);
  m_samplesPerSec = f->samplesPerSec;
  m_modulation.channels = f->channels;
  m_modulation.eightBit = f->bitsPerSample == 8;
  m_modulation.counter = 0;
  ApplyState();
}

int CDXDORN::Period() const {
  std::lock_guard lock(m_lock);
  return m_modulation.period;
}

void CDXDORN::ApplyState() {
  if (m_samplesPerSec) m_modulation.period = ModulationPeriod(m_samplesPerSec, m_rate);
  m_modulation.waveform = m_waveform;
  if (!m_pathChanged) return;
  if (m_outputPath.empty()) {
    CloseWaveFile();
    m_pathChanged = false;
  } else {
    CreateWaveFile();
  }
}

void CDXDORN::CloseWaveFile() {
  if (!m_writer) return;
  // Sizes that could not be completed leave a broken file: a write failure.
  if (Failed(m_writer->Close())) m_status = kStatusWriteFailed;
  m_writer.reset();
}

void CDXDORN::CreateWaveFile() {
  CloseWaveFile();
  m_status = kStatusOk;
  // Without an input type the file waits for streaming to be set up.
  if (!m_inputType) return;
  m_pathChanged = false;
  auto writer = std::make_unique<CCapWaveWriter>();
  if (Failed(writer->Open(m_outputPath, m_inputType->format))) {
    m_status = kStatusCreateFailed;
    return;
  }
  m_writer = std::move(writer);
}

HResult CDXDORN::Process(std::uint32_t size, std::uint8_t* data, std::int64_t, std::uint32_t) {
  std::lock_guard lock(m_lock);
  if (!m_inputType) return kTypeNotSet;
  if (!data && size) return kPointer;
  if (m_writer && size) {
    std::uint32_t written = 0;
    if (Failed(m_writer->Write(size, data, &written))) m_status = kStatusWriteFailed;
  }
  return kOk;
}

HResult CDXDORN::GetLatency(std::int64_t* latency) {
  if (!latency) return kPointer;
  *latency = 0;
  return kOk;
}

HResult CDXDORN::SetParam(std::uint32_t index, float value) {
  std::lock_guard lock(m_lock);
  if (std::isnan(value)) return kInvalidArg;
  if (index == 0) {
    m_rate = static_cast<int>(std::clamp(value, static_cast<float>(kMinRate), static_cast<float>(kMaxRate)));
    ApplyState();
    return kOk;
  }
  if (index == 1) {
    if (value != 0.0f && value != 1.0f) return kInvalidArg;
    m_waveform = static_cast<int>(value);
    m_modulation.waveform = m_waveform;
    return kOk;
  }
  return kInvalidArg;
}

HResult CDXDORN::GetParam(std::uint32_t index, float* value) {
  std::lock_guard lock(m_lock);
  if (!value) return kPointer;
  if (index == 0) {
    *value = static_cast<float>(m_rate);
  } else if (index == 1) {
    *value = static_cast<float>(m_waveform);
  } else {
    return kInvalidArg;
  }
  return kOk;
}

HResult CDXDORN::SetParams(const CaptureParams* p) {
  if (!p) return kPointer;
  std::string path;
  // A block whose path is not terminated is refused before anything changes.
  if (!p->GetOutputFile(&path)) return kInvalidArg;
  std::lock_guard lock(m_lock);
  m_status = p->status;
  if (path != m_outputPath) {
    m_outputPath = path;
    m_pathChanged = true;
  }
  HResult hr = SetParam(0, static_cast<float>(p->rate));
  HResult hr2 = SetParam(1, static_cast<float>(p->waveform));
  m_dirty = true;
  return Failed(hr) ? hr : hr2;
}

HResult CDXDORN::GetParams(CaptureParams* p) {
  if (!p) return kPointer;
  std::lock_guard lock(m_lock);
  CaptureParams out;
  out.rate = m_rate;
  out.waveform = m_waveform;
  out.SetOutputFile(m_outputPath);
  out.status = m_status;
  *p = out;
  return kOk;
}

}  // namespace qv::cap
