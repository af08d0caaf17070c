/*
 * Negotiates one PCM format for both streams, keeps the parameters and feeds the in-place audio to
 * the file writer. SetupStreaming runs once both types are set and derives the modulation state
 * from the format. Parameter changes from a host, a stored block or an envelope all pass through
 * SetParam, whose rate branch calls ApplyState to refresh the period and to open or close the file
 * when the path has changed. Public methods call one another while holding m_lock, which is why
 * that lock is recursive.
 */
#include "capturedmo/dxdorn.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

namespace qv::cap {

namespace {

// Atomic because no single object's lock could guard a count shared by them all.
std::atomic<int> g_liveObjects{0};

constexpr int kMinRate = 1;
constexpr int kMaxRate = 1000;

}  // namespace

CDXDORN::CDXDORN() { ++g_liveObjects; }

CDXDORN::CDXDORN(const CCapParamTable& params) : m_paramTable(params) { ++g_liveObjects; }

CDXDORN::~CDXDORN() {
  CloseWaveFile();
  --g_liveObjects;
}

int CDXDORN::LiveObjects() { return g_liveObjects; }

void* CDXDORN::QueryInterface(std::string_view id) {
  // Each interface is a separate base with its own address inside the object, so the cast must
  // come before the conversion to void*. The pointer refers to this same object and no reference
  // is counted: Release deletes the object, and every pointer handed out here dies with it.
  if (id == kIidICaptureParams) return static_cast<ICaptureParams*>(this);
  if (id == kIidIMediaObject) return static_cast<IMediaObject*>(this);
  if (id == kIidIMediaObjectInPlace) return static_cast<IMediaObjectInPlace*>(this);
  if (id == kIidIMediaParams) return static_cast<IMediaParams*>(this);
  if (id == kIidIMediaParamInfo) return static_cast<IMediaParamInfo*>(this);
  if (id == kIidIPersistStream) return static_cast<IPersistStream*>(this);
  if (id == kIidISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
  return nullptr;
}

std::vector<std::string> CDXDORN::GetPages() { return {kClassIdPropertyPage}; }

MediaType CDXDORN::MakeDefaultType() { return MediaType::Audio(WaveFormat::Pcm(2, 44100, 16)); }

bool CDXDORN::CheckType(const MediaType& type, const std::optional<MediaType>& other) {
  if (type.majorType != kMediaTypeAudio || type.subtype != kMediaSubtypePcm || type.formatType != kFormatWaveFormatEx ||
      type.format.size() < WaveFormat::kSize)
    return false;
  // The other stream's type was checked when it was set, so comparing the WAVEFORMATEX bytes is
  // enough here. Bytes beyond WaveFormat::kSize are not compared.
  if (other) {
    return other->format.size() >= WaveFormat::kSize &&
           std::equal(type.format.begin(), type.format.begin() + WaveFormat::kSize, other->format.begin());
  }
  // The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs a
  // blockAlign of 16 * 2 / 8 = 4 and 4 * 44100 = 176400 bytes per second. The product is taken in
  // 64 bits so that a large rate cannot wrap round to a match.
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
  // Only one type is on offer: the one the other stream already has, since CheckType would refuse
  // a different format, or the default when neither is set. A null `type` merely asks whether the
  // index exists.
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
  // Testing and clearing exclude each other, and unknown flags are refused before either stream's
  // type is touched.
  if ((flags & ~(kSetTypeTestOnly | kSetTypeClear)) != 0 || flags == (kSetTypeTestOnly | kSetTypeClear))
    return kInvalidArg;
  std::optional<MediaType>& mine = input ? m_inputType : m_outputType;
  const std::optional<MediaType>& other = input ? m_outputType : m_inputType;
  if (flags & kSetTypeClear) {
    mine.reset();
    return kOk;
  }
  if (!type) return kPointer;
  // While the other stream has a type, only its format passes; to change format, a host must clear
  // that stream first.
  if (!CheckType(*type, other)) return kTypeNotAccepted;
  if (flags & kSetTypeTestOnly) return kOk;
  mine = *type;
  // This also runs when one type is set again while both are present, which restarts the
  // modulation.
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
  // Unlike Discontinuity, which only restarts the modulation cycle, a flush also gives up the
  // input still waiting to be processed.
  ReleaseHeldInput();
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
  m_blockAlign = f->blockAlign;
  m_blockDuration = BlockDuration(f->samplesPerSec);
  m_modulation.channels = f->channels;
  m_modulation.eightBit = f->bitsPerSample == 8;
  m_modulation.counter = 0;
  ReleaseHeldInput();
  ApplyState();
}

int CDXDORN::Period() const {
  std::lock_guard lock(m_lock);
  return m_modulation.period;
}

void CDXDORN::ApplyState() {
  // The sample rate is 0 until streaming is first set up. A rate set before then waits in m_rate,
  // and SetupStreaming calls this method again to turn it into a period.
  if (m_samplesPerSec) m_modulation.period = ModulationPeriod(m_samplesPerSec, m_rate);
  m_modulation.waveform = m_waveform;
  if (!m_pathChanged) return;
  if (m_outputPath.empty()) {
    CloseWaveFile();
    m_pathChanged = false;
  } else {
    // The flag is left for CreateWaveFile to clear, because the file may have to wait for a
    // format.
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
  // Reset after the close, which may have recorded a failure of the old file; from here on the
  // status describes the new one.
  m_status = kStatusOk;
  // Without an input type the file waits for streaming to be set up.
  if (!m_inputType) return;
  // Cleared before the attempt, so a path that cannot be opened is not tried again at each rate
  // change. The failure stays readable in m_status.
  m_pathChanged = false;
  auto writer = std::make_unique<CCapWaveWriter>();
  if (Failed(writer->Open(m_outputPath, m_inputType->format))) {
    m_status = kStatusCreateFailed;
    return;
  }
  m_writer = std::move(writer);
}

void CDXDORN::UpdateMovingParams(std::int64_t time) {
  for (std::uint32_t i = 0; i < CCapParamTable::kCount; ++i) {
    // A wave shape between its two values is no shape: it waits for one.
    if (std::optional<float> v = m_paramTable.GetValueAt(i, time)) SetParam(i, *v);
  }
}

HResult CDXDORN::Process(std::uint32_t size, std::uint8_t* data, std::int64_t startTime, std::uint32_t) {
  std::lock_guard lock(m_lock);
  // Envelopes move on before the type check, so their values follow the stream time even for a
  // call that is then refused.
  UpdateMovingParams(startTime);
  if (!m_inputType) return kTypeNotSet;
  if (!data && size) return kPointer;
  if (m_writer && size) {
    std::uint32_t written = 0;
    // A write failure is reported through the status alone. Process still returns kOk, so a full
    // disk does not stop the host's audio.
    if (Failed(m_writer->Write(size, data, &written))) m_status = kStatusWriteFailed;
  }
  return kOk;
}

HResult CDXDORN::Clone(IPlugInObject** clone) {
  if (!clone) return kPointer;
  std::lock_guard lock(m_lock);
  // The unique_ptr deletes the half-built copy on each early return below; `*clone` is written
  // only on success.
  std::unique_ptr<CDXDORN> copy(new CDXDORN(m_paramTable));
  CaptureParams p;
  GetParams(&p);
  // An empty path equals the copy's initial one, so SetParams sees no path change and opens
  // nothing.
  p.SetOutputFile("");
  p.status = kStatusOk;
  HResult hr = copy->SetParams(&p);
  if (Failed(hr)) return hr;
  if (m_inputType && Failed(hr = copy->SetInputType(0, &*m_inputType, 0))) return hr;
  // With the input type already in place, setting the output type is what starts SetupStreaming in
  // the copy.
  if (m_outputType && Failed(hr = copy->SetOutputType(0, &*m_outputType, 0))) return hr;
  *clone = copy.release();
  return kOk;
}

HResult CDXDORN::GetLatency(std::int64_t* latency) {
  if (!latency) return kPointer;
  *latency = 0;
  return kOk;
}

HResult CDXDORN::SetParam(std::uint32_t index, float value) {
  std::lock_guard lock(m_lock);
  // std::clamp would let a NaN through, and converting that to int is undefined.
  if (std::isnan(value)) return kInvalidArg;
  if (index == 0) {
    value = std::clamp(value, static_cast<float>(kMinRate), static_cast<float>(kMaxRate));
    m_paramTable.SetCurrent(0, value);
    // The table keeps the fraction while the modulation uses whole hertz: after setting 2.9,
    // GetParam returns 2.9 and GetParams a rate of 2. A value of 0 becomes 1 in both.
    m_rate = static_cast<int>(value);
    ApplyState();
    return kOk;
  }
  if (index == 1) {
    if (value != 0.0f && value != 1.0f) return kInvalidArg;
    m_paramTable.SetCurrent(1, value);
    m_waveform = static_cast<int>(value);
    m_modulation.waveform = m_waveform;
    return kOk;
  }
  return kInvalidArg;
}

HResult CDXDORN::GetParam(std::uint32_t index, float* value) {
  std::lock_guard lock(m_lock);
  if (!value) return kPointer;
  std::optional<float> current = m_paramTable.Current(index);
  if (!current) return kInvalidArg;
  *value = *current;
  return kOk;
}

HResult CDXDORN::AddEnvelope(std::uint32_t index, std::uint32_t count, const EnvelopeSegment* segments) {
  // Goes to the table without taking m_lock, so a host adding an envelope need not wait for a
  // Process call that is busy writing to disk.
  return m_paramTable.AddEnvelope(index, count, segments);
}

HResult CDXDORN::FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) {
  return m_paramTable.FlushEnvelope(index, start, end);
}

HResult CDXDORN::SetTimeFormat(std::string_view format, std::uint32_t) {
  return format == kTimeFormatReference ? kOk : kInvalidArg;
}

HResult CDXDORN::GetParamCount(std::uint32_t* count) {
  if (!count) return kPointer;
  *count = CCapParamTable::kCount;
  return kOk;
}

HResult CDXDORN::GetParamInfo(std::uint32_t index, ParamInfo* info) { return CCapParamTable::GetInfo(index, info); }

HResult CDXDORN::GetParamText(std::uint32_t index, std::vector<std::string>* text) {
  return CCapParamTable::GetText(index, text);
}

HResult CDXDORN::GetNumTimeFormats(std::uint32_t* count) {
  if (!count) return kPointer;
  *count = 1;
  return kOk;
}

HResult CDXDORN::GetSupportedTimeFormat(std::uint32_t index, std::string* format) {
  if (index != 0) return kInvalidArg;
  if (!format) return kPointer;
  *format = kTimeFormatReference;
  return kOk;
}

HResult CDXDORN::GetCurrentTimeFormat(std::string* format, std::uint32_t* timeData) {
  if (!format || !timeData) return kPointer;
  *format = kTimeFormatReference;
  *timeData = 0;
  return kOk;
}

HResult CDXDORN::SetParams(const CaptureParams* p) {
  if (!p) return kPointer;
  std::string path;
  // A block whose path is not terminated is refused before anything changes.
  if (!p->GetOutputFile(&path)) return kInvalidArg;
  std::lock_guard lock(m_lock);
  // Stored before SetParam runs, because opening a file there replaces it with that file's
  // outcome.
  m_status = p->status;
  if (path != m_outputPath) {
    m_outputPath = path;
    m_pathChanged = true;
  }
  // The rate goes through SetParam even when it is unchanged, since that call reaches ApplyState,
  // which acts on the new path.
  HResult hr = SetParam(0, static_cast<float>(p->rate));
  HResult hr2 = SetParam(1, static_cast<float>(p->waveform));
  m_dirty = true;
  // Both values are tried and the first failure is returned. A waveform of 2 therefore gives
  // kInvalidArg although the rate and path have already been applied.
  return Failed(hr) ? hr : hr2;
}

HResult CDXDORN::GetParams(CaptureParams* p) {
  if (!p) return kPointer;
  std::lock_guard lock(m_lock);
  CaptureParams out;
  out.rate = m_rate;
  out.waveform = m_waveform;
  // This fits, since a path enters m_outputPath only from a field of the same size.
  out.SetOutputFile(m_outputPath);
  out.status = m_status;
  *p = out;
  return kOk;
}

HResult CDXDORN::GetClassID(std::string* classId) {
  if (!classId) return kPointer;
  *classId = kClassIdCDXDORN;
  return kOk;
}

HResult CDXDORN::IsDirty() {
  std::lock_guard lock(m_lock);
  return m_dirty ? kOk : kFalse;
}

HResult CDXDORN::Load(IByteStream* stream) {
  if (!stream) return kPointer;
  std::array<std::uint8_t, CaptureParams::kSize> bytes{};
  std::uint32_t read = 0;
  // A short read counts as a failure; otherwise the zeros left in the array would pass for stored
  // values.
  if (Failed(stream->Read(bytes.data(), CaptureParams::kSize, &read)) || read != CaptureParams::kSize) return kFail;
  CaptureParams stored = CaptureParams::FromBytes(bytes);
  std::string storedPath;
  // Checked before anything changes, so a bad block leaves the object as it was.
  if (!stored.GetOutputFile(&storedPath) || (stored.waveform != 0 && stored.waveform != 1)) return kFail;
  std::lock_guard lock(m_lock);
  CaptureParams p;
  // Starting from the current parameters keeps the path and status in use, so SetParams finds the
  // path unchanged. The stored path and status are dropped.
  GetParams(&p);
  p.rate = stored.rate;
  p.waveform = stored.waveform;
  HResult hr = SetParams(&p);
  if (Failed(hr)) return hr;
  // SetParams has just set the flag, but the object now matches what was stored.
  m_dirty = false;
  return kOk;
}

HResult CDXDORN::Save(IByteStream* stream, bool clearDirty) {
  if (!stream) return kPointer;
  std::lock_guard lock(m_lock);
  CaptureParams p;
  GetParams(&p);
  auto bytes = p.ToBytes();
  std::uint32_t written = 0;
  if (Failed(stream->Write(bytes.data(), CaptureParams::kSize, &written)) || written != CaptureParams::kSize)
    return kFail;
  // Reached only after the whole block was written, so a failed save leaves the object dirty.
  if (clearDirty) m_dirty = false;
  return kOk;
}

HResult CDXDORN::GetSizeMax(std::uint64_t* size) {
  if (!size) return kPointer;
  *size = CaptureParams::kSize;
  return kOk;
}

}  // namespace qv::cap
