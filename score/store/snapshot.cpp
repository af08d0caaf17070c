#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/temp_files.h"
#include "score/store/history.h"
#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

namespace {

// Where a staff block of the store is named: its system block and index.
struct StaffSlot {
  BlockHandle system = 0;
  int index = 0;
  BlockHandle staff = 0;
};

// The staves of a store in score order, read without moving cursors.
std::vector<StaffSlot> StaffSlots(ScoreStore* store) {
  std::vector<StaffSlot> out;
  for (int i = 0; i < std::min<int>(store->sectionCount, kMaxSections); ++i) {
    BlockLockGuard sec(store->sections[static_cast<std::size_t>(i)]);
    if (!sec) continue;
    auto* ps = sec.as<std::uint8_t>();
    for (int j = 0; j < std::clamp<int>(GetS16(ps, layout::kSectionPageCount), 0, kMaxPages); ++j) {
      BlockLockGuard page(Get32(ps, layout::kSectionPages + 4 * static_cast<std::size_t>(j)));
      if (!page) continue;
      auto* pp = page.as<std::uint8_t>();
      for (int k = 0; k < std::clamp<int>(GetS16(pp, layout::kPageSystemCount), 0, kMaxSystems); ++k) {
        const BlockHandle hy = Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(k));
        BlockLockGuard sys(hy);
        if (!sys) continue;
        auto* py = sys.as<std::uint8_t>();
        for (int t = 0; t < std::clamp<int>(GetS16(py, layout::kSystemStaffCount), 0, kMaxStaves); ++t)
          out.push_back({hy, t, Get32(py, layout::kSystemStaves + 4 * static_cast<std::size_t>(t))});
      }
    }
  }
  return out;
}

// The bytes of a staff that a snapshot holds: its size word, within the block.
std::size_t ImageSize(BlockHandle h) {
  BlockLockGuard g(h);
  if (!g || g.size() < kStaffHeaderSize) return 0;
  return std::min<std::size_t>(Get16(g.as<std::uint8_t>(), layout::kStaffSize), g.size());
}

}  // namespace

int StoWriteSnapshot(ScoreStore* store, std::filesystem::path& path) {
  if (!store) return 0;
  const std::vector<StaffSlot> slots = StaffSlots(store);
  // Tagged with this process, so that another instance starting never takes it for a leftover.
  path = CreateTempFile("KVU" + OwnProcessTag(), ".TMP");
  try {
    File f(path, File::modeWrite);
    for (const StaffSlot& s : slots) {
      BlockLockGuard g(s.staff);
      const std::size_t n = ImageSize(s.staff);
      if (n < kStaffBlockInitialSize) throw FileException(FileException::Cause::Generic, 0, path, "bad staff block");
      f.Write(g.data(), n);
    }
    f.Close();
  } catch (...) {
    RemoveFileQuietly(path);
    path.clear();
    throw;
  }
  return 1;
}

int StoReadSnapshot(ScoreStore* store, const std::filesystem::path& path) {
  if (!store) return 0;
  const std::vector<StaffSlot> slots = StaffSlots(store);
  // Read everything first: the store changes only when the whole file fits.
  std::vector<std::vector<std::uint8_t>> images;
  images.reserve(slots.size());
  {
    File f(path, File::modeRead);
    std::uint64_t left = f.Length();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (left < kStaffBlockInitialSize) return 0;
      std::vector<std::uint8_t> image(kStaffBlockInitialSize);
      f.ReadExact(image.data(), image.size());
      const std::size_t size = Get16(image.data(), layout::kStaffSize);
      if (size < kStaffBlockInitialSize || size > left) return 0;
      image.resize(size);
      if (size > kStaffBlockInitialSize)
        f.ReadExact(image.data() + kStaffBlockInitialSize, size - kStaffBlockInitialSize);
      left -= size;
      images.push_back(std::move(image));
    }
    if (left != 0) return 0;
  }
  // Cursors are closed while blocks may be replaced and opened again after.
  CursorPosition saved[4];
  for (int k = 0; k < 4; ++k) {
    StoSaveCursorPosition(store, k, saved[k]);
    StoResetCursor(store, k);
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::vector<std::uint8_t>& image = images[i];
    BlockHandle target = slots[i].staff;
    if (BlockSize(target) < image.size()) {
      // A larger image gets a new block; the old one may still serve another
      // version and is collected when nothing names it.
      target = BlockAlloc(image.size());
      if (!target) {
        StoReportOutOfMemory();
        continue;
      }
      if (store->header) store->header->staffBlocks.insert(target);
      BlockLockGuard sys(slots[i].system);
      if (sys)
        PutU32LE(sys.as<std::uint8_t>() + layout::kSystemStaves + 4 * static_cast<std::size_t>(slots[i].index), target);
    }
    BlockLockGuard g(target);
    if (g) std::memcpy(g.data(), image.data(), image.size());
  }
  for (int k = 0; k < 3; ++k) StoRestoreCursorPosition(store, k, saved[k]);
  return 1;
}

}  // namespace qv
