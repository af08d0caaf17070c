/*
 * Lengthens a score by copying its own first page or system, and reads scores back for comparison.
 * The two growing functions edit the store that BeginStoreEdit hands out, with one cursor on the
 * source and another on the target of that same store, and nothing reaches the document until the
 * commit. The reading functions walk with cursor 3 and leave the content as it is.
 */
#include "scoredoc/tests/long_score.h"

#include "platform/core/byte_order.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"

namespace qv::scoredoc::test {

namespace {
// Fewer than a page may hold, so the copies never fill a page.
constexpr int kSystemsPerSourcePage = 30;
// Source and target lie in one store, so they need different cursors or seeking one would move the
// other.
constexpr int kTarget = 0;
constexpr int kSource = 3;
}  // namespace

bool AppendFirstPageCopies(CScoreDocument& doc, int count) {
  ScoreStore* aux = doc.BeginStoreEdit();
  if (aux == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    // Both cursors are placed afresh in each pass, so the source is the first page again however
    // many copies have been added.
    StoResetCursor(aux, kSource);
    StoResetCursor(aux, kTarget);
    if (!StoSeekSection(aux, kSource, 0) || !StoSeekPage(aux, kSource, 0) || !StoSeekSection(aux, kTarget, 0) ||
        !StoSeekPage(aux, kTarget, 0) || !StoCopyPageTree(doc.Header(), aux, aux))
      return false;
  }
  return doc.CommitStoreEdit() == StoreEditResult::kCommitted;
}

bool GrowToSystems(CScoreDocument& doc, int systems) {
  ScoreStore* aux = doc.BeginStoreEdit();
  if (aux == nullptr) return false;
  ScoreHeaderBuffer* header = doc.Header();
  // The score already has one system, which counts towards the total. For 65 systems, page 0
  // reaches 30, page 1 reaches 60 and page 2 stops at 65.
  int made = 1;
  for (int page = 0; made < systems; ++page) {
    StoResetCursor(aux, kTarget);
    StoSeekSection(aux, kTarget, 0);
    if (page > 0) {
      // A new page after the last, holding a copy of the first system.
      StoSeekPage(aux, kTarget, page - 1);
      StoResetCursor(aux, kSource);
      StoSeekSection(aux, kSource, 0);
      StoSeekPage(aux, kSource, 0);
      if (!StoInsertPage(header, aux, 1)) break;
      StoSeekSystem(aux, kSource, 0);
      if (!StoCopySystemTree(header, aux, aux)) break;
      ++made;
    } else {
      StoSeekPage(aux, kTarget, 0);
      StoSeekSystem(aux, kTarget, 0);
    }
    // Starts at 1 because the page already holds a system: the original on page 0, the copy just
    // made on later pages.
    for (int k = 1; k < kSystemsPerSourcePage && made < systems; ++k, ++made) {
      StoResetCursor(aux, kSource);
      StoSeekSection(aux, kSource, 0);
      StoSeekPage(aux, kSource, 0);
      StoSeekSystem(aux, kSource, 0);
      // Puts the target on the last system of its page, which moves on by one with each copy.
      StoSeekSystem(aux, kTarget, StoGetSystemCount(aux, kTarget) - 1);
      if (!StoCopySystemTree(header, aux, aux)) return false;
    }
  }
  // The pages were filled by count and not by height, so the systems are laid out again once the
  // copies are committed.
  if (doc.CommitStoreEdit(false) != StoreEditResult::kCommitted) return false;
  return doc.Repaginate() == StoreEditResult::kCommitted;
}

std::vector<int> SystemsPerPage(ScoreStore* store) {
  std::vector<int> out;
  StoResetCursor(store, kSource);
  StoSeekSection(store, kSource, 0);
  // Seeking a page past the last one fails, and that ends the loop.
  for (int p = 0; StoSeekPage(store, kSource, p); ++p) out.push_back(StoGetSystemCount(store, kSource));
  return out;
}

std::vector<std::vector<std::uint8_t>> ScoreImage(CScoreDocument& doc) {
  std::vector<std::vector<std::uint8_t>> out;
  ScoreStore* s = doc.Store();
  constexpr int kWalk = 3;
  StoResetCursor(s, kWalk);
  for (int sec = 0; StoSeekSection(s, kWalk, sec); ++sec) {
    const std::uint8_t* section = s->cursors[kWalk].pSection;
    out.emplace_back(section, section + layout::kSectionWord);
    for (int p = 0; StoSeekPage(s, kWalk, p); ++p)
      for (int y = 0; StoSeekSystem(s, kWalk, y); ++y) {
        const std::uint8_t* l = StoFindStaffLayout(s, kWalk);
        out.emplace_back(l, l + kStaffLayoutSize);
        for (int k = 0; StoSeekStaff(s, kWalk, k); ++k) {
          const std::uint8_t* b = s->cursors[kWalk].pStaff;
          // Takes the header and the used bytes that the header states, so whatever lies behind
          // them in the block does not enter the comparison.
          out.emplace_back(b, b + kStaffHeaderSize + Get16(b, layout::kStaffUsed));
        }
        StoCloseSystem(s, kWalk);
      }
    StoClosePage(s, kWalk);
  }
  StoResetCursor(s, kWalk);
  return out;
}

}  // namespace qv::scoredoc::test
