/*
 * Tells palette windows from others by the id range 16384 to 16394, tried on the window's own
 * control id first and, for a control bar, on its bar id.
 */
#include "scoredoc/palette_windows.h"

#include "platform/ui/control_bars.h"
#include "platform/ui/wnd.h"

namespace qv::scoredoc {
namespace {
bool IsPaletteId(int id) { return id >= kFirstPaletteWindowId && id <= kLastPaletteWindowId; }
}  // namespace

bool SdocIsPaletteWindow(const CWnd* window) {
  if (window == nullptr) return false;
  if (IsPaletteId(window->GetDlgCtrlID())) return true;
  const auto* bar = dynamic_cast<const CControlBar*>(window);
  return bar != nullptr && IsPaletteId(static_cast<int>(bar->GetBarId()));
}

}  // namespace qv::scoredoc
