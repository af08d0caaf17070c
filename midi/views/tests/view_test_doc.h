#pragma once

// A document for the views' tests: a song of its own, hints passed to the
// views, and a template that opens it in a frame with one view.

#include <QApplication>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "midi/model/mid_time.h"
#include "midi/model/smf_file.h"
#include "midi/views/mid_view.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews::test {

class SongDoc : public CDocument, public IMidViewDocument, public midi::MidHintSink {
 public:
  SongDoc() {
    ctx.hints = this;
    midi::MidScopedDocument scope(ctx);
    midi::MidDisplay() = midi::MidDisplaySettings{};
    ctx.song.InitNewSong();
    ctx.UpdateSongExtent();
    ctx.song.ClearSelection(nullptr);
  }
  midi::CMidDocContext& ViewContext() override { return ctx; }
  std::int32_t ViewPlayPosition() const override { return playPosition; }
  bool ViewLoop() const override { return loop; }
  void SetViewLoop(bool on) override { loop = on; }
  void ViewPlayRangeChanged() override { ++playRangeChanges; }
  bool ViewShuttleOn() const override { return shuttle; }
  void ViewShuttleTo(std::int32_t time, bool start) override { shuttled.push_back({time, start}); }
  void ViewShuttleEnd() override { ++shuttleEnds; }
  void ViewToggleShuttle() override { shuttle = !shuttle; }
  bool ViewStepTime() const override { return stepTime; }
  void ViewStepCommand(int command, bool rest) override { stepCommands.push_back({command, rest}); }
  void ViewShowStepKey(unsigned, bool, int command, bool down) override { shownStepKeys.push_back({command, down}); }
  void ViewWriteTracksToScore(int track) override { writtenToScore.push_back(track); }
  void UpdateViews(const void* sender, int hint, const midi::CMidUpdateHint* record) override {
    ++hints;
    CMidHintRecord object(record);
    UpdateAllViews(static_cast<CView*>(const_cast<void*>(sender)), hint, &object);
  }
  // Replaces the song with a file's.
  void Read(const std::filesystem::path& file) {
    midi::MidScopedDocument scope(ctx);
    midi::MidReadMidiFile(file);
    ctx.UpdateSongExtent();
  }
  bool Undo() {
    midi::MidScopedDocument scope(ctx);
    const bool done = ctx.song.Undo().ReplayLastGroup(&ctx.song.Redo()) == 1;
    UpdateViews(nullptr, kHintTracksReloaded, nullptr);
    return done;
  }

  midi::CMidDocContext ctx;
  std::int32_t playPosition = kNoTime;
  int hints = 0;
  bool loop = false;
  int playRangeChanges = 0;
  bool shuttle = false, stepTime = false;
  std::vector<std::pair<std::int32_t, bool>> shuttled;
  int shuttleEnds = 0;
  std::vector<std::pair<int, bool>> stepCommands;
  std::vector<std::pair<int, bool>> shownStepKeys;  // command, down
  std::vector<int> writtenToScore;                  // tracks written back, in order
};

// Opens a new document in a frame of the given client size with the view.
template <class View>
View* OpenView(std::unique_ptr<CDocTemplate>& holder, int width, int height) {
  holder = std::make_unique<CMultiDocTemplate>(
      1, [] { return new SongDoc; }, []() -> CFrameWnd* { return new CMDIChildWnd; }, [] { return new View; });
  CDocument* doc = holder->OpenDocumentFile(nullptr);
  if (!doc) return nullptr;
  View* view = nullptr;
  for (CView* v : doc->Views())
    if ((view = dynamic_cast<View*>(v))) break;
  if (!view) return nullptr;
  if (auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame())) {
    frame->SubWindow()->resize(width, height);
    frame->SubWindow()->showNormal();
  }
  QApplication::processEvents();
  return view;
}

inline SongDoc& DocOf(CView* v) { return *dynamic_cast<SongDoc*>(v->GetDocument()); }

// Paints the view now, as the screen would.
inline void Paint(CView* v) {
  v->Invalidate();
  v->GetCanvas()->repaint();
  QApplication::processEvents();
}

// The pixel rectangle of a note as a view draws it.
inline qv::gdi::Rect NoteRect(CMidLayoutView& v, std::int64_t start, std::int64_t end, int key) {
  v.PrepareMapping();
  std::int32_t low = 0, high = 0;
  MviewKeyToYRange(key - kLowestNote, &low, &high);
  const CMidDC& dc = v.MidDC();
  return {dc.XToPixel(start), dc.YToPixel(high), dc.XToPixel(end), dc.YToPixel(low)};
}

// A mouse message to the view's canvas, as the window system sends it.
inline void Mouse(CView* v, QEvent::Type type, int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* w = v->GetCanvas();
  const QPointF p(x, y);
  const bool move = type == QEvent::MouseMove;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, p, w->mapToGlobal(p), move ? Qt::NoButton : Qt::LeftButton, held, mods);
  QApplication::sendEvent(w, &e);
}

// Press, move in steps, release.
inline void Drag(CView* v, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  Mouse(v, QEvent::MouseButtonPress, from.x(), from.y(), mods);
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i)
    Mouse(v, QEvent::MouseMove, from.x() + (to.x() - from.x()) * i / kSteps,
          from.y() + (to.y() - from.y()) * i / kSteps, mods);
  Mouse(v, QEvent::MouseButtonRelease, to.x(), to.y(), mods);
}

// A shown main frame with one view of a fresh song, its document current.
template <class View>
class ViewFixture : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    view = OpenView<View>(holder, frameWidth, frameHeight);
    ASSERT_NE(view, nullptr);
    doc = &DocOf(view);
    scope.emplace(doc->ctx);
  }
  void TearDown() override {
    scope.reset();
    MdiFixture::TearDown();
    holder.reset();
  }

  int frameWidth = 820, frameHeight = 560;
  std::unique_ptr<CDocTemplate> holder;
  View* view = nullptr;
  SongDoc* doc = nullptr;
  std::optional<midi::MidScopedDocument> scope;
};

}  // namespace qv::midviews::test
