// The two panes of a split score window: the scanned pages above, the
// notation below, laid out, turned and scrolled together.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "platform/gdi/fonts.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"
#include "scoredoc/tests/long_score.h"
#include "tests/support/dialog_test_util.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

constexpr int kCursor = 1;
constexpr gdi::ColorRef kWorkspace = 0x808080;
constexpr int kZoom8 = 0, kZoom100 = 9;

// A score of three pages, each with a scan of its own, open in a split
// score window.
class ScorePanesTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    ASSERT_TRUE(font);
    app.AddDocTemplate(MakeScoreTemplate());
    dir = fs::temp_directory_path() / ("scoredoc_panes_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path scans = fs::path(QV_SCAN_FIXTURE).parent_path();
    const std::array<const char*, 3> names = {"piano.tif", "choir.tif", "single_staff.tif"};
    {
      CScoreDocument doc;
      doc.m_bAutoDelete = FALSE;
      ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
      ASSERT_TRUE(scoredoc::test::AppendFirstPageCopies(doc, static_cast<int>(names.size()) - 1));
      for (std::size_t i = 0; i < names.size(); ++i) {
        fs::copy_file(scans / names[i], dir / names[i], fs::copy_options::overwrite_existing);
        ASSERT_TRUE(SeekPage(doc.Store(), kCursor, {0, static_cast<int>(i)}));
        ASSERT_TRUE(StorePageImage(doc, kCursor, (dir / names[i]).string(), 1));
      }
      ASSERT_TRUE(doc.OnSaveDocument((dir / "Scanned.enf").string().c_str()));
    }
    CDocument* doc = app.OpenDocumentFile((dir / "Scanned.enf").string());
    ASSERT_NE(doc, nullptr);
    frame = dynamic_cast<CScoreFrame*>(doc->Views().front()->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Splitter().GetRowCount(), 2);
    image = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(0, 0));
    notation = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(1, 0));
    ASSERT_TRUE(image && notation && image->IsImagePane());
    ASSERT_EQ(notation->LayoutMode(), PageLayoutMode::kSinglePage);
    // The pages one below the other, as View > Continuous > Vertical lays them.
    Command(kCmdVertical);
    ASSERT_EQ(notation->Layout().pages.size(), 3u);
    frame->GetWidget()->resize(600, 700);
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    SetHintBoxOn(false);
    MdiFixture::TearDown();
    fs::remove_all(dir);
  }
  // A command as the View menu sends it: to the frame, which gives it to
  // the active pane.
  void Command(UINT id) {
    frame->SendMessage(WM_COMMAND, id, 0);
    QCoreApplication::processEvents();
  }
  QToolButton* Corner(CScoreView& view, UINT id) {
    for (QToolButton* b : view.GetWidget()->findChildren<QToolButton*>())
      if (b->property("command").toUInt() == id) return b;
    return nullptr;
  }
  void TypeKey(CScoreView& view, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(view.GetCanvas(), &press);
    QApplication::sendEvent(view.GetCanvas(), &release);
    QCoreApplication::processEvents();
  }
  static QScrollBar* Bar(CScoreView& view, Qt::Orientation o) {
    auto* area = qobject_cast<QAbstractScrollArea*>(view.GetWidget());
    return o == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
  }
  QImage Shot(CScoreView& view) const {
    return view.GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The part of a placed page that the pane shows, in client pixels.
  static QRect Shown(CScoreView& view, const PlacedPage& p) {
    CRect client;
    view.GetClientRect(&client);
    const CPoint s = view.GetScrollPosition();
    return QRect(p.rect.left - s.x, p.rect.top - s.y, p.rect.Width(), p.rect.Height())
        .intersected(QRect(0, 0, client.Width(), client.Height()));
  }
  struct Pixels {
    int paper = 0, ink = 0, workspace = 0, all = 0;
  };
  static Pixels Count(const QImage& shot, const QRect& r) {
    Pixels out;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb c = shot.pixel(x, y);
        const int g = qGray(c);
        out.paper += g > 240;
        out.ink += g < 100;
        out.workspace += (c & 0xFFFFFF) == kWorkspace;
        ++out.all;
      }
    return out;
  }

  // An edited score closes without saving.
  qv::test::MessageBoxRecorder boxes{IDNO};
  fs::path dir;
  CScoreFrame* frame = nullptr;
  CScoreView* image = nullptr;
  CScoreView* notation = nullptr;
};

// Continuous on and off, Vertical and Horizontal, from the View menu and
// the buttons below the scroll bar: both panes take the layout and lay the
// pages out at the same places; only the notation shows the buttons.
TEST_F(ScorePanesTest, LayoutCommandsSetTheLayoutOfBothPanes) {
  struct Step {
    UINT id;
    bool button;
    PageLayoutMode mode;
  };
  const PageLayoutMode start = notation->LayoutMode();
  ASSERT_EQ(image->LayoutMode(), start);
  const Step steps[] = {
      {kCmdContinuous, false, PageLayoutMode::kSinglePage}, {kCmdContinuous, true, PageLayoutMode::kVertical},
      {kCmdHorizontal, false, PageLayoutMode::kHorizontal}, {kCmdHorizontal, true, PageLayoutMode::kHorizontal},
      {kCmdVertical, true, PageLayoutMode::kVertical},      {kCmdContinuous, true, PageLayoutMode::kSinglePage},
      {kCmdContinuous, false, PageLayoutMode::kVertical}};
  for (const Step& s : steps) {
    if (s.button) {
      QToolButton* b = Corner(*notation, s.id);
      ASSERT_NE(b, nullptr);
      b->click();
      QCoreApplication::processEvents();
    } else {
      Command(s.id);
    }
    const int n = static_cast<int>(&s - steps);
    ASSERT_EQ(notation->LayoutMode(), s.mode) << n;
    EXPECT_EQ(image->LayoutMode(), s.mode) << n;
    const bool continuous = s.mode != PageLayoutMode::kSinglePage;
    EXPECT_EQ(Corner(*notation, kCmdContinuous)->isChecked(), continuous) << n;
    EXPECT_EQ(Corner(*notation, kCmdNextPage)->isHidden(), continuous) << n;
    EXPECT_EQ(Corner(*notation, kCmdVertical)->isHidden(), !continuous) << n;
    for (UINT id : {kCmdPreviousPage, kCmdNextPage, kCmdContinuous, kCmdVertical, kCmdHorizontal})
      EXPECT_TRUE(Corner(*image, id) == nullptr || Corner(*image, id)->isHidden()) << n << " " << id;
    ASSERT_EQ(image->Layout().pages.size(), notation->Layout().pages.size()) << n;
    for (std::size_t i = 0; i < image->Layout().pages.size(); ++i) {
      EXPECT_EQ(image->Layout().pages[i].key, notation->Layout().pages[i].key) << n;
      EXPECT_EQ(image->Layout().pages[i].rect, notation->Layout().pages[i].rect) << n;
    }
    EXPECT_EQ(image->GetScrollPosition(), notation->GetScrollPosition()) << n;
  }
  // From the image pane's menu too (a click there makes it the active pane).
  frame->SetActiveView(image, FALSE);
  Command(kCmdHorizontal);
  EXPECT_EQ(notation->LayoutMode(), PageLayoutMode::kHorizontal);
  EXPECT_EQ(image->LayoutMode(), PageLayoutMode::kHorizontal);
  EXPECT_TRUE(Corner(*notation, kCmdHorizontal)->isChecked());
}

// In the continuous layouts the image pane shows every page it reaches,
// each its own scan on white paper with the workspace between them.
TEST_F(ScorePanesTest, TheImagePaneShowsEveryVisiblePageOfAContinuousLayout) {
  Command(kCmdZoomFirst + kZoom8);
  for (const UINT id : {kCmdHorizontal, kCmdVertical}) {
    Command(id);
    if (id == kCmdVertical) frame->GetWidget()->resize(600, 1000);
    QCoreApplication::processEvents();
    const QImage shot = Shot(*image);
    const std::vector<PlacedPage>& pages = image->Layout().pages;
    ASSERT_EQ(pages.size(), 3u);
    std::vector<QImage> seen;
    for (const PlacedPage& p : pages) {
      const QRect r = Shown(*image, p);
      if (r.isEmpty()) continue;
      const Pixels px = Count(shot, r);
      EXPECT_GT(px.paper, px.all / 2) << id << " page " << p.key.page;
      EXPECT_GT(px.ink, 10) << id << " page " << p.key.page;
      EXPECT_LT(px.workspace, px.all / 20) << id << " page " << p.key.page;
      seen.push_back(shot.copy(r.adjusted(0, 0, 0, -r.height() / 2)));
    }
    ASSERT_GE(seen.size(), 2u) << id << ": two pages in sight";
    EXPECT_NE(seen[0], seen[1]) << "each page its own scan";
    // The gap between the first two pages is the workspace.
    const QRect a = Shown(*image, pages[0]), b = Shown(*image, pages[1]);
    const QRect gap = id == kCmdHorizontal ? QRect(a.right() + 2, a.top() + 10, b.left() - a.right() - 4, 20)
                                           : QRect(a.left() + 10, a.bottom() + 2, 20, b.top() - a.bottom() - 4);
    ASSERT_FALSE(gap.isEmpty());
    const Pixels g = Count(shot, gap);
    EXPECT_EQ(g.workspace, g.all) << id;
  }
}

// In the continuous layouts each page of the notation stands in a dark
// outline with a shadow along its right and bottom edges; the scans above
// have none, and neither has the single page.
TEST_F(ScorePanesTest, ContinuousPagesOfTheNotationHaveAnOutlineAndAShadow) {
  Command(kCmdZoomFirst + kZoom8);
  frame->GetWidget()->resize(600, 1000);
  for (const UINT id : {kCmdHorizontal, kCmdVertical}) {
    Command(id);
    notation->ScrollToPosition({0, 0});
    const QImage shot = Shot(*notation), scans = Shot(*image);
    // A page wholly in sight with its frame.
    QRect page;
    for (const PlacedPage& p : notation->Layout().pages) {
      const CPoint at = notation->GetScrollPosition();
      const QRect r(p.rect.left - at.x, p.rect.top - at.y, p.rect.Width(), p.rect.Height());
      if (r.left() > 1 && r.top() > 0 && r.right() + 1 + kPageFrame < shot.width() &&
          r.bottom() + 1 + kPageFrame < shot.height()) {
        page = r;
        break;
      }
    }
    ASSERT_FALSE(page.isEmpty()) << id;
    const int midX = page.center().x(), midY = page.center().y();
    const auto dark = [](QRgb c) { return qGray(c) < 64; };
    const auto workspace = [](QRgb c) { return (c & 0xFFFFFF) == kWorkspace; };
    // Outline on every side, then two pixels of shadow right and below.
    EXPECT_TRUE(dark(shot.pixel(page.left() - 1, midY))) << id;
    EXPECT_TRUE(workspace(shot.pixel(page.left() - 2, midY))) << id;
    EXPECT_TRUE(dark(shot.pixel(midX, page.top() - 1))) << id;
    for (int d = 0; d < kPageFrame; ++d) {
      EXPECT_TRUE(dark(shot.pixel(page.right() + 1 + d, midY))) << id << " right " << d;
      EXPECT_TRUE(dark(shot.pixel(midX, page.bottom() + 1 + d))) << id << " below " << d;
    }
    EXPECT_TRUE(workspace(shot.pixel(page.right() + 1 + kPageFrame, midY))) << id;
    EXPECT_TRUE(workspace(shot.pixel(midX, page.bottom() + 1 + kPageFrame))) << id;
    for (const PlacedPage& p : image->Layout().pages) {
      const QRect scan = Shown(*image, p);
      if (!scan.isEmpty() && scan.right() + 1 < scans.width()) {
        EXPECT_TRUE(workspace(scans.pixel(scan.right() + 1, scan.center().y()))) << id;
      }
    }
  }
  Command(kCmdContinuous);
  ASSERT_EQ(notation->LayoutMode(), PageLayoutMode::kSinglePage);
  const QImage shot = Shot(*notation);
  const QRect page = Shown(*notation, notation->Layout().pages[0]);
  EXPECT_EQ(shot.pixel(page.right() + 1, page.center().y()) & 0xFFFFFF, kWorkspace);
}

// The notation turned or scrolled, by its buttons, the keys or its scroll
// bars, takes the image pane with it; the image pane's bars take the
// notation along too.
TEST_F(ScorePanesTest, TheImagePaneFollowsTheNotationsPageAndScroll) {
  Command(kCmdZoomFirst + kZoom100);
  Command(kCmdContinuous);
  ASSERT_EQ(notation->LayoutMode(), PageLayoutMode::kSinglePage);
  const QImage first = Shot(*image);
  Corner(*notation, kCmdNextPage)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(notation->CurrentPage(), (PageKey{0, 1}));
  EXPECT_EQ(image->CurrentPage(), (PageKey{0, 1}));
  EXPECT_NE(Shot(*image), first) << "the second page's scan";
  TypeKey(*notation, Qt::Key_PageDown);
  EXPECT_EQ(image->CurrentPage(), (PageKey{0, 2}));
  TypeKey(*notation, Qt::Key_PageUp);
  EXPECT_EQ(image->CurrentPage(), (PageKey{0, 1}));

  Command(kCmdVertical);
  ASSERT_EQ(image->LayoutMode(), PageLayoutMode::kVertical);
  EXPECT_EQ(image->GetScrollPosition(), notation->GetScrollPosition()) << "both at the second page";
  const auto inStep = [&](const char* what) {
    EXPECT_EQ(image->GetScrollPosition(), notation->GetScrollPosition()) << what;
  };
  // A line is a tenth of the window, a page the window less 20 pixels.
  CRect client;
  notation->GetClientRect(&client);
  CPoint was = notation->GetScrollPosition();
  TypeKey(*notation, Qt::Key_Down);
  EXPECT_EQ(notation->GetScrollPosition().y - was.y, std::max(client.Height() / 10, 10));
  inStep("a key");
  was = notation->GetScrollPosition();
  TypeKey(*notation, Qt::Key_Right);
  EXPECT_EQ(notation->GetScrollPosition().x - was.x, std::max(client.Width() / 10, 10));
  inStep("a key across");
  was = notation->GetScrollPosition();
  Bar(*notation, Qt::Vertical)->triggerAction(QAbstractSlider::SliderPageStepAdd);
  QCoreApplication::processEvents();
  EXPECT_EQ(notation->GetScrollPosition().y - was.y, client.Height() - 20);
  inStep("the notation's bar");
  was = image->GetScrollPosition();
  Bar(*image, Qt::Vertical)->triggerAction(QAbstractSlider::SliderPageStepSub);
  QCoreApplication::processEvents();
  EXPECT_LT(image->GetScrollPosition().y, was.y);
  inStep("the image pane's bar");
  TypeKey(*notation, Qt::Key_PageDown);
  EXPECT_EQ(image->CurrentPage(), (PageKey{0, 2}));
  inStep("the next page");
  was = notation->GetScrollPosition();
  {
    QWidget* w = notation->GetCanvas();
    const QPointF at(100, 100);
    QWheelEvent wheel(at, w->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    QCoreApplication::processEvents();
  }
  EXPECT_GT(notation->GetScrollPosition().y, was.y);
  inStep("the wheel");
}

// Taken down while the music plays, the image pane comes back beside the
// notation as the user left it.
TEST_F(ScorePanesTest, TheImagePaneComesBackInTheNotationsLayout) {
  Command(kCmdContinuous);
  Command(kCmdNextPage);
  ASSERT_EQ(notation->LayoutMode(), PageLayoutMode::kSinglePage);
  ASSERT_EQ(notation->CurrentPage(), (PageKey{0, 1}));
  // As the player takes the image pane down and puts it back.
  ASSERT_TRUE(frame->RemoveImagePane());
  QCoreApplication::processEvents();
  ASSERT_EQ(frame->Splitter().GetRowCount(), 1);
  ASSERT_TRUE(frame->RestoreImagePane());
  ASSERT_EQ(frame->Splitter().GetRowCount(), 2);
  image = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(0, 0));
  notation = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(1, 0));
  ASSERT_TRUE(image && notation && image->IsImagePane());
  for (CScoreView* pane : {image, notation}) {
    EXPECT_EQ(pane->LayoutMode(), PageLayoutMode::kSinglePage) << pane->IsImagePane();
    EXPECT_EQ(pane->CurrentPage(), (PageKey{0, 1})) << pane->IsImagePane();
  }
}

// However many pages a small zoom brings into sight, a repaint draws none
// of them again and loads none of their scans again.
TEST_F(ScorePanesTest, PagesInSightAreDrawnOnceWhateverTheirNumber) {
  auto* doc = dynamic_cast<CScoreDocument*>(notation->GetDocument());
  ASSERT_TRUE(scoredoc::test::AppendFirstPageCopies(*doc, 4));
  Command(kCmdZoomFirst + kZoom8);
  Command(kCmdHorizontal);
  frame->GetWidget()->resize(1600, 700);
  QCoreApplication::processEvents();
  ASSERT_EQ(image->Layout().pages.size(), 7u);
  int inSight = 0;
  for (const PlacedPage& p : image->Layout().pages) inSight += !Shown(*image, p).isEmpty();
  ASSERT_GT(inSight, 4);
  const QImage scans = Shot(*image), pages = Shot(*notation);
  const int renders = notation->RenderCount(), loads = image->ScanLoadCount();
  // Both panes drawn again whole.
  image->Invalidate();
  notation->Invalidate();
  EXPECT_EQ(Shot(*image), scans);
  EXPECT_EQ(Shot(*notation), pages);
  EXPECT_EQ(notation->RenderCount(), renders);
  EXPECT_EQ(image->ScanLoadCount(), loads);
}

// The hint box of a continuous layout frames the pointer's place on the
// page under it, wherever that page lies.
TEST_F(ScorePanesTest, TheHintBoxFramesThePointerOnAnyPageOfAContinuousLayout) {
  Command(kCmdZoomFirst + kZoom100);
  Command(kCmdHintBox);
  ASSERT_TRUE(HintBoxOn());
  ASSERT_EQ(notation->LayoutMode(), PageLayoutMode::kVertical);
  TypeKey(*notation, Qt::Key_PageDown);
  ASSERT_EQ(notation->CurrentPage(), (PageKey{0, 1}));
  const QPoint over(200, 100);
  QWidget* w = notation->GetCanvas();
  QMouseEvent move(QEvent::MouseMove, over, w->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  PageKey key;
  gdi::Point page;
  ASSERT_TRUE(notation->ClientToPage({over.x(), over.y()}, key, page));
  EXPECT_EQ(key, (PageKey{0, 1}));
  const gdi::Rect box = image->HintBox();
  ASSERT_FALSE(box.IsEmpty());
  const CPoint s = notation->GetScrollPosition();
  EXPECT_EQ(box.left + kHintBoxSize / 2, s.x + over.x());
  EXPECT_EQ(box.top + kHintBoxSize / 2, s.y + over.y());
}

}  // namespace
