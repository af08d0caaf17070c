/*
 * Keeps the score links of a track findable by page, system and time, and pairs and matches the
 * marks that lie among the events. Each attached link sits in a chain of all links and, if it
 * opens a system, in a second chain of system heads; the track's ScoreLinkIndex holds the start of
 * both and a head for each page. OnAttachToTrack works out the place from the event chain, so the
 * event must already have its id and position there, and Unlink undoes it. The searches at the end
 * rely on these chains to skip whole systems.
 */
#include "midi/model/mid_score_link.h"

#include <bit>

#include "midi/model/mid_journal.h"
#include "midi/model/mid_track.h"
#include "platform/core/byte_order.h"

namespace qv::midi {

namespace {

// Indexes into the four key bytes of a link.
constexpr int kPageByte = 1, kSystemByte = 2;
// Serves as "leave this byte alone" in SetScoreKey, so a key byte set there ranges from 0 to 254.
constexpr std::uint8_t kUnchangedKeyByte = 255;

// The events a link takes over or gives up are journaled with it, so undo
// puts each back on its own link; a replay restores them from the journal.
bool Journaled() { return !MidJournalReplaying(); }

CMidScoreNoteLink* PageHead(const ScoreLinkIndex& idx, int page) {
  return page >= 0 && page < ScoreLinkIndex::kPages ? idx.pageHeads[static_cast<std::size_t>(page)] : nullptr;
}

void SetPageHead(ScoreLinkIndex& idx, int page, CMidScoreNoteLink* l) {
  if (page >= 0 && page < ScoreLinkIndex::kPages) idx.pageHeads[static_cast<std::size_t>(page)] = l;
}

// The only system head of a track has no neighbours in that chain, so it is recognised by the
// index alone.
bool IsSystemHead(const ScoreLinkIndex& idx, const CMidScoreNoteLink* l) {
  return l->NextSystemHead() || l->PrevSystemHead() || idx.firstSystemHead == l;
}

template <std::size_t N>
void PutBytes(ByteWriter& w, const std::array<std::uint8_t, N>& a) {
  w.bytes(a.data(), N);
}

template <std::size_t N>
void GetBytes(ByteReader& r, std::array<std::uint8_t, N>& a) {
  for (auto& b : a) b = r.u8();
}

}  // namespace

// ------------------------------------------------------------ note links

CMidScoreNoteLink::CMidScoreNoteLink(const CMidScoreNoteLink& other) : CMidEventImpl(other) { CopyFields(other); }

CMidScoreNoteLink& CMidScoreNoteLink::operator=(const CMidScoreNoteLink& other) {
  // The chain pointers describe where this object sits; they stay.
  if (this != &other) {
    CMidEvent::operator=(other);
    CopyFields(other);
  }
  return *this;
}

// Leaves out the four chain pointers. A new field that belongs to the link's content has to be
// added here and in both image methods.
void CMidScoreNoteLink::CopyFields(const CMidScoreNoteLink& o) {
  m_context = o.m_context;
  m_spanBits = o.m_spanBits;
  m_contextValue = o.m_contextValue;
  m_beats = o.m_beats;
  m_unit = o.m_unit;
  m_extent = o.m_extent;
  m_key = o.m_key;
  m_linkValue = o.m_linkValue;
  m_contextA = o.m_contextA;
  m_contextB = o.m_contextB;
  m_twoBytes = o.m_twoBytes;
  m_voiceA = o.m_voiceA;
  m_voiceB = o.m_voiceB;
  m_voiceC = o.m_voiceC;
  m_voiceD = o.m_voiceD;
  m_oneByte = o.m_oneByte;
  m_linkFlags = o.m_linkFlags;
  m_measureCount = o.m_measureCount;
}

std::uint32_t CMidScoreNoteLink::GetScoreKey(std::uint8_t* b0, std::uint8_t* b1, std::uint8_t* b2,
                                             std::uint8_t* b3) const {
  if (b0) *b0 = m_key[0];
  if (b1) *b1 = m_key[1];
  if (b2) *b2 = m_key[2];
  if (b3) *b3 = m_key[3];
  // The first byte is the most significant: bytes 1, 2, 3, 4 give 0x01020304.
  return (std::uint32_t{m_key[0]} << 24) | (std::uint32_t{m_key[1]} << 16) | (std::uint32_t{m_key[2]} << 8) | m_key[3];
}

// Values outside 0 to 254 leave their byte as it is. Attach and Unlink both find the page slot and
// system by this key, so it has to be the same at both calls.
void CMidScoreNoteLink::SetScoreKey(int b0, int b1, int b2, int b3) {
  const int values[4] = {b0, b1, b2, b3};
  for (std::size_t i = 0; i < 4; ++i)
    if (values[i] >= 0 && values[i] < kUnchangedKeyByte) m_key[i] = static_cast<std::uint8_t>(values[i]);
}

void CMidScoreNoteLink::SetSignature(int beats, int unitExponent) {
  // Both values are taken or neither; each must lie in 1 to 255 to fit its byte.
  if (beats <= 0 || unitExponent <= 0 || beats > 0xFF || unitExponent > 0xFF) return;
  m_beats = static_cast<std::uint8_t>(beats);
  m_unit = static_cast<std::uint8_t>(unitExponent);
}

void CMidScoreNoteLink::OnAttachToTrack(CMidTrack& track) {
  ScoreLinkIndex& idx = track.ScoreLinks();
  auto& chain = track.Events();
  const EventPos id = GetEventId();
  // Starts from a clean state, because the branches below set only the pointers they need.
  m_next = m_prev = m_nextSystem = m_prevSystem = nullptr;
  ++idx.count;
  // The events up to the next link now belong to this one.
  for (EventPos pos = chain.NextOf(id); pos; pos = chain.NextOf(pos)) {
    CMidEvent* e = chain.At(pos);
    if (MidCastToScoreNoteLink(e)) break;
    if (e->IsEndOfTrack() || e->Parent() == this) continue;
    // While a replay runs the change of parent is not journaled, since the records already hold
    // it.
    e->SetParent(this, Journaled(), true);
  }
  CMidScoreNoteLink* p = nullptr;
  // The nearest earlier link in the event chain decides the place in the link chain, so both keep
  // the same order.
  for (EventPos pos = chain.PrevOf(id); pos && !p; pos = chain.PrevOf(pos)) p = MidCastToScoreNoteLink(chain.At(pos));
  m_prev = p;
  const std::uint32_t time = GetAbsoluteTime();
  if (p) {
    m_next = p->m_next;
    p->m_next = this;
    // A new link continues the level, signature and context of the one before it; m_context itself
    // carries over only between links at the same time.
    SetLevel(p->Level());
    m_contextValue = p->m_contextValue;
    m_beats = p->m_beats;
    m_unit = p->m_unit;
    m_contextA = p->m_contextA;
    m_contextB = p->m_contextB;
    if (p->GetAbsoluteTime() == time) m_context = p->m_context;
    // A page change from the previous link makes this the first link of its page.
    if (p->m_key[kPageByte] != m_key[kPageByte]) SetPageHead(idx, m_key[kPageByte], this);
  } else {
    m_next = idx.first;
    idx.first = this;
    SetPageHead(idx, m_key[kPageByte], this);
  }
  if (CMidScoreNoteLink* n = m_next) {
    n->m_prev = this;
    if (n->GetAbsoluteTime() == time) {
      // Runs after the copy from the previous link, so a following link at the same time has the
      // last word on the context.
      m_context = n->m_context;
      m_contextA = n->m_contextA;
      m_contextB = n->m_contextB;
    }
    if (n->SameSystem(*this)) {
      // This link opens the system now.
      if (IsSystemHead(idx, n)) {
        m_nextSystem = n->m_nextSystem;
        m_prevSystem = n->m_prevSystem;
        n->m_nextSystem = n->m_prevSystem = nullptr;
        if (idx.firstSystemHead == n) idx.firstSystemHead = this;
        if (m_prevSystem) m_prevSystem->m_nextSystem = this;
        if (m_nextSystem) m_nextSystem->m_prevSystem = this;
      }
      // If the follower headed the page, that role passes on as well.
      if (PageHead(idx, m_key[kPageByte]) == n) SetPageHead(idx, m_key[kPageByte], this);
      // The system chain is complete here: the follower's place was taken over above, or it was
      // not a head and there is nothing to move.
      return;
    }
  }
  if (p && p->SameSystem(*this)) return;
  // The first link of its system: after the nearest earlier system head.
  CMidScoreNoteLink* r = p;
  while (r && !IsSystemHead(idx, r)) r = r->m_prev;
  // With heads A and C and a new system B between them, r is A: B points back to A and on to C,
  // and both are turned to B. Without an earlier head this link becomes the first.
  m_prevSystem = r;
  if (r) {
    m_nextSystem = r->m_nextSystem;
    r->m_nextSystem = this;
  } else {
    m_nextSystem = idx.firstSystemHead;
    idx.firstSystemHead = this;
  }
  if (m_nextSystem) m_nextSystem->m_prevSystem = this;
}

void CMidScoreNoteLink::OnDetachFromTrack(CMidTrack& track) { Unlink(track, true); }

// Takes the link out of the page slots, the link chain and the system chain, in that order, using
// its own pointers until they are cleared at the end.
void CMidScoreNoteLink::Unlink(CMidTrack& track, bool reparentChildren) {
  ScoreLinkIndex& idx = track.ScoreLinks();
  CMidScoreNoteLink* p = m_prev;
  CMidScoreNoteLink* n = m_next;
  // A lone link has no neighbours either, so only the index tells it from one that is not
  // attached. This also makes a second call do nothing.
  if (!p && !n && idx.first != this) return;  // not linked
  if (reparentChildren) {
    // Every child goes to the previous link, also a note's end that lies
    // past the next link, so none is left pointing at this one.
    auto& chain = track.Events();
    for (EventPos pos = chain.NextOf(GetEventId()); pos; pos = chain.NextOf(pos)) {
      CMidEvent* e = chain.At(pos);
      // With no previous link p is null, and the children are left without a parent.
      if (e->Parent() == this) e->SetParent(p, Journaled(), true);
    }
  }
  const int page = m_key[kPageByte];
  // The next link takes over the page only if it lies on the same page; otherwise the slot becomes
  // empty.
  if (PageHead(idx, page) == this) SetPageHead(idx, page, n && n->m_key[kPageByte] == page ? n : nullptr);
  if (n) n->m_prev = p;
  if (p) p->m_next = n;
  else if (idx.first == this) idx.first = n;
  if (IsSystemHead(idx, this)) {
    // The next link of the same system inherits the head's place. For heads A, B, C, removing B
    // joins A and C directly, but if B has a follower B2 in its system, A and C are joined to B2.
    CMidScoreNoteLink* heir = n && n->SameSystem(*this) ? n : nullptr;
    if (m_nextSystem) m_nextSystem->m_prevSystem = heir ? heir : m_prevSystem;
    if (m_prevSystem) m_prevSystem->m_nextSystem = heir ? heir : m_nextSystem;
    else if (idx.firstSystemHead == this) idx.firstSystemHead = heir ? heir : m_nextSystem;
    if (heir) {
      heir->m_nextSystem = m_nextSystem;
      heir->m_prevSystem = m_prevSystem;
    }
  }
  m_next = m_prev = m_nextSystem = m_prevSystem = nullptr;
  if (idx.count) --idx.count;
}

void CMidScoreNoteLink::WriteImageFields(ByteWriter& w) const {
  // Pointers mean nothing in a stored image, so zeros hold their place. The order and widths below
  // must match ReadImageFields byte for byte.
  w.zeros(16);  // the four chain pointers
  w.u8(m_context);
  w.u8(m_spanBits);
  w.u8(m_contextValue);
  w.u8(m_beats);
  w.u8(m_unit);
  w.zeros(1);
  w.i32(m_extent);
  PutBytes(w, m_key);
  w.u32(m_linkValue);
  PutBytes(w, m_contextA);
  PutBytes(w, m_contextB);
  PutBytes(w, m_twoBytes);
  PutBytes(w, m_voiceA);
  PutBytes(w, m_voiceB);
  for (std::uint16_t v : m_voiceC) w.u16(v);
  PutBytes(w, m_voiceD);
  w.u8(m_oneByte);
  w.zeros(1);
  w.u16(m_linkFlags);
  w.u32(m_measureCount);
}

void CMidScoreNoteLink::ReadImageFields(ByteReader& r) {
  // The pointers are not restored from the image; OnAttachToTrack sets them.
  r.skip(16);
  m_context = r.u8();
  m_spanBits = r.u8();
  m_contextValue = r.u8();
  m_beats = r.u8();
  m_unit = r.u8();
  r.skip(1);
  m_extent = r.i32();
  GetBytes(r, m_key);
  m_linkValue = r.u32();
  GetBytes(r, m_contextA);
  GetBytes(r, m_contextB);
  GetBytes(r, m_twoBytes);
  GetBytes(r, m_voiceA);
  GetBytes(r, m_voiceB);
  for (std::uint16_t& v : m_voiceC) v = r.u16();
  GetBytes(r, m_voiceD);
  m_oneByte = r.u8();
  r.skip(1);
  SetLinkFlags(r.u16());
  m_measureCount = r.u32();
}

// -------------------------------------------------------- structure links

void CMidScoreNoteLinkEx::AssignFrom(const CMidEvent& source) {
  // The derived type is tested first, because such a link would also pass the second test. A plain
  // link as source leaves the pass mask and repeat flags unchanged, and any other event changes
  // nothing.
  if (const auto* ex = dynamic_cast<const CMidScoreNoteLinkEx*>(&source)) {
    CMidScoreNoteLink::operator=(*ex);
    m_passMask = ex->m_passMask;
    m_repeatFlags = ex->m_repeatFlags;
  } else if (const auto* link = dynamic_cast<const CMidScoreNoteLink*>(&source)) {
    CMidScoreNoteLink::operator=(*link);
  }
}

// Counts the set bits, so mask 0b101 gives 2. A link that opens a repeat counts as at least two
// passes.
int CMidScoreNoteLinkEx::GetPassCount() const {
  const int n = std::popcount(m_passMask);
  return (m_repeatFlags & kRepeatOpens) && n < 2 ? 2 : n;
}

int CMidScoreNoteLinkEx::GetLastPass() const {
  // The number of the highest set bit, counted from 1: for mask 0b101 there are 29 leading zeros,
  // so the last pass is 3.
  const int n = m_passMask ? 32 - std::countl_zero(m_passMask) : 0;
  return (m_repeatFlags & kRepeatOpens) && n < 2 ? 2 : n;
}

void CMidScoreNoteLinkEx::SetPassRun(int n) {
  // An empty mask has no lowest pass to start from, and the shift by 32 that would follow is
  // undefined.
  if (!m_passMask) return;
  if (n <= 0) n = 1;
  const int low = std::countr_zero(m_passMask);
  // Makes n consecutive passes from the lowest one set: mask 0b100 with n = 2 becomes 0b1100. The
  // full mask is a case of its own because shifting by 32 is undefined; bits pushed past pass 32
  // are dropped.
  std::uint32_t run = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  m_passMask = run << low;
}

void CMidScoreNoteLinkEx::AddPass(int n) {
  // Passes count from 1, so pass 1 is bit 0 and pass 32 is bit 31; other numbers are ignored.
  if (n > 0 && n <= 32) m_passMask |= 1u << (n - 1);
}

void CMidScoreNoteLinkEx::RemovePass(int n) {
  if (n > 0 && n <= 32) m_passMask &= ~(1u << (n - 1));
}

void CMidScoreNoteLinkEx::WriteImageFields(ByteWriter& w) const {
  CMidScoreNoteLink::WriteImageFields(w);
  // The derived fields follow the complete base image, and ReadImageFields has to take them in the
  // same order.
  w.u32(m_passMask);
  w.u8(m_repeatFlags);
  w.zeros(1);
}

void CMidScoreNoteLinkEx::ReadImageFields(ByteReader& r) {
  CMidScoreNoteLink::ReadImageFields(r);
  m_passMask = r.u32();
  m_repeatFlags = r.u8();
  r.skip(1);
}

// ----------------------------------------------------------------- marks

CMidScoreSpanMark::CMidScoreSpanMark(bool start, std::uint8_t keyByte, std::uint16_t spanId, std::uint8_t level)
    : CMidEventImpl(start ? kKindSpanStart : kKindSpanEnd),
      m_level(level),
      m_startFlag(start ? 1 : 0),
      m_spanId(spanId),
      m_keyByte(keyByte) {}

// The partner is not copied, since a pairing joins two particular objects and the other mark
// points at the original.
CMidScoreSpanMark::CMidScoreSpanMark(const CMidScoreSpanMark& other)
    : CMidEventImpl(other),
      m_level(other.m_level),
      m_startFlag(other.m_startFlag),
      m_spanId(other.m_spanId),
      m_keyByte(other.m_keyByte) {}

// This mark keeps its own partner; only the content is replaced.
CMidScoreSpanMark& CMidScoreSpanMark::operator=(const CMidScoreSpanMark& other) {
  if (this != &other) {
    CMidEvent::operator=(other);
    m_level = other.m_level;
    m_startFlag = other.m_startFlag;
    m_spanId = other.m_spanId;
    m_keyByte = other.m_keyByte;
  }
  return *this;
}

// The flag and the event kind have to change together, because the casts go by the kind.
void CMidScoreSpanMark::SetNoteOn(bool on) {
  m_startFlag = on ? 1 : 0;
  SetKind(on ? kKindSpanStart : kKindSpanEnd);
}

// This mark acts as the pattern and e as the candidate. Both must be on the same side of a span
// and share the key byte. kAnySpanId in the pattern accepts every id except kNoSpanId, which never
// matches.
bool CMidScoreSpanMark::Matches(const CMidEvent& e) const {
  const auto* o = MidCastToScoreSpanMark(const_cast<CMidEvent*>(&e));
  if (!o || o->IsStart() != IsStart() || o->m_keyByte != m_keyByte || o->m_spanId == kNoSpanId) return false;
  return m_spanId == kAnySpanId || m_spanId == o->m_spanId;
}

std::uint32_t CMidScoreSpanMark::GetDuration() const {
  if (!m_partner) return kNoGap;
  // Subtracts in 64 bits and drops the sign, so both marks of a pair report the same length: times
  // 240 and 720 give 480 from either end.
  const std::int64_t d = std::int64_t{m_partner->GetAbsoluteTime()} - GetAbsoluteTime();
  return static_cast<std::uint32_t>(d < 0 ? -d : d);
}

void CMidScoreSpanMark::OnDetachFromTrack(CMidTrack&) {
  // The partner's pointer is cleared only if it leads back here, so a mark that has since been
  // paired with another keeps that pairing.
  if (auto* other = MidCastToScoreSpanMark(m_partner); other && other->m_partner == this) other->m_partner = nullptr;
  m_partner = nullptr;
}

void CMidScoreSpanMark::WriteImageFields(ByteWriter& w) const {
  w.u32(0);  // the partner
  w.u8(m_level);
  w.u8(m_startFlag);
  w.u16(m_spanId);
  w.u8(m_keyByte);
  w.zeros(1);
}

void CMidScoreSpanMark::ReadImageFields(ByteReader& r) {
  r.skip(4);
  m_level = r.u8();
  // Only the lowest bit counts, and going through SetNoteOn keeps the event kind in step with the
  // flag.
  SetNoteOn(r.u8() & 1);
  m_spanId = r.u16();
  m_keyByte = r.u8();
  r.skip(1);
}

// Looks for span starts without a span id, not for other marks like itself; its own fields play no
// part.
bool CMidScoreMark::Matches(const CMidEvent& e) const {
  const auto* o = MidCastToScoreSpanMark(const_cast<CMidEvent*>(&e));
  return o && o->IsStart() && o->SpanId() == kNoSpanId;
}

void CMidScoreMark::WriteImageFields(ByteWriter& w) const {
  w.u8(m_from);
  w.u8(m_to);
  w.u32(m_duration);
}

void CMidScoreMark::ReadImageFields(ByteReader& r) {
  m_from = r.u8();
  m_to = r.u8();
  m_duration = r.u32();
}

// ------------------------------------------------------------------ casts

CMidScoreNoteLink* MidCastToScoreNoteLink(CMidEvent* e) {
  // The kind is compared first, so most other events are turned down without the cost of a
  // dynamic_cast. Null gives null.
  return e && e->Kind() == kKindScoreNoteLink ? dynamic_cast<CMidScoreNoteLink*>(e) : nullptr;
}

const CMidScoreNoteLink* MidCastToScoreNoteLink(const CMidEvent* e) {
  return MidCastToScoreNoteLink(const_cast<CMidEvent*>(e));
}

CMidScoreSpanMark* MidCastToScoreSpanMark(CMidEvent* e) {
  return e && (e->Kind() == kKindSpanStart || e->Kind() == kKindSpanEnd) ? dynamic_cast<CMidScoreSpanMark*>(e)
                                                                         : nullptr;
}

CMidScoreMark* MidCastToScoreMark(CMidEvent* e) {
  return e && e->Kind() == kKindScoreMark ? dynamic_cast<CMidScoreMark*>(e) : nullptr;
}

bool MidIsScoreLinkEvent(const CMidEvent& e) {
  auto* p = const_cast<CMidEvent*>(&e);
  return MidCastToScoreNoteLink(p) || MidCastToScoreSpanMark(p) || MidCastToScoreMark(p);
}

const CMidScoreNoteLink* MidOwningScoreLink(const CMidEvent* e) {
  // The event itself counts as the first candidate. The limit of eight steps ends the walk even if
  // parents formed a loop.
  for (int depth = 0; e && depth < 8; ++depth, e = e->Parent())
    if (const CMidScoreNoteLink* l = MidCastToScoreNoteLink(e)) return l;
  return nullptr;
}

// --------------------------------------------------------------- searches

namespace {

// A packed position split into its bytes: 0x01020304 is section 1, page 2, system 3, ordinal 4.
struct Wanted {
  int section, page, system, ordinal;
  explicit Wanted(std::uint32_t packed)
      : section(static_cast<int>(packed >> 24)),
        page(static_cast<int>((packed >> 16) & 0xFF)),
        system(static_cast<int>((packed >> 8) & 0xFF)),
        ordinal(static_cast<int>(packed & 0xFF)) {}
  bool Group(const CMidScoreNoteLink& l) const {
    return l.KeyByte(0) == section && l.KeyByte(kPageByte) == page && l.KeyByte(kSystemByte) == system;
  }
  // True only on the wanted page, so Step jumps by system heads only there.
  bool Before(const CMidScoreNoteLink& l) const {
    return l.KeyByte(kPageByte) == page && l.KeyByte(kSystemByte) < system;
  }
  // Lets a search stop early. It looks at page and system only, which relies on the links of a
  // track rising in that order.
  bool Beyond(const CMidScoreNoteLink& l) const {
    return l.KeyByte(kPageByte) > page || (l.KeyByte(kPageByte) == page && l.KeyByte(kSystemByte) > system);
  }
};

// The next link of the walk: whole systems before the wanted one are jumped.
const CMidScoreNoteLink* Step(const CMidScoreNoteLink* l, const Wanted& w) {
  // From a link that is not a system head there is no next head to jump to, so the walk goes on
  // link by link.
  if (w.Before(*l) && l->NextSystemHead()) return l->NextSystemHead();
  return l->NextLink();
}

const CMidScoreNoteLink* StartOfPage(const CMidTrack& track, int page) { return PageHead(track.ScoreLinks(), page); }

}  // namespace

std::uint32_t MidGetLinkScorePosition(const CMidTrack& track, EventPos position) {
  if (position == 0) return 0;
  if (position == kNoPosition) return kNoScorePosition;
  const CMidScoreNoteLink* l = MidCastToScoreNoteLink(track.GetEventById(position));
  if (!l) return 0;
  int ordinal = 1;
  // The ordinal is the place within the group, counted from 1: a link with two earlier neighbours
  // in its group gets 3.
  for (const CMidScoreNoteLink* p = l->PrevLink(); p && p->SameGroup(*l); p = p->PrevLink()) ++ordinal;
  return MidPackScorePosition(l->KeyByte(0), l->KeyByte(kPageByte), l->KeyByte(kSystemByte), ordinal);
}

EventPos MidFindScoreNoteLinkByKey(const CMidTrack& track, std::uint32_t packed) {
  if (packed == kNoScorePosition) return kNoPosition;
  const Wanted w(packed);
  int left = w.ordinal;
  if (left == 0) return 0;
  // The ordinal counts down over the links of the wanted group, so ordinal 2 returns the second
  // match. A group with too few links gives 0.
  for (const CMidScoreNoteLink* l = StartOfPage(track, w.page); l && !w.Beyond(*l); l = Step(l, w))
    if (w.Group(*l) && --left == 0) return l->GetEventId();
  return 0;
}

EventPos MidFindScoreNoteLinkAtOrAfter(const CMidTrack& track, std::uint32_t packed) {
  if (packed == kNoScorePosition) return kNoPosition;
  const Wanted w(packed);
  if (w.ordinal == 0) return 0;
  const CMidScoreNoteLink* l = StartOfPage(track, w.page);
  // A page without links has no head, so the search then starts at the track's first link.
  if (!l) l = track.ScoreLinks().first;
  const CMidScoreNoteLink* groupOf = nullptr;
  int running = 0;
  for (; l; l = l->NextLink()) {
    // Ordinals are not stored, so they are counted again during the walk and restart at 1 with
    // each new group. That is why this loop visits every link instead of using Step.
    running = groupOf && groupOf->SameGroup(*l) ? running + 1 : 1;
    groupOf = l;
    if (MidPackScorePosition(l->KeyByte(0), l->KeyByte(kPageByte), l->KeyByte(kSystemByte), running) >= packed)
      return l->GetEventId();
  }
  return 0;
}

// The ordinal byte of the packed position has no influence; the result covers the whole group.
int MidCountScoreLinksOfSystem(const CMidTrack& track, std::uint32_t packed) {
  if (packed == kNoScorePosition) return 0;
  const Wanted w(packed);
  int count = 0;
  for (const CMidScoreNoteLink* l = StartOfPage(track, w.page); l && !w.Beyond(*l); l = Step(l, w))
    if (w.Group(*l)) ++count;
  return count;
}

EventPos MidFindScoreNoteLinkAtTime(const CMidTrack& track, std::uint32_t time) {
  const ScoreLinkIndex& idx = track.ScoreLinks();
  // Goes by system heads first and then by single links, to the last link that starts at or before
  // the time. With heads at 0, 960 and 1920, time 1000 jumps to 960 and then checks the links
  // after it. A time before the first link still returns that link; 0 means the track has none.
  const CMidScoreNoteLink* l = idx.firstSystemHead ? idx.firstSystemHead : idx.first;
  if (!l) return 0;
  while (l->NextSystemHead() && l->NextSystemHead()->GetAbsoluteTime() <= time) l = l->NextSystemHead();
  while (l->NextLink() && l->NextLink()->GetAbsoluteTime() <= time) l = l->NextLink();
  return l->GetEventId();
}

}  // namespace qv::midi
