// The buffered path of the capture object: stream and size information,
// ProcessInput/ProcessOutput and the modulation they apply.

#include <algorithm>
#include <numeric>
#include <thread>

#include "capturedmo/dxdorn.h"

namespace qv::cap {

namespace {

constexpr std::uint64_t kReferenceUnitsPerSecond = 10000000;
constexpr std::uint64_t kMaxDenominator = 65535;

// Gives the wave's height at the counter, from 0 to half the period. With a period of 100, the
// triangle gives 25 at counter 25 and again at 75, while the square gives 50 up to counter 50 and
// 0 after it. Modulate doubles this and divides by the period, so 50 means full volume.
int Gain(const ModulationState& s) {
  int half = s.period / 2;
  if (s.waveform == 1) return s.counter > half ? 0 : half;
  return s.counter <= half ? s.counter : s.period - s.counter;
}

// The last continued-fraction convergent of num/den whose denominator fits.
Fraction Approximate(std::uint64_t num, std::uint64_t den) {
  std::uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  while (den) {
    std::uint64_t q = num / den;
    std::uint64_t h2 = q * h1 + h0, k2 = q * k1 + k0;
    if (k2 > kMaxDenominator) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    std::uint64_t r = num - q * den;
    num = den, den = r;
  }
  return {h1, k1};
}

}  // namespace

// Sample frames per modulation cycle, rounded down: 44100 at rate 10 gives 4410. Raising the rate
// to 1 avoids a division by zero and a negative rate turning into a huge unsigned one.
int ModulationPeriod(std::uint32_t samplesPerSec, int rate) {
  if (rate < 1) rate = 1;
  return std::max(1, static_cast<int>(samplesPerSec / static_cast<std::uint32_t>(rate)));
}

// The counter lives in the state, so the wave runs on smoothly from one buffer to the next. One
// gain serves all channels of a frame. Each sample is read completely before its result is
// written, so in and out may be the same memory.
void Modulate(ModulationState& s, std::uint32_t frames, const std::uint8_t* in, std::uint8_t* out) {
  const std::int64_t period = std::max(1, s.period);
  for (std::uint32_t f = 0; f < frames; ++f) {
    if (++s.counter > s.period) s.counter = 0;
    const std::int64_t gain = Gain(s);
    for (int c = 0; c < s.channels; ++c) {
      if (s.eightBit) {
        // Eight-bit samples are centred on 128, so the offset is removed before scaling and added
        // back after. With gain 25 and period 100, a sample of 228 becomes 100, then 50, and is
        // stored as 178.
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

// Length of one sample frame in 100 ns units, as a reduced fraction: 44100 Hz gives 100000/441. A
// rate of 0 gives 0/1, which can still be divided by.
Fraction BlockDuration(std::uint32_t samplesPerSec) {
  if (samplesPerSec == 0) return {0, 1};
  // 10^7 has no prime factors but 2 and 5, so the gcd is what reducing by small primes gives.
  std::uint64_t g = std::gcd(kReferenceUnitsPerSecond, std::uint64_t{samplesPerSec});
  Fraction f{kReferenceUnitsPerSecond / g, samplesPerSec / g};
  return f.den > kMaxDenominator ? Approximate(f.num, f.den) : f;
}

Fraction CDXDORN::BlockDurationFraction() const {
  std::lock_guard lock(m_lock);
  return m_blockDuration;
}

HResult CDXDORN::GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs) {
  if (!inputs || !outputs) return kPointer;
  *inputs = *outputs = 1;
  return kOk;
}

HResult CDXDORN::GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) {
  if (stream != 0) return kInvalidStreamIndex;
  if (!flags) return kPointer;
  *flags = 0;
  return kOk;
}

HResult CDXDORN::GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) {
  return GetInputStreamInfo(stream, flags);
}

HResult CDXDORN::GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* maxLookahead,
                                  std::uint32_t* alignment) {
  std::lock_guard lock(m_lock);
  if (stream != 0) return kInvalidStreamIndex;
  if (!size || !maxLookahead || !alignment) return kPointer;
  // The sizes depend on the stream format, so there is no answer until Streaming() holds. The size
  // reported is one sample frame.
  if (!Streaming()) return kTypeNotSet;
  *size = m_blockAlign;
  *maxLookahead = 0;
  *alignment = 1;
  return kOk;
}

HResult CDXDORN::GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) {
  std::uint32_t lookahead = 0;
  return GetInputSizeInfo(stream, size, &lookahead, alignment);
}

HResult CDXDORN::GetInputStatus(std::uint32_t stream, std::uint32_t* status) {
  std::lock_guard lock(m_lock);
  if (stream != 0) return kInvalidStreamIndex;
  if (!status) return kPointer;
  *status = m_held ? 0 : kInputStatusAcceptData;
  return kOk;
}

// Takes no lock itself; ProcessOutput calls it with m_lock held. The time must be cleared too,
// because ProcessInput sets it only for buffers that carry one, and the next buffer would
// otherwise inherit it.
void CDXDORN::ReleaseHeldInput() {
  m_held.reset();
  m_heldData = nullptr;
  m_heldLength = m_heldOffset = 0;
  m_heldTime.reset();
}

HResult CDXDORN::ProcessInput(std::uint32_t stream, std::shared_ptr<IMediaBuffer> buffer, std::uint32_t flags,
                              std::int64_t time, std::int64_t) {
  std::lock_guard lock(m_lock);
  if (stream != 0) return kInvalidStreamIndex;
  if (!buffer) return kPointer;
  if (!Streaming()) return kTypeNotSet;
  // One input buffer is held at a time; ProcessOutput has to use it up before another is accepted.
  if (m_held) return kNotAccepting;
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  if (Failed(buffer->GetBufferAndLength(&data, &length)) || (!data && length)) return kFail;
  // Not one whole sample frame: there will be no output.
  if (length < m_blockAlign) return kFalse;
  // Shared ownership keeps the memory behind m_heldData alive until ReleaseHeldInput. The address
  // and length are read only once, so the host must leave the buffer unchanged until then.
  m_held = std::move(buffer);
  m_heldData = data;
  m_heldLength = length;
  m_heldOffset = 0;
  if (flags & kBufferTime) m_heldTime = time;
  return kOk;
}

HResult CDXDORN::ProcessOutput(std::uint32_t, std::uint32_t count, OutputDataBuffer* buffers, std::uint32_t* status) {
  std::lock_guard lock(m_lock);
  if (status) *status = 0;
  if (count != 1) return kInvalidArg;
  if (!buffers) return kPointer;
  if (!Streaming()) return kTypeNotSet;
  OutputDataBuffer& out = buffers[0];
  out.status = 0;
  if (!m_held) return kFalse;
  if (!out.buffer) return kPointer;
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0, maxLength = 0;
  // Refusing a length above the maximum keeps the unsigned subtraction below from wrapping.
  if (Failed(out.buffer->GetBufferAndLength(&data, &length)) || Failed(out.buffer->GetMaxLength(&maxLength)) ||
      length > maxLength || (!data && maxLength))
    return kFail;
  // Output is appended after the bytes already in the buffer, in whole frames. With 4-byte frames,
  // 1002 bytes of room and 4096 bytes held, 250 frames or 1000 bytes are written and 3096 stay
  // held.
  const std::uint32_t frames = std::min(maxLength - length, m_heldLength - m_heldOffset) / m_blockAlign;
  const std::uint32_t bytes = frames * m_blockAlign;
  Modulate(m_modulation, frames, m_heldData + m_heldOffset, data + length);
  if (m_heldTime) {
    // The time is that of the first frame written now, so it is taken before m_heldOffset
    // advances. Counting from the buffer's start keeps rounding from adding up: at 100000/441 per
    // frame, 441 frames done add 100000 units, or 10 ms.
    std::uint64_t done = m_heldOffset / m_blockAlign;
    out.time = *m_heldTime + static_cast<std::int64_t>(done * m_blockDuration.num / m_blockDuration.den);
    out.status |= kBufferTime;
  }
  out.status |= kBufferSyncPoint;
  m_heldOffset += bytes;
  out.buffer->SetLength(length + bytes);
  // Bytes short of a whole frame are dropped with the buffer, which would otherwise be held for ever.
  if (m_heldLength - m_heldOffset >= m_blockAlign) {
    // Tells the host to call again with more room, as whole frames are still held.
    out.status |= kBufferIncomplete;
  } else {
    ReleaseHeldInput();
  }
  return kOk;
}

HResult CDXDORN::Lock(bool lock) {
  if (lock) {
    m_lock.lock();
    // The owner is written only while the lock is held, so another thread's id cannot be
    // overwritten.
    m_hostLockOwner = std::this_thread::get_id();
    ++m_hostLocks;
    return kOk;
  }
  // Only the thread that took the lock may let go of it, and only as often as it took it.
  if (m_hostLockOwner.load() != std::this_thread::get_id()) return kUnexpected;
  // The owner is cleared before unlocking; done afterwards, it could wipe the id of a thread that
  // had just taken the lock. Nested calls keep the owner until the last one is undone.
  if (--m_hostLocks == 0) m_hostLockOwner = std::thread::id();
  m_lock.unlock();
  return kOk;
}

}  // namespace qv::cap
