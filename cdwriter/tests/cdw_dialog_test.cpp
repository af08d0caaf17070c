/*
 * Runs the CD writer's window, its speed, property and message boxes and its text fitting on a Qt
 * event loop. A burn or erase is started directly or by sending the button's WM_COMMAND; it then
 * goes on while the test pumps events until the window is idle, and the controls are read as a
 * user would see them. Modal boxes block their caller, so a timer set beforehand inspects and
 * closes them from inside. The writer, its disc and its burner are replaced through the dialog's
 * hooks, and the last test compares a whole image with its source samples.
 */
#include "cdwriter/cdw_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "cdwriter/cdw_disc_image.h"
#include "cdwriter/tests/wave_fixture.h"
#include "midi2wave/tests/smf_builder.h"
#include "platform/core/file.h"
#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"
#include "score/objects/enf_document.h"
#include "score/objects/enf_services.h"
#include "score/performance/performance_song.h"
#include "score/performance/score_performance.h"
#include "score/store/store_services.h"
#include "tests/support/test_env.h"

namespace qv::cdw {
namespace {

namespace fs = std::filesystem;

// Names every WAVE target in the test's folder and answers every question
// with Continue.
class QuietPrompts : public ICdwPrompts {
 public:
  explicit QuietPrompts(fs::path dir) : m_dir(std::move(dir)) {}
  void Notice(const std::string& text, int*) override { notices.push_back(text); }
  bool Ask(const std::string&, int&) override { return true; }
  void Error(const std::string& text) override { errors.push_back(text); }
  std::string TargetWaveName(const std::string&, const std::string& name) override {
    return (m_dir / (name + ".wav")).string();
  }
  std::vector<std::string> notices, errors;

 private:
  fs::path m_dir;
};

// With QV_CDW_SHOTS naming a folder, the window is saved there as PNG.
void Shot(CDialog& dlg, const char* name) {
  const char* folder = std::getenv("QV_CDW_SHOTS");
  if (!folder || !dlg.Dialog()) return;
  fs::create_directories(folder);
  dlg.Dialog()->grab().save(QString::fromStdString((fs::path(folder) / name).string()));
}

// An id the dialog lacks counts as disabled too, so a false result alone does not prove that the
// control exists.
bool Enabled(CDialog& dlg, int id) { return dlg.GetDlgItem(id) && dlg.GetDlgItem(id)->IsWindowEnabled(); }

class CdwDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = qv::test::MakeTempDir("cdw_dialog");
    // The profile path is set before Load, so the settings come from the test's folder and not
    // from the user's own file.
    CdwSettings::SetProfilePath(m_dir / "DORN.ini");
    m_settings.Load();
  }
  fs::path m_dir;
  CdwSettings m_settings;
};

TEST_F(CdwDialogTest, AddsAMidiFileAndBurnsItToAnImageWithProgress) {
  CCdWriterDialog dlg(m_settings);
  QuietPrompts prompts(m_dir);
  // Set before Create, so that a notice shown while the window opens would be caught as well.
  dlg.SetPrompts(&prompts);
  ASSERT_TRUE(dlg.Create(kIddCdWriter));
  dlg.ShowWindow(SW_SHOW);
  // The streamed text is evaluated only when the check fails, and then notices has a first entry.
  EXPECT_TRUE(prompts.notices.empty()) << prompts.notices[0];
  // Nothing to burn yet.
  EXPECT_FALSE(Enabled(dlg, kIdcBurnNew));
  EXPECT_FALSE(Enabled(dlg, kIdcBreak));
  Shot(dlg, "1-opened.png");

  const fs::path midi = m_dir / "song.mid";
  const auto song = m2w::test::MakeSong(8);
  WriteWholeFileAtomic(midi, song.data(), song.size());
  ASSERT_TRUE(dlg.AddFile(midi.string(), true)) << (prompts.errors.empty() ? "" : prompts.errors[0]);
  // Long enough tracks that the progress shows for a while.
  const bool shots = std::getenv("QV_CDW_SHOTS") != nullptr;
  for (const char* name : {"b.wav", "c.wav"}) {
    // With pictures wanted, each track lasts 240 seconds, which is 44100 * 240 * 4 = 42,336,000
    // bytes; otherwise five seconds keep the test short.
    test::WriteWave(m_dir / name, 44100, 2, 16, shots ? 44100 * 240 : 44100 * 5);
    ASSERT_TRUE(dlg.AddFile((m_dir / name).string(), true));
  }
  ASSERT_EQ(dlg.Tracks().Count(), 3u);
  EXPECT_TRUE(Enabled(dlg, kIdcBurnNew));
  EXPECT_FALSE(Enabled(dlg, kIdcRemove));
  Shot(dlg, "2-added.png");

  const fs::path image = m_dir / "disc.bin";
  // The call returns while the burn is still going; its progress and its end reach the window
  // through the events pumped below.
  dlg.BurnToImage(image.string());
  EXPECT_EQ(dlg.State(), CdwState::Burning);
  EXPECT_FALSE(Enabled(dlg, IDCANCEL));
  EXPECT_TRUE(Enabled(dlg, kIdcBreak));
  bool shotProgress = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dlg.State() == CdwState::Burning && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    const std::string percent = dlg.GetDlgItemText(kIdcPercent);
    // A fast burn may show no percentage in between, so the status text is checked only when one
    // is seen, and missing it is no failure.
    if (!shotProgress && !percent.empty() && percent != "0%" && percent != "100%") {
      EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Burn Track ...");
      Shot(dlg, "3-burning.png");
      shotProgress = true;
    }
  }
  ASSERT_EQ(dlg.State(), CdwState::Idle);
  EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Burn Complete!");
  EXPECT_EQ(prompts.notices, std::vector<std::string>{"Burn Complete!"});
  EXPECT_EQ(dlg.GetDlgItemText(kIdcPercent), "100%");
  EXPECT_TRUE(Enabled(dlg, IDCANCEL));
  EXPECT_TRUE(prompts.errors.empty());
  // The image is raw sectors without a header, so its size is exactly the list's sector count
  // times the sector size.
  EXPECT_EQ(fs::file_size(image), dlg.Tracks().DiscBytes());
  EXPECT_TRUE(fs::exists(m_dir / "disc.cue"));
  // The written image is a closed disc: it no longer reads "Blank".
  EXPECT_EQ(dlg.GetDlgItemText(kIdcDiscStatus), "Write Protected");
  Shot(dlg, "4-burned.png");
  // The window goes first here, while prompts still exists: prompts is declared after dlg and so
  // is destroyed before it.
  dlg.DestroyWindow();
}

TEST_F(CdwDialogTest, BreakStopsTheBurnAndLeavesNoImage) {
  CCdWriterDialog dlg(m_settings);
  QuietPrompts prompts(m_dir);
  dlg.SetPrompts(&prompts);
  ASSERT_TRUE(dlg.Create(kIddCdWriter));
  // Two minutes of sound, 21,168,000 bytes, so that the burn is still running when Break arrives
  // right after the start.
  test::WriteWave(m_dir / "long.wav", 44100, 2, 16, 44100 * 120);
  ASSERT_TRUE(dlg.AddFile((m_dir / "long.wav").string(), true));
  dlg.BurnToImage((m_dir / "disc.bin").string());
  // A button click as the window would receive it: the control id in the low word of WPARAM and
  // BN_CLICKED in the high word.
  dlg.SendMessage(WM_COMMAND, WPARAM(kIdcBreak) | (WPARAM(BN_CLICKED) << 16), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (dlg.State() != CdwState::Idle && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(dlg.State(), CdwState::Idle);
  EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Burning was stopped.");
  EXPECT_FALSE(fs::exists(m_dir / "disc.bin"));
  EXPECT_FALSE(fs::exists(m_dir / "disc.cue"));
  EXPECT_TRUE(prompts.errors.empty());
  dlg.DestroyWindow();
}

TEST_F(CdwDialogTest, SpeedDialogOffersMaxAndEachSpeedAndKeepsTheChoice) {
  struct Case {
    int given;
    const char* shown;
  };
  // Speeds outside the list fall back to the nearest one offered.
  for (const Case& c : {Case{0, "Max"}, Case{12, "12x"}, Case{99, "50x"}, Case{-4, "Max"}}) {
    CCdwSpeedDialog dlg(c.given, nullptr);
    ASSERT_TRUE(dlg.Create(kIddCdwSpeed));
    auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(kIdcSpeedChoice));
    ASSERT_NE(combo, nullptr);
    // Row 0 is Max and row n is speed n, which makes one row more than the highest speed.
    EXPECT_EQ(combo->GetCount(), kCdwMaxSpeed + 1);
    ASSERT_GE(combo->GetCurSel(), 0) << c.given;
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), c.shown) << c.given;
    if (c.given == 12) {
      dlg.ShowWindow(SW_SHOW);
      Shot(dlg, "5-speed.png");
    }
    combo->SetCurSel(8);
    dlg.OnOK();
    EXPECT_EQ(dlg.Speed(), 8);
    EXPECT_EQ(CdwSpeedText(dlg.Speed()), "8x");
  }
}

TEST_F(CdwDialogTest, PropertySheetShowsThePagesOfWhatWasRead) {
  test::WriteWave(m_dir / "p.wav", 44100, 2, 16, 44100 * 3);
  TrackItem item;
  item.path = (m_dir / "p.wav").string();
  ASSERT_TRUE(item.ReadAll(nullptr));
  std::vector<std::string> tabs;
  bool texts = false;
  // CdwShowTrackProperties blocks in its own event loop, so the timer is set first and fires
  // inside it; reject then ends the loop and lets the call return.
  QTimer::singleShot(100, [&] {
    auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!sheet) return;
    auto shot = [&](const char* name) {
      if (const char* folder = std::getenv("QV_CDW_SHOTS")) {
        fs::create_directories(folder);
        sheet->grab().save(QString::fromStdString((fs::path(folder) / name).string()));
      }
    };
    shot("6-properties-file.png");
    if (auto* tabWidget = sheet->findChild<QTabWidget*>()) {
      for (int i = 0; i < tabWidget->count(); ++i) tabs.push_back(tabWidget->tabText(i).toStdString());
      tabWidget->setCurrentIndex(1);
    }
    // The page change has to be carried out before isVisible can tell the Wave page's widgets from
    // those of the other pages.
    QApplication::processEvents();
    // The text property is read by name because labels and edit fields both have it; a widget
    // without it gives an empty string.
    for (const QWidget* w : sheet->findChildren<QWidget*>())
      if (w->isVisible() && w->property("text").toString() == "0:03") texts = true;
    shot("7-properties-wave.png");
    sheet->reject();
  });
  CdwShowTrackProperties(nullptr, item);
  EXPECT_EQ(tabs, (std::vector<std::string>{"File", "Wave"}));
  EXPECT_TRUE(texts) << "the Wave page shows the duration";
}

// The question box shows all of its text: each line fits in its label as
// drawn, and the buttons and the check box stay inside the box.
TEST(CdwMessageBoxTest, GrowsToItsText) {
  const std::string text =
      "File:\n  /tmp/somewhere/song.mid\nneeds to be converted to a .WAV file before being burned to an audio CD.\n"
      "If you continue, you will be asked for a target .WAV file name and location.";
  // Stays false when the timer finds no label with the text, so the checks inside cannot be
  // skipped unnoticed.
  bool checked = false;
  QTimer::singleShot(100, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box) return;
    QApplication::processEvents();
    QRect textArea;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text().toStdString() != text) continue;
      checked = true;
      textArea = label->geometry();
      // Each line is measured by itself in the label's own font, as horizontalAdvance treats its
      // text as a single line.
      const QFontMetrics metrics(label->font());
      for (const QString& line : label->text().split('\n'))
        EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
      EXPECT_LE(label->geometry().bottom(), box->height());
    }
    for (const QWidget* w : box->findChildren<QAbstractButton*>())
      if (w->isVisible()) {
        EXPECT_TRUE(box->rect().contains(w->geometry())) << w->property("text").toString().toStdString();
        EXPECT_FALSE(w->geometry().intersects(textArea));
      }
    box->reject();
  });
  int show = 1;
  EXPECT_FALSE(CdwMessageBox(nullptr, "Question", text, true, &show));
  EXPECT_TRUE(checked);
}

TEST(CdwFitText, CutsWithAnEllipsisToFitTheColumn) {
  const auto measure = [](const std::string& t) { return int(t.size()) * 5; };  // 5 pixels a character
  struct Case {
    const char* text;
    int width, margin;
    const char* shown;
  };
  // The room is the width less the margin. In 60 - 12 = 48 pixels the 13 characters (65) do not
  // fit, so six stay before the dots: 9 * 5 = 45, while a tenth would make 50. The text 12 exactly
  // fills 14 - 4 = 10 and stays whole. In 10 - 4 = 6 not even the dots fit, yet they are shown; an
  // empty text stays empty even when the room is negative.
  for (const Case& c :
       {Case{"", 10, 12, ""}, Case{"short", 40, 12, "short"}, Case{"a longer name", 60, 12, "a long..."},
        Case{"abcdef", 10, 4, "..."}, Case{"12", 14, 4, "12"}})
    EXPECT_EQ(CdwFitText(measure, c.text, c.width, c.margin), c.shown) << c.text << " in " << c.width;
}

// Answers message boxes and counts them while it lives.
struct Answers {
  explicit Answers(int answer) {
    s_answer = answer;
    s_texts.clear();
    // The lambda captures nothing, so the answer and the texts live in statics. The newest object
    // resets both, and its destructor puts back only the hook; a step that depends on an answer
    // therefore makes its own object.
    m_old = qv::ui::SetMessageBoxHook([](const std::string&, const std::string& text, UINT) {
      s_texts.push_back(text);
      return s_answer;
    });
  }
  ~Answers() { qv::ui::SetMessageBoxHook(m_old); }
  static inline int s_answer = IDOK;
  static inline std::vector<std::string> s_texts;
  qv::ui::MessageBoxHook m_old;
};

TEST_F(CdwDialogTest, OptimalsListsTheWritersSpeedsOrAllWhenItNamesNone) {
  struct Case {
    std::vector<int> offered;
    int count;
    const char* chosen;
    std::size_t notices;
  };
  // The dialog starts at 12x, which the first writer does not offer, so 16x is chosen from its
  // three. 0 and 99 lie outside 1 to 50, so a writer reporting just those counts as naming none: a
  // notice appears, the full list stays and so does 12x.
  for (const Case& c : {Case{{4, 8, 16}, 3, "16x", 0}, Case{{}, kCdwMaxSpeed + 1, "12x", 1},
                        Case{{0, 99}, kCdwMaxSpeed + 1, "12x", 1}}) {
    Answers answers(IDOK);
    CCdwSpeedDialog dlg(12, nullptr, [&] { return c.offered; });
    ASSERT_TRUE(dlg.Create(kIddCdwSpeed));
    dlg.SendMessage(WM_COMMAND, WPARAM(kIdcSpeedOptimals) | (WPARAM(BN_CLICKED) << 16), 0);
    auto* combo = dynamic_cast<CComboBox*>(dlg.GetDlgItem(kIdcSpeedChoice));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), c.count);
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), c.chosen);
    EXPECT_EQ(answers.s_texts.size(), c.notices);
    if (c.count == 3) {
      dlg.ShowWindow(SW_SHOW);
      Shot(dlg, "9-speed-optimals.png");
    }
    // All brings every speed back.
    dlg.SendMessage(WM_COMMAND, WPARAM(kIdcSpeedAll) | (WPARAM(BN_CLICKED) << 16), 0);
    EXPECT_EQ(combo->GetCount(), kCdwMaxSpeed + 1);
    dlg.DestroyWindow();
  }
}

TEST_F(CdwDialogTest, EraseEjectAndRefreshWorkTheSelectedWriter) {
  CCdWriterDialog dlg(m_settings);
  QuietPrompts prompts(m_dir);
  dlg.SetPrompts(&prompts);
  // No scan, so the list holds just the fake writer besides the image. The hooks for reading,
  // ejecting and erasing go in before Create, because opening the window already reads the
  // writer's disc.
  dlg.scanDrives = false;
  dlg.drives = {{"/dev/fake0", "Fake Writer 1.0"}};
  int reads = 0, ejects = 0, erases = 0;
  bool quickErase = false, burned = false;
  // What the disc reports follows from what was done to it: appendable at first, blank after an
  // erase, closed after the burn. The window shows the new state only if it reads the disc again.
  dlg.readDisc = [&](const CdwDrive&) {
    ++reads;
    CdwDiscInfo d;
    d.ok = true;
    d.type = "Erasable Disc";
    d.status = burned ? "Write Protected" : erases ? "Blank" : "Appendable";
    d.usedBytes = burned ? 60 * 1024 * 1024 : erases ? 0 : 50 * 1024 * 1024;
    d.drive = {CdwDriveKind::CdRw, 24, 2 * 1024 * 1024};
    return d;
  };
  dlg.eject = [&](const CdwDrive&) {
    ++ejects;
    return std::string();
  };
  dlg.erase = [&](const CdwDrive& d, bool quick, const BurnProgress& progress) {
    EXPECT_EQ(d.address, "/dev/fake0");
    quickErase = quick;
    progress.report("Erase Disc ...", 50);
    ++erases;
    return std::string();
  };
  ASSERT_TRUE(dlg.Create(kIddCdWriter));
  dlg.ShowWindow(SW_SHOW);
  // The writer is chosen: its disc shows and its buttons are on.
  EXPECT_EQ(dlg.GetDlgItemText(kIdcDiscType), "Erasable Disc");
  EXPECT_EQ(dlg.GetDlgItemText(kIdcDiscStatus), "Appendable");
  EXPECT_EQ(dlg.GetDlgItemText(kIdcUsedSpace), "50.0 MB");
  // The drive as it reports itself.
  EXPECT_EQ(dlg.GetDlgItemText(kIdcDriveType), "CD-RW");
  EXPECT_EQ(dlg.GetDlgItemText(kIdcReadSpeed), "24x");
  EXPECT_EQ(dlg.GetDlgItemText(kIdcBufferSize), "2.0 MB");
  for (int id : {kIdcErase, kIdcEject, kIdcRefresh, kIdcSpeedSelect, kIdcBurnMethod})
    EXPECT_TRUE(Enabled(dlg, id)) << id;
  auto* methods = dynamic_cast<CComboBox*>(dlg.GetDlgItem(kIdcBurnMethod));
  ASSERT_NE(methods, nullptr);
  EXPECT_EQ(methods->GetCount(), 12);
  EXPECT_EQ(methods->GetLBText(methods->GetCurSel()), "Auto");
  Shot(dlg, "8-writer.png");

  const int readsBefore = reads;
  dlg.SendMessage(WM_COMMAND, WPARAM(kIdcEject) | (WPARAM(BN_CLICKED) << 16), 0);
  EXPECT_EQ(ejects, 1);
  EXPECT_GT(reads, readsBefore) << "the disc is read again after the tray moved";

  {
    // No: nothing is erased.
    Answers no(IDNO);
    dlg.SendMessage(WM_COMMAND, WPARAM(kIdcErase) | (WPARAM(BN_CLICKED) << 16), 0);
    ASSERT_EQ(no.s_texts.size(), 1u);
    EXPECT_NE(no.s_texts[0].find("quick"), std::string::npos);
    EXPECT_EQ(dlg.State(), CdwState::Idle);
  }
  Answers yes(IDYES);
  dlg.SendMessage(WM_COMMAND, WPARAM(kIdcErase) | (WPARAM(BN_CLICKED) << 16), 0);
  EXPECT_EQ(dlg.State(), CdwState::Erasing);
  EXPECT_FALSE(Enabled(dlg, kIdcBreak)) << "an erase cannot be stopped";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (dlg.State() != CdwState::Idle && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(erases, 1);
  EXPECT_TRUE(quickErase);
  EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Erase Complete!");
  EXPECT_EQ(prompts.notices, std::vector<std::string>{"Erase Complete!"});
  // The disc was read again after the erase: erases is 1 now, so readDisc answers Blank with no
  // bytes used.
  EXPECT_EQ(dlg.GetDlgItemText(kIdcDiscStatus), "Blank");
  EXPECT_EQ(dlg.GetDlgItemText(kIdcUsedSpace), "0");
  EXPECT_TRUE(prompts.errors.empty());

  // A method limits what a burn on the writer would take.
  methods->SetCurSel(1);
  // SetCurSel by itself sends no CBN_SELCHANGE, so the message a user's choice would cause is sent
  // by hand.
  dlg.SendMessage(WM_COMMAND, WPARAM(kIdcBurnMethod) | (WPARAM(CBN_SELCHANGE) << 16), 0);
  const CdwBurnOptions options = dlg.BurnOptions(true);
  EXPECT_EQ(options.speed, 4);
  EXPECT_FALSE(options.burnProof);
  EXPECT_EQ(options.mode, CdwWriteMode::TrackAtOnce);

  // A burn on the writer asks first; No leaves everything as it was.
  test::WriteWave(m_dir / "t.wav", 44100, 2, 16, 44100);
  ASSERT_TRUE(dlg.AddFile((m_dir / "t.wav").string(), true));
  for (int button : {kIdcBurnNew, kIdcBurnFinalize}) {
    Answers no(IDNO);
    dlg.SendMessage(WM_COMMAND, WPARAM(button) | (WPARAM(BN_CLICKED) << 16), 0);
    ASSERT_EQ(no.s_texts.size(), 1u) << button;
    EXPECT_EQ(no.s_texts[0], "Are you sure you want to start burning now?");
    EXPECT_EQ(dlg.State(), CdwState::Idle);
  }
  {
    // Yes: the writer burns; once the disc is being closed Break is off.
    struct ClosingBurner : IBurner {
      // The flag works both ways between burner and test: Burn sets it once the closing phase is
      // reported and waits, and the test clears it to let Burn return. It is atomic because Burn
      // runs on another thread than the test.
      std::atomic<bool>* closing;
      bool finalize;
      std::string Name() const override { return "fake"; }
      BurnResult Burn(const std::vector<const TrackItem*>&, const BurnProgress& progress) override {
        progress.report(kPhaseBurnTrack, 40);
        progress.report(finalize ? kPhaseFinalizeDisc : kPhaseCloseSession, 95);
        *closing = true;
        while (*closing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {true, false, {}};
      }
    };
    std::atomic<bool> closing{false};
    // The hook keeps a reference to closing, which ends with this block, so no burn may be started
    // after it.
    dlg.makeBurner = [&](const CdwDrive&, const CdwBurnOptions& burnOptions) {
      auto b = std::make_unique<ClosingBurner>();
      b->closing = &closing;
      b->finalize = burnOptions.finalize;
      return std::unique_ptr<IBurner>(std::move(b));
    };
    Answers answer(IDYES);
    dlg.SendMessage(WM_COMMAND, WPARAM(kIdcBurnFinalize) | (WPARAM(BN_CLICKED) << 16), 0);
    EXPECT_EQ(dlg.State(), CdwState::Burning);
    EXPECT_TRUE(Enabled(dlg, kIdcBreak));
    const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closing && std::chrono::steady_clock::now() < by) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flag tells that the phase was reported, not that the window has shown it, so the text is
    // waited for as well.
    while (dlg.GetDlgItemText(kIdcStatus) != "Finalize Disc ..." && std::chrono::steady_clock::now() < by)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Finalize Disc ...");
    EXPECT_FALSE(Enabled(dlg, kIdcBreak));
    // Set before Burn is let go, because the window reads the disc again when the burn ends and
    // must find it closed.
    burned = true;
    closing = false;
    while (dlg.State() != CdwState::Idle && std::chrono::steady_clock::now() < by)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(dlg.GetDlgItemText(kIdcStatus), "Burn Complete!");
    // The disc just closed is read again: it shows as the writer reports it.
    EXPECT_EQ(dlg.GetDlgItemText(kIdcDiscStatus), "Write Protected");
    EXPECT_EQ(dlg.GetDlgItemText(kIdcUsedSpace), "60.0 MB");
    prompts.notices.clear();
  }

  // The image has no disc to erase or eject.
  auto* driveList = dynamic_cast<CComboBox*>(dlg.GetDlgItem(kIdcDrive));
  driveList->SetCurSel(0);
  dlg.SendMessage(WM_COMMAND, WPARAM(kIdcDrive) | (WPARAM(CBN_SELCHANGE) << 16), 0);
  EXPECT_FALSE(Enabled(dlg, kIdcErase));
  EXPECT_FALSE(Enabled(dlg, kIdcEject));
  EXPECT_EQ(dlg.GetDlgItemText(kIdcDiscType), "Audio CD image");
  dlg.DestroyWindow();
}

TEST_F(CdwDialogTest, TaggedTracksHaveAnInfoPage) {
  test::WriteWaveWithList(m_dir / "tagged.wav", 8000 * 3,
                          test::ListChunk("INFO", {{"INAM", "Evening Song"},
                                                   {"IART", "The Choir"},
                                                   {"IPRD", "Songs of the Day"},
                                                   {"ICRD", "2024"},
                                                   {"IGNR", "Choral"},
                                                   {"ICMT", "Made for the tests"}}),
                          false);
  TrackItem item;
  item.path = (m_dir / "tagged.wav").string();
  // ReadAll succeeds without tags as well, so the tabs below, not this check, prove that the INFO
  // chunk was read.
  ASSERT_TRUE(item.ReadAll(nullptr));
  std::vector<std::string> tabs;
  bool title = false;
  QTimer::singleShot(100, [&] {
    auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!sheet) return;
    if (auto* tabWidget = sheet->findChild<QTabWidget*>()) {
      for (int i = 0; i < tabWidget->count(); ++i) tabs.push_back(tabWidget->tabText(i).toStdString());
      tabWidget->setCurrentIndex(tabWidget->count() - 1);
    }
    QApplication::processEvents();
    for (const QWidget* w : sheet->findChildren<QWidget*>())
      if (w->isVisible() && w->property("text").toString() == "Evening Song") title = true;
    if (const char* folder = std::getenv("QV_CDW_SHOTS")) {
      fs::create_directories(folder);
      sheet->grab().save(QString::fromStdString((fs::path(folder) / "10-properties-info.png").string()));
    }
    sheet->reject();
  });
  CdwShowTrackProperties(nullptr, item);
  EXPECT_EQ(tabs, (std::vector<std::string>{"File", "Wave", "Info"}));
  EXPECT_TRUE(title) << "the Info page shows the title";
}

// The host's score-to-MIDI callback, as the program passes it.
int ScoreToMidi(const char* scorePath, const char* midiPath) {
  // No std::exception leaves the callback: a failed read, conversion or write ends as 0, which the
  // adder takes as failure.
  try {
    IEnfServices quiet;
    CEnfDocument doc(&quiet);
    if (!doc.ReadEnfFile(scorePath)) return 0;
    CActiveScoreGuard active(doc.Header());
    playback::PlayWritePerformanceMidi(playback::PlayConvertScore(doc.Store()), midiPath);
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

// The sample frames of a 16-bit stereo 44.1 kHz WAVE file, as little-endian bytes.
std::vector<std::uint8_t> WaveData(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  // The chunks start after the 12 bytes of RIFF, size and WAVE; each begins with a four-byte name
  // and a four-byte length.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    // The top byte is widened to unsigned before its shift, as a value of 128 or more would not
    // fit an int after 24 bits.
    const std::uint32_t size =
        bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | std::uint32_t(bytes[at + 7]) << 24;
    // The length is cut to what the file still holds, so the range never runs past its end.
    if (std::string(bytes.begin() + at, bytes.begin() + at + 4) == "data")
      return {bytes.begin() + at + 8, bytes.begin() + at + 8 + std::min<std::size_t>(size, bytes.size() - at - 8)};
    // An odd chunk is followed by a pad byte: length 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// A score, a MIDI file and a WAVE file become the three tracks of one image:
// each track holds its rendered WAVE file's samples, byte-swapped, then
// silence to the end of its sectors; the image tool reads the same layout.
TEST_F(CdwDialogTest, ScoreMidiAndWaveBecomeOneImageOfTheirSamples) {
  CCdWriterDialog dlg(m_settings);
  QuietPrompts prompts(m_dir);
  dlg.SetPrompts(&prompts);
  dlg.SetScoreConverter(&ScoreToMidi);
  ASSERT_TRUE(dlg.Create(kIddCdWriter));
  // A relative path, so the test has to run from the folder that holds notation.
  fs::copy_file("notation/tests/data/two_staves.enf", m_dir / "score.enf");
  const auto song = m2w::test::MakeSong(6);
  WriteWholeFileAtomic(m_dir / "song.mid", song.data(), song.size());
  // The extra 123 frames leave the last sector part full. At 588 frames a sector, 220,623 frames
  // fill 375 sectors and 123 frames of a 376th, whose other 465 frames must be silence.
  test::WriteWave(m_dir / "take.wav", 44100, 2, 16, 44100 * 5 + 123);
  for (const char* name : {"score.enf", "song.mid", "take.wav"})
    ASSERT_TRUE(dlg.AddFile((m_dir / name).string(), true))
        << name << (prompts.errors.empty() ? "" : prompts.errors[0]);
  ASSERT_EQ(dlg.Tracks().Count(), 3u);

  dlg.BurnToImage((m_dir / "disc.bin").string());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dlg.State() != CdwState::Idle && std::chrono::steady_clock::now() < until)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(dlg.GetDlgItemText(kIdcStatus), "Burn Complete!") << (prompts.errors.empty() ? "" : prompts.errors[0]);

  const std::vector<std::uint8_t> image = ReadWholeFile(m_dir / "disc.bin");
  std::uint64_t sector = 0;
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < 3; ++i) {
    const TrackItem& track = dlg.Tracks().Item(i);
    EXPECT_EQ(fs::path(track.path).extension(), ".wav") << track.path;
    const std::vector<std::uint8_t> samples = WaveData(track.path);
    ASSERT_FALSE(samples.empty()) << track.path;
    const std::uint64_t sectors = CdwTrackSectors(track);
    // Checked before the pointer is formed, so that a short image fails the test instead of being
    // read past its end.
    ASSERT_LE((sector + sectors) * kCdSectorBytes, image.size());
    const std::uint8_t* at = image.data() + sector * kCdSectorBytes;
    ASSERT_LE(samples.size(), sectors * kCdSectorBytes);
    // Mismatches are counted and reported once per track; a check for each byte could print a
    // message for every wrong one.
    std::size_t wrong = 0;
    // b ^ 1 pairs byte 0 with 1, 2 with 3 and so on: WAVE stores the low byte of a sample first,
    // the image the high byte. The pairing stays in range because 16-bit samples give an even
    // length.
    for (std::size_t b = 0; b < samples.size(); ++b) wrong += at[b] != samples[b ^ 1];
    for (std::size_t b = samples.size(); b < sectors * kCdSectorBytes; ++b) wrong += at[b] != 0;
    EXPECT_EQ(wrong, 0u) << "track " << i + 1;
    starts.push_back(sector);
    sector += sectors;
  }
  // Nothing lies before, between or after the tracks.
  EXPECT_EQ(image.size(), sector * kCdSectorBytes);
#ifdef QV_CDRDAO
  const std::string cmd = "cd '" + m_dir.string() + "' && " + QV_CDRDAO + " show-toc disc.cue 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string toc;
  char buf[512];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) toc += buf;
  // Releasing the pointer before pclose gives the exit status here and keeps the deleter from
  // closing the pipe a second time.
  EXPECT_EQ(pipe ? pclose(pipe.release()) : -1, 0) << toc;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(toc.find("TRACK  " + std::to_string(i + 1)), std::string::npos) << toc;
  // The third track has to start where the first two end, at the sum of their sector counts.
  EXPECT_NE(toc.find(" " + std::to_string(starts[2]) + ")"), std::string::npos) << toc;
#endif
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace qv::cdw
