/*
 * Opens the score program's modal dialogs from tests, works their controls as a user would, and
 * checks what they show, refuse and hand back. A test sets a dialog's members, registers a
 * callback with WhenShown, then calls DoModal, which does not return until the callback's clicks
 * have closed the dialog. Callbacks therefore copy what they see into captured locals, and the
 * expectations on those and on the members follow DoModal. The go-to dialog's remembered mode and
 * state word source outlive a single dialog, so tests that depend on them set them first. Two
 * tests work without opening a dialog, on the font conversion and the tempo arithmetic.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "midi/views/play_range_dialog.h"
#include "platform/core/byte_order.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "scoredoc/join_voices.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/tempo_dialog.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using namespace qv::scoredoc;
using qv::midviews::CPlayRangeDlg;

// A key typed into an edit box, as the user types it.
void Key(CDialog& dlg, int id, Qt::Key key, const QString& text) {
  // The event goes straight to the edit's widget and is handled before sendEvent returns, so a
  // caller can look at the dialog's reaction on the next line. Printable keys need their character
  // in `text`, because a line edit inserts the text and not the key code; Backspace works by its
  // key with empty text.
  QWidget* edit = dlg.GetDlgItem(id)->GetWidget();
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(edit, &press);
}

// Runs the dialog, types `typed` into the box and clicks OK; true when the
// dialog refused it and stayed open (it is then cancelled).
template <class D>
bool TypeAndOk(D& dlg, int box, const std::string& typed, std::intptr_t& result) {
  // The callback writes this by reference while DoModal runs, so it has its final value when the
  // function returns it.
  bool stayedOpen = false;
  // The callback has to be registered before DoModal, which blocks until the dialog closes.
  WhenShown<D>([&](D& d) {
    d.SetDlgItemText(box, typed);
    Click(d, IDOK);
    stayedOpen = d.GetWidget()->isVisible();
    // A refused value leaves the dialog running, and without this cancel DoModal would not return.
    // `result` is then IDCANCEL, which is how callers see a refusal.
    if (stayedOpen) Click(d, IDCANCEL);
  });
  result = dlg.DoModal();
  return stayedOpen;
}

TEST(GoToDialog, TypedNumbersAreBroughtInsideTheModesLimits) {
  struct Case {
    int mode;  // the radio button clicked
    std::string typed;
    int want;
  };
  // With the limits set below, pages run from 1 to 12 and measures from 5 to 140. So page 0 is
  // raised to 1, 99 is lowered to 12, and measure -3 becomes 5, while values inside the limits
  // come back as typed.
  const Case cases[] = {
      {CGoToDlg::kPage, "0", 1},     {CGoToDlg::kPage, "99", 12},      {CGoToDlg::kPage, "7", 7},
      {CGoToDlg::kMeasure, "-3", 5}, {CGoToDlg::kMeasure, "140", 140},
  };
  for (const Case& c : cases) {
    CGoToDlg dlg;
    // The three arrays are indexed by mode in the order section, page, measure, so 5 and 140 are
    // the measure limits.
    dlg.m_lowest = {1, 1, 5};
    dlg.m_highest = {1, 12, 140};
    dlg.m_number = {1, 3, 9};
    dlg.m_newView = 0;
    // Starts at the value the test rejects, so a callback that did not run would fail the check
    // after DoModal.
    bool newViewEnabled = true;
    std::string range;
    WhenShown<CGoToDlg>([&](CGoToDlg& d) {
      newViewEnabled = d.GetDlgItem(CGoToDlg::kNewView)->GetWidget()->isEnabled();
      // The mode is chosen before the range text is read and the number typed, because both the
      // text and the limits depend on the mode.
      Click(d, c.mode);
      range = d.GetDlgItemText(CGoToDlg::kRangeText);
      d.SetDlgItemText(CGoToDlg::kNumber, c.typed);
      Click(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // The radio buttons' ids follow one another from kSection, so the difference is the mode
    // number that also indexes m_number.
    const int mode = c.mode - CGoToDlg::kSection;
    EXPECT_EQ(dlg.Mode(), mode);
    EXPECT_EQ(dlg.m_number[static_cast<std::size_t>(mode)], c.want) << c.typed;
    EXPECT_EQ(range, mode == CGoToDlg::kModePage ? "1 ... 12" : "5 ... 140");
    EXPECT_FALSE(newViewEnabled);
    EXPECT_EQ(dlg.m_newView, 0);
    EXPECT_EQ(CGoToDlg::RememberedMode(), mode);
  }
}

// A line joins the checked radio button to the "number:" label; choosing
// the other mode moves it.
TEST(GoToDialog, ALineJoinsTheChosenModeToTheNumber) {
  // The remembered mode is shared by all go-to dialogs and may be left over from another test; the
  // first check below needs the dialog to open on the page mode.
  CGoToDlg::SetRememberedMode(CGoToDlg::kModePage);
  CGoToDlg dlg;
  std::array<bool, 2> drawn{};
  WhenShown<CGoToDlg>([&](CGoToDlg& d) {
    QWidget* surface = d.GetWidget();
    // Finds the point halfway between the right edge of a radio button and the left edge of the
    // number label, and looks there for dark pixels in a fresh picture of the dialog. Each call
    // grabs again, so it sees the line as it is after the latest click.
    const auto inkMidway = [&](int radioId) {
      QWidget* radio = d.GetDlgItem(radioId)->GetWidget();
      QWidget* label = d.GetDlgItem(CGoToDlg::kNumberLabel)->GetWidget();
      // geometry() is given in the parent's coordinates, so the point is mapped from the parent to
      // the dialog that is grabbed.
      const QPoint a =
          radio->parentWidget()->mapTo(surface, QPoint(radio->geometry().right(), radio->geometry().center().y()));
      const QPoint b =
          label->parentWidget()->mapTo(surface, QPoint(label->geometry().left(), label->geometry().center().y()));
      const QImage shot = surface->grab().toImage();
      const QPoint m = (a + b) / 2;
      int dark = 0;
      // Looks at three by three pixels, so a line that passes one pixel beside the computed middle
      // still counts.
      for (int y = m.y() - 1; y <= m.y() + 1; ++y)
        for (int x = m.x() - 1; x <= m.x() + 1; ++x) dark += qGray(shot.pixel(x, y)) < 128;
      return dark > 0;
    };
    // Both buttons are examined each time: a line at the chosen mode is not enough, the other mode
    // must have none.
    drawn[0] = inkMidway(CGoToDlg::kPage) && !inkMidway(CGoToDlg::kMeasure);
    Click(d, CGoToDlg::kMeasure);
    drawn[1] = inkMidway(CGoToDlg::kMeasure) && !inkMidway(CGoToDlg::kPage);
    Click(d, IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_TRUE(drawn[0]) << "page";
  EXPECT_TRUE(drawn[1]) << "measure";
}

// The dialog opens with the keys going to the number: typed digits replace
// it and Enter goes there.
TEST(GoToDialog, ATypedNumberAndEnterGoThere) {
  CGoToDlg::SetRememberedMode(CGoToDlg::kModePage);
  CGoToDlg dlg;
  dlg.m_highest = {1, 12, 140};
  dlg.m_number = {1, 3, 9};
  WhenShown<CGoToDlg>([&](CGoToDlg& d) {
    QWidget* surface = d.GetWidget();
    // The keys go where the dialog's focus is, as the keyboard's do.
    for (const auto& [key, text] : {std::pair{Qt::Key_1, QString("1")}, std::pair{Qt::Key_1, QString("1")},
                                    std::pair{Qt::Key_Return, QString("\r")}}) {
      // Asked again for every key, so a focus that moved between keys would be followed.
      QWidget* focus = surface->focusWidget();
      ASSERT_NE(focus, nullptr);
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
      QApplication::sendEvent(focus, &press);
    }
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.Mode(), CGoToDlg::kModePage);
  // The box opened with 3. Digits added to it would have made 311 or 113, which the limit brings
  // down to 12, so 11 shows that the old number was replaced.
  EXPECT_EQ(dlg.m_number[CGoToDlg::kModePage], 11);
}

TEST(GoToDialog, OpensOnThePendingModeElseTheLastOneAndNeverOnParts) {
  // The second byte holds the pending mode plus one, with 0 for none: 3 gives measure, which is
  // mode 2, and 2 gives page, mode 1. Taking the mode clears that byte and leaves the low byte as
  // it was.
  std::uint32_t state = 0x0000'0301;  // pending measure
  CGoToDlg::SetRememberedMode(CGoToDlg::kModePage);
  CGoToDlg::TakePendingMode(state);
  EXPECT_EQ(state, 0x0000'0001u);
  EXPECT_EQ(CGoToDlg::RememberedMode(), CGoToDlg::kModeMeasure);
  CGoToDlg::TakePendingMode(state);  // nothing pending: the last mode stays
  EXPECT_EQ(CGoToDlg::RememberedMode(), CGoToDlg::kModeMeasure);

  // A dialog built takes the pending mode of the application's word.
  state = 0x0000'0201;  // pending page
  // The source hands out the address of a local variable, so it is removed below, before `state`
  // goes out of scope and before another dialog is built.
  CGoToDlg::SetStateWordSource([&state] { return &state; });
  CGoToDlg::SetRememberedMode(CGoToDlg::kModeMeasure);
  // The constructor alone takes the pending mode; it wins over the remembered measure mode without
  // the dialog being shown.
  EXPECT_EQ(CGoToDlg().Mode(), CGoToDlg::kModePage);
  EXPECT_EQ(state, 0x0000'0001u);
  CGoToDlg::SetStateWordSource(nullptr);

  // The section button is hidden, so a remembered section mode must fall back to page, or the
  // dialog would open with no visible button checked.
  CGoToDlg::SetRememberedMode(CGoToDlg::kModeSection);
  CGoToDlg dlg;
  bool sectionHidden = false, pageChecked = false;
  WhenShown<CGoToDlg>([&](CGoToDlg& d) {
    sectionHidden = !d.GetDlgItem(CGoToDlg::kSection)->GetWidget()->isVisible();
    pageChecked = d.IsDlgButtonChecked(CGoToDlg::kPage) != 0;
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(sectionHidden);
  EXPECT_TRUE(pageChecked);
}

TEST(StartMeasureDialog, ValuesOutsideTheRangeAreRefused) {
  struct Case {
    std::string typed;
    bool accepted;
    int want;
  };
  // Both ends of -10000 to 10000 are accepted and the next number on either side is refused, as is
  // text that is no number. `want` is compared for accepted rows only.
  const Case cases[] = {{"-5", true, -5},    {"10000", true, 10000}, {"-10000", true, -10000},
                        {"10001", false, 1}, {"-10001", false, 1},   {"x", false, 1}};
  for (const Case& c : cases) {
    // A recorder made anew for each case lets Count() cover that case alone: one message for a
    // refusal, none otherwise.
    qv::test::MessageBoxRecorder messages;
    CStartMeasureDlg dlg(1);
    std::intptr_t result = 0;
    const bool stayedOpen = TypeAndOk(dlg, CStartMeasureDlg::kNumber, c.typed, result);
    EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL) << c.typed;
    EXPECT_EQ(stayedOpen, !c.accepted);
    EXPECT_EQ(messages.Count(), c.accepted ? 0 : 1);
    if (c.accepted) {
      EXPECT_EQ(dlg.m_number, c.want);
    }
  }
}

TEST(JoinVoicesDialog, DistancesFromOneToTwentyAreTaken) {
  // Typed text and the distance taken; 0 when OK refuses it.
  const std::pair<std::string, int> cases[] = {{"1", 1}, {"20", 20}, {"0", 0}, {"21", 0}, {"100", 0}};
  // A single number describes each outcome: `taken` is 0 exactly when the dialog should have
  // stayed open, and otherwise the distance it should return.
  for (const auto& [typed, taken] : cases) {
    qv::test::MessageBoxRecorder messages;
    CJoinVoicesDlg dlg(6);
    std::intptr_t result = 0;
    EXPECT_EQ(TypeAndOk(dlg, CJoinVoicesDlg::kDistance, typed, result), taken == 0) << typed;
    EXPECT_EQ(result == IDOK ? dlg.Distance() : 0, taken) << typed;
  }
  // A remembered distance beyond the range starts inside it.
  EXPECT_EQ(CJoinVoicesDlg(100).Distance(), 20);
}

TEST(PartNameDialog, NamesLongerThanTheFieldAreRefused) {
  // `fits` is worked out from kMaxName, so changing that constant changes what is expected of
  // these two lengths.
  for (const std::size_t length : {std::size_t{64}, std::size_t{65}}) {
    qv::test::MessageBoxRecorder messages;
    CPartNameDlg dlg;
    const std::string name(length, 'V');
    WhenShown<CPartNameDlg>([&](CPartNameDlg& d) {
      d.SetDlgItemText(CPartNameDlg::kName, name);
      Click(d, IDOK);
      // A refused name leaves the dialog open; cancelling it lets DoModal return.
      if (d.GetWidget()->isVisible()) Click(d, IDCANCEL);
    });
    const bool fits = length <= CPartNameDlg::kMaxName;
    EXPECT_EQ(dlg.DoModal(), fits ? IDOK : IDCANCEL);
    if (fits) {
      EXPECT_EQ(dlg.m_name, name);
    }
    EXPECT_EQ(messages.Count(), fits ? 0 : 1);
  }
}

TEST(ScoreHeaderDialog, AFirstTypedCharacterShowsTheTextAndLengthsAreChecked) {
  CScoreHeaderDlg dlg;
  // Both show boxes start clear, so a box found checked later was checked by the dialog's reaction
  // to the edit.
  dlg.m_showComposer = 0;
  dlg.m_showTitle = 0;
  // Each flag starts at the value the expectations reject, so a callback that did not run cannot
  // pass the test.
  bool typedChecks = false, pastedChecks = true, deletingUnchecks = true;
  WhenShown<CScoreHeaderDlg>([&](CScoreHeaderDlg& d) {
    Key(d, CScoreHeaderDlg::kComposer, Qt::Key_B, "B");
    typedChecks = d.IsDlgButtonChecked(CScoreHeaderDlg::kShowComposer) != 0;
    // Emptying the field again must leave the box checked: typing turns it on, but deleting does
    // not turn it off.
    Key(d, CScoreHeaderDlg::kComposer, Qt::Key_Backspace, "");
    deletingUnchecks = d.IsDlgButtonChecked(CScoreHeaderDlg::kShowComposer) == 0;
    // insert() changes the text without a key event, which tells it apart from typing; the title's
    // box must stay clear.
    qobject_cast<QLineEdit*>(d.GetDlgItem(CScoreHeaderDlg::kTitle)->GetWidget())->insert("Ten chars!");  // pasted
    pastedChecks = d.IsDlgButtonChecked(CScoreHeaderDlg::kShowTitle) != 0;
    // 47 characters are the longest title accepted; the second dialog below tries 48 and is
    // refused with one message.
    d.SetDlgItemText(CScoreHeaderDlg::kTitle, std::string(47, 'T'));
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(typedChecks);
  EXPECT_FALSE(deletingUnchecks);
  EXPECT_FALSE(pastedChecks);
  EXPECT_EQ(dlg.m_title, std::string(47, 'T'));

  qv::test::MessageBoxRecorder messages;
  CScoreHeaderDlg tooLong;
  WhenShown<CScoreHeaderDlg>([&](CScoreHeaderDlg& d) {
    d.SetDlgItemText(CScoreHeaderDlg::kTitle, std::string(48, 'T'));
    Click(d, IDOK);
    if (d.GetWidget()->isVisible()) Click(d, IDCANCEL);
  });
  EXPECT_EQ(tooLong.DoModal(), IDCANCEL);
  EXPECT_EQ(messages.Count(), 1);
}

TEST(TextFonts, AStylesFontIsShownInPointsAndStoredInScreenPixels) {
  qv::TextStyle style{};
  qv::SetTextStyleName(style, "Title");
  // A negative height is the character height in pixels, stored as the two's complement bit
  // pattern of the signed value.
  qv::PutU32LE(style.data() + qv::text_style::kHeight, static_cast<std::uint32_t>(-16));
  qv::PutU32LE(style.data() + qv::text_style::kWeight, 700);
  style[qv::text_style::kItalic] = 1;
  qv::SetTextStyleFace(style, "Liberation Serif");
  qv::PutU32LE(style.data() + qv::text_style::kColour, 0x123456);
  FontChoice f = StyleFontChoice(style);
  EXPECT_EQ(f.face, "Liberation Serif");
  // At 96 pixels to the inch, 16 pixels are 16 * 72 / 96 = 12 points, kept as 120 tenths.
  EXPECT_EQ(f.pointSizeTenths, 120);
  EXPECT_EQ(f.weight, 700);
  EXPECT_TRUE(f.italic);
  EXPECT_FALSE(f.underline);
  EXPECT_EQ(f.color, 0x123456u);
  f.pointSizeTenths = 140;
  f.italic = false;
  f.underline = true;
  f.face = "Liberation Sans";
  SetStyleFontChoice(style, f);
  // 14 points are 14 * 96 / 72 = 18.67 pixels, rounded to 19 and stored negative again.
  EXPECT_EQ(static_cast<std::int32_t>(qv::GetU32LE(style.data() + qv::text_style::kHeight)), -19);
  EXPECT_EQ(style[qv::text_style::kItalic], 0);
  EXPECT_EQ(style[qv::text_style::kUnderline], 1);
  EXPECT_EQ(qv::TextStyleName(style), "Title");  // the name stays
  EXPECT_EQ(StyleFontChoice(style).face, "Liberation Sans");
}

TEST(ScoreHeaderDialog, SetFontChangesTheTitlesFontAndCancelKeepsTheComposers) {
  CScoreHeaderDlg dlg;
  // Sizes are in tenths of a point, so 180 appears in the font dialog's size box as 18.
  dlg.m_titleFont = {"Liberation Serif", 180, 400, false, false, false, 0};
  dlg.m_composerFont = {"Liberation Sans", 100, 400, true, false, false, 0x0000FF};
  WhenShown<CScoreHeaderDlg>([&](CScoreHeaderDlg& d) {
    // The inner callback is registered before the click on the font button, because that click
    // runs the font dialog and comes back when it has closed. The same order is repeated for the
    // two composer font dialogs below.
    WhenShown<CTextFontDlg>([](CTextFontDlg& f) {
      EXPECT_EQ(f.GetDlgItemText(CTextFontDlg::kFace), "Liberation Serif");
      EXPECT_EQ(f.GetDlgItemText(CTextFontDlg::kSize), "18");
      f.SetDlgItemText(CTextFontDlg::kSize, "24");
      Click(f, CTextFontDlg::kBold);
      // Supplies a fixed colour in place of a chooser that would wait for a user, so it must be
      // set before the colour button is clicked.
      f.m_chooseColour = [](COLORREF) { return std::optional<COLORREF>(0x00AA00); };
      Click(f, CTextFontDlg::kColour);
      Click(f, IDOK);
    });
    Click(d, CScoreHeaderDlg::kTitleFont);
    // The size is changed and then cancelled; the composer's font must keep its 100 tenths.
    WhenShown<CTextFontDlg>([](CTextFontDlg& f) {
      f.SetDlgItemText(CTextFontDlg::kSize, "40");
      Click(f, IDCANCEL);
    });
    Click(d, CScoreHeaderDlg::kComposerFont);
    // Sizes the dialog refuses keep it open.
    WhenShown<CTextFontDlg>([](CTextFontDlg& f) {
      // Lives within this callback, so the count covers the refused size 500 and nothing from the
      // earlier dialogs.
      qv::test::MessageBoxRecorder refused;
      f.SetDlgItemText(CTextFontDlg::kSize, "500");
      Click(f, IDOK);
      EXPECT_EQ(refused.Count(), 1);
      Click(f, IDCANCEL);
    });
    Click(d, CScoreHeaderDlg::kComposerFont);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_titleFont.pointSizeTenths, 240);
  EXPECT_EQ(dlg.m_titleFont.weight, CTextFontDlg::kBoldWeight);
  EXPECT_EQ(dlg.m_titleFont.color, 0x00AA00u);
  EXPECT_EQ(dlg.m_titleFont.face, "Liberation Serif");
  EXPECT_EQ(dlg.m_composerFont.pointSizeTenths, 100);
  EXPECT_TRUE(dlg.m_composerFont.italic);
  EXPECT_EQ(dlg.m_composerFont.color, 0x0000FFu);
}

TEST(Tempo, ABaseNoteChangeKeepsTheSpeed) {
  // A factor is the note's length relative to a quarter at 16384: one and a half times that for
  // the dotted quarter, twice for the half, half for the eighth.
  EXPECT_EQ(BeatFactor(kBaseQuarter), 16384);
  EXPECT_EQ(BeatFactor(kBaseDottedQuarter), 24576);
  EXPECT_EQ(BeatFactor(kBaseHalf), 32768);
  EXPECT_EQ(BeatFactor(kBaseEighth), 8192);
  struct Case {
    int tempo, from, to, want;
  };
  // The new tempo is tempo * factor(from) / factor(to), then held within 30 to 200. For 120
  // quarters, halves give 120 * 16384 / 32768 = 60 and dotted quarters 120 * 16384 / 24576 = 80.
  const Case cases[] = {
      {120, kBaseQuarter, kBaseHalf, 60},    {120, kBaseQuarter, kBaseDottedQuarter, 80},
      {120, kBaseQuarter, kBaseEighth, 200},  // 240 is beyond the range
      {40, kBaseQuarter, kBaseHalf, 30},      // 20 is below it
      {100, kBaseHalf, kBaseHalf, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertTempo(c.tempo, c.from, c.to), c.want) << c.tempo << " " << c.to;
}

TEST(TempoDialog, TheBaseNoteConvertsTheTempoAndAFixedMarkStaysShown) {
  CTempoDlg dlg;
  dlg.m_tempo = 120;
  // With this visibility the box is shown checked but disabled, and the value must come back
  // unchanged after OK.
  dlg.m_visibility = CTempoDlg::kAlwaysVisible;
  bool boxOff = false, boxChecked = false;
  std::string shown;
  WhenShown<CTempoDlg>([&](CTempoDlg& d) {
    boxOff = !d.GetDlgItem(CTempoDlg::kVisible)->GetWidget()->isEnabled();
    boxChecked = d.IsDlgButtonChecked(CTempoDlg::kVisible) != 0;
    auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(CTempoDlg::kBaseNote));
    combo->SetCurSel(3);  // half
    // Setting the selection from code sends no change notice under Windows rules, so it is sent by
    // hand, with the control's id in the low word and the notification code in the high word.
    d.SendMessage(WM_COMMAND, static_cast<WPARAM>(CTempoDlg::kBaseNote | (CBN_SELCHANGE << 16)), 0);
    shown = d.GetDlgItemText(CTempoDlg::kTempo);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(boxOff);
  EXPECT_TRUE(boxChecked);
  EXPECT_EQ(shown, "60");
  EXPECT_EQ(dlg.m_baseNote, kBaseHalf);
  EXPECT_EQ(dlg.m_tempo, 60);
  // 60 half notes a minute are 120 quarters, so the speed is the one the dialog was opened with.
  EXPECT_EQ(dlg.QuarterTempo(), 120);
  EXPECT_EQ(dlg.m_visibility, CTempoDlg::kAlwaysVisible);
}

// The preview follows the dialog: the base note and tempo chosen, in the
// text colour while the mark is shown and grey while it is hidden; it paints
// ink on its face.
TEST(TempoDialog, ThePreviewShowsTheMarkAsChosen) {
  CTempoDlg dlg;
  dlg.m_tempo = 90;
  dlg.m_visibility = 1;
  struct Seen {
    bool mark = false;
    int code = 0, tempo = 0;
    std::uint32_t colour = 0;
  } first, typed, hidden;
  int dark = 0;
  WhenShown<CTempoDlg>([&](CTempoDlg& d) {
    // Copies the preview's values at the moment of the call, so the three states can be compared
    // after the dialog has closed.
    const auto take = [&d] {
      const CTempoPreview& p = d.Preview();
      return Seen{p.HasMark(), p.Code(), p.Tempo(), p.Colour()};
    };
    first = take();
    qv::test::Type(d, CTempoDlg::kTempo, "144");
    typed = take();
    // The mark was visible at the start, so this click clears the box and hides it.
    Click(d, CTempoDlg::kVisible);
    hidden = take();
    CWnd* preview = d.GetDlgItem(CTempoDlg::kPreview);
    // The picture is taken while the mark is hidden. Its grey, 0x6D or 109, is still below the
    // limit of 160, so the hidden mark counts as ink too.
    const QImage shot = preview->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 160;
    Click(d, IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_TRUE(first.mark);
  EXPECT_EQ(first.code, kBaseQuarter);
  EXPECT_EQ(first.tempo, 90);
  EXPECT_EQ(first.colour, 0x000000u);
  EXPECT_EQ(typed.tempo, 144);
  EXPECT_EQ(hidden.colour, 0x6D6D6Du);
  EXPECT_GT(dark, 20) << "the note and its number are drawn";
}

// The whole mark stands inside the preview's inner box (a sixteenth of the
// width free on each side), a three-figure tempo and a dotted note too.
TEST(TempoDialog, ThePreviewShowsTheWholeMark) {
  struct Case {
    const char* tempo;
    int entry;  // eighth, quarter, dotted quarter, half
  };
  // The base notes are combo box entries counted from 0, so 0 is the eighth and 3 the half.
  for (const Case c : {Case{"200", 1}, Case{"200", 2}, Case{"120", 0}, Case{"30", 3}}) {
    CTempoDlg dlg;
    dlg.m_visibility = 1;
    int outside = 0, inside = 0;
    WhenShown<CTempoDlg>([&](CTempoDlg& d) {
      auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(CTempoDlg::kBaseNote));
      ASSERT_NE(combo, nullptr);
      static_cast<QComboBox*>(combo->GetWidget())->setCurrentIndex(c.entry);
      // Typed after the base note is chosen, because a change of base note converts the tempo in
      // the box and would replace the number under test.
      qv::test::Type(d, CTempoDlg::kTempo, c.tempo);
      const QImage shot =
          d.GetDlgItem(CTempoDlg::kPreview)->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // For a picture 161 pixels wide the margin is 10: columns 0 to 9 and 150 to 160 count as
      // outside, 10 to 149 as inside.
      const int margin = (shot.width() - 1) / 16;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
          if (qGray(shot.pixel(x, y)) < 160) ++(x < margin || x >= shot.width() - 1 - margin ? outside : inside);
      Click(d, IDCANCEL);
    });
    dlg.DoModal();
    // An empty preview would also have no ink outside, so a minimum of ink inside is required as
    // well.
    EXPECT_GT(inside, 20) << c.tempo << " " << c.entry;
    EXPECT_EQ(outside, 0) << c.tempo << " " << c.entry;
  }
}

TEST(PrintChoiceDialog, OffersTheShownPartOrAll) {
  CPrintChoiceDlg dlg;
  int entries = 0;
  WhenShown<CPrintChoiceDlg>([&](CPrintChoiceDlg& d) {
    auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(CPrintChoiceDlg::kChoice));
    ASSERT_NE(combo, nullptr);
    entries = combo->GetCount();
    // The entry's index is also the value the dialog returns in m_choice, so one constant serves
    // for choosing and for checking.
    combo->SetCurSel(CPrintChoiceDlg::kAllSections);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(dlg.m_choice, CPrintChoiceDlg::kAllSections);
}

// It opens on the program's own driver; the user's choices come back in its
// members after OK.
TEST(PrintDriverDialog, OpensOnTheProgramsDriverAndReturnsTheChoices) {
  CPrintDriverDlg dlg;
  std::string caption;
  // Starts at neither 0 nor 1, so an unread button cannot be taken for a checked or a clear one.
  int programChecked = -1;
  WhenShown<CPrintDriverDlg>([&](CPrintDriverDlg& d) {
    caption = d.GetWidget()->windowTitle().toStdString();
    programChecked = d.IsDlgButtonChecked(CPrintDriverDlg::kProgramDriver);
    // Clears the buttons with ids from the first to the second argument and checks the third, so
    // the program's driver is switched off in the same call.
    d.CheckRadioButton(CPrintDriverDlg::kProgramDriver, CPrintDriverDlg::kSystemDriver, CPrintDriverDlg::kSystemDriver);
    d.CheckDlgButton(CPrintDriverDlg::kDoNotShowAgain, 1);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(caption, "Print Driver");
  EXPECT_EQ(programChecked, 1);
  EXPECT_EQ(dlg.m_driver, CPrintDriverDlg::kSystem);
  EXPECT_EQ(dlg.m_doNotShowAgain, 1);
}

TEST(PlayRangeDialog, OpensOnPlayAllBelowTheLowestMeasureAndRefusesAnEndBeforeTheStart) {
  {
    // The arguments are the lowest and highest measure, then the start and end to open with. A
    // start of 0 lies below measure 1, so the dialog opens on play all with the start box
    // disabled, and returns the whole piece, 1 to 12.
    CPlayRangeDlg dlg(1, 12, 0, 0);
    bool fromEnabled = true;
    WhenShown<CPlayRangeDlg>([&](CPlayRangeDlg& d) {
      fromEnabled = d.GetDlgItem(CPlayRangeDlg::kFrom)->GetWidget()->isEnabled();
      Click(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_playAll, 1);
    EXPECT_FALSE(fromEnabled);
    EXPECT_EQ(dlg.m_from, 1);
    EXPECT_EQ(dlg.m_to, 12);
  }
  struct Case {
    std::string from, to;
    bool accepted;
  };
  // The range includes both ends, so 5 to 5 plays a single measure. The refused rows cover an end
  // before the start, a start below 1 and an end above 12.
  const Case cases[] = {{"3", "7", true}, {"7", "3", false}, {"0", "4", false}, {"2", "13", false}, {"5", "5", true}};
  for (const Case& c : cases) {
    qv::test::MessageBoxRecorder messages;
    // Opened with 2 to 4, which lies inside the piece, so play all is off and the typed numbers
    // are the ones that count.
    CPlayRangeDlg dlg(1, 12, 2, 4);
    bool stayedOpen = false;
    WhenShown<CPlayRangeDlg>([&](CPlayRangeDlg& d) {
      d.SetDlgItemText(CPlayRangeDlg::kFrom, c.from);
      d.SetDlgItemText(CPlayRangeDlg::kTo, c.to);
      Click(d, IDOK);
      stayedOpen = d.GetWidget()->isVisible();
      if (stayedOpen) Click(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), c.accepted ? IDOK : IDCANCEL) << c.from << ".." << c.to;
    EXPECT_EQ(stayedOpen, !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dlg.m_playAll, 0);
      // Compared as text, since the case holds what was typed.
      EXPECT_EQ(std::to_string(dlg.m_from), c.from);
      EXPECT_EQ(std::to_string(dlg.m_to), c.to);
    }
  }
  // The end buttons fill in the whole piece.
  CPlayRangeDlg dlg(1, 12, 5, 6);
  WhenShown<CPlayRangeDlg>([&](CPlayRangeDlg& d) {
    // The dialog opened on 5 to 6, so a result of 1 to 12 can come only from these two buttons.
    Click(d, CPlayRangeDlg::kFromLowest);
    Click(d, CPlayRangeDlg::kToHighest);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_from, 1);
  EXPECT_EQ(dlg.m_to, 12);
}

}  // namespace
