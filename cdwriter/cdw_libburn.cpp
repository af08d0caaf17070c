/*
 * Finds CD writers, reads, ejects and erases discs, and burns track lists through libburn. An
 * operation first goes through LibburnReady, which sets the library up once for the process. The
 * short operations hold the drive in a GrabbedDrive, whose destructor lets it go, while Burn grabs
 * and releases its drive by hand. Burn has DiscImageBurner lay the tracks out in one temporary
 * image, then gives libburn one descriptor per track, each placed at that track's offset in the
 * image. Erasing and writing run in libburn's background, so the calling thread polls the drive
 * until it is idle.
 */
#include "cdwriter/cdw_libburn.h"

#include <fcntl.h>
#include <libburn/libburn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/temp_files.h"

namespace qv::cdw {

// libburn declares its C API inside this namespace when compiled as C++.
using namespace burn;

namespace {

// One times audio CD speed (176.4 kB/s) in the whole kB/s the drive speed is
// set in, rounded up so the drive does not step down to the next lower speed.
constexpr int kAudioSpeedKBps = 177;

// Also the pace of the progress callback while writing, so a request to stop is noticed about a
// quarter of a second late at worst, plus the time the callback itself takes.
constexpr auto kPollInterval = std::chrono::milliseconds(250);
constexpr auto kScanPollInterval = std::chrono::milliseconds(5);
constexpr int kPercentForImage = 20;  // laying out the image, before the writer starts

// libburn puts its own handlers on nearly every signal, ending the process
// on signals the program handles itself; the program's stay in place.
class KeepSignalHandlers {
 public:
  // A null new action makes sigaction only read the current handler into its slot. Slot 0 stays
  // unused because signal numbers start at 1.
  KeepSignalHandlers() {
    for (int sig = 1; sig < kSignals; ++sig) sigaction(sig, nullptr, &m_saved[sig]);
  }
  // SIGKILL and SIGSTOP are left out because the system does not let their actions be changed.
  ~KeepSignalHandlers() {
    for (int sig = 1; sig < kSignals; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &m_saved[sig], nullptr);
  }
  KeepSignalHandlers(const KeepSignalHandlers&) = delete;
  KeepSignalHandlers& operator=(const KeepSignalHandlers&) = delete;

 private:
  // Covers signals 1 to 31, the standard ones on Linux; real-time signals above them are not
  // saved.
  static constexpr int kSignals = 32;
  struct sigaction m_saved[kSignals] = {};
};

// libburn is set up once for the process and never shut down while a drive
// may be in use.
bool LibburnReady() {
  // Threads that arrive together wait here until the first has finished. The outcome is kept for
  // the life of the process, so a failed start is not tried again.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    KeepSignalHandlers keep;
    ready = burn_initialize() == 1;
    // This changes the process's signal actions as well, so it has to run while `keep` is alive.
    if (ready) burn_set_signal_handling(nullptr, nullptr, 1);
    // Only fatal messages reach standard error; the rest the burn reports.
    char queue[] = "NEVER", print[] = "FATAL", prefix[] = "cdwriter: ";
    // The three texts are writable arrays because the C function takes plain char pointers.
    if (ready) burn_msgs_set_severities(queue, print, prefix);
  });
  return ready;
}

// Frees the scan's list on whichever return CdwScanDrives takes; with no list there is nothing to
// free.
struct DriveList {
  burn_drive_info* infos = nullptr;
  unsigned count = 0;
  ~DriveList() {
    if (infos) burn_drive_info_free(infos);
  }
};

}  // namespace

// The rows give id, text, speed limit, burn proof and write mode. CdwApplyBurnMethod looks a row
// up by its id, not by its position, and reads only the last three values; the speeds named in the
// text have no effect of their own.
const std::vector<CdwBurnMethod>& CdwBurnMethods() {
  using M = CdwWriteMode;
  static const std::vector<CdwBurnMethod> methods = {
      {0, "Auto", 0, -1, M::Auto},
      {1, "MMC-1, Speed 1-4x,   CLV, Burn Proof: No", 4, 0, M::TrackAtOnce},
      {2, "MMC-1, Speed 1-8x,   CLV, Burn Proof: No", 8, 0, M::TrackAtOnce},
      {3, "MMC-2, Speed 1-8x,   CLV, Burn Proof: No", 8, 0, M::DiscAtOnce},
      {4, "MMC-2, Speed 1-16x, CLV, Burn Proof: No", 16, 0, M::DiscAtOnce},
      {5, "MMC-3, Speed 1-16x, CLV, Burn Proof: Yes", 16, 1, M::DiscAtOnce},
      {6, "MMC-3, Speed 1-24x, CAV, Burn Proof: Yes", 24, 1, M::DiscAtOnce},
      {7, "MMC-4, Speed 1-24x, CAV, Burn Proof: Yes", 24, 1, M::DiscAtOnce},
      {8, "Careful timing for old drives", 4, 0, M::TrackAtOnce},
      {9, "Careful burn-proofed high speed", 0, 1, M::DiscAtOnce},
      {10, "Disc at once, the drive's own speed", 0, -1, M::DiscAtOnce},
      {11, "Track at once, the drive's own speed", 0, -1, M::TrackAtOnce},
  };
  return methods;
}

// Works on its own copy of the options. With method 2, whose limit is 8, a speed of 0 or 16
// becomes 8 and a speed of 4 stays 4.
CdwBurnOptions CdwApplyBurnMethod(int method, CdwBurnOptions options) {
  for (const CdwBurnMethod& m : CdwBurnMethods()) {
    if (m.id != method) continue;
    // The fastest speed (0) counts as above every limit.
    if (m.maxSpeed > 0 && (options.speed <= 0 || options.speed > m.maxSpeed)) options.speed = m.maxSpeed;
    // A value of -1 leaves the caller's choice alone; 0 and 1 override it.
    if (m.burnProof >= 0) options.burnProof = m.burnProof == 1;
    options.mode = m.mode;
    return options;
  }
  // Reached only for an id not in the table: the mode becomes Auto, while speed and burn proof
  // stay as the caller set them.
  options.mode = CdwWriteMode::Auto;
  return options;
}

namespace {

// A drive grabbed for one operation, released (and its list freed) after.
class GrabbedDrive {
 public:
  // Failure is not thrown: it leaves Drive() null and the reason in Error(), so callers test
  // Drive() before anything else, Info() included.
  explicit GrabbedDrive(const CdwDrive& d) {
    if (!LibburnReady()) {
      m_error = "The CD writing library could not be started.";
      return;
    }
    char adr[BURN_DRIVE_ADR_LEN] = {};
    // An address as long as the buffer is refused too, since one byte must remain for the closing
    // zero. The copy below writes no zero itself and relies on the buffer being zero-filled.
    if (d.address.empty() || d.address.size() >= sizeof adr) {
      m_error = "No CD writer is selected.";
      return;
    }
    d.address.copy(adr, sizeof adr - 1);
    KeepSignalHandlers keep;
    // The last argument asks libburn to load the tray if it is open.
    if (burn_drive_scan_and_grab(&m_info, adr, 1) != 1 || !m_info) {
      // Clearing the pointer keeps the destructor from releasing a drive that was not grabbed.
      m_info = nullptr;
      m_error = "The drive " + d.address + " could not be opened.";
    }
  }
  // The drive is released before the list is freed, because the drive pointer is read from that
  // list.
  ~GrabbedDrive() {
    if (!m_info) return;
    burn_drive_release(m_info->drive, m_eject ? 1 : 0);
    burn_drive_info_free(m_info);
  }
  GrabbedDrive(const GrabbedDrive&) = delete;
  GrabbedDrive& operator=(const GrabbedDrive&) = delete;
  burn_drive* Drive() const { return m_info ? m_info->drive : nullptr; }
  const burn_drive_info* Info() const { return m_info; }
  const std::string& Error() const { return m_error; }
  void EjectOnRelease() { m_eject = true; }

 private:
  burn_drive_info* m_info = nullptr;
  std::string m_error;
  bool m_eject = false;
};

// libburn's disc status, settled: it is unreliable while the drive spins up.
burn_disc_status SettledStatus(burn_drive* drive) {
  burn_disc_status s = burn_disc_get_status(drive);
  // Waits at most 40 times 100 ms, about four seconds. A drive still not ready then returns
  // BURN_DISC_UNREADY, which the callers treat like a missing disc.
  for (int i = 0; i < 40 && s == BURN_DISC_UNREADY; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s = burn_disc_get_status(drive);
  }
  return s;
}

}  // namespace

// The first match wins, so the order matters: writing abilities are tested before reading ones. A
// CD-RW writer that also reads DVDs is therefore CdRw, not DvdRom.
CdwDriveKind CdwDriveKindOf(const CdwDriveCaps& caps) {
  if (caps.writeDvdRam) return CdwDriveKind::DvdRw;
  if (caps.writeDvdR) return CdwDriveKind::DvdR;
  if (caps.writeCdRw) return CdwDriveKind::CdRw;
  if (caps.writeCdR) return CdwDriveKind::CdR;
  if (caps.readDvd) return CdwDriveKind::DvdRom;
  if (caps.readCd) return CdwDriveKind::CdRom;
  return CdwDriveKind::CdDevice;
}

CdwDiscInfo CdwReadDisc(const CdwDrive& d) {
  CdwDiscInfo info;
  GrabbedDrive grab(d);
  burn_drive* drive = grab.Drive();
  if (!drive) {
    info.error = grab.Error();
    return info;
  }
  const burn_drive_info& caps = *grab.Info();
  info.drive.kind =
      CdwDriveKindOf({caps.read_cdr || caps.read_cdrw, caps.read_dvdrom || caps.read_dvdr || caps.read_dvdram,
                      caps.write_cdr != 0, caps.write_cdrw != 0, caps.write_dvdr != 0, caps.write_dvdram != 0});
  info.drive.maxReadSpeed = burn_drive_get_read_speed(drive) / kAudioSpeedKBps;
  // libburn gives the buffer size in units of 1024 bytes; a size of zero or less is shown as 0.
  info.drive.bufferBytes = caps.buffer_size > 0 ? std::uint64_t(caps.buffer_size) * 1024 : 0;
  const burn_disc_status s = SettledStatus(drive);
  // Set once the drive is open, whatever it holds: an empty drive still gives ok, with the type
  // "No Disc".
  info.ok = true;
  info.erasable = burn_disc_erasable(drive) == 1;
  // Any other status, including a drive that did not settle in time, counts as no disc, and its
  // status text below is "Unknown".
  const bool present = s == BURN_DISC_BLANK || s == BURN_DISC_APPENDABLE || s == BURN_DISC_FULL;
  info.type = !present ? "No Disc" : info.erasable ? "Erasable Disc" : "CD-ROM or WriteOnce Disc";
  info.status = s == BURN_DISC_BLANK        ? "Blank"
                : s == BURN_DISC_APPENDABLE ? "Appendable"
                : s == BURN_DISC_FULL       ? "Write Protected"
                                            : "Unknown";
  // A blank disc keeps usedBytes at 0. Otherwise the next writable address, a sector number,
  // serves as the amount used, at 2048 bytes a sector: address 1000 gives 2,048,000 bytes. If the
  // drive gives no such address, the amount stays 0.
  if (s == BURN_DISC_APPENDABLE || s == BURN_DISC_FULL) {
    int start = 0, next = 0;
    if (burn_disc_track_lba_nwa(drive, nullptr, 0, &start, &next) > 0 && next > 0)
      info.usedBytes = std::uint64_t(next) * 2048;
  }
  return info;
}

std::string CdwEject(const CdwDrive& d) {
  GrabbedDrive grab(d);
  if (!grab.Drive()) return grab.Error();
  // This only sets a flag; the tray opens when `grab` is destroyed on return.
  grab.EjectOnRelease();
  return {};
}

std::string CdwErase(const CdwDrive& d, bool quick, const BurnProgress& progress) {
  GrabbedDrive grab(d);
  burn_drive* drive = grab.Drive();
  if (!drive) return grab.Error();
  // Asked before the status, so a write-once disc gets this message and not the one asking for a
  // CD-RW.
  if (burn_disc_erasable(drive) != 1) return "The disc in the drive cannot be erased.";
  const burn_disc_status s = SettledStatus(drive);
  if (s != BURN_DISC_FULL && s != BURN_DISC_APPENDABLE && s != BURN_DISC_BLANK) return "Insert a CD-RW disc.";
  // Returns while the drive is still working; the loop below waits for it to finish.
  burn_disc_erase(drive, quick ? 1 : 0);
  burn_progress p{};
  // Blanking cannot be stopped once it has begun: progress only.
  while (burn_drive_get_status(drive, &p) != BURN_DRIVE_IDLE) {
    // Nothing is reported until the sector total is known, which also avoids dividing by zero. The
    // cap of 99 leaves 100 for the final message: 50 of 200 sectors shows 25.
    if (progress.report && p.sectors > 0) progress.report("Erase Disc ...", std::min(99, 100 * p.sector / p.sectors));
    std::this_thread::sleep_for(kPollInterval);
  }
  // The erase call returns no result, so success is judged by the disc now reading as blank.
  if (SettledStatus(drive) != BURN_DISC_BLANK) return "The drive could not erase the disc.";
  if (progress.report) progress.report("Erase Complete!", 100);
  return {};
}

// A drive that cannot be opened gives an empty list, the same as one that names no speeds; no
// error text is passed on.
std::vector<int> CdwWriteSpeeds(const CdwDrive& d) {
  std::vector<int> speeds;
  GrabbedDrive grab(d);
  burn_drive* drive = grab.Drive();
  if (!drive) return speeds;
  burn_speed_descriptor* list = nullptr;
  if (burn_drive_get_speedlist(drive, &list) > 0) {
    // Entries without a positive write speed are skipped. One below a single multiple, such as 100
    // kB/s, divides to 0 and is raised to 1, because 0 means "fastest" in the options.
    for (burn_speed_descriptor* s = list; s; s = s->next)
      if (s->write_speed > 0) speeds.push_back(std::max(1, s->write_speed / kAudioSpeedKBps));
    burn_drive_free_speedlist(&list);
  }
  // Sorting has to come first, as std::unique drops only neighbouring duplicates. Different kB/s
  // values can fall on the same multiple.
  std::sort(speeds.begin(), speeds.end());
  speeds.erase(std::unique(speeds.begin(), speeds.end()), speeds.end());
  return speeds;
}

std::vector<CdwDrive> CdwScanDrives() {
  std::vector<CdwDrive> drives;
  if (!LibburnReady()) return drives;
  // Declared before the wait so that the program's handlers come back only after the scan has
  // ended.
  KeepSignalHandlers keep;
  DriveList list;
  // The scan runs on a thread of libburn's and writes the list into `list`
  // when it ends, so it is asked again until it has: returning earlier left
  // that write to land in whatever the stack held by then.
  int scanned = 0;
  while ((scanned = burn_drive_scan(&list.infos, &list.count)) == 0) std::this_thread::sleep_for(kScanPollInterval);
  if (scanned < 0) return drives;
  for (unsigned i = 0; i < list.count; ++i) {
    const burn_drive_info& info = list.infos[i];
    // Either kind of CD writing is enough to be listed; drives that only read are left out.
    if (!info.write_cdr && !info.write_cdrw) continue;
    char adr[BURN_DRIVE_ADR_LEN] = {};
    if (burn_drive_get_adr(&list.infos[i], adr) <= 0) continue;
    // The texts are copied into strings, so they outlive the list freed on return.
    drives.push_back({adr, std::string(info.vendor) + " " + info.product + " " + info.revision});
  }
  return drives;
}

// Runs in three stages: lay out the image, describe it to libburn as a disc of one session, then
// write and poll. Once the drive is grabbed there is no early return, so every path reaches the
// release calls at the end.
BurnResult LibburnBurner::Burn(const std::vector<const TrackItem*>& tracks, const BurnProgress& progress) {
  BurnResult result;
  if (!LibburnReady()) {
    result.error = "The CD writing library could not be started.";
    return result;
  }
  // Without a callback the answer is always to go on.
  auto report = [&](const std::string& phase, int percent) {
    return !progress.report || progress.report(phase, percent);
  };
  // The image in the private folder, removed whatever happens.
  const std::filesystem::path image = CreateTempFile("KVCD", ".bin");
  // Being a local object, it also cleans up on early returns and exceptions. The cue sheet is
  // removed too, because DiscImageBurner writes one beside the image.
  struct Remove {
    std::filesystem::path image;
    ~Remove() {
      RemoveFileQuietly(image);
      std::filesystem::path cue = image;
      RemoveFileQuietly(cue.replace_extension(".cue"));
    }
  } remove{image};
  DiscImageBurner layout(image);
  // Scales the layout's 0 to 100 percent into the first 20 of the whole burn, so half way shows
  // 10. The layout's own phase text is dropped, but a false answer is handed back and stops it.
  result = layout.Burn(tracks, BurnProgress{[&](const std::string&, int percent) {
                         return report(kPhaseFillBuffer, percent * kPercentForImage / 100);
                       }});
  if (!result.ok) return result;
  // The layout left ok set to true; without this reset, a later failure would return an error
  // together with ok.
  result = {};

  burn_drive_info* info = nullptr;
  char adr[BURN_DRIVE_ADR_LEN] = {};
  if (m_drive.address.size() >= sizeof adr) {
    result.error = "Bad drive address.";
    return result;
  }
  m_drive.address.copy(adr, sizeof adr - 1);
  // Lives until Burn returns, so it covers the writing as well as the grab.
  KeepSignalHandlers keep;
  if (burn_drive_scan_and_grab(&info, adr, 1) != 1 || !info) {
    result.error = "The drive " + m_drive.address + " could not be opened.";
    return result;
  }
  burn_drive* drive = info->drive;
  std::vector<int> fds;
  burn_disc* disc = burn_disc_create();
  burn_session* session = burn_session_create();
  burn_disc_add_session(disc, session, BURN_POS_END);
  std::vector<burn_track*> burnTracks;
  std::uint64_t offset = 0;
  bool built = true;
  for (const TrackItem* t : tracks) {
    // Offsets add up track by track, so this count must match what the layout wrote. A track of
    // the least length, 300 sectors, takes 705,600 bytes, and the next one starts there.
    const std::uint64_t bytes = CdwTrackSectors(*t) * kCdSectorBytes;
    // Each track opens the image anew because separate opens have separate read positions;
    // duplicates of one descriptor would share a single position.
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::lseek(fd, off_t(offset), SEEK_SET) < 0) {
      // This descriptor is not in `fds` yet, so the closing loop at the end would miss it.
      if (fd >= 0) ::close(fd);
      built = false;
      break;
    }
    fds.push_back(fd);
    burn_track* track = burn_track_create();
    // No offset or tail is added; the 1 asks for a short last sector to be padded.
    burn_track_define_data(track, 0, 0, 1, BURN_AUDIO);
    // The -1 means no subchannel data. The byte count ends the source at this track's end, or it
    // would read on into the next track.
    burn_source* source = burn_fd_source_new(fd, -1, off_t(bytes));
    if (!source || burn_track_set_source(track, source) != BURN_SOURCE_OK) built = false;
    // The track holds its own reference to the source, so this gives up only the local one.
    if (source) burn_source_free(source);
    // The track is added even when its source failed, so that it is freed like the others; `built`
    // being false keeps it from being written.
    burn_session_add_track(session, track, BURN_POS_END);
    burnTracks.push_back(track);
    offset += bytes;
  }
  burn_write_opts* opts = burn_write_opts_new(drive);
  // Only a blank disc is accepted, so an appendable one ends at the last message below.
  const bool blank = opts && burn_disc_get_status(drive) == BURN_DISC_BLANK;
  if (built && blank) {
    burn_write_opts_set_simulate(opts, m_options.simulate ? 1 : 0);
    // Multi-session is the opposite of finalizing: it leaves the disc open for more tracks.
    burn_write_opts_set_multi(opts, m_options.finalize ? 0 : 1);
    burn_write_opts_set_underrun_proof(opts, m_options.burnProof ? 1 : 0);
    // Audio goes disc at once where the drive can, for gapless tracks;
    // Auto falls back to track at once.
    const bool sao = m_options.mode != CdwWriteMode::TrackAtOnce;
    burn_write_opts_set_write_type(opts, sao ? BURN_WRITE_SAO : BURN_WRITE_TAO, sao ? BURN_BLOCK_SAO : BURN_BLOCK_RAW0);
    char reasons[BURN_REASONS_LEN] = {};
    // Checks disc at once against this drive and disc before writing starts. If it is refused,
    // DiscAtOnce fails with libburn's reasons, while Auto changes to track at once and goes on.
    if (sao && burn_precheck_write(opts, disc, reasons, 1) != 1) {
      if (m_options.mode == CdwWriteMode::DiscAtOnce) {
        result.error = std::string("The drive cannot write the disc at once: ") + reasons;
        // Keeps the write below from starting; the error set here then passes through the message
        // chain unchanged.
        built = false;
      } else {
        burn_write_opts_set_write_type(opts, BURN_WRITE_TAO, BURN_BLOCK_RAW0);
      }
    }
  }
  if (built && blank) {
    // Multiples become kB/s, so 8 gives 1416; 0 asks for the fastest.
    burn_drive_set_speed(drive, 0, m_options.speed > 0 ? m_options.speed * kAudioSpeedKBps : 0);
    // Returns while the writing goes on in the background, so the options, disc and descriptors
    // must live until the drive is idle.
    burn_disc_write(opts, disc);
    burn_progress p{};
    bool cancelled = false;
    for (burn_drive_status status; (status = burn_drive_get_status(drive, &p)) != BURN_DRIVE_IDLE;) {
      // The writer has the remaining 80 percent: sector 150 of 300 gives 20 + 80 * 150 / 300 = 60.
      // Until the total is known it stays at 20.
      const int percent =
          p.sectors > 0 ? kPercentForImage + (100 - kPercentForImage) * p.sector / p.sectors : kPercentForImage;
      const bool closing = status == BURN_DRIVE_CLOSING_SESSION || status == BURN_DRIVE_WRITING_LEADOUT;
      const char* phase = closing ? (m_options.finalize ? kPhaseFinalizeDisc : kPhaseCloseSession)
                          : status == BURN_DRIVE_CLOSING_TRACK ? kPhaseCloseTrack
                                                               : kPhaseBurnTrack;
      // A disc being closed is left to finish: stopping now would spoil it.
      if (!report(phase, std::min(percent, 99)) && !cancelled && !closing) {
        // Asked for once only. The loop still runs until the drive is idle, as nothing may be
        // freed while libburn is using it.
        burn_drive_cancel(drive);
        cancelled = true;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    result.cancelled = cancelled;
    // Asked only after the drive is idle, when the outcome is settled. A stopped burn is neither
    // ok nor an error.
    result.ok = !cancelled && burn_drive_wrote_well(drive) == 1;
    if (!result.ok && !cancelled) result.error = "The drive reported a failure while writing.";
  } else if (!result.error.empty()) {
    // Said above.
  } else if (!built || !opts) {
    result.error = "The tracks could not be handed to the drive.";
  } else {
    result.error = "Insert a blank CD-R or CD-RW disc.";
  }
  // Reached on success and failure alike once the drive was grabbed.
  if (opts) burn_write_opts_free(opts);
  for (burn_track* t : burnTracks) burn_track_free(t);
  burn_session_free(session);
  burn_disc_free(disc);
  for (int fd : fds) ::close(fd);
  burn_drive_release(drive, 0);
  burn_drive_info_free(info);
  // The only report of 100 percent in this phase, made after the drive is released; its answer no
  // longer matters.
  if (result.ok) report("Burn complete", 100);
  return result;
}

}  // namespace qv::cdw
