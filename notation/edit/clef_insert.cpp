// Clefs: the start clefs of new systems from the templates of the system
// types, and the clef palette's inserter.

#include <algorithm>
#include "notation/draw/clef_drawing.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "platform/util/rc_data_resource.h"
#include "score/objects/score_access.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"

namespace qv::notation {
namespace {

// The system type is added to these bases to form the resource ids, so type 3 reads its clefs from
// 243 and its keys from 263.
constexpr int kClefTemplates = 240, kKeyTemplates = 260;
constexpr int kUniformSystemType = 10;
constexpr int kSpecialStaffIndent = 20;
constexpr int kResultNothing = 0, kResultDeleted = 2, kResultInserted = 3, kResultShaped = 4;

// Entry i of a template of 16-bit entries; past its end the last entry
// stands for the staves the template does not name.
int TemplateEntry(const RcDataResource& data, int i) {
  // Only whole entries count, so an odd last byte is ignored. With three entries, staff 5 is held
  // to entry 2, read at byte 4.
  const int entries = static_cast<int>(data.Size() / 2);
  // Without this the clamp below would give index -1. InsertSystemStartClefs turns the 0 into a
  // treble clef and no key signature.
  if (entries == 0) return 0;
  const std::size_t at = static_cast<std::size_t>(std::min(i, entries - 1)) * 2;
  // The low byte comes first: bytes 0x02, 0x01 give 0x0102.
  return data.Data()[at] | data.Data()[at + 1] << 8;
}

constexpr int kDrumChannel = 9, kChannels = 16, kAllVoices = 255;

// A staff that turns into a percussion staff plays its part on the drum
// channel; one that stops being one takes the next free cell. A part with no
// cell keeps none.
void MovePartChannel(ScoreStore* store, int direction) {
  const int position = StoStaffPartIndex(store, 0);
  int port = 0, channel = kChannels;
  // The channel starts at kChannels, one past the valid range, so a lookup that leaves it unset is
  // turned away here too.
  if (position < 0 || !StoGetVoiceCell(store, 0, position, kAllVoices, port, channel) || channel < 0 ||
      channel >= kChannels)
    return;
  if (direction > 0) {
    // The port stays as it was read; only the channel changes.
    StoSetVoiceCell(store, 0, position, kAllVoices, port, kDrumChannel, 0);
  } else {
    int row = 0;
    // When no next channel is found, the part keeps the cell it has.
    if (StoNextChannel(store, row, channel)) StoSetVoiceCell(store, 0, position, kAllVoices, row, channel, 1);
  }
}

}  // namespace

int CScoreEditor::InsertSystemStartClefs(int systemType) {
  Activate();
  ScoreStore* store = GetStore();
  RcDataResource clefs(kClefTemplates + systemType), keys(kKeyTemplates + systemType);
  CloseToLevel(0, kLevelSystem);
  for (int s = 0, staves = GetStaffCount(0); s < staves; ++s) {
    StaffMetrics m;
    Rect staff;
    // A staff that cannot be reached or measured is skipped, and the others still get their clefs.
    if (!SeekStaff(0, s) || !GetStaffRect(0, &staff) || !LoadStaffMetrics(0, nullptr, m)) continue;
    const int x = staff.left + (m.nominalSize ? kSpecialStaffIndent : m.pageSpacing);
    // The uniform type gives every staff entry 0. Only the low byte is the clef code, and a code
    // of 0 falls back to treble.
    const int code = TemplateEntry(clefs, systemType == kUniformSystemType ? 0 : s) & 0xFF;
    const int at = StoInsertClef(store, Point16{x, staff.top}, code ? code : kClefTreble);
    std::uint8_t* r = at >= 0 ? StaffRecordView(store, 0).At(at, clef_field::kSize) : nullptr;
    if (!r || !StoTagIs(r, kTagClef)) continue;
    UpdateClefRect(at, GetS16(r, record_field::kBox), 0);
    const int key = systemType == kUniformSystemType ? 0 : TemplateEntry(keys, s);
    if (key) {
      // The right edge is read after UpdateClefRect has set the box, because the key signature is
      // placed from it. An entry of 0x0203 passes 2 and 3.
      r = StaffRecordView(store, 0).At(at, clef_field::kSize);
      StoInsertKeySignature(store, Point16{GetS16(r, record_field::kBoxRight), 0}, key >> 8, key & 0xFF);
    }
  }
  CloseToLevel(0, kLevelSystem);
  return 1;
}

int CScoreEditor::InsertStartClefs(int systemType) {
  NotaForEachSectionSystem(*this, [&] { InsertSystemStartClefs(systemType); });
  return 1;
}

int CScoreEditor::InsertClefAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  // Everything below works through cursor 0, which is left at the caller's place afterwards.
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const int code = NotaPaletteCode(kClefPalette, paletteId).code;
  const std::uint32_t mode = Settings().editMode;
  Rect staff;
  StaffMetrics m;
  if (!GetStaffRect(0, &staff) || !LoadStaffMetrics(0, nullptr, m)) return kResultNothing;
  int direction = 0;
  const int ruleMode = static_cast<int>(mode & (kModeInsert | kModeChange | kModeDeleteGroup));
  // A refusal returns before BeginEdit, so no step is opened. Edit Shape alone skips the check and
  // leaves the direction 0.
  if (ruleMode && !CheckPercussionClef(ruleMode, code, pagePoint, direction)) return kResultNothing;

  const bool local = NotaStaysInSystem(*this, kTagClef, pagePoint);
  // A nonzero direction also unifies clefs and changes the part's channel, so keeping one system
  // would not be enough.
  BeginEdit(direction == 0 && local ? kEditSystem : kEditWholeStore);

  const Point16 at{pagePoint.x, pagePoint.y};
  int result = kResultNothing;
  // The order of the tests decides when several mode bits are set: delete, insert, change, then
  // shape.
  if (mode & kModeDeleteGroup) {
    result = StoDeleteClefAt(store, at) >= 0 ? kResultDeleted : kResultNothing;
  } else if (mode & kModeInsert) {
    const int off = StoInsertClef(store, at, code);
    std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, clef_field::kSize) : nullptr;
    if (r && StoTagIs(r, kTagClef)) {
      const GlyphMetrics glyphs(&m);
      const int glyph = NotaClefGlyph(r[clef_field::kCode]).glyph;
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      // The glyph is centred on the pointer, relative to the staff: pointer 160, staff left 100
      // and width 24 give 48.
      UpdateClefRect(off, pagePoint.x - staff.left - glyphs.GetGlyphWidth(glyph, 0) / 2, 0);
      NotaFollowClef(store, kHoldInserted);
      result = kResultInserted;
    }
  } else if (mode & kModeChange) {
    const int off = StoSetClefAt(store, at, code);
    std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, clef_field::kSize) : nullptr;
    if (r) {
      // The box's own left edge is passed back, so the new clef starts where the old one did.
      UpdateClefRect(off, GetS16(r, record_field::kBox), 0);
      NotaFollowClef(store, kHoldChanged);
      result = kResultInserted;
    }
  } else if (mode & kModeEditShape) {
    result = PlaceGrabbedAttribute(kTagClef, clef_field::kSize) ? kResultShaped : kResultNothing;
  }
  // The channel is moved before the conversion, so that the MIDI data is built from the new cell.
  if (result != kResultNothing && direction != 0) {
    StoUnifyClefs(store, kUnifyEveryMeasure);
    MovePartChannel(store, direction);
    if (PerformanceLink* link = StoPerformanceLink()) link->ConvertScoreToMidi(store);
  }
  // The step is closed on failure too, with false to say that nothing changed.
  EndEdit(result != kResultNothing);
  return result;
}

}  // namespace qv::notation
