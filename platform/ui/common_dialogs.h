#pragma once

// The common dialogs: open and save with filter lists and multiple
// selection, folder, colour with 16 custom colours, font, print setup.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QPrinter;

enum : DWORD {
  OFN_READONLY = 0x1,
  OFN_OVERWRITEPROMPT = 0x2,
  OFN_HIDEREADONLY = 0x4,
  OFN_ALLOWMULTISELECT = 0x200,
  OFN_PATHMUSTEXIST = 0x800,
  OFN_FILEMUSTEXIST = 0x1000,
};

class CFileDialog {
 public:
  // The filter list is "Name|*.a;*.b|Other|*.c||".
  CFileDialog(BOOL open, const std::string& defaultExt = {}, const std::string& fileName = {}, DWORD flags = 0,
              const std::string& filter = {}, CWnd* parent = nullptr);
  std::intptr_t DoModal();

  std::string m_title;
  std::string m_initialDir;
  int m_nFilterIndex = 1;  // 1-based, in and out
  DWORD m_flags;

  std::string GetPathName() const { return m_paths.empty() ? std::string() : m_paths.front(); }
  std::string GetFileName() const;
  std::string GetFileExt() const;
  const std::vector<std::string>& GetPathNames() const { return m_paths; }

  // The "Name|pattern" pairs of a filter list.
  static std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter);
  // Where the dialog opens: m_initialDir when it names a folder other than
  // the program's own, else the folder of the last file of this kind opened
  // or saved, else the home folder.
  std::string StartFolder() const;

 private:
  BOOL m_open;
  std::string m_defaultExt;
  std::string m_fileName;
  std::string m_filter;
  CWnd* m_parent;
  std::vector<std::string> m_paths;

  // Files of one kind share their last folder: the default extension, or
  // the first pattern's.
  std::string Kind() const;
};

// The folder browser; nothing when cancelled.
std::optional<std::string> BrowseForFolder(CWnd* parent, const std::string& title, const std::string& initial = {});

class CColorDialog {
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
  std::intptr_t DoModal();
  COLORREF GetColor() const { return m_color; }
  // The 16 custom colours, shown and kept across calls by the caller.
  COLORREF* m_customColors = nullptr;

 private:
  COLORREF m_color;
  CWnd* m_parent;
};

// A chosen font: face, size, effects and colour.
struct FontChoice {
  std::string face;
  int pointSizeTenths = 100;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  COLORREF color = 0;
};

enum : DWORD { CF_SCREENFONTS = 0x1, CF_EFFECTS = 0x100 };

class CFontDialog {
 public:
  explicit CFontDialog(const FontChoice& initial = {}, DWORD flags = CF_SCREENFONTS | CF_EFFECTS,
                       CWnd* parent = nullptr);
  std::intptr_t DoModal();
  const FontChoice& GetChoice() const { return m_choice; }

 private:
  FontChoice m_choice;
  DWORD m_flags;
  CWnd* m_parent;
};

// Print setup (paper, orientation) on `printer`, normally
// qv::ui::SetupPrinter() so that print jobs use it; IDOK or IDCANCEL.
int DoPrintSetup(QPrinter& printer, CWnd* parent = nullptr);
