#pragma once

// The pass that mends a measure whose notes run past its time signature.

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "notation/metrics/measure_check.h"
#include "recognition/finish/score_pass.h"

namespace qv::rec {

// A printed time signature outweighs the durations read: a measure of one
// voice whose notes run past it holds a misreading (a beam stub read as a
// rest, a dot too many, a flag or beam missed, a tuplet's number missed).
// A rest read longer than the whole measure among other stems becomes the
// rest the measure then lacks, or goes. Otherwise the change of a kind that
// makes the measure fit is made; where several of one kind fit, the one the
// evidence favours: the notes' onsets lying
// best on the meter's beats, then the rhythm of the other staves of the
// system in that measure, then a flag before a beam (the weaker symbol);
// where nothing tells them apart, none. A measure still too long under a
// signature that other measures of the section fit keeps its printed
// length: its last notes are shortened (a rest at its end goes), so the
// measures after it stay on time; the section's last measure is left as
// read. Measures are judged only under a time signature read on the page,
// never under the 4/4 a score starts with.
// A signature read inside a staff (rests at a barline can look like one)
// that none of the measures after it fits (in the staff's later systems
// too, up to the next signature), while the one before fits some,
// was no signature and goes; when the measure it opened then lacks one
// rest's time, that rest is put where it stood.
class CMeasureLengthPass : public CEditingPass {
 public:
  using CEditingPass::CEditingPass;
  static constexpr int kMaxMends = 64;
  // Surveys every staff first (the measures that fit, the onsets of each
  // measure's notes), then mends.
  int Run(const PassProgress* progress = nullptr) override;
  int Mended() const { return m_mended; }
  int Trimmed() const { return m_trimmed; }
  int Dropped() const { return m_dropped; }

  // What the survey keeps of one measure: its notes' onsets (wholes, as
  // numerator and denominator) when it is one voice; its length when a
  // signature can be judged by it; whether a signature was read in it.
  struct MeasureRhythm {
    std::vector<std::pair<std::int64_t, std::int64_t>> onsets;
    std::optional<std::pair<std::int64_t, std::int64_t>> length;
    bool notes = false, signature = false;
  };

 protected:
  int ProcessStaff() override;

 private:
  // Mends one measure of the open staff; false when none was mended.
  bool MendOne();
  // Takes away one signature of the open staff that no measure fits.
  bool DropFalseSignature();
  void Survey();
  // The onsets of the measure in the system's other staves.
  std::vector<std::pair<std::int64_t, std::int64_t>> OtherStaves(int measure) const;
  // Whether the tip of the open staff's stem (at `off`) lies on a beam of
  // another staff of its system: a beam drawn across the staves hides the
  // flag of a note of the other voice whose stem crosses it.
  bool TipOnOtherBeam(const notation::StaffRecordView& view, int off) const;
  bool Confirmed(notation::TimeSignature sig) const;
  // The measures of the open staff's later systems in the section that
  // fit `read` and `old`, up to the next signature read.
  void CountLaterSystems(notation::TimeSignature read, notation::TimeSignature old, int& fitsRead, int& fitsOld) const;
  // Whether the measure (its index in the open staff) is the section's last.
  bool LastMeasure(int measure) const;

  notation::TimeSignature m_entered;  // in force where the system starts
  notation::TimeSignature m_ended;    // where the first staff of it ended
  bool m_known = false, m_endedKnown = false, m_surveying = false;
  int m_section = -1, m_mended = 0, m_trimmed = 0, m_dropped = 0;
  // Per (section, page, system): each staff's measures.
  std::map<std::tuple<int, int, int>, std::map<int, std::vector<MeasureRhythm>>> m_rhythms;
  // Per (section, page, system): each staff's beams, page units.
  std::map<std::tuple<int, int, int>, std::map<int, std::vector<Rect16>>> m_beams;
  // Per section: the measures that fit each signature; its last system.
  std::map<std::tuple<int, int, int>, int> m_fitting;
  std::map<int, std::pair<int, int>> m_lastSystem;
};

}  // namespace qv::rec
