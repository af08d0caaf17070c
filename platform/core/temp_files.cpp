/*
 * Keeps temporary files in one folder that belongs to the user, and clears out what ended
 * processes left there. Creating and listing both go through PrivateTempFolder, which checks the
 * folder again on each call and throws if it is unfit. Clean-up lists files by prefix, reads the
 * process id that follows the prefix, and removes a file only when that process is gone.
 */
#include "platform/core/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

namespace qv {

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& dir, int err, const std::string& why) {
  throw FileException(FileException::CauseFromErrno(err), err, dir,
                      "Unsafe temporary folder \"" + dir.string() + "\": " + why);
}

}  // namespace

std::filesystem::path PrivateTempFolder() {
  std::filesystem::path dir;
  // A variable that is set but empty counts as unset, here and for TMPDIR.
  if (const char* own = std::getenv("QUAVERTONE_TEMP_DIR"); own && *own) {
    dir = own;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("quavertone-" + std::to_string(::getuid()));
  }
  // An existing folder is accepted at this point; the checks below decide whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    int err = errno;
    Refuse(dir, err, "cannot create it");
  }
  struct stat st {};
  // lstat does not follow links, so a symbolic link shows up as itself and is refused.
  if (::lstat(dir.c_str(), &st) != 0) Refuse(dir, errno, "cannot inspect it");
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) Refuse(dir, EACCES, "not a plain folder");
  if (st.st_uid != ::getuid()) Refuse(dir, EACCES, "owned by another user");
  // Any group or other bit triggers the repair: 0755 & 077 is 055, so the mode is set to 0700.
  if ((st.st_mode & 077) != 0) {
    if (::chmod(dir.c_str(), 0700) != 0) Refuse(dir, errno, "cannot make it private");
  }
  return dir;
}

std::filesystem::path CreateTempFile(std::string_view prefix, std::string_view suffix) {
  std::filesystem::path dir = PrivateTempFolder();
  static std::mutex mutex;
  static std::mt19937 rng{std::random_device{}()};
  // The lock guards the shared generator between threads; O_EXCL settles clashes with other
  // processes.
  std::lock_guard lock(mutex);
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    char number[8];
    // Padded to four digits: 0x2A gives "002A", hence "KVU002A.TMP" with the default arguments.
    std::snprintf(number, sizeof number, "%04X", static_cast<unsigned>(rng() & 0xffff));
    std::filesystem::path p = dir / (std::string(prefix) + number + std::string(suffix));
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    // A taken name leads to another draw; any other error would recur, so it ends the search.
    if (errno != EEXIST) {
      int err = errno;
      throw FileException(FileException::CauseFromErrno(err), err, p,
                          "Cannot create temporary file \"" + p.string() + "\"");
    }
  }
  throw FileException(FileException::Cause::TooManyOpenFiles, EEXIST, dir,
                      "No free temporary file name in \"" + dir.string() + "\"");
}

std::vector<std::filesystem::path> ListTempFiles(std::string_view prefix) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // With ec, a folder that cannot be opened yields an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(PrivateTempFolder(), ec)) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  return out;
}

std::string OwnProcessTag() { return std::to_string(::getpid()) + "-"; }

bool IsLeftoverName(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // "4321-x" yields process 4321, while "0badf00d" stops at the "b" and counts as untagged.
  if (digits == 0 || digits >= name.size() || name[digits] != '-') return true;
  const long pid = std::stol(std::string(name.substr(0, digits)));
  if (pid <= 0) return true;
  if (pid == ::getpid()) return false;
  // EPERM: running under another user, still running.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int RemoveLeftoverTempFiles(std::string_view prefix, std::string_view suffix) {
  int n = 0;
  for (const std::filesystem::path& p : ListTempFiles(prefix)) {
    const std::string name = p.filename().string();
    // ListTempFiles guarantees the prefix, so cutting it off is in range and leaves the tag in
    // front.
    if (!name.ends_with(suffix) || !IsLeftoverName(std::string_view(name).substr(prefix.size()))) continue;
    RemoveFileQuietly(p);
    ++n;
  }
  return n;
}

void RemoveFileQuietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace qv
