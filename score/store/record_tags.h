#pragma once

// The four-character tags that open every staff record, as named constants.
// A tag is built only here, from a literal of exactly four characters, or read
// from a record's bytes; a misspelt constant does not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv {

namespace detail {
struct RecordTagLiteral;
}

class RecordTag {
 public:
  // No tag: matches no record.
  constexpr RecordTag() = default;
  // The tag the record starts with (the caller has its first four bytes).
  static RecordTag Of(const std::uint8_t* record) {
    RecordTag t;
    std::memcpy(t.m_chars.data(), record, 4);
    return t;
  }

  constexpr bool IsNone() const { return !m_chars[0] && !m_chars[1] && !m_chars[2] && !m_chars[3]; }
  constexpr char operator[](std::size_t i) const { return m_chars[i]; }
  // Continuation records ('~' or '^' last) have an 8-byte header without the
  // box; the others a 16-byte one.
  constexpr bool HasRect() const { return m_chars[3] != '~' && m_chars[3] != '^'; }
  // The same first three characters: a start and its end ("cres", "cre^").
  constexpr bool SharesStem(RecordTag other) const {
    return m_chars[0] == other.m_chars[0] && m_chars[1] == other.m_chars[1] && m_chars[2] == other.m_chars[2];
  }
  bool Matches(const std::uint8_t* record) const {
    if (!record || IsNone()) return false;
    // Fixed-size copies compile to single loads; record walks call this often.
    std::uint32_t a, b;
    std::memcpy(&a, record, 4);
    std::memcpy(&b, m_chars.data(), 4);
    return a == b;
  }
  void WriteTo(std::uint8_t* record) const { std::memcpy(record, m_chars.data(), 4); }
  // Four characters, no terminator.
  const char* data() const { return m_chars.data(); }
  std::string_view View() const { return {m_chars.data(), 4}; }
  std::string Text() const { return std::string(View()); }

  constexpr bool operator==(const RecordTag& o) const {
    return m_chars[0] == o.m_chars[0] && m_chars[1] == o.m_chars[1] && m_chars[2] == o.m_chars[2] &&
           m_chars[3] == o.m_chars[3];
  }

 private:
  friend struct detail::RecordTagLiteral;
  // Only a literal of exactly four characters fits.
  consteval explicit RecordTag(const char (&text)[5]) : m_chars{text[0], text[1], text[2], text[3]} {}
  std::array<char, 4> m_chars{};
};

namespace detail {
struct RecordTagLiteral {
  static consteval RecordTag Make(const char (&text)[5]) { return RecordTag(text); }
};
}  // namespace detail

#define QV_RECORD_TAG(name, text) inline constexpr RecordTag name = detail::RecordTagLiteral::Make(text)

// Staff frame, chords and their parts.
QV_RECORD_TAG(kTagSbeg, "sbeg");  // staff begin
QV_RECORD_TAG(kTagSend, "send");  // staff end
QV_RECORD_TAG(kTagStdr, "stdr");
QV_RECORD_TAG(kTagVrte, "vrte");  // a chord's vertical group
QV_RECORD_TAG(kTagGrcn, "grcn");  // a grace-note group
QV_RECORD_TAG(kTagStem, "stem");
QV_RECORD_TAG(kTagNote, "not~");
QV_RECORD_TAG(kTagBeam, "beam");
QV_RECORD_TAG(kTagBeamCont, "bea~");
QV_RECORD_TAG(kTagTupl, "tupl");
QV_RECORD_TAG(kTagTuplCont, "tup~");
QV_RECORD_TAG(kTagArpg, "arpg");
// Measures and signatures.
QV_RECORD_TAG(kTagBarl, "barl");
QV_RECORD_TAG(kTagClef, "clef");
QV_RECORD_TAG(kTagKysg, "kysg");
QV_RECORD_TAG(kTagTmsg, "tmsg");
// Single marks.
QV_RECORD_TAG(kTagDyns, "dyns");
QV_RECORD_TAG(kTagTemp, "temp");
QV_RECORD_TAG(kTagRepe, "repe");
QV_RECORD_TAG(kTagText, "text");
QV_RECORD_TAG(kTagGuch, "guch");
QV_RECORD_TAG(kTagPedl, "pedl");
QV_RECORD_TAG(kTagFing, "fing");
QV_RECORD_TAG(kTagTemk, "temk");
QV_RECORD_TAG(kTagBowg, "bowg");
QV_RECORD_TAG(kTagBrth, "brth");
// Spanning pairs: a start and its end.
QV_RECORD_TAG(kTagTieb, "tieb");
QV_RECORD_TAG(kTagTieEnd, "tie-");
QV_RECORD_TAG(kTagTril, "tril");
QV_RECORD_TAG(kTagTrilEnd, "tri-");
QV_RECORD_TAG(kTagSlur, "slur");
QV_RECORD_TAG(kTagSlurEnd, "slu-");
QV_RECORD_TAG(kTagDyna, "dyna");  // hairpin
QV_RECORD_TAG(kTagDynaEnd, "dyn-");
QV_RECORD_TAG(kTagAll8, "all8");
QV_RECORD_TAG(kTagAll8End, "all^");
QV_RECORD_TAG(kTagRept, "rept");  // repeat bracket
QV_RECORD_TAG(kTagReptEnd, "rep-");
QV_RECORD_TAG(kTagPedd, "pedd");
QV_RECORD_TAG(kTagPeddEnd, "ped^");
QV_RECORD_TAG(kTagPeddEndOld, "ped~");  // the pedal end's tag in older files
QV_RECORD_TAG(kTagSfzd, "sfzd");
QV_RECORD_TAG(kTagSfzdEnd, "sfz^");
QV_RECORD_TAG(kTagRitt, "ritt");
QV_RECORD_TAG(kTagRittEnd, "rit^");
QV_RECORD_TAG(kTagAcct, "acct");
QV_RECORD_TAG(kTagAcctEnd, "acc^");
QV_RECORD_TAG(kTagCres, "cres");
QV_RECORD_TAG(kTagCresEnd, "cre^");

#undef QV_RECORD_TAG

}  // namespace qv
