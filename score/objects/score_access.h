#pragma once

// Score access: one score header buffer paired with the store version in use.
// Every member that calls the store first makes its buffer the active score
// and never restores the previous one (callers that reach the store directly
// set it the same way). Edits the user can undo are bracketed by BeginEdit
// and EndEdit, which write the buffer's edit history.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_types.h"
#include "score/objects/text_style.h"
#include "score/store/store.h"

namespace qv {

// What an edit's history entry keeps (`CScoreAccess::BeginEdit`): the whole
// store, the open system, the staff and the next, or the staff with its marks.
inline constexpr int kEditWholeStore = 32, kEditSystem = 128, kEditStaffAndNext = 256, kEditStaff = 512;

using gdi::Point;
using gdi::Rect;

// Where the Error Check dialog points.
struct ErrorCheckMarker {
  int section = 0, page = 0, system = 0, staff = 0;
  int measure = 1;  // counted from 1 within the staff
  bool shown = false;
  Rect16 rect;  // page units
  void Init() { *this = ErrorCheckMarker{}; }
};

// The tempo items of one score: the user's curve and the items its tempo
// marks give. Provided by the performance; without a provider a score has
// none and every hook does nothing.
class IScoreTempoBuffer {
 public:
  virtual ~IScoreTempoBuffer() = default;
  // Attaches to the score and reloads the items; with `rebuild` the items of
  // the tempo marks are derived again.
  virtual void SetStave(class CScoreAccess& /*access*/, bool /*rebuild*/) {}
  // Forgets the staff whose points are shown.
  virtual void DetachStaff() {}
  virtual bool IsEnabled() const { return false; }
  virtual void SetEnabled(bool /*on*/) {}
  // The diagnostic text: the buffer's state and every item.
  virtual std::string Dump() const { return {}; }
};
using ScoreTempoBufferFactory = std::unique_ptr<IScoreTempoBuffer> (*)();
void ObjSetScoreTempoBufferFactory(ScoreTempoBufferFactory factory);

inline constexpr int kControllerKindVelocity = 16, kControllerKindTempo = 32;
inline constexpr int kControllerModeInvisible = 0, kControllerModeBackground = 1, kControllerModeFilled = 2,
                     kControllerModeLine = 3;

// The graphical controllers of one score, provided by the MIDI views;
// without a provider a score has none and every hook does nothing.
class IScoreControllers {
 public:
  virtual ~IScoreControllers() = default;
  // Attaches the tempo buffer to the score and, with `rebuild`, rebuilds it.
  virtual void SetStave(class CScoreAccess& /*access*/, bool /*rebuild*/) {}
  // Discards pictures and windows, applying their edits first; nonzero when
  // edits were applied.
  virtual int Reset() { return 0; }
  // Moves the display to the score position (packed) whose values changed.
  virtual void ShowPosition(std::uint32_t /*packed*/) {}
  // The staff at a packed position changed: its windows reload and its
  // picture goes.
  virtual void RefreshStaff(std::uint32_t /*packed*/) {}
};
// The controller mode byte when the velocities are shown behind the score:
// the controllers then follow each edit.
inline constexpr int kControllersFollowVelocity = 0x11;
using ScoreControllersFactory = std::unique_ptr<IScoreControllers> (*)();
void ObjSetScoreControllersFactory(ScoreControllersFactory factory);

// Room the header texts take above a section's first system on its first
// page: the title line and the composer line.
inline constexpr int kHeaderTitleBand = 200, kHeaderComposerBand = 100;

// What a re-pagination reports and is told about the system being inserted
// or removed. While active it counts source sections and, within a section,
// source systems, both from 0.
struct ReflowProgress {
  std::int32_t section = -1;
  std::int32_t system = -1;
  std::int32_t markSection = -1;
  std::int32_t markSystem = -1;
  std::int32_t topMargin = -1;  // for the page after the marked system; -1 keeps it
  std::int32_t active = 0;
  void Reset(bool on) { *this = ReflowProgress{-1, -1, -1, -1, -1, on ? 1 : 0}; }
};

// Asks whether a page may be enlarged to hold a system taller than the page
// (page counted from 1); true for OK.
bool ObjAskEnlargePage(int page);

// The 16-bit rectangle of blocks and records, with the operations the object
// layer uses on it.
void Rect16Set(Rect16& r, int left, int top, int right, int bottom);
Rect16 Rect16FromRect(const Rect& r);  // keeps the low 16 bits of each edge
Rect ToRect(const Rect16& r);

// Name and abbreviation of part entry i of a part table.
std::string_view PartTableGetPartName(const std::uint8_t* partTable, int i);
std::string_view PartTableGetPartAbbreviation(const std::uint8_t* partTable, int i);

class CScoreAccess {
 public:
  CScoreAccess(ScoreHeaderBuffer* header, ScoreStore* store);
  virtual ~CScoreAccess();
  CScoreAccess(const CScoreAccess&) = delete;
  CScoreAccess& operator=(const CScoreAccess&) = delete;

  void Activate() const { ObjSetActiveHeaderBuffer(m_header); }
  ScoreHeaderBuffer* GetHeaderBuffer() const { return m_header; }
  void SetStore(ScoreStore* store);
  ScoreStore* GetStore();

  // ---- Store wrappers (cursor c, 0 to 3) ----
  int SeekSection(int c, int n);
  int SeekPage(int c, int n);
  int SeekSystem(int c, int n);
  int SeekStaff(int c, int n);
  int GetSectionCount(int c);
  int GetPageCount(int c);
  int GetSystemCount(int c);
  int GetStaffCount(int c);
  int GetSectionIndex(int c);
  int GetPageIndex(int c);
  int GetSystemIndex(int c);
  int GetStaffIndex(int c);
  std::uint8_t* GetScoreRecord();
  std::uint8_t* FindStaffLayout(int c);
  std::uint8_t* FindImageRef(int c);
  const char* GetPageImagePath(int c);
  std::uint8_t* GetPageBlock(int c);
  std::uint8_t* GetSystemBlock(int c);
  std::uint8_t* GetStaffBlock(int c);
  std::uint8_t* GetStaffRecords(int c);
  int GetCurrentRecordOffset(int c);
  int SetStaffRecordCursor(int first, int voice, int stem, int note, int previous, int current);
  // The box of a note's head, relative to the staff the cursor has open, as
  // the chord layout places it; false when no layout is at hand.
  virtual bool GetNoteHeadRect(int /*c*/, int /*group*/, int /*stem*/, int /*note*/, Rect& /*out*/) { return false; }
  int CloseToLevel(int c, int level);
  StoreCursor* GetCursor(int c);

  // ---- Positions ----
  // Depth 0 to 3: section, page, system, staff.
  int IndexAtDepth(int c, int depth);
  int SeekAtDepth(int c, int depth, int n);
  int SeekLevels(int target, int source, int level);

  // ---- Packed positions: section << 24 | page << 16 | system << 8 | staff,
  // 255 for a level not open; bits 30 and 31 may carry a cursor number ----
  std::uint32_t GetPackedPosition(int c);
  int UnpackPosition(int& section, int& page, int& system, int& staff, std::uint32_t packed, int c);
  int OpenPackedPosition(int c, std::uint32_t packed);
  // 32768 for another section than the shown one or a failed seek; else the
  // sum of the levels reopened (0 when the cursor was there).
  int SeekPackedPosition(int c, std::uint32_t packed);

  // ---- Staff layouts ----
  std::uint8_t* GetSectionStaffLayout(int c);
  int SetSectionStaffLayout(const std::uint8_t* staffLayout, int c);
  int RepairGroupFlags();
  int GetStaffPart(int c, int n);
  int FindStaffOfPart(int c, int position);
  int OpenStaffOfPart(int c, int position);
  // The staff of the same part (or, not by part, the same index) in the
  // system before or after the packed one; cursor -1 works in cursor 3 and
  // puts it back.
  int FindPartStaffBefore(std::uint32_t packed, std::uint32_t& out, bool byPart, int c);
  int FindPartStaffAfter(std::uint32_t packed, std::uint32_t& out, bool byPart, int c);

  // ---- Rectangles and measuring ----
  int GetSystemRect(int c, Rect* out);
  int GetStaffRect(int c, Rect* out);
  void GetStaffOrigin(Point& out, int c);
  Rect16 SetSystemRect(int c, const Rect& r);
  Rect16 SetStaffRect(int c, const Rect& r);
  // The open staff's rectangle and the band of the page it may use, from the
  // staff or system above to the one below.
  int GetStaffGeometry(int c, Rect& staff, Rect& band);
  int MeasureSystemBottom(Rect& out, int y, const std::uint8_t* staffLayout, const std::uint8_t* imageRef);
  int MeasureStaffBottom(Rect& out, int y, int n, int c);

  // ---- Re-pagination and the first-system indent (inches) ----
  // Pours every section, page and system of `source` (walked with its
  // cursor 3) into this access's store, which must hold no section yet:
  // systems go onto pages from the top margin down and a new page opens
  // whenever a system would pass the page bottom. 0 when the user refused to
  // enlarge a page (the store is then incomplete), else 1. With
  // `onlySection` the other sections are copied as they stand.
  int ReflowFrom(CScoreAccess& source, ReflowProgress* progress, int onlySection = -1);
  // Indents cursor 0's open system from the left margin.
  int SetSystemIndent(double inches);
  // The open system's indent; 0.0 with no system open.
  double GetSystemIndent(int c);
  // Indents the first system of cursor 0's section, and no other system of
  // its first page.
  int SetFirstSystemIndent(double inches);
  // Level 16: every section; else cursor 0's section. Cursor 0 is put back.
  int ApplyIndentToSections(int level, double inches);
  // Gives the staff open in cursor c a block of its own when other store
  // versions share it, so that its rectangle can change.
  int MakeStaffPrivate(int c);

  // ---- Marks and page images ----
  int SetSectionMark(int c, bool on);
  int HasPageImage(int c);
  bool IsLastSystemOfSection(int c);
  // Before a system is removed: gives its height to the system above, or to
  // the page's top margin. 0 done, 1 nothing to keep, 2 bad cursor, -1 failure.
  int KeepSystemSpace(int c);
  // Warns once that the tempo graph may be out of date.
  void CheckTempoGraph();

  // ---- Edit bracketing: kinds 32, 128, 256, 512 (kEditWholeStore...) ----
  void BeginEdit(int kind);
  void EndEdit(bool commit);
  int GetEditKind() const { return m_editKind; }

  // ---- Structural edits ----
  int InsertSection(int position, const char* name, const char* label);
  int InsertSystem(int position, const Rect* rect);
  int InsertStaff(int position, const Rect* rect);
  int DeleteSection();
  int DeleteSystem();

  // ---- Controller hooks ----
  void InitControllers();
  int ResetControllers(bool rebuild);
  void RebuildTempoBuffer();
  // Tells the graphical controllers where the values changed: the packed
  // position of the cursor; with `onlyFollowing` only while they show the
  // velocities behind the score.
  void NotifyControllerPosition(int c, bool onlyFollowing);
  IScoreControllers* GetControllers() { return m_controllers.get(); }
  IScoreTempoBuffer* GetTempoBuffer() { return m_tempoBuffer.get(); }
  // The staff open in cursor c changed.
  void RefreshControllerStaff(int c);
  // The tempo buffer's diagnostic text (empty without a buffer).
  std::string DumpTempoBuffer() const;

  CTextStyleTable& GetTextStyles() { return m_textStyles; }
  ErrorCheckMarker& GetErrorMarker() { return m_errorMarker; }

  std::uint32_t m_rememberedPosition = 0;
  std::int32_t m_shownSection = 0;
  std::uint16_t m_objectIdMark = 1;
  std::int32_t m_previewFlag = 0;

 protected:
  // True while the score editor edits a text in place: brackets then do
  // nothing.
  virtual bool IsTextEditActive() const { return false; }
  // The kind an edit about to begin records: an editor widens it when the
  // edit may change staves beyond the ones the kind covers.
  virtual int EditKindToRecord(int kind) { return kind; }
  // Runs when an edit ends, before a kept edit's after state is recorded.
  virtual void FinishEditContents(bool /*commit*/) {}

 private:
  void AfterStructuralEdit(int result);

  ScoreHeaderBuffer* m_header = nullptr;
  ScoreStore* m_store = nullptr;
  CTextStyleTable m_textStyles;
  ErrorCheckMarker m_errorMarker;
  std::int32_t m_editKind = 0;
  std::unique_ptr<IScoreTempoBuffer> m_tempoBuffer;
  std::unique_ptr<IScoreControllers> m_controllers;
};

// A saved cursor position (indexes only), restored when destroyed.
class CScorePosition {
 public:
  CScorePosition() = default;
  CScorePosition(CScoreAccess* access, int cursor, bool fallback);
  ~CScorePosition();
  CScorePosition(const CScorePosition&) = delete;
  CScorePosition& operator=(const CScorePosition&) = delete;

  int Capture();
  int Restore();
  void SetFallback(bool on) { m_fallback = on ? 1u : 0u; }
  int Section() const { return m_index[0]; }
  int Page() const { return m_index[1]; }
  int System() const { return m_index[2]; }
  int Staff() const { return m_index[3]; }

 private:
  std::uint32_t m_fallback = 0;
  CScoreAccess* m_access = nullptr;
  int m_cursor = -1;
  std::array<int, 4> m_index{-1, -1, -1, -1};
};

// Saves one cursor's full position; moves it back when destroyed with the
// restore flag set.
class CCursorGuard {
 public:
  CCursorGuard() = default;
  CCursorGuard(CScoreAccess* access, int cursor, bool restore);
  ~CCursorGuard();
  CCursorGuard(const CCursorGuard&) = delete;
  CCursorGuard& operator=(const CCursorGuard&) = delete;
  void Set(CScoreAccess* access, int cursor, bool restore);
  void SetRestore(bool on) { m_restore = on ? 1 : 0; }

 private:
  CursorPosition m_position;
  CScoreAccess* m_access = nullptr;
  std::uint32_t m_cursor = 0;
  std::uint8_t m_restore = 0;
};

}  // namespace qv
