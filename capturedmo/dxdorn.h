#pragma once

// CDXDORN, the capture object: an audio effect that appends every buffer of
// PCM audio passing through it in place to the WAVE file named through
// ICaptureParams, unchanged. Hosts create it through the class registry
// (class kClassIdCDXDORN) and stream audio on their own thread; one lock
// guards its types, parameters and file. A host streaming through the
// buffered path (ProcessInput/ProcessOutput) gets the audio modulated by the
// rate and wave shape instead, and nothing is captured.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capturedmo/cap_param_table.h"
#include "capturedmo/cap_wave_writer.h"
#include "capturedmo/capture_params.h"
#include "capturedmo/media_object.h"
#include "platform/core/class_registry.h"

namespace qv::cap {

// The amplitude modulation the effect applies when a host streams through
// its buffered path: a triangle or square gain over `period` sample frames.
struct ModulationState {
  int period = 1;
  int waveform = 0;  // 0 triangle, 1 square
  int counter = 0;
  int channels = 2;
  bool eightBit = false;
};
// Samples per modulation period; never 0, even for a rate above the sample rate.
int ModulationPeriod(std::uint32_t samplesPerSec, int rate);
void Modulate(ModulationState& s, std::uint32_t frames, const std::uint8_t* in, std::uint8_t* out);

// The length of one sample frame in 100 ns units, 10000000 / samplesPerSec
// in lowest terms, approximated when the denominator would pass 65535.
struct Fraction {
  std::uint64_t num = 0;
  std::uint64_t den = 1;
};
Fraction BlockDuration(std::uint32_t samplesPerSec);

class CDXDORN final : public IPlugInObject,
                      public IMediaObject,
                      public IMediaObjectInPlace,
                      public IMediaParamInfo,
                      public IMediaParams,
                      public IPersistStream,
                      public ICaptureParams,
                      public ISpecifyPropertyPages {
 public:
  static constexpr int kDefaultRate = 20;

  CDXDORN();
  ~CDXDORN();
  CDXDORN(const CDXDORN&) = delete;
  CDXDORN& operator=(const CDXDORN&) = delete;

  // IPlugInObject
  void* QueryInterface(std::string_view interfaceId) override;
  void Release() override { delete this; }

  // IMediaObject
  HResult GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs) override;
  HResult GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) override;
  HResult GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) override;
  HResult GetInputType(std::uint32_t stream, std::uint32_t index, MediaType* type) override;
  HResult GetOutputType(std::uint32_t stream, std::uint32_t index, MediaType* type) override;
  HResult SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) override;
  HResult SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) override;
  HResult GetInputCurrentType(std::uint32_t stream, MediaType* type) override;
  HResult GetOutputCurrentType(std::uint32_t stream, MediaType* type) override;
  HResult GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                           std::uint32_t* alignment) override;
  HResult GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) override;
  HResult GetInputMaxLatency(std::uint32_t, std::int64_t*) override { return kNotImplemented; }
  HResult SetInputMaxLatency(std::uint32_t, std::int64_t) override { return kNotImplemented; }
  HResult Flush() override;
  HResult Discontinuity(std::uint32_t stream) override;
  HResult AllocateStreamingResources() override { return kOk; }
  HResult FreeStreamingResources() override { return kOk; }
  HResult GetInputStatus(std::uint32_t stream, std::uint32_t* status) override;
  HResult ProcessInput(std::uint32_t stream, std::shared_ptr<IMediaBuffer> buffer, std::uint32_t flags,
                       std::int64_t time, std::int64_t timeLength) override;
  HResult ProcessOutput(std::uint32_t flags, std::uint32_t count, OutputDataBuffer* buffers,
                        std::uint32_t* status) override;
  HResult Lock(bool lock) override;

  // IMediaObjectInPlace
  HResult Process(std::uint32_t size, std::uint8_t* data, std::int64_t startTime, std::uint32_t flags) override;
  // The clone writes no file: two writers would truncate and interleave one.
  HResult Clone(IPlugInObject** clone) override;
  HResult GetLatency(std::int64_t* latency) override;

  // IMediaParamInfo
  HResult GetParamCount(std::uint32_t* count) override;
  HResult GetParamInfo(std::uint32_t index, ParamInfo* info) override;
  HResult GetParamText(std::uint32_t index, std::vector<std::string>* text) override;
  HResult GetNumTimeFormats(std::uint32_t* count) override;
  HResult GetSupportedTimeFormat(std::uint32_t index, std::string* format) override;
  HResult GetCurrentTimeFormat(std::string* format, std::uint32_t* timeData) override;

  // IMediaParams: 0 "Rate" (Hz, 1..1000), 1 "WaveShape" (0 triangle, 1 square)
  HResult SetParam(std::uint32_t index, float value) override;
  HResult GetParam(std::uint32_t index, float* value) override;
  HResult AddEnvelope(std::uint32_t index, std::uint32_t count, const EnvelopeSegment* segments) override;
  HResult FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) override;
  HResult SetTimeFormat(std::string_view format, std::uint32_t timeData) override;

  // IPersistStream: the 272-byte parameter block. Loading applies the rate
  // and wave shape only; the file named in stored state is not opened, so a
  // stored block cannot create or truncate a file.
  HResult GetClassID(std::string* classId) override;
  HResult IsDirty() override;
  HResult Load(IByteStream* stream) override;
  HResult Save(IByteStream* stream, bool clearDirty) override;
  HResult GetSizeMax(std::uint64_t* size) override;

  // ICaptureParams
  HResult SetParams(const CaptureParams* params) override;
  HResult GetParams(CaptureParams* params) override;

  // ISpecifyPropertyPages: its one page, kClassIdPropertyPage.
  std::vector<std::string> GetPages() override;

  int Period() const;
  Fraction BlockDurationFraction() const;
  static MediaType MakeDefaultType();
  // Whether `type` may be set on a stream, given the other stream's type.
  static bool CheckType(const MediaType& type, const std::optional<MediaType>& other);

  // Live objects of this library, for its unload check.
  static int LiveObjects();

 private:
  explicit CDXDORN(const CCapParamTable& params);
  HResult OfferType(std::uint32_t stream, std::uint32_t index, const std::optional<MediaType>& other,
                    MediaType* type) const;
  HResult SetType(bool input, std::uint32_t stream, const MediaType* type, std::uint32_t flags);
  void SetupStreaming();
  void ApplyState();
  void CreateWaveFile();
  void CloseWaveFile();
  void UpdateMovingParams(std::int64_t time);
  bool Streaming() const { return m_inputType && m_outputType; }
  void ReleaseHeldInput();

  mutable std::recursive_mutex m_lock;
  std::optional<MediaType> m_inputType;
  std::optional<MediaType> m_outputType;
  int m_rate = kDefaultRate;
  int m_waveform = 0;
  ModulationState m_modulation;
  CCapParamTable m_paramTable;
  std::uint32_t m_samplesPerSec = 0;
  std::uint32_t m_blockAlign = 0;
  Fraction m_blockDuration;
  // The thread holding the lock through Lock(true), and how often it took it.
  std::atomic<std::thread::id> m_hostLockOwner;
  int m_hostLocks = 0;
  // The buffer ProcessInput holds until ProcessOutput has used it up.
  std::shared_ptr<IMediaBuffer> m_held;
  const std::uint8_t* m_heldData = nullptr;
  std::uint32_t m_heldLength = 0;
  std::uint32_t m_heldOffset = 0;
  std::optional<std::int64_t> m_heldTime;
  std::string m_outputPath;
  bool m_pathChanged = false;
  std::int32_t m_status = kStatusOk;
  bool m_dirty = false;
  std::unique_ptr<CCapWaveWriter> m_writer;
};

}  // namespace qv::cap
