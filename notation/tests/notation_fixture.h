#pragma once

// A two-staff score built through the store's edits (treble and bass staves
// 80 units high, 20 apart per space) with a score editor over it, and the
// bitmap helpers the drawing tests look at ink with.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "notation/edit/score_editor.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/recording_dc.h"
#include "score/objects/enf_document.h"
#include "score/store/history.h"
#include "score/store/tests/score_check.h"
#include "score/store/tests/store_fixture.h"

namespace qv::notation::test {

struct ChordSpec {
  int x = 400;
  std::initializer_list<int> steps = {132};
  int value = 4;  // quarter
  int dots = 0;
  std::uint8_t accidental = 0;
  bool grace = false;
};

struct NotationScore : ::testing::Test, qv::test::StoreFixture {
  std::optional<CScoreEditor> editor;
  NotationSettings settings;

  NotationScore() {
    gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
    GlyphMetrics::ResetInkCache();
    BuildSystem({0, 1});
    SetStaffRects(0);
    editor.emplace(header.get(), store, &settings);
    Open(0, 0, 0, 0);
  }

  // A chord in staff 0 of cursor 0; its voice record's offset.
  int AddChord(const ChordSpec& c) {
    StoSeekStaff(store, 0, 0);
    const int at = qv::test::AddChord(store, c.x, 0, c.steps, false, c.value);
    std::uint8_t* v = Rec(at);
    if (c.grace) kTagGrcn.WriteTo(v);
    std::uint8_t* stem = Rec(at + 24);
    stem[field::kStemDots] = static_cast<std::uint8_t>(c.dots);
    if (c.accidental)
      for (int n = 0; n < static_cast<int>(c.steps.size()); ++n)
        Rec(at + 24 + 36 + 18 * n)[field::kNoteAccidental] = c.accidental;
    return at;
  }
  // A rest: a stem without notes or flags whose box is given.
  int AddRest(int x, int value, Rect16 box, int dots = 0) {
    StoSeekStaff(store, 0, 0);
    const int at = qv::test::AddChord(store, x, 0, {}, false, value);
    std::uint8_t* stem = Rec(at + 24);
    stem[field::kStemFlags] = 0;
    stem[field::kStemDots] = static_cast<std::uint8_t>(dots);
    PutRect(stem, 8, box);
    return at;
  }
  std::uint8_t* Rec(int offset) { return store->cursors[0].pStaff + kStaffHeaderSize + offset; }
  // Records of the tag in cursor 0's staff: how many, and the nth one's offset (-1 when none).
  int CountTag(RecordTag tag) {
    int n = 0;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off)) n += StoTagIs(staff.At(off), tag) ? 1 : 0;
    return n;
  }
  int FindTag(RecordTag tag, int nth = 0) {
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (StoTagIs(staff.At(off), tag) && nth-- == 0) return off;
    return -1;
  }
  // Beams the stems of cursor 0's staff (in staff order) into one group with
  // the id. Beamed from the last, so the offsets before stay where they are.
  void BeamStems(const std::vector<int>& stems, int direction, int id) {
    const int n = static_cast<int>(stems.size());
    for (int i = n - 1; i >= 0; --i) {
      const std::uint8_t mask = i == 0 ? 0x0F : i == n - 1 ? 0xF0 : 0xFF;
      const int stem = stems[static_cast<std::size_t>(i)];
      ASSERT_GT(editor->AttachBeamToStem(stem, mask, direction), 0) << i;
      std::uint8_t* r = Rec(stem + static_cast<int>(field::kStemSize));
      if (i == 0) {
        Set16(r, field::kBeamId, id);
        r[field::kBeamStems] = static_cast<std::uint8_t>(n);
      } else {
        Set16(r, field::kBeamContId, id);
        r[field::kBeamContStems] = static_cast<std::uint8_t>(n);
        r[field::kBeamContIndex] = static_cast<std::uint8_t>(i);
      }
    }
  }
  // Every chord of cursor 0's staff laid out in staff order.
  void LayOutStaff(int mode = 1) {
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagVrte) || StoTagIs(view.At(off), kTagGrcn)) editor->LayoutChord(off, mode, 0);
  }
  // The chords of the staves, cursor 0 back on staff 0.
  void LayOutStaves(std::initializer_list<int> staves) {
    for (int staff : staves) {
      StoSeekStaff(store, 0, staff);
      LayOutStaff();
    }
    StoSeekStaff(store, 0, 0);
  }
  // With the variable set the score is written there as a score file, and
  // the editor is gone: the test then skips.
  void WriteSampleIfAsked(const char* variable) {
    const char* out = std::getenv(variable);
    if (!out) return;
    editor.reset();
    CEnfDocument doc;
    doc.Adopt(std::move(header), store);
    EXPECT_EQ(doc.WriteEnfFile(out), 1);
    header = nullptr;
  }
  // The blocks of page 0's first system's staves in the store now current
  // (after an undo too), read through cursor 3.
  std::vector<std::vector<std::uint8_t>> StaffBlocks(std::initializer_list<int> staves = {0, 1}) {
    std::vector<std::vector<std::uint8_t>> out;
    ScoreStore* s = StoGetCurrentStore(header.get());
    for (int staff : staves) {
      StoResetCursor(s, 3);
      StoSeekSection(s, 3, 0), StoSeekPage(s, 3, 0), StoSeekSystem(s, 3, 0), StoSeekStaff(s, 3, staff);
      const std::uint8_t* b = s->cursors[3].pStaff;
      out.emplace_back(b, b + Get16(b, layout::kStaffSize));
    }
    return out;
  }
  // Every recorded edit undone; the fixture and the editor then work on the
  // store the history leaves current, cursor 0 on the first staff.
  void UndoAll() {
    ScoreStore* field = StoGetCurrentStore(header.get());
    for (int guard = 0; StoCanUndo(header.get()) && guard < 20; ++guard) ASSERT_NE(StoUndo(header.get(), &field), 0);
    store = StoGetCurrentStore(header.get());
    editor->SetStore(store);
    Open(0, 0, 0, 0);
  }
  // A click of the palette tool at a page point, as the view applies it; the
  // inserter's result.
  int ClickTool(int id, int x, int y) {
    Rect at{x, y, x, y};
    int result = -1;
    editor->ApplyToolAndInvalidate(id, &at, nullptr, &result);
    return result;
  }
  // Characters typed into the text or lyric under in-place edit.
  void TypeText(std::string_view s) {
    for (char ch : s) editor->TextEditChar(static_cast<unsigned char>(ch));
  }
  StaffMetrics Metrics(const ScaleFactor* scale = nullptr) {
    StaffMetrics m;
    editor->LoadStaffMetrics(0, scale, m);
    return m;
  }
};

// Ink (any pixel that is not white) of an image, or an empty rectangle.
inline Rect InkBox(const QImage& image) {
  Rect box{image.width(), image.height(), -1, -1};
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        box.left = std::min(box.left, x), box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
      }
  return box.right < 0 ? Rect{} : box;
}

// How many recorded calls start with the prefix.
inline int Count(const gdi::RecordingDC& dc, const std::string& prefix) {
  return static_cast<int>(std::count_if(dc.Calls().begin(), dc.Calls().end(),
                                        [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// A text as the recording context's log writes it (bytes outside printable
// ASCII escaped).
inline std::string Logged(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char b[8];
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') out += static_cast<char>(c);
    else std::snprintf(b, sizeof b, "\\x%02X", c), out += b;
  }
  return out;
}

inline bool Inside(const Rect& inner, const Rect& outer, int slack) {
  return inner.left >= outer.left - slack && inner.top >= outer.top - slack && inner.right <= outer.right + slack &&
         inner.bottom <= outer.bottom + slack;
}

}  // namespace qv::notation::test
