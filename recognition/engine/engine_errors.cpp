/*
 * Builds the text of a CLocExc from its kind and the numbers stored with it, using one table-like
 * switch for both the name and the count of numbers.
 */
#include "recognition/engine/engine_errors.h"

namespace qv::rec {

namespace {

struct ErrorName {
  const char* name;
  // GetText reads this many entries from the front of m_values, so a count may not exceed what
  // that holds.
  int values;  // how many numbers the text carries
};

ErrorName NameOf(LocError kind) {
  switch (kind) {
    case LocError::BadNum:
      return {"BadNum", 1};
    case LocError::BadStaveParamsTrBufNum:
      return {"BadStaveParamsTrBufNum", 1};
    case LocError::BadStaveParamsTrBuf:
      return {"BadStaveParamsTrBuf", 0};
    case LocError::BadStaveParamsCut:
      return {"BadStaveParamsCut", 0};
    case LocError::BadNumStave:
      return {"BadNumStave", 1};
    case LocError::NoMemory:
      return {"NoMemory", 0};
    case LocError::BadNumStem:
      return {"BadNumStem", 1};
    case LocError::NoStemsInBeam:
      return {"NoStemsInBeam", 0};
    case LocError::BadStaveParams:
      return {"BadStaveParams", 0};
    case LocError::NoEmptyStem:
      return {"NoEmptyStem", 0};
    case LocError::BadNumNote:
      return {"BadNumNote", 1};
    case LocError::BadRect:
      return {"BadRect", 4};
    case LocError::NotRecognizedBeam:
      return {"NotRecognizedBeam", 0};
    case LocError::NoEmptyNoteTry:
      return {"NoEmptyNoteTry", 0};
    case LocError::NoEmptyNote:
      return {"NoEmptyNote", 0};
    case LocError::NoTakenNote:
      return {"NoTakenNote", 0};
  }
  // Reached by a kind without a case above; its text becomes "CLocExc_?" and its numbers are left
  // out.
  return {"?", 0};
}

}  // namespace

// BadRect holding 1, 2, 3, 4 gives "CLocExc_BadRect(1,2,3,4)"; NoMemory, with a count of 0, gives
// "CLocExc_NoMemory" without brackets.
std::string CLocExc::GetText() const {
  const ErrorName n = NameOf(m_kind);
  std::string text = std::string("CLocExc_") + n.name;
  if (n.values == 0) return text;
  text += '(';
  for (int i = 0; i < n.values; ++i) {
    if (i) text += ',';
    text += std::to_string(m_values[static_cast<std::size_t>(i)]);
  }
  return text + ')';
}

}  // namespace qv::rec
