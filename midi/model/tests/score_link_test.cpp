#include <gtest/gtest.h>

#include <memory>

#include "midi/model/event_merger.h"
#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_song.h"
#include "midi/model/smf_file.h"
#include "midi/model/tests/test_doc.h"
#include "platform/core/byte_order.h"

namespace qv::midi {
namespace {

using namespace testing;

constexpr std::size_t kClipboardHeader = 18, kImageBase = 26;

// Inserts a link at a time with its key; returns the link in the track.
CMidScoreNoteLink* AddLink(CMidTrack& t, std::uint32_t time, int page, int system, int staff = 0,
                           std::uint16_t offset = 0) {
  CMidScoreNoteLink l;
  l.SetTime(time);
  l.SetScoreKey(0, page, system, staff);
  l.SetAbsoluteOffset(offset);
  const EventPos id = l.InsertIntoTrack(t, true, false, 0, false, false, false);
  return MidCastToScoreNoteLink(t.GetEventById(id));
}

// The links of a track along the link chain, as "page.system@time".
std::vector<std::string> Chain(const CMidTrack& t) {
  std::vector<std::string> out;
  for (const CMidScoreNoteLink* l = t.ScoreLinks().first; l; l = l->NextLink())
    out.push_back(std::to_string(l->KeyByte(1)) + "." + std::to_string(l->KeyByte(2)) + "@" +
                  std::to_string(l->GetAbsoluteTime()));
  return out;
}

std::vector<std::string> Heads(const CMidTrack& t) {
  std::vector<std::string> out;
  const CMidScoreNoteLink* prev = nullptr;
  for (const CMidScoreNoteLink* l = t.ScoreLinks().firstSystemHead; l; prev = l, l = l->NextSystemHead()) {
    EXPECT_EQ(l->PrevSystemHead(), prev);
    out.push_back(std::to_string(l->KeyByte(1)) + "." + std::to_string(l->KeyByte(2)) + "@" +
                  std::to_string(l->GetAbsoluteTime()));
  }
  return out;
}

TEST(MidScoreLink, ImagesHaveTheirFixedLayout) {
  Doc d;
  CMidTrack& t = d.Track(1);
  CMidScoreNoteLink* link = AddLink(t, 96, 2, 3, 1, 0x1234);
  link->SetExtent(384);
  link->SetLinkFlags(0xFFFF);  // a plain link keeps only the repeat mark
  link->SetMeasureCount(3);
  link->SetSignature(6, 3);
  link->SetLevel(9);
  link->SetSelected(true, false, nullptr);
  CMidScoreSpanMark start(true, 2, 7, 50), end(false, 2, 7, 105);
  start.SetTime(100);
  end.SetTime(200);
  start.InsertIntoTrack(t, true, false, 0, false, false, false);
  end.InsertIntoTrack(t, true, false, 0, false, false, false);
  CMidScoreMark change(40, 90, 192);
  change.SetTime(300);
  change.InsertIntoTrack(t, true, false, 0, false, false, false);
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
    if (MidIsScoreLinkEvent(*t.Events().At(p))) t.Events().At(p)->SetSelected(true, false, nullptr);

  const std::vector<std::uint8_t> block = MidBuildClipboardBlock(d.Song(), kNoTime);
  ByteReader r(block, ByteOrder::Little);
  r.skip(kClipboardHeader);
  struct Expected {
    std::uint32_t classId, size;
    std::uint8_t kind;
  };
  const Expected order[] = {{14, 110, 1}, {16, 36, 4}, {16, 36, 5}, {17, 32, 6}};
  std::vector<std::size_t> starts;
  for (const Expected& e : order) {
    ASSERT_EQ(r.u32(), e.size);
    starts.push_back(r.pos());
    EXPECT_EQ(r.u32(), e.classId);
    r.skip(4);
    EXPECT_EQ(r.u8(), e.kind);
    r.skip(e.size - 9);
  }
  EXPECT_TRUE(r.atEnd());

  auto at = [&](std::size_t image, std::size_t offset) { return block[starts[image] + offset]; };
  auto u16 = [&](std::size_t image, std::size_t offset) { return GetU16LE(&block[starts[image] + offset]); };
  auto u32 = [&](std::size_t image, std::size_t offset) { return GetU32LE(&block[starts[image] + offset]); };
  // The link: offset, context byte and signature, extent, key, flags, count.
  EXPECT_EQ(u16(0, 22), 0x1234);
  EXPECT_EQ(u32(0, kImageBase), 0u);  // chain pointers are not kept
  EXPECT_EQ(at(0, 42), 0x09);
  EXPECT_EQ(at(0, 45), 6);
  EXPECT_EQ(at(0, 46), 3);
  EXPECT_EQ(u32(0, 48), 384u);
  EXPECT_EQ(u32(0, 52), 0x01030200u);  // key bytes 0, 2, 3, 1 in order
  EXPECT_EQ(u16(0, 104), kLinkRepeatLastMeasure);
  EXPECT_EQ(u32(0, 106), 3u);
  // The span ends: level, start flag, id, key byte.
  EXPECT_EQ(at(1, 30), 50);
  EXPECT_EQ(at(1, 31), 1);
  EXPECT_EQ(u16(1, 32), 7);
  EXPECT_EQ(at(1, 34), 2);
  EXPECT_EQ(at(2, 30), 105);
  EXPECT_EQ(at(2, 31), 0);
  // The change: from, to, duration.
  EXPECT_EQ(at(3, 26), 40);
  EXPECT_EQ(at(3, 27), 90);
  EXPECT_EQ(u32(3, 28), 192u);

  // Pasted back, the events are the same and the spans paired again.
  Doc other;
  ASSERT_EQ(MidPasteBlock(other.Song(), block, 1, 96, 0), 1);
  CMidTrack& p = other.Track(1);
  ASSERT_EQ(p.ScoreLinks().count, 1);
  const CMidScoreNoteLink* pasted = p.ScoreLinks().first;
  EXPECT_EQ(pasted->GetScoreKey(), 0x00020301u);
  EXPECT_EQ(pasted->Extent(), 384);
  EXPECT_EQ(pasted->Beats(), 6);
  EXPECT_EQ(pasted->MeasureCount(), 3u);
}

TEST(MidScoreLink, StructureLinksCountTheirPasses) {
  struct Case {
    std::uint32_t mask;
    std::uint8_t repeat;
    int count, last;
  };
  const Case cases[] = {{0, 0, 0, 0}, {0, kRepeatOpens, 2, 2}, {0b101, 0, 2, 3}, {0x80000000u, 0, 1, 32}};
  for (const Case& c : cases) {
    CMidScoreNoteLinkEx l;
    l.SetPassMask(c.mask);
    l.SetRepeatFlags(c.repeat);
    EXPECT_EQ(l.GetPassCount(), c.count) << c.mask;
    EXPECT_EQ(l.GetLastPass(), c.last) << c.mask;
  }
  CMidScoreNoteLinkEx l;
  l.SetPassRun(3);
  EXPECT_EQ(l.GetPassMask(), 0u);  // an empty mask stays empty
  l.SetPassMask(0b100);
  l.SetPassRun(3);
  EXPECT_EQ(l.GetPassMask(), 0b11100u);
  l.AddPass(1);
  l.RemovePass(4);
  l.AddPass(0);
  EXPECT_EQ(l.GetPassMask(), 0b10101u);
  EXPECT_TRUE(l.IsInPass(32));  // modulo 32
  l.SetLinkFlags(0x30);
  EXPECT_EQ(l.GetLinkFlags(), 0x30);
}

TEST(MidScoreLink, InsertingKeepsTheThreeLevelIndex) {
  Doc d;
  CMidTrack& t = d.Track(1);
  AddLink(t, 400, 1, 0);
  EXPECT_EQ(t.ScoreLinks().pageHeads[1]->GetAbsoluteTime(), 400u);
  AddLink(t, 100, 0, 1);  // before the first: first link and head of page 0
  AddLink(t, 200, 0, 1);  // inside a system: the system chain is untouched
  AddLink(t, 300, 0, 2);  // a new system between two heads
  AddLink(t, 50, 0, 1);   // a new first link of an existing system
  EXPECT_EQ(t.ScoreLinks().count, 5);
  EXPECT_EQ(Chain(t), (std::vector<std::string>{"0.1@50", "0.1@100", "0.1@200", "0.2@300", "1.0@400"}));
  EXPECT_EQ(Heads(t), (std::vector<std::string>{"0.1@50", "0.2@300", "1.0@400"}));
  EXPECT_EQ(t.ScoreLinks().first->GetAbsoluteTime(), 50u);
  EXPECT_EQ(t.ScoreLinks().pageHeads[0]->GetAbsoluteTime(), 50u);
  EXPECT_EQ(t.ScoreLinks().pageHeads[1]->GetAbsoluteTime(), 400u);
}

TEST(MidScoreLink, EventsFollowTheirLinkAndSurviveItsRemoval) {
  Doc d;
  CMidTrack& t = d.Track(1);
  AddNote(t, 0, 384, 60);
  AddNote(t, 192, 96, 64);
  // A link takes over the events after it.
  CMidScoreNoteLink* first = AddLink(t, 0, 0, 0);
  // A link between the first link and its later note takes that note over;
  // the long note's end, past the new link, is taken over too.
  CMidScoreNoteLink* second = AddLink(t, 192, 0, 0);
  auto ownerOf = [&](int key, bool on) -> const CMidScoreNoteLink* {
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
      CMidEvent* e = t.Events().At(p);
      if (e->IsNote() && e->GetKey() == key && e->IsNoteOn() == on) return MidOwningScoreLink(e);
    }
    return nullptr;
  };
  EXPECT_EQ(ownerOf(60, true), first);
  EXPECT_EQ(ownerOf(64, true), second);
  EXPECT_EQ(ownerOf(60, false), second);
  EXPECT_EQ(Notes(t), (Spans{{0, 384, 60}, {192, 288, 64}}));

  // Removing the second hands every child back, with unchanged times.
  d.ctx.journaling = false;
  second->RemoveFromTrack(&t, false, nullptr);
  EXPECT_EQ(ownerOf(64, true), first);
  EXPECT_EQ(ownerOf(60, false), first);
  EXPECT_EQ(Notes(t), (Spans{{0, 384, 60}, {192, 288, 64}}));
  EXPECT_EQ(t.ScoreLinks().count, 1);
  // Without any link the events stand on their own.
  first->RemoveFromTrack(&t, false, nullptr);
  EXPECT_EQ(ownerOf(64, true), nullptr);
  EXPECT_EQ(Notes(t), (Spans{{0, 384, 60}, {192, 288, 64}}));
  EXPECT_EQ(t.ScoreLinks().first, nullptr);
  EXPECT_EQ(t.ScoreLinks().pageHeads[0], nullptr);
}

// A backward replacing insertion stops at a link of its own time: a matching
// event before that link belongs to an earlier structure and is left alone.
TEST(MidScoreLink, BackwardReplaceStopsAtALinkOfItsTime) {
  struct Case {
    bool link;
    std::vector<int> values;  // the volume events' values along the track
  };
  for (const Case& c : {Case{false, {20}}, Case{true, {10, 20}}}) {
    Doc d;
    d.ctx.journaling = false;
    CMidTrack& t = d.Track(1);
    if (c.link) AddLink(t, 192, 0, 0);
    CMidControlEvent before(0, 7, 10);
    before.SetTime(192);
    before.InsertIntoTrack(t, true, false, 0, false, false, false);  // ahead of the link
    CMidControlEvent after(0, 7, 20);
    after.SetTime(192);
    after.InsertIntoTrack(t, false, true, 0, false, false, false);
    std::vector<int> values;
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
      if (auto* cc = MidCastToControlEvent(t.Events().At(p))) values.push_back(cc->Value());
    EXPECT_EQ(values, c.values) << "link " << c.link;
  }
}

// A link marked "repeat the last measure" replays, in performance order, the
// measure of the nearest earlier unmarked link, shifted onto the marked
// measure; a plain time merge (selection, range edits) reads each event once.
TEST(MidScoreLink, AMarkedLinkReplaysTheMeasureBeforeIt) {
  struct Case {
    bool followRepeats;
    std::vector<std::uint32_t> marked;  // times of the marked links
    std::vector<std::int32_t> onTimes;  // the note-ons as performed
  };
  for (const Case& c : {Case{true, {}, {0}}, Case{true, {384}, {0, 384}}, Case{true, {384, 768}, {0, 384, 768}},
                        Case{false, {384, 768}, {0}}}) {
    Doc d;
    d.ctx.journaling = false;
    CMidTrack& t = d.Track(1);
    AddNote(t, 0, 96, 60);
    AddLink(t, 0, 0, 0);  // lands ahead of the note, which it then holds
    for (std::uint32_t at : c.marked) AddLink(t, at, 0, 0)->SetLinkFlags(kLinkRepeatLastMeasure);
    CMidEventMerger merger(&d.Song(), 1, 1, kAllEvents, 0, 0, 0x7FFFFFFE, 0, 0, c.followRepeats);
    std::vector<std::int32_t> on;
    for (int guard = 0; guard < 100 && merger.MoveNext(); ++guard)
      if (CMidEvent* e = merger.GetCurrentEvent(); e && e->IsNoteOn()) on.push_back(merger.GetCurrentTime());
    EXPECT_EQ(on, c.onTimes) << c.marked.size() << " marked, follow " << c.followRepeats;
  }
}

TEST(MidScoreLink, UndoGivesEveryEventBackToItsOwnLink) {
  Doc d;
  CMidTrack& t = d.Track(1);
  AddNote(t, 0, 384, 60);
  AddNote(t, 192, 96, 64);
  AddNote(t, 300, 40, 67);
  CMidScoreNoteLink* first = AddLink(t, 0, 0, 0);
  CMidScoreNoteLink* second = AddLink(t, 192, 0, 1);
  // (key, on) -> owner, for every note event.
  auto owners = [&] {
    std::vector<std::tuple<int, bool, const CMidScoreNoteLink*>> out;
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
      CMidEvent* e = t.Events().At(p);
      if (e->IsNote()) out.emplace_back(e->GetKey(), e->IsNoteOn(), MidOwningScoreLink(e));
    }
    return out;
  };
  const auto before = owners();
  const std::vector<std::string> chain = Chain(t), heads = Heads(t);
  ASSERT_EQ(chain, (std::vector<std::string>{"0.0@0", "0.1@192"}));
  d.Song().Undo().Clear();

  // Removing a link hands its events to the one before; undo gives them back
  // and puts the link into the index where it was.
  {
    MidJournalGroup group;
    second->RemoveFromTrack(&t, false, nullptr);
  }
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(owners(), before);
  EXPECT_EQ(Chain(t), chain);
  EXPECT_EQ(Heads(t), heads);
  EXPECT_EQ(t.ScoreLinks().count, 2);
  EXPECT_EQ(first->NextLink(), second);
  EXPECT_EQ(second->PrevLink(), first);
  EXPECT_EQ(Notes(t), (Spans{{0, 384, 60}, {192, 288, 64}, {300, 340, 67}}));
  // Redo removes it again, undo brings it back once more.
  ASSERT_EQ(d.Song().Redo().ReplayLastGroup(&d.Song().Undo()), 1);
  EXPECT_EQ(t.ScoreLinks().count, 1);
  EXPECT_EQ(std::get<2>(owners()[1]), first);
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(owners(), before);
  EXPECT_EQ(Chain(t), chain);

  // A link put between takes over the events after it; undo returns each to
  // the link it had, the long note's end (past the new link) too.
  {
    MidJournalGroup group;
    AddLink(t, 250, 0, 1);
  }
  EXPECT_NE(owners(), before);
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(owners(), before);
  EXPECT_EQ(Chain(t), chain);
  EXPECT_EQ(Heads(t), heads);
  EXPECT_EQ(Notes(t), (Spans{{0, 384, 60}, {192, 288, 64}, {300, 340, 67}}));
}

TEST(MidScoreLink, RemovingRepairsTheSystemChain) {
  struct Case {
    const char* what;
    int remove;  // index in time order
    std::vector<std::string> heads;
  };
  // Systems: 0.0 {0, 10}, 0.1 {20}, 0.2 {30}.
  const Case cases[] = {
      {"first link of a system with a second", 0, {"0.0@10", "0.1@20", "0.2@30"}},
      {"a link inside a system", 1, {"0.0@0", "0.1@20", "0.2@30"}},
      {"the only link of a system", 2, {"0.0@0", "0.2@30"}},
      {"the last system", 3, {"0.0@0", "0.1@20"}},
  };
  for (const Case& c : cases) {
    Doc d;
    d.ctx.journaling = false;
    CMidTrack& t = d.Track(1);
    std::vector<CMidScoreNoteLink*> links = {AddLink(t, 0, 0, 0), AddLink(t, 10, 0, 0), AddLink(t, 20, 0, 1),
                                             AddLink(t, 30, 0, 2)};
    links[static_cast<std::size_t>(c.remove)]->RemoveFromTrack(&t, false, nullptr);
    EXPECT_EQ(Heads(t), c.heads) << c.what;
    EXPECT_EQ(Chain(t).size(), 3u) << c.what;
    EXPECT_EQ(t.ScoreLinks().pageHeads[0], t.ScoreLinks().first) << c.what;
  }
}

TEST(MidScoreLink, PackedPositionsFindTheirLink) {
  Doc d;
  CMidTrack& t = d.Track(1);
  // Page 0: systems 0 and 1; page 1: system 2 with three notes, then 3.
  AddLink(t, 0, 0, 0);
  AddLink(t, 10, 0, 1);
  AddLink(t, 20, 1, 2);
  AddLink(t, 30, 1, 2);
  CMidScoreNoteLink* third = AddLink(t, 40, 1, 2);
  AddLink(t, 50, 1, 3);
  EXPECT_EQ(MidGetLinkScorePosition(t, third->GetEventId()), 0x00010203u);
  EXPECT_EQ(MidFindScoreNoteLinkByKey(t, 0x00010203u), third->GetEventId());
  struct Case {
    std::uint32_t packed;
    EventPos found;  // 0xFFFE: the third link
  };
  const Case cases[] = {
      {0x00010204u, 0},  // a fourth note that is not there
      {0x00010200u, 0},  // ordinal 0
      {0x00050001u, 0},  // a page without links
      {kNoScorePosition, kNoPosition},
  };
  for (const Case& c : cases) EXPECT_EQ(MidFindScoreNoteLinkByKey(t, c.packed), c.found) << std::hex << c.packed;
  EXPECT_EQ(MidGetLinkScorePosition(t, 0), 0u);
  EXPECT_EQ(MidGetLinkScorePosition(t, kNoPosition), kNoScorePosition);
  EXPECT_EQ(MidCountScoreLinksOfSystem(t, 0x00010201u), 3);
  EXPECT_EQ(MidCountScoreLinksOfSystem(t, 0x00000001u), 1);
  EXPECT_EQ(MidFindScoreNoteLinkAtOrAfter(t, 0x00010204u), MidFindScoreNoteLinkByKey(t, 0x00010301u));
  EXPECT_EQ(MidFindScoreNoteLinkAtTime(t, 45), third->GetEventId());
  EXPECT_EQ(MidFindScoreNoteLinkAtTime(t, 40), third->GetEventId());
}

TEST(MidScoreLink, SpanMarksMatchByIdAndPairSafely) {
  struct Case {
    std::uint16_t mine, theirs;
    bool sameStart, sameKey, matches;
  };
  const Case cases[] = {
      {7, 7, true, true, true},       {0, 9, true, true, true},       {7, 8, true, true, false},
      {7, 0xFFFF, true, true, false}, {0, 0xFFFF, true, true, false}, {7, 7, false, true, false},
      {7, 7, true, false, false},
  };
  for (const Case& c : cases) {
    CMidScoreSpanMark a(true, 1, c.mine), b(c.sameStart, c.sameKey ? 1 : 2, c.theirs);
    EXPECT_EQ(a.Matches(b), c.matches) << c.mine << " " << c.theirs;
  }
  CMidScoreMark change(10, 20, 96);
  EXPECT_TRUE(change.Matches(CMidScoreSpanMark(true, 0, kNoSpanId)));
  EXPECT_FALSE(change.Matches(CMidScoreSpanMark(false, 0, kNoSpanId)));

  // Removing one end leaves the other without a partner, not a dangling one.
  Doc d;
  d.ctx.journaling = false;
  CMidTrack& t = d.Track(1);
  CMidScoreSpanMark s(true, 0, 3, 50), e(false, 0, 3, 105);
  s.SetTime(0);
  e.SetTime(96);
  auto* start = MidCastToScoreSpanMark(t.GetEventById(s.InsertIntoTrack(t, true, false, 0, false, false, false)));
  auto* end = MidCastToScoreSpanMark(t.GetEventById(e.InsertIntoTrack(t, true, false, 0, false, false, false)));
  start->SetPartner(end);
  end->SetPartner(start);
  EXPECT_EQ(start->GetDuration(), 96u);
  // A copy (a template inserted again, an undo record) names no partner.
  const std::unique_ptr<CMidEvent> copy(start->Clone());
  EXPECT_EQ(copy->GetPartner(), nullptr);
  EXPECT_EQ(end->GetStartPartner(), start);
  end->RemoveFromTrack(&t, false, nullptr);
  EXPECT_EQ(start->GetPartner(), nullptr);
  EXPECT_EQ(start->GetDuration(), kNoGap);
}

TEST(MidScoreLink, LinksNeverReachAFile) {
  Doc d;
  CMidTrack& t = d.Track(1);
  AddLink(t, 0, 0, 0);
  AddNote(t, 0, 96, 60);
  CMidScoreMark change(10, 20, 96);
  change.InsertIntoTrack(t, true, false, 0, false, false, false);
  const std::vector<std::uint8_t> with = MidWriteMidiBytes(MidSaveType::Format1);
  for (EventPos p = t.Events().Head(); p;) {
    CMidEvent* e = t.Events().At(p);
    p = t.Events().NextOf(p);
    if (MidIsScoreLinkEvent(*e)) e->RemoveFromTrack(&t, false, nullptr);
  }
  EXPECT_EQ(MidWriteMidiBytes(MidSaveType::Format1), with);
}

}  // namespace
}  // namespace qv::midi
