#pragma once

// Files with the cause and the path carried by every error, and a save helper
// that never destroys the previous file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class FileException : public std::runtime_error {
 public:
  enum class Cause {
    None,
    Generic,
    FileNotFound,
    BadPath,
    AccessDenied,
    TooManyOpenFiles,
    DiskFull,
    EndOfFile,  // a read ended before the bytes asked for
    BadSeek,
    SharingViolation,
  };

  // reason, when given, says why in words of its own rather than the system's.
  FileException(Cause cause, int os_error, std::filesystem::path path, const std::string& what,
                std::string reason = {});

  Cause cause() const { return m_cause; }
  int osError() const { return m_os_error; }
  // Why, without the path: for a message that names the file itself.
  std::string reason() const;
  const std::filesystem::path& path() const { return m_path; }

  static Cause CauseFromErrno(int err);

 private:
  Cause m_cause;
  int m_os_error;
  std::filesystem::path m_path;
  std::string m_reason;
};

// An open file. Moves, never copies; closes on destruction.
class File {
 public:
  enum Mode : unsigned {
    modeRead = 1,
    modeWrite = 2,
    modeReadWrite = modeRead | modeWrite,
    modeCreate = 4,  // create, or truncate an existing file
    modeNoTruncate = 8,
  };
  enum class Origin { Begin, Current, End };

  File() = default;
  File(const std::filesystem::path& path, unsigned mode) { Open(path, mode); }
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void Open(const std::filesystem::path& path, unsigned mode);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  const std::filesystem::path& Path() const { return m_path; }

  // Up to n bytes; fewer only at the end of the file.
  std::size_t Read(void* buffer, std::size_t n);
  // Exactly n bytes, or FileException(EndOfFile).
  void ReadExact(void* buffer, std::size_t n);
  void Write(const void* buffer, std::size_t n);
  std::uint64_t Seek(std::int64_t offset, Origin origin = Origin::Begin);
  std::uint64_t Position() const;
  std::uint64_t Length() const;
  void SetLength(std::uint64_t length);
  void Flush();  // to the disk, not just the kernel

  int Descriptor() const { return m_fd; }

 private:
  [[noreturn]] void Fail(int err, const char* action) const;

  int m_fd = -1;
  std::filesystem::path m_path;
};

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);

// True for an existing file whose mode bits deny this user writing: the
// owner's, group's or others' write bit, whichever class the user falls in.
// For root, which the kernel lets write anyway, a file without any write bit.
bool IsReadOnlyFile(const std::filesystem::path& path);

// Writes to a temporary file beside the target; Commit() flushes it and
// renames it over the target. Without Commit() (an exception on the way) the
// temporary file is removed and the target stays as it was. A read-only
// target is refused before anything is written. Errors name the target, not
// the temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  File& file() { return m_file; }
  void Write(const void* data, std::size_t n);
  void Commit();
  const std::filesystem::path& Target() const { return m_target; }

 private:
  [[noreturn]] void Fail(const FileException& e, const char* action) const;

  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  File m_file;
  bool m_done = false;
};

void WriteWholeFileAtomic(const std::filesystem::path& path, const void* data, std::size_t n);

// A write past the file-size limit then fails with EFBIG, said and cleaned
// up as on a full disk, instead of the signal killing the program with its
// temporary file left behind. Called first thing by every program that
// writes files.
void IgnoreFileSizeSignal();

}  // namespace qv
