/*
 * Checks how playback values travel between the settings blocks, the properties dialogs and the
 * records of a score. The first tests decode option blocks into notation settings, and the next
 * ones run the dialogs without a score. The MarkScore tests then insert marks through the editor,
 * open the dialog on a record's offset and read the bytes it wrote. A dialog blocks its caller, so
 * the callback that works it is registered before it is opened.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/byte_order.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "scoredoc/mark_dialogs.h"
#include "scoredoc/properties_dialogs.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/tempo_dialog.h"
#include "scoredoc/view_dialogs.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using namespace qv;
using namespace qv::scoredoc;
using namespace qv::notation;

// Gives null when the id belongs to a control of another kind, so callers must pass a slider's id.
CSliderCtrl* Slider(CDialog& d, int id) { return dynamic_cast<CSliderCtrl*>(d.GetDlgItem(id)); }
// A slider moved by the user: its position, then the dialog told.
void Move(CMarkPlaybackDlg& d, int id, int pos) {
  // Setting the position in code is not a user's move, so the scroll handler is called by hand. It
  // gets 0 as position and has to read the new one from the slider.
  Slider(d, id)->SetPos(pos);
  d.OnHScroll(0, 0, d.GetDlgItem(id));
}

void Shot(CDialog& d, const char* name) {
  // Does nothing unless QV_DIALOG_SHOTS names a directory, so normal runs write no pictures.
  if (const char* dir = std::getenv("QV_DIALOG_SHOTS")) d.Dialog()->grab().save(QString(dir) + "/" + name + ".png");
}

// The arpeggio default the dialog keeps in the document settings and the
// rehearsal letters of the view settings reach the drawing and new marks.
TEST(ArpeggioDialog, TheDefaultAndTheRehearsalLettersComeFromTheSettingsBlocks) {
  std::vector<std::uint8_t> options(kDocumentOptionsSize), view(kViewSettingsSize);
  ResetDocumentOptions(options);
  std::copy(ViewSettingsBlock().begin(), ViewSettingsBlock().end(), view.begin());
  // The vectors are handed over first and changed in the loop below, and the changes are expected
  // to show. The setters must therefore refer to these vectors, which have to outlive that use.
  SetDocumentOptions(options);
  SetViewSettingsBlock(view);
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str()));
  struct Case {
    std::uint8_t arpeggio, letters;
  } cases[] = {{96, 1}, {0, 0}, {128, 3}};
  for (const Case& c : cases) {
    options[kArpeggioDefaultOffset] = c.arpeggio;
    view[kViewRehearsal] = c.letters;
    // The editor's settings take up the changed blocks at this call. An arpeggio value of 0 is
    // kept as a value, and the letters follow bit 0: 1 and 3 turn them on, 0 turns them off.
    doc.ApplyDocumentOptions();
    EXPECT_EQ(doc.Editor()->Settings().arpeggioPlayback, c.arpeggio);
    EXPECT_EQ(doc.Editor()->Settings().rehearsalLetters, (c.letters & 1) != 0);
  }
  // Detaches both vectors before they are destroyed at the end of the test.
  SetDocumentOptions({});
  SetViewSettingsBlock({});
}

TEST(DocumentOptions, PlaybackValuesOfNewMarksComeFromTheBlock) {
  std::vector<std::uint8_t> block(kDocumentOptionsSize, 0);
  constexpr std::size_t kTrill = 98, kArticulations = 104, kArpeggio = 109;
  block[kTrill] = 7;
  // Gives bytes 104 to 107 the values 60 to 63. Different values show up a swapped or shifted
  // byte.
  for (std::uint8_t i = 0; i < 4; ++i) block[kArticulations + i] = static_cast<std::uint8_t>(60 + i);
  block[kArpeggio] = 9;
  notation::NotationSettings read;
  ReadDocumentOptions(block, read);
  EXPECT_FALSE(read.insertTone);
  // The command changes the block alone. The settings show the new value after the block is read
  // again.
  ASSERT_TRUE(ApplyOptionCommand(kCmdInsertTone, block));
  ReadDocumentOptions(block, read);
  EXPECT_TRUE(read.insertTone);
  EXPECT_EQ(read.trillPlayback, 7);
  EXPECT_EQ(read.articulationPlayback, (std::array<std::uint8_t, 4>{60, 61, 62, 63}));
  EXPECT_EQ(read.arpeggioPlayback, 9);
  // New line marks start and end as the marks dialog's "future files" box
  // stored: crescendo and decrescendo words by byte, the tempo lines by word.
  block[53] = 41, block[54] = 99, block[56] = 110, block[55] = 44;
  // These levels can exceed 255, so they take two bytes each, low byte first, at even offsets.
  for (const auto& [at, value] : {std::pair{90, 120}, {92, 180}, {94, 90}, {96, 40}, {100, 95}, {102, 50}})
    PutU16LE(block.data() + at, static_cast<std::uint16_t>(value));
  ReadDocumentOptions(block, read);
  const notation::NotationSettings::LineMarkLevels& l = read.lineMarkLevels;
  // The decrescendo bytes lie the other way round from the crescendo's: the start, 110, comes from
  // byte 56 and the end, 44, from byte 55.
  EXPECT_EQ(std::vector<int>({l.crescStart, l.crescEnd, l.decrescStart, l.decrescEnd}),
            std::vector<int>({41, 99, 110, 44}));
  EXPECT_EQ(std::vector<int>({l.accelStart, l.accelEnd, l.decelStart, l.decelEnd, l.ritStart, l.ritEnd}),
            std::vector<int>({120, 180, 90, 40, 95, 50}));
}

// The levels the Properties dialogs keep as defaults are those new hairpins,
// crescendo words and tempo lines take.
TEST(DocumentOptions, LevelsOfNewHairpinsAndLinesComeFromTheBlock) {
  std::vector<std::uint8_t> block(kDocumentOptionsSize, 0);
  ResetDocumentOptions(block);
  const std::uint8_t hairpins[] = {20, 120, 30, 110, 40, 90, 45, 95};  // bytes 49 to 56
  // Eight bytes from 49 on: four hairpin levels, the crescendo word's start and end, then the
  // decrescendo word's end at 55 and its start at 56. That is why 95 is expected before 45 below.
  std::copy(std::begin(hairpins), std::end(hairpins), block.begin() + 49);
  const std::pair<std::size_t, int> tempos[] = {{90, 110}, {92, 300}, {94, 90}, {96, 40}, {100, 95}, {102, 45}};
  // 300 does not fit in a byte, so a reader that took just one byte of the word would fail here.
  for (auto [at, value] : tempos) Set16(block.data(), at, value);
  notation::NotationSettings read;
  ReadDocumentOptions(block, read);
  EXPECT_EQ(read.hairpinLevels, (std::array<std::uint8_t, 4>{20, 120, 30, 110}));
  const notation::NotationSettings::LineMarkLevels& l = read.lineMarkLevels;
  EXPECT_EQ(std::vector<int>({l.crescStart, l.crescEnd, l.decrescStart, l.decrescEnd}),
            std::vector<int>({40, 90, 95, 45}));
  EXPECT_EQ(std::vector<int>({l.accelStart, l.accelEnd, l.decelStart, l.decelEnd, l.ritStart, l.ritEnd}),
            std::vector<int>({110, 300, 90, 40, 95, 45}));
  // Levels never set keep the factory's.
  std::fill(block.begin() + 49, block.begin() + 104, 0);
  // The zeros run from byte 49 to byte 103, the second byte of the last tempo word. A level of 0
  // counts as never set, so the reader must give what default-constructed settings hold.
  ReadDocumentOptions(block, read);
  const notation::NotationSettings factory;
  EXPECT_EQ(read.lineMarkLevels.crescStart, factory.lineMarkLevels.crescStart);
  EXPECT_EQ(read.lineMarkLevels.ritEnd, factory.lineMarkLevels.ritEnd);
}

TEST(ArpeggioDialog, PlayFlagsMapToFiveSliderSteps) {
  CArpeggioPropDlg dlg(nullptr);
  const struct {
    int flags, position, stored;
  } cases[] = {{0, 0, 0},     {32, 1, 32}, {64, 2, 64},  {96, 3, 96},
               {128, 4, 128}, {16, 2, 64}, {255, 2, 64}, {-32, 2, 64}};
  // Steps of 32 from 0 to 128 map to positions 0 to 4, so 96 gives 3 and is stored as 96 again.
  // Anything else, such as 16, 255 or -32, falls to the middle position 2 and is stored as 64.
  for (const auto& c : cases) {
    dlg.SetFromObjectFlags(c.flags);
    EXPECT_EQ(dlg.m_position, c.position) << c.flags;
    EXPECT_EQ(dlg.GetObjectFlags(), c.stored) << c.flags;
  }
  // A position past the last step is held at 4, which gives 4 * 32 = 128.
  dlg.m_position = 9;
  EXPECT_EQ(dlg.GetObjectFlags(), 128);
}

TEST(ArpeggioDialog, ResetDefaultsStaysAfterCancelAndBackToDefaultFollowsIt) {
  std::uint8_t stored = 0;
  CArpeggioPropDlg dlg(&stored);
  // Starts at position 4, so that ending at 2 shows a real move. Reset writes 64 into the stored
  // default at once, and going back to the default reads it: 64 / 32 = 2.
  dlg.SetFromObjectFlags(128);
  WhenShown<CArpeggioPropDlg>([](CArpeggioPropDlg& d) {
    Shot(d, "arpeggio_properties");
    Click(d, CArpeggioPropDlg::kResetDefaults);
    Click(d, CArpeggioPropDlg::kBackToDefault);
    EXPECT_EQ(Slider(d, CArpeggioPropDlg::kSlider)->GetPos(), 2);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Cancel gives up the dialog's own value but not the default that was reset, which stays at 64
  // instead of the initial 0.
  EXPECT_EQ(stored, 64);
}

TEST(MarkPlaybackDialog, TheMovedSliderWinsTheOrder) {
  struct Case {
    bool firstNotAbove;
    int moved, to, first, second;
  };
  // A crescendo (first not above second) and a decrescendo, from 50 and 100.
  const Case cases[] = {{true, CMarkPlaybackDlg::kFirstSlider, 110, 110, 110},
                        {true, CMarkPlaybackDlg::kSecondSlider, 40, 40, 40},
                        {true, CMarkPlaybackDlg::kFirstSlider, 70, 70, 100},
                        {false, CMarkPlaybackDlg::kSecondSlider, 120, 120, 120},
                        {false, CMarkPlaybackDlg::kFirstSlider, 30, 30, 30}};
  // The slider that was moved keeps its place and pulls the other along when the order would
  // break. In a crescendo from 50 to 100, moving the first to 110 lifts the second to 110, while
  // 70 leaves it at 100.
  for (const Case& c : cases) {
    CMarkPlaybackDlg dlg;
    dlg.m_min = 10, dlg.m_max = 127;
    dlg.m_first = c.firstNotAbove ? 50 : 100;
    dlg.m_second = c.firstNotAbove ? 100 : 50;
    // Exactly one of the two order rules is set in a case. They also decide which start values
    // fit: 50 and 100 or 100 and 50.
    dlg.m_firstNotAboveSecond = c.firstNotAbove;
    dlg.m_secondNotAboveFirst = !c.firstNotAbove;
    WhenShown<CMarkPlaybackDlg>([&](CMarkPlaybackDlg& d) {
      Move(d, c.moved, c.to);
      // The text beside the slider must follow during the move, before OK copies the values into
      // the members.
      EXPECT_EQ(d.GetDlgItemInt(CMarkPlaybackDlg::kFirstText), c.first);
      Click(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_first, c.first) << c.moved << " " << c.to;
    EXPECT_EQ(dlg.m_second, c.second) << c.moved << " " << c.to;
  }
}

// A score with marks entered through the editor, in staff 0 of cursor 0.
struct MarkScore : ::testing::Test {
  CScoreDocument doc;
  // A zeroed stand-alone options block, so a test sets just the defaults it needs.
  std::vector<std::uint8_t> settings = std::vector<std::uint8_t>(128, 0);
  Rect staff{};
  MarkScore() {
    EXPECT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str()));
    Open();
  }
  // Puts cursor 0 on the first staff of the first system and reads the staff's rectangle. Find and
  // Rec work through that cursor, so the tests call this again after an Undo or a slur inserted
  // directly into the store.
  void Open() {
    ScoreStore* store = doc.Store();
    StoResetCursor(store, 0);
    StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0), StoSeekSystem(store, 0, 0), StoSeekStaff(store, 0, 0);
    doc.Editor()->GetStaffRect(0, &staff);
  }
  // Inserts through the editor in the mode; the offset of the nth record of the tag.
  int Find(RecordTag tag, int nth = 0) {
    // Counts matches from 0. The counter goes down only on a record with the right tag, as the tag
    // is tested first. A negative offset ends the walk, and -1 means there is no such record.
    StaffRecordView view(doc.Store(), 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), tag) && nth-- == 0) return off;
    return -1;
  }
  // Points straight into the staff's bytes. A write through it changes the score without an undo
  // step, and the pointer should be fetched anew after an edit that can move records.
  std::uint8_t* Rec(int off) { return StaffRecordView(doc.Store(), 0).At(off); }
  NotationSettings& Settings() { return const_cast<NotationSettings&>(doc.Editor()->Settings()); }
  int LineMark(int id, int x0, int x1) {
    // The editor is lent a copy of its settings in insert mode. It holds a pointer to that copy,
    // so the old settings go back before the copy leaves scope.
    NotationSettings s = doc.Editor()->Settings();
    s.editMode = kModeInsert;
    const NotationSettings* saved = &doc.Editor()->Settings();
    doc.Editor()->SetSettings(&s);
    const int r = doc.Editor()->InsertLineMark(id, {staff.left + x0, staff.top + 10, staff.left + x1, staff.top + 40});
    doc.Editor()->SetSettings(saved);
    return r;
  }
};

TEST_F(MarkScore, ADecrescendoWordStartsFromItsOwnDefaultsAndAppliesToItsKindInOneStep) {
  constexpr int kCrescWord = 16506, kDecrescWord = 16507;
  // The three marks share one tag and are found from left to right, so number 1 is the crescendo
  // and numbers 0 and 2 are the decrescendos.
  ASSERT_EQ(LineMark(kDecrescWord, 200, 500), 2);
  ASSERT_EQ(LineMark(kCrescWord, 800, 1100), 2);
  ASSERT_EQ(LineMark(kDecrescWord, 1400, 1700), 2);
  settings[53] = 40, settings[54] = 90;   // crescendo word
  settings[56] = 120, settings[55] = 30;  // decrescendo word
  // Keeps the first 26 bytes of the crescendo's record, to show later that applying to all has
  // passed it by.
  const auto before = std::vector<std::uint8_t>(Rec(Find(kTagCres, 1)), Rec(Find(kTagCres, 1)) + 26);
  bool shown = false;
  WhenShown<CMarkPlaybackDlg>([&](CMarkPlaybackDlg& d) {
    shown = true;
    Shot(d, "mark_playback");
    EXPECT_EQ(d.m_caption, "Decrescendo Properties");
    Click(d, CMarkPlaybackDlg::kBackToDefault);
    EXPECT_EQ(d.GetDlgItemInt(CMarkPlaybackDlg::kFirstText), 120);
    EXPECT_EQ(d.GetDlgItemInt(CMarkPlaybackDlg::kSecondText), 30);
    Click(d, CMarkPlaybackDlg::kApplyToAll);
    Click(d, IDOK);
  });
  // The dialog is opened on the second decrescendo, and the loop below expects its levels in the
  // first one too. The start level is the word at byte 22 of the opening record, the end level the
  // word at byte 16 of the closing one.
  ASSERT_EQ(EditMarkPlayback(*doc.Editor(), Find(kTagCres, 2), settings.data()), kPropsScore);
  EXPECT_TRUE(shown);
  for (int nth : {0, 2}) {
    EXPECT_EQ(Get16(Rec(Find(kTagCres, nth)), 22), 120) << nth;
    EXPECT_EQ(Get16(Rec(Find(kTagCresEnd, nth)), 16), 30) << nth;
  }
  EXPECT_EQ(std::vector<std::uint8_t>(Rec(Find(kTagCres, 1)), Rec(Find(kTagCres, 1)) + 26), before);
  ASSERT_TRUE(doc.Undo());
  Open();
  // 105 is the start level the marks had on entry. One Undo brings it back in both decrescendos.
  EXPECT_EQ(Get16(Rec(Find(kTagCres, 0)), 22), 105);
  EXPECT_EQ(Get16(Rec(Find(kTagCres, 2)), 22), 105);
}

// Apply to all slurs writes the extended duration into both records of
// every slur, as the clicked one holds it.
TEST_F(MarkScore, ApplyToAllSlursWritesBothEnds) {
  // Over the chords of the staff, one slur from each of the first two.
  // A slur goes over the chords selected under it.
  const auto chords = [&] {
    // Collects the chords that have a note on their first stem. Each list holds the chord's own
    // offset first and its stems' offsets after it, so index 1 is the first stem.
    std::vector<std::vector<int>> out;
    StaffRecordView view(doc.Store(), 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagVrte) && !view.StemsOf(off).empty() &&
          !view.NotesOf(view.StemsOf(off).front()).empty()) {
        out.push_back(view.StemsOf(off));
        out.back().insert(out.back().begin(), off);
      }
    return out;
  };
  // Two slurs need three chords: the first goes over chords 0 and 1, the second over chords 1 and
  // 2.
  ASSERT_GE(chords().size(), 3u);
  const auto mark = [&](std::size_t chord, bool on) {
    // Sets or clears bit 0 of the flags on the chord and on its stems, and keeps the other bits.
    // The offsets are looked up on each call, since inserting a slur shifts records.
    const std::vector<std::vector<int>> all = chords();
    for (int off : all[chord])
      Rec(off)[record_field::kFlags] =
          static_cast<std::uint8_t>(on ? Rec(off)[record_field::kFlags] | 1 : Rec(off)[record_field::kFlags] & ~1);
  };
  for (std::size_t i : {0u, 1u}) {
    Point16 points[2];
    for (std::size_t k : {0u, 1u}) {
      mark(i + k, true);
      // The rectangle starts at byte 16 of the stem's record and is relative to the staff, so the
      // staff's corner is added to its centre.
      const Rect16 b = Rect16::FromRecord({Rec(chords()[i + k][1]), 16});
      points[k] = {static_cast<std::int16_t>(staff.left + (b.left + b.right) / 2),
                   static_cast<std::int16_t>(staff.top + (b.top + b.bottom) / 2)};
    }
    ASSERT_NE(StoInsertSpanningSymbol(doc.Store(), points, kTypeSlur, 0, false, false, false), -1) << i;
    // The cursor is placed again after the insertion, then the selection is cleared. Otherwise
    // chord 0 would still be selected when the second slur is entered.
    Open();
    for (std::size_t k = 0; k < chords().size(); ++k) mark(k, false);
  }
  ASSERT_GE(Find(kTagSlur, 1), 0);
  ASSERT_GE(Find(kTagSlurEnd, 1), 0);
  // Only the opening record of the first slur gets 40. The closing record and the whole second
  // slur must receive it from the dialog.
  Rec(Find(kTagSlur))[19] = 40;
  WhenShown<CMarkPlaybackDlg>([&](CMarkPlaybackDlg& d) {
    EXPECT_EQ(d.m_caption, "Slur Properties");
    // For a slur the box is already ticked when the dialog opens, so OK alone applies the value to
    // the others.
    EXPECT_EQ(d.IsDlgButtonChecked(CMarkPlaybackDlg::kApplyToAll), BST_CHECKED);
    Click(d, IDOK);
  });
  ASSERT_EQ(EditMarkPlayback(*doc.Editor(), Find(kTagSlur), settings.data()), kPropsScore);
  for (int nth : {0, 1}) {
    EXPECT_EQ(Rec(Find(kTagSlur, nth))[19], 40) << nth;
    EXPECT_EQ(Rec(Find(kTagSlurEnd, nth))[19], 40) << nth;
  }
}

TEST_F(MarkScore, CancelOrAMissingEndChangesNothing) {
  ASSERT_EQ(LineMark(16526, 200, 500), 2);  // rit.
  const bool couldUndo = doc.CanUndo();
  WhenShown<CMarkPlaybackDlg>([](CMarkPlaybackDlg& d) { Click(d, IDCANCEL); });
  EXPECT_EQ(EditMarkPlayback(*doc.Editor(), Find(kTagRitt), settings.data()), kPropsNothing);
  // Another tag over the closing record leaves the mark without its end. The function then has
  // nothing to pair and returns before a dialog opens.
  kTagTril.WriteTo(Rec(Find(kTagRittEnd)));  // the end gone: no dialog at all
  EXPECT_EQ(EditMarkPlayback(*doc.Editor(), Find(kTagRitt), settings.data()), kPropsNothing);
  EXPECT_EQ(doc.CanUndo(), couldUndo);
}

TEST_F(MarkScore, AnArpeggioTakesThePlayFlagsAndTheFutureDefault) {
  // An arpeggio spreads a chord: the piece's first note gets a second.
  ASSERT_GE(StoAddNoteToChord(doc.Store(),
                              {static_cast<std::int16_t>(staff.left + 292), static_cast<std::int16_t>(staff.top + 10)}),
            0);
  NotationSettings s = doc.Editor()->Settings();
  // Insert mode is lent to the editor as in LineMark, and the saved settings are put back right
  // after the insertion.
  s.editMode = kModeInsert;
  const NotationSettings* saved = &doc.Editor()->Settings();
  doc.Editor()->SetSettings(&s);
  ASSERT_EQ(
      doc.Editor()->InsertArpeggio(palette::kArpeggio, {staff.left + 260, staff.top, staff.left + 280, staff.top + 80}),
      2);
  doc.Editor()->SetSettings(saved);
  const int arpg = Find(kTagArpg);
  ASSERT_GE(arpg, 0);
  std::uint8_t stored = 64;
  WhenShown<CArpeggioPropDlg>([](CArpeggioPropDlg& d) {
    // Position 4 stands for 4 * 32 = 128. The second click also stores it as the default for new
    // marks, so the record and the stored byte must both read 128.
    Slider(d, CArpeggioPropDlg::kSlider)->SetPos(4);
    Click(d, CArpeggioPropDlg::kFutureFiles);
    Click(d, IDOK);
  });
  ASSERT_EQ(EditArpeggioProperties(*doc.Editor(), arpg, &stored), kPropsObject);
  EXPECT_EQ(Rec(arpg)[arpg_field::kPlayback], 128);
  EXPECT_EQ(stored, 128);
  ASSERT_TRUE(doc.Undo());
  Open();
  ASSERT_GE(Find(kTagArpg), 0);
  // Undo takes the play value back. The record is searched for again because the cursor was placed
  // anew.
  EXPECT_NE(Rec(Find(kTagArpg))[arpg_field::kPlayback], 128);
}

TEST_F(MarkScore, AMetronomeMarkAsksTheTempoDialogOfTheDocument) {
  // Byte offset of the tempo number in the mark's record, read as a 16-bit word.
  constexpr std::size_t kNumber = 18;
  bool shown = false;
  WhenShown<CTempoDlg>([&](CTempoDlg& d) {
    shown = true;
    d.SetDlgItemText(CTempoDlg::kTempo, "90");
    Click(d, IDOK);
  });
  // Inserting the mark opens the tempo dialog by way of the document, with no call to the dialog
  // here. The typed text "90" must arrive in the record as the number 90.
  ASSERT_EQ(doc.Editor()->MetronomeMarkEdit(kModeInsert, {staff.left + 600, staff.top - 60}), 1);
  EXPECT_TRUE(shown);
  const int mark = Find(kTagTemk);
  ASSERT_GE(mark, 0);
  EXPECT_EQ(Get16(Rec(mark), kNumber), 90);
  // Cancel inserts nothing.
  WhenShown<CTempoDlg>([](CTempoDlg& d) { Click(d, IDCANCEL); });
  EXPECT_EQ(doc.Editor()->MetronomeMarkEdit(kModeInsert, {staff.left + 1200, staff.top - 60}), 0);
  // The first mark is number 0, so a search for number 1 must fail with -1.
  EXPECT_LT(Find(kTagTemk, 1), 0);
}

}  // namespace
