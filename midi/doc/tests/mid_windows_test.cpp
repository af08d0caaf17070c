#include <gtest/gtest.h>

#include <QMdiSubWindow>

#include "midi/doc/mid_frames.h"
#include "midi/doc/mid_templates.h"
#include "midi/doc/tests/doc_test_env.h"
#include "midi/model/mid_track.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::mididoc {
namespace {

using playback::test::Bytes;
using playback::test::SmfFile;

// A format 1 file: the tempo track and two tracks of one note each.
Bytes ThreeTracks() {
  return SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                     {{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}},
                     {{0, {0x91, 64, 100}}, {96, {0x81, 64, 0}}}});
}

class MidWindowsTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    env = std::make_unique<test::DocTestEnv>();
    MdiFixture::SetUp();
    MidRegisterDocTemplates(app);
  }
  void TearDown() override {
    MdiFixture::TearDown();
    env.reset();
  }
  std::string File(const char* name, const Bytes& bytes) { return env->File(name, bytes).string(); }
  CDocTemplate* Template(UINT id) {
    for (const auto& t : app.DocTemplates())
      if (t->GetResourceId() == id) return t.get();
    return nullptr;
  }
  // A piano-roll frame of the document showing one track.
  CMidiChildSplitterWnd* PianoRoll(CMidDoc* doc, int track) {
    CDocTemplate* t = Template(kTemplatePianoRoll);
    auto* frame = dynamic_cast<CMidiChildSplitterWnd*>(t->CreateNewFrame(doc, nullptr));
    if (!frame) return nullptr;
    for (int row = 0; row < 2; ++row)
      if (auto* v = dynamic_cast<midviews::CMidViewCore*>(frame->Splitter().GetPane(row, 0))) v->m_track = track;
    t->InitialUpdateFrame(frame, doc);
    return frame;
  }

  std::unique_ptr<test::DocTestEnv> env;
  const std::vector<std::string>& errors() const { return env->errors; }
};

TEST_F(MidWindowsTest, AMidiFileOpensInAnOverviewFrame) {
  EXPECT_TRUE(MidIsMidiFileName("a/Song.MID"));
  EXPECT_TRUE(MidIsMidiFileName("b.rmi"));
  EXPECT_FALSE(MidIsMidiFileName("c.enf"));
  CDocument* opened = MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str());
  auto* doc = dynamic_cast<CMidDoc*>(opened);
  ASSERT_NE(doc, nullptr);
  const auto children = main->MDIChildren();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->SubWindow()->windowTitle().toStdString(), "song.mid: OVERVIEW");
  EXPECT_TRUE(doc->Context().song.GetTrack(0)->Flags() & midi::CMidTrack::kTempoTrack);
  EXPECT_EQ(CMidDoc::Current(), doc);
  EXPECT_TRUE(errors().empty());
}

TEST_F(MidWindowsTest, AnUnreadableFileOpensNoWindowAndSaysWhy) {
  EXPECT_EQ(MidOpenTemplate(app)->OpenDocumentFile(File("bad.mid", {'n', 'o'}).c_str()), nullptr);
  EXPECT_TRUE(main->MDIChildren().empty());
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("bad.mid"), std::string::npos) << errors()[0];
}

TEST_F(MidWindowsTest, PianoRollFrameStacksItsControllerPane) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* frame = PianoRoll(doc, 1);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->SplitterCreated());
  EXPECT_EQ(frame->Splitter().GetRowCount(), 2);
  EXPECT_EQ(doc->Views().size(), 3u);
}

TEST_F(MidWindowsTest, TrackFramesCloseWithTheirTrackUnlessClosingIsDeferred) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(PianoRoll(doc, 2), nullptr);
  ASSERT_EQ(main->MDIChildren().size(), 2u);
  {
    midi::MidScopedDocument scope(doc->Context());
    doc->Context().journaling = false;
    doc->Context().song.RemoveTrack(2, false, false);
  }
  midi::CMidUpdateHint record;
  record.track = 2;
  doc->UpdateViews(nullptr, kHintDeferFrameClosing, nullptr);
  doc->UpdateViews(nullptr, kHintTrackRemoved, &record);
  EXPECT_EQ(main->MDIChildren().size(), 2u) << "closing is deferred";
  doc->UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return main->MDIChildren().size() == 1; }));
  EXPECT_EQ(doc->Views().size(), 1u) << "the overview stays";
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, ClosingOneOfTwoWindowsDoesNotAskToSave) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 1);
  ASSERT_NE(roll, nullptr);
  doc->SetModifiedFlag(TRUE);
  qv::test::MessageBoxRecorder boxes(IDNO);
  roll->SendMessage(WM_CLOSE);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return main->MDIChildren().size() == 1; }));
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_TRUE(doc->IsModified());
  // The last window asks.
  main->MDIChildren()[0]->SendMessage(WM_CLOSE);
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

}  // namespace
}  // namespace qv::mididoc
