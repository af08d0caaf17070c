// The cursor library: the score editor's cursors by id, drawn at load time.
// Palette symbols (16400..16572 and their mode offsets) share one cross with
// a badge per mode; the program's own ids get their own shapes.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace {

constexpr int kSize = 32;
using Image = std::array<unsigned char, kSize * kSize>;

void Dot(Image& img, int x, int y, unsigned char v) {
  if (x >= 0 && y >= 0 && x < kSize && y < kSize) img[static_cast<std::size_t>(y * kSize + x)] = v;
}

// A thin cross with a white outline around the hot spot (15, 15).
void Cross(Image& img) {
  for (int i = 4; i < 27; ++i) {
    if (i >= 13 && i <= 17) continue;
    for (int o : {-1, 1}) {
      Dot(img, i, 15 + o, 2);
      Dot(img, 15 + o, i, 2);
    }
  }
  for (int i = 4; i < 27; ++i) {
    if (i >= 13 && i <= 17) continue;
    Dot(img, i, 15, 1);
    Dot(img, 15, i, 1);
  }
}

// A small filled square in the lower right: one row per mode offset.
void Badge(Image& img, int mode) {
  for (int y = 22; y < 30; ++y)
    for (int x = 22; x < 30; ++x) Dot(img, x, y, (x == 22 || y == 22 || x == 29 || y == 29) ? 1 : 2);
  for (int k = 0; k < mode && k < 3; ++k)
    for (int x = 24; x < 28; ++x) Dot(img, x, 24 + 2 * k, 1);
}

// A pointing hand for links (219): a finger above a palm.
void Hand(Image& img) {
  for (int y = 2; y < 14; ++y)
    for (int x = 10; x < 15; ++x) Dot(img, x, y, (x == 10 || x == 14 || y == 2) ? 1 : 2);
  for (int y = 14; y < 28; ++y)
    for (int x = 6; x < 24; ++x) Dot(img, x, y, (x == 6 || x == 23 || y == 27 || y == 14) ? 1 : 2);
}

const Image* Build(unsigned id) {
  static std::mutex lock;
  static std::map<unsigned, Image> cache;
  std::lock_guard guard(lock);
  if (auto it = cache.find(id); it != cache.end()) return &it->second;
  Image img{};
  if (id == 219) {
    Hand(img);
  } else {
    const unsigned base = id & 0xFF;
    const unsigned symbol = 16384 + base;
    const unsigned offset = id - symbol;
    const bool palette = id >= 16400 && symbol >= 16400 && symbol <= 16572 && offset <= 2048 + 896;
    const bool program =
        id == 165 || id == 212 || id == 305 || id == 306 || id == 19353 || (id >= 20602 && id <= 20604);
    if (!palette && !program) return nullptr;
    Cross(img);
    Badge(img, program ? 0 : static_cast<int>((offset >> 8) & 3));
  }
  return &cache.emplace(id, img).first->second;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const unsigned char* CursorPackGetCursor(unsigned id, int* hotX,
                                                                                           int* hotY) {
  const Image* img = Build(id);
  if (img == nullptr) return nullptr;
  if (hotX != nullptr) *hotX = id == 219 ? 12 : 15;
  if (hotY != nullptr) *hotY = id == 219 ? 2 : 15;
  return img->data();
}
