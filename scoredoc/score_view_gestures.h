#pragma once

// The gestures of the pointer in the score view: each press chooses one
// (the hand, a rubber band, a grabbed object, the marked chords, a note, a
// layout line) that takes the moves and the release until the button comes
// up. They reach the view only through GestureView, so each can be run
// against a stand-in view.

#include <cstdint>
#include <memory>
#include <string>

#include "notation/edit/chord_mover.h"
#include "notation/edit/layout_drags.h"
#include "notation/edit/note_drag.h"
#include "platform/ui/types.h"
#include "platform/util/scale_factor.h"
#include "platform/util/selection_tracker.h"
#include "scoredoc/page_layout.h"

namespace qv::notation {
class CScoreDocEditor;
}

namespace qv::scoredoc {

// Tracking style bits (CScoreEditor::GetTrackingStyle).
inline constexpr int kTrackBand = 0x01, kTrackLiveSelect = 0x02, kTrackSelectAtEnd = 0x04, kTrackInsertOverBand = 0x08,
                     kTrackKeepArea = 0x10, kTrackVoiceLine = 0x20;
// Around a grabbed object: room for its handles.
inline constexpr int kGrabMarginX = 10, kGrabMarginY = 20;

// The rectangle with its corners in order (a band dragged up or left).
gdi::Rect NormalizedRect(gdi::Rect r);

// What a gesture asks of the view it runs in.
class GestureView {
 public:
  virtual ~GestureView() = default;
  // The editor of the view's score; null without one.
  virtual notation::CScoreDocEditor* GestureEditor() = 0;
  virtual bool ClientToPage(CPoint client, PageKey& key, gdi::Point& page) const = 0;
  virtual ScaleFactor ViewScale() const = 0;
  // The document modified as one step of its history.
  virtual void NoteScoreEdit() = 0;
  // A change made: repainted in every view.
  virtual void NoteChange(const PageKey& key, const gdi::Rect& rect) = 0;
  // Repaints in this view only.
  virtual void RepaintPageRect(const PageKey& key, gdi::Rect rect) = 0;
  virtual int ApplySymbolAt(const PageKey& key, const gdi::Rect& rect) = 0;
  // The header's top line of the edited section moved, as one edit.
  virtual void StoreHeaderLine(int from, int to) = 0;
  virtual CPoint ScrollOrigin() const = 0;
  virtual void ScrollTo(CPoint origin) = 0;
  virtual CSize ClientSize() const = 0;
  virtual CSize ScrollSize() const = 0;
  // Starts or stops the timer of the band's scroll.
  virtual void SetAutoScroll(bool on) = 0;
  virtual void ShowStatus(int pane, const std::string& text) = 0;
  virtual void RefreshCursor(bool pressed) = 0;
  // The rubber band in page units; its rectangle is kept past the gesture
  // with kTrackKeepArea.
  virtual SelectionTracker& BandTracker() = 0;
};

// One gesture from its press to its release.
class ScoreGesture {
 public:
  virtual ~ScoreGesture() = default;
  // The buttons whose release ends the gesture.
  virtual UINT Buttons() const { return MK_LBUTTON | MK_RBUTTON; }
  // Whether it works on the page (the hand works on the window).
  virtual bool OnPage() const { return true; }
  virtual bool IsBand() const { return false; }
  virtual void Move(GestureView& view, UINT flags, CPoint point) = 0;
  virtual void Release(GestureView& view, UINT flags, CPoint point) = 0;
  // The band's scroll timer; false stops it.
  virtual bool Tick(GestureView&) { return false; }
};

// The hand: the page follows the pointer.
class HandGesture final : public ScoreGesture {
 public:
  static std::unique_ptr<ScoreGesture> Start(GestureView& view, CPoint point);
  UINT Buttons() const override { return MK_LBUTTON; }
  bool OnPage() const override { return false; }
  void Move(GestureView& view, UINT flags, CPoint point) override;
  void Release(GestureView& view, UINT flags, CPoint point) override;

 private:
  explicit HandGesture(CPoint point) : m_last(point) {}
  CPoint m_last;
};

// A gesture on the page of its press: moves reach it with the score's
// editor made the active one and the pointer's page point.
class PageGesture : public ScoreGesture {
 public:
  void Move(GestureView& view, UINT flags, CPoint point) final;
  void Release(GestureView& view, UINT flags, CPoint point) final;

 protected:
  explicit PageGesture(const PageKey& key) : m_key(key) {}
  virtual void Track(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point, gdi::Point p) = 0;
  virtual void End(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point) = 0;
  PageKey m_key;
};

// A rubber band from the press; it selects, or inserts over it, by the
// tracking style, and scrolls the view when dragged out of the window.
class BandGesture final : public PageGesture {
 public:
  static std::unique_ptr<ScoreGesture> Start(GestureView& view, const PageKey& key, gdi::Point p, int style);
  bool IsBand() const override { return true; }
  bool Tick(GestureView& view) override;

 private:
  BandGesture(const PageKey& key, int style) : PageGesture(key), m_style(style) {}
  void Track(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point, gdi::Point p) override;
  void End(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point) override;
  static bool TrillInChangeMode();
  void SelectUnderTrill(GestureView& view, notation::CScoreDocEditor& editor, const gdi::Rect& band);
  int m_style;
  CPoint m_pointer{};
  bool m_autoScroll = false;
};

// An object grabbed in Edit Shape mode, dropped where the button comes up.
class ShapeGesture final : public PageGesture {
 public:
  static std::unique_ptr<ScoreGesture> Start(GestureView& view, notation::CScoreDocEditor& editor, const PageKey& key,
                                             gdi::Point p);

 private:
  ShapeGesture(const PageKey& key, const gdi::Rect& repaint) : PageGesture(key), m_repaint(repaint) {}
  void Track(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point, gdi::Point p) override;
  void End(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point) override;
  gdi::Rect m_repaint;  // everything the drag has covered
};

// The selected chords of a marked system moved sideways in Edit Shape mode.
class ChordMoveGesture final : public PageGesture {
 public:
  static std::unique_ptr<ScoreGesture> Start(notation::CScoreDocEditor& editor, const PageKey& key, gdi::Point p);

 private:
  explicit ChordMoveGesture(const PageKey& key) : PageGesture(key) {}
  void Track(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point, gdi::Point p) override;
  void End(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point) override;
  notation::ChordMover m_mover;
};

// Notes and rests dragged up and down in Change mode; a single one
// released takes the palette's action from the press to the release.
class NoteDragGesture final : public PageGesture {
 public:
  static std::unique_ptr<ScoreGesture> Start(notation::CScoreDocEditor& editor, const PageKey& key, gdi::Point p);

 private:
  explicit NoteDragGesture(const PageKey& key) : PageGesture(key) {}
  void Track(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point, gdi::Point p) override;
  void End(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point) override;
  notation::NoteDrag m_drag;
};

// The lyric line, the header's edge, a chord symbol or a text dragged.
class LayoutGesture final : public PageGesture {
 public:
  // The lyric line or the header's edge.
  static std::unique_ptr<ScoreGesture> StartLine(notation::CScoreDocEditor& editor, const PageKey& key, gdi::Point p);
  // A chord symbol or a text.
  static std::unique_ptr<ScoreGesture> StartRecord(notation::CScoreDocEditor& editor, const PageKey& key, gdi::Point p);

 private:
  explicit LayoutGesture(const PageKey& key) : PageGesture(key) {}
  void Track(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point, gdi::Point p) override;
  void End(GestureView& view, notation::CScoreDocEditor& editor, UINT flags, CPoint point) override;
  notation::LyricLineDrag m_lyric;
  notation::HeaderLineDrag m_header;
  notation::RecordDrag m_chordSymbol{kTagGuch}, m_text{kTagText};
};

}  // namespace qv::scoredoc
