// Dropping a grabbed object: its family's inserter places it for good in
// Edit Shape mode (chords, beams and arpeggios have drops of their own),
// the grab state ends and the edit bracket the grab opened is closed.

#include <vector>

#include "notation/edit/drag_families.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/arpeggio.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {

namespace F = drag_family;

namespace {

// A tuplet this close (in bytes) after a part of a dropped beam belongs to it.
constexpr int kTupletNearBeam = 92;
constexpr int kKeepDirections = 4;

bool PlacedByInserter(int family) {
  switch (family) {
    case F::kTrill:
    case F::kClef:
    case F::kRepeatWord:
    case F::kTime:
    case F::kKey:
    case F::kTuplet:
    case F::kHairpin:
    case F::kDynamic:
    case F::kTempoWord:
    case F::kMetronome:
    case F::kText:
    case F::kGuitarChord:
    case F::kPedal:
      return true;
    default:
      return false;
  }
}

}  // namespace

int CScoreEditor::DropGrabbedObject(Rect* out, bool keepEdit, const ScaleFactor* mapping) {
  if (m_grabbedRecord == kNoGrabbedRecord) return 0;
  Activate();
  const int family = NotaDragRuleFamily(m_grabFamily);
  Point origin;
  GetStaffOrigin(origin, 0);
  StaffRecordView view(GetStore(), 0);
  const std::uint8_t* rec = view.At(m_grabbedRecord, static_cast<int>(record_field::kBox + 8));
  Rect rect{};
  if (out) *out = {};
  if (rec) {
    const Rect16 b = GetRect(rec, record_field::kBox);
    rect = {b.left, b.top, b.right, b.bottom};
    if (family == F::kChord) {
      int chord = m_grabbedRecord;
      // The chord an arpeggio links to it in another staff moved with it:
      // it is laid out and filed in its staff the same way.
      CVrteHandle partner;
      const bool linked = CVrteHandle(this, 0, chord).FindLinkedVrte(&partner) && partner.GetOffset() >= 0;
      const int partnerOffset = linked ? partner.GetOffset() : -1;
      CursorPosition partnerStaff;
      const bool atPartner = linked && StoSaveCursorPosition(GetStore(), partner.GetCursor(), partnerStaff);
      RelayoutMovedChord(0, chord);
      if (atPartner) {
        CCursorGuard keep(this, 0, true);
        StoRestoreCursorPosition(GetStore(), 0, partnerStaff);
        int other = partnerOffset;
        RelayoutMovedChord(0, other);
      }
    } else if (family == F::kBeam || family == F::kTupletBracket) {
      // Laid out on its stored line, which keeps each stem's side; the beam's
      // parts in other staves and the next system turn to its stem's side.
      int chord = 0, stem = 0, note = 0;
      if (FindChordOfObject(0, m_grabbedRecord, chord, stem, note) >= 0 && chord > 0) {
        LayoutChord(chord, kKeepDirections, 0);
        if (stem > 0) LayoutBeamPartsOf(stem, 0);
      }
      if (family == F::kBeam) {
        bool any = false;
        for (int off = 0; off >= 0; off = view.Next(off)) {
          std::uint8_t* t = view.At(off, static_cast<int>(kRightHeight + 2));
          if (!t || !StoTagIs(t, kTagTupl) || off < m_grabbedRecord || off - m_grabbedRecord > kTupletNearBeam)
            continue;
          Set16(t, kLeftHeight, 0);
          Set16(t, kRightHeight, 0);
          LayoutTuplet(off);
          any = true;
        }
        if (any) RelayoutStaffTuplets(0);
      }
    } else if (family == F::kTie || family == F::kSlur) {
      const std::uint8_t* c = view.At(m_grabbedRecord, static_cast<int>(kCurveRecordSize));
      if (c) {
        rect = {GetS16(c, kCurvePointWords), GetS16(c, kCurvePointWords + 2), GetS16(c, kCurvePointWords + 8),
                GetS16(c, kCurvePointWords + 10)};
        rect.left = GetSlurStartLimit(0, m_grabbedRecord);
        rect.right = GetSlurEndLimit(0, m_grabbedRecord);
        rect.Offset(origin.x, origin.y);
        ApplyToolAndInvalidate(family, &rect, mapping);
        TakeStaffInvalidRect(0, nullptr);
        if (out) *out = rect;
      }
    } else if (PlacedByInserter(family)) {
      rect.Offset(origin.x, origin.y);
      SymbolPaletteSet& palettes = NotaPalettes();
      const std::uint32_t saved = palettes.Mode();
      palettes.SetFlagBits(edit_mode::kModeMask, edit_mode::kEditShape);
      ApplyToolAndInvalidate(family, &rect, mapping);
      palettes.SetFlagBits(edit_mode::kModeMask, saved & edit_mode::kModeMask);
      if (out) *out = rect;
    } else if (family == F::kBarline) {
      Rect staff{};
      GetStaffRect(0, &staff);
      rect = {origin.x + rect.left, staff.top, origin.x + rect.left, staff.top};
      ApplyToolAndInvalidate(family, &rect, mapping);
      if (out) *out = rect;
    } else if (family == F::kArpeggio) {
      CArpgHandle(this, 0, m_grabbedRecord).UpdateStaffLink(-1);
    }
  }
  // Every drop ends the grab, whatever the family: a grab left behind would
  // keep the editor dragging and hold the bracket open for good.
  m_dragState = 1;
  m_grabbedRecord = kNoGrabbedRecord;
  m_grabbedHandle = -1;
  m_grabFamily = kNoGrabFamily;
  if (!keepEdit) {
    m_holdingDragEdit = false;
    EndEdit(true);
  }
  return 1;
}

}  // namespace qv::notation
