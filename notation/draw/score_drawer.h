#pragma once

// The score's drawing: pages, systems, staves and every record a staff
// holds, with what the drawing shows of the editing state (the drag, the
// followed notes, the sung syllable, the text being edited).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/draw/text_edit.h"
#include "notation/layout/score_layout.h"
#include "platform/gdi/bounds_dc.h"
#include "score/store/played_notes.h"

namespace qv::notation {

class CScoreDrawer : public CScoreLayout {
 public:
  // ---- Staff objects (staff_drawer.cpp, chord_drawer.cpp) ----
  int DrawStaffObjects(int cursor, gdi::DeviceContext& dc, const StaffMetrics& metrics);
  int DrawVoice(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawChord(int cursor, gdi::DeviceContext& dc, int stemOffset, const StaffMetrics& metrics, int dx, int dy);
  // 1 when lines were drawn (or none were due), 0 when the record is no
  // cross-staff note of an unbeamed stem.
  int DrawStaffChangeLines(int cursor, gdi::DeviceContext& dc, int noteOffset, const StaffMetrics& metrics);
  // Articulations, ornaments, fermatas, fingerings and bowings of a stem; x
  // is the stem line in device units. With `measured`, nothing is drawn:
  // the marks' ink (device, relative to the staff) is united into it.
  int DrawStemMarks(gdi::DeviceContext& dc, Bytes stem, int x, const StaffMetrics& metrics, int dx, int dy,
                    std::optional<Rect>* measured = nullptr);
  ColorRef GetVoiceColor(int cursor, int voice, ColorRef fallback, int part);
  ColorRef GetStemColor(int cursor, int offset, const StaffMetrics& metrics);
  ColorRef GetObjectColor(int cursor, int offset, const StaffMetrics& metrics);
  // A text of the style: the style's own colour where the object would take
  // the ink, the ink wherever the view draws in one colour.
  ColorRef StyleTextColour(const TextStyle& style, ColorRef colour);
  // The colour a text style stores, and whether the view draws texts in one
  // colour (the controller's states 2 and 3, single-colour drawing).
  static ColorRef StoredStyleColour(const TextStyle& style);
  bool DrawsTextInOneColour();
  // The record's box in device units, relative to the context (not the staff).
  Rect GetRecordDeviceRect(int cursor, int offset, const StaffMetrics& metrics);
  // The staff's verses under it with their hyphens and extender lines.
  int DrawLyricLines(int cursor, gdi::DeviceContext& dc, const StaffMetrics& m);
  // The lyrics' top below the staff's top as drawn, and the height of the
  // staff's verses (page units); the stored position, 1 or more, moves them.
  int LyricLinePosition(int cursor);
  int LyricBlockHeight(int cursor);
  void SetLyricLinePosition(int cursor, int position);
  // The sung syllables, drawn magenta: each staff of the system being sung
  // keeps the chord and verse it sings last, so staves that sing together
  // each show theirs. A position word names the section, page, system and
  // staff.
  void SetPlayedSyllable(std::uint32_t position, int chord, int verse);
  void ClearPlayedSyllable() { m_playedSyllables.fill({}); }
  // The verse sung at the chord of the staff at `position`; -1 when none.
  int PlayedVerse(std::uint32_t position, int chord) const;
  // 0 when the style's font cannot be used. The record under edit is drawn
  // from the edited text, or, with editedOffsetOut, only reported there.
  // The edited text's caret, a line as high as its text, in a line drawn
  // from the device point `line`.
  void DrawTextCaret(gdi::DeviceContext& dc, Point line, ColorRef colour);
  int DrawTextRecord(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m,
                     int* editedOffsetOut = nullptr);
  int DrawCurve(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  // The points (staff-relative page units) a tie or slur record is drawn
  // through: its stored ones, moved off the staff lines and the marks (a
  // slur not in Edit Shape); false when there is no such record.
  bool CurveDrawnPoints(int cursor, int offset, const StaffMetrics& metrics, std::int32_t (&points)[8]);
  int DrawTuplet(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawBeam(int cursor, gdi::DeviceContext& dc, int beamOffset, const StaffMetrics& metrics);
  int DrawStaffLines(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale);
  int DrawSystem(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale);
  int DrawPage(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale);
  // The page y (score units) of the header's first line on a section's first
  // page: the section's stored line, or the top margin while none is stored.
  int HeaderLine(int cursor);
  // The brackets and braces of the system open in the cursor, by the group
  // flags of its staff layout.
  int DrawSystemBrackets(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale);
  // The part labels left of the system open in the cursor.
  int DrawPartNames(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale);
  // A staff's part label: 1 its number, 2 its name, 3 its abbreviation,
  // cut to `chars` characters.
  std::string PartLabel(int cursor, int staff, int kind, std::size_t chars);
  // The score's initial tempo over the cursor's staff, when it is shown and
  // the staff leaves room above it; 1 when drawn.
  int DrawScoreTempo(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale, int dx, int dy);
  // The widest label of the cursor's system in the font: names (16
  // characters) on a section's first system, else abbreviations (3).
  int MeasurePartLabels(int cursor, const gdi::LogFont& font, gdi::DeviceContext& dc);
  // The room (page units) the labels need left of the cursor's system
  // beyond the page's left margin; 0 when the section shows no header.
  int MeasurePartLabelWidth(int cursor, gdi::DeviceContext& dc);
  int DrawDynamic(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  void DrawDynamicLetters(gdi::DeviceContext& dc, const std::string& letters, const struct DrawnRecord& d,
                          const StaffMetrics& m);
  // The ink (device, relative to the staff) of a dynamic's glyph set in the
  // box as its drawing sets it; nothing when it has none.
  std::optional<Rect> DynamicInk(gdi::DeviceContext& dc, int glyph, const Rect& box, const StaffMetrics& m);
  // What the dynamics of a staff stand clear of (device, relative to the
  // staff): its chords (heads and stems) and the marks stacked on them, with
  // the offsets of its dynamics in staff order, how far each moves out and
  // its ink there. Gathered in one walk of the staff, once while it is drawn.
  struct DynamicSurroundings {
    std::vector<Rect> chords, marks;
    std::vector<int> dynamics, shifts;
    std::vector<std::optional<Rect>> inks;
    // The visible slurs as drawn (device points, absolute), for hairpins.
    struct Slur {
      std::array<std::int32_t, 8> points;
      bool below;  // it bends down, below its ends
    };
    std::vector<Slur> slurs;
    // The chords of the staves over and under it (device, relative to it):
    // a dynamic between two staves keeps clear of both staves' notes.
    std::array<std::vector<Rect>, 2> neighbourChords;  // over, under
    // The hairpins in staff order and the boxes they are drawn in (device,
    // relative to the staff): outside the slurs on their side, and level
    // with a dynamic that begins or ends them.
    std::vector<int> hairpins;
    std::vector<Rect> hairpinBoxes;
  };
  // The box (device, staff-relative) of the chord a visible stem record
  // (a record of the stem's size at least, or null) draws: its heads and
  // stem; nothing for other records.
  std::optional<Rect> VisibleChordBox(gdi::DeviceContext& dc, const std::uint8_t* stem, const StaffMetrics& m);
  const DynamicSurroundings& SurroundingsOfDynamics(int cursor, gdi::DeviceContext& dc, const StaffMetrics& m);
  // How far (device y) a dynamic's ink moves out from its staff, on the side
  // its middle stands, to keep clear of the staff's lines and of what the
  // staff draws under or over it; 0 where it is clear.
  // `limit` is how far out it may go before it comes near the neighbouring
  // staff's chords; where the two meet it stands halfway between.
  struct DynamicClearance {
    int shift;
    std::optional<int> limit;
  };
  static DynamicClearance DynamicClearanceShift(const Rect& ink, const DynamicSurroundings& around,
                                                const StaffMetrics& m);
  int DrawHairpin(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  // How far (device y) a hairpin's box (device, staff-relative) moves out
  // to stand a quarter space outside the slurs on its side of the staff.
  static int HairpinSlurShift(const Rect& box, const DynamicSurroundings& around, const StaffMetrics& m);
  // The box moved by the shift, yet never into the staff beside.
  Rect HairpinMoved(const Rect& box, int shift, const StaffMetrics& m) const;
  // The box the hairpin at the offset is drawn in, for its stored one.
  Rect HairpinPlace(int cursor, gdi::DeviceContext& dc, int offset, const Rect& box, const StaffMetrics& metrics);
  int DrawTrill(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawTempoWord(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawMetronomeMark(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawTechniqueMark(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawLineMark(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawPedalLine(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawArpeggio(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  // The device rows, in the drawn staff, of the heads a joined arpeggio's
  // record in the other staff covers.
  std::optional<std::pair<int, int>> PartnerHeadRows(int cursor, int linkId, int other, const StaffMetrics& metrics);
  // Told after each object of a staff drawn in the area being painted (the
  // step-by-step drawing of the view's diagnostics).
  std::function<void(int offset, RecordTag tag)> m_afterObjectDrawn;
  // Tells m_afterObjectDrawn, and comes back to the cursor's place and this
  // store: whatever ran meanwhile (a dialog's own events) may have moved them.
  void TellObjectDrawn(int cursor, int offset, RecordTag tag);
  // Shape handles on hairpins and other marks.
  bool m_showShapeHandles = false;
  // While set, every drawn object's kind and device box is added to it.
  std::vector<DrawnBox>* m_drawnBoxes = nullptr;
  // A box in device pixels, or one relative to the staff's device origin.
  void ReportDrawn(DrawnKind kind, const Rect& box) {
    if (m_drawnBoxes) m_drawnBoxes->push_back({kind, m_drawnStaff, box, m_drawnSystem, m_drawnRecord});
  }
  void ReportDrawnOnStaff(DrawnKind kind, Rect box, const StaffMetrics& m) {
    if (!m_drawnBoxes) return;
    box.Offset(m.deviceX, m.deviceY);
    ReportDrawn(kind, box);
  }
  // While one lives, what the drawer draws is one object of the kind,
  // reported with the box of its ink when it ends; an object opened inside
  // it is an object of its own.
  class DrawnObject {
   public:
    DrawnObject(CScoreDrawer& drawer, DrawnKind kind);
    ~DrawnObject();
    DrawnObject(const DrawnObject&) = delete;
    DrawnObject& operator=(const DrawnObject&) = delete;

   private:
    CScoreDrawer& m_drawer;
    DrawnKind m_kind;
    bool m_active = false;
    std::optional<Rect> m_outer;
  };
  // A box of the given size at a point in device pixels, moved in to lie on
  // the paper where it would run past its right or bottom edge (or its left).
  Point OnPaper(Point at, gdi::Size size, const StaffMetrics& m);
  int DrawClef(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawKeySignature(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawTimeSignature(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawBarline(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  int DrawRepeatWord(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics);
  // The y (device, staff-relative) of the bracket line over the run of
  // endings the barline at the offset belongs to: `lowest`, or higher where
  // what stands under the run reaches up to it.
  int EndingBracketTop(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& metrics, int lowest);
  // That line for an ending barline of the staff where it rose over what
  // stands under it, measured without a page being drawn; 0 where it keeps
  // its own place, and for any other record.
  int EndingBracketTopAt(int cursor, int offset, const StaffMetrics& metrics);
  // The highest of those lines over the staff between two device x
  // (staff-relative), or 0.
  int EndingsTop(int cursor, gdi::DeviceContext& dc, const StaffMetrics& metrics, int left, int right);
  // What the drawing shows of the editing state.
  std::int32_t m_singleStaffDrawing = 0;  // the object layer draws one staff alone
  CPlayedNoteTable m_followRing;
  std::int32_t m_dragState = 0;
  CScoreTextEdit m_textEdit;
  struct PlayedSyllable {
    std::uint32_t position = 0;
    int chord = -1, verse = -1;
  };
  std::array<PlayedSyllable, kMaxStaves> m_playedSyllables{};
  // On while a staff is drawn in one colour.
  bool m_singleColour = false;
  // The staff being drawn, counted from the page's first; the systems
  // before the one being drawn hold m_stavesBefore.
  int m_drawnStaff = -1, m_stavesBefore = 0;
  // While a system's staff is drawn, the lines of its neighbours (device,
  // relative to its own origin): the lowest line of the staff over it and
  // the top line of the one under it, which marks outside it keep clear of.
  std::optional<int> m_neighbourAbove, m_neighbourBelow;
  // The chord boxes (device, on the page) of each staff of the system being
  // drawn, and which of them are the neighbours over and under the staff
  // being drawn (-1 for none).
  std::vector<std::vector<Rect>> m_systemChords;
  int m_neighbourAboveStaff = -1, m_neighbourBelowStaff = -1;
  // The system being drawn, counted from the page's first, and the offset
  // of the staff record being drawn.
  int m_drawnSystem = -1, m_drawnRecord = -1;
  // While a staff's objects are drawn: what its dynamics keep clear of,
  // gathered at the first dynamic.
  bool m_gatherSurroundings = false;
  std::optional<DynamicSurroundings> m_dynamicSurroundings;
  // While a page reports what it draws: the context measuring its ink.
  gdi::BoundsDC* m_bounds = nullptr;
  // On while a page or staff is drawn for paper (a printing context).
  bool OnPaper() const { return m_onPaper; }

 protected:
  CScoreDrawer(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings);
  // For the length of a drawing call on a printing context: paper shows the
  // music alone, without the selection's colour, the Edit Shape colours and
  // handles or the Hidden Symbols mode's objects. Nested calls keep the
  // outermost one's state.
  class PaperScope {
   public:
    PaperScope(CScoreDrawer& drawer, const gdi::DeviceContext& dc);
    ~PaperScope();
    PaperScope(const PaperScope&) = delete;
    PaperScope& operator=(const PaperScope&) = delete;

   private:
    CScoreDrawer& m_drawer;
    bool m_active = false;
    std::int32_t m_dragState = 0;
    bool m_showShapeHandles = false;
    const NotationSettings* m_settings = nullptr;
    NotationSettings m_paperSettings;
  };
  bool m_onPaper = false;
  bool IsLyricEditActive() const override { return m_textEdit.IsActive() && m_textEdit.lyricMode; }
  // The device y of the first verse under the staff for a block of verses
  // of that height: the dragged position, centred between this staff and
  // the next, or under the last staff.
  int LyricTop(int cursor, const StaffMetrics& m, int blockHeight);
  void DrawRest(int cursor, gdi::DeviceContext& dc, int stemOffset, const std::uint8_t* stem,
                const StaffMetrics& metrics, bool grace, int dx, int dy);
  // `other` receives the metrics of the neighbouring staff the head is drawn on.
  bool DrawCrossStaffHead(int cursor, gdi::DeviceContext& dc, Bytes note, int head, int xs, const StaffMetrics& m,
                          ColorRef colour, Rect& drawn, StaffMetrics& other, int dx, int dy);
  void DrawPageHeader(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale);
  // The ledger lines a head (device box) on the step needs.
  void DrawLedgerLines(gdi::DeviceContext& dc, const StaffMetrics& m, const Rect& head, int step, ColorRef c, int dx,
                       int dy);
  // How far the highest record of the staff open in the cursor between two
  // staff x rises over its top line (score units, 0 or less); `spacing` is
  // the staff's line spacing in score units.
  int StaffInkTop(int cursor, int left, int right, int spacing);
  // The ink of the records of that staff between two staff x (score units,
  // relative to the staff's left edge and top line).
  struct InkBox {
    Rect box;
    bool words;  // a text, tempo or repeat word: set where the user put it
  };
  std::vector<InkBox> StaffInkBoxes(int cursor, int left, int right, int spacing);

 public:
  // A beat note of the value code and its number per minute in the box
  // (device units, relative to the staff's device origin). The Tempo
  // dialog's preview draws with it too, so it needs no score.
  static void DrawTempoMarkIn(gdi::DeviceContext& dc, const StaffMetrics& m, const Rect& box, int code, int number,
                              ColorRef colour);

 protected:
  void DrawPageNumber(int cursor, gdi::DeviceContext& dc, const ScaleFactor& scale);
};

// A debug frame: the rectangle inverted and outlined in blue, with a red
// line at its anchor (left + anchor) when the anchor is not 0.
void NotaDrawObjectFrame(gdi::DeviceContext& dc, const Rect& r, int anchor);
// The ledger lines a note placed at the mouse (page units) would need,
// inverted, after inverting away those drawn at the call before: drawing
// twice at one point leaves the page as it was. Null metrics forget the
// point before (result 0); nothing is drawn on a staff at nominal size.
int NotaDrawStaffLines(gdi::DeviceContext& dc, Point mouse, const StaffMetrics* metrics);
// The accidental over an ornament (bits 1-3 of its byte): 95, 97, 99 or 0.
int NotaOrnamentAccidentalGlyph(std::uint8_t ornament);
// The top (page units, relative to the staff) of what a stem record shows
// over itself: its box, raised over the marks stacked above it.
int NotaStemMarksTop(Bytes stem, int spacing);
// The bottom of what a stem record shows under itself, below a staff
// `staffHeight` tall.
int NotaStemMarksBottom(Bytes stem, int spacing, int staffHeight);
// The band width a slur or tie is drawn with on the staff, in device pixels.
int NotaCurveThickness(bool slur, const StaffMetrics& metrics);
// The hidden rule: hidden records are never printed and on screen are shown
// only when selected or in Hidden Symbols mode.
bool NotaIsRecordVisible(const gdi::DeviceContext& dc, std::uint8_t flags, std::uint32_t editMode);

}  // namespace qv::notation
