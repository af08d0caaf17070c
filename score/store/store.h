#pragma once

// Every store function, for callers that use many areas. Prefer the area
// headers: blocks, cursors, records, geometry, chords, ties, spanning,
// measures, signatures and copies.

#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/measures.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"
#include "score/store/ties.h"
