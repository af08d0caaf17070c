#pragma once

// The tempo items of a score as its staves give them: the user's curve
// (kept with the score) and the items derived from the tempo marks of each
// staff (tempo words, metronome marks, rit. and accel. spans, whose ramps
// step the tempo down or up in ten steps and then return to the tempo in
// force before them). A staff's records are scanned to derive its items.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "midi/model/grct_points.h"
#include "score/objects/score_access.h"
#include "score/performance/score_performance.h"
#include "score/store/store_types.h"

namespace qv::playback {

inline constexpr int kDefaultTempoBpm = 120;

// The measures a staff's records cover: its first and last barline numbers,
// widened by one where chords stand before the first or after the last
// barline; -1 when it has no numbered barline.
struct StaffMeasureRange {
  int first = -1, last = -1;
  bool holdsRamp = false;  // a rit. or accel. starts in it
};
StaffMeasureRange PlayStaffMeasureRange(const std::uint8_t* records, int bytes);

// Where the chords of a staff stand in time: the offset (score units) of
// each chord record within its measure, and the length of each measure by
// number. The stored records keep no times of their own: the performance
// gives them.
struct StaffTiming {
  std::map<int, std::uint32_t> chordOffset;  // vrte record offset -> offset
  std::map<int, std::int64_t> measureLength;
};
// Whether a staff of the score holds the start of a rit. or accel.
bool PlayScoreHoldsRamps(ScoreStore* store);

// One staff as the scan sees it.
struct TempoStaff {
  const std::uint8_t* records = nullptr;
  int bytes = 0;
  int width = 0;         // of the staff; x is limited to 0..width
  int kind = 0;          // part of the staff, modulo 16
  int lastMeasure = -1;  // measure number of the staff end, -1 the last barline's
  const StaffTiming* timing = nullptr;
};

// A ramp added by a scan: where it starts and where it closes.
struct TempoRamp {
  int kind = 0;
  midi::GrCtMeasureTime start, end;
};

// Item mode: the staff's tempo marks with measures in [from, to) (-1 no
// limit) become derived items of the staff's kind. The ramps added are
// reported when asked.
void PlayScanStaffItems(midi::CGrCtTempoItems& items, const TempoStaff& staff, int from, int to,
                        std::vector<TempoRamp>* ramps = nullptr);
// The tempo buffer of a score access: the user items and the derived items
// of every staff. The controller windows show and edit them a system at a
// time over the performance (score_tempo.h), not through a staff attached
// here.
class CGrCtTempoBuffer : public IScoreTempoBuffer {
 public:
  // Attaches to the access's score; the items are loaded (and, with
  // `rebuild`, derived) when next asked for, from the store the access
  // then holds.
  void SetStave(CScoreAccess& access, bool rebuild) override;
  bool IsEnabled() const override { return m_enabled; }
  void SetEnabled(bool on) override { m_enabled = on; }
  std::string Dump() const override;

  // Attaches to a store (without an access, as the performance does): the
  // default tempo, the stored items and, with `rebuild`, the derived items
  // of every staff timed by `performance` (converted here when null). The
  // default tempo is the score's, else `fallbackTempo`.
  void Attach(ScoreStore* store, bool rebuild, const ScorePerformance* performance = nullptr,
              int fallbackTempo = kDefaultTempoBpm);
  // Items := stored block, plus the derived items of every staff.
  void Rebuild(bool rebuild, const ScorePerformance* performance = nullptr);

  midi::CGrCtTempoItems& Items() {
    Load();
    return m_items;
  }
  const midi::CGrCtTempoItems& Items() const {
    Load();
    return m_items;
  }
  // The ramps the last rebuild added.
  const std::vector<TempoRamp>& Ramps() const {
    Load();
    return m_ramps;
  }

 private:
  // Loads what SetStave left for later.
  void Load() const;

  CScoreAccess* m_access = nullptr;  // set by SetStave until loaded
  mutable bool m_pendingRebuild = false;
  mutable ScoreStore* m_store = nullptr;
  mutable midi::CGrCtTempoItems m_items;
  mutable std::vector<TempoRamp> m_ramps;
  bool m_enabled = true;
};

// Gives every score access made from now on a tempo buffer of its own.
void PlayInstallTempoBuffers();

}  // namespace qv::playback
