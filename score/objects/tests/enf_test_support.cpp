/*
 * Produces score data for tests along two paths and reads staff blocks back for comparison.
 * OldFile::Build writes a file as one flat run of bytes, where the version number decides which
 * fields exist. With no offsets to resynchronise on, one field too many or too few shifts whatever
 * follows. BuildRichScore instead drives the store through cursor 0, from section down to record,
 * and hands the result to a document. StaffImages walks the same tree and returns copies that
 * outlive its block locks.
 */
#include "enf_test_support.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "score/objects/text_style.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/marks.h"
#include "score/store/store_types.h"

namespace qv::test {

namespace {

// An entry takes 11 bytes from version 273 on and 15 before, when four more zero bytes stand ahead
// of the gap of 40. The staff index is written twice, so swapped staves show up in a test.
Bytes Layout(int version, int staves) {
  Bytes l;
  l.u16(1).u16(2).u16(staves);
  for (int i = 0; i < staves; ++i) {
    l.u8(i).u8(i).u8(0).zeros(4);
    if (version < 273) l.zeros(4);
    l.u16(40).u16(0);
  }
  return l;
}

// Eleven different words, 22 bytes, so a field read from the wrong place gives a wrong value.
// LetterImageRef must keep the same length, since Build puts either one in the same spots.
Bytes ImageRef() {
  Bytes r;
  for (int w = 1; w < 12; ++w) r.u16(w);
  return r;
}

// As stored (from its second word): paper and orientation 1, 300 units per
// inch, 2550 by 3300, margins 100.
Bytes LetterImageRef() {
  Bytes r;
  r.u16(1).u16(1).u16(0).u16(300).u16(0).u16(2550).u16(3300).u16(100).u16(100).u16(100).u16(100);
  return r;
}

// Staff t has its top at 400 + 300 * t and is 80 high, so the second staff spans 700 to 780.
constexpr int kPlacedLeft = 100, kPlacedRight = 2450, kPlacedTop = 400, kPlacedStaffStep = 300;
constexpr int kPlacedFontHeight = 16;  // screen pixels

}  // namespace

// The length goes into the header as given and isn't checked against the bytes appended; it is the
// caller's job to make the two agree for the version.
Bytes StoredRecord(int version, std::string_view tag, int length, const Bytes& body, int x, bool rect) {
  Bytes r;
  r.raw(tag);
  // Before 285 x has a single byte, and u8 keeps just the low eight bits: an x of 300 would be
  // stored as 44.
  if (version >= 285) r.u8(length).u8(0).u16(x);
  else r.u8(length).u8(x);
  if (rect) r.u16(x).u16(0).u16(x + 20).u16(80);
  return r.add(body);
}

// The number is the pool's size before insertion. New entries go in right behind the four-byte
// terminator and push older ones up, but the count of bytes after an older entry never changes, so
// its number stays valid. In a new pool "ah" gets number 4 and takes 7 bytes (text, null, two
// words), so the next string gets 11. The two words are low byte first, unlike those of Bytes.
int PoolBytes::Add(std::string_view text, int style) {
  const int number = static_cast<int>(b.size());
  const int length = static_cast<int>(text.size()) + 5;
  std::vector<std::uint8_t> entry(text.begin(), text.end());
  entry.push_back(0);
  entry.push_back(static_cast<std::uint8_t>(length));
  entry.push_back(static_cast<std::uint8_t>(length >> 8));
  entry.push_back(static_cast<std::uint8_t>(style));
  entry.push_back(static_cast<std::uint8_t>(style >> 8));
  b.insert(b.begin() + 4, entry.begin(), entry.end());
  return number;
}

// Takes no shortcuts through the store, so malformed input is written as it stands. The counts
// written ahead of the loops must match what the loops emit.
std::vector<std::uint8_t> OldFile::Build() const {
  const int v = version;
  Bytes f;
  f.raw(std::string_view(kEnfMagic.data(), kEnfMagic.size())).u16(v);
  if (v >= 267) {
    f.u16(styles);
    for (int i = 0; i < styles; ++i) {
      std::uint8_t s[132] = {};
      std::snprintf(reinterpret_cast<char*>(s), 64, "file style %d", i);
      if (placed) {
        Set32(s, text_style::kHeight, kPlacedFontHeight);
        std::snprintf(reinterpret_cast<char*>(s) + text_style::kFaceName, 32, "Times New Roman");
      }
      f.b.insert(f.b.end(), s, s + 132);
    }
  }
  f.u16(1).u16(5).u16(80);  // one staff size
  f.u16(1).u16(0);          // one part
  f.u16(0).counted("Piano").counted("Pno").u16(0);
  if (v < 276) f.u16(0).u16(0);
  f.u16(0).u32(0);
  if (v >= 296) f.u16(0);
  else if (v >= 292) f.u16(0);
  const Bytes page = placed ? LetterImageRef() : ImageRef();
  f.add(page);
  // This layout describes one staff whatever the staves field says; the section's own layout
  // further down uses the real count.
  if (v < 276) f.add(Layout(v, 1));
  f.u16(sections).counted("Title").counted("Artist");
  if (v >= 286) f.u16(0);
  f.u16(120);
  if (v >= 265) f.u16(4);
  if (v >= 271) {
    f.u16(static_cast<int>(tempoCurve.size()));
    f.b.insert(f.b.end(), tempoCurve.begin(), tempoCurve.end());
  }
  if (v >= 276) f.u8(0).u8(0).u16(0).u8(0xff).u8(0xff).zeros(512);
  if (v >= 287) f.zeros(32).u8(0);
  for (int s = 0; s < sections; ++s) {
    f.zeros(4).add(page);
    if (v < 276) f.add(Layout(v, 1));
    f.add(Layout(v, staves));
    for (int i = 0; i < staves; ++i) {
      if (v >= 276) f.u16(0);
      f.counted("Staff").counted("S");
    }
    // The table has 36 * 4 rows of ten bytes from version 288 on and 32 * 4 before, 1440 or 1280
    // bytes. The largest value is 199 + 9 = 208, so none wraps in its byte.
    if (v >= 276) {
      const int n = v >= 288 ? 36 : 32;
      for (int i = 0; i < n * 4; ++i)
        for (int k = 0; k < 10; ++k) f.u8(i % 200 + k);
    }
    if (v >= 282) f.u16(0).u8(0);
    if (v >= 283) f.u8(voiceLimit);
    f.counted("Section").counted("A").u16(1);
    f.zeros(2).add(page).counted("page.tif").u16(0).u16(1);
    f.zeros(2).add(Layout(v, staves));
    if (placed) f.u16(kPlacedLeft).u16(kPlacedTop).u16(kPlacedRight).u16(kPlacedTop + kPlacedStaffStep * staves);
    else f.u16(0).u16(0).u16(2000).u16(400);
    f.u16(staves);
    for (int t = 0; t < staves; ++t) {
      // Starts at 36 for the 18-byte begin and end records. The others add their size in memory,
      // which can differ from the number of bytes stored.
      int used = 36;
      for (const auto& r : records) used += r.second;
      const int poolSize = static_cast<int>(pool.b.size());
      if (placed) {
        const int top = kPlacedTop + kPlacedStaffStep * t;
        f.zeros(2).u16(kPlacedLeft).u16(top).u16(kPlacedRight).u16(top + 80);
      } else {
        f.zeros(2).u16(0).u16(0).u16(2000).u16(80);
      }
      if (v >= 279) f.u16(0);
      f.u16(0).u16(0);
      // Block size, free bytes, used bytes and the offset of the end record, which comes last.
      // Without records and with the bare four-byte pool these are 1024, 940, 36 and 18. Records
      // and pool must fit in the 980 bytes left after the fixed 44, or the free count goes
      // negative and wraps.
      f.u16(1024).u16(1024 - 44 - used - (v >= 266 ? poolSize : 0)).u16(used).u16(used - 18);
      if (v >= 270 && v <= 272) f.u16(3).zeros(3);
      if (v >= 266) f.u16(poolSize);
      const bool newHeader = v >= 285;
      (void)newHeader;
      f.add(StoredRecord(v, kTagSbeg, 18, {}));
      for (const auto& r : records) f.add(r.first);
      f.add(StoredRecord(v, kTagSend, 18, {}));
      if (v >= 266) f.b.insert(f.b.end(), pool.b.begin(), pool.b.end());
    }
  }
  return f.b;
}

// Must return void because ASSERT_TRUE leaves the function on failure. In that case Adopt is not
// reached and doc doesn't get the score, though the calling test runs on.
void BuildRichScore(CEnfDocument& doc) {
  auto header = StoAllocHeaderBuffer();
  ScoreHeaderBuffer* h = header.get();
  ScoreStore* s = StoCreateStore(h);
  Set16(s->scoreRecord.data(), 0, 2);
  Set16(s->scoreRecord.data(), 2, 5);
  Set16(s->scoreRecord.data(), 4, 80);
  Set16(s->scoreRecord.data(), 8, 5);
  Set16(s->scoreRecord.data(), 10, 60);
  std::uint8_t* pt = s->partTable.data();
  Set16(pt, 0, 2);
  for (int i = 0; i < 2; ++i) {
    std::uint8_t* e = pt + layout::kPartEntries + static_cast<std::size_t>(i) * kPartEntrySize;
    Set16(e, 0, i + 1);
    const std::string name = "Part " + std::to_string(i), shortName = "P" + std::to_string(i);
    std::memcpy(e + 2, name.c_str(), name.size() + 1);
    std::memcpy(e + 28, shortName.c_str(), shortName.size() + 1);
    Set16(e, 40, 10 + i);
    Set16(e, 42, 3);
    Set32(e, 44, 0x00404040u);
    e[48] = static_cast<std::uint8_t>(i);
  }
  for (int w = 0; w < 12; ++w) Set16(s->imageRef.data(), 2 * static_cast<std::size_t>(w), w == 0 ? 1 : 100 + w);
  std::strcpy(s->title.data(), "Rich score");
  std::strcpy(s->artist.data(), "Nobody");
  s->tempo = 96;
  s->tempoBeatUnit = 8;
  s->measureNumberOffset = 3;
  // Handle, locked pointer and size describe one block and have to agree. The block is left locked
  // on return, since the store keeps the pointer next to the handle.
  s->tempoCurve = BlockAlloc(12);
  s->tempoCurvePtr = StoLockBlock(s->tempoCurve);
  for (int i = 0; i < 12; ++i) s->tempoCurvePtr[i] = static_cast<std::uint8_t>(i * 7);
  s->tempoCurveSize = 12;
  s->channels.nextRow = 1;
  s->channels.direction = -1;
  s->channels.cellUse[2][3] = 4;
  s->channels.rowSettings.fill(80);

  // A fixed seed gives the same bytes on every run, the first being 220. Bits 16 to 23 are taken
  // because the low bits of such a generator repeat quickly. Adding or moving a call changes the
  // bytes drawn after it.
  std::uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int sec = 0; sec < 2; ++sec) {
    StoInsertSection(h, s, sec == 0 ? 0 : 1, sec ? "Second" : "First", sec ? "B" : "A");
    std::uint8_t* l = s->cursors[0].pSection + layout::kSectionLayout;
    const int staves = sec ? 2 : 3;
    // The layout has to be filled before any system is inserted, as StoBuildStavesFromLayout makes
    // the staves from it and the loop below seeks that many.
    Set16(l, layout::kLayoutInUse, 1);
    Set16(l, layout::kLayoutCount, staves);
    for (int i = 0; i < staves; ++i) {
      std::uint8_t* e = l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
      e[layout::kEntryPosition] = static_cast<std::uint8_t>(i);
      Set16(e, layout::kEntryGap, 40);
    }
    s->cursors[0].pSection[layout::kSectionVoiceLimit] = 4;
    for (std::size_t i = 0; i < 36 * 4 * kVoiceEntrySize; ++i)
      s->cursors[0].pSection[layout::kSectionVoices + i] = rnd();
    for (int page = 0; page < (sec ? 1 : 2); ++page) {
      StoInsertPage(h, s, 1);
      for (int sys = 0; sys < 2; ++sys) {
        StoInsertSystem(
            h, s, 1, Rect16{0, static_cast<std::int16_t>(sys * 500), 2000, static_cast<std::int16_t>(sys * 500 + 400)});
        StoBuildStavesFromLayout(s);
        for (int t = 0; t < staves; ++t) {
          StoSeekStaff(s, 0, t);
          for (int type = 0; type < kObjectTypeCount; ++type) {
            const ObjectType& ot = StoObjectType(type);
            if (ot.tag == kTagSbeg || ot.tag == kTagSend) continue;
            StaffRecordCursor* rc = StoGetStaffRecordCursor(s, 0);
            // Moving the current offset to the end of the records makes each insertion follow the
            // one before, so the records stand in order of type.
            rc->current = static_cast<std::int16_t>(Get16(s->cursors[0].pStaff, layout::kStaffRecordBytes));
            std::uint8_t* r = StoInsertRecord(s, 0, ot.length, type);
            ASSERT_TRUE(r != nullptr);
            // Bytes 0 to 3 hold the tag and byte 4 the length by which a walk steps to the next
            // record, so random bytes start at 5.
            for (int b = 5; b < ot.length; ++b) r[b] = rnd();
            if (ot.tag == kTagGuch)
              r[guch_field::kCounts] = static_cast<std::uint8_t>((r[guch_field::kCounts] & 0x7f) | 0x30);
          }
          // A string pool of 24 bytes.
          std::uint8_t* blk = s->cursors[0].pStaff;
          // Block and size are read after the insertions, so the pool lands at the end of the
          // block as it now is. Its 24 bytes must also come off the free count, or records could
          // grow into it.
          const int size = Get16(blk, layout::kStaffSize);
          Set16(blk, layout::kStaffPoolSize, 24);
          Set16(blk, layout::kStaffFree, size - 44 - Get16(blk, layout::kStaffUsed) - 24);
          for (int b = 0; b < 24; ++b) blk[size - 24 + b] = static_cast<std::uint8_t>('a' + b);
        }
      }
    }
  }
  doc.Adopt(std::move(header), s);
  doc.Styles().SetSize(6);
  SetTextStyleName(doc.Styles()[5], "Own style");
  doc.DrumTrack().styles = {{"Rock", 0, 9}, {"Jazz", 10, kDrumStyleOpenEnd}, {"", 20, kDrumStyleOpenEnd}};
}

// Parents stay locked while their children are visited, because the child handles are read out of
// the parent block. The rich score gives 2 * 2 * 3 + 1 * 2 * 2 = 16 images.
std::vector<std::vector<std::uint8_t>> StaffImages(ScoreStore* store) {
  std::vector<std::vector<std::uint8_t>> out;
  for (int i = 0; i < store->sectionCount; ++i) {
    BlockLockGuard sg(store->sections[static_cast<std::size_t>(i)]);
    const std::uint8_t* sp = sg.as<std::uint8_t>();
    for (int p = 0; p < GetS16(sp, layout::kSectionPageCount); ++p) {
      BlockLockGuard pg(Get32(sp, layout::kSectionPages + 4 * static_cast<std::size_t>(p)));
      const std::uint8_t* pp = pg.as<std::uint8_t>();
      for (int y = 0; y < GetS16(pp, layout::kPageSystemCount); ++y) {
        BlockLockGuard yg(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(y)));
        const std::uint8_t* yp = yg.as<std::uint8_t>();
        for (int t = 0; t < GetS16(yp, layout::kSystemStaffCount); ++t) {
          BlockLockGuard tg(Get32(yp, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
          const auto* b = tg.as<std::uint8_t>();
          // Copies the full block size, so the unused gap between records and pool is part of the
          // image too.
          out.emplace_back(b, b + Get16(b, layout::kStaffSize));
        }
      }
    }
  }
  return out;
}

}  // namespace qv::test
