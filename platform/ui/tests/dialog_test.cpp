/*
 * Tests dialogs built from registered templates, their data exchange, and the controls inside
 * them. A test registers a template under an id and then either runs the dialog with DoModal, with
 * the user's actions queued beforehand through Drive, or opens it with Create and works on it
 * directly. Many checks reach through a control's GetWidget() to the Qt widget, so that wrapper
 * and widget are seen to agree. Some template ids are used by several tests with different
 * contents, so each test registers its own before it creates the dialog, and the latest
 * registration has to win.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/document.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

constexpr UINT kRepeatsTemplate = 60215;
// The three radio ids must stay consecutive, since CheckRadioButton is given the range from kFast
// to kNone.
constexpr int kCount = 1152, kSpin = 1168, kFast = 1200, kSlow = 1201, kNone = 1202, kLoud = 1210, kKind = 1220;

void RegisterRepeats() {
  // Rectangles are left, top, right, bottom in dialog units. Order matters: the auto-buddy spin
  // attaches to the edit listed just before it, and a radio group runs from one WS_GROUP to the
  // next, so the flag on the check box ends the group of Fast, Slow and None.
  RegisterDialogTemplate(kRepeatsTemplate,
                         {"Repeats",
                          {160, 90},
                          {{kCount, CtrlKind::Edit, "", {10, 10, 50, 24}},
                           {kSpin, CtrlKind::Spin, "", {50, 10, 60, 24}, UDS_AUTOBUDDY | UDS_SETBUDDYINT},
                           {kFast, CtrlKind::Radio, "Fast", {10, 30, 60, 40}, WS_GROUP},
                           {kSlow, CtrlKind::Radio, "Slow", {10, 42, 60, 52}},
                           {kNone, CtrlKind::Radio, "None", {10, 54, 60, 64}},
                           {kLoud, CtrlKind::CheckBox, "Loud", {80, 30, 150, 40}, WS_GROUP},
                           {kKind, CtrlKind::ComboDropList, "", {80, 44, 150, 90}, CBS_SORT},
                           {IDOK, CtrlKind::DefButton, "OK", {40, 70, 90, 84}},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {100, 70, 150, 84}}}});
}

// The dialog most tests here share: its members are exchanged with the controls, and onInit lets a
// test step in at the end of initialisation.
class RepeatsDlg : public CDialog {
 public:
  explicit RepeatsDlg(CWnd* parent = nullptr) : CDialog(kRepeatsTemplate, parent) {}
  BOOL OnInitDialog() override {
    // The base call goes first, so that m_spin is attached to its control by the data exchange
    // before its range is set.
    CDialog::OnInitDialog();
    m_spin.SetRange(1, 10);
    auto* kind = static_cast<CComboBox*>(GetDlgItem(kKind));
    // The box sorts, so AddString returns the place the item landed and the data must be set at
    // that index. The items arrive at 0, 0 and 1 and end as coda, segno, volta.
    for (const char* k : {"volta", "coda", "segno"}) kind->SetItemData(kind->AddString(k), k[0]);
    kind->SetCurSel(0);
    if (onInit) onInit(*this);
    return TRUE;
  }
  // One function serves both directions, filling the controls at the start and the members on OK.
  // The range check directly follows the exchange of the value it checks, so it sees the number
  // just read.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kSpin, m_spin);
    DDX_Text(dx, kCount, count);
    DDV_MinMaxInt(dx, count, 1, 10);
    DDX_Radio(dx, kFast, speed);
    DDX_Check(dx, kLoud, loud);
  }
  int count = 2;
  // Position within the radio group, from 0: 1 is Slow, and None gives 2.
  int speed = 1;
  int loud = 0;
  CSpinButtonCtrl m_spin;
  std::function<void(RepeatsDlg&)> onInit;
};

// Each step is queued only after the one before has returned, so the dialog can handle its pending
// events in between. The lambda shares ownership of the list, which therefore outlives Drive. The
// last step queues one more call, which finds i past the end and stops.
void RunStep(const std::shared_ptr<std::vector<std::function<void()>>>& steps, std::size_t i) {
  if (i >= steps->size()) return;
  (*steps)[i]();
  QTimer::singleShot(0, [steps, i] { RunStep(steps, i + 1); });
}

// Runs `steps` one after another inside the modal loop.
void Drive(std::vector<std::function<void()>> steps) {
  // Call this before DoModal, which starts the loop that fires the timer. The steps usually
  // capture the test's locals by reference, so those must live until the loop has ended.
  auto shared = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
  QTimer::singleShot(0, [shared] { RunStep(shared, 0); });
}

TEST(Dialog, DataExchangeRefusesAValueOutOfRangeAndKeepsTheDialogOpen) {
  RegisterRepeats();
  qv::test::MessageBoxRecorder boxes;
  RepeatsDlg dlg;
  bool stillOpen = false;
  Drive({[&] {
           EXPECT_EQ(dlg.GetDlgItemText(kCount), "2");
           dlg.SetDlgItemText(kCount, "11");
           // Sends the command of the OK button. With 11 in the field the range check fails, so
           // the dialog stays open and the next step still has it to work on.
           dlg.SendMessage(WM_COMMAND, IDOK);
         },
         [&] {
           stillOpen = dlg.Dialog()->isVisible();
           dlg.SetDlgItemText(kCount, "x1");
           dlg.SendMessage(WM_COMMAND, IDOK);
         },
         [&] {
           // The blanks around the number are accepted and 7 is stored.
           dlg.SetDlgItemText(kCount, " 7 ");
           dlg.CheckRadioButton(kFast, kNone, kNone);
           dlg.CheckDlgButton(kLoud, 1);
           dlg.SendMessage(WM_COMMAND, IDOK);
         }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(stillOpen);
  // One message for each refused OK, the first for the range and the second for text that is no
  // number; the third OK adds none.
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[0], "Please enter an integer between 1 and 10.");
  EXPECT_EQ(boxes.Texts()[1], "Please enter an integer.");
  EXPECT_EQ(dlg.count, 7);
  EXPECT_EQ(dlg.speed, 2);
  EXPECT_EQ(dlg.loud, 1);
}

TEST(Dialog, EscapeCancelsAndKeepsTheMembers) {
  RegisterRepeats();
  RepeatsDlg dlg;
  Drive({[&] {
    dlg.SetDlgItemText(kCount, "5");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.Dialog(), &esc);
  }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The 5 typed into the field is not copied, because the members are filled on OK and not on
  // cancel.
  EXPECT_EQ(dlg.count, 2);
}

TEST(Dialog, AClickedRadioClearsOnlyTheOthersOfItsGroup) {
  RegisterRepeats();
  RepeatsDlg dlg;
  Drive({[&] {
    // Clicks the Qt button itself, so the group is updated by the click handling and not by a call
    // such as CheckRadioButton.
    const auto click = [&](int id) { dynamic_cast<QAbstractButton*>(dlg.GetDlgItem(id)->GetWidget())->click(); };
    const auto checked = [&](int id) { return dlg.IsDlgButtonChecked(id) != 0; };
    dlg.CheckDlgButton(kLoud, BST_CHECKED);
    click(kSlow);
    EXPECT_TRUE(checked(kSlow));
    EXPECT_FALSE(checked(kFast));
    click(kNone);
    EXPECT_FALSE(checked(kSlow));
    EXPECT_TRUE(checked(kNone));
    click(kNone);  // a second click keeps it
    EXPECT_TRUE(checked(kNone));
    EXPECT_TRUE(checked(kLoud)) << "the check box after the group is left alone";
    dlg.OnOK();
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.speed, 2);
}

TEST(Dialog, EndDialogInInitEndsBeforeTheDialogShows) {
  RegisterRepeats();
  RepeatsDlg dlg;
  // No steps are queued, so nothing would close this dialog if it did open: DoModal has to return
  // because of the EndDialog call made during initialisation.
  dlg.onInit = [](RepeatsDlg& d) { d.EndDialog(-1); };
  EXPECT_EQ(dlg.DoModal(), -1);
}

TEST(Dialog, ControlsKeepOrderDataAndTheSpinRange) {
  RegisterRepeats();
  RepeatsDlg dlg;
  Drive({[&] {
    auto* kind = static_cast<CComboBox*>(dlg.GetDlgItem(kKind));
    // Sorted on insertion, the data follows its item.
    EXPECT_EQ(kind->GetLBText(0), "coda");
    EXPECT_EQ(kind->GetItemData(2), static_cast<std::uintptr_t>('v'));
    // A start of -1 searches from the first item, and case is ignored.
    EXPECT_EQ(kind->FindStringExact(-1, "SEGNO"), 1);
    // The member object itself is the dialog's control after the exchange, not a second wrapper
    // for the same widget.
    EXPECT_EQ(&dlg.m_spin, dlg.GetDlgItem(kSpin));
    dlg.m_spin.SetPos(10);
    dlg.m_spin.Step(1);  // stays at the top of the range
    // The spin writes its position into the edit beside it, so its moves can be read from the
    // text.
    EXPECT_EQ(dlg.GetDlgItemText(kCount), "10");
    dlg.m_spin.Step(-1);
    EXPECT_EQ(dlg.GetDlgItemText(kCount), "9");
    // From 9 a step of 1 now leads towards the upper end of the range, which is 1, and so gives 8.
    dlg.m_spin.SetRange(10, 1);  // inverted: the up arrow counts down
    dlg.m_spin.Step(1);
    EXPECT_EQ(dlg.GetDlgItemText(kCount), "8");
    dlg.EndDialog(IDCANCEL);
  }});
  dlg.DoModal();
}

TEST(Dialog, ProgressBarStepsAndReportsThePreviousValues) {
  RegisterDialogTemplate(60216, {"P", {100, 30}, {{1168, CtrlKind::Progress, "", {5, 5, 95, 15}}}});
  CDialog dlg(60216);
  ASSERT_TRUE(dlg.Create(60216));
  auto* bar = static_cast<CProgressCtrl*>(dlg.GetDlgItem(1168));
  bar->SetRange(0, 1000);
  // Each setter returns the value it replaced. The step was 10 by default; StepIt returns 250 and
  // moves to 350; an offset of 2000 would give 2350 and stops at the range's end, 1000.
  EXPECT_EQ(bar->SetPos(250), 0);
  EXPECT_EQ(bar->SetStep(100), 10);
  EXPECT_EQ(bar->StepIt(), 250);
  EXPECT_EQ(bar->GetPos(), 350);
  EXPECT_EQ(bar->OffsetPos(2000), 350);
  EXPECT_EQ(bar->GetPos(), 1000);
  dlg.DestroyWindow();
}

// A dialog box shows at the size it was built with and is not resizable (a
// window manager gives a resizable window a grip bar along its bottom edge);
// the program may still move and size it, and a box that sets its own limits
// keeps them.
// A dialog that only resizes itself while it opens is still placed over
// its owner, and one that places itself off the screen is brought wholly
// onto the screen's available area.
TEST(Dialog, ADialogOpensWhollyOnTheScreen) {
  RegisterRepeats();
  CWnd owner;
  ASSERT_TRUE(owner.CreateChild(nullptr, 0, CRect(0, 0, 10, 10)));
  QWidget* ownerWidget = owner.GetWidget();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  // The owner's middle lies two thirds across and down the available area, so a dialog centred on
  // the screen instead would be noticed. On an area 1200 wide the owner is centred near 800 and
  // the screen at 600.
  ownerWidget->setGeometry(area.left() + area.width() / 2, area.top() + area.height() / 2, area.width() / 3,
                           area.height() / 3);
  ownerWidget->show();
  struct Case {
    const char* what;
    bool moveOff;
  };
  for (const Case& c : {Case{"resized in place", false}, Case{"moved off the screen", true}}) {
    SCOPED_TRACE(c.what);
    RepeatsDlg dlg(&owner);
    dlg.onInit = [&](RepeatsDlg& d) {
      CRect r;
      d.GetWindowRect(&r);
      // Two widths left of the origin and a full height below the bottom edge: no part of the
      // dialog would show if it were left there. Both cases also make it 10 pixels shorter.
      if (c.moveOff) d.MoveWindow(-2 * r.Width(), area.bottom() + r.Height(), r.Width(), r.Height() - 10, FALSE);
      else d.MoveWindow(r.left, r.top, r.Width(), r.Height() - 10, FALSE);
    };
    QRect shown;
    Drive({[&] {
      // Read while the modal loop runs, when the dialog has its final place; the frame counts as
      // part of what must fit on the screen.
      shown = dlg.Dialog()->frameGeometry();
      dlg.EndDialog(IDCANCEL);
    }});
    dlg.DoModal();
    EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    if (!c.moveOff) {
      const QPoint middle = ownerWidget->frameGeometry().center();
      EXPECT_LE((shown.center() - middle).manhattanLength(), 4) << "over its owner";
    }
  }
  owner.DestroyWindow();
}

TEST(Dialog, ABoxShowsAtItsSizeAndOnlyTheProgramResizesIt) {
  RegisterDialogTemplate(60217, {"Fixed", {100, 40}, {{1168, CtrlKind::Progress, "", {5, 5, 95, 15}}}});
  CDialog dlg(60217);
  ASSERT_TRUE(dlg.Create(60217));
  QWidget* w = dlg.GetWidget();
  ASSERT_TRUE(w->isVisible());
  // Equal minimum and maximum sizes are what stops the user from resizing the box.
  EXPECT_EQ(w->minimumSize(), w->size());
  EXPECT_EQ(w->maximumSize(), w->size());
  const QSize before = w->size();
  CRect r;
  dlg.GetWindowRect(&r);
  // The program's own resize has to move both limits along, or they would hold the box at its old
  // size.
  dlg.MoveWindow(r.left, r.top, r.Width() + 30, r.Height() + 20, TRUE);
  EXPECT_EQ(w->size(), before + QSize(30, 20));
  EXPECT_EQ(w->minimumSize(), w->size());
  dlg.DestroyWindow();

  CDialog sized(60217);
  ASSERT_TRUE(sized.Create(60217));
  // Hiding and showing again is the point here: the limits set in between, a 50 by 30 minimum and
  // no maximum, must not be replaced by the fixed size when the box shows.
  sized.GetWidget()->hide();
  sized.GetWidget()->setMinimumSize(0, 0);
  sized.GetWidget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  sized.GetWidget()->setMinimumSize(50, 30);
  sized.GetWidget()->show();
  EXPECT_EQ(sized.GetWidget()->minimumSize(), QSize(50, 30));
  EXPECT_EQ(sized.GetWidget()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  sized.DestroyWindow();
}

// A folder too long for its label shows its start and end around an
// ellipsis, the whole of it as the tip; its text stays whole, and one that
// fits shows as it is, without a tip.
TEST(Dialog, APathLabelLosesTheMiddleOfALongPath) {
  RegisterDialogTemplate(60232, {"Info", {120, 30}, {{1600, CtrlKind::Static, "", {5, 5, 115, 15}, SS_PATHELLIPSIS}}});
  CDialog dlg(60232);
  ASSERT_TRUE(dlg.Create(60232));
  auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(1600)->GetWidget());
  ASSERT_NE(label, nullptr);
  const std::string folder = "/home/someone/music/scans/" + std::string(200, 'x') + "/pages";
  for (const std::string& text : {folder, std::string("/tmp")}) {
    dlg.SetDlgItemText(1600, text);
    // Rendering the label makes it fit its text to its width, so the tip is read only after that.
    label->grab();
    EXPECT_EQ(dlg.GetDlgItemText(1600), text);
    EXPECT_EQ(label->toolTip().toStdString(), text == folder ? folder : "");
  }
  dlg.DestroyWindow();
}

// A label given room for two lines wraps its words, as a static text does,
// so the whole of it shows, where it fits; a one-line label stays on its
// line.
TEST(Dialog, ALabelWithRoomForTwoLinesWrapsItsWords) {
  const std::string text = "Select how many repeats for this ending:";
  RegisterDialogTemplate(60233, {"Repeats",
                                 {186, 62},
                                 {{1601, CtrlKind::Static, text, {7, 9, 120, 27}},
                                  {1602, CtrlKind::Static, "One line", {7, 30, 120, 38}},
                                  {1603, CtrlKind::Static, "Extend duration: (in %) of every slur", {7, 40, 40, 56}}}});
  CDialog dlg(60233);
  ASSERT_TRUE(dlg.Create(60233));
  auto* two = qobject_cast<QLabel*>(dlg.GetDlgItem(1601)->GetWidget());
  auto* one = qobject_cast<QLabel*>(dlg.GetDlgItem(1602)->GetWidget());
  ASSERT_NE(two, nullptr);
  ASSERT_NE(one, nullptr);
  // The height the text takes when wrapped at the label's width, measured with the label's own
  // font, since the number of lines depends on the font.
  const QRect needed = two->fontMetrics().boundingRect(two->contentsRect(), Qt::TextWordWrap, two->text());
  // Guards the checks below: if the text fitted on one line, they would say nothing about
  // wrapping.
  ASSERT_GT(two->fontMetrics().horizontalAdvance(two->text()), two->contentsRect().width())
      << "the text needs two lines";
  EXPECT_TRUE(two->wordWrap());
  EXPECT_LE(needed.height(), two->contentsRect().height());
  EXPECT_FALSE(one->wordWrap());
  // Text that would need more lines than its box holds keeps its first line
  // whole rather than losing its top and bottom.
  auto* three = qobject_cast<QLabel*>(dlg.GetDlgItem(1603)->GetWidget());
  ASSERT_NE(three, nullptr);
  EXPECT_FALSE(three->wordWrap());
  dlg.DestroyWindow();
}

// The columns of a report list are the ones inserted, with no stray
// column left by the view's default.
TEST(Dialog, ListViewHasOnlyTheInsertedColumns) {
  RegisterDialogTemplate(60231, {"Tracks", {120, 80}, {{1310, CtrlKind::ListView, "", {5, 5, 115, 75}}}});
  CDialog dlg(60231);
  ASSERT_TRUE(dlg.Create(60231));
  auto* list = static_cast<CListCtrl*>(dlg.GetDlgItem(1310));
  EXPECT_EQ(list->InsertColumn(0, "No", 20), 0);
  EXPECT_EQ(list->InsertColumn(1, "Time", 30), 1);
  EXPECT_EQ(list->InsertColumn(1, "File", 60), 1);
  auto* tree = qobject_cast<QTreeWidget*>(list->GetWidget());
  ASSERT_NE(tree, nullptr);
  // A QTreeWidget starts out with one column of its own, which must not be added to the three
  // inserted. Inserting File at 1 pushes Time on to 2.
  ASSERT_EQ(tree->columnCount(), 3);
  EXPECT_EQ(tree->headerItem()->text(0), "No");
  EXPECT_EQ(tree->headerItem()->text(1), "File");
  EXPECT_EQ(tree->headerItem()->text(2), "Time");
  dlg.DestroyWindow();
}

}  // namespace

namespace {

TEST(Dialog, OwnerDrawnListItemsAreDrawnThroughTheDeviceContextHook) {
  // Static, so that the lambda can count without capturing a local of the test.
  static int runs = 0;
  // The hook stands between the list's painting and the item callback: it gets the painter and
  // must call draw for anything to appear. A null CDC is enough, as m_drawItem below does not use
  // it. The hook is global and is taken out at the end.
  qv::ui::SetDcRunner([](QPainter&, CWnd&, const std::function<void(CDC*)>& draw) {
    ++runs;
    draw(nullptr);
  });
  RegisterDialogTemplate(60217,
                         {"Kits", {120, 80}, {{1300, CtrlKind::ListBox, "", {5, 5, 115, 75}, LBS_OWNERDRAWFIXED}}});
  CDialog dlg(60217);
  ASSERT_TRUE(dlg.Create(60217));
  auto* list = static_cast<CListBox*>(dlg.GetDlgItem(1300));
  list->SetItemHeight(0, 16);
  for (const char* kit : {"Standard", "Room", "Power"}) list->AddString(kit);
  list->SetCurSel(1);
  std::vector<std::pair<int, bool>> drawn;
  list->m_drawItem = [&](CDC*, int index, CRect rect, bool selected) {
    EXPECT_EQ(rect.Height(), 16);
    drawn.emplace_back(index, selected);
  };
  list->GetWidget()->grab();
  EXPECT_GT(runs, 0);
  // A lower bound, since the list may paint more than once; the first pass goes through the items
  // in order.
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(drawn[1], std::make_pair(1, true));
  EXPECT_EQ(drawn[0], std::make_pair(0, false));
  qv::ui::SetDcRunner(nullptr);
  dlg.DestroyWindow();
}

}  // namespace

namespace {

TEST(Dialog, AScrollBarReportsItsMovesAndMovesOnlyWhenTold) {
  RegisterDialogTemplate(60218, {"Spinner", {100, 60}, {{1400, CtrlKind::VScrollBar, "", {5, 5, 15, 55}}}});
  class Spinner : public CDialog {
   public:
    Spinner() : CDialog(60218) {}
    // The program decides whether the bar moves: with follow off a line-down is only recorded,
    // with it on the handler moves the bar by 5.
    void OnVScroll(UINT code, UINT, CWnd* bar) override {
      codes.push_back(code);
      if (code == SB_LINEDOWN && follow)
        static_cast<CScrollBar*>(bar)->SetScrollPos(static_cast<CScrollBar*>(bar)->GetScrollPos() + 5);
    }
    std::vector<UINT> codes;
    bool follow = false;
  } dlg;
  ASSERT_TRUE(dlg.Create(60218));
  auto* bar = static_cast<CScrollBar*>(dlg.GetDlgItem(1400));
  bar->SetScrollRange(0, 100);
  EXPECT_EQ(bar->SetScrollPos(10), 0);
  auto* qbar = qobject_cast<QAbstractSlider*>(bar->GetWidget());
  qbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar->GetScrollPos(), 10);
  dlg.follow = true;
  qbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Exactly 10 + 5: the slider's own single step must not be added to the handler's move.
  EXPECT_EQ(bar->GetScrollPos(), 15);
  EXPECT_EQ(dlg.codes, (std::vector<UINT>{SB_LINEDOWN, SB_LINEDOWN}));
  dlg.DestroyWindow();
}

TEST(Dialog, EditsKeepTheirModifyFlagAndUndo) {
  RegisterDialogTemplate(60219, {"Cell", {100, 30}, {{1500, CtrlKind::Edit, "64", {5, 5, 60, 18}}}});
  CDialog dlg(60219);
  ASSERT_TRUE(dlg.Create(60219));
  auto* edit = static_cast<CEdit*>(dlg.GetDlgItem(1500));
  auto* line = qobject_cast<QLineEdit*>(edit->GetWidget());
  // Puts the cursor at the end with nothing selected, so the insertion appends and makes 647
  // instead of replacing the text.
  line->end(false);
  line->insert("7");
  EXPECT_TRUE(edit->GetModify());
  EXPECT_TRUE(edit->CanUndo());
  edit->Undo();
  EXPECT_EQ(edit->GetWindowText(), "64");
  line->insert("9");
  // Forgets the undo steps but leaves the text as it is, at 649.
  edit->EmptyUndoBuffer();
  EXPECT_FALSE(edit->CanUndo());
  EXPECT_EQ(edit->GetWindowText(), "649");
  edit->SetModify(FALSE);
  EXPECT_FALSE(edit->GetModify());
  dlg.DestroyWindow();
}

}  // namespace

namespace {

TEST(Dialog, LabelMnemonicLeadsToTheNextControl) {
  RegisterDialogTemplate(60230, {"Rate",
                                 {120, 40},
                                 {{-1, CtrlKind::Static, "&Rate (Hz):", {5, 5, 50, 15}},
                                  {1600, CtrlKind::Edit, "20", {55, 5, 100, 15}},
                                  {-1, CtrlKind::Static, "Plain", {5, 20, 50, 30}}}});
  CDialog dlg(60230);
  ASSERT_TRUE(dlg.Create(60230));
  QLabel* mnemonic = nullptr;
  QLabel* plain = nullptr;
  // Both labels have the id -1 and cannot be looked up by it, so they are told apart by their
  // text.
  for (QLabel* l : dlg.GetWidget()->findChildren<QLabel*>()) (l->text() == "Plain" ? plain : mnemonic) = l;
  ASSERT_NE(mnemonic, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(mnemonic->buddy(), dlg.GetDlgItem(1600)->GetWidget());
  EXPECT_EQ(plain->buddy(), nullptr);
  dlg.DestroyWindow();
}

// Dialog units follow the mean letter width of the font in use, so a label
// laid out at four units a letter shows its whole text in any font.
TEST(Dialog, LabelsSizedInDialogUnitsHoldTheirTextInEveryFont) {
  const QFont saved = QApplication::font();
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::vector<std::string> texts = {letters, "Transpose", "General transposition by", "Barlines Repeats"};
  for (const char* family : {"Liberation Sans", "DejaVu Sans", "Liberation Serif"}) {
    for (int points : {8, 9, 11}) {
      // Set before Create, because dialog units are turned into pixels with the font in use at
      // that time.
      QApplication::setFont(QFont(family, points));
      std::vector<DlgControl> controls;
      int top = 2;
      for (std::size_t i = 0; i < texts.size(); ++i, top += 12)
        controls.push_back({static_cast<int>(1700 + i),
                            CtrlKind::Static,
                            texts[i],
                            {2, top, 2 + 4 * static_cast<int>(texts[i].size()) + 4, top + 10}});
      // Registers the same id again for each font and size. Every label gets four units a letter
      // and four to spare: the 52 letters take 212 units, from 2 to 214, inside the width of 240.
      RegisterDialogTemplate(60231, {"Fit", {240, top + 4}, controls});
      CDialog dlg(60231);
      ASSERT_TRUE(dlg.Create(60231));
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const QWidget* label = dlg.GetDlgItem(static_cast<int>(1700 + i))->GetWidget();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(texts[i])))
            << family << " " << points << " " << texts[i];
      }
      dlg.DestroyWindow();
    }
  }
  QApplication::setFont(saved);
}

// Combo and list boxes keep their items the same way: sorted adds, inserts
// past the end, item data, and exact finds from any start, even one outside
// the list.
// A tab in a list item moves the text on to the tab stop, in the dialog
// units the dialog's own layout uses (so a header at a stop lines up);
// several stops start the columns in turn; owner-drawn lists keep their own.
TEST(Dialog, ListItemTabsLineUpAtTheTabStop) {
  CWnd host;
  ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 400, 100), false));
  const auto inkStarts = [](QWidget* w) {
    const QImage image = w->grab().toImage();
    // The inked columns of the first row.
    const int rowMid = std::max(1, w->fontMetrics().height() / 2 + 2);
    std::vector<int> starts;
    bool inInk = false;
    for (int x = 0; x < image.width(); ++x) {
      bool ink = false;
      for (int y = 0; y < rowMid * 2 && y < image.height(); ++y) ink |= qGray(image.pixel(x, y)) < 128;
      if (ink && !inInk) starts.push_back(x);
      inInk = ink;
    }
    return starts;
  };
  // Converts a horizontal distance from dialog units to pixels through the layout's own mapping,
  // by way of an empty rectangle.
  const auto units = [](QWidget* w, int du) {
    CRect r(du, 0, du, 0);
    qv::ui::MapDialogUnits(w, &r);
    return r.left;
  };
  // Declared after host, so the control is destroyed before the window it was made in.
  std::unique_ptr<CWnd> list(
      qv::ui::MakeControl(host, host.GetWidget(), static_cast<int>(CtrlKind::ListBox), 2, "", 0));
  auto* l = dynamic_cast<CListBox*>(list.get());
  ASSERT_NE(l, nullptr);
  QWidget* w = l->GetWidget();
  w->resize(400, 60);
  constexpr int kStop = 80;
  // With a single stop the spacing repeats, so the second and third letters are expected at 80 and
  // 160 units from the first; the list below with stops at 80 and 200 uses them in turn.
  l->SetTabStops(kStop);
  l->AddString("I\tI\tI");
  EXPECT_EQ(l->GetText(0), "I\tI\tI");
  std::vector<int> starts = inkStarts(w);
  ASSERT_GE(starts.size(), 3u);
  EXPECT_NEAR(starts[1] - starts[0], units(w, kStop), 2);
  EXPECT_NEAR(starts[2] - starts[0], 2 * units(w, kStop), 2);  // one stop repeats

  std::unique_ptr<CWnd> two(qv::ui::MakeControl(host, host.GetWidget(), static_cast<int>(CtrlKind::ListBox), 4, "", 0));
  auto* t = dynamic_cast<CListBox*>(two.get());
  QWidget* tw = t->GetWidget();
  tw->resize(400, 60);
  t->SetTabStops(std::vector<int>{kStop, 200});
  t->AddString("I\tI\tI");
  starts = inkStarts(tw);
  ASSERT_GE(starts.size(), 3u);
  EXPECT_NEAR(starts[1] - starts[0], units(tw, kStop), 2);
  EXPECT_NEAR(starts[2] - starts[0], units(tw, 200), 2);

  std::unique_ptr<CWnd> drawn(
      qv::ui::MakeControl(host, host.GetWidget(), static_cast<int>(CtrlKind::ListBox), 3, "", LBS_OWNERDRAWFIXED));
  QAbstractItemDelegate* own = dynamic_cast<QAbstractItemView*>(drawn->GetWidget())->itemDelegate();
  // Tab stops must not replace the delegate of an owner-drawn list, as that is what draws its
  // items.
  dynamic_cast<CListBox*>(drawn.get())->SetTabStops(kStop);
  EXPECT_EQ(dynamic_cast<QAbstractItemView*>(drawn->GetWidget())->itemDelegate(), own);
}

TEST(Dialog, ComboAndListBoxesKeepTheirItemsAlike) {
  CWnd host;
  ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 200, 200), false));
  std::unique_ptr<CWnd> combo(
      qv::ui::MakeControl(host, host.GetWidget(), static_cast<int>(CtrlKind::ComboDropList), 1, "", CBS_SORT));
  std::unique_ptr<CWnd> list(
      qv::ui::MakeControl(host, host.GetWidget(), static_cast<int>(CtrlKind::ListBox), 2, "", LBS_SORT));
  auto* c = dynamic_cast<CComboBox*>(combo.get());
  auto* l = dynamic_cast<CListBox*>(list.get());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(l, nullptr);
  const int sortedAt[] = {0, 0, 1};  // coda, then Volta before it, segno between
  int n = 0;
  for (const char* name : {"Volta", "coda", "segno"}) {
    EXPECT_EQ(c->AddString(name), sortedAt[n]) << name;
    EXPECT_EQ(l->AddString(name), sortedAt[n++]) << name;
  }
  // InsertString does not sort, and an index past the end appends: the order is now coda, segno,
  // Volta, fine.
  EXPECT_EQ(c->InsertString(9, "fine"), 3);
  EXPECT_EQ(l->InsertString(9, "fine"), 3);
  // The search begins after start and wraps round, so the start item itself is looked at last and
  // segno is still found from 1. A start outside the list, such as -5 or 7, searches all of it.
  const struct {
    int start;
    const char* text;
    int found;
  } finds[] = {{-1, "SEGNO", 1}, {1, "segno", 1}, {2, "coda", 0},
               {-5, "fine", 3},  {7, "coda", 0},  {0, "missing", CB_ERR}};
  for (const auto& f : finds) {
    EXPECT_EQ(c->FindStringExact(f.start, f.text), f.found) << f.start << " " << f.text;
    EXPECT_EQ(l->FindStringExact(f.start, f.text), f.found) << f.start << " " << f.text;
  }
  EXPECT_EQ(c->SetItemData(3, 42), 0);
  EXPECT_EQ(l->SetItemData(3, 42), 0);
  // With four items, 4 is the first index that is out of range.
  EXPECT_EQ(c->SetItemData(4, 1), CB_ERR);
  EXPECT_EQ(l->SetItemData(4, 1), LB_ERR);
  EXPECT_EQ(c->GetItemData(3), 42u);
  EXPECT_EQ(l->GetItemData(3), 42u);
  // A bad index reads as 0, so the result alone cannot tell it from an item whose data is 0.
  EXPECT_EQ(c->GetItemData(4), 0u);
  EXPECT_EQ(l->GetItemData(-1), 0u);
  // The return value is the number of items left, not the index removed.
  EXPECT_EQ(c->DeleteString(0), 3);
  EXPECT_EQ(l->DeleteString(0), 3);
  EXPECT_EQ(c->DeleteString(3), CB_ERR);
  EXPECT_EQ(l->DeleteString(3), LB_ERR);
  EXPECT_EQ(c->GetLBText(0), "segno");
  EXPECT_EQ(l->GetText(0), "segno");
  EXPECT_EQ(c->GetLBText(3), "");
  EXPECT_EQ(l->GetText(3), "");
  EXPECT_EQ(c->GetItemData(2), 42u);  // the data went with its item
  EXPECT_EQ(l->GetItemData(2), 42u);
  c->ResetContent();
  l->ResetContent();
  EXPECT_EQ(c->GetCount(), 0);
  EXPECT_EQ(l->GetCount(), 0);
  // The controls go before their host, which must not be left to delete widgets they still refer
  // to.
  combo.reset();
  list.reset();
  host.DestroyWindow();
  // Qt carries out deleteLater from an event loop and none runs here, so the pending deletions are
  // done now and do not reach the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
