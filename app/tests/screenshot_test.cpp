#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "platform/core/resources.h"
#include "tests/support/test_env.h"

namespace {

// Distinct colours in a picture: a blank or single-colour grab has one.
std::size_t Colours(const QImage& img) {
  std::set<QRgb> seen;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) seen.insert(img.pixel(x, y));
  return seen.size();
}

// A program of the build folder run as a developer would, without a
// display, its settings in dir/config.
void StartProgram(QProcess& program, const char* name, const std::filesystem::path& dir, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config").string()));
  program.setProcessEnvironment(env);
  program.start(QCoreApplication::applicationDirPath() + "/" + name, args);
}

// The screenshot program writing into dir/out.
void StartScreenshots(QProcess& program, const std::filesystem::path& dir, const std::vector<std::string>& files) {
  QStringList args{QString::fromStdString((dir / "out").string())};
  for (const std::string& f : files) args << QString::fromStdString(f);
  StartProgram(program, "screenshots", dir, args);
}

// Waits for the program, the test's own events (a listening program's)
// served meanwhile; false when it has not ended within two minutes.
bool WaitServing(QProcess& program) {
  QElapsedTimer clock;
  clock.start();
  while (!program.waitForFinished(20) && clock.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return program.state() == QProcess::NotRunning;
}

TEST(Screenshots, ProgramWritesPicturesOfItsWindows) {
  const auto dir = qv::test::MakeTempDir("shots");
  QProcess program;
  StartScreenshots(program, dir, {});
  ASSERT_TRUE(program.waitForFinished(120000));
  ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  for (const char* name :
       {"splash", "frame", "frame-image", "width-list", "about", "credits", "about-help", "keypad", "colour"}) {
    const QImage img(QString::fromStdString((dir / "out" / (std::string(name) + ".png")).string()));
    ASSERT_FALSE(img.isNull()) << name;
    EXPECT_GT(img.width(), 40) << name;
    EXPECT_GT(Colours(img), 8u) << name;
  }
}

// The run works a score as a user would (its window, the controller lanes
// with a tempo curve drawn, commands, a second of playing) and, in a run of
// its own, a MIDI file's views and a second of it played, then closes: under the address sanitizer a
// fault of the score or MIDI windows ends the run.
TEST(Screenshots, ProgramWorksAScoreAndAMidiFile) {
  struct Case {
    const char* file;
    std::vector<const char*> pictures;
  };
  for (const Case& c : {Case{QV_PIANO_PAGE, {"score-window", "score-controllers-tempo-filled", "score-playing"}},
                        Case{QV_MIDI_FIXTURE, {"midi-evening_song-overview", "midi-evening_song-pianoroll"}}}) {
    const auto dir = qv::test::MakeTempDir("shots-files");
    QProcess program;
    StartScreenshots(program, dir, {c.file});
    ASSERT_TRUE(program.waitForFinished(300000)) << c.file;
    EXPECT_EQ(program.exitCode(), 0) << c.file << "\n" << program.readAllStandardError().toStdString();
    for (const char* name : c.pictures)
      EXPECT_FALSE(QImage(QString::fromStdString((dir / "out" / (std::string(name) + ".png")).string())).isNull())
          << name;
  }
}

// A running program listens for files; a screenshot run started beside it
// keeps its files, and a file it cannot open ends it: the box that said why
// is answered and told on stderr, never left waiting for a click.
TEST(Screenshots, RunStaysApartFromARunningProgramAndTellsItsBoxes) {
  const auto dir = qv::test::MakeTempDir("shots-apart");
  SingleInstance running(qv::LoadResString(24616));
  std::vector<std::string> handed;
  ASSERT_TRUE(running.Listen([&](std::vector<std::string> args) {
    handed = std::move(args);
    return true;
  }));
  const std::filesystem::path damaged = dir / "damaged.enf";
  std::ofstream(damaged) << "plain text, not a score";
  QProcess program;
  StartScreenshots(program, dir, {damaged.string()});
  ASSERT_TRUE(WaitServing(program)) << "the run waits on a box";
  const std::string errors = program.readAllStandardError().toStdString();
  EXPECT_EQ(program.exitCode(), 1) << errors;
  EXPECT_TRUE(handed.empty()) << "the run handed its files to the running program";
  EXPECT_NE(errors.find("screenshots: box: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("cannot open " + damaged.string()), std::string::npos) << errors;
}

// The program started while another runs hands it the files and says so.
TEST(Screenshots, TheProgramSaysItHandedItsFilesOver) {
  const auto dir = qv::test::MakeTempDir("hand-over");
  SingleInstance running(qv::LoadResString(24616));
  std::vector<std::string> handed;
  ASSERT_TRUE(running.Listen([&](std::vector<std::string> args) {
    handed = std::move(args);
    return true;
  }));
  QProcess program;
  StartProgram(program, "QuavertoneStudio", dir, {QStringLiteral("score.enf")});
  ASSERT_TRUE(WaitServing(program));
  EXPECT_FALSE(handed.empty());
  const std::string errors = program.readAllStandardError().toStdString();
  EXPECT_NE(errors.find("is already running: the files were handed to it"), std::string::npos) << errors;
}

}  // namespace
