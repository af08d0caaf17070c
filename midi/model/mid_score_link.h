#pragma once

// Events that tie a performance to its score. A note link stands in the
// track at a score note's time and names the note's place (section, page,
// system, staff and the note record's offset); the note's MIDI events hang
// on it as children. The links of a track form a three-level index (page
// heads, a chain of system heads, the link chain) so the link of a score
// note is found without scanning the events. Span and change marks carry
// the dynamics that span time. None of them is ever written to a file or
// played.

#include <array>
#include <cstdint>

#include "midi/model/mid_event.h"

namespace qv {
class ByteReader;
class ByteWriter;
}  // namespace qv

namespace qv::midi {

constexpr std::uint8_t kKindScoreNoteLink = 1;
constexpr std::uint8_t kKindSpanStart = 4;
constexpr std::uint8_t kKindSpanEnd = 5;
constexpr std::uint8_t kKindScoreMark = 6;

constexpr std::uint32_t kNoScorePosition = 0xFFFFFFFF;
constexpr std::uint16_t kNoSpanId = 0xFFFF;
constexpr std::uint16_t kAnySpanId = 0;
// Link flag: the music before the link is played again at it.
constexpr std::uint16_t kLinkRepeatLastMeasure = 8;
// Repeat flags of a structure link.
constexpr std::uint8_t kRepeatOpens = 1, kRepeatCloses = 2, kEndingOpens = 4, kEndingCloses = 8;
constexpr std::uint32_t kNoGap = 0x7FFFFFFF;

// What the playback console sets for the score voices that play on a channel.
enum class ScoreVoiceSetting { Channel, Program, Mute, Solo, Volume, Pan, Transposition, Port };

// Sizes of the stored images of the four classes.
constexpr std::size_t kNoteLinkImageSize = 110;
constexpr std::size_t kNoteLinkExImageSize = 116;
constexpr std::size_t kSpanMarkImageSize = 36;
constexpr std::size_t kScoreMarkImageSize = 32;

class CMidScoreNoteLink;

// The link index a track keeps.
struct ScoreLinkIndex {
  static constexpr int kPages = 64;
  std::uint16_t count = 0;
  CMidScoreNoteLink* first = nullptr;
  CMidScoreNoteLink* firstSystemHead = nullptr;
  std::array<CMidScoreNoteLink*, kPages> pageHeads{};
};

// Packs key bytes 0-2 and an ordinal into a score position.
constexpr std::uint32_t MidPackScorePosition(int section, int page, int system, int ordinal) {
  return (static_cast<std::uint32_t>(section & 0xFF) << 24) | (static_cast<std::uint32_t>(page & 0xFF) << 16) |
         (static_cast<std::uint32_t>(system & 0xFF) << 8) | static_cast<std::uint32_t>(ordinal & 0xFF);
}

class CMidScoreNoteLink : public CMidEventImpl<CMidScoreNoteLink> {
 public:
  CMidScoreNoteLink() : CMidEventImpl(kKindScoreNoteLink) {}
  // A copy that is in no track: its chain pointers are cleared.
  CMidScoreNoteLink(const CMidScoreNoteLink& other);
  CMidScoreNoteLink& operator=(const CMidScoreNoteLink& other);
  CMidEvent* Clone() const override { return new CMidScoreNoteLink(*this); }

  std::uint32_t GetPlayMessage() const override { return 0; }
  bool SetFromMessage(std::uint32_t) override { return false; }
  std::uint32_t GetOwnBaseTime() const override { return kNoTime; }
  virtual bool IsExtendedLink() const { return false; }

  // Linking into the track's index on insertion, out of it on removal.
  void OnAttachToTrack(CMidTrack& track) override;
  void OnDetachFromTrack(CMidTrack& track) override;

  // Key bytes: section, page, system, staff (or part for a structure link).
  std::uint32_t GetScoreKey(std::uint8_t* b0 = nullptr, std::uint8_t* b1 = nullptr, std::uint8_t* b2 = nullptr,
                            std::uint8_t* b3 = nullptr) const;
  // A key byte given as 255 stays as it is.
  void SetScoreKey(int b0, int b1, int b2, int b3);
  std::uint8_t KeyByte(int i) const { return m_key[static_cast<std::size_t>(i & 3)]; }
  bool SameSystem(const CMidScoreNoteLink& o) const { return m_key[1] == o.m_key[1] && m_key[2] == o.m_key[2]; }
  bool SameGroup(const CMidScoreNoteLink& o) const { return m_key[0] == o.m_key[0] && SameSystem(o); }

  CMidScoreNoteLink* NextLink() const { return m_next; }
  CMidScoreNoteLink* PrevLink() const { return m_prev; }
  CMidScoreNoteLink* NextSystemHead() const { return m_nextSystem; }
  CMidScoreNoteLink* PrevSystemHead() const { return m_prevSystem; }

  std::uint16_t GetLinkFlags() const { return m_linkFlags; }
  virtual void SetLinkFlags(std::uint16_t f) { m_linkFlags = f & kLinkRepeatLastMeasure; }
  std::uint32_t MeasureCount() const { return m_measureCount; }
  void SetMeasureCount(std::uint32_t n) { m_measureCount = n; }
  std::int32_t Extent() const { return m_extent; }
  void SetExtent(std::int32_t e) { m_extent = e; }
  int Level() const { return m_context & 0x0F; }
  void SetLevel(int level) { m_context = static_cast<std::uint8_t>((m_context & 0xF0) | (level & 0x0F)); }
  std::uint8_t ContextByte() const { return m_context; }
  void SetContextByte(std::uint8_t b) { m_context = b; }
  std::uint8_t SpanBits() const { return m_spanBits; }
  void SetSpanBits(std::uint8_t b) { m_spanBits = b; }
  std::uint8_t ContextValue() const { return m_contextValue; }
  void SetContextValue(std::uint8_t v) {
    if (v != 0x7F) m_contextValue = v;
  }
  // Both must be non-zero.
  void SetSignature(int beats, int unitExponent);
  int Beats() const { return m_beats; }
  int UnitExponent() const { return m_unit; }
  std::uint32_t LinkValue() const { return m_linkValue; }
  void SetLinkValue(std::uint32_t v) { m_linkValue = v; }

  // The image (little-endian, pointers as 0) after the common event fields.
  virtual void WriteImageFields(ByteWriter& w) const;
  virtual void ReadImageFields(ByteReader& r);

 protected:
  explicit CMidScoreNoteLink(bool) : CMidEventImpl(kKindScoreNoteLink) {}
  void CopyFields(const CMidScoreNoteLink& o);
  void Unlink(CMidTrack& track, bool reparentChildren);

  CMidScoreNoteLink* m_next = nullptr;
  CMidScoreNoteLink* m_prev = nullptr;
  CMidScoreNoteLink* m_nextSystem = nullptr;
  CMidScoreNoteLink* m_prevSystem = nullptr;
  std::uint8_t m_context = 1;
  std::uint8_t m_spanBits = 0;
  std::uint8_t m_contextValue = 0;
  std::uint8_t m_beats = 4;
  std::uint8_t m_unit = 2;
  std::int32_t m_extent = -1;
  std::array<std::uint8_t, 4> m_key{};
  std::uint32_t m_linkValue = 0;
  std::array<std::uint8_t, 4> m_contextA{};
  std::array<std::uint8_t, 16> m_contextB{};
  std::array<std::uint8_t, 2> m_twoBytes{};
  std::array<std::uint8_t, 4> m_voiceA{};
  std::array<std::uint8_t, 4> m_voiceB{};
  std::array<std::uint16_t, 4> m_voiceC{};
  std::array<std::uint8_t, 4> m_voiceD{};
  std::uint8_t m_oneByte = 0;
  std::uint16_t m_linkFlags = 0;
  std::uint32_t m_measureCount = 1;
};

// The same anchor in a section's structure track, with the passes of the
// enclosing repeat that play it.
class CMidScoreNoteLinkEx : public CMidScoreNoteLink {
 public:
  CMidScoreNoteLinkEx() : CMidScoreNoteLink(true) {}
  CMidEvent* Clone() const override { return new CMidScoreNoteLinkEx(*this); }
  void AssignFrom(const CMidEvent& source) override;
  bool IsExtendedLink() const override { return true; }
  void SetLinkFlags(std::uint16_t f) override { m_linkFlags = f; }

  std::uint8_t GetRepeatFlags() const { return m_repeatFlags; }
  void SetRepeatFlags(std::uint8_t b) { m_repeatFlags = b; }
  std::uint32_t GetPassMask() const { return m_passMask; }
  void SetPassMask(std::uint32_t m) { m_passMask = m; }
  int GetPassCount() const;
  int GetLastPass() const;
  bool IsInPass(int n) const { return (m_passMask >> (static_cast<unsigned>(n) & 31)) & 1; }
  void SetPassRun(int n);
  void AddPass(int n);
  void RemovePass(int n);

  void WriteImageFields(ByteWriter& w) const override;
  void ReadImageFields(ByteReader& r) override;

 private:
  std::uint32_t m_passMask = 0;
  std::uint8_t m_repeatFlags = 0;
};

// One end of a dynamics span; the two ends point at each other.
class CMidScoreSpanMark : public CMidEventImpl<CMidScoreSpanMark> {
 public:
  CMidScoreSpanMark(bool start = true, std::uint8_t keyByte = 0, std::uint16_t spanId = kAnySpanId,
                    std::uint8_t level = 0);
  // A copy has no partner yet; an assignment keeps the partner it had.
  CMidScoreSpanMark(const CMidScoreSpanMark& other);
  CMidScoreSpanMark& operator=(const CMidScoreSpanMark& other);
  std::uint32_t GetPlayMessage() const override { return 0; }
  bool SetFromMessage(std::uint32_t) override { return false; }
  bool IsStart() const { return m_startFlag & 1; }
  void SetNoteOn(bool on);
  std::uint8_t KeyByte() const { return m_keyByte; }
  std::uint8_t Level() const { return m_level; }
  void SetLevel(std::uint8_t l) { m_level = l; }
  std::uint16_t SpanId() const { return m_spanId; }
  void SetSpanId(std::uint16_t id) { m_spanId = id; }
  bool Matches(const CMidEvent& e) const override;
  CMidEvent* GetPartner() const override { return m_partner; }
  CMidEvent* GetEndPartner() const override { return IsStart() ? m_partner : nullptr; }
  CMidEvent* GetStartPartner() const override { return IsStart() ? nullptr : m_partner; }
  void SetPartner(CMidEvent* e) override { m_partner = e; }
  std::uint32_t GetDuration() const override;
  void OnDetachFromTrack(CMidTrack& track) override;
  void WriteImageFields(ByteWriter& w) const;
  void ReadImageFields(ByteReader& r);

 private:
  CMidEvent* m_partner = nullptr;
  std::uint8_t m_level = 0;
  std::uint8_t m_startFlag = 1;
  std::uint16_t m_spanId = kAnySpanId;
  std::uint8_t m_keyByte = 0;
};

// A change of dynamics over a duration.
class CMidScoreMark : public CMidEventImpl<CMidScoreMark> {
 public:
  CMidScoreMark(std::uint8_t from = 0, std::uint8_t to = 0, std::uint32_t duration = 0)
      : CMidEventImpl(kKindScoreMark), m_from(from), m_to(to), m_duration(duration) {}
  std::uint32_t GetPlayMessage() const override { return 0; }
  bool SetFromMessage(std::uint32_t) override { return false; }
  bool Matches(const CMidEvent& e) const override;
  std::uint32_t GetDuration() const override { return m_duration; }
  std::uint8_t FromLevel() const { return m_from; }
  std::uint8_t ToLevel() const { return m_to; }
  void WriteImageFields(ByteWriter& w) const;
  void ReadImageFields(ByteReader& r);

 private:
  std::uint8_t m_from, m_to;
  std::uint32_t m_duration;
};

CMidScoreNoteLink* MidCastToScoreNoteLink(CMidEvent* e);
const CMidScoreNoteLink* MidCastToScoreNoteLink(const CMidEvent* e);
CMidScoreSpanMark* MidCastToScoreSpanMark(CMidEvent* e);
CMidScoreMark* MidCastToScoreMark(CMidEvent* e);
// True for the four score-link classes.
bool MidIsScoreLinkEvent(const CMidEvent& e);
// The link an event hangs on (the event itself for a link), or null.
const CMidScoreNoteLink* MidOwningScoreLink(const CMidEvent* e);

// Searches by packed score position (positions are chain ids).
std::uint32_t MidGetLinkScorePosition(const CMidTrack& track, EventPos position);
EventPos MidFindScoreNoteLinkByKey(const CMidTrack& track, std::uint32_t packed);
EventPos MidFindScoreNoteLinkAtOrAfter(const CMidTrack& track, std::uint32_t packed);
int MidCountScoreLinksOfSystem(const CMidTrack& track, std::uint32_t packed);
// The last link at or before the time (the first link when all lie after
// it); 0 without links.
EventPos MidFindScoreNoteLinkAtTime(const CMidTrack& track, std::uint32_t time);

// Messages that tell a score view what sounds: wParam the note record's
// offset, lParam the position word (section, page, system, staff).
enum FollowMessageId : std::uint32_t {
  kFollowNoteOn = 0x601,
  kFollowNoteOff = 0x602,
  kFollowKeylessNoteOn = 0x603,
  kFollowKeylessNoteOff = 0x604,
  kFollowPause = 0x605,
  kFollowLyric = 0x607,
};

// Flow control of the messages that tell a score view which note sounds: the
// flow closes at kLimit unacknowledged messages, so a view that falls behind
// is not flooded, and opens again at kResume.
class ScoreFollowFlow {
 public:
  static constexpr int kLimit = 40;
  static constexpr int kResume = 20;
  // One message went out; true when it closed the flow.
  bool Count() {
    ++m_backlog;
    if (!m_open || m_backlog < kLimit) return false;
    m_open = false;
    return true;
  }
  // The view handled one message; answers whether the flow is open.
  bool Acknowledge() {
    if (m_backlog > 0) --m_backlog;
    if (!m_open && m_backlog <= kResume) m_open = true;
    return m_open;
  }
  void Reset() { *this = {}; }
  bool Open() const { return m_open; }
  int Backlog() const { return m_backlog; }

 private:
  int m_backlog = 0;
  bool m_open = true;
};

}  // namespace qv::midi
