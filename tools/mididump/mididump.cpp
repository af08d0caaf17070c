// Developer tool: prints a MIDI file as the model reads it, or reads and
// writes it again; raw events, or with --paired the notes paired as the
// program pairs them when raw events are off.
//   mididump [--paired] FILE
//   mididump [--paired] --roundtrip IN OUT
// A file that cannot be read whole fails (exit 1) with the reason.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "midi/model/mid_doc_context.h"
#include "midi/model/smf_file.h"
#include "platform/core/file.h"

using namespace qv::midi;

namespace {

void PrintEvent(const CMidEvent& e) {
  std::printf("%10u ", e.GetAbsoluteTime());
  if (const auto* n = MidCastToNoteEvent(const_cast<CMidEvent*>(&e))) {
    std::printf("%s ch=%d key=%d vel=%d", n->IsNoteOn() ? "note_on" : "note_off", n->GetChannel(), n->GetKey(),
                n->GetVelocity());
    // A note-on's length, when a note-off ends it.
    if (n->IsNoteOn() && n->GetPartner()) std::printf(" len=%u", n->GetDuration());
    std::printf("\n");
  } else if (const auto* m = MidCastToMetaEvent(&e)) {
    std::printf("meta type=0x%02x len=%zu", m->Type(), m->GetDataLength());
    for (std::size_t i = 0; i < m->GetDataLength(); ++i) std::printf(" %02x", m->GetData()[i]);
    std::printf("\n");
  } else if (e.Kind() == CMidSysExEvent::kMessage || e.Kind() == CMidSysExEvent::kPacket) {
    std::printf("%s len=%zu\n", e.Kind() == CMidSysExEvent::kMessage ? "sysex" : "sysex packet", e.GetDataLength());
  } else if (const auto* c = dynamic_cast<const CMidChannelEvent*>(&e); c && e.Kind() < 0xF0) {
    std::printf("status=0x%02x ch=%d data=%d", e.Kind(), c->GetChannel(), c->Data1());
    if (c->DataBytes() == 2) std::printf(",%d", c->Data2());
    std::printf("\n");
  } else {
    std::printf("status=0x%02x\n", e.Kind());
  }
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  CMidDocContext doc;
  MidScopedDocument scope(doc);
  doc.rawEventMode = true;  // show the file as it is
  if (argc > 1 && std::string(argv[1]) == "--paired") {
    doc.rawEventMode = false;
    --argc;
    ++argv;
  }
  // A file cut short is listed as far as it goes, said and failed; it is
  // never written again as a shorter song that looks whole.
  std::string damaged;
  try {
    if (argc == 4 && std::string(argv[1]) == "--roundtrip") {
      damaged = MidReadMidiFile(argv[2]);
      if (!damaged.empty()) {
        std::fprintf(stderr, "%s\nmididump: %s not written\n", damaged.c_str(), argv[3]);
        return 1;
      }
      MidWriteMidiFile(argv[3], MidMatchingSaveType());
      // The file is written and closed; freeing a million events one by one
      // only delays the exit.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    if (argc != 2) {
      std::fprintf(stderr, "usage: mididump [--paired] FILE | mididump [--paired] --roundtrip IN OUT\n");
      return 2;
    }
    damaged = MidReadMidiFile(argv[1]);
  } catch (const MidFileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  CMidSong& song = doc.song;
  std::printf("format=%u tracks=%d division=%u%s\n", song.format, song.CountTracks(), song.division,
              song.riff ? " riff" : "");
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    const CMidTrack& t = *song.GetTrack(i);
    std::printf("track %d events=%zu\n", i, t.EventCount());
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) PrintEvent(*t.Events().At(p));
  }
  if (damaged.empty()) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", damaged.c_str());
  return 1;
}
