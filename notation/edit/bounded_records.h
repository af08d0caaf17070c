#pragma once

// Reads of a staff record bounded by its own length byte, for records whose
// kind says little about how long they are.

#include <cstddef>
#include <cstdint>
#include <span>

#include "score/store/records/arpeggio.h"
#include "score/store/records/record_view.h"

namespace qv::notation {

// The bytes the record's length byte covers.
inline std::span<const std::uint8_t> NotaRecordBytes(const std::uint8_t* record) {
  return {record, static_cast<std::size_t>(RecordView(record).Length())};
}

// Whether an arpeggio reaches into the neighbouring staff; a record too short
// to name both staves joins none.
inline bool NotaIsJoinedArpeggio(const std::uint8_t* record) {
  const ArpeggioView a(record);
  return a.Tag() == kTagArpg && a.Length() > static_cast<int>(arpg_field::kSecondStaff) &&
         a.FirstStaff() != a.SecondStaff();
}

}  // namespace qv::notation
