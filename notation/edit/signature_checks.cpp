/*
 * Judges clef edits that switch a staff to or from percussion, places a time signature on a
 * section's first staff, and tells whether time or key signatures change along the score. These
 * tasks don't call one another, but each borrows a cursor, saves its position and puts it back.
 * The clef check works from cursor 0 and searches with cursor 3, the search for changes walks with
 * cursor 3, and the insertion moves cursor 0 itself.
 */
#include <algorithm>
#include <map>
#include <string>
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/object_services.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"
#include "score/store/walkers.h"

namespace qv::notation {
namespace {

constexpr int kStoreTypeClef = 4;
constexpr std::uint32_t kWarnPercussionClef = 0x20;
constexpr int kTitleString = 57344, kPercussionClefMessage = 144, kDontShowAgain = 124, kIconInformation = 64;
constexpr int kMaxInsertReach = 100;

}  // namespace

// Sets `direction` to 1 for an edit toward percussion, -1 for one away from it and 0 when that
// doesn't change. Returns 1 if the edit may go on and 0 if it is refused; a refusal leaves
// `direction` as worked out.
int CScoreEditor::CheckPercussionClef(int mode, int code, Point pagePoint, int& direction) {
  Activate();
  ScoreStore* store = GetStore();
  direction = 0;
  Rect staff;
  if (!GetStaffRect(0, &staff)) return 0;
  const bool toPercussion = (code & clef_field::kCodeMask) == kClefPercussion;
  if (mode == static_cast<int>(kModeInsert) && toPercussion) direction = 1;
  if (mode == static_cast<int>(kModeChange) || mode == static_cast<int>(kModeDeleteGroup)) {
    // The search takes coordinates relative to the staff's top left corner, so the page point is
    // shifted first. When no clef is found, the old clef counts as not percussion.
    const int at = StoFindRecordOfTypeAtPoint(store, 0, Point16{pagePoint.x - staff.left, pagePoint.y - staff.top},
                                              kStoreTypeClef);
    std::uint8_t* r = at >= 0 ? StaffRecordView(store, 0).At(at, clef_field::kCode + 1) : nullptr;
    const bool wasPercussion = r && (r[clef_field::kCode] & clef_field::kCodeMask) == kClefPercussion;
    // Deleting matters only if the clef was percussion. A change matters only if old and new
    // differ, so percussion to percussion stays 0 and is allowed at once.
    if (mode == static_cast<int>(kModeDeleteGroup)) direction = wasPercussion ? -1 : 0;
    else if (wasPercussion != toPercussion) direction = toPercussion ? 1 : -1;
  }
  if (direction == 0) return 1;

  bool allowed = true;
  const int part = GetStaffPart(0, GetStaffIndex(0));
  if (part < 0) allowed = false;
  if (allowed) {
    // No staff of the same part before this one in the section.
    CursorPosition saved;
    const bool restore = StoSaveCursorPosition(store, 3, saved) != 0;
    StoCopyCursor(store, 0, 3);
    const int page = GetPageIndex(0), system = GetSystemIndex(0);
    CloseToLevel(3, kLevelSection);
    // Covers every system of the earlier pages and, on the current page, only those above the
    // current one. From page 1, system 2, that is all of page 0 and systems 0 and 1 of page 1.
    // Staves of the current system are not compared.
    for (int p = 0; allowed && p <= page && SeekPage(3, p); ++p)
      for (int y = 0, n = GetSystemCount(3); allowed && y < n && (p < page || y < system); ++y)
        if (SeekSystem(3, y))
          for (int s = 0, k = GetStaffCount(3); s < k; ++s)
            if (GetStaffPart(3, s) == part) allowed = false;
    if (restore) StoRestoreCursorPosition(store, 3, saved);
  }
  // An inserted clef must lie near the staff's left edge, within twice the staff height and at
  // most 100. A staff 40 high allows 80, one 60 high allows 100; the limit itself still passes.
  if (allowed && mode == static_cast<int>(kModeInsert) &&
      std::abs(pagePoint.x - staff.left) > std::min(2 * (staff.bottom - staff.top), kMaxInsertReach))
    allowed = false;
  if (allowed) return 1;
  IObjectServices* services = ObjServices();
  // The message depends on a settings bit, which ticking the box clears. The edit is refused with
  // or without it.
  if (services && (services->ApplicationSettingsWord() & kWarnPercussionClef)) {
    int checked = 0;
    services->CheckMessageBox(kTitleString, kPercussionClefMessage, kDontShowAgain, kIconInformation, checked);
    if (checked) services->SetApplicationSettingsWord(services->ApplicationSettingsWord() & ~kWarnPercussionClef);
  }
  return 0;
}

// Goes to the first staff of the section's first system and inserts four page spacings to the
// right of its left edge. The result is 1 even if no such staff can be reached.
int CScoreEditor::InsertInitialTimeSignature() {
  Activate();
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 0, saved) != 0;
  CloseToLevel(0, kLevelSection);
  Rect staff;
  if (SeekPage(0, 0) && SeekSystem(0, 0) && SeekStaff(0, 0) && GetStaffRect(0, &staff)) {
    StaffMetrics m;
    LoadStaffMetrics(0, nullptr, m);
    StoInsertTimeSignature(store, Point16{staff.left + 4 * m.pageSpacing, staff.top}, 0, 4, 0);
  }
  if (restore) StoRestoreCursorPosition(store, 0, saved);
  return 1;
}

bool CScoreEditor::HasSignatureChanges() {
  // Judged per section staff position: a signature that repeats the one in
  // force (as every system and staff of a part may carry it) is no change.
  Activate();
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 3, saved) != 0;
  bool changes = false;
  // Time signatures are compared across sections, while keys start afresh in each one: keyOf is
  // emptied when the section number changes.
  std::map<int, int> timeOf;
  std::map<int, int> keyOf;
  int section = -1;
  StoForEachStaff(store, 3, [&](const StoPlace& at) {
    if (at.section != section) keyOf.clear(), section = at.section;
    // The part number lets a staff be followed from system to system; a staff without a part falls
    // back on its index.
    const int position = GetStaffPart(3, at.staff) < 0 ? at.staff : GetStaffPart(3, at.staff);
    StaffRecordView view(store, 3);
    bool sawKey = false;
    for (int off = 0; !changes && off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      if (!r) break;
      // The record must reach past the last field read, or it is ignored.
      if (StoTagIs(r, kTagTmsg) && RecordView(r).Length() > static_cast<int>(tmsg_field::kDenominator)) {
        const TimeView time(r);
        // Both numbers are packed into one value for comparison: numerator 3 and denominator 4
        // give 3 + 4 * 256 = 1027.
        const int value = time.Numerator() | time.Denominator() << 8;
        // The first signature seen at a position only sets the value in force; a later one is a
        // change if it differs.
        auto [it, fresh] = timeOf.try_emplace(position, value);
        changes = !fresh && it->second != value;
        it->second = value;
      } else if (StoTagIs(r, kTagKysg) && RecordView(r).Length() > static_cast<int>(kysg_field::kCount)) {
        const KeyView keySignature(r);
        const int key = keySignature.Kind() << 8 | keySignature.Count();
        auto [it, fresh] = keyOf.try_emplace(position, key);
        changes = !fresh && it->second != key;
        it->second = key;
        sawKey = true;
      }
    }
    const auto known = keyOf.find(position);
    // A staff with no key signature counts as a change if the key in force has a nonzero count in
    // its low byte. With a count of 0 the missing signature means nothing.
    if (!sawKey && known != keyOf.end() && (known->second & 0xFF) != 0) changes = true;
    return !changes;
  });
  if (restore) StoRestoreCursorPosition(store, 3, saved);
  return changes;
}

}  // namespace qv::notation
