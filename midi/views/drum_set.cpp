/*
 * Lays out the drum map picture and keeps the state of editing it. The constructor makes one box
 * for each sound and one for each staff position; HitTest finds the box under a point, and the
 * drag calls use it to join a position to a sound. Begin, move and end must come in that order, as
 * the link is made from the source and target they leave behind. Both are pointers into the item
 * lists, which are filled once in the constructor.
 */
#include "midi/views/drum_set.h"

#include <cstdlib>

namespace qv::midviews {

namespace {

using qv::gdi::Point;
using qv::gdi::Rect;

constexpr DrumMap kDefaultMap = {36, 61, 60, 63, 35, 37, 38, 42, 46, 44, 45, 69, 49,
                                 51, 53, 74, 54, 55, 56, 76, 57, 75, 59, 79, 81};
// The staff picture: five lines 30 pixels apart with four ledger lines
// above and below.
constexpr int kStaffWidth = 135, kStaffHeight = 376;
// Half the distance between two staff lines, so that lines and spaces alternate row by row. The 25
// rows take 375 of the 376 pixels of the staff picture.
constexpr int kRowPitch = 15;
constexpr int kLabelHeight = 13, kPositionHeight = 14;
constexpr int kRightColumnLeft = 358, kRightColumnRight = 458, kRightColumnGap = 2;
constexpr int kLeftColumnLeft = 2, kLeftColumnRight = 102, kLeftColumnTop = 351;
constexpr int kSplitKey = 60;  // keys from here on stand in the left column
// Rows count from the bottom. The eight rows 0 to 7 lie below the staff, and 8 to 16 are its five
// lines and four spaces.
constexpr int kFirstStaffRow = 8, kLastStaffRow = 16;
constexpr int kLedgerInset = 46, kStaffInset = 6;

}  // namespace

DrumMap DefaultDrumMap() { return kDefaultMap; }

CDrumMapModel::CDrumMapModel(const DrumMap& map) : m_map(map) {
  const int left = (kDrumPictureWidth - kStaffWidth) / 2, top = (kDrumPictureHeight - kStaffHeight) / 2;
  m_staff = {left, top, left + kStaffWidth, top + kStaffHeight};
  int index = 0;
  for (int key = kFirstDrumLabel; key <= kLastDrumLabel; ++key, ++index) {
    DrumMapItem item;
    item.key = key;
    item.index = index;
    if (key < kSplitKey) {
      // Keys rise upwards in both columns. The staff spans y 12 to 388, so key 35 has its bottom
      // at 386 and key 59 at 386 - 24 * 15 = 26.
      const int bottom = m_staff.bottom - kRightColumnGap - (key - kFirstDrumLabel) * kRowPitch;
      item.rect = {kRightColumnLeft, bottom - kLabelHeight, kRightColumnRight, bottom};
      // The link starts on the edge that faces the staff. The second point keeps x = -1, which
      // LinkEnds skips.
      item.points[0] = {kRightColumnLeft, (item.rect.top + item.rect.bottom) / 2};
    } else {
      const int rowTop = kLeftColumnTop - (key - kSplitKey) * kRowPitch;
      item.rect = {kLeftColumnLeft, rowTop, kLeftColumnRight, rowTop + kLabelHeight};
      item.points[0] = {kLeftColumnRight, (item.rect.top + item.rect.bottom) / 2};
    }
    m_labels.push_back(item);
  }
  for (int p = 0; p < kDrumPositions; ++p) {
    DrumMapItem item;
    item.position = true;
    item.index = p;
    item.key = m_map[static_cast<std::size_t>(p)];
    const int bottom = m_staff.bottom - 1 - p * kRowPitch;
    const bool onStaff = p >= kFirstStaffRow && p <= kLastStaffRow;
    item.rect = {m_staff.left + (onStaff ? kStaffInset : kLedgerInset), bottom - kPositionHeight,
                 m_staff.right - kStaffInset, bottom};
    const int mid = (item.rect.top + item.rect.bottom) / 2;
    item.points[0] = {item.rect.left, mid};
    item.points[1] = {item.rect.right, mid};
    m_positions.push_back(item);
  }
}

// The index works because the constructor adds the labels in key order without gaps. Key 0, an
// unlinked position, is out of range and gives null.
const DrumMapItem* CDrumMapModel::LabelOf(int key) const {
  if (key < kFirstDrumLabel || key > kLastDrumLabel) return nullptr;
  return &m_labels[static_cast<std::size_t>(key - kFirstDrumLabel)];
}

const DrumMapItem* CDrumMapModel::HitTest(Point p) const {
  const auto inside = [&](const Rect& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  for (auto it = m_labels.rbegin(); it != m_labels.rend(); ++it)
    if (inside(it->rect)) return &*it;
  for (auto it = m_positions.rbegin(); it != m_positions.rend(); ++it)
    if (inside(it->rect)) return &*it;
  return nullptr;
}

bool CDrumMapModel::LinkEnds(int position, Point& from, Point& to) const {
  if (position < 0 || position >= kDrumPositions) return false;
  const DrumMapItem& pos = m_positions[static_cast<std::size_t>(position)];
  const DrumMapItem* label = LabelOf(pos.key);
  if (!label) return false;
  // Takes the pair of ends with the smallest horizontal distance. A label at x 358 and a staff row
  // from 168 to 291 are 190 and 67 apart, so the link goes to 291.
  int best = -1;
  for (const Point& a : label->points) {
    if (a.x < 0) continue;
    for (const Point& b : pos.points) {
      if (b.x < 0) continue;
      const int d = std::abs(a.x - b.x);
      if (best < 0 || d < best) {
        best = d;
        from = a;
        to = b;
      }
    }
  }
  return best >= 0;
}

void CDrumMapModel::BeginDrag(Point p) {
  m_source = HitTest(p);
  m_target = nullptr;
}

void CDrumMapModel::MoveDrag(Point p) {
  if (!m_source) return;
  const DrumMapItem* hit = HitTest(p);
  m_target = hit && hit->position != m_source->position ? hit : nullptr;
}

bool CDrumMapModel::EndDrag() {
  const bool linked = m_source && m_target;
  if (linked) {
    // A drag may start at either kind of item, so the two are sorted out before linking.
    const DrumMapItem* position = m_source->position ? m_source : m_target;
    const DrumMapItem* label = m_source->position ? m_target : m_source;
    SetKey(position->index, label->key);
  }
  CancelDrag();
  return linked;
}

void CDrumMapModel::CancelDrag() { m_source = m_target = nullptr; }

void CDrumMapModel::RightClick(Point p) {
  if (m_source) {
    CancelDrag();
    return;
  }
  if (const DrumMapItem* hit = HitTest(p); hit && hit->position) SetKey(hit->index, 0);
}

void CDrumMapModel::SetDefault() {
  // Goes through SetKey so that the position items change along with the map.
  for (int p = 0; p < kDrumPositions; ++p) SetKey(p, kDefaultMap[static_cast<std::size_t>(p)]);
}

bool CDrumMapModel::IsComplete() const {
  for (std::uint8_t key : m_map)
    if (key == 0) return false;
  return true;
}

// The key is held twice: LinkEnds reads the item and IsComplete reads the map, so both must change
// together. The position is not checked here; callers pass an item's index or a loop value within
// range.
void CDrumMapModel::SetKey(int position, int key) {
  m_map[static_cast<std::size_t>(position)] = static_cast<std::uint8_t>(key);
  m_positions[static_cast<std::size_t>(position)].key = key;
}

}  // namespace qv::midviews
