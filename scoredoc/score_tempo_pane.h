#pragma once

// The tempo controller under the score view: the tempo curve of the system
// the editing cursor is in, drawn as steps over the x of the system's first
// staff with its measures marked. A stroke with the mouse redraws the curve;
// on release the drawn points become the score's tempo items, one undoable
// edit that the performance plays.

#include <string>

#include "midi/playback/score/score_tempo.h"
#include "midi/views/controller_window.h"
#include "platform/ui/wnd.h"

namespace qv::scoredoc {

class CScoreDocument;

// Playback > Graphical Controller: the tempo pane, Reset Tempo, Normalize
// Tempo by 20%, 40%, 60% and 80%.
inline constexpr UINT kCmdTempoPane = 32989, kCmdResetTempo = 32992, kCmdNormalizeTempo20 = 33144,
                      kCmdNormalizeTempo80 = 33147;

class CScoreTempoPane : public CWnd {
 public:
  static constexpr int kHeight = 150;
  static constexpr int kCaptionHeight = 18;
  static constexpr int kRulerWidth = 30;

  CScoreTempoPane();
  BOOL Create(CWnd* parent, UINT id);
  void SetDocument(CScoreDocument* doc) { m_doc = doc; }
  // Shows the curve of the editing cursor's system as the score plays now.
  void Reload();
  // Reloads when the editing cursor has moved to another system.
  void FollowCursor();
  // Writes the drawn curve into the score; false when nothing changed.
  bool ApplyCurve();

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
  class TempoWindow : public midviews::CGrCtWindow {
   public:
    explicit TempoWindow(CScoreTempoPane& pane) : m_pane(pane) {}

   protected:
    void Apply() override;
    void DrawBackground(CDC& dc, int x, int y) override;

   private:
    CScoreTempoPane& m_pane;
  };
  void Configure();

  CScoreDocument* m_doc = nullptr;
  TempoWindow m_window{*this};
  playback::SystemTempoMap m_map;
  int m_section = 0, m_page = 0, m_system = 0;
  std::string m_caption;
};

}  // namespace qv::scoredoc
