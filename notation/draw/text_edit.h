#pragma once

// The text or lyric syllable edited in place on the page: the text, caret,
// selection, a 20-step undo and redo history and the text box. Headless: the
// view feeds keys, characters and clicks and measures with a TextExtentFn.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "notation/layout/formatted_text.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_types.h"

namespace qv {
class Clipboard;
}

namespace qv::notation {

// The clipboard format the editor copies and pastes (single-byte text).
inline constexpr const char* kTextClipboardFormat = "CF_TEXT";

// The virtual key codes the editor handles (the view passes the system's).
enum : unsigned {
  kTextKeyBackspace = 0x08,
  kTextKeyTab = 0x09,
  kTextKeyReturn = 0x0D,
  kTextKeyEscape = 0x1B,
  kTextKeyEnd = 0x23,
  kTextKeyHome = 0x24,
  kTextKeyLeft = 0x25,
  kTextKeyUp = 0x26,
  kTextKeyRight = 0x27,
  kTextKeyDown = 0x28,
  kTextKeyDelete = 0x2E,
  kTextKeyY = 'Y',
  kTextKeyZ = 'Z',
};

// Measures characters on the drawing device.
using TextExtentFn = std::function<gdi::Size(std::string_view)>;

// Texts are stored as Windows-1252 bytes; devices take UTF-8.
gdi::Size NotaStoredTextExtent(gdi::DeviceContext& dc, std::string_view stored);
void NotaDrawStoredText(gdi::DeviceContext& dc, int x, int y, std::string_view stored);
// The byte a typed character is stored as; none for a character the
// encoding lacks or a control character.
std::optional<unsigned char> NotaStoredChar(char32_t character);

struct TextEditStep {
  int columnBefore = 0;
  int anchorBefore = -1;
  int columnAfter = 0;
  std::string textBefore;
};

class CScoreTextEdit {
 public:
  static constexpr int kHistorySteps = 20;
  static constexpr int kFirstColumn = kLineHeaderSize;  // columns count the marker pair

  // The record being edited (-1 none) and its packed staff position.
  std::int32_t recordOffset = -1;
  std::uint32_t position = 0;
  // The text box in page units and the offset of the edited line inside it.
  gdi::Rect rect{};
  gdi::Point lineOrigin{};
  // What the view repaints after the last change, in page units.
  gdi::Rect repaint{};
  // Lines are verses of a lyric syllable; otherwise the text is one line.
  bool lyricMode = false;
  // The text record was made by this edit: emptied, it leaves no trace.
  bool newRecord = false;
  // The document option that left-aligns new lyric lines.
  bool alignLeft = false;
  int currentLine = 0;

  bool IsActive() const { return recordOffset >= 0; }

  // Loads the text and clears the history. `column` -1 puts the caret at the
  // line's end. A line ending in an extender is edited as a plain end and
  // its kind remembered.
  void StartEditing(std::int32_t record, std::uint32_t staffPosition, std::optional<std::string_view> text, bool lyric,
                    int line = 0, int column = -1, bool shift = false);
  void StopEditing() { recordOffset = -1; }

  // 0 for a control character.
  int InsertChar(unsigned char c);
  // 1 when the key was handled (Left, Right, Home, End, Backspace, Delete,
  // Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y).
  int OnKeyDown(unsigned key, bool shift, bool ctrl);
  // Sets the current line's end kind as lyric typing asks (kind 8 is
  // Backspace). Null when tidying left the text empty.
  const CFormattedText* SetLineEnd(int kind, bool tidy, bool soft);

  // A mouse press or drag at a page point; the caret moves at the next
  // PlaceCaretAtPoint. The drawing scale maps page distances to the device.
  void MoveCaretTo(int x, int y, bool press, bool shift);
  bool PlaceCaretAtPoint(const TextExtentFn& extent, int scaleMul = 1, int scaleDiv = 1);
  void MeasureCaret(const TextExtentFn& extent);
  // The caret's device rectangle (one unit wide) in a line drawn from the
  // device point `line` (its top left).
  gdi::Rect CaretRect(gdi::Point line) const;

  int GetLineStart(int line = -1) const;
  int GetLineLength(int line = -1) const;
  void ClampCaret();

  bool HasSelection() const { return !GetSelectedText().empty(); }
  std::string GetSelectedText() const;
  // Selection offsets, low first; equal when there is none.
  std::pair<int, int> SelectionRange() const;
  void ReplaceSelection(std::string_view chars, bool deleteFirst);
  void DeleteSelection();
  bool CopyToClipboard(Clipboard& clipboard) const;
  bool Cut(Clipboard& clipboard);
  // Control bytes are dropped: they would break the line format.
  void Paste(std::string_view bytes);
  void PasteFromClipboard(const Clipboard& clipboard);
  static bool CanPaste(const Clipboard& clipboard);
  void Undo();
  void Redo();

  const CFormattedText& Text() const { return m_text; }
  int Caret() const { return m_caret; }
  int Anchor() const { return m_anchor; }
  int Column() const { return m_column; }
  std::uint8_t PendingExtender() const { return m_pendingExtender; }
  int UndoCount() const { return static_cast<int>(m_undo.size()); }
  int RedoCount() const { return static_cast<int>(m_redo.size()); }
  int CaretX() const { return m_caretX; }
  int LineHeight() const { return m_lineHeight; }

 private:
  void BeginUndoStep();
  void PushUndo(bool compare);
  void DeleteSelectionInPlace();
  std::uint8_t SettingBit() const { return alignLeft ? kLeftAligned : 0; }

  std::deque<TextEditStep> m_undo, m_redo;
  TextEditStep m_pending;
  int m_caret = 0;
  int m_anchor = -1;
  std::optional<gdi::Point> m_click;
  std::uint8_t m_pendingExtender = 0;
  int m_column = 0;
  CFormattedText m_text;
  int m_caretX = 0;
  int m_lineHeight = 0;
};

}  // namespace qv::notation
