/*
 * Drives the property page as a host frame would: give it the object, activate it in a host
 * widget, work the controls, then apply. The controls hold the user's values, and the object gets
 * them only when Apply succeeds. A change marks the page dirty and tells the site once; Apply
 * clears the mark, so that the next change is told again. After Deactivate the page has no widget.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "capturedmo/dxdorn_prop.h"
#include "capturedmo/tests/capture_test_util.h"
#include "capturedmo/tests/wave_test_util.h"
#include "platform/ui/wnd.h"
#include "tests/support/test_env.h"

namespace qv::cap {
namespace {

// Keeps the flags of each call, so tests can check how often the page reports as well as what.
struct RecordingSite : IPropertyPageSite {
  virtual ~RecordingSite() = default;
  void OnStatusChange(std::uint32_t flags) override { changes.push_back(flags); }
  std::vector<std::uint32_t> changes;
};

// A page over one capture object, as a host frame shows it.
struct PageFixture {
  PageFixture() {
    IPlugInObject* objects[] = {&object};
    EXPECT_EQ(page.SetObjects(1, objects), kOk);
    page.SetPageSite(&site);
  }
  void Activate() {
    ASSERT_EQ(page.Activate(&host), kOk);
    host.resize(page.PageWidget()->size());
  }
  template <class W>
  W* Control(int id) {
    // Looks the control up by its id through the dialog. The result is nullptr when the id finds
    // nothing or the widget is not a W.
    CWnd* dlg = CWnd::FromWidget(page.PageWidget());
    CWnd* ctl = dlg != nullptr ? dlg->GetDlgItem(id) : nullptr;
    return ctl != nullptr ? qobject_cast<W*>(ctl->GetWidget()) : nullptr;
  }
  // Typing into an edit and leaving it.
  void Type(int id, const QString& text) {
    QLineEdit* e = Control<QLineEdit>(id);
    ASSERT_NE(e, nullptr);
    e->setText(text);
    // setText alone sends no textEdited, which Qt keeps for the user's typing, so both signals are
    // sent by hand.
    Q_EMIT e->textEdited(text);
    Q_EMIT e->editingFinished();
  }
  CaptureParams Params() {
    CaptureParams p;
    EXPECT_EQ(object.GetParams(&p), kOk);
    return p;
  }

  // Declared ahead of the page so that it is destroyed after it: the page holds the object without
  // owning it.
  CDXDORN object;
  DXDORNDMOProp page;
  RecordingSite site;
  QWidget host;
};

TEST(DXDORNDMOProp, ShowsTheObjectsParameters) {
  PageFixture f;
  test::SetTypes(f.object, test::Pcm(2, 44100, 16));
  const std::string path = (qv::test::MakeTempDir() / "shown.wav").string();
  CaptureParams p = f.Params();
  p.rate = 300;
  p.waveform = 1;
  ASSERT_TRUE(p.SetOutputFile(path));
  ASSERT_EQ(f.object.SetParams(&p), kOk);
  f.Activate();

  EXPECT_EQ(f.Control<QLineEdit>(kIdcRateEdit)->text(), "300");
  QSlider* slider = f.Control<QSlider>(kIdcRateSlider);
  EXPECT_EQ(slider->value(), 300);
  EXPECT_EQ(slider->minimum(), 1);
  EXPECT_EQ(slider->maximum(), 1000);
  // A quarter of the range 1 to 1000: 999 / 4 rounds down to 249.
  EXPECT_EQ(slider->tickInterval(), 249);
  EXPECT_TRUE(f.Control<QAbstractButton>(kIdcSquare)->isChecked());
  EXPECT_FALSE(f.Control<QAbstractButton>(kIdcTriangle)->isChecked());
  EXPECT_EQ(f.Control<QLineEdit>(kIdcOutputFile)->text().toStdString(), path);
  // Filling the controls is no change of the user's.
  EXPECT_EQ(f.page.IsPageDirty(), kFalse);
  EXPECT_TRUE(f.site.changes.empty());

  PropPageInfo info;
  ASSERT_EQ(f.page.GetPageInfo(&info), kOk);
  EXPECT_EQ(info.title, "DXDORN DMO");
  EXPECT_EQ(info.docString, "property page for DXDORN DMO");
  EXPECT_TRUE(info.helpFile.empty());
  EXPECT_GT(info.width, 0);
  EXPECT_GT(info.height, 0);

  f.host.show();
  const QImage shot = f.host.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  if (const char* dir = std::getenv("QV_SCREENSHOT_DIR")) shot.save(QString(dir) + "/dxdorn_prop.png");

  ASSERT_EQ(f.page.Deactivate(), kOk);
  EXPECT_EQ(f.page.PageWidget(), nullptr);
}

TEST(DXDORNDMOProp, LeavingTheRateEditClampsItAndMovesTheSlider) {
  const struct {
    QString typed;
    int rate;
  } cases[] = {
      {"5000", 1000},
      {"0", 1},
      {"-5", 1},
      {"abc", 1},
      {" 42", 42},
      {"12abc", 12},
      {QString(49, '0') + "", 1},
      {QString(48, '0') + "7", 7},
      {QString(50, '7'), 1},
  };
  PageFixture f;
  f.Activate();
  for (const auto& c : cases) {
    // Leading spaces and trailing letters are skipped, and text with no number ends at the lower
    // limit of 1. Long text matters too: 48 zeros and a 7 are still read as 7, whereas fifty
    // sevens come out as 1 and not as 1000.
    f.Type(kIdcRateEdit, c.typed);
    EXPECT_EQ(f.Control<QLineEdit>(kIdcRateEdit)->text().toInt(), c.rate) << c.typed.toStdString();
    EXPECT_EQ(f.Control<QSlider>(kIdcRateSlider)->value(), c.rate) << c.typed.toStdString();
  }
}

TEST(DXDORNDMOProp, ChangesMakeThePageDirtyAndApplyWritesThem) {
  PageFixture f;
  f.Activate();
  f.Control<QSlider>(kIdcRateSlider)->setValue(750);
  EXPECT_EQ(f.Control<QLineEdit>(kIdcRateEdit)->text(), "750");
  f.Control<QAbstractButton>(kIdcSquare)->click();
  // The site hears of the first change only.
  EXPECT_EQ(f.page.IsPageDirty(), kOk);
  // The slider and the button are two changes, yet one report with both flags, 1 | 2 = 3, is all
  // the site gets.
  EXPECT_EQ(f.site.changes, std::vector<std::uint32_t>{kPageStatusDirty | kPageStatusValidate});
  EXPECT_EQ(f.Params().rate, 20);

  ASSERT_EQ(f.page.Apply(), kOk);
  EXPECT_EQ(f.page.IsPageDirty(), kFalse);
  CaptureParams p = f.Params();
  EXPECT_EQ(p.rate, 750);
  EXPECT_EQ(p.waveform, 1);

  // A rate typed without leaving the edit is applied as leaving it would make it.
  QLineEdit* rate = f.Control<QLineEdit>(kIdcRateEdit);
  rate->setText("5000");
  Q_EMIT rate->textEdited("5000");
  // Apply had cleared the dirty mark, so this change counts as a first one and brings the second
  // report.
  EXPECT_EQ(f.site.changes.size(), 2u);
  ASSERT_EQ(f.page.Apply(), kOk);
  // editingFinished was not sent, so Apply itself has to clamp 5000 to 1000 and write it back to
  // the edit.
  EXPECT_EQ(f.Params().rate, 1000);
  EXPECT_EQ(rate->text(), "1000");
}

TEST(DXDORNDMOProp, ApplyWithAnEmptyFileClosesTheObjectsFile) {
  PageFixture f;
  // Without types the name alone would open no file, and there would be nothing to close.
  test::SetTypes(f.object, test::Pcm(2, 44100, 16));
  const auto path = qv::test::MakeTempDir() / "closed.wav";
  ASSERT_EQ(test::Name(f.object, path.string()), kOk);
  std::vector<std::uint8_t> audio(400, 7);
  ASSERT_EQ(f.object.Process(static_cast<std::uint32_t>(audio.size()), audio.data(), 0, 0), kOk);
  f.Activate();
  f.Type(kIdcOutputFile, "");
  ASSERT_EQ(f.page.Apply(), kOk);

  std::string named;
  ASSERT_TRUE(f.Params().GetOutputFile(&named));
  EXPECT_EQ(named, "");
  EXPECT_EQ(f.Params().status, kStatusOk);
  // Closed: the header carries the sizes.
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  const test::WaveFields w = test::ReadWaveFields(bytes);
  EXPECT_EQ(w.dataSize, audio.size());
  EXPECT_EQ(w.riffSize, bytes.size() - 8);
}

TEST(DXDORNDMOProp, RefusesWhatItCannotEdit) {
  DXDORNDMOProp page;
  CDXDORN a, b;
  IPlugInObject* two[] = {&a, &b};
  EXPECT_EQ(page.SetObjects(0, nullptr), kUnexpected);
  EXPECT_EQ(page.SetObjects(2, two), kUnexpected);
  // The page is a plug-in object as well, but not a capture object, so SetObjects finds no
  // interface it can edit.
  IPlugInObject* notCapture[] = {&page};
  EXPECT_EQ(page.SetObjects(1, notCapture), kNoInterface);
  EXPECT_EQ(page.Apply(), kUnexpected);

  // A file name that does not fit the block is refused, not cut to another name.
  PageFixture f;
  f.Activate();
  // As many characters as the field has bytes leave no room for the terminating zero.
  f.Type(kIdcOutputFile, QString(CaptureParams::kPathField, 'x'));
  EXPECT_EQ(f.page.Apply(), kInvalidArg);
  // Still dirty: the failed Apply keeps the user's edit pending and the object's name as it was.
  EXPECT_EQ(f.page.IsPageDirty(), kOk);
  std::string named;
  ASSERT_TRUE(f.Params().GetOutputFile(&named));
  EXPECT_EQ(named, "");
}

}  // namespace
}  // namespace qv::cap
