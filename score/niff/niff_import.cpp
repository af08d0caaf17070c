/*
 * Turns the bytes of a NIFF file into section 0 of a score store, working through cursor 0.
 * NiffImportBytes checks the file's limits, fills the part table, inserts pages, systems and
 * staves, marks the groups of staves, and then has the converters write each system's barlines,
 * signatures, chords and marks. Coordinates pass through one NiffScale on their way into the
 * store. Ties and slur shapes are handed back in the result. The NiffForEach functions walk the
 * finished staves afterwards, find the records again and pass their offsets to the caller's
 * callbacks, which may move cursor 0.
 */
#include "score/niff/niff_import.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/core/byte_order.h"
#include "platform/core/file.h"
#include "score/niff/niff_chords.h"
#include "score/niff/niff_measures.h"
#include "score/niff/niff_reader.h"
#include "score/objects/score_access.h"
#include "score/objects/score_templates.h"
#include "score/objects/staff_layout.h"
#include "score/objects/text_style.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::niff {

namespace {

constexpr int kMinResolution = 300;
constexpr int kMaxResolution = 400;
constexpr int kTinyResolution = 2;
constexpr double kCmPerInch = 2.54;
constexpr int kPointsPerInch = 72;
// One less than the 48 characters of the title and artist arrays, so a terminating zero remains
// after the longest copy.
constexpr std::size_t kTextChars = 47;
constexpr int kGroupBrace = 2;
constexpr int kGroupBracket = 3;
constexpr std::uint8_t kSectionFlagsImported = 1;
constexpr std::uint8_t kHeaderTitleBit = 1, kHeaderArtistBit = 2;
// Staff size match: within 5 % of an existing size's height.
constexpr int kSizeTolerancePercent = 5;

// ImageRef words a page gets (word index, value).
constexpr int kImageInUseValue = 1;
constexpr int kImageDescribedValue = 4;
constexpr std::size_t kImageWord3 = 6, kImageWord5 = 10;
constexpr int kImageWord3Value = 3, kImageWord5Value = 4;

const char* const kLimitsMessage = "Not supported number of pages/systems/staves/staff lines.";
const char* const kTooLargeMessage = "The pages are too large for a score at this resolution.";

// Where the fields of a part chunk lie. The two string offsets follow the 2-byte id, so their
// width moves everything behind them: with 2-byte offsets the single bytes begin at 6, with 4-byte
// offsets at 10.
struct PartLayout {
  std::size_t nameAt, abbrevAt, bytesAt, offsetSize;
};
constexpr PartLayout kNarrowPart{2, 4, 6, 2};
constexpr PartLayout kWidePart{2, 6, 10, 4};
constexpr std::size_t kPartTransposition = 3;  // after staves, channel, cable
constexpr std::size_t kPartIdSize = 2;         // the part's id opens its chunk

// Reads a big-endian offset of 2 or 4 bytes. A body that ends before the field gives -1, and the
// wider return type keeps that apart from every stored value.
std::int64_t Offset(std::span<const std::uint8_t> b, std::size_t at, std::size_t size) {
  if (b.size() < at + size) return -1;
  return size == 4 ? static_cast<std::int64_t>(GetU32BE(b.data() + at)) : GetU16BE(b.data() + at);
}

// The destination must hold room + 1 bytes. All of them are cleared before at most room are
// copied, so the text ends in a zero even when it is cut.
void CopyText(std::uint8_t* to, std::size_t room, const std::string& text) {
  std::memset(to, 0, room + 1);
  std::memcpy(to, text.data(), std::min(room, text.size()));
}

// Because the size is scaled by itself, rectangles of equal size stay equal wherever they lie. At
// a scale of 300/1440 the edges 1 and 8 become 0 and 0 + 1 = 1, although 8 scaled alone would give
// 2.
Rect16 Scaled(const NiffScale& s, const NiffRect& r) {
  // Origin and size scale separately.
  const int left = s.Apply(r.left), top = s.Apply(r.top);
  return Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                static_cast<std::int16_t>(left + s.Apply(r.right - r.left)),
                static_cast<std::int16_t>(top + s.Apply(r.bottom - r.top))};
}

constexpr int kRepeatDotsCode = 10;
// Object kinds the import writes into the score.
bool IsConverted(int type) {
  // This list affects nothing but the count of skipped objects. A kind that a converter starts or
  // stops handling has to be changed here too, or the reported number goes wrong.
  constexpr int kConverted[] = {kObjNone,    kObjTimeSlice,   kObjClef,      kObjKeySignature, kObjTimeSignature,
                                kObjBarline, kObjAltEnding,   kObjStem,      kObjNote,         kObjRest,
                                kObjBeam,    kObjAccidental,  kObjAugDot,    kObjArticulation, kObjOrnament,
                                kObjTremolo, kObjParenthesis, kObjGlissando, kObjSlur,         kObjTie,
                                kObjTuplet,  kObjArpeggio,    kObjDynamic,   kObjHairpin,      kObjRepeat,
                                kObjTempo,   kObjPedal,       kObjOctave,    kObjFingering};
  return std::find(std::begin(kConverted), std::end(kConverted), type) != std::end(kConverted);
}

// Accepts a rept chunk by its leading 16-bit code, so that CountSkippedObjects leaves it out
// whatever type its id maps to.
bool IsRepeatDots(const Chunk& c) {
  return c.Is("rept") && c.body.size() >= 2 && GetU16BE(c.body.data()) == kRepeatDotsCode;
}

// Builds the score's frame of parts, section, pages, systems and staves. The order of calls
// matters: BuildParts supplies the ids that AddStaff looks up and the title and artist that
// BuildSection tests, and AddStaff supplies the section indexes that ApplyGroupings and
// ApplyBarlineSpans read. The reader, header and store belong to the caller and must outlive the
// object.
class Importer {
 public:
  Importer(const NiffReader& r, ScoreHeaderBuffer* h, ScoreStore* s) : m_r(r), m_header(h), m_store(s) {}

  bool CheckLimits(std::string* message) const;
  void BuildParts();
  bool BuildSection();
  bool AddPage(std::size_t page, NiffScale* scale);
  bool AddSystem(std::size_t system, const NiffScale& scale);
  bool AddStaff(std::size_t staff, int entry, const NiffScale& scale);
  void LayoutPage();
  void ApplyGroupings(std::size_t system);
  void ApplyBarlineSpans(std::size_t system);
  int CountSkippedObjects() const;

 private:
  // Goes through cursor 0 at each call, so the cursor must be open in the section.
  std::uint8_t* SectionLayout() { return m_store->cursors[0].pSection + layout::kSectionLayout; }
  void MarkGroup(int first, int last, std::uint16_t member, std::uint16_t top, std::uint16_t bottom);
  // Section layout index of a staff of the current system.
  int SectionIndex(int staffInSystem);

  const NiffReader& m_r;
  ScoreHeaderBuffer* m_header;
  ScoreStore* m_store;
  // Filled by AddStaff and indexed by the staff's place in the whole file, not within its system.
  std::vector<int> m_sectionIndexOfStaff;  // per NIFF staff
  std::map<int, int> m_partOfId;           // a part's NIFF id to its PartTable entry
  // Set once the first page has given its image reference to the score as a whole; later pages
  // keep theirs to themselves.
  bool m_scoreRefSet = false;
};

// Works in two stages with a message each: first the counts, then the coordinates. The later steps
// lean on it, since AddPage reads a page's first system without testing that there is one.
bool Importer::CheckLimits(std::string* message) const {
  bool ok = m_r.PageCount() >= 1 && m_r.PageCount() <= kMaxPages;
  for (const NiffPage& p : m_r.Pages()) ok = ok && p.systemCount >= 1 && p.systemCount <= kMaxSystems;
  for (const NiffSystem& s : m_r.Systems()) ok = ok && s.staffCount >= 1 && s.staffCount <= kMaxStaves;
  for (const NiffStaff& s : m_r.Staves()) ok = ok && s.lines == kNiffStaffLines;
  if (!ok) {
    *message = kLimitsMessage;
    return false;
  }
  // Scaled coordinates are stored in 16 bits: a page that would not fit is
  // refused rather than wrapped.
  const NiffScale scale = NiffPageScale(m_r.StandardUnits(), m_r.AbsoluteUnits());
  // Negative values are refused as well as large ones. At a scale of 300/1440 the largest value
  // that passes is 157283, which gives 32767; 157284 would give 32768.
  auto fits = [&](int v) { return v >= 0 && scale.Apply(v) <= INT16_MAX; };
  for (const NiffPage& p : m_r.Pages()) ok = ok && fits(p.width) && fits(p.height);
  for (const NiffStaff& s : m_r.Staves())
    ok = ok && fits(s.rect.left) && fits(s.rect.top) && fits(s.rect.right) && fits(s.rect.bottom);
  if (!ok) *message = kTooLargeMessage;
  return ok;
}

void Importer::BuildParts() {
  const PartLayout& pl = m_r.WideStringOffsets() ? kWidePart : kNarrowPart;
  for (const Chunk& part : m_r.Parts()) {
    const int index = ObjAppendPartEntry(m_store->partTable.data());
    if (index < 0) break;  // the table holds 256
    // When two parts carry the same id, emplace keeps the first, and staves naming that id go to
    // the earlier entry. A body too short for an id still gets its table entry, but no staff can
    // name it.
    if (part.body.size() >= kPartIdSize)
      m_partOfId.emplace(static_cast<std::int16_t>(GetU16BE(part.body.data())), index);
    std::uint8_t* e =
        m_store->partTable.data() + layout::kPartEntries + static_cast<std::size_t>(index) * kPartEntrySize;
    CopyText(e + layout::kPartName, kNiffPartNameChars, m_r.String(Offset(part.body, pl.nameAt, pl.offsetSize)));
    CopyText(e + layout::kPartAbbrev, kNiffPartAbbrevChars, m_r.String(Offset(part.body, pl.abbrevAt, pl.offsetSize)));
    // The byte lies at 6 + 3 = 9 with narrow offsets and at 10 + 3 = 13 with wide ones. A shorter
    // chunk leaves the appended entry's own value.
    if (part.body.size() > pl.bytesAt + kPartTransposition)
      e[layout::kPartSecond] = part.body[pl.bytesAt + kPartTransposition];
  }
  if (const auto& info = m_r.InfoList()) {
    for (const Chunk& c : NiffReader::Children(*info)) {
      std::array<char, 48>* to = c.Is("INAM") ? &m_store->title : c.Is("IART") ? &m_store->artist : nullptr;
      if (!to) continue;
      to->fill(0);
      // Stops at a zero, at the chunk's end or after 47 characters. Since the array was cleared
      // first, a later chunk of the same kind replaces the earlier text without leaving its tail.
      for (std::size_t i = 0; i < c.body.size() && i < kTextChars && c.body[i] != 0; ++i)
        (*to)[i] = static_cast<char>(c.body[i]);
    }
  }
  // The score's image reference is in use from here on; AddPage overwrites the whole of it with
  // the first page's.
  Set16(m_store->imageRef.data(), layout::kImageInUse, kImageInUseValue);
}

// Runs after BuildParts, because the two header bits are set by whether title and artist hold any
// text.
bool Importer::BuildSection() {
  if (!StoInsertSection(m_header, m_store, 0, "", "")) return false;
  std::uint8_t* sec = m_store->cursors[0].pSection;
  sec[layout::kSectionFlags] = kSectionFlagsImported;
  sec[layout::kSectionByte] = static_cast<std::uint8_t>((m_store->title[0] ? kHeaderTitleBit : 0) |
                                                        (m_store->artist[0] ? kHeaderArtistBit : 0));
  std::uint8_t* l = SectionLayout();
  // The zeroed gaps tell AddStaff that an entry has not been filled yet, and the zeroed count
  // grows as staves arrive.
  std::memset(l, 0, kStaffLayoutSize);
  Set16(l, layout::kLayoutInUse, 1);
  return true;
}

bool Importer::AddPage(std::size_t index, NiffScale* scale) {
  const NiffPage& page = m_r.Pages()[index];
  *scale = NiffPageScale(m_r.StandardUnits(), m_r.AbsoluteUnits());
  // The last argument is 0 for the first page and 1 for one that follows another; AddSystem and
  // AddStaff choose theirs in the same way.
  if (!StoInsertPage(m_header, m_store, index == 0 ? 0 : 1)) return false;
  std::uint8_t ref[kImageRefSize] = {};
  Set16(ref, layout::kImageInUse, kImageInUseValue);
  Set16(ref, layout::kImageDescribed, kImageDescribedValue);
  Set16(ref, kImageWord3, kImageWord3Value);
  Set16(ref, layout::kImageResolution, scale->resolution);
  Set16(ref, kImageWord5, kImageWord5Value);
  Set16(ref, layout::kImageWidth, scale->Apply(page.width));
  Set16(ref, layout::kImageHeight, scale->Apply(page.height));
  // The smallest margins over the page's systems are sought. The starting values cannot survive,
  // since CheckLimits requires at least one system on a page.
  int leftMargin = INT32_MAX, rightMargin = INT32_MAX;
  for (std::size_t s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s) {
    const Rect16 r = Scaled(*scale, m_r.Systems()[s].rect);
    leftMargin = std::min(leftMargin, static_cast<int>(r.left));
    rightMargin = std::min(rightMargin, scale->Apply(page.width) - r.right);
  }
  Set16(ref, layout::kImageTopMargin, Scaled(*scale, m_r.Systems()[page.firstSystem].rect).top);
  // The left margin is held to the right one when it is larger. On a page 2550 wide whose systems
  // run from 200 to 2400, the right margin is 150 and the left is stored as 150 too; AddSystem
  // then records the remaining 50 as the system's own inset.
  Set16(ref, layout::kImageLeftMargin, std::min(leftMargin, rightMargin));
  Set16(ref, layout::kImageRightMargin, rightMargin);
  std::memcpy(m_store->cursors[0].pPage + layout::kPageImageRef, ref, kImageRefSize);
  if (!m_scoreRefSet) {
    std::memcpy(m_store->imageRef.data(), ref, kImageRefSize);
    m_scoreRefSet = true;
  }
  return true;
}

// Inserts the system on the page open at cursor 0, then all its staves. The page's image reference
// must already be filled, as the insets are measured from its margins.
bool Importer::AddSystem(std::size_t index, const NiffScale& scale) {
  const NiffSystem& system = m_r.Systems()[index];
  const Rect16 rect = Scaled(scale, system.rect);
  // A negative system index at the cursor means that no system of this page is open yet, so this
  // is its first.
  if (!StoInsertSystem(m_header, m_store, m_store->cursors[0].system < 0 ? 0 : 1, rect)) return false;
  const std::uint8_t* ref = m_store->cursors[0].pPage + layout::kPageImageRef;
  std::uint8_t* l = m_store->cursors[0].pSystem + layout::kSystemLayout;
  std::memset(l, 0, kStaffLayoutSize);
  Set16(l, layout::kLayoutInUse, 1);
  // The two words are the system's left and right insets from the page margins. Neither is
  // negative, because AddPage took the margins as minima over the same systems.
  Set16(l, layout::kLayoutWord1, rect.left - Get16(ref, layout::kImageLeftMargin));
  Set16(l, layout::kLayoutWord2, Get16(ref, layout::kImageWidth) - Get16(ref, layout::kImageRightMargin) - rect.right);
  for (std::size_t i = 0; i < system.staffCount; ++i)
    if (!AddStaff(system.firstStaff + i, static_cast<int>(i), scale)) return false;
  return true;
}

// Adds one staff to the open system and merges it into the section's layout. `index` counts staves
// through the whole file, `entry` within the system.
bool Importer::AddStaff(std::size_t index, int entry, const NiffScale& scale) {
  const NiffStaff& staff = m_r.Staves()[index];
  const Rect16 rect = Scaled(scale, staff.rect);
  if (!StoInsertStaff(m_store, entry == 0 ? 0 : 1, rect)) return false;
  // Staff size: an existing one within 5 %, else a new one while there is room.
  std::uint8_t* sizes = m_store->scoreRecord.data();
  const int h = rect.bottom - rect.top;
  // A negative size means that none was found.
  int size = ObjFindNearestStaffSize(sizes, h, kNiffStaffLines);
  const int sizeHeight = ObjGetStaffSizeHeight(sizes, size);
  // The comparison stays in whole numbers by multiplying both sides by 100. For a size of height
  // 100, staves from 95 to 105 high are accepted.
  const bool near = size >= 0 && h * 100 >= sizeHeight * (100 - kSizeTolerancePercent) &&
                    h * 100 <= sizeHeight * (100 + kSizeTolerancePercent);
  if (!near) {
    // When no size can be added, the nearest one stays in use however far off it is, and size 0
    // stands in if there was none at all.
    const int added = ObjAddStaffSize(sizes, kNiffStaffLines, h, 0);
    if (added >= 0) size = added;
  }
  if (size < 0) size = 0;

  std::uint8_t* sysLayout = m_store->cursors[0].pSystem + layout::kSystemLayout;
  const int e = StaffLayout::AppendStaff(sysLayout, entry, false);
  if (e < 0) return false;
  // A staff number without a place in the section's layout takes its index.
  const int n = staff.staffNumber >= 0 && staff.staffNumber < kMaxStaves ? staff.staffNumber : e;
  // A staff names its part by the part's id, not by its place in the file;
  // an id no part carries names none.
  const auto named = m_partOfId.find(staff.partId);
  // The index fits the entry's bytes because the part table holds 256 entries. Without a part the
  // entry's bytes become 0, while the section's assignment below receives -1, so the two places
  // differ on purpose of their width: a byte of 255 would be a valid part.
  const int part = named != m_partOfId.end() ? named->second : -1;
  std::uint8_t* en = StaffLayout::Entry(sysLayout, e);
  // Ties the system's entry to its place in the section's layout; the two differ when a system
  // leaves out some of the section's staves.
  en[layout::kEntryPosition] = static_cast<std::uint8_t>(n);
  en[layout::kEntrySize] = static_cast<std::uint8_t>(size);
  std::memset(en + layout::kEntryParts, part < 0 ? 0 : static_cast<std::uint8_t>(part), 4);
  // The staff's begin and end records take their height from its layout
  // entry, which exists only now: without it a leading clef reads as a
  // clef change and no time signature may follow it.
  if (!StoInitStaffBlock(m_store)) return false;

  // Gap below: to the next staff, the next system, or the page's bottom.
  const NiffSystem& system = m_r.Systems()[staff.system];
  const NiffPage& page = m_r.Pages()[system.page];
  int nextTop;
  if (index + 1 < system.firstStaff + system.staffCount) {
    nextTop = Scaled(scale, m_r.Staves()[index + 1].rect).top;
  } else if (staff.system + 1 < page.firstSystem + page.systemCount) {
    nextTop = Scaled(scale, m_r.Systems()[staff.system + 1].rect).top;
  } else {
    // The last staff of a page reaches to the page's last row, so a height of 3300 gives 3299.
    nextTop = scale.Apply(page.height) - 1;
  }
  const int gap = nextTop - rect.bottom;
  Set16(en, layout::kEntryGap, gap);

  std::uint8_t* secLayout = SectionLayout();
  std::uint8_t* sec = StaffLayout::Entry(secLayout, n);
  // Read before the copy below overwrites it. The section keeps the smallest positive gap met in
  // its systems: after 120, a gap of 90 replaces it, and a later 150 is put back to 90. The
  // system's own entry keeps the file's value.
  const int oldGap = GetS16(sec, layout::kEntryGap);
  std::memcpy(sec, en, kStaffLayoutEntrySize);
  if (oldGap > 0 && oldGap < gap) Set16(sec, layout::kEntryGap, oldGap);
  Set16(m_store->cursors[0].pSection,
        layout::kSectionAssignments + static_cast<std::size_t>(n) * kStaffAssignmentSize + layout::kAssignPart, part);
  // Staff numbers may skip or come out of order, so the count follows the highest one: a lone
  // staff numbered 3 makes it 4.
  if (StaffLayout::Count(secLayout) < n + 1) Set16(secLayout, layout::kLayoutCount, n + 1);
  // The size grows and does not shrink, so indexes recorded for earlier staves are kept.
  m_sectionIndexOfStaff.resize(std::max(m_sectionIndexOfStaff.size(), index + 1), 0);
  m_sectionIndexOfStaff[index] = n;
  return true;
}

// The page's systems and staves stacked again from its first system's top
// with the store's own measures: a staff takes the height of its size, the
// gaps are the file's. A page too short for the result grows.
void Importer::LayoutPage() {
  // Works on the page that cursor 0 has open, so it must run after the page's last system is added
  // and before the next page is inserted.
  CScoreAccess access(m_header, m_store);
  const int systems = access.GetSystemCount(0);
  Rect first;
  if (systems < 1 || !access.SeekSystem(0, 0) || !access.GetSystemRect(0, &first)) return;
  // The running top is not reset between systems: what the last staff of one system leaves in y is
  // where the next system begins.
  int y = first.top, bottom = y;
  for (int s = 0; s < systems && access.SeekSystem(0, s); ++s) {
    Rect rect;
    access.MeasureSystemBottom(rect, y, access.FindStaffLayout(0), access.FindImageRef(0));
    access.SetSystemRect(0, rect);
    for (int t = 0, staves = access.GetStaffCount(0); t < staves && access.SeekStaff(0, t); ++t) {
      Rect staff, was;
      access.GetStaffRect(0, &was);
      const int next = access.MeasureStaffBottom(staff, y, t, 0);
      // A staff keeps its own insets within the system.
      staff.left = was.left;
      staff.right = was.right;
      access.SetStaffRect(0, staff);
      bottom = std::max({bottom, staff.bottom, next});
      // A measure of zero or less gives no next top, and y then stays where it was.
      if (next > 0) y = next;
    }
    access.CloseToLevel(0, kLevelSystem);
  }
  std::uint8_t* ref = m_store->cursors[0].pPage + layout::kPageImageRef;
  if (bottom > Get16(ref, layout::kImageHeight)) Set16(ref, layout::kImageHeight, bottom);
}

// Marks the section entries first to last as one group: each gets the member bit, the outer ones
// also top and bottom. Repeating a span changes nothing, which matters because every system and
// barline may bring the same one. Spans that share a staff join: after 0 to 1, the span 1 to 2
// takes the bottom bit from entry 1 and gives it to entry 2, leaving one group from 0 to 2. With
// last below first, nothing is marked.
void Importer::MarkGroup(int first, int last, std::uint16_t member, std::uint16_t top, std::uint16_t bottom) {
  std::uint8_t* l = SectionLayout();
  for (int i = first; i <= last; ++i) {
    std::uint8_t* e = StaffLayout::Entry(l, i);
    std::uint16_t v = Get16(e, layout::kEntryWord);
    if (!(v & member)) {
      v |= member;
      if (i == first) v |= top;
      if (i == last) v |= bottom;
    } else {
      // Groups that meet merge.
      if (i != first) v &= static_cast<std::uint16_t>(~top);
      if (i != last) v &= static_cast<std::uint16_t>(~bottom);
    }
    Set16(e, layout::kEntryWord, v);
  }
}

void Importer::ApplyGroupings(std::size_t index) {
  const NiffSystem& system = m_r.Systems()[index];
  const auto items = NiffReader::Children(system.list);
  // The groups are looked for in the system's second child and nowhere else; a system without that
  // list has none.
  if (items.size() < 2 || !NiffReader::IsList(items[1], "grup")) return;
  constexpr std::size_t kGroupSize = 5;  // type, first staff, last staff
  for (const Chunk& g : NiffReader::Children(items[1])) {
    if (g.body.size() < kGroupSize) continue;
    const int first = static_cast<std::int16_t>(GetU16BE(g.body.data() + 1));
    const int last = static_cast<std::int16_t>(GetU16BE(g.body.data() + 3));
    // Group bounds count staves within the system. They are checked here because they index
    // m_sectionIndexOfStaff next.
    if (first < 0 || last < first || static_cast<std::size_t>(last) >= system.staffCount) continue;
    const int a = m_sectionIndexOfStaff[system.firstStaff + static_cast<std::size_t>(first)];
    const int b = m_sectionIndexOfStaff[system.firstStaff + static_cast<std::size_t>(last)];
    // Types other than brace and bracket are passed over.
    if (g.body[0] == kGroupBrace) MarkGroup(a, b, group::kBrace, group::kBraceTop, group::kBraceBottom);
    else if (g.body[0] == kGroupBracket) MarkGroup(a, b, group::kBracket, group::kBracketTop, group::kBracketBottom);
  }
}

void Importer::ApplyBarlineSpans(std::size_t index) {
  const NiffSystem& system = m_r.Systems()[index];
  constexpr std::size_t kBarlineStaves = 2;  // after the two type bytes
  constexpr std::uint8_t kThroughNextStaff = 2;
  for (std::size_t s = 0; s < system.staffCount; ++s) {
    for (const Chunk& c : m_r.StaffObjects(system.firstStaff + s)) {
      if (!c.Is("barl") || c.body.size() < kBarlineStaves + 2) continue;
      // The stored number counts staves from this one on, and anything below 1 is taken as 1. On
      // staff 1 a count of 2 ends at staff 2, or at staff 3 when the line runs on through the next
      // staff. The end is then held to the system's last staff.
      const int staves = static_cast<std::int16_t>(GetU16BE(c.body.data() + kBarlineStaves));
      int last = static_cast<int>(s) + std::max(staves, 1) - 1;
      if (c.body[1] == kThroughNextStaff && last + 1 < static_cast<int>(system.staffCount)) ++last;
      last = std::min(last, static_cast<int>(system.staffCount) - 1);
      MarkGroup(m_sectionIndexOfStaff[system.firstStaff + s],
                m_sectionIndexOfStaff[system.firstStaff + static_cast<std::size_t>(last)], group::kBarline,
                group::kBarlineTop, group::kBarlineBottom);
    }
  }
}

// Counts from the file's chunks, not from the store, so an object of a converted kind that the
// store refused does not appear in this number.
int Importer::CountSkippedObjects() const {
  int skipped = 0;
  for (std::size_t s = 0; s < m_r.Staves().size(); ++s) {
    const auto objects = m_r.StaffObjects(s);
    // Starts at 1 because a staff's first chunk is not counted as an object.
    for (std::size_t i = 1; i < objects.size(); ++i) {
      const int type = NiffObjectTypeOf(objects[i].id);
      if (!IsConverted(type) && !IsRepeatDots(objects[i])) ++skipped;
    }
  }
  return skipped;
}

}  // namespace

// Finds or adds a text style for each font of the file. The returned vector has one entry per font
// in the file's order, so a font's number can index it.
std::vector<int> NiffBuildStyles(const NiffReader& reader, CTextStyleTable& styles) {
  // Font sizes are in twentieths of a point and style heights are negative: 240 becomes -12. The
  // cast drops any fraction, so 250 gives -12 as well.
  constexpr double kTwentiethsToHeight = -0.05;
  constexpr std::int32_t kBold = 700;
  constexpr std::uint8_t kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4;
  constexpr std::uint8_t kCharSet = 1;
  constexpr std::size_t kNameChars = 63, kFaceChars = 31;
  const std::size_t offsetSize = reader.WideStringOffsets() ? 4 : 2;
  std::vector<int> map;
  for (const Chunk& font : reader.Fonts()) {
    // Name offset, size, space height, position (i16 each), style (u8).
    const std::size_t sizeAt = offsetSize, styleAt = offsetSize + 6;
    if (font.body.size() <= styleAt) {
      // A chunk too short to hold its style byte still takes a place, or the numbers of the fonts
      // behind it would shift.
      map.push_back(-1);
      continue;
    }
    const std::string name = reader.String(Offset(font.body, 0, offsetSize));
    const auto size = static_cast<std::int16_t>(GetU16BE(font.body.data() + sizeAt));
    const auto height = static_cast<std::int32_t>(size * kTwentiethsToHeight);
    const std::uint8_t style = font.body[styleAt];
    const bool bold = style & kStyleBold, italic = style & kStyleItalic, underline = style & kStyleUnderline;
    int found = -1;
    // Searches the growing table, so a style added for one font can also serve a later font that
    // matches it.
    for (int i = 0; i < styles.GetSize() && found < 0; ++i) {
      const TextStyle& t = styles[i];
      // The face name ends at its first zero, or at the colour field when it fills all its room.
      const auto faceEnd = std::find(t.begin() + text_style::kFaceName, t.begin() + text_style::kColour, 0);
      const std::string face(t.begin() + text_style::kFaceName, faceEnd);
      // Height, boldness, italic, underline and face must all agree. A weight other than 700
      // counts as not bold.
      if (static_cast<std::int32_t>(GetU32LE(t.data() + text_style::kHeight)) == height &&
          (static_cast<std::int32_t>(GetU32LE(t.data() + text_style::kWeight)) == kBold) == bold &&
          (t[text_style::kItalic] != 0) == italic && (t[text_style::kUnderline] != 0) == underline && face == name)
        found = i;
    }
    if (found < 0) {
      TextStyle t{};
      SetTextStyleName(t, std::string_view(name).substr(0, std::min(name.size(), kNameChars)));
      PutU32LE(t.data() + text_style::kHeight, static_cast<std::uint32_t>(height));
      if (bold) PutU32LE(t.data() + text_style::kWeight, kBold);
      t[text_style::kItalic] = italic;
      t[text_style::kUnderline] = underline;
      t[text_style::kCharSet] = kCharSet;
      SetTextStyleFace(t, std::string_view(name).substr(0, std::min(name.size(), kFaceChars)));
      styles.Add(t);
      found = styles.GetSize() - 1;
    }
    map.push_back(found);
  }
  return map;
}

// Adding half the denominator rounds to the nearest unit: at 300/1440, 12240 gives 2550. The
// product is formed in 64 bits, as it can exceed an int before the division.
int NiffScale::Apply(int v) const {
  return static_cast<int>((static_cast<std::int64_t>(v) * numerator + denominator / 2) / denominator);
}

// Brings the file's units to units per inch. A result from 300 to 400 is kept as the resolution
// without scaling: 120 per centimetre gives 304. Anything else is scaled to 300 per inch, so 20
// units per point, which is 1440 per inch, gives the ratio 300/1440.
NiffScale NiffPageScale(int standardUnits, int absoluteUnits) {
  int r = absoluteUnits;
  if (standardUnits == kUnitsCentimetres) r = static_cast<int>(absoluteUnits * kCmPerInch);
  else if (standardUnits == kUnitsPoints) r = absoluteUnits * kPointsPerInch;
  if (r >= kMinResolution && r <= kMaxResolution) return {1, 1, r};
  // A value below 2 becomes 1, which keeps zero or a negative number from becoming the denominator
  // in Apply.
  return {kMinResolution, r < kTinyResolution ? 1 : r, kMinResolution};
}

// Returns early with a message on failure or cancelling, and what was inserted up to then stays in
// the store. The result is marked ok after the last system has been converted.
NiffImportResult NiffImportBytes(std::span<const std::uint8_t> bytes, const std::string& displayName,
                                 ScoreHeaderBuffer* header, ScoreStore* store, const NiffProgress& progress,
                                 CTextStyleTable* styles, const NiffChordSettings& chordSettings,
                                 const NiffTempoLineValues& tempoLines) {
  NiffImportResult result;
  NiffReader reader;
  if (const int status = reader.ReadBytes(bytes); status != kNiffOk) {
    result.message = reader.ErrorMessage(status, displayName);
    return result;
  }
  Importer im(reader, header, store);
  if (!im.CheckLimits(&result.message)) return result;
  im.BuildParts();
  if (styles) NiffBuildStyles(reader, *styles);
  if (!im.BuildSection()) {
    result.message = "Could not add a section for file \"" + displayName + "\".";
    return result;
  }
  const int total = reader.PageCount();
  for (int p = 0; p < total; ++p) {
    // Asked before each page is built, so a cancel takes effect between pages. The conversion of
    // contents further down does not ask again.
    if (progress && !progress(p, total)) {
      result.cancelled = true;
      result.message = "Import of \"" + displayName + "\" was cancelled.";
      return result;
    }
    NiffScale scale;
    const NiffPage& page = reader.Pages()[static_cast<std::size_t>(p)];
    bool ok = im.AddPage(static_cast<std::size_t>(p), &scale);
    for (std::size_t s = 0; ok && s < page.systemCount; ++s) ok = im.AddSystem(page.firstSystem + s, scale);
    if (ok) im.LayoutPage();
    if (!ok) {
      result.message = "Could not build page " + std::to_string(p + 1) + " of file \"" + displayName + "\".";
      return result;
    }
  }
  // Waits until every staff exists, because AddStaff copies a whole entry over the section's entry
  // and would wipe group bits set earlier.
  for (std::size_t s = 0; s < reader.Systems().size(); ++s) {
    im.ApplyGroupings(s);
    im.ApplyBarlineSpans(s);
  }
  // Contents: the measure structure, signatures and chords of every staff.
  NiffChordCounts chords;
  for (std::size_t sys = 0; sys < reader.Systems().size(); ++sys) {
    const NiffSystem& system = reader.Systems()[sys];
    const NiffPage& page = reader.Pages()[system.page];
    StoResetCursor(store, 0);
    StoSeekSection(store, 0, 0);
    StoSeekPage(store, 0, static_cast<int>(system.page));
    // The store counts systems within their page: with a first system of 3, the file's system 4 is
    // number 1.
    StoSeekSystem(store, 0, static_cast<int>(sys - page.firstSystem));
    StoSeekStaff(store, 0, 0);
    // Barlines are written for the whole system at once, before any staff's signatures, chords and
    // marks. A failure here ends the import.
    if (!NiffConvertSystemBarlines(reader, store, sys)) {
      result.message = reader.ErrorMessage(kNiffNotEnoughGraphics, displayName);
      return result;
    }
    for (std::size_t t = 0; t < system.staffCount; ++t) {
      StoSeekStaff(store, 0, static_cast<int>(t));
      NiffConvertStaffSignatures(reader, store, system.firstStaff + t, t + 1 == system.staffCount);
      // The staff is opened again before each converter, since the one before may have left cursor
      // 0 further along.
      StoSeekStaff(store, 0, static_cast<int>(t));
      NiffConvertStaffChords(reader, store, system.firstStaff + t, &chords, chordSettings);
      StoSeekStaff(store, 0, static_cast<int>(t));
      NiffConvertStaffMarks(reader, header, store, system.firstStaff + t, &result.marks, tempoLines);
    }
    // Runs once per system, after the chords of all its staves are written.
    result.arpeggiosJoined += NiffLinkSystemArpeggios(store);
  }
  // The answer to this last report is not used; the import is complete by then.
  if (progress) progress(total, total);
  result.ok = true;
  result.pages = total;
  result.objectsSkipped = im.CountSkippedObjects();
  result.chords = chords.chords;
  result.rests = chords.rests;
  result.refused = chords.refused;
  result.slurs = chords.slurs;
  result.tuplets = chords.tuplets;
  result.arpeggios = chords.arpeggios;
  result.trills = chords.trills;
  // These are handed on unmade; NiffForEachTie and NiffForEachSlur take them once the score is
  // ready to be laid out.
  result.ties = std::move(chords.ties);
  result.slurShapes = std::move(chords.slurShapes);
  return result;
}

namespace {

void OpenStaff(ScoreStore* store, int page, int system, int staff) {
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0);
  StoSeekPage(store, 0, page);
  StoSeekSystem(store, 0, system);
  StoSeekStaff(store, 0, staff);
}

// The offset of the open staff's k-th chord, -1 past the last.
int NthChord(ScoreStore* store, int k) {
  // Record offsets are compared with the staff's byte count, which keeps the walk from running
  // into the next staff. Grace groups count as chords here, and k falls only at records of those
  // two kinds.
  const int end = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
  for (std::uint8_t* r = StoRewindStaff(store, 0); r && StoGetCurrentRecordOffset(store, 0) < end;
       r = StoNextRecord(store, 0))
    if ((StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) && k-- == 0) return StoGetCurrentRecordOffset(store, 0);
  return -1;
}

}  // namespace

namespace {

// Each clef of cursor 0's staff boxed by the editor's glyph at its place.
void LayOutClefs(ScoreStore* store) {
  // Without the editor's layout service the clefs keep the boxes they have.
  AttributeLayout* layout = StoAttributeLayout();
  if (!layout) return;
  StoRewindStaff(store, 0);
  for (const std::uint8_t* r = StoGetCurrentRecord(store, 0); r != nullptr; r = StoNextTopRecord(store, 0)) {
    if (!StoTagIs(r, kTagClef)) continue;
    const int off = StoGetCurrentRecordOffset(store, 0);
    layout->UpdateClefRect(store, off, GetS16(r, record_field::kBox), 0);
  }
}

}  // namespace

namespace {

// Calls visit(page, system, staff) for every staff of the first section,
// cursor 0 open at it.
void ForEachImportedStaff(ScoreStore* store, const std::function<void(int, int, int)>& visit) {
  // The page, system and staff counts are read before the visits that depend on them, so a visit
  // may change a staff's records but must not add or remove staves, systems or pages.
  StoResetCursor(store, 0);
  if (!StoSeekSection(store, 0, 0)) return;
  const int pages = StoGetPageCount(store, 0);
  for (int p = 0; p < pages; ++p) {
    OpenStaff(store, p, 0, 0);
    const int systems = StoGetSystemCount(store, 0);
    for (int s = 0; s < systems; ++s) {
      OpenStaff(store, p, s, 0);
      const int staves = StoGetStaffCount(store, 0);
      for (int t = 0; t < staves; ++t) {
        // Opened from the top for each staff, because the visit before may have left cursor 0
        // anywhere.
        OpenStaff(store, p, s, t);
        visit(p, s, t);
      }
    }
  }
}

}  // namespace

void NiffForEachChord(ScoreStore* store, const std::function<void(int chord)>& layOut) {
  ForEachImportedStaff(store, [&](int p, int s, int t) {
    // Keys and times were placed without the editor's glyph widths: they
    // are laid out again behind their clefs first.
    LayOutClefs(store);
    // Follows the clefs, whose new boxes decide where keys and times can begin.
    StoRefreshStaffAttributes(store, 0);
    // Each chord is looked up afresh: a layout may add or move records.
    for (int k = 0;; ++k) {
      // Going by number rather than by offset survives moved records, but layOut must not add or
      // remove chords, or some would be passed over or visited twice.
      OpenStaff(store, p, s, t);
      const int chord = NthChord(store, k);
      if (chord < 0) break;
      layOut(chord);
    }
  });
}

// Calls `shape` with the offsets of a slur's two pieces and the file's shape, or null when there
// is none. A slur for which it returns false is deleted; the return value counts the deletions
// that succeeded.
int NiffForEachSlur(ScoreStore* store, const std::vector<NiffSlurShape>& shapes, const NiffSlurShaper& shape) {
  int deleted = 0;
  ForEachImportedStaff(store, [&](int p, int s, int t) {
    // The slurs by link id: deleting one moves the records behind it.
    std::vector<std::uint16_t> links;
    StoRewindStaff(store, 0);
    for (const std::uint8_t* r = StoGetCurrentRecord(store, 0); r != nullptr; r = StoNextTopRecord(store, 0))
      if (StoTagIs(r, kTagSlur)) links.push_back(Get16(r, record_field::kLinkId));
    for (const std::uint16_t link : links) {
      OpenStaff(store, p, s, t);
      // Stays -1 when an earlier deletion has already removed the slur, and the link is then
      // skipped.
      int pair = -1;
      StoRewindStaff(store, 0);
      for (const std::uint8_t* r = StoGetCurrentRecord(store, 0); r != nullptr && pair < 0;
           r = StoNextTopRecord(store, 0))
        if (StoTagIs(r, kTagSlur) && Get16(r, record_field::kLinkId) == link) pair = StoFindSpanPartner(store);
      if (pair <= 0) continue;
      const auto how = std::find_if(shapes.begin(), shapes.end(), [&](const NiffSlurShape& h) {
        return h.page == p && h.system == s && h.staff == t && h.link == link;
      });
      // The partner search packs both offsets into one int, the start in the low 16 bits and the
      // end in the high ones: 0x01400020 means start 32 and end 320.
      const int start = pair & 0xFFFF, end = (pair >> 16) & 0xFFFF;
      if (shape(start, end, how == shapes.end() ? nullptr : &*how)) continue;
      // Opened again because `shape` may have moved cursor 0, on which the deletion depends.
      OpenStaff(store, p, s, t);
      // The slur to delete is named by its start offset in the last field, with -1 in the other
      // three.
      const Rect16 named{-1, -1, -1, static_cast<std::int16_t>(start)};
      if (StoDeleteSpanningSymbol(store, named, kTypeSlur) >= 0) ++deleted;
    }
  });
  return deleted;
}

void NiffForEachBeamedStem(ScoreStore* store, const std::function<void(int stem)>& attach,
                           const std::function<void(int stem)>& layOut) {
  // Both passes run staff by staff: every `attach` call of a staff comes before its first `layOut`
  // call.
  ForEachImportedStaff(store, [&](int p, int s, int t) {
    // The staff is opened again before each step: a visit may move cursor 0.
    const auto open = [&] {
      OpenStaff(store, p, s, t);
      return true;
    };
    StoForEachBeamedStem(store, false, open, attach);
    StoForEachBeamedStem(store, true, open, layOut);
  });
}

void NiffForEachTuplet(ScoreStore* store, const std::function<void(int start)>& layOut) {
  ForEachImportedStaff(store, [&](int p, int s, int t) {
    // Tuplet records sit behind their stems, below the top level.
    std::vector<int> starts;
    // This walk uses StoNextRecord, which goes below the top level, and so needs the staff's end
    // as its bound.
    const int end = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
    for (std::uint8_t* r = StoRewindStaff(store, 0); r && StoGetCurrentRecordOffset(store, 0) < end;
         r = StoNextRecord(store, 0))
      if (StoTagIs(r, kTagTupl)) starts.push_back(StoGetCurrentRecordOffset(store, 0));
    // The offsets were gathered before the first call, so layOut must not insert, remove or resize
    // records ahead of a tuplet still to come.
    for (const int start : starts) {
      OpenStaff(store, p, s, t);
      layOut(start);
    }
  });
}

namespace {

// Opens cursor 0 at the staff when the section has it.
bool OpenExistingStaff(ScoreStore* store, int page, int system, int staff) {
  // Each index is tested after its parent is opened, since the count belongs to the open page or
  // system. On failure cursor 0 is left part of the way down.
  StoResetCursor(store, 0);
  if (!StoSeekSection(store, 0, 0) || page < 0 || page >= StoGetPageCount(store, 0)) return false;
  StoSeekPage(store, 0, page);
  if (system < 0 || system >= StoGetSystemCount(store, 0)) return false;
  StoSeekSystem(store, 0, system);
  if (staff < 0 || staff >= StoGetStaffCount(store, 0)) return false;
  StoSeekStaff(store, 0, staff);
  return true;
}

// The offset of the note at `step` of the open staff's chord-th vertical
// (or grace group); -1 when there is none.
int NoteOfChord(ScoreStore* store, bool grace, int chord, int step) {
  const RecordTag kind = grace ? kTagGrcn : kTagVrte;
  const int end = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
  // Starts at -1 so that the first chord of the wanted kind is number 0.
  int seen = -1;
  bool inside = false;
  for (std::uint8_t* r = StoRewindStaff(store, 0); r && StoGetCurrentRecordOffset(store, 0) < end;
       r = StoNextRecord(store, 0)) {
    // Chords of the other kind are not counted, but they do end the wanted one. With a vertical, a
    // grace group and a vertical, asking for vertical 1 passes the grace group and takes the third
    // record; meeting any further chord ends the search with -1.
    if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
      if (inside) return -1;
      inside = StoTagIs(r, kind) && ++seen == chord;
    } else if (inside && StoTagIs(r, kTagNote) && r[note_field::kStep] == step) {
      return StoGetCurrentRecordOffset(store, 0);
    }
  }
  return -1;
}

}  // namespace

void NiffForEachTie(ScoreStore* store, const std::vector<NiffPendingTie>& ties,
                    const std::function<int(int note, int direction)>& tie) {
  // Each note is looked up just before its tie is made, since earlier ties may have moved the
  // records. A tie whose staff or note is not found is passed over.
  for (const NiffPendingTie& t : ties) {
    if (!OpenExistingStaff(store, t.page, t.system, t.staff)) continue;
    const int note = NoteOfChord(store, t.grace, t.chord, t.step);
    if (note < 0) continue;
    const int start = tie(note, t.direction);
    // A negative start means that no tie was made. Visible ties are finished at this point; for a
    // hidden one the staff is opened again, as the callback may have moved cursor 0.
    if (start < 0 || !t.invisible || !OpenExistingStaff(store, t.page, t.system, t.staff)) continue;
    // The record must reach past its flags byte and be a tie's start before the hidden bit is set,
    // so a wrong offset does not alter another kind of record.
    if (std::uint8_t* r = NiffOpenRecord(store, start, static_cast<int>(record_field::kFlags) + 1);
        r && StoTagIs(r, kTagTieb))
      r[record_field::kFlags] |= kRecordHidden;
  }
}

NiffImportResult NiffImportFile(const std::filesystem::path& path, ScoreHeaderBuffer* header, ScoreStore* store,
                                const NiffProgress& progress, CTextStyleTable* styles,
                                const NiffChordSettings& chordSettings, const NiffTempoLineValues& tempoLines) {
  // The header first: a file that is no NIFF form, or shorter than its form
  // claims, is refused before the rest of it is read.
  std::vector<std::uint8_t> bytes;
  NiffImportResult refused;
  try {
    if (const int status = NiffReader::LoadFile(path, &bytes); status != kNiffOk) {
      refused.message = NiffReader().ErrorMessage(status, path.string());
      return refused;
    }
  } catch (const FileException& e) {
    // This handler stands before the general one because it can add the reason; the other names
    // just the file.
    refused.message = "Could not read file \"" + path.string() + "\": " + e.reason() + ".";
    return refused;
  } catch (const std::exception&) {
    refused.message = "Could not read file \"" + path.string() + "\".";
    return refused;
  }
  // Outside the try block: it guards the loading of the file, and an exception thrown during the
  // import itself reaches the caller.
  return NiffImportBytes(bytes, path.string(), header, store, progress, styles, chordSettings, tempoLines);
}

}  // namespace qv::niff
