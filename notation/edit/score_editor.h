#pragma once

// The score editor: the score's layout and drawing with the state that
// editing keeps between calls, and the edits the palettes, the mouse and the
// commands make. A score document owns one CScoreDocEditor; structural
// commands build short-lived CScoreEditor objects over the same buffer.
// Other subsystems reach an editor through NotaFindEditor.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notation/draw/score_drawer.h"
#include "notation/layout/beam_records.h"

class CWnd;  // the score view's window

namespace qv::notation {

// Marked objects of several staves moved together while a marked system is
// dragged; filled by mouse editing.
struct CSelectionDrag {
  std::vector<std::int32_t> records, staves, positions, offsets;
  void Clear() { records.clear(), staves.clear(), positions.clear(), offsets.clear(); }
};

// Palette ids that re-place a grabbed object; -1 none.
inline constexpr std::int32_t kNoGrabFamily = -1;
inline constexpr std::int32_t kNoGrabbedRecord = -1;

// What the ending inserter asks the user: the repeat count of a new ending
// start (false cancels), and the notice that an ending cannot start on a
// system's last barline. Unset prompts accept the count as it is.
struct EndingPrompts {
  std::function<bool(int& count)> askRepeats;
  std::function<void()> lastBarlineNotice;
  // The palette's symbol to select next (the other end of the ending).
  std::function<void(int paletteId)> selectSymbol;
};

class CScoreEditor : public CScoreDrawer {
 public:
  CScoreEditor(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings = nullptr);
  ~CScoreEditor() override;

  // ---- Glissandi (glissando_edit.cpp) ----
  // A glissando from (Insert, Change) or off (Delete by Group) the stem at
  // the rectangle's top left: kToolStaff within one staff, kToolWholeView
  // when it reaches another system or page, else kToolNothing.
  int InsertGlissando(int id, const Rect& r);
  // Clears the states of the staff's stems whose partners do not answer them.
  void ValidateStaffGlissandos(int cursor);
  // Repairs every staff of cursor 0's score (32), section (64), page (128)
  // or system (256).
  void RefreshInScope(int scope);
  // The reach code of the glissando removed from the stem, 0 for none.
  int RemoveStemGlissando(int cursor, int stemOffset);
  // The widest reach (smallest code) of the staff's (system's) glissandi, 0
  // when none has a partner.
  int GetStaffGlissandoReach(int cursor);
  int GetSystemGlissandoReach(int cursor);
  // The same part's staves in the systems before and after the staff at
  // `packed` that its glissandi reach (packed positions, -1 for none); the
  // marks tested are validated first. 1 when a following staff was found or
  // a stem other than a cleared first end of its voice was visited, else 0.
  int FindGlissandoNeighbours(int cursor, std::uint32_t packed, std::int32_t& before, std::int32_t& after);
  // The edit kind a note deletion at the page point records: the systems its
  // ties join, the system of a covering arpeggio, else the staff.
  int DeletionEditKind(Point16 at);
  bool TiedFromPreviousSystem(Point16 at);
  // ---- Palette dispatch, hit-testing and placement (palette_*.cpp, hit_test*.cpp) ----
  // The current tool at a page point (rect's left and top; a drag spans the
  // rect), through the inserter registered for the id's family
  // (palette_dispatch.h); kToolNotHandled when none takes it.
  int ApplyToolAt(int id, Rect* rect, const ScaleFactor* mapping, bool rightButton = false);
  // 1 when the score changed: `rect` then holds the page rectangle to
  // repaint, empty for the whole view. `toolResult` gets the inserter's.
  int ApplyToolAndInvalidate(int id, Rect* rect, const ScaleFactor* mapping, int* toolResult = nullptr,
                             bool rightButton = false);
  // The record under a page point in the cursor's staff (the point is made
  // staff-relative); where boxes overlap, tags of the hit priority list rank
  // below all others and a later record of equal rank wins. -1 when none.
  int FindRecordAt(int cursor, Point& point);
  // Makes the symbol of the object under the point current and switches to
  // Insert: 1 when switched, 0 when nothing is there.
  int PickSymbolAt(int cursor, int x, int y);
  // How the view tracks a press for the symbol in the current mode.
  int GetTrackingStyle(int id) const;
  // The record's box moved by cursor 0's staff origin; its width.
  int GetRecordPageRect(int offset, Rect* out);
  // Whether the dragged record may stand where it is now: 1 allowed, 0
  // refused with `correction` (when given) the distance that puts it right.
  int CheckDragPosition(std::int32_t* correction);
  // The same for a dragged chord whose arpeggio joins a chord of the other
  // staff: both chords must stay within their neighbours.
  int CheckArpeggioChordMove(int chordOffset, int arpeggioOffset, std::int32_t* correction);
  // Moves `count` records starting at `first` before the record at `before`;
  // 1 done, 0 refused.
  int MoveRecordRun(int cursor, int first, int before, int count);
  int IsDragActive() const;
  // Moves a mark record to the place its x calls for: the offset of the
  // record it now stands before (as that offset was before the move), 0 when
  // none was found, -1 refused. `pedalStart` is the start of a pedal line
  // whose continuation is placed, else -1.
  int InsertMarkRecord(int cursor, int offset, int pedalStart, bool updatePerformance);
  // Gives the trill, hairpin, slur, tie (and its notes), line mark or stem at
  // the page point a voice (0-3, 4 none): nonzero when one was changed.
  int AdjustObjectAtPoint(int x, int y, int voice);
  // The record being dragged and its left and right when the drag began.
  std::int16_t m_dragStartLeft = 0, m_dragStartRight = 0;
  // A dragged chord takes the chord its two-staff arpeggio joins it to
  // along; off while a caller moves both chords itself.
  bool m_dragMovesArpeggioPartner = true;
  // ---- Selecting, grabbing, dragging and dropping with the mouse ----
  // (select_grab.cpp, drag_objects.cpp, drop.cpp, relayout.cpp)
  // A band in page units: whole systems when it takes them, else the records
  // in it. `rect` comes back as the area to repaint, empty when nothing
  // changed; nonzero when something is selected.
  int SelectInRect(int cursor, Rect& rect, bool clearFirst, int voiceFilter);
  // Selects the chords a slur or tie spans; their page area into `out`.
  int SelectChordsUnderCurve(int cursor, int curveOffset, Rect* out);
  // A click choosing the ends of a span: the stem at the page point of
  // cursor 0's staff (with its chord) selected, or unselected when it was.
  // -1 no stem there; in a system that already held marks 2 when the stem
  // is now selected and 0 when not; 1 elsewhere. `out` gets the stem's page
  // box.
  int SelectAtPoint(int x, int y, Rect* out);
  // Edit Shape: grabs the object or handle at the page point in cursor 0's
  // staff and opens the edit bracket the drop closes. 1 when grabbed.
  int GrabObjectAt(int x, int y, Rect* out, const ScaleFactor* mapping);
  // Moves what is grabbed to the page point: 1 with `out` the page area to
  // repaint, 0 when nothing moved. `corrected` is set when a chord move was
  // shortened by the placement check.
  int TrackDrag(int x, int y, Rect* out, const StaffMetrics& metrics, std::uint8_t* corrected = nullptr);
  // Settles the grabbed object; 0 when nothing is grabbed. Without
  // `keepEdit` the grab's edit bracket is committed.
  int DropGrabbedObject(Rect* out, bool keepEdit, const ScaleFactor* mapping);
  // A dragged chord laid out at its new x and moved to its place in the
  // staff's order; `offset` follows it. 0 for no chord or a failed layout.
  int RelayoutMovedChord(int cursor, int& offset);
  // Delete Any at a page point of cursor 0's staff: 0 nothing, 2 the staff
  // changed, 3 the system, 4 an extent the caller cannot bound.
  int DeleteObjectAt(int x, int y);
  // Opens in the cursor the staff of its page nearest to the page point.
  int OpenStaffAt(int cursor, Point point);
  // Set while a grab's bracket is open: the inserters a drop runs add to it.
  bool m_holdingDragEdit = false;
  // ---- Selection marks and repaint rectangles (selection_marks.cpp) ----
  // Clears every mark of the cursor's section; 1 + the records found, 0 when
  // the scratch cursor cannot reach the section. `out` gets the page
  // rectangle to repaint.
  int TakeInvalidRect(int cursor, Rect* out);
  int TakeStaffInvalidRect(int cursor, Rect* out);
  // 1 when the band takes whole systems of the cursor's page.
  int RectCoversSystems(int cursor, const Rect& band);
  int MarkSystemsInRect(int cursor, Rect& band);
  // Voice filter 4 takes any voice; a stem of another voice adds its box
  // and marks its staff but stays unmarked. 1 + the records marked.
  int SelectRecordsInRect(int cursor, Rect& band, bool leaveSpanners, int voiceFilter);
  int CountSelectedStems(int cursor);
  // The stems of cursor c's staff whose left edge lies inside the band r
  // (page units) are selected when the band meets a trill, and are of its
  // voice; every other stem of the staff is let go. Always 0.
  int SelectStemsUnderTrill(int cursor, Rect r);
  // (last measure << 16) | first measure of the marks on the page, 0 for none.
  std::uint32_t GetSelectedMeasureRange(int cursor);
  // Edits the syllable of the chord on the current verse; column -1 puts the
  // caret at the line's end. The chord being edited keeps its edited text.
  void StartLyricEdit(int cursor, int chord, int column);
  // Lyric typing: word ends, hyphens, extenders and moves between chords
  // and verses. 1 when taken; the text editor handles the rest.
  int HandleTextKey(int cursor, unsigned code, bool isChar, bool shift = false, bool ctrl = false);
  // Stores the edited text and ends the edit; 0 when nothing was edited.
  int EndTextEdit(int cursor);
  // Opens the staff of the edited text in the cursor, whichever section
  // the view shows; false when it no longer exists.
  bool OpenTextEditStaff(int cursor);
  // Ends the edit as the user does (Enter, Esc, another tool): the Insert
  // mode a new text switched from comes back. 0 when nothing was edited.
  int FinishTextEdit();
  // The Lyric tool: edits the syllable under the click (Insert, Change) or
  // removes the clicked chord's lyric (Delete by Group). 3 when it acted.
  int InsertLyric(int paletteId, const Rect& rect, const ScaleFactor* mapping);
  // The band under the staff to repaint for the edited chord, in the text
  // edit's repaint rectangle; the chord, or -1 for -1.
  int RedrawEditedText(int cursor, int chord);
  // ---- Text records (text_records.cpp) ----
  // Sizes the record's box to the first line of its text in its style's
  // font (page units); the offset, or -1 for no text record there. The box
  // keeps its left and top edges unless asked otherwise: kMeasureFitWidth
  // takes the top edge as the baseline and, for a style fitted to its box,
  // the font's width that fills the box; kMeasureKeepBottom keeps the
  // bottom edge.
  static constexpr unsigned kMeasureFitWidth = 1, kMeasureKeepBottom = 2;
  int MeasureTextObject(int cursor, int offset, unsigned requests = 0);
  // Every text record of the score; cursor 3 walks, its position restored.
  int MeasureAllTexts();
  // The Text tool: a new text at the click (Insert, then Change mode), the
  // text under the click edited (Change), deleted (Delete by Group) or a
  // grabbed one put back (Edit Shape). 3 when it acted.
  int InsertText(int paletteId, const Rect& rect, const ScaleFactor* mapping);
  // Keys and characters of the in-place edit: lyric typing first, then the
  // text editor; a text record is measured again. 1 when taken; 0 also for
  // a character the score's Windows-1252 text cannot hold (the view beeps).
  int TextEditChar(char32_t character);
  int TextEditKey(unsigned key, bool shift, bool ctrl);
  // After the edited characters changed outside the keys (the clipboard):
  // a text measured again, a syllable's band redrawn.
  void RefreshEditedText();
  // The button held over the edited text: the caret follows the page point
  // and the characters between it and where the press put it are selected.
  // 1 when the caret or the selection changed.
  int DragTextCaret(Point point, const ScaleFactor* mapping);
  // 1 when the two stems exchanged places; overlapping stems put the left one
  // right after the other.
  int SwapChordStems(int cursor, bool everyChord, int chordOffset);
  // The run of selected chords (every chord with the flag) from the first
  // one of cursor 0's staff; the chords changed, -1 for an unreadable staff.
  int SwapStemsInStaff(bool everyChord);
  // Every chord of a marked system and the selected chords of a marked
  // staff in cursor 0's section; the chords changed.
  int SwapSelectedStems();
  // The user's voice on the selected stems (kept by automatic voices); the
  // stems changed.
  int SetSelectedStemsVoice(int voice);
  // The user's voice on the stem of the chord at the page point: true when
  // the stem's voice was changed.
  bool SetStemVoiceAt(int x, int y, int voice);
  // The stem of the chord column at the page point (the one whose box holds
  // it, else the first) takes the user's voice `voice` (1-based); a stem of
  // the column that had that voice takes the old one, and the ties after
  // each stem follow its voice. The measure plays again. The column's
  // offset, or -1 (no staff, no column there, or the voice unchanged).
  int PlaySetChordVoiceAt(int x, int y, int voice);
  // The selected stems back to automatic voices; the measures updated.
  int ReleaseSelectedVoices();
  // Ties from the note (or every note of its chord) to their partners in one
  // undoable edit: 4 when any was added (or the note was tied already), else 0.
  int InsertTie(int note, int direction, bool everyNote);
  // The note's outgoing tie, else its incoming one; 0 when it has none.
  int RemoveTieOfNote(int note);
  // The ties of the note (or of every note of its chord) in one undoable
  // edit: 4 when any was removed, else 0.
  int DeleteTie(int note, bool everyNote);
  // A slur dragged between two page points over the chords of cursor 0's
  // staff: 2 done, 0 refused (fewer than two chords) with nothing written.
  // With `move` the slur the drag meets is taken away and laid over the
  // dragged chords instead.
  int InsertSlur(Point from, Point to, bool move = false);
  // The slur found in the dragged page rectangle: 2 removed, 0 none.
  int DeleteSlur(Point from, Point to);
  // Edit Shape on the grabbed tie or slur start: the end record with its link
  // id becomes the grab offset for the drag. A slur's end then copies its
  // curve and both ends reach over their chords (and move to their places in
  // the record order when the slur kept its side); a slur without its end
  // gets back its box from before the drag. 2, or 0 when none is grabbed.
  int ReshapeGrabbedTie();
  int ReshapeGrabbedSlur();
  // Edit Shape on the grabbed tuplet: it keeps its box when its group is
  // whole, else gets back its box from before the drag. 2, or 0 when no
  // tuplet is grabbed.
  int ReshapeGrabbedTuplet();
  // The grabbed record of cursor 0's staff when it has the tag and its size
  // fits, else null.
  std::uint8_t* GrabbedRecordOf(RecordTag tag, int size);
  int DeleteTupletAt(Point at);
  // ---- Beams (beam_*.cpp) ----
  // Beaming primitives on a stem of cursor 0's staff; each gives the bytes
  // it inserted (24 "beam", 12 "bea~") or removed, 0 when refused. The
  // direction is kStemDown or kStemUp; the mask names the sides, 0xF0 left,
  // 0x0F right.
  int StartBeamAtStem(int stemOffset, std::uint8_t mask, int direction);
  int AttachBeamToStem(int stemOffset, std::uint8_t mask, int direction);
  int DetachBeamFromStem(int stemOffset);
  // 12 or 24 when the attached record was kept; 0 when it must be replaced.
  int ChangeStemBeam(int stemOffset, std::uint8_t mask, int direction);
  // Beam continuations whose group start is gone are removed and their stems
  // flagged; chords with a group of fewer than two stems are laid out again.
  // Works on cursor 0's staff; the number of continuations removed.
  int RepairOrphanBeams();
  // The object at a page point of cursor 0's staff laid out again (a chord
  // as one undo step), or its hidden mark toggled in the hidden-symbol
  // mode: 4 when a record changed, 0 when none did or nothing is there,
  // -1 for a press of another button than the left (nothing changes).
  int RelayoutObjectAt(int x, int y, bool leftButtonDown = true);
  // The chords of cursor 0's staff (all, or the selected ones) laid out
  // with `mode`, and the slurs over them shaped again; the chords laid
  // out, -1 when a layout or a slur failed.
  int RelayoutChordsAndSlurs(bool all, int mode, int arrangeArg = 0);
  // Reshapes the slurs of cursor 0's staff that pass over one of the chords
  // numbered (in staff order, ascending) in `relaid`; with `signFromChord`
  // each bends to the side of its first chord it lies on. -1 on failure.
  int ReshapeSlursOverChords(const std::vector<int>& relaid, bool signFromChord);
  // ---- Commands on the selected stems (selection_stems.cpp) ----
  // Dissolves every beam group touching a selected stem of cursor 0's
  // staff; the number of stems set free.
  int UnbeamSelectedStems();
  // Joins runs of selected beamable stems of cursor 0's staff into groups,
  // ordinary and grace chords apart, broken at longer values and selected
  // barlines. Groups closed, or -1.
  int BeamSelectedStems(bool wholeStaff);
  // Both over the marked staves of cursor 0's section; cursor 0 keeps its
  // place. The total, or -1 when a staff failed.
  int BeamSelectionInSection();
  // Turns the selected stems the other way; the number turned, or -1.
  int FlipSelectedStems();
  // ---- Chords rebuilt from the selection (selection_chords.cpp) ----
  // Marks every stem of each chord holding a selected stem, and the chord;
  // the chords counted, 0x7FFFFFFF when a system is marked whole.
  int ExtendSelectionToChords();
  // Joins neighbouring chosen chords of the marked staves into one: within
  // `tolerance` page units, or where they overlap when it is 0 or less.
  // With `alignJoined` the joined chord is laid out afresh, else its stems
  // keep their places. The number of joins, or -1.
  int JoinSelectedChords(int tolerance, bool alignJoined);
  // Each selected stem that is not the first of its chord starts a chord of
  // its own, with the stems after it, placed right of the old one. The
  // chords made; -1 when a system is marked whole.
  int SeparateSelectedStems();
  // Each chosen stem with two notes becomes an up stem with the first and a
  // down stem with the second, in the same chord. The stems split, or -1.
  int SplitSelectedStems();
  // (system << 16) | barline offset of the ending whose band above the staff
  // holds the page point, 0 when none does (ending_barline.cpp).
  std::uint32_t FindEndingBarlineAt(int x, int y);
  // ---- Notes, rests, accidentals and clusters (note_*.cpp) ----
  // Palette inserters with the staff at the page point open in `cursor`; the
  // edit mode is the palettes' mode word. Notes and rests: 0 nothing done, 3
  // within the staff, 4 beyond it (a multi-measure rest). `rightButton`
  // turns the automatic stem direction round.
  int InsertNoteOrRest(int cursor, int paletteId, Point pagePoint, bool rightButton = false);
  // Accidentals: 2 changed, 0 nothing.
  int InsertAccidentalAt(int cursor, int paletteId, Point pagePoint);
  // The accidental of the trill mark at the point (trill and end record alike):
  // (end << 16) | start, or -1 without a trill or its end.
  std::int32_t SetTrillAccidental(std::uint32_t mode, int code, Point pagePoint);
  // The accidental of the first of turn, mordent and inverted mordent of the
  // note-holding stem of the chord at the point whose middle is nearest the
  // point's height: that stem's offset, or -1 without one.
  int SetOrnamentAccidental(std::uint32_t mode, int code, Point pagePoint);
  // Whole rests in the empty measures from the open section's start (or the
  // open system on), each laid out; the number inserted or -1.
  int FillStaffGaps(bool fromSectionStart);
  // The Cluster tool on single notes of the chord at the point: Insert adds
  // one, Change moves the one at the drag's start to its end, Delete by Group
  // removes one. 2 done, 0 nothing (always on a nominal-size staff).
  int ApplyClusterAt(int paletteId, const Rect& rect);
  // ---- Marks (marks_*.cpp) ----
  // Dynamics: 0 nothing, 1 inserted or changed, 2 moved, 4 deleted.
  // Sforzato and sforzando need a stem at the point.
  int InsertDynamicAt(int cursor, int paletteId, Point pagePoint);
  // A hairpin as the layout inserts it, across the whole staff while the
  // measure key is held.
  // A dragged hairpin is placed for good in Edit Shape (see PlaceGrabbedPair).
  using CScoreLayout::InsertHairpinAt;
  int InsertHairpinAt(int cursor, int paletteId, const Rect& dragged);
  // Edit Shape on a grabbed start of a trill or hairpin: its end (the record
  // of `endTag` with the start's link id) takes the start's box, and its kind
  // too when `withKind`, and both move to the places their x calls for; with
  // no end the start goes back where it was grabbed. False when the grabbed
  // record is no `startTag`.
  bool PlaceGrabbedPair(RecordTag startTag, RecordTag endTag, bool withKind);
  // A palette mark (dots, articulation, ornament, fermata, bowing, tremolo)
  // on the stem at the page point of cursor 0's staff: 2 when the stem
  // changed, else 0. The lower half of the stem's box puts it below.
  int InsertArticulation(int paletteId, Point pagePoint);
  // A trill over the dragged page rectangle: 0 nothing, 1 inserted, 2 moved
  // or deleted. A new one needs a stem at the drag's top left corner.
  int InsertTrillAt(int cursor, int paletteId, const Rect& dragged);
  // A tempo word at the page point: 0 nothing, 1 inserted, 2 changed, moved
  // or deleted.
  int InsertTempoWordAt(int cursor, int paletteId, Point pagePoint);
  // A metronome mark at the tool rectangle's first corner, in the palettes'
  // mode: 0 nothing, 1 inserted or changed, 2 deleted or re-filed.
  int InsertMetronomeMark(int command, const Rect& tool);
  int MetronomeMarkEdit(std::uint32_t mode, Point pagePoint);
  // The mark's box above the staff, centred on page x (or from staff x).
  int PlaceTempoMark(int cursor, int offset, int x, bool staffRelative);
  // Technique marks (bowings, breath, pedal and rehearsal marks) at the tool
  // rectangle's first corner: 0 nothing, 1 inserted or changed, 2 deleted,
  // 3 re-filed. Placing sizes the record to its glyph (-1 when unknown).
  int InsertTechniqueMark(int command, const Rect& tool);
  int PlaceTechniqueMark(int offset);
  // Line marks (8va, 8vb, rit., accel., decel., cresc. words) from the press
  // to the release point: 0 nothing, 2 inserted or deleted, 3 reshaped. A
  // downward drag puts the mark above the staff, an upward one below.
  int InsertLineMark(int command, const Rect& tool);
  int PlaceLineMark(int offset, const Rect& tool);
  // Pedal lines (style 16 notched, 32 slanted): 0 nothing, 2 inserted,
  // changed or deleted, 3 reshaped. Inserting over a line changes its kind.
  int InsertPedalLine(int paletteId, const Rect& tool);
  // A start and end pair of the tag over the page rectangle in cursor 0's
  // staff (the start's offset, or -1); reshaping keeps all but the box.
  int InsertSpan(RecordTag tag, const Rect& pageRect);
  int ReshapeSpan(int start, const Rect& pageRect);
  // Arpeggios over the chords the dragged rectangle covers, in its staff and
  // the next staff it reaches: 0 nothing, 2 one staff, 3 two staves.
  int InsertArpeggio(int paletteId, const Rect& dragged);
  // Fits the arpeggio at the offset (cursor 0) to its chords again, and its
  // partner in the neighbouring staff; the handle's packed answer, -1 when
  // refused. Cursor 0 keeps its place.
  std::int32_t RelayoutArpeggio(int offset);
  // Asks for a metronome mark's beat code and number (the Tempo dialog);
  // false cancels. Without it the proposed values are taken.
  std::function<bool(int& code, int& number)> m_askMetronome;
  // Held while M is down: a new hairpin spans the whole staff.
  bool m_measureKeyHeld = false;
  // ---- Clefs, keys, times and barlines (clef_*.cpp, barline_*.cpp) ----
  // Boxes of the attribute records from their glyphs, at the staff-relative
  // x; the offset, or -1 for a bad offset or a record of another kind.
  // Edit Shape on the grabbed clef, key or time signature: kept where it was
  // dropped when it may stand there, else back in its box from before the
  // drag; a clef change inside the staff moves among the voices. 4 when
  // placed, 0 when the grabbed record is none of the tag.
  int PlaceGrabbedAttribute(RecordTag tag, int size);
  // Edit modes kEditInsert, kEditChange, kEditDelete; `direction` gets +1
  // when the staff becomes a percussion staff, -1 when it stops being one,
  // 0 otherwise. 1 allowed, 0 refused (after the warning, when it is on).
  int CheckPercussionClef(int mode, int code, Point pagePoint, int& direction);
  int InsertInitialTimeSignature();
  bool HasSignatureChanges();
  int InsertStartClefs(int systemType);
  int InsertSystemStartClefs(int systemType);
  // Palette inserters: the staff at the page point is open in `cursor`; the
  // edit mode is the settings' palette mode word. 0 nothing done, else the
  // family's result (2 deleted, 3 inserted, 4 changed or shaped).
  int InsertClefAt(int cursor, int paletteId, Point pagePoint);
  int InsertKeySignatureAt(int cursor, int paletteId, Point pagePoint);
  // The key at the page point and its copies in the other staves of the
  // system take the kind and count: the changed record's offset, 0 when it
  // was removed, -1 when the store refused.
  int ChangeKeyInEveryStaff(Point16 pagePoint, int kind, int count);
  int InsertTimeSignatureAt(int cursor, int paletteId, Point pagePoint);
  // Takes the key (kTagKysg) or time (kTagTmsg) at the page point out of
  // every staff of the system and closes its measure up: the store's result.
  int DeleteSignatureColumnAt(RecordTag tag, Point16 pagePoint);
  // Edit Shape on the grabbed barline: it and its copies in the system's
  // other staves are filed by their new x, the measures renumbered; 4 done,
  // 0 when no barline is grabbed.
  int RefileGrabbedBarline();
  int InsertBarlineAt(int cursor, int paletteId, Point pagePoint);
  int InsertEndingAt(int cursor, int paletteId, Point pagePoint, const EndingPrompts& prompts);
  int InsertRepeatWordAt(int cursor, int paletteId, Point pagePoint);
  int RelayoutKeySignatureCopies(int offset);
  int RelayoutTimeSignatureCopies(int offset);
  // Sets the tempo of the document owning the score; unset for a score of none.
  std::function<void(int tempo)> m_setScoreTempo;

  // Member state, in the order the editor keeps it.
  std::int32_t m_markedBlockCount = 0;
  std::int32_t m_currentVoice = 1;
  Point m_lastDragPoint{};
  std::int32_t m_grabbedRecord = kNoGrabbedRecord;
  // The grabbed record's box when it was grabbed (staff-relative); Edit
  // Shape puts it back on a spanning record whose other end is gone.
  Rect16 m_grabbedBox{};
  Point m_grabPoint{};
  std::int32_t m_grabOffset = 0;
  std::int32_t m_grabbedHandle = 0;
  std::int32_t m_grabFamily = kNoGrabFamily;
  CSelectionDrag m_selectionDrag;
  std::int32_t m_spare = 0;
  std::int32_t m_savedEditMode = 0;
  // Whether the last text edit that ended was kept as a step of the history
  // (a text made and left empty is not).
  bool m_textEditKept = false;
  ::CWnd* m_drawingWindow = nullptr;

 protected:
  // While a text is edited in place, or a drag gesture's bracket is open,
  // the edits made meanwhile go into that one bracket.
  bool IsTextEditActive() const override { return m_textEdit.IsActive() || m_holdingDragEdit; }
  // An edit of a staff whose glissandi reach another system records that
  // system too, and the glissandi are repaired before the edit is recorded.
  int EditKindToRecord(int kind) override;
  void FinishEditContents(bool commit) override;

 private:
  int TakeStaffMarks(int cursor, Rect& out);
  // Packed positions of the staves with glissandi the open edit may break.
  std::vector<std::uint32_t> m_glissandoStaves;
};

class CScoreDocEditor : public CScoreEditor {
 public:
  CScoreDocEditor(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings = nullptr);

  std::uint32_t m_autosaveMinute = 0;
  std::int32_t m_changesSinceAutosave = 0;
  std::uint16_t m_enfVersion = 0;
};

// The editor of a score, by its header buffer (the registry's latest
// layout when it is an editor); store 0 means the active score.
CScoreEditor* NotaFindEditor(ScoreStore* store);

// Exchanges two adjacent byte blocks in place, each keeping its order; 0
// when either length is below 1.
int NotaSwapBlocks(std::uint8_t* buffer, int first, int second);
// Staff position of a y below the staff top: 128 the bottom line, one per half space.
int NotaStaffPosition(int height, int dy);
// 1 for a stem down. The right button and the Flip Stem toggle each turn the
// answer round; on a nominal-size staff only the button counts.
int NotaChooseStemDown(const StaffMetrics& metrics, int y, bool rightButton, bool flipToggle);

}  // namespace qv::notation
