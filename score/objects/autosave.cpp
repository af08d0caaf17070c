/*
 * Decides when an open score is due for an autosave, writes it to a file of its own, and at
 * start-up finds and offers the files that dead processes left behind. The file name carries the
 * whole link between the two halves: OwnName puts the process number and a counter into it, and
 * StoAutoSaveFileOwner reads the number back so that files of a running copy are left out.
 * CAutoSave holds the edit count and the minute stamp that feed StoIsAutoSaveDue, and a successful
 * Write resets both. Recovery moves one leftover to the path chosen in the dialog.
 */
#include "score/objects/autosave.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <string_view>
#include <system_error>

#include "platform/core/file.h"
#include "platform/core/resources.h"
#include "platform/core/temp_files.h"

namespace qv {

AutoSaveRule StoAutoSaveRuleFromSettings(const DocumentSettings& s) {
  return {Get16(s.data(), 0), Get16(s.data(), 2), s[8]};
}

std::uint32_t StoCurrentMinutes() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<minutes>(steady_clock::now().time_since_epoch()).count());
}

bool StoIsAutoSaveDue(const AutoSaveRule& rule, std::uint32_t e, std::uint32_t t) {
  // Time alone is not enough: with 15 minutes and 75 edits, one edit is due after 15 minutes, but
  // an untouched score is not due after 16. The limits are compared as unsigned, so a negative one
  // turns into a huge number.
  const bool byTime = e != 0 && t >= static_cast<std::uint32_t>(rule.minutes);
  const bool byEdits = e >= static_cast<std::uint32_t>(rule.edits);
  switch (rule.mode) {
    case 0:
      return byTime;
    case 1:
      return byEdits;
    case 2:
      return byTime || byEdits;
    default:
      return false;
  }
}

std::filesystem::path StoDefaultAutoSaveBase() { return PrivateTempFolder() / "AutoSave.ENF"; }

namespace {

// "<stem>.<process>-<n><extension>": unique among the scores of all runs.
std::filesystem::path OwnName(const std::filesystem::path& base) {
  // The counter is raised before use and is atomic, so two scores opened on different threads
  // cannot get one name. For "AutoSave.ENF" the first score of process 4711 gets
  // "AutoSave.4711-1.ENF".
  static std::atomic<unsigned> counter{0};
  const std::string name = base.stem().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
                           base.extension().string();
  return base.parent_path() / name;
}

}  // namespace

CAutoSave::CAutoSave(std::filesystem::path base, std::uint32_t nowMinutes)
    : m_path(OwnName(base)), m_stamp(nowMinutes) {}

CAutoSave::~CAutoSave() { RemoveFileQuietly(m_path); }

bool CAutoSave::IsDue(const AutoSaveRule& rule, std::uint32_t nowMinutes) const {
  // The unsigned difference stays right even if the minute count wraps around between stamp and
  // now. Stamp 100 and now 115 give 15.
  return StoIsAutoSaveDue(rule, m_edits, nowMinutes - m_stamp);
}

int CAutoSave::Write(CEnfDocument& doc, std::uint32_t nowMinutes) {
  // A write that reports 0 returns before the stamp and the count are touched, so the next check
  // finds the score still due.
  if (!doc.WriteEnfFile(m_path)) return 0;
  m_stamp = nowMinutes;
  m_edits = 0;
  return 1;
}

void CAutoSave::Delete() { RemoveFileQuietly(m_path); }

std::vector<std::filesystem::path> StoListAutoSaveFiles(const std::filesystem::path& base) {
  std::vector<std::filesystem::path> out;
  // With the error code the iterator does not throw when the folder cannot be opened; the loop
  // then has no entries and the list is empty.
  std::error_code ec;
  const std::string stem = base.stem().string() + ".", ext = base.extension().string();
  for (const auto& e : std::filesystem::directory_iterator(base.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    // The size test keeps prefix and suffix from sharing characters. "AutoSave.ENF" starts with
    // "AutoSave." and ends with ".ENF", yet its 12 characters are fewer than 9 + 4, so it gets in
    // only as the shared name below.
    const bool own = name.starts_with(stem) && name.ends_with(ext) && name.size() > stem.size() + ext.size();
    if (e.is_regular_file() && (own || e.path().filename() == base.filename())) out.push_back(e.path());
  }
  // Directory order is unspecified; sorting by path makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<long> StoAutoSaveFileOwner(const std::filesystem::path& file, const std::filesystem::path& base) {
  const std::string name = file.filename().string(), stem = base.stem().string() + ".", ext = base.extension().string();
  if (name.size() <= stem.size() + ext.size() || !name.starts_with(stem) || !name.ends_with(ext)) return std::nullopt;
  // "<process>-<n>" between the stem and the extension.
  const std::string middle = name.substr(stem.size(), name.size() - stem.size() - ext.size());
  long pid = 0;
  const char* end = middle.data() + middle.size();
  const auto [next, ec] = std::from_chars(middle.data(), end, pid);
  // from_chars accepts a minus sign for a signed number, hence the test for a positive one. The
  // end must be ruled out before the separator is read. "4711-2" passes with 4711; "4711" and
  // "4711-" do not.
  if (ec != std::errc() || pid <= 0 || next == end || *next != '-' || next + 1 == end) return std::nullopt;
  unsigned n = 0;
  const auto [last, ec2] = std::from_chars(next + 1, end, n);
  if (ec2 != std::errc() || last != end) return std::nullopt;
  return pid;
}

namespace {

// The file name of the program a process runs, or empty where that cannot
// be read. Another build or a replaced binary still counts as the program.
std::string ProgramOf(long pid) {
  std::error_code ec;
  // On failure read_symlink returns an empty path, which becomes the empty name. Linux appends the
  // suffix cut off below when the running binary has been removed or replaced on disk.
  std::string name = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
  constexpr std::string_view kReplaced = " (deleted)";
  if (name.ends_with(kReplaced)) name.resize(name.size() - kReplaced.size());
  return name;
}

// A process of that number runs this program. A number reused by another
// program after a crash does not hide the crash copy.
bool RunsThisProgram(long pid) {
  if (pid == static_cast<long>(::getpid())) return true;
  // A larger number would be cut by the cast to pid_t and could then name a different process.
  if (pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 delivers nothing and only probes for the process. EPERM means that it exists but
  // belongs to another user, so it counts as alive.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  const std::string program = ProgramOf(pid);
  // An unreadable program name counts as this program: withholding a leftover is preferred to
  // offering the file of a live score.
  return program.empty() || program == ProgramOf(static_cast<long>(::getpid()));
}

}  // namespace

std::vector<std::filesystem::path> StoListLeftoverAutoSaveFiles(const std::filesystem::path& base) {
  std::vector<std::filesystem::path> out = StoListAutoSaveFiles(base);
  std::erase_if(out, [&](const std::filesystem::path& file) {
    const std::optional<long> owner = StoAutoSaveFileOwner(file, base);
    // A file without an owner in its name, such as the shared one, stays in the list.
    return owner && RunsThisProgram(*owner);
  });
  return out;
}

namespace {
constexpr const char* kFolderPlaceholder = "%s";
}  // namespace

std::filesystem::path StoRecoverAutoSaveFile(const std::filesystem::path& leftover, const std::string& lastAutoSaved,
                                             const std::filesystem::path& dirSaveEmf, ISaveAsDialog& dialog) {
  std::error_code ec;
  if (!std::filesystem::exists(leftover, ec)) return {};
  // The setting's factory value "%sUNTITLED.ENF" stands for a name in the
  // folder scores are saved to.
  const std::string last = lastAutoSaved.starts_with(kFolderPlaceholder)
                               ? lastAutoSaved.substr(std::string_view(kFolderPlaceholder).size())
                               : lastAutoSaved;
  // Both kinds of slash separate the folder. "scores/Waltz.ENF" gives "scores" and "Waltz.ENF";
  // "%sUNTITLED.ENF" has lost its placeholder by now and has no folder, so dirSaveEmf is used.
  const std::size_t cut = last.find_last_of("/\\");
  std::string folder = cut == std::string::npos ? std::string() : last.substr(0, cut);
  std::string name = cut == std::string::npos ? last : last.substr(cut + 1);
  if (name.empty()) name = LoadResString(kStrUntitled);
  const std::filesystem::path dir = folder.empty() ? dirSaveEmf : std::filesystem::path(folder);
  const std::optional<std::filesystem::path> chosen = dialog.Ask(dir, name);
  if (!chosen) {
    RemoveFileQuietly(leftover);
    return {};
  }
  // One rename replaces the chosen file, so a failure loses neither file.
  std::filesystem::rename(leftover, *chosen, ec);
  // A rename cannot cross file systems, so the content is copied instead. The leftover is deleted
  // last, so an exception while reading or writing leaves it in place.
  if (ec == std::errc::cross_device_link) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(leftover);
    WriteWholeFileAtomic(*chosen, bytes.data(), bytes.size());
    RemoveFileQuietly(leftover);
  } else if (ec) {
    throw FileException(FileException::CauseFromErrno(ec.value()), ec.value(), *chosen, ec.message());
  }
  return *chosen;
}

int StoRemoveUndoTempFiles() { return RemoveLeftoverTempFiles("KVU", ".TMP"); }

}  // namespace qv
