#pragma once

// The skinned bitmap button: one image per state from the bitmap cache (a
// transport button shows stopped, paused or running), a pressed look while
// held, and WM_COMMAND with BN_CLICKED to its parent on release inside. A
// check button flips its state on each click. A double click counts as a
// press, so a quick second click on mute or play is not lost.

#include <vector>

#include "platform/ui/wnd.h"

namespace qv::skin {

class CPxBitmapButton : public CWnd {
 public:
  // images[s]: the image of state s; pressed, when given, replaces it while
  // the button is held.
  BOOL Create(CWnd* parent, UINT id, const CRect& rect, std::vector<UINT> images, UINT pressed = 0);
  // Images of a disabled button per state; a state without one shows state
  // 0's.
  void SetDisabledImages(std::vector<UINT> images);
  // A state outside the images changes nothing.
  void SetState(int state);
  int GetState() const { return m_state; }
  void SetCheckButton(bool check) { m_check = check; }
  bool IsPressed() const { return m_pressed; }
  // The image the button paints now.
  UINT ShownImage() const;

  void MouseDown(CPoint p);
  void MouseUp(CPoint p);

 protected:
  void OnPaint() override;
  void OnLButtonDown(UINT, CPoint p) override { MouseDown(p); }
  void OnLButtonUp(UINT, CPoint p) override { MouseUp(p); }
  void OnLButtonDblClk(UINT, CPoint p) override { MouseDown(p); }

 private:
  std::vector<UINT> m_images;
  std::vector<UINT> m_disabledImages;
  UINT m_pressedImage = 0;
  int m_state = 0;
  bool m_pressed = false;
  bool m_check = false;
};

}  // namespace qv::skin
