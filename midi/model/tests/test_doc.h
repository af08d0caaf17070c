#pragma once

// A fresh current document for one test, and small helpers to fill it.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_time.h"

namespace qv::midi::testing {

struct Doc {
  CMidDocContext ctx;
  MidScopedDocument scope{ctx};
  Doc() {
    MidDisplay() = MidDisplaySettings{};
    ctx.song.InitNewSong();
    ctx.UpdateSongExtent();
    ctx.song.ClearSelection(nullptr);  // the new song's time signature
  }
  CMidTrack& Track(int i) { return *ctx.song.GetTrack(i); }
  CMidSong& Song() { return ctx.song; }
  bool Undo() { return ctx.song.Undo().ReplayLastGroup(&ctx.song.Redo()) == 1; }
};

// Inserts a note; returns the note-on.
inline CMidNoteEvent* AddNote(CMidTrack& t, std::uint32_t start, std::uint32_t length, int key, int velocity = 100,
                              int channel = 0, bool select = false) {
  CMidNoteEvent n(true, channel, key, velocity);
  n.SetTime(start);
  EventPos id = n.InsertIntoTrack(t, true, false, 0, false, false, false, length);
  auto* on = MidCastToNoteEvent(t.GetEventById(id));
  if (on && select) on->SetSelected(true, false, nullptr);
  return on;
}

// Takes every note out of a track.
inline void RemoveNotes(CMidTrack& t) {
  std::vector<CMidEvent*> ons;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
    if (t.Events().At(p)->IsNoteOn()) ons.push_back(t.Events().At(p));
  for (CMidEvent* on : ons) on->RemoveFromTrack(&t, false, nullptr);
}

// (start, end, key) of every note of a track, in chain order.
using NoteSpan = std::tuple<std::uint32_t, std::uint32_t, int>;
using Spans = std::vector<NoteSpan>;
inline std::vector<NoteSpan> Notes(const CMidTrack& t) {
  std::vector<NoteSpan> out;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
    CMidEvent* e = t.Events().At(p);
    if (e->IsNoteOn() && e->GetPartner())
      out.emplace_back(e->GetAbsoluteTime(), e->GetPartner()->GetAbsoluteTime(), e->GetKey());
  }
  return out;
}

// Bytes this process has read so far (the kernel's count, pages of a sparse
// file included).
inline std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A sparse file of `size` bytes that starts with `head`.
inline void MakeSparseFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& head,
                           std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) ||
      ::ftruncate(fd, static_cast<off_t>(size)) != 0)
    std::filesystem::remove(path);
  ::close(fd);
}

}  // namespace qv::midi::testing
