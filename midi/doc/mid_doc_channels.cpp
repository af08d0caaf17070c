/*
 * Keeps each output channel's program, volume, pan and mute state in step between the song and the
 * player. A channel is addressed by a key, port * 16 + channel, which indexes
 * m_ctx.channelSettings; a track's channel map turns its own channels into keys. RefreshChannelsAt
 * scans the tracks for the values in force at a time, sends those that differ from the stored
 * settings, then copies the measure's timing into the context. The solo and mute methods work on
 * the same settings, but only for ports enabled in m_player.outputMask, and the port methods move
 * track channels off disabled ports.
 */
#include "midi/doc/mid_doc.h"

#include "midi/model/mid_clipboard.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_input_monitor.h"
#include "midi/doc/mid_templates.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/play_error.h"
#include "midi/views/event_list_view.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/pickers.h"
#include "midi/views/transport_bar.h"
#include "midi/views/view_rules.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

// The channels' settings: ports, programs, volumes and pans sent at a time,
// solo and mute, and the port a new voice takes.

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using playback::PlayTimer;

namespace {

constexpr std::uint8_t kMutedFlag = MidChannelSettings::kMuted;
constexpr std::uint8_t kControlChange = 0xB0, kProgramChange = 0xC0;
constexpr std::uint8_t kAllNotesOff = 123, kVolume = 7, kPan = 10;
// Sent for a channel whose track holds no such controller event up to the wanted time; 64 is the
// centre of the 0 to 127 pan range.
constexpr std::uint8_t kDefaultVolume = 100, kDefaultPan = 64;
constexpr std::uint32_t kCmdMute = playback::kCmdMute, kCmdReset = playback::kCmdReset;

std::uint32_t Word(std::uint16_t key, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  return playback::PlayShortMessage(key, status, d1, d2);
}

// The program, or a controller's value, in force on a channel at a time.
int ValueInForce(const CMidTrack& track, int channel, int controller, std::int64_t time, int fallback) {
  // The last match wins: with volume events at ticks 0, 480 and 960, a time of 480 yields the
  // second, since an event exactly at the time still counts. The early break relies on events
  // being in time order. A negative controller asks for the program instead, and fallback comes
  // back when nothing matches.
  int value = fallback;
  const auto& events = track.Events();
  for (midi::EventPos p = events.Head(); p; p = events.NextOf(p)) {
    const CMidEvent* e = events.At(p);
    if (static_cast<std::int64_t>(e->GetAbsoluteTime()) > time) break;
    if (controller < 0) {
      if (auto* pc = MidCastToProgramEvent(const_cast<CMidEvent*>(e)); pc && pc->GetChannel() == channel)
        value = pc->Program();
    } else if (auto* cc = MidCastToControlEvent(const_cast<CMidEvent*>(e));
               cc && cc->GetChannel() == channel && cc->Controller() == controller) {
      value = cc->Value();
    }
  }
  return value;
}

}  // namespace

// ---- channel settings ----

int CMidDoc::LowestEnabledPort() const {
  // Bit p of outputMask stands for port p, so a mask of 6 gives port 1. With no port enabled the
  // result is -1, which callers must check before building a key from it.
  for (int p = 0; p < kMaxPorts; ++p)
    if (m_player.outputMask >> p & 1) return p;
  return -1;
}

void CMidDoc::MidiMessage(std::uint32_t message, std::uint32_t argument) { PlayTimer().MidiMessage(message, argument); }

// Without force, only values that differ from the stored settings are sent; with it, they go out
// regardless. A value whose kept flag is set is skipped either way. The stored setting is updated
// with each send, so a repeated call at the same time sends nothing new.
void CMidDoc::SendChannelSetup(std::int32_t time, bool force) {
  MidScopedDocument scope(m_ctx);
  if (time == kUnset) time = m_player.position == kUnset ? 0 : m_player.position;
  // Several tracks may map to one key. The first track in song order that uses it decides its
  // values, and later ones are ignored, even if they hold events that the first lacks.
  std::set<std::uint16_t> done;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    const CMidTrack* track = m_ctx.song.GetTrack(i);
    if (!track) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      if (!(track->ChannelUseMask() >> c & 1)) continue;
      const std::uint16_t key = track->ChannelMap(c);
      // Keys of ports beyond the settings table are not ours to index.
      if (key >= kChannelKeys || !done.insert(key).second) continue;
      MidChannelSettings& s = m_ctx.channelSettings[key];
      if (!(s.flags & MidChannelSettings::kProgramKept)) {
        const int program = ValueInForce(*track, c, -1, time, -1);
        // A program of -1 means the track has no program change up to this time; nothing is sent
        // then, even with force, as there is no default program.
        if (program >= 0 && (force || program != s.program)) {
          s.program = static_cast<std::uint8_t>(program);
          // Notes still sounding are released before the program changes under them.
          MidiMessage(Word(key, kControlChange, kAllNotesOff, 0), 0);
          MidiMessage(Word(key, kProgramChange, s.program, 0), 0);
        }
      }
      if (!(s.flags & MidChannelSettings::kVolumeKept)) {
        const int volume = ValueInForce(*track, c, kVolume, time, kDefaultVolume);
        if (force || volume != s.volume) {
          s.volume = static_cast<std::uint8_t>(volume);
          MidiMessage(Word(key, kControlChange, kVolume, s.volume), 0);
        }
      }
      if (!(s.flags & MidChannelSettings::kPanKept)) {
        const int pan = ValueInForce(*track, c, kPan, time, kDefaultPan);
        if (force || pan != s.pan) {
          s.pan = static_cast<std::uint8_t>(pan);
          MidiMessage(Word(key, kControlChange, kPan, s.pan), 0);
        }
      }
    }
  }
}

void CMidDoc::ResetChannelSettings() {
  MidiMessage(kCmdReset, 0);
  SendChannelSetup(0, true);
  MidiMessage(kCmdReset, 0);
  for (MidChannelSettings& s : m_ctx.channelSettings) {
    // The program outlives the wipe, so the next unforced SendChannelSetup still compares against
    // what was last stored and does not resend an unchanged one.
    const std::uint8_t program = s.program;
    s = MidChannelSettings{};
    s.program = program;
  }
  m_soloKey = kNoChannelKey;
}

void CMidDoc::RefreshChannelsAt(std::int32_t time) {
  // Resolved here as well as in SendChannelSetup, because TakeTimingAt needs a real time: the play
  // position, or 0 when there is none.
  if (time == kUnset) time = m_player.position == kUnset ? 0 : m_player.position;
  SendChannelSetup(time, false);
  TakeTimingAt(time);
}

void CMidDoc::TakeTimingAt(std::int32_t time) {
  // A negative result from FindMeasure is raised to 0, so the first measure's timing is used.
  const CMidMeasure& m = m_ctx.measureMap.GetMeasure(std::max(m_ctx.measureMap.FindMeasure(time), 0));
  // An SMPTE song keeps its tick rate whatever the measure says, and a measure with a rate of zero
  // leaves the previous one standing.
  if (!m_ctx.smpte && m.ticksPerSecond) m_ctx.ticksPerSecond = m.ticksPerSecond;
  m_ctx.numerator = m.numerator;
  m_ctx.denominatorPower = m.DenominatorPower();
}

void CMidDoc::ApplyDefaultPort(int index, std::uint16_t key) {
  CMidTrack* track = m_ctx.song.GetTrack(index);
  if (!track) return;
  // A key outside the settings table asks for the lowest enabled port; if there is none, the
  // track's map stays as it is.
  if (key >= kChannelKeys) {
    const int port = LowestEnabledPort();
    if (port < 0) return;
    key = static_cast<std::uint16_t>(port * kChannelsPerPort);
  }
  const int port = key >> 4;
  for (int c = 0; c < kChannelsPerPort; ++c) {
    const std::uint16_t entry = track->ChannelMap(c);
    // Only channels on a disabled port move, and they keep their channel number: with port 3 off
    // and port 1 as target, entry 0x35 becomes 0x15. The mask by 31 keeps the shift within 32
    // bits.
    if (!(m_player.outputMask >> (entry >> 4 & 31) & 1))
      track->SetChannelMap(c, static_cast<std::uint16_t>(port << 4 | (entry & 15)));
  }
}

void CMidDoc::ApplyDefaultPortToAll() {
  const int port = LowestEnabledPort();
  if (port < 0) return;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i))
    ApplyDefaultPort(i, static_cast<std::uint16_t>(port * kChannelsPerPort));
}

// Counts used track channels, not tracks: a track with two used channels mapped to the same key
// adds two.
int CMidDoc::CountChannelUsers(std::uint16_t key) const {
  int count = 0;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    const CMidTrack* t = m_ctx.song.GetTrack(i);
    for (int c = 0; t && c < kChannelsPerPort; ++c)
      if ((t->ChannelUseMask() >> c & 1) && t->ChannelMap(c) == key) ++count;
  }
  return count;
}

std::uint16_t CMidDoc::FindSoloChannel() {
  std::uint16_t found = kNoChannelKey;
  int unmuted = 0;
  for (int p = 0; p < kMaxPorts; ++p) {
    if (!(m_player.outputMask >> p & 1)) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      const auto key = static_cast<std::uint16_t>(p * kChannelsPerPort + c);
      if (!(m_ctx.channelSettings[key].flags & kMutedFlag)) {
        found = key;
        ++unmuted;
      }
    }
  }
  // Solo is derived from the mute flags: it holds only if exactly one channel on the enabled ports
  // is unmuted. None or two or more give kNoChannelKey. The result is also stored, so the call
  // changes state.
  m_soloKey = unmuted == 1 ? found : kNoChannelKey;
  return m_soloKey;
}

void CMidDoc::SetSoloChannel(std::uint16_t soloKey) {
  for (int p = 0; p < kMaxPorts; ++p) {
    if (!(m_player.outputMask >> p & 1)) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      const auto key = static_cast<std::uint16_t>(p * kChannelsPerPort + c);
      MidChannelSettings& s = m_ctx.channelSettings[key];
      // Individual mutes are overwritten, not remembered. A soloKey that matches no channel on an
      // enabled port leaves all of those channels muted.
      s.flags = key == soloKey ? (s.flags & ~kMutedFlag) : (s.flags | kMutedFlag);
      MidiMessage(Word(key, kControlChange, kAllNotesOff, 0), 0);
      // The key sits from bit 12 up with the whole flags byte below it, so key 0x12 contributes
      // 0x12000. The notes-off goes out before the new mute state.
      MidiMessage(kCmdMute | std::uint32_t{key} << 12 | s.flags, 0);
    }
  }
  m_soloKey = soloKey;
}

// Clears the mute flag on enabled ports only; channels of a disabled port keep theirs. Other flags
// are left alone, and the player is told of each channel even if it was not muted.
void CMidDoc::UnmuteAllChannels() {
  for (int p = 0; p < kMaxPorts; ++p) {
    if (!(m_player.outputMask >> p & 1)) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      const auto key = static_cast<std::uint16_t>(p * kChannelsPerPort + c);
      MidChannelSettings& s = m_ctx.channelSettings[key];
      s.flags = static_cast<std::uint8_t>(s.flags & ~kMutedFlag);
      MidiMessage(kCmdMute | std::uint32_t{key} << 12 | s.flags, 0);
    }
  }
}

}  // namespace qv::mididoc
