#pragma once

// The graphical MIDI views share one base: the view layout (a time and key
// window mapped onto the client area beside a keyboard strip and under a
// ruler), its scroll ranges, the play cursor and the graphic items. The
// piano roll (CMidView) shows one track and edits it with the mouse.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "midi/model/mid_doc_context.h"
#include "midi/views/graphic_items.h"
#include "midi/views/mid_dc.h"
#include "midi/views/piano_roll_gestures.h"
#include "platform/ui/document.h"

class QCursor;

namespace qv::midviews {

// The ten values that say what a view shows where.
struct ViewLayout {
  std::int32_t windXOrg = 0, windXExt = 16000, windYOrg = 0, windYExt = 4096;
  std::int32_t viewXOrg = 100, viewXExt = 1000, viewYOrg = 32767, viewYExt = -32767;
  std::int32_t keybWidth = 100, axesWidth = 20;
  friend bool operator==(const ViewLayout&, const ViewLayout&) = default;
};

// What the views need of their document; the MIDI document implements it.
class IMidViewDocument {
 public:
  virtual ~IMidViewDocument() = default;
  virtual midi::CMidDocContext& ViewContext() = 0;
  // The document becomes the program's current MIDI document.
  virtual void MakeViewDocumentCurrent() {}
  // Play position while the transport runs, else kNoTime.
  virtual std::int32_t ViewPlayPosition() const { return kNoTime; }
  // Whether the transport runs and is not paused: events stay as they are
  // meanwhile.
  virtual bool ViewTransportRunning() const { return ViewPlayPosition() != kNoTime; }
  // Space in a view: play, or pause a running transport.
  virtual void ViewTogglePlay() {}
  // A key pressed or released in a view, offered to the drum kit first;
  // true when the kit took it.
  virtual bool ViewDrumKey(unsigned /*key*/, unsigned /*flags*/, bool /*down*/) { return false; }
  // Notes of a track (kAllViewTracks: every track) edited in a view go back
  // into a linked score's notes; nothing for a song of its own.
  static constexpr int kAllViewTracks = 255;
  virtual void ViewWriteTracksToScore(int /*track*/) {}
  // A track asked for in a piano roll of its own (a double click in the
  // overview).
  virtual void ViewOpenTrack(int /*track*/) {}
  // A measure's settings asked for from the ruler (a double click on it).
  virtual void ViewMeasureSettings(int /*measure*/) {}
  // A track's properties and the file's settings, asked for from the
  // overview's name and title boxes.
  virtual void ViewTrackProperties(int /*track*/) {}
  virtual void ViewFileSettings() {}
  // The player's loop option, which Set Play Range shows and sets.
  virtual bool ViewLoop() const { return false; }
  virtual void SetViewLoop(bool /*on*/) {}
  // The play range moved; the views are told with kHintPlayRangeMoved.
  virtual void ViewPlayRangeChanged() {}
  // Shuttle: the option; a press (`start`) or drag takes the player to a
  // time, starting it when nothing runs; the release silences it.
  virtual bool ViewShuttleOn() const { return false; }
  virtual void ViewShuttleTo(std::int32_t /*time*/, bool /*start*/) {}
  virtual void ViewShuttleEnd() {}
  virtual void ViewToggleShuttle() {}
  // Step-time input: recording in step time, unpaused; a step key's command
  // (StepCommand), `rest` with Shift or Ctrl held.
  virtual bool ViewStepTime() const { return false; }
  virtual void ViewStepCommand(int /*command*/, bool /*rest*/) {}
  // A step key pressed or released, for the keypad window to light it.
  virtual void ViewShowStepKey(unsigned /*key*/, bool /*ctrl*/, int /*command*/, bool /*down*/) {}
  // A channel (slot) of a track picked in a piano roll: the port and channel
  // it plays on become the ones recording goes to.
  virtual void ViewChannelChosen(int /*track*/, int /*slot*/) {}
  // Raw events: notes are kept as read and typed, unpaired and overlapping;
  // switching it off resolves the overlaps. The choice is also the default
  // of later documents.
  virtual bool ViewRawEventMode() { return ViewContext().rawEventMode; }
  virtual void SetViewRawEventMode(bool on) { ViewContext().rawEventMode = on; }
  // View > Synchronize: a view that moves along the time axis takes the
  // document's other views with it.
  bool synchronize = false;
  // The layout each track was last shown with in a piano roll, taken again
  // when a piano roll shows the track.
  std::map<int, ViewLayout> trackLayouts;
};

constexpr std::int32_t kNotComputed = 32767;

// A scroll bar's range and position, in scroll units.
struct ScrollState {
  std::int64_t min = 0, max = 0, pos = 0;
};

// Regions of the client area under a point.
enum Region : int { kRegionNone = 0, kRegionNotes = 1, kRegionKeyboard = 2, kRegionRuler = 3 };

// Update hints the views act on.
enum ViewHint : int {
  kHintNone = 0,
  kHintRangeSynchronize = 1,  // Synchronize was switched on in the sender
  kHintRangeScrolled = 2,     // the sender scrolled or paged along the time axis
  kHintTimeOrigin = 4,        // the record's value is the time at the left edge
  kHintTimeExtent = 5,        // the record's value is the visible time width
  kHintPlayPosition = 6,
  kHintPlayRangeMoved = 7,
  kHintTracksReloaded = 14,
  kHintSongLength = 17,
  kHintSelection = 21,
  kHintItemsGone = 24,
  kHintTrackRenamed = 26,
  kHintDeferredClose = 31,
  kHintLyrics = 32,
};

// What a hint's object carries: the model's record of what changed.
class CMidHintRecord : public CObject {
 public:
  explicit CMidHintRecord(const midi::CMidUpdateHint* r) : record(r) {}
  const midi::CMidUpdateHint* record;
};
const midi::CMidUpdateHint* HintRecordOf(const CObject* object);

// A view's time axis, sent to the other views of its document.
class CViewRangeHint : public CObject {
 public:
  std::int32_t windXOrg = 0, windXExt = 0, viewXOrg = 0, viewXExt = 0, keybWidth = 0;
};
// The range hints: a CViewRangeHint comes with them.
bool IsRangeHint(LPARAM hint);

// The view's frame names the document and the track it shows.
void TitleFrameWithTrack(CView& view, const midi::CMidTrack& track);

// The cursor shown while a shuttle runs: a double arrow along the time axis
// under a play mark, its hot spot in the middle.
const QCursor& MviewShuttleCursor();

// A score's repeat-last-measure marks in a track: fn (start, end) gets the
// stretch in ticks that each mark repeats (its link to the next link's
// measure length on).
void MviewForEachRepeatMark(const midi::CMidTrack& track, const std::function<void(std::int64_t, std::int64_t)>& fn);
// Draws the repeat-last-measure sign centred on the pixels [x0, x1) across
// and [top, bottom) down, as high as the smaller of the two allows.
void MviewDrawRepeatSign(CDC& dc, int x0, int x1, int top, int bottom);

// What the document knows of each of its MIDI views.
class CMidViewCore : public CView {
 public:
  // Set Play Range, in every MIDI view.
  static constexpr UINT kCmdPlayRange = 32881;
  // The program's Play command, which its Space key sends, and the Stop and
  // Record buttons of its MIDI tool bar.
  static constexpr UINT kCmdSpacePlay = 32869, kCmdBarStop = 32870, kCmdBarRecord = 32871;
  CMidViewCore();
  // Asks for the measures to play and whether to loop; false on Cancel.
  bool AskPlayRange();
  // The shown track, 127 none; the document closes a one-track view's frame
  // with its track.
  int m_track = midi::kNoTrack;
  virtual bool ClosesWithTrack() const { return m_track != midi::kNoTrack; }

  IMidViewDocument* ViewDocument() const;
  midi::CMidDocContext* Ctx() const;
  // Edit > Delete Track: the track it removes (the shown one, never the
  // tempo track), 127 when disabled.
  virtual int TrackToDelete() const;
  void DeleteTrack();
  // Switches the document's raw event mode (checked while on).
  void ToggleRawEventMode();

 protected:
  // A view ends what it has half typed before the document changes under it.
  virtual void EndEdits() {}
  // Space plays or pauses in a view that types no text: the program's keys
  // turn it into the Play command before the view sees it.
  void MapSpaceToPlay();
  // A command of the program's own sent as the document's command `target`,
  // enabled and checked as that one is.
  void MapToDocument(UINT id, UINT target);
};

// The graphical views: a time and key window mapped onto the client area.
// The commands the piano roll handles itself.
enum ViewCommand : UINT {
  kCmdZoomMode = 101,
  kCmdPreviousTrack = 32807,
  kCmdNextTrack = 32808,
  kCmdSelectAll = 57642,
  kCmdSynchronize = 22400,
  kCmdDeleteTrack = 22460,
  kCmdShowTrack0 = 32895,
  kCmdRawEventMode = 57350,
  kCmdEditCopy = 57634,
  kCmdEditCut = 57635,
  kCmdEditPaste = 57637,
  kCmdEditDelete = 57632,
};

class CMidLayoutView : public CMidViewCore {
 public:
  ViewLayout layout;
  bool allTracks = false;
  CMidDC& MidDC() { return m_dc; }
  const CMidGraphicItemList& Items() const { return m_items; }
  ScrollState hScroll, vScroll;
  int horzShift = 0;
  std::int32_t cursorTime = kNoTime;
  // The channel the view edits (0..15), -1 none.
  int viewChannel = -1;
  // Channel number 1..16, 0 none.
  virtual void SetChannel(int number) { viewChannel = number - 1; }
  // What lies under a pixel point for the status bar: its time (empty left
  // of the note area) and its key's name (empty over the ruler).
  virtual void GetPointText(CPoint point, std::string& time, std::string& key);
  // A view that follows this one's time axis, repainted when it moves, and
  // the view this one follows; each lets go of the other when it goes.
  CMidLayoutView* follower = nullptr;
  CMidLayoutView* master = nullptr;
  ~CMidLayoutView() override;
  // The master's time axis moved.
  virtual void MasterMoved() { Invalidate(); }
  // The time axis goes to the document's other views with the hint; taken
  // from a range hint.
  void NotifyViewRange(int hint);
  // The keyboard strip's width (the overview's label column), also for the
  // view that follows this one; the time at the left edge stays.
  virtual void SetKeyboardWidth(int width);
  void ApplyViewRange(const CViewRangeHint& range);
  bool Synchronized() const;

  // The mapping for the current client size; fills the DC's four boxes.
  virtual void PrepareMapping();
  virtual midi::MidRect GetUsedAreaRect() const;
  LogRect GetUsedArea() const;
  void SetupHorzScroll();
  virtual void SetupVertScroll();
  // Shows the track with a layout fitted to its notes.
  virtual void SelectTrack(int t);
  virtual void SetPlayPosition(std::int32_t time);

  void OnInitialUpdate() override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra) override;

  // The scroll bars' actions, as scroll codes.
  virtual void HorzScroll(unsigned /*code*/, std::int64_t /*pos*/ = 0) {}
  virtual void VertScroll(unsigned /*code*/, std::int64_t /*pos*/ = 0) {}

 protected:
  // The view draws on a scroll area's viewport, whose bars show hScroll and
  // vScroll.
  QWidget* MakeWidget(QWidget* parent) override;
  int OnCreate() override;
  void SyncScrollBars();
  // The vertical bar's page, in its units: the key units in sight.
  virtual std::int64_t VertPageStep() const;
  void OnSize(UINT type, int cx, int cy) override;
  // The layout for a track: 20 first measures across, the notes' key range
  // (at least an octave) down the window.
  void FitLayoutToTrack();
  void ApplySavedLayout(const ViewLayout& saved);
  qv::gdi::Rect ClientRect() const;

  CMidDC m_dc;
  CMidGraphicItemList m_items;
  bool m_painting = false;
};

class CChanComboBox;

// The piano roll.
class CMidView : public CMidLayoutView, public PianoRollCanvas {
 public:
  CMidView();
  ~CMidView() override;

  void SetChannel(int number) override;
  void SetKeyboardWidth(int width) override;
  // The channel picker in the corner; null in the views built on this one.
  CChanComboBox* ChannelBox() const { return m_channelBox.get(); }
  // A channel picked in the corner box.
  void OnChannelChosen(int number);
  // The status bar's time and key panes follow the mouse.
  void ShowPointText(CPoint point) override;
  // The grip between the keyboard strip and the note area.
  static constexpr int kStripGrip = 3;
  static constexpr int kMinStripWidth = StripEdgeGesture::kMinStripWidth;
  bool OnStripEdge(CPoint point) const override;
  // The measure whose right edge lies under a ruler point, -1 none.
  int RulerEdgeAt(CPoint point) override;
  // The ruler's bottom edge: dragged, it scales the key rows by the ruler's
  // new height over its old one.
  bool OnRulerBottom(CPoint point) const override;
  // The edge of a key row under a point of the keyboard strip: dragged, the
  // key rows take the dragged row's new height.
  std::optional<KeyEdge> KeyEdgeAt(CPoint point) override;
  // The key sounding while a key of the strip is held, -1 none.
  int SoundingKey() const { return m_soundingKey; }
  // Sounds a key of a track's channel through the channel the track maps it
  // to, stopping the key sounding before; key -1 only stops.
  void SoundNote(int track, int channel, int key, int velocity);

  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

  Region HitRegion(int x, int y, std::int32_t* logX = nullptr, std::int32_t* logY = nullptr) override;
  // A view of all tracks deletes none.
  int TrackToDelete() const override;
  // The track Previous Page and Next Page go to; 127 when disabled.
  int PreviousTrack() const;
  int NextTrack() const;
  void ZoomTo(std::int64_t ex, std::int64_t ey, std::int32_t x, std::int32_t y) override;
  void HorzScroll(unsigned code, std::int64_t pos = 0) override;
  void VertScroll(unsigned code, std::int64_t pos = 0) override;
  bool zoomMode = false;

  // PianoRollCanvas.
  midi::CMidDocContext& RollContext() override { return *Ctx(); }
  IMidViewDocument* RollDocument() override { return ViewDocument(); }
  const void* RollSender() const override { return this; }
  int RollTrack() const override { return m_track; }
  bool RollAllTracks() const override { return allTracks; }
  int RollChannel() const override;
  bool RollZoomMode() const override { return zoomMode; }
  ViewLayout& RollLayout() override { return layout; }
  const CMidDC& RollMapping() override;
  qv::gdi::Rect RollClient() const override { return ClientRect(); }
  CMidGraphicItemList& RollItems() override { return m_items; }
  // The key rows' pixel height scaled by a ratio, the middle of the view kept.
  void ScaleKeyRows(std::int64_t newPixels, std::int64_t oldPixels) override;
  void SoundKey(int key) override;
  void ShowShuttleCursor(bool on) override;
  void TimeAxisChanged() override;
  void SelectBandNotes(const qv::gdi::Rect& band, bool dragged) override;
  void Repaint() override { Invalidate(); }
  void DrawFrame(const qv::gdi::Rect& r) override;
  void Capture(bool on) override;
  void SetItemCursor(int zone) override;
  int ItemCursor() const { return m_itemCursor; }
  // A shuttle runs from a left press with the option on to the release.
  bool IsShuttling() const { return m_gestures.Shuttling(); }

 protected:
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  int OnCreate() override;
  void OnSize(UINT type, int cx, int cy) override;
  // Draws the note area's content; the overview replaces it with its rows.
  virtual void DrawNotes(CDC& dc, const qv::gdi::Rect& client);
  void DrawRuler(CDC& dc, const qv::gdi::Rect& client);
  virtual void DrawKeyboard(CDC& dc, const qv::gdi::Rect& client);
  // The notes of one track in the DC's current mapping; `editable` notes can
  // be dragged, the others only picked.
  void DrawTrackNotes(CDC& dc, int track, const qv::gdi::Rect& clip, bool editable, bool keyFilter = true);
  // The repeat-last-measure marks of a score's track, each centred on the
  // stretch it repeats and in the pixel band [top, bottom).
  void DrawRepeatMarks(CDC& dc, int track, int top, int bottom);
  // The measure and beat lines over the note area, down to `bottom` (the
  // client's bottom when negative).
  void DrawGrid(CDC& dc, const qv::gdi::Rect& client, int bottom = -1);
  // The shown track's program changes along the bottom of the note area.
  void DrawProgramMarkers(CDC& dc, const qv::gdi::Rect& client);

 private:
  std::unique_ptr<CChanComboBox> m_channelBox;
  PianoRollGestures m_gestures{*this};
  int m_soundingKey = -1;
  std::uint32_t m_soundingChannel = 0;
  int m_itemCursor = 0;
};

}  // namespace qv::midviews
