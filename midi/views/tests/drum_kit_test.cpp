#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

#include "midi/playback/tests/engine_timer.h"
#include "midi/views/drum_kit.h"
#include "midi/views/drum_kit_dialog.h"
#include "platform/core/profile.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews {
namespace {

using playback::test::EngineTimer;

constexpr unsigned kVkZ = 'Z', kVkX = 'X', kVkQ = 'Q';

std::vector<std::uint8_t> UnsetBlock() {
  std::vector<std::uint8_t> block(kVdkBlockBytes, 0);
  block[0] = block[1] = 0xFF;
  return block;
}

TEST(DrumKit, DefaultKitAndTheStoredBlock) {
  CVirtualDrumKit kit;
  ASSERT_TRUE(kit.LoadBlock(UnsetBlock()));
  EXPECT_EQ(kit.table.size(), 16u);
  const std::pair<unsigned, int> keys[] = {{'Z', 35}, {'X', 36}, {'C', 38}, {0xBC, 46}, {'A', 41}, {'K', 81}};
  for (const auto& [vk, drum] : keys) EXPECT_EQ(kit.Lookup(VdkKeyCode(vk, false, false)), drum) << vk;
  EXPECT_EQ(kit.Lookup(VdkKeyCode('Z', true, false)), std::nullopt);

  // Stored at the drum's key number; a code used for two numbers keeps the
  // later one.
  kit.table[VdkKeyCode('Q', true, true)] = 60;
  const auto block = kit.SaveBlock();
  EXPECT_EQ(block[2 * 60], 'Q');
  EXPECT_EQ(block[2 * 60 + 1], 0xC0);
  std::vector<std::uint8_t> twice(block.begin(), block.end());
  twice[2 * 70] = 'Z';
  CVirtualDrumKit back;
  ASSERT_TRUE(back.LoadBlock(twice));
  EXPECT_EQ(back.Lookup(VdkKeyCode('Q', true, true)), 60);
  EXPECT_EQ(back.Lookup(VdkKeyCode('Z', false, false)), 70);
  // A block of another size is refused and the table stays.
  EXPECT_FALSE(back.LoadBlock(std::span(twice).first(100)));
  EXPECT_EQ(back.table.size(), 17u);
}

// The kit comes from the program-wide setting: a first start gets the
// default kit and keeps it there; a user's kit is taken as stored; a block
// of another size plays the defaults and stays as it was.
TEST(DrumKit, KitFromTheSetting) {
  std::vector<std::uint8_t> own(kVdkBlockBytes, 0);
  own[2 * 60] = 'Q';  // Q sounds key 60
  const std::vector<std::uint8_t> shortBlock(10, 1);
  const struct {
    const char* what;
    std::optional<std::vector<std::uint8_t>> stored;
    std::size_t keys;
    std::optional<int> q;
    bool defaultsSaved;
  } cases[] = {
      {"no setting", std::nullopt, 16, std::nullopt, true},
      {"never saved", UnsetBlock(), 16, std::nullopt, true},
      {"the user's kit", own, 1, 60, false},
      {"a block of another size", shortBlock, 16, std::nullopt, false},
  };
  for (const auto& c : cases) {
    AppProfile().DeleteKey("Settings", "VDK");
    if (c.stored) AppProfile().WriteBinary("Settings", "VDK", c.stored->data(), c.stored->size());
    CVirtualDrumKit kit;
    kit.LoadFromSettings();
    EXPECT_EQ(kit.table.size(), c.keys) << c.what;
    EXPECT_EQ(kit.Lookup(VdkKeyCode('Q', false, false)), c.q) << c.what;
    const auto now = AppProfile().GetBinary("Settings", "VDK");
    ASSERT_TRUE(now.has_value()) << c.what;
    if (c.defaultsSaved) {
      const auto defaults = kit.SaveBlock();
      EXPECT_EQ(*now, std::vector<std::uint8_t>(defaults.begin(), defaults.end())) << c.what;
    } else {
      EXPECT_EQ(*now, *c.stored) << c.what << ": left as stored";
    }
  }
  AppProfile().DeleteKey("Settings", "VDK");
}

class DrumKitPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = playback::PlaySetTimer(&timer);
    kit.SetDefaults();
  }
  void TearDown() override { playback::PlaySetTimer(previous); }
  struct Take : VdkSink {
    bool recording = false;
    bool Recording() const override { return recording; }
  };
  EngineTimer timer;
  playback::IPlayTimer* previous = nullptr;
  CVirtualDrumKit kit;
};

TEST_F(DrumKitPlayTest, KeysSoundTheirDrumsOnChannelTenOfTheLowestPort) {
  EXPECT_FALSE(kit.PlayKey(kVkZ, 0, false, false));  // inactive
  kit.Activate(false, 0b110);
  EXPECT_TRUE(kit.PlayKey(kVkZ, 0, false, false));
  EXPECT_FALSE(kit.PlayKey(kVkZ, kKeyRepeatFlag, false, false));  // held: no restart
  EXPECT_FALSE(kit.PlayKey(kVkX, 0, true, false));                // Shift+X is another key
  EXPECT_FALSE(kit.PlayKey(kVkQ, 0, false, false));               // not in the kit
  // Shift pressed while Z is held still ends Z's drum.
  EXPECT_TRUE(kit.ReleaseKey(kVkZ, true, false));
  const std::vector<playback::test::Sent> sent = timer.SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].port, 1);
  EXPECT_EQ(sent[0].msg, 0x552399u);  // note on, channel 10, key 35, velocity 85
  EXPECT_EQ(sent[1].msg & 0xFFFFu, 0x2389u);
  kit.Clear();
  EXPECT_FALSE(kit.PlayKey(kVkZ, 0, false, false));
}

// While the definition dialog is open the assigned keys sound, from the
// list as from the dialog; a held key does not restart its drum.
TEST_F(DrumKitPlayTest, TheDefinitionDialogSoundsTheKeys) {
  using D = CVirtualDrumKitDlg;
  AppProfile().DeleteKey("Settings", "VDK");
  qv::test::WhenModalShown<D>([](D* d) {
    QWidget* list = d->GetDlgItem(D::kList)->GetWidget();
    const auto key = [](QWidget* to, QEvent::Type type, int k, bool repeat) {
      QKeyEvent e(type, k, Qt::NoModifier, QString(), repeat);
      QApplication::sendEvent(to, &e);
    };
    key(list, QEvent::KeyPress, Qt::Key_Z, false);
    key(list, QEvent::KeyPress, Qt::Key_Z, true);
    key(list, QEvent::KeyRelease, Qt::Key_Z, false);
    key(list, QEvent::KeyPress, Qt::Key_Q, false);  // not in the kit
    key(d->GetWidget(), QEvent::KeyPress, Qt::Key_X, false);
    d->OnCancel();
  });
  D dlg;
  dlg.outputMask = 0b100;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  const std::vector<playback::test::Sent> sent = timer.SentMessages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].port, 2);
  EXPECT_EQ(sent[0].msg, 0x552399u);  // Z: key 35 on channel 10
  EXPECT_EQ(sent[1].msg & 0xFFFFu, 0x2389u);
  EXPECT_EQ(sent[2].msg, 0x552499u);  // X: key 36
  AppProfile().DeleteKey("Settings", "VDK");
}

TEST_F(DrumKitPlayTest, ThruFeedsTheTakeWhileRecording) {
  const std::uint32_t in = timer.AllocCircularBuffer(16);
  playback::PlayRecordParams p;
  p.tickPeriodMs = 1;
  p.window = playback::test::kWindow;
  p.buffer = in;
  timer.StartRecord(p);
  Take take;
  kit.Activate(true, 1);
  // Not recording: sounded at once.
  EXPECT_TRUE(kit.PlayKey('C', 0, false, false, &take));
  EXPECT_TRUE(kit.ReleaseKey('C', false, false, &take));
  EXPECT_TRUE(timer.messages.empty());
  take.recording = true;
  timer.At(10);
  EXPECT_TRUE(kit.PlayKey('C', 0, false, false, &take));
  EXPECT_TRUE(kit.ReleaseKey('C', false, false, &take));
  EXPECT_EQ(timer.messages, (std::vector<std::uint32_t>{0x9E552690, 0x9E552680}));
  const auto on = timer.GetEvent(in), off = timer.GetEvent(in);
  ASSERT_TRUE(on && off);
  // As a keyboard's input: the recorder gives it the take's channel.
  EXPECT_EQ(on->forwardMessage, 0x552690u);
  EXPECT_EQ(off->forwardMessage & 0xFFFFu, 0x2680u);
  timer.StopRecord();
}

// The columns where ink starts in a band of rows of a widget's picture.
std::vector<int> InkStarts(QWidget* w, int top, int bottom) {
  const QImage image = w->grab().toImage();
  std::vector<int> starts;
  bool inInk = false;
  for (int x = 0; x < image.width(); ++x) {
    bool ink = false;
    for (int y = std::max(0, top); y <= bottom && y < image.height(); ++y) ink |= qGray(image.pixel(x, y)) < 128;
    if (ink && !inInk) starts.push_back(x);
    inInk = ink;
  }
  return starts;
}

// The "Key" header stands over the key column as "Instrument" over the
// names; the chooser opens over the selected row and the key hint shows
// whole beside it, also after Add far down the list.
TEST_F(DrumKitPlayTest, EditorsOpenAtTheSelectedRow) {
  using D = CVirtualDrumKitDlg;
  AppProfile().DeleteKey("Settings", "VDK");
  qv::test::WhenModalShown<D>([](D* d) {
    auto* rows = qobject_cast<QListWidget*>(d->GetDlgItem(D::kList)->GetWidget());
    QWidget* canvas = rows->parentWidget();
    const auto rowIn = [&](int at) {
      const QRect r = rows->visualItemRect(rows->item(at));
      return QRect(rows->viewport()->mapTo(canvas, r.topLeft()), r.size());
    };
    QLabel* keyHeader = qobject_cast<QLabel*>(d->GetDlgItem(D::kKeyHeader)->GetWidget());
    QLabel* nameHeader = nullptr;
    for (QLabel* l : canvas->findChildren<QLabel*>())
      if (l->text() == "Instrument") nameHeader = l;
    ASSERT_TRUE(keyHeader && nameHeader);
    const auto headerInk = [](QLabel* l) {
      const std::vector<int> starts = InkStarts(l, 0, l->height() - 1);
      return starts.empty() ? -1000 : l->x() + starts.front();
    };
    // Row 0 of the default kit: Open Triangle, K.
    const QRect first = rows->visualItemRect(rows->item(0));
    const std::vector<int> ink = InkStarts(rows->viewport(), first.top(), first.bottom());
    ASSERT_GE(ink.size(), 2u);
    const int viewportX = rows->viewport()->mapTo(canvas, QPoint(0, 0)).x();
    EXPECT_NEAR(viewportX + ink.back() - headerInk(keyHeader), viewportX + ink.front() - headerInk(nameHeader), 3);

    QWidget* chooser = d->GetDlgItem(D::kChooser)->GetWidget();
    QLabel* hint = qobject_cast<QLabel*>(d->GetDlgItem(D::kHint)->GetWidget());
    const auto checkAt = [&](int at) {
      const QRect row = rowIn(at);
      EXPECT_TRUE(d->EditingInstrument());
      EXPECT_TRUE(chooser->isVisible());
      EXPECT_NEAR(chooser->geometry().center().y(), row.center().y(), row.height() / 2) << "row " << at;
      EXPECT_EQ(chooser->x(), row.left());
    };
    const auto checkHint = [&](int at) {
      const QRect row = rowIn(at), box = hint->geometry();
      EXPECT_TRUE(d->Capturing());
      EXPECT_TRUE(hint->isVisible() && hint->isEnabled());
      // Touching the row, above or below it, inside the dialog, tall enough
      // for its wrapped text.
      EXPECT_TRUE(box.top() == row.bottom() + 1 || box.bottom() + 1 == row.top()) << "row " << at;
      EXPECT_TRUE(canvas->rect().contains(box));
      const bool fits = hint->wordWrap() ? box.height() >= hint->heightForWidth(box.width())
                                         : hint->sizeHint().width() <= box.width();
      EXPECT_TRUE(fits) << "row " << at;
    };
    d->Select(5);
    d->BeginInstrumentEdit();
    checkAt(5);
    d->OnCancel();
    d->Select(9);
    d->BeginKeyCapture();
    checkHint(9);
    d->OnCancel();
    // A new item with drum 0 goes last.
    d->Add();
    const int added = static_cast<int>(d->Items().size()) - 1;
    EXPECT_EQ(d->Selected(), added);
    checkHint(added);
    d->OnCancel();
    checkAt(added);
    d->OnCancel();
    d->OnCancel();
  });
  D dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  AppProfile().DeleteKey("Settings", "VDK");
}

TEST(DrumKit, AssignmentsAreRefusedForSharedKeysFirst) {
  const std::uint16_t z = VdkKeyCode('Z', false, false), shiftZ = VdkKeyCode('Z', true, false);
  EXPECT_EQ(VdkCheckAssignments({{35, z}, {36, shiftZ}}), "");
  const std::string keys = VdkCheckAssignments({{35, z}, {36, z}, {38, shiftZ}, {38, VdkKeyCode('A', false, true)}});
  EXPECT_EQ(keys, "These keys are duplicated\n   Z\nPlease change keys for some instruments or remove them.");
  const std::string drums = VdkCheckAssignments({{38, z}, {38, shiftZ}});
  EXPECT_EQ(drums.find("These instruments have more than one key assigned\n   " + VdkDrumName(38) + "\nPlease"), 0u);
  EXPECT_EQ(VdkKeyName(VdkKeyCode('A', true, true)), "A + Shift + Ctrl");
  EXPECT_EQ(VdkDrumName(0), "- 1 -");
}

}  // namespace
}  // namespace qv::midviews
