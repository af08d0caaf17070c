/*
 * Drives a whole recognition run: it inserts a section, pulls pages from the source one by one,
 * and has each recognised, fitted to the paper and counted in the result. A page that reports a
 * slant is removed and requested again straightened, before the next page is asked for. Cursor 0
 * of the store is the shared position that nearly every step reads or moves, so the order of seeks
 * and closes matters. Once the pages are in, the staves get their parts, the slurs are placed and
 * the cursor returns to the start of the score.
 */
#include "recognition/recognition_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/core/resources.h"
#include "recognition/engine/localizer.h"
#include "recognition/options.h"
#include "recognition/writers/slur_placement.h"
#include "score/objects/score_templates.h"
#include "score/objects/staff_layout.h"
#include "score/store/store.h"
#include "score/store/voices.h"

namespace qv::rec {

namespace {

constexpr int kTextWait = 258, kTextFile = 24594, kTextPleaseWait = 24595, kTextFailed = 24596, kTextPartNumber = 24698,
              kTextSectionPrefix = 24699, kTextPagesLeftOut = 24787;
constexpr int kProgressDone = 1000;
constexpr int kDefaultTempo = -120;
constexpr std::size_t kSectionNameBytes = 128;
constexpr std::uint8_t kSectionFlag0 = 8, kSectionFlag3 = 128, kSectionVoiceLimitValue = 4;
constexpr std::uint8_t kNumberedParts = 111;
// The section's second and third flag bytes; the score option byte sets
// them for scores of up to four staves.
constexpr std::size_t kSectionPartsFlag = layout::kSectionFlags + 1, kSectionThirdFlag = layout::kSectionFlags + 2;
constexpr int kMaxTemplateStaves = 4, kMaxTemplateOption = 3;
constexpr double kInchesPerCm = 0.3937085375696372;

// Part templates by stave count.
constexpr int kSoloTemplate = 9;
// The array index is the staff position and the value is the part's index in the part table, so a
// trio needs a table of at least 22 parts.
constexpr int kPairTemplates[2] = {0, 1};
constexpr int kTrioTemplates[3] = {21, 0, 1};

// Puts the history and the MIDI update back on every way out.
struct JobSwitches {
  ScoreHeaderBuffer* header;
  IRecJobUi& ui;
  std::int32_t enabled, recording;
  // The old values are read in the initialiser list, before the body clears them; the destructor
  // depends on that order.
  JobSwitches(ScoreHeaderBuffer* h, IRecJobUi& u)
      : header(h), ui(u), enabled(h->historyEnabled), recording(h->recordNow) {
    header->historyEnabled = 0;
    header->recordNow = 0;
    ui.SetMidiUpdate(false);
  }
  ~JobSwitches() {
    header->historyEnabled = enabled;
    header->recordNow = recording;
    ui.SetMidiUpdate(true);
  }
};

std::string FileName(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The pattern must hold a single int conversion, as one int is all that is passed. Text beyond 159
// characters is cut.
std::string Printf(const std::string& pattern, int value) {
  char text[160];
  std::snprintf(text, sizeof text, pattern.c_str(), value);
  return text;
}

// "a.tif p.65-66, b.tif p.1": the pages left out, runs of one file joined.
std::string NamePages(const std::vector<RecLeftOutPage>& pages) {
  std::string out;
  for (std::size_t i = 0; i < pages.size();) {
    // j ends one past the run. Pages 65, 66 and 68 of one file give "p.65-66", then a new entry
    // with the file name again for 68.
    std::size_t j = i + 1;
    while (j < pages.size() && pages[j].path == pages[i].path && pages[j].page == pages[j - 1].page + 1) ++j;
    if (!out.empty()) out += ", ";
    out += FileName(pages[i].path) + " p." + std::to_string(pages[i].page);
    if (j - i > 1) out += "-" + std::to_string(pages[j - 1].page);
    i = j;
  }
  return out;
}

// Zero-fills the field and copies at most size - 1 bytes, so the name stays terminated; size must
// be at least 1.
void CopyName(std::uint8_t* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Barline records in the staves of cursor 0's page, counted through a
// scratch cursor.
int PageBarlines(ScoreStore* store) {
  constexpr int kScratch = 2;
  int n = 0;
  // Walking a copy leaves cursor 0 on its page, which the job still needs afterwards.
  StoCopyCursor(store, 0, kScratch);
  if (StoGetCursorLevel(store, kScratch) >= kLevelSystem) StoCloseSystem(store, kScratch);
  for (int sys = 0; StoSeekSystem(store, kScratch, sys); ++sys) {
    for (int st = 0; StoSeekStaff(store, kScratch, st); ++st) {
      const std::uint8_t* recs = StoGetStaffRecords(store, kScratch);
      const int bytes = Get16(store->cursors[kScratch].pStaff, layout::kStaffRecordBytes);
      // A tail shorter than 8 bytes is not read as a record, and the step is at least 1 so that a
      // record of length 0 cannot stall the loop.
      for (int off = 0; recs && off + 8 <= bytes; off += std::max(StoGetRecordLength(recs + off), 1))
        n += StoTagIs(recs + off, kTagBarl);
    }
    StoCloseSystem(store, kScratch);
  }
  return n;
}

// Moves every system and staff rectangle of the open page.
void MovePage(ScoreStore* store, int dx, int dy) {
  // Closing the system first puts the cursor at page level, so the walk starts from system 0
  // wherever the cursor stood.
  StoCloseSystem(store, 0);
  for (int sys = 0; StoSeekSystem(store, 0, sys); ++sys) {
    std::uint8_t* p = store->cursors[0].pSystem;
    qv::Rect16 r = GetRect(p, layout::kSystemRect);
    StoOffsetRect(r, dx, dy);
    PutRect(p, layout::kSystemRect, r);
    for (int st = 0; StoSeekStaff(store, 0, st); ++st) {
      std::uint8_t* b = store->cursors[0].pStaff;
      qv::Rect16 sr = GetRect(b, layout::kStaffRect);
      StoOffsetRect(sr, dx, dy);
      PutRect(b, layout::kStaffRect, sr);
    }
  }
  StoCloseSystem(store, 0);
}

}  // namespace

// Enlarges the page to the paper but does not shrink it: a scan larger than the paper keeps its
// size. At 300 dpi, 2400 by 3000 dots on 8.5 by 11 inch paper becomes 2550 by 3300, and the
// content moves by 75 and 150 dots. The page's image reference must already hold its resolution
// unit, resolution and size. It is rewritten in place, so the sums are taken from values read
// before the first write.
void RecFitPageToFormat(ScoreStore* store, const RecPageOptions& o) {
  std::uint8_t* ref = StoGetLevelImageRef(store, 0);
  if (!ref || StoGetCursorLevel(store, 0) < kLevelPage) return;
  const int unit = Get16(ref, 6);
  int r = Get16(ref, 8);
  const int w = Get16(ref, 12), h = Get16(ref, 14);
  // A missing resolution gets a default for its unit: 300 per inch, 118 per centimetre or, for any
  // other unit, 12 per millimetre, which are all close to 300 dpi.
  if (r == 0) r = unit == kImageUnitDpi ? 300 : unit == kImageUnitDpcm ? 118 : 12;
  const double perUnit = unit == kImageUnitDpi ? 1.0 : unit == kImageUnitDpcm ? kInchesPerCm : kInchesPerCm / 10.0;
  // s is the size of one dot in inches, so w * s is the scan's width in inches and W / s turns
  // inches back into dots.
  const double s = perUnit / r;
  const double W = std::max(w * s, o.paperWidth), H = std::max(h * s, o.paperHeight);
  // Half of the added width goes to each side, rounded to the nearest dot. When nothing is added
  // the sum is 0.5, which truncates to 0, and the page is not moved.
  const int mx = static_cast<int>(((W - w * s) / s + 1) * 0.5);
  const int my = static_cast<int>(((H - h * s) / s + 1) * 0.5);
  Set16(ref, 12, static_cast<int>(W / s + 0.5));
  Set16(ref, 14, static_cast<int>(H / s + 0.5));
  Set16(ref, layout::kImageTopMargin, Get16(ref, layout::kImageTopMargin) + my);
  Set16(ref, layout::kImageBottomMargin, Get16(ref, layout::kImageBottomMargin) + my);
  Set16(ref, layout::kImageLeftMargin, Get16(ref, layout::kImageLeftMargin) + mx);
  Set16(ref, layout::kImageRightMargin, Get16(ref, layout::kImageRightMargin) + mx);
  // The rectangles must move by the same amounts the margins grew, or the staves would no longer
  // lie over the image.
  if (mx || my) MovePage(store, mx, my);
  // Only the description of the resolution changes to dots per inch; the dot counts above stay.
  // 118 per centimetre gives 299.7, stored as 300.
  const double dpi = unit == kImageUnitDpi ? r : unit == kImageUnitDpcm ? r * 2.53995 : r * 25.3995;
  Set16(ref, 8, static_cast<int>(dpi + 0.5));
  Set16(ref, 6, kImageUnitDpi);
  Set16(ref, 2, o.paperKind);
  Set16(ref, 4, o.orientation);
  // The section states the paper at a fixed 300 dpi whatever the page's own resolution: 8.5 inches
  // become 2550.
  std::uint8_t* section = store->cursors[0].pSection + layout::kSectionImageRef;
  Set16(section, 6, kImageUnitDpi);
  Set16(section, 8, 300);
  Set16(section, 10, kImageDescribedValue);
  Set16(section, 12, static_cast<int>(W * 300 + 0.5));
  Set16(section, 14, static_cast<int>(H * 300 + 0.5));
  if (StoGetPageIndex(store, 0) == 0) {
    Set16(section, 2, o.paperKind);
    Set16(section, 4, o.orientation);
  }
}

// Goes over the pages twice, first for the largest staff count, then to give each system's staves
// their positions, so it has to run after the last page is in. The low four bits of mode replace
// those of the section's flag byte and the high four are kept. A section without staves gets the
// flags and the tempo, but its layout is left as it was.
void RecAssignStavesToParts(ScoreStore* store, int cursor, int mode, int scoreOption) {
  const bool countFromTop = scoreOption != 0;
  if (StoGetCursorLevel(store, cursor) < kLevelSection) return;
  std::uint8_t* section = store->cursors[static_cast<std::size_t>(cursor)].pSection;
  section[layout::kSectionFlags] = static_cast<std::uint8_t>((section[layout::kSectionFlags] & 0xF0) | (mode & 0x0F));
  StoClosePage(store, cursor);
  store->tempo = kDefaultTempo;
  int n = 0;
  for (int p = 0; StoSeekPage(store, cursor, p); ++p)
    for (int s = 0; StoSeekSystem(store, cursor, s); ++s) n = std::max(n, StoGetStaffCount(store, cursor));
  StoClosePage(store, cursor);
  n = std::min(n, kMaxStaves);
  if (n <= 0) return;
  std::uint8_t* l = section + layout::kSectionLayout;
  Set16(l, layout::kLayoutInUse, 1);
  Set16(l, layout::kLayoutCount, n);
  for (int k = n - 1; k >= 0; --k) {
    std::uint8_t* e = StaffLayout::Entry(l, k);
    e[layout::kEntryPosition] = static_cast<std::uint8_t>(k);
    e[layout::kEntryNumber] = static_cast<std::uint8_t>(k);
    std::memset(e + layout::kEntryParts, 0, 4);
    Set16(e, layout::kEntryGap, 0);
  }
  // Each system's staves take positions counted from the bottom (or top);
  // a default entry still without a gap takes that of a staff shown there,
  // so that a system added later is spaced like the recognised ones. The
  // first system showing every staff gives the section its groups: the
  // Bracketing menu reads them there, and a system added later takes them.
  bool grouped = false;
  for (int p = 0; StoSeekPage(store, cursor, p); ++p) {
    for (int s = 0; StoSeekSystem(store, cursor, s); ++s) {
      const int count = std::min(StoGetStaffCount(store, cursor), n);
      std::uint8_t* sl = store->cursors[static_cast<std::size_t>(cursor)].pSystem + layout::kSystemLayout;
      const bool takeGroups = !grouped && count == n && StaffLayout::Count(sl) >= n;
      for (int j = 0; j < count && j < StaffLayout::Count(sl); ++j) {
        std::uint8_t* staff = StaffLayout::Entry(sl, j);
        // With n = 4, a system of 2 staves takes positions 2 and 3 counted from the bottom, or 0
        // and 1 counted from the top.
        const int position = countFromTop ? j : n - count + j;
        staff[layout::kEntryPosition] = static_cast<std::uint8_t>(position);
        std::uint8_t* entry = StaffLayout::Entry(l, position);
        if (Get16(entry, layout::kEntryGap) == 0) Set16(entry, layout::kEntryGap, Get16(staff, layout::kEntryGap));
        if (takeGroups)
          Set16(
              entry, layout::kEntryWord,
              (Get16(entry, layout::kEntryWord) & group::kClearAll) | (Get16(staff, layout::kEntryWord) & group::kAll));
      }
      grouped |= takeGroups;
    }
  }
  StoClosePage(store, cursor);
  // A small score takes its parts from the templates, not numbered.
  if (n <= kMaxTemplateStaves && scoreOption >= 0 && scoreOption <= kMaxTemplateOption) {
    // This overwrites a kNumberedParts value, so the numbering test below can succeed only for
    // more than four staves or an option outside 0 to 3.
    section[kSectionPartsFlag] = scoreOption == 0 ? 0 : 1;
    section[kSectionThirdFlag] = 1;
  }
  const int parts = Get16(store->partTable.data(), layout::kPartCount);
  auto numbered = [&](const std::string& name, const std::string& label) {
    for (int i = 0; i < n; ++i)
      StoSetStaffTexts(store, cursor, i, Printf(name, i + 1).c_str(), Printf(label, i + 1).c_str());
  };
  auto templates = [&](const int* t, int count) {
    // The table is checked for every part before any staff is set, so a refusal leaves no staff
    // half assigned and the numbered names take over.
    if (std::any_of(t, t + count, [&](int k) { return k >= parts; })) return false;
    for (int i = 0; i < count; ++i) StoSetStaffPart(store, cursor, i, t[i]);
    return true;
  };
  if (section[kSectionPartsFlag] == kNumberedParts) {
    numbered(RecText(kTextPartNumber), "P %d");
  } else if (!((n == 1 && templates(&kSoloTemplate, 1)) || (n == 2 && templates(kPairTemplates, 2)) ||
               (n == 3 && templates(kTrioTemplates, 3)))) {
    // Without the part templates every position is named by its number.
    numbered("Part %d", "Prt%d");
  }
  // Layout entries carry the part of their staff assignment.
  for (int k = 0; k < n; ++k) {
    // Read only now, because the part and text calls above settle the assignments first.
    const std::uint8_t* a = section + layout::kSectionAssignments + static_cast<std::size_t>(k) * kStaffAssignmentSize;
    Set32(StaffLayout::Entry(l, k), layout::kEntryParts, Get16(a, layout::kAssignPart));
  }
}

// Each turn of the loop is one attempt at a page, and retry decides whether the source gives the
// next page or the same one straightened. An attempt ends in one of four ways: recognised and
// counted, removed for a retry, removed as failed with the user asked whether to go on, or the job
// ends on a cancel or a stop. Every exit after JobSwitches is built restores the history,
// recording and MIDI settings.
int RecRecognizeFile(ScoreHeaderBuffer* header, IRecPageSource& source, IRecJobUi& ui, ISymbolPasses& passes,
                     RecJobResult* out, RecStageStop* stop) {
  RecJobResult local;
  RecJobResult& result = out ? *out : local;
  result = RecJobResult{};
  ScoreStore* store = header ? StoGetCurrentStore(header) : nullptr;
  // The one exit that answers 0; later ones give -1 or the page count.
  if (!store) return result.pages = 0;
  // A score without parts names its staves from the part templates; parts
  // a score already has are the user's and stay.
  if (Get16(store->partTable.data(), layout::kPartCount) == 0) {
    std::string why;
    ObjLoadPartTemplates(store->partTable.data(), ObjPartTemplatesPath(), &why);
  }
  JobSwitches switches(header, ui);
  // The job's own engine: another job may run on another thread.
  const auto engine = std::make_unique<CLocalizer>();

  RecPageOptions options;
  bool loaded = false;
  source.First(options, loaded);
  ui.SetText(RecText(kTextWait));

  // The index is taken before the reset, which would lose the section the user was in.
  const int remembered = StoGetSectionIndex(store, 0);
  StoResetCursor(store, 0);
  StoCloseSection(store, 0);
  Set16(store->imageRef.data(), 0, 1);
  const std::string name = RecText(kTextSectionPrefix) + options.path;
  // The new section goes in relative to the remembered one or, failing that, the last one;
  // position stays 0 when neither can be sought.
  int position = 0;
  if (remembered >= 0 && StoSeekSection(store, 0, remembered)) {
    position = 1;
  } else if (StoGetSectionCount(store) > 0 && StoSeekSection(store, 0, StoGetSectionCount(store) - 1)) {
    position = 1;
  }
  if (!StoInsertSection(header, store, position, name, options.path)) return result.pages = -1;
  // Kept because the cursor moves during the job; removal and the final steps find the section
  // again by this index.
  const int sectionIndex = StoGetSectionIndex(store, 0);
  std::uint8_t* section = store->cursors[0].pSection;
  Set16(section, layout::kSectionImageRef, 1);
  Set16(section, layout::kSectionLayout, 1);
  section[layout::kSectionFlags] = kSectionFlag0;
  section[layout::kSectionOptions] = kSectionFlag3;
  section[layout::kSectionVoiceLimit] = kSectionVoiceLimitValue;
  store->title.fill(0);
  store->artist.fill(0);
  CopyName(section + layout::kSectionName, kSectionNameBytes, loaded ? std::string() : options.path);

  auto dropSection = [&] {
    StoResetCursor(store, 0);
    if (StoSeekSection(store, 0, sectionIndex)) StoRemoveSection(header, store);
  };

  bool retry = false;
  int count = 0;
  std::array<std::uint8_t, kImageRefSize> lastRef{};
  for (;;) {
    const int answer = retry ? source.Straightened(options) : source.Next(options);
    if (answer != kPageReady) break;
    // A full section takes no page: the rest are left out, not put in place
    // of a recognised one.
    if (StoGetPageCount(store, 0) >= kMaxPages) {
      // The page already fetched is listed first, then the source is emptied, so that the message
      // can name all the pages left out.
      do result.leftOut.push_back({options.path, static_cast<int>(options.pageNumber)});
      while (source.Next(options) == kPageReady);
      ui.ShowMessage({FormatResString(kTextPagesLeftOut, {std::to_string(kMaxPages), NamePages(result.leftOut)}),
                      RecText(kCaptionWarning)});
      break;
    }
    ui.SetPos(0);
    std::string text = RecText(kTextFile) + FileName(options.path);
    if (options.pageNumber > 1) text += Printf(", p.%d", static_cast<int>(options.pageNumber));
    ui.SetText(text + RecText(kTextPleaseWait));
    if (!ui.Alive()) {
      result.cancelled = true;
      return result.pages = -1;
    }
    // Set from retry before retry is cleared. The skew is reset only here, after Straightened has
    // had it, so a non-zero skew after the attempt comes from the attempt itself.
    options.firstAttempt = retry ? 0 : 1;
    options.skew = 0;
    retry = false;
    options.stop = stop;
    PageAnalysis page;
    // Only a page this attempt inserted goes when it fails.
    const int pagesBefore = StoGetPageCount(store, 0);
    const auto inserted = [&] { return StoGetPageCount(store, 0) > pagesBefore; };
    const auto started = std::chrono::steady_clock::now();
    const int r = RecRecognizePage(*engine, header, store, options, page, passes, &ui);
    result.milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    // A cancel is seen before the page counts as failed.
    if (!ui.Alive()) {
      // A cancel removes just the block of a failed attempt; pages recognised earlier stay in the
      // section.
      if (!r && inserted()) StoRemovePage(header, store);
      result.cancelled = true;
      return result.pages = -1;
    }
    if (stop && stop->reached) {
      dropSection();
      return result.pages = -1;
    }
    if (r == 0) {
      // StoRemovePage takes no page argument and works at the cursor, so the cursor must first be
      // shown to stand on a page of this section.
      if (inserted() && StoGetCursorLevel(store, 0) >= kLevelPage && StoGetSectionIndex(store, 0) == sectionIndex &&
          StoGetPageIndex(store, 0) >= 0)
        StoRemovePage(header, store);
      // A non-zero skew is a request to straighten rather than a failure, so the user is not
      // asked. The second attempt runs with firstAttempt 0, where page layout sets no skew, so it
      // either succeeds or counts as failed.
      if (options.skew == 0) {
        if (!ui.ConfirmPageFailed(RecText(kTextFailed), RecText(kCaptionWarning), page.messages)) {
          dropSection();
          return result.pages = -1;
        }
      } else {
        retry = true;
      }
      continue;
    }
    source.TakeEstimate(options.estimateOut);
    for (const RecMessage& m : page.messages) ui.ShowMessage(m);
    if (options.page) ui.PageRecognised(page, *options.page);
    ++count;
    result.staves.push_back(page.staves.Count);
    std::vector<int> systemStaves;
    for (int s = 0; s < page.staves.Count; ++s) {
      // A staff without bit 8 opens a new system, and the first staff opens one in any case. Flags
      // 0, 8, 0, 8, 8 give systems of 2 and 3 staves.
      if (!(page.staves.entries[static_cast<std::size_t>(s)].JoinFlags & 8) || systemStaves.empty())
        systemStaves.push_back(0);
      ++systemStaves.back();
    }
    result.systems.push_back(static_cast<int>(systemStaves.size()));
    result.systemStaves.push_back(std::move(systemStaves));
    result.barlines.push_back(PageBarlines(store));
    if (!ui.SetPos(kProgressDone) || !ui.Alive()) {
      result.cancelled = true;
      return result.pages = -1;
    }
    // The cursor has to be back at page level, so that the fitting and the copy below work on the
    // page's image reference.
    if (StoGetCursorLevel(store, 0) >= kLevelSystem) StoCloseSystem(store, 0);
    RecFitPageToFormat(store, options);
    // Copied after the fitting, so it holds the enlarged size and the resolution in dots per inch.
    std::memcpy(lastRef.data(), StoGetLevelImageRef(store, 0), kImageRefSize);
    StoCloseSystem(store, 0);
  }

  // Reached when the source gave no page or each one failed; the empty section is not left behind
  // in the score.
  if (count == 0) {
    dropSection();
    return result.pages = -1;
  }
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, sectionIndex);
  // The last fitted page's reference becomes the section's, replacing what the fitting wrote
  // there, and the store's as well.
  std::memcpy(store->cursors[0].pSection + layout::kSectionImageRef, lastRef.data(), kImageRefSize);
  std::memcpy(store->imageRef.data(), lastRef.data(), kImageRefSize);
  // With part linking on, staves take their parts counted from the top.
  const int partLinking = options.settings.size() > opt::kPartLinking ? options.settings[opt::kPartLinking] : 0;
  // Passes the same flag value the section was created with, so its low four bits do not change
  // here.
  RecAssignStavesToParts(store, 0, kSectionFlag0, partLinking);
  // Each slur follows the class of stems it lies nearest to.
  RecPlaceSlursByStems(store);
  // The cursor goes to the score's first staff, or, when the score starts
  // with a section without staves, to the new section's. The recognised
  // pages are in the score either way, so this never turns into a failure.
  auto seekFirstStaff = [&](int sectionAt) {
    // Each seek works inside the level the one before it opened, so the chain stops at the first
    // that fails.
    StoResetCursor(store, 0);
    return StoSeekSection(store, 0, sectionAt) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
           StoSeekStaff(store, 0, 0);
  };
  if (!seekFirstStaff(0)) seekFirstStaff(sectionIndex);
  StoCopyCursor(store, 0, 1);
  return result.pages = count;
}

}  // namespace qv::rec
