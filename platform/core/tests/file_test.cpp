/*
 * Tests plain file access, atomic saving and the temporary folder against the real file system.
 * The recurring pattern for saves is to put known contents in place, make a save succeed or fail,
 * then read the target back and count the folder's entries, which shows both that the old data
 * survived and that no working file stayed behind. Failures are provoked by means that also stop
 * root, such as wrong file types, a size limit or a full device. Exceptions must carry the path
 * the caller gave, not that of a working file.
 */
#include "platform/core/file.h"
#include "platform/core/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "tests/support/file_size_limit.h"
#include "tests/support/test_env.h"

namespace qv {
namespace {

std::string Slurp(const std::filesystem::path& p) {
  auto bytes = ReadWholeFile(p);
  return std::string(bytes.begin(), bytes.end());
}

TEST(File, WriteSeekReadAndLength) {
  auto path = test::MakeTempDir() / "a.bin";
  File f(path, File::modeReadWrite | File::modeCreate);
  f.Write("hello world", 11);
  EXPECT_EQ(f.Length(), 11u);
  f.Seek(6);
  char buf[5];
  f.ReadExact(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  // Five bytes read from offset 6 end at 11; five back from the end is 6 again.
  EXPECT_EQ(f.Position(), 11u);
  f.Seek(-5, File::Origin::End);
  EXPECT_EQ(f.Position(), 6u);
}

TEST(File, ShortReadRaisesEndOfFileWithPath) {
  auto path = test::MakeTempDir() / "short.bin";
  WriteWholeFileAtomic(path, "abc", 3);
  File f(path, File::modeRead);
  char buf[8];
  try {
    // Three bytes exist and eight are asked for: ReadExact must throw rather than return a partial
    // count.
    f.ReadExact(buf, 8);
    FAIL() << "short read not reported";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause(), FileException::Cause::EndOfFile);
    EXPECT_EQ(e.path(), path);
    EXPECT_NE(std::string(e.what()).find("short.bin"), std::string::npos);
  }
}

TEST(File, OpenErrorsCarryCause) {
  auto dir = test::MakeTempDir();
  struct Case {
    std::filesystem::path path;
    FileException::Cause cause;
  } cases[] = {
      {dir / "missing.bin", FileException::Cause::FileNotFound},
      {dir / "no" / "such" / "folder.bin", FileException::Cause::FileNotFound},
      {dir, FileException::Cause::BadPath},
  };
  for (const auto& c : cases) {
    try {
      File f(c.path, File::modeRead);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.path;
    } catch (const FileException& e) {
      EXPECT_EQ(e.cause(), c.cause) << c.path;
      EXPECT_EQ(e.path(), c.path);
    }
  }
}

TEST(AtomicFileWriter, ReplacesTargetOnCommit) {
  auto path = test::MakeTempDir() / "score.enf";
  WriteWholeFileAtomic(path, "old", 3);
  {
    AtomicFileWriter w(path);
    w.Write("new contents", 12);
    // Until Commit, readers of the target see the old contents.
    EXPECT_EQ(Slurp(path), "old");
    w.Commit();
  }
  EXPECT_EQ(Slurp(path), "new contents");
  // One entry means the working file is gone and only the target remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(AtomicFileWriter, FailedSaveLeavesOldFileIntact) {
  auto path = test::MakeTempDir() / "score.enf";
  WriteWholeFileAtomic(path, "precious", 8);
  try {
    AtomicFileWriter w(path);
    w.Write("half", 4);
    // Unwinding destroys the writer without a Commit, which must discard the new data and its
    // working file.
    throw std::runtime_error("writer failed midway");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Slurp(path), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

// Failures root cannot bypass: permission bits would not stop it.
TEST(AtomicFileWriter, UnreachableTargetRaisesAndKeepsWhatIsThere) {
  auto dir = test::MakeTempDir();
  WriteWholeFileAtomic(dir / "plain.enf", "keep", 4);
  std::filesystem::create_directory(dir / "folder.enf");
  struct Case {
    std::filesystem::path path;
    FileException::Cause cause;
  } cases[] = {
      {dir / "plain.enf" / "x.enf", FileException::Cause::BadPath},  // below a regular file
      {dir / "folder.enf", FileException::Cause::BadPath},           // a folder in place of the file
      {dir / "missing" / "x.enf", FileException::Cause::FileNotFound},
  };
  for (const auto& c : cases) {
    try {
      WriteWholeFileAtomic(c.path, "lost", 4);
      ADD_FAILURE() << c.path;
    } catch (const FileException& e) {
      EXPECT_EQ(e.cause(), c.cause) << c.path;
      EXPECT_EQ(e.path(), c.path);
      // The message must name the full target path, so a user can tell which save failed.
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
    }
  }
  // A pipe in place of the file is left as it is, not replaced by a file.
  ASSERT_EQ(::mkfifo((dir / "pipe.enf").c_str(), 0644), 0);
  EXPECT_THROW(WriteWholeFileAtomic(dir / "pipe.enf", "lost", 4), FileException);
  // The check is on the type, since a save by renaming would put a regular file here.
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.enf"));
  EXPECT_EQ(Slurp(dir / "plain.enf"), "keep");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.enf"));
  // The three are plain.enf, folder.enf and pipe.enf; no failed save added a fourth.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
}

TEST(AtomicFileWriter, ReadOnlyTargetIsRefusedBeforeWriting) {
  auto dir = test::MakeTempDir();
  auto path = dir / "score.enf";
  WriteWholeFileAtomic(path, "precious", 8);
  // No write bit for anyone: read-only for every user, root included.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(IsReadOnlyFile(path));
  try {
    AtomicFileWriter w(path);
    // The constructor itself must refuse, before any data is accepted.
    ADD_FAILURE() << "read-only file opened for saving";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause(), FileException::Cause::AccessDenied);
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(std::string(e.what()), "The file \"" + path.string() + "\" is read-only.");
  }
  EXPECT_EQ(Slurp(path), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_FALSE(IsReadOnlyFile(path));
  // A file that does not exist is not read-only, or a first save under a new name would be
  // refused.
  EXPECT_FALSE(IsReadOnlyFile(dir / "missing.enf"));
  WriteWholeFileAtomic(path, "new", 3);
  EXPECT_EQ(Slurp(path), "new");
}

using test::FileSizeLimit;

TEST(AtomicFileWriter, WriteFailureNamesTheTargetAndTheCause) {
  auto dir = test::MakeTempDir();
  auto path = dir / "score.enf";
  WriteWholeFileAtomic(path, "precious", 8);
  const std::string big(4096, 'x');
  try {
    // The limit falls between the sizes: the old 8 bytes fit, the new 4096 do not. It is declared
    // inside the try block so that its scope ends before the checks that follow.
    FileSizeLimit limit(1024);
    WriteWholeFileAtomic(path, big.data(), big.size());
    ADD_FAILURE() << "write past the limit reported as success";
  } catch (const FileException& e) {
    // The system's error here is EFBIG, which shares the DiskFull cause; the message keeps the
    // exact reason.
    EXPECT_EQ(e.cause(), FileException::Cause::DiskFull);
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(std::string(e.what()), "Cannot write \"" + path.string() + "\": " + std::strerror(EFBIG));
  }
  EXPECT_EQ(Slurp(path), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(AtomicFileWriter, SavesThroughASymbolicLinkIntoItsTarget) {
  auto dir = test::MakeTempDir();
  std::filesystem::create_directory(dir / "real");
  const struct {
    const char* link;
    std::filesystem::path to;
  } cases[] = {
      {"absolute.enf", dir / "real" / "a.enf"},
      {"relative.enf", "real/b.enf"},
      {"chained.enf", "absolute.enf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // A relative link is resolved from the folder that holds it, so "real/b.enf" means
    // dir/real/b.enf.
    const std::filesystem::path target = c.to.is_absolute() ? c.to : dir / c.to;
    // The chained case finds its target, the first link, already there and leaves it alone.
    if (!std::filesystem::exists(target)) std::ofstream(target) << "old";
    std::filesystem::create_symlink(c.to, dir / c.link);
    // Each link's own name serves as the contents, which shows later which save reached which
    // file.
    WriteWholeFileAtomic(dir / c.link, c.link, std::strlen(c.link));
    // The save must replace the file behind the link and not the link itself.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / c.link));
    EXPECT_EQ(Slurp(dir / c.link), c.link);
  }
  // Written twice: first through absolute.enf, then through chained.enf, which leads to it by two
  // links. The last save wins.
  EXPECT_EQ(Slurp(dir / "real" / "a.enf"), "chained.enf");
  EXPECT_EQ(Slurp(dir / "real" / "b.enf"), "relative.enf");
}

TEST(AtomicFileWriter, ASaveRemovesTheLeftoversOfEndedSavesOfThatFile) {
  auto dir = test::MakeTempDir();
  // A process id that is no longer running, in the form OwnProcessTag gives for this one.
  const std::string ended = std::to_string(test::EndedProcessId()) + "-";
  const std::string running = OwnProcessTag();
  const struct {
    std::string name;
    bool stays;
  } files[] = {
      {"score.enf.0badf00d.saving", false},                // an older release's, untagged
      {"score.enf." + ended + "0badf00d.saving", false},   // of a save that was killed
      {"score.enf." + running + "0badf00d.saving", true},  // of a save under way
      {"other.enf." + ended + "0badf00d.saving", true},    // another file's
      {"score.enf." + ended + "0badf00d.kept", true},      // not a save's
  };
  for (const auto& f : files) std::ofstream(dir / f.name) << "partial";
  // A single save of score.enf must do the clean-up. It may remove a file only if the name starts
  // with the target's name, ends in ".saving" and carries no tag of a running process; each entry
  // that stays breaks one of these conditions.
  WriteWholeFileAtomic(dir / "score.enf", "new", 3);
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dir / f.name), f.stays) << f.name;
}

TEST(File, FullDeviceReportsTheSystemsReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  File f("/dev/full", File::modeWrite);
  try {
    // The error has to come out of Write itself, not be held back until the file is closed.
    f.Write("x", 1);
    ADD_FAILURE() << "write to a full device reported as success";
  } catch (const FileException& e) {
    EXPECT_EQ(e.cause(), FileException::Cause::DiskFull);
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
  }
}

TEST(TempFiles, PrivateFolderAndUniqueNames) {
  auto dir = PrivateTempFolder();
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // Exactly 0700: the owner has full access, group and others none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto a = CreateTempFile();
  auto b = CreateTempFile();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir);
  EXPECT_TRUE(a.filename().string().starts_with("KVU"));
  EXPECT_EQ(a.extension(), ".TMP");
  // At least two, as the folder may hold files from elsewhere with the same prefix.
  EXPECT_GE(ListTempFiles("KVU").size(), 2u);
  RemoveFileQuietly(a);
  RemoveFileQuietly(b);
  // Removing a file that is already gone must pass without an exception.
  RemoveFileQuietly(b);
}

TEST(TempFiles, RefusesSymlinkedFolder) {
  auto base = test::MakeTempDir();
  auto real = base / "real";
  // The folder behind the link is a real one of our own, so the link alone is the ground for
  // refusal.
  std::filesystem::create_directory(real);
  auto link = base / "link";
  std::filesystem::create_directory_symlink(real, link);
  const char* old = std::getenv("QUAVERTONE_TEMP_DIR");
  // Copied now, because setenv may invalidate the pointer getenv returned. An unset variable is
  // put back as empty, which PrivateTempFolder treats the same way.
  std::string saved = old ? old : "";
  ::setenv("QUAVERTONE_TEMP_DIR", link.c_str(), 1);
  EXPECT_THROW(PrivateTempFolder(), FileException);
  ::setenv("QUAVERTONE_TEMP_DIR", saved.c_str(), 1);
}

}  // namespace

// Checks that a pipe is refused at opening with a message that names it, both through File and
// through ReadWholeFile, while a character device can still be read.
TEST(File, OpeningAPipeOrSocketToReadFailsAtOnce) {
  // Opened as a file to read, a pipe would wait for a writer for ever.
  auto dir = test::MakeTempDir();
  ASSERT_EQ(::mkfifo((dir / "song.mid").c_str(), 0644), 0);
  try {
    File f(dir / "song.mid", File::modeRead);
    ADD_FAILURE() << "a pipe opened for reading";
  } catch (const FileException& e) {
    EXPECT_NE(std::string(e.what()).find("song.mid"), std::string::npos) << e.what();
    // Said as the user sees it, not as the system's "no such device".
    EXPECT_NE(std::string(e.what()).find("is a pipe or socket, not a file"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadWholeFile(dir / "song.mid"), FileException);
  // Devices still read.
  File zero("/dev/zero", File::modeRead);
  // Starts at 1 so that a read which stored nothing would be noticed; /dev/zero supplies 0.
  std::uint8_t byte = 1;
  EXPECT_EQ(zero.Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 0);
}

}  // namespace qv
