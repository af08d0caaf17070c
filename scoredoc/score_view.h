#pragma once

// The score view: the pages of a score drawn from page bitmaps kept per
// page and zoom, scrolled and zoomed; and printed page by page through the
// same page drawing at the printer's resolution.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "notation/edit/chord_mover.h"
#include "notation/edit/layout_drags.h"
#include "notation/edit/note_drag.h"
#include "notation/metrics/notation_settings.h"
#include "platform/ui/document.h"
#include "platform/util/scale_factor.h"
#include "scoredoc/page_layout.h"
#include "scoredoc/score_view_gestures.h"

class QToolButton;

namespace qv {
class CDibImage;
class RasterImage;
}  // namespace qv

namespace qv::scoredoc {

class CScoreDocument;

// Hints of UpdateAllViews.
inline constexpr LPARAM kHintLayout = 0;  // sizes or pages changed: lay out again
inline constexpr LPARAM kHintRect = 1;    // a part of one page changed (RectHint)

struct RectHint : CObject {
  RectHint(PageKey k, gdi::Rect r) : key(k), rect(r) {}
  PageKey key;
  gdi::Rect rect;  // score units of the page
};

// Command ids of the view.
inline constexpr UINT kCmdZoomFirst = 270;  // View > Zoom > 8% ... 400%
inline constexpr UINT kCmdZoomLast = kCmdZoomFirst + kZoomStepCount - 1;
inline constexpr UINT kCmdPreviousPage = 32807;
// The Voice Color tool bar button and its pop-up's choices: voices 1 to 4,
// then "none" (a fifth current voice; nothing for a selection).
inline constexpr UINT kCmdVoices = 32839, kCmdVoiceFirst = 300, kCmdVoiceLast = 304;
inline constexpr UINT kCmdNextPage = 32808;
inline constexpr UINT kCmdContinuous = 32809;
inline constexpr UINT kCmdVertical = 32810;
inline constexpr UINT kCmdHorizontal = 32811;
inline constexpr UINT kCmdFilePrint = 57607;
inline constexpr UINT kCmdUndo = 57643;
inline constexpr UINT kCmdRedo = 57644;
inline constexpr UINT kCmdGoTo = 32876;       // View > Go To...
inline constexpr UINT kCmdSelectAll = 57642;  // Edit > Select All
// View > Associate Image Files... (served by the scanning side of the program)
inline constexpr UINT kCmdAssociateImageFiles = 32814;
inline constexpr UINT kCmdHintBox = 337;  // View > Hint Box
// View > Image Information...: the scanned page's file, size and resolution.
inline constexpr UINT kCmdImageInformation = 32815;
// Options > Define Colors > Background > Image Pane..., ENF Pane...
inline constexpr UINT kCmdImagePaneColour = 32931, kCmdScorePaneColour = 32932;
// Colours of the view settings (colour i at offset 4 + 4 * i): the panes'
// backgrounds, the ink of one-bit page images, the second colour the score
// pane's command reaches with Shift and Ctrl, and the controllers' copy of
// the score pane's.
inline constexpr int kColourImagePane = 0, kColourScorePane = 1, kColourImageInk = 2, kColourScoreSecond = 3,
                     kColourControllersPaper = 9;
// View > Zoom Window > None, TIFF, ENF, Zoom Normal, Zoom 2x, Zoom 3x; the
// window's show/hide command (Window > Zoom Window) is the zoom window's own.
inline constexpr UINT kCmdZoomWindowNone = 282, kCmdZoomWindowImage = 283, kCmdZoomWindowScore = 284,
                      kCmdZoomWindowNormal = 285, kCmdZoomWindow2x = 286, kCmdZoomWindow3x = 287;

// The Hint Box option: with the window split, the pointer's place over the
// notation is framed on the scanned page above. A flag of the program's
// settings (Application flags 0x2000000) once the program installs it.
inline constexpr std::uint32_t kAppFlagHintBox = 0x2000000;
// One flag of the application's settings word: read and written through the
// program's settings (a value of the view's own until the program installs them).
struct AppFlagOption {
  std::function<bool()> get;
  std::function<void(bool)> set;
};
void SetHintBoxOption(AppFlagOption option);
bool HintBoxOn();
void SetHintBoxOn(bool on);
// The frame's size in pixels, centred on the pointer.
inline constexpr int kHintBoxSize = 81;

// Application flag 0x40: the print driver is asked for before printing; the
// dialog's "Do not show again" clears it.
inline constexpr std::uint32_t kAppFlagAskPrintDriver = 0x40;
void SetPrintDriverOption(AppFlagOption option);
// The program's own driver draws each page into a bitmap, as on the screen,
// and prints the bitmap; the system's takes the page as vectors.
enum class PrintDriver { kProgram, kSystem };
struct PrintDriverAnswer {
  PrintDriver driver = PrintDriver::kProgram;
  bool doNotShowAgain = false;
};
using PrintDriverAsker = std::function<std::optional<PrintDriverAnswer>()>;
std::optional<PrintDriverAnswer> AskPrintDriverWithDialog(CWnd* parent);

// What a score of several sections prints.
enum class PrintChoice { kCurrentSection, kAllSections };
using PrintChoiceAsker = std::function<std::optional<PrintChoice>()>;
// The Print dialog's question; nothing when cancelled.
std::optional<PrintChoice> AskPrintChoiceWithDialog(CWnd* parent);

// The resolution a page of `unitsPerInch` is printed at: `dpi`, or less so
// that the page fits the paper (all sizes in pixels at `dpi`, page in units).
int FitResolution(int dpi, int unitsPerInch, int pageWidth, int pageHeight, int paperWidth, int paperHeight);
// The settings printed by when Print in Black is on: every colour black, no
// screen-only marks.
notation::NotationSettings BlackSettings(const notation::NotationSettings& shown);
// The status bar's texts: the pointer's page point "x,y" and a band's size
// "width×height" (whichever way it was dragged).
std::string ScorePointerStatusText(gdi::Point page);
std::string ScoreBandStatusText(const gdi::Rect& band);
// The page pane's text: the 1-based page of its section and the section's
// page count ("Page %d / %d").
std::string ScorePageStatusText(int page, int count);
// The main frame's status panes the score view writes.
inline constexpr int kPageStatusPane = 1, kPointerStatusPane = 2, kSizeStatusPane = 3, kZoomStatusPane = 4;
void ScoreShowStatusPane(int pane, const std::string& text);

class CScoreView : public CScrollView, private GestureView {
 public:
  CScoreView();
  ~CScoreView() override;

  CScoreDocument* GetScoreDocument() const;
  int ZoomIndex() const { return m_zoomIndex; }
  // One of the zoom steps (clamped), keeping the window's middle in sight;
  // the other pane of a split window follows (`source` is the pane that
  // asked, null for a command).
  void SetZoomIndex(int index, CScoreView* source = nullptr);
  // The document's other views in the same window (the other pane).
  std::vector<CScoreView*> OtherPanes() const;
  PageLayoutMode LayoutMode() const { return m_mode; }
  // Both panes of the window take the layout, each scrolled to its page.
  void SetLayoutMode(PageLayoutMode mode);
  // A pane made beside this one starts with its layout, zoom, page and place.
  void TakeLayoutOf(CScoreView& other);
  const PageKey& CurrentPage() const { return m_current; }
  // Puts the edit cursor on the Error Check's marked staff and scrolls the
  // marked measure into sight.
  void ShowErrorMarker();
  bool GoToPage(int offset);
  // Whether a page lies `offset` pages from the one shown.
  bool CanGoToPage(int offset) const;
  // Edit > Select All: the shown section, all its pages and systems, marked.
  void SelectAll();
  const PageLayout& Layout() const { return m_layout; }
  // The view rectangle (whole-view pixels) a change of `scoreRect` on the
  // page repaints; empty when the page is not laid out.
  gdi::Rect HintRect(const PageKey& key, const gdi::Rect& scoreRect) const;
  // The page is drawn afresh at the next paint (a playback mark on it moved).
  void ForgetPageImage(const PageKey& key);

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnDraw(CDC* dc) override;

  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;

  void SetPrintChoiceAsker(PrintChoiceAsker asker) { m_askPrintChoice = std::move(asker); }
  void SetPrintDriverAsker(PrintDriverAsker asker) { m_askPrintDriver = std::move(asker); }
  // ---- The image pane ----
  // Set by the frame: this view's row and the number of rows. The upper of
  // two rows shows the scanned image of the page.
  void SetPane(int index, int count);
  bool IsImagePane() const { return m_paneCount == 2 && m_paneIndex == 0; }
  // The image file of the shown page (or of `key`) when it can be found
  // (a moved file is looked for in the document's folder and beside the
  // score), else empty.
  std::filesystem::path PageImageFile();
  std::filesystem::path PageImageFile(const PageKey& key);

  // ---- The zoom window (score_view_zoom.cpp) ----
  // Shows the zoom window fed by this view, in place of the image pane; or
  // hides it and splits the window again when the page has an image.
  void ShowZoomWindow(bool show);
  // The zoom window asks whether this view paints it now.
  bool CanFeedZoomWindow();
  // The notation or the scanned page around the zoom window's point.
  void PaintZoomWindow(CDC* dc);

  // ---- Go To (score_view_goto.cpp) ----
  // The shown measure numbers of the current section, first and last; both
  // 0 when it has no numbered barline.
  std::pair<int, int> MeasureRange();
  // Shows page `number` (from 1) of the current section, or the system
  // holding measure `number` (as shown, with the score's starting measure),
  // scrolled to the top of the page or the system; false when out of range.
  bool ShowPageNumber(int number);
  // Shows the page at its top; false when the score has no such page.
  bool ShowPage(const PageKey& key);
  bool ShowMeasure(int number);
  // View > Go To...: the dialog, then the scroll, here or in a new window.
  void OnGoTo();
  // The Voice Color button: Ctrl opens the voice colours, else voice-line
  // mode (without a selection) and the voice pop-up.
  void OnVoices();
  // Where the voice menu opens, in screen pixels.
  CPoint VoiceMenuPlace() const;
  void OnVoiceChoice(UINT id);
  // The background colour commands: a colour dialog on the pane's colour
  // (with Shift and Ctrl on the ink or the second colour).
  void OnBackgroundColour(UINT id);
  // The scanned page's Image Information dialog; false without one.
  bool ShowImageInformation();
  // Edit > Edit Mode > Select (O): into Select mode, or back to the mode before.
  void OnSelectMode();
  // Edit > Paste and Paste Replace: over the selection, else the mode that
  // pastes at the next click, or out of it again.
  void OnPaste(bool replace);
  // A new window of the document, on this view's part; null when none
  // could be made.
  CScoreView* OpenNewView();

  // ---- The hint box (score_view_hint.cpp) ----
  // In the image pane: the frame around `page` (score units of `key`), or
  // none; its place in view pixels, empty when not shown.
  void ShowHintBox(const PageKey& key, gdi::Point page);
  void HideHintBox();
  const gdi::Rect& HintBox() const { return m_hintBox; }

  // ---- The graphical controllers (score_view_controllers.cpp) ----
  // Copies the page's notation under `viewRect` (whole-view pixels) to
  // (x, y) of `dc`; false when the page is not laid out.
  bool DrawPageUnder(CDC& dc, const PageKey& key, const gdi::Rect& viewRect, int x, int y);
  // Which of its document's score views this is (0..3): the top bits of the
  // keys of its controller windows.
  int ControllerSlot() const;

  // How many page bitmaps were drawn (tests).
  int RenderCount() const { return m_renders; }
  // How many page scans the image pane loaded (tests).
  int ScanLoadCount() const { return static_cast<int>(m_scanLoads); }

  // ---- Editing with the mouse and the keys (score_view_edit.cpp) ----
  // The page under a client point and the point in the page's score units,
  // clamped to the page; false when no page is laid out.
  bool ClientToPage(CPoint client, PageKey& key, gdi::Point& page) const override;
  // The current palette symbol over a page rectangle (a click is a
  // rectangle of no size) in the staff nearest to its corner: 1 when the
  // score changed, which is then one undo step, the document modified and
  // the rectangle the inserter returned repainted in every view.
  int ApplySymbolAt(const PageKey& key, const gdi::Rect& rect) override;
  // The object the pointer rests on in a mode that acts on objects (Edit
  // Shape, Change, the deletes, Properties): its page box, framed on the
  // page; empty when there is none.
  const gdi::Rect& HoverRect() const { return m_hoverRect; }
  // The rubber band in page units while one is dragged, else empty.
  const gdi::Rect& Band() const { return m_band.Rect(); }
  bool IsMeasureKeyHeld() const { return m_measureKey; }
  // M is held in Insert mode with a symbol that spans two chords: clicks
  // choose the chords instead of inserting.
  bool SpanningByMeasureKey() const;
  // A text or lyric syllable is being edited in place: keys and characters
  // go to it, and the frame's accelerators other than the clipboard's wait.
  bool IsEditingText() const;
  // Ends an in-place edit, keeping what was typed as one undo step.
  bool EndTextEditing();
  // While a text is edited: the clipboard commands act on its characters and
  // a key that is an accelerator of the frame reaches the text instead.
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra) override;
  // The Properties mode's right-click menu (System > Insert Above, Insert
  // Below, Remove); replaceable by tests, returns the command chosen or 0.
  using PopupMenuRunner = std::function<UINT(CPoint screen)>;
  void SetPopupMenuRunner(PopupMenuRunner runner) { m_runPopup = std::move(runner); }

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  // Scrolled by the user, the other pane of the window follows.
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonDblClk(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;
  void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
  void OnKeyUp(UINT ch, UINT repeat, UINT flags) override;
  void OnChar(UINT ch, UINT repeat, UINT flags) override;
  void OnTimer(std::uintptr_t id) override;
  // The pointer leaving the notation takes the hint box away.
  void OnMouseLeave() override;
  // A window made active shows its page and zoom in the status bar.
  void OnSetFocus(CWnd* old) override;
  // So does a window brought to the front: the frame clears the panes of
  // the window before it, and the focus may already be here.
  void OnActivateView(BOOL activate, CView* activateView, CView* deactivateView) override;
  // A closed view feeds the zoom window no more.
  void OnDestroy() override;

 private:
  struct CachedPage {
    PageKey key;
    int percent = 0;
    std::uint32_t mode = 0;  // DrawnMode() when drawn
    QImage image;
  };
  void Relayout();
  // Places the controller windows over the visible staves, or draws their
  // pictures into the pages, as the display byte says.
  void PlaceControllers(CDC* dc);
  void MapControllerCommands();
  // Draws the controllers of a printed page over its notation.
  void PrintControllers(CDC& dc, const PageKey& page, const ScaleFactor& scale);
  // The page, its size and the zoom in the status bar.
  void ShowPageStatus();
  const QImage* PageImage(const PageKey& key);
  // Step Drawing draws a page outside the paint, so that each stop shows the
  // page drawn so far; false when the page is drawn the usual way.
  bool DrawSteppedPage(CDC* dc, const PlacedPage& page);
  void RunStepDrawing();
  // Marks a rectangle (pixels of the whole view) to be drawn again.
  void InvalidateViewRect(const gdi::Rect& view);
  // Draws the page's rectangle (pixels of the whole view) on screen now.
  void ShowPagePart(const gdi::Rect& page);
  // The paper the pages are drawn on: the view settings' score pane colour.
  gdi::ColorRef ScorePaneColour() const;
  static void ColourBilevelPage(RasterImage& page);
  void MapZoomWindowCommands();
  void MapEditModeCommands();
  // Into `mode`, keeping the mode before; out of it, back to that one.
  void ToggleSavedMode(std::uint32_t mode);
  // A key's command, routed as the frame routes a menu's.
  void PostFrameCommand(UINT id);
  // The pointer over the notation, moved or clicked as the zoom window's
  // mouse mode asks, becomes its point.
  void FeedZoomWindow(CPoint client, bool click);
  // After an insertion the zoom window shows it, fed by this view.
  void RefreshZoomWindow();
  bool ZoomShowsImage() const;
  // The notation pane of the window: the zoom window's commands act there.
  CScoreView* ScorePane();
  PageKey m_zoomKey{-1, -1};
  static constexpr int kCursor = 1;
  static constexpr std::size_t kCacheSlots = 3;

  int m_zoomIndex = kDefaultZoomIndex;
  PageLayoutMode m_mode = PageLayoutMode::kSinglePage;
  PageKey m_current;
  std::vector<PageSize> m_pages;
  PrintChoiceAsker m_askPrintChoice;
  PrintDriverAsker m_askPrintDriver;
  PrintDriver m_printDriver = PrintDriver::kSystem;
  int m_paneIndex = 0, m_paneCount = 1;
  // Previous Page, Next Page, the continuous switch, Vertical, Horizontal:
  // the buttons below the vertical scroll bar.
  std::array<QToolButton*, 5> m_corner{};
  void MakeCornerButtons();
  void ShowCornerButtons();
  // The image pane's scans of the pages in sight, each with the page, file
  // and image number it came from; the one least recently drawn makes room.
  struct PageScanSlot {
    PageKey key{-1, -1};
    std::filesystem::path file;
    int number = -1;
    std::uint64_t used = 0;
    std::unique_ptr<CDibImage> image;
  };
  std::vector<PageScanSlot> m_scans;
  std::uint64_t m_scanLoads = 0, m_scanUses = 0;
  // The page bitmaps and scans kept: at least kCacheSlots, and every page in
  // sight, so that a repaint makes none of them again.
  std::size_t m_pagesInSight = 0;
  std::size_t CacheSlots() const { return std::max(kCacheSlots, m_pagesInSight); }
  void CountPagesInSight(const gdi::Rect& shown);
  // The page's scan prepared at the view's zoom; null without one.
  CDibImage* PageScan(const PageKey& key);
  void ForgetScans();
  void DrawImagePane(CDC* dc);
  // A page's rectangle with its frame, and the frame drawn round it.
  gdi::Rect FramedPage(const gdi::Rect& page) const;
  void DrawPageFrame(CDC* dc, const gdi::Rect& page) const;
  // This pane's layout and place given to the other pane of the window; the
  // notation gives its page too.
  void KeepPanesInStep();
  void ApplyLayoutMode(PageLayoutMode mode);
  bool m_barsFollowed = false;
  void FollowScrollBars();
  // The score pane's pointer framed in the image pane, with the option on
  // and the window split.
  void TrackHintBox(const PageKey& key, gdi::Point page);
  void DrawHintBox(CDC* dc);
  gdi::Rect m_hintBox{};
  PageLayout m_layout;
  std::vector<CachedPage> m_cache;
  int m_renders = 0;
  // What Step Drawing drew of the pages in sight (pixels of the scaled
  // page), as far as it has come.
  struct SteppedPart {
    PageKey key;
    int percent = 0;
    gdi::Rect part;
    QImage image;
  };
  std::vector<SteppedPart> m_stepped;
  bool m_stepQueued = false, m_stepping = false;
  // The part of the page in sight, pixels of the scaled page.
  gdi::Rect PartInSight(const PlacedPage& page) const;
  // The view's pixels in sight.
  gdi::Rect ShownRect() const;

  // Editing state: one gesture from a press to its release.
  ScaleFactor ViewScale() const override;
  void Press(UINT flags, CPoint point, bool right);
  // The gesture a press starts, after the presses that act at once.
  std::unique_ptr<ScoreGesture> PressGesture(CScoreDocument& doc, UINT flags, CPoint point, bool right);
  // Edit Shape mode's press: the marked chords or the object under it.
  std::unique_ptr<ScoreGesture> EditShapeGesture(notation::CScoreDocEditor& editor, std::uint32_t mode,
                                                 const PageKey& key, gdi::Point p, bool right);
  // The presses that act before any drag: the symbol picked up with Ctrl,
  // the zoom; true when one did. Else the press's tracking style is set.
  bool PressAction(CScoreDocument& doc, UINT flags, std::uint32_t mode, gdi::Point p, bool right);
  // A paste at the point, or an end of a spanning symbol chosen with M
  // held; true when one was.
  bool PasteOrSpan(CScoreDocument& doc, const PageKey& key, gdi::Point p, std::uint32_t mode);
  // The band or the symbol at the point, by the tracking style.
  std::unique_ptr<ScoreGesture> BandOrSymbol(CScoreDocument& doc, UINT flags, const PageKey& key, gdi::Point p);
  // The pointer moving with no gesture: the held button selects edited
  // text, else the hover.
  void MoveWithoutGesture(UINT flags, CPoint point);
  // GestureView.
  notation::CScoreDocEditor* GestureEditor() override;
  void NoteScoreEdit() override;
  void StoreHeaderLine(int from, int to) override;
  CPoint ScrollOrigin() const override { return GetScrollPosition(); }
  void ScrollTo(CPoint origin) override { ScrollToPosition(origin); }
  CSize ClientSize() const override;
  CSize ScrollSize() const override { return GetTotalSize(); }
  void SetAutoScroll(bool on) override;
  void ShowStatus(int pane, const std::string& text) override { ScoreShowStatusPane(pane, text); }
  void RefreshCursor(bool pressed) override;
  SelectionTracker& BandTracker() override { return m_band; }
  // Opens the page in cursor 0 and the staff nearest to the point.
  bool OpenStaffAt(const PageKey& key, gdi::Point point);
  // Repaints a page rectangle in this view only.
  void RepaintPageRect(const PageKey& key, gdi::Rect rect) override;
  // A change made: the document modified, the rectangle repainted in every
  // view (an empty one repaints everything).
  void NoteChange(const PageKey& key, const gdi::Rect& rect) override;
  void DrawBand(CDC* dc);
  void SetMeasureKey(bool held);
  // The pointer moving with no button: the stem direction of a note placed
  // there, the object under it framed, and with Tab the staff under it made
  // the current one.
  void Hover(CPoint point);
  // With Tab held, the staff under the pointer made the edited one.
  void FollowTabStaff(CScoreDocument& doc, const PageKey& key, gdi::Point p);
  // OpenStaffAt, repainting the staff left and the one opened when they
  // differ (`moved`).
  bool OpenStaffShowingIt(CScoreDocument& doc, const PageKey& key, gdi::Point p, bool* moved = nullptr);
  // The object under the pointer framed, the stem direction in the cursor.
  gdi::Rect HoverObject(CScoreDocument& doc, const PageKey& key, gdi::Point p);
  void SetHover(const PageKey& key, const gdi::Rect& rect);
  void DrawHover(CDC* dc);
  PageKey m_hoverKey;
  gdi::Rect m_hoverRect{};
  // While a note is placed, the ledger lines it would need at the pointer
  // (page units); x below 0 when none are shown.
  void SetLedgerPoint(const PageKey& key, gdi::Point point, int reach);
  void DrawLedgerLines(CDC* dc);
  PageKey m_ledgerKey;
  gdi::Point m_ledgerPoint{-1, -1};
  int m_ledgerReach = 0;  // how far round the point its lines reach
  // Esc lets go of the selection of the system being edited.
  void ClearSelectionOnEscape();
  // Clears the marks, trills and slurs of the selected chords of the page
  // being edited, one undoable step; nothing without a score.
  void DeleteSelectedArticulations();
  int m_trackStyle = 0;
  bool m_measureKey = false;
  // The gesture of the button held, if any.
  std::unique_ptr<ScoreGesture> m_gesture;
  // Timer of a band dragged out of the window, which scrolls towards the pointer.
  static constexpr std::uintptr_t kAutoScrollTimer = 2;
  // After a key or character reached the text editor: its area repainted,
  // and an ended edit counted as a change.
  void AfterTextKey(bool wasEditing);
  // The text being edited: its page, the area to repaint when it ends, and
  // which record it is.
  struct EditedText {
    PageKey key;
    gdi::Rect area;
    std::uint32_t position = 0;
    int offset = -1;
  };
  std::optional<EditedText> EditedTextArea() const;
  bool SameTextEdited(const EditedText& before) const;
  void AfterTextEnded(const EditedText& ended);
  void EndTextOfAnotherTool();
  bool ShowPropertiesMenu(CPoint point);
  PopupMenuRunner m_runPopup;
  PageKey m_pressKey;
  gdi::Point m_pressPoint{};
  bool m_pressRight = false;  // the last press was with the right button
  SelectionTracker m_band;
  // Scrolls the placed page of `key` so that `top` (score units) is at the
  // top of the window.
  void ScrollToPageTop(const PageKey& key, int top);
};

}  // namespace qv::scoredoc
