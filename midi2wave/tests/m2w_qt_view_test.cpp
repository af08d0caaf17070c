#include "midi2wave/qt_progress_view.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "capturedmo/capture_params.h"
#include "midi2wave/m2w_dlg.h"
#include "midi2wave/tests/smf_builder.h"
#include "platform/core/class_registry.h"
#include "platform/core/file.h"
#include "tests/support/test_env.h"

namespace qv::m2w {
namespace {

namespace fs = std::filesystem;

class M2wQtViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(RegisterPlugInLibrary("DXDORNDMO", ClassRegistry(), &error)) << error;
  }
  void SetUp() override { m_dir = qv::test::MakeTempDir("qtview"); }
  std::string Song(int notes) {
    std::string midi = (m_dir / "song.mid").string();
    auto bytes = test::MakeSong(notes);
    WriteWholeFileAtomic(midi, bytes.data(), bytes.size());
    return midi;
  }
  fs::path m_dir;
};

TEST_F(M2wQtViewTest, ShowsNameAndProgressToTheEnd) {
  ASSERT_TRUE(M2wCanShowWindow());
  CM2WDlg dlg;
  CM2WQtView view;
  std::string wave = (m_dir / "out.wav").string();
  ASSERT_EQ(dlg.RunConversion(Song(8), wave, "My Song", view), kM2wOk);
  QCoreApplication::processEvents();  // progress posted after the loop ended
  EXPECT_EQ(view.Dialog().windowTitle(), "Converting MIDI to Wave");
  EXPECT_EQ(view.Dialog().value(), 100);
  EXPECT_EQ(view.Dialog().labelText(), "File: My Song\n100%");
  EXPECT_FALSE(view.Dialog().isVisible());
  EXPECT_TRUE(fs::exists(wave));
}

// The dialog's own show timer and progress arriving after the end must not
// bring the window back.
TEST(M2wQtView, StaysHiddenOnceFinished) {
  CM2WQtView view;
  view.Finish();
  view.RunModal("Song", [] {});
  view.SetProgress(5, 10);
  QCoreApplication::processEvents();
  EXPECT_FALSE(view.Dialog().isVisible());
  EXPECT_EQ(view.Dialog().value(), 50);
}

TEST_F(M2wQtViewTest, BreakEscapeAndCloseBoxAllStop) {
  struct Case {
    const char* name;
    std::function<void(QProgressDialog&)> act;
  } cases[] = {
      {"Break", [](QProgressDialog& d) { d.findChild<QPushButton*>()->click(); }},
      {"Escape",
       [](QProgressDialog& d) {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&d, &key);
       }},
      {"close box", [](QProgressDialog& d) { d.close(); }},
  };
  // Long enough that a loaded machine's interface thread still acts before
  // the worker reaches the end.
  std::string midi = Song(12000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CM2WDlg dlg;
    CM2WQtView view;
    // At the first progress shown; the song is long enough that it is far from its end.
    QProgressBar* bar = view.Dialog().findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    bool acted = false;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
      if (value > 0 && !acted) {
        acted = true;
        c.act(view.Dialog());
      }
    });
    std::string wave = (m_dir / "out.wav").string();
    EXPECT_EQ(dlg.RunConversion(midi, wave, "Song", view), kM2wStopped);
    EXPECT_FALSE(fs::exists(wave));
  }
}

}  // namespace
}  // namespace qv::m2w
