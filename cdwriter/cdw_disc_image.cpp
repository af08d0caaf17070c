/*
 * Writes a list of audio tracks as one CD image plus a cue sheet that tells where each track
 * starts. The burn first checks the list and works out each track's length in whole sectors, then
 * streams the tracks one after another through a windowed reader that delivers source frames for
 * conversion to 16-bit stereo at the CD rate. The sector counts are the shared measure: they set
 * the padding, the progress and the cue sheet's start times, so all three must come from the same
 * values.
 */
#include "cdwriter/cdw_disc_image.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/core/byte_order.h"
#include "platform/core/file.h"

namespace qv::cdw {
namespace {

constexpr int kCdChannels = 2;
constexpr int kCdSampleBytes = 2;
// Serves as both the reader's window in source frames and the size of one output block in CD
// frames.
constexpr std::size_t kReadFrames = 16384;

// Length in CD frames, rounded up so that a partial last frame is kept: 48001 samples at 48000 Hz
// give 44100.9, hence 44101. An unread format or a rate of zero gives 0, which also avoids
// dividing by zero.
std::uint64_t CdFramesOf(const TrackItem& item) {
  if (!item.formatOk || item.frequency <= 0) return 0;
  return (std::uint64_t(item.samples) * kCdSampleRate + std::uint64_t(item.frequency) - 1) /
         std::uint64_t(item.frequency);
}

// The channel is clamped, so a mono frame answers for both left and right. Unsigned 8-bit samples
// are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
std::int16_t SampleAt(const std::uint8_t* frame, int channel, const TrackItem& item) {
  const int ch = std::min(channel, item.channels - 1);
  if (item.bitsPerSample == 8) return std::int16_t((int(frame[ch]) - 128) * 256);
  return std::int16_t(GetU16LE(frame + ch * 2));
}

// Streams one track's PCM as CD samples: linear interpolation between source
// frames when the rates differ, mono doubled, 8-bit widened.
class TrackReader {
 public:
  explicit TrackReader(const TrackItem& item)
      : m_item(item), m_file(item.path, File::modeRead), m_frameBytes(item.channels * item.bitsPerSample / 8) {
    m_file.Seek(std::int64_t(item.dataOffset), File::Origin::Begin);
  }

  // The source frame `index` (clamped to the last one).
  const std::uint8_t* Frame(std::uint64_t index) {
    // The track needs at least one sample, since `total - 1` would wrap at zero; the burn asks for
    // no frame when the converted length is 0.
    const std::uint64_t total = std::uint64_t(m_item.samples);
    index = std::min(index, total - 1);
    // A refill overwrites the buffer, so a pointer returned earlier holds only until the next
    // call.
    if (index < m_first || index >= m_first + m_count) Fill(index);
    return m_buffer.data() + (index - m_first) * std::uint64_t(m_frameBytes);
  }

 private:
  void Fill(std::uint64_t index) {
    const std::uint64_t total = std::uint64_t(m_item.samples);
    m_first = index;
    m_count = std::min<std::uint64_t>(kReadFrames, total - index);
    m_buffer.resize(std::size_t(m_count) * std::size_t(m_frameBytes));
    m_file.Seek(std::int64_t(m_item.dataOffset + index * std::uint64_t(m_frameBytes)), File::Origin::Begin);
    const std::size_t got = m_file.Read(m_buffer.data(), m_buffer.size());
    // A file that shrank since it was added reads as silence past its end.
    std::fill(m_buffer.begin() + std::ptrdiff_t(got), m_buffer.end(),
              std::uint8_t(m_item.bitsPerSample == 8 ? 128 : 0));
  }

  // Held by reference, so the item must outlive the reader.
  const TrackItem& m_item;
  File m_file;
  int m_frameBytes;
  std::vector<std::uint8_t> m_buffer;
  std::uint64_t m_first = 0;
  std::uint64_t m_count = 0;
};

}  // namespace

// A started sector counts as a whole one, and even an empty track gets the minimum length.
std::uint64_t CdwTrackSectors(const TrackItem& item) {
  const std::uint64_t bytes = CdFramesOf(item) * kCdChannels * kCdSampleBytes;
  return std::max(kCdMinTrackSectors, (bytes + kCdSectorBytes - 1) / kCdSectorBytes);
}

// At 75 sectors a second, 10000 sectors read 02:13:25. Minutes do not roll over into hours.
std::string CdwMsf(std::uint64_t sectors) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(sectors / (60 * kCdFramesPerSecond)),
                static_cast<unsigned long long>(sectors / kCdFramesPerSecond % 60),
                static_cast<unsigned long long>(sectors % kCdFramesPerSecond));
  return buf;
}

std::string CdwCueSheet(const std::string& binName, const std::vector<std::uint64_t>& sectors) {
  std::ostringstream out;
  out << "FILE \"" << binName << "\" BINARY\n";
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    char track[24];
    std::snprintf(track, sizeof track, "%02zu", i + 1);
    out << "  TRACK " << track << " AUDIO\n    INDEX 01 " << CdwMsf(start) << "\n";
    // Starts are running sums, so `sectors` must match the order and padded lengths of the tracks
    // in the image.
    start += sectors[i];
  }
  return out.str();
}

std::string DiscImageBurner::Name() const { return "Disc image: " + m_image.filename().string(); }

std::filesystem::path DiscImageBurner::CuePath() const {
  std::filesystem::path cue = m_image;
  cue.replace_extension(".cue");
  return cue;
}

BurnResult DiscImageBurner::Burn(const std::vector<const TrackItem*>& tracks, const BurnProgress& progress) {
  BurnResult result;
  if (tracks.empty()) {
    result.error = "There are no tracks to burn.";
    return result;
  }
  if (tracks.size() > std::size_t(kCdMaxTracks)) {
    result.error = "An audio CD holds at most 99 tracks.";
    return result;
  }
  // Both outputs would otherwise go to the same path.
  if (CuePath() == m_image) {
    result.error = "The disc image must not end in .cue.";
    return result;
  }
  std::vector<std::uint64_t> sectors;
  std::uint64_t totalSectors = 0;
  for (const TrackItem* t : tracks) {
    if (!t || !t->formatOk) {
      result.error = "A track's sound could not be read: " + (t ? t->path : std::string());
      return result;
    }
    sectors.push_back(CdwTrackSectors(*t));
    totalSectors += sectors.back();
  }
  auto report = [&](const std::string& phase, int percent) {
    // Without a callback the burn simply goes on; a false answer from one cancels it.
    return !progress.report || progress.report(phase, percent);
  };
  try {
    AtomicFileWriter bin(m_image);
    std::vector<std::uint8_t> out;
    std::uint64_t written = 0;
    int lastPercent = -1;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const TrackItem& t = *tracks[i];
      const std::string phase = kPhaseBurnTrack;
      if (!report(phase, lastPercent < 0 ? 0 : lastPercent)) {
        result.cancelled = true;
        return result;
      }
      TrackReader reader(t);
      const std::uint64_t frames = CdFramesOf(t);
      // The track's length with its padding; frames past `frames` keep the zeros of `assign` and
      // play as silence.
      const std::uint64_t padded = sectors[i] * kCdSectorBytes / (kCdChannels * kCdSampleBytes);
      for (std::uint64_t f = 0; f < padded; f += kReadFrames) {
        const std::uint64_t n = std::min<std::uint64_t>(kReadFrames, padded - f);
        out.assign(std::size_t(n) * kCdChannels * kCdSampleBytes, 0);
        for (std::uint64_t k = 0; k < n && f + k < frames; ++k) {
          // Position in the source in 1/44100ths of its frames.
          const std::uint64_t pos = (f + k) * std::uint64_t(t.frequency);
          // At 48000 Hz, output frame 1 has position 48000: source frame 1 and a remainder of
          // 3900, so the result lies 3900/44100 of the way to frame 2.
          const std::uint64_t index = pos / kCdSampleRate;
          const int frac = int(pos % kCdSampleRate);
          const std::uint8_t* a = reader.Frame(index);
          // Both samples are copied out before the next frame is fetched, because that fetch may
          // refill the buffer behind `a`.
          std::int16_t left0 = SampleAt(a, 0, t), right0 = SampleAt(a, 1, t);
          std::int16_t left = left0, right = right0;
          if (frac != 0) {
            const std::uint8_t* b = reader.Frame(index + 1);
            // The product can reach 65535 * 44099, more than 32 bits signed can hold, hence the
            // 64-bit factor. After the last source frame the reader repeats it, so the sound holds
            // its level there.
            left = std::int16_t(left0 + (SampleAt(b, 0, t) - left0) * std::int64_t(frac) / kCdSampleRate);
            right = std::int16_t(right0 + (SampleAt(b, 1, t) - right0) * std::int64_t(frac) / kCdSampleRate);
          }
          std::uint8_t* p = out.data() + k * kCdChannels * kCdSampleBytes;
          PutU16BE(p, std::uint16_t(left));
          PutU16BE(p + 2, std::uint16_t(right));
        }
        bin.Write(out.data(), out.size());
        written += out.size();
        const int percent = int(written * 100 / (totalSectors * kCdSectorBytes));
        if (percent != lastPercent) {
          lastPercent = percent;
          // Capped at 99 so that 100 is reported only once both files are committed.
          if (!report(phase, std::min(percent, 99))) {
            result.cancelled = true;
            return result;
          }
        }
      }
    }
    const std::string cue = CdwCueSheet(m_image.filename().string(), sectors);
    AtomicFileWriter cueFile(CuePath());
    cueFile.Write(cue.data(), cue.size());
    // Both files are fully written before either is committed, so a failed write or a cancel
    // leaves before this point.
    bin.Commit();
    cueFile.Commit();
  } catch (const FileException& e) {
    result.error = e.what();
    return result;
  }
  report("Burn complete", 100);
  result.ok = true;
  return result;
}

}  // namespace qv::cdw
