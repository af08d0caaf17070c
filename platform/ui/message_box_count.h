#pragma once

// How many message boxes were shown so far: a caller can tell whether the
// user already heard of a failure before saying it again.

namespace qv::ui {
unsigned long MessageBoxesShown();
}  // namespace qv::ui
