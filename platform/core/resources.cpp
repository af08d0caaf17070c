/*
 * Parses a line-based text into three separate tables, of strings, byte blocks and named texts,
 * and looks entries up in them. Parse() reads line by line and remembers which block it is in; the
 * helpers above it decode single tokens and report errors with the line number through Bad(). The
 * program's own table is parsed on first use and then shared by the free functions, where the Load
 * forms throw for a missing entry and the Find and Try forms return an empty result.
 */
#include "platform/core/resources.h"

#include <charconv>
#include <cstdio>

std::string_view QvProgramResourceText();

namespace qv {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void Bad(int line, const std::string& why) {
  throw ResourceError("resource line " + std::to_string(line) + ": " + why);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bad() throws, so a failing escape never falls through into the code after it.
std::string Unescape(std::string_view s, int line) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) Bad(line, "escape at the end of the line");
    switch (s[i]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x': {
        // Exactly two digits are taken, and the bounds are tested before each is read: \x41 gives
        // 4 * 16 + 1 = 65, and in \x414 the last 4 is plain text.
        int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) Bad(line, "bad \\x escape");
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        Bad(line, "unknown escape");
    }
  }
  return out;
}

std::uint32_t ParseId(std::string_view s, int line) {
  std::uint32_t id = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  // The whole token must be consumed, so "12a", an empty id, a minus sign and a value beyond 32
  // bits are all refused.
  if (ec != std::errc() || p != s.data() + s.size()) Bad(line, "bad id \"" + std::string(s) + "\"");
  return id;
}

std::int64_t ParseNumber(std::string_view s, int line) {
  std::int64_t v = 0;
  int base = 10;
  bool neg = false;
  // The sign comes off before the base prefix is looked for, so "-0x10" is read as -16.
  if (!s.empty() && s.front() == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) Bad(line, "bad number \"" + std::string(s) + "\"");
  return neg ? -v : v;
}

// Appends the bytes of one line to out. Tokens are quoted strings, two-digit hex bytes, or numbers
// marked w: (two bytes) or d: (four bytes); a # where a token would start ends the line.
void ParseDataLine(std::string_view s, std::vector<std::uint8_t>& out, int line) {
  while (true) {
    s = Trim(s);
    if (s.empty() || s.front() == '#') return;
    if (s.front() == '"') {
      // A backslash steps over the character after it, so an escaped quote does not end the
      // string: "a\"b" yields a"b. A backslash at the very end can carry end past the size, which
      // the next test catches.
      std::size_t end = 1;
      while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
      if (end >= s.size()) Bad(line, "unterminated string");
      std::string text = Unescape(s.substr(1, end - 1), line);
      out.insert(out.end(), text.begin(), text.end());
      s.remove_prefix(end + 1);
      continue;
    }
    std::size_t sp = s.find_first_of(" \t");
    std::string_view tok = s.substr(0, sp);
    s = sp == std::string_view::npos ? std::string_view{} : s.substr(sp);
    if (tok.starts_with("w:")) {
      // The low byte goes first: w:258 gives 02 01, and w:-2 gives FE FF because the cast wraps
      // the negative number.
      auto v = static_cast<std::uint32_t>(ParseNumber(tok.substr(2), line));
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    } else if (tok.starts_with("d:")) {
      auto v = static_cast<std::uint32_t>(ParseNumber(tok.substr(2), line));
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    } else {
      if (tok.size() != 2 || HexDigit(tok[0]) < 0 || HexDigit(tok[1]) < 0)
        Bad(line, "bad byte \"" + std::string(tok) + "\"");
      out.push_back(static_cast<std::uint8_t>(HexDigit(tok[0]) * 16 + HexDigit(tok[1])));
    }
  }
}

}  // namespace

ResourceTable ResourceTable::Parse(std::string_view text) {
  ResourceTable t;
  enum class Block { None, Data, Text } block = Block::None;
  std::uint32_t data_id = 0;
  std::string text_name;
  std::string text_body;
  int line_no = 0;
  std::size_t pos = 0;
  // The position moves to size + 1 after the last line, so a text ending in a newline yields one
  // more, empty line, and an empty text yields one.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    std::string_view line = Trim(raw);
    // Text blocks are tested first because blank lines, # and @data are ordinary content inside
    // them; only @end closes one.
    if (block == Block::Text) {
      if (line == "@end") {
        t.m_texts[text_name] = text_body;
        block = Block::None;
      } else {
        // The raw line is kept, not the trimmed one, so indentation survives. Only one carriage
        // return is dropped, and the last line gets a newline too.
        std::string_view keep = raw;
        if (!keep.empty() && keep.back() == '\r') keep.remove_suffix(1);
        text_body.append(keep).push_back('\n');
      }
      continue;
    }
    if (block == Block::Data) {
      if (line == "@end") block = Block::None;
      else ParseDataLine(line, t.m_data[data_id], line_no);
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("@data")) {
      data_id = ParseId(Trim(line.substr(5)), line_no);
      if (t.m_data.contains(data_id)) Bad(line_no, "data id " + std::to_string(data_id) + " given twice");
      // Creates the entry at once, so a block without any bytes is still found, as an empty
      // vector.
      t.m_data[data_id];
      block = Block::Data;
      continue;
    }
    if (line.starts_with("@text")) {
      text_name = std::string(Trim(line.substr(5)));
      if (text_name.empty()) Bad(line_no, "text block without a name");
      if (t.m_texts.contains(text_name)) Bad(line_no, "text \"" + text_name + "\" given twice");
      text_body.clear();
      block = Block::Text;
      continue;
    }
    std::size_t sp = line.find_first_of(" \t");
    std::uint32_t id = ParseId(line.substr(0, sp), line_no);
    // The text after the id is trimmed before escapes are decoded, so an outer space must be
    // written as \x20. An id standing alone gives an empty string.
    std::string_view body = sp == std::string_view::npos ? std::string_view{} : Trim(line.substr(sp));
    if (t.m_strings.contains(id)) Bad(line_no, "string id " + std::to_string(id) + " given twice");
    t.m_strings[id] = Unescape(body, line_no);
  }
  if (block != Block::None) Bad(line_no, "block without @end");
  return t;
}

std::optional<std::string> ResourceTable::FindString(std::uint32_t id) const {
  auto it = m_strings.find(id);
  if (it == m_strings.end()) return std::nullopt;
  return it->second;
}

// The pointer leads into the table itself and lasts only as long as the table does.
const std::vector<std::uint8_t>* ResourceTable::FindData(std::uint32_t id) const {
  auto it = m_data.find(id);
  return it == m_data.end() ? nullptr : &it->second;
}

std::optional<std::string> ResourceTable::FindText(std::string_view name) const {
  auto it = m_texts.find(name);
  if (it == m_texts.end()) return std::nullopt;
  return it->second;
}

const ResourceTable& ProgramResources() {
  // If parsing throws, the table stays uninitialised and the next call parses again.
  static const ResourceTable table = ResourceTable::Parse(QvProgramResourceText());
  return table;
}

std::optional<std::string> TryLoadResString(std::uint32_t id) { return ProgramResources().FindString(id); }

std::string LoadResString(std::uint32_t id) {
  auto s = TryLoadResString(id);
  if (!s) throw ResourceError("no string resource " + std::to_string(id));
  return *s;
}

// Works in one pass, so a percent sign inside an argument is not expanded: "100%% of %1" with
// "a%2" gives "100% of a%2". A placeholder without an argument and a lone percent sign stay as
// written, and %10 means argument 1 followed by 0.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      char n = pattern[i + 1];
      if (n == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (n >= '1' && n <= '9') {
        std::size_t k = static_cast<std::size_t>(n - '1');
        if (k < args.size()) {
          out += *(args.begin() + k);
          ++i;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

std::string FormatResString(std::uint32_t id, std::initializer_list<std::string_view> args) {
  // The loaded string is a temporary that lives until the call has returned, long enough for the
  // view of it.
  return FormatMessage(LoadResString(id), args);
}

const std::vector<std::uint8_t>* FindDataResource(std::uint32_t id) { return ProgramResources().FindData(id); }

const std::vector<std::uint8_t>& LoadDataResource(std::uint32_t id) {
  const auto* d = FindDataResource(id);
  if (!d) throw ResourceError("no data resource " + std::to_string(id));
  return *d;
}

std::optional<std::string> FindTextResource(std::string_view name) { return ProgramResources().FindText(name); }

}  // namespace qv
