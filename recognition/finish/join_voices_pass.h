#pragma once

// The joining of offset voices: two chords the recogniser read beside each
// other that are the two voices of one chord.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>

#include "recognition/finish/measure_voices.h"
#include "recognition/finish/score_pass.h"

namespace qv::notation {
class StaffRecordView;
}  // namespace qv::notation

namespace qv::rec {

// Two chords of one stem each standing closer than the distance, as the
// recogniser reads a second voice drawn offset beside the first, are marked
// as a selection and joined into one chord by the editor. In a measure of
// two voices their onsets decide first: chords near each other that start
// together join, chords that start apart stay apart, and a chord read of
// two voices that start apart is parted.
class CJoinVoicesPass : public CEditingPass {
 public:
  CJoinVoicesPass(notation::CScoreEditor& editor, ScoreStore* store, int cursor, bool alignJoined)
      : CEditingPass(editor, store, cursor), m_align(alignJoined) {}
  // Both give back the value they replace.
  int SetDistance(int distance);
  // The spacing unit: the distance is then taken between the stems'
  // centres, less the unit (and a third of it for a chord without a stem);
  // 0 takes it between their facing edges.
  int SetOffset(int spacingUnit);
  // Whether the onsets of two voices decide too (the recogniser's chords),
  // not only the distance (the user's Join Voices).
  void SetByOnsets(bool byOnsets) { m_byOnsets = byOnsets; }
  int Joined() const { return m_joined; }
  int Split() const { return m_split; }
  bool Failed() const { return m_failed; }

 protected:
  int ProcessStaff() override;

 private:
  static constexpr int kBuiltDistance = 4, kMostSplits = 64;
  // Separates the first chord of the open staff whose two stems are two
  // voices starting apart in them, both voices of its measure as long;
  // false when there is none (or separating failed).
  bool SplitOne();
  // Whether the stems, one up and one down with a note each, hold heads a
  // second or a unison apart, the up stem's the higher.
  static bool SideBySide(const notation::StaffRecordView& view, int prev, int stem);
  // The stems of the open staff's measures of two voices, by offset.
  std::map<int, StemInVoice> OnsetsInVoices(const notation::StaffRecordView& view) const;
  // Whether the stems at `prev` and `stem` (of the voice records `prevVoice`
  // and `voice`) are two voices of one chord: close enough, or near and
  // starting together in their voices.
  bool Joins(const notation::StaffRecordView& view, int prevVoice, int prev, int voice, int stem, int lineSpacing,
             const std::map<int, StemInVoice>& onsets) const;
  // The stem's box, reaching no further right than its heads: a flag hangs
  // over the next chord without making it a voice of this one (laid out, it
  // is as wide as its glyph, wider than many prints). A rest keeps its box.
  Rect16 BoxUpToHeads(const notation::StaffRecordView& view, int voice, int stem) const;
  // Marks the four records and their staff, system and page as the editor's
  // selection, joins them and takes the marks away; the chords joined.
  int JoinMarked(const notation::StaffRecordView& view, std::initializer_list<int> records);

  int m_distance = kBuiltDistance, m_offset = 0, m_joined = 0, m_split = 0;
  bool m_align, m_failed = false, m_byOnsets = false;
};

// The joining distance of the automatic-join setting (0 none, 1 an eighth of
// the spacing unit, n a quarter of it times n - 1); 0 for no joining.
int AutoJoinDistance(int setting, int spacingUnit);

// The line spacing of the score's first staff (page units), 0 without one.
int ScoreSpacingUnit(ScoreStore* store);

// Chords of different voices at most `distance` page units apart joined in
// every section of the store, through the editor of that store, and with
// `byOnsets` those of two voices joined and parted by their onsets. The
// joins made, -1 when joining failed everywhere.
int JoinVoicesInScore(notation::CScoreEditor& editor, ScoreStore* store, int distance, bool alignJoined,
                      const PassProgress* progress = nullptr, bool byOnsets = false);
// Whether the document options lay joined chords out afresh.
bool AlignsJoinedChords(std::span<const std::uint8_t> options);

}  // namespace qv::rec
