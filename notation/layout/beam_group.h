#pragma once

// The stems of a beam group as the staff holds them: each stem with its beam
// record ("beam" for the first, "bea~" for the others) and its chord record.
// Bounded by the staff's records; a damaged group gives fewer stems or none.

#include <vector>

#include "notation/metrics/staff_access.h"

namespace qv::notation {

struct BeamMember {
  int stem = -1, record = -1, voice = -1;
};

// The "beam" record of the group the stem belongs to, or -1.
int NotaBeamRecordOfStem(const StaffRecordView& staff, int stemOffset);
// The group that starts at the "beam" record, first stem first. With its
// first stem and chord known the walk starts at the record.
std::vector<BeamMember> NotaCollectBeamGroup(const StaffRecordView& staff, int beamOffset, int firstStem = -1,
                                             int firstVoice = -1);

}  // namespace qv::notation
