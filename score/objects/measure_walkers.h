#pragma once

// Small value classes that answer the editing and drawing code's questions
// about the records of one staff or one section: CObjectFinder walks the
// records of the open staff, CStaffLocator finds measures across systems,
// CNoteLocator finds the note or rest at or after a record. Record offsets
// count from the staff's first record.

#include <cstdint>

#include "score/objects/score_access.h"
#include "score/store/record_tags.h"

namespace qv {

// Measure number of a barline record: the absolute value of its word at 20.
int ObjBarlineMeasure(const std::uint8_t* barline);

class CObjectFinder {
 public:
  CObjectFinder(CScoreAccess* access, int cursor);

  int FindNext(int from, RecordTag tag);
  int FindStemAt(int x, int y);
  int FindBarlineByNumber(int value);
  int GetKey();
  int GetClef();
  int GetKeyOfPart(int position);
  int GetClefOfPart(int position);
  int GetTimeSignatureLength();

  int VoiceOffset() const { return m_voice; }
  int StemOffset() const { return m_stem; }
  int NoteOffset() const { return m_note; }
  int Measure() const { return m_measure; }

 private:
  int Find(int from, RecordTag tag, int width);
  void Note(int offset, const std::uint8_t* record);
  int FirstOfPart(int position, RecordTag tag, int (CObjectFinder::*read)(), int none);

  CScoreAccess* m_access;
  std::int32_t m_cursor;
  std::int32_t m_voice = -1, m_stem = -1, m_note = -1, m_measure = -1;
};

class CStaffLocator {
 public:
  CStaffLocator(CScoreAccess* access, int cursor);

  int SetPosition(int section, int page, int system);
  int SeekLastMeasure(int section, int page, int system);
  int SeekPageEnd(int section, int page);
  int GoToSection(int section);
  int FindMeasure(int n, int section, int page, int system);

  int Section() const { return m_section; }
  int Page() const { return m_page; }
  int System() const { return m_system; }
  int Measure() const { return m_measure; }

 private:
  int Seek(int section, int page, int system, bool last);

  std::int32_t m_section = -1, m_page = -1, m_system = -1, m_measure = -1;
  CScoreAccess* m_access;
  std::int32_t m_cursor;
};

class CNoteLocator {
 public:
  static CNoteLocator AtPoint(CScoreAccess* access, int cursor, int x, int y);

  void Reset();
  int LocateFrom(int from);

  int m_voice = -1, m_stem = -1, m_voiceByte = -1, m_note = -1, m_position = -1, m_measure = -1, m_x = -1, m_y = -1;

 private:
  CNoteLocator(CScoreAccess* access, int cursor) : m_access(access), m_cursor(cursor) {}
  int Walk(int from, bool strictlyAfter);

  CScoreAccess* m_access;
  std::int32_t m_cursor;
};

}  // namespace qv
