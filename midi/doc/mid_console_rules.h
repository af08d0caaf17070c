#pragma once

// What the playback console does to the current MIDI document and sends to
// the timer library: mute, solo, volume, pan, program and transposition per
// channel key, the general transposition and the tempo. The console window
// calls these; each change goes to the library at once and is kept in the
// document's channel settings.

#include <cstdint>
#include <vector>

namespace qv::mididoc {

class CMidDoc;

constexpr int kConsoleTranspositionRange = 24;
constexpr int kConsoleTempoMin = 20, kConsoleTempoMax = 300;
constexpr int kConsoleControllerMax = 127;

// One strip: a voice (channel slot) of a track and the key it plays on.
struct MidConsoleStrip {
  int track = 0;
  int slot = 0;
  std::uint16_t key = 0;
  bool operator==(const MidConsoleStrip&) const = default;
};
// Every voice of every track, by track, then slot.
std::vector<MidConsoleStrip> MidConsoleStrips(const CMidDoc& doc);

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

// The tempo in beats of the time signature's denominator a minute, from the
// document's timing.
int MidConsoleBeatTempo(const CMidDoc& doc);
// Sets the tempo shown (beats a minute times the display factor): the
// library plays it at once or from the position, and the document's timing
// follows; with commit (the thumb was let go) the song keeps it at its start.
void MidConsoleSetTempo(CMidDoc& doc, int shown, bool commit, int displayFactor = 1);

}  // namespace qv::mididoc
