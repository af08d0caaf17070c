#pragma once

// The graphical controller under the score view. Tempo: the tempo curve of
// the system the editing cursor is in, drawn as steps over the x of the
// system's first staff with its measures marked; a stroke redraws it and on
// release the drawn points become the score's tempo items. Velocity: a bar
// per chord of the cursor's staff, its notes' mean velocity; reshaping the
// bars sets the chords' velocities. Each release is one undoable edit that
// the performance plays.

#include <string>

#include "midi/playback/score/score_tempo.h"
#include "midi/views/controller_window.h"
#include "platform/ui/wnd.h"

namespace qv::scoredoc {

class CScoreDocument;

// Playback > Graphical Controller: the velocity and the tempo pane, Reset
// Tempo, Normalize Tempo by 20%, 40%, 60% and 80%.
inline constexpr UINT kCmdVelocityPane = 32988, kCmdTempoPane = 32989, kCmdResetTempo = 32992,
                      kCmdNormalizeTempo20 = 33144, kCmdNormalizeTempo80 = 33147;
// Shows the score's tempo items in a message box, for diagnosis.
inline constexpr UINT kCmdDumpTempoBuffer = 32993;

enum class ControllerKind { kTempo, kVelocity };

class CScoreControllerPane : public CWnd {
 public:
  static constexpr int kHeight = 150;
  static constexpr int kCaptionHeight = 18;
  static constexpr int kRulerWidth = 30;

  CScoreControllerPane();
  BOOL Create(CWnd* parent, UINT id);
  void SetDocument(CScoreDocument* doc) { m_doc = doc; }
  void SetKind(ControllerKind kind) { m_kind = kind; }
  ControllerKind Kind() const { return m_kind; }
  // Shows the curve of the editing cursor's system (tempo) or staff
  // (velocity) as the score is now.
  void Reload();
  // Reloads when the editing cursor has moved to another system.
  void FollowCursor();
  // Writes the drawn curve into the score; false when nothing changed.
  bool ApplyCurve();
  bool ApplyVelocities();

  midviews::CGrCtWindow& Window() { return m_window; }
  const playback::SystemTempoMap& Map() const { return m_map; }
  const std::string& Caption() const { return m_caption; }
  // Where the window's pixel (px, py) lies in the pane.
  CPoint WindowOrigin() const { return CPoint(0, kCaptionHeight); }

 protected:
  void OnPaint() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;

 private:
  class CurveWindow : public midviews::CGrCtWindow {
   public:
    explicit CurveWindow(CScoreControllerPane& pane) : m_pane(pane) {}

   protected:
    void Apply() override;
    void DrawBackground(CDC& dc, int x, int y) override;

   private:
    CScoreControllerPane& m_pane;
  };
  void Configure();
  // Cursor 3 on the staff shown.
  bool OpenStaff(ScoreStore* store) const;

  CScoreDocument* m_doc = nullptr;
  ControllerKind m_kind = ControllerKind::kTempo;
  CurveWindow m_window{*this};
  playback::SystemTempoMap m_map;
  int m_section = 0, m_page = 0, m_system = 0, m_staff = 0;
  int m_width = 0;  // of the staff shown
  std::string m_caption;
};

}  // namespace qv::scoredoc
