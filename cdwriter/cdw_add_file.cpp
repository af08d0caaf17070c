/*
 * Turns a chosen path into a row of the track list, converting it first when it is not audio. A
 * score becomes a temporary MIDI file, a MIDI file is rendered to a WAVE file the user names, and
 * the resulting audio file is what the list stores. Each step can refuse, and a row is appended
 * after the file status and audio format have been read. The folder search feeds the same path
 * with error boxes for bad formats turned off.
 */
#include "cdwriter/cdw_add_file.h"

#include <filesystem>
#include <system_error>

#include "platform/core/file.h"
#include "platform/core/temp_files.h"

namespace qv::cdw {
namespace {

// Replaces the first %s and does not scan the inserted value again, so a path that itself contains
// %s is shown as it is. A pattern without %s comes back unchanged.
std::string Fill(const char* pattern, const std::string& value) {
  std::string s(pattern);
  const auto at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, value);
  return s;
}

constexpr const char* kM2WDisabled =
    "Conversion from MIDI to WAVE is disabled. File:\n  %s\nwill not be added to the list.";
constexpr const char* kQuestionConvert =
    "File:\n  %s\nneeds to be converted to a .WAV file before being burned to an audio CD.\nIf you continue, you "
    "will be asked for a target .WAV file name and location.";
constexpr const char* kReadMidiFailed = "Error during reading MIDI file:\n  %s\nFile is missing or corrupted.";
constexpr const char* kWriteWaveFailed =
    "Error during writing WAVE file:\n  %s\nCheck destination directory and free space.";
constexpr const char* kStopped = "Conversion of file:\n  %s\nwas stopped. File will not be added to the list.";
constexpr const char* kConversionFailed =
    "Conversion of file:\n  %s\nfailed.\n1. Try to add this file again.\n2. Restart Quavertone and try again.\n3. "
    "Restart your computer and try again.";
constexpr const char* kScoreFailed =
    "Conversion of ENF file:\n  %s\nto MIDI failed.\nTry to save ENF file as MIDI in Quavertone.";
constexpr const char* kNoScoreConverter =
    "Conversion of ENF file:\n  %s\nto MIDI is not available in this version of Quavertone.";
constexpr const char* kFormatError = "%s\nThe file cannot be burned to an audio CD.";

constexpr int kPumpEvery = 20;

}  // namespace

bool CdwAdder::AddFile(const std::string& path, bool showErrors) {
  if (m_list.Contains(path)) return false;
  const FileKind kind = CdwFileKind(path);
  std::string trackPath = path;
  if (kind != FileKind::Audio) {
    if (!m_midi2Wave) {
      // With the notice switched off by its box, the file is refused silently.
      if (m_settings.showM2WDisabled) m_prompts.Notice(Fill(kM2WDisabled, path), &m_settings.showM2WDisabled);
      return false;
    }
    if (m_settings.showQuestionEnfToWav) {
      if (!m_prompts.Ask(Fill(kQuestionConvert, path), m_settings.showQuestionEnfToWav)) {
        // A ticked box does not count when the user cancels.
        m_settings.showQuestionEnfToWav = 1;
        return false;
      }
    }
    const SplitPathResult parts = CdwSplitPath(path);
    const std::string target = m_prompts.TargetWaveName(parts.folder, parts.name);
    // The list holds the rendered WAVE file, not its source, so the duplicate test is repeated for
    // the target. It also keeps a file already listed for burning from being rendered over.
    if (target.empty() || m_list.Contains(target)) return false;
    std::string midi = path;
    if (kind == FileKind::Score && !ConvertEnfToMidi(path, midi)) return false;
    const bool converted = ConvertMidiToWave(midi, target, path);
    // The temporary MIDI file goes whether or not the rendering worked.
    if (kind == FileKind::Score) RemoveFileQuietly(midi);
    if (!converted) return false;
    trackPath = target;
  }
  auto item = std::make_unique<TrackItem>();
  item->path = trackPath;
  if (!item->ReadFileStatus()) return false;
  std::string why;
  if (!item->ReadAudioFormat(&why)) {
    if (showErrors) m_prompts.Error(Fill(kFormatError, trackPath + "\n" + why));
    return false;
  }
  item->ReadTags();  // a file without them is burned the same
  m_list.Append(std::move(item));
  return true;
}

// On success midiPath names a temporary file that the caller must remove; on failure midiPath is
// left as it was and the user has been told.
bool CdwAdder::ConvertEnfToMidi(const std::string& scorePath, std::string& midiPath) {
  if (!m_enfToMidi) {
    // No converter installed: say so rather than fail without a word.
    m_prompts.Error(Fill(kNoScoreConverter, scorePath));
    return false;
  }
  std::filesystem::path temp;
  try {
    temp = CreateTempFile("KV_", ".tmp");
  } catch (const FileException&) {
    m_prompts.Error(Fill(kScoreFailed, scorePath));
    return false;
  }
  // Zero means failure here, the reverse of the renderer, where zero is success.
  if (m_enfToMidi(scorePath.c_str(), temp.c_str()) == 0) {
    RemoveFileQuietly(temp);
    m_prompts.Error(Fill(kScoreFailed, scorePath));
    return false;
  }
  midiPath = temp.string();
  return true;
}

bool CdwAdder::ConvertMidiToWave(const std::string& midi, const std::string& wave, const std::string& displayName) {
  if (!m_midi2Wave) return false;
  std::error_code ec;
  // Must be asked before rendering, since afterwards a new file and a replaced one look the same.
  const bool existed = std::filesystem::exists(wave, ec);
  const int r = m_midi2Wave(midi.c_str(), wave.c_str(), displayName.c_str());
  if (r == kRenderOk) return true;
  switch (r) {
    case kRenderSetupFailed:
      m_prompts.Error(Fill(kConversionFailed, displayName));
      break;
    case kRenderWaveFailed:
    case kRenderWaveFailedToo:
      m_prompts.Error(Fill(kWriteWaveFailed, wave));
      break;
    case kRenderStopped:
      m_prompts.Notice(Fill(kStopped, displayName), nullptr);
      break;
    case kRenderBadMidiPath:
    case kRenderLoadFailed:
      m_prompts.Error(Fill(kReadMidiFailed, displayName));
      break;
    // A result code not listed above still counts as failure, but without a message.
    default:
      break;
  }
  // The renderer never leaves a partial file; a file the user chose to replace
  // is still the user's when the conversion failed.
  if (!existed) RemoveFileQuietly(wave);
  return false;
}

int CdwAdder::SearchFolder(const std::string& folder, bool recurse, const bool& breakRequested) {
  int added = 0;
  int entry = 0;
  std::error_code ec;
  // The error_code forms do not throw; a folder that cannot be opened or read further ends the
  // loop, and the rows added so far still count.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string full = it->path().string();
    std::error_code typeError;
    if (it->is_directory(typeError)) {
      // Linked folders are not entered, as a link back to a parent would make the recursion
      // endless.
      if (recurse && !it->is_symlink(typeError)) added += SearchFolder(full, recurse, breakRequested);
    } else if (CdwIsListedExtension(full) && AddFile(full, false)) {
      ++added;
    }
    if (breakRequested) break;
    // Keep the window alive after the first entry and every twentieth.
    if (m_pump && entry++ % kPumpEvery == 0) m_pump();
    if (breakRequested) break;
  }
  return added;
}

}  // namespace qv::cdw
