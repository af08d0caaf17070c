/*
 * Checks the clipboard and the file and colour dialogs against real Qt widgets. DoModal blocks, so
 * a dialog test queues its input first: a zero-delay timer fires inside the modal loop, finds the
 * open dialog through QApplication::activeModalWidget(), works it and closes it, and the test then
 * reads the results from the dialog object. The clipboard round trip and the start folder test
 * change process-wide state (the application clipboard, HOME, the profile path) and put it back as
 * their last steps.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/profile.h"
#include "platform/core/shared_library.h"

#include "platform/ui/common_dialogs.h"
#include "platform/ui/qt_clipboard.h"
#include "tests/support/test_env.h"

namespace {

TEST(QtClipboard, ProgramFormatsTextAndBitmapsRoundTrip) {
  QtClipboard clip;
  // The application clipboard is set by address to a local object, so it has to be set back to
  // nullptr before clip goes out of scope.
  qv::SetAppClipboard(&clip);
  // A 2x1 24-bit bitmap: the 40-byte header, then one row (black, white)
  // padded to 8 bytes.
  std::vector<std::uint8_t> dib(40, 0);
  // The header's fields are little-endian, so the low byte is enough for values below 256: header
  // size at 0, width at 4, height at 8, planes at 12, bits per pixel at 14, image size at 20. Two
  // pixels of 3 bytes make 6, which rounds up to a row of 8.
  dib[0] = 40;
  dib[4] = 2;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = 24;
  dib[20] = 8;
  for (std::uint8_t b : {0, 0, 0, 255, 255, 255, 0, 0}) dib.push_back(b);
  ASSERT_TRUE(qv::AppClipboard().SetData({{"EMFD", {1, 2, 0, 3}},
                                          {"GCEV", {9}},
                                          {QtClipboard::kText, {'c', 'a', 'f', 0xE9, 0}},
                                          {QtClipboard::kDib, dib}}));
  // The zero in the middle must survive: private formats are counted bytes, not strings that end
  // at the first zero.
  EXPECT_EQ(qv::AppClipboard().GetData("EMFD"), (std::vector<std::uint8_t>{1, 2, 0, 3}));
  EXPECT_TRUE(qv::AppClipboard().HasFormat("GCEV"));
  EXPECT_FALSE(qv::AppClipboard().HasFormat("MIDI_EDIT"));
  // The byte 0xE9 has to reach Qt as the one character é, and the closing zero must not become
  // part of the text. Reading kText back gives the single byte and the zero again.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(qv::AppClipboard().GetData(QtClipboard::kText), (std::vector<std::uint8_t>{'c', 'a', 'f', 0xE9, 0}));
  const QImage image = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
  ASSERT_EQ(image.size(), QSize(2, 1));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::white));
  const auto back = qv::AppClipboard().GetData(QtClipboard::kDib);
  ASSERT_TRUE(back.has_value());
  EXPECT_GE(back->size(), 40u);
  qv::AppClipboard().Clear();
  EXPECT_FALSE(qv::AppClipboard().HasFormat("EMFD"));
  qv::SetAppClipboard(nullptr);
}

TEST(QtClipboard, ABrokenBitmapIsRefusedQuietly) {
  QtClipboard clip;
  std::vector<std::uint8_t> dib(40, 0);
  dib[0] = 40;
  dib[14] = 8;
  // The colour count becomes 0xFFFF, so a palette of 65535 four-byte entries would be needed where
  // the data ends after the 40-byte header.
  dib[32] = 0xFF;  // more palette entries than bytes
  dib[33] = 0xFF;
  // SetData still succeeds; the refusal shows only in the format being absent afterwards.
  ASSERT_TRUE(clip.SetData({{QtClipboard::kDib, dib}}));
  EXPECT_FALSE(clip.HasFormat(QtClipboard::kDib));
}

TEST(CommonDialogs, FilterListsSplitIntoNamePatternPairs) {
  // The double bar ends the list, so the pair after it is dropped and two remain.
  const auto f = CFileDialog::ParseFilter("Scores (*.enf)|*.enf|MIDI|*.mid;*.rmi||ignored|*.x");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].first, "MIDI");
  EXPECT_EQ(f[1].second, "*.mid;*.rmi");
}

// Save As with a name typed bare, or with a dot inside it: the file takes
// the extension of the type chosen in the dialog (from the list, or the one
// it opened on), not the dialog's first one; a name already ending in one of
// the type's own keeps it; a folder typed with the name stays. Saved with
// the Save button or with Enter in the name field.
TEST(CommonDialogs, ABareNameTakesTheChosenTypesExtension) {
  const std::filesystem::path dir = qv::test::MakeTempDir("save-as");
  std::filesystem::create_directories(dir / "sub");
  // kOpenedOn presets name and type before the dialog opens, kPicked changes the type in the open
  // dialog, and kTypedAndEnter starts with an empty name and sends it key by key.
  enum How { kOpenedOn, kPicked, kTypedAndEnter };
  struct Case {
    const char* typed;
    // Counts from 0 like the combo box, while m_nFilterIndex counts from 1: type 2 must come back
    // as 3.
    int type;
    How how;
    const char* saved;  // relative to the folder shown
  };
  for (const Case& c : {Case{"song", 0, kPicked, "song.enf"}, Case{"song", 2, kPicked, "song.mid"},
                        Case{"minuet.v2", 0, kOpenedOn, "minuet.v2.enf"},
                        Case{"minuet.v2", 1, kOpenedOn, "minuet.v2.mid"}, Case{"song.ENF", 0, kOpenedOn, "song.ENF"},
                        Case{"old.rmi", 1, kOpenedOn, "old.rmi"}, Case{"minuet.v2", 1, kPicked, "minuet.v2.mid"},
                        Case{"song.enf", 2, kPicked, "song.mid"}, Case{"minuet.v2", 0, kTypedAndEnter, "minuet.v2.enf"},
                        Case{"sub/minuet.v2", 0, kTypedAndEnter, "sub/minuet.v2.enf"}}) {
    CFileDialog dlg(FALSE, "enf", c.how == kTypedAndEnter ? "" : c.typed, 0,
                    "ENF File (*.enf)|*.enf|MIDI Format 0|*.mid;*.rmi|MIDI Format 1 (*.mid)|*.mid||");
    dlg.m_initialDir = dir.string();
    if (c.how != kPicked) dlg.m_nFilterIndex = c.type + 1;
    QTimer::singleShot(0, [&c] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      auto* types = d->findChild<QComboBox*>("fileTypeCombo");
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(types != nullptr && name != nullptr);
      if (c.how == kPicked) {
        // Picked from the list as the user does: the list says which it was.
        types->setCurrentIndex(c.type);
        // Qt emits these signals only for a choice made by the user, not for setCurrentIndex, so
        // the test emits them itself.
        emit types->activated(c.type);
        emit types->textActivated(types->currentText());
      }
      if (c.how != kTypedAndEnter) {
        // QFileDialog::accept is protected; invoking it by name reaches it all the same.
        QMetaObject::invokeMethod(d, "accept");  // Save
        return;
      }
      // A widget gets keyboard focus only in the active window, and the activation has to be
      // processed before hasFocus() can be true.
      d->activateWindow();
      name->setFocus();
      QApplication::processEvents();
      EXPECT_TRUE(name->hasFocus());
      for (const QChar ch : QString(c.typed)) {
        // The line edit inserts the event's text, so the key code can stay 0.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(name, &key);
      }
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(name, &enter);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK) << c.typed;
    EXPECT_EQ(std::filesystem::path(dlg.GetPathName()).lexically_relative(dir), c.saved) << c.typed;
    EXPECT_EQ(dlg.m_nFilterIndex, c.type + 1);
  }
}

TEST(CommonDialogs, TheColourDialogKeepsSixteenCustomColours) {
  COLORREF custom[16] = {};
  custom[3] = RGB(10, 20, 30);
  CColorDialog dlg(RGB(1, 2, 3));
  // The dialog works on the caller's array: entry 3 must be known to Qt while it is open, and the
  // change to entry 5 must be in the array after DoModal.
  dlg.m_customColors = custom;
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(QColorDialog::customColor(3), QColor(10, 20, 30));
    QColorDialog::setCustomColor(5, QColor(200, 100, 50));
    d->setCurrentColor(QColor(0, 128, 255));
    d->accept();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetColor(), RGB(0, 128, 255));
  EXPECT_EQ(custom[5], RGB(200, 100, 50));
  EXPECT_EQ(custom[3], RGB(10, 20, 30));
}

// Opens the real dialog, notes the folder it shows, and picks `pick` in it
// (cancels when `pick` is empty).
std::string ShownFolder(CFileDialog& dlg, const std::string& pick = {}) {
  std::string shown;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    shown = d->directory().absolutePath().toStdString();
    if (pick.empty()) return d->reject();
    d->selectFile(QString::fromStdString(pick));
    // The cast is needed because accept is public in QDialog but protected in QFileDialog; being
    // virtual, it still runs the file dialog's own version.
    static_cast<QDialog*>(d)->accept();
  });
  dlg.DoModal();
  return shown;
}

TEST(CommonDialogs, FileDialogsStartWhereTheLastFileOfTheirKindWasNeverInTheProgramFolder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qv-dialog-folders-" + std::to_string(::getpid()));
  // The process id keeps concurrent runs apart, and removing the folder first clears what an
  // earlier run with the same id may have left.
  fs::remove_all(root);
  const fs::path home = root / "home", scores = root / "scores";
  fs::create_directories(home);
  fs::create_directories(scores);
  std::ofstream(scores / "old.enf") << "x";
  // Copied into a string, because the pointer from getenv may no longer hold the old value after
  // setenv.
  const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  qv::SetAppProfilePath(root / "profile.ini");

  const auto canonical = [](const fs::path& p) { return fs::weakly_canonical(p).string(); };
  CFileDialog fresh(TRUE, "enf", {}, 0, "Scores|*.enf||");
  EXPECT_EQ(ShownFolder(fresh), canonical(home));
  CFileDialog own(TRUE, "enf", {}, 0, "Scores|*.enf||");
  // Asking for the program's own folder must not work: the dialog opens in the home folder
  // instead.
  own.m_initialDir = qv::ProgramFolder().string();
  EXPECT_EQ(ShownFolder(own), canonical(home));

  CFileDialog chosen(TRUE, "enf", {}, 0, "Scores|*.enf||");
  chosen.m_initialDir = scores.string();
  EXPECT_EQ(ShownFolder(chosen, (scores / "old.enf").string()), canonical(scores));
  ASSERT_EQ(chosen.GetPathName(), (scores / "old.enf").string());

  // A save dialog with no initial folder starts where the open dialog last picked a file, as both
  // list *.enf. The MIDI dialog below does not share that folder.
  CFileDialog again(FALSE, "enf", "new.enf", 0, "Scores|*.enf||");
  EXPECT_EQ(ShownFolder(again), canonical(scores));
  CFileDialog otherKind(TRUE, {}, {}, 0, "MIDI|*.mid;*.rmi||");
  EXPECT_EQ(ShownFolder(otherKind), canonical(home));

  qv::SetAppProfilePath({});
  setenv("HOME", oldHome.c_str(), 1);
  fs::remove_all(root);
}

}  // namespace
