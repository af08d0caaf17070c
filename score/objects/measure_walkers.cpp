/*
 * Answers questions about staff records by walking them in order through a score cursor.
 * CObjectFinder is the base: each step moves the cursor's current record and notes the latest
 * voice, stem, note and measure passed. CStaffLocator opens the first staff of a system and uses a
 * finder to read its barlines, while CNoteLocator uses one to collect the details of a single note
 * or rest. Walks that leave the open staff hold a guard that puts the cursor back.
 */
#include "score/objects/measure_walkers.h"

#include <cstdlib>
#include <cstring>

#include "score/objects/object_services.h"
#include "score/store/record_tags.h"
#include "score/store/records/barline.h"
#include "score/store/records/beam.h"
#include "score/store/records/key.h"
#include "score/store/records/note.h"
#include "score/store/records/stem.h"
#include "score/store/records/time.h"

namespace qv {

namespace {
// An empty tag matches any record, which lets the same search step through the records one by one.
bool TagMatches(const std::uint8_t* r, RecordTag tag, int width) {
  return tag.IsNone() || std::memcmp(r, tag.data(), static_cast<std::size_t>(width)) == 0;
}

// Gives null for a negative offset or a cursor without records, so the result of a failed search
// can be passed in.
const std::uint8_t* RecordAt(CScoreAccess* a, int c, int offset) {
  std::uint8_t* records = a->GetStaffRecords(c);
  return records && offset >= 0 ? records + offset : nullptr;
}

}  // namespace

// The sign is dropped, so -5 and 5 are both measure 5; a null record gives -1.
int ObjBarlineMeasure(const std::uint8_t* barline) {
  return barline ? std::abs(GetS16(barline, barl_field::kMeasureNumber)) : -1;
}

// ---- CObjectFinder ----

CObjectFinder::CObjectFinder(CScoreAccess* access, int cursor) : m_access(access), m_cursor(cursor) {}

// Called for each record passed, not only for hits, so the finder's offsets describe the
// surroundings of the last record read. A new voice does not clear the stem and note of the one
// before.
void CObjectFinder::Note(int offset, const std::uint8_t* r) {
  if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) m_voice = offset;
  if (StoTagIs(r, kTagStem)) m_stem = offset;
  if (StoTagIs(r, kTagNote)) m_note = offset;
  if (StoTagIs(r, kTagBarl)) m_measure = ObjBarlineMeasure(r);
}

// Searching starts after the record at the given offset, so passing the last hit back in finds the
// next one. Starting again from 0 does not clear the noted offsets: they keep their old values
// until a matching record is passed.
int CObjectFinder::Find(int from, RecordTag tag, int width) {
  ScoreStore* s = m_access->GetStore();
  if (from == 0) StoRewindStaff(s, m_cursor);
  if (StoSetCurrentRecord(s, m_cursor, from) < 0) return -1;
  for (;;) {
    const int off = StoAdvanceRecord(s, m_cursor);
    const std::uint8_t* r = RecordAt(m_access, m_cursor, off);
    if (off < 0 || !r) return -1;
    Note(off, r);
    if (TagMatches(r, tag, width)) return off;
  }
}

int CObjectFinder::FindNext(int from, RecordTag tag) { return Find(from, tag, 4); }

int CObjectFinder::FindStemAt(int x, int y) {
  Point origin;
  m_access->GetStaffOrigin(origin, m_cursor);
  // Boxes are relative to the staff, so the point is too: x 130 with the origin at 100 becomes 30.
  // Edges count as inside, and the first stem in record order wins where boxes overlap.
  const int px = x - origin.x, py = y - origin.y;
  for (int off = FindNext(0, kTagStem); off >= 0; off = FindNext(off, kTagStem)) {
    const Rect16 r = GetRect(RecordAt(m_access, m_cursor, off), 8);
    if (px >= r.left && px <= r.right && py >= r.top && py <= r.bottom) return off;
  }
  return -1;
}

int CObjectFinder::FindBarlineByNumber(int value) {
  // The value is cut to 16 bits before comparing, so -1 is looked for as 65535. The field compared
  // is kMeasureX, not the measure number.
  for (int off = FindNext(0, kTagBarl); off >= 0; off = FindNext(off, kTagBarl))
    if (Get16(RecordAt(m_access, m_cursor, off), barl_field::kMeasureX) == (value & 0xffff)) return off;
  return -1;
}

int CObjectFinder::GetKey() {
  const int off = FindNext(0, kTagKysg);
  if (off < 0) return 0;
  const std::uint8_t* r = RecordAt(m_access, m_cursor, off);
  const KeyView key(r);
  // Flats count downwards: three flats give -3, two sharps give 2. A staff without a key record
  // gives 0 as well.
  return key.IsFlats() ? -key.Count() : key.Count();
}

int CObjectFinder::GetClef() {
  const int off = FindNext(0, kTagClef);
  // Only the low seven bits are the clef, so a byte of 130 gives 2. Without a clef record the
  // answer is 1.
  return off < 0 ? 1 : RecordAt(m_access, m_cursor, off)[16] & 0x7f;
}

// Goes through the section's pages and systems in order and stops at the first staff of the part
// that has such a record; staves without one are skipped. The reader then searches that staff
// afresh, and the guard returns the cursor afterwards.
int CObjectFinder::FirstOfPart(int position, RecordTag tag, int (CObjectFinder::*read)(), int none) {
  CCursorGuard keep(m_access, m_cursor, true);
  if (m_access->GetSectionIndex(m_cursor) < 0) return none;
  m_access->CloseToLevel(m_cursor, kLevelSection);
  for (int p = 0; m_access->SeekPage(m_cursor, p); ++p)
    for (int y = 0; m_access->SeekSystem(m_cursor, y); ++y)
      if (m_access->OpenStaffOfPart(m_cursor, position) >= 0 && FindNext(0, tag) >= 0) return (this->*read)();
  return none;
}

int CObjectFinder::GetKeyOfPart(int position) { return FirstOfPart(position, kTagKysg, &CObjectFinder::GetKey, 0); }
int CObjectFinder::GetClefOfPart(int position) { return FirstOfPart(position, kTagClef, &CObjectFinder::GetClef, 1); }

// Looks only at the first staff of the section's first system, wherever the cursor stands, and
// falls back to 1024 when nothing is found.
int CObjectFinder::GetTimeSignatureLength() {
  CScorePosition keep(m_access, m_cursor, false);
  if (m_access->GetSectionIndex(m_cursor) < 0) return 1024;
  m_access->CloseToLevel(m_cursor, kLevelSection);
  if (!m_access->SeekPage(m_cursor, 0) || !m_access->SeekSystem(m_cursor, 0) || !m_access->SeekStaff(m_cursor, 0))
    return 1024;
  for (int off = FindNext(0, RecordTag()); off >= 0; off = FindNext(off, RecordTag())) {
    const std::uint8_t* r = RecordAt(m_access, m_cursor, off);
    if (StoTagIs(r, kTagTmsg)) return Get16(r, tmsg_field::kNumerator);
    // Only a time signature at the start counts: the barline of measure 1 may come before it, but
    // a stem or another measure's barline ends the search.
    if ((StoTagIs(r, kTagBarl) && ObjBarlineMeasure(r) != 1) || StoTagIs(r, kTagStem)) break;
  }
  return 1024;
}

// ---- CStaffLocator ----

CStaffLocator::CStaffLocator(CScoreAccess* access, int cursor) : m_access(access), m_cursor(cursor) {
  m_section = access->GetSectionIndex(cursor);
  m_page = access->GetPageIndex(cursor);
  m_system = access->GetSystemIndex(cursor);
  // Three times -1 keeps the position just read and looks up the first measure there.
  SetPosition(-1, -1, -1);
}

// An argument of -1 keeps the remembered index. The new indexes stay remembered even when the
// place does not exist, in which case the measure is -1. An index still at -1 is sought as 0 but
// not changed.
int CStaffLocator::Seek(int section, int page, int system, bool last) {
  if (section != -1) m_section = section;
  if (page != -1) m_page = page;
  if (system != -1) m_system = system;
  CCursorGuard keep(m_access, m_cursor, true);
  m_measure = -1;
  m_access->CloseToLevel(m_cursor, kLevelScore);
  if (!m_access->SeekSection(m_cursor, std::max(m_section, 0)) || !m_access->SeekPage(m_cursor, std::max(m_page, 0)) ||
      !m_access->SeekSystem(m_cursor, std::max(m_system, 0)) || !m_access->SeekStaff(m_cursor, 0))
    return -1;
  CObjectFinder f(m_access, m_cursor);
  for (int off = f.FindNext(0, kTagBarl); off >= 0; off = f.FindNext(off, kTagBarl)) {
    m_measure = f.Measure();
    // With barlines 5, 6 and 7 the first pass stops at 5; when the last is wanted the loop runs on
    // to 7.
    if (!last) break;
  }
  return m_measure;
}

int CStaffLocator::SetPosition(int section, int page, int system) { return Seek(section, page, system, false); }
int CStaffLocator::SeekLastMeasure(int section, int page, int system) { return Seek(section, page, system, true); }

// The systems are counted under a guard of their own, so the cursor is back before the second
// search starts. A page of 4 systems leads to index 3, an empty or absent one to index 0.
int CStaffLocator::SeekPageEnd(int section, int page) {
  int systems = 0;
  {
    CCursorGuard keep(m_access, m_cursor, true);
    m_access->CloseToLevel(m_cursor, kLevelScore);
    if (m_access->SeekSection(m_cursor, std::max(section == -1 ? m_section : section, 0)) &&
        m_access->SeekPage(m_cursor, std::max(page == -1 ? m_page : page, 0)))
      systems = m_access->GetSystemCount(m_cursor);
  }
  return SeekLastMeasure(section, page, std::max(systems - 1, 0));
}

// Ends on the last measure of the section's last page, not on its first. A negative section counts
// as 0.
int CStaffLocator::GoToSection(int section) {
  section = std::max(section, 0);
  int pages = 0;
  {
    CCursorGuard keep(m_access, m_cursor, true);
    m_access->CloseToLevel(m_cursor, kLevelScore);
    if (m_access->SeekSection(m_cursor, section)) pages = m_access->GetPageCount(m_cursor);
  }
  return SeekPageEnd(section, std::max(pages - 1, 0));
}

int CStaffLocator::FindMeasure(int n, int section, int page, int system) {
  if (section != -1) m_section = section;
  if (page != -1) m_page = page;
  if (system != -1) m_system = system;
  CCursorGuard keep(m_access, m_cursor, true);
  m_access->CloseToLevel(m_cursor, kLevelScore);
  if (!m_access->SeekSection(m_cursor, std::max(m_section, 0)) || !m_access->SeekPage(m_cursor, std::max(m_page, 0)) ||
      !m_access->SeekSystem(m_cursor, std::max(m_system, 0)))
    return -1;
  do {
    // In this loop, continue goes to the step to the next system, so a system whose first staff
    // cannot be opened is passed over.
    if (!m_access->SeekStaff(m_cursor, 0)) continue;
    CObjectFinder f(m_access, m_cursor);
    for (int off = f.FindNext(0, kTagBarl); off >= 0; off = f.FindNext(off, kTagBarl)) {
      const int number = GetS16(RecordAt(m_access, m_cursor, off), barl_field::kMeasureNumber);
      // The sign matters here: negative numbers are skipped. Looking for 12 among 10, -12 and 14
      // gives 14.
      if (number > 0 && number >= n) {
        // The walk may have left the starting system, so the place is taken from the cursor before
        // the guard moves it back. When nothing is found, the starting indexes and the old measure
        // remain.
        m_page = m_access->GetPageIndex(m_cursor);
        m_system = m_access->GetSystemIndex(m_cursor);
        return m_measure = number;
      }
    }
  } while (StoStepSystem(m_access->GetStore(), m_cursor, kSeekNext));
  return -1;
}

// ---- CNoteLocator ----

CNoteLocator CNoteLocator::AtPoint(CScoreAccess* access, int cursor, int x, int y) {
  CNoteLocator l(access, cursor);
  CObjectFinder f(access, cursor);
  const int stem = f.FindStemAt(x, y);
  // A point outside all stem boxes leaves each field at -1.
  if (stem >= 0) l.LocateFrom(stem);
  return l;
}

void CNoteLocator::Reset() { m_voice = m_stem = m_voiceByte = m_note = m_position = m_measure = m_x = m_y = -1; }

// Walks from the staff's first VRTE record even when the target lies far behind it, because voice,
// stem and measure are collected on the way. Returns 1 at the first note or rest at or after the
// offset.
int CNoteLocator::LocateFrom(int from) {
  Reset();
  CObjectFinder f(m_access, m_cursor);
  int off = f.FindNext(0, kTagVrte);
  if (off < 0) return 0;
  m_measure = f.Measure();
  Point origin;
  m_access->GetStaffOrigin(origin, m_cursor);
  for (; off >= 0; off = f.FindNext(off, RecordTag())) {
    const std::uint8_t* r = RecordAt(m_access, m_cursor, off);
    if (StoTagIs(r, kTagVrte)) {
      m_voice = off;
      // Forgets the last voice's stem, so a note cannot be paired with a stem of another voice.
      m_stem = m_voiceByte = m_note = m_position = m_x = m_y = -1;
    } else if (StoTagIs(r, kTagBarl)) {
      m_measure = ObjBarlineMeasure(r);
    } else if (StoTagIs(r, kTagStem)) {
      m_stem = off;
      const StemView stem(r);
      m_voiceByte = stem.Voice();
      // A stem without notes is a rest and is itself the answer, with the note left at -1 and the
      // point at the middle of its box. A stem with notes is passed, and its first note at or
      // after the offset is taken.
      if (stem.NoteCount() == 0 && off >= from) {
        const Rect16 box = GetRect(r, record_field::kBox);
        m_note = m_position = -1;
        m_x = (box.left + box.right) / 2 + origin.x;
        m_y = (box.top + box.bottom) / 2 + origin.y;
        return 1;
      }
    } else if (StoTagIs(r, kTagNote) && off >= from && m_stem >= 0) {
      m_note = off;
      m_position = r[note_field::kStep];
      Point head;
      IObjectServices* services = ObjServices();
      if (!services || !services->NoteHeadPoint(*m_access, m_cursor, m_stem, off, head)) {
        // Without the notation layer: the stem's centre column at the note's step.
        const Rect16 box = GetRect(RecordAt(m_access, m_cursor, m_stem), 8);
        head = Point{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
      }
      // The head's point is relative to the staff; adding the origin puts it in the coordinates
      // AtPoint takes.
      m_x = head.x + origin.x;
      m_y = head.y + origin.y;
      return 1;
    }
  }
  // Voice, stem and measure were filled in on the way, so they are cleared again when nothing was
  // found.
  Reset();
  return 0;
}

}  // namespace qv
