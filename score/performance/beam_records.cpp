#include "score/performance/beam_records.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/beam.h"
#include "score/store/records/stem.h"

namespace qv::playback {

namespace {

constexpr int kStemSize = static_cast<int>(stem_field::kSize), kBeamSize = static_cast<int>(beam_field::kSize),
              kContSize = static_cast<int>(beam_field::kContSize);
// The store grows a staff block whose free room falls below this before it
// inserts; a block that cannot grow keeps this much free.
constexpr int kInsertRoom = 256;
// Growth steps tried before a staff is left as it is.
constexpr int kMaxGrowths = 64;
// Record cursors hold offsets in 16 signed bits: the staff-end record must
// stay within them.
constexpr int kLastRecordOffset = std::numeric_limits<std::int16_t>::max();

struct Record {
  int offset, length;
};

// What ends the records that hang on a stem.
bool EndsStemRun(const std::uint8_t* r) {
  return StoTagIsAnyOf(r, {kTagStem, kTagVrte, kTagGrcn}) || PlayIsMeasureEdge(r);
}

struct Plan {
  const BeamRecordWrite* want = nullptr;
  int stem = -1;
  int chord = -1;
  std::vector<int> hanging;  // whole beam records on the stem, in order
  bool skip = false;
  enum Action { kKeep, kFix, kReplace, kRemove } action = kKeep;
};

// Offsets at or past a threshold moved by a delta, in the order applied.
struct Shift {
  int from, delta;
};

}  // namespace

int PlayMatchBeamRecords(ScoreStore* store, int cursor, std::span<const BeamRecordWrite* const> stems,
                         std::vector<int>* chords) {
  store = StoResolveStore(store);
  if (!store || cursor < 0 || static_cast<std::size_t>(cursor) >= store->cursors.size() || stems.empty()) return 0;
  auto block = [&] { return store->cursors[static_cast<std::size_t>(cursor)].pStaff; };
  std::uint8_t* records = StoGetStaffRecords(store, cursor);
  if (!block() || !records) return 0;
  const int bytes = Get16(block(), layout::kStaffRecordBytes);
  std::vector<Record> all;
  std::map<int, std::size_t> index;
  for (int at = 0; at + 8 <= bytes;) {
    const int length = records[at + record_field::kLength];
    if (length < 8 || at + length > bytes) break;
    index[at] = all.size();
    all.push_back({at, length});
    at += length;
  }

  std::map<int, int> uses;
  for (const BeamRecordWrite* w : stems) ++uses[w->stem.offset];
  std::set<int> brokenGroups;
  std::map<int, Plan> plans;  // by stem offset
  for (const BeamRecordWrite* w : stems) {
    const auto it = index.find(w->stem.offset);
    const bool stem = it != index.end() && StoTagIs(records + w->stem.offset, kTagStem) &&
                      all[it->second].length >= kStemSize && uses[w->stem.offset] == 1;
    const bool joined = stem && records[w->stem.offset + stem_field::kJoints] != 0;
    if (!stem || joined) {
      if (w->group >= 0) brokenGroups.insert(w->group);
      continue;
    }
    Plan& p = plans[w->stem.offset];
    p.want = w;
    p.stem = w->stem.offset;
    for (std::size_t k = it->second + 1; k < all.size(); ++k) {
      const std::uint8_t* r = records + all[k].offset;
      if (EndsStemRun(r)) break;
      const bool start = StoTagIs(r, kTagBeam), cont = StoTagIs(r, kTagBeamCont);
      if (!start && !cont) continue;
      // A beam record cut short is left to the checks that report it.
      if (all[k].length < (start ? kBeamSize : kContSize)) p.skip = true;
      p.hanging.push_back(all[k].offset);
    }
    for (std::size_t k = it->second; k-- > 0;) {
      const std::uint8_t* r = records + all[k].offset;
      if (PlayIsMeasureEdge(r)) break;
      if (StoTagIsAnyOf(r, {kTagVrte, kTagGrcn})) {
        p.chord = all[k].offset;
        break;
      }
    }
    if (p.skip && w->group >= 0) brokenGroups.insert(w->group);
  }

  // A group is matched only when all its stems are here, each in its place.
  std::map<int, std::vector<Plan*>> groups;
  for (auto& [offset, p] : plans)
    if (p.want->group >= 0) groups[p.want->group].push_back(&p);
  for (auto& [group, members] : groups) {
    std::sort(members.begin(), members.end(), [](const Plan* a, const Plan* b) { return a->stem < b->stem; });
    bool whole = !brokenGroups.count(group) && !members.empty() &&
                 static_cast<int>(members.size()) == members.front()->want->size;
    for (std::size_t i = 0; whole && i < members.size(); ++i)
      whole = members[i]->want->place == static_cast<int>(i) && members[i]->want->size == members.front()->want->size;
    if (!whole)
      for (Plan* p : members) p->skip = true;
  }

  // Each group keeps the id of its first stem's start record unless an
  // earlier group of the staff holds it already.
  std::vector<std::vector<Plan*>*> order;
  for (auto& [group, members] : groups)
    if (!members.front()->skip) order.push_back(&members);
  std::sort(order.begin(), order.end(),
            [](const auto* a, const auto* b) { return a->front()->stem < b->front()->stem; });
  std::map<const Plan*, int> ids;
  std::set<int> claimed;
  for (std::vector<Plan*>* members : order) {
    const Plan& first = *members->front();
    int id = 0;
    if (first.hanging.size() == 1 && StoTagIs(records + first.hanging[0], kTagBeam))
      id = Get16(records + first.hanging[0], beam_field::kId);
    if (id == 0 || claimed.count(id)) id = 0;
    claimed.insert(id);
    for (const Plan* p : *members) ids[p] = id;
  }

  int need = 0;
  for (auto& [offset, p] : plans) {
    if (p.skip) continue;
    const BeamRecordWrite& w = *p.want;
    if (w.group < 0) {
      p.action = p.hanging.empty() ? Plan::kKeep : Plan::kRemove;
      continue;
    }
    const int id = ids[&p];
    const RecordTag tag = w.place == 0 ? kTagBeam : kTagBeamCont;
    const std::uint8_t* r = p.hanging.size() == 1 ? records + p.hanging[0] : nullptr;
    const bool right = r && id != 0 && StoTagIs(r, tag) &&
                       static_cast<int>(Get16(r, w.place == 0 ? beam_field::kId : beam_field::kContId)) == id;
    if (!right) {
      p.action = Plan::kReplace;
      need += w.place == 0 ? kBeamSize : kContSize;
    } else if (w.place == 0 ? r[beam_field::kCount] != w.size
                            : r[beam_field::kContStems] != w.size || r[beam_field::kContSequence] != w.place) {
      p.action = Plan::kFix;
    }
  }
  // Room for every new record first: a block that cannot take them all
  // keeps its records as they are.
  if (need > 0) {
    if (bytes + need > kLastRecordOffset) return 0;
    for (int tries = 0; Get16(block(), layout::kStaffFree) < need + kInsertRoom; ++tries)
      if (tries == kMaxGrowths || !StoGrowStaffBlock(store, cursor) || !block()) return 0;
  }

  // New ids only for groups whose start is made again.
  std::map<int, int> fresh;
  for (auto& [offset, p] : plans) {
    if (p.action != Plan::kReplace || ids[&p] != 0) continue;
    auto [it, added] = fresh.try_emplace(p.want->group, 0);
    if (added) it->second = StoNextObjectId(store);
    if (it->second == 0) return 0;  // every id is in use
    ids[&p] = it->second;
  }
  // From the last stem back, so the offsets before each change hold.
  int changed = 0;
  std::vector<Shift> shifts;
  std::vector<int> touched;
  for (auto it = plans.rbegin(); it != plans.rend(); ++it) {
    Plan& p = it->second;
    if (p.skip || p.action == Plan::kKeep) continue;
    const BeamRecordWrite& w = *p.want;
    records = StoGetStaffRecords(store, cursor);
    if (!records) break;
    if (p.action == Plan::kFix) {
      std::uint8_t* r = records + p.hanging[0];
      if (w.place == 0) {
        r[beam_field::kCount] = static_cast<std::uint8_t>(w.size);
      } else {
        r[beam_field::kContStems] = static_cast<std::uint8_t>(w.size);
        r[beam_field::kContSequence] = static_cast<std::uint8_t>(w.place);
      }
    } else {
      // Removing a beam record clears the stem's beamed bit; the stem
      // keeps the one the conversion gave it.
      const std::uint8_t direction = records[p.stem + stem_field::kDirection];
      int inserted = 0;
      if (p.action == Plan::kReplace) {
        const bool start = w.place == 0;
        const int at =
            StoAttachBeamRecord(store, cursor, block(), p.stem, StoFindTagType(start ? kTagBeam : kTagBeamCont),
                                ids[&p], w.size, w.place, 0);
        if (at < 0) break;
        inserted = start ? kBeamSize : kContSize;
        shifts.push_back({at, inserted});
        records = StoGetStaffRecords(store, cursor);
        if (start)
          records[at + beam_field::kLevels] =
              static_cast<std::uint8_t>((records[at + beam_field::kLevels] & beam_field::kSlopeMask) |
                                        (std::max(w.lines, 1) & beam_field::kLinesMask));
      }
      for (auto h = p.hanging.rbegin(); h != p.hanging.rend(); ++h) {
        const int off = *h + inserted;
        const int size = records[off + record_field::kLength];
        if (!StoRemoveBeamRecord(store, cursor, block(), p.stem, off)) break;
        shifts.push_back({off + size, -size});
        records = StoGetStaffRecords(store, cursor);
      }
      records[p.stem + stem_field::kDirection] = direction;
    }
    ++changed;
    if (p.chord >= 0) touched.push_back(p.chord);
  }
  if (chords) {
    chords->insert(chords->end(), touched.begin(), touched.end());
    for (int& chord : *chords)
      for (const Shift& s : shifts)
        if (chord >= s.from) chord += s.delta;
  }
  return changed;
}

}  // namespace qv::playback
