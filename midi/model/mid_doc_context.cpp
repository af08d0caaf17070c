#include "midi/model/mid_doc_context.h"

#include "midi/model/mid_time.h"

namespace qv::midi {

namespace {
// Per thread: a scope on the UI thread never makes a document current for the
// clock or MIDI input threads.
thread_local CMidDocContext* g_current = nullptr;
}  // namespace

CMidDocContext* MidCurrentDoc() { return g_current; }

void MidNotify(const void* sender, int hint, int track, std::vector<const CMidEvent*> events) {
  if (!g_current) return;
  CMidUpdateHint rec;
  rec.track = static_cast<std::int8_t>(track);
  rec.events = std::move(events);
  g_current->UpdateViews(sender, hint, &rec);
}

MidScopedDocument::MidScopedDocument(CMidDocContext& doc) : m_previous(g_current) { g_current = &doc; }
MidScopedDocument::~MidScopedDocument() { g_current = m_previous; }

CMidDocContext::CMidDocContext() = default;

CMidDocContext::~CMidDocContext() {
  // The song's tracks reach the document while they go.
  MidScopedDocument scope(*this);
  song.ClearSong();
}

void CMidDocContext::UpdateViews(const void* sender, int hint, const CMidUpdateHint* record) const {
  if (hints) hints->UpdateViews(sender, hint, record);
}

void CMidDocContext::UpdateSongExtent() {
  MidScopedDocument scope(*this);
  song.BuildMeasureMap(measureMap);
  extent = measureMap.EndTick() + margin;
}

void CMidDocContext::ExtendMeasureMap() {
  measureMap.ExtendToTime(songLength);
  extent = measureMap.EndTick() + margin;
}

std::int64_t CMidDocContext::SnapTimeInMeasure(std::int64_t t, bool up) const {
  if (!snapOn || snap == 0) return t;
  int m = measureMap.FindMeasure(t);
  std::int64_t origin = m >= 0 ? measureMap.GetMeasureStart(m) : t;
  return up ? MidTicksToGridUp(t, origin, snap) : MidTicksToGrid(t, origin, snap);
}

}  // namespace qv::midi
