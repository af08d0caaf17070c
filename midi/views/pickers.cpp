#include "midi/views/pickers.h"

#include <algorithm>
#include <cstdio>

#include "midi/views/instrument_names.h"
#include "midi/views/view_rules.h"

namespace qv::midviews {

namespace {
using qv::gdi::Rgb;
constexpr qv::gdi::ColorRef kChannelColours[16] = {
    Rgb(84, 130, 230), Rgb(230, 140, 50),  Rgb(70, 170, 90),   Rgb(170, 90, 200),
    Rgb(40, 170, 180), Rgb(200, 170, 40),  Rgb(120, 120, 210), Rgb(200, 100, 130),
    Rgb(110, 160, 60), Rgb(150, 150, 150), Rgb(60, 120, 160),  Rgb(190, 120, 70),
    Rgb(140, 90, 160), Rgb(80, 150, 130),  Rgb(170, 140, 100), Rgb(100, 100, 100)};
}  // namespace

qv::gdi::ColorRef ChannelColour(int channel) { return kChannelColours[static_cast<unsigned>(channel) & 15]; }

constexpr int kChannels = 16;

std::vector<std::string> PickerChannelItems() {
  std::vector<std::string> items;
  char buf[16];  // room for any int, as the optimiser cannot see the range
  for (int c = 1; c <= kChannels; ++c) {
    std::snprintf(buf, sizeof buf, "%2d", c);
    items.emplace_back(buf);
  }
  return items;
}

std::vector<std::string> PickerPitchItems(int channel) {
  std::vector<std::string> items;
  items.reserve(kPickedKeyCount);
  for (int key = kHighestPickedKey; key >= kLowestPickedKey; --key) {
    std::string name = channel == kDrumChannel ? MviewGetDrumName(key, kSetGeneralMidiDrums) : std::string();
    items.push_back(std::to_string(key) + " " + (name.empty() ? KeyName(key) : name));
  }
  return items;
}

int PickerIndexOfKey(int key) { return kHighestPickedKey - std::clamp(key, kLowestPickedKey, kHighestPickedKey); }

int PickerKeyOfIndex(int index) { return kHighestPickedKey - std::clamp(index, 0, kPickedKeyCount - 1); }

std::vector<std::string> PickerProgramItems() {
  std::vector<std::string> items;
  for (int p = 0; p < kNameSlots; ++p)
    items.push_back(std::to_string(p + 1) + " " + MviewGetInstrumentName(p, kSetGeneralMidi));
  return items;
}

std::vector<std::string> PickerNumeratorItems() {
  std::vector<std::string> items;
  for (int n = 1; n <= kMaxNumerator; ++n) items.push_back(std::to_string(n));
  return items;
}

std::vector<std::string> PickerDenominatorItems() {
  std::vector<std::string> items;
  for (int i = 0; i < kDenominatorCount; ++i) items.push_back(std::to_string(1 << i));
  return items;
}

std::vector<std::string> PickerKeySignatureItems() {
  std::vector<std::string> items;
  for (int a = -kMaxAccidentals; a <= kMaxAccidentals; ++a) {
    if (a == 0) items.emplace_back("no accidental");
    else items.push_back(std::to_string(a < 0 ? -a : a) + (a < 0 ? " flat" : " sharp") + (a * a > 1 ? "s" : ""));
  }
  return items;
}

int PickerIndexOfAccidentals(int sharpsFlats) {
  return std::clamp(sharpsFlats, -kMaxAccidentals, kMaxAccidentals) + kMaxAccidentals;
}

void CPitchPicker::SetChannel(int channel) {
  const bool drumsBefore = m_channel == kDrumChannel;
  const bool drumsAfter = channel == kDrumChannel;
  const bool first = m_items.empty();
  m_channel = channel;
  if (!first && drumsBefore == drumsAfter) return;
  m_items = PickerPitchItems(channel);
  ++m_fills;
}

}  // namespace qv::midviews
