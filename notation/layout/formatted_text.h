#pragma once

// Texts and lyric syllables in the line format: each line is the marker byte
// 4, a code byte, then its characters. A lyric syllable holds one line per
// verse; a text object holds one line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::notation {

inline constexpr char kLineMarker = 4;
inline constexpr int kLineHeaderSize = 2;  // marker and code byte
inline constexpr int kMaxTextLines = 8;

// Code byte: end kind in bits 0-3, left alignment in bit 4.
inline constexpr std::uint8_t kEndKindMask = 0x0F;
inline constexpr std::uint8_t kLeftAligned = 0x10;
inline constexpr std::uint8_t kEndExtenderEnd = 11;
inline constexpr std::uint8_t kEndExtenderContinued = 12;
inline constexpr std::uint8_t kEndPlain = 13;
inline constexpr std::uint8_t kEndHyphen = 14;
inline constexpr std::uint8_t kEndExtenderStart = 15;
// In the plain form bytes 1, 2 and 3 open lines of kinds 13, 14 and 15.
inline constexpr char kPlainLinePlain = 1;
inline constexpr char kPlainLineExtender = 3;

inline int EndKind(std::uint8_t code) { return code & kEndKindMask; }

class CFormattedText {
 public:
  explicit CFormattedText(std::uint8_t defaultCode = kEndPlain) : m_defaultCode(defaultCode) {}

  std::uint8_t DefaultCode() const { return m_defaultCode; }
  void SetDefaultCode(std::uint8_t code) { m_defaultCode = code; }

  // No text: one empty line with the default code. A text opening with byte
  // 1, 2 or 3 is converted from the plain form; any other is kept as it is.
  void SetText(std::optional<std::string_view> text);
  const std::string& Text() const { return m_text; }
  // Copies the other's string; none empties it.
  void Assign(const CFormattedText* other) { m_text = other ? other->m_text : std::string(); }

  // 0 for no text or a single empty plain line.
  int GetLineCount() const;
  // The lines the string holds, counting a single empty line.
  int RawLineCount() const;
  int GetLineOffset(int n) const;
  int GetLineLength(int n) const;
  std::string GetLineText(int n) const;
  std::uint8_t GetLineCode(int n) const;
  std::uint8_t GetCodeAt(int markerOffset) const;
  // The offset of the line's first character.
  int SetCodeAt(int markerOffset, std::uint8_t code);
  // The next marker at or after `pos` (-1 none); `pos` moves past it.
  int NextLine(int& pos, std::uint8_t& code) const;

  // Replaces line n (no characters deletes it), appending empty lines
  // before it as needed; 0 for n of 8 or more.
  int SetLine(int n, std::optional<std::string_view> chars, std::optional<std::uint8_t> code = std::nullopt);
  // Inserts an empty line before n; with 8 lines already, only when the
  // last may be dropped.
  int InsertLine(int n, bool mayDropLast, std::uint8_t code);
  int DeleteLine(int n);
  // Drops empty plain lines from the end, never line 0.
  void TrimEmptyLines();

  // Raw edits used by the in-place editor.
  void Insert(int offset, std::string_view chars);
  void Erase(int offset, int count);

 private:
  int LineEnd(int n) const;
  std::string m_text;
  std::uint8_t m_defaultCode;
};

}  // namespace qv::notation
