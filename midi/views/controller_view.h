#pragma once

// The controller pane under the piano roll: one curve of the shown track
// (a controller's values, the note velocities or the song's tempo) over the
// piano roll's time axis, chosen in a combo box in the corner and redrawn
// with the mouse; an edit writes the events back as one undo step.

#include <memory>
#include <string>

#include "midi/views/controller_window.h"
#include "midi/views/mid_view.h"

class CComboBox;

namespace qv::midviews {

// What the combo box offers besides the controller numbers 1..127.
constexpr int kShowTempo = 254;
constexpr int kShowVelocity = 255;
constexpr UINT kControllerComboId = 32972;
constexpr int kValueRulerWidth = 30;

// The combo box's items in order, and their texts ("  1 - Modulation").
std::vector<int> ControllerItems();
std::string ControllerItemText(int item);

class CGrCtView;

// The curve window of the controller view.
class CGrCtMidiWindow : public CGrCtWindow {
 public:
  explicit CGrCtMidiWindow(CGrCtView& view) : m_view(view) {}

 protected:
  double SnapX(double x) const override;
  void Apply() override;
  void DrawBackground(CDC& dc, int x, int y) override;

 private:
  CGrCtView& m_view;
};

class CGrCtView : public CMidView {
 public:
  CGrCtView();
  ~CGrCtView() override;
  // The list index last chosen in any controller pane, where a new pane
  // starts (kept in the program's settings).
  static int& RememberedIndex();

  void OnInitialUpdate() override;
  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void SelectTrack(int t) override;
  // The vertical bar scrolls the window's values.
  void SetupVertScroll() override;
  void VertScroll(unsigned code, std::int64_t pos = 0) override;
  void HorzScroll(unsigned code, std::int64_t pos = 0) override;
  void MasterMoved() override;

  // The item shown (1..127, kShowTempo, kShowVelocity), -1 when nothing can
  // be shown (no track or no item).
  int SelectedController() const;
  // Chooses an item as the combo box does; false for an unknown item.
  bool SelectController(int item);
  void SetChannel(int channel) override;
  int Channel() const { return m_channel; }
  void ReloadCurve();
  // Writes the window's curve into the track.
  void ApplyCurve();
  CGrCtMidiWindow& Window() { return m_window; }
  // The window's top left corner in the view.
  CPoint WindowOrigin() const { return {0, layout.axesWidth}; }
  CComboBox* Combo() const { return m_combo.get(); }
  // The measure and beat lines behind the curve.
  void DrawBehindCurve(CDC& dc);

 protected:
  int OnCreate() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT, CPoint) override {}
  void OnLButtonDblClk(UINT, CPoint) override {}
  void OnKeyDown(UINT, UINT, UINT) override {}
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;

  std::int64_t VertPageStep() const override { return m_window.GetValueScroll().page; }

 private:
  // The time and value under the mouse in the status bar's panes, written
  // only when one of them changed.
  void ShowStatus(CPoint p);
  void Configure(int item);
  void PositionControls();
  void FollowMaster();
  // The window's time range from the view's mapping.
  void UpdateWindowRange();
  // The piano roll's zoom mode turns the window's clicks into zooms.
  void SyncZoomCursor();
  int CurveTrack(int item) const;

  CGrCtMidiWindow m_window{*this};
  std::unique_ptr<CComboBox> m_combo;
  int m_shown = -1;
  int m_selected = kShowVelocity;
  int m_channel = 0;
  std::string m_statusTime = "-", m_statusValue = "-";
};

}  // namespace qv::midviews
