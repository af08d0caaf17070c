#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <string>

#include "platform/gdi/fonts.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

// A score window as the program splits it: the scanned page above, the
// notation below, both views of one document; the main frame's status bar
// with the panes the view writes.
class SplitScoreView : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new CMDIFrameWnd;
    ASSERT_TRUE(frame->LoadFrame(128));
    app.m_pMainWnd = frame;
    status.Create(frame);
    const UINT panes[] = {ID_SEPARATOR, 1, 2, 3, 4};
    status.SetIndicators(panes, 5);
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    ASSERT_TRUE(font);
    doc.m_bAutoDelete = FALSE;  // held by the fixture
    ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
    ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 400, 600)));
    const auto make = [this] {
      auto* v = new CScoreView;
      CCreateContext context;
      context.m_pCurrentDoc = &doc;
      EXPECT_TRUE(v->Create(&host, 1, &context));
      v->OnInitialUpdate();
      return v;
    };
    image = make();
    notation = make();
    image->MoveWindow(0, 0, 400, 300);
    notation->MoveWindow(0, 300, 400, 300);
    image->SetPane(0, 2);
    notation->SetPane(1, 2);
    SetHintBoxOn(false);
  }
  void TearDown() override {
    SetHintBoxOn(false);
    image->DestroyWindow();
    notation->DestroyWindow();
    host.DestroyWindow();
    frame->DestroyWindow();
    app.m_pMainWnd = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The pointer moving over the notation with no button held.
  void Move(int x, int y) {
    QWidget* w = notation->GetCanvas();
    const QPointF p(x, y);
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  bool Radio(CScoreView& v, UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    EXPECT_TRUE(v.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui));
    return ui.check() == 1;
  }

  CWinApp app;
  CMDIFrameWnd* frame = nullptr;
  CStatusBar status;
  CScoreDocument doc;
  CWnd host;
  CScoreView* image = nullptr;
  CScoreView* notation = nullptr;
};

// View > Zoom: each of the twelve steps from the menu, marked in the menu
// and shown in the status bar; the scanned page above keeps the size of the
// notation, whichever pane was zoomed.
TEST_F(SplitScoreView, ZoomStepsAreMarkedShownAndFollowedByTheOtherPane) {
  for (int i = 0; i < kZoomStepCount; ++i) {
    const UINT id = kCmdZoomFirst + static_cast<UINT>(i);
    ASSERT_TRUE(notation->OnCmdMsg(id, 0, nullptr));
    EXPECT_EQ(notation->ZoomIndex(), i);
    EXPECT_EQ(image->ZoomIndex(), i) << "the image pane follows";
    EXPECT_EQ(status.GetPaneText(kZoomStatusPane), std::to_string(kZoomSteps[i]) + "%");
    for (UINT other = kCmdZoomFirst; other <= kCmdZoomLast; ++other)
      EXPECT_EQ(Radio(*notation, other), other == id) << i << " " << other;
  }
  // Zoomed from the image pane, the notation follows too.
  ASSERT_TRUE(image->OnCmdMsg(kCmdZoomFirst + 9, 0, nullptr));
  EXPECT_EQ(notation->ZoomIndex(), 9);
  EXPECT_EQ(status.GetPaneText(kZoomStatusPane), "100%");
  notation->SetZoomIndex(10);
  EXPECT_EQ(image->ZoomIndex(), 10);
}

// View > Hint Box: the pointer over the notation is framed at the same
// place of the scanned page, 81 pixels square; the frame goes when the
// pointer leaves, when the option is switched off, and the option alone
// draws nothing in a window that is not split.
TEST_F(SplitScoreView, HintBoxFramesThePointerOnTheScannedPage) {
  notation->SetLayoutMode(PageLayoutMode::kSinglePage);
  image->SetLayoutMode(PageLayoutMode::kSinglePage);
  ASSERT_TRUE(notation->OnCmdMsg(kCmdZoomFirst + 9, 0, nullptr));  // 100%
  CCmdUI ui;
  ui.m_nID = kCmdHintBox;
  ASSERT_TRUE(notation->OnCmdMsg(kCmdHintBox, CN_UPDATE_COMMAND_UI, &ui));
  EXPECT_TRUE(ui.enabled());
  EXPECT_EQ(ui.check(), 0);

  const CPoint over(150, 120);
  Move(over.x, over.y);
  EXPECT_TRUE(image->HintBox().IsEmpty()) << "the option is off";

  ASSERT_TRUE(notation->OnCmdMsg(kCmdHintBox, 0, nullptr));
  EXPECT_TRUE(HintBoxOn());
  ASSERT_TRUE(notation->OnCmdMsg(kCmdHintBox, CN_UPDATE_COMMAND_UI, &ui));
  EXPECT_EQ(ui.check(), 1);
  Move(over.x, over.y);
  PageKey key;
  gdi::Point page;
  ASSERT_TRUE(notation->ClientToPage(over, key, page));
  const gdi::Rect box = image->HintBox();
  EXPECT_EQ(box.Width(), kHintBoxSize);
  EXPECT_EQ(box.Height(), kHintBoxSize);
  // At 100% a page unit is a pixel of the image: centred on the point.
  EXPECT_EQ(box.left, page.x - kHintBoxSize / 2);
  EXPECT_EQ(box.top, page.y - kHintBoxSize / 2);
  EXPECT_TRUE(notation->HintBox().IsEmpty()) << "drawn in the image pane only";
  // Far down the page the scanned page scrolls to show the frame.
  const auto inSight = [this](const gdi::Rect& b) {
    CRect client;
    image->GetClientRect(&client);
    const CPoint scroll = image->GetScrollPosition();
    return b.left >= scroll.x && b.top >= scroll.y && b.right <= scroll.x + client.Width() &&
           b.bottom <= scroll.y + client.Height();
  };
  EXPECT_TRUE(inSight(box));
  const CPoint was = notation->GetScrollPosition();
  notation->ScrollToPosition({was.x, was.y + 1800});
  Move(over.x, over.y);
  ASSERT_FALSE(image->HintBox().IsEmpty());
  EXPECT_GT(image->HintBox().top, box.top + 1000);
  EXPECT_TRUE(inSight(image->HintBox()));
  notation->ScrollToPosition(was);

  // It follows the pointer, and a zoom step takes it away until the next move.
  Move(over.x + 30, over.y);
  EXPECT_EQ(image->HintBox().left, box.left + 30);
  notation->SetZoomIndex(10);
  EXPECT_TRUE(image->HintBox().IsEmpty());
  Move(over.x, over.y);
  EXPECT_FALSE(image->HintBox().IsEmpty());

  {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(notation->GetCanvas(), &leave);
  }
  EXPECT_TRUE(image->HintBox().IsEmpty());

  // Switched off: the next move frames nothing.
  Move(over.x, over.y);
  ASSERT_FALSE(image->HintBox().IsEmpty());
  ASSERT_TRUE(notation->OnCmdMsg(kCmdHintBox, 0, nullptr));
  EXPECT_TRUE(image->HintBox().IsEmpty());

  // One pane only: nothing to frame.
  ASSERT_TRUE(notation->OnCmdMsg(kCmdHintBox, 0, nullptr));
  notation->SetPane(0, 1);
  Move(over.x + 10, over.y);
  EXPECT_TRUE(image->HintBox().IsEmpty());
}

}  // namespace
