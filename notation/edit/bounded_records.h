#pragma once

// Reads of a staff record bounded by its own length byte (RecordSpan), for
// records whose kind says little about how long they are.

#include <cstddef>
#include <cstdint>
#include <span>

#include "notation/metrics/staff_metrics.h"
#include "score/store/records/arpeggio.h"
#include "score/store/records/record_view.h"

namespace qv::notation {

// Whether an arpeggio reaches into the neighbouring staff; a record too short
// to name both staves joins none.
inline bool NotaIsJoinedArpeggio(const std::uint8_t* record) {
  const ArpeggioView a(record);
  return a.Tag() == kTagArpg && a.Length() > static_cast<int>(arpg_field::kSecondStaff) &&
         a.FirstStaff() != a.SecondStaff();
}

}  // namespace qv::notation
