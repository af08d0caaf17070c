#include "scoredoc/score_play.h"

#include <QTimer>
#include <algorithm>
#include <exception>
#include <set>

#include "midi/doc/mid_doc.h"
#include "midi/model/mid_doc_context.h"
#include "midi/playback/play_timer.h"
#include "midi/playback/score/performance_links.h"
#include "midi/playback/score/performance_song.h"
#include "notation/note_playback.h"
#include "platform/core/resources.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "scoredoc/play_range_dialog.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {

constexpr int kFollowCursor = 3;
constexpr int kFollowIntervalMs = 40;
constexpr gdi::ColorRef kFollowFrame = 0xDC6E28;  // blue
constexpr gdi::ColorRef kFollowLine = 0x2828DC;   // red
constexpr int kFrameWidth = 3;
constexpr std::uint32_t kMsgMeasuresNotPlayed = 12606;
// Measure numbers named in the status bar before the list is cut short.
constexpr std::size_t kMaxNamedMeasures = 8;

// The x of a measure-edge record in the staff (staff units).
int EdgeX(const std::uint8_t* r) { return GetS16(r, record_field::kXOffset) + GetS16(r, record_field::kBox); }

// What edits of notes ask of the performance: the playbacks of the edited
// score convert it again, or after the music stops when it is playing.
class ScoreNotePlayback : public notation::NotePlayback {
 public:
  static ScoreNotePlayback& Instance() {
    static ScoreNotePlayback instance;
    return instance;
  }
  void Add(CScorePlayback* p) {
    m_live.insert(p);
    if (notation::NotaNotePlayback() == nullptr) notation::NotaSetNotePlayback(this);
  }
  void Remove(CScorePlayback* p) { m_live.erase(p); }
  bool Enabled() const { return m_enabled; }

  void SetMidiUpdateEnabled(bool on) override { m_enabled = on; }
  void SplitBeamsAtBarlines(ScoreStore*, int) override {}
  void UpdateMidiForNote(ScoreStore* store, int) override {
    if (!m_enabled) return;
    for (CScorePlayback* p : m_live) p->ScoreChanged(StoResolveStore(store));
  }
  bool JoinBeamsAcrossBarlines(ScoreStore*, int) override { return false; }
  void RelayoutStaffChords(ScoreStore*, int) override {}

 private:
  std::set<CScorePlayback*> m_live;
  bool m_enabled = true;
};

}  // namespace

struct CScorePlayback::FollowTimer {
  QTimer timer;
};

CScorePlayback::CScorePlayback(CScoreDocument& doc) : m_doc(doc), m_midi(std::make_unique<mididoc::CMidDoc>()) {
  ScoreNotePlayback::Instance().Add(this);
}

CScorePlayback::~CScorePlayback() {
  ScoreNotePlayback::Instance().Remove(this);
  playback::PlayUnlinkMidiDoc(&m_doc);
  m_timer.reset();
  if (m_midi && m_midi->IsPlayingOrRecording()) m_midi->Stop();
}

void CScorePlayback::Rebuild() {
  // The player walks the song it was given: a playing score is converted
  // again when the music stops.
  if (IsPlaying()) {
    m_stale = true;
    return;
  }
  if (!m_doc.HasScore()) {
    m_performance = {};
    return;
  }
  m_stale = false;
  m_performance = playback::PlayConvertScore(m_doc.Store(), PerformanceOptionsFrom(DocumentOptions()));
  playback::PlayFillSong(m_performance, m_midi->Context());
  // The score's link to its performance follows the store version in use;
  // a score beyond the table's places still plays, unlinked.
  if (!playback::PlayFindMidiDoc(&m_doc, m_doc.Store()))
    playback::PlayLinkMidiDoc(&m_doc, m_doc.Store(), m_midi->Context());
}

void CScorePlayback::ReportFailedMeasures() const {
  const std::string text = FailedMeasuresText(m_performance);
  if (text.empty()) return;
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) frame->SetMessageText(text);
}

std::pair<std::int64_t, std::int64_t> CScorePlayback::RangeTicks() const {
  std::int64_t from = -1, to = -1;
  for (const playback::PerformedMeasure& m : m_performance.measures) {
    const int number = m.written + 1;
    if (from < 0 && number >= m_range.first) from = m.start;
    if (number >= m_range.first && (m_range.last <= 0 || number <= m_range.last)) to = m.start + m.length;
  }
  return {std::max<std::int64_t>(from, 0), to < 0 ? m_performance.end : to};
}

void CScorePlayback::SetRange(const ScorePlayRange& range) {
  m_range.first = std::max(range.first, 1);
  m_range.last = range.last > 0 ? std::max(range.last, m_range.first) : 0;
}

bool CScorePlayback::Play() {
  // The player never walks a song while it is refilled.
  if (m_midi->IsPlayingOrRecording()) m_midi->Stop();
  Rebuild();
  ReportFailedMeasures();
  if (m_performance.notes.empty()) return false;
  midi::CMidDocContext& ctx = m_midi->Context();
  const auto [from, to] = RangeTicks();
  ctx.playRangeStart = static_cast<std::int32_t>(from);
  ctx.playRangeEnd = to < m_performance.end ? static_cast<std::int32_t>(to) : playback::kUnset;
  m_midi->MakeCurrent();
  m_midi->PlayFrom(false);
  m_followTick = from;
  StartFollowTimer();
  return true;
}

void CScorePlayback::ScoreChanged(ScoreStore* store) {
  if (m_doc.HasScore() && m_doc.Store() == store) Rebuild();
}

void CScorePlayback::Stop() {
  if (m_midi->IsPlayingOrRecording()) m_midi->Stop();
  if (m_stale) Rebuild();
  m_followTick = -1;
  for (CView* view : m_doc.Views()) view->Invalidate();
}

bool CScorePlayback::IsPlaying() const { return m_midi->IsPlayingOrRecording(); }

std::int64_t CScorePlayback::Position() const {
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
        if (m_stale) Rebuild();
      }
      for (CView* view : m_doc.Views()) view->Invalidate(FALSE);
    });
  }
  m_timer->timer.start(kFollowIntervalMs);
}

std::optional<FollowMark> CScorePlayback::MarkAt(std::int64_t tick) {
  const int index = tick < 0 ? -1 : m_performance.MeasureAt(tick);
  if (index < 0 || !m_doc.HasScore()) return std::nullopt;
  const playback::PerformedMeasure& m = m_performance.measures[static_cast<std::size_t>(index)];
  ScoreStore* store = m_doc.Store();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kFollowCursor, saved) != 0;
  std::optional<FollowMark> mark;
  StoResetCursor(store, kFollowCursor);
  if (StoSeekSection(store, kFollowCursor, m.place.section) && StoSeekPage(store, kFollowCursor, m.place.page) &&
      StoSeekSystem(store, kFollowCursor, m.place.system)) {
    const int staves = StoGetStaffCount(store, kFollowCursor);
    Rect16 bottom{};
    if (staves > 0 && StoSeekStaff(store, kFollowCursor, staves - 1))
      bottom = GetRect(store->cursors[kFollowCursor].pStaff, layout::kStaffRect);
    if (StoSeekStaff(store, kFollowCursor, 0)) {
      const std::uint8_t* block = store->cursors[kFollowCursor].pStaff;
      const Rect16 staff = GetRect(block, layout::kStaffRect);
      const std::uint8_t* records = StoGetStaffRecords(store, kFollowCursor);
      const int bytes = Get16(block, layout::kStaffRecordBytes);
      int left = staff.left, right = staff.right;
      bool found = false;
      for (int off = 0; records && off + 8 <= bytes;) {
        const std::uint8_t* r = records + off;
        const int length = r[record_field::kLength];
        if (length < 8 || off + length > bytes) break;
        if (playback::PlayIsMeasureEdge(r) && off == m.place.offset) {
          found = true;
          if (StoTagIs(r, kTagBarl)) left = staff.left + EdgeX(r);
        } else if (found && playback::PlayIsMeasureEdge(r)) {
          right = staff.left + EdgeX(r);
          break;
        }
        off += length;
      }
      if (right <= left) right = staff.right;
      FollowMark f;
      f.section = m.place.section;
      f.page = m.place.page;
      f.measure = {left, staff.top, right, std::max(staff.bottom, bottom.bottom)};
      const std::int64_t into = std::clamp<std::int64_t>(tick - m.start, 0, std::max<std::int64_t>(m.length, 1));
      f.x = left + static_cast<int>((right - left) * into / std::max<std::int64_t>(m.length, 1));
      mark = f;
    }
  }
  if (restore) StoRestoreCursorPosition(store, kFollowCursor, saved);
  else StoResetCursor(store, kFollowCursor);
  return mark;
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
  const int highest = std::max(playback.Performance().writtenMeasures, 1);
  const ScorePlayRange& range = playback.Range();
  // The whole score opens on Play All.
  const bool whole = range.first <= 1 && range.last == 0;
  CPlayRangeDlg dlg(1, highest, whole ? 0 : range.first, range.last ? range.last : highest);
  dlg.m_loop = playback.Loop() ? 1 : 0;
  if (dlg.DoModal() != IDOK) return;
  playback.SetRange(dlg.m_playAll ? ScorePlayRange{} : ScorePlayRange{dlg.m_from, dlg.m_to});
  playback.SetLoop(dlg.m_loop != 0);
}

void DrawScoreFollowMark(CScoreView& view, CDC& dc) {
  CScoreDocument* doc = view.GetScoreDocument();
  CScorePlayback* playback = doc ? doc->PlaybackIfAny() : nullptr;
  if (!playback || view.IsImagePane()) return;
  const std::optional<FollowMark> mark = playback->MarkAt(playback->Position());
  if (!mark) return;
  const PageKey key{mark->section, mark->page};
  const gdi::Rect r = view.HintRect(key, mark->measure);
  if (r.IsEmpty()) return;
  const int w = kFrameWidth;
  dc.FillSolidRect({r.left, r.top - w, r.right, r.top}, kFollowFrame);
  dc.FillSolidRect({r.left, r.bottom, r.right, r.bottom + w}, kFollowFrame);
  dc.FillSolidRect({r.left - w, r.top - w, r.left, r.bottom + w}, kFollowFrame);
  dc.FillSolidRect({r.right, r.top - w, r.right + w, r.bottom + w}, kFollowFrame);
  const gdi::Rect line = view.HintRect(key, {mark->x, mark->measure.top, mark->x + 1, mark->measure.bottom});
  dc.FillSolidRect({line.left, r.top, line.left + 2, r.bottom}, kFollowLine);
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

bool WriteScoreMidi(CScoreDocument& doc, const std::filesystem::path& path, bool format0, std::string* error) {
  if (!doc.HasScore()) return false;
  try {
    playback::PlayWritePerformanceMidi(
        playback::PlayConvertScore(doc.Store(), PerformanceOptionsFrom(DocumentOptions())), path, format0);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

}  // namespace qv::scoredoc
