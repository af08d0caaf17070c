#pragma once

// Clean-up passes over a recognised score. Each pass visits every staff of
// the score once and mends one kind of typical recognition fault in place;
// this is what they all build on.

#include <functional>

#include "score/store/geometry.h"
#include "score/store/walkers.h"

namespace qv::notation {
class CScoreEditor;
}  // namespace qv::notation

namespace qv::rec {

// "Processing.\nPlease wait...", the message of a pass shown in progress.
inline constexpr int kMsgProcessing = 268;

// What shows a pass at work (the shell's progress dialog): opened with the
// message and the number of staves, a step for each staff, then closed.
struct PassProgress {
  std::function<void(int messageId, int staves)> begin;
  std::function<void()> step;
  std::function<void()> end;
};

class CScorePass {
 public:
  CScorePass(ScoreStore* store, int cursor) : m_store(store), m_cursor(cursor) {}
  virtual ~CScorePass() = default;
  CScorePass(const CScorePass&) = delete;
  CScorePass& operator=(const CScorePass&) = delete;

  // Every staff of every section in turn; 0 from a staff ends the walk. The
  // cursor is back where it was afterwards. The result of the last staff.
  // A progress dialog given counts the staves.
  virtual int Run(const PassProgress* progress = nullptr);

 protected:
  // Called with the cursor standing on the staff; 1 goes on.
  virtual int ProcessStaff() { return 1; }
  // The open staff's box (page units) and its height.
  Rect16 StaffBox() const;
  int StaffHeight() const;

  ScoreStore* m_store;
  int m_cursor;
  StoPlace m_place;
};

// A pass that lays out what it changes through the store's editor.
class CEditingPass : public CScorePass {
 public:
  CEditingPass(notation::CScoreEditor& editor, ScoreStore* store, int cursor)
      : CScorePass(store, cursor), m_editor(editor) {}

 protected:
  notation::CScoreEditor& m_editor;
};

}  // namespace qv::rec
