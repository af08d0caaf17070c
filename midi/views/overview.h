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

 protected:
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void DrawKeyboard(CDC& dc, const qv::gdi::Rect& client) override;
  void DrawNotes(CDC& dc, const qv::gdi::Rect& client) override;

 private:
  std::int32_t m_logDY = 256;
  std::int32_t m_logYMin = 0, m_logYMax = 0;
  int m_anchorTrack = midi::kNoTrack;
  bool m_labelPress = false;
};

}  // namespace qv::midviews
