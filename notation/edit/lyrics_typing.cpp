// Lyric typing: the keys of a lyric typist become moves between chords and
// verses and the end codes of the syllables; other characters go to the
// in-place text editor.

#include <algorithm>
#include <string>
#include <vector>

#include "notation/edit/drag_families.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/score_access.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/store_services.h"

namespace qv::notation {

namespace {

// Moves a lyric edit from chord to chord as keys are typed, and opens and closes that edit. The
// shared state is m_textEdit: recordOffset is the chord being edited and currentLine its verse,
// which is carried along when the chord changes. InsertLyric finds the clicked chord and opens an
// edit step, HandleTextKey stores the syllable before each move, and EndTextEdit stores the last
// text and closes the step. StartLyricEdit reads another chord's text from the store, so a commit
// has to come before it or the typed text is lost.
constexpr int kEndKeep = 0;  // a line end that only tidies
constexpr int kColumnAtEnd = -1;
constexpr int kLyricToolActed = 3;
constexpr int kVoiceRecordSize = 24;
constexpr int kLeftAlignedLyricInset = 5;  // device units, as the drawing places them

// Gives -1 both when the chord is not in the list and when the step leaves it. With chords 40, 90,
// 150, a step of 1 from 90 gives 150, and from 150 it gives -1.
int Neighbour(const std::vector<int>& chords, int chord, int step) {
  const auto it = std::find(chords.begin(), chords.end(), chord);
  if (it == chords.end()) return -1;
  // The difference of iterators is signed, so a step back from the first chord gives -1 here and
  // fails the range test instead of wrapping round.
  const auto index = (it - chords.begin()) + step;
  return index >= 0 && index < static_cast<long>(chords.size()) ? chords[static_cast<std::size_t>(index)] : -1;
}

}  // namespace

// Opens the edit on one chord in the verse held by edit.currentLine, so a caller that wants
// another verse must set that field first.
void CScoreEditor::StartLyricEdit(int cursor, int chord, int column) {
  CScoreTextEdit& edit = m_textEdit;
  // The chord under edit keeps what was typed but not yet stored.
  std::string text;
  // Text in an active edit wins over the store. Whoever changes the stored text of this same chord
  // must therefore call StopEditing first, or the old text comes back here.
  if (edit.IsActive() && edit.lyricMode && edit.recordOffset == chord) text = edit.Text().Text();
  else text = GetLyric(cursor, chord).value_or(std::string());
  const auto given = text.empty() ? std::nullopt : std::optional<std::string_view>(text);
  edit.StartEditing(chord, GetPackedPosition(cursor), given, true, edit.currentLine, column);
  RedrawEditedText(cursor, chord);
}

// Returns 1 when the key was used up here and 0 when the caller still has to deal with it; an
// inactive or non-lyric edit gives 0 for every key.
int CScoreEditor::HandleTextKey(int cursor, unsigned code, bool isChar, bool shift, bool ctrl) {
  CScoreTextEdit& edit = m_textEdit;
  if (!edit.IsActive() || !edit.lyricMode) return 0;
  const int chord = edit.recordOffset;
  // The list is taken once, and the moves below use its offsets after texts were stored, so they
  // rely on SetLyric leaving the chord offsets as they are.
  const std::vector<int> chords = LyricChords(cursor);
  // Stores into edit.recordOffset as it is at the time of the call, not into `chord`: after a move
  // the same lambda writes to the chord moved to.
  const auto commit = [&](int kind, bool tidy, bool soft) {
    const CFormattedText* text = edit.SetLineEnd(kind, tidy, soft);
    // A blank syllable is stored as none.
    SetLyric(cursor, edit.recordOffset, text && text->GetLineCount() > 0 ? text->Text() : std::string());
  };
  // Moves to `to`, or stays on the chord the key was typed on.
  const auto moveTo = [&](int to, int column) {
    // The result tells whether there was a neighbour. Callers use it to decide on a second commit,
    // which would otherwise hit the chord the key was typed on.
    StartLyricEdit(cursor, to >= 0 ? to : chord, to >= 0 ? column : kColumnAtEnd);
    return to >= 0;
  };
  const auto next = [&](int from) { return Neighbour(chords, from, 1); };
  const auto previous = [&](int from) { return Neighbour(chords, from, -1); };
  // Looks at the current verse alone, and before any commit below can change it.
  const bool hasChars = !edit.Text().GetLineText(edit.currentLine).empty();

  if (isChar) {
    if (!(NotaPalettes().Mode() & (edit_mode::kInsert | edit_mode::kChange))) return 0;
    if (code == ' ') {
      // A space ends a word: this line end is made plain, then tidied and stored, and the chord
      // moved to gets a plain commit with the soft flag.
      edit.SetLineEnd(kEndPlain, false, false);
      commit(kEndKeep, true, false);
      if (moveTo(next(chord), CScoreTextEdit::kFirstColumn)) commit(kEndPlain, false, true);
    } else if (code == '-' && hasChars) {
      // The hyphen is recorded on both sides of the gap, here and, with the soft flag, on the next
      // chord if there is one.
      commit(kEndHyphen, false, false);
      if (moveTo(next(chord), CScoreTextEdit::kFirstColumn)) commit(kEndHyphen, false, true);
    } else if (code == '-') {
      // A hyphen in an empty verse carries on from the chord before, so that chord gets the
      // continued code first and this one gets it afterwards.
      if (const int before = previous(chord); before >= 0) {
        commit(kEndKeep, false, false);
        StartLyricEdit(cursor, before, kColumnAtEnd);
        commit(kEndExtenderContinued, false, true);
        // Without going back here, the commit below would write to the previous chord a second
        // time.
        StartLyricEdit(cursor, chord, kColumnAtEnd);
      }
      commit(kEndExtenderContinued, true, false);
      moveTo(next(chord), CScoreTextEdit::kFirstColumn);
    } else if (code == '_' && hasChars && next(chord) < 0) {
      // On the last chord no further syllable can take the line, so the end code goes on this one
      // and the edit stays on it.
      commit(kEndExtenderEnd, false, true);
      StartLyricEdit(cursor, chord, kColumnAtEnd);
    } else if (code == '_') {
      // With chords A, B, C and the key typed on B: if B has text the target is C and B is the
      // chord before; if B is empty the target is B and the chord before is A. The branch above
      // has already taken the case of text without a next chord.
      const int target = hasChars ? next(chord) : chord;
      commit(kEndKeep, false, false);
      if (const int before = previous(target); before >= 0) {
        StartLyricEdit(cursor, before, kColumnAtEnd);
        commit(kEndExtenderStart, false, true);
      }
      StartLyricEdit(cursor, target, kColumnAtEnd);
      commit(kEndExtenderStart, true, false);
      if (!moveTo(next(target), CScoreTextEdit::kFirstColumn)) StartLyricEdit(cursor, chord, kColumnAtEnd);
    } else {
      return 0;
    }
    return 1;
  }

  // With a selection the keys edit the text.
  if (edit.HasSelection()) return 0;
  // Kept apart from edit.currentLine, which some cases change before they finish.
  const int line = edit.currentLine;
  // These two decide whether Backspace, Delete and the arrows leave the syllable; anywhere inside
  // it those cases return 0.
  const bool atEnd = edit.Column() >= edit.GetLineLength();
  const bool atStart = edit.Column() <= CScoreTextEdit::kFirstColumn;
  // Applies `change` to the stored syllables of the chords, storing the changed ones.
  const auto changeStored = [&](const std::vector<int>& which, const auto& change) {
    // Works on stored texts, not on the open edit. Callers commit before it so the typed text is
    // included, and stop the edit after it so the changed text is read back. Chords without a
    // lyric are skipped.
    for (int c : which) {
      const auto text = GetLyric(cursor, c);
      if (!text) continue;
      CFormattedText t;
      t.SetText(std::string_view(*text));
      if (change(t)) SetLyric(cursor, c, t.GetLineCount() == 0 ? std::string() : t.Text());
    }
  };
  const auto insertVerse = [&](CFormattedText& t) { return t.InsertLine(line, false, t.DefaultCode()) != 0; };
  switch (code) {
    case kTextKeyBackspace:
      if (shift) {
        // Shift with Backspace removes the current verse from all chords of the list, the edited
        // one included, which is why its text is stored first.
        commit(kEndKeep, false, false);
        changeStored(chords, [&](CFormattedText& t) { return t.DeleteLine(line) != 0; });
        edit.StopEditing();
        StartLyricEdit(cursor, chord, kColumnAtEnd);
        return 1;
      }
      if (!atStart) return 0;
      commit(kTextKeyBackspace, true, true);
      // Only the text in the edit changes here; it reaches the store with the next commit or with
      // EndTextEdit.
      if (moveTo(previous(chord), kColumnAtEnd)) edit.SetLineEnd(kEndPlain, false, false);
      return 1;
    case kTextKeyTab:
      commit(kEndKeep, true, false);
      moveTo(shift ? previous(chord) : next(chord), CScoreTextEdit::kFirstColumn);
      return 1;
    case kTextKeyReturn:
      if (shift) {
        // At the verse limit the key is used up before anything is committed or inserted.
        if (CountLyricLines(cursor) >= kMaxTextLines) return 1;
        commit(kEndKeep, false, false);
        changeStored(chords, insertVerse);
        edit.StopEditing();
        StartLyricEdit(cursor, chord, CScoreTextEdit::kFirstColumn);
        return 1;
      }
      commit(kEndKeep, true, false);
      if (ctrl) {
        // With Ctrl only this chord gets the new line, while Shift above gives one to each chord
        // that has a lyric.
        changeStored({chord}, insertVerse);
        edit.StopEditing();
        edit.currentLine = std::min(line + 1, kMaxTextLines - 1);
        StartLyricEdit(cursor, chord, CScoreTextEdit::kFirstColumn);
        return 1;
      }
      // Return goes on to the next verse at the first chord of the list, held at the last
      // permitted line index. The edit is stopped because that first chord may be the one being
      // edited.
      edit.currentLine = std::min(line + 1, kMaxTextLines - 1);
      edit.StopEditing();
      moveTo(chords.empty() ? -1 : chords.front(), CScoreTextEdit::kFirstColumn);
      return 1;
    case kTextKeyEscape:
      return EndTextEdit(cursor);
    case kTextKeyLeft:
      if (shift || !atStart) return 0;
      commit(static_cast<int>(code), true, true);
      moveTo(previous(chord), kColumnAtEnd);
      return 1;
    case kTextKeyRight:
      if (shift || !atEnd) return 0;
      commit(kEndKeep, true, false);
      moveTo(next(chord), CScoreTextEdit::kFirstColumn);
      return 1;
    case kTextKeyUp:
    case kTextKeyDown:
      if (shift) return 0;
      commit(kEndKeep, true, false);
      if (code == kTextKeyUp) edit.currentLine = std::max(line - 1, 0);
      else if (line < CountLyricLines(cursor) - 1) edit.currentLine = line + 1;
      edit.StopEditing();
      StartLyricEdit(cursor, chord, kColumnAtEnd);
      return 1;
    case kTextKeyDelete:
      if (ctrl) {
        commit(kEndKeep, true, false);
        changeStored({chord}, [&](CFormattedText& t) { return t.DeleteLine(line) != 0; });
        edit.StopEditing();
        StartLyricEdit(cursor, chord, CScoreTextEdit::kFirstColumn);
        return 1;
      }
      if (!atEnd) return 0;
      // Delete at the end of a syllable takes the same steps as a space.
      edit.SetLineEnd(kEndPlain, false, false);
      commit(kEndKeep, true, false);
      if (moveTo(next(chord), CScoreTextEdit::kFirstColumn)) commit(kEndPlain, false, true);
      return 1;
    default:
      return 0;
  }
}

// Returns 1 whenever an edit was open, even if its text had to be dropped; m_textEditKept tells
// whether the edit was kept.
int CScoreEditor::EndTextEdit(int cursor) {
  CScoreTextEdit& edit = m_textEdit;
  if (!edit.IsActive()) return 0;
  // The edit belongs to its own staff, wherever the cursor went since.
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool moved = GetPackedPosition(cursor) != edit.position;
  const bool restore = moved && StoSaveCursorPosition(store, cursor, saved) != 0;
  // Read before StopEditing, since the offset is still needed to store the text.
  const int offset = edit.recordOffset;
  if (!OpenTextEditStaff(cursor)) {
    // The record at that offset elsewhere is another staff's: the edit is
    // dropped and nothing is written there.
    edit.StopEditing();
    edit.newRecord = false;
    EndEdit(false);
    m_textEditKept = false;
  } else if (edit.lyricMode) {
    // A copy, so trimming leaves the edit alone and the text outlives StopEditing.
    CFormattedText text = edit.Text();
    text.TrimEmptyLines();
    edit.StopEditing();
    SetLyric(cursor, offset, text.GetLineCount() == 0 ? std::string() : text.Text());
    LayoutLyrics(cursor);
    EndEdit(true);
    m_textEditKept = true;
    if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(store, cursor, offset);
  } else {
    // Has to run before the handle below reads the text, because the stored string decides whether
    // the object is empty.
    MeasureTextObject(cursor, offset);  // stores the edited string
    const bool created = edit.newRecord;
    edit.StopEditing();
    edit.newRecord = false;
    CTextHandle handle(this, cursor, offset);
    const char* stored = handle.GetText();
    CFormattedText text;
    if (stored) text.SetText(std::string_view(stored));
    // A blank first line alone does not make the object empty: with a second line it is kept.
    if (text.GetLineText(0).empty() && text.RawLineCount() <= 1) {
      handle.SetText(nullptr);
      handle.Remove();
      // A text made and emptied in one edit changed nothing; an older text
      // removed this way is kept as a step the user can undo.
      EndEdit(!created);
      m_textEditKept = !created;
    } else {
      EndEdit(true);
      m_textEditKept = true;
    }
  }
  // Comes last because the storing and layout above work through this cursor while it stands on
  // the edit's staff.
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
  return 1;
}

// Judges each attempt by comparing positions afterwards. On success the cursor is left on the
// edit's staff, so the caller has to restore it.
bool CScoreEditor::OpenTextEditStaff(int cursor) {
  const std::uint32_t position = m_textEdit.position;
  if (GetPackedPosition(cursor) != position) SeekPackedPosition(cursor, position);
  // Another section than the shown one is opened directly.
  if (GetPackedPosition(cursor) != position) OpenPackedPosition(cursor, position);
  return GetPackedPosition(cursor) == position;
}

int CScoreEditor::FinishTextEdit() {
  if (!EndTextEdit(0)) return 0;
  // An insert mode saved earlier is put back once, then forgotten so that a later call does not
  // switch modes again.
  if (m_savedEditMode & edit_mode::kInsert) {
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
    m_savedEditMode = 0;
    NotaPalettes().RefreshCursor(false);
  }
  return 1;
}

int CScoreEditor::InsertLyric(int /*paletteId*/, const Rect& rect, const ScaleFactor* mapping) {
  // Must come before lyricMode is set: EndTextEdit uses that flag to choose how the edit still
  // open is stored.
  EndTextEdit(0);
  CScoreTextEdit& edit = m_textEdit;
  edit.lyricMode = true;
  edit.alignLeft = Settings().alignLyricsLeft;
  const Point click{rect.left, rect.top};

  // The syllable under the click, laid out as the drawing places it.
  int found = -1, line = 0;
  Rect foundBox{};
  StaffMetrics m;
  gdi::MemoryDC dc(1, 1);
  if (LoadStaffMetrics(0, mapping, m)) {
    CTextStyleTable& styles = GetTextStyles();
    const int lyricLines = CountLyricLines(0);
    const Point device{mapping ? mapping->Scale(click.x) : click.x, mapping ? mapping->Scale(click.y) : click.y};
    bool first = true;
    for (int chord : LyricChords(0)) {
      CVrteHandle handle(this, 0, chord);
      const char* stored = handle.GetText();
      if (!stored) {
        first = false;
        continue;
      }
      const int style = handle.GetTextStyle() > 0 ? handle.GetTextStyle() : kLyricTextStyle;
      if (style >= styles.GetSize()) continue;
      gdi::LogFont font;
      dc.SelectFont(ScaleLogFont(font, StyleFont(styles[style]), 0, dc, mapping));
      CFormattedText text;
      text.SetText(std::string_view(stored));
      const Rect box = GetRecordDeviceRect(0, chord, m);
      const int h = std::max(1, dc.GetTextExtent(" ").cy);
      int y = LyricTop(0, m, h * lyricLines);
      for (int i = 0, n = std::min(text.RawLineCount(), kMaxTextLines); i < n && found < 0; ++i, y += h) {
        // The added space gives an empty verse some width, so it can still be clicked.
        const gdi::Size size = NotaStoredTextExtent(dc, text.GetLineText(i) + " ");
        int left = (box.left + box.right - size.cx) / 2;
        // For a chord box from 100 to 120 and text 40 wide, centring gives (220 - 40) / 2 = 90,
        // while left alignment gives 100 - 5 = 95.
        if (first || (text.GetLineCode(i) & kLeftAligned)) left = box.left - kLeftAlignedLyricInset;
        if (device.x >= left && device.x <= left + size.cx && device.y >= y && device.y <= y + size.cy)
          found = chord, line = i, foundBox = {left, y, left + size.cx, y + size.cy};
      }
      first = false;
      if (found >= 0) break;
    }
  }
  if (found < 0) {
    CVrteHandle handle(this, 0, -1);
    const Point16 p = handle.ToStaffPoint(click.x, click.y);
    found = handle.FindAt(p.x, p.y);
    line = 0;
    // Under the staff, where the verses go, the chord above the click.
    for (int chord : LyricChords(0)) {
      if (found >= 0) break;
      const std::uint8_t* r = StaffRecordView(GetStore(), 0).At(chord, kVoiceRecordSize);
      const Rect16 b = r ? Rect16::FromRecord({r, kVoiceRecordSize}) : Rect16{};
      if (r && p.x >= b.left && p.x <= b.right) found = chord;
    }
  }

  switch (NotaPalettes().Mode() & edit_mode::kModeMask) {
    case edit_mode::kInsert:
    case edit_mode::kChange:
      if (found >= 0) {
        // The matching EndEdit is in EndTextEdit, so the whole typing session forms one edit.
        BeginEdit(kEditStaff);
        edit.currentLine = line;
        StartLyricEdit(0, found, kColumnAtEnd);
        // The box is filled only when a syllable was hit; otherwise the caret stays at the end of
        // the text.
        if (foundBox.right > foundBox.left) {
          const auto page = [&](int v) { return mapping ? mapping->Unscale(v) : v; };
          edit.rect = {page(foundBox.left), page(foundBox.top), page(foundBox.right), page(foundBox.bottom)};
          edit.lineOrigin = {};
          edit.MoveCaretTo(click.x, click.y, true, false);
          edit.PlaceCaretAtPoint([&](std::string_view t) { return NotaStoredTextExtent(dc, t); },
                                 mapping ? mapping->Multiplier() : 1, mapping ? mapping->Divisor() : 1);
        }
        RedrawEditedText(0, found);
      }
      return kLyricToolActed;
    case edit_mode::kDeleteGroup:
      if (found >= 0 && GetLyric(0, found)) {
        BeginEdit(kEditStaff);
        // Removes all verses of the chord, whichever one was clicked.
        SetLyric(0, found, std::string());
        LayoutLyrics(0);
        EndEdit(true);
        if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(GetStore(), 0, found);
      }
      return kLyricToolActed;
    default:
      return kToolNothing;
  }
}

// Does not draw: it works out edit.repaint, the area to be painted again. If the style or the
// staff is unavailable, the old area stays.
int CScoreEditor::RedrawEditedText(int cursor, int chord) {
  if (chord == -1) return -1;
  CScoreTextEdit& edit = m_textEdit;
  if (!edit.IsActive() || edit.recordOffset != chord) return chord;
  gdi::MemoryDC dc(1, 1);
  CVrteHandle handle(this, cursor, chord);
  const int style = handle.GetTextStyle() > 0 ? handle.GetTextStyle() : kLyricTextStyle;
  CTextStyleTable& styles = GetTextStyles();
  if (style >= styles.GetSize()) return chord;
  gdi::LogFont font;
  dc.SelectFont(ScaleLogFont(font, StyleFont(styles[style]), cursor, dc, nullptr));
  const int h = std::max(1, dc.GetTextExtent(" ").cy);
  const int block = (CountLyricLines(cursor) + 1) * h;
  Rect staff{};
  if (!GetStaffRect(cursor, &staff)) return chord;
  Rect band{};
  const int shift = NeighbourStaffShift(cursor, true);
  if (shift > 0) {
    const Rect next{staff.left, staff.top + shift, staff.right, staff.bottom + shift};
    const int gap = next.top - staff.bottom;
    band = {std::min(staff.left, next.left), staff.bottom, std::max(staff.right, next.right), next.top};
    // With a gap from 100 to 160 and a block of 40, the band moves up 10 to 90..150. With a block
    // of 80 it moves down 9 to 109..169, and the line below then stretches it to 189.
    const int up = (gap - block + 1) / 2;
    band.top -= up, band.bottom -= up;
    // A gap narrower than the verses: the band still covers them all.
    band.bottom = std::max(band.bottom, band.top + block);
  } else {
    const int height = staff.bottom - staff.top;
    // For a staff from 100 to 140 and a block of 30 the band runs from 140 to 210.
    band = {staff.left, staff.top + height, staff.right, staff.bottom + height + block};
  }
  // Verses dragged away from the staff stand where their position puts them.
  StaffMetrics m;
  if (LoadStaffMetrics(cursor, nullptr, m)) {
    const int top = LyricTop(cursor, m, block - h);
    band = NotaJoinRects(band, {staff.left, top, staff.right, top + block});
  }
  constexpr int kMargin = 10;
  edit.repaint = {band.left - kMargin, band.top - kMargin, band.right + kMargin, band.bottom + kMargin};
  return chord;
}

}  // namespace qv::notation
