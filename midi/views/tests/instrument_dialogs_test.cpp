/*
 * Drives the dialogs for custom instrument names, instrument settings and the virtual drum kit
 * from inside their modal loops, and checks the data under them. A dialog test first hands a
 * callback to WhenModalShown and then calls DoModal; the callback sends messages and events, calls
 * the dialog's handlers and ends by closing it, so that DoModal returns and the stored result can
 * be read. The remaining tests work on the name model, the bank settings and the sorted drum list
 * without opening a dialog. Custom names, their file path and the "VDK" profile entry outlive a
 * dialog, so the tests put them back or delete them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "midi/views/custom_names_dialog.h"
#include "midi/views/drum_kit_dialog.h"
#include "midi/views/instrument_settings_dialog.h"
#include "platform/core/profile.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews {
namespace {

using M = CustomNamesModel;
using D = CCustomInstrumentNamesDlg;

using Fixture = qv::test::MdiFixture<CWinApp, CMDIFrameWnd>;
class CustomNamesTest : public Fixture {
 protected:
  // The custom names are shared by the whole process, so a name stored by one test would otherwise
  // still be there in the next.
  void TearDown() override {
    MviewResetCustomNames();
    Fixture::TearDown();
  }
};

TEST_F(CustomNamesTest, TakingNamesFollowsTheTabsSetsAndRefusesOthers) {
  M m;
  m.Load();
  struct Case {
    int tab, choice;
    bool taken;
    std::string name0, name35;
  };
  // For drums the choice is a position in the tab's own list of sets, not a set constant: 0 gives
  // the General MIDI drums, 3 the numeric ones, while 4 and -1 lie outside the accepted range.
  const Case cases[] = {
      {M::kInstruments, kSetGeneralMidi, true, MviewGetInstrumentName(0, kSetGeneralMidi),
       MviewGetInstrumentName(35, kSetGeneralMidi)},
      {M::kInstruments, kSetNumeric, true, MviewGetInstrumentName(0, kSetNumeric),
       MviewGetInstrumentName(35, kSetNumeric)},
      {M::kDrums, 0, true, MviewGetDrumName(0, kSetGeneralMidiDrums), MviewGetDrumName(35, kSetGeneralMidiDrums)},
      {M::kDrums, 3, true, MviewGetDrumName(0, kSetNumericDrums), MviewGetDrumName(35, kSetNumericDrums)},
      {M::kInstruments, kSetCustom, false, "", ""},  // the custom set is what is edited
      {M::kDrums, 4, false, "", ""},
      {M::kDrums, -1, false, "", ""},
  };
  for (const Case& c : cases) {
    // Emptying the tab first lets a refused choice be seen: its names must still be "". Without
    // this, the names taken by the case before would remain.
    m.ClearAll(c.tab);
    EXPECT_EQ(m.TakeFrom(c.tab, c.choice), c.taken) << c.tab << " " << c.choice;
    EXPECT_EQ(m.Name(c.tab, 0), c.name0) << c.tab << " " << c.choice;
    EXPECT_EQ(m.Name(c.tab, 35), c.name35) << c.tab << " " << c.choice;
  }
  EXPECT_FALSE(MviewGetDrumName(35, kSetGeneralMidiDrums).empty()) << "the table above compares real names";
  // A name that is too long is cut to kMaxNameLength, not refused.
  m.SetName(M::kDrums, 5, std::string(100, 'x'));
  EXPECT_EQ(m.Name(M::kDrums, 5).size(), kMaxNameLength);
  m.SetName(M::kDrums, kNameSlots, "lost");  // no such row: ignored
  EXPECT_EQ(m.Name(M::kDrums, kNameSlots), "");
  // Rows are numbered from one, followed by a tab, so slot 5 reads "6\t" and then its name.
  EXPECT_EQ(m.RowText(M::kDrums, 5).substr(0, 2), "6\t");
}

// Editing in place: OK takes the row's text and Cancel drops it while a row
// is edited; the tables change only when the dialog's OK stores them, and a
// cancelled dialog leaves them as they were.
TEST_F(CustomNamesTest, TheDialogEditsInPlaceAndStoresOnlyOnOk) {
  // Read before the dialog runs, because this test later clears and stores the drum names.
  const std::string drum36 = MviewGetDrumName(36, kSetCustomDrums);
  qv::test::WhenModalShown<D>([&](D* d) {
    auto* list = dynamic_cast<CListBox*>(d->GetDlgItem(D::kList));
    ASSERT_EQ(list->GetCount(), kNameSlots);
    EXPECT_FALSE(d->GetDlgItem(D::kEditButton)->IsWindowEnabled()) << "no row chosen";
    list->SetCurSel(2);
    // Selecting a row from code sends no notification, so the test sends it by hand: the
    // notification code goes in the high word and the control id in the low word. The Edit button
    // is enabled in response.
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(LBN_SELCHANGE) << 16 | D::kList, 0);
    EXPECT_TRUE(d->GetDlgItem(D::kEditButton)->IsWindowEnabled());
    d->SendMessage(WM_COMMAND, D::kEditButton, 0);
    ASSERT_TRUE(d->Editing());
    EXPECT_FALSE(d->GetDlgItem(D::kClearAll)->IsWindowEnabled());
    EXPECT_TRUE(d->GetDlgItem(D::kEdit)->IsWindowVisible());
    d->SetDlgItemText(D::kEdit, "Brass Lead");
    d->OnOK();
    EXPECT_FALSE(d->Editing()) << "OK ends the editing, the dialog stays";
    EXPECT_EQ(list->GetText(2), "3\tBrass Lead");
    EXPECT_NE(MviewGetInstrumentName(2, kSetCustom), "Brass Lead") << "not stored yet";

    // Row 2 is still selected, so this opens the same row again; cancelling must bring back the
    // text taken by the OK before, not the name the dialog started with.
    d->SendMessage(WM_COMMAND, D::kEditButton, 0);
    d->SetDlgItemText(D::kEdit, "dropped");
    d->OnCancel();
    EXPECT_FALSE(d->Editing());
    EXPECT_EQ(d->Model().Name(M::kInstruments, 2), "Brass Lead");

    // Up and Down take the text and edit the neighbouring row; nothing
    // beyond the first or the last row.
    const auto press = [&](Qt::Key k) {
      // sendEvent delivers the key before it returns and does not take ownership, so the event can
      // live on the stack.
      QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
      QApplication::sendEvent(d->GetDlgItem(D::kEdit)->GetWidget(), &e);
    };
    // From row 1, Down stores "moved" in row 1 and edits row 2, and Up edits row 0. At row 0 with
    // Up, and at the last row with Down, the editor stays where it is and the model keeps the old
    // name.
    const struct {
      int from;
      Qt::Key key;
      int editing;
    } moves[] = {
        {1, Qt::Key_Down, 2}, {1, Qt::Key_Up, 0}, {0, Qt::Key_Up, 0}, {kNameSlots - 1, Qt::Key_Down, kNameSlots - 1}};
    for (const auto& m : moves) {
      // Taken before the editor opens, since at the two ends the typed text must not have reached
      // the model.
      const std::string before = d->Model().Name(M::kInstruments, m.from);
      list->SetCurSel(m.from);
      d->SendMessage(WM_COMMAND, D::kEditButton, 0);
      d->SetDlgItemText(D::kEdit, "moved");
      press(m.key);
      ASSERT_TRUE(d->Editing()) << m.from;
      EXPECT_EQ(list->GetCurSel(), m.editing) << m.from;
      EXPECT_EQ(d->Model().Name(M::kInstruments, m.from), m.editing == m.from ? before : "moved") << m.from;
      // Ends the editing on the row arrived at, so the next move starts with no editor open; the
      // dialog itself stays.
      d->OnCancel();
    }
    EXPECT_EQ(d->Model().Name(M::kInstruments, 2), "Brass Lead") << "Down onto it took nothing from it";

    // The Drums tab: its list and its sets.
    CWnd* tabs = d->GetDlgItem(D::kTabs);
    dynamic_cast<CTabCtrl*>(tabs)->SetCurSel(M::kDrums);
    // Changing the tab from code does not notify the dialog either. The header only has to live
    // until SendMessage returns.
    NMHDR nm{tabs->m_hWnd, static_cast<UINT>(D::kTabs), TCN_SELCHANGE};
    d->SendMessage(WM_NOTIFY, static_cast<WPARAM>(D::kTabs), reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(d->CurrentTab(), M::kDrums);
    // The same list control now shows the drums, so slot 36 appears as row 37 with the name read
    // at the start.
    EXPECT_EQ(list->GetText(36), "37\t" + drum36);
    EXPECT_EQ(dynamic_cast<CComboBox*>(d->GetDlgItem(D::kSets))->GetCount(), M::kDrumSources);
    list->SetTopIndex(30);
    // A picture is saved only when QV_SHOT_DIR is set; no check depends on it.
    if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/custom_names.png");
    d->SendMessage(WM_COMMAND, D::kClearAll, 0);
    EXPECT_EQ(list->GetText(36), "37\t");
    // No row is being edited now, so this OK stores both tables and closes the dialog.
    d->OnOK();
  });
  {
    D dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
  // The instrument name survives although Clear All was pressed, which shows that the button
  // empties only the current tab.
  EXPECT_EQ(MviewGetInstrumentName(2, kSetCustom), "Brass Lead");
  EXPECT_EQ(MviewGetDrumName(36, kSetCustomDrums), "");

  // The second run empties the dialog's model and cancels; the stored name must remain, so the
  // model has to be separate from the stored tables.
  qv::test::WhenModalShown<D>([](D* d) {
    d->Model().ClearAll(M::kInstruments);
    d->OnCancel();
  });
  {
    D dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(MviewGetInstrumentName(2, kSetCustom), "Brass Lead");
}

// One bank gets its own setting (made when missing); all banks are the
// default and the banks that have their own, no others.
TEST(InstrumentSettings, ApplyReachesTheBanksAsked) {
  MidiOutPortRecord r;
  r.MakeBank(3);
  const BankInstrumentSetting xg{kSetXg, kSetXgDrums, 0b11};
  ApplyInstrumentSetting(r, 7, xg);
  EXPECT_EQ(*r.Bank(7), xg);
  EXPECT_EQ(*r.Bank(3), BankInstrumentSetting{}) << "other banks keep theirs";
  EXPECT_EQ(r.defaultBank, BankInstrumentSetting{});
  // The bank number is limited to kMaxBank, so asking for five beyond it makes and sets the last
  // bank.
  ApplyInstrumentSetting(r, MidiOutPortRecord::kMaxBank + 5, xg);
  ASSERT_NE(r.Bank(MidiOutPortRecord::kMaxBank), nullptr) << "a bank beyond the last is the last";
  const BankInstrumentSetting gs{kSetGs, kSetGsDrums, 1u << 9};
  // Counted after banks 7 and kMaxBank were made, so any growth from here on could only come from
  // the call for all banks.
  const std::size_t slotCount = r.BankSlots();
  ApplyInstrumentSetting(r, kAllBanks, gs);
  EXPECT_EQ(r.defaultBank, gs);
  // These are the banks with their own setting: 3 was made at the start, 7 and kMaxBank by the
  // calls above.
  for (int b : {3, 7, MidiOutPortRecord::kMaxBank}) EXPECT_EQ(*r.Bank(b), gs) << b;
  EXPECT_EQ(r.Bank(4), nullptr) << "no bank is made for all";
  EXPECT_EQ(r.BankSlots(), slotCount);
}

// Save and Load of the custom names from the dialog; a file that cannot be
// written or read is told and changes nothing.
TEST_F(CustomNamesTest, InstrumentSettingsSaveAndLoadTheCustomNames) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_instrument_names_test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "names.cif";
  // A copy, because CustomNamesPath() gives access to the shared path itself, which saving and
  // loading change.
  const std::filesystem::path oldPath = CustomNamesPath();
  MviewSetCustomInstrumentName(0, "Zither");
  qv::test::MessageBoxRecorder boxes;
  qv::test::WhenModalShown<CInstrumentSettingsDlg>([&](CInstrumentSettingsDlg* d) {
    // Only the parent directory was created, so writing into "missing" has to fail.
    std::filesystem::path next = dir / "missing" / "names.cif";
    // The path is captured by reference, so each later assignment to next decides what the
    // following save or load is given.
    d->choosePath = [&next](bool) { return std::optional<std::filesystem::path>(next); };
    EXPECT_FALSE(d->SaveNames());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // Finding the text at position 0 means the message starts with it; whatever follows is not
    // compared.
    EXPECT_EQ(boxes.Texts()[0].rfind("Cannot save instrument names to file:", 0), 0u);
    next = file;
    EXPECT_TRUE(d->SaveNames());
    // A different name in memory makes both loads visible: after the failed one it is still
    // "Kazoo", after the good one it is "Zither" from the file.
    MviewSetCustomInstrumentName(0, "Kazoo");
    next = dir / "absent.cif";
    EXPECT_FALSE(d->LoadNames());
    ASSERT_EQ(boxes.Texts().size(), 2u);
    EXPECT_EQ(boxes.Texts()[1].rfind("Cannot load instrument names from file:", 0), 0u);
    EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "Kazoo");
    next = file;
    EXPECT_TRUE(d->LoadNames());
    EXPECT_EQ(MviewGetInstrumentName(0, kSetCustom), "Zither");
    // A successful load also selects the custom set in the instrument combo box.
    EXPECT_EQ(dynamic_cast<CComboBox*>(d->GetDlgItem(CInstrumentSettingsDlg::kInstrumentCombo))->GetCurSel(),
              kSetCustom);
    d->OnCancel();
  });
  CInstrumentSettingsDlg dlg;
  dlg.portNames = {"Synthesizer"};
  dlg.DoModal();
  EXPECT_EQ(CustomNamesPath(), file) << "the file last used";
  CustomNamesPath() = oldPath;
  std::filesystem::remove_all(dir);
}

TEST(DrumKitDefinition, TheListKeepsDescendingDrumOrder) {
  std::vector<VdkAssignment> items{{60, 1}, {40, 2}, {40, 3}};
  struct Case {
    int drum, index;
  };
  // The insertions build on one another. Drum 40 goes behind the two equal ones at index 3, 50
  // goes to 1, 70 to the front, and 10 to the end of the six items then present, index 6.
  for (const Case c : {Case{40, 3}, Case{50, 1}, Case{70, 0}, Case{10, 6}})
    EXPECT_EQ(VdkInsertSorted(items, {c.drum, 9}), c.index) << c.drum;
  for (std::size_t i = 1; i < items.size(); ++i) EXPECT_GE(items[i - 1].drum, items[i].drum);
}

// Keys are captured (a modifier alone waits, Esc cancels), instruments are
// chosen and the item moves to its place; a key used twice keeps the dialog
// open with the refusal; OK saves the kit to the setting.
TEST_F(CustomNamesTest, DrumKitDefinitionCapturesKeysAndRefusesDuplicates) {
  using K = CVirtualDrumKitDlg;
  // With no saved kit the dialog starts from the defaults, which the item counts below rely on.
  AppProfile().DeleteKey("Settings", "VDK");
  const std::uint16_t shiftQ = VdkKeyCode('Q', true, false);
  qv::test::MessageBoxRecorder boxes;
  qv::test::WhenModalShown<K>([&](K* d) {
    CVirtualDrumKit defaults;
    defaults.SetDefaults();
    ASSERT_EQ(d->Items().size(), defaults.table.size());
    d->Select(0);
    // A double click on a row under the Key header changes the key, left of
    // it the instrument.
    auto* rows = qobject_cast<QListWidget*>(d->GetDlgItem(K::kList)->GetWidget());
    ASSERT_NE(rows, nullptr);
    const QRect row0 = rows->visualItemRect(rows->item(0));
    // The header and the list are different widgets, so the header's left edge goes through global
    // coordinates to become an x position in the list's viewport.
    const int keyX =
        rows->viewport()->mapFromGlobal(d->GetDlgItem(K::kKeyHeader)->GetWidget()->mapToGlobal(QPoint(0, 0))).x();
    for (const auto& [x, key] : {std::pair{row0.left() + 2, false}, std::pair{keyX + 2, true}}) {
      // A double click reaches a widget as press, release, double click, release. On a release the
      // button is no longer among those held, hence NoButton below.
      for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                      QEvent::MouseButtonRelease}) {
        const QPointF at(x, row0.center().y());
        QMouseEvent e(type, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(rows->viewport(), &e);
      }
      EXPECT_EQ(d->Capturing(), key) << x;
      EXPECT_EQ(d->EditingInstrument(), !key) << x;
      // Cancel ends the capture or the instrument choice and leaves the dialog open, ready for the
      // second position.
      d->OnCancel();
    }
    ASSERT_FALSE(d->Capturing() || d->EditingInstrument());
    d->Select(0);
    d->SendMessage(WM_COMMAND, K::kChangeKey, 0);
    ASSERT_TRUE(d->Capturing());
    EXPECT_FALSE(d->GetDlgItem(IDOK)->IsWindowEnabled());
    // The call returns true because the key is consumed, even though the capture goes on waiting
    // for a real key.
    EXPECT_TRUE(d->CaptureKey(VK_SHIFT, true, false));
    EXPECT_TRUE(d->Capturing()) << "a modifier alone is no key";
    QKeyEvent altX(QEvent::KeyPress, Qt::Key_X, Qt::AltModifier);
    QApplication::sendEvent(d->GetWidget(), &altX);
    EXPECT_TRUE(d->Capturing()) << "a system key is swallowed";
    d->CaptureKey('Q', true, false);
    EXPECT_FALSE(d->Capturing());
    // Items are ordered by drum, so a new key leaves the item at index 0.
    EXPECT_EQ(d->Items()[0].code, shiftQ);

    d->SendMessage(WM_COMMAND, K::kChangeInstrument, 0);
    ASSERT_TRUE(d->EditingInstrument());
    // The chooser's index is the drum number: entry 20 gives drum 20.
    dynamic_cast<CComboBox*>(d->GetDlgItem(K::kChooser))->SetCurSel(20);
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | K::kChooser, 0);
    EXPECT_FALSE(d->EditingInstrument());
    ASSERT_GE(d->Selected(), 0);
    // The item has moved to its sorted place, so it is found through Selected() and no longer at
    // index 0.
    EXPECT_EQ(d->Items()[static_cast<std::size_t>(d->Selected())].drum, 20);
    EXPECT_EQ(d->Items()[static_cast<std::size_t>(d->Selected())].code, shiftQ);
    EXPECT_EQ(d->Items().back().drum, 20) << "the lowest drum is last";

    // Add goes through two steps, first the key and then the instrument. Cancelling both leaves
    // the item with its starting values, drum 0 and the plain 'A' key.
    d->SendMessage(WM_COMMAND, K::kAdd, 0);
    ASSERT_TRUE(d->Capturing());
    d->OnCancel();  // Esc: the capture ends, the instrument is asked for
    EXPECT_FALSE(d->Capturing());
    ASSERT_TRUE(d->EditingInstrument());
    d->OnCancel();  // the second Esc cancels only that choice
    EXPECT_FALSE(d->EditingInstrument());
    ASSERT_GE(d->Selected(), 0);
    const VdkAssignment added = d->Items()[static_cast<std::size_t>(d->Selected())];
    EXPECT_EQ(added.drum, 0);
    EXPECT_EQ(added.code, VdkKeyCode('A', false, false));
    EXPECT_EQ(d->Items().size(), defaults.table.size() + 1) << "the new item is kept";
    if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/drum_kit_added.png");
    d->CaptureKey('Q', true, false);  // no capture: nothing happens
    // The added item is still selected and now gets the key that drum 20 already has, so the OK
    // below must be refused.
    d->SendMessage(WM_COMMAND, K::kChangeKey, 0);
    d->CaptureKey('Q', true, false);
    d->OnOK();
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("These keys are duplicated"), std::string::npos);
    // This removes the selected added item, leaving the key on drum 20 alone, so the next OK can
    // save and close.
    d->SendMessage(WM_COMMAND, K::kDelete, 0);
    if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/drum_kit.png");
    d->OnOK();
  });
  {
    K dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
  // A fresh kit read from the settings shows that the assignment was really saved and does not
  // just live in the dialog.
  CVirtualDrumKit saved;
  saved.LoadFromSettings();
  EXPECT_EQ(saved.Lookup(shiftQ), 20);
  AppProfile().DeleteKey("Settings", "VDK");
}

}  // namespace
}  // namespace qv::midviews
