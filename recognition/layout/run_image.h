#pragma once

// The page under analysis as run lists: one record per image row and one per
// stored column. Every ink question of the recognition is answered here, so
// the conventions (exclusive ends, the closing (L, L) pair, clipping to the
// width) are part of the contract.
//
// A RunRecord is a sequence of 16-bit words: [0] its length in words, [1] the
// length of the previous record (0 for the first), [2] the ink pixels of the
// stored line, [3..7] zero, then (start, end) pairs of ink runs. The stored
// line length L closes the list: a line ending in ink ends with a pair whose
// end is L, a line ending in background with the extra pair (L, L).

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::rec {

using RunRecord = const std::uint16_t*;
// Words of a RunRecord.
inline constexpr int kRunLength = 0;      // the record's length in words
inline constexpr int kRunPrevLength = 1;  // the previous record's length
inline constexpr int kRunInk = 2;         // ink pixels of the line
inline constexpr int kRunPairs = 8;       // the first (start, end) pair

// Pages are 1..kMaxPageSide pixels either way: positions fit the 16-bit
// words of the run records.
inline constexpr int kMaxPageSide = 32767;
// Bytes of a stored row: the bits padded to 4 bytes.
constexpr int RecBytesPerRow(int width) { return ((width + 31) >> 3) & ~3; }

struct PageRasterInfo {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;  // RecBytesPerRow(width)
  std::uint32_t byteSize = 0;
  int polarity = 1;  // 1: a set bit is paper; 0: a set bit is ink
};

// The resolution taken when the page gives none.
inline constexpr int kDefaultDpi = 300;

struct RecognitionScale {
  int dpi = kDefaultDpi;
  int unit = kDefaultDpi >> 6;  // U = dpi >> 6
  int span = kDefaultDpi / 6;   // S = dpi / 6
};

// Pages of up to 192 dpi are measured by the low-resolution rules, finer
// pages by the high-resolution ones; the layout passes ask only this.
inline constexpr int kLowResolutionMaxDpi = 192;
constexpr bool RecHighResolution(int dpi) { return dpi > kLowResolutionMaxDpi; }

// dpi = trunc(pixelsPerMetre * 0.0254023), 300 when that gives 0.
RecognitionScale RecScaleFromPixelsPerMetre(std::uint32_t pixelsPerMetre);
RecognitionScale RecScaleFromDpi(int dpi);
// The pixels-per-metre value that reads back as the same dpi (the exact
// factor 39.3701, rounded; 39 per dpi would turn 300 dpi into 297).
std::uint32_t RecPixelsPerMetreFromDpi(int dpi);

// A bi-level page as the callers hand it over: rows top first, most
// significant bit leftmost, 1 = ink, any stride of at least (width + 7) / 8.
struct RecPageBitmap {
  int width = 0;
  int height = 0;
  std::uint32_t pixelsPerMetre = 0;
  int stride = 0;
  std::span<const std::uint8_t> bits;
};

// The packed page in the layout the run builders read: bottom-up rows padded
// to 4 bytes, polarity 1 (a set bit is paper).
// A page the run builders read in place: bottom-up rows of bytesPerRow
// bytes, the sense of a set bit given by info.polarity. Bits past the width
// are ignored whatever they hold.
struct RecPageView {
  PageRasterInfo info;
  RecognitionScale scale;
  std::span<const std::uint8_t> bits;
};

struct RecPackedPage {
  PageRasterInfo info;
  RecognitionScale scale;
  std::vector<std::uint8_t> bits;

  RecPageView View() const { return {info, scale, bits}; }
};

enum class RecPageStatus { Ok, BadSize, ShortData, NotBilevel };
// Checks the size (1..kMaxPageSide each way) and the data length before packing.
RecPageStatus RecPackPage(const RecPageBitmap& in, RecPackedPage& out);

class RunImage {
 public:
  // Row image: one record per image row. Column image: one per stored
  // column (bytesPerRow * 8 of them); lookups accept only x < width.
  void BuildRows(const PageRasterInfo& info, std::span<const std::uint8_t> bits);
  void BuildColumns(const PageRasterInfo& info, std::span<const std::uint8_t> bits);
  void Clear();

  // Record of line n, or null outside [0, limit). Inline: every ink
  // question of the passes starts here.
  RunRecord Get(int n) const {
    if (n < 0 || n >= m_limit) return nullptr;
    return m_words.data() + m_index[static_cast<std::size_t>(n)];
  }
  int Limit() const { return m_limit; }
  std::size_t WordsUsed() const { return m_words.size(); }
  bool Empty() const { return m_words.empty(); }

 private:
  void Begin(std::size_t lines, std::size_t wordsHint);
  void AppendRecord(const std::vector<std::uint16_t>& pairs, std::uint16_t ink);

  std::vector<std::uint16_t> m_words;
  std::vector<std::uint32_t> m_index;  // word offset of each line's record
  int m_limit = 0;                     // lines a lookup may ask for
  std::uint16_t m_prevLength = 0;
};

// Ink pixels of the record inside [from, to).
int RecCountRunPixels(int from, int to, RunRecord record);
// Word index of the record's first (start, end) pair whose end lies after
// position, for a position before the record's last end. Inline: every
// profile searches each of its lines with it.
inline int RecFirstPairEndingAfter(int position, RunRecord r) {
  int lo = 0, hi = (r[kRunLength] - kRunPairs) / 2 - 1;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (r[kRunPairs + 2 * mid + 1] > position) hi = mid;
    else lo = mid + 1;
  }
  return kRunPairs + 2 * lo;
}
// 0 when position lies on ink, 1 on background; position becomes the start
// and end the exclusive end of that run or gap, both clipped to lineLength.
int RecFindRunInList(int& position, int& end, RunRecord record, int lineLength);

// A page rectangle in pixels: [left, right) x [top, bottom), right and
// bottom exclusive, as every profile and probe reads it.
struct RecRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const RecRect&) const = default;
};

// The smallest rectangle holding both.
inline RecRect RecRectUnion(const RecRect& a, const RecRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

struct ProfileStats {
  int min = 0, max = 0, mean = 0;
};

}  // namespace qv::rec
