// Object records in the score file: each known tag stores chosen body fields,
// big-endian, in a fixed order; one description per tag serves the writer
// (version 299) and the reader of every version, with the conversions of
// older files.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/resources.h"
#include "score/objects/enf_internal.h"
#include "score/objects/enf_record_layout.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/enf_versions.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/all.h"
#include "score/store/store_types.h"

namespace qv::enf {

namespace {

// A record states its length in one byte, so 256 bytes hold the longest one that can be described.
constexpr int kMaxRecord = 256;

// Fills the record from the file. Offsets count from the start of the record, header included, and
// the order of the calls is the order of the bytes in the file. The Put methods store a value
// without consuming file bytes; they supply what an older file lacks or what is derived from other
// fields.
class ReadIO {
 public:
  static constexpr bool kReading = true;
  ReadIO(CBufferedFile& f, std::uint8_t* record, int fileVersion) : m_f(f), rec(record), version(fileVersion) {}
  void U8(int off) { rec[off] = m_f.ReadU8(); }
  void U16(int off) { Set16(rec, static_cast<std::size_t>(off), m_f.ReadU16()); }
  void U32(int off) { Set32(rec, static_cast<std::size_t>(off), m_f.ReadU32()); }
  // Takes one byte from the file but sets the whole word in memory, for fields that older files
  // kept narrower.
  void Widen(int off) { Set16(rec, static_cast<std::size_t>(off), m_f.ReadU8()); }
  void Skip(int n) { m_f.Skip(static_cast<std::size_t>(n)); }
  std::uint8_t Raw8() { return m_f.ReadU8(); }
  void Put8(int off, int v) { rec[off] = static_cast<std::uint8_t>(v); }
  void Put16(int off, int v) { Set16(rec, static_cast<std::size_t>(off), v); }
  void Put32(int off, std::uint32_t v) { Set32(rec, static_cast<std::size_t>(off), v); }
  void Text(int off, int capacity) {
    m_f.ReadCountedString(reinterpret_cast<char*>(rec + off), static_cast<std::size_t>(capacity));
  }

 private:
  CBufferedFile& m_f;

 public:
  std::uint8_t* rec;
  int version;
};

// Writes what the reader of version 299 reads; the conversion steps of older
// versions are never taken.
class WriteIO {
 public:
  static constexpr bool kReading = false;
  WriteIO(CBufferedFile& f, std::uint8_t* record) : m_f(f), rec(record) {}
  void U8(int off) { m_f.WriteU8(rec[off]); }
  void U16(int off) { m_f.WriteU16(Get16(rec, static_cast<std::size_t>(off))); }
  void U32(int off) { m_f.WriteU32(Get32(rec, static_cast<std::size_t>(off))); }
  // Body calls this just for older versions; should it be reached, the field goes out as the full
  // word that the current reader expects.
  void Widen(int off) { U16(off); }
  void Skip(int) {}
  std::uint8_t Raw8() { return 0; }
  // Some Put calls in Body stand outside the version tests, such as the copy of byte 14 into byte
  // 13 of a note. They must write nothing here, because the reader derives those values again.
  void Put8(int, int) {}
  void Put16(int, int) {}
  void Put32(int, std::uint32_t) {}
  void Text(int off, int capacity) {
    const char* p = reinterpret_cast<const char*>(rec + off);
    // The last byte of the field is kept for the terminating zero, so a field of capacity 4 gives
    // at most three characters. The search stops there even when the zero is missing.
    m_f.WriteCountedString(std::string_view(p, strnlen(p, static_cast<std::size_t>(capacity - 1))));
  }

 private:
  CBufferedFile& m_f;

 public:
  std::uint8_t* rec;
  int version = enf_version::kWritten;
};

// Walks a body as the current version's reader does and notes each field
// instead of reading it.
class LayoutIO {
 public:
  // Counts as reading, so that Body takes the reader's branches; only the values are left out.
  // Fields set through Put are noted as derived.
  static constexpr bool kReading = true;
  explicit LayoutIO(std::uint8_t* record) : rec(record) {}
  void U8(int off) { Note(off, 1, false); }
  void U16(int off) { Note(off, 2, false); }
  void U32(int off) { Note(off, 4, false); }
  void Widen(int off) { U16(off); }
  void Skip(int) {}
  std::uint8_t Raw8() { return 0; }
  void Put8(int off, int) { Note(off, 1, true); }
  void Put16(int off, int) { Note(off, 2, true); }
  void Put32(int off, std::uint32_t) { Note(off, 4, true); }
  void Text(int off, int capacity) { Note(off, capacity, false); }

  std::vector<EnfFieldLayout> fields;
  std::uint8_t* rec;
  int version = enf_version::kWritten;

 private:
  void Note(int off, int size, bool derived) {
    fields.push_back({static_cast<std::size_t>(off), static_cast<std::size_t>(size), derived});
  }
};

// Where values come from that an older file does not hold: offsets into the document's settings,
// or a calculation by the services. Body evaluates some of these arguments while writing too, so
// the settings must be filled in then as well.
struct Conversions {
  const DocumentSettings& s;
  IEnfServices& services;
  std::uint8_t* staffHeader;  // for stem voice counts; may be null
  int Byte(int off) const { return s[static_cast<std::size_t>(off)]; }
  int Word(int off) const { return Get16(s.data(), static_cast<std::size_t>(off)); }
};

bool Is(RecordTag t, std::initializer_list<RecordTag> tags) {
  return std::find(tags.begin(), tags.end(), t) != tags.end();
}

// Writes the voice byte of a stem and counts the stem in its voice.
void InitStemVoice(std::uint8_t* staffHeader, std::uint8_t* stem, int voice) {
  // The voice byte is stored even without a staff header; just the counting is left out.
  stem[stem_field::kVoice] = static_cast<std::uint8_t>(voice);
  if (!staffHeader) return;
  // The user flag is masked off and the rest taken modulo 4, giving one of four 16-bit counters.
  // Voice 2 counts at 4 bytes past the start, with or without the flag.
  const std::size_t at =
      layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>((voice & ~stem_field::kUserVoice) % 4);
  Set16(staffHeader, at, Get16(staffHeader, at) + 1);
}

// Reads or writes the start of a line mark. Words 16 to 20 come first because the defaults for
// word 22 look at them. For kTagAll8 word 22 is not in the file and stays zero on reading.
template <class IO>
int LineMarkStart(IO& io, RecordTag t, const Conversions& cv) {
  const int v = io.version;
  io.U16(16);
  io.U16(18);
  if (v >= enf_version::kLineMarkWords) io.U16(20);
  else io.Widen(20);
  if (t != kTagAll8) {
    // kTagRitt gained this word in a different version from the other line marks, so it needs its
    // own limit.
    if (v >= (t == kTagRitt ? enf_version::kRitardandoKind : enf_version::kPerformanceValues)) {
      io.U16(22);
    } else if (t == kTagCres) {
      io.Put16(22, cv.Byte((io.rec[20] & 1) ? 53 : 56));
    } else if (t == kTagAcct) {
      io.Put16(22, cv.Word(Get16(io.rec, span_field::kLineStyle) == 8 ? 94 : 90));
    } else {
      io.Put16(22, cv.Word(100));
    }
  }
  // Only these two kinds keep word 24 in the file. The others get 0xffff in every version, and the
  // layout lists it as derived.
  if (t == kTagCres || t == kTagAll8) {
    if (v >= enf_version::kLinkWords) io.U16(24);
    else io.Put16(24, 0xffff);
  } else {
    io.Put16(24, 0xffff);
  }
  return 26;
}

// The end of a line mark has its fields from offset 8, where a start has them from 16. Otherwise
// it follows the same scheme, with other settings as defaults.
template <class IO>
int LineMarkEnd(IO& io, RecordTag t, const Conversions& cv) {
  const int v = io.version;
  io.U16(8);
  io.U16(10);
  io.U16(12);
  // Older files have one more byte here. Without stepping over it, every later field would be read
  // one byte early.
  if (v < enf_version::kLineMarkWords) io.Skip(1);
  // This must be set before word 16, whose default tests bits of byte 14. Where the file has no
  // such word, the zero makes kTagCresEnd take setting 55 and kTagAcctEnd setting 92.
  if (v >= enf_version::kLineMarkEndWord) io.U16(14);
  else io.Put16(14, 0);
  if (t != kTagAll8End) {
    if (v >= (t == kTagRittEnd ? enf_version::kRitardandoKind : enf_version::kPerformanceValues)) {
      io.U16(16);
    } else if (t == kTagCresEnd) {
      io.Put16(16, cv.Byte((io.rec[14] & 1) ? 54 : 55));
    } else if (t == kTagAcctEnd) {
      io.Put16(16, cv.Word((io.rec[14] & 8) ? 96 : 92));
    } else {
      io.Put16(16, cv.Word(102));
    }
  }
  if (t == kTagCresEnd || t == kTagAll8End) {
    if (v >= enf_version::kLinkWords) io.U16(18);
    else io.Put16(18, 0xffff);
  } else {
    io.Put16(18, 0xffff);
  }
  return 20;
}

// Ties and slurs share one form, but the file order is not the memory order: bytes 20 and 19 come
// after the curve points. The eight words from 22 to 36 are the x and y of four points.
template <class IO>
int TieOrSlur(IO& io, RecordTag t, const Conversions& cv) {
  const int v = io.version;
  const bool slur = t == kTagSlur || t == kTagSlurEnd;
  io.U16(16);
  io.U8(18);
  for (int i = 0; i < 8; ++i) io.U16(22 + 2 * i);
  io.U16(38);
  io.U16(40);
  if (v >= (slur ? enf_version::kLinkWords : enf_version::kTieWord20)) io.U16(20);
  else io.Put16(20, 0xffff);
  // A tie has no byte 19 in the file in any version; it is taken from setting 99 on each reading.
  if (slur && v >= enf_version::kLyricConnections) io.U8(19);
  else io.Put8(19, cv.Byte(99));
  if (IO::kReading && v < enf_version::kStaffPools) {
    // Old files kept only the two end points; make the four-point form.
    auto w = [&](int off) { return static_cast<int>(GetS16(io.rec, static_cast<std::size_t>(off))); };
    // The old end points lie in words 30 to 36, which the loop below overwrites with the third and
    // fourth points. They are therefore copied out first.
    const Point16 p1{w(30), w(32)}, p2{w(34), w(36)};
    const int top = w(10);
    // The curve counts as above when an end point touches the top of the rectangle, word 10 of the
    // header. With p1.y 40, p2.y 20 and top 20 it does, and the points are stored as p1, a, b, p2;
    // otherwise they run backwards, p2, b, a, p1.
    const bool above = p2.y == top || p1.y == top;
    Point16 a, b;
    cv.services.SlurBezier(p1, p2, above, !slur, a, b);
    const Point16 pts[4] = {above ? p1 : p2, above ? a : b, above ? b : a, above ? p2 : p1};
    for (int i = 0; i < 4; ++i) {
      io.Put16(22 + 4 * i, pts[i].x);
      io.Put16(24 + 4 * i, pts[i].y);
    }
  }
  return 42;
}

// Reads or writes a stem. Bytes that a file version does not hold and that get no default here,
// such as 24 or 27, stay zero from the cleared record.
template <class IO>
int Stem(IO& io, const Conversions& cv) {
  const int v = io.version;
  for (int off = 16; off <= 21; ++off) {
    if (off != 19) {
      // Byte 19 is the voice. LayoutIO must be told apart before the kReading test, since it
      // counts as reading too but has no stem to count. A real read passes the byte through
      // InitStemVoice, which stores it and raises the staff's counter.
      io.U8(off);
    } else if constexpr (std::is_same_v<IO, LayoutIO>) {
      io.U8(19);
    } else if constexpr (IO::kReading) {
      InitStemVoice(cv.staffHeader, io.rec, io.Raw8());
    } else {
      io.U8(19);
    }
  }
  if (v >= enf_version::kStemBytes) {
    for (int off = 22; off <= 26; ++off) io.U8(off);
  } else {
    // Older files pack two fields into one byte: bits 7 and 6 go to byte 22, bits 5 and 4 move up
    // to the top of byte 23. For 0xB0 that gives 0x80 and 0xC0. Byte 26 then precedes byte 25,
    // unlike in newer files.
    const int b = io.Raw8();
    io.Put8(22, b & 0xc0);
    io.Put8(23, (b & 0x30) << 2);
    io.U8(26);
    io.U8(25);
  }
  if (v >= enf_version::kStemPlacement) {
    io.U8(27);
    io.U8(28);
    // Byte 30 comes before byte 29 in the file; putting these in ascending order would swap the
    // two.
    io.U8(30);
  }
  if (v >= enf_version::kStemBytes) io.U8(29);
  if (v >= enf_version::kStemByte31) io.U8(31);
  for (int off = 32; off <= 35; ++off) {
    // Files without these four bytes get settings 104 to 107, one for each offset from 32 to 35.
    if (v >= enf_version::kNamedDrumStyles) io.U8(off);
    else io.Put8(off, cv.Byte(104 + off - 32));
  }
  return 36;
}

// The body of a record: its size in memory, or 0 when the tag has no stored
// form (the record is then kept as raw bytes).
template <class IO>
int Body(IO& io, RecordTag t, const Conversions& cv) {
  const int v = io.version;
  // Stems and notes are most of a score: tell them before the mark catalogs.
  if (t == kTagStem) return Stem(io, cv);
  if (t == kTagNote) {
    for (int off = 8; off <= 12; ++off) io.U8(off);
    if (v >= enf_version::kPerformanceValues) io.U16(16);
    else io.Widen(16);
    if (v >= enf_version::kNoteBytes) {
      io.U8(14);
      io.U8(15);
    } else {
      io.Put8(14, 85);
      io.Put8(15, 0);
    }
    // Byte 13 repeats byte 14 and is not stored, so this has to follow both ways of setting byte
    // 14.
    io.Put8(13, io.rec[14]);
    return 18;
  }
  // A '^' as fourth character marks the end of a span. Starts and ends have different bodies, so
  // the two lookups must not accept each other's tags.
  if (t[3] != '^' && LineMarkCatalog().FindByTag(t, -1) >= 0) return LineMarkStart(io, t, cv);
  if (t[3] == '^' && LineMarkCatalog().FindByTagAndKind(t, -1, '^') >= 0) return LineMarkEnd(io, t, cv);
  if (TechniqueMarkCatalog().FindByTag(t, -1) >= 0) {
    io.U8(16);
    // The size in memory can exceed the stored fields: byte 17 is not in the file and is zero
    // after reading.
    return 18;
  }
  if (t == kTagTrilEnd) {
    io.U16(16);
    io.U8(18);
    if (v >= enf_version::kLinkWords) io.U16(20);
    else io.Put16(20, 0xffff);
    return 22;
  }
  if (Is(t, {kTagDynaEnd, kTagDyna, kTagTril})) {
    io.U16(16);
    io.U8(18);
    // The default for byte 19 depends on the low bit of byte 18, which has just been read: for
    // kTagDyna setting 49 when it is set and 52 when not, for the end 50 or 51.
    if (v >= (t == kTagTril ? enf_version::kDrumStyles : enf_version::kPerformanceValues)) io.U8(19);
    else if (t == kTagTril) io.Put8(19, cv.Byte(98));
    else if (t == kTagDyna) io.Put8(19, cv.Byte((io.rec[18] & 1) ? 49 : 52));
    else io.Put8(19, cv.Byte((io.rec[18] & 1) ? 50 : 51));
    if (v >= enf_version::kLinkWords) io.U16(20);
    else io.Put16(20, 0xffff);
    return 22;
  }
  if (Is(t, {kTagReptEnd, kTagRept})) {
    io.U16(16);
    io.U8(18);
    return 20;
  }
  if (Is(t, {kTagTieb, kTagTieEnd, kTagSlur, kTagSlurEnd})) return TieOrSlur(io, t, cv);
  if (t == kTagPedd) {
    io.U16(16);
    if (v >= enf_version::kPedalWords) io.U16(18);
    else io.Widen(18);
    io.U8(20);
    return 22;
  }
  // The old tag is accepted on reading only, and byte 3 is then set to '^', so the record enters
  // the staff under the current tag.
  if (t == kTagPeddEnd || (IO::kReading && t == kTagPeddEndOld)) {
    if (v >= enf_version::kPedalWords) {
      io.U16(8);
      io.U16(10);
      io.U16(12);
      io.U8(14);
    } else {
      // Older files hold the same fields in another order, with offset 8 last and offset 12 as a
      // single byte.
      io.U16(10);
      io.Widen(12);
      io.U8(14);
      io.U16(8);
    }
    io.Put8(3, '^');
    return 16;
  }
  // No body fields, but a size above zero, which keeps the caller from treating the record as raw
  // bytes.
  if (Is(t, {kTagSbeg, kTagSend})) return 18;
  if (t == kTagStdr) return 16;
  if (Is(t, {kTagRepe, kTagClef, kTagDyns})) {
    io.U8(16);
    io.U8(17);
    // Byte 17 is still read above, to keep the file position right, and then replaced by the
    // velocity for the dynamic in byte 16.
    if (IO::kReading && t == kTagDyns && v < enf_version::kPerformanceValues)
      io.Put8(17, cv.services.DynamicVelocity(io.rec[16]));
    return 18;
  }
  if (t == kTagArpg) {
    io.U16(16);
    io.U8(18);
    io.U8(19);
    io.U8(20);
    if (v >= enf_version::kWritten) io.U8(22);
    else io.Put8(22, cv.Byte(109));
    return 24;
  }
  if (t == kTagTmsg) {
    io.U16(16);
    io.U8(18);
    io.U8(19);
    return 20;
  }
  if (t == kTagKysg) {
    io.U16(16);
    for (int off = 18; off <= 22; ++off) io.U8(off);
    return 24;
  }
  if (t == kTagGuch) {
    io.U8(16);
    io.U8(17);
    io.Text(18, 4);
    io.Text(22, 6);
    io.Text(28, 10);
    io.U8(38);
    io.U8(39);
    // The upper four bits of byte 38 give the number of words that follow, so that byte must be
    // read first. 0x60 means six words at 40 to 50; the largest count, 15, ends at 70, inside the
    // 72 bytes. A layout walk sees zero there and notes none of them.
    for (int k = 0; k < (io.rec[38] >> 4); ++k) io.U16(40 + 2 * k);
    return 72;
  }
  if (t == kTagTupl || t == kTagBeam) {
    io.U16(16);
    io.U8(18);
    io.U8(19);
    if (v >= enf_version::kBeamWords) {
      io.U16(20);
      io.U16(22);
    } else {
      io.Put16(20, 0);
      io.Put16(22, 0);
    }
    if (t == kTagBeam) return 24;
    for (int off = 24; off <= 29; ++off) io.U8(off);
    return 30;
  }
  if (t == kTagBarl) {
    io.U16(18);
    io.U16(20);
    for (int off = 22; off <= 25; ++off) io.U8(off);
    return 32;
  }
  if (Is(t, {kTagVrte, kTagGrcn})) {
    // The file order here is 18, 16, 17, 22.
    io.U32(18);
    io.U8(16);
    io.U8(17);
    if (v >= enf_version::kStaffPools) io.U16(22);
    else io.Put16(22, 0);
    return 24;
  }
  if (t == kTagTemp) {
    io.U8(16);
    io.U8(17);
    if (v >= enf_version::kPerformanceValues) io.U32(18);
    else io.Put32(18, cv.services.TempoMarkBpm(io.rec[16]));
    return 22;
  }
  if (Is(t, {kTagText, kTagTemk})) {
    io.U16(16);
    io.U16(18);
    return 20;
  }
  if (t == kTagBeamCont) {
    io.U16(8);
    io.U8(10);
    io.U8(11);
    return 12;
  }
  if (t == kTagTuplCont) {
    io.U16(8);
    for (int off = 10; off <= 15; ++off) io.U8(off);
    return 16;
  }
  // Nothing has been read or written for such a tag, so the caller can still handle the whole body
  // itself.
  return 0;
}

// The object or link id of the records that carry one.
constexpr int kIdField = record_field::kLinkId;

}  // namespace

int RecordHeaderSize(RecordTag tag) {
  return static_cast<int>(tag.HasRect() ? record_field::kHeaderSize : record_field::kShortHeaderSize);
}

// Appends one record in its current form to the area and returns its size in memory, while
// storedLength receives the length the file states. The two can differ, since older files hold
// fewer or narrower fields. A negative result means that an unknown record was passed over and
// nothing was appended.
int ReadEnfRecord(ReadContext& c, std::vector<std::uint8_t>& area, std::uint8_t* staffHeader, int& storedLength) {
  std::uint8_t rec[kMaxRecord] = {};
  c.f.ReadExact(rec, 4);
  const RecordTag tag = RecordTag::Of(rec);
  int length;
  if (c.version >= enf_version::kWideRecordHeader) {
    length = c.f.ReadU8();
    rec[record_field::kFlags] = c.f.ReadU8();
    Set16(rec, record_field::kXOffset, c.f.ReadU16());
  } else {
    // The older header has no flags byte, which stays zero, and a one-byte x offset. The top bit
    // of the length is dropped: 0x94 reads as 20.
    length = c.f.ReadU8() & 0x7f;
    Set16(rec, record_field::kXOffset, c.f.ReadU8());
  }
  storedLength = length;
  const int headerSize = RecordHeaderSize(tag);
  if (headerSize == 16)
    for (int off = 8; off < 16; off += 2) Set16(rec, static_cast<std::size_t>(off), c.f.ReadU16());

  const Conversions cv{c.settings, c.services, staffHeader};
  ReadIO io(c.f, rec, c.version);
  const RecordTag t = tag;
  int size = Body(io, t, cv);
  if (size == 0) {
    // Checked before the subtraction below, which would otherwise go negative and turn into a huge
    // byte count.
    if (length < headerSize) Corrupt("the record '" + tag.Text() + "' is shorter than its header");
    c.f.ReadExact(rec + headerSize, static_cast<std::size_t>(length - headerSize));
    const int type = StoFindTagType(t);
    if (type < 0) {
      const std::string text = FormatResString(kMsgUnknownChunkRead, {tag.Text()});
      if (!c.services.AskContinueReading(text)) Stopped();
      return -length;
    }
    // A record the store knows but the format has no fields for (the
    // sforzando lines): kept whole, as it was written, but for its link id,
    // which the store reads in its own byte order like every other id.
    if (length != StoObjectType(type).length) Corrupt("the record '" + tag.Text() + "' has a wrong length");
    if (StoCarriesObjectId(rec)) Set16(rec, kIdField, GetU16BE(rec + kIdField));
    size = length;
  }
  // Line-mark and pedal starts carry their link id there too: they raise the
  // mark as well, so that ids handed out later never equal theirs.
  if (StoCarriesObjectId(rec)) c.SeeObjectId(Get16(rec, kIdField));
  // The length byte must give the size in memory, not the one from the file, for the record to
  // match the bytes appended here.
  rec[record_field::kLength] = static_cast<std::uint8_t>(size);
  area.insert(area.end(), rec, rec + size);
  return size;
}

// Writes one record and returns its length in memory, which need not be the number of bytes
// written. A note of 18 bytes takes 17 in the file, because byte 13 is left out.
int WriteEnfRecord(WriteContext& c, const std::uint8_t* record, int available) {
  const int length = record[record_field::kLength];
  const RecordTag tag = RecordTag::Of(record);
  const int headerSize = RecordHeaderSize(tag);
  // Checked before the copy, so that no bytes past the staff's records are read. A length byte
  // cannot exceed the 256 bytes of the buffer.
  if (length < headerSize || length > available) throw FormatError("a damaged record in a staff");
  std::uint8_t rec[kMaxRecord] = {};
  std::memcpy(rec, record, static_cast<std::size_t>(length));
  // The selection is not saved. It is cleared in the copy, so the open score keeps it.
  rec[record_field::kFlags] &= static_cast<std::uint8_t>(~record_field::kFlagSelected);
  c.f.Write(rec, 4);
  c.f.WriteU8(rec[record_field::kLength]);
  c.f.WriteU8(rec[record_field::kFlags]);
  c.f.WriteU16(Get16(rec, record_field::kXOffset));
  if (headerSize == 16)
    for (int off = 8; off < 16; off += 2) c.f.WriteU16(Get16(rec, static_cast<std::size_t>(off)));
  // Body looks up settings even where WriteIO drops the result, so any complete set will do. The
  // staff header is null because writing counts no stems.
  const DocumentSettings settings = EnfFactoryDocumentSettings();
  const Conversions cv{settings, c.services, nullptr};
  WriteIO io(c.f, rec);
  if (Body(io, tag, cv) == 0) {
    int from = headerSize;
    // The id is held in the store's byte order and goes out through WriteU16, the reverse of the
    // conversion in ReadEnfRecord. A record too short to hold an id is written as plain bytes.
    if (StoCarriesObjectId(rec) && length >= kIdField + 2) {
      c.f.WriteU16(Get16(rec, kIdField));
      from = kIdField + 2;
    }
    c.f.Write(rec + from, static_cast<std::size_t>(length - from));
    // An unknown record has already been written whole at this point; the message does not stop
    // the saving.
    if (StoFindTagType(tag) < 0)
      c.services.ShowMessage(kMsgUnknownChunkSaved, FormatResString(kMsgUnknownChunkSaved, {tag.Text()}));
  }
  return length;
}

// Runs Body over an empty record that holds just the tag, so fields that depend on a count in the
// record are missing from the list. A tag without a stored form gives size 0 and no fields.
EnfRecordLayout DescribeEnfRecord(RecordTag tag) {
  std::uint8_t rec[kMaxRecord] = {};
  tag.WriteTo(rec);
  const DocumentSettings settings = EnfFactoryDocumentSettings();
  const Conversions cv{settings, DefaultEnfServices(), nullptr};
  LayoutIO io(rec);
  EnfRecordLayout out;
  out.size = Body(io, tag, cv);
  out.fields = std::move(io.fields);
  return out;
}

}  // namespace qv::enf
