/*
 * Each drag here runs Begin, then Track per pointer move, then End. Begin clears the old state,
 * tests the mode and the press point, and on a hit keeps the press and the value it found; after a
 * miss the drag stays inactive and Track returns 0. Track works out the new value from the press
 * rather than from the previous event. The lyric and record drags open an edit step through Touch,
 * which End closes, while the header drag writes its section word without one. All of them work at
 * the editor's cursor 0.
 */
#include "notation/edit/layout_drags.h"

#include <algorithm>
#include <cstring>

#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/core/byte_order.h"
#include "score/objects/score_access.h"
#include "score/store/blocks.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/store_types.h"

namespace qv::notation {

namespace {

// Lies below every line Track can produce, since those are clamped to 0 or more.
constexpr int kInactiveLine = -32768;
// The band under the header line that takes a press, and how far below the
// lower line a header move repaints (page units).
constexpr int kHeaderBand = 200, kHeaderRepaint = 400;
// Bits of the section's byte: the first lets the title show, the second the artist.
constexpr std::uint8_t kShowFirstText = 0x01, kShowSecondText = 0x02;
constexpr std::size_t kScoreTextSize = 48;

// Either bit is enough here, whereas RecordDrag::Begin asks for both kChange and kShiftChange.
bool InLayoutDragMode() {
  const std::uint32_t mode = NotaPalettes().Mode();
  return (mode & edit_mode::kEditShape) || (mode & edit_mode::kShiftChange);
}

bool HasText(const std::array<char, kScoreTextSize>& text) { return text[0] != 0; }

}  // namespace

// m_changed outlives the drag, so Changed() still answers after the release, until the next Begin.
// Clearing m_active keeps a second call from ending the edit twice.
int LayoutDrag::End() {
  if (!m_active) return 0;
  if (m_bracketed) m_editor->EndEdit(true);
  m_active = false;
  return 1;
}

// Must run before the write it covers. m_changed lets BeginEdit through once per drag, so a whole
// drag shares one edit step.
void LayoutDrag::Touch(int editKind) {
  if (m_changed) return;
  m_editor->BeginEdit(editKind);
  m_changed = m_bracketed = true;
}

// Forgets m_bracketed without ending the edit, so End has to come before the next Begin.
void LayoutDrag::Clear() {
  m_active = m_changed = m_bracketed = false;
  m_editor = nullptr;
}

// ---- Lyric line ----

int LyricLineDrag::Begin(CScoreEditor& editor, int x, int y) {
  Clear();
  if (!InLayoutDragMode()) return 0;
  editor.Activate();
  if (BeginOnStaff(editor, x, y)) return 1;
  // Lyrics moved far down lie nearer the staff below, which the press opened.
  const int staff = editor.GetStaffIndex(0);
  // On a hit cursor 0 stays on the upper staff, because Track sets the position through that
  // cursor. A miss puts it back.
  if (staff <= 0 || !editor.SeekStaff(0, staff - 1)) return 0;
  if (BeginOnStaff(editor, x, y)) return 1;
  editor.SeekStaff(0, staff);
  return 0;
}

bool LyricLineDrag::BeginOnStaff(CScoreEditor& editor, int x, int y) {
  Rect staff{}, system{};
  if (!editor.GetStaffRect(0, &staff) || !editor.GetSystemRect(0, &system)) return false;
  bool lyrics = false;
  for (int chord : editor.LyricChords(0)) lyrics = lyrics || editor.GetLyric(0, chord).has_value();
  if (!lyrics) return false;
  const int position = editor.LyricLinePosition(0);
  const int height = std::max(staff.bottom - staff.top, editor.LyricBlockHeight(0));
  // The band is at least as tall as the staff. With the staff at 100 to 180, position 120 and a
  // block height of 60, it takes y from 220 to 300.
  if (x < staff.left || x > staff.right || y < staff.top + position || y > staff.top + position + height) return false;
  m_editor = &editor;
  m_start = m_position = position;
  // Positions count down from the staff's top, so this is the system's bottom edge. At least 1
  // keeps the clamp's bounds in order.
  m_limit = std::max(1, system.bottom - staff.top);
  m_press = {x, y};
  m_active = true;
  return true;
}

int LyricLineDrag::Track(int /*x*/, int y) {
  if (!m_active || y == m_press.y) return 0;
  const int position = std::clamp(m_start + (y - m_press.y), 1, m_limit);
  if (position == m_position && m_changed) return 0;
  m_editor->Activate();
  Touch(kEditStaff);
  m_position = position;
  m_editor->SetLyricLinePosition(0, position);
  return 1;
}

// ---- Header line ----

int HeaderLineDrag::Begin(CScoreEditor& editor, int x, int y) {
  Clear();
  m_line = kInactiveLine;
  if (!InLayoutDragMode()) return 0;
  editor.Activate();
  ScoreStore* store = editor.GetStore();
  const std::uint8_t* section = store->cursors[0].pSection;
  if (section == nullptr || editor.GetPageIndex(0) != 0) return 0;
  const std::uint8_t shown = section[layout::kSectionByte];
  // A text counts only when it is filled and its own bit is set: a title with byte 0x02 and an
  // empty artist starts no drag.
  if (!((HasText(store->title) && (shown & kShowFirstText)) || (HasText(store->artist) && (shown & kShowSecondText))))
    return 0;
  const std::uint8_t* ref = StoFindLevelImageRef(store, 0);
  if (ref == nullptr) return 0;
  m_pageWidth = Get16(ref, layout::kImageWidth);
  m_pageHeight = Get16(ref, layout::kImageHeight);
  const int left = Get16(ref, layout::kImageLeftMargin);
  const int right = m_pageWidth - Get16(ref, layout::kImageRightMargin);
  // The line where the header is drawn, stored or not.
  const int line = editor.HeaderLine(0);
  if (x < left || x > right || y < line || y > line + kHeaderBand) return 0;
  m_editor = &editor;
  m_start = m_line = line;
  m_stored = static_cast<std::int16_t>(Get16(section, layout::kSectionWord));
  m_press = {x, y};
  m_active = true;
  return 1;
}

int HeaderLineDrag::Track(int /*x*/, int y, gdi::Rect* repaint) {
  if (!m_active || m_line <= kInactiveLine || y == m_press.y) return 0;
  // The inner max keeps the upper bound from falling below 0 when the page height is 0.
  const int line = std::clamp(m_start + (y - m_press.y), 0, std::max(0, m_pageHeight - 1));
  if (line == m_line) return 0;
  m_editor->Activate();
  std::uint8_t* section = m_editor->GetStore()->cursors[0].pSection;
  if (section == nullptr) return 0;
  // Set directly instead of through Touch, so m_bracketed stays false and End closes no edit step.
  m_changed = true;
  const int old = m_line;
  m_line = line;
  Set16(section, layout::kSectionWord, line);
  // The pointer counts too, as it may be past the clamped line: old 300, new 350 and y 360 repaint
  // down to 760, or to the page's end if that is nearer.
  if (repaint) *repaint = {0, 0, m_pageWidth, std::min(m_pageHeight, std::max({old, line, y}) + kHeaderRepaint)};
  return 1;
}

// ---- Chord symbols and texts ----

int RecordDrag::Begin(CScoreEditor& editor, int x, int y) {
  Clear();
  m_record = -1;
  m_repaint = {};
  const std::uint32_t mode = NotaPalettes().Mode();
  if ((mode & (edit_mode::kChange | edit_mode::kShiftChange)) != (edit_mode::kChange | edit_mode::kShiftChange))
    return 0;
  editor.Activate();
  if (!editor.LoadStaffMetrics(0, nullptr, m_metrics)) return 0;
  Point origin;
  editor.GetStaffOrigin(origin, 0);
  // Record boxes are relative to the staff, so the page point is converted before the test.
  const int sx = x - origin.x, sy = y - origin.y;
  StaffRecordView view(editor.GetStore(), 0);
  for (int off = 0; off >= 0 && m_record < 0; off = view.Next(off)) {
    // The 8 bytes are the box's four 16-bit sides. Where boxes overlap, the first record in the
    // list wins.
    const std::uint8_t* r = view.At(off, static_cast<int>(record_field::kBox) + 8);
    if (r && RecordTag::Of(r) == m_tag && GetRect(r, record_field::kBox).ContainsInclusive(sx, sy)) m_record = off;
  }
  if (m_record < 0) return 0;
  m_editor = &editor;
  Rect page{};
  editor.GetRecordPageRect(m_record, &page);
  m_repaint = {page.left, page.top, page.right, page.bottom};
  m_startTop = m_lastTop = GetRect(view.At(m_record), record_field::kBox).top;
  m_press = {x, y};
  m_active = true;
  return 1;
}

// Here dy is the step since the last move, not the distance from the press. The repaint area only
// grows, by the moved box widened by the spacing on each side.
void RecordDrag::MoveRecord(int offset, int dy, int spacing) {
  StaffRecordView view(m_editor->GetStore(), 0);
  std::uint8_t* r = view.At(offset, static_cast<int>(record_field::kBox) + 8);
  if (r == nullptr) return;
  Rect16 box = GetRect(r, record_field::kBox);
  StoOffsetRect(box, 0, dy);
  PutRect(r, record_field::kBox, box);
  Rect page{};
  m_editor->GetRecordPageRect(offset, &page);
  page.top -= spacing, page.bottom += spacing, page.left -= spacing, page.right += spacing;
  m_repaint = {std::min(m_repaint.left, page.left), std::min(m_repaint.top, page.top),
               std::max(m_repaint.right, page.right), std::max(m_repaint.bottom, page.bottom)};
}

int RecordDrag::Track(int /*x*/, int y) {
  if (!m_active || y == m_press.y) return 0;
  const int top = m_startTop + (y - m_press.y);
  // With a start top of 40 and a press at 100, y 110 gives top 50 and a step of 10; y 115 then
  // gives top 55 and a step of 5.
  const int dy = top - m_lastTop;
  if (dy == 0) return 0;
  m_editor->Activate();
  Touch(kEditStaff);
  const int spacing = m_metrics.pageSpacing;
  MoveRecord(m_record, dy, spacing);
  if (m_tag == kTagGuch) {
    // The staff's other selected chord symbols move the same way.
    StaffRecordView view(m_editor->GetStore(), 0);
    for (int off = 0; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off, static_cast<int>(record_field::kBox) + 8);
      // The grabbed record has already moved, so it is left out or it would move twice.
      if (off != m_record && r && RecordTag::Of(r) == kTagGuch && (r[field::kFlags] & field::kFlagSelected))
        MoveRecord(off, dy, spacing);
    }
  }
  m_lastTop = top;
  return 1;
}

}  // namespace qv::notation
