#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/marks.h"
#include "score/store/records/stem.h"
#include "score/store/walkers.h"

namespace qv::notation::test {
namespace {

// Marks keep their distance from each other and from the staves around
// them, measured on the committed sample pages as drawn one page unit to a
// pixel (how the engraving is printed).

// `prepare` may change the score's records before the page is drawn;
// `ink` receives the drawn page; `clip` limits the drawing as a repaint of
// part of a view does.
std::vector<DrawnBox> DrawSamplePage(const std::filesystem::path& file, int page,
                                     const std::function<void(CEnfDocument&)>& prepare = {}, QImage* ink = nullptr,
                                     const std::optional<gdi::Rect>& clip = {}, bool editShape = false,
                                     int divisor = 1) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  CEnfDocument doc;
  EXPECT_TRUE(doc.ReadEnfFile(file)) << doc.LastError();
  if (prepare) prepare(doc);
  NotationSettings settings;
  CScoreEditor editor(doc.Header(), doc.Store(), &settings);
  editor.GetTextStyles() = doc.Styles();
  editor.Activate();
  StoResetCursor(doc.Store(), 0);
  std::vector<DrawnBox> boxes;
  if (!StoSeekSection(doc.Store(), 0, 0) || !StoSeekPage(doc.Store(), 0, page)) {
    ADD_FAILURE() << "no page " << page;
    return boxes;
  }
  gdi::MemoryDC dc(2550, 3300);
  dc.SetClipRect(clip);
  editor.m_showShapeHandles = editShape;
  editor.m_drawnBoxes = &boxes;
  EXPECT_EQ(editor.DrawPage(0, dc, ScaleFactor(1, divisor)), 1);
  editor.m_drawnBoxes = nullptr;
  if (ink) *ink = dc.Bitmap().copy();
  return boxes;
}

// Pixels between two boxes; below 0 where they overlap.
int Gap(const gdi::Rect& a, const gdi::Rect& b) {
  return std::max({a.left - b.right, b.left - a.right, a.top - b.bottom, b.top - a.bottom});
}

// The staff space of the page's first staff, from its lines.
int Space(const std::vector<DrawnBox>& boxes) {
  std::vector<int> tops;
  for (const DrawnBox& b : boxes)
    if (b.kind == DrawnKind::kStaffLine && b.staff == 0) tops.push_back(b.box.top);
  std::sort(tops.begin(), tops.end());
  return tops.size() >= 2 ? tops[1] - tops[0] : 0;
}

struct Clearance {
  const char* file;
  int page;
  DrawnKind a, b;
  bool otherStaff;  // only pairs from different staves count
  double spaces;    // the least gap, in staff spaces
  int divisor = 1;  // drawn at this fraction of print size
};

TEST(MarkClearance, MarksKeepTheirPaddingOnTheSamplePages) {
  const std::filesystem::path notation = QV_NOTATION_DATA_DIR, scoredoc = QV_SCOREDOC_DATA_DIR;
  const Clearance cases[] = {
      // Staves under two spaces apart: an accent under the upper one stays
      // off the lower one's top line.
      {"three_pages.enf", 0, DrawnKind::kArticulation, DrawnKind::kStaffLine, true, 0.0},
      // A trill's wavy line ends short of the bowing over its last note.
      {"marks.enf", 0, DrawnKind::kArticulation, DrawnKind::kTrill, false, 0.2},
      // A dynamic word set after a long run of letters moves clear of them.
      {"marks.enf", 0, DrawnKind::kDynamic, DrawnKind::kDynamic, false, 0.25},
      // Dynamics set by the palette on and around crowded notes: over the
      // top line, on a stem's end, under staccato dots and over a turn.
      {"crowded_marks.enf", 0, DrawnKind::kDynamic, DrawnKind::kStaffLine, false, 0.25},
      {"crowded_marks.enf", 0, DrawnKind::kDynamic, DrawnKind::kArticulation, false, 0.25},
      {"crowded_marks.enf", 0, DrawnKind::kDynamic, DrawnKind::kHead, false, 0.4},
      {"crowded_marks.enf", 0, DrawnKind::kDynamic, DrawnKind::kStem, false, 0.4},
      // Triplet brackets under staccatos below their stems stand outside them.
      {"stacking/slur_marks.enf", 0, DrawnKind::kArticulation, DrawnKind::kTupletBracket, false, 0.15},
      {"stacking/slur_marks.enf", 0, DrawnKind::kArticulation, DrawnKind::kTupletNumber, false, 0.15},
      // A recognised choir page, its staves close, drawn at half size:
      // dynamics between two staves stay off the notes of both.
      {"stacking/choir_dynamics.enf", 0, DrawnKind::kDynamic, DrawnKind::kHead, true, 0.05, 2},
      {"stacking/choir_dynamics.enf", 0, DrawnKind::kDynamic, DrawnKind::kStem, true, 0.05, 2},
  };
  std::map<std::string, std::vector<DrawnBox>> drawn;
  for (const Clearance& c : cases) {
    const std::string name = std::string(c.file) + " p" + std::to_string(c.page) + " /" + std::to_string(c.divisor);
    SCOPED_TRACE(name + " " + std::string(NotaDrawnKindName(c.a)) + "/" + std::string(NotaDrawnKindName(c.b)));
    if (!drawn.count(name)) {
      const std::filesystem::path in = notation / c.file;
      drawn[name] = DrawSamplePage(std::filesystem::exists(in) ? in : scoredoc / c.file, c.page, {}, nullptr, {}, false,
                                   c.divisor);
    }
    const std::vector<DrawnBox>& boxes = drawn[name];
    const int space = Space(boxes);
    ASSERT_GT(space, 0);
    int pairs = 0;
    for (const DrawnBox& x : boxes)
      for (const DrawnBox& y : boxes) {
        if (&x == &y || x.kind != c.a || y.kind != c.b || (c.otherStaff && x.staff == y.staff)) continue;
        ++pairs;
        EXPECT_GE(Gap(x.box, y.box), c.spaces * space)
            << NotaDrawnKindName(c.a) << " " << x.box.left << "," << x.box.top << " " << x.box.right << ","
            << x.box.bottom << " / " << NotaDrawnKindName(c.b) << " " << y.box.left << "," << y.box.top << " "
            << y.box.right << "," << y.box.bottom;
      }
    EXPECT_GT(pairs, 0);
  }
}

// Changes the records of the given kinds on the first page's first system.
std::function<void(CEnfDocument&)> Change(std::vector<RecordTag> tags, std::function<void(std::uint8_t*)> change) {
  return [tags, change](CEnfDocument& doc) {
    ScoreStore* store = doc.Store();
    StoResetCursor(store, 0);
    if (!StoSeekSection(store, 0, 0) || !StoSeekPage(store, 0, 0) || !StoSeekSystem(store, 0, 0)) return;
    for (int staff = 0; staff < StoGetStaffCount(store, 0) && StoSeekStaff(store, 0, staff); ++staff) {
      StaffRecordView view(store, 0);
      for (int off = 0; off >= 0; off = view.Next(off))
        if (std::uint8_t* r = view.At(off);
            r && std::any_of(tags.begin(), tags.end(), [&](RecordTag t) { return StoTagIs(r, t); }))
          change(r);
    }
  };
}

std::function<void(CEnfDocument&)> Hide(std::vector<RecordTag> tags) {
  return Change(std::move(tags), [](std::uint8_t* r) { r[field::kFlags] |= field::kFlagHidden; });
}

// Engravers stack outward from the note: staccato and accent, the slur,
// then hairpins. The slurs' ink (the page drawn with them and without,
// hairpins hidden in both) keeps clear of the marks under them and of the
// hairpin beyond.
TEST(MarkClearance, SlursPassBetweenTheirMarksAndHairpins) {
  const std::filesystem::path file = std::filesystem::path(QV_NOTATION_DATA_DIR) / "stacking" / "slur_marks.enf";
  QImage with, without;
  const std::vector<DrawnBox> boxes = DrawSamplePage(file, 0);
  DrawSamplePage(file, 0, Hide({kTagDyna, kTagDynaEnd}), &with);
  DrawSamplePage(file, 0, Hide({kTagDyna, kTagDynaEnd, kTagSlur, kTagSlurEnd}), &without);
  ASSERT_EQ(with.size(), without.size());
  const int space = Space(boxes);
  ASSERT_GT(space, 0);
  struct Case {
    DrawnKind kind;
    double spaces;  // the padding a slur keeps from it
  };
  for (const Case& c : {Case{DrawnKind::kArticulation, 0.1}, Case{DrawnKind::kHairpin, 0.25}}) {
    int marks = 0;
    for (const DrawnBox& b : boxes) {
      if (b.kind != c.kind) continue;
      ++marks;
      const int pad = static_cast<int>(c.spaces * space);
      int slurInk = 0;
      for (int y = std::max(0, b.box.top - pad); y < std::min(with.height(), b.box.bottom + pad); ++y)
        for (int x = std::max(0, b.box.left - pad); x < std::min(with.width(), b.box.right + pad); ++x)
          slurInk += with.pixel(x, y) != without.pixel(x, y);
      EXPECT_EQ(slurInk, 0) << NotaDrawnKindName(c.kind) << " " << b.box.left << "," << b.box.top << " " << b.box.right
                            << "," << b.box.bottom;
    }
    EXPECT_GT(marks, 0) << NotaDrawnKindName(c.kind);
  }
}

// Neighbouring letter dynamics set at one height on one side of a staff (a
// palette run under notes with staccato dots) keep one baseline where some
// of them must move out further than others; their letters' ink then ends
// within a tenth of a space of each other.
TEST(MarkClearance, DynamicsSetAtOneHeightKeepOneBaseline) {
  const std::filesystem::path file = std::filesystem::path(QV_NOTATION_DATA_DIR) / "crowded_marks.enf";
  const std::vector<DrawnBox> boxes = DrawSamplePage(file, 0);
  const int space = Space(boxes);
  ASSERT_GT(space, 0);
  CEnfDocument doc;
  ASSERT_TRUE(doc.ReadEnfFile(file)) << doc.LastError();
  ScoreStore* store = doc.Store();
  // The letters' ink bottoms of each staff's dynamics by their stored box.
  std::map<std::tuple<int, int, int, int>, std::vector<int>> bottoms;
  for (const DrawnBox& b : boxes) {
    StoResetCursor(store, 0);
    if (b.kind != DrawnKind::kDynamic || b.record < 0 || !StoSeekSection(store, 0, 0) || !StoSeekPage(store, 0, 0) ||
        !StoSeekSystem(store, 0, b.system) || !StoSeekStaff(store, 0, b.staff))
      continue;
    const std::uint8_t* r = StaffRecordView(store, 0).At(b.record, mark_field::kSize);
    const int entry = r ? DynamicMarkCatalog().FindByTag(kTagDyns, MarkView(r).Code()) : -1;
    if (entry < 0 || NotaDynamicLetters(DynamicMarkCatalog().GetEntry(entry)->glyph).empty()) continue;
    const Rect16 stored = Rect16::FromRecord(RecordSpan(r));
    bottoms[{b.system, b.staff, stored.top, stored.bottom}].push_back(b.box.bottom);
  }
  int runs = 0;
  for (const auto& [at, run] : bottoms) {
    if (run.size() < 2) continue;
    ++runs;
    const auto [low, high] = std::minmax_element(run.begin(), run.end());
    EXPECT_LE(*high - *low, space / 10) << "staff " << std::get<1>(at) << " stored top " << std::get<2>(at);
  }
  EXPECT_GT(runs, 0);
}

// A dynamic that begins or ends a hairpin stands level with it, as
// engravers set them: a piano and a forte at the ends of a crescendo under
// a slur go out past the slur with it, and where a low chord moves the
// forte out further, the crescendo and the piano follow it. The hairpin's
// middle lies within the height of each one's ink.
TEST(MarkClearance, HairpinsStandLevelWithTheDynamicsAtTheirEnds) {
  for (const char* name : {"hairpin_dynamics.enf", "hairpin_follows.enf"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = std::filesystem::path(QV_NOTATION_DATA_DIR) / "stacking" / name;
    const std::vector<DrawnBox> boxes = DrawSamplePage(file, 0);
    const int space = Space(boxes);
    ASSERT_GT(space, 0);
    int ends = 0;
    for (const DrawnBox& h : boxes) {
      if (h.kind != DrawnKind::kHairpin) continue;
      const int middle = (h.box.top + h.box.bottom) / 2;
      for (const DrawnBox& d : boxes) {
        if (d.kind != DrawnKind::kDynamic || d.staff != h.staff || d.system != h.system) continue;
        const bool before = d.box.right <= h.box.left && d.box.right >= h.box.left - 2 * space,
                   after = d.box.left >= h.box.right && d.box.left <= h.box.right + 2 * space;
        if (!before && !after) continue;
        ++ends;
        EXPECT_TRUE(d.box.top <= middle && middle <= d.box.bottom)
            << "hairpin middle " << middle << " / dynamic " << d.box.left << "," << d.box.top << " " << d.box.right
            << "," << d.box.bottom;
      }
    }
    EXPECT_EQ(ends, 2);
  }
}

// A mark drawn outward of its stored box is still drawn when only the
// part of the view it stands in is repainted.
TEST(MarkClearance, MarksMovedOutwardDrawInAPartialRepaint) {
  const std::filesystem::path file = std::filesystem::path(QV_NOTATION_DATA_DIR) / "stacking" / "slur_marks.enf";
  QImage whole;
  const std::vector<DrawnBox> boxes = DrawSamplePage(file, 0, {}, &whole);
  for (const DrawnKind kind : {DrawnKind::kSlur, DrawnKind::kHairpin, DrawnKind::kTupletBracket}) {
    int marks = 0;
    for (const DrawnBox& b : boxes) {
      if (b.kind != kind) continue;
      ++marks;
      QImage part;
      DrawSamplePage(file, 0, {}, &part, b.box);
      int missing = 0;
      for (int y = std::max(0, b.box.top); y < std::min(whole.height(), b.box.bottom); ++y)
        for (int x = std::max(0, b.box.left); x < std::min(whole.width(), b.box.right); ++x)
          missing += whole.pixel(x, y) != part.pixel(x, y);
      EXPECT_EQ(missing, 0) << NotaDrawnKindName(kind) << " " << b.box.left << "," << b.box.top << " " << b.box.right
                            << "," << b.box.bottom;
    }
    EXPECT_GT(marks, 0) << NotaDrawnKindName(kind);
  }
}

// In Edit Shape a press grabs a slur by its stored points, so it is drawn
// there, whatever marks stand under it.
TEST(MarkClearance, EditShapeDrawsSlursWhereTheyAreGrabbed) {
  const std::filesystem::path file = std::filesystem::path(QV_NOTATION_DATA_DIR) / "stacking" / "slur_marks.enf";
  const auto slurs = [](const std::vector<DrawnBox>& boxes) {
    std::vector<std::array<int, 4>> out;
    for (const DrawnBox& b : boxes)
      if (b.kind == DrawnKind::kSlur) out.push_back({b.box.left, b.box.top, b.box.right, b.box.bottom});
    return out;
  };
  const auto marked = slurs(DrawSamplePage(file, 0, {}, nullptr, {}, true));
  const auto bare = slurs(DrawSamplePage(
      file, 0, Change({kTagStem}, [](std::uint8_t* r) { r[stem_field::kArticulations] = 0; }), nullptr, {}, true));
  EXPECT_FALSE(marked.empty());
  EXPECT_EQ(marked, bare);
}

}  // namespace
}  // namespace qv::notation::test
