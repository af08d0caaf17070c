#pragma once

// The undo journal: records of inserted, removed and changed events and of
// song-level snapshots, grouped by begin and end markers. Undo replays the
// newest group into the opposite list, so Undo and Redo alternate exactly.

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/model/event_chain.h"

namespace qv::midi {

class CMidEvent;

// A song-level state that the journal can re-apply (track added, ...).
class CMidSnapshot {
 public:
  virtual ~CMidSnapshot() = default;
  // Re-applies the saved state and turns the record into its own inverse.
  virtual void UndoSnapshot() = 0;
};

class CMidJournalRecord {
 public:
  enum Kind : std::uint32_t { kInserted = 1, kRemoved = 2, kChanged = 3, kSnapshot = 4, kBegin = 5, kEnd = 6 };
  ~CMidJournalRecord();
  Kind kind = kBegin;
  std::int32_t track = -1;
  EventPos id = 0, prevId = 0, nextId = 0;
  CMidEvent* event = nullptr;  // kind 1: owned by its track; kinds 2, 3: owned here
  std::unique_ptr<CMidSnapshot> snapshot;
  std::uint16_t tag = 0;
};

class CMidJournalList {
 public:
  CMidJournalList() = default;
  ~CMidJournalList() { Clear(); }
  CMidJournalList(const CMidJournalList&) = delete;
  CMidJournalList& operator=(const CMidJournalList&) = delete;

  void Clear();
  bool IsEmpty() const { return m_chain.Head() == 0; }
  std::size_t Count() const { return m_chain.InUse(); }
  // Takes the record; false when the chain is full (the record is lost).
  bool Add(std::unique_ptr<CMidJournalRecord> record);
  // 1 replayed, 0 empty list.
  int ReplayLastGroup(CMidJournalList* opposite);
  // The group end check: removes an empty group; returns the end record's
  // position or 0.
  EventPos CloseGroup();

 private:
  struct ReplayLists;
  int Replay(CMidJournalRecord& r, CMidJournalList* opposite, ReplayLists& lists);
  TypedChain<CMidJournalRecord> m_chain;
};

// Group brackets; with no list, the undo list of the current document.
int MidJournalBeginGroup(CMidJournalList* list, std::uint16_t tag);
int MidJournalEndGroup(CMidJournalList* list, std::uint16_t tag);
void MidJournalSnapshot(CMidJournalList* list, std::unique_ptr<CMidSnapshot> snapshot);
// True while a group is replayed: the records put every event back as it
// was, so what an event does on its own when attached or detached (links
// taking over the events after them) must not happen again.
bool MidJournalReplaying();

// Opens a group on construction and closes it on every way out.
class MidJournalGroup {
 public:
  explicit MidJournalGroup(std::uint16_t tag = 0) { MidJournalBeginGroup(nullptr, tag); }
  ~MidJournalGroup() { MidJournalEndGroup(nullptr, m_endTag); }
  void AddTag(std::uint16_t tag) { m_endTag |= tag; }
  MidJournalGroup(const MidJournalGroup&) = delete;
  MidJournalGroup& operator=(const MidJournalGroup&) = delete;

 private:
  std::uint16_t m_endTag = 0;
};

}  // namespace qv::midi
