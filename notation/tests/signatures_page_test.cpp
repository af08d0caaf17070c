#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/staff_layout.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/spanning.h"
#include "score/store/voices.h"

namespace qv::notation::test {
namespace {

constexpr int kStaffLeft = 420, kStaffRight = 2400, kStaffHeight = 64, kStaffPitch = 120;
constexpr int kSystemTops[] = {500, 1140, 1780, 2420};
constexpr int kStaves = 5;

// A page of staff attributes built through the editor's inserters: two
// woodwinds under a bracket, a piano under a brace and drums; clefs of every
// kind, keys up to seven sharps and flats with their naturals, times 3/4,
// 12/8, C and cut C, every barline kind, two endings, repeat words and
// measure numbers. With QV_WRITE_SIGNATURES_SAMPLE set the score is also
// written there (how tests/data/signatures.enf was made); with
// QV_SIGNATURES_PNG_DIR the page is drawn there as PNGs.
struct SignaturesPage : ::testing::Test, qv::test::StoreFixture {
  NotationSettings settings;
  std::optional<CScoreEditor> editor;
  qv::test::QuietPerformance performance;

  Rect StaffRect(int system, int staff) {
    const int top = kSystemTops[system] + kStaffPitch * staff;
    return {kStaffLeft, top, kStaffRight, top + kStaffHeight};
  }
  Point Mid(int system, int staff, int x) {
    const Rect r = StaffRect(system, staff);
    return {r.left + x, (r.top + r.bottom) / 2};
  }
  void OpenStaff(int system, int staff) { Open(0, 0, system, staff); }
  int Apply(std::uint32_t mode, int (CScoreEditor::*insert)(int, int, Point), int id, int system, int staff, int x,
            int dy = 0) {
    settings.editMode = mode;
    OpenStaff(system, staff);
    Point p = Mid(system, staff, x);
    p.y += dy;
    const int result = ((*editor).*insert)(0, id, p);
    EXPECT_NE(result, 0) << "palette " << id << " at " << x << " in system " << system;
    return result;
  }
  int Barline(int system, int x, int paletteId) {
    return Apply(kModeInsert, &CScoreEditor::InsertBarlineAt, paletteId, system, 0, x);
  }
  void Ending(int system, int x, int paletteId, int passes = 1) {
    settings.editMode = kModeInsert;
    OpenStaff(system, 0);
    EndingPrompts prompts;
    prompts.askRepeats = [passes](int& count) {
      count = passes;
      return true;
    };
    EXPECT_EQ(editor->InsertEndingAt(0, paletteId, Mid(system, 0, x), prompts), 4) << x;
  }
  void Word(int system, int x, int paletteId, int dy) {
    Apply(kModeInsert, &CScoreEditor::InsertRepeatWordAt, paletteId, system, 0, x, dy);
  }

  SignaturesPage() {
    gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
    GlyphMetrics::ResetInkCache();
    StoSetPerformanceLink(&performance);
    std::strcpy(store->title.data(), "Signatures");
    std::strcpy(store->artist.data(), "Quavertone");
    Set16(store->imageRef.data(), layout::kImageTopMargin, 150);
    Set16(store->imageRef.data(), layout::kImageRightMargin, 100);
    // Staff size 0: five lines 64 high.
    Set16(store->scoreRecord.data(), 4, kStaffHeight);
    StoInsertSection(header.get(), store, 0, "Main", "M");
    SetSectionLayout({0, 1, 2, 3, 4});
    std::uint8_t* l = store->cursors[0].pSection + layout::kSectionLayout;
    const std::uint16_t groups[kStaves] = {group::kBracket | group::kBracketTop,
                                           group::kBracket | group::kBracketBottom, group::kBrace | group::kBraceTop,
                                           group::kBrace | group::kBraceBottom, 0};
    for (int s = 0; s < kStaves; ++s) Set16(StaffLayout::Entry(l, s), layout::kEntryWord, groups[s]);
    StoInsertPage(header.get(), store, 1);
    for (int y = 0; y < 4; ++y) {
      if (y) Open(0, 0, y - 1, -1);
      const Rect last = StaffRect(y, kStaves - 1);
      StoInsertSystem(header.get(), store, 1,
                      Rect16{kStaffLeft, static_cast<std::int16_t>(kSystemTops[y]), kStaffRight,
                             static_cast<std::int16_t>(last.bottom)});
      StoBuildStavesFromLayout(store);
      Open(0, 0, y, -1);
      for (int s = 0; s < kStaves; ++s) {
        StoSeekStaff(store, 0, s);
        const Rect r = StaffRect(y, s);
        PutRect(store->cursors[0].pStaff, layout::kStaffRect,
                Rect16{static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                       static_cast<std::int16_t>(r.right), static_cast<std::int16_t>(r.bottom)});
      }
    }
    const char* names[kStaves][2] = {{"Flute", "Fl."}, {"Oboe", "Ob."}, {"Piano", "Pno."}, {"", ""}, {"Drums", "Dr."}};
    Open(0, 0, 0, 0);
    for (int s = 0; s < kStaves; ++s) StoSetStaffTexts(store, 0, s, names[s][0], names[s][1]);
    settings.measureNumbers = 1;
    settings.partLabelMode = kLabelModeNames;
    editor.emplace(header.get(), store, &settings);
    Build();
  }
  ~SignaturesPage() override { StoSetPerformanceLink(nullptr); }
  static constexpr int kLabelModeNames = 2;

  void Build() {
    Open(0, 0, 0, -1);
    editor->InsertStartClefs(9);  // treble, treble, alto, bass, and the template's last for the drums
    // The drum staff leads with the percussion clef.
    settings.editMode = kModeChange;
    OpenStaff(0, 4);
    EXPECT_EQ(editor->InsertClefAt(0, 16553, Mid(0, 4, 30)), 3);
    // Later systems carry it on as the store would.
    for (int y = 1; y < 4; ++y) {
      OpenStaff(y, 4);
      StaffRecordView drums(store, 0);
      for (int off = 0; off >= 0; off = drums.Next(off))
        if (std::uint8_t* r = drums.At(off); StoTagIs(r, kTagClef)) {
          r[clef_field::kCode] = kClefPercussion;
          editor->UpdateClefRect(off, GetS16(r, record_field::kBox), 0);
          break;
        }
    }
    Open(0, 0, 0, -1);
    editor->AddAllEdgeBarlines();

    // System 1: seven sharps in 3/4, a repeat with two endings, Segno and Fine.
    Apply(kModeInsert, &CScoreEditor::InsertKeySignatureAt, 16489, 0, 0, 110);
    Apply(kModeInsert, &CScoreEditor::InsertTimeSignatureAt, 16478, 0, 0, 290);
    Barline(0, 700, 16456);
    Barline(0, 980, 16459);
    Barline(0, 1260, 16456);
    Barline(0, 1560, 16460);
    Barline(0, 1860, 16457);
    Ending(0, 1260, kEndingStartPalette);
    Ending(0, 1560, kEndingEndPalette);
    Ending(0, 1560, kEndingStartPalette);
    Ending(0, 1860, kEndingEndPalette);
    Word(0, 1030, 16467, -70);  // Segno
    Word(0, 1800, 16466, 70);   // Fine

    // System 2: three flats, 12/8, a change to two sharps, a double repeat,
    // D.S. al Fine, To Coda and the Coda.
    Apply(kModeInsert, &CScoreEditor::InsertKeySignatureAt, 16492, 1, 0, 110);
    PaletteValues& values = NotaPalettes().m_values;
    const PaletteValues kept = values;
    values.timeNumerator = 12, values.timeDenominator = 8;
    Apply(kModeInsert, &CScoreEditor::InsertTimeSignatureAt, kTimePaletteCustom, 1, 0, 520);
    values = kept;
    Barline(1, 900, 16456);
    Apply(kModeInsert, &CScoreEditor::InsertKeySignatureAt, 16484, 1, 0, 930);  // naturals, then two sharps
    Barline(1, 1300, 16461);
    Barline(1, 1700, 16458);
    Word(1, 700, 16472, -75);   // To Coda
    Word(1, 1500, 16470, 75);   // D.S. al Fine
    Word(1, 1760, 16471, -70);  // Coda
    Word(1, 1500, 16473, 0);    // repeat the last measure

    // System 3: clef changes of every kind, common and cut time, seven flats.
    Apply(kModeInsert, &CScoreEditor::InsertKeySignatureAt, 16496, 2, 0, 110);
    Apply(kModeInsert, &CScoreEditor::InsertTimeSignatureAt, 16474, 2, 0, 420);
    Barline(2, 1150, 16456);
    Apply(kModeInsert, &CScoreEditor::InsertTimeSignatureAt, 16475, 2, 0, 1190);
    int x = 560;
    for (int id = 16447; id <= 16455; ++id) {
      Apply(kModeInsert, &CScoreEditor::InsertClefAt, id, 2, 0, x);
      x += id == 16454 ? 160 : 65;
      if (x > 1100 && x < 1300) x = 1300;
    }

    // System 4: every barline kind in two sharps.
    Apply(kModeInsert, &CScoreEditor::InsertKeySignatureAt, 16484, 3, 0, 110);
    x = 330;
    for (int kind = kFirstBarKind; kind <= kLastBarKind; ++kind, x += 95) {
      OpenStaff(3, 0);
      const int at = StoInsertSystemBarline(store, Point16{kStaffLeft + x, Mid(3, 0, x).y}, kind);
      EXPECT_GE(at, 0) << kind;
      if (at >= 0) editor->LayoutBarline(at);
    }
    Open(0, 0, 0, 0);
    editor->RenumberEndings();
    settings.editMode = 0;
  }

  QImage Draw(const ScaleFactor& scale) {
    const std::uint8_t* ref = store->imageRef.data();
    gdi::MemoryDC dc(scale.Scale(Get16(ref, layout::kImageWidth)), scale.Scale(Get16(ref, layout::kImageHeight)));
    dc.FillSolidRect({0, 0, 100000, 100000}, 0xFFFFFF);
    Open(0, 0, -1, -1);
    editor->DrawPage(0, dc, scale);
    return dc.Bitmap().convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(SignaturesPage, BuildsThroughTheInsertersAndDrawsEveryAttribute) {
  // Every staff of every system carries the barlines; the endings read 1. and 2.
  Open(0, 0, 0, 0);
  std::vector<int> endings;
  StaffRecordView view(store, 0);
  int clefs = 0, keys = 0, times = 0;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (StoTagIs(r, kTagBarl) && r[barl_field::kPlayNibbles]) endings.push_back(r[barl_field::kPlayNibbles]);
    clefs += StoTagIs(r, kTagClef), keys += StoTagIs(r, kTagKysg), times += StoTagIs(r, kTagTmsg);
  }
  EXPECT_EQ(endings, (std::vector<int>{0x01, 0x22, 0x20}));
  EXPECT_EQ(clefs, 1);
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(times, 1);
  Open(0, 0, 2, 0);
  StaffRecordView third(store, 0);
  clefs = 0;
  for (int off = 0; off >= 0; off = third.Next(off)) clefs += StoTagIs(third.At(off), kTagClef);
  EXPECT_EQ(clefs, 10);

  const ScaleFactor half(1, 2);
  const QImage page = Draw(half);
  EXPECT_FALSE(InkBox(page).right == 0);
  if (const char* dir = std::getenv("QV_SIGNATURES_PNG_DIR")) {
    std::filesystem::create_directories(dir);
    page.save(QString::fromStdString(std::string(dir) + "/page.png"));
    const QImage full = Draw(ScaleFactor(1, 1));
    full.save(QString::fromStdString(std::string(dir) + "/page-full.png"));
    // Details at full size, a system at a time, in two halves.
    for (int y = 0; y < 4; ++y)
      for (int h = 0; h < 2; ++h)
        full.copy(h ? 1250 : 0, kSystemTops[y] - 140, 1300, 700)
            .save(QString::fromStdString(std::string(dir) + "/system" + std::to_string(y + 1) + (h ? "b" : "a") +
                                         ".png"));
    settings.measureNumbers = 2;
    Draw(ScaleFactor(1, 1)).save(QString::fromStdString(std::string(dir) + "/page-every-number.png"));
  }
  // The committed file holds the same score: it reads back and draws the same page.
  {
    CEnfDocument doc;
    ASSERT_TRUE(doc.ReadEnfFile(std::string(QV_TEST_DATA_DIR) + "/signatures.enf"));
    CScoreEditor reader(doc.Header(), doc.Store(), &settings);
    reader.GetTextStyles() = editor->GetTextStyles();
    reader.Activate();
    StoResetCursor(doc.Store(), 0);
    ASSERT_TRUE(StoSeekSection(doc.Store(), 0, 0) && StoSeekPage(doc.Store(), 0, 0));
    const std::uint8_t* ref = doc.Store()->imageRef.data();
    gdi::MemoryDC dc(half.Scale(Get16(ref, layout::kImageWidth)), half.Scale(Get16(ref, layout::kImageHeight)));
    dc.FillSolidRect({0, 0, 100000, 100000}, 0xFFFFFF);
    settings.measureNumbers = 1;
    reader.DrawPage(0, dc, half);
    EXPECT_TRUE(dc.Bitmap().convertToFormat(QImage::Format_RGB32) == page) << "regenerate it as the README says";
    editor->Activate();
  }
  if (const char* out = std::getenv("QV_WRITE_SIGNATURES_SAMPLE")) {
    editor.reset();
    CEnfDocument doc;
    doc.Adopt(std::move(header), store);
    EXPECT_EQ(doc.WriteEnfFile(out), 1);
    header = nullptr;
  }
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

TEST_F(SignaturesPage, PartLabelsBracketsAndBracesFollowTheLayout) {
  auto texts = [&](int mode) {
    settings.partLabelMode = mode;
    const ScaleFactor one(1, 1);
    gdi::RecordingDC dc(2550, 3300);
    Open(0, 0, -1, -1);
    editor->DrawPage(0, dc, one);
    std::vector<std::string> out;
    for (const std::string& c : dc.Calls()) {
      int x = 0, y = 0;
      char t[64] = {};
      if (std::sscanf(c.c_str(), "TextOut(%d,%d,\"%63[^\"]\")", &x, &y, t) == 3) out.push_back(t);
    }
    return out;
  };
  auto count = [](const std::vector<std::string>& all, const std::string& t) {
    return static_cast<int>(std::count(all.begin(), all.end(), t));
  };
  struct Case {
    int mode;
    int names, abbreviations, numbers;
  };
  // The first system always names its parts; later ones by the mode (mode 2
  // shows nothing after the first system). "1." also opens the first ending.
  for (const Case c : {Case{0, 0, 0, 1}, Case{1, 1, 0, 4}, Case{2, 1, 0, 1}, Case{3, 1, 3, 1}}) {
    const std::vector<std::string> all = texts(c.mode);
    EXPECT_EQ(count(all, "Flute"), c.names) << c.mode;
    EXPECT_EQ(count(all, "Fl."), c.abbreviations) << c.mode;
    EXPECT_EQ(count(all, "1."), c.numbers) << c.mode;
    // One brace a system; the bracket's two hooks a system.
    EXPECT_EQ(count(all, "{"), 4) << c.mode;
    EXPECT_EQ(count(all, Logged(NotaGlyphText(92))), 4) << c.mode;
  }
}

}  // namespace
}  // namespace qv::notation::test
