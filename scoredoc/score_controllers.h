#pragma once

// The graphical controllers shown over the pages of the score views: a
// velocity window over every visible staff (a bar per chord, its notes' mean
// velocity) or a tempo window over every visible system (the tempo curve
// over its first staff). The set of one score lives with its editor; the
// views place its windows as they draw, and every window's stroke is one
// undoable edit that the performance plays. In background mode the curves
// are pictures drawn into the page instead and nothing is editable.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "midi/views/controller_window.h"
#include "platform/ui/wnd.h"
#include "score/objects/score_access.h"
#include "score/performance/score_tempo.h"
#include "scoredoc/page_layout.h"

namespace qv::scoredoc {

class CScoreDocument;
class CScoreView;

// View > Graphical Controllers invisible, in background, in Filled View, in
// Line View; Playback > Graphical Controller > Velocity, Tempo; Update
// Graphical Controllers; the controllers' height up and down; Reset Tempo
// and Normalize Tempo by 20% to 80%.
inline constexpr UINT kCmdControllersInvisible = 32980, kCmdControllersBackground = 32981,
                      kCmdControllersFilled = 32982, kCmdControllersLine = 32983;
inline constexpr UINT kCmdVelocityControllers = 32988, kCmdTempoControllers = 32989, kCmdUpdateControllers = 32990;
inline constexpr UINT kCmdControllersTaller = 32968, kCmdControllersLower = 32969;
inline constexpr UINT kCmdResetTempo = 32992, kCmdNormalizeTempo20 = 33144, kCmdNormalizeTempo80 = 33147;
// Shows the score's tempo items in a message box, for diagnosis.
inline constexpr UINT kCmdDumpTempoBuffer = 32993;

// The display byte of the view settings: the kind in the high nibble, the
// display mode in the low one. The byte after it holds each kind's height
// (velocity low nibble, tempo high nibble).
// The kinds and modes are the object layer's (score_access.h).
inline constexpr int kControllerKindMask = 0xF0;
inline constexpr int kControllerModeMask = 0x0F;
inline constexpr std::size_t kControllerByteOffset = 104, kControllerHeightOffset = 105;
inline constexpr int kMaxControllerHeight = 6;
int ControllerDisplayByte();
void SetControllerDisplayByte(int byte);
// The display byte shows controllers over the notation.
bool ControllersShown();
// The bit of the program's warnings word that lets the window tell that a
// drawn tempo point went to the barline or chord of its time.
inline constexpr std::uint32_t kTempoPointNotice = 0x8000;
// The user's choice of a display byte: stored, and handed to the shell.
void ChooseControllerDisplay(int byte);
// The height step (0..6) of the kind shown; 0 for none.
int ControllerHeight();
void SetControllerHeight(int height);
// How far a staff's band grows above and below its lines at a height step.
constexpr int ControllerBandGrowth(int length, int height) { return (length * height + 4) / 8; }

// A staff in one view: the view's slot in the top two bits, then section,
// page, system and staff. Windows of one staff in two views differ only in
// the slot.
inline constexpr int kControllerSlotShift = 30;
inline constexpr std::uint32_t kControllerPlaceMask = (1u << kControllerSlotShift) - 1;
constexpr std::uint32_t ControllerKey(int slot, int section, int page, int system, int staff) {
  return static_cast<std::uint32_t>(slot & 3) << kControllerSlotShift |
         static_cast<std::uint32_t>(section & 0x3F) << 24 | static_cast<std::uint32_t>(page & 0xFF) << 16 |
         static_cast<std::uint32_t>(system & 0xFF) << 8 | static_cast<std::uint32_t>(staff & 0xFF);
}
struct ControllerPlace {
  int section = 0, page = 0, system = 0, staff = 0;
  static ControllerPlace FromKey(std::uint32_t key) {
    return {static_cast<int>(key >> 24 & 0x3F), static_cast<int>(key >> 16 & 0xFF), static_cast<int>(key >> 8 & 0xFF),
            static_cast<int>(key & 0xFF)};
  }
};

class CGrCtController;

// One controller window over a staff (velocity) or a system (tempo).
class CGrCtScoreWindow : public CWnd {
 public:
  CGrCtScoreWindow(CGrCtController& set, int kind, std::uint32_t key, CScoreDocument* doc, CScoreView* view);
  ~CGrCtScoreWindow() override;

  // A child of the view's drawing area over `client` (its coordinates).
  bool CreateOver(CScoreView& view, const CRect& client);
  // The curve of the staff or system as the score is now; false when the
  // score has no such place.
  bool Load();
  // Sizes the curve to a client area of cx by cy.
  void Layout(int cx, int cy);
  // Draws the window at (x, y) of `dc`; over the page, a line view leaves
  // the page's own notation behind the curve.
  void PaintInto(CDC& dc, int x, int y, bool overPage);

  // Velocity: the curve into the notes of the staff open in `cursor`; the
  // number of notes changed.
  int WriteVelocities(ScoreStore* store, int cursor);
  // Tempo: the drawn curve as the score's tempo items, one undoable edit;
  // false when nothing changed.
  bool WriteTempo();

  int Kind() const { return m_kind; }
  std::uint32_t Key() const { return m_key; }
  ControllerPlace Place() const { return ControllerPlace::FromKey(m_key); }
  midviews::CGrCtWindow& Curve() { return m_curve; }
  const playback::SystemTempoMap& TempoMap() const { return m_map; }
  // The staff's rectangle in the view, as last placed (whole-view pixels).
  gdi::Rect viewRect{};
  bool shown = false;
  bool lineView = false;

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
    explicit CurveWindow(CGrCtScoreWindow& owner) : m_owner(owner) {}

   protected:
    void Apply() override;
    void DrawBackground(CDC& dc, int x, int y) override;

   private:
    CGrCtScoreWindow& m_owner;
  };
  void Configure();
  void ShowPointer(CPoint p);
  bool OpenPlace(ScoreStore* store, int cursor) const;
  void DrawBarlines(CDC& dc, int x, int y);

  CGrCtController& m_set;
  int m_kind;
  std::uint32_t m_key;
  CScoreDocument* m_doc;
  CScoreView* m_view;
  CurveWindow m_curve{*this};
  playback::SystemTempoMap m_map;
  int m_width = 0;  // of the staff or system, score units
  bool m_overPage = false;
  std::string m_pointerText;  // last shown in the status bar
};

// The controller set of one score.
class CGrCtController : public IScoreControllers {
 public:
  CGrCtController();
  ~CGrCtController() override;

  // The score's hooks. The tempo curve lives in the score itself, so the
  // set keeps no tempo points of its own.
  void SetStave(CScoreAccess& access, bool rebuild) override;
  int Reset() override;
  void ShowPosition(std::uint32_t packed) override { RefreshStaff(packed & kControllerPlaceMask); }

  // The view being drawn and its document; none after the drawing.
  void Attach(CScoreView* view, CScoreDocument* doc);
  void SetScrollOffset(int x, int y);
  // Passes the highlight to every window when it changed.
  void SetMode(bool highlight);
  // A new display mode or kind discards everything, applying edits first.
  void SetKind(int mode, int kind);
  int Mode() const { return m_mode; }
  int Kind() const { return m_kind; }
  // Marks every window of the attached view as not placed yet.
  void HideAll();
  // After the drawing: the windows placed show, the others of the view hide.
  void RepositionAll();
  // The live window of a staff at `rect` (whole-view pixels of the view
  // being drawn), made or kept, and drawn into `dc`.
  void ShowControllerAt(std::uint32_t key, const gdi::Rect& rect, CDC& dc, bool lineView);
  // Background mode: the staff's cached picture stretched into `rect`.
  void DrawControllerPicture(std::uint32_t key, const gdi::Rect& rect, CDC& dc);

  // A printed page: the curve of a staff drawn at `rect` of `dc`, over the
  // notation unless the mode fills the band.
  void PrintControllerAt(std::uint32_t key, const gdi::Rect& rect, CDC& dc, int mode);

  // Writes a modified window's edits into the score; true when written.
  bool ApplyWindow(CGrCtScoreWindow& window, bool rerender, bool clear);
  int ApplyAll(bool rerender, bool clear);
  void ReloadWindow(CGrCtScoreWindow& window);
  void ReloadAll();
  // The windows of a staff (no slot bits) in every view reload; its
  // pictures are drawn again.
  void RefreshStaff(std::uint32_t place) override;
  // The windows and pictures of a page start again from the score.
  void RefreshPage(int section, int page);
  // A velocity window mirrors the windows of its staff in the other views.
  void LinkWindow(CGrCtScoreWindow& window);

  CGrCtScoreWindow* WindowAt(std::uint32_t key) const;
  std::size_t WindowCount() const { return m_windows.size(); }
  std::size_t PictureCount() const { return m_pictures.size(); }
  bool Applied() const { return m_applied; }
  CGrCtScoreWindow* ActiveWindow() const { return m_active; }
  void SetActiveWindow(CGrCtScoreWindow* window);
  void Forget(CGrCtScoreWindow* window);

  // The set of a document's score, or none.
  static CGrCtController* Of(CScoreDocument* doc);

  // Held while a window's handler runs: its edit may draw the view (a status
  // bar painted at once paints the view under it), and the windows given
  // up meanwhile, that one among them, must outlive the handler.
  class HandlerScope {
   public:
    explicit HandlerScope(CGrCtController& set) : m_set(set) { ++m_set.m_handlers; }
    ~HandlerScope() { --m_set.m_handlers; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

   private:
    CGrCtController& m_set;
  };

  // Colours of the live windows: column 0 normal, 1 highlighted.
  qv::gdi::ColorRef plot[2]{}, curve[2]{};
  qv::gdi::ColorRef picturePlot = 0, pictureCurve = 0;

 private:
  // Windows are destroyed from their own handlers (a stroke's edit resets
  // the set); they go once the drawing next begins outside every handler.
  void Retire(std::unique_ptr<CGrCtScoreWindow> window);
  void SetColours(CGrCtScoreWindow& window, bool picture) const;

  CScoreAccess* m_access = nullptr;
  CScoreDocument* m_doc = nullptr;
  CScoreView* m_view = nullptr;
  int m_scrollX = 0, m_scrollY = 0;
  std::map<std::uint32_t, QImage> m_pictures;
  std::map<std::uint32_t, std::unique_ptr<CGrCtScoreWindow>> m_windows;
  std::vector<std::unique_ptr<CGrCtScoreWindow>> m_retired;
  CGrCtScoreWindow* m_active = nullptr;
  int m_handlers = 0;  // window handlers running
  bool m_applied = false;
  bool m_highlight = true;
  int m_mode = 0xFF, m_kind = 0xFF;
};

// Makes every score's access carry a controller set (once per program).
void InstallScoreControllers();

}  // namespace qv::scoredoc
