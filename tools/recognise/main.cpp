// recognise PAGES.tif [--enf OUT.enf] [--dpi N] [--overlay OUT.png]
// Runs the recognition job on every page of an image file into a new score
// and prints, per page, the staves, systems and barlines found and the time
// taken; with --enf the score is saved, with --overlay what was recognised
// is drawn over each page (OUT-2.png and so on after the first).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/file.h"
#include "recognition/file_pages.h"
#include "recognition/recognition_job.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "recognition/symbols/stem_passes.h"
#include "score/objects/enf_document.h"
#include "score/store/store.h"
#include "tools/page-overlay/page_overlay.h"

using namespace qv::rec;

namespace {

// Progress on the console; never cancels. A failed page is reported and the
// job goes on with the next.
struct ConsoleUi : RecUnattendedJobUi {
  std::string overlay;
  int pages = 0;
  bool overlayFailed = false;
  void PageRecognised(const PageAnalysis& page, const RecPackedPage& image) override {
    const int index = pages++;
    if (overlay.empty()) return;
    std::string error;
    if (!RecSaveOverlay(RecOverlayImage(image.View(), page), RecOverlayName(overlay, index), error)) {
      std::fprintf(stderr, "recognise: %s\n", error.c_str());
      overlayFailed = true;
    }
  }
  void ShowMessage(const RecMessage& m) override { std::printf("[%s] %s\n", m.caption.c_str(), m.text.c_str()); }
  bool ConfirmPageFailed(const std::string& text, const std::string& caption,
                         const std::vector<RecMessage>& details) override {
    std::printf("[%s] %s\n", caption.c_str(), text.c_str());
    for (const RecMessage& m : details) std::printf("  [%s] %s\n", m.caption.c_str(), m.text.c_str());
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: recognise PAGES.tif [--enf OUT.enf] [--dpi N] [--overlay OUT.png]\n");
    return 2;
  }
  std::string enf, overlay;
  int dpi = 0;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--enf") enf = argv[++i];
    else if (a == "--dpi") dpi = std::atoi(argv[++i]);
    else if (a == "--overlay") overlay = argv[++i];
  }
  RecFilePageSource source(argv[1], dpi);
  if (!source.Open()) {
    std::fprintf(stderr, "%s: cannot read the image, or a page is not usable\n", argv[1]);
    return 1;
  }
  auto header = qv::StoAllocHeaderBuffer();
  qv::ScoreStore* store = qv::StoCreateStore(header.get());
  ConsoleUi ui;
  ui.overlay = overlay;
  CRecStemPasses notes;
  CRecSignPasses passes(notes);
  RecJobResult result;
  const int pages = RecRecognizeFile(header.get(), source, ui, passes, &result);
  for (std::size_t i = 0; i < result.staves.size(); ++i)
    std::printf("page %zu: staves %d, systems %d, barlines %d\n", i + 1, result.staves[i], result.systems[i],
                result.barlines[i]);
  for (std::size_t i = 0; i < result.milliseconds.size(); ++i)
    std::printf("attempt %zu: %.1f ms\n", i + 1, result.milliseconds[i]);
  std::printf("%s: %d of %d pages recognised%s\n", argv[1], pages < 0 ? 0 : pages, source.PageCount(),
              result.cancelled ? " (cancelled)" : "");
  if (pages <= 0 || ui.overlayFailed) return 1;
  if (enf.empty()) return 0;
  qv::CEnfDocument doc;
  doc.Adopt(std::move(header), store);
  try {
    if (!doc.WriteEnfFile(enf)) {
      std::fprintf(stderr, "%s: cannot write the score: %s\n", enf.c_str(), doc.LastError().c_str());
      return 1;
    }
  } catch (const qv::FileException& e) {
    std::fprintf(stderr, "recognise: %s\n", e.what());
    return 1;
  }
  return 0;
}
