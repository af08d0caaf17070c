/*
 * Wraps POSIX file descriptors in a File that turns failed calls into FileException with a cause,
 * the errno and the path. On top of it, AtomicFileWriter replaces a file in one step: the data
 * goes to a temporary file in the same folder, and Commit() flushes it and renames it over the
 * target. Without a Commit() the destructor removes the temporary file and the target keeps its
 * old contents. The remaining functions read whole files and judge whether a file is read-only.
 */
#include "platform/core/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "platform/core/temp_files.h"

namespace qv {

namespace {

// An err of 0 means there is no system error to explain, so the text stops after the path.
std::string Describe(const char* action, const std::filesystem::path& path, int err) {
  std::string s = std::string(action) + " \"" + path.string() + "\"";
  if (err != 0) s += ": " + std::string(std::strerror(err));
  return s;
}

}  // namespace

FileException::FileException(Cause cause, int os_error, std::filesystem::path path, const std::string& what,
                             std::string reason)
    : std::runtime_error(what),
      m_cause(cause),
      m_os_error(os_error),
      m_path(std::move(path)),
      m_reason(std::move(reason)) {}

// Prefers the reason given by the thrower, then the system's text for the errno, then the full
// message.
std::string FileException::reason() const {
  if (!m_reason.empty()) return m_reason;
  return m_os_error != 0 ? std::strerror(m_os_error) : what();
}

// Folds many errno values into a few causes; a value not listed becomes Generic, and the exception
// still carries the number.
FileException::Cause FileException::CauseFromErrno(int err) {
  switch (err) {
    case 0:
      return Cause::None;
    case ENOENT:
      return Cause::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
    case ELOOP:
      return Cause::BadPath;
    case EACCES:
    case EPERM:
    case EROFS:
      return Cause::AccessDenied;
    case EMFILE:
    case ENFILE:
      return Cause::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Cause::DiskFull;
    case ESPIPE:
    case EINVAL:
      return Cause::BadSeek;
    case EBUSY:
    case ETXTBSY:
      return Cause::SharingViolation;
    default:
      return Cause::Generic;
  }
}

File::~File() {
  // A failed close goes unreported here, since a destructor must not throw. Call Close() first
  // where the result matters.
  if (m_fd >= 0) ::close(m_fd);
}

// -1 marks a File without a descriptor, so the source's destructor closes nothing.
File::File(File&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) { other.m_fd = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    m_path = std::move(other.m_path);
    other.m_fd = -1;
  }
  return *this;
}

void File::Fail(int err, const char* action) const {
  throw FileException(FileException::CauseFromErrno(err), err, m_path, Describe(action, m_path, err));
}

void File::Open(const std::filesystem::path& path, unsigned mode) {
  // Comes before m_path changes, so that an error in closing names the old file.
  Close();
  m_path = path;
  int flags = O_CLOEXEC;
  // The whole mask is compared, so a mode with only some of its bits falls through to the narrower
  // cases.
  if ((mode & modeReadWrite) == modeReadWrite) flags |= O_RDWR;
  else if (mode & modeWrite) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (mode & modeCreate) {
    flags |= O_CREAT;
    if (!(mode & modeNoTruncate)) flags |= O_TRUNC;
  }
  // A pipe opened for reading would wait for a writer: open without waiting,
  // refuse anything that is not a file or device, then read as usual.
  const bool readOnly = (flags & O_ACCMODE) == O_RDONLY;
  if (readOnly) flags |= O_NONBLOCK;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) Fail(errno, "Cannot open");
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    int refusal = 0;
    // The system lets a directory be opened for reading, so it has to be refused here.
    if (S_ISDIR(st.st_mode)) refusal = EISDIR;
    else if (readOnly && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) refusal = ENXIO;
    if (refusal == ENXIO) {
      ::close(fd);
      constexpr const char* kNotAFile = "it is a pipe or socket, not a file";
      // Thrown directly instead of through Fail(), so that the message carries this reason and not
      // the system's text for ENXIO.
      throw FileException(FileException::CauseFromErrno(refusal), refusal, m_path,
                          Describe("Cannot open", m_path, 0) + ": " + kNotAFile, kNotAFile);
    }
    if (refusal != 0) {
      ::close(fd);
      Fail(refusal, "Cannot open");
    }
  }
  // Only the opening had to be kept from waiting; reads should block as usual.
  if (readOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Stored only once every check has passed. Until then the destructor knows nothing of the
  // descriptor, which is why the refusals above close it themselves.
  m_fd = fd;
}

void File::Close() {
  if (m_fd >= 0) {
    int fd = m_fd;
    // Forgotten before the close, so that a failure is not followed by a second close from the
    // destructor, when the number may already belong to another file.
    m_fd = -1;
    // On Linux the descriptor is gone even after EINTR, so this is neither an error nor a reason
    // to try again.
    if (::close(fd) != 0 && errno != EINTR) Fail(errno, "Cannot close");
  }
}

std::size_t File::Read(void* buffer, std::size_t n) {
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  // One read may return less than was asked for, so it repeats until n bytes are in or the file
  // ends. Asking for 16 bytes of a 10-byte file gets 10, then 0, and returns 10.
  while (done < n) {
    ssize_t r = ::read(m_fd, out + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "Cannot read");
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

void File::ReadExact(void* buffer, std::size_t n) {
  // Read() comes back short only at the end of the file; other failures have already thrown.
  if (Read(buffer, n) != n)
    throw FileException(FileException::Cause::EndOfFile, 0, m_path, Describe("Unexpected end of file in", m_path, 0));
}

void File::Write(const void* buffer, std::size_t n) {
  std::size_t done = 0;
  auto* in = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t r = ::write(m_fd, in + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(errno, "Cannot write");
    }
    // A write may accept only part of the data; the next round continues behind it.
    done += static_cast<std::size_t>(r);
  }
}

std::uint64_t File::Seek(std::int64_t offset, Origin origin) {
  int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (r < 0) Fail(errno, "Cannot seek in");
  return static_cast<std::uint64_t>(r);
}

std::uint64_t File::Position() const {
  // Moving by 0 from the current place reports the position without changing it.
  off_t r = ::lseek(m_fd, 0, SEEK_CUR);
  if (r < 0) Fail(errno, "Cannot seek in");
  return static_cast<std::uint64_t>(r);
}

std::uint64_t File::Length() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) Fail(errno, "Cannot query");
  return static_cast<std::uint64_t>(st.st_size);
}

void File::SetLength(std::uint64_t length) {
  // Growing the file fills the new part with zeros; the file position does not move.
  if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) Fail(errno, "Cannot resize");
}

void File::Flush() {
  // EINVAL means the descriptor is of a kind that cannot be synced, which is not a loss of data.
  if (::fsync(m_fd) != 0 && errno != EINVAL) Fail(errno, "Cannot flush");
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  File f(path, File::modeRead);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(f.Length()));
  // The file may have shrunk since its length was taken, so the buffer is cut to what was read.
  data.resize(f.Read(data.data(), data.size()));
  return data;
}

namespace {

bool InGroup(gid_t gid) {
  // The effective group need not be in the list from getgroups, so it is compared separately.
  if (gid == ::getegid()) return true;
  // A size of 0 only asks how many groups there are.
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // If this call fails it returns -1, the loop does not run, and the answer is no.
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

}  // namespace

bool IsReadOnlyFile(const std::filesystem::path& path) {
  struct stat st {};
  // A path that does not exist is not read-only, so a new file can be saved there.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uid_t user = ::geteuid();
  // Permission bits do not stop root, so for root a file is read-only only when nobody has the
  // write bit: 0444 is, 0644 is not.
  if (user == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  // Only the first class that fits the user counts, as in the kernel. With mode 0464 the owner is
  // refused even though the group may write.
  if (st.st_uid == user) return (st.st_mode & S_IWUSR) == 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows
constexpr std::string_view kSavingSuffix = ".saving";

// Saving through a symbolic link writes its target: the link stays a link.
std::filesystem::path FollowLinks(std::filesystem::path path) {
  std::error_code ec;
  // is_symlink looks at the link itself, so a link to a file that does not exist yet is followed
  // too. The hop limit ends a circle of links.
  for (int hop = 0; hop < kMaxLinkHops && std::filesystem::is_symlink(path, ec); ++hop) {
    const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
    if (ec) break;
    // A relative target counts from the link's folder: /a/link pointing to ../b/f becomes
    // /a/../b/f.
    path = to.is_absolute() ? to : path.parent_path() / to;
  }
  return path;
}

// The temporary files of saves of `target` that were killed half way.
void RemoveLeftoverSavings(const std::filesystem::path& dir, const std::string& target) {
  const std::string start = target + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The length test requires something between the target's name and the suffix, so that the two
    // cannot overlap.
    if (name.size() <= start.size() + kSavingSuffix.size() || !name.starts_with(start) ||
        !name.ends_with(kSavingSuffix) || !entry.is_regular_file(ec))
      continue;
    if (IsLeftoverName(std::string_view(name).substr(start.size()))) RemoveFileQuietly(entry.path());
  }
}

}  // namespace

// All refusals come before the temporary file is created, so a refused target leaves nothing
// behind.
AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : m_target(FollowLinks(std::move(target))) {
  // Renaming needs only the folder's permission; a read-only file must not
  // be replaced all the same.
  if (IsReadOnlyFile(m_target))
    throw FileException(FileException::Cause::AccessDenied, EACCES, m_target,
                        "The file \"" + m_target.string() + "\" is read-only.");
  // A device or pipe would be replaced by a regular file, not written.
  struct stat existing {};
  if (::stat(m_target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
    throw FileException(FileException::Cause::BadPath, 0, m_target,
                        "The file \"" + m_target.string() + "\" is not a regular file.");
  // The temporary file has to share the target's folder, because rename cannot cross file systems.
  std::filesystem::path dir = m_target.parent_path();
  if (dir.empty()) dir = ".";
  RemoveLeftoverSavings(dir, m_target.filename().string());
  const std::string tag = "." + OwnProcessTag();
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x", rd());
    m_temp = dir / (m_target.filename().string() + tag + name + std::string(kSavingSuffix));
    // O_EXCL fails when the name is taken, so no existing file is ever opened; the loop then tries
    // another random name, up to a limit.
    int fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST || attempt > 100) {
      int err = errno;
      throw FileException(FileException::CauseFromErrno(err), err, m_target,
                          Describe("Cannot create a file beside", m_target, err));
    }
  }
  try {
    m_file.Open(m_temp, File::modeWrite);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the temporary file has to be
    // removed here.
    std::error_code ec;
    std::filesystem::remove(m_temp, ec);
    throw;
  }
  // Keep the mode of the file being replaced.
  struct stat st {};
  // The mask drops the file type bits. For a new target stat fails and the mode from creation
  // stays.
  if (::stat(m_target.c_str(), &st) == 0) ::fchmod(m_file.Descriptor(), st.st_mode & 07777);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!m_done) {
    try {
      m_file.Close();
    } catch (...) {
    }
    std::error_code ec;
    std::filesystem::remove(m_temp, ec);
  }
}

void AtomicFileWriter::Fail(const FileException& e, const char* action) const {
  // Names the target instead of the temporary file, whose name would mean nothing to the user.
  throw FileException(e.cause(), e.osError(), m_target, Describe(action, m_target, e.osError()));
}

void AtomicFileWriter::Write(const void* data, std::size_t n) {
  try {
    m_file.Write(data, n);
  } catch (const FileException& e) {
    Fail(e, "Cannot write");
  }
}

void AtomicFileWriter::Commit() {
  try {
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    m_file.Flush();
    m_file.Close();
  } catch (const FileException& e) {
    Fail(e, "Cannot write");
  }
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    // Saved first, because building the message could change errno. m_done is still false, so the
    // destructor removes the temporary file.
    int err = errno;
    throw FileException(FileException::CauseFromErrno(err), err, m_target, Describe("Cannot replace", m_target, err));
  }
  // The temporary name no longer exists, and the destructor must leave it alone.
  m_done = true;
  // Make the rename itself durable.
  std::filesystem::path dir = m_target.parent_path();
  // A failure here is not reported, since the target has already been replaced.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void WriteWholeFileAtomic(const std::filesystem::path& path, const void* data, std::size_t n) {
  AtomicFileWriter w(path);
  w.Write(data, n);
  w.Commit();
}

// By default this signal ends the process when a write passes the file size limit. Ignored, the
// write fails with EFBIG instead, which arrives as a DiskFull exception. The setting holds for the
// whole process.
void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qv
