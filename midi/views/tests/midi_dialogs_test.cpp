#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

#include "midi/views/midi_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews {
namespace {

// The notification a control sends its dialog.
void Notify(CDialog* d, int id, UINT code) {
  d->SendMessage(WM_COMMAND, static_cast<WPARAM>(code) << 16 | static_cast<WPARAM>(id), 0);
}

void Click(CDialog* d, int id, bool check) {
  d->CheckDlgButton(id, check ? BST_CHECKED : BST_UNCHECKED);
  Notify(d, id, BN_CLICKED);
}

// Types into an edit as the keyboard does, over its whole text.
void Type(CDialog* d, int id, const std::string& text) {
  QWidget* w = d->GetDlgItem(id)->GetWidget();
  w->setFocus();
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(w, &all);
  for (char c : text) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(w, &key);
  }
}

bool Enabled(CDialog* d, int id) { return d->GetDlgItem(id)->IsWindowEnabled() != FALSE; }

void Shot(CDialog* d, const char* name) {
  if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/" + name);
}

using Fixture = qv::test::MdiFixture<CWinApp, CMDIFrameWnd>;
class MidiDialogsTest : public Fixture {};

TEST_F(MidiDialogsTest, VelocityAndDurationRefuseZeroAndWidenTheirRange) {
  CVelocityDurationDlg dlg;
  dlg.velocityPercent = 100;
  dlg.durationPercent = 100;
  dlg.fixedSide = 0;
  qv::test::WhenModalShown<CVelocityDurationDlg>([](CVelocityDurationDlg* d) {
    using D = CVelocityDurationDlg;
    // "0" typed alone is undone.
    Type(d, D::kVelocityEdit, "0");
    EXPECT_EQ(d->GetDlgItemText(D::kVelocityEdit), "100");
    // 250 typed and left widens the bar to 250.
    d->SetDlgItemText(D::kVelocityEdit, "250");
    Notify(d, D::kVelocityEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->Velocity().Range().max, 250);
    auto* bar = dynamic_cast<CScrollBar*>(d->GetDlgItem(D::kVelocityBar));
    int low = 0, high = 0;
    bar->GetScrollRange(&low, &high);
    EXPECT_EQ(high, 250);
    EXPECT_EQ(bar->GetScrollPos(), 250);
    // The bar's right end is the widened range's.
    d->OnHScroll(7, 0, bar);
    EXPECT_EQ(d->GetDlgItemText(D::kVelocityEdit), "250");
    d->CheckRadioButton(D::kLeft, D::kRight, D::kRight);
    Shot(d, "velocity_duration.png");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.velocityPercent, 250);
  EXPECT_EQ(dlg.durationPercent, 100);
  EXPECT_EQ(dlg.fixedSide, 2);
}

TEST_F(MidiDialogsTest, MeasureSettingsJumpControlsAndTempo) {
  CMeasureSettingsDlg dlg;
  dlg.values.tempo = 120;
  dlg.values.numeratorIndex = 3;
  dlg.values.denominatorIndex = 2;
  dlg.values.keyIndex = 7;
  dlg.values.minor = 0;
  dlg.values.jump = true;
  dlg.values.jumpKind = MeasureSettings::kDaCapo;
  qv::test::WhenModalShown<CMeasureSettingsDlg>([](CMeasureSettingsDlg* d) {
    using D = CMeasureSettingsDlg;
    EXPECT_TRUE(Enabled(d, D::kAlSegno));
    EXPECT_TRUE(Enabled(d, D::kAlFine));
    EXPECT_FALSE(Enabled(d, D::kAlCoda));
    Click(d, D::kDaCoda, true);
    EXPECT_FALSE(Enabled(d, D::kAlSegno));
    EXPECT_TRUE(Enabled(d, D::kAlCoda));
    Click(d, D::kAlFine, true);
    Click(d, D::kAlCoda, true);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kAlFine), static_cast<UINT>(BST_UNCHECKED));
    // On pass: 6 typed and left is refused.
    Click(d, D::kOnPass, true);
    EXPECT_EQ(d->GetDlgItemText(D::kOnPassEdit), "1");
    d->SetDlgItemText(D::kOnPassEdit, "6");
    Notify(d, D::kOnPassEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->values.onPassNumber, 1);
    EXPECT_EQ(d->GetDlgItemText(D::kOnPassEdit), "1");
    // Ending: pass 1 is chosen for a first measure without passes.
    Click(d, D::kEndingFirst, true);
    auto* list = dynamic_cast<CListBox*>(d->GetDlgItem(D::kEndingList));
    ASSERT_EQ(list->GetCount(), 10);
    EXPECT_GT(list->GetSel(0), 0);
    Click(d, D::kRepeatFirst, true);
    EXPECT_EQ(d->GetDlgItemText(D::kPassesEdit), "2");
    // A tempo of 350 widens the bar.
    d->SetDlgItemText(D::kTempoEdit, "350");
    Notify(d, D::kTempoEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->Tempo().Range().max, 350);
    Shot(d, "measure_settings.png");
    // Unchecking Jump takes everything that hangs on it.
    Click(d, D::kJump, false);
    for (int id : {D::kDaCapo, D::kDalSegno, D::kDaCoda, D::kToMeasure, D::kAlFine, D::kAlSegno, D::kAlCoda, D::kOnPass,
                   D::kToMeasureEdit})
      EXPECT_FALSE(Enabled(d, id)) << id;
    EXPECT_EQ(d->GetDlgItemText(D::kToMeasureEdit), "");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  const MeasureSettings& v = dlg.values;
  EXPECT_EQ(v.tempo, 350);
  EXPECT_FALSE(v.jump);
  EXPECT_EQ(v.jumpKind, MeasureSettings::kJumpNone);
  EXPECT_EQ(v.onPassNumber, 0);
  EXPECT_EQ(v.passes, 2);
  EXPECT_EQ(v.endingPasses, 1u);
  EXPECT_EQ(v.numeratorIndex, 3);
  EXPECT_EQ(v.minor, 0);
}

TEST_F(MidiDialogsTest, DrumSetLinksByDraggingAndAsksWhenIncomplete) {
  CDrumSetDlg dlg(DefaultDrumMap());
  qv::test::MessageBoxRecorder boxes(IDNO);
  qv::test::WhenModalShown<CDrumSetDlg>([&boxes](CDrumSetDlg* d) {
    CDrumMapCtrl& ctrl = d->MapControl();
    QWidget* w = ctrl.GetCanvas();
    const qv::gdi::Point o = ctrl.Origin();
    const auto centre = [&](const qv::gdi::Rect& r) {
      return QPointF(o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2);
    };
    const auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    const QPointF from = centre(d->Model().LabelOf(38)->rect), to = centre(d->Model().Positions()[12].rect);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(d->GetKeyMap()[12], 38);
    // Right-click a position: OK asks, and No keeps the dialog.
    const QPointF pos5 = centre(d->Model().Positions()[5].rect);
    send(QEvent::MouseButtonPress, pos5, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, pos5, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(d->GetKeyMap()[5], 0);
    Shot(d, "drum_set.png");
    d->OnOK();
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(d->GetWidget()->isVisible());
    d->OnCancel();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Drum set is not completed.\nDo you want to finish assignment anyway?");
}

}  // namespace
}  // namespace qv::midviews
