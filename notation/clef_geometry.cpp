// Boxes of clef, key and time signature records from their glyphs, the rule
// that keeps a percussion clef to the first staff of its part, the time
// signature a new score starts with and the question whether a score changes
// key or time after its start.

#include <algorithm>
#include <map>
#include <string>

#include "notation/clef_tables.h"
#include "notation/glyph_metrics.h"
#include "notation/record_fields.h"
#include "notation/score_editor.h"
#include "notation/staff_access.h"
#include "score/objects/object_services.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

// Measures clef, key and time signature records with the staff's glyph metrics and writes the
// resulting box, relative to the staff, into the record in the store. The store reaches the three
// measuring methods through the layout object installed at the end, which passes each call to the
// editor that has that store open and does nothing when there is none. The other editor methods
// walk staves to judge a percussion clef, place the first time signature or look for changes. They
// borrow a cursor for the walk, save its position first and restore it afterwards.
constexpr int kStoreTypeClef = 4;
// A bit of the application settings word: while it is set, a refused percussion clef is explained
// in a message box.
constexpr std::uint32_t kWarnPercussionClef = 0x20;
constexpr int kTitleString = 57344, kPercussionClefMessage = 144, kDontShowAgain = 124, kIconInformation = 64;
constexpr int kMaxInsertReach = 100;

// Null for a negative offset, a missing record or one of another tag. Callers pass the offset of
// the last field they touch plus one, so the request covers each byte they read.
std::uint8_t* RecordOfTag(ScoreStore* store, int cursor, int offset, RecordTag tag, std::size_t size) {
  if (offset < 0) return nullptr;
  std::uint8_t* r = StaffRecordView(store, cursor).At(offset, static_cast<int>(size));
  return r && StoTagIs(r, tag) ? r : nullptr;
}

// Grows the box to the union of both. It works from an inverted start box too, because the first
// rectangle then replaces all four edges.
void AddToBox(Rect& box, const Rect& r) {
  box.left = std::min(box.left, r.left), box.top = std::min(box.top, r.top);
  box.right = std::max(box.right, r.right), box.bottom = std::max(box.bottom, r.bottom);
}

}  // namespace

// Returns the offset on success. If the record is no clef or the staff has no metrics, it returns
// -1 and the record stays as it was.
int CScoreEditor::UpdateClefRect(int offset, int x, int cursor) {
  Activate();
  std::uint8_t* r = RecordOfTag(GetStore(), cursor, offset, kTagClef, clef_field::kCode + 1);
  StaffMetrics m;
  if (!r || !LoadStaffMetrics(cursor, nullptr, m)) return -1;
  const int code = r[clef_field::kCode];
  const ClefGlyph& clef = NotaClefGlyph(code);
  const GlyphMetrics glyphs(&m);
  const int w = glyphs.GetGlyphWidth(clef.glyph, 0), h = glyphs.GetGlyphHeight(clef.glyph, 0);
  // The percentage is rounded to the nearest unit, and as integer division truncates towards zero,
  // the 50 takes the sign of the percentage. With height 40 and -14 percent, (-560 - 50) / 100
  // gives -6, where plain division would give -5.
  const int height = m.pageHeight;
  // A staff of other than five lines centres its clef.
  const int top =
      m.nominalSize ? (height - h) / 2 : (height * clef.topPercent + (clef.topPercent < 0 ? -50 : 50)) / 100;
  Rect box{x, top, x + w, top + h};
  // The glyph is looked up with the full code, but these two cases compare the masked code, so
  // further bits in it do not hide them. Both need room beyond the measured glyph.
  const int base = code & clef_field::kCodeMask;
  if (base == kClefBassOttavaAlta) box.top -= m.pageSpacing;
  if (base == kClefTrebleOttavaBassa) box.right += m.pageSpacing / 2;
  NotaSetRecordRect(r, box);
  Set16(r, record_field::kXOffset, m.pageUnit);
  StoFitClefSpacing(GetStore(), cursor, offset);
  return offset;
}

// Lays out the naturals first and the new accidentals after them. Both passes share x, so the
// second begins where the first ended. Returns -1 without touching the record if it is no key
// signature or metrics are missing.
int CScoreEditor::UpdateKeySignatureRect(int offset, int x, int cursor) {
  Activate();
  std::uint8_t* r = RecordOfTag(GetStore(), cursor, offset, kTagKysg, kysg_field::kClef + 1);
  StaffMetrics m;
  if (!r || !LoadStaffMetrics(cursor, nullptr, m)) return -1;
  const GlyphMetrics glyphs(&m);
  const int previousKind = r[kysg_field::kPreviousKind], kind = r[kysg_field::kKind], clef = r[kysg_field::kClef];
  // Inverted on purpose: the first glyph sets all edges, and a left edge still at 32767 afterwards
  // means that no glyph was placed.
  Rect box{32767, 32767, -32768, -32768};
  auto place = [&](int glyph, int rowKind, int from, int count, int advance, int raise) {
    const KeyRow& row = NotaKeyRow(rowKind, clef);
    const int h = glyphs.GetGlyphHeight(glyph, 0);
    // Counts come from files: never past the row.
    from = std::clamp(from, 0, kMaxKeyCount);
    // The limit depends on the clamped start: with from at kMaxKeyCount the count becomes 0 and
    // the loop does not run.
    count = std::clamp(count, 0, kMaxKeyCount - from);
    for (int i = from; i < from + count; ++i) {
      const int y = m.StepToY(row[static_cast<std::size_t>(i)], 0);
      // The glyph is centred on its step and then lifted by raise. With h 20 and raise 4 it spans
      // y - 14 to y + 6.
      const int half = h / 2 + raise;
      AddToBox(box, {x, y - half, x + advance, y - half + h});
      x += advance;
    }
  };
  const int nw = glyphs.GetGlyphWidth(kGlyphNatural, 0);
  // Within one kind the first accidentals stay in force, so the naturals start behind them: going
  // from four sharps to two, count 2 and naturals 2 cancel row entries 2 and 3. When the kind
  // changes, cancelling starts at entry 0.
  place(kGlyphNatural, previousKind, kind == previousKind ? r[kysg_field::kCount] : 0, r[kysg_field::kNaturals],
        nw + nw / 2, 0);
  const bool sharps = kind == kKeySharps;
  const int glyph = sharps ? kGlyphSharp : kGlyphFlat;
  place(glyph, kind, 0, r[kysg_field::kCount], glyphs.GetGlyphWidth(glyph, 0), sharps ? 0 : m.pageSpacing / 2);
  // A key with neither naturals nor accidentals still gets a box, one spacing wide and as high as
  // the staff.
  if (box.left == 32767) box = {x, 0, x + m.pageSpacing, m.pageHeight};
  NotaSetRecordRect(r, box);
  return offset;
}

int CScoreEditor::UpdateTimeSignatureRect(int offset, int x, int cursor) {
  Activate();
  std::uint8_t* r = RecordOfTag(GetStore(), cursor, offset, kTagTmsg, tmsg_field::kDenominator + 1);
  StaffMetrics m;
  if (!r || !LoadStaffMetrics(cursor, nullptr, m)) return -1;
  // Numbers of several digits need their digits' width, not the symbol's.
  const GlyphMetrics glyphs(&m);
  // A numerator of 0 keeps this symbol width. Otherwise the longer of the two numbers decides: for
  // 12/8 with digits 10 wide and a spacing of 8, two digits and a quarter spacing between them
  // make 22, used if wider than the symbol.
  int width = glyphs.GetGlyphWidth(kGlyphCommonTime, 0);
  if (r[tmsg_field::kNumerator]) {
    const int digits = static_cast<int>(
        std::max(std::to_string(r[tmsg_field::kNumerator]).size(), std::to_string(r[tmsg_field::kDenominator]).size()));
    width = std::max(width, digits * glyphs.GetGlyphWidth(kGlyphTimeDigitBase, 0) + (digits - 1) * m.pageSpacing / 4);
  }
  NotaSetRecordRect(r, {x, 0, x + width, m.pageHeight});
  return offset;
}

// Returns 1 if the edit may go ahead and 0 if not. The direction is 1 when the staff turns to
// percussion, -1 when it leaves it and 0 when nothing changes in that respect. It stays set on a
// refusal, so callers must look at the result first.
int CScoreEditor::CheckPercussionClef(int mode, int code, Point pagePoint, int& direction) {
  Activate();
  ScoreStore* store = GetStore();
  direction = 0;
  Rect staff;
  if (!GetStaffRect(0, &staff)) return 0;
  const bool toPercussion = (code & clef_field::kCodeMask) == kClefPercussion;
  if (mode == static_cast<int>(kModeInsert) && toPercussion) direction = 1;
  if (mode == static_cast<int>(kModeChange) || mode == static_cast<int>(kModeDeleteGroup)) {
    // The search wants a point relative to the staff, while the caller passes a page point.
    const int at = StoFindRecordOfTypeAtPoint(store, 0, Point16{pagePoint.x - staff.left, pagePoint.y - staff.top},
                                              kStoreTypeClef);
    std::uint8_t* r = at >= 0 ? StaffRecordView(store, 0).At(at, clef_field::kCode + 1) : nullptr;
    // No clef at the point counts as not percussion, so a change to percussion there still gives
    // direction 1.
    const bool wasPercussion = r && (r[clef_field::kCode] & clef_field::kCodeMask) == kClefPercussion;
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
    // Cursor 3 does the searching so that cursor 0 stays on the edited staff. Copying cursor 0
    // first puts it in the same section.
    const bool restore = StoSaveCursorPosition(store, 3, saved) != 0;
    StoCopyCursor(store, 0, 3);
    const int page = GetPageIndex(0), system = GetSystemIndex(0);
    CloseToLevel(3, kLevelSection);
    // Earlier pages are searched in full, the current page only up to the open system. On page 1,
    // system 2, that means all of page 0 and systems 0 and 1 of page 1.
    for (int p = 0; allowed && p <= page && SeekPage(3, p); ++p)
      for (int y = 0, n = GetSystemCount(3); allowed && y < n && (p < page || y < system); ++y)
        if (SeekSystem(3, y))
          for (int s = 0, k = GetStaffCount(3); s < k; ++s)
            if (GetStaffPart(3, s) == part) allowed = false;
    if (restore) StoRestoreCursorPosition(store, 3, saved);
  }
  // An inserted clef must lie near the left edge of the staff, on either side: within twice the
  // staff height but at most 100. A staff 40 high allows 80, one 60 high allows 100 instead of
  // 120.
  if (allowed && mode == static_cast<int>(kModeInsert) &&
      std::abs(pagePoint.x - staff.left) > std::min(2 * (staff.bottom - staff.top), kMaxInsertReach))
    allowed = false;
  if (allowed) return 1;
  IObjectServices* services = ObjServices();
  if (services && (services->ApplicationSettingsWord() & kWarnPercussionClef)) {
    int checked = 0;
    services->CheckMessageBox(kTitleString, kPercussionClefMessage, kDontShowAgain, kIconInformation, checked);
    // Ticking the box only silences the message; the edit is refused either way.
    if (checked) services->SetApplicationSettingsWord(services->ApplicationSettingsWord() & ~kWarnPercussionClef);
  }
  return 0;
}

// Returns 1 even if the section has no staff to open and nothing was inserted.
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

// Walks the whole score on cursor 3; each loop tests the flag, so the first change ends the walk.
bool CScoreEditor::HasSignatureChanges() {
  // Judged per section staff position: a signature that repeats the one in
  // force (as every system and staff of a part may carry it) is no change.
  Activate();
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 3, saved) != 0;
  bool changes = false;
  // Kept across sections, so a later section that starts in another time counts as a change. The
  // key map below is new for each section, which makes a section's first key no change.
  std::map<int, int> timeOf;
  StoResetCursor(store, 3);
  for (int sec = 0, sections = GetSectionCount(3); !changes && sec < sections && SeekSection(3, sec); ++sec) {
    std::map<int, int> keyOf;
    for (int p = 0, pages = GetPageCount(3); !changes && p < pages && SeekPage(3, p); ++p)
      for (int y = 0, systems = GetSystemCount(3); !changes && y < systems && SeekSystem(3, y); ++y)
        for (int s = 0, staves = GetStaffCount(3); !changes && s < staves && SeekStaff(3, s); ++s) {
          // Staves of one part share an entry; a staff without a part is known by its index.
          const int position = GetStaffPart(3, s) < 0 ? s : GetStaffPart(3, s);
          StaffRecordView view(store, 3);
          bool sawKey = false;
          for (int off = 0; !changes && off >= 0; off = view.Next(off)) {
            const std::uint8_t* r = view.At(off);
            if (!r) break;
            // Byte 4 is the record's length, so a record too short to hold the denominator is
            // passed over.
            if (StoTagIs(r, kTagTmsg) && r[4] > tmsg_field::kDenominator) {
              // Numerator in the low byte, denominator in the high one: 3/4 becomes 0x0403.
              const int value = r[tmsg_field::kNumerator] | r[tmsg_field::kDenominator] << 8;
              auto [it, fresh] = timeOf.try_emplace(position, value);
              changes = !fresh && it->second != value;
              it->second = value;
            } else if (StoTagIs(r, kTagKysg) && r[4] > kysg_field::kCount) {
              const int key = r[kysg_field::kKind] << 8 | r[kysg_field::kCount];
              auto [it, fresh] = keyOf.try_emplace(position, key);
              changes = !fresh && it->second != key;
              it->second = key;
              sawKey = true;
            }
          }
          // A staff with no key record, after one with accidentals in the same section, counts as
          // a change. If the last known key had a count of 0, leaving the record out changes
          // nothing.
          const auto known = keyOf.find(position);
          if (!sawKey && known != keyOf.end() && (known->second & 0xFF) != 0) changes = true;
        }
  }
  if (restore) StoRestoreCursorPosition(store, 3, saved);
  return changes;
}

namespace {

// Only an editor over the very store version the store works on lays out.
CScoreEditor* EditorOf(ScoreStore* store) {
  // With a null store, whatever editor the lookup returns is accepted.
  CScoreEditor* e = NotaFindEditor(store);
  return e && (!store || e->GetStore() == store) ? e : nullptr;
}

// Lets the store ask for a new box without knowing the editor. It holds no state, so one object
// serves all stores.
class EditorAttributeLayout final : public AttributeLayout {
 public:
  void UpdateClefRect(ScoreStore* store, int offset, int x, int cursor) override {
    NotaUpdateClefRect(store, offset, x, cursor);
  }
  void UpdateKeySignatureRect(ScoreStore* store, int offset, int x, int cursor) override {
    NotaUpdateKeySignatureRect(store, offset, x, cursor);
  }
  void UpdateTimeSignatureRect(ScoreStore* store, int offset, int x, int cursor) override {
    NotaUpdateTimeSignatureRect(store, offset, x, cursor);
  }
};

}  // namespace

// The editor's -1 is dropped here, so the store is not told whether a box was written.
void NotaUpdateClefRect(ScoreStore* store, int offset, int x, int cursor) {
  if (CScoreEditor* e = EditorOf(store)) e->UpdateClefRect(offset, x, cursor);
}
void NotaUpdateKeySignatureRect(ScoreStore* store, int offset, int x, int cursor) {
  if (CScoreEditor* e = EditorOf(store)) e->UpdateKeySignatureRect(offset, x, cursor);
}
void NotaUpdateTimeSignatureRect(ScoreStore* store, int offset, int x, int cursor) {
  if (CScoreEditor* e = EditorOf(store)) e->UpdateTimeSignatureRect(offset, x, cursor);
}

void NotaInstallAttributeLayout() {
  // Static because the store keeps using the pointer after this returns. A layout that is already
  // installed stays, so repeated calls change nothing.
  static EditorAttributeLayout layout;
  if (!StoAttributeLayout()) StoSetAttributeLayout(&layout);
}

// Takes the packed form with the denominator in the high byte, so 0x0402 gives 1. Only the low
// four bits of the numerator are compared.
int NotaIsTwoQuarterTime(std::uint16_t value) { return (value >> 8) == 4 && (value & 0x0F) == 2 ? 1 : 0; }

}  // namespace qv::notation
