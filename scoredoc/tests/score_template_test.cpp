#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_view.h"

namespace {

using namespace qv::scoredoc;
namespace fs = std::filesystem;

class ScoreTemplateTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    qv::ui::SetMessageBoxHook([](const std::string&, const std::string&, UINT) { return IDOK; });
    app.AddDocTemplate(MakeScoreTemplate());
    dir = fs::temp_directory_path() / ("scoredoc_template_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    score = dir / "Study.enf";
    fs::copy_file(QV_SCORE_FIXTURE, score, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    MdiFixture::TearDown();
    qv::ui::SetMessageBoxHook(nullptr);
    fs::remove_all(dir);
  }
  fs::path dir, score;
};

TEST_F(ScoreTemplateTest, OpensAScoreInAScoreWindowOnce) {
  CDocument* doc = app.OpenDocumentFile(score.string());
  ASSERT_NE(doc, nullptr);
  auto* scoreDoc = dynamic_cast<CScoreDocument*>(doc);
  ASSERT_NE(scoreDoc, nullptr);
  EXPECT_TRUE(scoreDoc->HasScore());
  ASSERT_EQ(doc->Views().size(), 1u);
  auto* view = dynamic_cast<CScoreView*>(doc->Views().front());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Layout().pages.size(), 1u);
  EXPECT_NE(dynamic_cast<CScoreFrame*>(view->GetParentFrame()), nullptr);
  ASSERT_FALSE(RecentFiles().Items().empty());
  EXPECT_EQ(RecentFiles().Items().front(), score.string());

  // The same file again: the open score, no second window.
  EXPECT_EQ(app.OpenDocumentFile((dir / "." / "Study.enf").string()), doc);
  EXPECT_EQ(app.DocTemplates()[0]->Documents().size(), 1u);

  // Changed, a reopen reads the file into a second document.
  scoreDoc->NoteEdit();
  CDocument* second = app.OpenDocumentFile(score.string());
  EXPECT_NE(second, doc);
  EXPECT_EQ(app.DocTemplates()[0]->Documents().size(), 2u);
}

TEST_F(ScoreTemplateTest, AFileThatIsNoScoreLeavesNoWindow) {
  const fs::path junk = dir / "junk.enf";
  std::ofstream(junk, std::ios::binary) << "not a score";
  EXPECT_EQ(app.OpenDocumentFile(junk.string()), nullptr);
  EXPECT_TRUE(app.DocTemplates()[0]->Documents().empty());
  EXPECT_EQ(main->MDIGetActive(), nullptr);
}

}  // namespace
