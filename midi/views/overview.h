#pragma once

// The overview: every track of the song in a row of its own under the
// common ruler, the track names at the left, each row's notes fitted into
// it by the key range used in the visible part of the song.

#include <vector>

#include "midi/views/mid_view.h"

namespace qv::midviews {

class COverView : public CMidView {
 public:
  COverView();

  // The row of a track, -1 when it has none (track 0 while hidden).
  int RowOfTrack(int track) const;
  // The tracks shown, one a row, top down.
  std::vector<int> ShownTracks() const;
  int RowHeightLogical() const { return m_logDY; }
  bool showTrack0 = false;
  // The one selected track of 1 and above, when track 0 is not selected too.
  int TrackToDelete() const override;

  void PrepareMapping() override;
  midi::MidRect GetUsedAreaRect() const override;
  void SetupVertScroll() override;
  void VertScroll(unsigned code, std::int64_t pos = 0) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  // A click on a track's name: only that track selected, Ctrl toggles it,
  // Shift selects the tracks from the last one clicked.
  void ClickTrackLabel(int track, UINT keys);
  // The track whose row holds a client point, kNoTrack above the rows or
  // below the last.
  int TrackAtPoint(CPoint point);

  // The size handles: the title box's right edge scales time, its bottom
  // edge and each name box's bottom edge the lane height.
  enum SizeHandle { kNoHandle, kHandleWidth, kHandleHeight };
  SizeHandle SizeHandleAt(CPoint point);
  // A box resized from old to new pixels: time scales by the width's ratio,
  // the lanes by the height's; the left edge and the top stay put.
  void RescaleFromBox(int oldWidth, int newWidth, int oldHeight, int newHeight);

 protected:
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void DrawKeyboard(CDC& dc, const qv::gdi::Rect& client) override;
  void DrawNotes(CDC& dc, const qv::gdi::Rect& client) override;

 private:
  std::int32_t m_logDY = 256;
  std::int32_t m_logYMin = 0, m_logYMax = 0;
  int m_anchorTrack = midi::kNoTrack;
  bool m_labelPress = false;
  // The title box in the corner, left of the ruler.
  bool InTitleBox(CPoint point) const;
  // A name box on the left, the track's or kNoTrack.
  int LabelTrackAt(CPoint point);
  // The handle being dragged, where it was pressed and the box's size then.
  SizeHandle m_sizeDrag = kNoHandle, m_hoverHandle = kNoHandle;
  CPoint m_sizeFrom;
  int m_boxSize = 0;
};

}  // namespace qv::midviews
