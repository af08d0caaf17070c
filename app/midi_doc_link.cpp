/*
 * Passes the frame's playback calls on to whichever CMidDoc is current. Each call asks
 * CMidDoc::Current() afresh and keeps no document pointer, so a change of document between two
 * messages needs no notice here. With no current document the forwarding calls do nothing and the
 * queries answer null, 0, false or nullopt. For score follow, FindEvent turns a stored event into
 * the PlayedEvent form the frame reads.
 */
#include "app/midi_doc_link.h"

#include "app/main_frame.h"
#include "midi/doc/mid_doc.h"
#include "midi/model/mid_track.h"
#include "score/performance/score_follow.h"

namespace {

using qv::mididoc::CMidDoc;

// Score follow: a score that plays names its view in its MIDI document.
class MidiDocLink : public IPlayingMidiDoc {
 public:
  void OnPlayPeriod(WPARAM, LPARAM lParam) override {
    if (CMidDoc* d = CMidDoc::Current()) d->OnPlayPeriod(false, static_cast<std::int32_t>(lParam));
  }
  void RefillPlayBuffer(int atEnd) override {
    if (CMidDoc* d = CMidDoc::Current()) d->RefillPlayBuffer(atEnd != 0);
  }
  void ReadInputEvents(WPARAM, LPARAM) override {
    if (CMidDoc* d = CMidDoc::Current()) d->ReadInputEvents();
  }
  void SetReportedTime(LPARAM lParam) override {
    if (CMidDoc* d = CMidDoc::Current()) d->OnPlayPosition(static_cast<std::int32_t>(lParam));
  }
  void OnTempoReport(WPARAM wParam, LPARAM lParam) override {
    if (CMidDoc* d = CMidDoc::Current())
      d->OnTimingReport(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam));
  }
  void OnChannelValueReport(int which, WPARAM wParam, LPARAM lParam) override {
    if (CMidDoc* d = CMidDoc::Current())
      d->OnChannelValueReport(which, static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam));
  }
  void SetReportChannel(WPARAM wParam) override {
    if (CMidDoc* d = CMidDoc::Current()) d->OnChannelAnnounce(static_cast<std::uint32_t>(wParam));
  }
  CWnd* FollowWindow() override {
    CMidDoc* d = CMidDoc::Current();
    return d && d->followWindow ? CWnd::FromHandle(d->followWindow) : nullptr;
  }
  int TrackCount() override {
    CMidDoc* d = CMidDoc::Current();
    // Counts slots, not filled tracks: a number below this can still have no track, which
    // TrackHasEvents reports as false.
    return d ? d->Context().song.TrackSlots() : 0;
  }
  bool TrackHasEvents(int track) override {
    CMidDoc* d = CMidDoc::Current();
    const qv::midi::CMidTrack* t = d ? d->Context().song.GetTrack(track) : nullptr;
    return t && t->EventCount() > 0;
  }
  std::optional<PlayedEvent> FindEvent(int track, std::uint32_t id) override {
    using namespace qv::playback;
    CMidDoc* d = CMidDoc::Current();
    qv::midi::CMidTrack* t = d ? d->Context().song.GetTrack(track) : nullptr;
    const qv::midi::CMidEvent* e = t ? t->GetEventById(id) : nullptr;
    // Three lookups can fail in turn: the track, the event id, and the event's follow message. All
    // end in the same nullopt.
    const std::optional<FollowMessage> m = e ? PlayFollowMessageOf(*e) : std::nullopt;
    if (!m) return std::nullopt;
    PlayedEvent p;
    switch (m->message) {
      case kFollowNoteOn:
        p.kind = PlayedEvent::NoteStart;
        break;
      case kFollowNoteOff:
        p.kind = PlayedEvent::NoteEnd;
        break;
      case kFollowKeylessNoteOn:
        p.kind = PlayedEvent::SpanStart;
        break;
      case kFollowKeylessNoteOff:
        p.kind = PlayedEvent::SpanEnd;
        break;
      case kFollowLyric:
        p.kind = PlayedEvent::Lyric;
        break;
      default:
        return std::nullopt;
    }
    p.chainedPosition = m->wParam;
    // lParam packs four bytes, part on top: 0x02103C40 gives part 2 and scoreKey {0x10, 0x3C,
    // 0x40}. The casts drop the higher bits left by each shift.
    p.part = static_cast<std::uint8_t>(m->lParam >> 24);
    p.scoreKey[0] = static_cast<std::uint8_t>(m->lParam >> 16);
    p.scoreKey[1] = static_cast<std::uint8_t>(m->lParam >> 8);
    p.scoreKey[2] = static_cast<std::uint8_t>(m->lParam);
    return p;
  }
  bool IsFollowing() override {
    CMidDoc* d = CMidDoc::Current();
    return d && d->follow.Open();
  }
  LPARAM& LastFollowPosition() override {
    CMidDoc* d = CMidDoc::Current();
    // The caller gets a reference it may write through, so the fallback has to be a member that
    // outlives the call. A value written there stays in the link and is not copied to a document
    // that becomes current later.
    return d ? d->lastFollowWord : m_lastFollow;
  }
  void CountFollowMessage() override {
    if (CMidDoc* d = CMidDoc::Current()) d->CountFollowMessage();
  }

 private:
  LPARAM m_lastFollow = 0;
};

}  // namespace

// Built on the first call and shared by all callers, who must not delete it.
IPlayingMidiDoc& AppMidiDocLink() {
  static MidiDocLink link;
  return link;
}
