/*
 * Turns Qt key events into the program's key codes, with 0 for a key that has none. An event is
 * first looked up by its Qt key; if that fails, a number-row key is found by its position or its
 * shifted symbol, so that Shift+3 still counts as the key 3.
 */
#include "platform/ui/wnd.h"

#include <QKeyEvent>
#include <string_view>

// The program's key codes for Qt's keys: the keypad's own, the number row
// by its scan codes, the punctuation of a US keyboard.

UINT VirtualKeyOfEvent(const QKeyEvent& key) {
  const bool keypad = (key.modifiers() & Qt::KeypadModifier) != 0;
  // A keypad key stops here even without a code, since the fallbacks below are for the number row
  // only.
  if (const UINT vk = VirtualKeyFromQt(key.key(), keypad); vk != 0 || keypad) return vk;
  // X and Wayland number the keys of the number row 10 ("1") to 19 ("0").
  constexpr quint32 kFirstRowKey = 10, kLastRowKey = 19;
  // Code 10 gives '1', 12 gives '1' + 2 = '3', and 19 gives '0', which comes last in the row.
  if (const quint32 code = key.nativeScanCode(); code >= kFirstRowKey && code <= kLastRowKey)
    return code == kLastRowKey ? '0' : '1' + (code - kFirstRowKey);
  // An event made without a scan code: the shifted digits of a US keyboard.
  if (key.modifiers() & Qt::ShiftModifier) {
    constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";
    // Larger keys would be cut by the cast: Key_ScrollLock, 0x01000026, would become '&' and pass
    // for 7.
    if (key.key() < 0x80)
      if (const std::size_t at = kShiftedDigits.find(static_cast<char>(key.key())); at != std::string_view::npos)
        return '0' + static_cast<UINT>(at);
  }
  return 0;
}

UINT VirtualKeyFromQt(int key, bool keypad) {
  // Must come before the plain digits, which have the same Qt keys.
  if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0);
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk:
        return VK_MULTIPLY;
      case Qt::Key_Plus:
        return VK_ADD;
      case Qt::Key_Minus:
        return VK_SUBTRACT;
      case Qt::Key_Period:
      case Qt::Key_Comma:
        return VK_DECIMAL;
      case Qt::Key_Slash:
        return VK_DIVIDE;
      default:
        break;
    }
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + static_cast<UINT>(key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + static_cast<UINT>(key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as this key.
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_CapsLock:
      return VK_CAPITAL;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_NumLock:
      return VK_NUMLOCK;
    // The keypad's plus and minus have already returned above, so only the main keyboard's get
    // here.
    case Qt::Key_Plus:
      return 0xBB;
    case Qt::Key_Minus:
      return 0xBD;
    default:
      return 0;
  }
}
