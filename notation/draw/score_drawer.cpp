#include "notation/draw/score_drawer.h"

#include <utility>

#include "notation/metrics/palette_ids.h"
#include "notation/record_fields.h"

namespace qv::notation {

CScoreDrawer::CScoreDrawer(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreLayout(header, store, settings) {}

CScoreDrawer::PaperScope::PaperScope(CScoreDrawer& drawer, const gdi::DeviceContext& dc) : m_drawer(drawer) {
  if (!dc.IsPrinting() || drawer.m_onPaper) return;
  m_active = true;
  m_dragState = std::exchange(drawer.m_dragState, 0);
  m_showShapeHandles = std::exchange(drawer.m_showShapeHandles, false);
  m_settings = &drawer.Settings();
  m_paperSettings = *m_settings;
  m_paperSettings.editMode = 0;
  drawer.SetSettings(&m_paperSettings);
  drawer.m_onPaper = true;
}

CScoreDrawer::PaperScope::~PaperScope() {
  if (!m_active) return;
  m_drawer.m_onPaper = false;
  m_drawer.SetSettings(m_settings);
  m_drawer.m_showShapeHandles = m_showShapeHandles;
  m_drawer.m_dragState = m_dragState;
}

bool NotaIsRecordVisible(const gdi::DeviceContext& dc, std::uint8_t flags, std::uint32_t editMode) {
  if (!(flags & field::kFlagHidden)) return true;
  if (dc.IsPrinting()) return false;
  return (flags & field::kFlagSelected) || (editMode & kModeHiddenSymbols);
}

}  // namespace qv::notation
