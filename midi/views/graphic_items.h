#pragma once

// Hit areas of the MIDI views. Whatever a view draws that the mouse can
// press, drag or resize registers an item with its pixel rectangle; the view
// hands every mouse message to its item list, which offers it to the items
// newest first. The base item drags a frame that snaps and keeps its size
// limits; derived items apply the edit when the button is released.

#include <cstdint>
#include <list>
#include <memory>

#include "platform/gdi/gdi_types.h"

namespace qv::midviews {

enum ItemKind : std::uint32_t {
  kItemRulerMark = 2,
  kItemEvent = 3,  // notes, events and the keys of the keyboard strip
  kItemBackground = 4,
  kItemTrackLabel = 5,
  kItemCorner = 6,
};

enum ItemFlag : std::uint16_t {
  kItemMove = 0x0001,
  kItemLeft = 0x0002,
  kItemTop = 0x0004,
  kItemRight = 0x0008,
  kItemBottom = 0x0010,
  kItemCentreX = 0x0020,
  kItemCentreY = 0x0040,
  kItemPress = 0x0080,
  kItemGroup = 0x0100,
  kItemFrameDrawn = 0x0200,
  kItemArmed = 0x0400,
  kItemPressed = 0x1000,
  kItemSettable = 0x21FF,
};

enum HitZone : int {
  kZoneNone = 0,
  kZoneInside = 1,
  kZoneLeft = 2,
  kZoneTop = 3,
  kZoneRight = 4,
  kZoneBottom = 5,
  kZoneTopLeft = 6,
  kZoneTopRight = 7,
  kZoneBottomRight = 8,
  kZoneBottomLeft = 9,
};

// What an item answers to a mouse message.
enum Dispatch : int { kNotTaken = 0, kTaken = 1, kCaptured = 2, kSameKind = 3 };

// delta to the nearest multiple of step, ties away from zero; unchanged for
// steps below 2.
int MviewSnap(int delta, int step);

class CMidGraphicItemList;

// The drawing surface a gesture draws its frames on (the view's client DC).
class ItemCanvas {
 public:
  virtual ~ItemCanvas() = default;
  virtual void DrawFrame(const qv::gdi::Rect& r) = 0;
  virtual void Capture(bool on) = 0;
  virtual void SetItemCursor(int zone) = 0;
};

class CMidGraphicItem {
 public:
  CMidGraphicItem() = default;
  virtual ~CMidGraphicItem() = default;
  CMidGraphicItem(const CMidGraphicItem&) = delete;
  CMidGraphicItem& operator=(const CMidGraphicItem&) = delete;

  void SetOwner(std::uint32_t kind, const qv::gdi::Rect* r) {
    itemKind = kind;
    if (r) rect = *r;
  }
  void SetFlags(std::uint16_t f);
  std::uint16_t Flags() const { return flags; }
  void SetGroup(bool on) { flags = static_cast<std::uint16_t>(on ? flags | kItemGroup : flags & ~kItemGroup); }

  int HitZoneAt(int x, int y) const;
  bool IntersectsRect(const qv::gdi::Rect& r) const;
  bool FlagOfZone(int zone) const;

  virtual int GetMinWidth() const { return 2; }
  virtual int GetMinHeight() const { return 2; }
  virtual int GetMaxWidth() const { return 32767; }
  virtual int GetMaxHeight() const { return 32767; }
  virtual int GetSizeStepX() const { return 1; }
  virtual int GetSizeStepY() const { return 1; }
  virtual int GetMoveStepX() const { return 1; }
  virtual int GetMoveStepY() const { return 1; }
  virtual int OnMouseMove(ItemCanvas& c, unsigned keys, int x, int y) { return TrackDrag(c, keys, x, y); }
  virtual int OnLButtonDown(ItemCanvas& c, unsigned keys, int x, int y, int zone) {
    return BeginDrag(c, keys, x, y, zone);
  }
  virtual int OnLButtonUp(ItemCanvas& c, unsigned keys, int x, int y) { return EndDrag(c, keys, x, y); }
  virtual int OnLButtonDblClk(ItemCanvas&, unsigned, int, int) { return kNotTaken; }

  int BeginDrag(ItemCanvas& c, unsigned keys, int x, int y, int zone);
  int TrackDrag(ItemCanvas& c, unsigned keys, int x, int y);
  int EndDrag(ItemCanvas& c, unsigned keys, int x, int y);

  std::uint32_t itemKind = 0;
  qv::gdi::Rect rect;
  qv::gdi::Rect dragRect;
  int dragZone = kZoneNone;
  CMidGraphicItemList* list = nullptr;

 protected:
  std::uint16_t flags = 0;
};

class CMidGraphicItemList {
 public:
  // Registers at the head (newest first) or at the tail (the background).
  CMidGraphicItem* AddItem(std::unique_ptr<CMidGraphicItem> item, bool atTail = false);
  void Clear();
  // Removes the items that meet the rectangle about to be painted; all of
  // them when it is the whole client area. The item being dragged stays.
  void Purge(const qv::gdi::Rect& paint, const qv::gdi::Rect& client);
  std::size_t Count() const { return m_items.size(); }
  bool Empty() const { return m_items.empty(); }
  CMidGraphicItem* Tail() const { return m_items.empty() ? nullptr : m_items.back().get(); }
  template <class F>
  void ForEachFromTail(F&& f) const {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) f(**it);
  }
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& i : m_items) f(*i);
  }

  // Dispatch; true when an item took the message.
  bool OnMouseMove(ItemCanvas& c, unsigned keys, int x, int y, bool buttonDown);
  bool OnLButtonDown(ItemCanvas& c, unsigned keys, int x, int y);
  bool OnLButtonUp(ItemCanvas& c, unsigned keys, int x, int y);
  bool OnLButtonDblClk(ItemCanvas& c, unsigned keys, int x, int y);

  // One press point for all the items of a gesture.
  int startX = 0, startY = 0;
  bool reverse = false;
  bool buttonDown = false;
  // Set by the first item that applied the gesture's edit.
  bool applied = false;

 private:
  template <class Op>
  bool Walk(Op&& op, bool fromTail);
  std::list<std::unique_ptr<CMidGraphicItem>> m_items;
  CMidGraphicItem* m_captured = nullptr;
};

}  // namespace qv::midviews
