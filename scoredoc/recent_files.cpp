/*
 * Keeps the recent files in memory, newest first, and mirrors them to the profile after each
 * change. Opening a file through the dialog or a menu entry goes to the application object; a
 * recent entry that fails to open is dropped. RecentFiles() is the shared list, and it reloads
 * itself when the program's profile object has been replaced.
 */
#include "scoredoc/recent_files.h"

#include <algorithm>
#include <filesystem>

#include "platform/ui/cmd_target.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/win_app.h"

namespace qv::scoredoc {

namespace {

constexpr const char* kSection = "Recent File List";
// In the order of the kOpenFilter indexes.
constexpr const char* kOpenFilter =
    "ENF Files (*.enf)|*.enf|MIDI Files (*.mid;*.rmi)|*.mid;*.rmi|Scanned Images "
    "(*.tif;*.tiff;*.bmp)|*.tif;*.tiff;*.bmp|NIFF Files (*.nif)|*.nif|"
    "All Files (*.*)|*.*||";

// Keys count from one: entry 0 is stored as "File1".
std::string Key(int i) { return "File" + std::to_string(i + 1); }

// Gives one spelling per file, so that Add can spot repeats by comparing text. If no absolute path
// can be formed, the path stays as given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

}  // namespace

CRecentFileList::CRecentFileList(Profile& profile) : m_profile(&profile) { Load(profile); }

void CRecentFileList::Load(Profile& profile) {
  m_profile = &profile;
  m_items.clear();
  // Empty and repeated keys are skipped, so gaps close up: with File1 empty, File2 becomes entry
  // 0.
  for (int i = 0; i < kRecentFileCount; ++i) {
    std::string path = m_profile->GetString(kSection, Key(i));
    if (!path.empty() && std::find(m_items.begin(), m_items.end(), path) == m_items.end())
      m_items.push_back(std::move(path));
  }
}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  const std::string full = Absolute(path);
  // The old entry goes before the new one is put in front; reopening the third file thus moves it
  // to the top without lengthening the list.
  std::erase(m_items, full);
  m_items.insert(m_items.begin(), full);
  if (m_items.size() > static_cast<std::size_t>(kRecentFileCount)) m_items.resize(kRecentFileCount);
  Save();
}

void CRecentFileList::Remove(const std::string& path) {
  // Compares the text as stored, so the path should come from Items().
  std::erase(m_items, path);
  Save();
}

std::string CRecentFileList::MenuText(int i) const {
  if (i < 0 || i >= static_cast<int>(m_items.size())) return {};
  return "&" + std::to_string(i + 1) + " " +
         std::filesystem::path(m_items[static_cast<std::size_t>(i)]).filename().string();
}

// Keys past the end of the list are deleted, or a removed file would return at the next Load.
void CRecentFileList::Save() {
  for (int i = 0; i < kRecentFileCount; ++i) {
    if (i < static_cast<int>(m_items.size()))
      m_profile->WriteString(kSection, Key(i), m_items[static_cast<std::size_t>(i)]);
    else m_profile->DeleteKey(kSection, Key(i));
  }
}

CRecentFileList& RecentFiles() {
  // The program's profile is made again when its path changes: the list
  // follows it rather than keep writing to the one that went.
  static CRecentFileList list(AppProfile());
  if (Profile& now = AppProfile(); &list.Source() != &now) list.Load(now);
  return list;
}

int OnFileOpen(int filterIndex, const std::string& folder) {
  CFileDialog dlg(TRUE, "enf", {}, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, kOpenFilter);
  dlg.m_nFilterIndex = filterIndex;
  dlg.m_initialDir = folder;
  const auto& items = RecentFiles().Items();
  if (folder.empty() && !items.empty()) dlg.m_initialDir = std::filesystem::path(items.front()).parent_path().string();
  if (dlg.DoModal() != IDOK) return filterIndex;
  for (const std::string& path : dlg.GetPathNames())
    if (AfxGetApp() != nullptr) AfxGetApp()->OpenDocumentFile(path);
  return dlg.m_nFilterIndex;
}

void OnOpenRecentFile(UINT id) {
  // An id below the first one wraps round to a huge number and fails the size test.
  const std::size_t i = id - kCmdRecentFirst;
  if (i >= RecentFiles().Items().size() || AfxGetApp() == nullptr) return;
  // A copy, because opening a file may change the list that holds the string.
  const std::string path = RecentFiles().Items()[i];
  if (AfxGetApp()->OpenDocumentFile(path) == nullptr) RecentFiles().Remove(path);
}

void UpdateRecentFileItem(const CRecentFileList& list, CCmdUI* ui) {
  const int i = static_cast<int>(ui->m_nID - kCmdRecentFirst);
  const std::string text = list.MenuText(i);
  ui->SetText(!text.empty() ? text : i == 0 ? "Recent File" : "");
  ui->Enable(!text.empty());
}

void OnUpdateRecentFile(CCmdUI* ui) { UpdateRecentFileItem(RecentFiles(), ui); }

}  // namespace qv::scoredoc
