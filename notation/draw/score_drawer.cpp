#include "notation/draw/score_drawer.h"

#include "notation/metrics/palette_ids.h"
#include "notation/record_fields.h"

namespace qv::notation {

CScoreDrawer::CScoreDrawer(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreLayout(header, store, settings) {}

bool NotaIsRecordVisible(const gdi::DeviceContext& dc, std::uint8_t flags, std::uint32_t editMode) {
  if (!(flags & field::kFlagHidden)) return true;
  if (dc.IsPrinting()) return false;
  return (flags & field::kFlagSelected) || (editMode & kModeHiddenSymbols);
}

}  // namespace qv::notation
