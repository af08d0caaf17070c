#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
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
