/*
 * Exchanges the places of two stems in a chord and sets or releases the voices of stems, either
 * over the marked staves or at a point. The commands on marked staves share one walk with cursor
 * 0, which adds up the staff counts and asks for a MIDI update where a staff reports a change. The
 * command at a point works on the staff where cursor 0 stands and updates playback itself. Voices
 * set here carry a user flag beside the voice number, and releasing clears just that flag.
 */
#include <algorithm>
#include <cstring>
#include <vector>
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store_services.h"

namespace qv::notation {

namespace {

constexpr int kEditCursor = 0;
constexpr std::uint8_t kMarked = 0x80;  // byte 0 of a system or staff block
constexpr int kUserVoice = stem_field::kUserVoice;
constexpr int kVoiceBits = stem_field::kVoiceMask;

bool IsChord(const std::uint8_t* r) { return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn); }
bool Selected(const std::uint8_t* r) { return r && (r[field::kFlags] & field::kFlagSelected); }
// The records a stem carries after it: its notes, beams, tuplets and ties.
bool BelongsToStem(RecordTag t) {
  return t == kTagNote || t == kTagBeam || t == kTagBeamCont || t == kTagTupl || t == kTagTuplCont || t == kTagArpg ||
         t == kTagTieb || t == kTagTieEnd;
}

}  // namespace

// Each staff of cursor 0's section that is marked or lies in a marked system:
// fn(whole system) gives the staff's count. Cursor 0 comes back where it was.
template <class F>
static int ForEachMarkedStaff(CScoreLayout& e, F&& fn) {
  // Returns -1 only if the cursor can't be saved. A staff result of zero or less is dropped, so a
  // failing staff neither lowers the total nor stops the walk, and it gets no MIDI update.
  ScoreStore* store = e.GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, kEditCursor, saved)) return -1;
  const int section = e.GetSectionIndex(kEditCursor);
  int total = 0;
  for (int page = 0; section >= 0 && e.SeekPage(kEditCursor, page); ++page)
    for (int system = 0; e.SeekSystem(kEditCursor, system); ++system) {
      const std::uint8_t* sys = e.GetSystemBlock(kEditCursor);
      const bool whole = sys && (sys[layout::kSystemFlags] & kMarked);
      for (int staff = 0; e.SeekStaff(kEditCursor, staff); ++staff) {
        const std::uint8_t* block = e.GetStaffBlock(kEditCursor);
        if (!whole && !(block && (block[layout::kStaffFlags] & kMarked))) continue;
        const int n = fn(whole);
        if (n > 0) {
          total += n;
          if (PerformanceLink* link = StoPerformanceLink())
            link->UpdateMidiForStaff(store, section, page, system, staff);
        }
      }
      e.CloseToLevel(kEditCursor, kLevelPage);
    }
  StoRestoreCursorPosition(store, kEditCursor, saved);
  return total;
}

// Exchanges the horizontal places of the chord's first two stems; tops and bottoms stay. Returns 1
// when swapped and 0 when the chord doesn't qualify: without everyChord it must have exactly two
// stems.
int CScoreEditor::SwapChordStems(int cursor, bool everyChord, int chordOffset) {
  constexpr int kOverlapMargin = 4;
  StaffRecordView staff(GetStore(), cursor);
  std::uint8_t* chord = staff.At(chordOffset, field::kVrteSize);
  if (!IsChord(chord) || (!everyChord && chord[field::kVrteStemCount] != 2)) return 0;
  const std::vector<int> stems = staff.StemsOf(chordOffset);
  if (stems.size() < 2) return 0;
  std::uint8_t* a = staff.At(stems[0]);
  std::uint8_t* b = staff.At(stems[1]);
  Rect16 ra = Rect16::FromRecord({a, field::kStemSize}), rb = Rect16::FromRecord({b, field::kStemSize});
  // From here on `a` is the left stem and `b` the right one, whatever their order in the staff.
  if (rb.left < ra.left) std::swap(a, b), std::swap(ra, rb);
  const int left = ra.left, wa = ra.right - ra.left, wb = rb.right - rb.left, oldB = rb.left;
  // True for a height more than 4 inside B's box at both ends: for a box from 20 to 60, that is 25
  // to 55.
  auto inside = [&](int y) { return y > rb.top + kOverlapMargin && y < rb.bottom - kOverlapMargin; };
  int newA;
  // B moves to A's left edge in both cases. With A at 10 to 20 and B at 14 to 26, B becomes 10 to
  // 22; A becomes 22 to 32 if they overlap in height, else it takes B's old edge and becomes 14 to
  // 24.
  if (inside(ra.top) || inside(ra.bottom)) newA = left + wb;  // overlapping: A goes right after B
  else newA = oldB;
  rb.left = static_cast<std::int16_t>(left), rb.right = static_cast<std::int16_t>(left + wb);
  ra.left = static_cast<std::int16_t>(newA), ra.right = static_cast<std::int16_t>(newA + wa);
  PutRect(a, 8, ra);
  PutRect(b, 8, rb);
  return 1;
}

// Handles only the first unbroken run of selected chords, or all chords with everyChord. If two
// selected chords are followed by an unselected one and another selected one, the last is not
// reached.
int CScoreEditor::SwapStemsInStaff(bool everyChord) {
  StaffRecordView staff(GetStore(), kEditCursor);
  if (!staff.ok()) return -1;
  int count = 0;
  bool inRun = false;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (StoTagIs(r, kTagSend)) break;
    if (!IsChord(r)) continue;
    const bool take = everyChord || Selected(r);
    // The run ends at the first chord left out after it began.
    if (!take) {
      if (inRun) break;
      continue;
    }
    inRun = true;
    // Grace chords keep the run going but are not swapped. The flag passed on is false, so chords
    // without exactly two stems are left alone.
    if (StoTagIs(r, kTagVrte)) count += SwapChordStems(kEditCursor, false, off);
  }
  return count;
}

int CScoreEditor::SwapSelectedStems() {
  Activate();
  return ForEachMarkedStaff(*this, [&](bool whole) { return SwapStemsInStaff(whole); });
}

// The voice counts from 0 and is cut to the voice bits, so larger values wrap round. The result
// counts every stem handled, even one already in that voice.
int CScoreEditor::SetSelectedStemsVoice(int voice) {
  Activate();
  return ForEachMarkedStaff(*this, [&](bool whole) {
    StaffRecordView staff(GetStore(), kEditCursor);
    int n = 0;
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      std::uint8_t* r = staff.At(off, field::kStemSize);
      if (!StoTagIs(r, kTagStem) || !(whole || Selected(r))) continue;
      StoSetStemVoice(GetStaffBlock(kEditCursor), r, (voice & kVoiceBits) | kUserVoice);
      ++n;
    }
    return n;
  });
}

bool CScoreEditor::SetStemVoiceAt(int x, int y, int voice) {
  // The callee counts voices from 1; masking before adding 1 keeps the number in its accepted
  // range.
  return PlaySetChordVoiceAt(x, y, (voice & kVoiceBits) + 1) >= 0;
}

// Returns the offset of the chord changed, or -1 when nothing was. The first chord whose box holds
// the point decides, and later chords are not tried even if this one can't be changed.
int CScoreEditor::PlaySetChordVoiceAt(int x, int y, int voice) {
  if (voice < 1) return -1;
  const int target = (voice - 1) & kVoiceBits;
  Point origin;
  GetStaffOrigin(origin, kEditCursor);
  x -= origin.x, y -= origin.y;
  StaffRecordView staff(GetStore(), kEditCursor);
  if (!staff.ok()) return -1;
  std::uint8_t* block = GetStaffBlock(kEditCursor);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!r || StoTagIs(r, kTagSend)) break;
    if (!IsChord(r) || !staff.At(off, field::kVrteSize)) continue;
    const Rect16 box = Rect16::FromRecord({r, field::kVrteSize});
    if (x < box.left || x > box.right || y < box.top || y > box.bottom) continue;
    // Of several stems, the one whose box holds the point, else the first.
    const std::vector<int> stems = staff.StemsOf(off);
    std::uint8_t* chosen = nullptr;
    for (int st : stems) {
      std::uint8_t* stem = staff.At(st, field::kStemSize);
      if (!stem) continue;
      const Rect16 b = Rect16::FromRecord({stem, field::kStemSize});
      // The first readable stem is the fallback, and each later stem whose box holds the point
      // replaces it. Where boxes overlap, the last such stem wins.
      if (!chosen || (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom)) chosen = stem;
    }
    if (!chosen || (chosen[field::kStemVoice] & kVoiceBits) == target) return -1;
    // Read before any voice is written, since the swap needs it. If the chosen stem is in voice 0
    // and the target is 1, the stem in voice 1 goes to 0 and the chosen one to 1.
    const int old = chosen[field::kStemVoice] & kVoiceBits;
    // A stem of the column already in that voice swaps with the moved one.
    for (int st : stems)
      if (std::uint8_t* other = staff.At(st, field::kStemSize);
          other && other != chosen && (other[field::kStemVoice] & kVoiceBits) == target)
        StoSetStemVoice(block, other, old | kUserVoice);
    StoSetStemVoice(block, chosen, target | kUserVoice);
    // The ties after each stem go with its voice.
    for (int st : stems) {
      const std::uint8_t* stem = staff.At(st, field::kStemSize);
      if (!stem) continue;
      const int own = stem[field::kStemVoice] & kVoiceBits;
      // Ties are looked for up to the next stem or the first record that doesn't belong to a stem.
      // All stems of the chord are gone through, as the swap may have changed more than the chosen
      // one.
      for (int t = staff.Next(st); t >= 0; t = staff.Next(t)) {
        const std::uint8_t* rec = staff.At(t);
        if (!rec || StoTagIs(rec, kTagStem) || !BelongsToStem(RecordTag::Of(rec))) break;
        if (StoTagIs(rec, kTagTieb) && staff.At(t, static_cast<int>(field::kSpannerVoice) + 2) &&
            Get16(rec, field::kSpannerVoice) != own)
          SetSpannerVoice(t, StoFindObjectType(rec), own);
      }
    }
    if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(GetStore(), kEditCursor, off);
    return off;
  }
  return -1;
}

// Returns the number of measures in which a stem was released, not the number of stems. The stem
// count goes to the shared walk, which needs it to decide on its staff update.
int CScoreEditor::ReleaseSelectedVoices() {
  Activate();
  int measures = 0;
  ForEachMarkedStaff(*this, [&](bool whole) {
    StaffRecordView staff(GetStore(), kEditCursor);
    int firstInMeasure = -1, released = 0;
    // Refreshes playback once per measure, at its first released stem. A measure without one is
    // skipped, so calling this twice in a row does no harm.
    auto endMeasure = [&] {
      if (firstInMeasure < 0) return;
      if (PerformanceLink* link = StoPerformanceLink())
        link->UpdateMidiAtPosition(GetStore(), kEditCursor, firstInMeasure);
      ++measures;
      firstInMeasure = -1;
    };
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      std::uint8_t* r = staff.At(off);
      if (StoTagIs(r, kTagBarl) || StoTagIs(r, kTagSend)) {
        endMeasure();
        if (StoTagIs(r, kTagSend)) break;
        continue;
      }
      if (!StoTagIs(r, kTagStem) || !staff.At(off, field::kStemSize) || !(whole || Selected(r))) continue;
      // Only the user flag is cleared; the voice number stays. The stem is counted even if the
      // flag was not set.
      r[field::kStemVoice] = static_cast<std::uint8_t>(r[field::kStemVoice] & ~kUserVoice);
      if (firstInMeasure < 0) firstInMeasure = off;
      ++released;
    }
    // Covers a staff walk that runs out without an end record; after an end record the measure is
    // already closed and this does nothing.
    endMeasure();
    return released;
  });
  return measures;
}

}  // namespace qv::notation
