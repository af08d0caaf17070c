#pragma once

// What the store needs from the layers above it: the performance that follows
// the score's edits, the shell's message boxes, and the recognition side's
// page geometry. The upper layers install their implementations at start-up;
// without one the store runs with silent defaults.

#include <cstdint>
#include <span>

namespace qv {

struct ScoreHeaderBuffer;
struct ScoreStore;

// Values of a record handed to the performance when it links an event.
struct TrackEventRequest {
  int repeatStart = 0, repeatEnd = 0, kindByte25 = 0, lowNibble24 = 0, highNibble24 = 0;
  int section = 0, page = 0, system = 0, staff = 0;
  int offset = 0;
  int part = 0;
  int flags = 0;
};

class PerformanceLink {
 public:
  virtual ~PerformanceLink() = default;
  virtual bool EnsurePartTrack(ScoreHeaderBuffer* header, ScoreStore* store, int section, int part) = 0;
  // The 16-bit link id for the record's event.
  virtual std::uint16_t RebuildTrackEvents(ScoreHeaderBuffer* header, ScoreStore* store,
                                           const TrackEventRequest& request) = 0;
  virtual bool BeginMidiEdit(ScoreHeaderBuffer* header, ScoreStore* store) = 0;
  // Number of selected MIDI output devices (rows of the channel walk).
  virtual int OutputRowCount() = 0;
  virtual int PortOfRow(int row) = 0;
  virtual int RowOfPort(int port) = 0;
  // Re-renders the events of one staff of one system after its contents
  // were replaced.
  virtual void UpdateMidiForStaff(ScoreStore* /*store*/, int /*section*/, int /*page*/, int /*system*/, int /*staff*/) {
  }
  // Rebuilds the whole performance of the score.
  virtual void ConvertScoreToMidi(ScoreStore* /*store*/) {}
  // Re-renders the object at an offset of the cursor's open staff; a
  // negative position names a deleted record by its negated offset.
  virtual void UpdateMidiAtPosition(ScoreStore* /*store*/, int /*cursor*/, int /*position*/) {}
  // Re-renders one part of the cursor's open staff between two offsets.
  virtual void UpdateMidiForObjectRange(ScoreStore* /*store*/, int /*cursor*/, int /*first*/, int /*last*/) {}
  // Updates the linked event of a barline after a kind change; false when
  // there is none.
  virtual bool UpdateBarlineLink(ScoreHeaderBuffer* /*header*/, ScoreStore* /*store*/,
                                 const TrackEventRequest& /*request*/, std::uint16_t /*linkId*/) {
    return false;
  }
  virtual void RemoveBarlineLink(ScoreHeaderBuffer* /*header*/, ScoreStore* /*store*/, int /*section*/, int /*part*/,
                                 std::uint16_t /*linkId*/) {}
  // Playback settings: the velocity of dynamics codes 0..15, the beats per
  // minute of tempo-word codes 1..8 and the slur byte.
  virtual int DynamicVelocity(int /*code*/) { return 85; }
  virtual int TempoMarkBpm(int /*code*/) { return 120; }
  virtual int SlurSetting() { return 0; }
};

class StoreShell {
 public:
  virtual ~StoreShell() = default;
  // A Yes/No box of the main window; the answer is not used.
  virtual void ShowOutOfMemory(int messageId, int captionId) = 0;
};

// The notation layer's boxes of clef, key and time signature records placed
// at a staff-relative x in the cursor's open staff. Without one the records
// keep the boxes the store gave them.
class AttributeLayout {
 public:
  virtual ~AttributeLayout() = default;
  virtual void UpdateClefRect(ScoreStore* store, int offset, int x, int cursor) = 0;
  virtual void UpdateKeySignatureRect(ScoreStore* store, int offset, int x, int cursor) = 0;
  virtual void UpdateTimeSignatureRect(ScoreStore* store, int offset, int x, int cursor) = 0;
};

// A measure whose number a renumbering changed: the number it had and the
// one it has now, 0 when its opening barline is gone.
struct MeasureRenumber {
  int before = 0, after = 0;
};

// Data kept by measure number above the store (the tempo curve) follows the
// measures when a renumbering changes their numbers. Called on the store
// being renumbered, inside the edit that renumbers it.
class MeasureFollower {
 public:
  virtual ~MeasureFollower() = default;
  virtual void MeasuresRenumbered(ScoreStore* store, std::span<const MeasureRenumber> moves) = 0;
};

// The editor of the score, for the objects a store edit lets go of that
// only it keeps whole: a deleted stem's glissando, whose partner may lie in
// another staff or system.
class StoreEditorLink {
 public:
  virtual ~StoreEditorLink() = default;
  // Clears the glissando at the stem and its partner's end; where the
  // partner lay (its partner code), 0 when there was none.
  virtual int ClearStemGlissando(ScoreStore* store, int cursor, int stemOffset) = 0;
  // Removes the tie with the id at both ends; nonzero when something went.
  virtual int DeleteTie(ScoreStore* /*store*/, int /*id*/) { return 0; }
  // Lets the arpeggio of the cursor's vertical go of its partner staff.
  virtual int SplitCrossStaffArpeggio(ScoreStore* /*store*/, int /*cursor*/) { return 0; }
};

// Installs (or, with nullptr, removes) the implementations. Not owned.
void StoSetPerformanceLink(PerformanceLink* link);
PerformanceLink* StoPerformanceLink();
void StoSetShell(StoreShell* shell);
void StoSetAttributeLayout(AttributeLayout* layout);
AttributeLayout* StoAttributeLayout();
void StoSetMeasureFollower(MeasureFollower* follower);
void StoSetEditorLink(StoreEditorLink* link);
// Forwards to the installed editor link; 0 without one.
int StoClearStemGlissando(ScoreStore* store, int cursor, int stemOffset);
int StoDeleteTie(ScoreStore* store, int id);
int StoSplitCrossStaffArpeggio(ScoreStore* store, int cursor);
MeasureFollower* StoMeasureFollower();
// Shows message 24578 "Can't allocate memory ..." through the shell.
void StoReportOutOfMemory();

// The recognition side's page geometry and resolution, read and written by
// the store.
struct RecImageGeometry {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
};
struct RecResolution {
  int dpi = 300;
  int per64 = 4;
  int per6 = 50;
};
RecImageGeometry& RecGetImageGeometry();
RecResolution& RecGetResolution();

// The active score: the buffer whose current store version the store
// routines use when they are given no store (StoResolveStore). It lives here,
// below the object layer that sets it, because the store reads it.
// The active score belongs to the thread that set it (the UI thread): it is
// thread_local, and another thread sees none. The timer and MIDI-input
// threads never touch a score; they post window messages and the UI thread
// does the work.
ScoreHeaderBuffer* ObjGetActiveHeaderBuffer();
void ObjSetActiveHeaderBuffer(ScoreHeaderBuffer* header);

// Makes the score active for a scope when the thread has no active score
// yet, and leaves it without one again at the end; an active score already
// set is kept as it is.
// The score active when it is made is active again when it goes; with a
// header, that score is the active one in between.
class CActiveScoreSwitch {
 public:
  explicit CActiveScoreSwitch(ScoreHeaderBuffer* header = nullptr) : m_previous(ObjGetActiveHeaderBuffer()) {
    if (header) ObjSetActiveHeaderBuffer(header);
  }
  ~CActiveScoreSwitch() { ObjSetActiveHeaderBuffer(m_previous); }
  CActiveScoreSwitch(const CActiveScoreSwitch&) = delete;
  CActiveScoreSwitch& operator=(const CActiveScoreSwitch&) = delete;

 private:
  ScoreHeaderBuffer* m_previous;
};

class CActiveScoreGuard {
 public:
  explicit CActiveScoreGuard(ScoreHeaderBuffer* header) : m_set(!ObjGetActiveHeaderBuffer() && header) {
    if (m_set) ObjSetActiveHeaderBuffer(header);
  }
  ~CActiveScoreGuard() {
    if (m_set) ObjSetActiveHeaderBuffer(nullptr);
  }
  CActiveScoreGuard(const CActiveScoreGuard&) = delete;
  CActiveScoreGuard& operator=(const CActiveScoreGuard&) = delete;

 private:
  bool m_set;
};

}  // namespace qv
