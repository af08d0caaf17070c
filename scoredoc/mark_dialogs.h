#pragma once

// Playback property dialogs of marks opened in Properties mode: the
// Arpeggio Properties dialog (how much of a chord's duration the roll
// takes) and the generic playback dialog of hairpins, crescendo and tempo
// words, dynamics and slurs. The edits write the clicked object (or every
// object of its kind) as one undo step and bring the performance up to date.

#include <cstdint>
#include <string>

#include "notation/edit/score_editor.h"
#include "platform/ui/dialog.h"

namespace qv::scoredoc {

class CArpeggioPropDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 340;
  static constexpr int kSlider = 1156, kApplyToAll = 1158, kFutureFiles = 1178, kBackToDefault = 1164,
                       kResetDefaults = 1165;
  static constexpr int kPositions = 5;
  static constexpr std::uint8_t kFactoryFlags = 64;

  // `defaultFlags` is the document's default byte for new arpeggios (may be null).
  explicit CArpeggioPropDlg(std::uint8_t* defaultFlags, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // Play flags 0, 32, 64, 96, 128 to slider positions 0-4; any other
  // value is the middle.
  void SetFromObjectFlags(int flags);
  int GetObjectFlags() const;

  int m_position = 0;
  bool m_applyToAll = false, m_futureFiles = false;

 private:
  std::uint8_t* m_default;
};

class CMarkPlaybackDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 270;
  static constexpr int kNone = 1197, kSecondText = 1163, kFirstText = 1162, kSecondSlider = 1157, kFirstSlider = 1156,
                       kApplyToAll = 1158, kFirstLabel = 1159, kSecondLabel = 1160, kFutureFiles = 1178,
                       kBackToDefault = 1164, kResetDefaults = 1165;

  explicit CMarkPlaybackDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  std::string m_caption, m_applyText, m_firstLabel, m_secondLabel;
  bool m_applyToAll = false, m_futureFiles = false, m_none = false;
  // The order kept between the two values; the moved slider wins.
  bool m_secondNotAboveFirst = false, m_firstNotAboveSecond = false;
  int m_min = 0, m_max = 127;
  int m_default1 = 0, m_default2 = 0, m_factory1 = 0, m_factory2 = 0;
  bool m_defaultsReset = false;
  bool m_hideFirst = false, m_hideSecond = false, m_noNoneBox = true, m_storedNone = false;
  int m_first = 0, m_second = 0;

 private:
  void ReadControls();
  void WriteControls();
};

// The arpeggio at the offset of cursor 0's staff. `defaultFlags` as above.
// 0 nothing changed, 1 the arpeggio (with its part in the other staff), 4
// every arpeggio of the score.
int EditArpeggioProperties(notation::CScoreEditor& editor, int offset, std::uint8_t* defaultFlags);
// The hairpin, crescendo word, accelerando, decelerando, ritenuto, tempo
// word, dynamic or slur at the offset; `settings` is the document settings
// block holding the defaults (may be null). Results as above; 0 also for a
// record of another kind or a spanning mark without its end.
int EditMarkPlayback(notation::CScoreEditor& editor, int offset, std::uint8_t* settings);
bool HasMarkPlayback(const std::uint8_t* record);

// The Tempo dialog asking for a metronome mark's beat and number; false on Cancel.
bool AskMetronomeMark(int& code, int& number);

// Offsets in the document settings block.
inline constexpr std::size_t kArpeggioDefaultOffset = 109;

}  // namespace qv::scoredoc
