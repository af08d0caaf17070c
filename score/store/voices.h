#pragma once

// Staff assignments, voice playback entries and MIDI channel assignment.

#include "score/store/store_types.h"

namespace qv {

// Voice playback entry bytes.
namespace voice {
inline constexpr int kRow = 0, kChannel = 1, kInUse = 2, kFromPart = 3, kProgram = 4, kMuted = 5, kVolume = 6, kPan = 7,
                     kSecondFromPart = 8, kSecond = 9;
}

// Staff texts: the part's name and abbreviation, or the position's own texts
// (part index -1). `name` holds 128 and `label` 16 bytes.
int StoGetStaffPartTexts(ScoreStore* store, int cursor, int staffPos, char* name, char* label);
int StoGetPartTextsFrom(int staffPos, char* name, char* label, const std::uint8_t* partTable,
                        const std::uint8_t* assignments);
int StoSetStaffPart(ScoreStore* store, int cursor, int staffPos, int part);
int StoSetStaffTexts(ScoreStore* store, int cursor, int staffPos, const char* name, const char* label);

std::uint8_t* StoGetVoiceEntry(ScoreStore* store, int cursor, int staffPos, int voice);
int StoResetVoiceTable(ScoreStore* store, int cursor);
void StoResetPortSettings(ScoreStore* store);
int StoResetAllSectionTables(ScoreStore* store);
void StoResetChannelState(ScoreStore* store);
int StoResetAllVoiceTables(ScoreStore* store);
int StoSetDefaultPans(ScoreStore* store);

// A voice of 255 reads voice 0 and writes the staff's voices.
int StoGetVoiceChannel(ScoreStore* store, int cursor, int staffPos, int voice);
int StoGetVoicePort(ScoreStore* store, int cursor, int staffPos, int voice);
int StoGetVoiceCell(ScoreStore* store, int cursor, int staffPos, int voice, int& port, int& channel);
int StoIsSoloCell(ScoreStore* store, int cursor, int staffPos, int voice);
struct VoicePlayback {
  int row = 0, channel = 0, program = 0, silent = 0, solo = 0, volume = 0, pan = 0, second = 0;
};
int StoGetVoicePlayback(ScoreStore* store, int cursor, int staffPos, int voice, VoicePlayback& out);

// Writers change the named voices and then give every other entry on the same
// port and channel the changed settings.
int StoSetVoicesInUse(ScoreStore* store, int cursor, int staffPos, int voice, int on);
int StoSetVoiceMute(ScoreStore* store, int cursor, int staffPos, int voice, int on);
int StoSetVoiceProgram(ScoreStore* store, int cursor, int staffPos, int voice, int program);
int StoSetVoiceVolume(ScoreStore* store, int cursor, int staffPos, int voice, int value);
int StoSetVoicePan(ScoreStore* store, int cursor, int staffPos, int voice, int value);
int StoSetVoiceSecond(ScoreStore* store, int cursor, int staffPos, int voice, int value);
// `raw`: the port is already a row.
int StoSetVoiceCell(ScoreStore* store, int cursor, int staffPos, int voice, int port, int channel, int raw);
int StoSoloVoice(ScoreStore* store, int cursor, int staffPos, int voice, int on);
int StoIsVoiceSilent(ScoreStore* store, int cursor, int staffPos, int voice);
int StoSetSoloCell(ScoreStore* store, int row, int channel);
void StoClearSoloCell(ScoreStore* store);
int StoGetPortSetting(ScoreStore* store, int row);
int StoSetPortSetting(ScoreStore* store, int row, int value);
int StoGetScorePlaybackByte(ScoreStore* store);
int StoSetScorePlaybackByte(ScoreStore* store, int value);

// One step of the channel walk over the rows (ports) in use, never landing on
// channel 9.
void StoStepChannel(int& row, int& channel, int& direction, int rows);
int StoAllocateChannel(ScoreStore* store, int& row, int& channel);
int StoNextChannel(ScoreStore* store, int& row, int& channel);
// Gives every voice that has records in its staves a free cell.
int StoAssignVoiceChannels(ScoreStore* store);

}  // namespace qv
