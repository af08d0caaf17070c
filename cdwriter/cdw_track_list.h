#pragma once

// The list of tracks in burning order with each row's selection, and the list
// commands that reorder it.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "cdwriter/cdw_track.h"

namespace qv::cdw {

class TrackList {
 public:
  struct Row {
    std::unique_ptr<TrackItem> item;
    bool selected = false;
  };

  std::size_t Count() const { return m_rows.size(); }
  bool Empty() const { return m_rows.empty(); }
  const TrackItem& Item(std::size_t row) const { return *m_rows.at(row).item; }
  bool Selected(std::size_t row) const { return m_rows.at(row).selected; }
  void Select(std::size_t row, bool on) { m_rows.at(row).selected = on; }
  std::size_t SelectedCount() const;

  bool Contains(std::string_view path) const;
  void Append(std::unique_ptr<TrackItem> item);

  // Every block of selected rows moves by one row; a block at the end it
  // moves towards stays.
  bool CanMoveUp() const;
  bool CanMoveDown() const;
  void MoveUp();
  void MoveDown();
  // Sorts by path, greatest first on the first call, and flips the direction
  // for the next; rows keep their selection.
  void SortByPath();
  void RemoveSelected();
  void RemoveAll() { m_rows.clear(); }

  // Bytes the tracks take on the disc.
  std::uint64_t DiscBytes() const;

 private:
  std::vector<Row> m_rows;
  bool m_sortAscending = false;
};

}  // namespace qv::cdw
