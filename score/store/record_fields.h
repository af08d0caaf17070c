#pragma once

// Kept for the files not yet moved to the per-kind headers of
// score/store/records/; new code includes those.

#include "score/store/records/all.h"
