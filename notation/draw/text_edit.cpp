/*
 * Edits one text or lyric syllable in memory: keys, typed characters, pastes and clicks change
 * m_text and the caret, and the drawer measures and shows the result. The caret is kept twice, as
 * m_column within the line and m_caret within the whole text, and both must move together. Changes
 * that can be undone run between BeginUndoStep, which takes a snapshot, and PushUndo, which stores
 * it. A click is only noted by MoveCaretTo and takes effect at the next PlaceCaretAtPoint, when an
 * extent function is at hand.
 */
#include "notation/draw/text_edit.h"

#include <algorithm>
#include <vector>

#include <QString>

#include "platform/core/clipboard.h"
#include "platform/core/text_codec.h"

namespace qv::notation {

namespace {

constexpr int kBackspaceKind = kTextKeyBackspace;
constexpr unsigned char kFirstPrintable = 32;

// Rounds halves away from zero: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3. The product is formed
// in 64 bits so that it can't overflow, and a zero divisor leaves v unscaled.
int ScaleRound(int v, int mul, int div) {
  if (div == 0) return v;
  const long long n = static_cast<long long>(v) * mul;
  return static_cast<int>(n >= 0 ? (n + div / 2) / div : (n - div / 2) / div);
}

}  // namespace

gdi::Size NotaStoredTextExtent(gdi::DeviceContext& dc, std::string_view stored) {
  return dc.GetTextExtent(Cp1252ToUtf8(stored));
}

void NotaDrawStoredText(gdi::DeviceContext& dc, int x, int y, std::string_view stored) {
  dc.TextOut(x, y, Cp1252ToUtf8(stored));
}

std::optional<unsigned char> NotaStoredChar(char32_t c) {
  if (c < kFirstPrintable) return std::nullopt;
  const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
  // The substitute '\0' lies below the printable range, so a character without a stored byte is
  // refused by the test that follows.
  const std::string stored =
      Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), '\0');
  if (stored.size() != 1 || static_cast<unsigned char>(stored[0]) < kFirstPrintable) return std::nullopt;
  return static_cast<unsigned char>(stored[0]);
}

// lyricMode is set first because the line and caret helpers branch on it. alignLeft is read
// through SettingBit, so it must be set before this call.
void CScoreTextEdit::StartEditing(std::int32_t record, std::uint32_t staffPosition,
                                  std::optional<std::string_view> text, bool lyric, int line, int column, bool shift) {
  lyricMode = lyric;
  m_text.SetDefaultCode(static_cast<std::uint8_t>(kEndPlain | SettingBit()));
  // A text object shorter than its marker pair has no line to place a caret in.
  if (text && text->size() < static_cast<std::size_t>(kLineHeaderSize) && !lyric) text.reset();
  m_text.SetText(text);
  m_undo.clear();
  m_redo.clear();
  m_pending = {};
  m_click.reset();
  currentLine = lyric ? std::clamp(line, 0, kMaxTextLines - 1) : 0;
  m_column = column;
  // A column of -1 is out of range, which ClampCaret turns into the line's end.
  ClampCaret();
  m_pendingExtender = 0;
  if (lyricMode) {
    const int start = GetLineStart();
    const std::uint8_t code = m_text.GetCodeAt(start);
    const int kind = EndKind(code);
    // The extender kind moves from the line's code to m_pendingExtender, from where SetLineEnd can
    // write it back if nothing was typed.
    if (kind == kEndExtenderStart || kind == kEndExtenderContinued) {
      m_pendingExtender = static_cast<std::uint8_t>(kind);
      m_text.SetCodeAt(start, static_cast<std::uint8_t>(kEndPlain | SettingBit()));
    } else {
      m_text.SetCodeAt(start, static_cast<std::uint8_t>(kind | SettingBit()));
    }
  }
  if (!shift) {
    m_anchor = -1;
  } else if (m_anchor >= 0) {
    // An extended selection may keep an anchor from an earlier line or text, so it is brought
    // inside the current line, after the marker pair.
    m_anchor = std::clamp(m_anchor, GetLineStart() + kFirstColumn, GetLineStart() + GetLineLength());
  }
  recordOffset = record;
  position = staffPosition;
}

int CScoreTextEdit::GetLineStart(int line) const {
  if (!lyricMode) return line > 0 ? static_cast<int>(m_text.Text().size()) : 0;
  return m_text.GetLineOffset(line < 0 ? currentLine : line);
}

int CScoreTextEdit::GetLineLength(int line) const {
  if (!lyricMode) return static_cast<int>(m_text.Text().size());
  return m_text.GetLineLength(line < 0 ? currentLine : line);
}

// Derives m_caret from m_column, so callers need to set only the column. A column out of range
// goes to the line's end, not to the nearer bound: with length 7, both 0 and 9 become 7.
void CScoreTextEdit::ClampCaret() {
  if (lyricMode) {
    currentLine = std::clamp(currentLine, 0, kMaxTextLines - 1);
    if (currentLine >= m_text.RawLineCount()) m_text.SetLine(currentLine, std::string_view{});
  } else {
    currentLine = 0;
    if (m_text.Text().size() < static_cast<std::size_t>(kLineHeaderSize)) m_text.SetText(std::nullopt);
  }
  // The caret never stands inside the marker pair, where typing would
  // overwrite the line's code.
  const int length = GetLineLength();
  if (m_column < kFirstColumn || m_column > length) m_column = length;
  m_caret = GetLineStart() + m_column;
}

std::pair<int, int> CScoreTextEdit::SelectionRange() const {
  if (m_anchor < 0) return {m_caret, m_caret};
  const int size = static_cast<int>(m_text.Text().size());
  const int a = std::clamp(m_anchor, 0, size), c = std::clamp(m_caret, 0, size);
  return {std::min(a, c), std::max(a, c)};
}

std::string CScoreTextEdit::GetSelectedText() const {
  const auto [low, high] = SelectionRange();
  return m_text.Text().substr(static_cast<std::size_t>(low), static_cast<std::size_t>(high - low));
}

// Records no undo step, so callers have to do that around it. With anchor 4 and caret 9, five
// bytes go, the column drops by 5 and the caret lands on 4; a caret already at the low end stays.
void CScoreTextEdit::DeleteSelectionInPlace() {
  const auto [low, high] = SelectionRange();
  m_anchor = -1;
  if (high <= low) return;
  m_text.Erase(low, high - low);
  if (m_caret > low) {
    // The column needs the old caret, so it is adjusted before m_caret is overwritten.
    m_column -= m_caret - low;
    m_caret = low;
  }
}

void CScoreTextEdit::BeginUndoStep() {
  m_pending.columnBefore = m_column;
  m_pending.anchorBefore = m_anchor;
  m_pending.textBefore = m_text.Text();
}

// With compare set, an unchanged text makes no step and keeps the redo history, so plain caret
// moves don't disturb it. A stored change clears redo, and a full history drops its oldest step.
void CScoreTextEdit::PushUndo(bool compare) {
  if (compare && m_text.Text() == m_pending.textBefore) return;
  m_redo.clear();
  if (m_undo.size() >= static_cast<std::size_t>(kHistorySteps)) m_undo.pop_front();
  m_pending.columnAfter = m_column;
  m_undo.push_back(m_pending);
}

void CScoreTextEdit::Undo() {
  if (m_undo.empty()) return;
  m_pending = std::move(m_undo.back());
  m_undo.pop_back();
  // The current state goes to redo in the same form, so there textBefore holds the text to bring
  // back and columnAfter its caret column.
  m_redo.push_back({m_column, m_anchor, m_column, m_text.Text()});
  m_text.SetText(m_pending.textBefore);
  m_anchor = m_pending.anchorBefore;
  m_column = m_pending.columnBefore;
  ClampCaret();
}

void CScoreTextEdit::Redo() {
  if (m_redo.empty()) return;
  TextEditStep step = std::move(m_redo.back());
  m_redo.pop_back();
  m_undo.push_back({m_column, m_anchor, m_column, m_text.Text()});
  m_text.SetText(step.textBefore);
  m_column = step.columnAfter;
  m_anchor = -1;
  ClampCaret();
}

// The removal of a selection and the insertion form one undo step.
int CScoreTextEdit::InsertChar(unsigned char c) {
  if (c < kFirstPrintable) return 0;
  BeginUndoStep();
  m_pendingExtender = 0;
  DeleteSelectionInPlace();
  m_text.Insert(m_caret, std::string(1, static_cast<char>(c)));
  ++m_caret;
  ++m_column;
  PushUndo(false);
  return 1;
}

int CScoreTextEdit::OnKeyDown(unsigned key, bool shift, bool ctrl) {
  // Shift pins the anchor at the caret before the key moves it.
  if (shift && m_anchor < 0) m_anchor = m_caret;
  BeginUndoStep();
  const int lineStart = GetLineStart();
  const int lineEnd = lineStart + GetLineLength();
  bool history = false;
  switch (key) {
    case kTextKeyLeft:
      if (m_column > kFirstColumn) --m_column, --m_caret;
      break;
    case kTextKeyRight:
      if (m_column < GetLineLength()) ++m_column, ++m_caret;
      break;
    case kTextKeyHome:
      m_column = kFirstColumn;
      m_caret = lineStart + kFirstColumn;
      break;
    case kTextKeyEnd:
      m_column = GetLineLength();
      m_caret = lineEnd;
      break;
    case kTextKeyBackspace:
      if (SelectionRange().first < SelectionRange().second) {
        DeleteSelectionInPlace();
      } else if (m_column > kFirstColumn) {
        // Stopping at kFirstColumn keeps the marker pair from being erased.
        m_text.Erase(m_caret - 1, 1);
        --m_caret, --m_column;
      }
      m_anchor = -1;
      break;
    case kTextKeyDelete:
      if (SelectionRange().first < SelectionRange().second) DeleteSelectionInPlace();
      else if (m_caret < lineEnd) m_text.Erase(m_caret, 1);
      m_anchor = -1;
      break;
    case kTextKeyZ:
    case kTextKeyY:
      // Without Ctrl these are ordinary letters, so 0 reports the key as not handled.
      if (!ctrl) {
        PushUndo(true);
        return 0;
      }
      if (key == kTextKeyZ && !shift) Undo();
      else Redo();
      history = true;
      break;
    default:
      PushUndo(true);
      return 0;
  }
  m_pendingExtender = 0;
  // Undo and Redo have already updated both histories. Another push after a redo would see a
  // changed text, add a second step and clear the remaining redo steps.
  if (!history) {
    if (!shift) m_anchor = -1;
    PushUndo(true);
  }
  return 1;
}

// Works out the line's new code in one of two ways: newCode takes the alignment bit from the
// setting, while endKind keeps the line's own bit. The kind asked for, soft and a pending extender
// decide which applies.
const CFormattedText* CScoreTextEdit::SetLineEnd(int kind, bool tidy, bool soft) {
  const int start = GetLineStart();
  const std::uint8_t code = m_text.GetCodeAt(start);
  const std::uint8_t ownBit = code & kLeftAligned;
  int endKind = EndKind(code);
  std::optional<std::uint8_t> newCode;  // set when the setting's bit applies
  bool clearChars = false, clearPending = true;
  // A pending extender cancels the soft treatment for the extender kinds, so the one asked for is
  // then really set.
  const bool softRow = soft && m_pendingExtender == 0;
  const auto hyphenOrPlain = [&] {
    if (endKind != kEndHyphen) endKind = kEndPlain;
  };
  const auto extender = [&](std::uint8_t k) {
    newCode = static_cast<std::uint8_t>(k | SettingBit());
    clearChars = true;
  };
  if (kind == kBackspaceKind && soft) {
    hyphenOrPlain();
    clearPending = false;
  } else if (kind == kEndPlain) {
    if (soft) hyphenOrPlain();
    else if (endKind == kEndHyphen) endKind = kEndPlain;
  } else if (kind == kEndHyphen) {
    if (soft) hyphenOrPlain();
    else endKind = kEndHyphen;
  } else if (kind == kEndExtenderStart || kind == kEndExtenderContinued) {
    if (softRow) {
      if (endKind == kEndHyphen) endKind = kEndPlain;
    } else {
      // Setting an extender also empties the line of its characters, leaving just the marker pair.
      extender(static_cast<std::uint8_t>(kind));
    }
  } else if (kind == kEndExtenderEnd) {
    if (softRow) endKind = kEndExtenderEnd;
    else extender(kEndExtenderEnd);
  } else {
    // Other kinds give a line opened on an extender its kind back, as long as no edit cleared it.
    // Without one, a line with no characters loses its hyphen.
    clearPending = false;
    if (m_pendingExtender != 0) newCode = static_cast<std::uint8_t>(m_pendingExtender | SettingBit());
    else if (GetLineLength() == kLineHeaderSize && (endKind == kEndPlain || endKind == kEndHyphen)) endKind = kEndPlain;
  }
  m_text.SetCodeAt(start, newCode.value_or(static_cast<std::uint8_t>(endKind | ownBit)));
  if (clearChars) {
    m_text.Erase(start + kLineHeaderSize, GetLineLength() - kLineHeaderSize);
    m_column = kFirstColumn;
    m_caret = start + kFirstColumn;
    m_anchor = -1;
  }
  if (clearPending) m_pendingExtender = 0;
  if (tidy) {
    m_text.TrimEmptyLines();
    if (m_text.RawLineCount() == 1 && m_text.GetLineLength(0) == kLineHeaderSize &&
        EndKind(m_text.GetLineCode(0)) == kEndPlain) {
      m_text.SetText(std::string_view{});
      return nullptr;
    }
  }
  return &m_text;
}

// m_caret still has its old value here, which is what lets a drag or a shifted click anchor the
// selection where the caret stood.
void CScoreTextEdit::MoveCaretTo(int x, int y, bool press, bool shift) {
  m_click = gdi::Point{x, y};
  if (shift) {
    // Shift extends from where the caret stood.
    if (m_anchor < 0) m_anchor = m_caret;
  } else if (press) {
    m_anchor = -1;
  } else if (m_anchor < 0) {
    m_anchor = m_caret;
  }
}

bool CScoreTextEdit::PlaceCaretAtPoint(const TextExtentFn& extent, int scaleMul, int scaleDiv) {
  if (!m_click) return false;
  const gdi::Point p = *m_click;
  // Each click is used once, so later redraws don't move the caret again.
  m_click.reset();
  const int oldColumn = m_column;
  const int length = GetLineLength();
  int column = kFirstColumn;
  // Points left of, above or below the box go to the first column; points at or past its right
  // edge go to the line's end.
  if (p.x > rect.left && p.y >= rect.top && p.y <= rect.bottom) {
    if (p.x >= rect.right) {
      column = length;
    } else {
      const int distance = ScaleRound(p.x - rect.left, scaleMul, scaleDiv);
      // The view runs on past the current line when more lines follow; the loop's bound of length
      // keeps the measuring inside the line.
      const std::string_view line = std::string_view(m_text.Text()).substr(static_cast<std::size_t>(GetLineStart()));
      column = length;
      int before = 0;
      for (int c = kFirstColumn + 1; c <= length; ++c) {
        const int width = extent(line.substr(kLineHeaderSize, static_cast<std::size_t>(c - kLineHeaderSize))).cx;
        if (width > distance) {
          // Picks the nearer edge of the character that was hit, the left one on a tie. With edges
          // at 10 and 20, a distance of 15 gives c - 1 and 16 gives c.
          column = distance - before <= width - distance ? c - 1 : c;
          break;
        }
        before = width;
      }
    }
  }
  m_column = column;
  m_caret = GetLineStart() + column;
  return column != oldColumn;
}

void CScoreTextEdit::MeasureCaret(const TextExtentFn& extent) {
  const std::string_view line = std::string_view(m_text.Text()).substr(static_cast<std::size_t>(GetLineStart()));
  const int chars = std::max(0, m_column - kLineHeaderSize);
  const gdi::Size size =
      extent(line.substr(std::min<std::size_t>(kLineHeaderSize, line.size()), static_cast<std::size_t>(chars)));
  m_caretX = size.cx;
  // With no characters before the caret the extent may have no usable height, so a space supplies
  // it.
  m_lineHeight = size.cy >= 2 ? size.cy : extent(" ").cy;
}

gdi::Rect CScoreTextEdit::CaretRect(gdi::Point line) const {
  const int x = line.x + m_caretX;
  return {x, line.y, x + 1, line.y + m_lineHeight};
}

// Leaves undo to the caller. With deleteFirst false, a selection stays in the text and the
// characters go in at the caret.
void CScoreTextEdit::ReplaceSelection(std::string_view chars, bool deleteFirst) {
  if (deleteFirst) DeleteSelectionInPlace();
  m_text.Insert(m_caret, chars);
  m_caret += static_cast<int>(chars.size());
  m_column += static_cast<int>(chars.size());
}

void CScoreTextEdit::DeleteSelection() {
  BeginUndoStep();
  DeleteSelectionInPlace();
  PushUndo(true);
}

bool CScoreTextEdit::CopyToClipboard(Clipboard& clipboard) const {
  const std::string text = GetSelectedText();
  std::vector<std::uint8_t> block(text.begin(), text.end());
  // The closing zero ends the text for readers of the clipboard, and Paste stops at it.
  block.push_back(0);
  return clipboard.SetData({{kTextClipboardFormat, block}});
}

bool CScoreTextEdit::Cut(Clipboard& clipboard) {
  // A failed copy returns before the deletion, so the selection isn't lost.
  if (!CopyToClipboard(clipboard)) return false;
  DeleteSelection();
  return true;
}

void CScoreTextEdit::Paste(std::string_view bytes) {
  std::string chars;
  for (char c : bytes) {
    if (c == '\0') break;
    // The cast matters where char is signed: bytes from 0x80 up would count as negative and be
    // dropped.
    if (static_cast<unsigned char>(c) >= kFirstPrintable) chars += c;
  }
  BeginUndoStep();
  // This runs even when no characters are left, in which case the paste just deletes the
  // selection.
  ReplaceSelection(chars, true);
  PushUndo(true);
}

void CScoreTextEdit::PasteFromClipboard(const Clipboard& clipboard) {
  const auto block = clipboard.GetData(kTextClipboardFormat);
  if (!block) return;
  Paste(std::string_view(reinterpret_cast<const char*>(block->data()), block->size()));
}

bool CScoreTextEdit::CanPaste(const Clipboard& clipboard) { return clipboard.HasFormat(kTextClipboardFormat); }

}  // namespace qv::notation
