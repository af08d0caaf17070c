// Pastes any bytes as a score clipboard block into a small score, then
// copies the whole section again: what the paste built must copy into a
// block the reader takes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "score/objects/enf_document.h"
#include "score/objects/score_clipboard.h"
#include "score/store/cursors.h"

namespace {
const std::vector<std::uint8_t>& TargetScore() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(QV_CLIP_TARGET_SCORE, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
  }();
  return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  ClipBlock block;
  std::string why;
  if (!ClipParseBlock(std::span(data, size), block, why)) return 0;
  CEnfDocument doc;
  if (!doc.ReadEnfBytes(TargetScore())) std::abort();
  CScoreAccess score(doc.Header(), doc.Store());
  ScoreStore* s = score.GetStore();
  StoResetCursor(s, 0);
  if (!StoSeekSection(s, 0, 0) || !StoSeekPage(s, 0, 0) || !StoSeekSystem(s, 0, 0) || !StoSeekStaff(s, 0, 0))
    std::abort();
  if (block.kind == clip::kKindSystem) ClipPasteSystems(score, block, false, true);
  else if (block.kind == clip::kKindRecords) ClipPasteRecords(score, block, 400);
  StoResetCursor(s, 0);
  if (!StoSeekSection(s, 0, 0)) std::abort();
  s->cursors[0].pSection[0] |= clip::kMarkWhole;
  const std::vector<std::uint8_t> again = ClipWriteSelection(score);
  ClipBlock reread;
  if (!again.empty() && !ClipParseBlock(again, reread, why)) std::abort();
  return 0;
}
