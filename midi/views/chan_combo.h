#pragma once

// The channel picker in the piano roll's top-left corner: the channel numbers
// with the colours their notes are drawn in, drawn by the program both in the
// box and in its list.

#include <functional>

class QKeyEvent;

#include "platform/gdi/gdi_types.h"
#include "platform/ui/controls.h"

namespace qv::midviews {

class CChanComboBox : public CComboBox {
 public:
  static constexpr int kControlId = 20887;
  static constexpr int kChannelCount = 16;
  static constexpr int kRows = 18;

  // Creates the box over the owner's top-left corner.
  BOOL CreateInView(CWnd& owner, int width, int height);
  void Place(int width, int height);
  // The numbers from `first` to the channel limit (16 without one).
  void Fill(int first = 1);
  // Told the chosen channel number (1..16) when the user picks one.
  std::function<void(int)> onChoose;
  // The highest number offered, asked at each fill.
  std::function<int()> channelLimit;
  // True while the owner takes step-time input: the keys it steps with then
  // go to the owner, not to the box.
  std::function<bool()> ownerStepping;
  // The keys handed on while stepping: the keypad, Left, Right and Delete.
  static bool IsStepKey(UINT vk);
  // Hands a key of the box to the owner while it steps; true when it did.
  bool PassToOwner(const QKeyEvent& key);

  // One item: its number right-aligned and, where the item is wide enough,
  // a swatch of the channel's colour; number 0 (every channel) a picture of
  // all the colours.
  static void DrawChannelItem(CDC& dc, int number, const CRect& r, bool selected);
  // A dialog's owner-drawn channel list (items " 1" to "16") drawn as this box draws.
  static void DrawItemsOf(CComboBox& box);

 private:
  CWnd* m_owner = nullptr;
};

}  // namespace qv::midviews
