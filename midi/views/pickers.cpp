/*
 * Builds the text lists of the pickers and converts between a list position and the value behind
 * it. The item functions return the entries, and the fill functions load them into a combo box.
 * Pitch and program names come from the document current at the call, so a list must be filled
 * again when names change. Position alone identifies a pitch or program, while a port travels as
 * item data because disabled ports leave gaps.
 */
#include "midi/views/pickers.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "midi/model/mid_doc_context.h"
#include "midi/views/instrument_names.h"
#include "midi/views/view_rules.h"

namespace qv::midviews {

constexpr int kChannels = 16;

qv::gdi::ColorRef ChannelColour(int channel) { return midi::MidDisplayColour(channel); }

int PickerChannelLimit(const midi::CMidDocContext* doc, int track) {
  // The zero-slot test also keeps the clamp below valid, since its upper bound would otherwise be
  // -1.
  if (!doc || !doc->scoreLinked || doc->song.TrackSlots() == 0) return kChannels;
  // A score's track offers its own voices only.
  const midi::CMidTrack* t = doc->song.GetTrack(std::clamp(track, 0, doc->song.TrackSlots() - 1));
  // Bits above 15 are dropped, so the limit cannot exceed 16. It is the highest used channel plus
  // one, not a count: channels 0 and 2 give mask 5 and a limit of 3, so unused channel 1 is
  // offered too.
  const std::uint32_t used = t ? t->ChannelUseMask() & 0xFFFFu : 0;
  return used ? std::bit_width(used) : 1;
}

std::vector<std::string> PickerChannelItems() {
  std::vector<std::string> items;
  char buf[16];  // room for any int, as the optimiser cannot see the range
  for (int c = 1; c <= kChannels; ++c) {
    std::snprintf(buf, sizeof buf, "%2d", c);
    items.emplace_back(buf);
  }
  return items;
}

namespace {

// The current document's names, when it has them.
midi::MidInstrumentNames* DocumentNames() {
  midi::CMidDocContext* doc = midi::MidCurrentDoc();
  return doc ? doc->names : nullptr;
}

bool DocumentHasTrack(int track) {
  midi::CMidDocContext* doc = midi::MidCurrentDoc();
  return doc && track >= 0 && track < doc->song.CountTracks();
}

}  // namespace

std::vector<std::string> PickerPitchItems(int channel, int track) {
  std::vector<std::string> items;
  items.reserve(kPickedKeyCount);
  channel = channel >= 0 && channel < kChannels ? channel : 0;
  midi::MidInstrumentNames* names = DocumentHasTrack(track) ? DocumentNames() : nullptr;
  // The descending order must match PickerIndexOfKey and PickerKeyOfIndex: key 60 sits at index
  // 107 - 60 = 47.
  for (int key = kHighestPickedKey; key >= kLowestPickedKey; --key) {
    std::string name = names                     ? names->KeyName(track, channel, key)
                       : channel == kDrumChannel ? MviewGetDrumName(key, kSetGeneralMidiDrums)
                                                 : std::string();
    // An empty name from either source falls back to KeyName, so an unnamed drum key still gets a
    // label.
    items.push_back(std::to_string(key) + " " + (name.empty() ? KeyName(key) : name));
  }
  return items;
}

int PickerIndexOfKey(int key) { return kHighestPickedKey - std::clamp(key, kLowestPickedKey, kHighestPickedKey); }

// No selection, index -1, clamps to 0 and so reads as key 107.
int PickerKeyOfIndex(int index) { return kHighestPickedKey - std::clamp(index, 0, kPickedKeyCount - 1); }

std::vector<std::string> PickerProgramItems(int track, int channel) {
  std::vector<std::string> items;
  channel = channel >= 0 && channel < kChannels ? channel : 0;
  midi::MidInstrumentNames* names = DocumentHasTrack(track) ? DocumentNames() : nullptr;
  for (int p = 0; p < kNameSlots; ++p)
    items.push_back(std::to_string(p + 1) + " " +
                    (names ? names->ProgramName(track, channel, p) : MviewGetInstrumentName(p, kSetGeneralMidi)));
  return items;
}

std::vector<std::string> PickerNumeratorItems() {
  std::vector<std::string> items;
  for (int n = 1; n <= kMaxNumerator; ++n) items.push_back(std::to_string(n));
  return items;
}

std::vector<std::string> PickerDenominatorItems() {
  std::vector<std::string> items;
  // The index is the exponent of the denominator, so index 3 shows 8.
  for (int i = 0; i < kDenominatorCount; ++i) items.push_back(std::to_string(1 << i));
  return items;
}

std::vector<std::string> PickerKeySignatureItems() {
  std::vector<std::string> items;
  for (int a = -kMaxAccidentals; a <= kMaxAccidentals; ++a)
    items.push_back(a == 0 ? std::string("C") : std::to_string(a < 0 ? -a : a) + (a < 0 ? " b" : " #"));
  return items;
}

// Same order as PickerKeySignatureItems, so PickerIndexOfAccidentals serves both lists.
// noAccidentals must not be null, as a string is built from it.
std::vector<std::string> PickerKeyNameItems(const char* noAccidentals) {
  std::vector<std::string> items;
  for (int a = -kMaxAccidentals; a <= kMaxAccidentals; ++a) {
    const int n = a < 0 ? -a : a;
    if (a == 0) items.emplace_back(noAccidentals);
    else items.push_back(std::to_string(n) + (a < 0 ? " flat" : " sharp") + (n > 1 ? "s" : ""));
  }
  return items;
}

std::vector<std::string> PickerKeyModeItems() { return {"major", "minor"}; }

int PickerIndexOfAccidentals(int sharpsFlats) {
  return std::clamp(sharpsFlats, -kMaxAccidentals, kMaxAccidentals) + kMaxAccidentals;
}

void CPitchPicker::SetChannel(int channel, int track) {
  m_channel = channel;
  std::vector<std::string> items = PickerPitchItems(channel, track);
  // An equal list is kept and not counted, so a view watching Fills() need not redraw when two
  // channels share the same names.
  if (!m_items.empty() && items == m_items) return;
  m_items = std::move(items);
  ++m_fills;
}

// ---- ports ----

namespace {
constexpr int kMaxPorts = 32;
// The range test comes first because shifting a 32-bit value by a negative amount or by 32 or more
// is undefined.
bool PortEnabled(std::uint32_t mask, int port) { return port >= 0 && port < kMaxPorts && (mask >> port & 1u); }
}  // namespace

std::vector<PortItem> PickerPortItems(std::uint32_t mask, int count, bool withAllDevices, PortLabel label,
                                      const std::function<std::string(int)>& portName) {
  std::vector<PortItem> items;
  int enabled = 0;
  // Mask 5 with count 3 enables ports 0 and 2, enough for "All devices"; with count 2 only port 0
  // remains.
  for (int p = 0; p < std::min(count, kMaxPorts); ++p) enabled += PortEnabled(mask, p) ? 1 : 0;
  if (enabled == 0) return items;
  if (withAllDevices && enabled >= 2) items.push_back({"All devices", kAllDevicesPort});
  for (int p = 0; p < std::min(count, kMaxPorts); ++p) {
    if (!PortEnabled(mask, p)) continue;
    // PortLabel::Name without a callback falls through to the number, since calling an empty
    // std::function throws.
    std::string text = label == PortLabel::Letter             ? std::string(1, static_cast<char>('A' + p))
                       : label == PortLabel::Name && portName ? portName(p)
                                                              : std::to_string(p);
    items.push_back({std::move(text), p});
  }
  return items;
}

bool PortPickerFill(CComboBox& box, int currentPort, std::uint32_t mask, int count, bool withAllDevices,
                    PortLabel label, const std::function<std::string(int)>& portName) {
  const std::vector<PortItem> items = PickerPortItems(mask, count, withAllDevices, label, portName);
  if (items.empty()) return false;
  box.ResetContent();
  int selected = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The data goes to the index AddString returns, but the selection uses the position in items,
    // so the box must keep insertion order rather than sort.
    box.SetItemData(box.AddString(items[i].text), static_cast<std::uintptr_t>(items[i].port));
    if (items[i].port == currentPort) selected = static_cast<int>(i);
  }
  box.SetCurSel(selected);
  return true;
}

int PortPickerPort(const CComboBox& box) {
  const int sel = box.GetCurSel();
  return sel < 0 ? -1 : static_cast<int>(box.GetItemData(sel));
}

bool PortPickerSelect(CComboBox& box, int port) {
  for (int i = 0; i < box.GetCount(); ++i)
    if (static_cast<int>(box.GetItemData(i)) == port) {
      box.SetCurSel(i);
      return true;
    }
  return false;
}

void PickerFill(CComboBox& box, const std::vector<std::string>& items, int selected) {
  box.ResetContent();
  for (const std::string& item : items) box.AddString(item);
  // An empty list selects nothing; clamping would need an upper bound of -1, below its lower
  // bound.
  box.SetCurSel(items.empty() ? -1 : std::clamp(selected, 0, static_cast<int>(items.size()) - 1));
}

void PitchPickerFill(CComboBox& box, int channel, int track) {
  // The key must be read before PickerFill empties the box and its selection.
  const int key = box.GetCurSel() >= 0 ? PitchPickerKey(box) : kHighestPickedKey;
  PickerFill(box, PickerPitchItems(channel, track), PickerIndexOfKey(key));
}

void ProgramPickerFill(CComboBox& box, int track, int channel) {
  // The old index is read before the box is cleared, so the same program stays selected; without a
  // selection the first is taken.
  PickerFill(box, PickerProgramItems(track, channel), std::max(box.GetCurSel(), 0));
}

}  // namespace qv::midviews
