#pragma once

// The drum map of a percussion staff: which General MIDI percussion key each
// of its 25 lines and spaces stands for, and the picture the Drum Set dialog
// edits it in (a tall staff between two columns of sound names, a line from
// each position to its sound).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace qv::midviews {

constexpr int kDrumPositions = 25;
using DrumMap = std::array<std::uint8_t, kDrumPositions>;
constexpr std::uint8_t kDrumMapUnset = 0xFF;  // first byte of a map never saved
constexpr int kFirstDrumLabel = 35, kLastDrumLabel = 81;
constexpr int kDrumPictureWidth = 460, kDrumPictureHeight = 400;

DrumMap DefaultDrumMap();

struct DrumMapItem {
  qv::gdi::Rect rect;
  int key = 0;
  int index = 0;
  bool position = false;  // a staff position, else a label
  qv::gdi::Point points[2] = {{-1, -1}, {-1, -1}};
};

class CDrumMapModel {
 public:
  explicit CDrumMapModel(const DrumMap& map);

  const DrumMap& Map() const { return m_map; }
  const std::vector<DrumMapItem>& Labels() const { return m_labels; }
  const std::vector<DrumMapItem>& Positions() const { return m_positions; }
  qv::gdi::Rect StaffRect() const { return m_staff; }
  // The label of a key, null when it has none.
  const DrumMapItem* LabelOf(int key) const;

  // Labels first, each list from its end; null when nothing is hit.
  const DrumMapItem* HitTest(qv::gdi::Point p) const;
  // The two ends of the link of a position, false when it has no sound.
  bool LinkEnds(int position, qv::gdi::Point& from, qv::gdi::Point& to) const;

  // A drag from the item under a point to an item of the other kind.
  void BeginDrag(qv::gdi::Point p);
  void MoveDrag(qv::gdi::Point p);
  // True when a link was made.
  bool EndDrag();
  void CancelDrag();
  const DrumMapItem* DragSource() const { return m_source; }
  const DrumMapItem* DragTarget() const { return m_target; }
  // A right click: cancels a drag, else unlinks the position under it.
  void RightClick(qv::gdi::Point p);
  void SetDefault();
  bool IsComplete() const;

 private:
  void SetKey(int position, int key);

  DrumMap m_map{};
  qv::gdi::Rect m_staff;
  std::vector<DrumMapItem> m_labels, m_positions;
  const DrumMapItem* m_source = nullptr;
  const DrumMapItem* m_target = nullptr;
};

}  // namespace qv::midviews
