/*
 * Drives the score-edit library in process against the sample score, then the built program
 * through the shell. The in-process tests share a fixture that loads the score anew for each test,
 * so what one inserts never reaches the next. Requests run through ScoreEditApply, and the tests
 * then look at the returned result and at the staff records or file bytes left behind. The palette
 * set and the inserter registry outlive a single test: the fixture resets the first, and a test
 * that swaps in its own inserters puts the old ones back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/wait.h>

#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/palette/inserter_registry.h"
#include "score/objects/enf_document.h"
#include "score/objects/typed_handles.h"
#include "score/store/cursors.h"
#include "tests/support/test_env.h"
#include "tools/enftool/console_enf_services.h"
#include "tools/score-edit/score_edit.h"

namespace {

using namespace qv;
using notation::PaletteFamily;

// Member order matters: the document keeps a pointer to the services, and the editor is built from
// the document's header and store, so destruction has to run editor, document, services.
struct ScoreEdit : ::testing::Test {
  tools::ConsoleEnfServices services;
  CEnfDocument doc{&services};
  std::optional<notation::CScoreEditor> editor;
  ScoreEdit() {
    // Palette state is process-wide, so buttons or mode bits set earlier would change how the
    // first action is dispatched.
    notation::NotaPalettes().Reset();
    EXPECT_EQ(doc.ReadEnfFile(QV_SAMPLE_SCORE), 1);
    // Comes after the read because the editor takes the header and store as the loaded document
    // has them; the optional makes that late construction possible.
    editor.emplace(doc.Header(), doc.Store());
  }
  ~ScoreEdit() override { notation::NotaPalettes().Reset(); }
  // Takes a staff index from 0 in the first system of the first page. It walks with cursor 1,
  // leaving cursor 0, where ScoreEditOpenStaffAt puts the clicked staff, untouched.
  Rect StaffRect(int staff) {
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 1);
    StoSeekSection(s, 1, 0), StoSeekPage(s, 1, 0), StoSeekSystem(s, 1, 0), StoSeekStaff(s, 1, staff);
    Rect r{};
    editor->GetStaffRect(1, &r);
    return r;
  }
};

TEST_F(ScoreEdit, PointPicksTheStaffWhoseBandHoldsItOrTheNearest) {
  const Rect first = StaffRect(0), second = StaffRect(1);
  // The staves must not touch, or the last two cases, one unit off either staff, would not test
  // the nearest-staff choice.
  ASSERT_LT(first.bottom, second.top);
  const struct {
    int y, staff;
  } cases[] = {{first.top, 0},           {first.bottom - 1, 0}, {second.top, 1},    {first.top - 500, 0},
               {second.bottom + 900, 1}, {first.bottom + 1, 0}, {second.top - 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    ASSERT_TRUE(tools::ScoreEditOpenStaffAt(*editor, 1, {300, c.y}));
    EXPECT_EQ(StoGetStaffIndex(doc.Store(), 0), c.staff);
  }
  // Pages count from 1: page 2 seeks index 1, which the sample does not have, while page 0 is
  // turned down before any page is sought.
  EXPECT_FALSE(tools::ScoreEditOpenStaffAt(*editor, 2, {300, first.top}));
  EXPECT_FALSE(tools::ScoreEditOpenStaffAt(*editor, 0, {300, first.top}));
}

TEST_F(ScoreEdit, ActionReachesTheInserterOfItsFamilyInTheClickedStaff) {
  const Rect second = StaffRect(1);
  int staffSeen = -1;
  std::uint32_t modeSeen = 0;
  // Stands in for a real inserter. It notes the staff in cursor 0 and the palette mode at the
  // moment of the call, then reports a staff change without editing anything.
  const auto inserter = [&](notation::CScoreEditor& e, const notation::PaletteAction& a) {
    staffSeen = e.GetStaffIndex(0);
    modeSeen = notation::NotaPalettes().Mode();
    EXPECT_EQ(a.Point(), (Point{400, second.top + 10}));
    return notation::kToolStaff;
  };
  // Registering returns the inserter it replaces, kept here so that the end of the test can
  // restore it.
  const auto savedText = notation::NotaRegisterPaletteInserter(PaletteFamily::kText, inserter);
  const auto savedDelete = notation::NotaRegisterPaletteInserter(PaletteFamily::kDeleteAny, inserter);

  tools::ScoreEditRequest request{notation::palette::kText, tools::ScoreEditModeByName("change"), 1,
                                  Rect{400, second.top + 10, 400, second.top + 10}};
  tools::ScoreEditResult r = tools::ScoreEditApply(*editor, request);
  EXPECT_EQ(r.toolResult, notation::kToolStaff);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(staffSeen, 1);
  EXPECT_EQ(modeSeen & notation::edit_mode::kModeMask, notation::edit_mode::kChange);
  // The repaint area is the staff grown on every side by twice its height: a staff from 100 to 140
  // gives 80, so the area runs from 20 to 220.
  const int grow = 2 * (second.bottom - second.top);
  EXPECT_EQ(r.repaint, (Rect{second.left - grow, second.top - grow, second.right + grow, second.bottom + grow}));

  request.paletteId = notation::palette::kGuitarChord;  // no family: only Delete Any takes it
  r = tools::ScoreEditApply(*editor, request);
  EXPECT_EQ(r.toolResult, notation::kToolNotHandled);
  EXPECT_FALSE(r.changed);
  request.mode = tools::ScoreEditModeByName("delete-any");
  EXPECT_EQ(tools::ScoreEditApply(*editor, request).toolResult, notation::kToolStaff);

  // An unknown name maps to mode 0, which ScoreEditApply refuses before it opens a staff or
  // touches the palettes.
  request.mode = tools::ScoreEditModeByName("sideways");
  EXPECT_FALSE(tools::ScoreEditApply(*editor, request).error.empty());
  notation::NotaRegisterPaletteInserter(PaletteFamily::kText, savedText);
  notation::NotaRegisterPaletteInserter(PaletteFamily::kDeleteAny, savedDelete);
}

TEST_F(ScoreEdit, TypedTextGoesIntoTheNewTextAndTheEditEnds) {
  notation::NotaRegisterAllInserters();
  const Rect first = StaffRect(0);
  const Point at{first.left + 300, first.top - 60};
  tools::ScoreEditRequest request{notation::palette::kText, tools::ScoreEditModeByName("insert"), 1,
                                  Rect{at.x, at.y, at.x, at.y}};
  // The two bytes are UTF-8 for U+00E9; they are decoded to one character before typing, and the
  // stored text holds it as the single byte E9.
  request.text = "Largo \xC3\xA9";
  const tools::ScoreEditResult r = tools::ScoreEditApply(*editor, request);
  EXPECT_EQ(r.toolResult, 3);
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(editor->m_textEdit.IsActive());
  // Cursor 0 is still on the staff that the action opened, so the new text is looked for there.
  notation::StaffRecordView staff(doc.Store(), 0);
  std::string found;
  for (int off = 0; off >= 0; off = staff.Next(off))
    if (StoTagIs(staff.At(off), kTagText)) found = CTextHandle(&*editor, 0, off).GetText();
  EXPECT_EQ(found, "\x04\x0DLargo \xE9");
}

// A hairpin spans the chords its drag covers: the drag selects them first,
// as the view's band does, and a drag over fewer than two chords is refused.
TEST_F(ScoreEdit, HairpinDragSpansTheChordsItCovers) {
  notation::NotaRegisterAllInserters();
  const Rect staff = StaffRect(0);
  // The two notes stand 200 units apart, so a drag ending at left + 20 reaches only the first and
  // one ending at left + 220 takes in both.
  const int left = staff.left + 1200, y = staff.top + 30;
  for (int x : {left, left + 200}) {
    const tools::ScoreEditRequest note{notation::palette::kNoteQuarter, tools::ScoreEditModeByName("insert"), 1,
                                       Rect{x, y, x, y}};
    ASSERT_TRUE(tools::ScoreEditApply(*editor, note).changed);
  }
  const auto hairpin = [&](int right) {
    return tools::ScoreEditApply(*editor, {notation::palette::kHairpinCresc, tools::ScoreEditModeByName("insert"), 1,
                                           Rect{left - 20, staff.top, right, staff.bottom}});
  };
  EXPECT_FALSE(hairpin(left + 20).changed);  // one chord
  const tools::ScoreEditResult r = hairpin(left + 220);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.toolResult, 1);
  notation::StaffRecordView view(doc.Store(), 0);
  // Counting over the whole staff also shows that the refused drag left no record behind.
  int pins = 0;
  for (int off = 0; off >= 0; off = view.Next(off)) pins += StoTagIs(view.At(off), kTagDyna) ? 1 : 0;
  EXPECT_EQ(pins, 1);
}

// Gives an empty string when the file cannot be opened, so callers assert that the write succeeded
// before comparing.
std::string FileBytes(const std::filesystem::path& path) {
  std::string s;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Clefs, keys, times, every barline kind, both endings and a repeat word go
// in through the dispatcher, each changes the score, and the result reads
// back and writes out again unchanged.
TEST_F(ScoreEdit, EveryStaffSymbolKindInsertsAndSurvivesARoundTrip) {
  notation::NotaRegisterAllInserters();
  const std::filesystem::path dir = qv::test::MakeTempDir("score-edit-kinds");
  ASSERT_EQ(doc.WriteEnfFile(dir / "before.enf"), 1);
  std::string previous = FileBytes(dir / "before.enf");
  const Rect staff = StaffRect(0);
  const int width = staff.right - staff.left;
  const struct {
    int id;
    int percent;  // across the staff
    int dx;       // beyond that
    int dy;       // from the staff's top
  } kinds[] = {
      {16448, 30, 0, 20},   // bass clef
      {16456, 45, 0, 20},   // a barline, the first ending on it before the key and time
      {16468, 45, 0, -60},  // make room after themselves and so move it
      {16478, 45, 4, 20},  {16484, 45, 4, 20}, {16457, 50, 0, 20}, {16458, 55, 0, 20},
      {16459, 60, 0, 20},  {16460, 65, 0, 20}, {16461, 70, 0, 20}, {16469, 65, 0, -60},  // second ending
      {16462, 80, 0, -60},                                                               // a repeat word
  };
  // The symbols pile up in one score, so the order of the table counts. Positions come from the
  // staff rectangle measured before the first insert.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.id);
    // Multiplying before dividing keeps the percentage in integers: with a staff from 100 to 1100,
    // 45 percent and dx 4 give 100 + 450 + 4 = 554.
    const Point at{staff.left + width * k.percent / 100 + k.dx, staff.top + k.dy};
    const tools::ScoreEditRequest request{k.id, tools::ScoreEditModeByName("insert"), 1, Rect{at.x, at.y, at.x, at.y}};
    const tools::ScoreEditResult r = tools::ScoreEditApply(*editor, request);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.changed) << "result " << r.toolResult;
    ASSERT_EQ(doc.WriteEnfFile(dir / "after.enf"), 1);
    const std::string now = FileBytes(dir / "after.enf");
    // Compared with the step before, not with the loaded score, so a symbol that adds nothing is
    // caught even after earlier ones went in.
    EXPECT_TRUE(now != previous);
    previous = now;
  }
  // A second document with its own services has only the file to go by; nothing held in memory by
  // the first can hide a loss.
  tools::ConsoleEnfServices services2;
  CEnfDocument reread{&services2};
  ASSERT_EQ(reread.ReadEnfFile(dir / "after.enf"), 1);
  ASSERT_EQ(reread.WriteEnfFile(dir / "again.enf"), 1);
  EXPECT_TRUE(FileBytes(dir / "again.enf") == previous);
}

// The program: its exit status and output for actions that change nothing
// and for bad arguments; the output file is written only for a change.
TEST(ScoreEditTool, NothingChangedWritesNothing) {
  const std::filesystem::path dir = qv::test::MakeTempDir("score-edit");
  const std::filesystem::path out = dir / "new.enf", listing = dir / "stdout.txt";
  const std::string tool = QV_SCORE_EDIT, sample = QV_SAMPLE_SCORE;
  // Each run overwrites the listing with standard output and drops the error text. A program ended
  // by a signal yields -1, which matches no expected status.
  const auto run = [&](const std::string& args) {
    const std::string cmd = tool + " " + args + " > " + listing.string() + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const auto printed = [&] {
    std::string s;
    if (FILE* f = std::fopen(listing.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, f)) s += buf;
      std::fclose(f);
    }
    return s;
  };
  // Status 2 cases stop while arguments are checked, such as "--at 400", which gives one number
  // where two or four are needed. Page 7 and the missing file fail later with status 1, still
  // before a result is printed. Only the 16531 cases get as far as printing one.
  const struct {
    std::string args;
    int status;
    const char* output;
  } cases[] = {
      {sample + " --palette 16531 --mode insert --at 400,300 --out " + out.string(), 1, "result -1\n"},
      {sample + " --palette 16531 --mode insert --at 400,300,600,320 --out " + out.string(), 1, "result -1\n"},
      {sample + " --palette 16447 --mode insert --at 400,300 --page 7 --out " + out.string(), 1, ""},
      {sample + " --palette 16447 --mode upward --at 400,300 --out " + out.string(), 2, ""},
      {sample + " --palette 16447 --mode insert --at 400 --out " + out.string(), 2, ""},
      {sample + " --palette x --mode insert --at 400,300 --out " + out.string(), 2, ""},
      {sample + " --palette 16447 --mode insert --at 400,300", 2, ""},
      {(dir / "missing.enf").string() + " --palette 16447 --mode insert --at 400,300 --out " + out.string(), 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(printed(), c.output);
    // All cases name the same output path, so a file written by one would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
