#include "notation/layout/formatted_text.h"

#include <algorithm>

namespace qv::notation {

namespace {

bool IsPlainLineStart(char c) { return c >= kPlainLinePlain && c <= kPlainLineExtender; }

std::string Marker(std::uint8_t code) { return std::string{kLineMarker, static_cast<char>(code)}; }

}  // namespace

void CFormattedText::SetText(std::optional<std::string_view> text) {
  if (!text) {
    m_text = Marker(m_defaultCode);
    return;
  }
  // A text that is present but empty leaves the string empty, with no line at all, unlike a
  // missing text, which leaves one default line.
  if (text->empty() || text->front() == kLineMarker) {
    m_text.assign(*text);
    return;
  }
  if (!IsPlainLineStart(text->front())) {
    // Characters without a line's opening: one line of the default kind,
    // not a marker and code read out of its first two letters.
    m_text = Marker(m_defaultCode);
    m_text.append(*text);
    return;
  }
  m_text.clear();
  // The first character is known to be an opening, so the result starts with a marker. Bytes 1 a b
  // 3 c become 4 13 a b 4 15 c.
  for (char c : *text) {
    if (IsPlainLineStart(c)) {
      m_text += Marker(static_cast<std::uint8_t>(kEndPlain + (c - kPlainLinePlain)));
    } else if (c != kLineMarker) {
      // A stray marker byte would turn the next character into a code.
      m_text += c;
    }
  }
}

int CFormattedText::RawLineCount() const {
  if (m_text.empty()) return 0;
  // Counting starts at the second byte, because the 1 already stands for the line opened by the
  // first.
  return 1 + static_cast<int>(std::count(m_text.begin() + 1, m_text.end(), kLineMarker));
}

int CFormattedText::GetLineCount() const {
  if (m_text.size() < static_cast<std::size_t>(kLineHeaderSize)) return 0;
  // The alignment bit is ignored here. An empty line that ends in a hyphen or extender still
  // counts as a line.
  if (RawLineCount() == 1 && m_text.size() == static_cast<std::size_t>(kLineHeaderSize) &&
      EndKind(GetCodeAt(0)) == kEndPlain)
    return 0;
  return RawLineCount();
}

int CFormattedText::GetLineOffset(int n) const {
  if (n < 1) return 0;
  int line = 0;
  for (std::size_t i = 1; i < m_text.size(); ++i) {
    if (m_text[i] == kLineMarker && ++line == n) return static_cast<int>(i);
  }
  return static_cast<int>(m_text.size());
}

int CFormattedText::LineEnd(int n) const {
  const int start = GetLineOffset(n);
  // The search starts one byte on, or it would find the line's own marker.
  const auto next = m_text.find(kLineMarker, static_cast<std::size_t>(start) + 1);
  return next == std::string::npos ? static_cast<int>(m_text.size()) : static_cast<int>(next);
}

int CFormattedText::GetLineLength(int n) const {
  // A line that does not exist measures the same as an empty one, so the length cannot tell them
  // apart.
  if (n < 0 || n >= RawLineCount()) return kLineHeaderSize;
  return LineEnd(n) - GetLineOffset(n);
}

std::string CFormattedText::GetLineText(int n) const {
  if (n < 0 || n >= RawLineCount()) return {};
  const int start = GetLineOffset(n) + kLineHeaderSize;
  const int end = LineEnd(n);
  // A marker without its code byte puts `start` beyond `end`, and the line then reads as empty.
  return start < end ? m_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))
                     : std::string();
}

std::uint8_t CFormattedText::GetLineCode(int n) const {
  if (n < 0 || n >= kMaxTextLines || n >= RawLineCount()) return m_defaultCode;
  return GetCodeAt(GetLineOffset(n));
}

// The default code also stands in when the string ends at the marker or another marker follows
// directly.
std::uint8_t CFormattedText::GetCodeAt(int markerOffset) const {
  const auto at = static_cast<std::size_t>(markerOffset) + 1;
  if (markerOffset < 0 || at >= m_text.size() || m_text[at] == kLineMarker) return m_defaultCode;
  return static_cast<std::uint8_t>(m_text[at]);
}

// Inserting a lacking code byte moves all later lines by one, so offsets behind this line must be
// fetched again. An offset outside the string is returned unchanged.
int CFormattedText::SetCodeAt(int markerOffset, std::uint8_t code) {
  if (markerOffset < 0 || static_cast<std::size_t>(markerOffset) >= m_text.size()) return markerOffset;
  const auto at = static_cast<std::size_t>(markerOffset) + 1;
  if (at >= m_text.size() || m_text[at] == kLineMarker)
    m_text.insert(at, 1, static_cast<char>(code));  // a marker without its code byte
  else m_text[at] = static_cast<char>(code);
  return markerOffset + kLineHeaderSize;
}

// Start with `pos` at 0 and repeat until -1, which leaves `pos` and `code` as they were.
int CFormattedText::NextLine(int& pos, std::uint8_t& code) const {
  if (pos < 0) return -1;
  const auto found = m_text.find(kLineMarker, static_cast<std::size_t>(pos));
  if (found == std::string::npos) return -1;
  const int offset = static_cast<int>(found);
  code = GetCodeAt(offset);
  pos = offset + kLineHeaderSize;
  return offset;
}

int CFormattedText::SetLine(int n, std::optional<std::string_view> chars, std::optional<std::uint8_t> code) {
  if (n < 0 || n >= kMaxTextLines) return 0;
  while (RawLineCount() < n) m_text += Marker(m_defaultCode);
  const int start = GetLineOffset(n);
  if (n < RawLineCount()) Erase(start, LineEnd(n) - start);
  if (chars) {
    std::string line = Marker(code.value_or(m_defaultCode));
    // Marker bytes are dropped, as each would open another line and shift the numbers of those
    // after it.
    for (char c : *chars)
      if (c != kLineMarker) line += c;
    Insert(start, line);
  }
  return 1;
}

int CFormattedText::InsertLine(int n, bool mayDropLast, std::uint8_t code) {
  // Trimming first keeps empty plain lines at the end from using up the limit. It happens even
  // when the call then returns 0.
  TrimEmptyLines();
  if (n < 0 || n >= kMaxTextLines) return 0;
  if (RawLineCount() >= kMaxTextLines) {
    if (!mayDropLast) return 0;
    // Cuts from the eighth line to the end, so the new line brings the count back to eight at
    // most.
    const int last = GetLineOffset(kMaxTextLines - 1);
    Erase(last, static_cast<int>(m_text.size()) - last);
  }
  while (RawLineCount() < n) m_text += Marker(m_defaultCode);
  Insert(GetLineOffset(n), Marker(code));
  return 1;
}

int CFormattedText::DeleteLine(int n) {
  TrimEmptyLines();
  if (n < 0 || n >= RawLineCount()) return 0;
  const int start = GetLineOffset(n);
  Erase(start, LineEnd(n) - start);
  // Removes empty lines that the deletion has left at the end, and puts back one default line if
  // the string became empty.
  TrimEmptyLines();
  return 1;
}

void CFormattedText::TrimEmptyLines() {
  // Goes backwards and stops at the first line with characters or another end kind, so empty lines
  // between verses keep their place.
  for (int n = RawLineCount() - 1; n > 0; --n) {
    if (GetLineLength(n) != kLineHeaderSize || EndKind(GetLineCode(n)) != kEndPlain) break;
    m_text.resize(static_cast<std::size_t>(GetLineOffset(n)));
  }
  if (m_text.empty()) m_text = Marker(m_defaultCode);
}

void CFormattedText::Insert(int offset, std::string_view chars) {
  offset = std::clamp(offset, 0, static_cast<int>(m_text.size()));
  m_text.insert(static_cast<std::size_t>(offset), chars);
}

// A count running past the end is cut to what is there, and an offset outside the string erases
// nothing.
void CFormattedText::Erase(int offset, int count) {
  const int size = static_cast<int>(m_text.size());
  if (offset < 0 || offset >= size || count <= 0) return;
  m_text.erase(static_cast<std::size_t>(offset), static_cast<std::size_t>(std::min(count, size - offset)));
}

}  // namespace qv::notation
