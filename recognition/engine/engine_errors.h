#pragma once

// Errors of the recognition engine: a bad index or a missing record. The
// per-item loops of the engine stages catch them around one item and skip
// that item. Thrown by value, so no handler has anything to free.

#include <array>
#include <string>

namespace qv::rec {

enum class LocError {
  BadNum,
  BadStaveParamsTrBufNum,
  BadStaveParamsTrBuf,
  BadStaveParamsCut,
  BadNumStave,
  NoMemory,
  BadNumStem,
  NoStemsInBeam,
  BadStaveParams,
  NoEmptyStem,
  BadNumNote,
  BadRect,
  NotRecognizedBeam,
  NoEmptyNoteTry,
  NoEmptyNote,
  NoTakenNote,
};

class CLocExc {
 public:
  explicit CLocExc(LocError kind, int a = 0, int b = 0, int c = 0, int d = 0) : m_kind(kind), m_values{a, b, c, d} {}

  LocError Kind() const { return m_kind; }
  // The index (or the rectangle's left edge) the error carries.
  int Value(int i = 0) const { return m_values[static_cast<std::size_t>(i)]; }
  // "CLocExc_BadNumStave(3)" and the like; for logs, never shown to users.
  std::string GetText() const;

 private:
  LocError m_kind;
  std::array<int, 4> m_values;
};

}  // namespace qv::rec
