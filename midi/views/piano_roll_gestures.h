#pragma once

// The piano roll's mouse gestures. A left press picks one gesture from what
// lies under it; the moves and the release then go to that gesture alone.
// The gestures see the view only through PianoRollCanvas, so each can be
// driven by a fake view.

#include <cstdint>
#include <memory>
#include <optional>

#include "midi/views/graphic_items.h"
#include "platform/gdi/gdi_types.h"
#include "platform/ui/types.h"

namespace qv::midi {
class CMidDocContext;
}  // namespace qv::midi

namespace qv::midviews {

class CMidDC;
class IMidViewDocument;
struct ViewLayout;
enum Region : int;

// The edge of a key row (or the ruler's foot) taken by a press: dragged, the
// key rows take the row's new height.
struct KeyEdge {
  int rowHeight = 0;  // pixels, at the press
  int pressY = 0;
  bool top = false;
};

// What the gestures ask of the piano roll.
class PianoRollCanvas : public ItemCanvas {
 public:
  // The document's context: gestures run only while the view has one.
  virtual midi::CMidDocContext& RollContext() = 0;
  virtual IMidViewDocument* RollDocument() = 0;
  // The view as the sender of the song's notifications.
  virtual const void* RollSender() const = 0;
  virtual int RollTrack() const = 0;
  virtual bool RollAllTracks() const = 0;
  // The channel new notes go on (0..15), -1 none; -1 too while the view is
  // disabled.
  virtual int RollChannel() const = 0;
  virtual bool RollZoomMode() const = 0;
  virtual ViewLayout& RollLayout() = 0;
  // The mapping for the current client size.
  virtual const CMidDC& RollMapping() = 0;
  virtual qv::gdi::Rect RollClient() const = 0;
  virtual CMidGraphicItemList& RollItems() = 0;

  virtual Region HitRegion(int x, int y, std::int32_t* logX, std::int32_t* logY) = 0;
  virtual bool OnStripEdge(CPoint p) const = 0;
  virtual int RulerEdgeAt(CPoint p) = 0;
  virtual bool OnRulerBottom(CPoint p) const = 0;
  virtual std::optional<KeyEdge> KeyEdgeAt(CPoint p) = 0;

  virtual void ZoomTo(std::int64_t ex, std::int64_t ey, std::int32_t x, std::int32_t y) = 0;
  virtual void ScaleKeyRows(std::int64_t newPixels, std::int64_t oldPixels) = 0;
  virtual void SetKeyboardWidth(int width) = 0;
  // The key sounding while the strip is held, -1 silences it.
  virtual void SoundKey(int key) = 0;
  virtual void ShowPointText(CPoint p) = 0;
  virtual void ShowShuttleCursor(bool on) = 0;
  // The time axis's layout changed: the view redraws along it, and so does
  // the view that follows it.
  virtual void TimeAxisChanged() = 0;
  // Selects the notes inside a band (`dragged`) or under its corner.
  virtual void SelectBandNotes(const qv::gdi::Rect& band, bool dragged) = 0;
  virtual void Repaint() = 0;
};

class PianoRollGesture {
 public:
  explicit PianoRollGesture(PianoRollCanvas& view) : m_view(view) {}
  virtual ~PianoRollGesture() = default;
  PianoRollGesture(const PianoRollGesture&) = delete;
  PianoRollGesture& operator=(const PianoRollGesture&) = delete;
  // False when the gesture ends with the press: what follows goes to the
  // item gesture.
  virtual bool Press(unsigned flags, CPoint p) = 0;
  virtual void Move(unsigned /*flags*/, CPoint /*p*/) {}
  virtual void Release(unsigned /*flags*/, CPoint /*p*/) {}
  virtual bool Shuttles() const { return false; }

 protected:
  PianoRollCanvas& m_view;
};

// A drag that acts on its release only, with what its press took hold of.
template <class Grip>
class ReleaseGesture : public PianoRollGesture {
 public:
  ReleaseGesture(PianoRollCanvas& view, Grip grip) : PianoRollGesture(view), m_grip(grip) {}
  bool Press(unsigned, CPoint) override { return true; }

 protected:
  Grip m_grip;
};

// The cursor over the edges that drag: kept until the mouse leaves them.
class EdgeHover {
 public:
  // True when the point is over such an edge (the cursor shows it).
  bool Track(PianoRollCanvas& view, CPoint p);

 private:
  bool m_over = false;
};

// Zoom mode: a left press zooms in on the point, a right press out; the
// keyboard strip zooms the keys only, the ruler the time only.
class ZoomGesture : public PianoRollGesture {
 public:
  ZoomGesture(PianoRollCanvas& view, bool in) : PianoRollGesture(view), m_in(in) {}
  bool Press(unsigned flags, CPoint p) override;

 private:
  bool m_in;
};

// With the shuttle option a press in the time area takes playback there and
// a drag follows it; in step time the press only moves the step position.
class ShuttleGesture : public PianoRollGesture {
 public:
  using PianoRollGesture::PianoRollGesture;
  bool Press(unsigned flags, CPoint p) override;
  void Move(unsigned flags, CPoint p) override;
  void Release(unsigned flags, CPoint p) override;
  bool Shuttles() const override { return true; }
};

// The ruler's foot or a key row's edge: the rows take the dragged height.
class RowScaleGesture : public ReleaseGesture<KeyEdge> {
 public:
  using ReleaseGesture::ReleaseGesture;
  void Release(unsigned flags, CPoint p) override;
};

// A measure's right edge in the ruler: the time scale changes so that the
// measure takes the dragged width, its left edge in place.
class MeasureEdgeGesture : public ReleaseGesture<int> {
 public:
  using ReleaseGesture::ReleaseGesture;
  void Release(unsigned flags, CPoint p) override;
};

// The edge between the keyboard strip and the notes: the strip's width.
class StripEdgeGesture : public PianoRollGesture {
 public:
  static constexpr int kMinStripWidth = 20;
  using PianoRollGesture::PianoRollGesture;
  bool Press(unsigned flags, CPoint p) override;
  void Release(unsigned flags, CPoint p) override;

 private:
  int m_grab = 0;  // where the edge was taken, from the edge
};

// A key of the strip sounds while held; sliding plays each key entered.
class KeyPlayGesture : public PianoRollGesture {
 public:
  KeyPlayGesture(PianoRollCanvas& view, int key) : PianoRollGesture(view), m_key(key) {}
  bool Press(unsigned flags, CPoint p) override;
  void Move(unsigned flags, CPoint p) override;
  void Release(unsigned flags, CPoint p) override;

 private:
  int m_key;  // pressed
};

// The items under the mouse: notes moved or their ends dragged, program
// markers moved; a click on empty ground sets the current time.
class ItemGesture : public PianoRollGesture {
 public:
  ItemGesture(PianoRollCanvas& view, EdgeHover& hover) : PianoRollGesture(view), m_hover(hover) {}
  // False when no item took the press.
  bool Press(unsigned flags, CPoint p) override;
  void Move(unsigned flags, CPoint p) override;
  void Release(unsigned flags, CPoint p) override;

 protected:
  // The end of every release here: the current time moves to the click
  // when nothing is selected.
  void SetTimeAtClick(unsigned flags, CPoint p);
  EdgeHover& m_hover;
};

// A press on empty ground in the notes: a band selects the notes inside it,
// a click the note under it.
class BandGesture : public ItemGesture {
 public:
  using ItemGesture::ItemGesture;
  bool Press(unsigned flags, CPoint p) override;
  void Move(unsigned flags, CPoint p) override;
  void Release(unsigned flags, CPoint p) override;

 private:
  bool m_dragging = false;
  qv::gdi::Rect m_band;
};

// A press on empty ground of a one-track view with a channel: dragged along
// the pressed key row it draws a new note there, on the grid, on the view's
// channel (with Shift held at the press, the velocity is the press's distance
// from the row's middle, doubled; else the document's default). Leaving the
// row turns the drag into a band; a click stays a band's click.
class NewNoteGesture : public BandGesture {
 public:
  using BandGesture::BandGesture;
  bool Press(unsigned flags, CPoint p) override;
  void Move(unsigned flags, CPoint p) override;
  void Release(unsigned flags, CPoint p) override;

 private:
  // The outline from the anchor to a point's snapped time, in pixels.
  qv::gdi::Rect Outline(CPoint p, std::int64_t* start, std::int64_t* end);
  bool m_drawing = false, m_framed = false;
  int m_key = 0, m_velocity = 0;
  std::int64_t m_anchor = 0;
  qv::gdi::Rect m_frame;
};

// The left button's gestures of one view: the press picks the gesture.
class PianoRollGestures {
 public:
  explicit PianoRollGestures(PianoRollCanvas& view);
  ~PianoRollGestures();
  void Press(unsigned flags, CPoint p);
  void Move(unsigned flags, CPoint p);
  void Release(unsigned flags, CPoint p);
  bool Shuttling() const { return m_active && m_active->Shuttles(); }

 private:
  std::unique_ptr<PianoRollGesture> Choose(CPoint p, Region region, std::int32_t logY);
  PianoRollCanvas& m_view;
  EdgeHover m_hover;
  ItemGesture m_items;
  // The gesture the last press started, null for the items'.
  std::unique_ptr<PianoRollGesture> m_active;
};

}  // namespace qv::midviews
