#pragma once

// The beam tests' score: chords beamed into groups and laid out.

#include <cstdint>
#include <vector>

#include "notation/edit/bounded_records.h"
#include "notation/layout/beam_group.h"
#include "notation/tests/notation_fixture.h"

// Their own namespace keeps these names apart from other tests' helpers.
namespace qv::notation::test::beams {

inline constexpr int kDown = field::kStemDown, kUp = field::kStemUp;

struct Beams : NotationScore {
  int Stem(int vrte) { return vrte + static_cast<int>(field::kVrteSize); }
  std::uint8_t* After(int stem) { return Rec(stem + static_cast<int>(field::kStemSize)); }

  // Beams the chords (in staff order) into one group with the id.
  void BeamChords(const std::vector<int>& vrtes, int direction, int id) {
    std::vector<int> stems;
    for (int v : vrtes) stems.push_back(Stem(v));
    BeamStems(stems, direction, id);
  }
  void LayOut(int mode = 1) {
    StoSeekStaff(store, 0, 0);
    LayOutStaff(mode);
  }
  Rect16 Box(int offset) { return Rect16::FromRecord(RecordSpan(Rec(offset))); }
  std::vector<BeamMember> Group(int firstStem) {
    StaffRecordView view(store, 0);
    return NotaCollectBeamGroup(view, NotaBeamRecordOfStem(view, firstStem));
  }
  // Three chords of one note at the step beamed down and laid out: the group.
  std::vector<BeamMember> DownGroupOfThree(int step, int value) {
    const int a = AddChord({400, {step}, value}), b = AddChord({480, {step}, value}),
              c = AddChord({560, {step}, value});
    BeamChords({a, b, c}, kDown, 4);
    LayOut();
    return Group(Stem(a));
  }
};

}  // namespace qv::notation::test::beams
