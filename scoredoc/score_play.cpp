#include "scoredoc/score_play.h"

#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <vector>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/playback/output_device.h"
#include "midi/playback/play_timer.h"
#include "midi/views/play_range_dialog.h"
#include "notation/edit/note_playback.h"
#include "notation/edit/score_editor.h"
#include "notation/record_fields.h"
#include "platform/core/byte_order.h"
#include "platform/core/resources.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "score/objects/enf_services.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/object_services.h"
#include "score/performance/beam_regroup.h"
#include "score/performance/performance_links.h"
#include "score/performance/performance_song.h"
#include "score/performance/performance_tables.h"
#include "score/performance/score_follow.h"
#include "score/performance/score_tempo.h"
#include "score/performance/score_write_back.h"
#include "score/performance/voice_settings.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {

namespace {

// The score windows that show a document, each once.
std::vector<CScoreFrame*> ScoreFrames(CScoreDocument& doc) {
  std::vector<CScoreFrame*> frames;
  for (CView* view : doc.Views())
    if (auto* frame = dynamic_cast<CScoreFrame*>(view->GetParentFrame());
        frame != nullptr && std::find(frames.begin(), frames.end(), frame) == frames.end())
      frames.push_back(frame);
  return frames;
}

constexpr int kFollowIntervalMs = 40;
constexpr int kDragSettleMs = 50;
constexpr std::uint32_t kMsgMeasuresNotPlayed = 12606;
// The question before a score is saved as a MIDI file.
constexpr int kMsgProgramTitle = 57344, kMsgMidiArticulations = 303, kMsgRemoveArticulations = 304,
              kMsgLeaveArticulations = 305, kMsgDoNotDisplayAgain = 30;
// Measure numbers named in the status bar before the list is cut short.
constexpr std::size_t kMaxNamedMeasures = 8;

// Playback bits of the document settings' play word.

// View settings byte 0 bit 7: beam groups run on over barlines.
constexpr std::uint8_t kBeamsAcrossBarlines = 0x80;
bool BeamsAcrossBarlines() {
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  return !block.empty() && (block[0] & kBeamsAcrossBarlines) != 0;
}

// Lays out again every chord of the staff open in the cursor whose stem
// comes from over a barline (high nibble of its joints byte), so that its
// beams reach across.
void RelayoutJoinedChords(ScoreStore* store, int cursor) {
  constexpr int kStemSize = stem_field::kSize, kAutomaticStems = 1;
  constexpr std::uint8_t kFromOverABarline = 0xF0;
  store = StoResolveStore(store);
  notation::CScoreEditor* editor = store ? notation::NotaFindEditor(store) : nullptr;
  if (!editor || cursor < 0 || static_cast<std::size_t>(cursor) >= store->cursors.size()) return;
  const std::uint8_t* block = store->cursors[static_cast<std::size_t>(cursor)].pStaff;
  const std::uint8_t* records = StoGetStaffRecords(store, cursor);
  if (!block || !records) return;
  std::vector<int> chords;
  const int bytes = Get16(block, layout::kStaffRecordBytes);
  int chord = -1;
  for (int at = 0; at + 8 <= bytes;) {
    const std::uint8_t* r = records + at;
    const int length = r[record_field::kLength];
    if (length < 8 || at + length > bytes) break;
    if (StoTagIs(r, kTagVrte)) chord = at;
    if (StoTagIs(r, kTagStem) && length >= kStemSize && (r[notation::field::kStemJoints] & kFromOverABarline) != 0 &&
        chord >= 0 && (chords.empty() || chords.back() != chord))
      chords.push_back(chord);
    at += length;
  }
  // From the last: a chord laid out again may change the sizes after it.
  for (auto it = chords.rbegin(); it != chords.rend(); ++it) editor->LayoutChord(*it, kAutomaticStems, cursor);
}

// Lays out again the chords whose beam records a conversion changed, so
// their beams are drawn as the records now group them (given last first
// within each staff).
void RelayoutChords(ScoreStore* store, const std::vector<playback::ScorePlace>& chords) {
  constexpr int kAutomaticStems = 1, kLayoutCursor = 3;
  store = StoResolveStore(store);
  notation::CScoreEditor* editor = store ? notation::NotaFindEditor(store) : nullptr;
  if (!editor || chords.empty()) return;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kLayoutCursor, saved) != 0;
  for (std::size_t i = 0; i < chords.size();) {
    const playback::ScorePlace& staff = chords[i];
    std::size_t end = i;
    while (end < chords.size() &&
           std::tie(chords[end].section, chords[end].page, chords[end].system, chords[end].staff) ==
               std::tie(staff.section, staff.page, staff.system, staff.staff))
      ++end;
    StoResetCursor(store, kLayoutCursor);
    if (StoSeekSection(store, kLayoutCursor, staff.section) && StoSeekPage(store, kLayoutCursor, staff.page) &&
        StoSeekSystem(store, kLayoutCursor, staff.system) && StoSeekStaff(store, kLayoutCursor, staff.staff))
      for (std::size_t k = i; k < end; ++k) editor->LayoutChord(chords[k].offset, kAutomaticStems, kLayoutCursor);
    i = end;
  }
  if (restore) StoRestoreCursorPosition(store, kLayoutCursor, saved);
  else StoResetCursor(store, kLayoutCursor);
}

// What edits ask of the performance: the playbacks of the score mark it
// stale, so it is converted again when it is next needed (after the music
// stops when it is playing). Edits of notes come through the notation's
// playback interface, every other edit that changes what is heard through
// the store's performance link. Both are installed with the first score
// document, so marks inserted before the first Play take the document's
// levels and tempos.
class ScoreEditsLink : public notation::NotePlayback, public PerformanceLink {
 public:
  static ScoreEditsLink& Instance() {
    static ScoreEditsLink instance;
    return instance;
  }
  void Install() {
    if (notation::NotaNotePlayback() == nullptr) notation::NotaSetNotePlayback(this);
    if (StoPerformanceLink() == nullptr) StoSetPerformanceLink(this);
    if (StoMeasureFollower() == nullptr) playback::PlayFollowMeasuresWithTempoCurve();
  }
  void Add(CScorePlayback* p) {
    m_live.insert(p);
    Install();
  }
  void Remove(CScorePlayback* p) { m_live.erase(p); }

  // notation::NotePlayback
  void SetMidiUpdateEnabled(bool on) override {
    if (std::this_thread::get_id() == m_owner) m_enabled = on;
  }
  void SplitBeamsAtBarlines(ScoreStore* store, int cursor) override {
    // Kept across barlines, groups are not cut.
    if (!BeamsAcrossBarlines()) playback::PlaySplitBeamsAtBarlines(store, cursor);
  }
  void UpdateMidiForNote(ScoreStore* store, int) override { Changed(store); }
  bool JoinBeamsAcrossBarlines(ScoreStore* store, int cursor) override {
    return BeamsAcrossBarlines() && playback::PlayJoinBeamsAcrossBarlines(store, cursor) > 0;
  }
  void RelayoutStaffChords(ScoreStore* store, int cursor) override { RelayoutJoinedChords(store, cursor); }
  void GiveNewVoicesChannels(ScoreStore* store, int cursor) override {
    playback::PlayGiveStaffVoicesChannels(store, cursor);
  }
  void AuditionMarkedNotes(ScoreStore* store) override {
    if (std::this_thread::get_id() != m_owner) return;
    const playback::ScorePerformance performance =
        playback::PlayConvertScore(store, ScorePlaybackOptions(DocumentOptions()));
    const std::vector<playback::PerformedNote> heard = playback::PlayTakeAuditionNotes(store, performance);
    // Music that plays is not interrupted; the marks go all the same.
    for (const CScorePlayback* p : m_live)
      if (p->IsPlaying()) return;
    for (const playback::PerformedNote& n : heard) Audition(performance, n);
  }

  // PerformanceLink: the performance is converted whole, so the records
  // keep no link ids of their own.
  bool EnsurePartTrack(ScoreHeaderBuffer*, ScoreStore* store, int, int) override {
    Changed(store);
    return true;
  }
  std::uint16_t RebuildTrackEvents(ScoreHeaderBuffer*, ScoreStore* store, const TrackEventRequest&) override {
    Changed(store);
    return 0;
  }
  bool BeginMidiEdit(ScoreHeaderBuffer*, ScoreStore*) override { return true; }
  // One channel row: voices keep the channels they would have unlinked.
  int OutputRowCount() override { return 1; }
  int PortOfRow(int row) override { return row; }
  int RowOfPort(int port) override { return port; }
  void UpdateMidiForStaff(ScoreStore* store, int, int, int, int) override { Changed(store); }
  void ConvertScoreToMidi(ScoreStore* store) override { Changed(store); }
  void UpdateMidiAtPosition(ScoreStore* store, int, int) override { Changed(store); }
  void UpdateMidiForObjectRange(ScoreStore* store, int, int, int) override { Changed(store); }
  bool UpdateBarlineLink(ScoreHeaderBuffer*, ScoreStore* store, const TrackEventRequest&, std::uint16_t) override {
    Changed(store);
    return false;
  }
  void RemoveBarlineLink(ScoreHeaderBuffer*, ScoreStore* store, int, int, std::uint16_t) override { Changed(store); }
  // New marks take the levels and tempos the document settings hold.
  int DynamicVelocity(int code) override { return playback::PlayDynamicLevel(DocumentOptions(), code); }
  int TempoMarkBpm(int code) override { return playback::PlayTempoWordBpm(DocumentOptions(), code); }

 private:
  void Changed(ScoreStore* store) {
    // Scores belong to the UI thread; a worker editing a store of its own
    // (recognition) has no playback to tell.
    if (!m_enabled || std::this_thread::get_id() != m_owner) return;
    const std::set<CScorePlayback*> live = m_live;
    for (CScorePlayback* p : live) p->ScoreChanged(StoResolveStore(store));
  }
  // The note on its voice's channel for as long as it is written, at the
  // tempo in force where it starts.
  static void Audition(const playback::ScorePerformance& performance, const playback::PerformedNote& n) {
    if (n.part < 0 || n.part >= static_cast<int>(performance.parts.size()) || n.voice < 0 || n.voice > 3) return;
    const int channel =
        performance.parts[static_cast<std::size_t>(n.part)].voices[static_cast<std::size_t>(n.voice)].channel;
    if (channel < 0 || channel > 15) return;
    int bpm = ScorePlaybackOptions(DocumentOptions()).defaultTempo;
    for (const playback::PerformedTempo& t : performance.tempos)
      if (t.time <= n.start && t.beatsPerMinute > 0) bpm = t.beatsPerMinute;
    constexpr std::int64_t kMsPerMinute = 60000;
    const std::int64_t ms =
        std::max<std::int64_t>(n.length, 1) * kMsPerMinute / (playback::kTicksPerQuarter * std::max(bpm, 1));
    playback::PlaySoundNoteNow(channel, n.key, n.velocity);
    const int key = n.key;
    QTimer::singleShot(static_cast<int>(std::min<std::int64_t>(ms, kMsPerMinute)),
                       [channel, key] { playback::PlaySilenceNoteNow(channel, key); });
  }
  std::set<CScorePlayback*> m_live;
  bool m_enabled = true;
  const std::thread::id m_owner = std::this_thread::get_id();
};

}  // namespace

namespace {

// A conversion's progress in the shell's dialog, not cancellable.
struct ShellProgress : playback::IConversionProgress {
  explicit ShellProgress(IEnfProgress* shown) : dialog(shown) {}
  void Begin(int messageId, int staves) override {
    dialog->Open(messageId, false);
    dialog->SetRange(0, staves);
    dialog->SetStep(1);
  }
  void Step() override { dialog->StepIt(); }
  void End() override { dialog->Close(); }
  IEnfProgress* dialog;
};

}  // namespace

struct CScorePlayback::FollowTimer {
  QTimer timer;
};

CScorePlayback::CScorePlayback(CScoreDocument& doc) : m_doc(doc), m_midi(std::make_unique<mididoc::CMidDoc>()) {
  ScoreEditsLink::Instance().Add(this);
  // The MIDI views of the performance convert and play it through the score.
  m_midi->SetScoreSource(
      {[this] { Rebuild(); }, [this] { PlayPause(); },
       [this](int track, std::uint16_t key, midi::ScoreVoiceSetting what, int value) {
         StoreVoiceSetting(track, key, what, value);
       },
       [this] { ResetVoices(); }, [this](int track) { WriteVelocities(track); },
       [this](int port, int percent) { StorePortVolume(port, percent); },
       [this] { return static_cast<int>(m_doc.DrawingSettings().colourMode); },
       [this] { return m_doc.HasScore() ? playback::PlayPartColours(m_doc.Store()) : std::vector<std::uint32_t>{}; },
       [this](int part, std::uint32_t colour) { StorePartColour(part, colour); },
       [this](int quarters) {
         // The score's tempo keeps its sign (whether the mark shows) and beat.
         if (m_doc.HasScore())
           m_doc.SetScoreTempo(m_doc.Store()->tempo < 0 ? -quarters : quarters, m_doc.Store()->tempoBeatUnit);
       },
       [this] {
         return std::pair{m_doc.GetPathName(), m_doc.GetTitle()};
       }});
}

void CScorePlayback::WriteVelocities(int track) {
  if (!m_doc.HasScore() || m_builtFrom != m_doc.Store()) return;
  const midi::CMidSong& song = m_midi->Context().song;
  int written = 0;
  // Track 0 holds the tempo and no notes of the score.
  for (int t = 1; t < song.CountTracks(); ++t)
    if (track == mididoc::CMidDoc::kAllTracks || track == t)
      if (const midi::CMidTrack* notes = song.GetTrack(t))
        written += playback::PlayWriteTrackVelocitiesToScore(m_doc.Store(), m_performance, *notes);
  // Track 0's tempo events are the score's tempo curve.
  if (track == 0 || track == mididoc::CMidDoc::kAllTracks)
    written += playback::PlayCopyTempoCurveToScore(m_doc.Store(), m_performance, song) ? 1 : 0;
  if (written) m_doc.SetModifiedFlag(TRUE);
}

// The console's general volume of a port: the score plays the port at it.
void CScorePlayback::StorePortVolume(int port, int percent) {
  if (!m_doc.HasScore() || StoGetPortSetting(m_doc.Store(), port) == percent) return;
  if (StoSetPortSetting(m_doc.Store(), port, percent)) m_doc.SetModifiedFlag(TRUE);
}

// A voice's colour set in the console is its part's: the score shows it.
void CScorePlayback::StorePartColour(int part, std::uint32_t colour) {
  if (!m_doc.HasScore() || !playback::PlaySetPartColour(m_doc.Store(), part, colour)) return;
  m_doc.SetModifiedFlag(TRUE);
  m_doc.UpdateAllViews(nullptr);
}

void CScorePlayback::ResetVoices() {
  if (!m_doc.HasScore()) return;
  StoResetAllVoiceTables(m_doc.Store());
  StoResetChannelState(m_doc.Store());
  StoAssignVoiceChannels(m_doc.Store());
  m_doc.SetModifiedFlag(TRUE);
  Rebuild();
}

void CScorePlayback::StoreVoiceSetting(int track, std::uint16_t key, midi::ScoreVoiceSetting what, int value) {
  // The performance's parts name the score's voices only for the store it
  // was converted from. Track 0 holds the tempo; the parts follow in order.
  if (!m_doc.HasScore() || m_builtFrom != m_doc.Store() || track == 0) return;
  const int part = track < 0 ? -1 : track - 1;
  if (playback::PlayStoreVoiceSetting(m_doc.Store(), m_performance, part, key, what, value) > 0)
    m_doc.SetModifiedFlag(TRUE);
}

CScorePlayback::~CScorePlayback() {
  ScoreEditsLink::Instance().Remove(this);
  playback::PlayUnlinkMidiDoc(&m_doc);
  m_timer.reset();
  if (m_midi && m_midi->IsPlayingOrRecording()) m_midi->Stop();
}

void CScorePlayback::Rebuild() {
  // The player walks the song it was given: a playing score is converted
  // again when the music stops.
  // The progress dialog of a large score lets events in: a conversion asked
  // for meanwhile waits for the next need.
  if (IsPlaying() || m_converting) {
    m_stale = true;
    return;
  }
  m_stale = false;
  if (!m_doc.HasScore()) {
    m_performance = {};
    m_builtFrom = nullptr;
    return;
  }
  m_builtFrom = m_doc.Store();
  m_builtWith = ScorePlaybackOptions(DocumentOptions());
  IObjectServices* services = ObjServices();
  ShellProgress progress(services ? services->ProgressDialog() : nullptr);
  // The records keep what the conversion worked out of them (not an edit).
  // Beam records made to match their groups, and chords laid out for new
  // beam counts, can change what the next conversion finds, so it runs
  // again while they change.
  constexpr int kMaxPasses = 6;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    m_converting = true;
    m_performance =
        playback::PlayConvertScore(m_doc.Store(), m_builtWith, progress.dialog && pass == 0 ? &progress : nullptr);
    m_converting = false;
    std::vector<playback::ScorePlace> relayout;
    playback::PlayWriteConversionToScore(m_doc.Store(), m_performance, &relayout);
    if (relayout.empty()) break;
    RelayoutChords(m_doc.Store(), relayout);
    // Beams regrouped show at once.
    for (CView* view : m_doc.Views()) view->Invalidate(FALSE);
  }
  m_performance.writes = {};
  m_performance.beamRecords = {};
  m_performance.drums = m_doc.File().DrumTrack();
  playback::PlayFillSong(m_performance, m_midi->Context());
  playback::PlaySetChannelRows(m_performance, m_midi->Context().song, m_midi->DisplayColourMode());
  // A voice's row may name a port that is not enabled here.
  m_midi->ApplyDefaultPortToAll();
  // A fresh conversion holds no MIDI-side edits.
  m_midi->SetModifiedFlag(FALSE);
  m_midi->ReloadViews();
  SendPortVolumes();
  // The score's link to its performance follows the store version in use;
  // a score beyond the table's places still plays, unlinked.
  if (!playback::PlayFindMidiDoc(&m_doc, m_doc.Store()))
    playback::PlayLinkMidiDoc(&m_doc, m_doc.Store(), m_midi->Context());
}

// Each output port in use plays at the score's volume for it (the general
// transposition is already in the performance's keys).
void CScorePlayback::SendPortVolumes() {
  constexpr int kPorts = 32, kPortShift = 12;
  constexpr std::uint32_t kValueMask = 0xff;
  const std::uint32_t mask = m_midi->Player().outputMask;
  for (int port = 0; port < kPorts; ++port) {
    if (!(mask >> port & 1)) continue;
    const std::uint32_t volume = static_cast<std::uint32_t>(StoGetPortSetting(m_doc.Store(), port)) & kValueMask;
    for (std::uint32_t command : {playback::kCmdLeftVolume, playback::kCmdRightVolume, playback::kCmdPortVolume})
      m_midi->MidiMessage(command | static_cast<std::uint32_t>(port) << kPortShift | volume, 0);
  }
}

bool CScorePlayback::OutOfDate() const {
  const ScoreStore* now = m_doc.HasScore() ? m_doc.Store() : nullptr;
  return m_stale || now != m_builtFrom || ScorePlaybackOptions(DocumentOptions()) != m_builtWith;
}

void CScorePlayback::EnsureCurrent() {
  if (OutOfDate() && !IsPlaying() && !m_midi->IsModified()) Rebuild();
}

bool CScorePlayback::BringUpToDate() {
  if (IsPlaying() || !OutOfDate()) return true;
  if (!m_midi->IsModified()) {
    Rebuild();
    return true;
  }
  // Converts through Rebuild unless the user keeps the edited MIDI.
  return m_midi->RefreshMidiFromScore(true, true);
}

const playback::ScorePerformance& CScorePlayback::Performance() {
  EnsureCurrent();
  return m_performance;
}

void CScorePlayback::ReportFailedMeasures() const {
  const std::string text = FailedMeasuresText(m_performance);
  if (text.empty()) return;
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) frame->SetMessageText(text);
}

std::pair<std::int64_t, std::int64_t> CScorePlayback::RangeTicks() const {
  std::int64_t from = -1, to = -1;
  for (const playback::PerformedMeasure& m : m_performance.measures) {
    const int number = m.pageNumber;
    if (from < 0 && number >= m_range.first) from = m.start;
    if (number >= m_range.first && (m_range.last <= 0 || number <= m_range.last)) to = m.start + m.length;
  }
  return {std::max<std::int64_t>(from, 0), to < 0 ? m_performance.end : to};
}

void CScorePlayback::SetRange(const ScorePlayRange& range) {
  m_range.first = std::max(range.first, 1);
  m_range.last = range.last > 0 ? std::max(range.last, m_range.first) : 0;
}

bool CScorePlayback::Play() { return Start(false); }

bool CScorePlayback::Start(bool waiting) {
  // The player never walks a song while it is refilled.
  if (m_midi->IsPlayingOrRecording()) m_midi->Stop();
  // A current performance is not converted again (Space on edited MIDI has
  // asked already); kept MIDI edits play as they are.
  BringUpToDate();
  ReportFailedMeasures();
  if (m_performance.notes.empty()) return false;
  midi::CMidDocContext& ctx = m_midi->Context();
  const auto [from, to] = RangeTicks();
  ctx.playRangeStart = static_cast<std::int32_t>(from);
  ctx.playRangeEnd = to < m_performance.end ? static_cast<std::int32_t>(to) : playback::kUnset;
  // The notation has the whole window while the music plays.
  for (CScoreFrame* frame : ScoreFrames(m_doc))
    if (frame->RemoveImagePane()) m_imagePaneRemoved = true;
  // The first score pane of the document hears which notes sound.
  m_midi->followWindow = 0;
  for (CView* view : m_doc.Views())
    if (auto* score = dynamic_cast<CScoreView*>(view); score && !score->IsImagePane()) {
      m_midi->followWindow = score->GetSafeHwnd();
      break;
    }
  m_midi->follow.Reset();
  m_midi->lastFollowWord = 0;
  m_followed = false;
  m_midi->MakeCurrent();
  // Waiting: placed at the start, paused until Play.
  if (waiting) m_midi->Rewind();
  else m_midi->PlayFrom(false);
  m_followTick = from;
  StartFollowTimer();
  return true;
}

void CScorePlayback::ScoreChanged(ScoreStore*) {
  // Edits may name a working copy of the score's store: any edit makes the
  // performance stale, and it is converted when next needed.
  m_stale = true;
  // Heard at once while the music plays: converted again once the edit is
  // done, and the music goes on from where it is.
  if (IsPlaying() && !m_midi->IsModified() && !m_midi->IsRecordArmed() && !m_converting) {
    if (!m_continue) {
      m_continue = std::make_unique<FollowTimer>();
      m_continue->timer.setSingleShot(true);
      QObject::connect(&m_continue->timer, &QTimer::timeout, [this] { ContinueWithEdits(); });
    }
    m_continue->timer.start(0);
    return;
  }
  // After the MIDI side was edited, an edit asks whether to rebuild, once
  // the edit is done.
  if (!m_midi->IsModified() || IsPlaying()) return;
  if (!m_question) {
    m_question = std::make_unique<FollowTimer>();
    m_question->timer.setSingleShot(true);
    QObject::connect(&m_question->timer, &QTimer::timeout, [this] { BringUpToDate(); });
  }
  m_question->timer.start(0);
}

void CScorePlayback::ContinueWithEdits() {
  // A drag edits at every step: converted once, when it is let go.
  if (CWnd::GetCapture()) {
    m_continue->timer.start(kDragSettleMs);
    return;
  }
  if (!m_stale || !m_midi->Player().IsRunning() || m_midi->IsRecordArmed() || m_midi->IsModified()) return;
  const bool paused = IsPaused();
  const std::int32_t at = m_midi->PlayPosition();
  m_midi->Stop();
  Rebuild();
  if (m_performance.notes.empty()) return;
  // The range's measures may have moved with the edit.
  midi::CMidDocContext& ctx = m_midi->Context();
  const auto [from, to] = RangeTicks();
  ctx.playRangeStart = static_cast<std::int32_t>(from);
  ctx.playRangeEnd = to < m_performance.end ? static_cast<std::int32_t>(to) : playback::kUnset;
  m_midi->follow.Reset();
  m_midi->MakeCurrent();
  m_midi->SetPlayPosition(at != playback::kUnset ? std::max<std::int32_t>(at, ctx.playRangeStart) : ctx.playRangeStart);
  m_midi->PlayFrom(false);
  // A paused score stays paused where it was.
  if (paused) m_midi->Play();
  StartFollowTimer();
}

void CScorePlayback::Stop() {
  if (m_midi->IsPlayingOrRecording()) m_midi->Stop();
  if (m_stale) BringUpToDate();
  m_followTick = -1;
  m_followed = false;
  for (CView* view : m_doc.Views()) view->Invalidate();
}

bool CScorePlayback::IsPlaying() const { return m_midi->IsPlayingOrRecording(); }

bool CScorePlayback::IsPaused() const { return m_midi->Player().IsRunning() && m_midi->Player().IsPaused(); }

void CScorePlayback::PlayPause() {
  if (m_midi->Player().IsRunning()) {
    // Pauses, or goes on where it paused.
    m_midi->MakeCurrent();
    m_midi->Play();
    if (!IsPaused()) StartFollowTimer();
    for (CView* view : m_doc.Views()) view->Invalidate(FALSE);
    return;
  }
  Play();
}

void CScorePlayback::ShowMidiDevices() {
  if (CanShowMidiDevices()) m_midi->ShowMidiDevicesDialog();
}

bool CScorePlayback::CanShowMidiDevices() const { return !m_midi->IsRunningUnpaused(); }

void CScorePlayback::StopRecording() { m_midi->StopRecording(false); }

void CScorePlayback::Rewind() {
  const ScorePlayRange range = m_range;
  m_range = {};
  Start(true);
  m_range = range;
  // Nothing sounds while it waits: no note stays marked as sounding.
  ClearPlayedNotes();
  // The score shows the first page of its section again.
  for (CView* view : m_doc.Views())
    if (auto* score = dynamic_cast<CScoreView*>(view); score && !score->IsImagePane())
      score->ShowPage({score->CurrentPage().section, 0});
}

void CScorePlayback::ToggleConsole() {
  m_midi->showConsole = !m_midi->showConsole;
  if (!AfxGetMainWnd()) return;
  // Shown at once, with the voices of the score as it is now.
  if (m_midi->showConsole) EnsureCurrent();
  m_midi->MakeCurrent();
  mididoc::MidShowConsole(m_midi->showConsole);
}

void CScorePlayback::RefreshPerformance() {
  if (!IsPlaying()) m_midi->RefreshMidiFromScore(true, true);
  else m_midi->ReloadViews();
}

bool CScorePlayback::ConsoleShown() const { return m_midi->showConsole; }

std::int64_t CScorePlayback::Position() const {
  // Follow messages name the note that sounds; until the first comes the
  // player's clock places the mark.
  if (m_followed) return m_followTick;
  if (m_midi->IsPlayingOrRecording()) {
    const std::int32_t at = m_midi->PlayPosition();
    if (at != playback::kUnset) return at;
  }
  return m_followTick;
}

void CScorePlayback::StartFollowTimer() {
  if (!m_timer) {
    m_timer = std::make_unique<FollowTimer>();
    QObject::connect(&m_timer->timer, &QTimer::timeout, [this] {
      // The last repaint after the music stopped takes the mark away.
      if (!IsPlaying()) {
        m_timer->timer.stop();
        m_followTick = -1;
        m_followed = false;
        ClearPlayedNotes();
        if (m_stale) Rebuild();
        if (m_imagePaneRemoved) {
          m_imagePaneRemoved = false;
          for (CScoreFrame* frame : ScoreFrames(m_doc)) frame->RestoreImagePane();
        }
      }
      for (CView* view : m_doc.Views()) {
        if (auto* score = dynamic_cast<CScoreView*>(view); score && IsPlaying()) KeepScoreFollowMarkInView(*score);
        view->Invalidate(FALSE);
      }
    });
  }
  m_timer->timer.start(kFollowIntervalMs);
}

void InstallScoreEditsLink() { ScoreEditsLink::Instance().Install(); }

int CScorePlayback::PlayedChannel(int section, int position) const {
  for (const playback::PerformancePart& p : m_performance.parts)
    if (p.section == section && p.position == position) return p.channel;
  return -1;
}

void HandStaffChannelToMidi(CScoreDocument& doc, int cursor) {
  if (!doc.HasScore()) return;
  // A score not played yet gets its performance document now, so that step
  // entry has somewhere to record.
  CScorePlayback* playback = &doc.Playback();
  ScoreStore* store = doc.Store();
  const int position = std::max(StoStaffPartIndex(store, cursor), 0);
  constexpr int kUnsetCell = 255;
  int port = kUnsetCell, channel = kUnsetCell;
  if (!StoGetVoiceCell(store, cursor, position, 0, port, channel) || port == kUnsetCell || channel == kUnsetCell) {
    port = 0;
    channel = std::max(playback->PlayedChannel(StoGetSectionIndex(store, cursor), position), 0);
  }
  playback->Midi().SetCurrentPortChannel(port, channel);
}

CScorePlayback& CScoreDocument::Playback() {
  if (!m_playback) m_playback = std::make_unique<CScorePlayback>(*this);
  return *m_playback;
}

bool CScorePlayback::Loop() const { return m_midi->IsLoopOn(); }
void CScorePlayback::SetLoop(bool on) {
  if (m_midi->IsLoopOn() != on) m_midi->ToggleLoop();
}

void AskPlayRange(CScoreDocument& doc) {
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  const int highest = std::max(playback.Performance().pageMeasures, 1);
  const ScorePlayRange& range = playback.Range();
  // The whole score opens on Play All.
  const bool whole = range.first <= 1 && range.last == 0;
  int first = whole ? 0 : range.first, last = range.last ? range.last : highest;
  // Selected measures open as the range to play.
  if (const std::uint32_t selected = doc.Editor()->GetSelectedMeasureRange(0); selected != 0) {
    first = static_cast<int>(selected & 0xFFFF);
    last = std::min(static_cast<int>(selected >> 16), highest);
  }
  // The dialog speaks the measure numbers the page shows (Starting Measure).
  const int shift = doc.Store()->measureNumberOffset;
  midviews::CPlayRangeDlg dlg(1 + shift, highest + shift, first > 0 ? first + shift : shift, last + shift);
  dlg.m_loop = playback.Loop() ? 1 : 0;
  if (dlg.DoModal() != IDOK) return;
  playback.SetRange(dlg.m_playAll ? ScorePlayRange{} : ScorePlayRange{dlg.m_from - shift, dlg.m_to - shift});
  playback.SetLoop(dlg.m_loop != 0);
}

playback::PerformanceOptions ScorePlaybackOptions(std::span<const std::uint8_t> documentOptions) {
  playback::PerformanceOptions o;
  o.percussion = DrumSetKeys();
  if (documentOptions.size() < kOptPlayWord + 2) return o;
  const std::uint16_t play = GetU16LE(documentOptions.data() + kOptPlayWord);
  o.trillsUp = (play & kPlayTrillsUp) != 0;
  o.lockToTimeSignature = (play & kPlayLockToTime) != 0;
  o.graceOnBeat = (play & kPlayGraceBeforeBeat) == 0;
  o.swing = (play & kPlaySwing) != 0;
  return o;
}

std::string FailedMeasuresText(const playback::ScorePerformance& performance) {
  if (performance.failedWritten.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < performance.failedWritten.size(); ++i) {
    if (i == kMaxNamedMeasures) {
      list += ", ...";
      break;
    }
    if (i) list += ", ";
    list += std::to_string(performance.failedWritten[i] + 1);
  }
  return FormatResString(kMsgMeasuresNotPlayed, {list});
}

bool AskMidiWithoutArticulations() {
  IObjectServices* services = ObjServices();
  if (!services) return false;
  std::uint32_t flags = services->ApplicationSettingsWord();
  if (flags & kAppFlagAskMidiArticulations) {
    int checked = 0;
    const int answer =
        services->CheckMessageBoxChoice(kMsgProgramTitle, kMsgMidiArticulations, kMsgDoNotDisplayAgain,
                                        kMsgRemoveArticulations, kMsgLeaveArticulations, MB_ICONQUESTION, 2, checked);
    if (answer == 1) flags &= ~kAppFlagKeepMidiArticulations;
    else if (answer == 2) flags |= kAppFlagKeepMidiArticulations;
    if (checked) flags &= ~kAppFlagAskMidiArticulations;
    services->SetApplicationSettingsWord(flags);
  }
  return (flags & kAppFlagKeepMidiArticulations) == 0;
}

bool WriteScoreMidi(CScoreDocument& doc, const std::filesystem::path& path, bool format0, std::string* error,
                    bool withoutArticulations) {
  if (!doc.HasScore()) return false;
  try {
    playback::PerformanceOptions options = ScorePlaybackOptions(DocumentOptions());
    options.plain = withoutArticulations;
    playback::ScorePerformance performance = playback::PlayConvertScore(doc.Store(), options);
    performance.drums = doc.File().DrumTrack();
    playback::PlayWritePerformanceMidi(performance, path, format0);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

}  // namespace qv::scoredoc
