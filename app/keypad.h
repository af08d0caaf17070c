#pragma once

// The step-time recording keyboard (a picture of the numeric keypad that
// lights the key pressed) and the colour chooser with the program's one set
// of sixteen custom colours.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

struct KeypadRegion {
  CRect rect;
  UINT id;
  UINT virtualKey;
  int flag;
};
// The twenty regions in table order.
const std::array<KeypadRegion, 20>& KeypadRegions();
// The keypad picture (PNG bytes) and its size.
std::vector<std::uint8_t> AppDrawKeypadPicture(CSize* size);

class CKeypadControl : public CWnd {
 public:
  std::vector<KeypadRegion> m_regions;
  int m_pressed = -1, m_hover = -1, m_lit = -1;
  bool m_showPressed = false, m_captured = false;
  void SetPicture(std::vector<std::uint8_t> png, CSize size);
  int RegionAt(CPoint point) const;
  CSize PictureSize() const { return m_size; }

 protected:
  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override { OnLButtonDown(flags, point); }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 private:
  std::vector<std::uint8_t> m_png;
  CSize m_size;
};

class CKeypadWnd : public CDialog {
 public:
  explicit CKeypadWnd(CWnd* parent = nullptr);
  BOOL Create(UINT titleId, UINT checkTextId, bool show);
  void HighlightKey(UINT virtualKey, int flag, bool down);
  // A step key typed in a view: its own region when it has one (Ctrl picks
  // the measure arrows), else the first region of its command (Delete shows
  // as the keypad's period, the main 9 as the keypad's).
  void ShowStepKey(UINT virtualKey, bool ctrl, UINT command, bool down);
  int CheckState() const { return m_check; }
  CKeypadControl& Keypad() { return m_keypad; }
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Keys typed while the keypad has the focus reach the frame's
  // accelerators and the score view in front.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void OnCancel() override;

 private:
  CKeypadControl m_keypad;
  CButton m_checkBox;
  int m_check = 0;
  std::string m_title, m_checkText;
};

// The shared custom colours: seven pale ones, then nine free (0xFFFFFFFF).
std::array<COLORREF, 16>& AppCustomColors();
// Back to the colours of a fresh start (tests share one process).
void AppResetCustomColors();
// 1 when the colour is already there; else it takes the first free entry
// (entry 0 when none is free) and the result is 0.
int AppAddCustomColor(COLORREF color);

class CKVColorDlg {
 public:
  CKVColorDlg(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
  std::intptr_t DoModal();
  COLORREF GetColor() const { return m_color; }

 private:
  COLORREF m_color;
  DWORD m_flags;
  CWnd* m_parent;
};

// Shows the keypad during step-time recording when the program's flags ask
// for it (the MIDI document places it beside the console).
void AppInstallStepKeypad();
namespace qv::mididoc {
class IMidStepKeypad;
}
// The keypad shown during step-time recording; once its "Do not display
// this window in the future" was ticked and the window closed, it shows no
// more (the program's flags keep that).
qv::mididoc::IMidStepKeypad& AppStepKeypad();
