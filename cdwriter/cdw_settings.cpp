/*
 * Loads, saves and resets the CD writer's settings in a profile file that lies beside the
 * program's own, unless SetProfilePath has named another. The path is worked out anew at each Load
 * and Save, so an override applies from the next call on.
 */
#include "cdwriter/cdw_settings.h"

#include "platform/core/profile.h"
#include "platform/core/shared_library.h"

namespace qv::cdw {
namespace {

constexpr const char* kSection = "Settings";
constexpr const char* kDrive = "Drive";
constexpr const char* kDirectory = "Directory";
constexpr const char* kShowDriveNotSupported = "ShowDriveNotSupportedError";
constexpr const char* kShowNoRenderer = "ShowNoDX8Error";
constexpr const char* kShowM2WDisabled = "ShowM2WDisabled";
constexpr const char* kShowQuestion = "ShowQuestionENFtoWAV";
constexpr const char* kProfileName = "DORN.ini";

// An empty path means no override, so setting an empty path restores the usual file.
std::filesystem::path& PathOverride() {
  static std::filesystem::path path;
  return path;
}

std::string DefaultDirectory() { return ProgramFolder().string(); }

}  // namespace

std::filesystem::path CdwSettings::ProfilePath() {
  if (!PathOverride().empty()) return PathOverride();
  return Profile::DefaultPath().parent_path() / kProfileName;
}

void CdwSettings::SetProfilePath(const std::filesystem::path& path) { PathOverride() = path; }

void CdwSettings::Reset() {
  // Carried across the assignment below, which sets every member back to its default.
  const int question = showQuestionEnfToWav;
  *this = CdwSettings{};
  showQuestionEnfToWav = question;
  directory = DefaultDirectory();
}

// A key the file lacks takes the default given here, the same value Reset uses.
void CdwSettings::Load() {
  Profile p(ProfilePath());
  drive = p.GetInt(kSection, kDrive, 0);
  directory = p.GetString(kSection, kDirectory, DefaultDirectory());
  showDriveNotSupportedError = p.GetInt(kSection, kShowDriveNotSupported, 1);
  showNoRendererError = p.GetInt(kSection, kShowNoRenderer, 1);
  showM2WDisabled = p.GetInt(kSection, kShowM2WDisabled, 1);
  showQuestionEnfToWav = p.GetInt(kSection, kShowQuestion, 1);
}

void CdwSettings::Save() const {
  Profile p(ProfilePath());
  p.WriteInt(kSection, kDrive, drive);
  p.WriteString(kSection, kDirectory, directory);
  p.WriteInt(kSection, kShowDriveNotSupported, showDriveNotSupportedError);
  p.WriteInt(kSection, kShowNoRenderer, showNoRendererError);
  p.WriteInt(kSection, kShowM2WDisabled, showM2WDisabled);
  p.WriteInt(kSection, kShowQuestion, showQuestionEnfToWav);
  p.Sync();
}

void CdwDefaultSettings() {
  CdwSettings s;
  // Loading comes first so that Reset keeps the stored answer to the conversion question: a saved
  // 0 stays 0 instead of becoming 1.
  s.Load();
  s.Reset();
  s.Save();
}

}  // namespace qv::cdw
