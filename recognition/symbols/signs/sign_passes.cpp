#include "recognition/symbols/signs/sign_passes.h"

#include "recognition/symbols/signs/key_signatures.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "recognition/symbols/signs/time_signatures.h"

namespace qv::rec {

int CRecSignPasses::FindStartClef(SymbolContext& ctx, int stave, RecRect& r) {
  if (const int found = RecFindStartClef(ctx.page, stave, r)) return found;
  return m_inner.FindStartClef(ctx, stave, r);
}

int CRecSignPasses::FindStartKey(SymbolContext& ctx, int stave, int clef, std::array<RecRect, kStartRects>& rects) {
  ctx.page.staves.Current = stave;
  if (const int key = RecRecognizeKeySignature(ctx.page, true, clef, rects)) return key;
  return m_inner.FindStartKey(ctx, stave, clef, rects);
}

void CRecSignPasses::FindTimeSignatures(SymbolContext& ctx, int column) {
  RecRecognizeSystemTimeSignatures(ctx, column);
  m_inner.FindTimeSignatures(ctx, column);
}

}  // namespace qv::rec
