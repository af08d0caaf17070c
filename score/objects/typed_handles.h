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

namespace qv {

class CTagHandle : public CObjectHandle {
 public:
  explicit CTagHandle(const char* tag) { SetTag(tag); }
  CTagHandle(const char* tag, CScoreAccess* score, int cursor, int offset);

  const char* GetTag() const override { return m_tag; }
  int GetRecordSize() const override { return 18; }
  int CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) override;

  int Insert(const Rect& pageRect, int byte);
  // The end record of a spanning start in the same staff; -1 when none or
  // when the handle is no spanning start.
  int FindEnd();

 private:
  void SetTag(const char* tag);
  char m_tag[5] = {};
};

#define QV_TAG_HANDLE(Class, tag)                                                                 \
  class Class : public CTagHandle {                                                               \
   public:                                                                                        \
    Class() : CTagHandle(tag) {}                                                                  \
    Class(CScoreAccess* score, int cursor, int offset) : CTagHandle(tag, score, cursor, offset) {} \
    std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<Class>(); } \
  }

QV_TAG_HANDLE(CClefHandle, "clef");
QV_TAG_HANDLE(CTempHandle, "temp");
QV_TAG_HANDLE(CDynsHandle, "dyns");
QV_TAG_HANDLE(CTrilHandle, "tril");
QV_TAG_HANDLE(CCresHandle, "cres");
QV_TAG_HANDLE(CCresEndHandle, "cre^");
QV_TAG_HANDLE(CAcctHandle, "acct");
QV_TAG_HANDLE(CAcctEndHandle, "acc^");
QV_TAG_HANDLE(CRittHandle, "ritt");
QV_TAG_HANDLE(CRittEndHandle, "rit^");
QV_TAG_HANDLE(CSlurEndHandle, "slu-");
QV_TAG_HANDLE(CDynaHandle, "dyna");
QV_TAG_HANDLE(CDynaEndHandle, "dyn-");
QV_TAG_HANDLE(CPedlHandle, "pedl");
QV_TAG_HANDLE(CFingHandle, "fing");
QV_TAG_HANDLE(CBowgHandle, "bowg");
QV_TAG_HANDLE(CBrthHandle, "brth");

class CSlurHandle : public CTagHandle {
 public:
  CSlurHandle() : CTagHandle("slur") {}
  CSlurHandle(CScoreAccess* score, int cursor, int offset) : CTagHandle("slur", score, cursor, offset) {}
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CSlurHandle>(); }
  // Bit 7 is set when `keep` is 0.
  std::uint8_t* SetByte19(int value, int keep);
};

class CTuplHandle : public CTagHandle {
 public:
  CTuplHandle() : CTagHandle("tupl") {}
  CTuplHandle(CScoreAccess* score, int cursor, int offset) : CTagHandle("tupl", score, cursor, offset) {}
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CTuplHandle>(); }
  // Sets the two display bytes of the tuplet and of its continuations.
  int SetDisplayBytes(int a, int b);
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
  const char* GetTag() const override { return "temk"; }
  int GetRecordSize() const override { return 20; }
  std::unique_ptr<CObjectHandle> CreateInstance() const override { return std::make_unique<CTemkHandle>(); }
  int CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) override;

  int Insert(const Rect& pageRect, int code, int number);
  bool CreateDetached() { return CObjectHandle::CreateDetached("temk", 20) != 0; }
  // Quarter notes per minute; -1 without a record.
  int GetTempo() const;
  int SetTempo(int quartersPerMinute, int code);
};

class CGuchHandle : public CObjectHandle {
 public:
  CGuchHandle(int value1, int value2) : m_value1(static_cast<std::int16_t>(value1)), m_value2(static_cast<std::int16_t>(value2)) {}
  CGuchHandle(CScoreAccess* score, int cursor, int offset, int value1, int value2)
      : CObjectHandle(score, cursor, offset),
        m_value1(static_cast<std::int16_t>(value1)),
        m_value2(static_cast<std::int16_t>(value2)) {}
  const char* GetTag() const override { return "guch"; }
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
  const char* GetTag() const override { return "text"; }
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
  std::uint8_t* GetStringEntry() const;
  int GetStyle(bool check) const;
  int SetStyle(int style);
  TextStyle* GetStyleRecord() const;
  int DeleteAt(int x, int y);

 private:
  int StringNumber() const;
};

}  // namespace qv
