#pragma once

// Burning on a real writer through libburn. The tracks are first laid out as
// a disc image in the private temporary folder (the raw audio the writer
// takes, most significant byte first), then written disc at once where the
// drive can, else track at once. Erasing, ejecting and reading the disc
// grab the drive for the one operation.

#include <cstdint>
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

enum class CdwWriteMode { Auto, DiscAtOnce, TrackAtOnce };

struct CdwBurnOptions {
  bool simulate = false;
  bool finalize = true;   // close the disc; else leave it open for more tracks
  int speed = 0;          // in multiples of the audio CD speed; 0 for the drive's fastest
  bool burnProof = true;  // guard against buffer underruns
  CdwWriteMode mode = CdwWriteMode::Auto;
};

// The burn methods offered: a write strategy for drives that need one.
struct CdwBurnMethod {
  int id;
  const char* text;
  int maxSpeed;   // 0: no limit
  int burnProof;  // -1: as chosen, else off (0) or on (1)
  CdwWriteMode mode;
};
const std::vector<CdwBurnMethod>& CdwBurnMethods();
// The options with a method's limits applied; an unknown method is Auto.
CdwBurnOptions CdwApplyBurnMethod(int method, CdwBurnOptions options);

// The kind of drive, most capable first where it writes; the values are
// those the drive panel's table is indexed by.
enum class CdwDriveKind : int { CdDevice = 0, CdRom, CdR, CdRw, DvdRom, DvdR, DvdRw };
// What the drive reports of what it reads and writes.
struct CdwDriveCaps {
  bool readCd = false, readDvd = false, writeCdR = false, writeCdRw = false, writeDvdR = false, writeDvdRam = false;
};
CdwDriveKind CdwDriveKindOf(const CdwDriveCaps& caps);
// The drive itself, as the drive panel shows it.
struct CdwDriveInfo {
  CdwDriveKind kind = CdwDriveKind::CdDevice;
  int maxReadSpeed = 0;  // multiples of the audio CD speed; below 1 when not reported
  std::uint64_t bufferBytes = 0;
};

// What the disc in a drive holds.
struct CdwDiscInfo {
  bool ok = false;
  std::string error;
  std::string type;    // "No Disc", "CD-ROM or WriteOnce Disc", "Erasable Disc"
  std::string status;  // "Blank", "Appendable", "Write Protected", "Unknown"
  std::uint64_t usedBytes = 0;
  bool erasable = false;
  CdwDriveInfo drive;  // of the drive the disc was read in
};
// Each opens the drive, acts and lets it go; a drive that cannot be opened
// gives an error saying so.
CdwDiscInfo CdwReadDisc(const CdwDrive& drive);
std::string CdwEject(const CdwDrive& drive);
// Blanks a rewritable disc (quick: the table of contents only), reporting
// progress; empty on success, else why not.
std::string CdwErase(const CdwDrive& drive, bool quick, const BurnProgress& progress);
// The write speeds the drive offers, in multiples of the audio CD speed,
// ascending; empty when it names none.
std::vector<int> CdwWriteSpeeds(const CdwDrive& drive);

class LibburnBurner : public IBurner {
 public:
  using Options = CdwBurnOptions;
  LibburnBurner(CdwDrive drive, Options options) : m_drive(std::move(drive)), m_options(options) {}
  std::string Name() const override { return m_drive.name; }
  BurnResult Burn(const std::vector<const TrackItem*>& tracks, const BurnProgress& progress) override;

 private:
  CdwDrive m_drive;
  Options m_options;
};

}  // namespace qv::cdw
