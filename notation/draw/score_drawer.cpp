/*
 * Two scope guards swap drawer state and put it back when they end, and a visibility test serves
 * hidden records. One guard suspends editing state while printing; the other separates the ink
 * bounds of nested objects. Guards must end in reverse order of opening.
 */
#include "notation/draw/score_drawer.h"

#include <utility>

#include "notation/metrics/palette_ids.h"
#include "notation/record_fields.h"

namespace qv::notation {

CScoreDrawer::CScoreDrawer(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreLayout(header, store, settings) {}

CScoreDrawer::PaperScope::PaperScope(CScoreDrawer& drawer, const gdi::DeviceContext& dc) : m_drawer(drawer) {
  // A nested scope stays inactive, so its destructor cannot bring the screen state back while the
  // outer call still draws.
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

CScoreDrawer::DrawnObject::DrawnObject(CScoreDrawer& drawer, DrawnKind kind) : m_drawer(drawer), m_kind(kind) {
  if (!drawer.m_bounds || !drawer.m_drawnBoxes) return;
  m_active = true;
  // Ink gathered so far belongs to the enclosing object, so it is set aside until this one ends.
  m_outer = drawer.m_bounds->TakeBounds();
}

CScoreDrawer::DrawnObject::~DrawnObject() {
  if (!m_active || !m_drawer.m_bounds) return;
  // An object that left no ink is not reported.
  if (const std::optional<Rect> ink = m_drawer.m_bounds->TakeBounds()) m_drawer.ReportDrawn(m_kind, *ink);
  m_drawer.m_bounds->RestoreBounds(m_outer);
}

bool NotaIsRecordVisible(const gdi::DeviceContext& dc, std::uint8_t flags, std::uint32_t editMode) {
  if (!(flags & field::kFlagHidden)) return true;
  // Decided before the selection test, so selecting a hidden record cannot put it on paper.
  if (dc.IsPrinting()) return false;
  return (flags & field::kFlagSelected) || (editMode & kModeHiddenSymbols);
}

}  // namespace qv::notation
