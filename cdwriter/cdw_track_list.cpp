/*
 * Reorders, searches and sizes the rows of the track list. Each row owns its track and carries its
 * own selection flag, so swapping whole rows moves both together. CanMoveUp and CanMoveDown look
 * for the same neighbouring pair that MoveUp and MoveDown swap, so they tell beforehand whether a
 * move would change anything.
 */
#include "cdwriter/cdw_track_list.h"

#include <algorithm>
#include <utility>

#include "cdwriter/cdw_disc_image.h"

namespace qv::cdw {

std::size_t TrackList::SelectedCount() const {
  return std::size_t(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.selected; }));
}

bool TrackList::Contains(std::string_view path) const {
  return std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& r) { return r.item->path == path; });
}

void TrackList::Append(std::unique_ptr<TrackItem> item) { m_rows.push_back({std::move(item), false}); }

bool TrackList::CanMoveUp() const {
  for (std::size_t i = 1; i < m_rows.size(); ++i)
    if (m_rows[i].selected && !m_rows[i - 1].selected) return true;
  return false;
}

bool TrackList::CanMoveDown() const {
  for (std::size_t i = 0; i + 1 < m_rows.size(); ++i)
    if (m_rows[i].selected && !m_rows[i + 1].selected) return true;
  return false;
}

void TrackList::MoveUp() {
  // Going down the list lets the unselected row above a block sink through it: A, [B], [C] becomes
  // [B], A, [C], then [B], [C], A.
  for (std::size_t i = 0; i + 1 < m_rows.size(); ++i)
    if (!m_rows[i].selected && m_rows[i + 1].selected) std::swap(m_rows[i], m_rows[i + 1]);
}

void TrackList::MoveDown() {
  for (std::size_t a = m_rows.size(); a-- > 1;)
    if (!m_rows[a].selected && m_rows[a - 1].selected) std::swap(m_rows[a], m_rows[a - 1]);
}

void TrackList::SortByPath() {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < m_rows.size(); ++j) {
      const int c = m_rows[j].item->path.compare(m_rows[best].item->path);
      // Strict comparisons keep the earlier of two equal paths as the best so far.
      if (m_sortAscending ? c < 0 : c > 0) best = j;
    }
    if (best != i) std::swap(m_rows[i], m_rows[best]);
  }
  m_sortAscending = !m_sortAscending;
}

void TrackList::RemoveSelected() {
  std::erase_if(m_rows, [](const Row& r) { return r.selected; });
}

std::uint64_t TrackList::DiscBytes() const {
  std::uint64_t total = 0;
  for (const Row& r : m_rows) total += CdwTrackSectors(*r.item) * kCdSectorBytes;
  return total;
}

}  // namespace qv::cdw
