#pragma once

// Burning on a real writer through libburn. The tracks are first laid out as
// a disc image in the private temporary folder (the raw audio the writer
// takes, most significant byte first), then written track at once.

#include <string>
#include <vector>

#include "cdwriter/cdw_disc_image.h"

namespace qv::cdw {

struct CdwDrive {
  std::string address;  // device file, e.g. /dev/sr0
  std::string name;     // vendor, model and firmware
};

// The writers that can burn a CD; none on a machine without one.
std::vector<CdwDrive> CdwScanDrives();

class LibburnBurner : public IBurner {
 public:
  struct Options {
    bool simulate = false;
    bool finalize = true;   // close the disc; else leave it open for more tracks
    int speed = 0;          // in multiples of the audio CD speed; 0 for the drive's fastest
    bool burnProof = true;  // guard against buffer underruns
  };
  LibburnBurner(CdwDrive drive, Options options) : m_drive(std::move(drive)), m_options(options) {}
  std::string Name() const override { return m_drive.name; }
  BurnResult Burn(const std::vector<const TrackItem*>& tracks, const BurnProgress& progress) override;

 private:
  CdwDrive m_drive;
  Options m_options;
};

}  // namespace qv::cdw
