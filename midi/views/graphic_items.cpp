/*
 * Lets the mouse move and resize rectangular items on a canvas, with snapping, size limits and a
 * frame that follows the pointer. BeginDrag arms an item, TrackDrag turns it into a drag once the
 * pointer has moved far enough, and EndDrag leaves the final rectangle in dragRect; the item's own
 * rect is not changed here. The list passes mouse events to its items, remembers which one
 * captured the gesture, and lets grouped items follow it. Start point and button state are kept in
 * the list, so the items of a group measure from the same press.
 */
#include "midi/views/graphic_items.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qv::midviews {

namespace {

constexpr int kReach = 3;          // a press this far outside still hits
constexpr int kWideEnough = 10;    // items this wide get full edge widths
constexpr int kDragThreshold = 1;  // a drag starts beyond this many pixels

// The edge width and outer margin of an item `size` pixels across.
void EdgeWidths(int size, int& w, int& m) {
  if (size >= kWideEnough) {
    w = kReach;
    m = 0;
  } else {
    // Small items give up inner edge width and gain outer margin, so that a middle part stays free
    // for moving. Size 8 gives w = 2, m = 1; size 4 gives 0 and 3. At size 2, w is -1: the edge
    // zones then lie wholly outside the item.
    w = (size - 4) / 2;
    m = kReach - std::max(w, 0);
  }
}

// Moves one side by `change` while the size stays within [lo, hi]; twice the
// change when both sides move about the centre.
void MoveSide(std::int32_t& side, std::int32_t& other, int change, bool aboutCentre, bool isLow, int lo, int hi) {
  // About the centre, both sides move, so the size changes by twice the pointer's way. For sides
  // 10 and 30 with the high side pulled by 5 and hi = 26, growth is cut from 10 to 6 and each side
  // moves 3, giving 7 and 33. An odd growth is halved downwards, which keeps the item centred and
  // within hi.
  const int factor = aboutCentre ? 2 : 1;
  const int size = isLow ? other - side : side - other;
  int grow = (isLow ? -change : change) * factor;
  if (size + grow < lo) grow = lo - size;
  if (size + grow > hi) grow = hi - size;
  const int applied = aboutCentre ? grow / 2 : grow;
  if (isLow) {
    side -= applied;
    if (aboutCentre) other += applied;
  } else {
    side += applied;
    if (aboutCentre) other -= applied;
  }
}

}  // namespace

// Rounds to the nearest multiple of the step, halves away from zero, the same in both directions:
// with step 4, 5 becomes 4, 6 becomes 8 and -6 becomes -8. Steps below 2 mean no snapping and also
// keep zero out of the division.
int MviewSnap(int delta, int step) {
  if (step < 2) return delta;
  return delta >= 0 ? (delta + step / 2) / step * step : (delta - step / 2) / step * step;
}

// Replaces the settable bits and keeps the gesture's state bits. Resizing about the centre moves
// both opposite sides, so a centre flag brings both edge flags with it.
void CMidGraphicItem::SetFlags(std::uint16_t f) {
  std::uint16_t settable = f & kItemSettable;
  if (settable & kItemCentreX) settable |= kItemLeft | kItemRight;
  if (settable & kItemCentreY) settable |= kItemTop | kItemBottom;
  flags = static_cast<std::uint16_t>((flags & ~kItemSettable) | settable);
}

bool CMidGraphicItem::FlagOfZone(int zone) const {
  if (zone < kZoneInside || zone > kZoneBottom) {
    // Corners need both of their edges.
    switch (zone) {
      case kZoneTopLeft:
        return (flags & kItemTop) && (flags & kItemLeft);
      case kZoneTopRight:
        return (flags & kItemTop) && (flags & kItemRight);
      case kZoneBottomRight:
        return (flags & kItemBottom) && (flags & kItemRight);
      case kZoneBottomLeft:
        return (flags & kItemBottom) && (flags & kItemLeft);
      default:
        return false;
    }
  }
  // Zone n from inside to bottom is allowed by flag bit n - 1, so the zone numbers and those flags
  // must stay in the same order.
  return (flags >> (zone - 1)) & 1;
}

// Tests the inside first, then left, right, top and bottom, so a point near a corner counts as
// left or right; corner zones are not produced here. An edge whose flag is off adds its width to
// the inside. For a span of 10 to 18 with both edges on, 13 to 15 is inside, 9 to 12 left and 16
// to 19 right.
int CMidGraphicItem::HitZoneAt(int x, int y) const {
  const auto [l, t, r, b] = rect;
  if (x < l - kReach || x > r + kReach || y < t - kReach || y > b + kReach) return kZoneNone;
  int wx, mx, wy, my;
  EdgeWidths(r - l, wx, mx);
  EdgeWidths(b - t, wy, my);
  const int il = l + ((flags & kItemLeft) ? wx : 0), ir = r - ((flags & kItemRight) ? wx : 0);
  const int it = t + ((flags & kItemTop) ? wy : 0), ib = b - ((flags & kItemBottom) ? wy : 0);
  if (x > il && x < ir && y > it && y < ib) return kZoneInside;
  if (x >= l - mx && x <= l + wx && y >= t && y <= b) return kZoneLeft;
  if (x >= r - wx && x <= r + mx && y >= t && y <= b) return kZoneRight;
  if (y >= t - my && y <= t + wy && x >= l && x <= r) return kZoneTop;
  if (y >= b - wy && y <= b + my && x >= l && x <= r) return kZoneBottom;
  return kZoneNone;
}

bool CMidGraphicItem::IntersectsRect(const qv::gdi::Rect& r) const {
  qv::gdi::Rect out;
  return out.Intersect(rect, r);
}

int CMidGraphicItem::BeginDrag(ItemCanvas& c, unsigned, int x, int y, int zone) {
  // A zone passed in replaces the hit test: a group member then joins the drag even though the
  // pointer is not over it.
  const int z = zone ? zone : HitZoneAt(x, y);
  if (z && FlagOfZone(z)) {
    dragZone = z;
    flags |= kItemArmed;
    if (list) list->startX = x, list->startY = y;
    dragRect = rect;
    c.Capture(true);
    return kTaken;
  }
  // An item that may not be dragged by this zone can still take a plain press; it is not armed and
  // does not capture the mouse.
  if (z && (flags & kItemPress)) {
    dragZone = z;
    flags |= kItemPressed;
    return kTaken;
  }
  return kNotTaken;
}

int CMidGraphicItem::TrackDrag(ItemCanvas& c, unsigned, int x, int y) {
  // An item without a list counts as having the button up, so the code after this branch can use
  // the list pointer freely.
  const bool down = list && list->buttonDown;
  if (!down) {
    const int z = HitZoneAt(x, y);
    const bool can = z && FlagOfZone(z);
    c.SetItemCursor(can ? z : kZoneNone);
    // With the button up no drag can be under way, so leftover state is dropped and cannot resume
    // at the next press.
    flags &= static_cast<std::uint16_t>(~(kItemFrameDrawn | kItemArmed));
    return can ? kTaken : kNotTaken;
  }
  const int sx = list->startX, sy = list->startY;
  if (!(flags & kItemFrameDrawn)) {
    // The drag begins when either axis exceeds the threshold: from (10, 10), (11, 11) is not
    // enough but (12, 10) is. Armed then gives way to frame drawn, which tells the next move that
    // there is a frame to erase.
    if (!(flags & kItemArmed) || (std::abs(x - sx) <= kDragThreshold && std::abs(y - sy) <= kDragThreshold))
      return kNotTaken;
    flags = static_cast<std::uint16_t>((flags & ~kItemArmed) | kItemFrameDrawn);
  } else {
    c.DrawFrame(dragRect);  // erase
  }
  const int dx = x - sx, dy = y - sy;
  // Each move starts again from the untouched rect and the whole distance since the press, so
  // rounding and limits do not add up over the drag.
  dragRect = rect;
  const bool centreX = flags & kItemCentreX, centreY = flags & kItemCentreY;
  switch (dragZone) {
    case kZoneInside: {
      const int mx = MviewSnap(dx, GetMoveStepX()), my = MviewSnap(dy, GetMoveStepY());
      dragRect.Offset(mx, my);
      break;
    }
    default: {
      // A corner matches one horizontal and one vertical test below and so moves two sides, each
      // with its own step and limits.
      const int sdx = MviewSnap(dx, GetSizeStepX()), sdy = MviewSnap(dy, GetSizeStepY());
      if (dragZone == kZoneLeft || dragZone == kZoneTopLeft || dragZone == kZoneBottomLeft)
        MoveSide(dragRect.left, dragRect.right, sdx, centreX, true, GetMinWidth(), GetMaxWidth());
      if (dragZone == kZoneRight || dragZone == kZoneTopRight || dragZone == kZoneBottomRight)
        MoveSide(dragRect.right, dragRect.left, sdx, centreX, false, GetMinWidth(), GetMaxWidth());
      if (dragZone == kZoneTop || dragZone == kZoneTopLeft || dragZone == kZoneTopRight)
        MoveSide(dragRect.top, dragRect.bottom, sdy, centreY, true, GetMinHeight(), GetMaxHeight());
      if (dragZone == kZoneBottom || dragZone == kZoneBottomRight || dragZone == kZoneBottomLeft)
        MoveSide(dragRect.bottom, dragRect.top, sdy, centreY, false, GetMinHeight(), GetMaxHeight());
      break;
    }
  }
  c.DrawFrame(dragRect);
  c.SetItemCursor(dragZone);
  return kTaken;
}

int CMidGraphicItem::EndDrag(ItemCanvas& c, unsigned, int, int) {
  // Drawing the same frame a second time removes it, so this must happen before dragRect is
  // changed.
  if (flags & kItemFrameDrawn) c.DrawFrame(dragRect);
  if (!(flags & (kItemFrameDrawn | kItemArmed))) {
    // A plain press took no capture and drew no frame, so clearing its flag is all there is to
    // end.
    if (flags & kItemPressed) {
      flags &= static_cast<std::uint16_t>(~kItemPressed);
      return kTaken;
    }
    return kNotTaken;
  }
  const bool dragged = flags & kItemFrameDrawn;
  flags &= static_cast<std::uint16_t>(~(kItemFrameDrawn | kItemArmed));
  dragZone = kZoneNone;
  c.SetItemCursor(kZoneNone);
  c.Capture(false);
  dragRect.Normalize();
  // An armed item that never moved has nothing to apply.
  if (!dragged) dragRect = rect;
  return kTaken;
}

// ---- the list ----

CMidGraphicItem* CMidGraphicItemList::AddItem(std::unique_ptr<CMidGraphicItem> item, bool atTail) {
  // The item needs the way back to its list for the shared start point. The list owns the item;
  // the returned pointer is good until a Purge or Clear removes it. Items at the head are asked
  // first on a press.
  item->list = this;
  CMidGraphicItem* raw = item.get();
  if (atTail) m_items.push_back(std::move(item));
  else m_items.push_front(std::move(item));
  return raw;
}

void CMidGraphicItemList::Clear() {
  m_items.clear();
  // The captured pointer does not own its item and would dangle once the items are gone.
  m_captured = nullptr;
}

void CMidGraphicItemList::Purge(const qv::gdi::Rect& paint, const qv::gdi::Rect& client) {
  // A drag in progress outlives any repaint: the window system may repaint
  // the whole view while the button is down.
  const bool all = paint == client;
  m_items.remove_if([&](const auto& i) { return i.get() != m_captured && (all || i->IntersectsRect(paint)); });
}

// Offers an event to the items in turn until one takes it. kSameKind narrows the rest to that
// item's kind; kCaptured makes the item the gesture's owner and starts over with the other group
// members. If B captures among A, B and C and only C is grouped, the second round asks C alone.
template <class Op>
bool CMidGraphicItemList::Walk(Op&& op, bool fromTail) {
  std::uint32_t kindFilter = 0;
  CMidGraphicItem* captured = m_captured;
  bool took = false;
  // Snapshot: an item's handler may not remove items, but the list must not
  // be walked while it changes either way.
  std::vector<CMidGraphicItem*> order;
  order.reserve(m_items.size());
  for (auto& i : m_items) order.push_back(i.get());
  if (fromTail) std::reverse(order.begin(), order.end());
  for (std::size_t n = 0; n < order.size(); ++n) {
    CMidGraphicItem* item = order[n];
    if (kindFilter && item->itemKind != kindFilter) continue;
    if (captured && (item == captured || !(item->Flags() & kItemGroup))) continue;
    const int answer = op(*item);
    if (answer == kTaken) return true;
    if (answer == kSameKind) kindFilter = item->itemKind;
    if (answer == kCaptured && !captured) {
      captured = item;
      took = true;
      // The loop's increment wraps this largest value round to 0, so the next item looked at is
      // the first one again.
      n = static_cast<std::size_t>(-1);  // again from the first end, the group only
    }
  }
  if (captured) m_captured = captured;
  return took;
}

bool CMidGraphicItemList::OnMouseMove(ItemCanvas& c, unsigned keys, int x, int y, bool down) {
  buttonDown = down;
  // Walk would leave out the captured item, so a running gesture is handed round here, and an
  // answer of taken from one item does not keep it from the others.
  if (m_captured) {
    // The gesture's items follow together: the captured one and its group.
    for (auto& i : m_items)
      if (i.get() == m_captured || (i->Flags() & kItemGroup)) i->OnMouseMove(c, keys, x, y);
    // Moving items to the left reverses the order in which the release is delivered: a start at x
    // = 100 and a pointer at 80 sets it.
    reverse = m_captured->dragZone == kZoneInside && startX > x;
    return true;
  }
  return Walk([&](CMidGraphicItem& i) { return i.OnMouseMove(c, keys, x, y); }, false);
}

bool CMidGraphicItemList::OnLButtonDown(ItemCanvas& c, unsigned keys, int x, int y) {
  buttonDown = true;
  applied = false;
  m_captured = nullptr;
  CMidGraphicItem* pressed = nullptr;
  for (auto& i : m_items) {
    // Zone 0 asks the item to find the zone itself. The first item that takes the press ends the
    // search, so of overlapping items the one nearest the head wins.
    const int answer = i->OnLButtonDown(c, keys, x, y, 0);
    if (answer == kNotTaken) continue;
    pressed = i.get();
    break;
  }
  if (!pressed) return false;
  // A press on a member of the group arms the whole group.
  if ((pressed->Flags() & kItemGroup) && (pressed->Flags() & kItemArmed)) {
    // The others receive the pressed item's zone, so pulling one right edge pulls the right edge
    // of each member that allows it. A plain press does not spread, since it leaves the item
    // unarmed.
    for (auto& i : m_items)
      if (i.get() != pressed && (i->Flags() & kItemGroup)) i->OnLButtonDown(c, keys, x, y, pressed->dragZone);
  }
  m_captured = pressed;
  const int z = pressed->dragZone;
  reverse = z == kZoneLeft || z == kZoneTopLeft || z == kZoneBottomLeft;
  return true;
}

bool CMidGraphicItemList::OnLButtonUp(ItemCanvas& c, unsigned keys, int x, int y) {
  buttonDown = false;
  bool took = false;
  if (m_captured) {
    // The receivers are gathered first, which allows the order to be reversed. Each one gets the
    // release even after another has taken it, because each has its own frame and flags to clear.
    std::vector<CMidGraphicItem*> order;
    for (auto& i : m_items)
      if (i.get() == m_captured || (i->Flags() & kItemGroup)) order.push_back(i.get());
    if (reverse) std::reverse(order.begin(), order.end());
    for (CMidGraphicItem* i : order)
      if (i->OnLButtonUp(c, keys, x, y) != kNotTaken) took = true;
  } else {
    took = Walk([&](CMidGraphicItem& i) { return i.OnLButtonUp(c, keys, x, y); }, reverse);
  }
  // Cleared after the handlers have run, whichever branch was used, so the next press starts
  // without an owner.
  m_captured = nullptr;
  reverse = false;
  return took;
}

bool CMidGraphicItemList::OnLButtonDblClk(ItemCanvas& c, unsigned keys, int x, int y) {
  return Walk([&](CMidGraphicItem& i) { return i.OnLButtonDblClk(c, keys, x, y); }, false);
}

}  // namespace qv::midviews
