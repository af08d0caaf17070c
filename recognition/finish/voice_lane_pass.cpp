#include "recognition/finish/voice_lane_pass.h"

#include <cstdint>
#include <map>
#include <vector>

#include "notation/metrics/measure_check.h"
#include "notation/metrics/staff_access.h"
#include "recognition/finish/measure_voices.h"
#include "recognition/finish/passes_internal.h"
#include "score/store/chords.h"
#include "score/store/records.h"
#include "score/store/records/all.h"
#include "score/store/spanning.h"

namespace qv::rec {

using namespace detail;

namespace {

// Whether a chord of the staff has two stems on one head (a unison of the
// voices): a fixed lower voice plays on a channel of its own, and the head
// would sound twice.
bool SharesHead(const StaffRecordView& view) {
  for (int off = 0; off >= 0; off = view.Next(off)) {
    if (!Tagged(view, off, kTagVrte, vrte_field::kSize)) continue;
    const std::vector<int> stems = view.StemsOf(off);
    for (std::size_t i = 0; i + 1 < stems.size(); ++i)
      for (const std::uint8_t* a : view.NotesOf(stems[i]))
        for (const std::uint8_t* b : view.NotesOf(stems[i + 1]))
          if (NoteView(a).Step() == NoteView(b).Step()) return true;
  }
  return false;
}

}  // namespace

int CVoiceLanePass::ProcessStaff() {
  const StaffRecordView view(m_store, m_cursor);
  std::uint8_t* staff = m_store->cursors[static_cast<std::size_t>(m_cursor)].pStaff;
  const int height = StoStaffHeight(m_store, m_cursor);
  if (m_place.section != m_section) m_section = m_place.section, m_ended = {}, m_endedKnown = false;
  // A system's staves start with the signature the system before ended in.
  if (m_place.staff == 0) m_entered = m_ended, m_enteredKnown = m_endedKnown;
  notation::TimeSignature sig = m_entered;
  bool known = m_enteredKnown;
  notation::MeasureSpan span;
  const bool shared = SharesHead(view);
  for (int at = 0; notation::NotaNextMeasure(view, at, sig, span); at = span.last) {
    for (int off = span.first; off >= 0 && off <= span.last && !known; off = view.Next(off))
      known = Tagged(view, off, kTagTmsg, TimeView::kSize) != nullptr;
    // With no signature read yet the measure's length is a guess: a
    // reading judged against it is not fixed.
    if (shared || !known) continue;
    for (const auto& [stem, in] : MeasureVoices(view, span, sig, height))
      if (!in.settled) break;
      else if (std::uint8_t* r = Tagged(view, stem, kTagStem, stem_field::kSize))
        StoSetStemVoice(staff, r, in.voice | stem_field::kUserVoice);
  }
  if (m_place.staff == 0) m_ended = sig, m_endedKnown = known;
  return 1;
}

}  // namespace qv::rec
