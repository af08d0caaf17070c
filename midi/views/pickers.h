#pragma once

// The item lists of the channel, pitch, program and signature pickers, and
// the mapping between a list index and the value it stands for.

#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace qv::midviews {

// The drum channel (shown as channel 10).
constexpr int kDrumChannel = 9;
// The pitch list runs from this key down to kLowestPickedKey.
constexpr int kHighestPickedKey = 107;
constexpr int kLowestPickedKey = 12;
constexpr int kPickedKeyCount = kHighestPickedKey - kLowestPickedKey + 1;
constexpr int kMaxNumerator = 32;
constexpr int kDenominatorCount = 7;  // 1, 2, 4 .. 64
constexpr int kMaxAccidentals = 7;

// Notes, swatches and labels take the colour of their channel.
qv::gdi::ColorRef ChannelColour(int channel);

// " 1" .. "16".
std::vector<std::string> PickerChannelItems();
// Key 107 first; on the drum channel a key with a drum name shows it.
std::vector<std::string> PickerPitchItems(int channel);
// The list index of a key (clamped into the list) and the key of an index.
int PickerIndexOfKey(int key);
int PickerKeyOfIndex(int index);
// The General MIDI names, numbered from 1.
std::vector<std::string> PickerProgramItems();
std::vector<std::string> PickerNumeratorItems();
std::vector<std::string> PickerDenominatorItems();
// 7 flats first, 7 sharps last; the index of a signature and back.
std::vector<std::string> PickerKeySignatureItems();
int PickerIndexOfAccidentals(int sharpsFlats);

// The pitch picker keeps its index when the channel switch changes the key
// names (to or from the drum channel).
class CPitchPicker {
 public:
  void SetChannel(int channel);
  void SetKey(int key) { m_index = PickerIndexOfKey(key); }
  int Key() const { return PickerKeyOfIndex(m_index); }
  int Index() const { return m_index; }
  int Channel() const { return m_channel; }
  const std::vector<std::string>& Items() const { return m_items; }
  // Times the list was filled, for the views that redraw it.
  int Fills() const { return m_fills; }

 private:
  int m_channel = -1;
  int m_index = 0;
  int m_fills = 0;
  std::vector<std::string> m_items;
};

}  // namespace qv::midviews
