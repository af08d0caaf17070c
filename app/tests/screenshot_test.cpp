#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <set>

#include "tests/support/test_env.h"

namespace {

// Distinct colours in a picture: a blank or single-colour grab has one.
std::size_t Colours(const QImage& img) {
  std::set<QRgb> seen;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) seen.insert(img.pixel(x, y));
  return seen.size();
}

// The screenshot program, run as a developer would, without a display.
TEST(Screenshots, ProgramWritesPicturesOfItsWindows) {
  const auto dir = qv::test::MakeTempDir("shots");
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((dir / "config").string()));
  program.setProcessEnvironment(env);
  program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"),
                {QString::fromStdString((dir / "out").string())});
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

}  // namespace
