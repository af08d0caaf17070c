#pragma once

// The recent-file list of the File menu, kept in the profile ("Recent File
// List", File1 first), and the File Open and recent-file commands of the
// application.

#include <string>
#include <vector>

#include "platform/core/profile.h"
#include "platform/ui/types.h"
#include "platform/ui/win_app.h"

class CCmdUI;

namespace qv::scoredoc {

inline constexpr UINT kCmdFileOpen = 57601;
inline constexpr UINT kCmdRecentFirst = kCmdMruFirst;
inline constexpr int kRecentFileCount = kMruCount;
inline constexpr UINT kCmdRecentLast = kCmdRecentFirst + kRecentFileCount - 1;

class CRecentFileList {
 public:
  explicit CRecentFileList(Profile& profile);
  // Reads the list again from another profile, which it then writes to.
  void Load(Profile& profile);
  const Profile& Source() const { return *m_profile; }
  // Puts the path first; the same file (by its absolute path) is not kept twice.
  void Add(const std::string& path);
  void Remove(const std::string& path);
  const std::vector<std::string>& Items() const { return m_items; }
  // The menu text of entry i: "&1 name", or empty when there is none.
  std::string MenuText(int i) const;

 private:
  void Save();
  Profile* m_profile;
  std::vector<std::string> m_items;
};

// The program's list, over the program's profile.
CRecentFileList& RecentFiles();

// File Open: an open-file dialog (several files may be chosen) that opens
// each chosen file through the application's templates. The dialog starts
// on filter `filterIndex` (kOpenFilterScores, ...) in `folder` (none: the
// folder of the latest recent file); returns the filter the user left
// selected, or the one given when cancelled.
inline constexpr int kOpenFilterScores = 1, kOpenFilterMidi = 2, kOpenFilterImages = 3;
int OnFileOpen(int filterIndex = kOpenFilterScores, const std::string& folder = {});
// A recent-file entry: opens it; a file that no longer opens leaves the list.
void OnOpenRecentFile(UINT id);
// Entry i of the list, or one greyed "Recent File" in the first place when
// the list is empty; the other places without a file get no text, which
// takes them out of the menu.
void UpdateRecentFileItem(const CRecentFileList& list, CCmdUI* ui);
void OnUpdateRecentFile(CCmdUI* ui);

}  // namespace qv::scoredoc
