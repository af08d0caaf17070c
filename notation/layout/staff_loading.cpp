#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include "notation/layout/score_layout.h"
#include "notation/metrics/glyph_metrics.h"
#include "platform/core/resources.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/staff_layout.h"
#include "score/store/cursors.h"
#include "score/store/voices.h"

namespace qv::notation {
namespace {

constexpr int kScreenDpi = 96, kDefaultUnitsPerInch = 300;

}  // namespace

// A text style's font as stored: its height in screen pixels.
gdi::LogFont StyleFont(const TextStyle& style) {
  gdi::LogFont f;
  auto i32 = [&](std::size_t at) { return static_cast<std::int32_t>(GetU32LE(style.data() + at)); };
  f.height = i32(text_style::kHeight);
  f.width = i32(text_style::kWidth);
  f.weight = i32(text_style::kWeight);
  f.italic = style[text_style::kItalic] != 0;
  const char* face = reinterpret_cast<const char*>(style.data() + text_style::kFaceName);
  f.faceName.assign(face, strnlen(face, kTextStyleSize - text_style::kFaceName));
  return f;
}

gdi::LogFont& CScoreLayout::ScaleLogFont(gdi::LogFont& out, const gdi::LogFont& in, int cursor,
                                         const gdi::DeviceContext&, const ScaleFactor* scale) {
  out = in;
  // Stored heights are 96-dpi screen pixels; score units reach the device only
  // through the scale, so the device's own resolution takes no part.
  const int r = kScreenDpi;
  const std::uint8_t* ref = FindImageRef(cursor);
  int u = ref ? static_cast<std::int16_t>(Get16(ref, layout::kImageResolution)) : 0;
  if (u <= 0) u = kDefaultUnitsPerInch;  // no image reference in force
  out.height = static_cast<std::int32_t>(std::int64_t{u} * in.height / r);
  if (scale) {
    out.height = scale->Scale(out.height);
    out.width = scale->Scale(out.width);
  }
  if (out.height == 0) out.height = -1;
  return out;
}

bool CScoreLayout::LoadStaffMetrics(int cursor, const ScaleFactor* scale, StaffMetrics& out) {
  Rect r;
  if (!GetStaffRect(cursor, &r) || r.right <= r.left || r.bottom <= r.top) return false;
  const std::uint8_t* layoutBlock = FindStaffLayout(cursor);
  const int staff = GetStaffIndex(cursor);
  std::optional<Bytes> entry;
  if (layoutBlock && staff >= 0 && staff < Get16(layoutBlock, layout::kLayoutCount) && staff < kMaxStaves)
    entry = Bytes{layoutBlock + layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize,
                  kStaffLayoutEntrySize};
  const std::uint8_t* score = GetScoreRecord();
  std::optional<Bytes> scoreRecord;
  if (score) scoreRecord = Bytes{score, kScoreRecordSize};
  // With no staff open in the edit cursor there is no active staff to set
  // apart, so every staff draws as the active one.
  const bool noActive = StoGetCursorLevel(GetStore(), 0) < kLevelStaff;
  const bool current =
      noActive || cursor == 0 || (GetStaffIndex(0) == staff && GetSystemIndex(0) == GetSystemIndex(cursor));
  out.Load({r, entry, scoreRecord, current}, scale);
  return true;
}

}  // namespace qv::notation
