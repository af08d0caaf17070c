#pragma once

// A score's performance as a MIDI song: a tempo and signature track, then
// one track per part with its name, program, volume and notes.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "score/performance/score_performance.h"

#include "midi/model/drum_track.h"

namespace qv::midi {
class CMidDocContext;
class CMidSong;
}  // namespace qv::midi

namespace qv::playback {

// The score file's drum sections as the MIDI model's drum track, built as
// when the file is read, and back (every section, silent ones too).
midi::DrumTrackRequest PlayDrumTrackOfScore(const DrumTrackRequest& drums);
DrumTrackRequest PlayDrumTrackForScore(const midi::DrumTrackRequest& request);
// Adds the "Drums" track of a score's automatic drum track to the song;
// the track's index, or midi::kNoTrack when no section has a style to play.
int PlayRenderDrumTrack(const DrumTrackRequest& drums, midi::CMidDocContext& doc);
// Replaces the song of the document with the performance.
void PlayFillSong(const ScorePerformance& performance, midi::CMidDocContext& doc);
// The track of performance part `part` gets the row (channel, score part)
// of its display in the score's colour mode; the row, or -1 without the
// track.
int PlaySetVoiceChannel(midi::CMidSong& song, int part, int channel, int scorePart, int colourMode);
// Every voice with a channel and a score part gets its row.
void PlaySetChannelRows(const ScorePerformance& performance, midi::CMidSong& song, int colourMode);
// The performance as a format-1 Standard MIDI File.
std::vector<std::uint8_t> PlayPerformanceMidiBytes(const ScorePerformance& performance);
// Writes it (format 1, or 0 with every track merged into one) beside the
// target and renames it over; throws midi::MidFileError.
void PlayWritePerformanceMidi(const ScorePerformance& performance, const std::filesystem::path& path,
                              bool format0 = false);

}  // namespace qv::playback
