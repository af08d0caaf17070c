#pragma once

// The score's layout: the score access through which the notation code
// places chords, beams, tuplets, ties, slurs, lyrics and attribute records,
// with the notation settings in force. The drawer and the editor build on
// it; layout code reaches the live editor of a store through NotaFindLayout.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notation/layout/beam_geometry.h"
#include "notation/metrics/notation_settings.h"
#include "notation/metrics/staff_metrics.h"
#include "score/objects/score_access.h"

namespace qv::notation {

// A text style's font as stored: its height in screen pixels.
gdi::LogFont StyleFont(const TextStyle& style);

// The text style of lyric syllables.
inline constexpr int kLyricTextStyle = 1;

// The chord layout's mode that keeps each stem's stored x, direction and
// length: a recognised chord's stems stand where the page printed them.
inline constexpr int kKeepStoredStems = 5;

// A note of a staff as the tie code sees it: its chord, stem and note
// records, its voice, step (byte 9) and measure (barlines before it).
struct TieNote {
  int chord = -1, stem = -1, note = -1, voice = -1, step = -1, measure = -1;
  // Set for a partner found in the next system: the packed position of its staff.
  bool nextSystem = false;
  std::uint32_t staff = 0;
  bool valid() const { return note >= 0; }
};
// The records a tie insertion wrote: the first and second tie record, and
// for a tie across a system break the packed position of the partner's staff.
struct TieRecords {
  int first = -1, second = -1;
  std::uint32_t partnerStaff = 0;
};

class CScoreLayout : public CScoreAccess {
 public:
  // Built on its own it lays out and writes records without drawing or an
  // editor's state; it enters the registry like the drawer and the editor.
  CScoreLayout(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings);
  ~CScoreLayout() override;

  const NotationSettings& Settings() const { return *m_settings; }
  // Not owned; the document keeps its settings alive as long as the editor.
  void SetSettings(const NotationSettings* settings);
  // ---- Chord layout (chord_layout.cpp) ----
  bool GetNoteHeadRect(int cursor, int groupOffset, int stemOffset, int noteOffset, Rect& out) override;
  // Mode 1 automatic stem directions, 2 down, 3 up, 0 and 4 keep the stored
  // directions, 5 keeps the stored stem geometry. The voice or grace record's
  // offset, or -1.
  int LayoutChord(int offset, int mode, int cursor, int arrangeArg = 0);
  // Word and glyph marks sized from their glyph; sforzato and sforzando moved
  // clear of the stem they overlap. The offset, -1 for a bad one.
  int UpdateRepeatWordRect(int offset);
  int UpdateTempoWordRect(int offset);
  int UpdateDynamicRect(int offset);
  // A trill mark (pair: end offset high, start low) boxed by the glyph of its
  // accidental and lifted above the staff and the stems; the start offset.
  int LayoutTrillMark(std::int32_t pair);
  // A hairpin given a height and lifted the same way, into both records.
  void LayoutHairpin(std::int32_t pair);
  // A hairpin over the dragged page rectangle (any corner order) in the edit
  // mode in force; with `wholeStaff` it spans the staff. 0 nothing, 1
  // inserted, 2 changed, moved or deleted.
  int InsertHairpinAt(int cursor, int paletteId, const Rect& dragged, bool wholeStaff);
  // Staff-relative page y `margin` off the staff above (or below) cursor
  // 0's staff in its system and off that staff's chords between the
  // staff-relative x `left` and `right`; none for the system's outer staves.
  std::optional<int> NeighbourStaffBound(bool above, int margin, int left, int right);
  // Hidden mark: mode 1 hide, 0 show, 2 toggle. The previous state of a
  // single record, -1 for a group or a bad offset.
  int SetObjectMark(int cursor, int offset, int mode);
  // ---- Text and lyrics (text_*.cpp, lyrics_*.cpp) ----
  // The voice records of the cursor's staff, in order.
  std::vector<int> LyricChords(int cursor);
  // A chord's syllable string (one line per verse); none when it has none.
  std::optional<std::string> GetLyric(int cursor, int chord);
  // An empty text removes the syllable; a new or resized one gets the lyric style.
  void SetLyric(int cursor, int chord, const std::string& text);
  // Left-aligns the first chord's verses and spreads melisma lines back to
  // their syllable. Nothing while a lyric is edited in place.
  void LayoutLyrics(int cursor);
  // The most verses a chord of the staff has, at least 1.
  int CountLyricLines(int cursor);
  // ---- Chord stems (chord_stems.cpp) ----
  // The chord, stem and note that own the record at `offset` (0 where none);
  // the offset where the walk stopped, -1 when the staff ended first.
  int FindChordOfObject(int cursor, int offset, int& chord, int& stem, int& note);
  int MakeChordCurrent(int cursor, int offset);
  // Stem groups of a chord of cursor 0 in top-to-bottom order; -1 when a
  // group cannot be measured or the groups do not follow one another.
  int SortChordStems(int vrteOffset);
  // ---- Curves and tuplets (curve_*.cpp, tuplet_*.cpp) ----
  // Tie points between two note heads (page points) into the start record
  // and, when valid, its copy into the end record; below when `down`. The
  // start offset (the end's when the start is below 1), -1 when neither.
  int SetCurvePoints(int start, int end, int x1, int y1, int x2, int y2, bool down);
  // 0 the stored curve bends upward, 1 downward, -1 no curve record.
  int GetCurveSide(int cursor, int offset);
  // The "tieb" (start) or "tie-" record of the note at the offset, -1 when none.
  int FindTieOfNote(int cursor, int noteOffset, bool start);
  // How far left the slur's start and right its end may reach (staff-relative x).
  int GetSlurStartLimit(int cursor, int slur);
  int GetSlurEndLimit(int cursor, int slur);
  // One tie from the note of cursor 0's staff to `partner` (its offset, or
  // -1 to search). Direction 0 or more below, negative above; with
  // `autoSide` the note's step decides. 1 done or already tied, 0 refused
  // with the score unchanged.
  int AddTieAtNote(int note, int partner, int direction, bool autoSide, TieRecords* out = nullptr);
  // Writes the voice into both records of the spanning symbol of the type
  // at the offset of cursor 0's staff; 0 when there is none.
  int SetSpannerVoice(int offset, int type, int voice);
  // The note a note's tie leads to: in the same staff within 32 chords and one
  // measure, else at the start of the same part's staff in the next system.
  int FindPartnerNoteInNextSystem(int cursor, const TieNote& from, TieNote& out, bool sameVoice);
  // The ties of cursor 0's staff with a note among the records from `first`
  // up to `last` laid again between their heads, each on its side; a half
  // across a system break runs to the staff's edge. How many; -1 when the
  // staff cannot be read.
  int RefitTiesOfNotes(int first, int last);
  // The same for the notes `moved` names; with `bothEnds` a tie follows only
  // when both its notes moved (a half across a break always follows).
  int RefitTies(const std::function<bool(int)>& moved, bool bothEnds);
  // The curve of a slur from the chords under it or the given points; the
  // start offset, -1 refused.
  int ShapeSlur(int start, int end, const Rect16* box, int direction, const Rect* ends, const Rect* controls);
  // Tuplets: stacking levels, layout from the group's stems or beam, the
  // bracket line, drawing and insertion between two dragged page points.
  // 2 done, 0 nothing done; the tuplet of n notes in the time of m.
  int InsertTuplet(Point from, Point to, int n, int m);
  void LayoutTuplet(int offset);
  int GetTupletBracketLine(int cursor, int offset, Rect& line, const StaffMetrics& metrics);
  int RelayoutStaffTuplets(int cursor);
  // Moves the records of the chord at the voice or grace record by (dx, dy):
  // the chord, its stems and arpeggios, the left end of a beam starting
  // there and the right end of one ending there; notes and ties stay. The
  // page area of every move is added to `repaint`.
  void ShiftChordRecords(int cursor, int offset, int dx, int dy, Rect& repaint);
  // The beam's line into `layout.line`: left end (left, top), right end
  // (right, bottom). The first stem's direction bits, or -1.
  int ComputeBeamLine(BeamLayoutRecord& layout);
  int GetBeamLine(int cursor, int beamOffset, Rect& line, const StaffMetrics& metrics, int unit, bool store);
  // Places the beam of the stem's group and the ends of its stems. Modes: 1
  // automatic, 2 and 3 settle a conflict by flipping a stem up or down, 4 keep
  // the stored line, 0 as 1 without a limit on the passes, 5 (kBeamOnStemEnds)
  // the line through the outer stems' present ends when it serves every stem,
  // else as 1. The stem offset or -1.
  int LayoutBeamGroup(int stemOffset, int mode, int cursor);
  // The parts of the stem's beam in the system's other staves and in the
  // next system: their stems turned to the stem's side, their chords laid
  // out on their stored lines. 0 when the stem has no beam.
  int LayoutBeamPartsOf(int stemOffset, int cursor);
  // Gives a stem just entered as beamed its beam record: a "bea~" joining the
  // nearest earlier group when its beams reach left, else a "beam" starting
  // a group (joined to the next group for a note). A grace stem always
  // starts one. The bytes inserted; 0 refused, the stem then left flagged.
  int AttachEnteredStemBeam(int stemOffset, bool note, bool grace);
  // After a stem's value changed: a stem no longer beamed loses its beam
  // record, a newly beamed one gets one. 1 when records changed, else 0.
  int MatchStemBeamRecord(int stemOffset, bool note);
  // The group's stems ended on a line (page units, cursor 0); the offset or -1.
  int FitStemsToBeamLine(int stemOffset, const Rect& line);
  // ---- Staff metrics and fonts (staff_loading.cpp) ----
  // A text font for the score: its screen height turned into the units per
  // inch of the image reference in force (300 without one), then mapped by
  // the scale; a height of 0 becomes -1. Every device, printer or not, counts at screen resolution.
  gdi::LogFont& ScaleLogFont(gdi::LogFont& out, const gdi::LogFont& in, int cursor, const gdi::DeviceContext& dc,
                             const ScaleFactor* scale);
  // Loads the metrics of the staff open in the cursor, mapped by `scale`.
  bool LoadStaffMetrics(int cursor, const ScaleFactor* scale, StaffMetrics& out);
  // ---- Clefs, keys, times and barlines (clef_geometry.cpp, barline_layout.cpp) ----
  // Boxes of the attribute records from their glyphs, at the staff-relative
  // x; the offset, or -1 for a bad offset or a record of another kind.
  int UpdateClefRect(int offset, int x, int cursor);
  int UpdateKeySignatureRect(int offset, int x, int cursor);
  int UpdateTimeSignatureRect(int offset, int x, int cursor);
  // The matching barline's offset in the system's last staff (-1 without
  // one), or -1 for a bad offset.
  int LayoutBarline(int offset);
  int AddSystemEdgeBarlines();
  int AddAllEdgeBarlines();
  // The ending counter after the section's last barline.
  int RenumberEndings();
  void SetEndingNumbers(int barlineId, int endingByte, int passes);

 protected:
  // How far the neighbouring staff's top lies below this staff's (scratch cursor 3).
  int NeighbourStaffShift(int cursor, bool below);

 protected:
  // Lyrics keep their places while one is edited in place.
  virtual bool IsLyricEditActive() const { return false; }

 private:
  const NotationSettings* m_settings;
};

// ---- Registry: the layout of a score, by its header buffer ----
// Layouts enter themselves when built and leave when destroyed; a later
// one over the same buffer (a short-lived editor of a structural command)
// hides the earlier one until it is gone. Store 0 means the active score.
CScoreLayout* NotaFindLayout(ScoreStore* store);

int NotaInterpolateY(int x1, int y1, int x2, int y2, int x);
// Ranking entries: level << 16 | record offset.
int NotaCompareTupletLevels(std::uint32_t a, std::uint32_t b);
// Boxes of attribute records by the store's editor; nothing without one.
void NotaUpdateClefRect(ScoreStore* store, int offset, int x, int cursor);
void NotaUpdateKeySignatureRect(ScoreStore* store, int offset, int x, int cursor);
void NotaUpdateTimeSignatureRect(ScoreStore* store, int offset, int x, int cursor);
// Lets the store lay out attribute records through these (once per process).
void NotaInstallAttributeLayout();
// 1 for a packed time (denominator high byte, numerator low) of 2/4.
int NotaIsTwoQuarterTime(std::uint16_t value);
int NotaCountSystemStaves(ScoreStore* store, int cursor);
void NotaSetRecordRect(std::uint8_t* record, const Rect& r);
// Only for records with a box: also replaces the high nibble of byte 19.
void NotaSetRecordRectAndFlags(std::uint8_t* record, const Rect& r, std::uint8_t highNibble);
bool NotaIsCustomTupletRatio(Bytes tuplet);
// Removes the tie records with the id from the cursor's open staff: bit 1
// the start was found, bit 2 the end; the notes' tie nibbles are cleared.
int NotaRemoveTieById(ScoreStore* store, int cursor, int id);
// The whole tie from cursor 0's staff, its other half also in the same
// part's staff of the next or previous system (across a page). 1 when the
// position (with offsets moved past the removed records) is restored.
int NotaDeleteTie(ScoreStore* store, int id);
// Enlarges a chord record's box; 0 for a record that is no chord.
int NotaUnionChordRect(std::uint8_t* record, const Rect& r);
// The sign of a trill by its subtype byte.
int NotaTrillSignGlyph(int subtype);
// Lays out the lyrics of the staff open in `cursor` of a score that no
// editor holds yet (a file being read).
void NotaLayoutLyricsOfStaff(CScoreAccess& access, int cursor);

}  // namespace qv::notation
