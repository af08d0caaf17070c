// How long the piano roll takes to repaint its whole window for a song of
// 10,000 notes: zoomed out so that every note is in view (each drawn and
// registered as a graphic item), and at the zoom a track opens with.

#include <QApplication>

#include <benchmark/benchmark.h>

#include "midi/model/mid_track.h"
#include "midi/views/tests/view_test_doc.h"
#include "midi/views/view_rules.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "tests/support/test_env.h"

namespace {

using qv::midviews::CMidView;
namespace test = qv::midviews::test;

constexpr int kNotes = 10000;
constexpr int kWidth = 1280, kHeight = 800;

// Notes of many lengths over six octaves, chords included, in 80 measures.
void FillSong(test::SongDoc& doc) {
  qv::midi::MidScopedDocument scope(doc.ctx);
  qv::midi::CMidTrack& track = *doc.ctx.song.GetTrack(1);
  for (int i = 0; i < kNotes; ++i) {
    qv::midi::CMidNoteEvent note(true, 0, 36 + (i * 7) % 72, 40 + i % 80);
    note.SetTime(static_cast<std::uint32_t>(i * 3));
    note.InsertIntoTrack(track, true, false, 0, false, false, false, 24 + 24 * static_cast<std::uint32_t>(i % 5));
  }
  doc.ctx.UpdateSongExtent();
}

struct Window {
  Window() {
    main = new CMDIFrameWnd;
    main->LoadFrame(128);
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    view = test::OpenView<CMidView>(holder, kWidth, kHeight);
    FillSong(test::DocOf(view));
    view->SelectTrack(1);
    test::Paint(view);
  }
  ~Window() {
    main->SendMessage(WM_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CWinApp app;
  CMDIFrameWnd* main = nullptr;
  std::unique_ptr<CDocTemplate> holder;
  CMidView* view = nullptr;
};

void Repaint(benchmark::State& state, bool allNotes) {
  Window w;
  if (allNotes) {
    qv::midi::MidScopedDocument scope(test::DocOf(w.view).ctx);
    w.view->ZoomTo(qv::midviews::kMaxWindXExt, qv::midviews::kMaxWindYExt, 0, 0);
  }
  test::Paint(w.view);
  state.counters["items"] = static_cast<double>(w.view->Items().Count());
  for (auto _ : state) {
    w.view->Invalidate();
    w.view->GetCanvas()->repaint();
  }
}

void RepaintAllNotesInView(benchmark::State& state) { Repaint(state, true); }
BENCHMARK(RepaintAllNotesInView)->Unit(benchmark::kMillisecond);

void RepaintTrackZoom(benchmark::State& state) { Repaint(state, false); }
BENCHMARK(RepaintTrackZoom)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qv::test::PrepareTestEnvironment();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
