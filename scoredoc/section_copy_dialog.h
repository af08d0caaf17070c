#pragma once

// Edit > New Score from Part: a new score window made of the part (section)
// of cursor 0, with the staves the user keeps and without the voices he
// leaves out, chosen in the dialog below.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "score/objects/section_copy.h"

namespace qv::scoredoc {

inline constexpr UINT kCmdNewScoreFromPart = 33211;
// "No visible staves in systems."
inline constexpr std::uint32_t kMsgNoVisibleStaves = 46;
inline constexpr std::uint32_t kMsgPartNotCopied = 12607;

// One staff position of a section, as the dialog lists it.
struct SectionStaffEntry {
  int position = 0;
  std::string name;
};
// The staff positions of the section open in the cursor, in order; a
// position without a name is called by its number.
std::vector<SectionStaffEntry> SectionStaffEntries(ScoreStore* store, int cursor);

// The dialog: a row per staff position, ticked when kept, with a box per
// voice to leave out. Every staff is kept and no voice left out at first.
class CSectionCopyDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 291;
  // Control ids: the keep box of row i, the box of its voice v.
  static constexpr int kKeepFirst = 1400, kVoiceFirst = 1500;
  static constexpr int KeepId(int row) { return kKeepFirst + row; }
  static constexpr int VoiceId(int row, int voice) { return kVoiceFirst + row * kCopyVoices + voice; }

  explicit CSectionCopyDlg(std::vector<SectionStaffEntry> staves, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

  const SectionCopyChoice& Choice() const { return m_choice; }

 private:
  std::vector<SectionStaffEntry> m_staves;
  SectionCopyChoice m_choice;
};

}  // namespace qv::scoredoc
