/*
 * Merges the event chains of several tracks into one time-ordered sequence and, when asked,
 * performs it through repeats, endings and jumps. Each cursor keeps a window on its chain, the
 * event ahead and the one behind; SelectNearest picks the earliest event ahead, and the next
 * MoveNext advances that cursor alone. With repeats followed, Walk then compares the chosen time
 * with the measure ends and may reposition all cursors through SeekAll. Visit counts and taken
 * jumps are kept in the document's measure map, not here, so building another merger on the same
 * song zeroes the visits of a walk in progress.
 */
#include "midi/model/event_merger.h"

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_score_link.h"

namespace qv::midi {

namespace {
// A position of 0 means the cursor has not started; kEnd means it ran out. The two must stay
// distinct.
constexpr EventPos kEnd = EventChain::kNone;
// An exhausted cursor gets this time, so it loses every "earlier than" comparison.
constexpr std::int32_t kNever = 0x7FFFFFFF;
}  // namespace

// ------------------------------------------------------------------ cursor

CMidTrackCursor::CMidTrackCursor(CMidTrack* t, std::int32_t startTime) : track(t) {
  // With a start time of 0 the cursor stays before its first event, and the first MoveNext steps
  // onto it.
  if (startTime) SeekTo(startTime, kAllEvents);
}

bool CMidTrackCursor::Takes(const CMidEvent* e, std::uint32_t mask) const {
  if (mask == 0) mask = kAllEvents;
  return (mask >> e->GetChannel()) & 1u;
}

std::int32_t CMidTrackCursor::TimeOf(const CMidEvent* e) const {
  return static_cast<std::int32_t>(e->GetBaseTime() + e->Time()) + offset;
}

// The old position becomes the one behind, even when nothing is left ahead. Once at kEnd, further
// calls change nothing, so the last event stays reachable as prevPos.
bool CMidTrackCursor::MoveNext(std::uint32_t mask) {
  if (pos == kEnd) return false;
  auto& chain = track->Events();
  const bool started = pos != 0;
  prevPos = pos;
  prevTime = time;
  EventPos p = pos == 0 ? chain.Head() : chain.NextOf(pos);
  while (p && !Takes(chain.At(p), mask)) p = chain.NextOf(p);
  if (p) {
    pos = p;
    time = TimeOf(chain.At(p));
  } else {
    pos = kEnd;
    time = kNever;
  }
  // The first step from the start never replays, nor does track 0.
  if (replayMarked && pos != kEnd && started && track->Index() > 0) ReplayMarkedMeasure();
  return pos != 0 && pos != kEnd;
}

// A link marked "repeat the last measure" sends the cursor back to the nearest
// earlier unmarked link, its events shifted onto the marked measure; the second
// arrival at the marked link passes it.
void CMidTrackCursor::ReplayMarkedMeasure() {
  const CMidScoreNoteLink* marked = MidCastToScoreNoteLink(track->Events().At(pos));
  if (!marked || !(marked->GetLinkFlags() & kLinkRepeatLastMeasure)) return;
  // This is the second arrival: the replayed events are over, so the shift is dropped before the
  // time is worked out again.
  if (repeatCount > 0) {
    --repeatCount;
    offset = 0;
    time = TimeOf(marked);
    return;
  }
  // Links at the same time as the reference are skipped, so a mark shared by simultaneous links
  // counts once. With an unmarked link at 0 and marked ones at 1920 and 3840, arriving at 3840
  // goes back to 0 with offset 3840 and repeatCount 2, one for each marked link to be passed.
  std::uint32_t reference = marked->GetAbsoluteTime();
  for (const CMidScoreNoteLink* l = marked->PrevLink(); l; l = l->PrevLink()) {
    if (l->GetAbsoluteTime() >= reference) continue;
    if (l->GetLinkFlags() & kLinkRepeatLastMeasure) {
      ++repeatCount;
      reference = l->GetAbsoluteTime();
      continue;
    }
    offset = static_cast<std::int32_t>(marked->GetAbsoluteTime() - l->GetAbsoluteTime());
    pos = l->GetEventId();
    time = TimeOf(l);
    ++repeatCount;
    return;
  }
}

bool CMidTrackCursor::MovePrevious(std::uint32_t mask) {
  if (prevPos == kEnd) return false;
  auto& chain = track->Events();
  pos = prevPos;
  time = prevTime;
  // A prevPos of 0 restarts from the tail, which is why SeekTo stops stepping back before it gets
  // there.
  EventPos p = prevPos == 0 ? chain.Tail() : chain.PrevOf(prevPos);
  while (p && !Takes(chain.At(p), mask)) p = chain.PrevOf(p);
  if (p) {
    prevPos = p;
    prevTime = TimeOf(chain.At(p));
  } else {
    prevPos = kEnd;
    prevTime = 0;
  }
  return prevPos != kEnd;
}

// Leaves pos on the first accepted event at or after t and prevPos before it. With events at 0,
// 480, 480 and 960, seeking 480 lands on the first of the two at 480 from either direction.
void CMidTrackCursor::SeekTo(std::int32_t t, std::uint32_t mask) {
  offset = 0;
  repeatCount = 0;
  // Already between the two neighbours; this also holds for an exhausted cursor, whose time is
  // kNever.
  if (pos != 0 && prevTime < t && t < time) return;
  if (t == 0) {
    pos = prevPos = 0;
    prevTime = 0;
    MoveNext(mask);
    return;
  }
  if (pos == 0) MoveNext(mask);
  while (pos != kEnd && time < t) MoveNext(mask);
  while (prevPos != 0 && prevPos != kEnd && prevTime >= t) MovePrevious(mask);
}

// ------------------------------------------------------------------ merger

CMidEventMerger::CMidEventMerger(CMidSong* song, int firstTrack, int lastTrack, std::uint32_t channelMask,
                                 std::int32_t startTime, std::int32_t fromTime, std::int32_t toTime,
                                 std::uint16_t trackMask, std::uint16_t trackValue, bool follow)
    : followRepeats(follow), m_mask(channelMask ? channelMask : kAllEvents), m_from(fromTime), m_to(toTime) {
  if (!song) return;
  CMidDocContext* doc = MidCurrentDoc();
  // Only the current document's song has a measure map here; for another song the merge stays
  // plain even if repeats were asked for.
  if (doc && &doc->song == song) m_map = &doc->measureMap;
  if (m_map) {
    m_stack[0].start = fromTime ? std::max(m_map->FindMeasure(fromTime), 0) : 0;
    m_map->ResetPlayState();
    // m_curMeasure is still -1 here, so the first Walk sees a change of measure and counts the
    // visit to the starting one.
    m_prevMeasure = m_curMeasure;
    m_curMeasure = std::max(m_map->FindMeasure(startTime), 0);
    for (int i = 0; i < m_map->Count(); ++i) m_map->GetAt(i)->visits = 0;
    if (CMidMeasure* cur = m_map->GetAt(m_curMeasure)) {
      ++cur->passCounter;
      if (cur->flags & CMidMeasure::kRepeatFirst) PushRepeat(m_curMeasure);
    }
  }
  lastTrack = std::min(lastTrack, song->TrackSlots() - 1);
  auto passes = [&](CMidTrack* t) { return t && (trackMask == 0 || (t->Flags() & trackMask) == trackValue); };
  // Tested on the raw argument, so a mask of 0 does not bring in track 0. Its cursor comes first
  // and therefore wins ties in time.
  if (firstTrack > 0 && (channelMask & 0x20000) && passes(song->GetTrack(0)))
    m_cursors.push_back(std::make_unique<CMidTrackCursor>(song->GetTrack(0), startTime));
  for (int i = firstTrack; i <= lastTrack; ++i)
    if (passes(song->GetTrack(i))) m_cursors.push_back(std::make_unique<CMidTrackCursor>(song->GetTrack(i), startTime));
  m_mask &= kAllEvents;
  // The cursors already stand on events, so one can be current before the first MoveNext.
  // Otherwise m_next stays -1 and that call steps every cursor.
  if (startTime) SelectNearest();
}

CMidEventMerger::~CMidEventMerger() = default;

int CMidEventMerger::MeasureOfFrom() const { return m_from ? std::max(m_map->FindMeasure(m_from), -1) : 0; }

void CMidEventMerger::SelectNearest() {
  m_next = m_prev = -1;
  std::int32_t best = kNever, bestPrev = -1;
  for (int i = 0; i < static_cast<int>(m_cursors.size()); ++i) {
    const CMidTrackCursor& c = *m_cursors[static_cast<std::size_t>(i)];
    // The strict comparison gives equal times to the lower cursor: 480, 480 and 960 select the
    // first.
    if (c.pos != 0 && c.pos != kEnd && c.time >= m_from && c.time <= m_to && c.time < best) {
      best = c.time;
      m_next = i;
    }
    if (c.prevPos != 0 && c.prevPos != kEnd && c.prevTime > 0 && c.prevTime >= m_from && c.prevTime <= m_to &&
        c.prevTime > bestPrev) {
      bestPrev = c.prevTime;
      m_prev = i;
    }
  }
  // An event exactly on the upper limit is only let through by GetCurrentEvent if it is a
  // note-off.
  m_nextAtTo = m_next >= 0 && best == m_to;
  m_prevAtFrom = m_prev >= 0 && bestPrev == m_from;
}

void CMidEventMerger::SeekAll(std::int32_t t) {
  for (auto& c : m_cursors) c->SeekTo(t, m_mask);
  SelectNearest();
  m_prevMeasure = m_curMeasure;
  m_curMeasure = m_map->FindMeasure(t);
  if (CMidMeasure* m = m_map->GetAt(m_curMeasure)) ++m->passCounter;
}

// Nests only while the top entry has passes left; otherwise the top is overwritten. The bottom
// entry starts at pass 1 of 2, so a first repeat normally goes to depth 1. The limit of 14 matches
// the last index of the 15 entries.
bool CMidEventMerger::PushRepeat(int measure) {
  if (m_depth >= 14) return false;
  RepeatEntry& top = m_stack[static_cast<std::size_t>(m_depth)];
  bool pushed = false;
  if (top.pass < (top.count & 0x7F)) {
    ++m_depth;
    pushed = true;
  }
  RepeatEntry& e = m_stack[static_cast<std::size_t>(m_depth)];
  e.start = measure;
  e.pass = 1;
  // Bit 7 records that this entry raised the depth, which PopRepeat needs to undo it; the pass
  // count has the lower seven bits.
  e.count = static_cast<std::uint8_t>((m_map->GetMeasure(measure).passes & 0x7F) | (pushed ? 0x80 : 0));
  return true;
}

void CMidEventMerger::PopRepeat() {
  if (m_depth > 0 && (m_stack[static_cast<std::size_t>(m_depth)].count & 0x80)) --m_depth;
}

bool CMidEventMerger::MoveNext() {
  if (!followRepeats) finished = false;
  if (finished) return false;
  // Marked measures are replayed only in performance order; a plain time
  // merge (selection, range edits, scrubbing) reads every event once.
  for (auto& c : m_cursors) c->replayMarked = followRepeats;
  if (m_next >= 0) m_cursors[static_cast<std::size_t>(m_next)]->MoveNext(m_mask);
  else
    for (auto& c : m_cursors) c->MoveNext(m_mask);
  SelectNearest();
  std::int32_t T = m_next >= 0 ? m_cursors[static_cast<std::size_t>(m_next)]->time : kNever;
  std::int32_t P = m_prev >= 0 ? m_cursors[static_cast<std::size_t>(m_prev)]->prevTime : 0;
  if (followRepeats && m_map && !Walk(T, P)) return false;
  if (m_next < 0) return false;
  // Read again because Walk may have moved the cursors and changed m_next.
  T = m_cursors[static_cast<std::size_t>(m_next)]->time;
  return T <= m_to;
}

bool CMidEventMerger::Walk(std::int32_t T, std::int32_t P) {
  CMeasureMap& map = *m_map;
  if (!map.IsValid(m_curMeasure) || (map.GetMeasure(m_curMeasure).flags & m_continuation)) {
    finished = true;
    return false;
  }
  // A visit is counted on a change of measure, not for each event in it.
  if (m_curMeasure != m_prevMeasure) {
    ++map.GetAt(m_curMeasure)->visits;
    m_prevMeasure = m_curMeasure;
  }
  int newCur = m_curMeasure;
  const bool nextExists = m_next >= 0;
  for (int i = m_curMeasure; map.IsValid(i);) {
    CMidMeasure& m = *map.GetAt(i);
    // Added in 64 bits, so a late start plus a long length cannot overflow.
    const std::int64_t end = static_cast<std::int64_t>(m.start) + m.length;
    if (end > T) {
      // The next event lies in measure i; the walk moves there unless the
      // measure began before the previous event, i.e. it was not entered now.
      newCur = m.start < P ? m_curMeasure : i;
      break;
    }
    RepeatEntry& e = m_stack[static_cast<std::size_t>(m_depth)];
    const int count = e.count & 0x7F;
    int target;
    if (nextExists && T <= m_to) {
      if ((m.flags & CMidMeasure::kRepeatLast) || (e.pass >= 2 && (m.flags & CMidMeasure::kEndingLast))) {
        if (e.pass < count) {
          target = e.start;
          // State changes only when the next event lies beyond the measure end. At end == T,
          // events on the bar line are still pending, and counting now would count the pass again
          // for each of them.
          if (end < T) ++e.pass;
        } else {
          target = i + 1;
          if (end < T) PopRepeat();
        }
      } else {
        target = i + 1;
      }
    } else {
      // No event is left in range, so T is kNever. An open repeat still goes back, but the bottom
      // entry does so only if its measure does not start exactly at m_from.
      const bool bottomFromStart = map.GetMeasureStart(m_stack[0].start) == m_from;
      if ((m_depth > 0 || !bottomFromStart) && e.pass < count) {
        ++e.pass;
        target = e.start;
      } else {
        target = i + 1;
        if (!(map.IsValid(i + 1) && map.GetMeasure(i + 1).JumpAppliesOnPass(m.passCounter))) {
          finished = true;
          return false;
        }
      }
    }
    // Jumps and endings on the target.
    const int firstReached = target;
    // The target may itself jump or be an ending to skip, so it is resolved again until it
    // settles; the bound stops measures that point at each other.
    for (int guard = 0; guard < 64 && map.IsValid(target); ++guard) {
      CMidMeasure& t = *map.GetAt(target);
      int newTarget = target;
      // A jump waits until the repeats above the bottom entry have used up their passes.
      bool allUsed = true;
      for (int k = 1; k <= m_depth; ++k)
        if (m_stack[static_cast<std::size_t>(k)].pass < (m_stack[static_cast<std::size_t>(k)].count & 0x7F))
          allUsed = false;
      if (!(t.jumpTarget & CMidMeasure::kTaken) && allUsed) {
        if (t.jumpPass != 0 && t.jumpPass > map.GetMeasure(firstReached).visits) break;
        switch (t.jumpTarget) {
          case CMidMeasure::kDalSegno:
            newTarget = map.FindFlag(CMidMeasure::kSegno);
            break;
          case CMidMeasure::kFineTarget:
            newTarget = map.FindFlag(CMidMeasure::kFine);
            break;
          case CMidMeasure::kToCoda:
            newTarget = map.FindFlag(CMidMeasure::kCoda);
            break;
          case CMidMeasure::kDaCapo:
            newTarget = MeasureOfFrom();
            break;
          default:
            newTarget = t.jumpTarget;
            break;
        }
        if (newTarget != target && end < T) {
          m_continuation = t.jumpThen;
          m_stack[static_cast<std::size_t>(m_depth)].start = MeasureOfFrom();
          // Marks the jump as used, so that it is not followed again when the walk returns here.
          t.jumpTarget |= CMidMeasure::kTaken;
        }
      } else if ((t.flags & CMidMeasure::kEndingFirst) && e.pass != 0 && e.pass <= 32 &&
                 !(t.endingPasses & (1u << (e.pass - 1)))) {
        // This ending is not for the current pass. With endingPasses 1 and pass 2, bit 1 is unset;
        // if the ending starts at measure 4 and measure 5 closes the repeat, the walk goes on at
        // 6.
        newTarget = map.Count();
        for (int j = target; j < map.Count(); ++j) {
          std::uint8_t f = map.GetMeasure(j).flags;
          if (f & (CMidMeasure::kRepeatLast | CMidMeasure::kEndingLast)) {
            newTarget = j + 1;
            break;
          }
          if (j > target && (f & (CMidMeasure::kRepeatFirst | CMidMeasure::kEndingFirst))) {
            newTarget = j;
            break;
          }
        }
      }
      if (newTarget == target) break;
      target = newTarget;
    }
    // Going back to the start of the repeat already on top must not open it a second time.
    if (end < T && map.IsValid(target) && (map.GetMeasure(target).flags & CMidMeasure::kRepeatFirst) &&
        target != m_stack[static_cast<std::size_t>(m_depth)].start)
      PushRepeat(target);
    // Entering a measure that closes the continuation (Fine, segno, coda)
    // ends the performance before any of its events plays.
    if (m_continuation && map.IsValid(target) && end < T && (map.GetMeasure(target).flags & m_continuation)) {
      finished = true;
      return false;
    }
    if (target == i + 1) {
      if (end == T || !map.IsValid(i + 1)) {
        newCur = i;
        break;
      }
      i = i + 1;
      newCur = i;
      continue;
    }
    if (end < T && map.IsValid(target)) {
      const std::int32_t ts = map.GetMeasureStart(target);
      // Negative for a jump back: from an end at 3840 to a start at 0 it is -3840.
      jumpOffset = static_cast<std::int32_t>(ts - end);
      jumpTime = ts;
      SeekAll(ts);
      newCur = target;
    } else if (!map.IsValid(target)) {
      SeekAll(m_from);
      newCur = -1;
    } else {
      // The jump is due but the next event is on the bar line itself. Note-offs there still come
      // through; other events are held back, and the jump follows once a later event is next.
      m_nextAtTo |= 1;
      newCur = i;
    }
    break;
  }
  m_curMeasure = newCur;
  return true;
}

// Null does not mean the end: MoveNext can return true while an event on the limit or on a jumping
// bar line is withheld.
CMidEvent* CMidEventMerger::GetCurrentEvent() const {
  if (m_next < 0) return nullptr;
  const CMidTrackCursor& c = *m_cursors[static_cast<std::size_t>(m_next)];
  CMidEvent* e = c.track->Events().At(c.pos);
  if (e && m_nextAtTo && !e->IsNoteOff()) return nullptr;
  return e;
}

std::int32_t CMidEventMerger::GetCurrentOffset() const {
  return m_next >= 0 ? m_cursors[static_cast<std::size_t>(m_next)]->offset : 0;
}

std::int32_t CMidEventMerger::GetCurrentTime() const {
  return m_next >= 0 ? m_cursors[static_cast<std::size_t>(m_next)]->time : kNever;
}

int CMidEventMerger::GetPassAt(std::int32_t time) const {
  if (m_map && m_map->IsValid(m_curMeasure)) {
    int m = m_map->FindMeasure(time);
    // For a time outside the current and previous measures, while the current one closes a repeat,
    // the pass of the enclosing entry applies.
    if (m != m_curMeasure && m != m_prevMeasure && m_depth > 0 &&
        (m_map->GetMeasure(m_curMeasure).flags & (CMidMeasure::kRepeatLast | CMidMeasure::kEndingLast)))
      return m_stack[static_cast<std::size_t>(m_depth - 1)].pass;
  }
  return m_stack[static_cast<std::size_t>(m_depth)].pass;
}

}  // namespace qv::midi
