/*
 * Reads a MIDI file into a document and flattens it into timed five-word records. The bytes pass a
 * structure check before the model reads them. The event merger then walks the song, and each step
 * may yield jump and tempo records first, then the current event's own record.
 */
#include "tools/midiplay/smf_walk.h"

#include <algorithm>

#include "midi/model/event_merger.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/smf_file.h"
#include "midi2wave/midi_scan.h"

namespace qv::tools::detail {

using namespace qv::midi;

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Packs the track index into the top byte above the event id: track 1 with id 5 gives 0x01000005.
// Track indexes wrap at 256.
std::uint32_t Reference(const CMidEvent& e) {
  return static_cast<std::uint32_t>(e.GetTrackIndex() & 0xFF) << 24 | e.GetEventId();
}

}  // namespace

bool WalkMidiFile(const std::filesystem::path& path, WalkResult* out, std::string* error) {
  CMidDocContext doc;
  MidScopedDocument scope(doc);
  try {
    const std::vector<std::uint8_t> bytes = MidLoadMidiFileBytes(path);
    // The result is dropped; the call is here for the FormatError it throws on a damaged
    // structure.
    m2w::M2wWalkMidi(m2w::M2wUnwrapRiffMidi(bytes));
    MidReadMidiBytes(bytes, path.string());
  } catch (const MidFileError& e) {
    *error = e.what();
    return false;
  } catch (const FormatError& e) {
    *error = path.string() + ": " + e.what();
    return false;
  }
  CMidSong& song = doc.song;
  // The timing at the start, from the first measure as the player takes it.
  const std::uint32_t rate =
      doc.measureMap.Count() ? doc.measureMap.GetMeasure(0).ticksPerSecond : doc.ticksPerSecondStart;
  // Keeps the rate within 16 bits and above zero: 0 becomes 1, and 70000 becomes 65535.
  out->ticksPerSecond = std::clamp<std::uint32_t>(rate, 1, 0xFFFF);
  out->wholeNoteTicks = std::clamp<std::uint32_t>(doc.wholeNoteTicksStart, 1, 0xFFFF);
  out->fixedRate = doc.smpte;
  out->records.clear();

  // All tracks, every kind of event, the whole song, following repeats and jumps.
  CMidEventMerger merger(&song, 0, 0x7FFF, 0x3FFFF, 0, 0, 0x7FFFFFFF, 0, 0, true);
  while (merger.MoveNext()) {
    // 0x7FFFFFFF means no jump is pending. It is put back after the records are written, so one
    // jump is not reported twice.
    if (merger.jumpTime != 0x7FFFFFFF) {
      // A repeat or jump lands here: a jump marker, then the tempo in force.
      const std::int32_t t = merger.jumpTime;
      std::uint32_t tempo = 0;
      song.GetTempoAt(tempo, t);
      // The marker carries the low 24 bits of the landing time, so t = 384 gives 0x96000180. Its
      // own time is t less the jump offset, while the two records after it stand at t.
      const std::uint32_t marker = 0x96000000u | (static_cast<std::uint32_t>(t) & 0xFFFFFF);
      out->records.push_back({static_cast<std::uint32_t>(t - merger.jumpOffset), marker, marker, kNone, kNone});
      out->records.push_back({static_cast<std::uint32_t>(t), 0x89000001u, 0x89000001u, kNone, kNone});
      // A tempo of 500000 gives 0x8907A120.
      const std::uint32_t word = 0x89000000u | (tempo & 0xFFFFFF);
      out->records.push_back({static_cast<std::uint32_t>(t), word, word, kNone, kNone});
      merger.jumpTime = 0x7FFFFFFF;
    }
    const CMidEvent* e = merger.GetCurrentEvent();
    if (!e) continue;
    const std::uint32_t forward = e->GetPlayMessage();
    const CMidEvent* partner = e->GetPartner();
    // Played backward, an event sends its partner's message; one without a partner sends its own
    // both ways.
    const std::uint32_t backward = partner ? partner->GetPlayMessage() : forward;
    if (forward == 0 || backward == 0) continue;
    // Summed in 64 bits so that adding the offset cannot overflow before the range test drops the
    // event.
    const std::int64_t time = std::int64_t{e->GetBaseTime()} + e->Time() + merger.GetCurrentOffset();
    if (time < 0 || time > 0x7FFFFFFE) continue;
    out->records.push_back(
        {static_cast<std::uint32_t>(time), forward, backward, Reference(*e), Reference(partner ? *partner : *e)});
  }
  return true;
}

}  // namespace qv::tools::detail
