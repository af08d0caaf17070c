// Notes, rests and accidentals from the palette: the request built from the
// palette state, the store edit bracketed for undo, the new chord laid out
// and the performance brought up to date.

#include <algorithm>
#include <array>

#include "notation/edit/note_playback.h"
#include "notation/edit/note_request.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "score/objects/arpeggio.h"
#include "score/objects/glissando.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/ties.h"

namespace qv::notation {

namespace {

constexpr int kResultNothing = 0, kResultAccidental = 2, kResultCluster = 2, kResultStaff = 3, kResultBeyond = 4;

// Value code and glyph by id, notes 16400-16408 then rests 16422-16431.
constexpr std::array<NoteSymbol, 9> kNotes{{{1, 10, true},
                                            {2, 11, true},
                                            {3, 12, true},
                                            {4, 13, true},
                                            {5, 13, true},
                                            {6, 13, true},
                                            {7, 13, true},
                                            {8, 13, true},
                                            {9, 13, true}}};
constexpr std::array<NoteSymbol, 10> kRests{
    {{1, 43}, {2, 44}, {3, 45}, {4, 46}, {5, 47}, {6, 48}, {7, 49}, {8, 50}, {9, 51}, {kMultiMeasureRestBit, 91}}};
constexpr int kRestWhole = 16423, kRestHalf = 16424;
constexpr int kFirstStemmedNote = 16402, kLastNote = 16408;
constexpr int kMultiMeasureGlyph = 91;

struct AccidentalCode {
  int id, code;
};
constexpr std::array<AccidentalCode, 5> kAccidentalCodes{{{palette::kSharp, 0x80},
                                                          {palette::kDoubleSharp, 0xC0},
                                                          {palette::kFlat, 0x20},
                                                          {palette::kDoubleFlat, 0x30},
                                                          {palette::kNatural, 0x08}}};
constexpr int kParenthesisBit = 0x04;

NotePlayback*& InstalledPlayback() {
  static NotePlayback* playback = nullptr;
  return playback;
}

std::uint32_t EditMode() { return NotaPalettes().Mode() & edit_mode::kModeMask; }

}  // namespace

NotePlayback* NotaSetNotePlayback(NotePlayback* playback) {
  NotePlayback* previous = InstalledPlayback();
  InstalledPlayback() = playback;
  return previous;
}
NotePlayback* NotaNotePlayback() { return InstalledPlayback(); }

void NotaFollowUpStaffEdit(ScoreStore* store, bool renderAfterRelayout) {
  NotePlayback* playback = NotaNotePlayback();
  if (!playback) return;
  playback->SetMidiUpdateEnabled(true);
  playback->SplitBeamsAtBarlines(store, 0);
  playback->UpdateMidiForNote(store, 0);
  if (!playback->JoinBeamsAcrossBarlines(store, 0)) return;
  playback->RelayoutStaffChords(store, 0);
  if (renderAfterRelayout) playback->UpdateMidiForNote(store, 0);
}

NoteSymbol NotaNoteSymbol(int id) {
  if (id >= palette::kNoteBreve && id <= kLastNote) return kNotes[static_cast<std::size_t>(id - palette::kNoteBreve)];
  if (id >= palette::kRestBreve && id <= palette::kMultiMeasureRest)
    return kRests[static_cast<std::size_t>(id - palette::kRestBreve)];
  return kNotes[0];
}

int NotaBeamMask(const SymbolPaletteSet& p, std::uint32_t mode) {
  if (!p.IsEnabled(palette::kLeftBeam)) return 0;
  if (p.IsPressedAndEnabled(palette::kRightBeam)) return 0x0F;
  if (p.IsPressedAndEnabled(palette::kMiddleBeam)) return 0xFF;
  if (p.IsPressed(palette::kLeftBeam)) return (mode & edit_mode::kChange) ? 0xFF : 0xF0;
  return 0;
}

StemRequest NotaBuildNoteRequest(int id, const SymbolPaletteSet& p, const StaffMetrics& m, int dy, bool rightButton,
                                 int multiMeasureHalfWidth) {
  const NoteSymbol symbol = NotaNoteSymbol(id);
  StemRequest r;
  r.isNote = id >= palette::kNoteBreve && id <= kLastNote;
  if (id == palette::kMultiMeasureRest) {
    r.code = kMultiMeasureRestBit | (p.m_values.measureRestCount & 0x7F);
    r.dots = multiMeasureHalfWidth;
  } else {
    r.code = symbol.code;
    r.dots = p.IsPressedAndEnabled(palette::kDot) ? 1 : p.IsPressedAndEnabled(palette::kDoubleDot) ? 2 : 0;
  }
  const int buttons = NotaBeamMask(p, p.Mode());
  if (id >= kFirstStemmedNote && id <= kLastNote) {
    const bool down = NotaChooseStemDown(m, dy, rightButton, (p.Mode() & 1) != 0) != 0;
    r.stemFlags = (down ? stem_field::kDown : stem_field::kUp) | (buttons ? stem_field::kBeamed : 1);
  }
  int mask = buttons;
  if (mask == 0 && id >= palette::kNoteQuarter && id <= kLastNote) mask = 0x0F;
  const int n = id - palette::kNoteQuarter;
  r.beamValue = (n | n << 4) & mask;
  return r;
}

int NotaAccidentalCode(int id, const SymbolPaletteSet& p) {
  for (const AccidentalCode& a : kAccidentalCodes)
    if (a.id == id) return a.code | (p.IsPressedAndEnabled(palette::kParenthesis) ? kParenthesisBit : 0);
  return 0;
}

namespace {

// The stem at the point and the record bytes from it on; null when none.
const std::uint8_t* StemAt(ScoreStore* store, Point16 at, int& end) {
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, 0, saved)) return nullptr;
  const int stem = StoFindChordStemAtPoint(store, at);
  StoRestoreCursorPosition(store, 0, saved);
  StaffRecordView view(store, 0);
  const std::uint8_t* s = stem >= 0 ? view.At(stem, kStemRecordSize) : nullptr;
  end = s ? view.RecordBytes() - stem : 0;
  return s && StoTagIs(s, kTagStem) ? s : nullptr;
}

// True when the chord of the stem at the point has an arpeggio over staves.
bool ChordArpeggioSpansStaves(CScoreEditor& editor, Point16 at) {
  ScoreStore* store = editor.GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, 0, saved)) return false;
  bool spans = false;
  if (StoFindChordStemAtPoint(store, at) >= 0) {
    CArpgHandle arpeggio;
    spans = CVrteHandle(&editor, 0, StoGetCurrentVoiceOffset(store, 0)).FindArpeggio(&arpeggio) && arpeggio.HasRange();
  }
  StoRestoreCursorPosition(store, 0, saved);
  return spans;
}

// How far the glissando of the stem at the point reaches; 0 for none.
int StemGlissandoReach(CScoreEditor& editor, Point16 at) {
  ScoreStore* store = editor.GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, 0, saved)) return 0;
  const int stem = StoFindChordStemAtPoint(store, at);
  StoRestoreCursorPosition(store, 0, saved);
  return stem >= 0 ? ObjGetGlissandoReach(&editor, 0, stem) : 0;
}

// A new chord clicked against a clef, key or time signature at or left of
// the click starts a staff space clear of it, so its head does not cover the
// signature. The staff-relative x to use.
int ClearOfSignatures(ScoreStore* store, int x, int halfWidth, int space) {
  StaffRecordView view(store, 0);
  int clear = x;
  for (int off = 0; off >= 0 && off < view.RecordBytes(); off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, record_field::kBox + 8);
    if (!r || !(StoTagIs(r, kTagClef) || StoTagIs(r, kTagKysg) || StoTagIs(r, kTagTmsg))) continue;
    const Rect16 box = GetRect(r, record_field::kBox);
    if (box.left <= x) clear = std::max(clear, box.right + space + halfWidth);
  }
  return clear;
}

// True when a note at the point joins the chord nearest it and that chord's
// arpeggio spans staves: refitting it touches the other staff too.
bool JoinsCrossStaffArpeggio(CScoreEditor& editor, Point16 at) {
  ScoreStore* store = editor.GetStore();
  Rect staff;
  CursorPosition saved;
  if (!editor.GetStaffRect(0, &staff) || !StoSaveCursorPosition(store, 0, saved)) return false;
  bool spans = false;
  if (StoSeekRecordNearX(store, 0, at.x - staff.left)) {
    const int vertical = StoGetCurrentRecordOffset(store, 0);
    CArpgHandle arpeggio;
    spans = CVrteHandle(&editor, 0, vertical).FindArpeggio(&arpeggio) && arpeggio.HasRange();
  }
  StoRestoreCursorPosition(store, 0, saved);
  return spans;
}

// A stem added to a chord under an arpeggio is covered by it as well.
void MarkStemUnderArpeggio(CScoreEditor& editor, int vertical, int stem) {
  if (!CVrteHandle(&editor, 0, vertical).FindArpeggio(nullptr)) return;
  if (std::uint8_t* s = StaffRecordView(editor.GetStore(), 0).At(stem, kStemRecordSize))
    s[stem_field::kArpeggioFlags] |= stem_field::kInArpeggio;
}

// After a note edit the controllers behind the score follow it when they show
// velocities; in the other display modes the tempo graph is checked.
void AfterNoteEdit(CScoreEditor& editor) {
  constexpr int kDisplayMask = 0xF0, kFollowMask = 0x0F;
  IObjectServices* services = ObjServices();
  const int mode = services ? services->ControllerModeByte() : 0;
  if ((mode & kDisplayMask) == (kControllersFollowVelocity & kDisplayMask)) {
    if ((mode & kFollowMask) == (kControllersFollowVelocity & kFollowMask)) editor.NotifyControllerPosition(0, true);
  } else {
    editor.CheckTempoGraph();
  }
}

}  // namespace

// Deleting a note takes the other halves of its ties and of a joined
// arpeggio with it: the record covers their systems and staves.
int CScoreEditor::DeletionEditKind(Point16 at) {
  int end = 0;
  const std::uint8_t* s = StemAt(GetStore(), at, end);
  if (!s) return kEditStaff;
  // A multi-measure rest goes from every staff of the system.
  if (s[16] & kMultiMeasureRestBit) return kEditSystem;
  switch (StoGetStemTieState(s, end)) {
    case kTieBoth:
      return kEditWholeStore;
    case kTieStarts:
    case kTieEnds:
      return kEditStaffAndNext;
    default:
      return (s[stem_field::kArpeggioFlags] & 0x80) ? kEditSystem : kEditStaff;
  }
}

bool CScoreEditor::TiedFromPreviousSystem(Point16 at) {
  int end = 0;
  const std::uint8_t* s = StemAt(GetStore(), at, end);
  return s && StoGetStemTieState(s, end) == kTieEnds;
}

int CScoreEditor::InsertNoteOrRest(int cursor, int paletteId, Point pagePoint, bool rightButton) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  StaffMetrics m;
  Rect staff;
  if (!GetStaffRect(0, &staff) || !LoadStaffMetrics(0, nullptr, m)) return kResultNothing;
  const GlyphMetrics glyphs(&m);
  const SymbolPaletteSet& palettes = NotaPalettes();
  const std::uint32_t mode = EditMode();
  // A multi-measure rest, new or changed or deleted, renumbers the measures.
  const bool measures =
      paletteId == palette::kMultiMeasureRest ||
      ((mode & edit_mode::kDeleteGroup) && StoIsMultiMeasureRestAt(store, Point16{pagePoint.x, pagePoint.y}));
  const NoteSymbol symbol = NotaNoteSymbol(paletteId);
  if ((mode & edit_mode::kInsert) && !measures)
    pagePoint.x = staff.left + ClearOfSignatures(store, pagePoint.x - staff.left,
                                                 glyphs.GetGlyphWidth(symbol.glyph, 0) / 2, m.pageSpacing);
  const StemRequest request = NotaBuildNoteRequest(paletteId, palettes, m, pagePoint.y - staff.top, rightButton,
                                                   glyphs.GetGlyphWidth(kMultiMeasureGlyph, 0) / 2);
  const Point16 at{pagePoint.x, pagePoint.y};
  int kind = measures ? kEditSystem : (mode & edit_mode::kDeleteGroup) ? DeletionEditKind(at) : kEditStaff;
  if (kind == kEditStaff && (mode & edit_mode::kInsert) && !palettes.IsPressedAndEnabled(palette::kGraceNote) &&
      JoinsCrossStaffArpeggio(*this, at))
    kind = kEditSystem;
  if (kind == kEditStaffAndNext && TiedFromPreviousSystem(at)) {
    // The tie's other half lies in the system before: record from there.
    CCursorGuard back(this, 0, true);
    std::uint32_t before = 0;
    if (FindPartStaffBefore(GetPackedPosition(0), before, true, 0)) BeginEdit(kEditStaffAndNext);
    else BeginEdit(kEditWholeStore);
  } else {
    BeginEdit(kind);
  }
  // The bracket widens when the staff's glissandi reach another system.
  const bool beyond = GetEditKind() != 0 && GetEditKind() != kEditStaff && GetEditKind() != kEditSystem;
  NotePlayback* playback = NotaNotePlayback();
  if (playback) playback->SetMidiUpdateEnabled(false);

  int result = kResultNothing;
  if (mode & edit_mode::kInsert) {
    const int p = 136 - StoGetStaffStep(store, 0, Point16{0, pagePoint.y - staff.top});
    const bool onLine = p >= 0 && p <= 2 * (m.lineCount - 1) && p % 2 == 0;
    if ((!m.nominalSize || onLine) && p >= -11 && p <= 19) {
      const bool grace = palettes.IsPressedAndEnabled(palette::kGraceNote) && !measures;
      const int vertical = grace ? StoInsertGraceNoteAt(store, at, request) : StoInsertNoteAt(store, at, request);
      const std::uint8_t* r = vertical >= 0 ? StaffRecordView(store, 0).At(vertical, kVerticalRecordSize) : nullptr;
      // A beamed stem gets its beam record and joins its neighbours' group
      // before the chord is placed, as a loaded one has it.
      if (r && !measures && (request.stemFlags & stem_field::kBeamed)) {
        AttachEnteredStemBeam(StoGetCurrentStemOffset(store, 0), request.isNote, grace);
        r = StaffRecordView(store, 0).At(vertical, kVerticalRecordSize);
      }
      if (measures && vertical >= 0) {
        result = kResultBeyond;
      } else if (r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn))) {
        int y = pagePoint.y - glyphs.GetGlyphHeight(symbol.glyph, 0) / 2;
        if (paletteId == kRestWhole) y = staff.top + m.pageSpacing;
        if (paletteId == kRestHalf)
          y = staff.top + 2 * m.pageSpacing + m.pageUnit - glyphs.GetGlyphHeight(symbol.glyph, 0);
        const int stem = StoGetCurrentStemOffset(store, 0);
        if (palettes.Has(edit_mode::kHiddenSymbols)) SetObjectMark(0, stem, 1);
        if (StoTagIs(r, kTagVrte)) MarkStemUnderArpeggio(*this, vertical, stem);
        if (std::uint8_t* s = StaffRecordView(store, 0).At(stem, kStemRecordSize))
          NotaInitPointRecord(std::span<std::uint8_t>(s, kStemRecordSize),
                              pagePoint.x - staff.left - glyphs.GetGlyphWidth(symbol.glyph, 0) / 2, y - staff.top, 0, 0,
                              0);
        // A new stem keeps the direction chosen for it (right button, Flip
        // Stem); a note joining a chord lets the chord choose again.
        const std::uint8_t* placed = StaffRecordView(store, 0).At(stem, kStemRecordSize);
        const bool alone = placed && (placed[stem_field::kDirection] >> 4) == 1 && request.isNote;
        LayoutChord(vertical, alone ? 0 : 1, 0, 0);
        result = kResultStaff;
      }
      if (vertical >= 0) {
        // A chord entered inside a melisma takes its extender line.
        CCursorGuard keep(this, 0, true);
        LayoutLyrics(0);
      }
    }
  } else if (mode & edit_mode::kChange) {
    const int stem = StoFindChordStemAtPoint(store, at);
    const int vertical = StoChangeStemAt(store, at, request);
    if (vertical > 0) {
      MatchStemBeamRecord(stem, request.isNote);
      LayoutChord(vertical, 1, 0, 0);
      result = kResultStaff;
    }
  } else if (mode & edit_mode::kDeleteGroup) {
    const int vertical = StoDeleteNoteAt(store, at);
    if (vertical > 0) LayoutChord(vertical, 1, 0, 0);
    if (vertical >= 0) result = kResultStaff;
  }
  if (result != kResultNothing && measures) result = kResultBeyond;
  if (result != kResultNothing && beyond) result = kResultBeyond;
  // A note typed into a voice without a channel keeps the one it is given
  // in the file, and Undo takes it back with the note.
  if (playback && result != kResultNothing && (mode & edit_mode::kInsert)) playback->GiveNewVoicesChannels(store, 0);

  NotaFollowUpStaffEdit(store, false);
  if (result != kResultNothing) {
    RepairOrphanBeams();
    AfterNoteEdit(*this);
  }
  EndEdit(result != kResultNothing);
  return result;
}

int CScoreEditor::FillStaffGaps(bool fromSectionStart) {
  Activate();
  return StoFillStaffGaps(GetStore(), fromSectionStart, [this](int vertical) { LayoutChord(vertical, 1, 0, 0); });
}

int CScoreEditor::InsertAccidentalAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const int code = NotaAccidentalCode(paletteId, NotaPalettes());
  if (code == 0) return kResultNothing;
  const std::uint32_t mode = EditMode();
  const Point16 at{pagePoint.x, pagePoint.y};
  BeginEdit(kEditStaff);
  int done = 0;
  if (mode & (edit_mode::kInsert | edit_mode::kChange)) done = StoSetNoteMarkAt(store, at, kNoteMarkAccidental, code);
  else if (mode & edit_mode::kDeleteGroup) done = StoClearNoteMarkAt(store, at, kNoteMarkAccidental);
  bool trill = false;
  if (done <= 0) {
    // No head at the point: a trill mark there, else the ornament of the
    // chord there.
    if (const std::int32_t pair = SetTrillAccidental(mode, code, pagePoint); pair >= 0) {
      LayoutTrillMark(pair);
      trill = true;
    } else if (const int stem = SetOrnamentAccidental(mode, code, pagePoint); stem >= 0) {
      MakeChordCurrent(0, stem);
      if (NotePlayback* playback = NotaNotePlayback()) playback->UpdateMidiForNote(store, 0);
      done = 1;
    }
  }
  if (done > 0) LayoutChord(StoGetCurrentVoiceOffset(store, 0), 1, 0, 0);
  const int result = done > 0 || trill ? kResultAccidental : kResultNothing;
  EndEdit(result != kResultNothing);
  return result;
}

int CScoreEditor::ApplyClusterAt(int /*paletteId*/, const Rect& rect) {
  Activate();
  ScoreStore* store = GetStore();
  StaffMetrics m;
  if (!LoadStaffMetrics(0, nullptr, m) || m.nominalSize) return kResultNothing;
  const std::uint32_t mode = EditMode();
  const Point16 at{rect.left, rect.top}, end{rect.right, rect.bottom};
  // A note taken from a chord whose arpeggio spans staves refits the other
  // staff's part too; a glissando that reaches another system is redrawn
  // there (the bracket itself widens for it).
  int kind = kEditStaff, result = kResultCluster;
  if (mode == edit_mode::kDeleteGroup && ChordArpeggioSpansStaves(*this, at)) kind = kEditSystem, result = kResultStaff;
  const int reach = mode == edit_mode::kInsert ? StemGlissandoReach(*this, at)
                    : mode == edit_mode::kDeleteGroup && StoFindNoteAtPoint(store, at) >= 0 ? GetStaffGlissandoReach(0)
                                                                                            : 0;
  if (reach > 0 && reach < kPartnerInStaff) result = kResultBeyond;
  BeginEdit(kind);
  // The notes this tool makes carry the mark the document's tone option asks for.
  const bool marking = StoSetMarkInsertedNotes(Settings().insertTone);
  int vertical = -1;
  if (mode == edit_mode::kInsert) {
    CursorPosition saved;
    const bool restore = StoSaveCursorPosition(store, 0, saved) != 0;
    const int stem = reach > 0 ? StoFindChordStemAtPoint(store, at) : -1;
    if (restore) StoRestoreCursorPosition(store, 0, saved);
    vertical = StoAddNoteToChord(store, at);
    if (vertical >= 0 && NotaPalettes().Has(edit_mode::kHiddenSymbols))
      SetObjectMark(0, StoGetCurrentNoteOffset(store, 0), 1);
    // A glissando leaves only a single note: the chord loses it, at both ends.
    if (vertical >= 0 && stem >= 0) {
      CCursorGuard keep(this, 0, true);
      RemoveStemGlissando(0, stem);
    }
  } else if ((mode & ~(edit_mode::kShiftChange | edit_mode::kEditShape)) == edit_mode::kChange) {
    const int stem = StoFindChordStemAtPoint(store, at);
    const std::uint8_t* s = stem >= 0 ? StaffRecordView(store, 0).At(stem, kStemRecordSize) : nullptr;
    // A rest is only laid out again.
    const bool rest = s && (s[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0;
    vertical = rest ? StoGetCurrentVoiceOffset(store, 0) : StoMoveNoteAt(store, at, end);
    if (!rest && vertical > 0) {
      // The moved note's chord and the slurs over it are laid out again:
      // the chord is selected for that, and given its own mark back after.
      std::uint8_t* v = StaffRecordView(store, 0).At(vertical, kVerticalRecordSize);
      const std::uint8_t flags = v ? v[record_field::kFlags] : 0;
      if (v) v[record_field::kFlags] = flags | record_field::kFlagSelected;
      CCursorGuard keep(this, 0, true);
      RelayoutChordsAndSlurs(false, 1, 0);
      if ((v = StaffRecordView(store, 0).At(vertical, kVerticalRecordSize)))
        v[record_field::kFlags] = static_cast<std::uint8_t>((v[record_field::kFlags] & ~record_field::kFlagSelected) |
                                                            (flags & record_field::kFlagSelected));
      vertical = 0;
    }
  } else if (mode == edit_mode::kDeleteGroup) {
    vertical = StoDeleteNoteAt(store, at);
  }
  if (vertical > 0) LayoutChord(vertical, 1, 0, 0);
  if (vertical < 0) result = kResultNothing;
  else if (mode != edit_mode::kInsert && mode != edit_mode::kDeleteGroup) result = kResultCluster;
  StoSetMarkInsertedNotes(marking);
  if (vertical >= 0 && mode == edit_mode::kInsert && Settings().insertTone)
    if (NotePlayback* playback = NotaNotePlayback()) playback->AuditionMarkedNotes(store);
  if (result != kResultNothing) NotifyControllerPosition(0, true);
  EndEdit(result != kResultNothing);
  return result;
}

}  // namespace qv::notation
