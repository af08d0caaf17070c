#pragma once

// The record fields and drawing constants of the text record fields, shared by their
// inserters and their drawer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "notation/draw/score_drawer.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::text_record_fields {

constexpr int kTextRecordSize = text_field::kSize;
constexpr int kFitNameChar = 7;  // a style whose eighth name character is a space is fitted
constexpr int kMaxFitSteps = 256;
constexpr gdi::ColorRef kEditFill = 0xD0D0D0;
constexpr gdi::ColorRef kSelectionFill = 0x2F2F2F;
constexpr gdi::ColorRef kAllColourBits = 0xFFFFFF;
constexpr int kFreeTextStyle = 0;
constexpr int kToolActed = 3;
// The text as measured and drawn: its first line and one space.
inline std::string ShownLine(std::string_view stored) {
  CFormattedText t;
  t.SetText(stored.empty() ? std::nullopt : std::optional<std::string_view>(stored));
  return t.GetLineText(0) + " ";
}

}  // namespace qv::notation::text_record_fields
