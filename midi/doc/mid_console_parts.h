#pragma once

// Shared by the playback console's files: the guard that keeps a score's
// performance unedited, the column ids and steps, the text helpers.

#include <cstdint>
#include <cstdio>
#include <string>

#include "midi/doc/mid_doc.h"
#include "platform/skin/skin_combo.h"

namespace qv::mididoc::console_detail {

constexpr int kEveryTrack = -1;

// A score's performance keeps the console's changes in its score: they do
// not make its MIDI an edit that converting the score again would lose.
class KeepPerformanceUnedited {
 public:
  explicit KeepPerformanceUnedited(CMidDoc& doc) : m_doc(doc), m_was(doc.IsModified() != 0) {}
  ~KeepPerformanceUnedited() {
    if (m_doc.IsPerformance() && !m_was) m_doc.SetModifiedFlag(FALSE);
  }
  KeepPerformanceUnedited(const KeepPerformanceUnedited&) = delete;
  KeepPerformanceUnedited& operator=(const KeepPerformanceUnedited&) = delete;

 private:
  CMidDoc& m_doc;
  bool m_was;
};

constexpr int kHeaderChannel = 1132, kHeaderInstrument = 21031;
constexpr const char* kVoiceColourOnlyInPartMode =
    "Changing of voice color is available only when current color mode is Part/Color.";
constexpr int kVolumeStep = 10, kPanCentre = 64, kPositionPage = 8;

inline std::string Format(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

inline int SelectedData(const skin::CPxComboBox* combo) {
  if (!combo || combo->GetCurSel() < 0) return 0;
  return static_cast<int>(static_cast<std::intptr_t>(combo->GetItemData(combo->GetCurSel())));
}

}  // namespace qv::mididoc::console_detail
