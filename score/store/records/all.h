#pragma once

// Every record view and field table, for code that reads many kinds.

#include "score/store/records/arpeggio.h"
#include "score/store/records/barline.h"
#include "score/store/records/beam.h"
#include "score/store/records/clef.h"
#include "score/store/records/key.h"
#include "score/store/records/marks.h"
#include "score/store/records/note.h"
#include "score/store/records/record_view.h"
#include "score/store/records/spans.h"
#include "score/store/records/stem.h"
#include "score/store/records/tie_slur.h"
#include "score/store/records/time.h"
#include "score/store/records/tuplet.h"
#include "score/store/records/vertical.h"
