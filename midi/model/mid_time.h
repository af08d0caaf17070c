#pragma once

// Time and velocity texts and the edit grid, on the current document.

#include <cstdint>
#include <string>

namespace qv::midi {

enum class MidTimeFormat { Document = 0, Ticks = 1, MeasureBeatTick = 2, MeasureBeat = 3 };

// Program-wide display settings.
struct MidDisplaySettings {
  MidTimeFormat timeFormat = MidTimeFormat::MeasureBeatTick;
  bool velocityPercent = false;
};
MidDisplaySettings& MidDisplay();

std::int32_t MidGetSongLength();
void MidSetSongLength(std::int64_t length, bool adjust, bool notify, const void* sender);
std::uint32_t MidGetSnap();
void MidSetSnap(std::uint32_t snap);
std::int64_t MidTicksToGrid(std::int64_t t, std::int64_t origin, std::int64_t grid);
std::int64_t MidTicksToGridUp(std::int64_t t, std::int64_t origin, std::int64_t grid);
std::string MidFormatTime(std::int64_t t, MidTimeFormat format = MidTimeFormat::Document, bool zeroBased = false);
// kNoTime when the text is not a valid time.
std::uint32_t MidParseTime(const std::string& text, bool zeroBased = false);
std::string MidFormatVelocity(int velocity);
// 1..127, or -1.
int MidParseVelocity(const std::string& text);
void MidSetTickRate(std::uint32_t value);
void MidSetWholeNoteTicks(std::uint32_t value);

}  // namespace qv::midi
