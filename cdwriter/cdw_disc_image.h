#pragma once

// Writing the track list as an audio CD. A burner takes the tracks in order
// and reports progress; the disc image burner writes a cue sheet and a raw
// image of 2352-byte audio sectors (16-bit stereo at 44.1 kHz, samples most
// significant byte first, as image tools read raw audio), which a writer can
// burn later and which needs no drive.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cdwriter/cdw_track.h"

namespace qv::cdw {

inline constexpr std::uint64_t kCdSectorBytes = 2352;
inline constexpr int kCdSampleRate = 44100;
inline constexpr int kCdFramesPerSecond = 75;  // sectors a second
inline constexpr std::uint64_t kCdMinTrackSectors = 4 * kCdFramesPerSecond;
inline constexpr int kCdMaxTracks = 99;

// Sectors a track takes: its sound at 44.1 kHz rounded up, at least four
// seconds.
std::uint64_t CdwTrackSectors(const TrackItem& item);
// "mm:ss:ff" of a sector count.
std::string CdwMsf(std::uint64_t sectors);

// The phases a burn reports, as the dialog shows them. Once a disc is being
// closed the burn can no longer be stopped.
inline constexpr const char* kPhaseFillBuffer = "Fill Buffer ...";
inline constexpr const char* kPhaseBurnTrack = "Burn Track ...";
inline constexpr const char* kPhaseCloseTrack = "Close Track ...";
inline constexpr const char* kPhaseFinalizeDisc = "Finalize Disc ...";
inline constexpr const char* kPhaseCloseSession = "Close Session ...";

// What a burn reports: the phase text and the percent done. Returning false
// from the progress callback stops the burn.
struct BurnProgress {
  std::function<bool(const std::string& phase, int percent)> report;
};

struct BurnResult {
  bool ok = false;
  bool cancelled = false;
  std::string error;
};

class IBurner {
 public:
  virtual ~IBurner() = default;
  // A name for the drive list.
  virtual std::string Name() const = 0;
  virtual BurnResult Burn(const std::vector<const TrackItem*>& tracks, const BurnProgress& progress) = 0;
};

// Writes `<image>` (raw audio sectors) and `<image stem>.cue`; a failed or
// stopped burn leaves neither under its final name and any earlier pair as it
// was.
class DiscImageBurner : public IBurner {
 public:
  explicit DiscImageBurner(std::filesystem::path image) : m_image(std::move(image)) {}
  std::string Name() const override;
  BurnResult Burn(const std::vector<const TrackItem*>& tracks, const BurnProgress& progress) override;
  const std::filesystem::path& ImagePath() const { return m_image; }
  std::filesystem::path CuePath() const;

 private:
  std::filesystem::path m_image;
};

// The cue sheet text of tracks of the given sector counts in `binName`.
std::string CdwCueSheet(const std::string& binName, const std::vector<std::uint64_t>& sectors);

}  // namespace qv::cdw
