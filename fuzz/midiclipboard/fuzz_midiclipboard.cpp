// Pastes any bytes as a "MIDI_EDIT" block into a new song, then copies the
// pasted selection again.

#include <cstddef>
#include <cstdint>

#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_doc_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::midi;
  CMidDocContext doc;
  MidScopedDocument scope(doc);
  doc.song.InitNewSong();
  doc.UpdateSongExtent();
  if (MidPasteBlock(doc.song, {data, size}, kNoTrack, 0, 0)) MidBuildClipboardBlock(doc.song, kNoTime);
  return 0;
}
