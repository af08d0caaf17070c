#include "scoredoc/tests/long_score.h"

#include "score/store/copies.h"
#include "score/store/cursors.h"

namespace qv::scoredoc::test {

namespace {
// Fewer than a page may hold, so the copies never fill a page.
constexpr int kSystemsPerSourcePage = 30;
constexpr int kTarget = 0;
constexpr int kSource = 3;
}  // namespace

bool GrowToSystems(CScoreDocument& doc, int systems) {
  ScoreStore* aux = doc.BeginStoreEdit();
  if (aux == nullptr) return false;
  ScoreHeaderBuffer* header = doc.Header();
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
    for (int k = 1; k < kSystemsPerSourcePage && made < systems; ++k, ++made) {
      StoResetCursor(aux, kSource);
      StoSeekSection(aux, kSource, 0);
      StoSeekPage(aux, kSource, 0);
      StoSeekSystem(aux, kSource, 0);
      StoSeekSystem(aux, kTarget, StoGetSystemCount(aux, kTarget) - 1);
      if (!StoCopySystemTree(header, aux, aux)) return false;
    }
  }
  if (doc.CommitStoreEdit(false) != StoreEditResult::kCommitted) return false;
  return doc.Repaginate() == StoreEditResult::kCommitted;
}

std::vector<int> SystemsPerPage(ScoreStore* store) {
  std::vector<int> out;
  StoResetCursor(store, kSource);
  StoSeekSection(store, kSource, 0);
  for (int p = 0; StoSeekPage(store, kSource, p); ++p) out.push_back(StoGetSystemCount(store, kSource));
  return out;
}

}  // namespace qv::scoredoc::test
