/*
 * Tracks sounding notes in a ring queue and a grid of cells by section and part. Update queues or
 * removes a note, then may move the cell it supersedes into the single held slot, which TakeHeld
 * empties. SetCell fills cells and can displace one into that same slot, so a later displacement
 * overwrites a held cell not yet taken.
 */
#include "score/store/played_notes.h"

namespace qv {

CPlayedNoteTable::CPlayedNoteTable() { Reset(); }

void CPlayedNoteTable::Reset() {
  m_write = m_read = 0;
  m_held = PlayedCell{};
  for (auto& row : m_cells) row.fill(PlayedCell{});
}

PlayedCell* CPlayedNoteTable::CellOf(const PlayedNote& e) {
  // The top byte is the section and the next the page: 0x02050000 is section 2, page 5.
  const std::uint32_t section = e.position >> 24;
  if (section >= kSections || e.part >= kParts) return nullptr;
  return &m_cells[section][e.part];
}
const PlayedCell* CPlayedNoteTable::CellOf(const PlayedNote& e) const {
  return const_cast<CPlayedNoteTable*>(this)->CellOf(e);
}

bool CPlayedNoteTable::Contains(const PlayedNote& entry) const {
  for (int i = m_read; i < m_write; ++i)
    if (Same(At(i), entry)) return true;
  return false;
}

int CPlayedNoteTable::GetCellVoice(const PlayedNote& entry) const {
  const PlayedCell* cell = CellOf(entry);
  return cell && cell->voice == entry.voice ? cell->number : -1;
}

void CPlayedNoteTable::RemovePage(int page) {
  // Compacts in place; kept never passes i, so no unread entry is overwritten.
  int kept = m_read;
  for (int i = m_read; i < m_write; ++i) {
    const PlayedNote e = At(i);
    if (static_cast<int>((e.position >> 16) & 0xff) != page) m_entries[Slot(kept++)] = e;
  }
  m_write = kept;
}

int CPlayedNoteTable::Pop(PlayedNote& out) {
  while (m_read < m_write) {
    const PlayedNote& e = At(m_read++);
    if (e.key != 0) {
      out = e;
      return 1;
    }
  }
  return 0;
}

int CPlayedNoteTable::Update(const PlayedNote& entry, bool on) {
  int changed = 0;
  if (on) {
    if (m_write == m_read || !Same(At(m_write - 1), entry)) {
      m_entries[Slot(m_write++)] = entry;
      // A 65th live entry shares its slot with the oldest, so the read counter must move on.
      if (m_write - m_read > kQueue) ++m_read;  // the oldest is overwritten
      changed = 1;
    }
  } else if (m_write > m_read) {
    if (Same(At(m_read), entry)) {
      m_entries[Slot(m_read)].key = 0;
      while (m_read < m_write && At(m_read).key == 0) ++m_read;
      changed = 1;
    } else {
      // A match in the middle is only zeroed, keeping the others' order; Pop skips it later.
      for (int i = m_read + 1; i < m_write; ++i)
        if (Same(At(i), entry)) {
          m_entries[Slot(i)].key = 0;
          changed = 1;
          break;
        }
      while (m_write > m_read && At(m_write - 1).key == 0) --m_write;
    }
  }
  PlayedCell* cell = CellOf(entry);
  // Runs for on and off alike: a later position, or a higher voice at the same one, releases the
  // cell, while its own voice there does so only on off.
  if (cell && cell->voice != 65535 &&
      (entry.position > cell->position || (entry.position == cell->position && entry.voice > cell->voice) ||
       (!on && entry.position == cell->position && entry.voice == cell->voice))) {
    m_held = *cell;
    *cell = PlayedCell{};
  }
  return changed;
}

int CPlayedNoteTable::SetCell(const PlayedNote& entry, int voice) {
  PlayedCell* cell = CellOf(entry);
  if (!cell) return 0;
  if (cell->voice != 65535 && cell->voice != entry.voice) m_held = *cell;
  *cell = PlayedCell{entry.voice, entry.position, static_cast<std::int16_t>(voice)};
  return 1;
}

bool CPlayedNoteTable::TakeHeld(PlayedCell* out) {
  // A negative number means nothing is held.
  if (m_held.number < 0) return false;
  if (out) *out = m_held;
  m_held = PlayedCell{};
  return true;
}

}  // namespace qv
