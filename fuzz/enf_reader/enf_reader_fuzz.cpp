// Any bytes through the score file reader; what it reads is written again
// and performed, as opening a score and playing it would: the performance
// goes back into the records and the score is performed once more.

#include <cstddef>
#include <cstdint>
#include <span>

#include "score/objects/enf_document.h"
#include "score/performance/score_performance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::CEnfDocument doc;
  if (doc.ReadEnfBytes(std::span(data, size))) {
    doc.WriteEnfBytes();
    const qv::playback::ScorePerformance performance = qv::playback::PlayConvertScore(doc.Store());
    qv::playback::PlayWriteConversionToScore(doc.Store(), performance);
    qv::playback::PlayConvertScore(doc.Store());
  }
  return 0;
}
