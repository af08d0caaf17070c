/*
 * Moves a score between the file format and memory. A read from disk and one from bytes share one
 * routine that checks magic and version, then takes tables, score fields and sections in file
 * order into local objects, which replace the members in the last steps. The version decides which
 * fields are present, so the order of the reads is itself the format. A write puts out one fixed
 * layout in that same order, into memory first. Helpers report trouble by throwing, and the read
 * and write routines turn the format failures into a return value and a stored text.
 */
#include "score/objects/enf_document.h"

#include <algorithm>
#include <cstring>

#include "platform/core/file.h"
#include "platform/core/resources.h"
#include "platform/core/text_codec.h"
#include "score/objects/enf_internal.h"
#include "score/store/enf_versions.h"
#include "score/store/history.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"

namespace qv {

using enf::EnfFailure;

namespace {

// Closes and opens the progress dialog around a read or a write.
class ProgressScope {
 public:
  ProgressScope(IEnfProgress* p, int messageId) : m_p(p) {
    if (m_p) m_p->Open(messageId, false);
  }
  // Runs on each way out, a thrown failure included, so callers need no closing step of their own.
  ~ProgressScope() {
    if (m_p) m_p->Close();
  }
  // A copy would close the same dialog a second time.
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  IEnfProgress* m_p;
};

void ReadStyle(CBufferedFile& f, TextStyle& s) { f.ReadExact(s.data(), s.size()); }

void ReadTextStyles(CBufferedFile& f, int version, CTextStyleTable& table) {
  // Without a table in the file, the caller's styles stay as they came in; ReadEnf passes a copy
  // of the document's own.
  if (version < enf_version::kTextStyles) return;
  const int n = f.ReadU16();
  // Tested before the table is sized, so a count larger than the rest of the file does not drive
  // the allocation.
  if (static_cast<std::size_t>(n) * kTextStyleSize > f.Remaining()) f.FailShort();
  const CTextStyleTable defaults;
  if (version >= enf_version::kTextStyleTable) {
    table.SetSize(std::max(n, defaults.GetSize()));
    for (int i = 0; i < n; ++i) ReadStyle(f, table[i]);
    // The header drawing needs the five fixed styles: a shorter table keeps
    // the defaults after what the file holds.
    for (int i = n; i < defaults.GetSize(); ++i) table[i] = defaults[i];
    return;
  }
  // Styles 0 and 1 are read below without a further test of the count.
  if (n < 2) enf::Corrupt("fewer than two text styles");
  // Files of two fixed styles: three more were inserted at 2 to 4.
  std::vector<TextStyle> kept;
  // Saved before the resize: the three inserted styles come from the table the caller passed in,
  // or from the defaults where that table is shorter.
  for (int i = 2; i <= 4; ++i) kept.push_back(i < table.GetSize() ? table[i] : defaults[i]);
  // A file with 4 styles gives a table of 7: its styles 0 and 1 keep their places, and its 2 and 3
  // land at 5 and 6. The style numbers in the staves are moved by the same three in
  // ConvertOldTextStyles.
  table.SetSize(n + 3);
  ReadStyle(f, table[0]);
  ReadStyle(f, table[1]);
  // After the reads, since a style record carries its name and reading it would overwrite these.
  SetTextStyleName(table[0], LoadResString(24580));
  SetTextStyleName(table[1], LoadResString(24581));
  for (int i = 2; i <= 4; ++i) table[i] = kept[static_cast<std::size_t>(i - 2)];
  for (int i = 5; i < n + 3; ++i) ReadStyle(f, table[i]);
}

void ReadDrumStyles(CBufferedFile& f, int version, DrumTrackRequest& drums) {
  if (version < enf_version::kDrumStyles) return;
  // From here the file's list replaces the caller's, so a count of zero leaves an empty list.
  MidDrumRequestClear(drums);
  if (version >= enf_version::kNamedDrumStyles) {
    const int n = f.ReadU16();
    for (int i = 0; i < n; ++i) {
      const std::uint32_t first = f.ReadU32();
      const std::uint32_t last = f.ReadU32();
      // Adding trims an overlap with the entry before: 0 to 20 followed by 10 to 30 becomes 0 to 9
      // and 10 to 30.
      MidDrumRequestAddStyle(drums, Cp1252ToUtf8(f.ReadBareString()), first, last);
    }
  } else {
    const std::string name = f.ReadBareString();
    // The older form is one name without a span. In the list just cleared it starts at 0 and is
    // open-ended; an empty name adds no entry.
    if (!name.empty()) MidDrumRequestAppendStyle(drums, Cp1252ToUtf8(name));
  }
}

void WriteDrumStyles(CBufferedFile& f, const DrumTrackRequest& drums) {
  // Unnamed entries are left out of the count as well as the loop, because the reader takes as
  // many entries as the count says. Their span survives as a gap: named 0 to 9 and 20 to 29 read
  // back with 10 to 19 still uncovered.
  f.WriteU16(static_cast<std::uint16_t>(std::min(MidDrumRequestCountNamedStyles(drums), 0xffff)));
  int written = 0;
  for (const DrumStyleEntry& e : drums.styles) {
    if (e.name.empty() || written++ == 0xffff) continue;
    f.WriteU32(e.first);
    f.WriteU32(e.last);
    f.WriteBareString(Utf8ToCp1252(StoCopyFileName(e)));
  }
}

void ReadPartTable(CBufferedFile& f, int version, std::uint8_t* t) {
  // Taken as signed, so 0xffff is -1 and is refused before it can index the entries.
  const int n = static_cast<std::int16_t>(f.ReadU16());
  if (n < 0 || n > kMaxParts) enf::Corrupt("a part count of " + std::to_string(n));
  Set16(t, layout::kPartCount, n);
  Set16(t, layout::kPartCount + 2, f.ReadU16());
  for (int i = 0; i < n; ++i) {
    std::uint8_t* e = t + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
    // One word holds two fields: 0x8003 gives number 3 and byte 1. The writer packs them again,
    // setting the top bit for a nonzero byte.
    const std::uint16_t w = f.ReadU16();
    Set16(e, layout::kPartNumber, w & 0x7fff);
    e[layout::kPartByte] = (w & 0x8000) ? 1 : 0;
    f.ReadCountedString(reinterpret_cast<char*>(e + layout::kPartName), 26);
    f.ReadCountedString(reinterpret_cast<char*>(e + layout::kPartAbbrev), 12);
    Set16(e, layout::kPartProgram, f.ReadU16());
    // Older entries have four more bytes here, which are passed over to keep the following fields
    // in step.
    if (version < enf_version::kSectionTables) f.Skip(4);
    Set16(e, layout::kPartSecond, f.ReadU16());
    Set32(e, layout::kPartSettings, f.ReadU32());
  }
}

void WriteText(CBufferedFile& f, const char* field, std::size_t capacity) {
  // The search stops one byte short of the field's size, so a 26-byte field gives at most 25
  // characters even when no zero byte ends it.
  f.WriteCountedString(std::string_view(field, strnlen(field, capacity - 1)));
}

void WritePartTable(CBufferedFile& f, const std::uint8_t* t) {
  // Clamped once and used for both the stored count and the loop, so the two agree.
  const int n = std::clamp<int>(GetS16(t, layout::kPartCount), 0, kMaxParts);
  f.WriteU16(static_cast<std::uint16_t>(n));
  f.WriteU16(Get16(t, layout::kPartCount + 2));
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* e = t + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
    f.WriteU16(
        static_cast<std::uint16_t>((Get16(e, layout::kPartNumber) & 0x7fff) | (e[layout::kPartByte] ? 0x8000 : 0)));
    WriteText(f, reinterpret_cast<const char*>(e + layout::kPartName), 26);
    WriteText(f, reinterpret_cast<const char*>(e + layout::kPartAbbrev), 12);
    f.WriteU16(Get16(e, layout::kPartProgram));
    f.WriteU16(Get16(e, layout::kPartSecond));
    f.WriteU32(Get32(e, layout::kPartSettings));
  }
}

// Fields 14 to 25: titles, tempo, tempo curve and the channel assignment.
void ReadScoreTail(CBufferedFile& f, int v, ScoreStore* s) {
  f.ReadCountedString(s->title.data(), s->title.size());
  f.ReadCountedString(s->artist.data(), s->artist.size());
  if (v >= enf_version::kMeasureNumberOffset) s->measureNumberOffset = static_cast<std::int16_t>(f.ReadU16());
  s->tempo = static_cast<std::int16_t>(f.ReadU16());
  // Files without a beat unit get 4.
  s->tempoBeatUnit = v >= enf_version::kTempoBeatUnit ? f.ReadU16() : 4;
  if (v >= enf_version::kTempoCurve) {
    const std::uint16_t size = f.ReadU16();
    // A size of zero means no curve: no block is allocated and the store's curve fields are left
    // alone.
    if (size > 0) {
      const BlockHandle h = StoReadGlobalBlock(f, size);
      if (!h) {
        // Said as for every block of the store that cannot be allocated.
        StoReportOutOfMemory();
        throw EnfFailure(0, LoadResString(kMsgOutOfMemory) + ": a tempo curve of " + std::to_string(size) + " bytes");
      }
      s->tempoCurve = h;
      // The block is not unlocked here, as the store keeps the pointer beside the handle.
      s->tempoCurvePtr = StoLockBlock(h);
      s->tempoCurveSize = size;
    }
  }
  ChannelState& ch = s->channels;
  // The channel state came in two steps, so a file may have this group without the next one.
  // ReadEnf runs its resets for older versions after the sections are in.
  if (v >= enf_version::kSectionTables) {
    ch.nextRow = f.ReadU8();
    ch.nextChannel = f.ReadU8();
    ch.direction = static_cast<std::int16_t>(f.ReadU16());
    ch.soloRow = static_cast<std::int8_t>(f.ReadU8());
    ch.soloChannel = f.ReadU8();
    for (auto& row : ch.cellUse) f.ReadExact(row.data(), row.size());
  }
  if (v >= enf_version::kVoiceTables) {
    f.ReadExact(ch.rowSettings.data(), ch.rowSettings.size());
    ch.playbackByte = f.ReadU8();
  }
}

void WriteScoreTail(CBufferedFile& f, const ScoreStore* s) {
  WriteText(f, s->title.data(), s->title.size());
  WriteText(f, s->artist.data(), s->artist.size());
  f.WriteU16(static_cast<std::uint16_t>(s->measureNumberOffset));
  f.WriteU16(static_cast<std::uint16_t>(s->tempo));
  f.WriteU16(s->tempoBeatUnit);
  if (s->tempoCurveSize > 0 && s->tempoCurve) {
    BlockLockGuard g(s->tempoCurve);
    // Checked before the size is written, so the file does not announce more bytes than the block
    // can give.
    if (!g || g.size() < s->tempoCurveSize) throw FormatError("the tempo curve cannot be read");
    f.WriteU16(s->tempoCurveSize);
    f.Write(g.data(), s->tempoCurveSize);
  } else {
    f.WriteU16(0);  // a size without data is written as none
  }
  const ChannelState& ch = s->channels;
  f.WriteU8(ch.nextRow);
  f.WriteU8(ch.nextChannel);
  f.WriteU16(static_cast<std::uint16_t>(ch.direction));
  f.WriteU8(static_cast<std::uint8_t>(ch.soloRow));
  f.WriteU8(ch.soloChannel);
  for (const auto& row : ch.cellUse) f.Write(row.data(), row.size());
  f.Write(ch.rowSettings.data(), ch.rowSettings.size());
  f.WriteU8(ch.playbackByte);
}

// Cross-staff note counts of every system, once all staves are in place.
void UpdateCrossStaffCounts(ScoreStore* store) {
  // The walk has cursor 3 to itself and resets it before each section and at the end. A section,
  // page or system that cannot be reached is passed over and does not fail the read.
  constexpr int k = 3;
  for (int i = 0; i < store->sectionCount; ++i) {
    StoResetCursor(store, k);
    if (StoSeekSection(store, k, i) <= 0) continue;
    for (int p = 0; p < StoGetPageCount(store, k); ++p) {
      if (StoSeekPage(store, k, p) <= 0) continue;
      for (int y = 0; y < StoGetSystemCount(store, k); ++y)
        if (StoSeekSystem(store, k, y) > 0) StoUpdateCrossStaffCounts(store, k);
    }
  }
  StoResetCursor(store, k);
}

}  // namespace

bool EnfIsAcceptedVersion(int v) {
  using namespace enf_version;
  // Three closed ranges; a number outside them is refused even when it is lower than the version
  // written.
  return (v >= kOldest && v <= kTempoBeatUnit) || (v >= kTempoCurve && v <= kSectionTables) ||
         (v >= kLatestRangeFirst && v <= kWritten);
}

// Neither object is owned, so both must outlive the document. Missing services are replaced by the
// defaults, while a missing progress stays null and is tested at each use.
CEnfDocument::CEnfDocument(IEnfServices* services, IEnfProgress* progress)
    : m_services(services ? services : &DefaultEnfServices()), m_progress(progress) {}

CEnfDocument::~CEnfDocument() { StoFreeHeaderBuffer(m_header); }

// The store must belong to the header given with it, since only the header is owned and the store
// is a plain pointer. Styles, drum track, file version and id mark keep their values, so a caller
// that wants new ones sets them itself.
void CEnfDocument::Adopt(std::unique_ptr<ScoreHeaderBuffer> header, ScoreStore* store) {
  StoFreeHeaderBuffer(m_header);
  m_header = std::move(header);
  m_store = store;
}

int CEnfDocument::ReadEnfFile(const std::filesystem::path& path) {
  m_lastError.clear();
  // Read through a window: a file that is no score is refused after its
  // first bytes, and a score is never held twice.
  CBufferedFile f(path, CBufferedFile::Mode::Read);
  return ReadEnf(f);
}

int CEnfDocument::ReadEnfBytes(std::span<const std::uint8_t> bytes) {
  m_lastError.clear();
  // The bytes are copied, so the caller's span need only last for the call.
  CBufferedFile f(CBufferedFile::InMemory{}, std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                  CBufferedFile::Mode::Read);
  return ReadEnf(f);
}

int CEnfDocument::ReadEnf(CBufferedFile& f) {
  ProgressScope progress(m_progress, kMsgLoadingEnf);
  // ReadStaff reports its place in the file in thousandths, which is why the range ends at 1000.
  if (m_progress) m_progress->SetRange(0, 1000);
  // Everything is built aside and taken only when the whole file was read.
  std::unique_ptr<ScoreHeaderBuffer> header;
  // Copies, not empty objects: a version that lacks one of these tables then keeps what the
  // document had.
  CTextStyleTable styles = m_styles;
  DrumTrackRequest drums = m_drums;
  int version = 0;
  std::uint16_t mark = 1;
  try {
    char magic[4];
    f.ReadExact(magic, 4);
    if (std::memcmp(magic, kEnfMagic.data(), 4) != 0 && std::memcmp(magic, kEnfOldMagic.data(), 4) != 0)
      throw EnfFailure(kMsgIncorrectFormat, LoadResString(kMsgIncorrectFormat));
    version = f.ReadU16();
    // Comes before any version-dependent read, as the number selects the layout of what follows.
    if (!EnfIsAcceptedVersion(version))
      throw EnfFailure(kMsgIncorrectVersion,
                       LoadResString(kMsgIncorrectVersion) + " (" + std::to_string(version) + ")");
    header = StoAllocHeaderBuffer();
    ScoreStore* store = header ? StoCreateStore(header.get()) : nullptr;
    if (!store) throw EnfFailure(0, "out of memory");
    enf::ReadContext c{f, version, *m_services, m_services->Settings(), m_progress, header.get(), store};

    ReadTextStyles(f, version, styles);
    std::uint8_t* rec = store->scoreRecord.data();
    const int sizes = static_cast<std::int16_t>(f.ReadU16());
    if (sizes < 0 || sizes > 16) enf::Corrupt("a staff-size count of " + std::to_string(sizes));
    Set16(rec, 0, sizes);
    // Each entry takes six bytes in memory, of which the file has the first four: entry 2 fills
    // offsets 14 and 16 and leaves 18 alone.
    for (int i = 0; i < sizes; ++i) {
      Set16(rec, 2 + 6 * static_cast<std::size_t>(i), f.ReadU16());
      Set16(rec, 4 + 6 * static_cast<std::size_t>(i), f.ReadU16());
    }
    ReadPartTable(f, version, store->partTable.data());
    ReadDrumStyles(f, version, drums);
    StoReadImageRef(f, store->imageRef.data());
    // Older files hold a staff layout here that has no place in the store; it is read without a
    // target to reach the next field.
    if (version < enf_version::kSectionTables) StoReadStaffLayout(f, nullptr, version, true);
    const int sections = static_cast<std::int16_t>(f.ReadU16());
    if (sections < 1 || sections > kMaxSections) enf::Corrupt("a section count of " + std::to_string(sections));
    ReadScoreTail(f, version, store);
    store->sectionCount = static_cast<std::int16_t>(sections);
    for (int i = 0; i < sections; ++i) enf::ReadEnfSection(c, i);
    if (version < enf_version::kLyricConnections) enf::ConvertOldLyricsOfScore(header.get(), store, *m_services);

    // Needs the sections in place, as these tables belong to them. Files without section tables
    // get tables, channel state and voice channels in turn; files that lack only the voice tables
    // get just those.
    if (version < enf_version::kSectionTables) {
      StoResetAllSectionTables(store);
      StoResetChannelState(store);
      StoAssignVoiceChannels(store);
    } else if (version < enf_version::kVoiceTables) {
      StoResetAllVoiceTables(store);
    }
    UpdateCrossStaffCounts(store);
    // Copied out because the context ends with the try block.
    mark = c.objectIdMark;
  } catch (const EnfFailure& e) {
    m_lastError = e.what();
    // An id of 0, as after a stop, sets the error text without showing a message.
    if (e.messageId) m_services->ShowMessage(e.messageId, e.what());
    StoFreeHeaderBuffer(header);
    return 0;
  } catch (const FormatError& e) {
    m_lastError = LoadResString(kMsgFileCorrupted) + ": " + e.what();
    m_services->ShowMessage(kMsgFileCorrupted, m_lastError);
    StoFreeHeaderBuffer(header);
    return 0;
  } catch (const FileException& e) {
    m_lastError = e.what();
    m_services->ShowMessage(kMsgFileError, m_lastError);
    StoFreeHeaderBuffer(header);
    return 0;
  }
  // The read can no longer fail by its format, so the old score is freed and the new parts are
  // moved in together.
  StoFreeHeaderBuffer(m_header);
  m_header = std::move(header);
  m_store = StoGetCurrentStore(m_header.get());
  m_styles = std::move(styles);
  m_drums = std::move(drums);
  m_fileVersion = static_cast<std::uint16_t>(version);
  // One above the highest id seen: 41 gives 42, and a score without ids gives 2.
  m_objectIdMark = static_cast<std::uint16_t>(mark + 1);
  return 1;
}

std::vector<std::uint8_t> CEnfDocument::WriteEnfBytes() {
  m_lastError.clear();
  // Edits that rebuild the store make new versions: the file is the one in use.
  if (m_header)
    if (ScoreStore* current = StoGetCurrentStore(m_header.get())) m_store = current;
  if (!m_store) {
    m_lastError = "no score to write";
    return {};
  }
  ProgressScope progress(m_progress, kMsgSavingEnf);
  if (m_progress) {
    // WriteStaff makes one step for each staff, so the range is the number of staves.
    m_progress->SetRange(0, enf::CountStaves(m_store));
    m_progress->SetStep(1);
  }
  CBufferedFile f(CBufferedFile::InMemory{}, {}, CBufferedFile::Mode::Write);
  enf::WriteContext c{f, *m_services, m_progress};
  try {
    f.Write(kEnfMagic.data(), 4);
    // The version written does not depend on the version the score was read from.
    f.WriteU16(kEnfWriteVersion);
    f.WriteU16(static_cast<std::uint16_t>(m_styles.GetSize()));
    for (int i = 0; i < m_styles.GetSize(); ++i) f.Write(m_styles[i].data(), kTextStyleSize);
    const std::uint8_t* rec = m_store->scoreRecord.data();
    const int sizes = std::clamp<int>(GetS16(rec, 0), 0, 16);
    f.WriteU16(static_cast<std::uint16_t>(sizes));
    for (int i = 0; i < sizes; ++i) {
      f.WriteU16(Get16(rec, 2 + 6 * static_cast<std::size_t>(i)));
      f.WriteU16(Get16(rec, 4 + 6 * static_cast<std::size_t>(i)));
    }
    WritePartTable(f, m_store->partTable.data());
    WriteDrumStyles(f, m_drums);
    StoWriteImageRef(f, m_store->imageRef.data());
    const int sections = std::clamp<int>(m_store->sectionCount, 0, kMaxSections);
    f.WriteU16(static_cast<std::uint16_t>(sections));
    WriteScoreTail(f, m_store);
    for (int i = 0; i < sections; ++i) enf::WriteEnfSection(c, m_store->sections[static_cast<std::size_t>(i)]);
  } catch (const EnfFailure& e) {
    // A stop by the user arrives here too. Unlike a read, a write shows no message and leaves the
    // text in the last error.
    m_lastError = e.what();
    return {};
  } catch (const FormatError& e) {
    m_lastError = e.what();
    return {};
  }
  return f.TakeBytes();
}

int CEnfDocument::WriteEnfFile(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = WriteEnfBytes();
  // A finished score has at least its magic and version, so no bytes can only mean failure, and
  // the target is not opened.
  if (bytes.empty()) return 0;
  AtomicFileWriter w(path);
  w.Write(bytes.data(), bytes.size());
  w.Commit();
  return 1;
}

}  // namespace qv
