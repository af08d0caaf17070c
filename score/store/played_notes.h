#pragma once

// The notes sounding during playback, kept by the score editor: a queue of
// 64 entries (addressed modulo 64 by two counters) and, per section and
// section staff position, the cell of the voice that sounds there last.

#include <array>
#include <cstdint>

namespace qv {

struct PlayedNote {
  std::uint16_t voice = 0;     // voice record offset
  std::uint16_t key = 0;       // stem or note key; 0 marks an entry taken out
  std::uint32_t position = 0;  // packed staff position
  std::uint16_t part = 0;      // section staff position
};

struct PlayedCell {
  std::uint16_t voice = 65535;  // voice record offset; 65535 empty
  std::uint32_t position = 0;
  std::int16_t number = -1;  // voice number; -1 none
};

class CPlayedNoteTable {
 public:
  static constexpr int kQueue = 64, kSections = 32, kParts = 36;
  CPlayedNoteTable();

  void Reset();
  bool Contains(const PlayedNote& entry) const;
  int GetCellVoice(const PlayedNote& entry) const;
  void RemovePage(int page);
  int Pop(PlayedNote& out);
  int Update(const PlayedNote& entry, bool on);
  int SetCell(const PlayedNote& entry, int voice);
  bool TakeHeld(PlayedCell* out);

  int WriteCounter() const { return m_write; }
  int ReadCounter() const { return m_read; }
  const PlayedNote& At(int counter) const { return m_entries[Slot(counter)]; }

 private:
  static std::size_t Slot(int counter) { return static_cast<std::size_t>(counter & (kQueue - 1)); }
  // Null for a position outside the table.
  PlayedCell* CellOf(const PlayedNote& entry);
  const PlayedCell* CellOf(const PlayedNote& entry) const;
  static bool Same(const PlayedNote& a, const PlayedNote& b) { return a.key == b.key && a.position == b.position; }

  std::int32_t m_write = 0, m_read = 0;
  std::array<PlayedNote, kQueue> m_entries{};
  PlayedCell m_held;
  std::array<std::array<PlayedCell, kParts>, kSections> m_cells{};
};

}  // namespace qv
