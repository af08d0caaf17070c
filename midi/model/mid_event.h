#pragma once

// MIDI events. An event's time is relative to its parent's absolute time
// (absolute without a parent); it lives in one track's chain, addressed by
// its chain position (its id). Tracks hold clones of the events callers
// insert; the caller keeps and deletes its own template object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/model/event_chain.h"
#include "midi/model/event_pool.h"
#include "platform/core/midi_time.h"

namespace qv::midi {

class CMidTrack;
class CMidJournalList;

constexpr std::uint32_t kTextField = 0x7FFFFFFE;
constexpr std::int8_t kNoTrack = 127;
constexpr int kNoChannel = 16;
constexpr std::uint16_t kNoChannelKey = 0xFFF;
constexpr EventPos kNoPosition = EventChain::kNone;
// An absolute score offset for an event that has no place in the score.
constexpr std::uint16_t kNoScoreOffset = 0xFFFF;
constexpr std::uint32_t kAllEvents = 0x1FFFF;

// Event filter bits of MatchesFilter.
enum FilterBits : std::uint32_t {
  kFilterNoteOn = 1u << 0,
  kFilterNoteOff = 1u << 1,
  kFilterControl = 1u << 2,
  kFilterMeta = 1u << 3,
  kFilterSysEx = 1u << 4,
  kFilterProgram = 1u << 5,
  kFilterKeyPressure = 1u << 6,
  kFilterChannelPressure = 1u << 7,
  kFilterPitchWheel = 1u << 8,
  kFilterOther = 1u << 9,
};

// A drawing extent: times across, keyboard units (128 a key, upwards) down.
struct MidRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const MidRect&) const = default;
};

// The controls the event list edits a field with; the list controls show a
// selection index (see GetFieldSelection).
enum class MidFieldEditor {
  None,
  Edit,
  ChannelList,
  KeyList,
  ProgramList,
  NumeratorList,
  DenominatorList,
  KeySignatureList,
  ModeList
};

// Event list fields.
enum MidField : int { kFieldStatus = 0, kFieldChannel, kFieldTime, kFieldDuration, kFieldP1, kFieldP2 };

class CMidEvent {
 public:
  explicit CMidEvent(std::uint8_t kind = 0) : m_kind(kind) {}
  virtual ~CMidEvent() = default;
  CMidEvent(const CMidEvent&) = default;
  CMidEvent& operator=(const CMidEvent&) = default;
  // Events come from the event pool (the deleting destructor passes the size).
  static void* operator new(std::size_t size) { return MidEventAllocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { MidEventFree(p, size); }

  // A copy with every field (and its own data block).
  virtual CMidEvent* Clone() const = 0;
  // Copies every field of source (same class) over this event.
  virtual void AssignFrom(const CMidEvent& source) = 0;

  std::uint8_t Kind() const { return m_kind; }
  void SetKind(std::uint8_t kind) { m_kind = kind; }
  std::uint32_t Time() const { return m_time; }
  void SetTime(std::uint32_t t) { m_time = t; }
  int GetTrackIndex() const { return m_track; }
  void SetTrackIndex(int t) { m_track = static_cast<std::int8_t>(t); }
  virtual EventPos GetEventId(int which = 0) const;
  void SetEventId(EventPos id) { m_id = id; }
  EventPos SelectionPosition() const { return m_selPos; }
  void SetSelectionPosition(EventPos p) { m_selPos = p; }
  CMidEvent* Parent() const { return m_parent; }
  std::uint16_t ScoreOffset() const { return m_scoreOffset; }

  // Times along the parent chain.
  virtual std::uint32_t GetOwnBaseTime() const { return kNoTime; }
  std::uint32_t GetBaseTime() const { return m_parent ? BaseTimeUnderParent() : 0; }
  virtual std::uint32_t GetAbsoluteTime() const { return GetBaseTime() + m_time; }
  // Negative becomes 0; a time beyond the song length lengthens the song.
  void SetAbsoluteTime(std::int64_t t);
  std::uint16_t GetBaseOffset() const;
  std::uint16_t GetAbsoluteOffset() const { return static_cast<std::uint16_t>(GetBaseOffset() + m_scoreOffset); }
  void SetAbsoluteOffset(std::uint16_t v) { m_scoreOffset = static_cast<std::uint16_t>(v - GetBaseOffset()); }
  virtual void SetParent(CMidEvent* parent, bool journal, bool keepAbsolute);
  virtual void ResetLinks();
  void CopyLinksTo(CMidEvent& other) const;
  void RestoreLinksFrom(const CMidEvent& saved);

  // Track membership.
  CMidTrack* GetTrack() const;
  EventPos GetNextEventId() const;
  EventPos GetPrevEventId() const;
  virtual EventPos AttachToTrack(CMidTrack& track, bool after, EventPos position) const;
  virtual void OnAttachToTrack(CMidTrack&) {}
  virtual void OnDetachFromTrack(CMidTrack&) {}
  // Puts a clone into the track in time order; returns its id (0 failed).
  virtual EventPos InsertIntoTrack(CMidTrack& track, bool forward, bool replace, EventPos startId, bool notifyRemoved,
                                   bool select, bool notify, std::uint32_t duration = 0);
  // 1 when the journal now keeps the event, 0 when it was deleted.
  virtual int RemoveFromTrack(CMidTrack* track, bool notify, const void* sender);
  const CMidEvent* FindTwinAtSameTime(bool all) const;

  // Selection.
  bool IsSelected() const { return m_selPos != 0; }
  virtual int SetSelected(bool select, bool notify, const void* sender);
  virtual void NotifyViews(int hint, const void* sender, std::uint32_t value);

  // Journal hooks (Part of the undo journal).
  void JournalInsert(CMidJournalList* list);
  CMidEvent* JournalRemove(CMidJournalList* list);
  void JournalChange(CMidJournalList* list);

  // Kind queries.
  virtual int GetChannel() const { return kNoChannel; }
  virtual std::uint16_t GetChannelMapEntry() const { return kNoChannelKey; }
  virtual void SetChannel(int) {}
  virtual int GetKey() const { return 0; }
  virtual void SetKey(int) {}
  virtual int GetVelocity() const { return 0; }
  virtual void SetVelocity(int) {}
  virtual bool IsNote() const { return false; }
  virtual bool IsNoteOn() const { return false; }
  virtual bool IsNoteOff() const { return false; }
  virtual bool IsTied() const { return false; }
  virtual bool IsMetaType(int) const { return false; }
  virtual bool IsEndOfTrack() const { return false; }
  virtual bool IsTimingMeta() const { return false; }
  virtual bool IsPlayable() const { return m_kind >= 0x80; }
  virtual bool IsController(int) const { return false; }
  virtual bool MatchesFilter(std::uint32_t mask) const { return (mask & kFilterOther) != 0; }
  virtual bool Matches(const CMidEvent&) const { return false; }
  virtual CMidEvent* GetPartner() const { return nullptr; }
  virtual CMidEvent* GetEndPartner() const { return nullptr; }
  virtual CMidEvent* GetStartPartner() const { return nullptr; }
  virtual void SetPartner(CMidEvent*) {}
  virtual std::uint32_t GetDuration() const { return 0; }
  virtual std::uint32_t GetTiedDuration() const { return 0; }
  virtual std::uint32_t GetPlayMessage() const { return m_kind; }
  virtual bool SetFromMessage(std::uint32_t message) { return m_kind == (message & 0xF0); }
  // Answers 1 with the timing values for tempo, time and key signature metas.
  virtual int GetTiming(std::uint32_t* time, std::uint32_t* tempo, int* numerator, int* denominator, int* sharpsFlats,
                        int* minor) const;
  virtual const std::uint8_t* GetData() const { return nullptr; }
  virtual std::size_t GetDataLength() const { return 0; }
  virtual std::string GetStatusText() const;
  // The area the event covers in the views: a point at its time.
  virtual MidRect GetDrawExtent() const;

  // Event list fields: 0 status, 1 channel, 2 time, 3 duration, 4.. P1..P6.
  // Values are kNoTime for a field the event lacks and kTextField for one
  // shown as text. The setters answer the update hint to send, 0 when
  // nothing changed or the input was refused.
  virtual int GetFieldCount() const { return 5; }
  virtual std::string GetFieldName(int field) const;
  virtual std::string GetFieldText(int field) const;
  virtual std::int64_t GetFieldValue(int field) const;
  virtual bool IsValidFieldValue(int field, std::int64_t value) const;
  virtual bool IsValidFieldText(int field, const std::string& text) const;
  virtual int SetFieldFromText(int field, const std::string& text);
  virtual int SetFieldValue(int field, std::int64_t value);
  virtual std::string GetChannelText() const { return {}; }
  std::string GetTimeText() const;
  virtual std::string GetDurationText() const { return {}; }
  virtual std::string GetP1Text() const { return {}; }
  virtual std::string GetP2Text() const { return {}; }
  virtual MidFieldEditor GetFieldEditor(int field) const;
  // The list index a list editor shows, and the edit from a chosen index.
  virtual int GetFieldSelection(int field) const;
  virtual int SetFieldFromSelection(int field, int index);
  // The text an edit control starts with; empty for a field without one. For
  // the time it also puts the cursor on the event when nothing is selected.
  virtual std::string LoadFieldText(int field);
  // Applies typed text: re-sorts the event after a time change and tells the
  // views (a time change with no sender). Returns the hint sent.
  int ApplyFieldText(int field, const std::string& text, const void* sender);
  int ApplyFieldSelection(int field, int index, const void* sender);

 protected:
  std::uint32_t BaseTimeUnderParent() const;
  // The cursor moves to the time when there is no range and no selection.
  static void MoveEmptySpanTo(std::int64_t time);
  int Notified(int field, int hint, const void* sender);
  // Ordered so that the fields pack without holes (millions of events).
  std::uint8_t m_kind = 0;
  std::int8_t m_track = kNoTrack;
  std::uint16_t m_scoreOffset = 0;
  std::uint32_t m_time = 0;
  EventPos m_id = 0;
  EventPos m_selPos = 0;
  CMidEvent* m_parent = nullptr;

  friend class CMidJournalRecord;
};

template <class Derived, class Base = CMidEvent>
class CMidEventImpl : public Base {
 public:
  using Base::Base;
  CMidEvent* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
  void AssignFrom(const CMidEvent& source) override {
    static_cast<Derived&>(*this) = static_cast<const Derived&>(source);
  }
};

// The events that carry a channel: key pressure, control change, program
// change, channel pressure, pitch wheel and the data-less system events.
class CMidChannelEvent : public CMidEvent {
 public:
  using CMidEvent::CMidEvent;
  int GetChannel() const override { return m_channel; }
  void SetChannel(int c) override;
  std::uint16_t GetChannelMapEntry() const override;
  std::uint8_t Data1() const { return m_data1; }
  std::uint8_t Data2() const { return m_data2; }
  void SetData1(std::uint8_t v) { m_data1 = v; }
  void SetData2(std::uint8_t v) { m_data2 = v; }
  // Number of data bytes in the message (0, 1 or 2).
  virtual int DataBytes() const { return 2; }
  std::uint32_t GetPlayMessage() const override;
  bool SetFromMessage(std::uint32_t message) override;
  std::string GetChannelText() const override;
  std::int64_t GetFieldValue(int field) const override;
  bool IsValidFieldValue(int field, std::int64_t value) const override;
  bool IsValidFieldText(int field, const std::string& text) const override;
  int SetFieldFromText(int field, const std::string& text) override;
  int SetFieldValue(int field, std::int64_t value) override;
  MidFieldEditor GetFieldEditor(int field) const override;
  int GetFieldSelection(int field) const override;
  int SetFieldFromSelection(int field, int index) override;

 protected:
  // The P1 and P2 values of the class; kNoTime when it has none.
  virtual std::int64_t DataField(int) const { return kNoTime; }
  virtual void StoreDataField(int, std::int64_t) {}
  std::uint8_t m_channel = 0;
  std::uint8_t m_data1 = 0;
  std::uint8_t m_data2 = 0;
};

class CMidKeyPressureEvent : public CMidEventImpl<CMidKeyPressureEvent, CMidChannelEvent> {
 public:
  CMidKeyPressureEvent() : CMidEventImpl(0xA0) { m_data1 = 60; }
  int GetKey() const override { return m_data1; }
  void SetKey(int k) override { m_data1 = static_cast<std::uint8_t>(k); }
  bool MatchesFilter(std::uint32_t mask) const override { return mask & kFilterKeyPressure; }
  std::string GetStatusText() const override;
  std::string GetFieldName(int field) const override;
  std::string GetP1Text() const override;
  std::string GetP2Text() const override;

 protected:
  std::int64_t DataField(int field) const override;
  void StoreDataField(int field, std::int64_t v) override;
};

class CMidControlEvent : public CMidEventImpl<CMidControlEvent, CMidChannelEvent> {
 public:
  CMidControlEvent() : CMidEventImpl(0xB0) {}
  CMidControlEvent(int channel, int controller, int value);
  int Controller() const { return m_data1; }
  int Value() const { return m_data2; }
  bool IsController(int n) const override { return n == m_data1; }
  bool MatchesFilter(std::uint32_t mask) const override { return mask & kFilterControl; }
  bool Matches(const CMidEvent& other) const override;
  std::string GetStatusText() const override;
  std::string GetP2Text() const override;

 protected:
  std::int64_t DataField(int field) const override { return field == kFieldP2 ? m_data2 : kNoTime; }
  void StoreDataField(int, std::int64_t v) override { m_data2 = static_cast<std::uint8_t>(v); }
};

class CMidProgramEvent : public CMidEventImpl<CMidProgramEvent, CMidChannelEvent> {
 public:
  CMidProgramEvent() : CMidEventImpl(0xC0) {}
  CMidProgramEvent(int channel, int program);
  int Program() const { return m_data1; }
  int DataBytes() const override { return 1; }
  bool MatchesFilter(std::uint32_t mask) const override { return mask & kFilterProgram; }
  bool Matches(const CMidEvent& other) const override;
  std::string GetStatusText() const override;
  std::string GetFieldName(int field) const override;
  std::string GetP2Text() const override;

 protected:
  std::int64_t DataField(int field) const override { return field == kFieldP2 ? m_data1 : kNoTime; }
  void StoreDataField(int, std::int64_t v) override { m_data1 = static_cast<std::uint8_t>(v); }
};

class CMidChannelPressureEvent : public CMidEventImpl<CMidChannelPressureEvent, CMidChannelEvent> {
 public:
  CMidChannelPressureEvent() : CMidEventImpl(0xD0) {}
  int DataBytes() const override { return 1; }
  bool MatchesFilter(std::uint32_t mask) const override { return mask & kFilterChannelPressure; }
  std::string GetStatusText() const override;
  std::string GetP2Text() const override;

 protected:
  std::int64_t DataField(int field) const override { return field == kFieldP2 ? m_data1 : kNoTime; }
  void StoreDataField(int, std::int64_t v) override { m_data1 = static_cast<std::uint8_t>(v); }
};

class CMidPitchWheelEvent : public CMidEventImpl<CMidPitchWheelEvent, CMidChannelEvent> {
 public:
  CMidPitchWheelEvent() : CMidEventImpl(0xE0) {}
  int Value14() const { return m_data2 * 128 + m_data1; }
  bool MatchesFilter(std::uint32_t mask) const override { return mask & kFilterPitchWheel; }
  std::string GetStatusText() const override;
  std::string GetP2Text() const override;
  bool IsValidFieldValue(int field, std::int64_t value) const override;

 protected:
  std::int64_t DataField(int field) const override { return field == kFieldP2 ? Value14() : kNoTime; }
  void StoreDataField(int, std::int64_t v) override {
    m_data1 = static_cast<std::uint8_t>(v & 127);
    m_data2 = static_cast<std::uint8_t>((v >> 7) & 127);
  }
};

// 0xF6..0xFE: status only.
class CMidSystemEvent : public CMidEventImpl<CMidSystemEvent, CMidChannelEvent> {
 public:
  explicit CMidSystemEvent(std::uint8_t status = 0) : CMidEventImpl(status) {}
  int DataBytes() const override { return 0; }
  std::uint32_t GetPlayMessage() const override { return 0; }
  bool SetFromMessage(std::uint32_t) override { return false; }
  std::string GetStatusText() const override;
};

// System common messages with data: 0xF1 time code, 0xF2 song position,
// 0xF3 song select.
class CMidSystemCommonEvent : public CMidEventImpl<CMidSystemCommonEvent> {
 public:
  explicit CMidSystemCommonEvent(std::uint8_t status = 0xF1) : CMidEventImpl(status) {}
  int DataBytes() const { return m_kind == 0xF2 ? 2 : 1; }
  std::uint8_t Data1() const { return m_data1; }
  std::uint8_t Data2() const { return m_data2; }
  void SetData(std::uint8_t a, std::uint8_t b) {
    m_data1 = a;
    m_data2 = b;
  }
  std::uint32_t GetPlayMessage() const override { return 0; }
  bool SetFromMessage(std::uint32_t) override { return false; }
  std::string GetStatusText() const override;
  // A time code shows its message type and value (not editable).
  std::string GetP1Text() const override;
  std::string GetP2Text() const override;

 private:
  std::uint8_t m_data1 = 0, m_data2 = 0;
};

// Events with a variable data block: system exclusive and meta.
class CMidDataEvent : public CMidEvent {
 public:
  using CMidEvent::CMidEvent;
  const std::uint8_t* GetData() const override { return m_data.empty() ? nullptr : m_data.data(); }
  std::size_t GetDataLength() const override { return m_data.size(); }
  const std::vector<std::uint8_t>& Data() const { return m_data; }
  void SetData(std::vector<std::uint8_t> data) { m_data = std::move(data); }
  std::uint32_t GetPlayMessage() const override { return 0; }
  bool SetFromMessage(std::uint32_t) override { return false; }

 protected:
  std::vector<std::uint8_t> m_data;
};

// A system exclusive message (kind 0xF0), or a packet that continues one or
// escapes any bytes (kind 0xF7), its bytes as a file gives them.
class CMidSysExEvent : public CMidEventImpl<CMidSysExEvent, CMidDataEvent> {
 public:
  static constexpr std::uint8_t kMessage = 0xF0, kPacket = 0xF7;
  explicit CMidSysExEvent(std::uint8_t kind = kMessage) : CMidEventImpl(kind == kPacket ? kPacket : kMessage) {}
  bool MatchesFilter(std::uint32_t mask) const override { return mask & kFilterSysEx; }
  std::string GetStatusText() const override;
};

class CMidMetaEvent : public CMidEventImpl<CMidMetaEvent, CMidDataEvent> {
 public:
  enum Type : std::uint8_t {
    kSequenceNumber = 0x00,
    kText = 0x01,
    kCopyright = 0x02,
    kTrackName = 0x03,
    kInstrument = 0x04,
    kLyric = 0x05,
    kMarker = 0x06,
    kCuePoint = 0x07,
    kChannelPrefix = 0x20,
    kEndOfTrack = 0x2F,
    kTempo = 0x51,
    kSmpteOffset = 0x54,
    kTimeSignature = 0x58,
    kKeySignature = 0x59,
    kSequencer = 0x7F,
  };
  CMidMetaEvent() : CMidEventImpl(0xFF) {}
  CMidMetaEvent(int type, std::vector<std::uint8_t> data);
  int Type() const { return m_type; }
  void SetType(int t) { m_type = static_cast<std::uint8_t>(t); }
  std::uint16_t Percent() const { return m_percent; }
  void SetPercent(std::uint16_t p) { m_percent = p; }

  bool IsMetaType(int t) const override { return t == m_type; }
  bool IsEndOfTrack() const override { return m_type == kEndOfTrack; }
  bool IsTimingMeta() const override { return m_type == kTempo || m_type == kTimeSignature; }
  bool IsTrackHeaderMeta() const {
    return m_type == kSequenceNumber || m_type == kCopyright || m_type == kTrackName || m_type == kSmpteOffset;
  }
  bool IsPlayable() const override;
  bool MatchesFilter(std::uint32_t mask) const override { return mask & kFilterMeta; }
  bool Matches(const CMidEvent& other) const override;
  std::uint32_t GetPlayMessage() const override;
  int GetTiming(std::uint32_t* time, std::uint32_t* tempo, int* numerator, int* denominator, int* sharpsFlats,
                int* minor) const override;
  std::string GetStatusText() const override;
  int GetFieldCount() const override;
  std::string GetFieldText(int field) const override;
  std::int64_t GetFieldValue(int field) const override;
  bool IsValidFieldValue(int field, std::int64_t value) const override;
  int SetFieldFromText(int field, const std::string& text) override;
  int SetFieldValue(int field, std::int64_t value) override;
  std::string GetP2Text() const override;
  MidFieldEditor GetFieldEditor(int field) const override;
  int GetFieldSelection(int field) const override;
  int SetFieldFromSelection(int field, int index) override;
  // Types 1-15 carry text.
  bool IsTextType() const { return m_type >= 1 && m_type <= 15; }
  std::string Text() const { return std::string(m_data.begin(), m_data.end()); }
  // Lyrics: syllables separated by 0x19. Returns n with start and length of
  // the n-th (1-based) syllable, or the number of pieces found.
  int FindLyricSyllable(int n, std::size_t& start, std::size_t& length) const;
  // The verse sung on a pass of the repeats: verse p, or counted round
  // again when there are fewer verses.
  std::vector<std::uint8_t> GetLyricVerse(int pass) const;

 private:
  std::uint8_t m_type = 0;
  std::uint16_t m_percent = 0;
};

// A sounding note is a note-on and a note-off pointing at each other.
class CMidNoteEvent final : public CMidEventImpl<CMidNoteEvent, CMidChannelEvent> {
 public:
  enum NoteFlags : std::uint8_t { kOn = 1, kTied = 2, kVelocityScale = 4, kFlag3 = 8 };
  // Inline: a file of a million notes makes a million of them.
  explicit CMidNoteEvent(bool on = true, std::uint8_t voiceKey = 255) : CMidEventImpl(on ? 0x90 : 0x80) {
    m_data1 = 60;
    m_data2 = 120;
    m_flags = on ? kOn : 0;
    m_voiceKey = voiceKey;
  }
  CMidNoteEvent(bool on, int channel, int key, int velocity) : CMidNoteEvent(on) {
    m_channel = static_cast<std::uint8_t>(channel & 15);
    m_data1 = static_cast<std::uint8_t>(key);
    m_data2 = static_cast<std::uint8_t>(velocity);
  }

  int GetKey() const override { return m_data1; }
  void SetKey(int k) override { m_data1 = static_cast<std::uint8_t>(k); }
  int GetVelocity() const override { return m_data2; }
  void SetVelocity(int v) override { m_data2 = static_cast<std::uint8_t>(v); }
  int GetOffVelocity() const { return m_offVelocity; }
  void SetOffVelocity(int v) { m_offVelocity = static_cast<std::uint8_t>(v); }
  std::uint8_t GetVoiceKey() const { return m_voiceKey; }
  void SetNoteOn(bool on);
  void SetTied(bool t) { m_flags = static_cast<std::uint8_t>(t ? m_flags | kTied : m_flags & ~kTied); }

  EventPos GetEventId(int which = 0) const override;
  bool IsNote() const override { return true; }
  bool IsNoteOn() const override { return m_flags & kOn; }
  bool IsNoteOff() const override { return !(m_flags & kOn); }
  bool IsTied() const override { return m_flags & kTied; }
  bool IsPlayable() const override { return !IsTied(); }
  bool MatchesFilter(std::uint32_t mask) const override { return mask & (IsNoteOn() ? kFilterNoteOn : kFilterNoteOff); }
  CMidEvent* GetPartner() const override { return m_partner; }
  CMidEvent* GetEndPartner() const override { return IsNoteOn() ? m_partner : nullptr; }
  CMidEvent* GetStartPartner() const override { return IsNoteOff() ? m_partner : nullptr; }
  void SetPartner(CMidEvent* p) override { m_partner = static_cast<CMidNoteEvent*>(p); }
  std::uint32_t GetDuration() const override;
  std::uint32_t GetTiedDuration() const override;
  std::uint32_t GetAbsoluteTime() const override;
  std::uint32_t OwnAbsoluteTime() const { return CMidEvent::GetAbsoluteTime(); }
  // The tied neighbour at the event's own tick in the same role (direction 0)
  // or at its partner's tick (direction 1); null when none.
  CMidNoteEvent* GetTiedNote(int direction) const;
  std::uint32_t GetPlayMessage() const override;
  bool SetFromMessage(std::uint32_t message) override;
  void OnAttachToTrack(CMidTrack& track) override;
  void OnDetachFromTrack(CMidTrack& track) override;
  void ResetLinks() override;
  void SetParent(CMidEvent* parent, bool journal, bool keepAbsolute) override;
  EventPos AttachToTrack(CMidTrack& track, bool after, EventPos position) const override;
  // This note-off, already in the track, takes the nearest note-on of its key
  // and channel before it that has no partner. Outside raw event mode a
  // note-off without one is dropped; no note-on ever is. Answers the event's
  // id, or 0 when it was dropped (and deleted).
  EventPos PairWithEarlierNoteOn(CMidTrack& track);
  EventPos InsertIntoTrack(CMidTrack& track, bool forward, bool replace, EventPos startId, bool notifyRemoved,
                           bool select, bool notify, std::uint32_t duration = 0) override;
  int RemoveFromTrack(CMidTrack* track, bool notify, const void* sender) override;
  int SetSelected(bool select, bool notify, const void* sender) override;
  // Moves the partner so that the note lasts duration ticks (journaled).
  void SetDuration(std::uint32_t duration);
  std::string GetStatusText() const override;
  // The note bar; empty without a partner.
  MidRect GetDrawExtent() const override;
  // Removes the tied notes after this one (journaled) and pairs this event
  // with the far end of the former chain; answers the new partner.
  CMidNoteEvent* Untie();
  std::string GetFieldName(int field) const override;
  std::string GetFieldText(int field) const override;
  std::int64_t GetFieldValue(int field) const override;
  bool IsValidFieldValue(int field, std::int64_t value) const override;
  bool IsValidFieldText(int field, const std::string& text) const override;
  int SetFieldFromText(int field, const std::string& text) override;
  int SetFieldValue(int field, std::int64_t value) override;
  std::string GetDurationText() const override;
  std::string GetP1Text() const override;
  std::string GetP2Text() const override;
  MidFieldEditor GetFieldEditor(int field) const override;
  int GetFieldSelection(int field) const override;
  int SetFieldFromSelection(int field, int index) override;
  std::string LoadFieldText(int field) override;

 private:
  CMidNoteEvent* TieScan(bool forward, bool wantOn) const;
  // The byte fields sit together before the pointer: 48 bytes an event.
  std::uint8_t m_offVelocity = 120;
  std::uint8_t m_flags = kOn;
  std::uint8_t m_voiceKey = 255;
  CMidNoteEvent* m_partner = nullptr;
};

CMidControlEvent* MidCastToControlEvent(CMidEvent* e);
CMidProgramEvent* MidCastToProgramEvent(CMidEvent* e);
// By kind: every event of a meta or note status is of that class.
inline CMidMetaEvent* MidCastToMetaEvent(CMidEvent* e) {
  return e && e->Kind() == 0xFF ? static_cast<CMidMetaEvent*>(e) : nullptr;
}
inline const CMidMetaEvent* MidCastToMetaEvent(const CMidEvent* e) {
  return e && e->Kind() == 0xFF ? static_cast<const CMidMetaEvent*>(e) : nullptr;
}
inline CMidNoteEvent* MidCastToNoteEvent(CMidEvent* e) {
  return e && (e->Kind() & 0xE0) == 0x80 ? static_cast<CMidNoteEvent*>(e) : nullptr;
}
inline const CMidNoteEvent* MidCastToNoteEvent(const CMidEvent* e) {
  return e && (e->Kind() & 0xE0) == 0x80 ? static_cast<const CMidNoteEvent*>(e) : nullptr;
}
// A new empty event for a status byte; null for a data byte or 0xF4/0xF5.
std::unique_ptr<CMidEvent> MidCreateEventForStatus(std::uint8_t status);
// How long a note-on that no note-off ends plays once notes are paired: a
// sixteenth note (at least a tick), or less where its key is struck again.
std::uint32_t MidUnpairedNoteLength(std::uint32_t wholeNoteTicks);

}  // namespace qv::midi
