#include "recognition/layout/run_image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qv::rec {

namespace {

// dpi per pixel per metre as the page resolution is read, and its exact
// inverse for writing (see RecPixelsPerMetreFromDpi).
constexpr double kDpiPerPixelPerMetre = 0.0254023;
constexpr double kPixelsPerMetrePerDpi = 39.3701;

}  // namespace

RecognitionScale RecScaleFromDpi(int dpi) {
  if (dpi <= 0) dpi = kDefaultDpi;
  return {dpi, dpi >> 6, dpi / 6};
}

RecognitionScale RecScaleFromPixelsPerMetre(std::uint32_t pixelsPerMetre) {
  return RecScaleFromDpi(static_cast<int>(std::trunc(pixelsPerMetre * kDpiPerPixelPerMetre)));
}

std::uint32_t RecPixelsPerMetreFromDpi(int dpi) {
  return static_cast<std::uint32_t>(std::lround(dpi * kPixelsPerMetrePerDpi));
}

RecPageStatus RecPackPage(const RecPageBitmap& in, RecPackedPage& out) {
  if (in.width < 1 || in.height < 1 || in.width > kMaxPageSide || in.height > kMaxPageSide)
    return RecPageStatus::BadSize;
  const int rowBytes = (in.width + 7) / 8;
  if (in.stride < rowBytes || in.bits.size() < static_cast<std::size_t>(in.stride) * (in.height - 1) + rowBytes)
    return RecPageStatus::ShortData;
  PageRasterInfo& info = out.info;
  info.width = in.width;
  info.height = in.height;
  info.bytesPerRow = RecBytesPerRow(in.width);
  info.byteSize = static_cast<std::uint32_t>(info.bytesPerRow) * in.height;
  info.polarity = 1;
  out.scale = RecScaleFromPixelsPerMetre(in.pixelsPerMetre);
  // Padding is paper; so are the bits past the width in the last byte.
  out.bits.assign(info.byteSize, 0xFF);
  const int tailBits = in.width & 7;
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* src = in.bits.data() + static_cast<std::size_t>(in.stride) * y;
    std::uint8_t* dst = out.bits.data() + static_cast<std::size_t>(info.bytesPerRow) * (in.height - 1 - y);
    for (int b = 0; b < rowBytes; ++b) dst[b] = static_cast<std::uint8_t>(~src[b]);
    if (tailBits) dst[rowBytes - 1] |= static_cast<std::uint8_t>(0xFF >> tailBits);
  }
  return RecPageStatus::Ok;
}

void RunImage::Clear() {
  m_words.clear();
  m_index.clear();
  m_limit = 0;
  m_prevLength = 0;
}

void RunImage::Begin(std::size_t lines, std::size_t wordsHint) {
  Clear();
  m_words.reserve(wordsHint);
  m_index.reserve(lines);
}

void RunImage::AppendRecord(const std::vector<std::uint16_t>& pairs, std::uint16_t ink) {
  m_index.push_back(static_cast<std::uint32_t>(m_words.size()));
  const auto length = static_cast<std::uint16_t>(kRunPairs + pairs.size());
  std::uint16_t header[kRunPairs] = {};
  header[kRunLength] = length;
  header[kRunPrevLength] = m_prevLength;
  header[kRunInk] = ink;
  m_words.insert(m_words.end(), header, header + kRunPairs);
  m_words.insert(m_words.end(), pairs.begin(), pairs.end());
  m_prevLength = length;
}

namespace {

// Appends the change positions of one line. `ink` holds the state; a change
// at position p appends p. Closing appends L, and L again when the line ends
// on paper, so every record holds at least one pair.
struct LineCoder {
  std::vector<std::uint16_t> pairs;
  bool ink = false;
  int start = 0;
  int inkCount = 0;

  void Reset() {
    pairs.clear();
    ink = false;
    inkCount = 0;
  }
  void Change(int position) {
    pairs.push_back(static_cast<std::uint16_t>(position));
    if (ink) inkCount += position - start;
    else start = position;
    ink = !ink;
  }
  void Close(int length) {
    if (ink) {
      inkCount += length - start;
      pairs.push_back(static_cast<std::uint16_t>(length));
    } else {
      pairs.push_back(static_cast<std::uint16_t>(length));
      pairs.push_back(static_cast<std::uint16_t>(length));
    }
  }
};

constexpr int kWordBits = 64;

// Ink of the stored row's bytes [8k, 8k + 8) as one word, the leftmost
// pixel in the top bit. Bits past the width are paper: a page read in place
// may carry anything in its padding.
inline std::uint64_t InkWord(const std::uint8_t* row, std::size_t k, const PageRasterInfo& info) {
  std::uint64_t v = 0;
  const int first = static_cast<int>(k) * 8;
  const int bytes = std::min(8, info.bytesPerRow - first);
  if (bytes == 8) {
    // One load; the first byte must land in the top bits.
    std::memcpy(&v, row + first, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  } else {
    for (int j = 0; j < bytes; ++j) v |= std::uint64_t{row[first + j]} << (56 - 8 * j);
  }
  if (info.polarity) v = ~v;
  const int inside = info.width - first * 8;  // pixels of the word inside the width
  if (inside <= 0) return 0;
  return inside >= kWordBits ? v : v & (~std::uint64_t{0} << (kWordBits - inside));
}

}  // namespace

void RunImage::BuildRows(const PageRasterInfo& info, std::span<const std::uint8_t> bits) {
  Begin(info.height, info.byteSize / 2);
  m_limit = info.height;
  LineCoder coder;
  const int lineLength = info.bytesPerRow * 8;
  const auto words = static_cast<std::size_t>((info.bytesPerRow + 7) / 8);
  for (int y = 0; y < info.height; ++y) {
    const std::uint8_t* row = bits.data() + info.byteSize - static_cast<std::size_t>(info.bytesPerRow) * (y + 1);
    coder.Reset();
    std::uint64_t before = 0;  // the pixel left of the word, in the top bit
    for (std::size_t k = 0; k < words; ++k) {
      const std::uint64_t v = InkWord(row, k, info);
      // A set bit where a pixel differs from its left neighbour.
      std::uint64_t change = v ^ (v >> 1 | before);
      before = v << 63;
      while (change) {
        const int bit = std::countl_zero(change);
        coder.Change(static_cast<int>(k) * kWordBits + bit);
        change &= ~(std::uint64_t{1} << (kWordBits - 1 - bit));
      }
    }
    coder.Close(lineLength);
    AppendRecord(coder.pairs, static_cast<std::uint16_t>(coder.inkCount));
  }
}

void RunImage::BuildColumns(const PageRasterInfo& info, std::span<const std::uint8_t> bits) {
  const int columns = info.bytesPerRow * 8;
  Begin(columns, info.byteSize / 2);
  m_limit = info.width;
  // Sixty-four columns per pass down the page: each row word is read once
  // per group, and a word that changes no column's state is passed over.
  std::vector<LineCoder> coders(kWordBits);
  const auto groups = static_cast<std::size_t>((info.bytesPerRow + 7) / 8);
  for (std::size_t group = 0; group < groups; ++group) {
    for (auto& c : coders) c.Reset();
    std::uint64_t state = 0;  // top bit - k: column k of the group is in ink
    for (int y = 0; y < info.height; ++y) {
      const std::uint8_t* row = bits.data() + info.byteSize - static_cast<std::size_t>(info.bytesPerRow) * (y + 1);
      const std::uint64_t v = InkWord(row, group, info);
      std::uint64_t diff = v ^ state;
      if (!diff) continue;
      state = v;
      while (diff) {
        const int bit = std::countl_zero(diff);
        coders[static_cast<std::size_t>(bit)].Change(y);
        diff &= ~(std::uint64_t{1} << (kWordBits - 1 - bit));
      }
    }
    const int first = static_cast<int>(group) * kWordBits;
    for (int k = 0; k < kWordBits && first + k < columns; ++k) {
      LineCoder& c = coders[static_cast<std::size_t>(k)];
      c.Close(info.height);
      AppendRecord(c.pairs, static_cast<std::uint16_t>(c.inkCount));
    }
  }
}

int RecCountRunPixels(int from, int to, RunRecord r) {
  const int length = r[kRunLength];
  if (to - from < 1 || to <= r[kRunPairs] || from >= r[length - 1]) return 0;
  int count = 0;
  for (int p = RecFirstPairEndingAfter(from, r); p < length; p += 2) {
    const int start = r[p], end = r[p + 1];
    if (start >= to) break;
    count += std::min(end, to) - std::max(from, start);
  }
  return count;
}

int RecFindRunInList(int& position, int& end, RunRecord r, int lineLength) {
  const int length = r[kRunLength];
  const int p = position;
  if (p < r[kRunPairs + 1]) {
    if (p >= r[kRunPairs]) {
      position = r[kRunPairs];
      end = std::min<int>(r[kRunPairs + 1], lineLength);
      return 0;
    }
    position = 0;
    end = std::min<int>(r[kRunPairs], lineLength);
    return 1;
  }
  int lo = 0, hi = (length - kRunPairs) / 2;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (r[kRunPairs + 2 * mid + 1] > p) hi = mid;
    else lo = mid + 1;
  }
  if (lo == (length - kRunPairs) / 2) {
    position = end = std::min<int>(r[length - 1], lineLength);
    return 0;
  }
  const int start = r[kRunPairs + 2 * lo], stop = r[kRunPairs + 2 * lo + 1];
  if (p >= start) {
    position = std::min(start, lineLength);
    end = std::min(stop, lineLength);
    return 0;
  }
  position = std::min<int>(r[kRunPairs + 2 * lo - 1], lineLength);
  end = std::min(start, lineLength);
  return 1;
}

}  // namespace qv::rec
