// Arpeggios: the palette inserter over the dragged chords (one staff or two
// neighbouring staves of a system) and the wavy line's drawer.

#include <algorithm>

#include "notation/draw/arpeggio_marks.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/arpeggio.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_types.h"

namespace qv::notation {
using namespace arpeggio_marks;
namespace {

bool HasPartner(std::int32_t packed) { return (static_cast<std::uint32_t>(packed) >> 16) != kNoPartner; }

bool EndsChord(const std::uint8_t* r) {
  return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn) || StoTagIs(r, kTagBarl) || StoTagIs(r, kTagSend);
}

// The first chord of cursor 0's staff whose box meets the page span
// [left, right] or starts within `reach` right of it; -1 when none.
int ChordAt(CScoreEditor& e, int left, int right, int reach) {
  Rect staff;
  if (!e.GetStaffRect(0, &staff)) return -1;
  const StaffRecordView view(e.GetStore(), 0);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, 16);
    if (!r || !StoTagIs(r, kTagVrte) || view.StemsOf(off).empty()) continue;
    const Rect16 b = GetRect(r, record_field::kBox);
    if (staff.left + b.right >= left && staff.left + b.left <= right + reach) return off;
  }
  return -1;
}

// Puts an arpg record before the chord's first stem (or reuses the one
// there) and marks the chord's stems as covered; the record's offset or -1.
int PlaceBefore(CScoreEditor& e, int vrte, const Rect& pageRect, int first, int last, int linkId, int style,
                const NotationSettings& settings) {
  ScoreStore* store = e.GetStore();
  StaffRecordView view(store, 0);
  int at = view.Next(vrte);
  const std::uint8_t* r = at >= 0 ? view.At(at) : nullptr;
  if (!r) return -1;
  if (!StoTagIs(r, kTagArpg)) {
    CArpgHandle h(&e, 0, at);
    if (h.InsertRecordHere(pageRect, kTagArpg, kArpgSize, StoFindTagType(kTagArpg)) < 0) return -1;
    at = h.GetOffset();
  }
  StaffRecordView after(store, 0);
  std::uint8_t* a = after.At(at, kArpgSize);
  if (!a) return -1;
  Set16(a, arpg_field::kLinkId, static_cast<std::uint16_t>(linkId));
  a[arpg_field::kFirstStaff] = static_cast<std::uint8_t>(first);
  a[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(last);
  a[arpg_field::kStyle] = static_cast<std::uint8_t>(style);
  a[arpg_field::kPlayback] = settings.arpeggioPlayback;
  for (int off = after.Next(at); off >= 0; off = after.Next(off)) {
    std::uint8_t* s = after.At(off);
    if (!s || EndsChord(s)) break;
    if (StoTagIs(s, kTagStem) && after.At(off, static_cast<int>(field::kStemSize)))
      s[field::kStemArpeggio] = static_cast<std::uint8_t>(s[field::kStemArpeggio] | kCovered);
  }
  if (settings.editMode & kModeHiddenSymbols) e.SetObjectMark(0, at, 1);
  return at;
}

// Gives every record of the arpeggio at least the wave glyph's width,
// growing leftwards from the chord; the fitting leaves a width of nothing
// where the glyph's extent is unknown to the object layer.
void WidenToGlyph(CScoreEditor& e, int offset, const StaffMetrics& m) {
  const std::uint8_t* a = StaffRecordView(e.GetStore(), 0).At(offset, kArpgSize);
  if (!a) return;
  const int id = Get16(a, arpg_field::kLinkId), first = a[arpg_field::kFirstStaff], last = a[arpg_field::kSecondStaff];
  const int w = GlyphMetrics(&m).GetGlyphWidth(kArpeggioGlyph, 0);
  CCursorGuard back(&e, 0, true);
  for (int staff = first; staff <= last; ++staff) {
    if (first != last && !e.SeekStaff(0, staff)) continue;
    StaffRecordView view(e.GetStore(), 0);
    for (int off = 0; off >= 0; off = view.Next(off)) {
      std::uint8_t* r = view.At(off, kArpgSize);
      if (!r || !StoTagIs(r, kTagArpg) || Get16(r, arpg_field::kLinkId) != id) continue;
      Rect16 b = GetRect(r, record_field::kBox);
      if (b.right - b.left >= w) continue;
      const int grow = w - (b.right - b.left);
      b.left = static_cast<std::int16_t>(b.right - w);
      PutRect(r, record_field::kBox, b);
      Set16(r, record_field::kXOffset, static_cast<std::uint16_t>(GetS16(r, record_field::kXOffset) + grow));
    }
  }
}

// A chord of one stem holding one note: an arpeggio over it alone spreads
// nothing, and the chord's layout and the relinking after an undo remove it.
bool SingleNote(ScoreStore* store, int vrte) {
  const StaffRecordView view(store, 0);
  const std::vector<int> stems = view.StemsOf(vrte);
  const std::uint8_t* s = stems.size() == 1 ? view.At(stems[0], static_cast<int>(field::kStemSize)) : nullptr;
  return s && (s[field::kStemFlags] >> stem_field::kNoteCountShift) == 1;
}

}  // namespace

int CScoreEditor::InsertArpeggio(int paletteId, const Rect& dragged) {
  Activate();
  StaffMetrics m;
  Rect staff;
  if (paletteId != palette::kArpeggio || !LoadStaffMetrics(0, nullptr, m) || !GetStaffRect(0, &staff)) return kNothing;
  // An upward drag gives the other direction: the arrow at the bottom.
  const int style = dragged.top <= dragged.bottom ? 0 : kArrowStyle;
  const Rect r{std::min(dragged.left, dragged.right), std::min(dragged.top, dragged.bottom),
               std::max(dragged.left, dragged.right), std::max(dragged.top, dragged.bottom)};
  const std::uint32_t mode = Settings().editMode;
  ScoreStore* store = GetStore();
  int result = kNothing;
  BeginEdit(kEditSystem);
  if (mode & kModeDeleteGroup) {
    const int removed = CArpgHandle(this, 0, -1).DeleteAt(r.left, r.top);
    if (removed >= 0) result = removed == 1 ? kOneStaff : kTwoStaves;
  } else if (mode & kModeInsert) {
    const int own = GetStaffIndex(0);
    const int vrte = ChordAt(*this, r.left, r.right, kReachSpaces * m.pageSpacing);
    // The next staff of the system takes part when the drag reaches it.
    int partnerVrte = -1;
    if (vrte >= 0 && own + 1 < NotaCountSystemStaves(store, 0)) {
      CCursorGuard back(this, 0, true);
      Rect next;
      if (SeekStaff(0, own + 1) && GetStaffRect(0, &next) && r.bottom >= next.top)
        partnerVrte = ChordAt(*this, r.left, r.right, kReachSpaces * m.pageSpacing);
    }
    const std::uint8_t* chord = vrte >= 0 ? StaffRecordView(store, 0).At(vrte) : nullptr;
    const std::uint8_t* system = GetCursor(0)->pSystem;
    if (chord && ((chord[record_field::kFlags] & kSelectedRecord) || (system && (system[0] & kSelectedBlock)))) {
      // A drag at a selected chord puts the arpeggio over the whole selection;
      // marking new objects marks its chords as a single insertion does.
      CArpgHandle h(this, 0, -1);
      const std::int32_t fitted =
          h.InsertOverSelection(style, (mode & kModeHiddenSymbols) != 0, Settings().arpeggioPlayback);
      if (fitted != kRefused) {
        WidenToGlyph(*this, h.GetOffset(), m);
        result = HasPartner(fitted) ? kTwoStaves : kOneStaff;
      }
    } else if (vrte >= 0 && (partnerVrte >= 0 || !SingleNote(store, vrte))) {
      const int last = partnerVrte >= 0 ? own + 1 : own;
      const int id = StoTakeBeamId(store);
      int placed = PlaceBefore(*this, vrte, r, own, last, id, style, Settings());
      if (placed >= 0 && partnerVrte >= 0) {
        CCursorGuard back(this, 0, true);
        if (!SeekStaff(0, own + 1) || PlaceBefore(*this, partnerVrte, r, own, last, id, style, Settings()) < 0)
          placed = -1;
      }
      const std::int32_t fitted = placed >= 0 ? CArpgHandle(this, 0, placed).UpdateStaffLink(style) : -1;
      if (fitted != kRefused) {
        WidenToGlyph(*this, placed, m);
        result = HasPartner(fitted) ? kTwoStaves : kOneStaff;
      }
    }
  } else if (mode & kModeChange) {
    const std::int32_t changed = CArpgHandle(this, 0, -1).UpdateAt(r.left, r.top, style);
    if (changed != kRefused) {
      WidenToGlyph(*this, changed & 0xFFFF, m);
      result = HasPartner(changed) ? kTwoStaves : kOneStaff;
    }
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    CArpgHandle h(this, 0, m_grabbedRecord);
    const std::int32_t fitted = h.UpdateStaffLink(-1);
    if (fitted != kRefused) {
      WidenToGlyph(*this, m_grabbedRecord, m);
      result = h.HasRange() && HasPartner(fitted) ? kTwoStaves : kOneStaff;
    }
  }
  EndEdit(result != kNothing);
  return result;
}

std::int32_t CScoreEditor::RelayoutArpeggio(int offset) {
  if (offset < 0) return kRefused;
  Activate();
  CCursorGuard back(this, 0, true);
  return CArpgHandle(this, 0, offset).UpdateStaffLink(-1);
}

}  // namespace qv::notation
