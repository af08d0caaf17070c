#pragma once

// CDXDORN, the capture object: an audio effect that appends every buffer of
// PCM audio passing through it in place to the WAVE file named through
// ICaptureParams, unchanged. Hosts create it through the class registry
// (class kClassIdCDXDORN) and stream audio on their own thread; one lock
// guards its types, parameters and file.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

class CDXDORN final : public IPlugInObject,
                      public IMediaObject,
                      public IMediaObjectInPlace,
                      public IMediaParams,
                      public ICaptureParams {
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
  HResult GetInputType(std::uint32_t stream, std::uint32_t index, MediaType* type) override;
  HResult GetOutputType(std::uint32_t stream, std::uint32_t index, MediaType* type) override;
  HResult SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) override;
  HResult SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags) override;
  HResult GetInputCurrentType(std::uint32_t stream, MediaType* type) override;
  HResult GetOutputCurrentType(std::uint32_t stream, MediaType* type) override;
  HResult Flush() override;
  HResult Discontinuity(std::uint32_t stream) override;

  // IMediaObjectInPlace
  HResult Process(std::uint32_t size, std::uint8_t* data, std::int64_t startTime, std::uint32_t flags) override;
  HResult GetLatency(std::int64_t* latency) override;

  // IMediaParams: 0 "Rate" (Hz, 1..1000), 1 "WaveShape" (0 triangle, 1 square)
  HResult SetParam(std::uint32_t index, float value) override;
  HResult GetParam(std::uint32_t index, float* value) override;

  // ICaptureParams
  HResult SetParams(const CaptureParams* params) override;
  HResult GetParams(CaptureParams* params) override;

  int Period() const;
  static MediaType MakeDefaultType();
  // Whether `type` may be set on a stream, given the other stream's type.
  static bool CheckType(const MediaType& type, const std::optional<MediaType>& other);

  // Live objects of this library, for its unload check.
  static int LiveObjects();

 private:
  HResult OfferType(std::uint32_t stream, std::uint32_t index, const std::optional<MediaType>& other,
                    MediaType* type) const;
  HResult SetType(bool input, std::uint32_t stream, const MediaType* type, std::uint32_t flags);
  void SetupStreaming();
  void ApplyState();
  void CreateWaveFile();
  void CloseWaveFile();

  mutable std::recursive_mutex m_lock;
  std::optional<MediaType> m_inputType;
  std::optional<MediaType> m_outputType;
  int m_rate = kDefaultRate;
  int m_waveform = 0;
  ModulationState m_modulation;
  std::uint32_t m_samplesPerSec = 0;
  std::string m_outputPath;
  bool m_pathChanged = false;
  std::int32_t m_status = kStatusOk;
  bool m_dirty = false;
  std::unique_ptr<CCapWaveWriter> m_writer;
};

}  // namespace qv::cap
