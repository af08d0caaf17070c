#pragma once

// What the playback console does to the current MIDI document and sends to
// the timer library: mute, solo, volume, pan, program and transposition per
// channel key, the general transposition and the tempo. The console window
// calls these; each change goes to the library at once and is kept in the
// document's channel settings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace qv::midi {
class CMidTrack;
}

namespace qv::mididoc {

class CMidDoc;

constexpr int kConsoleTranspositionRange = 24;
constexpr int kConsoleTempoMin = 20, kConsoleTempoMax = 300;
constexpr int kConsoleControllerMax = 127;
constexpr std::size_t kConsoleLinkedNameLength = 25;  // characters of a voice name in a score

// One strip: a voice (channel slot) of a track and the key it plays on.
struct MidConsoleStrip {
  int track = 0;
  int slot = 0;
  std::uint16_t key = 0;
  bool operator==(const MidConsoleStrip&) const = default;
};
// Every voice of every track, by track, then slot.
std::vector<MidConsoleStrip> MidConsoleStrips(const CMidDoc& doc);

// The name a strip shows: the instrument-name meta that goes with the voice's
// program change at the song's start, else the track's name. A meta belongs
// to the program change it stands before; one after the voice's program
// change counts when no other voice's program change comes between.
std::string MidConsoleVoiceName(const midi::CMidTrack& track, int slot);
// Renames the voice: its program change at the start gets the name just
// before it (CMidTrack::SetChannelInstrument), as one undo step. In a
// score's performance (a track is one part) every voice of the track takes
// the name, cut to 25 characters. False when the track is gone or no name
// changed.
bool MidConsoleSetVoiceName(CMidDoc& doc, const MidConsoleStrip& strip, const std::string& name);

// When the score colours by part: the score part of the strip's row (its
// channel's pair in the track), whose colour the swatch shows; -1 otherwise
// or when the track has no row for the channel.
int MidConsoleStripPart(const CMidDoc& doc, const MidConsoleStrip& strip);
// The swatch's colour: that part's colour, else the channel's.
qv::gdi::ColorRef MidConsoleStripColour(const CMidDoc& doc, const MidConsoleStrip& strip);

// The strips after a change of the song: those of voices that went away
// removed, new ones put at their place (track, then slot). Each step is
// reported so the console moves only the rows after it.
struct MidStripChange {
  bool insert = false;
  int row = 0;
  MidConsoleStrip strip;
  bool operator==(const MidStripChange&) const = default;
};
std::vector<MidStripChange> MidConsoleStripChanges(const std::vector<MidConsoleStrip>& shown,
                                                   const std::vector<MidConsoleStrip>& wanted);

// A strip's voice moves to another channel key (the channel or the port
// changed). An unused key takes the strip's program, volume and pan (and, for
// a port change, its transposition); a used key keeps its own. Moving the
// soloed key away ends the solo.
void MidConsoleSetStripKey(CMidDoc& doc, const MidConsoleStrip& strip, std::uint16_t key, bool portChanged);

void MidConsoleSetMute(CMidDoc& doc, std::uint16_t key, bool muted);
// Solo on mutes every other channel of the enabled ports; off unmutes all.
void MidConsoleSetSolo(CMidDoc& doc, std::uint16_t key, bool solo);
void MidConsoleSetVolume(CMidDoc& doc, std::uint16_t key, int volume);
void MidConsoleSetPan(CMidDoc& doc, std::uint16_t key, int pan);
void MidConsoleSetProgram(CMidDoc& doc, std::uint16_t key, int program);
void MidConsoleSetTransposition(CMidDoc& doc, std::uint16_t key, int semitones);
void MidConsoleSetGeneralTransposition(CMidDoc& doc, int semitones);

// The general volume of the output ports (percent, kept in their records'
// left and right volumes). A port is every enabled one below the port count
// with kConsoleAllPorts; a synthesizer port that can set its volume also
// gets the side volumes, the left one only with `left`, the right one only
// with `right` when a single port is chosen.
constexpr int kConsoleAllPorts = 255;
void MidConsoleSetGeneralVolume(CMidDoc& doc, int port, bool left, bool right, int percent, int portCount);
// What the console shows for the chosen port: its volume (-1: keep the
// shown one, no port answers), and whether L and R can be chosen (only for
// one port with separate side volumes; else both stay checked).
struct MidGeneralVolumeShown {
  int percent = -1;
  bool sidesChoosable = false;
};
MidGeneralVolumeShown MidConsoleGeneralVolume(int port, bool left, bool right, std::uint32_t outputMask, int portCount);

// The console's sizing: its width never changes; its height is the header,
// the strip rows shown and a bottom margin. The rows in between stretch:
// the strips that do not fit are reached by scrolling.
struct MidConsoleSizing {
  int headerPx = 0, rowPitchPx = 1, marginPx = 0;
  // Rows that fit above the screen's bottom limit.
  int maxRows = 1;
  int ClientHeight(int rows) const { return headerPx + rows * rowPitchPx + marginPx; }
  // At least one strip (none without strips), at most every strip or the
  // rows that fit above the limit.
  int MinRows(int strips) const;
  int MaxRows(int strips) const;
  // The whole rows a client height shows, within those limits.
  int RowsForHeight(int clientHeight, int strips) const;
};

// The tempo in beats of the time signature's denominator a minute, from the
// document's timing.
int MidConsoleBeatTempo(const CMidDoc& doc);
// Sets the tempo shown (beats a minute times the display factor): the
// library plays it at once or from the position, and the document's timing
// follows; with commit (the thumb was let go) the song keeps it at its start.
void MidConsoleSetTempo(CMidDoc& doc, int shown, bool commit, int displayFactor = 1);

}  // namespace qv::mididoc
