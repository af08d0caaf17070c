/*
 * Moves notes and rests vertically while the pointer is held, as a small state machine: Begin
 * picks the target and the kind of drag, Track is called for each pointer move, and End finishes
 * and resets. Three kinds share the members: a selection, a single note and a single rest.
 * Selection and rest drags open an edit in Begin that stays open until End closes it, so a begun
 * drag must be ended; a single note opens none and gets its old step back. Record offsets taken in
 * Begin are used through to End, so the staff's records must not be moved in between. The repaint
 * area grows with each move and remains readable after End.
 */
#include "notation/edit/note_drag.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "notation/edit/drag_families.h"
#include "notation/edit/note_playback.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// 0 .. n-1 for the n chords (voice and grace records) of cursor 0's staff.
std::vector<int> ChordIndexes(ScoreStore* store) {
  // The values are ordinals, not record offsets: a staff with three chords gives 0, 1, 2.
  std::vector<int> out;
  const StaffRecordView view(store, 0);
  for (int off = 0; off >= 0; off = view.Next(off))
    if (const std::uint8_t* r = view.At(off); r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)))
      out.push_back(static_cast<int>(out.size()));
  return out;
}

// Staves are visited with this cursor, so that cursor 0 stays on the pressed staff during the
// drag.
constexpr int kScratch = 3;
// Subtracted from a staff position to turn it into a number of steps moved.
constexpr int kTopLine = 136;
constexpr int kLayoutAutomatic = 1;
constexpr int kNoteCountShift = 4;
// The accidental mask takes in the parenthesis bit 0x04 as well as the sign codes, and leaves out
// the two lowest bits.
constexpr std::uint8_t kAccidentalBits = 0xFC, kDotCountMask = 0x0F;
constexpr int kDotWidthPercent = 16;  // of the staff height, per dot

// Returns a copy, so a moved box has to be written back with PutRect.
gdi::Rect Box(const std::uint8_t* r) {
  const Rect16 b = GetRect(r, record_field::kBox);
  return {b.left, b.top, b.right, b.bottom};
}

// The count sits in the upper four bits, so 0x30 means three notes; zero marks a rest, which is
// how rests are told from chords here.
int NotesOfStem(const std::uint8_t* stem) { return stem[field::kStemFlags] >> kNoteCountShift; }

// A head's area at its step (a zero-height box at the step's y) grown by a
// space each way, with its accidental on the left and its dots on the right.
void WidenForHead(gdi::Rect& head, const std::uint8_t* note, const std::uint8_t* stem, const StaffMetrics& m) {
  const int S = m.pageSpacing;
  if (note[field::kNoteAccidental] & kAccidentalBits) head.left -= S;
  // Adding 50 rounds the percentage: with a pageHeight of 64 one dot takes (1024 + 50) / 100 = 10,
  // so two dots add 20.
  head.right += (stem[field::kStemDots] & kDotCountMask) * ((kDotWidthPercent * m.pageHeight + 50) / 100);
  head.Inflate(S, S);
}

}  // namespace

void NoteDrag::Clear() {
  // The press point outlives the reset, so PressPoint() still answers after End for the action
  // that follows.
  const gdi::Point press = m_press;
  *this = NoteDrag{};
  m_press = press;
}

bool NoteDrag::OpenStaff(int staff) {
  return m_editor->SeekLevels(kScratch, 0, kLevelSystem) && m_editor->SeekStaff(kScratch, staff);
}

std::size_t NoteDrag::CollectedNotes() const {
  std::size_t n = 0;
  for (const StaffPart& s : m_staves) n += s.notes.size();
  return n;
}

std::size_t NoteDrag::CollectedRests() const {
  std::size_t n = 0;
  for (const StaffPart& s : m_staves) n += s.rests.size();
  return n;
}

int NoteDrag::Begin(CScoreEditor& editor, int x, int y) {
  Clear();
  const std::uint32_t mode = NotaPalettes().Mode();
  if (!(mode & edit_mode::kChange)) return 0;
  m_editor = &editor;
  editor.Activate();
  // A staff at its own nominal size has no steps of the usual spacing.
  if (!editor.LoadStaffMetrics(0, nullptr, m_metrics) || m_metrics.nominalSize) return 0;
  Point origin;
  editor.GetStaffOrigin(origin, 0);
  // The note whose head is under the point, else the stem there.
  CStemHandle hit(&editor, 0, -1);
  // A hit on a head sets both offsets. Otherwise m_note is negative and the stem alone is looked
  // for, which is how a rest is found.
  m_note = hit.HitTest(x, y);
  m_stem = m_note >= 0 ? hit.GetOffset() : hit.FindAt(x, y);
  StaffRecordView view(editor.GetStore(), 0);
  const std::uint8_t* stem = m_stem >= 0 ? view.At(m_stem, static_cast<int>(field::kStemSize)) : nullptr;
  if (!stem) return 0;
  m_press = {x, y};
  const bool shift = (mode & edit_mode::kShiftChange) != 0;
  if (stem[field::kFlags] & field::kFlagSelected) {
    // A selected stem without Shift starts no drag at all, not even a single one.
    if (!shift) return 0;
    m_selection = true;
    m_start = Box(stem).top;
    m_pressStaff = editor.GetStaffIndex(0);
    if (!Collect()) {
      Clear();
      return 0;
    }
    // Opened after Collect has found something, so the refusal above leaves no edit open. It
    // covers the system because notes on several staves may be written.
    editor.BeginEdit(kEditSystem);
    m_active = true;
    return 1;
  }
  if (NotesOfStem(stem) > 0) {
    if (!(shift || NotaPalettes().CurrentSymbol() == palette::kCluster) || m_note < 0) return 0;
    m_start = view.At(m_note)[field::kNoteStep];
    m_repaint = Box(stem);
    m_repaint.Offset(origin.x, origin.y);
    // A note drawn on the neighbouring staff takes its steps from that staff.
    const std::uint8_t side = view.At(m_note)[field::kNoteSide];
    if (side & (field::kNoteOnNextStaff | field::kNoteOnPreviousStaff)) {
      // The step is measured from the neighbour's metrics and origin, while x still comes from the
      // note's own staff. On staff 0 a note drawn on the previous staff would give -1, which ends
      // the attempt.
      const int neighbour = editor.GetStaffIndex(0) + ((side & field::kNoteOnNextStaff) ? 1 : -1);
      StaffMetrics there;
      if (neighbour < 0 || !OpenStaff(neighbour) || !editor.LoadStaffMetrics(kScratch, nullptr, there)) {
        Clear();
        return 0;
      }
      m_metrics = there;
      editor.GetStaffOrigin(m_noteOrigin, kScratch);
    } else {
      m_noteOrigin = origin;
    }
    m_active = true;
    return 1;
  }
  if (!shift) return 0;
  // A rest at the top line starts at 0 too: the drag is active by its flag.
  m_start = Box(stem).top;
  m_repaint = Box(stem);
  m_repaint.Offset(origin.x, origin.y);
  // A rest keeps where it is dragged to: an undo step of its own.
  editor.BeginEdit(kEditStaff);
  m_active = true;
  return 1;
}

int NoteDrag::Collect() {
  const int staves = m_editor->SeekLevels(kScratch, 0, kLevelSystem) ? m_editor->GetStaffCount(kScratch) : 0;
  for (int s = 0; s < staves; ++s) {
    if (!OpenStaff(s)) continue;
    StaffPart part;
    part.staff = s;
    m_editor->LoadStaffMetrics(kScratch, nullptr, part.metrics);
    StaffRecordView view(m_editor->GetStore(), kScratch);
    bool inSelected = false;
    int chord = -1, stem = -1;
    for (int off = 0; off >= 0; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      if (!r) continue;
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) chord = off;
      if (StoTagIs(r, kTagStem)) {
        stem = off;
        inSelected = (r[field::kFlags] & field::kFlagSelected) != 0;
        if (inSelected && NotesOfStem(r) == 0) part.rests.push_back(off);
        // Several selected stems can stand under one voice record; comparing with the last entry
        // lists that chord once, so it is laid out once.
        if (inSelected && chord >= 0 && (part.chords.empty() || part.chords.back() != chord))
          part.chords.push_back(chord);
        if (inSelected) continue;
      }
      // Notes follow their stem in the records, so the flag set at the last stem decides for each
      // note until the next stem.
      if (inSelected && StoTagIs(r, kTagNote)) part.notes.push_back({stem, off});
    }
    if (!part.notes.empty() || !part.rests.empty()) m_staves.push_back(std::move(part));
  }
  return m_staves.empty() ? 0 : 1;
}

int NoteDrag::Track(int /*x*/, int y) {
  if (!Active()) return 0;
  m_editor->Activate();
  if (m_selection) {
    TrackSelection(y);
    return 1;
  }
  StaffRecordView view(m_editor->GetStore(), 0);
  Point origin;
  m_editor->GetStaffOrigin(origin, 0);
  if (m_note >= 0) {
    std::uint8_t* note = view.At(m_note, static_cast<int>(field::kNoteAccidental) + 1);
    const int step = NotaStaffPosition(m_metrics.pageHeight, y - m_noteOrigin.y);
    // A step has to fit its byte, so anything outside 0 to 255 is ignored, as is a move within the
    // same step, which needs no repaint.
    if (!note || step == note[field::kNoteStep] || step < 0 || step > 0xFF) return 0;
    note[field::kNoteStep] = static_cast<std::uint8_t>(step);
    gdi::Rect head = Box(view.At(m_stem));
    head.top = head.bottom = m_metrics.StepToY(step, 0);
    WidenForHead(head, note, view.At(m_stem), m_metrics);
    head.Offset(origin.x, m_noteOrigin.y);
    // Joining instead of replacing keeps the earlier places in the area, so the images left there
    // are repainted too.
    m_repaint = NotaJoinRects(m_repaint, head);
    return 1;
  }
  if (y == m_press.y) return 0;
  std::uint8_t* rest = view.At(m_stem);
  gdi::Rect box = Box(rest);
  // The top is set from the press, not from the last move, so errors do not add up. With m_start
  // 40, a press at 200, the pointer at 212 and the box now at 45, the offset is 7 and the new top
  // 52.
  box.Offset(0, m_start + (y - m_press.y) - box.top);
  PutRect(rest, record_field::kBox,
          {static_cast<std::int16_t>(box.left), static_cast<std::int16_t>(box.top),
           static_cast<std::int16_t>(box.right), static_cast<std::int16_t>(box.bottom)});
  box.Inflate(m_metrics.pageSpacing, m_metrics.pageSpacing);
  box.Offset(origin.x, origin.y);
  m_repaint = NotaJoinRects(m_repaint, box);
  m_changed = true;
  return 1;
}

void NoteDrag::TrackSelection(int y) {
  const int dy = y - m_press.y;
  int pressedHeight = m_metrics.pageHeight;
  for (const StaffPart& s : m_staves)
    if (s.staff == m_pressStaff) pressedHeight = s.metrics.pageHeight;
  // One step count, measured on the pressed staff, serves all staves, so the selected notes keep
  // their intervals in steps.
  const int delta = NotaStaffPosition(pressedHeight, dy) - kTopLine;
  for (StaffPart& s : m_staves) {
    if (!OpenStaff(s.staff)) continue;
    StaffRecordView view(m_editor->GetStore(), kScratch);
    Point origin;
    m_editor->GetStaffOrigin(origin, kScratch);
    // Rests move by distance, scaled to their staff's size: a dy of 10 on a pressed staff 64 high
    // becomes 5 on one 32 high. Without a height dy is used as it is.
    const int shift =
        pressedHeight > 0
            ? static_cast<int>(std::trunc(static_cast<double>(dy) * s.metrics.pageHeight / pressedHeight + 0.5))
            : dy;
    if (shift != s.restShift) {
      for (int off : s.rests) {
        std::uint8_t* r = view.At(off, static_cast<int>(field::kStemSize));
        if (!r) continue;
        gdi::Rect b = Box(r);
        gdi::Rect area = b;
        // The box already holds the previous shift, so just the difference is added: going from 5
        // to 8 moves it by 3.
        b.Offset(0, shift - s.restShift);
        PutRect(r, record_field::kBox,
                {static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top),
                 static_cast<std::int16_t>(b.right), static_cast<std::int16_t>(b.bottom)});
        area = NotaJoinRects(area, b);
        area.Offset(origin.x, origin.y);
        m_repaint = NotaJoinRects(m_repaint, area);
      }
      s.restShift = shift;
    }
    if (delta != m_delta) {
      for (const auto& [stem, noteOffset] : s.notes) {
        std::uint8_t* note = view.At(noteOffset, static_cast<int>(field::kNoteAccidental) + 1);
        const std::uint8_t* st = view.At(stem);
        if (!note || !st) continue;
        // Steps are corrected by difference too: a delta of 3 after 2 raises the stored step by 1.
        note[field::kNoteStep] = static_cast<std::uint8_t>(note[field::kNoteStep] + delta - m_delta);
        gdi::Rect area = Box(st);
        gdi::Rect head = area;
        head.top = head.bottom = s.metrics.StepToY(note[field::kNoteStep], 0);
        WidenForHead(head, note, st, s.metrics);
        area = NotaJoinRects(area, head);
        area.Offset(origin.x, origin.y);
        m_repaint = NotaJoinRects(m_repaint, area);
      }
    }
  }
  // Set after the loop, since every staff needs the old value to work out its difference.
  m_delta = delta;
}

int NoteDrag::End() {
  if (!Active()) return -1;
  m_editor->Activate();
  int result = 1;
  if (m_selection) {
    // Rests can move by less than a step, so a delta of zero is not enough to call the drag
    // unmoved.
    const bool moved = m_delta != 0 || std::any_of(m_staves.begin(), m_staves.end(),
                                                   [](const StaffPart& s) { return s.restShift != 0; });
    if (moved) {
      ScoreStore* store = m_editor->GetStore();
      CursorPosition saved;
      // The loop copies the scratch cursor over cursor 0, which must be back on the pressed staff
      // for MakeChordCurrent below.
      const bool restore = StoSaveCursorPosition(store, 0, saved) != 0;
      for (const StaffPart& s : m_staves) {
        if (!OpenStaff(s.staff)) continue;
        // From the last: a layout that drops a stale arpeggio moves the records after it.
        for (auto it = s.chords.rbegin(); it != s.chords.rend(); ++it)
          m_editor->LayoutChord(*it, kLayoutAutomatic, kScratch);
        // The slurs over the staff's chords take their new heights.
        StoCopyCursor(store, kScratch, 0);
        // ChordIndexes reads cursor 0's staff, hence the copy just before.
        m_editor->ReshapeSlursOverChords(ChordIndexes(store), false);
        if (m_delta != 0) {
          // A tie between two moved notes goes along to their new pitch; one
          // to a note left in place stays.
          StoCopyCursor(store, kScratch, 0);
          m_editor->RefitTies(
              [&](int note) {
                return std::any_of(s.notes.begin(), s.notes.end(), [&](const auto& n) { return n.second == note; });
              },
              true);
        }
        // The notes sound at their new pitches.
        if (NotePlayback* playback = NotaNotePlayback()) playback->UpdateMidiForNote(store, kScratch);
        Rect staff{};
        m_editor->GetStaffRect(kScratch, &staff);
        m_repaint = NotaJoinRects(m_repaint, staff);
      }
      if (restore) StoRestoreCursorPosition(store, 0, saved);
    }
    m_editor->EndEdit(moved);
    m_changed = moved;
    result = 0;
  } else if (m_note < 0) {
    // Closes the edit Begin opened for the rest; m_changed was set by Track when the box was
    // written.
    m_editor->EndEdit(m_changed);
  } else {
    // The palette action that follows makes the change.
    if (std::uint8_t* note =
            StaffRecordView(m_editor->GetStore(), 0).At(m_note, static_cast<int>(field::kNoteStep) + 1))
      note[field::kNoteStep] = static_cast<std::uint8_t>(m_start);
  }
  // Clear wipes the members, so what is needed afterwards is copied out first; the change flag and
  // repaint area are then put back for the caller to read.
  const int stem = m_stem;
  const bool changed = m_changed;
  const gdi::Rect repaint = m_repaint;
  CScoreEditor* editor = m_editor;
  Clear();
  m_changed = changed;
  m_repaint = repaint;
  if (stem >= 0) editor->MakeChordCurrent(0, stem);
  return result;
}

}  // namespace qv::notation
