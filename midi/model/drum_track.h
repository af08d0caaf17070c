#pragma once

// The automatic drum track of a score: sections of measures that each loop
// one drum style, silent sections between them, rendered into a "Drums"
// track on MIDI channel 10 whenever the score becomes MIDI.

#include <string>
#include <vector>

#include "midi/model/drum_style.h"

namespace qv::midi {

class CMidDocContext;

class DrumTrackRequest {
 public:
  std::vector<DrumStyle>& Sections() { return m_sections; }
  const std::vector<DrumStyle>& Sections() const { return m_sections; }
  int SelectedIndex() const { return m_selected; }
  DrumStyle* Selected() { return m_selected >= 0 ? &m_sections[static_cast<std::size_t>(m_selected)] : nullptr; }

  // -1 selects none; past the end selects the last section.
  void SelectIndex(int i);
  bool IsFirstSelected() const { return m_selected == 0; }
  bool IsLastSelected() const { return m_selected < 0 || m_selected + 1 == static_cast<int>(m_sections.size()); }
  DrumStyle* GetSectionAfterSelected();
  DrumStyle* FindSection(std::int64_t measure);
  std::int64_t GetBeginLowerLimit() const;
  std::int64_t GetEndUpperLimit() const;
  // Reads the style files of named sections until one has notes.
  bool HasPatternData();

  void RemoveSilent();
  void RemoveInvalid();
  void PushBack(const DrumStyle& section) { m_sections.push_back(section); }
  void SortByFirstMeasure();
  bool FillGaps();
  // Cuts overlaps, merges equal neighbours and fills gaps with silence.
  bool Normalize(bool removeSilent);
  void DeleteSelected();
  void DeleteAll();
  bool SwapWithNext();
  bool SwapWithPrevious();
  void InsertSection(const std::string& name, std::int64_t first, std::int64_t last);
  void AppendSection(const std::string& name, std::int64_t first);

 private:
  bool Swap(int other);
  void Add(const std::string& name, std::int64_t first, std::int64_t last);
  std::vector<DrumStyle> m_sections;
  int m_selected = -1;
};

// Adds a "Drums" track to the document's song holding the styles of the
// request, measure by measure up to the measure before the song's last
// event. Returns the track index, or 127 when nothing was rendered.
int MidRenderDrumPattern(DrumTrackRequest& request, CMidDocContext& doc);

// A new style from the channel-10 note-ons of a track (127: every track)
// in `length` measures from measure `begin` (0-based). Returns the number
// of hits; the caller writes the style when there are any.
int MidCollectDrumPattern(CMidDocContext& doc, int track, std::int64_t begin, std::int64_t length, DrumStyle& style);

}  // namespace qv::midi
