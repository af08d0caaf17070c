#pragma once

// The graphical controllers that follow the edits, and the mode byte of the
// view settings that says what they show.

#include <cstdint>
#include <memory>
#include <vector>

#include "notation/edit/note_playback.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"

namespace qv::notation::test {

inline std::vector<std::uint32_t> g_shownPositions;
struct Controllers : IScoreControllers {
  void SetStave(CScoreAccess&, bool) override {}
  int Reset() override { return 0; }
  void ShowPosition(std::uint32_t packed) override { g_shownPositions.push_back(packed); }
};
inline std::unique_ptr<IScoreControllers> MakeControllers() { return std::make_unique<Controllers>(); }

// Counts the tempo-graph warnings, which the settings word leaves on.
struct ControllerMode : IObjectServices {
  static constexpr std::uint32_t kTempoWarning = 0x4000;
  int mode = 0, warnings = 0;
  int CollectBracketGroups(CScoreAccess&, int) override { return 0; }
  int ControllerModeByte() override { return mode; }
  std::uint32_t ApplicationSettingsWord() override { return kTempoWarning; }
  void SetApplicationSettingsWord(std::uint32_t) override {}
  int CheckMessageBox(int, int, int, int, int&) override {
    ++warnings;
    return 0;
  }
};

// Counts the re-renders of a note's performance; installed while it lives.
struct CountingPlayback : NotePlayback {
  int count = 0;
  NotePlayback* saved = NotaSetNotePlayback(this);
  ~CountingPlayback() override { NotaSetNotePlayback(saved); }
  void SetMidiUpdateEnabled(bool) override {}
  void SplitBeamsAtBarlines(ScoreStore*, int) override {}
  void UpdateMidiForNote(ScoreStore*, int) override { ++count; }
  bool JoinBeamsAcrossBarlines(ScoreStore*, int) override { return false; }
  void RelayoutStaffChords(ScoreStore*, int) override {}
};

}  // namespace qv::notation::test
