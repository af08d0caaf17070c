#pragma once

// The colour label: a channel or track number on its own colour, with black
// or white text, whichever reads better on it.

#include <string>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/wnd.h"

namespace qv::skin {

// " 1" for number 0; nothing for a negative number.
std::string PxColorLabelText(int number);
// Black on light colours (red + 2 x green + blue above 384), else white.
qv::gdi::ColorRef PxColorLabelTextColor(qv::gdi::ColorRef background);

class CPxColorLabel : public CWnd {
 public:
  BOOL Create(int number, qv::gdi::ColorRef colour, const CRect& rect, CWnd* parent, UINT id);
  void SetColor(qv::gdi::ColorRef colour);
  void SetNumber(int number);
  int Number() const { return m_number; }
  qv::gdi::ColorRef Color() const { return m_colour; }
  qv::gdi::ColorRef TextColor() const { return m_text; }

 protected:
  void OnPaint() override;
  // The label notifies its owner of a click, as a notifying static does.
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  int m_number = -1;
  qv::gdi::ColorRef m_colour = 0, m_text = 0;
};

}  // namespace qv::skin
