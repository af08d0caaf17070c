#pragma once

// Staff assignments, voice playback entries and MIDI channel assignment.

#include "score/store/store_types.h"

namespace qv {

// Voice playback entry bytes.
namespace voice {
inline constexpr int kRow = 0, kChannel = 1, kInUse = 2, kFromPart = 3, kProgram = 4, kMuted = 5, kVolume = 6,
                     kPan = 7, kSecondFromPart = 8, kSecond = 9;
}

std::uint8_t* StoGetVoiceEntry(ScoreStore* store, int cursor, int staffPos, int voice);
int StoResetVoiceTable(ScoreStore* store, int cursor);
void StoResetPortSettings(ScoreStore* store);
int StoResetAllSectionTables(ScoreStore* store);
void StoResetChannelState(ScoreStore* store);
int StoGetVoiceSetting(ScoreStore* store, int cursor, int staffPos, int voice);
int StoGetVoiceChannel(ScoreStore* store, int cursor, int staffPos, int voice);
int StoSetVoicesInUse(ScoreStore* store, int cursor, int staffPos, int voice, int on);
int StoSetVoiceMute(ScoreStore* store, int cursor, int staffPos, int voice, int on);
int StoIsVoiceSilent(ScoreStore* store, int cursor, int staffPos, int voice);
int StoSetSoloCell(ScoreStore* store, int row, int channel);
void StoClearSoloCell(ScoreStore* store);

// One step of the channel walk over the rows (ports) in use, never landing on
// channel 9.
void StoStepChannel(int& row, int& channel, int& direction, int rows);
int StoAllocateChannel(ScoreStore* store, int& row, int& channel);
int StoNextChannel(ScoreStore* store, int& row, int& channel);

}  // namespace qv
