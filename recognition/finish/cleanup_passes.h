#pragma once

// Clean-up passes over a recognised score. Each pass visits every staff of
// the score once and mends one kind of typical recognition fault in place:
// chords without bounds, heads read inside clefs and signatures, slurs drawn
// through beams, slurs at a page turn that are the halves of ties, and
// accidentals written on the wrong head of a unison.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "notation/metrics/measure_check.h"
#include "score/store/geometry.h"
#include "score/store/walkers.h"

namespace qv::notation {
class CScoreEditor;
class StaffRecordView;
}  // namespace qv::notation

namespace qv::rec {

// "Processing.\nPlease wait...", the message of a pass shown in progress.
inline constexpr int kMsgProcessing = 268;

// What shows a pass at work (the shell's progress dialog): opened with the
// message and the number of staves, a step for each staff, then closed.
struct PassProgress {
  std::function<void(int messageId, int staves)> begin;
  std::function<void()> step;
  std::function<void()> end;
};

class CScorePass {
 public:
  CScorePass(ScoreStore* store, int cursor) : m_store(store), m_cursor(cursor) {}
  virtual ~CScorePass() = default;
  CScorePass(const CScorePass&) = delete;
  CScorePass& operator=(const CScorePass&) = delete;

  // Every staff of every section in turn; 0 from a staff ends the walk. The
  // cursor is back where it was afterwards. The result of the last staff.
  // A progress dialog given counts the staves.
  virtual int Run(const PassProgress* progress = nullptr);

 protected:
  // Called with the cursor standing on the staff; 1 goes on.
  virtual int ProcessStaff() { return 1; }
  // The open staff's box (page units) and its height.
  Rect16 StaffBox() const;
  int StaffHeight() const;

  ScoreStore* m_store;
  int m_cursor;
  StoPlace m_place;
};

// A pass that lays out what it changes through the store's editor.
class CEditingPass : public CScorePass {
 public:
  CEditingPass(notation::CScoreEditor& editor, ScoreStore* store, int cursor)
      : CScorePass(store, cursor), m_editor(editor) {}

 protected:
  notation::CScoreEditor& m_editor;
};

// A chord whose voice or stem record has no box yet is laid out again; a
// staff end left inside the staff is moved past its right edge.
class CEmptyChordPass : public CEditingPass {
 public:
  using CEditingPass::CEditingPass;

 protected:
  int ProcessStaff() override;
};

// Heads read inside the clef, key and time signature zones of a staff are
// taken away with their chords.
class CSignatureZonePass : public CScorePass {
 public:
  using CScorePass::CScorePass;
  static constexpr int kMaxZones = 16, kMaxDeletions = 32;

 protected:
  int ProcessStaff() override;

 private:
  void CollectZones(const notation::StaffRecordView& view);
  std::vector<Rect16> m_zones;
};

// A clef change drawn close after a chord can stand left of the chord's
// middle, and the chord, written at its head, then comes after the clef
// and is read in it. A chord whose box starts left of the clef change
// before it goes before the clef.
class CClefAfterChordPass : public CScorePass {
 public:
  using CScorePass::CScorePass;
  static constexpr int kMaxMoves = 32;

 protected:
  int ProcessStaff() override;
};

// Two chords of one stem each standing closer than the distance, as the
// recogniser reads a second voice drawn offset beside the first, are marked
// as a selection and joined into one chord by the editor.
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
  int Joined() const { return m_joined; }
  bool Failed() const { return m_failed; }

 protected:
  int ProcessStaff() override;

 private:
  static constexpr int kBuiltDistance = 4;
  // Whether the stems at `prev` and `stem` (of the voice records `prevVoice`
  // and `voice`) are two voices of one chord.
  bool Joins(const notation::StaffRecordView& view, int prevVoice, int prev, int voice, int stem,
             int lineSpacing) const;
  // The stem's box, reaching no further right than its heads: a flag hangs
  // over the next chord without making it a voice of this one (laid out, it
  // is as wide as its glyph, wider than many prints). A rest keeps its box.
  Rect16 BoxUpToHeads(const notation::StaffRecordView& view, int voice, int stem) const;
  // Marks the four records and their staff, system and page as the editor's
  // selection, joins them and takes the marks away; the chords joined.
  int JoinMarked(const notation::StaffRecordView& view, std::initializer_list<int> records);

  int m_distance = kBuiltDistance, m_offset = 0, m_joined = 0;
  bool m_align, m_failed = false;
};

// Slurs above their notes that cut through a beam are lifted clear of it.
class CSlurBeamPass : public CScorePass {
 public:
  using CScorePass::CScorePass;

 protected:
  int ProcessStaff() override;
};

// A slur over the one chord at the end of the last system of a page, or
// ending at the first chord of a system that opens a page, is the half of a
// tie broken by the page turn: it becomes ties or goes.
class CPageTurnSlurPass : public CEditingPass {
 public:
  using CEditingPass::CEditingPass;

 protected:
  int ProcessStaff() override;

 private:
  // Ties the note at the point (page units) on the side; its stem, -1 when
  // no note was tied.
  int TieNoteAt(int x, int y, int side);
  bool TieNote(int note, int side);
  int TieOtherNotes(int stem);
};

// Of two opposite stems of one chord sharing a head position, the accidental
// belongs to the first head.
class CUnisonAccidentalPass : public CScorePass {
 public:
  using CScorePass::CScorePass;

 protected:
  int ProcessStaff() override;
};

// A printed time signature outweighs the durations read: a measure of one
// voice whose notes run past it holds a misreading (a beam stub read as a
// rest, a dot too many, a flag or beam missed, a tuplet's number missed).
// The change of a kind that makes the measure fit is made; where several
// of one kind fit, the one the evidence favours: the notes' onsets lying
// best on the meter's beats, then the rhythm of the other staves of the
// system in that measure, then a flag before a beam (the weaker symbol);
// where nothing tells them apart, none. A measure still too long under a
// signature that other measures of the section fit keeps its printed
// length: its last notes are shortened (a rest at its end goes), so the
// measures after it stay on time; the section's last measure is left as
// read. Measures are judged only under a time signature read on the page,
// never under the 4/4 a score starts with.
// A signature read inside a staff (rests at a barline can look like one)
// that none of the measures after it fits, while the one before fits some,
// was no signature and goes; when the measure it opened then lacks one
// rest's time, that rest is put where it stood.
class CMeasureLengthPass : public CEditingPass {
 public:
  using CEditingPass::CEditingPass;
  static constexpr int kMaxMends = 64;
  // Surveys every staff first (the measures that fit, the onsets of each
  // measure's notes), then mends.
  int Run(const PassProgress* progress = nullptr) override;
  int Mended() const { return m_mended; }
  int Trimmed() const { return m_trimmed; }
  int Dropped() const { return m_dropped; }

  // What the survey keeps of one measure: its notes' onsets (wholes, as
  // numerator and denominator) when it is one voice.
  struct MeasureRhythm {
    std::vector<std::pair<std::int64_t, std::int64_t>> onsets;
    bool notes = false;
  };

 protected:
  int ProcessStaff() override;

 private:
  // Mends one measure of the open staff; false when none was mended.
  bool MendOne();
  // Takes away one signature of the open staff that no measure fits.
  bool DropFalseSignature();
  void Survey();
  // The onsets of the measure in the system's other staves.
  std::vector<std::pair<std::int64_t, std::int64_t>> OtherStaves(int measure) const;
  bool Confirmed(notation::TimeSignature sig) const;
  // Whether the measure (its index in the open staff) is the section's last.
  bool LastMeasure(int measure) const;

  notation::TimeSignature m_entered;  // in force where the system starts
  notation::TimeSignature m_ended;    // where the first staff of it ended
  bool m_known = false, m_endedKnown = false, m_surveying = false;
  int m_section = -1, m_mended = 0, m_trimmed = 0, m_dropped = 0;
  // Per (section, page, system): each staff's measures.
  std::map<std::tuple<int, int, int>, std::map<int, std::vector<MeasureRhythm>>> m_rhythms;
  // Per section: the measures that fit each signature; its last system.
  std::map<std::tuple<int, int, int>, int> m_fitting;
  std::map<int, std::pair<int, int>> m_lastSystem;
};

// The curve direction of a slur or tie record: 0 above its notes, 1 below.
int CurveDirection(std::span<const std::uint8_t> curve);

// The joining distance of the automatic-join setting (0 none, 1 an eighth of
// the spacing unit, n a quarter of it times n - 1); 0 for no joining.
int AutoJoinDistance(int setting, int spacingUnit);

// The line spacing of the score's first staff (page units), 0 without one.
int ScoreSpacingUnit(ScoreStore* store);

// The passes a recognised score goes through, in their order, on cursor 0
// of the editor's store: chords without bounds, signature zones, joining
// at `joinDistance` (none at 0), measures longer than their time signature,
// page-turn slurs in sections of more than one page, slurs over beams,
// unison accidentals.
void RunRecognitionPasses(notation::CScoreEditor& editor, ScoreStore* store, int joinDistance, bool alignJoined);

// Chords of different voices at most `distance` page units apart joined in
// every section of the store, through the editor of that store. The joins
// made, -1 when joining failed everywhere.
int JoinVoicesInScore(notation::CScoreEditor& editor, ScoreStore* store, int distance, bool alignJoined,
                      const PassProgress* progress = nullptr);
// Whether the document options lay joined chords out afresh.
bool AlignsJoinedChords(std::span<const std::uint8_t> options);

// What every recognised score goes through before anyone sees it, whether
// the program or a command recognised it: measures left without a note get
// a whole rest each, then the passes above run, joining offset voices as
// the recognition options (`options`, the settings block) say, and each
// used voice gets a channel of its own. The whole rests put in.
int RecFinishRecognisedScore(ScoreHeaderBuffer* header, ScoreStore* store, std::span<const std::uint8_t> options);

}  // namespace qv::rec
