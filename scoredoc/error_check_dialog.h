#pragma once

// Error Check: walks the score measure by measure from where the last check
// stopped and stops at the first measure whose voices do not add up to its
// time signature; a small modeless dialog says what is wrong and where, and
// the user resumes, skips the measure or quits. The score never changes.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "score/objects/score_access.h"

namespace qv::scoredoc {

inline constexpr UINT kMsgVoicesTooLong = 57352, kMsgMeasureIncomplete = 57353, kMsgErrorCheckFinished = 57354;

struct ErrorCheckReport {
  int message = 0;  // kMsgVoicesTooLong or kMsgMeasureIncomplete
  std::string measure, voices, part, scorePart;
};
std::string ErrorCheckMessage(int message);

// Runs the check from the marker's place (on cursor 3, whose position is
// kept). True with the report and the marker on the faulty measure (shown,
// its page rectangle set); false when the rest of the score is correct.
// `measureOffset` is added to reported measure numbers (starting measure - 1).
bool ErrorCheckWalk(ScoreStore* store, ErrorCheckMarker& marker, int measureOffset, ErrorCheckReport& out);

class CErrorCheckDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 222;
  static constexpr int kMessage = 1090, kMeasure = 1088, kVoices = 1089, kPart = 1091, kScorePart = 1092,
                       kResume = 1024, kQuit = 1025;
  enum State { kStateResume = 0, kStateIgnore = 1, kStateDisabled = 2 };

  struct Target {
    ScoreStore* store = nullptr;
    ErrorCheckMarker* marker = nullptr;
    int measureOffset = 0;
    // Repaints and scrolls the document's views to the marker.
    std::function<void()> show;
  };
  // What the active window offers; a target without a store disables the check.
  using TargetSource = std::function<Target()>;
  // Called when the check ends or is quit: every document's marker is reset.
  using Finished = std::function<void(bool completed)>;

  CErrorCheckDlg(TargetSource source, Finished finished, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override;

  // Runs the walk for the current target; false when nothing is faulty.
  bool Run();
  // Takes the active document (activation) or lets it go (deactivation).
  void Attach();
  void Detach();
  int State() const { return m_state; }
  const ErrorCheckReport& Report() const { return m_report; }

 private:
  void SetState(int state);
  void Show();
  TargetSource m_source;
  Finished m_finished;
  Target m_target;
  ErrorCheckReport m_report;
  int m_state = kStateResume;
  // The dialog's window may outlive this object until its deletion runs;
  // its activation watch asks this token first.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class CScoreDocument;
// Starts the check on the document, or brings the open check to the front.
// The dialog ends itself when the score is correct to its end or on Quit.
void ErrorCheckStart(CScoreDocument& doc);
// The running check, if any (null when none is open).
CErrorCheckDlg* ErrorCheckDialog();
// A document going away leaves the check.
void ErrorCheckForget(CScoreDocument* doc);
// The score of the active window, which the running check follows: the
// main frame's active document when it is a score, else null. Tests put
// their own source in (an empty one restores the frame's).
using ErrorCheckActiveSource = std::function<CScoreDocument*()>;
void ErrorCheckSetActiveSource(ErrorCheckActiveSource source);
CScoreDocument* ErrorCheckActiveScore();
// The running check attaches to the active window's score, or is disabled
// when that is no score.
void ErrorCheckFollowActive();

}  // namespace qv::scoredoc
