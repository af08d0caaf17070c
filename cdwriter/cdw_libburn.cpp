#include "cdwriter/cdw_libburn.h"

#include <fcntl.h>
#include <libburn/libburn.h>
#include <signal.h>
#include <unistd.h>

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

constexpr auto kPollInterval = std::chrono::milliseconds(250);
constexpr int kPercentForImage = 20;  // laying out the image, before the writer starts

// libburn puts its own handlers on nearly every signal, ending the process
// on signals the program handles itself; the program's stay in place.
class KeepSignalHandlers {
 public:
  KeepSignalHandlers() {
    for (int sig = 1; sig < kSignals; ++sig) sigaction(sig, nullptr, &m_saved[sig]);
  }
  ~KeepSignalHandlers() {
    for (int sig = 1; sig < kSignals; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &m_saved[sig], nullptr);
  }
  KeepSignalHandlers(const KeepSignalHandlers&) = delete;
  KeepSignalHandlers& operator=(const KeepSignalHandlers&) = delete;

 private:
  static constexpr int kSignals = 32;
  struct sigaction m_saved[kSignals] = {};
};

// libburn is set up once for the process and never shut down while a drive
// may be in use.
bool LibburnReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    KeepSignalHandlers keep;
    ready = burn_initialize() == 1;
    if (ready) burn_set_signal_handling(nullptr, nullptr, 1);
    // Only fatal messages reach standard error; the rest the burn reports.
    char queue[] = "NEVER", print[] = "FATAL", prefix[] = "cdwriter: ";
    if (ready) burn_msgs_set_severities(queue, print, prefix);
  });
  return ready;
}

struct DriveList {
  burn_drive_info* infos = nullptr;
  unsigned count = 0;
  ~DriveList() {
    if (infos) burn_drive_info_free(infos);
  }
};

}  // namespace

std::vector<CdwDrive> CdwScanDrives() {
  std::vector<CdwDrive> drives;
  if (!LibburnReady()) return drives;
  KeepSignalHandlers keep;
  DriveList list;
  if (burn_drive_scan(&list.infos, &list.count) <= 0) return drives;
  for (unsigned i = 0; i < list.count; ++i) {
    const burn_drive_info& info = list.infos[i];
    if (!info.write_cdr && !info.write_cdrw) continue;
    char adr[BURN_DRIVE_ADR_LEN] = {};
    if (burn_drive_get_adr(&list.infos[i], adr) <= 0) continue;
    drives.push_back({adr, std::string(info.vendor) + " " + info.product + " " + info.revision});
  }
  return drives;
}

BurnResult LibburnBurner::Burn(const std::vector<const TrackItem*>& tracks, const BurnProgress& progress) {
  BurnResult result;
  if (!LibburnReady()) {
    result.error = "The CD writing library could not be started.";
    return result;
  }
  auto report = [&](const std::string& phase, int percent) {
    return !progress.report || progress.report(phase, percent);
  };
  // The image in the private folder, removed whatever happens.
  const std::filesystem::path image = CreateTempFile("KVCD", ".bin");
  struct Remove {
    std::filesystem::path image;
    ~Remove() {
      RemoveFileQuietly(image);
      std::filesystem::path cue = image;
      RemoveFileQuietly(cue.replace_extension(".cue"));
    }
  } remove{image};
  DiscImageBurner layout(image);
  result = layout.Burn(tracks, BurnProgress{[&](const std::string&, int percent) {
                         return report("Preparing tracks", percent * kPercentForImage / 100);
                       }});
  if (!result.ok) return result;
  result = {};

  burn_drive_info* info = nullptr;
  char adr[BURN_DRIVE_ADR_LEN] = {};
  if (m_drive.address.size() >= sizeof adr) {
    result.error = "Bad drive address.";
    return result;
  }
  m_drive.address.copy(adr, sizeof adr - 1);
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
    const std::uint64_t bytes = CdwTrackSectors(*t) * kCdSectorBytes;
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::lseek(fd, off_t(offset), SEEK_SET) < 0) {
      if (fd >= 0) ::close(fd);
      built = false;
      break;
    }
    fds.push_back(fd);
    burn_track* track = burn_track_create();
    burn_track_define_data(track, 0, 0, 1, BURN_AUDIO);
    burn_source* source = burn_fd_source_new(fd, -1, off_t(bytes));
    if (!source || burn_track_set_source(track, source) != BURN_SOURCE_OK) built = false;
    if (source) burn_source_free(source);
    burn_session_add_track(session, track, BURN_POS_END);
    burnTracks.push_back(track);
    offset += bytes;
  }
  burn_write_opts* opts = burn_write_opts_new(drive);
  if (built && opts && burn_disc_get_status(drive) == BURN_DISC_BLANK) {
    burn_write_opts_set_write_type(opts, BURN_WRITE_TAO, BURN_BLOCK_RAW0);
    burn_write_opts_set_simulate(opts, m_options.simulate ? 1 : 0);
    burn_write_opts_set_multi(opts, m_options.finalize ? 0 : 1);
    burn_write_opts_set_underrun_proof(opts, m_options.burnProof ? 1 : 0);
    burn_drive_set_speed(drive, 0, m_options.speed > 0 ? m_options.speed * kAudioSpeedKBps : 0);
    burn_disc_write(opts, disc);
    burn_progress p{};
    bool cancelled = false;
    while (burn_drive_get_status(drive, &p) != BURN_DRIVE_IDLE) {
      const int percent =
          p.sectors > 0 ? kPercentForImage + (100 - kPercentForImage) * p.sector / p.sectors : kPercentForImage;
      if (!cancelled && !report("Burning track " + std::to_string(p.track + 1) + " of " + std::to_string(tracks.size()),
                                std::min(percent, 99))) {
        burn_drive_cancel(drive);
        cancelled = true;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    result.cancelled = cancelled;
    result.ok = !cancelled && burn_drive_wrote_well(drive) == 1;
    if (!result.ok && !cancelled) result.error = "The drive reported a failure while writing.";
  } else if (!built || !opts) {
    result.error = "The tracks could not be handed to the drive.";
  } else {
    result.error = "Insert a blank CD-R or CD-RW disc.";
  }
  if (opts) burn_write_opts_free(opts);
  for (burn_track* t : burnTracks) burn_track_free(t);
  burn_session_free(session);
  burn_disc_free(disc);
  for (int fd : fds) ::close(fd);
  burn_drive_release(drive, 0);
  burn_drive_info_free(info);
  if (result.ok) report("Burn complete", 100);
  return result;
}

}  // namespace qv::cdw
