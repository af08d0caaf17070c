#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recognition/file_pages.h"
#include "recognition/recognition_job.h"
#include "recognition/writers/score_writer.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/store.h"
#include "score/store/voices.h"

namespace qv::rec {
namespace {

const std::string kPages = QV_PAGES_DIR;

struct QuietUi : IRecJobUi {
  int pos = 0;
  int cancelAtSetPos = -1;  // a SetPos to this position cancels
  bool cancelled = false;
  int failures = 0;
  bool answerOk = true;
  std::vector<std::string> texts;
  bool midiOn = true;
  bool Advance(int d) override { return SetPos(pos + d); }
  bool SetPos(int p) override {
    pos = p;
    if (p == cancelAtSetPos) cancelled = true;
    return !cancelled;
  }
  int Pos() const override { return pos; }
  void SetText(const std::string& t) override { texts.push_back(t); }
  bool Alive() const override { return !cancelled; }
  bool ConfirmPageFailed(const std::string&, const std::string&, const std::vector<RecMessage>&) override {
    ++failures;
    return answerOk;
  }
  std::vector<RecMessage> shown;
  void ShowMessage(const RecMessage& m) override { shown.push_back(m); }
  void SetMidiUpdate(bool on) override { midiOn = on; }
};

// Pages handed over as they are, to feed damaged ones.
struct ListSource : IRecPageSource {
  std::vector<RecPackedPage> pages;
  std::vector<std::uint32_t> numbers;
  std::size_t next = 0;
  int straightened = 0;
  RecPackedPage current;
  int First(RecPageOptions& o, bool& loaded) override {
    o.path = "/scans/list.tif";
    loaded = false;
    return kPageReady;
  }
  int Next(RecPageOptions& o) override {
    if (next >= pages.size()) return 0;
    current = pages[next];
    o.pageNumber = next < numbers.size() ? numbers[next] : static_cast<std::uint32_t>(next + 1);
    ++next;
    o.page = &current;
    return kPageReady;
  }
  int Straightened(RecPageOptions& o) override {
    ++straightened;
    current = pages[next - 1];
    o.page = &current;
    return kPageReady;
  }
};

RecPackedPage Blank(int w, int h, int dpi = 300) {
  RecPackedPage p;
  p.info.width = w;
  p.info.height = h;
  p.info.bytesPerRow = ((w + 31) >> 3) & ~3;
  p.info.byteSize = static_cast<std::uint32_t>(p.info.bytesPerRow) * static_cast<std::uint32_t>(h);
  p.info.polarity = 1;
  p.scale = RecScaleFromDpi(dpi);
  p.bits.assign(p.info.byteSize, 0xFF);
  return p;
}

RecPackedPage PageFromFile(const std::string& name) {
  RecPageFile f;
  EXPECT_TRUE(RecReadPageFile(kPages + name, f)) << name;
  return f.pages.empty() ? RecPackedPage{} : RecCopyPage(f.pages[0]);
}

// A score that already holds one section with one page.
struct ScoreFixture {
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  ScoreFixture() {
    StoInsertSection(header.get(), store, 0, "Existing", "E");
    StoInsertPage(header.get(), store, 0);
    header->historyEnabled = 1;
    header->recordNow = 1;
  }
  int Sections() { return StoGetSectionCount(store); }
};

struct PageSummary {
  int systems = 0;
  std::vector<int> stavesPerSystem;
  std::vector<std::vector<int>> kinds;  // per staff: barline kinds in order
  std::vector<std::vector<int>> entryFlags;
};

PageSummary Summarise(ScoreStore* store, int section, int page) {
  PageSummary out;
  StoResetCursor(store, 2);
  StoSeekSection(store, 2, section);
  StoSeekPage(store, 2, page);
  for (int sys = 0; StoSeekSystem(store, 2, sys); ++sys) {
    ++out.systems;
    const int n = StoGetStaffCount(store, 2);
    out.stavesPerSystem.push_back(n);
    const std::uint8_t* l = store->cursors[2].pSystem + layout::kSystemLayout;
    std::vector<int> flags;
    for (int j = 0; j < n; ++j) flags.push_back(StaffLayout::Entry(l, j)[layout::kEntryFlag]);
    out.entryFlags.push_back(flags);
    for (int st = 0; StoSeekStaff(store, 2, st); ++st) {
      std::vector<int> kinds;
      std::uint8_t* recs = StoGetStaffRecords(store, 2);
      const int bytes = Get16(store->cursors[2].pStaff, layout::kStaffRecordBytes);
      for (int off = 0; off < bytes; off += StoGetRecordLength(recs + off))
        if (StoTagIs(recs + off, kTagBarl)) kinds.push_back(recs[off + 22]);
      out.kinds.push_back(kinds);
    }
    StoCloseSystem(store, 2);
  }
  return out;
}

// Runs the job on an engraved page file into the fixture's score.
int RunOnFile(ScoreFixture& f, const std::string& name, QuietUi& ui, RecJobResult& r) {
  RecFilePageSource source(kPages + name);
  EXPECT_TRUE(source.Open()) << name;
  ISymbolPasses none;
  return RecRecognizeFile(f.header.get(), source, ui, none, &r);
}

TEST(RecognitionJob, PianoPageBecomesSystemsOfTwoStavesWithBarlines) {
  ScoreFixture f;
  QuietUi ui;
  RecJobResult r;
  ASSERT_EQ(RunOnFile(f, "piano-300.tif", ui, r), 1);
  EXPECT_EQ(f.Sections(), 2);
  EXPECT_EQ(r.staves, std::vector<int>{6});
  EXPECT_EQ(r.systems, std::vector<int>{3});
  const PageSummary s = Summarise(f.store, 1, 0);
  EXPECT_EQ(s.stavesPerSystem, (std::vector<int>{2, 2, 2}));
  // Ordinary staves: none at a nominal size of its own.
  for (const auto& flags : s.entryFlags) EXPECT_EQ(flags, (std::vector<int>{0, 0}));
  // Every staff of a system holds the same barlines, and the table keeps
  // one slot per written barline.
  for (int sys = 0; sys < 3; ++sys) {
    EXPECT_EQ(s.kinds[static_cast<std::size_t>(2 * sys)], s.kinds[static_cast<std::size_t>(2 * sys + 1)]);
    EXPECT_GE(s.kinds[static_cast<std::size_t>(2 * sys)].size(), 4u);
  }
  int total = 0;
  for (const auto& k : s.kinds) total += static_cast<int>(k.size());
  EXPECT_EQ(total, r.barlines[0]);
  // The job put the switches back.
  EXPECT_EQ(f.header->historyEnabled, 1);
  EXPECT_EQ(f.header->recordNow, 1);
  EXPECT_TRUE(ui.midiOn);
  // The section's layout has two positions; the single existing section
  // was left as it was.
  StoResetCursor(f.store, 2);
  StoSeekSection(f.store, 2, 1);
  EXPECT_EQ(StaffLayout::Count(f.store->cursors[2].pSection + layout::kSectionLayout), 2);
  EXPECT_EQ(f.store->tempo, -120);
  // The page is A4 (2480 by 3508 at 300 dpi) and keeps that size: the
  // paper is the run's own, not widened to Letter.
  const std::uint8_t* image = f.store->cursors[2].pSection + layout::kSectionImageRef;
  EXPECT_EQ(Get16(image, 12), 2480);
  EXPECT_EQ(Get16(image, 14), 3508);
  StoSeekSection(f.store, 2, 0);
  EXPECT_EQ(StoGetPageCount(f.store, 2), 1);
  // A score without parts takes the part templates: the two staves are the
  // pair's instruments, not numbered parts.
  EXPECT_GT(Get16(f.store->partTable.data(), layout::kPartCount), 2);
  StoSeekSection(f.store, 0, 1);
  for (int position : {0, 1}) {
    char name[128] = {}, label[16] = {};
    StoGetStaffPartTexts(f.store, 0, position, name, label);
    EXPECT_STRNE(name, "") << position;
    EXPECT_EQ(std::string(name).rfind("Part ", 0), std::string::npos) << name;
  }
}

// Recognising into a score that has its parts keeps them as they are.
TEST(RecognitionJob, AScoreWithPartsKeepsItsPartTable) {
  ScoreFixture f;
  Set16(f.store->partTable.data(), layout::kPartCount, 1);
  f.store->partTable[layout::kPartEntries] = 0x5a;
  const auto before = f.store->partTable;
  QuietUi ui;
  RecJobResult r;
  ASSERT_EQ(RunOnFile(f, "piano-300.tif", ui, r), 1);
  EXPECT_TRUE(f.store->partTable == before);
}

// Each page the file hands on carries the run's option flags: mode, lyrics
// language, Text, Triplets and Endings; without settings, the defaults.
TEST(RecognitionJob, PagesCarryTheOptionFlagsOfTheSettings) {
  std::vector<std::uint8_t> settings(opt::kBlockSize);
  RecSetDefaultOptions(settings);
  settings[opt::kMode] = 0;
  settings[opt::kLyricsLanguage] = 2;
  settings[opt::kFlags] = static_cast<std::uint8_t>((settings[opt::kFlags] & ~opt::kTriplets) | opt::kEndings);
  for (const bool given : {true, false}) {
    RecFilePageSource source(kPages + "piano-300.tif");
    if (given) source.SetSettings(settings);
    ASSERT_TRUE(source.Open());
    RecPageOptions options;
    bool loaded = false;
    ASSERT_NE(source.First(options, loaded), 0);
    ASSERT_NE(source.Next(options), 0);
    const std::vector<std::uint32_t> flags(std::begin(options.flags.values), std::end(options.flags.values));
    EXPECT_EQ(flags, given ? (std::vector<std::uint32_t>{0, 2, 0, 0, 1}) : (std::vector<std::uint32_t>{3, 1, 0, 1, 0}));
    EXPECT_EQ(options.flags.Endings(), given);
  }
}

// A page turned either way is straightened and recognised on the second
// attempt, also when the first finds its lines but no stave.
TEST(RecognitionJob, SlantedPageIsStraightenedOnceAndCountedOnce) {
  struct Case {
    const char* page;
    int staves, systems;
  };
  for (const Case& c : {Case{"piano-300-rot08.tif", 6, 3}, Case{"thin-turned-300-rot-12.tif", 3, 3}}) {
    SCOPED_TRACE(c.page);
    ScoreFixture f;
    QuietUi ui;
    RecJobResult r;
    ASSERT_EQ(RunOnFile(f, c.page, ui, r), 1);
    EXPECT_EQ(r.milliseconds.size(), 2u);  // two attempts
    EXPECT_EQ(r.staves, std::vector<int>{c.staves});
    EXPECT_EQ(r.systems, std::vector<int>{c.systems});
    EXPECT_EQ(ui.failures, 0);
    StoResetCursor(f.store, 2);
    StoSeekSection(f.store, 2, 1);
    EXPECT_EQ(StoGetPageCount(f.store, 2), 1);
  }
}

// Damaged pages end with a message and leave the score as it was.
TEST(RecognitionJob, DamagedPagesFailCleanly) {
  std::mt19937 rng(7);
  RecPackedPage noise = Blank(1200, 1600);
  for (auto& b : noise.bits) b = static_cast<std::uint8_t>(rng());
  RecPackedPage black = Blank(1700, 2200);
  std::fill(black.bits.begin(), black.bits.end(), 0);
  RecPackedPage shortData = Blank(800, 800);
  shortData.bits.resize(100);
  RecPackedPage noWidth = Blank(8, 8);
  noWidth.info.width = 0;
  RecPackedPage lines = Blank(2000, 400);  // five long lines, far too close for a stave
  for (int y = 100; y < 105; ++y)
    for (std::size_t x = 0; x < 250; ++x)
      lines.bits[static_cast<std::size_t>(400 - 1 - y) * lines.info.bytesPerRow + x] = 0;
  struct Case {
    const char* name;
    RecPackedPage page;
  } cases[] = {{"blank", Blank(2550, 3300)},        {"black", black},
               {"one row", Blank(2550, 1)},         {"one column", Blank(1, 3300)},
               {"very wide", Blank(32767, 4)},      {"noise", noise},
               {"short data", shortData},           {"no width", noWidth},
               {"20,000 wide", Blank(20000, 2000)}, {"one thick line", lines}};
  for (Case& c : cases) {
    ScoreFixture f;
    ListSource source;
    source.pages.push_back(c.page);
    QuietUi ui;
    ISymbolPasses none;
    EXPECT_EQ(RecRecognizeFile(f.header.get(), source, ui, none), -1) << c.name;
    EXPECT_EQ(ui.failures, 1) << c.name;   // reported once
    EXPECT_EQ(f.Sections(), 1) << c.name;  // the new section is gone again
    StoResetCursor(f.store, 2);
    StoSeekSection(f.store, 2, 0);
    EXPECT_EQ(StoGetPageCount(f.store, 2), 1) << c.name;
    EXPECT_EQ(f.header->historyEnabled, 1) << c.name;
  }
}

// Forty staves on a page, more than a page takes: the first 36 are
// recognised and the user is told, once, that there were more.
TEST(RecognitionJob, PageOfFortyStavesGivesThirtySixAndSaysSo) {
  RecPackedPage p = Blank(1600, 4600);
  auto ink = [&](int x0, int x1, int y) {
    for (int x = x0; x < x1; ++x)
      p.bits[static_cast<std::size_t>(p.info.height - 1 - y) * p.info.bytesPerRow + static_cast<std::size_t>(x >> 3)] &=
          static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
  };
  for (int k = 0; k < 40; ++k)
    for (int line = 0; line < 5; ++line)
      for (int t = 0; t < 3; ++t) ink(100, 1500, 40 + 112 * k + 16 * line + t);
  ScoreFixture f;
  ListSource source;
  source.pages.push_back(p);
  QuietUi ui;
  ISymbolPasses none;
  RecJobResult r;
  EXPECT_EQ(RecRecognizeFile(f.header.get(), source, ui, none, &r), 1);
  EXPECT_EQ(r.staves, std::vector<int>{kMaxStaves});
  EXPECT_EQ(ui.failures, 0);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "This version recognize up to 36 staves on page.");
}

TEST(RecognitionJob, DamagedPageIntoAnEmptyScoreLeavesNoPage) {
  auto header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  ListSource source;
  source.pages.push_back(Blank(2550, 3300));
  QuietUi ui;
  ISymbolPasses none;
  EXPECT_EQ(RecRecognizeFile(header.get(), source, ui, none), -1);
  // The store keeps its last section; it holds no page.
  ASSERT_LE(StoGetSectionCount(store), 1);
  StoResetCursor(store, 0);
  if (StoSeekSection(store, 0, 0)) {
    EXPECT_EQ(StoGetPageCount(store, 0), 0);
  }
}

// A section holds 64 pages: the pages after them are left out and named,
// and the recognised pages stay, each the page of the file it came from.
TEST(RecognitionJob, PagesBeyondAFullSectionAreLeftOutAndNamed) {
  auto header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  ListSource source;
  source.pages.assign(kMaxPages + 2, PageFromFile("single-300.tif"));
  QuietUi ui;
  ISymbolPasses none;
  RecJobResult r;
  EXPECT_EQ(RecRecognizeFile(header.get(), source, ui, none, &r), kMaxPages);
  EXPECT_EQ(ui.failures, 0);
  ASSERT_EQ(r.leftOut.size(), 2u);
  EXPECT_EQ(r.leftOut[0].page, kMaxPages + 1);
  EXPECT_EQ(r.leftOut[1].page, kMaxPages + 2);
  bool named = false;
  for (const RecMessage& m : ui.shown) named |= m.text.find("list.tif p.65-66") != std::string::npos;
  EXPECT_TRUE(named);
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0));
  ASSERT_EQ(StoGetPageCount(store, 0), kMaxPages);
  for (int page = 0; page < kMaxPages; ++page) {
    ASSERT_TRUE(StoSeekPage(store, 0, page));
    EXPECT_EQ(StoGetPageImageNumber(store, 0), page + 1);
    StoClosePage(store, 0);
  }
}

TEST(RecognitionJob, FailureBoxCancelAndProgressCancel) {
  {
    // Cancel in the failure box ends the job; the second page is not asked for.
    ScoreFixture f;
    ListSource source;
    source.pages = {Blank(600, 600), PageFromFile("single-300.tif")};
    QuietUi ui;
    ui.answerOk = false;
    ISymbolPasses none;
    EXPECT_EQ(RecRecognizeFile(f.header.get(), source, ui, none), -1);
    EXPECT_EQ(source.next, 1u);
    EXPECT_EQ(f.Sections(), 1);
  }
  {
    // OK goes on with the next page; its progress text names page 3.
    ScoreFixture f;
    ListSource source;
    source.pages = {Blank(600, 600), PageFromFile("single-300.tif")};
    source.numbers = {1, 3};
    QuietUi ui;
    ISymbolPasses none;
    EXPECT_EQ(RecRecognizeFile(f.header.get(), source, ui, none), 1);
    EXPECT_EQ(ui.failures, 1);
    bool named = false;
    for (const std::string& t : ui.texts) named |= t.find("list.tif, p.3") != std::string::npos;
    EXPECT_TRUE(named);
  }
  {
    // A cancel during the page is reported as a cancel, not as a failure.
    ScoreFixture f;
    ListSource source;
    source.pages = {PageFromFile("single-300.tif")};
    QuietUi ui;
    ui.cancelAtSetPos = 90;  // after the layout
    ISymbolPasses none;
    RecJobResult r;
    EXPECT_EQ(RecRecognizeFile(f.header.get(), source, ui, none, &r), -1);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(ui.failures, 0);
    EXPECT_EQ(f.header->historyEnabled, 1);
    EXPECT_TRUE(ui.midiOn);
  }
}

TEST(BarlineKinds, PairAndTripleRules) {
  const int U = 4, thin = 2, thick = 4, dots = 0x10, prev = 0x77;
  struct Case {
    int p, c, gap, kind;
  } pairs[] = {{thick, thin, 10, barl::kDouble},
               {thick, thin | dots, 10, barl::kStartRepeat},
               {thin, thick, 10, barl::kFinal},
               {thin | dots, thick, 10, barl::kEndRepeat},
               {thick | dots, thick | dots, 10, barl::kBothDotsThick},
               {thick | dots, thick, 10, barl::kDotsThickThick},
               {thick, thick | dots, 10, barl::kThickThickDots},
               {thick, thick, 10, barl::kDouble},
               {thin, thin, 17, barl::kDouble},
               {thin | dots, thin | dots, 17, barl::kDoubleRepeat},
               {thin | dots, thin, 6, barl::kDouble},
               {thin, thin | dots, 6, barl::kDouble},
               {thin, thin, 18, prev},
               {1, 1, 5, prev}};
  for (const Case& c : pairs) EXPECT_EQ(RecPairBarlineKind(c.p, c.c, c.gap, U, prev), c.kind) << c.p << " " << c.c;
  // In small print (a unit of two pixels) a repeat's thick line may read
  // thin: dots on one side of a thin pair make the repeat.
  const Case small[] = {{thin | dots, thin, 6, barl::kEndRepeat},
                        {thin, thin | dots, 6, barl::kStartRepeat},
                        {thin, thin, 6, barl::kDouble}};
  for (const Case& c : small) EXPECT_EQ(RecPairBarlineKind(c.p, c.c, c.gap, 2, prev), c.kind) << c.p << " " << c.c;
  EXPECT_EQ(RecTripleBarlineKind(thin, thick, thin, prev), barl::kThinThickThin);
  EXPECT_EQ(RecTripleBarlineKind(thin, thin, thin, prev), prev);
}

TEST(PageFormat, FitKeepsAFullSizePageAndCentresASmallOne) {
  struct Case {
    int w, h, dpi;
    int width, height, marginX, marginY;
  } cases[] = {{850, 1100, 100, 850, 1100, 0, 0}, {800, 1000, 100, 850, 1100, 25, 50}};
  for (const Case& c : cases) {
    ScoreFixture f;
    StoResetCursor(f.store, 0);
    StoSeekSection(f.store, 0, 0);
    StoSeekPage(f.store, 0, 0);
    std::uint8_t* ref = StoGetLevelImageRef(f.store, 0);
    const std::uint16_t words[12] = {1,
                                     4,
                                     0,
                                     3,
                                     static_cast<std::uint16_t>(c.dpi),
                                     4,
                                     static_cast<std::uint16_t>(c.w),
                                     static_cast<std::uint16_t>(c.h),
                                     100,
                                     100,
                                     100,
                                     100};
    for (int i = 0; i < 12; ++i) Set16(ref, static_cast<std::size_t>(2 * i), words[i]);
    StoInsertSystem(f.header.get(), f.store, 0, qv::Rect16{10, 20, 500, 300});
    StoCloseSystem(f.store, 0);
    RecPageOptions o;
    RecSetPaper(o, 8.5, 11.0);
    RecFitPageToFormat(f.store, o);
    EXPECT_EQ(Get16(ref, 12), c.width);
    EXPECT_EQ(Get16(ref, 14), c.height);
    EXPECT_EQ(Get16(ref, 20), 100 + c.marginX);
    EXPECT_EQ(Get16(ref, 16), 100 + c.marginY);
    StoSeekSystem(f.store, 0, 0);
    qv::Rect16 r{};
    StoGetSystemRect(f.store, 0, r);
    EXPECT_EQ(r.left, 10 + c.marginX);
    EXPECT_EQ(r.top, 20 + c.marginY);
  }
}

TEST(StavesToParts, PositionsCountFromTheBottomAndNamesWithoutTemplates) {
  ScoreFixture f;
  // One system of two staves and one of one staff.
  StoResetCursor(f.store, 0);
  StoSeekSection(f.store, 0, 0);
  StoSeekPage(f.store, 0, 0);
  for (int n : {2, 1}) {
    if (StoGetSystemCount(f.store, 0) > 0) StoSeekSystem(f.store, 0, StoGetSystemCount(f.store, 0) - 1);
    StoInsertSystem(f.header.get(), f.store, 1, qv::Rect16{0, 0, 500, 300});
    std::uint8_t* l = f.store->cursors[0].pSystem + layout::kSystemLayout;
    Set16(l, layout::kLayoutCount, n);
    for (int j = 0; j < n; ++j) StoInsertStaff(f.store, j == 0 ? 0 : 1, qv::Rect16{0, 0, 500, 80});
    StoCloseSystem(f.store, 0);
  }
  StoClosePage(f.store, 0);
  RecAssignStavesToParts(f.store, 0, 8);
  const PageSummary s = Summarise(f.store, 0, 0);
  ASSERT_EQ(s.stavesPerSystem, (std::vector<int>{2, 1}));
  StoResetCursor(f.store, 2);
  StoSeekSection(f.store, 2, 0);
  StoSeekPage(f.store, 2, 0);
  StoSeekSystem(f.store, 2, 1);
  EXPECT_EQ(StaffLayout::Entry(f.store->cursors[2].pSystem + layout::kSystemLayout, 0)[layout::kEntryPosition], 1);
  // With part linking counted from the top, the lone staff is the first.
  RecAssignStavesToParts(f.store, 0, 8, true);
  StoSeekSection(f.store, 2, 0);
  StoSeekPage(f.store, 2, 0);
  StoSeekSystem(f.store, 2, 1);
  EXPECT_EQ(StaffLayout::Entry(f.store->cursors[2].pSystem + layout::kSystemLayout, 0)[layout::kEntryPosition], 0);
  char name[128] = {}, label[16] = {};
  StoGetStaffPartTexts(f.store, 0, 1, name, label);
  EXPECT_STREQ(name, "Part 2");
  EXPECT_STREQ(label, "Prt2");
}

// The score option byte (part linking) also sets the section's second and
// third flag bytes for a score of at most four staves: 0 or 1, and 1. Those
// bytes decide whether the parts are named by number (111), so with few
// staves the part templates name them.
TEST(StavesToParts, TheScoreOptionSetsTheSectionFlagsOfSmallScores) {
  const struct {
    int staves, option;
    int second, third;
  } cases[] = {{2, 0, 0, 1}, {2, 1, 1, 1}, {4, 3, 1, 1}, {4, 4, 111, 0}, {5, 1, 111, 0}};
  for (const auto& c : cases) {
    ScoreFixture f;
    StoResetCursor(f.store, 0);
    StoSeekSection(f.store, 0, 0);
    StoSeekPage(f.store, 0, 0);
    StoInsertSystem(f.header.get(), f.store, 1, qv::Rect16{0, 0, 500, 600});
    Set16(f.store->cursors[0].pSystem + layout::kSystemLayout, layout::kLayoutCount, c.staves);
    for (int j = 0; j < c.staves; ++j) StoInsertStaff(f.store, j == 0 ? 0 : 1, qv::Rect16{0, 0, 500, 80});
    StoCloseSystem(f.store, 0);
    StoClosePage(f.store, 0);
    std::uint8_t* section = f.store->cursors[0].pSection;
    section[layout::kSectionFlags + 1] = 111;
    section[layout::kSectionFlags + 2] = 0;
    RecAssignStavesToParts(f.store, 0, 8, c.option);
    EXPECT_EQ(section[layout::kSectionFlags + 1], c.second) << c.staves << " staves, option " << c.option;
    EXPECT_EQ(section[layout::kSectionFlags + 2], c.third) << c.staves << " staves, option " << c.option;
    char name[128] = {}, label[16] = {};
    StoGetStaffPartTexts(f.store, 0, 0, name, label);
    EXPECT_EQ(std::string(name) == "Part #1", c.second == 111) << c.staves << " staves, option " << c.option;
  }
}

// The section's default layout takes each position's gap from the first
// staff shown at that position, so a system added later is spaced like the
// recognised ones.
TEST(StavesToParts, DefaultLayoutTakesTheGapOfTheFirstStaffAtEachPosition) {
  ScoreFixture f;
  StoResetCursor(f.store, 0);
  StoSeekSection(f.store, 0, 0);
  StoSeekPage(f.store, 0, 0);
  // One staff with gap 30, then two staves with gaps 50 and 60.
  const std::vector<std::vector<int>> systems = {{30}, {50, 60}};
  for (const auto& gaps : systems) {
    if (StoGetSystemCount(f.store, 0) > 0) StoSeekSystem(f.store, 0, StoGetSystemCount(f.store, 0) - 1);
    StoInsertSystem(f.header.get(), f.store, 1, qv::Rect16{0, 0, 500, 300});
    std::uint8_t* l = f.store->cursors[0].pSystem + layout::kSystemLayout;
    const int n = static_cast<int>(gaps.size());
    Set16(l, layout::kLayoutCount, n);
    for (int j = 0; j < n; ++j) {
      Set16(StaffLayout::Entry(l, j), layout::kEntryGap, gaps[static_cast<std::size_t>(j)]);
      StoInsertStaff(f.store, j == 0 ? 0 : 1, qv::Rect16{0, 0, 500, 80});
    }
    StoCloseSystem(f.store, 0);
  }
  StoClosePage(f.store, 0);
  RecAssignStavesToParts(f.store, 0, 8);
  const std::uint8_t* l = f.store->cursors[0].pSection + layout::kSectionLayout;
  ASSERT_EQ(Get16(l, layout::kLayoutCount), 2);
  // Counted from the bottom, the lone staff shows position 1 first.
  EXPECT_EQ(Get16(StaffLayout::Entry(l, 0), layout::kEntryGap), 50);
  EXPECT_EQ(Get16(StaffLayout::Entry(l, 1), layout::kEntryGap), 30);
}

// A page of either polarity from rows of '#' (ink) and '.' (paper),
// top row first as printed.
RecPackedPage SpeckPage(const std::vector<std::string>& rows, int polarity) {
  RecPackedPage p;
  p.info.width = static_cast<int>(rows[0].size());
  p.info.height = static_cast<int>(rows.size());
  p.info.bytesPerRow = RecBytesPerRow(p.info.width);
  p.info.polarity = polarity;
  p.bits.assign(static_cast<std::size_t>(p.info.bytesPerRow) * rows.size(), polarity ? 0xFF : 0x00);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::uint8_t* row = p.bits.data() + (rows.size() - 1 - r) * p.info.bytesPerRow;
    for (int x = 0; x < p.info.width; ++x)
      if (rows[r][static_cast<std::size_t>(x)] == '#') row[x >> 3] ^= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  return p;
}

TEST(PageSpecks, SpecksAndPinholesGoLinesAndInkTouchingThemStay) {
  const std::vector<std::string> page = {
      "............",  //
      "..#.....###.",  // a lone dot; a block
      "........#.#.",  // a pinhole in the block
      "........###.",  //
      ".#########..",  // a line two pixels thick
      ".#########..",  //
      "...##.......",  // two pixels touching the line
      ".......##...",  // a speck of two pixels
      "..........##",  // the edge rows are left alone
  };
  std::vector<std::string> cleaned = page;
  cleaned[1][2] = '.';
  cleaned[2][9] = '#';
  cleaned[7] = "............";
  for (int polarity : {0, 1}) {
    RecPackedPage p = SpeckPage(page, polarity);
    EXPECT_EQ(RecClearSpecks(p), 4) << "polarity " << polarity;
    EXPECT_EQ(p.bits, SpeckPage(cleaned, polarity).bits) << "polarity " << polarity;
  }
}

// Pixel by pixel: ink with at most one ink neighbour of eight and paper
// with none turn over, judged on the page as given.
std::vector<std::string> ClearedByPixels(const std::vector<std::string>& rows) {
  std::vector<std::string> out = rows;
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      int around = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dy || dx) around += rows[static_cast<std::size_t>(y + dy)][static_cast<std::size_t>(x + dx)] == '#';
      const bool ink = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
      if (ink ? around <= 1 : around == 8)
        out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = ink ? '.' : '#';
    }
  return out;
}

TEST(PageSpecks, WideRowsAcrossWordEdgesClearAsPixelByPixel) {
  std::mt19937 random(7);
  for (const int width : {3, 9, 63, 64, 65, 127, 128, 129, 200}) {
    // Sparse rows for lone specks, dense ones for pinholes.
    std::vector<std::string> page;
    for (int y = 0; y < 12; ++y) {
      std::bernoulli_distribution inkAt(y % 3 == 0 ? 0.9 : 0.12);
      std::string row;
      for (int x = 0; x < width; ++x) row += inkAt(random) ? '#' : '.';
      page.push_back(row);
    }
    const std::vector<std::string> cleaned = ClearedByPixels(page);
    int expected = 0;
    for (std::size_t y = 0; y < page.size(); ++y)
      for (std::size_t x = 0; x < page[y].size(); ++x) expected += page[y][x] != cleaned[y][x];
    for (int polarity : {0, 1}) {
      RecPackedPage p = SpeckPage(page, polarity);
      EXPECT_EQ(RecClearSpecks(p), expected) << "width " << width << " polarity " << polarity;
      EXPECT_EQ(p.bits, SpeckPage(cleaned, polarity).bits) << "width " << width << " polarity " << polarity;
    }
  }
}

// Pixel by pixel, in the picture's rows: ink stays where the pixels right
// of it, above it and above right are ink too (past the page is paper).
std::vector<std::string> ThinnedByPixels(const std::vector<std::string>& rows) {
  std::vector<std::string> out = rows;
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  auto ink = [&](int y, int x) {
    return y >= 0 && x < w && rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!(ink(y, x) && ink(y, x + 1) && ink(y - 1, x) && ink(y - 1, x + 1)))
        out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '.';
  return out;
}

TEST(PageInk, ThinningTakesOnePixelOffEachWayAcrossWordEdges) {
  std::mt19937 random(11);
  for (const int width : {2, 9, 63, 64, 65, 128, 129, 200}) {
    std::vector<std::string> page;
    for (int y = 0; y < 10; ++y) {
      std::bernoulli_distribution inkAt(y % 4 == 0 ? 0.3 : 0.85);
      std::string row;
      for (int x = 0; x < width; ++x) row += inkAt(random) ? '#' : '.';
      page.push_back(row);
    }
    const std::vector<std::string> thinned = ThinnedByPixels(page);
    int expected = 0;
    for (std::size_t y = 0; y < page.size(); ++y)
      for (std::size_t x = 0; x < page[y].size(); ++x) expected += page[y][x] != thinned[y][x];
    for (int polarity : {0, 1}) {
      RecPackedPage p = SpeckPage(page, polarity);
      EXPECT_EQ(RecThinInk(p), expected) << "width " << width << " polarity " << polarity;
      EXPECT_EQ(p.bits, SpeckPage(thinned, polarity).bits) << "width " << width << " polarity " << polarity;
    }
  }
}

// Photocopies' lines are a quarter or more of line and space together, a
// light one's (meters-light.ly copied as the project's pages are, cut at
// 70%) a fifth; engravings at 150 to 600 dpi, small print's heavy lines
// among them, stay as they are.
TEST(PageInk, OnlyPhotocopiesCountAsThickened) {
  const struct {
    const char* name;
    bool thickened;
  } pages[] = {{"copied-bars-abc-300-copy.tif", true},
               {"copied-bars-verovio-300-copy.tif", true},
               {"clefs-300-copy.tif", true},
               {"meters-300-light-copy.tif", true},
               {"single-300.tif", false},
               {"nine-eight-abc-600.tif", false},
               {"piano-600.tif", false},
               {"jig-line-abc-200.tif", false},
               {"close-beams-abc-150.tif", false},
               {"halves-150.tif", false}};
  for (const auto& page : pages) {
    RecPageFile f;
    ASSERT_TRUE(RecReadPageFile(kPages + page.name, f)) << page.name;
    ASSERT_FALSE(f.pages.empty()) << page.name;
    RecPackedPage p;
    p.info = f.pages[0].info;
    p.scale = f.pages[0].scale;
    p.bits.assign(f.pages[0].bits.begin(), f.pages[0].bits.end());
    RecClearSpecks(p);
    const RecInkWeight weight = RecMeasureInkWeight(p);
    EXPECT_GT(weight.space, weight.line) << page.name;
    EXPECT_EQ(RecInkThickened(weight), page.thickened)
        << page.name << ": lines " << weight.line << ", spaces " << weight.space;
  }
}

}  // namespace
}  // namespace qv::rec
