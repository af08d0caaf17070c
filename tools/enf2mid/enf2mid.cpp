// enf2mid [--grace-before-beat] [--unlocked] FILE.enf OUT.mid: writes the
// score's performance as a format-1 Standard MIDI File (96 ticks a quarter).
// --unlocked: each measure lasts as long as its notes, so a short first
// measure is not padded to the time signature (what other programs play).

#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/core/file.h"
#include "score/objects/enf_document.h"
#include "score/performance/performance_song.h"
#include "score/performance/score_performance.h"
#include "score/store/store_services.h"
#include "tools/enftool/console_enf_services.h"

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  using namespace qv;
  playback::PerformanceOptions options;
  for (; argc > 3; ++argv, --argc) {
    if (std::strcmp(argv[1], "--grace-before-beat") == 0) options.graceOnBeat = false;
    else if (std::strcmp(argv[1], "--unlocked") == 0) options.lockToTimeSignature = false;
    else break;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: enf2mid [--grace-before-beat] [--unlocked] FILE.enf OUT.mid\n");
    return 2;
  }
  tools::ConsoleEnfServices services;
  CEnfDocument doc(&services);
  if (!tools::ReadScoreFile(doc, services, argv[1], "enf2mid")) return 1;
  CActiveScoreGuard active(doc.Header());
  playback::ScorePerformance performance = playback::PlayConvertScore(doc.Store(), options);
  performance.drums = doc.DrumTrack();
  try {
    playback::PlayWritePerformanceMidi(performance, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%zu notes in %zu measures (%d written, %d on the page), %lld ticks\n", performance.notes.size(),
              performance.measures.size(), performance.writtenMeasures, performance.pageMeasures,
              static_cast<long long>(performance.end));
  if (performance.failedMeasures)
    std::fprintf(stderr, "%d measures had too many chords or voices and play as rests\n", performance.failedMeasures);
  return 0;
}
