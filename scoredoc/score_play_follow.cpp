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

// Following the music in the score: the follow messages, the mark on the
// measure and the rings on the sounding heads, the view kept on them.

namespace qv::scoredoc {

namespace {

// A lyric's follow word: its pass above the packed staff position.
constexpr int kLyricPassShift = 29;
constexpr std::uint32_t kPositionBits = (1u << kLyricPassShift) - 1;

constexpr int kFollowCursor = 3;
constexpr gdi::ColorRef kFollowFrame = 0xDC6E28;  // blue
constexpr gdi::ColorRef kFollowLine = 0x2828DC;   // red
constexpr int kFrameWidth = 3;
// The ring drawn around each sounding head, and its gap to the head.
constexpr gdi::ColorRef kSoundingRing = 0x00A5FF;  // orange
constexpr int kRingWidth = 2, kRingGap = 3;
// The room kept around the followed measure when the view scrolls to it.
constexpr int kFollowMargin = 24;

// The x of a measure-edge record in the staff (staff units).
int EdgeX(const std::uint8_t* r) { return GetS16(r, record_field::kXOffset) + GetS16(r, record_field::kBox); }

// The follow mark of a score pane's document where the music is, with the
// document's playback; none for an image pane or a score never played.
std::optional<FollowMark> ViewFollowMark(CScoreView& view, CScorePlayback*& playback) {
  CScoreDocument* doc = view.GetScoreDocument();
  playback = doc ? doc->PlaybackIfAny() : nullptr;
  if (!playback || view.IsImagePane()) return std::nullopt;
  return playback->MarkAt(playback->Position());
}

}  // namespace

// The views draw pages from bitmaps: the page of the sung syllable is drawn
// afresh, so that the mark shows and leaves with the syllable.
void CScorePlayback::ForgetSungPage() {
  if (!m_sungPage) return;
  for (CView* view : m_doc.Views())
    if (auto* score = dynamic_cast<CScoreView*>(view)) score->ForgetPageImage(*m_sungPage);
}

namespace {

// The played-note entry of the note at the place: its voice record, stem
// and the staff's part; none when the offset starts no note of the staff.
std::optional<PlayedNote> PlayedNoteAt(notation::CScoreEditor& editor, const playback::ScorePlace& place,
                                       std::uint32_t word) {
  ScoreStore* store = editor.GetStore();
  if (!store || place.offset <= 0) return std::nullopt;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kFollowCursor, saved) != 0;
  std::optional<PlayedNote> entry;
  StoResetCursor(store, kFollowCursor);
  if (StoSeekSection(store, kFollowCursor, place.section) && StoSeekPage(store, kFollowCursor, place.page) &&
      StoSeekSystem(store, kFollowCursor, place.system) && StoSeekStaff(store, kFollowCursor, place.staff)) {
    CObjectFinder finder(&editor, kFollowCursor);
    int at = finder.FindNext(0, kTagNote);
    while (at >= 0 && at < place.offset) at = finder.FindNext(at, kTagNote);
    const int part = editor.GetStaffPart(kFollowCursor, place.staff);
    if (at == place.offset && finder.VoiceOffset() >= 0 && finder.StemOffset() > 0)
      entry =
          PlayedNote{static_cast<std::uint16_t>(finder.VoiceOffset()), static_cast<std::uint16_t>(finder.StemOffset()),
                     word, static_cast<std::uint16_t>(std::max(part, 0))};
  }
  if (restore) StoRestoreCursorPosition(store, kFollowCursor, saved);
  else StoResetCursor(store, kFollowCursor);
  return entry;
}

}  // namespace

void CScorePlayback::UpdatePlayedNotes(std::uint32_t offset, std::uint32_t word, bool on) {
  notation::CScoreDocEditor* editor = m_doc.Editor();
  if (!editor) return;
  const playback::ScorePlace place = playback::PlayPlaceOfPositionWord(word, offset);
  const PageKey page{place.section, place.page};
  // A note that ends on a page the music has left takes that page's other
  // entries with it: nobody sees them go one by one.
  if (!on && m_followPlace && (m_followPlace->section != place.section || m_followPlace->page != place.page)) {
    editor->m_followRing.RemovePage(place.page);
  } else {
    const std::optional<PlayedNote> entry = PlayedNoteAt(*editor, place, word & kPositionBits);
    if (!entry || !editor->m_followRing.Update(*entry, on)) return;
  }
  // The page is drawn afresh from the store, with the chord's new colour.
  for (CView* view : m_doc.Views())
    if (auto* score = dynamic_cast<CScoreView*>(view)) score->ForgetPageImage(page);
}

void CScorePlayback::ClearPlayedNotes() {
  notation::CScoreDocEditor* editor = m_doc.Editor();
  if (!editor) return;
  std::set<std::pair<int, int>> pages;
  CPlayedNoteTable& ring = editor->m_followRing;
  for (PlayedNote e; ring.Pop(e);) pages.insert({static_cast<int>(e.position >> 24), (e.position >> 16) & 0xFF});
  ring.Reset();
  for (const auto& [section, page] : pages)
    for (CView* view : m_doc.Views())
      if (auto* score = dynamic_cast<CScoreView*>(view)) score->ForgetPageImage(PageKey{section, page});
}

void CScorePlayback::OnFollowMessage(std::uint32_t message, std::uint32_t offset, std::uint32_t word) {
  if (message != midi::kFollowPause) m_midi->follow.Acknowledge();
  if (message == midi::kFollowPause) {
    // Halted: the mark goes once the music has stopped.
    if (!IsPlaying()) {
      m_followed = false;
      m_followTick = -1;
      if (auto* editor = m_doc.Editor()) editor->ClearPlayedSyllable();
      ForgetSungPage();
      ClearPlayedNotes();
    }
  } else if (message == midi::kFollowLyric) {
    // The syllable sung now: the column's text in the verse of this pass
    // (passes count from 1, verses from 0).
    const int pass = static_cast<int>(word >> kLyricPassShift);
    if (auto* editor = m_doc.Editor(); editor && pass > 0) {
      editor->SetPlayedSyllable(word & kPositionBits, static_cast<int>(offset & 0xFFFF), pass - 1);
      ForgetSungPage();
      const playback::ScorePlace place = playback::PlayPlaceOfPositionWord(word & kPositionBits, offset);
      m_sungPage = PageKey{place.section, place.page};
      ForgetSungPage();
    }
  } else if (message == midi::kFollowNoteOn || message == midi::kFollowKeylessNoteOn) {
    UpdatePlayedNotes(offset, word, true);
    // A note plays in each pass of a repeat: the pass nearest the clock.
    const playback::ScorePlace place = playback::PlayPlaceOfPositionWord(word, offset);
    const std::int64_t clock = m_midi->IsPlayingOrRecording() && m_midi->PlayPosition() != playback::kUnset
                                   ? m_midi->PlayPosition()
                                   : m_followTick;
    std::int64_t best = -1;
    for (const playback::PerformedNote& n : m_performance.notes)
      if (n.place == place && (best < 0 || std::llabs(n.start - clock) < std::llabs(best - clock))) best = n.start;
    if (best < 0) return;
    m_followTick = best;
    m_followPlace = place;
    m_followed = true;
  } else if (message == midi::kFollowNoteOff || message == midi::kFollowKeylessNoteOff) {
    UpdatePlayedNotes(offset, word, false);
  } else {
    return;
  }
  for (CView* view : m_doc.Views()) view->Invalidate(FALSE);
}

std::optional<FollowMark> CScorePlayback::MarkAt(std::int64_t tick) {
  EnsureCurrent();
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
  // Followed by messages, the line stands at the column of the sounding note.
  if (mark && m_followed && m_followPlace && tick == m_followTick) {
    const playback::ScorePlace& at = *m_followPlace;
    StoResetCursor(store, kFollowCursor);
    if (StoSeekSection(store, kFollowCursor, at.section) && StoSeekPage(store, kFollowCursor, at.page) &&
        StoSeekSystem(store, kFollowCursor, at.system) && StoSeekStaff(store, kFollowCursor, at.staff)) {
      const std::uint8_t* block = store->cursors[kFollowCursor].pStaff;
      const std::uint8_t* records = StoGetStaffRecords(store, kFollowCursor);
      const int bytes = Get16(block, layout::kStaffRecordBytes);
      int column = -1;
      for (int off = 0; records && off + 8 <= bytes && off <= at.offset;) {
        const std::uint8_t* r = records + off;
        const int length = r[record_field::kLength];
        if (length < 8 || off + length > bytes) break;
        if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) column = off;
        off += length;
      }
      if (column >= 0) {
        // The middle of the column's box: over the note heads.
        const std::uint8_t* c = records + column;
        const int x = GetRect(block, layout::kStaffRect).left + EdgeX(c) +
                      (GetS16(c, record_field::kBoxRight) - GetS16(c, record_field::kBox)) / 2;
        mark->x = std::clamp(x, mark->measure.left, mark->measure.right);
      }
    }
  }
  if (restore) StoRestoreCursorPosition(store, kFollowCursor, saved);
  else StoResetCursor(store, kFollowCursor);
  return mark;
}

std::vector<SoundingHead> CScorePlayback::SoundingHeadsAt(std::int64_t tick) {
  EnsureCurrent();
  std::vector<SoundingHead> heads;
  notation::CScoreDocEditor* editor = m_doc.Editor();
  if (tick < 0 || !editor) return heads;
  ScoreStore* store = m_doc.Store();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kFollowCursor, saved) != 0;
  for (const playback::PerformedNote* n : m_performance.NotesAt(tick)) {
    const playback::ScorePlace& at = n->place;
    StoResetCursor(store, kFollowCursor);
    if (at.offset < 0 || !StoSeekSection(store, kFollowCursor, at.section) ||
        !StoSeekPage(store, kFollowCursor, at.page) || !StoSeekSystem(store, kFollowCursor, at.system) ||
        !StoSeekStaff(store, kFollowCursor, at.staff))
      continue;
    const std::uint8_t* block = store->cursors[kFollowCursor].pStaff;
    const std::uint8_t* records = StoGetStaffRecords(store, kFollowCursor);
    const int bytes = Get16(block, layout::kStaffRecordBytes);
    // The note's column and stem are the last ones before it.
    int group = -1, stem = -1, off = 0;
    while (records && off + 8 <= bytes && off < at.offset) {
      const std::uint8_t* r = records + off;
      const int length = r[record_field::kLength];
      if (length < 8 || off + length > bytes) break;
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) group = off;
      else if (StoTagIs(r, kTagStem)) stem = off;
      off += length;
    }
    Rect head;
    if (off != at.offset || group < 0 || stem < group ||
        !editor->GetNoteHeadRect(kFollowCursor, group, stem, at.offset, head))
      continue;
    // The head's box is kept relative to its staff.
    const Rect16 staff = GetRect(block, layout::kStaffRect);
    heads.push_back({at.section,
                     at.page,
                     {staff.left + head.left, staff.top + head.top, staff.left + head.right, staff.top + head.bottom}});
  }
  if (restore) StoRestoreCursorPosition(store, kFollowCursor, saved);
  else StoResetCursor(store, kFollowCursor);
  return heads;
}

gdi::Point FollowScrollPosition(const gdi::Rect& target, gdi::Point scroll, gdi::Size client, int margin) {
  // Each axis moves only when the target leaves the client area; a target
  // wider than the area shows its start.
  const auto axis = [margin](int from, int to, int at, int extent) {
    if (from >= at && to <= at + extent) return at;
    return std::max(0, from - margin);
  };
  return {axis(target.left, target.right, scroll.x, client.cx), axis(target.top, target.bottom, scroll.y, client.cy)};
}

void KeepScoreFollowMarkInView(CScoreView& view) {
  CScorePlayback* playback = nullptr;
  const std::optional<FollowMark> mark = ViewFollowMark(view, playback);
  if (!mark) return;
  const PageKey key{mark->section, mark->page};
  gdi::Rect r = view.HintRect(key, mark->measure);
  // A page the view does not lay out now is shown first.
  if (r.IsEmpty() && view.ShowPage(key)) r = view.HintRect(key, mark->measure);
  if (r.IsEmpty()) return;
  CRect client;
  view.GetClientRect(&client);
  const CPoint scroll = view.GetScrollPosition();
  const gdi::Point to = FollowScrollPosition(r, {scroll.x, scroll.y}, {client.Width(), client.Height()}, kFollowMargin);
  if (to.x != scroll.x || to.y != scroll.y) {
    view.ScrollToPosition({to.x, to.y});
    view.Invalidate(FALSE);
  }
}

namespace {
// A ring around each head that sounds.
void DrawSoundingRings(CScoreView& view, CDC& dc, const std::vector<SoundingHead>& heads) {
  if (heads.empty()) return;
  const gdi::Pen pen = dc.SelectPen(gdi::Pen{gdi::PenStyle::Solid, kRingWidth, kSoundingRing});
  const gdi::Brush brush = dc.SelectBrush(gdi::Brush::Hollow());
  for (const SoundingHead& h : heads) {
    const gdi::Rect r = view.HintRect({h.section, h.page}, h.head);
    if (r.IsEmpty()) continue;
    dc.Ellipse({r.left - kRingGap, r.top - kRingGap, r.right + kRingGap, r.bottom + kRingGap});
  }
  dc.SelectBrush(brush);
  dc.SelectPen(pen);
}
}  // namespace

void DrawScoreFollowMark(CScoreView& view, CDC& dc) {
  CScorePlayback* playback = nullptr;
  const std::optional<FollowMark> mark = ViewFollowMark(view, playback);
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
  DrawSoundingRings(view, dc, playback->SoundingHeadsAt(playback->Position()));
}

void MapScoreFollowMessages(CScoreView& view) {
  for (std::uint32_t message : {midi::kFollowNoteOn, midi::kFollowNoteOff, midi::kFollowKeylessNoteOn,
                                midi::kFollowKeylessNoteOff, midi::kFollowPause, midi::kFollowLyric})
    view.MapMessage(message, [&view, message](WPARAM offset, LPARAM word) -> LRESULT {
      CScoreDocument* doc = view.GetScoreDocument();
      if (CScorePlayback* playback = doc ? doc->PlaybackIfAny() : nullptr)
        playback->OnFollowMessage(message, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(word));
      return 0;
    });
}

}  // namespace qv::scoredoc
