// Karaoke lines built from the lyric metas of the tracks.

#include <algorithm>
#include <set>

#include "midi/model/mid_doc_context.h"

namespace qv::midi {

namespace {

constexpr std::size_t kMaxLineText = 253;

// Measures in which a note starts, in increasing order.
std::vector<int> MeasuresWithNotes(const CMidSong& song, const CMeasureMap& map) {
  // The set merges all tracks, giving each measure once and in ascending order.
  std::set<int> measures;
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    const auto& chain = song.GetTrack(i)->Events();
    // Carries the last measure found into the next lookup; it restarts for each track because
    // times start over.
    int from = 0;
    for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
      const CMidEvent* e = chain.At(p);
      if (!e->IsNoteOn()) continue;
      const int m = map.FindMeasure(e->GetAbsoluteTime(), from);
      if (m >= 0) {
        measures.insert(m);
        from = m;
      }
    }
  }
  return {measures.begin(), measures.end()};
}

std::vector<MidLyricLine> LinesOfTrack(const CMidTrack& track, const CMeasureMap& map, const std::vector<int>& noted,
                                       bool showDashes) {
  std::vector<MidLyricLine> lines;
  std::int64_t measureStart = 0, measureEnd = 0, lastMeta = 0;
  std::ptrdiff_t listed = -1;  // position in the measures with notes
  const auto& chain = track.Events();
  for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
    const CMidMetaEvent* meta = MidCastToMetaEvent(chain.At(p));
    if (!meta) continue;
    const std::int64_t t = meta->GetAbsoluteTime();
    // Any meta event, not only a lyric, can open a new measure here. The initial empty range 0 to
    // 0 makes the first meta do so.
    if (t < measureStart || t >= measureEnd || t < lastMeta) {
      const int m = map.FindMeasure(t);
      // Steps past the entry of the previous measure. With notes in measures 0, 2, 3 and 5 and
      // metas in 2 and 5, the first meta adds an empty line for 0 and the second one for 3.
      ++listed;
      const std::int64_t start = m >= 0 ? map.GetMeasureStart(m) : t;
      // If the new measure does not follow directly, the last line stops at the old measure's end;
      // otherwise its end stays 0 for CloseLyricLineEnds.
      if (start != measureEnd && !lines.empty()) lines.back().end = static_cast<std::int32_t>(measureEnd);
      // Measures with notes but no lyric get empty lines; only those before
      // this one, so that the lines stay in time order.
      while (listed < static_cast<std::ptrdiff_t>(noted.size()) && noted[static_cast<std::size_t>(listed)] != m) {
        if (m >= 0 && noted[static_cast<std::size_t>(listed)] > m) {
          // Undoes the step, so this later measure is looked at again with the next meta.
          --listed;
          break;
        }
        lines.push_back({map.GetMeasureStart(noted[static_cast<std::size_t>(listed)]), 0, {}});
        ++listed;
      }
      measureStart = start;
      // Outside all measures the range covers a single tick.
      measureEnd = m >= 0 ? map.GetMeasureEnd(m) : t + 1;
    }
    lastMeta = t;
    if (meta->Type() != CMidMetaEvent::kLyric) continue;
    const std::vector<std::uint8_t> verse = meta->GetLyricVerse(1);
    std::string text(verse.begin(), verse.begin() + static_cast<std::ptrdiff_t>(std::min(verse.size(), kMaxLineText)));
    if (text.empty()) continue;
    if (!showDashes && text == "_") continue;
    // A syllable such as "Hel" becomes "Hel-"; text ending in a space or underscore is left alone.
    // The dash comes after the cut, so a line can reach 254 bytes.
    if (showDashes && text.back() != ' ' && text.back() != '_') text += '-';
    lines.push_back({static_cast<std::int32_t>(t), 0, std::move(text)});
  }
  if (!lines.empty()) {
    for (int i = 0; i < 2; ++i) {
      // A last lyric at 1000 is followed by blank lines at 2000 and 4000, so AdvanceLyricPositions
      // can move off it. The cap keeps the start within 32 bits.
      const std::int64_t start = std::min<std::int64_t>(2 * std::int64_t{lines.back().start}, 0x7FFFFFFE);
      lines.push_back({static_cast<std::int32_t>(start), 0, "     "});
    }
  }
  return lines;
}

}  // namespace

// An end of 0 means still open. The last line has no successor and keeps its value.
void CMidDocContext::CloseLyricLineEnds(std::vector<MidLyricLine>& lines) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].end == 0) lines[i].end = lines[i + 1].start;
}

void CMidDocContext::BuildLyricLines(bool showDashes) {
  MidScopedDocument scope(*this);
  const std::vector<int> noted = MeasuresWithNotes(song, measureMap);
  lyricLines.clear();
  lyricPositions.clear();
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    const CMidTrack& track = *song.GetTrack(i);
    if (!track.HasLyrics()) continue;
    std::vector<MidLyricLine> lines = LinesOfTrack(track, measureMap, noted, showDashes);
    CloseLyricLineEnds(lines);
    lyricLines.push_back(std::move(lines));
    // lyricPositions runs parallel to lyricLines, with one entry for each track that has lyrics.
    lyricPositions.push_back(0);
  }
  lyricState = 1;
  if (!updatesSuspended) UpdateViews(nullptr, 32, nullptr);
}

void CMidDocContext::ResetLyricPositions() { std::fill(lyricPositions.begin(), lyricPositions.end(), 0); }

void CMidDocContext::AdvanceLyricPositions(std::int64_t time) {
  for (std::size_t l = 0; l < lyricLines.size() && l < lyricPositions.size(); ++l) {
    const auto& lines = lyricLines[l];
    std::uint32_t& p = lyricPositions[l];
    if (p >= lines.size()) p = 0;
    if (lines.empty() || p + 1 >= lines.size()) continue;  // an empty list does not hold up the others
    const std::int64_t here = lines[p].start, next = lines[p + 1].start;
    // Moves at most one line per call. With starts 100 and 200 it advances at time 200; if the
    // next line starts earlier, as with 500 then 100, it advances once time falls below 500.
    if (here <= next ? time >= next : time < here) ++p;
  }
}

}  // namespace qv::midi
