#pragma once

// The Create Automatic Drum Track Pattern dialog: a new drum style made from
// the drum notes of a track (or of all tracks) over a range of measures.

#include <string>

#include "platform/ui/dialog.h"

namespace qv::midi {
class CMidDocContext;
}

namespace qv::midviews {

class CCreateDrumPatternDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 274;
  static constexpr int kBegin = 1167, kBeginSpin = 1168, kLength = 1169, kLengthSpin = 1170;
  static constexpr int kCategory = 1171, kName = 1172, kTrack = 20996;
  static constexpr int kAllTracks = 127;

  explicit CCreateDrumPatternDlg(midi::CMidDocContext& doc, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  // Generate: writes the style and closes, or says why not and stays.
  void OnOK() override;

  // The measures of the song: up to the one holding its last tick.
  int MeasureCount() const;
  int begin = 1, length = 1;  // 1-based first measure, measures

 private:
  // Begin and length kept inside the song, the spin ranges set to match.
  void Correct();

  midi::CMidDocContext& m_doc;
  bool m_initialised = false, m_correcting = false;
};

}  // namespace qv::midviews
