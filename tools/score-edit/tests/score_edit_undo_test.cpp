#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/palette/inserter_registry.h"
#include "platform/core/file.h"
#include "score/objects/enf_document.h"
#include "score/store/cursors.h"
#include "score/store/history.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "tests/support/test_env.h"
#include "tools/enftool/console_enf_services.h"
#include "tools/score-edit/score_edit.h"

// Undo gives back the score a palette insert changed, byte for byte, and
// redo the score the insert made.

namespace {

using namespace qv;
using notation::PaletteFamily;
namespace fs = std::filesystem;

// A score loaded with its history on, as a document opens it.
struct UndoScore {
  tools::ConsoleEnfServices services;
  CEnfDocument doc{&services};
  std::optional<notation::CScoreEditor> editor;
  fs::path dir = qv::test::MakeTempDir("score-edit-undo");

  explicit UndoScore(const char* file) {
    notation::NotaPalettes().Reset();
    EXPECT_EQ(doc.ReadEnfFile(fs::path(QV_SCORE_DATA) / file), 1) << file;
    editor.emplace(doc.Header(), doc.Store());
    EXPECT_EQ(StoTakeInitialSnapshot(doc.Header()), 1);
  }
  ~UndoScore() { notation::NotaPalettes().Reset(); }

  // The score as written to a file, and every staff block's whole image.
  std::vector<std::uint8_t> Bytes() {
    std::vector<std::uint8_t> bytes;
    if (doc.WriteEnfFile(dir / "now.enf") == 1) bytes = ReadWholeFile(dir / "now.enf");
    fs::path images;
    StoWriteSnapshot(doc.Store(), images);
    const std::vector<std::uint8_t> blocks = ReadWholeFile(images);
    bytes.insert(bytes.end(), blocks.begin(), blocks.end());
    fs::remove(images);
    return bytes;
  }

  Rect StaffRect(int system, int staff) {
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 1);
    StoSeekSection(s, 1, 0), StoSeekPage(s, 1, 0), StoSeekSystem(s, 1, system), StoSeekStaff(s, 1, staff);
    Rect r{};
    editor->GetStaffRect(1, &r);
    return r;
  }

  // The page rectangle of the k-th chord of system 0, staff 0.
  Rect Chord(int k) {
    const Rect staff = StaffRect(0, 0);
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 0);
    StoSeekSection(s, 0, 0), StoSeekPage(s, 0, 0), StoSeekSystem(s, 0, 0), StoSeekStaff(s, 0, 0);
    notation::StaffRecordView view(s, 0);
    for (int off = 0, seen = 0; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      if (!StoTagIs(r, kTagVrte) || seen++ != k) continue;
      const auto word = [r](std::size_t at) { return static_cast<std::int16_t>(r[at] | r[at + 1] << 8); };
      constexpr std::size_t kBox = record_field::kBox;
      return {staff.left + word(kBox), staff.top + word(kBox + 2), staff.left + word(kBox + 4),
              staff.top + word(kBox + 6)};
    }
    ADD_FAILURE() << "no chord " << k;
    return {};
  }

  // A point on a note head of the k-th chord.
  Point Head(int k) {
    const Rect c = Chord(k);
    for (int x = c.left; x <= c.right; x += 2)
      for (int y = c.top; y <= c.bottom; y += 2) {
        tools::ScoreEditOpenStaffAt(*editor, 1, {x, y});
        if (StoFindNoteAtPoint(doc.Store(), Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}) >= 0)
          return {x, y};
      }
    ADD_FAILURE() << "no note head in chord " << k;
    return {c.left, c.top};
  }
};

// Where a palette action lands.
enum class Place {
  kStaff,  // a click across staff 0 of a system: `a` percent along, `dy` from its top
  kHead,   // a click on a note head of chord `a`
  kChord,  // a click on chord `a`, `dy` from its top
  kDrag,   // a drag from chord `a` to chord `b`, `dy` from the chords' tops
};

struct InsertCase {
  PaletteFamily family;
  int id;  // 0: the family's first palette id
  const char* file;
  Place place;
  int a, b, dy, system = 0;
  const char* text = "";
};

int FirstIdOf(PaletteFamily family) {
  for (int id = notation::palette::kFirstId; id <= notation::palette::kLastId; ++id)
    if (notation::NotaPaletteFamily(id, notation::edit_mode::kInsert) == family) return id;
  return 0;
}

Rect Target(UndoScore& score, const InsertCase& c) {
  switch (c.place) {
    case Place::kStaff: {
      const Rect staff = score.StaffRect(c.system, 0);
      const Point p{staff.left + (staff.right - staff.left) * c.a / 100, staff.top + c.dy};
      return {p.x, p.y, p.x, p.y};
    }
    case Place::kHead: {
      const Point p = score.Head(c.a);
      return {p.x, p.y, p.x, p.y};
    }
    case Place::kChord: {
      const Rect r = score.Chord(c.a);
      const Point p{(r.left + r.right) / 2, r.top + c.dy};
      return {p.x, p.y, p.x, p.y};
    }
    case Place::kDrag: {
      const Rect from = score.Chord(c.a), to = score.Chord(c.b);
      return {from.left - 4, std::min(from.top, to.top) + c.dy, to.right + 4, std::max(from.bottom, to.bottom) + c.dy};
    }
  }
  return {};
}

using PF = PaletteFamily;
// The tracking-style bit of a drag that selects, and the filter taking every voice.
constexpr int kTrackLiveSelect = 0x02, kAnyVoice = 4;
namespace pal = notation::palette;

const InsertCase kInserts[] = {
    {PF::kKeySignature, pal::kKeySharpsFirst + 1, "clefs.enf", Place::kStaff, 5, 0, 20},
    {PF::kKeySignature, pal::kKeySharpsFirst + 1, "signatures.enf", Place::kStaff, 40, 0, 20, 1},
    {PF::kKeySignature, pal::kKeyFlatsFirst, "signatures.enf", Place::kStaff, 40, 0, 20},
    {PF::kClef, 16448, "signatures.enf", Place::kStaff, 30, 0, 20, 1},
    {PF::kBarline, 0, "signatures.enf", Place::kStaff, 50, 0, 20, 1},
    {PF::kRepeatWord, 0, "signatures.enf", Place::kStaff, 80, 0, -60, 1},
    {PF::kNoteOrRest, pal::kNoteQuarter, "beams.enf", Place::kStaff, 90, 0, 30},
    {PF::kNoteOrRest, pal::kNoteQuarter + pal::kRestOffset, "beams.enf", Place::kStaff, 90, 0, 30},
    {PF::kPedalLine, pal::kPedalLineA, "beams.enf", Place::kDrag, 0, 3, 120},
    {PF::kTempoWord, 0, "beams.enf", Place::kChord, 0, 0, -40},
    {PF::kMetronomeMark, pal::kMetronomeMark, "beams.enf", Place::kDrag, 0, 0, -40},
    {PF::kTechniqueMark, 0, "beams.enf", Place::kDrag, 1, 1, -30},
    {PF::kDynamic, 0, "beams.enf", Place::kChord, 1, 0, 110},
    {PF::kText, pal::kText, "beams.enf", Place::kChord, 1, 0, -50, 0, "Largo"},
    {PF::kAccidental, pal::kSharp, "beams.enf", Place::kHead, 0, 0, 0},
    {PF::kArticulation, pal::kStaccato, "beams.enf", Place::kChord, 1, 0, 0},
    {PF::kLyric, pal::kLyric, "beams.enf", Place::kChord, 1, 0, 120, 0, "la"},
    {PF::kTimeSignature, 16478, "signatures.enf", Place::kStaff, 55, 0, 20, 1},
    {PF::kEnding, 0, "signatures.enf", Place::kStaff, 50, 0, -60, 1},
    {PF::kCluster, pal::kCluster, "beams.enf", Place::kDrag, 0, 0, 0},
    {PF::kSlur, pal::kSlur, "beams.enf", Place::kDrag, 0, 3, 0},
    {PF::kTuplet, pal::kTriplet, "beams.enf", Place::kDrag, 0, 2, 0},
    {PF::kHairpin, pal::kHairpinCresc, "beams.enf", Place::kDrag, 0, 3, 0},
    {PF::kLineMark, 0, "beams.enf", Place::kDrag, 0, 3, -30},
};

TEST(ScoreEditUndo, EveryPaletteInsertUndoesToTheLoadedBytesAndRedoes) {
  notation::NotaRegisterAllInserters();
  for (const InsertCase& c : kInserts) {
    const int id = c.id ? c.id : FirstIdOf(c.family);
    SCOPED_TRACE(std::string(c.file) + " palette " + std::to_string(id));
    ASSERT_EQ(notation::NotaPaletteFamily(id, notation::edit_mode::kInsert), c.family);
    UndoScore score(c.file);
    tools::ScoreEditRequest request{id, tools::ScoreEditModeByName("insert"), 1, Target(score, c)};
    // A drag that selects the chords it covers does so before the edit: the
    // selection is part of the score the edit starts from.
    if (c.place == Place::kDrag && (score.editor->GetTrackingStyle(id) & kTrackLiveSelect)) {
      tools::ScoreEditOpenStaffAt(*score.editor, 1, {request.at.left, request.at.top});
      Rect band = request.at;  // the selection may adjust the rectangle it is given
      score.editor->SelectInRect(0, band, true, kAnyVoice);
    }
    const std::vector<std::uint8_t> loaded = score.Bytes();
    request.text = c.text;
    const tools::ScoreEditResult r = tools::ScoreEditApply(*score.editor, request);
    EXPECT_TRUE(r.changed) << "result " << r.toolResult;
    const std::vector<std::uint8_t> inserted = score.Bytes();
    EXPECT_TRUE(inserted != loaded);
    ScoreStore* field = score.doc.Store();
    const int undone = StoUndo(score.doc.Header(), &field);
    EXPECT_NE(undone, 0);
    EXPECT_TRUE(score.Bytes() == loaded) << "undo of entry " << undone;
    EXPECT_NE(StoRedo(score.doc.Header(), &field), 0);
    EXPECT_TRUE(score.Bytes() == inserted);
  }
}

}  // namespace
