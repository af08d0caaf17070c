#pragma once

// The record fields and drawing constants of the signature records, shared by their
// inserters and their drawer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include "notation/draw/score_drawer.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::signature_records {

constexpr int kKeySize = kysg_field::kSize, kTimeSize = tmsg_field::kSize;
constexpr int kEditWholeStore = 32, kEditSystem = 128;
constexpr int kResultNothing = 0, kResultInserted = 3, kResultChanged = 4;
constexpr int kHiddenTimeFlag = 2;

}  // namespace qv::notation::signature_records
