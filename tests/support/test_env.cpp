#include "tests/support/test_env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qv::test {
namespace {

std::filesystem::path g_root;

void RemoveRoot() {
  std::error_code ec;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

}  // namespace

void PrepareTestEnvironment() {
  if (!g_root.empty()) return;
  std::string templ = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create the test folder");
  g_root = templ;
  for (const char* sub : {"home", "config", "data", "cache", "runtime", "temp", "tmp"})
    std::filesystem::create_directories(g_root / sub);
  std::filesystem::permissions(g_root / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("HOME", (g_root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_root / "runtime").c_str(), 1);
  setenv("QUAVERTONE_TEMP_DIR", (g_root / "temp").c_str(), 1);
  // Tests that name files in the system temp folder get one of their own, so
  // two test runs at once never share a file.
  setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Set here rather than by CTest, so whole-program runs get it too.
  setenv("SANE_CONFIG_DIR", QV_TEST_SANE_CONFIG_DIR, 1);
  std::atexit(RemoveRoot);
  // Test programs are compiled with data paths relative to the source root.
  std::filesystem::current_path(QV_TEST_SOURCE_ROOT);
}

const std::filesystem::path& TestRoot() { return g_root; }

std::filesystem::path MakeTempDir(const char* hint) {
  std::string templ = (g_root / (std::string(hint) + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a test folder");
  return templ;
}

long EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace qv::test
