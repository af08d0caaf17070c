// Delete Any: a click removes whatever object lies under it, by its family:
// a spanning object with all its parts, an arpeggio with its parts in other
// staves, a text with its string, a single mark, or the store's own deletion
// of notes, signatures, barlines and marks. Each is one undo step; a click
// that removes nothing leaves no history.

#include <functional>

#include "notation/edit/bounded_records.h"
#include "notation/edit/drag_families.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "score/objects/arpeggio.h"
#include "score/objects/object_handle.h"
#include "score/objects/score_access.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/typed_handles.h"
#include "score/store/chords.h"
#include "score/store/measures.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

constexpr int kResultNothing = 0, kResultStaff = 2, kResultSystem = 3, kResultUnbounded = 4;
// The mark and spanning deletions name a record by its offset so.
constexpr std::int16_t kByOffset = -1;
constexpr int kLayoutAutomatic = 1;

bool IsStaffFrame(const std::uint8_t* r) {
  return StoTagIs(r, kTagSbeg) || StoTagIs(r, kTagSend) || StoTagIs(r, kTagStdr);
}

}  // namespace

int CScoreEditor::DeleteObjectAt(int x, int y) {
  Activate();
  ScoreStore* store = GetStore();
  Point origin;
  GetStaffOrigin(origin, 0);
  const int sx = x - origin.x, sy = y - origin.y;
  StaffRecordView view(store, 0);
  int offset = -1;
  for (int off = 0; off >= 0 && offset < 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (r && StoHasRect(r) && !IsStaffFrame(r) && Rect16::FromRecord(RecordSpan(r)).ContainsInclusive(sx, sy))
      offset = off;
  }
  if (offset < 0) return kResultNothing;
  const std::uint8_t* rec = view.At(offset);
  const RecordTag tag = RecordTag::Of(rec);
  const int subtype = NotaMarkSubtype(rec);
  const int type = StoFindTagType(tag);
  const Point16 page{x, y};
  const Rect16 byOffset{kByOffset, kByOffset, kByOffset, static_cast<std::int16_t>(offset)};

  int kind = kEditStaff, success = kResultStaff;
  std::function<bool()> remove;
  if (tag == kTagPedd || LineMarkCatalog().FindByTag(tag, subtype) >= 0) {
    // Its continuations may lie in later systems: the whole store is kept.
    kind = kEditWholeStore;
    remove = [&] { return StoDeleteSpanningSymbol(store, byOffset, type) >= 0; };
  } else if (tag == kTagGuch || TechniqueMarkCatalog().FindByTag(tag, subtype) >= 0) {
    remove = [&] { return CObjectHandle(this, 0, offset).Remove() > 0; };
  } else if (tag == kTagArpg) {
    if (NotaIsJoinedArpeggio(rec)) kind = kEditSystem, success = kResultSystem;
    remove = [&] { return CArpgHandle(this, 0, offset).RemoveWithPartner(); };
  } else if (tag == kTagText) {
    remove = [&] {
      CTextHandle text(this, 0, offset);
      text.SetText(nullptr);
      return text.Remove() > 0;
    };
  } else {
    kind = kEditWholeStore, success = kResultUnbounded;
    remove = [&] {
      int done = -1;
      if (tag == kTagNote || tag == kTagStem || tag == kTagVrte || tag == kTagGrcn) {
        // The whole chord stem goes, whichever of its heads was hit.
        done = StoDeleteStemAt(store, page);
        if (done > 0) LayoutChord(done, kLayoutAutomatic, 0);
      } else if (tag == kTagClef) {
        done = StoDeleteClefAt(store, page);
      } else if (tag == kTagKysg || tag == kTagTmsg) {
        done = DeleteSignatureColumnAt(tag, page);
      } else if (tag == kTagBarl) {
        done = StoDeleteSystemBarline(store, page);
      } else if (tag == kTagTupl) {
        done = StoDeleteTupletAt(store, page);
      } else if (tag == kTagDyns) {
        done = StoDeleteDynamicMarkAt(store, page);
      } else if (tag == kTagTemp) {
        done = StoDeleteTempoMarkAt(store, page);
      } else if (tag == kTagRepe) {
        done = StoDeleteRepeatWordAt(store, page);
      } else if (type >= kTypeTie) {
        done = StoDeleteSpanningSymbol(store, byOffset, type);
      } else {
        done = CObjectHandle(this, 0, offset).Remove() > 0 ? offset : -1;
      }
      return done >= 0;
    };
  }
  BeginEdit(kind);
  const bool removed = remove();
  EndEdit(removed);
  if (!removed) return kResultNothing;
  // The store's own deletions bring the performance along themselves.
  if (success != kResultUnbounded && tag != kTagArpg)
    if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(store, 0, -offset);
  NotifyControllerPosition(0, true);
  return success;
}

}  // namespace qv::notation
