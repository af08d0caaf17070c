#pragma once

// A handle on one object record: a score, one of its four cursors and the
// record's byte offset in the record area of the staff that cursor has open.
// The address is found again on every access, so a handle survives the block
// growing; it does not follow records inserted or deleted before its own.
// A handle may instead hold a detached record of its own, outside any staff.
// Rectangles at this interface are 32-bit; records keep Rect16s relative to
// their staff.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/objects/score_access.h"
#include "score/store/record_tags.h"

namespace qv {

class CObjectHandle {
 public:
  CObjectHandle() = default;
  CObjectHandle(CScoreAccess* score, int cursor, int offset);
  // A copy names the same position; a detached record is shared with it,
  // so it stays alive as long as any copy holds it.
  CObjectHandle(const CObjectHandle&) = default;
  CObjectHandle& operator=(const CObjectHandle&) = default;
  virtual ~CObjectHandle() = default;

  // ---- What each class defines ----
  virtual RecordTag GetTag() const { return RecordTag(); }
  virtual int GetRecordSize() const { return 0; }
  virtual std::unique_ptr<CObjectHandle> CreateInstance() const { return std::make_unique<CObjectHandle>(); }
  virtual int CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written);
  virtual int WriteRecord(std::uint8_t* buffer);
  virtual int GetWrittenSize(const std::uint8_t* buffer) const;

  // ---- Placement ----
  int Attach(CScoreAccess* score, int cursor, int offset);
  CScoreAccess* GetScore() const { return m_score; }
  int GetCursor() const { return m_cursor; }
  int GetOffset() const { return m_offset; }
  void SetOffset(int offset) { m_offset = offset; }
  bool IsDetached() const { return m_detached != nullptr; }

  // ---- Records ----
  std::uint8_t* GetBlock() const;
  std::uint8_t* GetRecord() const;
  std::uint8_t* GetRecordOfType(RecordTag tag, int size) const;
  int InitRecord(RecordTag tag, int size);
  int SetMarkFlag(int mode);

  // ---- Bounds ----
  int SetBoundsRaw(const Rect& r, int offsetWord);
  int GetBoundsRaw(Rect& r) const;
  int SetBounds(const Rect& r, int offsetWord);
  int GetBounds(Rect& r) const;
  Point16 ToStaffPoint(int x, int y) const;
  int ToStaffRect(Rect& r) const;
  int FromStaffRect(Rect& r) const;

  // ---- Walking ----
  int Next();
  int FindNext(RecordTag tag);
  int FindAt(int x, int y, RecordTag tag);
  // FindNext that counts the end of the records as not found.
  bool FindNextMatch(RecordTag tag);
  // The last vrte or grcn record before the handle's record, or -1; the
  // offset stays.
  int FindGoverningGroup();
  // Moves to the last record of the tag strictly before `offset`, or to -1.
  int MoveToLastBefore(int offset, RecordTag tag);

  // ---- Changing the store ----
  int InsertRecord(const Rect& pageRect, RecordTag tag, int size);
  int InsertRecordHere(const Rect& pageRect, RecordTag tag, int size, int type);
  int DeleteRecord(int length);
  int Remove();
  int DeleteAt(int x, int y, RecordTag tag);
  int CreateDetached(RecordTag tag, int size);
  int InsertWritten(const std::uint8_t* written, int* newOffset);

  std::int32_t m_scratch = 0;

 protected:
  // Record bytes available from the record on (its length for a detached
  // record), so that readers stay inside the block.
  int RecordRoom() const;

 private:
  StaffRecordCursor* RecordCursor() const;
  int Walk(int x, int y, RecordTag tag, int dx, int dy, bool within);
  int PlaceAt(int offset, const Rect& pageRect, RecordTag tag, int size);

  CScoreAccess* m_score = nullptr;
  int m_cursor = -1;
  int m_offset = -1;
  std::uint8_t* m_detached = nullptr;
  std::shared_ptr<std::vector<std::uint8_t>> m_owned;  // keeps m_detached alive
  std::uint32_t m_flags = 0;                           // bit 0: this handle created the detached record
};

// Inserts `count` zero bytes in the staff open in the cursor, before the
// first record whose position is at or right of x; the cursor's current
// record is the new gap. Null when x has no place in the staff.
std::uint8_t* ObjInsertBytesAtX(ScoreStore* store, int cursor, int x, int count);

}  // namespace qv
