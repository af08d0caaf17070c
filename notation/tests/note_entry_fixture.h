#pragma once

// The note entry tests' score: palette clicks on staff 0, the playback
// hooks recorded.

#include <cstdint>
#include <string>
#include <vector>

#include "notation/edit/note_playback.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/history.h"

// Their own namespace keeps these names apart from other tests' helpers.
namespace qv::notation::test::note_entry {

struct RecordingPlayback : NotePlayback {
  std::vector<std::string> calls;
  bool joinChanges = false;
  void SetMidiUpdateEnabled(bool on) override { calls.push_back(on ? "enable" : "disable"); }
  void SplitBeamsAtBarlines(ScoreStore*, int) override { calls.push_back("split"); }
  void UpdateMidiForNote(ScoreStore*, int) override { calls.push_back("update"); }
  bool JoinBeamsAcrossBarlines(ScoreStore*, int) override {
    calls.push_back("join");
    return joinChanges;
  }
  void RelayoutStaffChords(ScoreStore*, int) override { calls.push_back("relayout"); }
};

// Staff 0 spans y 100..180 with 20 units a space: staff position p (0 the
// top line, 8 the bottom line) lies at y 100 + 10 p.
inline constexpr int kTop = 100;
inline int YOf(int p) { return kTop + 10 * p; }

struct NoteEntry : NotationScore {
  RecordingPlayback playback;
  NotePlayback* savedPlayback = nullptr;
  NoteEntry() {
    NotaPalettes().Reset();
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
    savedPlayback = NotaSetNotePlayback(&playback);
    EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  }
  ~NoteEntry() override {
    NotaSetNotePlayback(savedPlayback);
    NotaPalettes().Reset();
  }
  void Mode(std::uint32_t mode) { NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode); }
  int Insert(int id, int x, int p) { return editor->InsertNoteOrRest(0, id, Point{x, YOf(p)}); }
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + Get16(b, layout::kStaffSize)};
  }
  std::uint8_t* FirstStem() { return Rec(FindTag(kTagStem)); }
  static constexpr int kEighth = palette::kNoteQuarter + 1;
  // Three eighths under the middle line (stems up) at x 400, 600 and 800,
  // entered with Left Beam held.
  void EnterBeamedEighths() {
    NotaPalettes().SelectSymbol(kEighth);
    NotaPalettes().SelectSymbol(palette::kLeftBeam);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Insert(kEighth, 400 + 200 * i, 6), 3) << i;
  }
};

}  // namespace qv::notation::test::note_entry
