#include "recognition/symbols/stem_table.h"

#include <algorithm>

#include "recognition/symbols/stem_finder.h"

namespace qv::rec {

namespace {

int Used(const StaveRecord& r) { return static_cast<int>(r.stemCount); }
StemSlot& At(StaveRecord& r, int i) { return r.stems[static_cast<std::size_t>(i)]; }

}  // namespace

StemSlot& RecAppendStem(StaveRecord& r) {
  if (Used(r) < 0 || Used(r) >= kMaxStemsUsed) throw CLocExc(LocError::NoEmptyStem);
  return At(r, static_cast<int>(r.stemCount++));
}

void RecLoadStemRects(StaveRecord& r, const std::array<void*, kTransferEntries>* transfer,
                      const CLocStemFinder& strokes, const StemAnalyser& analyse) {
  if (!r.params.valid) throw CLocExc(LocError::BadStaveParams);
  r.params.transfer = transfer;
  for (int i = 0; i < strokes.Count(); ++i) {
    const RecRect& s = strokes.Stroke(i);
    if (s.right <= s.left || s.bottom <= s.top) continue;
    // A full table keeps the stems it holds: the passes go on with those
    // rather than lose the whole stave.
    if (Used(r) >= kMaxStemsUsed) break;
    StemSlot& slot = RecAppendStem(r);
    slot.box = s;
    slot.extent = s;
    if (analyse) analyse(slot, r.params);
  }
}

void RecAnalyseStems(StaveRecord& r, const StemAnalyser& analyse) {
  for (int i = 0; i < std::min(Used(r), kStemSlots); ++i) {
    try {
      analyse(At(r, i), r.params);
    } catch (const CLocExc&) {
      // The slot stays as far as its analysis got.
    }
  }
}

bool RecHasBeamLinesAtEnd(const StemSlot& s, int e) {
  const BeamAttachment& b = s.beams[static_cast<std::size_t>(e & 1)];
  return b.leftLines > 0 || b.rightLines > 0;
}

bool RecHasBeamLines(const StemSlot& s) { return RecHasBeamLinesAtEnd(s, 0) || RecHasBeamLinesAtEnd(s, 1); }

}  // namespace qv::rec
