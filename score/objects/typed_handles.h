#pragma once

// Typed handles: object handles that know the tag and size of one record
// kind. CTagHandle and its per-tag subclasses cover marks and spanning
// starts (they read and write the first 18 bytes whatever the kind's size),
// CTextHandle owns a string in the staff's pool, CTemkHandle holds a tempo
// mark, CGuchHandle a guch record. Drawing lives in the notation layer.

#include <memory>
#include <string_view>

#include "score/objects/object_handle.h"
#include "score/objects/text_style.h"
#include "score/store/record_tags.h"

namespace qv {

class CTagHandle : public CObjectHandle {
 public:
  explicit CTagHandle(RecordTag tag) { SetTag(tag); }
  CTagHandle(RecordTag tag, CScoreAccess* score, int cursor, int offset);

  RecordTag GetTag() const override { return m_tag; }
  int GetRecordSize() const override { return 18; }
  int CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) override;

  int Insert(const Rect& pageRect, int byte);

 private:
  void SetTag(RecordTag tag);
  RecordTag m_tag;
};

#define QV_TAG_HANDLE(Class, tag)                                                                        \
  class Class : public CTagHandle {                                                                      \
   public:                                                                                               \
    Class() : CTagHandle(tag) {}                                                                         \
    Class(CScoreAccess* score, int cursor, int offset) : CTagHandle(tag, score, cursor, offset) {}       \
    std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<Class>(); } \
  }

QV_TAG_HANDLE(CClefHandle, kTagClef);
QV_TAG_HANDLE(CTempHandle, kTagTemp);
QV_TAG_HANDLE(CDynsHandle, kTagDyns);
QV_TAG_HANDLE(CTrilHandle, kTagTril);
QV_TAG_HANDLE(CCresHandle, kTagCres);
QV_TAG_HANDLE(CCresEndHandle, kTagCresEnd);
QV_TAG_HANDLE(CAcctHandle, kTagAcct);
QV_TAG_HANDLE(CAcctEndHandle, kTagAcctEnd);
QV_TAG_HANDLE(CRittHandle, kTagRitt);
QV_TAG_HANDLE(CRittEndHandle, kTagRittEnd);
QV_TAG_HANDLE(CSlurEndHandle, kTagSlurEnd);
QV_TAG_HANDLE(CDynaHandle, kTagDyna);
QV_TAG_HANDLE(CDynaEndHandle, kTagDynaEnd);
QV_TAG_HANDLE(CPedlHandle, kTagPedl);
QV_TAG_HANDLE(CFingHandle, kTagFing);
QV_TAG_HANDLE(CBowgHandle, kTagBowg);
QV_TAG_HANDLE(CBrthHandle, kTagBrth);

class CSlurHandle : public CTagHandle {
 public:
  CSlurHandle() : CTagHandle(kTagSlur) {}
  CSlurHandle(CScoreAccess* score, int cursor, int offset) : CTagHandle(kTagSlur, score, cursor, offset) {}
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CSlurHandle>(); }
};

class CTuplHandle : public CTagHandle {
 public:
  CTuplHandle() : CTagHandle(kTagTupl) {}
  CTuplHandle(CScoreAccess* score, int cursor, int offset) : CTagHandle(kTagTupl, score, cursor, offset) {}
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CTuplHandle>(); }
};

// Length of a note-value code (low byte the value, 0 a quarter; low nibble of
// the high byte the dots) in 1/16384 quarter notes.
int ObjBeatFactor(int code);
int ObjTempoFromBeats(int number, int code);
// MulDiv with the rounding of the system's: half away from zero, -1 on a zero
// divisor or overflow.
int ObjMulDiv(int a, int b, int c);

class CTemkHandle : public CObjectHandle {
 public:
  CTemkHandle() = default;
  CTemkHandle(CScoreAccess* score, int cursor, int offset) : CObjectHandle(score, cursor, offset) {}
  RecordTag GetTag() const override { return kTagTemk; }
  int GetRecordSize() const override { return 20; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CTemkHandle>(); }
  int CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) override;

  int Insert(const Rect& pageRect, int code, int number);
  bool CreateDetached() { return CObjectHandle::CreateDetached(kTagTemk, 20) != 0; }
  int SetTempo(int quartersPerMinute, int code);
};

class CGuchHandle : public CObjectHandle {
 public:
  CGuchHandle(int value1, int value2)
      : m_value1(static_cast<std::int16_t>(value1)), m_value2(static_cast<std::int16_t>(value2)) {}
  CGuchHandle(CScoreAccess* score, int cursor, int offset, int value1, int value2)
      : CObjectHandle(score, cursor, offset),
        m_value1(static_cast<std::int16_t>(value1)),
        m_value2(static_cast<std::int16_t>(value2)) {}
  RecordTag GetTag() const override { return kTagGuch; }
  int GetRecordSize() const override { return 72; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CGuchHandle>(3, 90); }
  int CopyRecordFrom(CObjectHandle&, const std::uint8_t*) override { return 72; }
  int Value1() const { return m_value1; }
  int Value2() const { return m_value2; }

 private:
  std::int16_t m_value1, m_value2;
};

class CTextHandle : public CObjectHandle {
 public:
  CTextHandle() = default;
  CTextHandle(CScoreAccess* score, int cursor, int offset) : CObjectHandle(score, cursor, offset) {}
  RecordTag GetTag() const override { return kTagText; }
  int GetRecordSize() const override { return 20; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CTextHandle>(); }
  // Written form: the record, the 16-bit style, the text and a zero.
  int CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) override;
  int WriteRecord(std::uint8_t* buffer) override;
  int GetWrittenSize(const std::uint8_t* buffer) const override;

  int Insert(const Rect& pageRect, std::string_view text);
  const char* GetText() const;
  // Null text removes the string; the number stored afterwards.
  int SetText(const char* text);
  int GetStyle(bool check) const;
  int SetStyle(int style);
  int DeleteAt(int x, int y);

 private:
  int StringNumber() const;
};

}  // namespace qv
