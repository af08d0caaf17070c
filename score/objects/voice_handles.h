#pragma once

// Handles on the vertical groups of a staff: CVrteHandle for a vrte or grcn
// record (the group record, then an optional arpeggio, then each stem with
// its notes) and CStemHandle for a stem. Iterations are state of the handle
// object and leave its offset where it was.

#include <cstdint>
#include <memory>

#include "score/objects/object_handle.h"
#include "score/objects/text_style.h"
#include "score/store/record_tags.h"

namespace qv {

class CArpgHandle;

class CVrteHandle : public CObjectHandle {
 public:
  CVrteHandle() = default;
  CVrteHandle(CScoreAccess* score, int cursor, int offset) : CObjectHandle(score, cursor, offset) {}

  RecordTag GetTag() const override { return kTagVrte; }
  int GetRecordSize() const override { return 24; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CVrteHandle>(); }
  int CopyRecordFrom(CObjectHandle&, const std::uint8_t*) override { return 24; }
  // Written form: the record, the group's text and a zero.
  int WriteRecord(std::uint8_t* buffer) override;
  int GetWrittenSize(const std::uint8_t* buffer) const override;

  bool CreateDetached() { return CObjectHandle::CreateDetached(kTagVrte, 24) != 0; }
  int FindAt(int x, int y) { return CObjectHandle::FindAt(x, y, kTagVrte); }
  bool FindArpeggio(CArpgHandle* out) const;
  int GetLeftWithArpeggio() const;
  // The vrte governing the partner of this group's two-staff arpeggio, on
  // cursor 3.
  bool FindLinkedVrte(CVrteHandle* out) const;

  // Mode 0 starts again, 32767 continues; -1 after the last stem.
  int NextStem(int mode);

  const char* GetText() const;
  int SetText(const char* text);
  int GetTextStyle() const;
  int SetTextStyle(int style);

  bool GetMoveLimits(std::int32_t (&limits)[2]) const;
  int SetMarkWithStems(int mode);
  // The record as a 24-byte vrte, else as a 24-byte grcn, else null.
  std::uint8_t* GetVrteOrGrcnRecord() const;

 private:
  int StemCount() const;
  int TextNumber() const;
  template <class F>
  void ForEachStem(F&& f) const;

  std::int32_t m_offsetPosition = -1;
  std::int32_t m_offsetCount = 0;
};

class CStemHandle : public CObjectHandle {
 public:
  CStemHandle() = default;
  // On a record that is no stem: the last stem before it, or offset -1.
  CStemHandle(CScoreAccess* score, int cursor, int offset);

  RecordTag GetTag() const override { return kTagStem; }
  int GetRecordSize() const override { return 36; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CStemHandle>(); }

  int FindAt(int pageX, int pageY);
  // The note whose head holds the page point (right and bottom edges
  // excluded), searched in the chord there or, past the right end of a tie,
  // slur or beam, in the chord after it; the handle then names that stem,
  // cursor 0's record cursor that note. -1 without a head hit.
  int HitTest(int pageX, int pageY);
  int FlipDirection(bool alsoByte29);
  int SetMarkWithNotes(int mode);
  bool IsSingleNoteOfVoice() const;

 private:
  // The group offset and the note offset of the head hit, or -1.
  int SearchHeads(int pageX, int pageY, bool pastCurves, int& group);
};

}  // namespace qv
