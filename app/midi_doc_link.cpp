#include "app/midi_doc_link.h"

#include "app/main_frame.h"
#include "midi/doc/mid_doc.h"
#include "midi/model/mid_track.h"

namespace {

using qv::mididoc::CMidDoc;

// Score follow needs a score document: until one exists no window follows.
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
  CWnd* FollowWindow() override { return nullptr; }
  int TrackCount() override {
    CMidDoc* d = CMidDoc::Current();
    return d ? d->Context().song.TrackSlots() : 0;
  }
  bool TrackHasEvents(int track) override {
    CMidDoc* d = CMidDoc::Current();
    const qv::midi::CMidTrack* t = d ? d->Context().song.GetTrack(track) : nullptr;
    return t && t->EventCount() > 0;
  }
  std::optional<PlayedEvent> FindEvent(int, std::uint32_t) override { return std::nullopt; }
  bool IsFollowing() override { return false; }
  LPARAM& LastFollowPosition() override { return m_lastFollow; }
  void CountFollowMessage() override {}

 private:
  LPARAM m_lastFollow = 0;
};

}  // namespace

IPlayingMidiDoc& AppMidiDocLink() {
  static MidiDocLink link;
  return link;
}
