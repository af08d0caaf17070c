#pragma once

// The autosave of a score: the rule of minutes and edits, one autosave file
// per open score (so that scores never overwrite or delete each other's crash
// copies), recovery of leftover files at start-up, and the removal of leftover
// snapshot files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "score/objects/enf_document.h"

namespace qv {

struct AutoSaveRule {
  int minutes = 15;
  int edits = 75;
  int mode = 2;  // 0 minutes with changes, 1 edits, 2 either, other never
};
AutoSaveRule StoAutoSaveRuleFromSettings(const DocumentSettings& settings);

// Whole minutes of a monotonic clock.
std::uint32_t StoCurrentMinutes();

bool StoIsAutoSaveDue(const AutoSaveRule& rule, std::uint32_t editCount, std::uint32_t minutesSinceStamp);

// "AutoSave.ENF" in the private temporary folder: the setting's default.
std::filesystem::path StoDefaultAutoSaveBase();

// The autosave state of one open score. Its file sits beside `base` (the
// "AutoSaveFile" setting) with a name of its own; it is deleted with the
// object (the score's release) and by Delete (after a save).
class CAutoSave {
 public:
  explicit CAutoSave(std::filesystem::path base, std::uint32_t nowMinutes = StoCurrentMinutes());
  ~CAutoSave();
  CAutoSave(const CAutoSave&) = delete;
  CAutoSave& operator=(const CAutoSave&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  void NoteEdit() { ++m_edits; }
  std::uint32_t EditCount() const { return m_edits; }
  bool IsDue(const AutoSaveRule& rule, std::uint32_t nowMinutes = StoCurrentMinutes()) const;
  // Writes the score; on success restarts the rule. File errors throw and
  // leave the state as it was, so the rule stays due.
  int Write(CEnfDocument& doc, std::uint32_t nowMinutes = StoCurrentMinutes());
  // StoDeleteWorkFile for this score.
  void Delete();

 private:
  std::filesystem::path m_path;
  std::uint32_t m_stamp;
  std::uint32_t m_edits = 0;
};

// Leftover autosave files of earlier runs beside `base`, the shared name of
// older versions included.
std::vector<std::filesystem::path> StoListAutoSaveFiles(const std::filesystem::path& base);

// The process whose score a file of StoListAutoSaveFiles belongs to, or
// nothing for the shared name and names of another form.
std::optional<long> StoAutoSaveFileOwner(const std::filesystem::path& file, const std::filesystem::path& base);

// StoListAutoSaveFiles without the files of a copy of the program still
// running: those are live scores, not crash copies.
std::vector<std::filesystem::path> StoListLeftoverAutoSaveFiles(const std::filesystem::path& base);

// The shell's Save As dialog: the chosen path, or nothing on Cancel.
class ISaveAsDialog {
 public:
  virtual ~ISaveAsDialog() = default;
  virtual std::optional<std::filesystem::path> Ask(const std::filesystem::path& folder, const std::string& name) = 0;
};

// Offers one leftover file under the name of the score last autosaved (or
// "Untitled" in `dirSaveEmf`). OK: the file replaces the chosen one in one
// step and its path is returned. Cancel: the file is deleted and the result
// is empty.
std::filesystem::path StoRecoverAutoSaveFile(const std::filesystem::path& leftover, const std::string& lastAutoSaved,
                                             const std::filesystem::path& dirSaveEmf, ISaveAsDialog& dialog);

// Deletes the snapshot files ("KVU*.TMP") that earlier runs left in the
// private temporary folder, never those of an instance still running;
// returns how many there were.
int StoRemoveUndoTempFiles();

}  // namespace qv
