/*
 * Applies console changes to a document in up to three places: the channel settings entry for a
 * key, the song's own events, and messages to the player. A per-key setter looks up the entry,
 * clamps the value, stores it and then sends it, so messages carry state already recorded. Strips
 * are not stored anywhere here; they are rebuilt from the tracks' channel maps when needed, which
 * is how a key leads back to its voices. Port volumes live in records shared by the process, and
 * tempo in the document's timing fields, so those functions bypass the channel settings.
 */
#include "midi/doc/mid_console_rules.h"

#include <algorithm>
#include <functional>

#include "midi/doc/mid_doc.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_track.h"
#include "midi/views/instrument_names.h"
#include "midi/views/pickers.h"

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;

namespace {

constexpr std::uint8_t kControlChange = 0xB0, kProgramChange = 0xC0;
constexpr std::uint8_t kAllNotesOff = 123, kVolume = 7, kPan = 10;
// Fills the whole 12-bit key field of a command, so it cannot be confused with a channel key,
// which has at most 11 bits.
constexpr std::uint32_t kGeneralKey = 0xFFF;
constexpr std::uint32_t kCmdChannelKey = 0x9C000000;
constexpr std::uint16_t kKeyBits = 0x7FF;
constexpr std::uint32_t kTempoNow = 0xFFFFFFFF, kTempoAtTime = 0x80000000;
// A quarter note is a fourth of a whole note, so whole-note ticks times 250,000 divided by ticks a
// second gives microseconds per quarter.
constexpr std::int64_t kMicrosPerMinute = 60'000'000, kMicrosPerQuarterWhole = 250'000;
constexpr int kQuarterPower = 2;

// Packs two 12-bit operands under the command byte: a = 3 and b = 100 add 0x3064. Higher operand
// bits are cut off, so negative values must be narrowed to a byte by the caller first.
std::uint32_t Command(std::uint32_t command, std::uint32_t a, std::uint32_t b) {
  return command | (a & 0xFFF) << 12 | (b & 0xFFF);
}

// Keys beyond the settings table (ports 32 and up) are refused.
MidChannelSettings* Settings(CMidDoc& doc, std::uint16_t key) {
  // The pointer leads into the document's own table, so writes through it take effect at once.
  // Callers must test for null before using it.
  return key < kChannelKeys ? &doc.Context().channelSettings[key] : nullptr;
}

void Send(CMidDoc& doc, std::uint32_t message) { doc.MidiMessage(message, 0); }

// The whole flags byte travels with the mute command, kept flags included, so this has to run
// after the last change to the flags.
void SendFlags(CMidDoc& doc, std::uint16_t key, const MidChannelSettings& s) {
  Send(doc, Command(playback::kCmdMute, key, s.flags));
}

// Both data values are narrowed to a byte without a check; callers pass values already limited to
// 0..127.
void SendShort(CMidDoc& doc, std::uint16_t key, std::uint8_t status, int d1, int d2) {
  Send(doc, playback::PlayShortMessage(key, status, static_cast<std::uint8_t>(d1), static_cast<std::uint8_t>(d2)));
}

// Writes a controller value at the song's start into every voice on the key.
void StoreController(CMidDoc& doc, std::uint16_t key, int controller, int value) {
  CMidSong& song = doc.Context().song;
  MidScopedDocument scope(doc.Context());
  // The strip list is built once, before the first write, so changing events inside the loop does
  // not disturb the iteration. Voices sharing the key all get the value.
  for (const MidConsoleStrip& s : MidConsoleStrips(doc))
    if (s.key == key)
      if (CMidTrack* t = song.GetTrack(s.track)) t->SetController(s.slot, 0, controller, value);
}

// Works like StoreController, but a program change has its own track call. The undo scope is
// likewise the document's, opened before the first track is touched.
void StoreProgram(CMidDoc& doc, std::uint16_t key, int program) {
  CMidSong& song = doc.Context().song;
  MidScopedDocument scope(doc.Context());
  for (const MidConsoleStrip& s : MidConsoleStrips(doc))
    if (s.key == key)
      if (CMidTrack* t = song.GetTrack(s.track)) t->SetProgram(s.slot, 0, program);
}

// While playing a change lives in the channel settings only; otherwise the
// song keeps it too.
void Keep(CMidDoc& doc, MidChannelSettings& s, std::uint8_t flag, const std::function<void()>& storeInSong) {
  // The flag marks this value as changed by hand during playback; the song's events stay as they
  // are. Callers send the flags afterwards, so the library learns of it too.
  if (doc.IsPlayingOrRecording()) s.flags = static_cast<std::uint8_t>(s.flags | flag);
  else storeInSong();
  // Set on both paths, since a change made during playback counts as an edit although no event was
  // written.
  doc.SetModifiedFlag(TRUE);
}

}  // namespace

// A slot yields a strip when its bit is set in the track's use mask. MidConsoleStripChanges
// searches by track and slot, so the order produced here matters to it.
std::vector<MidConsoleStrip> MidConsoleStrips(const CMidDoc& doc) {
  std::vector<MidConsoleStrip> strips;
  const CMidSong& song = doc.Context().song;
  for (int i = song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    const CMidTrack* t = song.GetTrack(i);
    if (!t) continue;
    for (int slot = 0; slot < kChannelsPerPort; ++slot)
      if (t->ChannelUseMask() >> slot & 1) strips.push_back({i, slot, t->ChannelMap(slot)});
  }
  return strips;
}

namespace {

// A voice's events at the song's start: its instrument-name meta and its
// program change (their ids, 0 when none).
struct VoiceStart {
  midi::EventPos name = 0, program = 0;
};

// Walks the events at time 0, remembering the latest name until the voice's program change turns
// up. With name A, program for slot 0, name B, program for slot 1, slot 0 gets A. For slot 1 the
// first program change discards A, and B is then picked up.
VoiceStart FindVoiceStart(const CMidTrack& track, int slot) {
  const auto& chain = track.Events();
  midi::EventPos before = 0, after = 0, first = 0, program = 0;
  for (midi::EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
    const CMidEvent* e = chain.At(p);
    // Relies on the chain being in time order: the first event past time 0 ends the search.
    if (e->GetAbsoluteTime() > 0) break;
    if (const CMidMetaEvent* m = MidCastToMetaEvent(e); m && m->Type() == CMidMetaEvent::kInstrument) {
      if (!first) first = p;
      if (!program) before = p;
      else if (!after) after = p;
    } else if (const auto* pc = dynamic_cast<const CMidProgramEvent*>(e)) {
      if (pc->GetChannel() == slot) {
        if (!program) program = p;
      } else if (program) {
        break;  // the next voice's program change
      } else {
        before = 0;  // that name went with another voice
      }
    }
  }
  // A name ahead of the program change wins; one behind it is only the fallback.
  if (program) return {before ? before : after, program};
  // A voice without a program change at the start: a track of one voice
  // keeps its name in the first meta.
  return {track.ChannelUseMask() == (1u << (slot & 15)) ? first : midi::EventPos{0}, 0};
}

}  // namespace

// A meta that is found but has an empty text also falls back to the track's name.
std::string MidConsoleVoiceName(const CMidTrack& track, int slot) {
  if (const midi::EventPos id = FindVoiceStart(track, slot).name)
    if (const CMidMetaEvent* m = MidCastToMetaEvent(track.GetEventById(id)); m && !m->Text().empty()) return m->Text();
  return track.GetTrackName();
}

namespace {
// The first n characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t n) {
  // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The loop
  // stops at the first byte of character n + 1, which never splits a character: for a two-byte
  // letter followed by "1", n = 1 keeps two bytes. Shorter texts come back whole.
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size(); ++end)
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && count++ == n) break;
  return text.substr(0, end);
}
}  // namespace

int MidConsoleStripPart(const CMidDoc& doc, const MidConsoleStrip& strip) {
  if (!doc.ScoreColoursByPart()) return -1;
  const midi::CMidTrack* track = doc.Context().song.GetTrack(strip.track);
  if (!track) return -1;
  const midi::CMidTrack::RowDisplay display = doc.RowDisplay();
  // Only the rows the display shows: by part, no more than the parts.
  const int rows = std::min(track->UsedRows(), track->GetRowCount(display));
  for (int r = 0; r < rows; ++r)
    if (track->Row(r).first == strip.slot) {
      const midi::CMidTrack::RowColour colour = track->GetRowColor(r, display);
      // An index beyond the number of colours counts as no part, so the caller falls back to the
      // channel's colour.
      return colour.part && colour.index < display.colours ? colour.index : -1;
    }
  return -1;
}

// The part colours are fetched only when a part was found, and the index is checked against that
// list as well. The low four bits of the key are the channel within its port.
qv::gdi::ColorRef MidConsoleStripColour(const CMidDoc& doc, const MidConsoleStrip& strip) {
  const int part = MidConsoleStripPart(doc, strip);
  const std::vector<qv::gdi::ColorRef> colours = part >= 0 ? doc.ScorePartColours() : std::vector<qv::gdi::ColorRef>{};
  if (part >= 0 && part < static_cast<int>(colours.size())) return colours[static_cast<std::size_t>(part)];
  return midviews::ChannelColour(strip.key & 15);
}

bool MidConsoleSetVoiceName(CMidDoc& doc, const MidConsoleStrip& strip, const std::string& wanted) {
  // A score's performance names its voices as the score keeps them, and a
  // track there is one part: all its voices take the part's name.
  const bool linked = doc.IsPerformance();
  const std::string name = linked ? FirstCharacters(wanted, kConsoleLinkedNameLength) : wanted;
  MidScopedDocument scope(doc.Context());
  CMidTrack* track = doc.Context().song.GetTrack(strip.track);
  if (!track) return false;
  bool renamed = false;
  {
    // The group spans the loop, so removing old names and writing new ones for several voices is
    // undone together.
    MidJournalGroup group;
    for (int slot = 0; slot < kChannelsPerPort; ++slot) {
      // Other slots are touched only in a linked track, and there only those in use; the strip's
      // own slot is handled even if its use bit is clear.
      if (slot != strip.slot && !(linked && (track->ChannelUseMask() >> slot & 1))) continue;
      // Compares with the name as shown, track name fallback included, so a voice already showing
      // the wanted name gets no event.
      if (MidConsoleVoiceName(*track, slot) == name) continue;
      // The voice's program change at the start carries the name just before
      // it; a name kept elsewhere (after it, or a voice without one) goes.
      const VoiceStart start = FindVoiceStart(*track, slot);
      if (start.name && (!start.program || track->Events().NextOf(start.name) != start.program))
        if (CMidEvent* old = track->GetEventById(start.name)) old->RemoveFromTrack(track, true, nullptr);
      // The program comes from the voice's starting program change, else from the channel settings
      // if that value is a real program (0..127), else it is 0.
      int program = 0;
      const std::uint16_t key = slot == strip.slot ? strip.key : track->ChannelMap(slot);
      if (const auto* pc = start.program ? MidCastToProgramEvent(track->GetEventById(start.program)) : nullptr)
        program = pc->Program();
      else if (const MidChannelSettings* cs = Settings(doc, key); cs && cs->program <= kConsoleControllerMax)
        program = cs->program;  // the program the strip shows
      if (track->SetChannelInstrument(slot, name, program, true)) renamed = true;
    }
  }
  if (renamed) doc.SetModifiedFlag(TRUE);
  return renamed;
}

// Each row number holds for the list as the earlier steps left it, so the steps must be applied in
// order. Shown 1/0, 1/1, 2/0 against wanted 1/0, 2/0, 3/0 (track/slot) gives: remove row 1, insert
// at row 2. A changed key alone produces no step, because only track and slot are compared.
std::vector<MidStripChange> MidConsoleStripChanges(const std::vector<MidConsoleStrip>& shown,
                                                   const std::vector<MidConsoleStrip>& wanted) {
  auto place = [](const MidConsoleStrip& s) { return std::pair(s.track, s.slot); };
  std::vector<MidStripChange> changes;
  std::vector<MidConsoleStrip> rows = shown;
  // Voices that went away first, from the last row up.
  for (int row = static_cast<int>(rows.size()) - 1; row >= 0; --row) {
    const MidConsoleStrip& s = rows[static_cast<std::size_t>(row)];
    const bool kept =
        std::any_of(wanted.begin(), wanted.end(), [&](const MidConsoleStrip& w) { return place(w) == place(s); });
    if (kept) continue;
    changes.push_back({false, row, s});
    rows.erase(rows.begin() + row);
  }
  // Then the new ones at their sorted place.
  for (const MidConsoleStrip& w : wanted) {
    // The binary search needs the rows sorted by track and slot, so the shown list must arrive
    // that way; inserting at the found place keeps it so.
    const auto at =
        std::lower_bound(rows.begin(), rows.end(), w,
                         [&](const MidConsoleStrip& a, const MidConsoleStrip& b) { return place(a) < place(b); });
    if (at != rows.end() && place(*at) == place(w)) continue;
    const int row = static_cast<int>(at - rows.begin());
    changes.push_back({true, row, w});
    rows.insert(at, w);
  }
  return changes;
}

void MidConsoleSetStripKey(CMidDoc& doc, const MidConsoleStrip& strip, std::uint16_t key, bool portChanged) {
  CMidTrack* track = doc.Context().song.GetTrack(strip.track);
  MidChannelSettings* to = Settings(doc, key);
  if (!track || !to) return;
  const auto old = static_cast<std::uint16_t>(track->ChannelMap(strip.slot) & kKeyBits);
  MidChannelSettings* from = Settings(doc, old);
  // The users are counted before the track's map changes, so this strip is not yet among them. A
  // count of zero means no voice would lose its own settings by the copy.
  if (from && key != old && doc.CountChannelUsers(key) == 0) {
    to->program = from->program;
    to->volume = from->volume;
    to->pan = from->pan;
    to->flags = from->flags;
    if (portChanged) to->transposition = from->transposition;
    if (to->program < 128) SendShort(doc, key, kProgramChange, to->program, 0);
    // Values of 128 and up mean nothing was set: the player then gets volume 100 or centre pan 64,
    // while the copied entry keeps its unset value. An unset program is not sent at all.
    SendShort(doc, key, kControlChange, kVolume, to->volume >= 128 ? 100 : to->volume);
    SendShort(doc, key, kControlChange, kPan, to->pan >= 128 ? 64 : to->pan);
    SendFlags(doc, key, *to);
    // The cast keeps the sign in one byte: -3 becomes 253. Without it, the sign bits would fill
    // the whole operand.
    if (portChanged) Send(doc, Command(playback::kCmdTranspose, key, static_cast<std::uint8_t>(to->transposition)));
  }
  track->SetChannelMap(strip.slot, key);
  doc.SetModifiedFlag(TRUE);
  if (key == old) return;
  // Sent after the track's map has changed, with the old key first and the new one second.
  Send(doc, Command(kCmdChannelKey, old, key));
  if (old == doc.SoloedKey()) {
    doc.SetSoloKey(kNoChannelKey);
    doc.UnmuteAllChannels();
  }
}

void MidConsoleSetMute(CMidDoc& doc, std::uint16_t key, bool muted) {
  MidChannelSettings* s = Settings(doc, key);
  if (!s) return;
  s->flags =
      static_cast<std::uint8_t>(muted ? s->flags | MidChannelSettings::kMuted : s->flags & ~MidChannelSettings::kMuted);
  // Runs after the flag is stored, so the document's solo state is worked out from the new mute
  // flags.
  doc.FindSoloChannel();
  // Ends notes already sounding on the channel before the new flags go out.
  SendShort(doc, key, kControlChange, kAllNotesOff, 0);
  SendFlags(doc, key, *s);
}

void MidConsoleSetSolo(CMidDoc& doc, std::uint16_t key, bool solo) {
  // The entry itself is not needed here; the lookup only refuses keys outside the table.
  if (!Settings(doc, key)) return;
  if (solo) {
    doc.SetSoloChannel(key);
  } else {
    // Switching off clears the solo whichever valid key is passed, then lifts the mutes.
    doc.SetSoloKey(kNoChannelKey);
    doc.UnmuteAllChannels();
  }
}

namespace {
// Volume and pan: the setting, the song (or the kept flag) and the library.
void SetControllerValue(CMidDoc& doc, std::uint16_t key, std::uint8_t controller, std::uint8_t keptFlag,
                        std::uint8_t MidChannelSettings::*field, int value) {
  MidChannelSettings* s = Settings(doc, key);
  if (!s) return;
  const int v = std::clamp(value, 0, kConsoleControllerMax);
  s->*field = static_cast<std::uint8_t>(v);
  // Keep may set a flag in the entry, so SendFlags has to come after it. The field pointer lets
  // volume and pan share this one sequence.
  Keep(doc, *s, keptFlag, [&] { StoreController(doc, key, controller, v); });
  SendShort(doc, key, kControlChange, controller, v);
  SendFlags(doc, key, *s);
}
}  // namespace

void MidConsoleSetVolume(CMidDoc& doc, std::uint16_t key, int volume) {
  SetControllerValue(doc, key, kVolume, MidChannelSettings::kVolumeKept, &MidChannelSettings::volume, volume);
}

void MidConsoleSetPan(CMidDoc& doc, std::uint16_t key, int pan) {
  SetControllerValue(doc, key, kPan, MidChannelSettings::kPanKept, &MidChannelSettings::pan, pan);
}

void MidConsoleSetProgram(CMidDoc& doc, std::uint16_t key, int program) {
  MidChannelSettings* s = Settings(doc, key);
  if (!s) return;
  const int v = std::clamp(program, 0, kConsoleControllerMax);
  s->program = static_cast<std::uint8_t>(v);
  Keep(doc, *s, MidChannelSettings::kProgramKept, [&] { StoreProgram(doc, key, v); });
  // Notes still held with the old instrument are ended before the program changes.
  SendShort(doc, key, kControlChange, kAllNotesOff, 0);
  SendShort(doc, key, kProgramChange, v, 0);
  SendFlags(doc, key, *s);
}

// Does not go through Keep: the shift lives in the channel settings only, with no song event and
// no modified mark. Sounding notes are ended before the new shift applies.
void MidConsoleSetTransposition(CMidDoc& doc, std::uint16_t key, int semitones) {
  MidChannelSettings* s = Settings(doc, key);
  if (!s) return;
  s->transposition =
      static_cast<std::int8_t>(std::clamp(semitones, -kConsoleTranspositionRange, kConsoleTranspositionRange));
  SendShort(doc, key, kControlChange, kAllNotesOff, 0);
  Send(doc, Command(playback::kCmdTranspose, key, static_cast<std::uint8_t>(s->transposition)));
}

void MidConsoleSetGeneralTransposition(CMidDoc& doc, int semitones) {
  doc.generalTransposition =
      static_cast<std::int8_t>(std::clamp(semitones, -kConsoleTranspositionRange, kConsoleTranspositionRange));
  // For -5 semitones the operands are 0xFFF and 0xFB, adding 0xFFF0FB to the command.
  Send(doc, Command(playback::kCmdTranspose, kGeneralKey, static_cast<std::uint8_t>(doc.generalTransposition)));
}

namespace {
constexpr std::uint16_t kSynthesizerTechnology = 2;
constexpr std::uint32_t kVolumeSupport = 0x1, kSideVolumeSupport = 0x2;

// Either volume capability is enough for sending side volumes, whereas MidConsoleGeneralVolume
// offers the L and R choice only with the side capability.
bool SetsSideVolumes(const midviews::MidiOutPortRecord& r) {
  return r.caps.technology >= kSynthesizerTechnology && (r.caps.support & (kVolumeSupport | kSideVolumeSupport));
}

// Limits the count to the size of the record table, so loops and range checks built on it cannot
// index past its end; a negative count becomes 0.
int UsablePorts(int portCount) { return std::clamp(portCount, 0, static_cast<int>(midviews::kMaxOutPorts)); }
}  // namespace

void MidConsoleSetGeneralVolume(CMidDoc& doc, int port, bool left, bool right, int percent, int portCount) {
  auto& records = midviews::MviewOutPortRecords();
  const auto v = static_cast<std::uint8_t>(std::clamp(percent, 0, 100));
  const auto set = [&](int p, bool l, bool r) {
    midviews::MidiOutPortRecord& rec = records[static_cast<std::size_t>(p)];
    const bool sides = SetsSideVolumes(rec);
    if (l) {
      // The record takes the value even when the port cannot set side volumes, because the console
      // reads its shown volume back from there.
      rec.leftVolume = v;
      if (sides) Send(doc, Command(playback::kCmdLeftVolume, static_cast<std::uint32_t>(p), v));
    }
    if (r) {
      rec.rightVolume = v;
      if (sides) Send(doc, Command(playback::kCmdRightVolume, static_cast<std::uint32_t>(p), v));
    }
    Send(doc, Command(playback::kCmdPortVolume, static_cast<std::uint32_t>(p), v));
  };
  const int count = UsablePorts(portCount);
  if (port == kConsoleAllPorts) {
    // Choosing all ports sets both sides and ignores the left and right arguments; ports whose
    // mask bit is clear keep their records.
    for (int p = 0; p < count; ++p)
      if (doc.Player().outputMask >> p & 1) set(p, true, true);
  } else if (port >= 0 && port < count) {
    set(port, left, right);
  }
}

MidGeneralVolumeShown MidConsoleGeneralVolume(int port, bool left, bool right, std::uint32_t outputMask,
                                              int portCount) {
  const auto& records = midviews::MviewOutPortRecords();
  const int count = UsablePorts(portCount);
  MidGeneralVolumeShown shown;
  const auto louder = [](const midviews::MidiOutPortRecord& r) { return std::max(r.leftVolume, r.rightVolume); };
  if (port == kConsoleAllPorts) {
    // The loudest side of the enabled ports is shown; with none enabled the percent stays at -1.
    for (int p = 0; p < count; ++p)
      if (outputMask >> p & 1)
        shown.percent = std::max<int>(shown.percent, louder(records[static_cast<std::size_t>(p)]));
    return shown;
  }
  if (port < 0 || port >= count) return shown;
  const midviews::MidiOutPortRecord& r = records[static_cast<std::size_t>(port)];
  shown.sidesChoosable = r.caps.technology >= kSynthesizerTechnology && (r.caps.support & kSideVolumeSupport);
  // With left at 40 and right at 70, choosing both or neither shows 70, and choosing only the left
  // shows 40.
  if (!shown.sidesChoosable || left == right) shown.percent = louder(r);
  else shown.percent = left ? r.leftVolume : r.rightVolume;
  return shown;
}

// Converts ticks to microseconds per quarter, then to quarters a minute, then to beats. With 1920
// ticks a whole note and 960 a second, that is 500,000 microseconds and 120 quarters; denominator
// power 3 (eighths) doubles it to 240, power 1 (halves) gives 60. The lower limits of 1 keep both
// divisions from dividing by zero.
int MidConsoleBeatTempo(const CMidDoc& doc) {
  const CMidDocContext& c = doc.Context();
  const std::int64_t rate = std::max<std::int64_t>(c.ticksPerSecond, 1);
  const std::int64_t micros = std::max<std::int64_t>((c.wholeNoteTicks * kMicrosPerQuarterWhole + rate / 2) / rate, 1);
  const std::int64_t quarter = (micros / 2 + kMicrosPerMinute) / micros;
  const int power = std::clamp(c.denominatorPower, 0, 6);
  return static_cast<int>(power < kQuarterPower ? quarter >> (kQuarterPower - power)
                                                : quarter << (power - kQuarterPower));
}

void MidConsoleSetTempo(CMidDoc& doc, int shown, bool commit, int displayFactor) {
  CMidDocContext& c = doc.Context();
  // The shown value is the beat tempo times the display factor: what is sent
  // and kept is the tempo shown, never twice it.
  const int beat = std::clamp(shown, kConsoleTempoMin, kConsoleTempoMax) / std::max(displayFactor, 1);
  const int power = std::clamp(c.denominatorPower, 0, 6);
  // Reverses the shift in MidConsoleBeatTempo: 120 eighths a minute are 60 quarters, so 1,000,000
  // microseconds each. A right shift can reach 0, hence the minimum of 1 before dividing.
  const std::int64_t quarter = std::max<std::int64_t>(
      power < kQuarterPower ? std::int64_t{beat} << (kQuarterPower - power) : beat >> (power - kQuarterPower), 1);
  const std::int64_t micros = (quarter / 2 + kMicrosPerMinute) / quarter;
  const playback::CPlayOutputDevice& player = doc.Player();
  std::uint32_t when = kTempoNow;
  if (!doc.IsRunningUnpaused()) {
    // When not running, the tempo is tied to a time: the player's position, else the start of the
    // play range, else 0, moved by the lead-in and never negative. The top bit marks it as a time.
    std::int32_t at = player.position != kUnset ? player.position : (c.playRangeStart != kUnset ? c.playRangeStart : 0);
    at = std::max<std::int32_t>(at + player.LeadInOffset(), 0);
    when = kTempoAtTime | static_cast<std::uint32_t>(at);
  }
  doc.MidiMessage(playback::kCmdTempo | static_cast<std::uint32_t>(micros & 0xFFFFFF), when);
  // With SMPTE timing the tick rate is fixed, so the whole note's length in ticks follows the
  // tempo; otherwise the length is fixed and the rate follows. At 1,000,000 microseconds, 960
  // ticks a second give a whole note of 3840 ticks, while a whole note of 1920 ticks gives 480 a
  // second.
  if (c.smpte)
    c.wholeNoteTicks =
        static_cast<std::uint32_t>((c.ticksPerSecond * micros + kMicrosPerQuarterWhole / 2) / kMicrosPerQuarterWhole);
  else c.ticksPerSecond = static_cast<std::uint32_t>((c.wholeNoteTicks * kMicrosPerQuarterWhole + micros / 2) / micros);
  // While the thumb is dragged only the sound and the timing fields follow; the song gets a tempo
  // event, and the document its modified mark, on commit alone.
  if (commit) {
    MidScopedDocument scope(c);
    c.song.InsertTempo(static_cast<std::uint32_t>(micros), 0, true, true, midi::kNoPosition, false, 0);
    doc.SetModifiedFlag(TRUE);
  }
}

int MidConsoleSizing::MinRows(int strips) const { return strips > 0 ? 1 : 0; }

// Never falls below MinRows, even if maxRows is 0 or negative; RowsForHeight needs that, as
// std::clamp requires ordered limits.
int MidConsoleSizing::MaxRows(int strips) const { return std::max(std::min(strips, maxRows), MinRows(strips)); }

// A height of 250 with header 40, margin 10 and pitch 30 holds 6 whole rows; with 4 strips the
// result is 4. A pitch below 1 counts as 1, which avoids dividing by zero.
int MidConsoleSizing::RowsForHeight(int clientHeight, int strips) const {
  const int rows = (clientHeight - headerPx - marginPx) / std::max(rowPitchPx, 1);
  return std::clamp(rows, MinRows(strips), MaxRows(strips));
}

}  // namespace qv::mididoc
