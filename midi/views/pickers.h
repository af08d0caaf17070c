#pragma once

// The item lists of the channel, pitch, program and signature pickers, and
// the mapping between a list index and the value it stands for.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/controls.h"

namespace qv::midi {
class CMidDocContext;
}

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

// The highest channel number a track's pickers offer: all 16, or for a
// score's track the channels its voices use (at least 1).
int PickerChannelLimit(const midi::CMidDocContext* doc, int track);

// " 1" .. "16".
std::vector<std::string> PickerChannelItems();
// Key 107 first, each named as the current document names the keys of the
// track's channel (drum names on a drum channel); without a document or its
// names, drum names on channel 10 and note names elsewhere.
std::vector<std::string> PickerPitchItems(int channel, int track = 0);
// The list index of a key (clamped into the list) and the key of an index.
int PickerIndexOfKey(int key);
int PickerKeyOfIndex(int index);
// The programs numbered from 1 with the names the current document gives
// them on the track's channel; the General MIDI names without a document or
// for a track it does not have.
std::vector<std::string> PickerProgramItems(int track = -1, int channel = 0);
std::vector<std::string> PickerNumeratorItems();
std::vector<std::string> PickerDenominatorItems();
// "7 b" first, "C" in the middle, "7 #" last; the index of a signature.
std::vector<std::string> PickerKeySignatureItems();
// The dialogs' key signature lists: "7 flats" .. "1 flat", the key without
// accidentals named as given, "1 sharp" .. "7 sharps".
std::vector<std::string> PickerKeyNameItems(const char* noAccidentals);
int PickerIndexOfAccidentals(int sharpsFlats);
// "major", "minor".
std::vector<std::string> PickerKeyModeItems();

// ---- ports ----

constexpr int kAllDevicesPort = 255;
enum class PortLabel { Number, Letter, Name };
struct PortItem {
  std::string text;
  int port;
  friend bool operator==(const PortItem&, const PortItem&) = default;
};
// The enabled ports below `count`, labelled by number, letter or name, with
// "All devices" first when asked for and two or more ports are enabled;
// empty when none is.
std::vector<PortItem> PickerPortItems(std::uint32_t mask, int count, bool withAllDevices, PortLabel label,
                                      const std::function<std::string(int)>& portName = {});

// The pickers as dialog controls: a drop-down list filled with the items
// above, its value read back from the selection.
// Ports: the list of PickerPortItems with each item's port as its data, the
// current port selected (the first item when it is not listed); false,
// leaving the list as it was, when no port is enabled.
bool PortPickerFill(CComboBox& box, int currentPort, std::uint32_t mask, int count, bool withAllDevices,
                    PortLabel label, const std::function<std::string(int)>& portName = {});
// The selected port (kAllDevicesPort for "All devices"), -1 with none.
int PortPickerPort(const CComboBox& box);
bool PortPickerSelect(CComboBox& box, int port);
// Pitches: the key chosen stays chosen when the names change.
void PitchPickerFill(CComboBox& box, int channel, int track = 0);
inline int PitchPickerKey(const CComboBox& box) { return PickerKeyOfIndex(box.GetCurSel()); }
void ProgramPickerFill(CComboBox& box, int track, int channel);
// Fills a list with items and selects one.
void PickerFill(CComboBox& box, const std::vector<std::string>& items, int selected);

// The pitch picker keeps its index when the channel switch changes the key
// names (to or from the drum channel).
class CPitchPicker {
 public:
  void SetChannel(int channel, int track = 0);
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
