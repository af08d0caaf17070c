// Lyric typing: the keys of a lyric typist become moves between chords and
// verses and the end codes of the syllables; other characters go to the
// in-place text editor.

#include <algorithm>
#include <string>
#include <vector>

#include "notation/formatted_text.h"
#include "notation/palette_ids.h"
#include "notation/score_editor.h"

namespace qv::notation {

namespace {

// Turns typing keys into lyric edits that span neighbouring chords. One text editor holds the
// chord being typed on, so before moving, a key handler commits that text to the store, starts the
// editor on the other chord and may commit again there to set the matching line end. Where stored
// verses are inserted or deleted, the order is commit, change the store, stop the editor, start it
// again; otherwise the old text in the editor would win over the store. A result of 0 leaves the
// key to the in-place editor, 1 means it was used up.
constexpr int kEndKeep = 0;  // a line end that only tidies
constexpr int kColumnAtEnd = -1;

// For chords 10, 20, 30 the neighbour of 20 with step 1 is 30; that of 30 is -1, as it is for a
// chord not in the list.
int Neighbour(const std::vector<int>& chords, int chord, int step) {
  const auto it = std::find(chords.begin(), chords.end(), chord);
  if (it == chords.end()) return -1;
  const auto index = (it - chords.begin()) + step;
  return index >= 0 && index < static_cast<long>(chords.size()) ? chords[static_cast<std::size_t>(index)] : -1;
}

}  // namespace

// Opens the verse held in currentLine, so callers that change verse set that field first.
void CScoreEditor::StartLyricEdit(int cursor, int chord, int column) {
  CScoreTextEdit& edit = m_textEdit;
  // The chord under edit keeps what was typed but not yet stored.
  std::string text;
  if (edit.IsActive() && edit.lyricMode && edit.recordOffset == chord) text = edit.Text().Text();
  else text = GetLyric(cursor, chord).value_or(std::string());
  const auto given = text.empty() ? std::nullopt : std::optional<std::string_view>(text);
  edit.StartEditing(chord, GetPackedPosition(cursor), given, true, edit.currentLine, column);
}

int CScoreEditor::HandleTextKey(int cursor, unsigned code, bool isChar, bool shift, bool ctrl) {
  CScoreTextEdit& edit = m_textEdit;
  if (!edit.IsActive() || !edit.lyricMode) return 0;
  // Remembered now because recordOffset changes with each move, while the handlers below still
  // need the chord the key was typed on.
  const int chord = edit.recordOffset;
  const std::vector<int> chords = LyricChords(cursor);
  // Stores to the chord the editor is on at that moment, so the same call after a move writes to
  // the new chord.
  const auto commit = [&](int kind, bool tidy, bool soft) {
    const CFormattedText* text = edit.SetLineEnd(kind, tidy, soft);
    // A blank syllable is stored as none.
    SetLyric(cursor, edit.recordOffset, text && text->GetLineCount() > 0 ? text->Text() : std::string());
  };
  // Moves to `to`, or stays on the chord the key was typed on.
  const auto moveTo = [&](int to, int column) {
    StartLyricEdit(cursor, to >= 0 ? to : chord, to >= 0 ? column : kColumnAtEnd);
    return to >= 0;
  };
  const auto next = [&](int from) { return Neighbour(chords, from, 1); };
  const auto previous = [&](int from) { return Neighbour(chords, from, -1); };
  // Concerns the current verse alone, not the chord's other verses.
  const bool hasChars = !edit.Text().GetLineText(edit.currentLine).empty();

  if (isChar) {
    if (!(Settings().editMode & (edit_mode::kInsert | edit_mode::kChange))) return 0;
    // A space ends the word: the syllable is made plain, and so is the next one, if there is a
    // next chord.
    if (code == ' ') {
      edit.SetLineEnd(kEndPlain, false, false);
      commit(kEndKeep, true, false);
      if (moveTo(next(chord), CScoreTextEdit::kFirstColumn)) commit(kEndPlain, false, true);
    } else if (code == '-' && hasChars) {
      commit(kEndHyphen, false, false);
      if (moveTo(next(chord), CScoreTextEdit::kFirstColumn)) commit(kEndHyphen, false, true);
    } else if (code == '-') {
      if (const int before = previous(chord); before >= 0) {
        commit(kEndKeep, false, false);
        StartLyricEdit(cursor, before, kColumnAtEnd);
        commit(kEndExtenderContinued, false, true);
        StartLyricEdit(cursor, chord, kColumnAtEnd);
      }
      commit(kEndExtenderContinued, true, false);
      moveTo(next(chord), CScoreTextEdit::kFirstColumn);
    } else if (code == '_' && hasChars && next(chord) < 0) {
      commit(kEndExtenderEnd, false, true);
      StartLyricEdit(cursor, chord, kColumnAtEnd);
    } else if (code == '_') {
      // With chords 10, 20, 30 and text on 10, the target is 20: 10 and 20 both get the extender
      // start and typing goes on at 30. On an empty syllable the target is the chord itself and
      // the one before it is marked. The branch above ensures that a target exists.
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
  const int line = edit.currentLine;
  const bool atEnd = edit.Column() >= edit.GetLineLength();
  const bool atStart = edit.Column() <= CScoreTextEdit::kFirstColumn;
  // Applies `change` to the stored syllables of the chords, storing the changed ones.
  const auto changeStored = [&](const std::vector<int>& which, const auto& change) {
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
      // Shift deletes the current verse from the chords of the whole staff. The commit comes first
      // so that freshly typed text takes part in the change.
      if (shift) {
        commit(kEndKeep, false, false);
        changeStored(chords, [&](CFormattedText& t) { return t.DeleteLine(line) != 0; });
        edit.StopEditing();
        StartLyricEdit(cursor, chord, kColumnAtEnd);
        return 1;
      }
      if (!atStart) return 0;
      commit(kTextKeyBackspace, true, true);
      // The previous syllable's connector is removed in the editor only; the next commit stores
      // it.
      if (moveTo(previous(chord), kColumnAtEnd)) edit.SetLineEnd(kEndPlain, false, false);
      return 1;
    case kTextKeyTab:
      commit(kEndKeep, true, false);
      moveTo(shift ? previous(chord) : next(chord), CScoreTextEdit::kFirstColumn);
      return 1;
    case kTextKeyReturn:
      if (shift) {
        // At the verse limit the key is used up without effect.
        if (CountLyricLines(cursor) >= kMaxTextLines) return 1;
        commit(kEndKeep, false, false);
        changeStored(chords, insertVerse);
        edit.StopEditing();
        StartLyricEdit(cursor, chord, CScoreTextEdit::kFirstColumn);
        return 1;
      }
      commit(kEndKeep, true, false);
      // Ctrl inserts a line under this chord alone. The verse number then goes up by one, so
      // editing follows the syllable that was pushed down.
      if (ctrl) {
        changeStored({chord}, insertVerse);
        edit.StopEditing();
        edit.currentLine = std::min(line + 1, kMaxTextLines - 1);
        StartLyricEdit(cursor, chord, CScoreTextEdit::kFirstColumn);
        return 1;
      }
      // Plain Return goes to the next verse at the staff's first chord, stopping at the last verse
      // allowed.
      edit.currentLine = std::min(line + 1, kMaxTextLines - 1);
      edit.StopEditing();
      moveTo(chords.empty() ? -1 : chords.front(), CScoreTextEdit::kFirstColumn);
      return 1;
    case kTextKeyEscape:
      // Escape keeps the text: ending the edit stores it.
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
      // Ctrl removes the current verse from this chord alone, while Shift+Backspace does so for
      // the staff.
      if (ctrl) {
        commit(kEndKeep, true, false);
        changeStored({chord}, [&](CFormattedText& t) { return t.DeleteLine(line) != 0; });
        edit.StopEditing();
        StartLyricEdit(cursor, chord, CScoreTextEdit::kFirstColumn);
        return 1;
      }
      if (!atEnd) return 0;
      // Delete at the end of a syllable separates it from the next one, leaving both ends plain as
      // a space does.
      edit.SetLineEnd(kEndPlain, false, false);
      commit(kEndKeep, true, false);
      if (moveTo(next(chord), CScoreTextEdit::kFirstColumn)) commit(kEndPlain, false, true);
      return 1;
    default:
      return 0;
  }
}

int CScoreEditor::EndTextEdit(int cursor) {
  CScoreTextEdit& edit = m_textEdit;
  if (!edit.IsActive()) return 0;
  if (edit.lyricMode) {
    // Text and chord are copied out before the editor stops, and the store is updated before the
    // lyrics are laid out. Outside lyric mode the edit just ends, with nothing stored here.
    CFormattedText text = edit.Text();
    text.TrimEmptyLines();
    const int chord = edit.recordOffset;
    edit.StopEditing();
    SetLyric(cursor, chord, text.GetLineCount() == 0 ? std::string() : text.Text());
    LayoutLyrics(cursor);
    return 1;
  }
  edit.StopEditing();
  return 1;
}

}  // namespace qv::notation
