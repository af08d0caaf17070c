#include "midi/views/piano_roll_items.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "midi/model/mid_journal.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/mid_view.h"
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/view_rules.h"

namespace qv::midviews {

using qv::gdi::Rect;

namespace {

constexpr int kHintEventChanged = 19;
constexpr int kHintEventMoved = 20;
constexpr int kHintEventInserted = 23;
constexpr std::int32_t kMaxVelocity = 127;

// The hit area of an event of a track, found again by its id whenever it is
// used (the event may have gone since it was drawn); moved by snap steps.
class CMidEventItem : public CMidGraphicItem {
 public:
  CMidEventItem(CMidLayoutView& view, int track, midi::EventPos id) : m_view(view), m_track(track), m_id(id) {}

  midi::CMidEvent* Event() const {
    midi::CMidDocContext* ctx = m_view.Ctx();
    midi::CMidTrack* t = ctx ? ctx->song.GetTrack(m_track) : nullptr;
    return t ? t->GetEventById(m_id) : nullptr;
  }
  int GetMoveStepX() const override {
    const midi::CMidDocContext* ctx = m_view.Ctx();
    if (!ctx || !ctx->snapOn || ctx->snap == 0) return 1;
    return m_view.MidDC().SizeXToPixels(ctx->snap);
  }
  int GetSizeStepX() const override { return GetMoveStepX(); }

 protected:
  CMidLayoutView& m_view;
  int m_track;
  midi::EventPos m_id;
};

// A note: moved in whole snap steps and whole keys, its end dragged to
// change the length.
class CMidNoteItem : public CMidEventItem {
 public:
  using CMidEventItem::CMidEventItem;

  midi::CMidNoteEvent* Note() const { return midi::MidCastToNoteEvent(Event()); }
  // The note-on of the item's note: it holds the length and the velocity.
  midi::CMidEvent* NoteOn() const {
    midi::CMidNoteEvent* note = Note();
    return !note || note->IsNoteOn() || !note->GetPartner() ? note : note->GetPartner();
  }
  int GetMoveStepY() const override { return std::abs(m_view.MidDC().SizeYToPixels(kKeyHeight)); }
  // The bar's height is the velocity in key units: no taller than the loudest.
  int GetMaxHeight() const override { return std::max(std::abs(m_view.MidDC().SizeYToPixels(kMaxVelocity)), 2); }

  int OnLButtonDown(ItemCanvas& c, unsigned keys, int x, int y, int zone) override {
    midi::CMidNoteEvent* note = Note();
    if (!note || !HitZoneAt(x, y)) return kNotTaken;
    // The pressed note sounds until the button comes up.
    if (auto* roll = dynamic_cast<CMidView*>(&m_view))
      roll->SoundNote(m_track, note->GetChannel(), note->GetKey(), NoteOn()->GetVelocity());
    m_wasSelected = note->IsSelected();
    if (!m_wasSelected) {
      // A press on a note makes it the selection (Ctrl adds it).
      if (!(keys & MK_CONTROL)) m_view.Ctx()->song.ClearSelection(nullptr);
      note->SetSelected(true, true, nullptr);
      list->ForEach([](CMidGraphicItem& i) {
        if (auto* n = dynamic_cast<CMidNoteItem*>(&i)) {
          const midi::CMidNoteEvent* e = n->Note();
          n->SetGroup(e && e->IsSelected());
        }
      });
    }
    return BeginDrag(c, keys, x, y, zone);
  }

  // With Ctrl a dragged selection is copied: the sources stay where they
  // were and the copies, moved by the drag, become the selection.
  void CopySelectedNotes(midi::CMidDocContext& ctx, std::int64_t dt, int dk) {
    std::vector<std::pair<int, midi::CMidEvent*>> sources;
    for (int t = 0; t < ctx.song.CountTracks(); ++t) {
      midi::CMidTrack* track = ctx.song.GetTrack(t);
      if (!track) continue;
      const auto& chain = track->Events();
      for (midi::EventPos p = chain.Head(); p; p = chain.NextOf(p))
        if (midi::CMidEvent* e = chain.At(p); e->IsNoteOn() && e->IsSelected() && e->GetPartner())
          sources.emplace_back(t, e);
    }
    std::vector<const midi::CMidEvent*> copies;
    std::vector<std::pair<int, midi::EventPos>> ids;
    {
      midi::MidJournalGroup group;
      ctx.song.ClearSelection(nullptr);
      for (const auto& [t, on] : sources) {
        const std::uint32_t length = on->GetDuration();
        std::int64_t start = std::max<std::int64_t>(on->GetAbsoluteTime() + dt, 0);
        if (ctx.snapOn && ctx.snap) start = std::max<std::int64_t>(SnapTimeNearest(ctx, start), 0);
        std::unique_ptr<midi::CMidEvent> copy(on->Clone());
        copy->ResetLinks();
        copy->SetSelected(false, false, nullptr);
        copy->SetKey(std::clamp(on->GetKey() + dk, 0, 127));
        copy->SetTime(static_cast<std::uint32_t>(start));
        if (const midi::EventPos id = copy->InsertIntoTrack(*ctx.song.GetTrack(t), true, false, 0, true, true, false,
                                                            std::max<std::uint32_t>(length, 1)))
          ids.emplace_back(t, id);
      }
      for (const auto& [t, id] : ids) ResolveEditedNote(ctx.song.GetTrack(t)->GetEventById(id), &m_view);
    }
    for (const auto& [t, id] : ids)
      if (midi::CMidEvent* e = ctx.song.GetTrack(t)->GetEventById(id); e && e->IsNoteOn() && e->GetPartner()) {
        copies.push_back(e);
        copies.push_back(e->GetPartner());
      }
    if (copies.empty()) return;
    ctx.SetModifiedFlag();
    midi::MidNotify(&m_view, kHintEventInserted, midi::kNoTrack, std::move(copies));
  }

  // A note moved to another key row sounds its new key. Taken to another
  // row it keeps its time unless Shift is held, so a change of pitch does not
  // shift it in time by accident.
  int OnMouseMove(ItemCanvas& c, unsigned keys, int x, int y) override {
    const int answer = TrackDrag(c, keys, x, y);
    if (list && list->buttonDown && dragZone == kZoneInside && (flags & kItemFrameDrawn) && !(keys & MK_SHIFT) &&
        dragRect.top != rect.top && dragRect.left != rect.left) {
      c.DrawFrame(dragRect);  // erase
      dragRect.Offset(rect.left - dragRect.left, 0);
      c.DrawFrame(dragRect);
    }
    auto* roll = dynamic_cast<CMidView*>(&m_view);
    const midi::CMidEvent* on = NoteOn();
    if (!roll || !on || !list || !list->buttonDown || dragZone != kZoneInside || roll->SoundingKey() < 0) return answer;
    const int key =
        std::clamp(MviewKeyFromY(m_view.MidDC().PixelToY((dragRect.top + dragRect.bottom) / 2)) + kLowestNote, 0, 127);
    if (key != roll->SoundingKey()) roll->SoundNote(m_track, on->GetChannel(), key, on->GetVelocity());
    return answer;
  }

  int OnLButtonUp(ItemCanvas& c, unsigned keys, int x, int y) override {
    if (auto* roll = dynamic_cast<CMidView*>(&m_view)) roll->SoundKey(-1);
    const int zone = dragZone;
    const Rect before = rect;
    const int answer = EndDrag(c, keys, x, y);
    if (answer == kNotTaken || list->applied) return answer;
    midi::CMidDocContext* ctx = m_view.Ctx();
    midi::CMidNoteEvent* note = Note();
    if (!ctx || !note) return answer;
    if (dragRect == before) {
      // A click that moved nothing: Ctrl takes a note that was selected out
      // of the selection; a plain click makes the note the whole selection.
      if (keys & MK_CONTROL) {
        if (m_wasSelected) note->SetSelected(false, true, nullptr);
      } else {
        ctx->song.ClearSelection(nullptr);
        note->SetSelected(true, true, nullptr);
      }
      return answer;
    }
    list->applied = true;
    const CMidDC& dc = m_view.MidDC();
    if (zone == kZoneInside) {
      const std::int64_t dt = dc.PixelsToSizeX(dragRect.left - before.left);
      const int keyPixels = std::max(GetMoveStepY(), 1);
      const int dy = dragRect.top - before.top;
      const int dk = -(dy >= 0 ? (dy + keyPixels / 2) / keyPixels : (dy - keyPixels / 2) / keyPixels);
      if (keys & MK_CONTROL) CopySelectedNotes(*ctx, dt, dk);
      else ctx->song.MoveSelectedNotes(true, &m_view, dt, dk, true);
      // The selection may span tracks.
      WriteBackToScore(IMidViewDocument::kAllViewTracks);
    } else if (zone == kZoneRight) {
      std::int64_t end = note->GetAbsoluteTime() + std::int64_t{dc.PixelsToSizeX(dragRect.Width())};
      if (ctx->snapOn && ctx->snap) end = SnapTimeNearest(*ctx, end);
      const std::int64_t length = std::max<std::int64_t>(end - note->GetAbsoluteTime(), 1);
      // An end that lands where it was changes nothing; a tied chain still joins.
      const auto* on = midi::MidCastToNoteEvent(NoteOn());
      const bool tied = on && on->GetPartner() && on->GetPartner()->IsTied();
      if (!tied && on && length == on->GetDuration()) return answer;
      {
        midi::MidJournalGroup group;
        // A tied chain becomes one note first.
        if (auto* first = midi::MidCastToNoteEvent(NoteOn())) first->Untie();
        note->SetDuration(static_cast<std::uint32_t>(length));
        ResolveEditedNote(note, &m_view);
      }
      ctx->SetModifiedFlag();
      midi::MidNotify(&m_view, kHintEventMoved, m_track, {note});
      WriteBackToScore(m_track);
    } else if (zone == kZoneLeft) {
      // The start moves on the grid; the end stays where it was.
      auto* on = midi::MidCastToNoteEvent(NoteOn());
      midi::CMidEvent* off = on ? on->GetPartner() : nullptr;
      midi::CMidTrack* track = ctx->song.GetTrack(m_track);
      if (!off || !track) return answer;
      std::int64_t start = on->GetAbsoluteTime() + std::int64_t{dc.PixelsToSizeX(dragRect.left - before.left)};
      if (ctx->snapOn && ctx->snap) start = SnapTimeNearest(*ctx, start);
      start = std::clamp<std::int64_t>(start, 0, std::int64_t{off->GetAbsoluteTime()} - 1);
      if (start == on->GetAbsoluteTime()) return answer;
      {
        midi::MidJournalGroup group;
        // A tied chain becomes one note first.
        if (midi::CMidEvent* end = on->Untie()) off = end;
        on->JournalChange(nullptr);
        on->SetAbsoluteTime(start);
        track->RepositionEvent(on->GetEventId());
        track->ResolveNoteOverlaps(on->GetEventId(), &m_view);
      }
      ctx->SetModifiedFlag();
      midi::MidNotify(&m_view, kHintEventMoved, m_track, {on, off});
      WriteBackToScore(m_track);
    } else if ((zone == kZoneTop || zone == kZoneBottom) && dragRect.Height() != before.Height()) {
      // A taller or lower bar is a louder or softer note.
      midi::CMidEvent* on = NoteOn();
      const int velocity = std::clamp(std::abs(dc.PixelsToSizeY(dragRect.Height())), 1, static_cast<int>(kMaxVelocity));
      int hint = 0;
      if (on) {
        midi::MidJournalGroup group;
        hint = on->SetFieldValue(midi::kFieldP2, velocity);
      }
      if (hint) {
        ctx->SetModifiedFlag();
        midi::MidNotify(&m_view, hint, m_track, {on});
        WriteBackToScore(m_track);
      }
    }
    return answer;
  }
  // A double click edits the note in the Note Event dialog.
  int OnLButtonDblClk(ItemCanvas&, unsigned, int x, int y) override {
    midi::CMidEvent* on = NoteOn();
    if (!on || !HitZoneAt(x, y)) return kNotTaken;
    CNoteEventDlg dlg(*on, &m_view);
    if (dlg.DoModal() != IDOK) return kTaken;
    // The note may have gone while the dialog was open.
    on = NoteOn();
    if (on && ApplyNoteValues(*on, dlg, &m_view) && m_view.Ctx()) {
      m_view.Ctx()->SetModifiedFlag();
      WriteBackToScore(IMidViewDocument::kAllViewTracks);
    }
    return kTaken;
  }

 private:
  // A performance's notes go back into its score after an edit.
  void WriteBackToScore(int track) {
    if (IMidViewDocument* doc = m_view.ViewDocument()) doc->ViewWriteTracksToScore(track);
  }
  bool m_wasSelected = false;  // the note's state when the button went down
};

// The marker of a program change, in the strip along the bottom of the note
// area: dragged sideways it moves the change in time, by snap steps.
class CMidProgramItem : public CMidEventItem {
 public:
  using CMidEventItem::CMidEventItem;

  midi::CMidEvent* Program() const { return midi::MidCastToProgramEvent(Event()); }
  // Only sideways: the strip has no other meaning.
  int OnMouseMove(ItemCanvas& c, unsigned keys, int x, int y) override {
    return TrackDrag(c, keys, x, list && list->buttonDown ? list->startY : y);
  }
  int OnLButtonDown(ItemCanvas& c, unsigned keys, int x, int y, int zone) override {
    midi::CMidEvent* e = Program();
    if (!e || !HitZoneAt(x, y)) return kNotTaken;
    if (keys & MK_CONTROL && e->IsSelected()) {
      // Ctrl on a selected marker takes it out of the selection; dragged on,
      // it still copies.
      e->SetSelected(false, true, nullptr);
    } else if (!e->IsSelected()) {
      if (!(keys & MK_CONTROL)) m_view.Ctx()->song.SelectAtCursor(nullptr);
      e->SetSelected(true, false, nullptr);
    }
    return BeginDrag(c, keys, x, y, zone);
  }
  int OnLButtonUp(ItemCanvas& c, unsigned keys, int x, int y) override {
    const Rect before = rect;
    const int answer = EndDrag(c, keys, x, y);
    if (answer == kNotTaken || list->applied) return answer;
    midi::CMidDocContext* ctx = m_view.Ctx();
    midi::CMidEvent* e = Program();
    if (dragRect == before) {
      // A plain click makes the marker the whole selection.
      if (!(keys & MK_CONTROL) && e && ctx) {
        ctx->song.SelectAtCursor(nullptr);
        e->SetSelected(true, true, nullptr);
      }
      return answer;
    }
    midi::CMidTrack* track = ctx ? ctx->song.GetTrack(m_track) : nullptr;
    if (!e || !track) return answer;
    list->applied = true;
    const std::int64_t t = m_view.MidDC().PixelToX((dragRect.left + dragRect.right) / 2);
    const std::int64_t time = std::max<std::int64_t>(SnapTimeNearest(*ctx, std::max<std::int64_t>(t, 0)), 0);
    // With Ctrl the change is copied to the new time and the source stays.
    if (keys & MK_CONTROL) {
      std::unique_ptr<midi::CMidEvent> copy(e->Clone());
      copy->SetSelected(false, false, nullptr);
      copy->SetTime(static_cast<std::uint32_t>(time));
      midi::EventPos id = 0;
      {
        midi::MidJournalGroup group;
        id = copy->InsertIntoTrack(*track, true, false, 0, true, false, false);
      }
      if (!id) return answer;
      ctx->SetModifiedFlag();
      midi::MidNotify(&m_view, kHintEventInserted, m_track, {e, track->GetEventById(id)});
      return answer;
    }
    if (time == e->GetAbsoluteTime()) return answer;
    {
      midi::MidJournalGroup group;
      e->JournalChange(nullptr);
      e->SetAbsoluteTime(time);
      track->RepositionEvent(e->GetEventId());
    }
    ctx->SetModifiedFlag();
    midi::MidNotify(&m_view, kHintEventMoved, m_track, {e});
    return answer;
  }
  // A double click edits the change in the Program Change dialog.
  int OnLButtonDblClk(ItemCanvas&, unsigned, int x, int y) override {
    midi::CMidEvent* e = Program();
    midi::CMidDocContext* ctx = m_view.Ctx();
    midi::CMidTrack* track = ctx ? ctx->song.GetTrack(m_track) : nullptr;
    if (!e || !track || !HitZoneAt(x, y)) return kNotTaken;
    const std::uint32_t time = e->GetAbsoluteTime();
    const int channel = std::clamp(e->GetChannel(), 0, 15), program = midi::MidCastToProgramEvent(e)->Program();
    CProgramChangeDlg dlg(&m_view);
    dlg.track = m_track;
    for (int ch = 0; ch < 16; ++ch)
      dlg.choice.programTable[static_cast<std::size_t>(ch)] =
          static_cast<std::uint8_t>(std::clamp(track->GetProgramAt(ch, time), 0, 127));
    dlg.choice.programTable[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(program);
    dlg.choice.channel = channel;
    dlg.choice.program = program;
    dlg.time = time;
    dlg.maxTime = ctx->song.GetEndTime();
    dlg.snap = ctx->snapOn && ctx->snap ? ctx->snap : ctx->wholeNoteTicks;
    dlg.snapUp = [ctx](std::int64_t t) { return SnapTimeUp(*ctx, t); };
    if (dlg.DoModal() != IDOK) return kTaken;
    // The event may have gone while the dialog was open.
    e = Program();
    track = ctx->song.GetTrack(m_track);
    if (!e || !track) return kTaken;
    const bool moved = dlg.time != time;
    if (!moved && dlg.choice.channel == channel && dlg.choice.program == program) return kTaken;
    {
      midi::MidJournalGroup group;
      e->JournalChange(nullptr);
      e->SetChannel(dlg.choice.channel);
      static_cast<midi::CMidChannelEvent*>(e)->SetData1(static_cast<std::uint8_t>(dlg.choice.program));
      if (moved) {
        e->SetAbsoluteTime(dlg.time);
        track->RepositionEvent(e->GetEventId());
      }
    }
    ctx->SetModifiedFlag();
    midi::MidNotify(&m_view, moved ? kHintEventMoved : kHintEventChanged, m_track, {e});
    return kTaken;
  }
};

}  // namespace

std::unique_ptr<CMidGraphicItem> MakeNoteItem(CMidLayoutView& view, int track, midi::EventPos id) {
  return std::make_unique<CMidNoteItem>(view, track, id);
}

std::unique_ptr<CMidGraphicItem> MakeProgramItem(CMidLayoutView& view, int track, midi::EventPos id) {
  return std::make_unique<CMidProgramItem>(view, track, id);
}

midi::CMidNoteEvent* NoteOfItem(CMidGraphicItem& item) {
  const auto* note = dynamic_cast<const CMidNoteItem*>(&item);
  return note ? note->Note() : nullptr;
}

}  // namespace qv::midviews
