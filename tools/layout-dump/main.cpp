// layout-dump PAGE.tif [--overlay OUT.png] [--dpi N]
// Prints the staves, systems and barlines that page analysis finds on each
// page of an image file, and with --overlay draws them in colour over the
// page as PNG (OUT-2.png and so on for the pages after the first).

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/core/file.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"
#include "tools/page-overlay/page_overlay.h"

using namespace qv::rec;

namespace {

// Bit 0x10 is masked off before the lookup because DumpPage prints it separately as a colon, so
// kind 0x12 comes out as "thin:". Two of the remaining bits set together, such as 3, match no case
// and give "?".
const char* KindName(int kind) {
  switch (kind & 0x2F) {
    case 1:
      return "stroke";
    case 2:
      return "thin";
    case 4:
      return "thick";
    case 8:
      return "start";
    case 0x20:
      return "wide";
    default:
      return "?";
  }
}

// Returns 1 only when the overlay cannot be saved. The analysis result is printed but does not
// touch the exit code, and the text listing is complete before the overlay is tried.
int DumpPage(const char* name, int index, const RecPageView& view, const std::string& overlay) {
  PageAnalysis page;
  const auto t0 = std::chrono::steady_clock::now();
  const int ok = RecAnalysePageLayout(page, view);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("page %s #%d: %dx%d, %d dpi, result %d, %.1f ms\n", name, index + 1, view.info.width, view.info.height,
              view.scale.dpi, ok, ms);
  for (const RecMessage& m : page.messages) std::printf("message [%s] %s\n", m.caption.c_str(), m.text.c_str());
  const PageStaveTable& t = page.staves;
  std::printf("staves %d, slant %d\n", t.Count, t.InverseSlant);
  for (int k = 0; k < t.Count; ++k) {
    const StaveEntry& e = t.entries[k];
    std::printf("stave %d: x %d..%d spacing %d lines", k, e.StartX, e.EndX, e.Spacing);
    for (int ln = 0; ln < 5; ++ln) std::printf(" %d", e.First().y[ln]);
    std::printf(" level %d join %d gap %d bracket %d brace %d\n", e.ColumnLevel, e.JoinFlags, e.GapFlags,
                e.BracketFlags, e.BraceFlags);
  }
  int system = 0;
  // Bit 4 of a stave's JoinFlags ties it to the next stave, and e runs on while that bit is set.
  // With four staves and the bit set on 0 and 2, the systems are 0..1 and 2..3; on the last stave
  // the bit has no effect.
  for (int k = 0; k < t.Count;) {
    int e = k + 1;
    while (e < t.Count && (t.entries[e - 1].JoinFlags & 4)) ++e;
    // Brace and bracket are read from the system's first stave alone.
    std::printf("system %d: staves %d..%d%s%s\n", system++, k, e - 1, (t.entries[k].BraceFlags & 4) ? " brace" : "",
                (t.entries[k].BracketFlags & 4) ? " bracket" : "");
    k = e;
  }
  for (int k = 0; k < t.Count; ++k) {
    const BarlineTable& b = page.staveBarlines[k];
    std::printf("barlines %d (%d):", k, b.Count());
    // Entry 0 is left out: the listing runs from 1 up to, but not including, Next().
    for (int i = 1; i < b.Next(); ++i)
      std::printf(" %d%s%s", b[i].left, KindName(b[i].kind), (b[i].kind & 0x10) ? ":" : "");
    std::printf("\n");
  }
  if (overlay.empty()) return 0;
  std::string error;
  if (!RecSaveOverlay(RecOverlayImage(view, page), RecOverlayName(overlay, index), error)) {
    std::fprintf(stderr, "layout-dump: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  if (argc < 2) {
    std::fprintf(stderr, "usage: layout-dump PAGE.tif [--overlay OUT.png] [--dpi N]\n");
    return 2;
  }
  std::string overlay;
  int dpi = 0;
  // Stopping one short of argc guarantees a value behind an option, so argv[++i] stays inside
  // argv.
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--overlay") overlay = argv[++i];
    else if (a == "--dpi") dpi = std::atoi(argv[++i]);
  }
  RecPageFile file;
  if (!RecReadPageFile(argv[1], file, dpi)) {
    std::fprintf(stderr, "layout-dump: %s: %s\n", argv[1], RecPageFileFailure(argv[1]).c_str());
    return 1;
  }
  int rc = 0;
  // A partly read file still has its whole pages dumped, but the exit code is already settled as
  // 1.
  if (!file.lost.empty()) {
    std::fprintf(stderr, "layout-dump: %s: %zu whole page(s) read, but %s\n", argv[1], file.pages.size(),
                 file.lost.c_str());
    rc = 1;
  }
  for (std::size_t i = 0; i < file.pages.size(); ++i)
    rc |= DumpPage(argv[1], static_cast<int>(i), file.pages[i], overlay);
  return rc;
}
