#pragma once

// Playing a score: its performance held in a MIDI document of its own (the
// player, the timer library and the synthesizer of the MIDI documents), the
// play range, the mark that follows the music in the score view, and the
// performance written as a Standard MIDI File.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi/model/mid_score_link.h"
#include "platform/gdi/gdi_types.h"
#include "score/performance/score_performance.h"
#include "scoredoc/page_layout.h"

class CDC;

namespace qv::mididoc {
class CMidDoc;
}

namespace qv::scoredoc {

class CScoreDocument;
class CScoreView;

// The measures (counted from 1 in written order) that Play plays; an unset
// end plays to the end.
struct ScorePlayRange {
  int first = 1;
  int last = 0;  // 0: to the end
  bool operator==(const ScorePlayRange&) const = default;
};

// The followed place: the page, the measure's rectangle on it (score units)
// and the x the music has reached inside it.
struct FollowMark {
  int section = 0, page = 0;
  gdi::Rect measure;
  int x = 0;
};

// The head of a note that sounds: its page and its box (score units).
struct SoundingHead {
  int section = 0, page = 0;
  gdi::Rect head;
};

// Where the view scrolls so that `target` (view units) is in sight with a
// margin, from `scroll` over a client area of `client`; `scroll` itself when
// the target is in sight already.
gdi::Point FollowScrollPosition(const gdi::Rect& target, gdi::Point scroll, gdi::Size client, int margin);

// Connects score edits to the performances of the open scores; the score
// document calls it when it is made.
void InstallScoreEditsLink();

class CScorePlayback {
 public:
  explicit CScorePlayback(CScoreDocument& doc);
  ~CScorePlayback();
  CScorePlayback(const CScorePlayback&) = delete;
  CScorePlayback& operator=(const CScorePlayback&) = delete;

  // Converts the score again; the MIDI document then holds its performance.
  // While the music plays this waits until it stops.
  void Rebuild();
  // The score changed (edits report it through the notation's playback
  // interface and the store's performance link): the performance is converted again when it is next needed.
  void ScoreChanged(ScoreStore* store);
  bool IsStale() const { return m_stale; }
  // Plays from the range's first measure; false when there is nothing to play.
  bool Play();
  // Play or pause: pauses the music that plays, goes on with paused music,
  // else plays.
  void PlayPause();
  // Goes back to the start of the score and waits there for Play.
  void Rewind();
  // The performance document's output device dialog (refused while it
  // plays), and the end of its recording.
  void ShowMidiDevices();
  bool CanShowMidiDevices() const;
  void StopRecording();
  void Stop();
  bool IsPlaying() const;
  bool IsPaused() const;
  // The playback console of the performance, shown or closed at once.
  void ToggleConsole();
  // The performance converted again (asking first when its MIDI was
  // edited) and its MIDI views reloaded; while it plays only the views.
  void RefreshPerformance();
  bool ConsoleShown() const;
  // The performance of the score as it is now (converted again first when
  // an edit or another store version made it stale, unless it plays).
  const playback::ScorePerformance& Performance();
  mididoc::CMidDoc& Midi() { return *m_midi; }

  const ScorePlayRange& Range() const { return m_range; }
  bool Loop() const;
  void SetLoop(bool on);
  void SetRange(const ScorePlayRange& range);
  // The range in ticks of the performance (first played measure of each end).
  std::pair<std::int64_t, std::int64_t> RangeTicks() const;

  // The tick the music has reached (the player's, else the one set).
  std::int64_t Position() const;
  void SetFollowPosition(std::int64_t tick) { m_followTick = tick; }
  // Where the mark stands at a tick; none outside the performance.
  std::optional<FollowMark> MarkAt(std::int64_t tick);
  // The heads of the notes sounding at a tick, in the performance's order.
  std::vector<SoundingHead> SoundingHeadsAt(std::int64_t tick);
  // A follow message of the player (a note of the score sounds, or the music
  // halted): the mark moves to the note's place in the music.
  void OnFollowMessage(std::uint32_t message, std::uint32_t offset, std::uint32_t word);
  // True once a follow message has placed the mark in this run.
  bool FollowedByMessages() const { return m_followed; }
  // The channel the performance last converted plays a staff position of a
  // section on; -1 when it has no such part (nothing is converted here).
  int PlayedChannel(int section, int position) const;

 private:
  // Plays, or waits at the start of the range for Play.
  bool Start(bool waiting);
  // Rebuilds a stale performance unless the music plays or the MIDI side
  // holds edits that only the rebuild question may replace.
  void EnsureCurrent();
  // The performance no longer matches the score, its store version or its
  // options.
  bool OutOfDate() const;
  // Converts an out-of-date performance, asking first when the MIDI side was
  // edited; false when the user keeps the MIDI as it is.
  bool BringUpToDate();
  void SendPortVolumes();
  // A change of the performance's console kept in the score's voices.
  void StoreVoiceSetting(int track, std::uint16_t key, midi::ScoreVoiceSetting what, int value);
  void StorePartColour(int part, std::uint32_t colour);
  // The console's Default: every voice's settings and channel afresh.
  void ResetVoices();
  // Note velocities edited on the MIDI side kept in the score's notes.
  void WriteVelocities(int track);
  void StorePortVolume(int port, int percent);
  void StartFollowTimer();
  void ForgetSungPage();
  // A note of the score starts or ends: its chord joins or leaves the
  // editor's played notes (drawn in the played colour).
  void UpdatePlayedNotes(std::uint32_t offset, std::uint32_t word, bool on);
  // The end of the music: every played chord is drawn plainly again.
  void ClearPlayedNotes();
  // An edit made while the music plays: the score is converted again and
  // the music goes on from the same tick.
  void ContinueWithEdits();
  // Tells the user in the status bar which measures play as rests.
  void ReportFailedMeasures() const;
  CScoreDocument& m_doc;
  std::unique_ptr<mididoc::CMidDoc> m_midi;
  playback::ScorePerformance m_performance;
  ScorePlayRange m_range;
  std::int64_t m_followTick = -1;
  bool m_followed = false;
  std::optional<playback::ScorePlace> m_followPlace;
  // The page of the last syllable marked as sung.
  std::optional<PageKey> m_sungPage;
  bool m_stale = false;
  bool m_converting = false;
  // The image pane was taken down for the music and comes back at its end.
  bool m_imagePaneRemoved = false;
  // The store version and options the performance was converted with.
  const ScoreStore* m_builtFrom = nullptr;
  playback::PerformanceOptions m_builtWith;
  struct FollowTimer;
  std::unique_ptr<FollowTimer> m_timer;
  // The rebuild question waits until the edit that raised it is done.
  std::unique_ptr<FollowTimer> m_question;
  // Converting again after an edit made while the music plays.
  std::unique_ptr<FollowTimer> m_continue;
};

// The playback options of the document settings block's play word: trills
// up (bit 0), lock to the time signature (bit 1), grace notes before the
// beat (bit 2), swing (bit 6). A short block gives the defaults.
playback::PerformanceOptions ScorePlaybackOptions(std::span<const std::uint8_t> documentOptions);

// Playback > Set Play Range...: the dialog over the written measures; OK
// keeps the range (Play All: the whole score) and the loop switch.
void AskPlayRange(CScoreDocument& doc);

// Tab held over a staff: the port and channel of the staff open on the
// cursor (its first voice's, else the channel the performance plays it on,
// else port 0 channel 0) become the current ones of the score's performance
// document, where step entry records.
void HandStaffChannelToMidi(CScoreDocument& doc, int cursor);

// Draws the follow mark of the view's document at its position.
void DrawScoreFollowMark(CScoreView& view, CDC& dc);
// Scrolls the view so that the follow mark of its document is in sight.
void KeepScoreFollowMarkInView(CScoreView& view);
// Lets the view receive the player's follow messages.
void MapScoreFollowMessages(CScoreView& view);

// The status-bar text naming the measures (from 1) that cannot be played;
// empty when every measure plays.
std::string FailedMeasuresText(const playback::ScorePerformance& performance);

// Application flags: ask whether a MIDI file keeps its articulations, and
// the answer kept (set: keep them).
inline constexpr std::uint32_t kAppFlagAskMidiArticulations = 0x40000, kAppFlagKeepMidiArticulations = 0x80000;
// Saving as MIDI: asks, when the flag says so, whether the file is for
// notation programs (articulations removed) or for playback; true for
// notation programs. Without a shell nothing is asked and they stay.
bool AskMidiWithoutArticulations();

// Writes the score's performance as a Standard MIDI File (format 0 or 1),
// with notes as written when `withoutArticulations`; false with the reason
// when it cannot be written.
bool WriteScoreMidi(CScoreDocument& doc, const std::filesystem::path& path, bool format0, std::string* error,
                    bool withoutArticulations = false);

}  // namespace qv::scoredoc
