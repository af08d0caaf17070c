/*
 * Looks up the text of the vrte at an offset, as a borrowed pointer or as an owned copy; no text
 * gives null or an empty optional.
 */
#include "score/objects/voice_text.h"

#include "score/objects/voice_handles.h"
#include "score/store/records.h"

namespace qv {

const char* ObjGetVoiceGroupText(CScoreAccess* score, int cursor, int offset) {
  if (!score) return nullptr;
  CVrteHandle vrte(score, cursor, offset);
  const std::uint8_t* r = vrte.GetRecord();
  // GetText would also serve a grcn, so the tag is checked here, and the handle must stand exactly
  // at the offset asked for.
  if (vrte.GetOffset() != offset || !StoTagIs(r, kTagVrte)) return nullptr;
  return vrte.GetText();
}

std::optional<std::string> ObjDupVoiceGroupText(CScoreAccess* score, int cursor, int offset) {
  const char* text = ObjGetVoiceGroupText(score, cursor, offset);
  if (!text) return std::nullopt;
  return std::string(text);
}

}  // namespace qv
