#pragma once

// Edit > Join Voices: chords of different voices standing at the same place
// in a staff become one chord, over the whole score. The dialog asks how
// far apart (page units, 1 to 20) two chords may stand and still be joined.

#include "platform/ui/dialog.h"

namespace qv::scoredoc {

inline constexpr UINT kCmdJoinVoices = 32856;  // Ctrl+J

class CJoinVoicesDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 224;
  static constexpr int kDistance = 1152, kDistanceSpin = 1168;
  static constexpr int kMinDistance = 1, kMaxDistance = 20;

  explicit CJoinVoicesDlg(int distance, CWnd* parent = nullptr);
  int Distance() const { return m_distance; }
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  int m_distance;
};

}  // namespace qv::scoredoc
