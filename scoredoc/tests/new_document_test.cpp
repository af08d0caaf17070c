/*
 * Checks how a new score comes into being: the settings dialog is driven through its controls, and
 * the settings it returns become a document whose store and drawing are inspected. A callback
 * given to WhenShown acts on the dialog while DoModal is running, so it is registered first and
 * hands its findings out through captured locals. The dialog's defaults and settings blocks are
 * shared by the whole program, which is why many tests reset them. Document tests use a fixture
 * with a temporary folder and walk the store by cursor, from section down to staff.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/recording_dc.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "platform/util/scale_factor.h"
#include "score/objects/score_templates.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/history.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "scoredoc/new_document_dialog.h"
#include "scoredoc/page_setup_dialog.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

bool Enabled(CDialog& dlg, int id) { return dlg.GetDlgItem(id)->GetWidget()->isEnabled(); }

TEST(PagePreview, PageIsCentredAtNinetyFivePercentOfTheFittingScale) {
  const PreviewGeometry g = PreviewPageRect(200, 100, 8500, 11000);
  EXPECT_DOUBLE_EQ(g.scale, 0.95 * 100 / 11000);
  // Height decides the scale, since 100 / 11000 is smaller than 200 / 8500. The width is then
  // 73.4, cut to 73, and whole-number centring gives (200 - 73) / 2 = 63 and (100 - 94) / 2 = 3.
  EXPECT_EQ(g.page, (gdi::Rect{63, 3, 63 + 73, 3 + 94}));  // 95 x 0.95 / 0.95 truncates to 94
  EXPECT_TRUE(PreviewPageRect(200, 100, 0, 11000).page.IsEmpty());
}

TEST(NewDocument, SystemsFitBetweenTheMarginsUpToOneUnitShort) {
  // One staff of height 100, 50 below it: a system takes 150.
  StaffLayoutImage l{};
  Set16(l.data(), layout::kLayoutCount, 1);
  Set16(StaffLayout::Entry(l.data(), 0), layout::kEntryGap, 50);
  StaffSizeTable sizes{};
  Set16(sizes.data(), 0, 1);
  Set16(sizes.data(), 4, 100);
  std::array<std::uint8_t, kImageRefSize> ref{};
  ObjInitDefaultImageRef(ref.data(), nullptr, 0);  // 3300 high, margins 100
  // The systems need 100 + 150 * n - 50 + 1 above the bottom margin (100).
  for (const int systems : {1, 20}) {
    const int needed = 100 + 150 * systems - 50 + 1;
    for (const bool fit : {true, false}) {
      // One system needs 100 + 150 - 50 + 1 = 201. A page of 302 has its bottom margin line at 202
      // and takes it; at 301 the line falls on 201 itself and it does not. The pair pins the
      // comparison to the exact unit.
      Set16(ref.data(), layout::kImageHeight, needed + 100 + (fit ? 1 : 0));
      EXPECT_EQ(SystemsFit(l.data(), 1, systems, sizes.data(), ref.data()), fit) << systems;
    }
  }
}

TEST(NewDocumentDialog, TemplatesFillTheNumbersWhichOnlyCustomMayChange) {
  CurrentNewDocumentDefaults() = {};
  CNewScoreDlg dlg;
  bool numbersOff = false, numbersOn = false;
  int staves = 0;
  WhenShown([&](CNewScoreDlg& d) {
    // Type 6 fills in four staves and locks the number boxes. Switching to Custom keeps the
    // numbers it filled in, and the gap checked at the end relies on that.
    d.SelectType(6);  // S, A, T, B
    staves = d.GetDlgItemInt(CNewScoreDlg::kStaves);
    numbersOff = !Enabled(d, CNewScoreDlg::kStaves) && !Enabled(d, CNewScoreDlg::kSystemSpacing);
    d.SelectType(kSystemTypeCustom);
    numbersOn = Enabled(d, CNewScoreDlg::kStaves) && Enabled(d, CNewScoreDlg::kLineSpacing);
    d.SetDlgItemInt(CNewScoreDlg::kStaves, 3);
    d.SetDlgItemInt(CNewScoreDlg::kSystems, 4);
    d.SetDlgItemText(CNewScoreDlg::kTitle, "Chorale");
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(staves, 4);
  EXPECT_TRUE(numbersOff);
  EXPECT_TRUE(numbersOn);
  const NewScoreSettings& s = dlg.Settings();
  EXPECT_EQ(s.systemType, kSystemTypeCustom);
  EXPECT_EQ(s.stavesPerSystem, 3);
  EXPECT_EQ(s.systems, 4);
  EXPECT_EQ(s.title, "Chorale");
  EXPECT_EQ(s.tempo, 120);
  // There is one entry per staff, so index 2 is the last of three. Its gap is the space below the
  // system, not the one between staves.
  EXPECT_EQ(StaffLayout::Count(s.layout.data()), 3);
  EXPECT_EQ(Get16(StaffLayout::Entry(s.layout.data(), 2), layout::kEntryGap),
            200);  // the system spacing S, A, T, B left
  // The choices are the next dialog's defaults.
  EXPECT_EQ(CurrentNewDocumentDefaults().systemType, kSystemTypeCustom);
  EXPECT_EQ(CurrentNewDocumentDefaults().staves, 3);
  CurrentNewDocumentDefaults() = {};
}

// A type the settings file holds past the list is shown and taken as the
// quartet; the types of the list stay as stored.
TEST(NewDocumentDialog, AStoredTypePastTheListOpensAsTheQuartet) {
  struct Case {
    std::uint16_t stored;
    int type;
    const char* shown;
  };
  // 10 is the last type of the list and 11 the first past it, so these rows mark the border.
  // 0x8000 would turn negative if it were read as signed.
  for (const Case& c :
       {Case{11, 9, "Quartet"}, Case{0x8000, 9, "Quartet"}, Case{10, 10, "Custom"}, Case{7, 7, "Duet"}}) {
    SCOPED_TRACE(c.stored);
    CurrentNewDocumentDefaults() = {};
    // The block as the program writes it: type, staves, systems, spacings,
    // line spacing, paper kind.
    std::array<std::uint8_t, kNewDocumentBlockSize> block{};
    const NewDocumentDefaults builtIn;
    std::size_t at = 0;
    // The braces widen the 16-bit type to int, since the list needs one element type. The values
    // fill consecutive words: type at byte 0, staves at byte 2, on to the paper kind at byte 12.
    for (const int v : {int{c.stored}, builtIn.staves, builtIn.systems, builtIn.staffSpacing, builtIn.systemSpacing,
                        builtIn.lineSpacing, builtIn.paperKind})
      Set16(block.data(), 2 * at++, v);
    // The block stays attached while the dialog runs, so the corrected type is found in it
    // afterwards: a stored 11 has become 9.
    UseNewDocumentDefaultsBlock(block);
    CNewScoreDlg dlg;
    std::string shown;
    WhenShown([&](CNewScoreDlg& d) {
      shown = dynamic_cast<CComboBox*>(d.GetDlgItem(CNewScoreDlg::kType))->GetWindowText();
      Click(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(dlg.Settings().systemType, c.type);
    EXPECT_EQ(Get16(block.data(), 0), c.type);
    // The block is local to this turn of the loop and is detached before it goes out of scope, so
    // that no later write of the defaults reaches it.
    UseNewDocumentDefaultsBlock({});
  }
  CurrentNewDocumentDefaults() = {};
}

TEST(NewDocumentDialog, APartOffersThePartTypesAndKeepsTheScoresTextsAndDefaults) {
  CurrentNewDocumentDefaults() = {};
  CNewScoreDlg dlg;
  std::vector<std::string> offered;
  std::string caption, title;
  bool textsOff = false, tempoOff = false;
  WhenShown([&](CNewScoreDlg& d) {
    // A part has a shorter list than a score, so list position and system type differ: position 2
    // is Duet, which is type 7.
    auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(CNewScoreDlg::kType));
    for (int i = 0; i < combo->GetCount(); ++i) offered.push_back(combo->GetLBText(i));
    caption = d.GetWindowText();
    title = d.GetDlgItemText(CNewScoreDlg::kTitle);
    textsOff = !Enabled(d, CNewScoreDlg::kTitle) && !Enabled(d, CNewScoreDlg::kComposer);
    tempoOff = !Enabled(d, CNewScoreDlg::kTempo);
    d.SelectType(2);  // the third entry offered
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModalForPart("Sonata", "Someone"), IDOK);
  EXPECT_EQ(offered, (std::vector<std::string>{"Solo / Part", "Piano", "Duet", "Organ"}));
  EXPECT_EQ(caption, "New Part Settings");
  EXPECT_EQ(title, "Sonata");
  EXPECT_TRUE(textsOff);
  EXPECT_TRUE(tempoOff);
  EXPECT_EQ(dlg.Settings().systemType, 7);  // Duet
  EXPECT_EQ(dlg.Settings().stavesPerSystem, 2);
  // The part list ends at position 3; a position past it maps to type 0.
  EXPECT_EQ(dlg.TypeFromListIndex(9), 0);
  // A part does not change what the next new score starts from.
  EXPECT_EQ(CurrentNewDocumentDefaults().systemType, NewDocumentDefaults{}.systemType);
}

TEST(NewDocumentDialog, PageSetupAndTempoButtonsChangeTheNewScore) {
  CurrentNewDocumentDefaults() = {};
  CNewScoreDlg dlg;
  int pageAsked = 0;
  // This hook takes the place of the Page Setup dialog. It edits the new score's page directly,
  // and returning true accepts the change.
  dlg.m_askPageSetup = [&](std::array<std::uint8_t, kImageRefSize>& page, int&) {
    ++pageAsked;
    Set16(page.data(), layout::kImageWidth, 2550);
    Set16(page.data(), layout::kImageHeight, 4200);  // Legal at 300 dpi
    return true;
  };
  dlg.m_askTempo = [](int& tempo) {
    EXPECT_EQ(tempo, 120);
    tempo = 84;
    return true;
  };
  bool tempoOn = false;
  WhenShown([&](CNewScoreDlg& d) {
    tempoOn = Enabled(d, CNewScoreDlg::kTempo);
    Click(d, CNewScoreDlg::kPageSetup);
    Click(d, CNewScoreDlg::kTempo);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModalForDocument(), IDOK);
  EXPECT_TRUE(tempoOn);
  EXPECT_EQ(pageAsked, 1);
  EXPECT_EQ(StoGetImageHeight(dlg.Settings().imageRef.data()), 4200);
  // The hook set just a size, so the kind is worked out from it: 2550 by 4200 at 300 dpi is 8.5 by
  // 14 inches, which gives 3.
  EXPECT_EQ(dlg.Settings().paperKind, 3);
  EXPECT_EQ(dlg.Settings().tempo, 84);
  EXPECT_EQ(CurrentNewDocumentDefaults().paperKind, 3);
  CurrentNewDocumentDefaults() = {};
}

// A new score's page takes the margins of its system type: margins set in
// Page Setup give way to the type's when another type is chosen.
TEST(NewDocumentDialog, AnotherTypeBringsItsOwnMargins) {
  CurrentNewDocumentDefaults() = {};
  CNewScoreDlg dlg;
  dlg.m_askPageSetup = [&](std::array<std::uint8_t, kImageRefSize>& page, int&) {
    for (const std::size_t at :
         {layout::kImageLeftMargin, layout::kImageTopMargin, layout::kImageRightMargin, layout::kImageBottomMargin})
      Set16(page.data(), at, 250);
    return true;
  };
  std::array<int, 4> wanted{};
  WhenShown([&](CNewScoreDlg& d) {
    Click(d, CNewScoreDlg::kPageSetup);
    auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(CNewScoreDlg::kType));
    ASSERT_NE(combo, nullptr);
    // A key event sent to the widget changes the type the way a user's keystroke does. Page Setup
    // comes first, so the margins of 250 are in place when the type changes.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(combo->GetWidget(), &down);
    // In the score's list the position equals the system type, so the selection can be passed on
    // as a type. The margins come back as left, top, right, bottom.
    ASSERT_TRUE(ObjLoadTemplateMargins(combo->GetCurSel(), 1, wanted));
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModalForDocument(), IDOK);
  const std::uint8_t* page = dlg.Settings().imageRef.data();
  EXPECT_EQ(Get16(page, layout::kImageLeftMargin), wanted[0]);
  EXPECT_EQ(Get16(page, layout::kImageTopMargin), wanted[1]);
  EXPECT_EQ(Get16(page, layout::kImageRightMargin), wanted[2]);
  EXPECT_EQ(Get16(page, layout::kImageBottomMargin), wanted[3]);
  // Were the type's own left margin 250 as well, the checks above could not tell which of the two
  // had won.
  EXPECT_NE(wanted[0], 250);
  CurrentNewDocumentDefaults() = {};
}

TEST(NewDocumentDialog, OutOfRangeNumbersAndPagesTooSmallKeepTheDialogOpen) {
  struct Case {
    int id;
    int value;
    std::string message;  // the start of the text shown
  };
  // The first five rows fail the range of their box. 32 systems pass the range, as the different
  // message shows, and fail because the page cannot hold them.
  const Case cases[] = {
      {CNewScoreDlg::kStaves, 5, ""},        {CNewScoreDlg::kSystems, 33, ""},
      {CNewScoreDlg::kStaffSpacing, 29, ""}, {CNewScoreDlg::kSystemSpacing, 501, ""},
      {CNewScoreDlg::kLineSpacing, 301, ""}, {CNewScoreDlg::kSystems, 32, "The page size is too small"},
  };
  for (const Case& c : cases) {
    CurrentNewDocumentDefaults() = {};
    qv::test::MessageBoxRecorder messages;
    CNewScoreDlg dlg;
    bool stayedOpen = false;
    WhenShown([&](CNewScoreDlg& d) {
      d.SelectType(kSystemTypeCustom);
      d.SetDlgItemInt(c.id, c.value);
      Click(d, IDOK);
      stayedOpen = d.GetWidget()->isVisible();
      // A refused OK leaves the modal loop running; Cancel is what lets DoModal return.
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.id << " " << c.value;
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(messages.Texts().size(), 1u);
    // With position 0, rfind tests for a prefix. An empty prefix matches whatever text was shown,
    // so those rows rest on there being exactly one message.
    EXPECT_EQ(messages.Texts()[0].rfind(c.message, 0), 0u) << messages.Texts()[0];
  }
  CurrentNewDocumentDefaults() = {};
}

// Gives each test a document, an error collector and settings for a two-staff piano score. The
// templates path points into the temporary folder, where no file exists until a test writes one.
class NewScoreDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("scoredoc_new_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The document is a member of the fixture, so it must not delete itself when it closes.
    doc.m_bAutoDelete = FALSE;
    doc.SetServices(&services);
    doc.SetPartTemplatesPath(dir / "instemp.def");
    ObjApplySystemType(piano, 1);
    piano.title = "Sonatina";
    ObjInitDefaultImageRef(piano.imageRef.data(), nullptr, 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Collects the errors the document reports. Members are destroyed in reverse order, so this
  // object, declared before doc, outlives the document that was given its address.
  struct Errors : IScoreDocumentServices {
    void ReportError(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
  } services;
  fs::path dir;
  CScoreDocument doc;
  NewScoreSettings piano;
};

TEST_F(NewScoreDocument, FileNewBuildsThePianoScoreTheDialogChose) {
  int asked = 0;
  // An empty answer means Cancel. The first call cancels and the second returns the piano
  // settings, so the same document goes through both outcomes.
  doc.SetNewScoreAsker([&]() -> std::optional<NewScoreSettings> {
    ++asked;
    return asked == 1 ? std::nullopt : std::optional(piano);
  });
  EXPECT_FALSE(doc.OnNewDocument());  // cancelled: nothing made
  EXPECT_FALSE(doc.HasScore());
  ASSERT_TRUE(doc.OnNewDocument());
  ASSERT_TRUE(doc.HasScore());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(services.texts.empty());  // no templates file is no fault
  ScoreStore* s = doc.Store();
  EXPECT_EQ(std::string(s->title.data()), "Sonatina");
  // 69 is what this word holds when there is no templates file; the next test finds 1 here with a
  // file of one record.
  EXPECT_EQ(Get16(s->partTable.data(), 0), 69);
  StoResetCursor(s, 3);
  ASSERT_TRUE(StoSeekSection(s, 3, 0) && StoSeekPage(s, 3, 0));
  EXPECT_EQ(StoGetSectionCount(s), 1);
  EXPECT_EQ(StoGetPageCount(s, 3), 1);
  EXPECT_EQ(StoGetSystemCount(s, 3), 5);
  ASSERT_TRUE(StoSeekSystem(s, 3, 4));
  EXPECT_EQ(StoGetStaffCount(s, 3), 2);
  // It saves and reads back like any score.
  const fs::path saved = dir / "new.enf";
  ASSERT_TRUE(doc.OnSaveDocument(saved.string().c_str()));
  CScoreDocument reread;
  reread.m_bAutoDelete = FALSE;
  ASSERT_TRUE(reread.OnOpenDocument(saved.string().c_str()));
  EXPECT_EQ(std::string(reread.Store()->title.data()), "Sonatina");
}

TEST_F(NewScoreDocument, PartsComeFromTheTemplatesFileAndADamagedOneIsReported) {
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the document reads it.
  std::ofstream(dir / "instemp.def", std::ios::binary) << "1,0,7,\r\n0,\"Theorbo\\\",\"Thb\\\",24,0,x,0,\r\n";
  ASSERT_TRUE(doc.NewFromSettings(piano));
  EXPECT_EQ(Get16(doc.Store()->partTable.data(), 0), 1);
  EXPECT_TRUE(services.texts.empty());

  // The record is numbered 1 where the good file above has 0. The score is still made, with the
  // same 69 as without a file, and one error names the file and the reason.
  std::ofstream(dir / "instemp.def", std::ios::binary) << "2,0,7,\r\n1,\"Theorbo\\\",\"Thb\\\",24,0,x,0,\r\n";
  ASSERT_TRUE(doc.NewFromSettings(piano));
  EXPECT_EQ(Get16(doc.Store()->partTable.data(), 0), 69);
  ASSERT_EQ(services.texts.size(), 1u);
  EXPECT_NE(services.texts[0].find("instemp.def"), std::string::npos);
  EXPECT_NE(services.texts[0].find("wrong index"), std::string::npos);
}

// Per system of the page drawn, "1" for each gap between two staves that a
// barline other than the system's opening one runs through, "0" for one it
// stops at; "/" between systems.
std::string BarlinesThroughGaps(const std::vector<notation::DrawnBox>& boxes) {
  // The keys sort by system and then by staff, so the loop below meets the gaps from top to
  // bottom, one system after the other.
  std::map<std::pair<int, int>, gdi::Rect> staves;
  std::map<std::pair<int, int>, std::vector<gdi::Rect>> bars;
  for (const notation::DrawnBox& b : boxes) {
    if (b.kind == notation::DrawnKind::kStaff) staves[{b.system, b.staff}] = b.box;
    if (b.kind == notation::DrawnKind::kBarline) bars[{b.system, b.staff}].push_back(b.box);
  }
  std::string out;
  int last = -1;
  for (const auto& [at, upper] : staves) {
    const auto lower = staves.find({at.first, at.second + 1});
    if (lower == staves.end()) continue;
    if (last >= 0 && at.first != last) out += '/';
    last = at.first;
    // A barline may be recorded under either staff of the gap, so both lists are joined. The first
    // is copied, because appending to the map's own list would change what the next gap sees.
    std::vector<gdi::Rect> own = bars[at];
    const std::vector<gdi::Rect>& below = bars[lower->first];
    own.insert(own.end(), below.begin(), below.end());
    int opening = INT_MAX;
    // The leftmost barline is the system's opening one, and asking for a larger left edge leaves
    // it out. Without barlines any_of finds nothing and the gap gives 0.
    for (const gdi::Rect& r : own) opening = std::min(opening, r.left);
    // One height halfway between the staves is enough. With the upper staff ending at 400 and the
    // lower starting at 600, a barline from 300 to 700 covers 500, while one ending at 400 does
    // not.
    const int middle = (upper.bottom + lower->second.top) / 2;
    const bool through = std::any_of(own.begin(), own.end(), [&](const gdi::Rect& r) {
      return r.left > opening && r.top <= middle && middle <= r.bottom;
    });
    out += through ? '1' : '0';
  }
  return out;
}

TEST_F(NewScoreDocument, BarlinesOfANewScoreStopBetweenSingersAndJoinAKeyboardsStaves) {
  // The dialog's system type, and the gaps of each of its systems.
  struct Case {
    int type;
    const char* gaps;
  };
  for (const Case& c :
       {Case{6, "000"}, Case{5, "001"}, Case{2, "01"}, Case{3, "01"}, Case{4, "0"}, Case{1, "1"}, Case{9, "111"}}) {
    SCOPED_TRACE(c.type);
    CurrentNewDocumentDefaults() = {};
    WhenShown([&](CNewScoreDlg& d) {
      d.SelectType(c.type);
      Click(d, IDOK);
    });
    ASSERT_TRUE(doc.OnNewDocument());
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 0);
    ASSERT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0));
    std::vector<notation::DrawnBox> boxes;
    // The editor records into this local vector while it draws. The pointer is cleared afterwards
    // because the document outlives this turn of the loop.
    doc.Editor()->m_drawnBoxes = &boxes;
    gdi::RecordingDC dc(2550, 3300);
    doc.Editor()->DrawPage(0, dc, ScaleFactor(1, 1));
    doc.Editor()->m_drawnBoxes = nullptr;
    const std::string gaps = BarlinesThroughGaps(boxes);
    // An empty string would skip the loop below, and the case would pass without a single gap
    // compared.
    ASSERT_FALSE(gaps.empty());
    // A system takes its gaps plus one slash, so with three gaps the steps are 0, 4, 8 and
    // "000/000" is compared system by system.
    for (std::size_t at = 0; at < gaps.size(); at += std::strlen(c.gaps) + 1)
      EXPECT_EQ(gaps.substr(at, std::strlen(c.gaps)), c.gaps) << gaps;
  }
  CurrentNewDocumentDefaults() = {};
}

// What the staff of cursor 3 starts with: its clef code (0 none), and how
// many time signatures and barlines it holds.
struct StaffStart {
  int clef = 0, times = 0, barlines = 0;
};
// Cursor 3 must already stand on the staff. The walk starts at offset 0 and follows Next until it
// turns negative; the first clef with a code other than 0 is kept, with the bits outside the code
// masked off.
StaffStart ReadStaffStart(ScoreStore* s) {
  StaffStart out;
  notation::StaffRecordView staff(s, 3);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (r == nullptr) break;
    if (StoTagIs(r, kTagClef) && out.clef == 0) out.clef = r[clef_field::kCode] & clef_field::kCodeMask;
    out.times += StoTagIs(r, kTagTmsg) ? 1 : 0;
    out.barlines += StoTagIs(r, kTagBarl) ? 1 : 0;
  }
  return out;
}

TEST_F(NewScoreDocument, ANewPianoScoreStartsWithClefsEdgeBarlinesAndATimeAndNothingToUndo) {
  // The flag governs more than the clefs: with it off, the time signature and the edge barlines
  // are left out too.
  for (const bool startClefs : {true, false}) {
    piano.startClefs = startClefs;
    ASSERT_TRUE(doc.NewFromSettings(piano));
    ScoreStore* s = doc.Store();
    EXPECT_FALSE(StoCanUndo(doc.Header()));
    EXPECT_EQ(doc.BracketingChoice(), kBracketGrandStaff);
    StoResetCursor(s, 3);
    ASSERT_TRUE(StoSeekSection(s, 3, 0) && StoSeekPage(s, 3, 0));
    for (int system = 0; system < 5; ++system) {
      ASSERT_TRUE(StoSeekSystem(s, 3, system));
      for (int staff = 0; staff < 2; ++staff) {
        ASSERT_TRUE(StoSeekStaff(s, 3, staff));
        const StaffStart got = ReadStaffStart(s);
        SCOPED_TRACE(testing::Message() << "clefs " << startClefs << " system " << system << " staff " << staff);
        EXPECT_EQ(got.clef, !startClefs ? 0 : staff == 0 ? notation::kClefTreble : notation::kClefBass);
        EXPECT_EQ(got.times, startClefs && system == 0 ? 1 : 0);  // every staff of the first system
        EXPECT_EQ(got.barlines, startClefs ? 2 : 0);
      }
    }
  }
}

}  // namespace

namespace {

// The group bits of the first section's and first system's layouts.
std::vector<int> GroupWords(ScoreStore* s) {
  std::vector<int> words;
  StoResetCursor(s, 3);
  if (!StoSeekSection(s, 3, 0)) return words;
  // The first pass reads with the cursor on the section, the second after leading it down to the
  // first system. One staff therefore gives two words, and a piano's two staves give four.
  for (const bool system : {false, true}) {
    if (system && !(StoSeekPage(s, 3, 0) && StoSeekSystem(s, 3, 0))) break;
    const std::uint8_t* l = StoGetStaffLayout(s, 3);
    for (int i = 0; l && i < StaffLayout::Count(l); ++i)
      words.push_back(Get16(StaffLayout::Entry(l, i), layout::kEntryWord));
  }
  return words;
}

// File > New, Solo chosen in the dialog: the one staff has no brace; a
// piano score's two staves are joined by theirs.
TEST_F(NewScoreDocument, ASoloScoreHasNoBraceAndAPianoScoreHasOne) {
  // Two separate fields of the entry word. A piano's joined staves show in the 0x700 bits, while
  // the 0x070 bits stay clear for both types.
  constexpr int kGrandStaffBits = 0x700, kBraceBits = 0x070;
  for (const int type : {0, 1}) {
    WhenShown([&](CNewScoreDlg& d) {
      auto* combo = dynamic_cast<CComboBox*>(d.GetDlgItem(CNewScoreDlg::kType));
      combo->SetCurSel(type);
      d.SelectType(type);
      Click(d, IDOK);
    });
    ASSERT_TRUE(doc.OnNewDocument()) << type;
    const std::vector<int> words = GroupWords(doc.Store());
    ASSERT_EQ(words.size(), type == 0 ? 2u : 4u);
    for (const int w : words) {
      EXPECT_EQ(w & kBraceBits, 0) << type;
      EXPECT_EQ((w & kGrandStaffBits) != 0, type == 1) << type;
    }
  }
}

// File > New, Page Setup..., First System Indent "2 inches", OK, OK: the
// new score's first system stands two inches in; "Do not change" keeps the
// template's flush start.
TEST_F(NewScoreDocument, TheIndentChosenInPageSetupIndentsTheFirstSystem) {
  for (const int choice : {3, CPageSetupDlg::kIndentUnchanged}) {
    WhenShown([&](CNewScoreDlg& d) {
      // Registered before the Page Setup button is clicked, because that click opens a second
      // modal dialog and returns after it has closed. OK on the outer dialog follows then.
      WhenShown([&](CPageSetupDlg& page) {
        dynamic_cast<CComboBox*>(page.GetDlgItem(CPageSetupDlg::kIndent))->SetCurSel(choice);
        Click(page, IDOK);
      });
      Click(d, CNewScoreDlg::kPageSetup);
      Click(d, IDOK);
    });
    ASSERT_TRUE(doc.OnNewDocument()) << choice;
    // The indent belongs to the making of the score, so it counts neither as a change to save nor
    // as a step to undo.
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(StoCanUndo(doc.Header()));
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 0);
    ASSERT_TRUE(StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 0));
    EXPECT_NEAR(doc.Editor()->GetSystemIndent(0), choice == 3 ? 2.0 : 0.0, 0.01) << choice;
  }
}

// The New dialog's choices outlive the run: OK writes them to the settings
// blocks (the page into the document settings), and a later run that reads
// those blocks opens the dialog with them.
TEST(NewDocumentDialog, ChoicesAreKeptInTheSettingsForTheNextRun) {
  // These arrays carry the choices from the first dialog to the second. They stay in scope for
  // both and are detached at the end of the test.
  std::array<std::uint8_t, kNewDocumentBlockSize> block{};
  std::array<std::uint8_t, kDocumentOptionsSize> options{};
  SetDocumentOptions(options);
  CurrentNewDocumentDefaults() = {};
  UseNewDocumentDefaultsBlock(block);
  {
    CNewScoreDlg dlg;
    dlg.m_askPageSetup = [](std::array<std::uint8_t, kImageRefSize>& page, int&) {
      Set16(page.data(), layout::kImageHeight, 4200);  // Legal at 300 dpi
      return true;
    };
    WhenShown([&](CNewScoreDlg& d) {
      Click(d, CNewScoreDlg::kPageSetup);
      // Chosen after Page Setup on purpose of order: a new type brings its own margins but leaves
      // the paper height of 4200 alone, as the last checks show.
      d.SelectType(8);  // Organ
      Click(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModalForDocument(), IDOK);
  }
  // The next run: defaults as built in until the blocks are read.
  CurrentNewDocumentDefaults() = {};
  UseNewDocumentDefaultsBlock(block);
  CNewScoreDlg again;
  int staves = 0;
  WhenShown([&](CNewScoreDlg& d) {
    staves = d.GetDlgItemInt(CNewScoreDlg::kStaves);
    Click(d, IDOK);
  });
  ASSERT_EQ(again.DoModalForDocument(), IDOK);
  EXPECT_EQ(again.Settings().systemType, 8);
  EXPECT_EQ(staves, 3);
  EXPECT_EQ(again.Settings().paperKind, 3);
  EXPECT_EQ(StoGetImageHeight(again.Settings().imageRef.data()), 4200);
  SetDocumentOptions({});
  UseNewDocumentDefaultsBlock({});
  CurrentNewDocumentDefaults() = {};
}

}  // namespace
