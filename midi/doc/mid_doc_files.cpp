#include "midi/doc/mid_doc.h"

#include "midi/model/mid_clipboard.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_input_monitor.h"
#include "midi/doc/mid_templates.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/play_error.h"
#include "midi/views/event_list_view.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/pickers.h"
#include "midi/views/transport_bar.h"
#include "midi/views/view_rules.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

// The document's files: new, open and save with the MIDI file types, the
// folder last used and the name a score's performance proposes.

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using playback::PlayTimer;

namespace {

std::string LastMidiFolder() { return AppProfile().GetString("Settings", "DirSaveMIDI"); }
void SetLastMidiFolder(const std::string& path) {
  AppProfile().WriteString("Settings", "DirSaveMIDI", std::filesystem::path(path).parent_path().string());
}

const char* const kSaveTypeNames[] = {"MIDI Format 0 (*.mid)", "MIDI Format 1 (*.mid)", "RIFF MIDI Format 0 (*.rmi)",
                                      "RIFF MIDI Format 1 (*.rmi)"};

// Reads a file into a document; a failure is shown and answers false.
bool ReadInto(CMidDocContext& ctx, const std::string& path) {
  MidScopedDocument scope(ctx);
  try {
    // A file cut short opens as far as it goes; the user is told what is missing.
    if (const std::string cut = MidReadMidiFile(path); !cut.empty()) playback::PlayShowErrorBox(cut);
  } catch (const MidFileError& e) {
    playback::PlayShowErrorBox(e.what());
    return false;
  }
  return true;
}

bool IsRiff(MidSaveType t) { return t == MidSaveType::RiffFormat0 || t == MidSaveType::RiffFormat1; }

std::optional<std::pair<std::string, MidSaveType>> AskSaveName(const std::string& proposed, MidSaveType preselected,
                                                               bool replace) {
  std::string name = std::filesystem::path(proposed).stem().string();
  CFileDialog dlg(FALSE, "mid", name, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT, MidSaveTypeFilter(),
                  AfxGetMainWnd());
  dlg.m_nFilterIndex = static_cast<int>(preselected);
  dlg.m_initialDir = LastMidiFolder();
  if (replace) dlg.m_title = "Save As";
  if (dlg.DoModal() != IDOK) return std::nullopt;
  const int index = std::clamp(dlg.m_nFilterIndex, 1, 4);
  const auto type = static_cast<MidSaveType>(index);
  SetLastMidiFolder(dlg.GetPathName());
  return std::make_pair(MidApplySaveExtension(dlg.GetPathName(), type), type);
}

}  // namespace

std::string MidSaveTypeFilter() {
  std::string filter;
  for (int i = 0; i < 4; ++i) filter += std::string(kSaveTypeNames[i]) + (i < 2 ? "|*.mid|" : "|*.rmi|");
  return filter + "|";
}

std::string MidApplySaveExtension(const std::string& path, MidSaveType type) {
  const std::string file = std::filesystem::path(path).filename().string();
  if (file.find('.') != std::string::npos) return path;
  return path + (IsRiff(type) ? ".rmi" : ".mid");
}

// ---- new, open, save ----

BOOL CMidDoc::OnNewDocument() { return InitNewDocument() ? TRUE : FALSE; }

BOOL CMidDoc::OnOpenDocument(const char* path) {
  if (!path || !OpenMidiFile(path)) return FALSE;
  // A file opened by the user comes with its console.
  showConsole = true;
  if (AfxGetMainWnd()) MidShowConsole(true);
  return TRUE;
}

BOOL CMidDoc::OnSaveDocument(const char* path) {
  MidScopedDocument scope(m_ctx);
  return path && SaveMidiFile(path, MidMatchingSaveType()) ? TRUE : FALSE;
}

void CMidDoc::DeleteContents() {
  MakeCurrent();
  NotifyDisplaysEmptied();
  MidShowConsole(false);
  MidScopedDocument scope(m_ctx);
  m_recorder.CloseInput();
  m_player.Stop(false);
  OnPlayPeriod(true, kUnset);
  ResetChannelSettings();
  m_ctx.song.ClearSong();
  m_ctx.measureMap.RemoveAll();
}

bool CMidDoc::InitNewDocument() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  m_ctx.journaling = false;
  const int made = m_ctx.song.InitNewSong();
  m_ctx.journaling = true;
  if (made == 0) return false;
  m_ctx.UpdateSongExtent();
  SetUpViews({});
  SendChannelSetup(0, true);
  return true;
}

void CMidDoc::ShowNewSongWindows() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  CFrameWnd* first = nullptr;
  const int from = m_ctx.song.format == 1 ? 1 : 0;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    if (i < from || !OpenView(kViewKindPianoRoll, i)) continue;
    if (!first && !Views().empty()) first = Views().back()->GetParentFrame();
  }
  if (auto* child = dynamic_cast<CMDIChildWnd*>(first)) child->MDIActivate();
  showConsole = true;
  if (AfxGetMainWnd()) MidShowConsole(true);
}

bool CMidDoc::OpenMidiFile(const std::string& path) {
  MakeCurrent();
  // A document that holds a song reads the file into a scratch document
  // first: a file that cannot be read leaves the song as it was.
  if (m_ctx.song.CountTracks() > 0) {
    CMidDocContext scratch;
    if (!ReadInto(scratch, path)) return false;
  }
  if (!ReadInto(m_ctx, path)) return false;
  MidScopedDocument scope(m_ctx);
  m_ctx.UpdateSongExtent();
  // The console and the displays show the tempo and signature of the start.
  TakeTimingAt(0);
  SetUpViews(path);
  SetLastMidiFolder(path);
  SendChannelSetup(0, true);
  return true;
}

bool CMidDoc::SaveMidiFile(const std::string& path, MidSaveType type) {
  MidScopedDocument scope(m_ctx);
  try {
    MidWriteMidiFile(path, type);
  } catch (const MidFileError& e) {
    playback::PlayShowErrorBox(e.what());
    return false;
  }
  SetModifiedFlag(FALSE);
  return true;
}

BOOL CMidDoc::DoSave(const char* path, BOOL replace) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  SyncTitleFromScore();
  // Save keeps the kind of file that was read; Save As lets the user choose.
  std::string target = path ? path : "";
  // The file beside a score may be another's (the MIDI file the score was
  // made from): a performance writes over no file it did not write without
  // the save dialog, which asks before replacing it.
  if (IsPerformance() && !target.empty() && std::filesystem::exists(target) && !IsWrittenHere(target)) target.clear();
  MidSaveType type = MidMatchingSaveType();
  if (target.empty()) {
    std::string proposed = GetPathName();
    if (proposed.empty() && replace) {
      proposed = GetTitle();
      const auto cut = proposed.find_first_of(" #%;/\\");
      proposed = proposed.substr(0, std::min<std::size_t>(cut, 8)) + ".mid";
    }
    const SavePrompt& ask = savePrompt ? savePrompt : SavePrompt(&AskSaveName);
    const auto chosen = ask(proposed, type, replace != 0);
    if (!chosen) return FALSE;
    target = chosen->first;
    type = chosen->second;
  }
  // The writer goes through a temporary file: a failed save keeps the old file.
  if (!SaveMidiFile(target, type)) return FALSE;
  m_written = std::filesystem::absolute(target).lexically_normal();
  // A score's performance keeps the name it takes from its score.
  if (replace && !path && !IsPerformance()) {
    SetPathName(target, TRUE);
    RetitleFrames();
  }
  return TRUE;
}

namespace {

// A score's name with "mid" after its first ".", or as it stands.
std::string PerformanceName(const std::string& scoreName) {
  const auto dot = scoreName.find('.');
  return dot == std::string::npos ? scoreName : scoreName.substr(0, dot + 1) + "mid";
}

}  // namespace

bool CMidDoc::IsWrittenHere(const std::string& path) const {
  return !m_written.empty() && std::filesystem::absolute(path).lexically_normal() == m_written;
}

void CMidDoc::SyncTitleFromScore() {
  if (!IsPerformance() || !m_score.pathAndTitle) return;
  const auto [path, title] = m_score.pathAndTitle();
  if (!title.empty()) SetTitle(PerformanceName(title));
  // The name is the score's: it joins no list of recent files. Only the
  // file's name is cut: a dot in a folder's name leaves the folder alone.
  if (!path.empty()) {
    const std::filesystem::path score(path);
    const std::string file = PerformanceName(score.filename().string());
    CDocument::SetPathName((score.parent_path() / file).string(), FALSE);
  }
  RetitleFrames();
}

void CMidDoc::SetPathName(const std::string& path, BOOL addToMRU) {
  if (path.empty()) return;
  const std::string full = std::filesystem::absolute(path).string();
  CDocument::SetPathName(full, addToMRU);
  if (CWinApp* app = AfxGetApp(); app && addToMRU) app->AddToRecentFileList(full);
}

}  // namespace qv::mididoc
