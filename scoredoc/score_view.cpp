/*
 * Shows a score's pages in a scrolling window, as notation or as the scanned images behind them,
 * and sends the same pages to a printer. OnUpdate collects the page list, Relayout places those
 * pages for the current zoom and layout mode, and OnDraw paints from that placement through small
 * caches of rendered pages and scans. Panes of one window pass zoom, layout, page and scroll
 * position to each other, so a change made in one reaches the rest. Many methods move the shared
 * store cursor kCursor and need the editor activated and the page sought before they read from it.
 * Printing first settles driver and page range in OnPreparePrinting, then OnPrint draws one page
 * per call.
 */
#include "scoredoc/score_view.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "image/display/display_image.h"
#include "imagedoc/image_doc.h"
#include "imagedoc/zoom_window.h"
#include "notation/edit/palette_mode.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "score/store/cursors.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_play.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {

namespace {
constexpr gdi::ColorRef kWorkspace = 0x808080;  // around the pages
constexpr int kPercent = 100;
// The height the image pane asks for when the window opens.
constexpr int kImagePaneHeight = 64;
constexpr gdi::ColorRef kPaperColour = 0xFFFFFF;
// The frame round a page of a continuous layout: a line, then the shadow.
constexpr gdi::ColorRef kPageOutline = 0x000000;
// What is left of kPageFrame after the one-pixel outline, so that outline and shadow together fill
// exactly the margin FramedPage adds at the right and below.
constexpr int kShadow = kPageFrame - 1;
constexpr int kPrintLayoutDpi = 300;
// Scroll steps in pixels.
constexpr int kPageOverlap = 20, kLinesPerWindow = 10, kMinLine = 10;

// Compares every page with the first one. An empty list is fine: the predicate then never runs,
// pages[0] is not touched, and the answer is false.
bool HasSeveralSections(const std::vector<PageSize>& pages) {
  return std::any_of(pages.begin(), pages.end(),
                     [&](const PageSize& p) { return p.key.section != pages[0].key.section; });
}

// The first and last page number (from 1) of a section; the whole score
// when the section has no page.
std::pair<UINT, UINT> SectionPageRange(const std::vector<PageSize>& pages, int section) {
  // Zero means that no page was found yet, which works because page numbers start at 1. With
  // sections 0, 0, 1, 1, 1 in the list, section 1 gives {3, 5}.
  UINT first = 0, last = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].key.section != section) continue;
    if (first == 0) first = static_cast<UINT>(i + 1);
    last = static_cast<UINT>(i + 1);
  }
  if (first == 0) return {1, static_cast<UINT>(pages.size())};
  return {first, last};
}

}  // namespace

namespace {
// Held in a function-local static, so it exists from the first call on, whichever of the setter
// and the print code comes first. Until it is set, its get is empty and OnPreparePrinting does not
// ask about the driver.
AppFlagOption& PrintDriverOption() {
  static AppFlagOption option;
  return option;
}
}  // namespace

void SetPrintDriverOption(AppFlagOption option) { PrintDriverOption() = std::move(option); }

// An empty result means the dialog was left without OK; OnPreparePrinting then gives up the print
// job instead of falling back to a default driver.
std::optional<PrintDriverAnswer> AskPrintDriverWithDialog(CWnd* parent) {
  CPrintDriverDlg dlg(parent);
  if (dlg.DoModal() != IDOK) return std::nullopt;
  return PrintDriverAnswer{dlg.m_driver == CPrintDriverDlg::kSystem ? PrintDriver::kSystem : PrintDriver::kProgram,
                           dlg.m_doNotShowAgain != 0};
}

std::optional<PrintChoice> AskPrintChoiceWithDialog(CWnd* parent) {
  CPrintChoiceDlg dlg(parent);
  if (dlg.DoModal() != IDOK) return std::nullopt;
  return dlg.m_choice == CPrintChoiceDlg::kAllSections ? PrintChoice::kAllSections : PrintChoice::kCurrentSection;
}

// Gives the resolution at which the page fits the paper, never more than dpi for valid sizes. With
// 600 dpi, 1200 units per inch, a page of 9600 x 12000 units and paper of 4800 x 5400 pixels, the
// page would be 4800 x 6000. Width allows 600 and height 540, so the result is 540. A size or unit
// of zero or less returns dpi unchanged, which also keeps the divisions below valid.
int FitResolution(int dpi, int unitsPerInch, int pageWidth, int pageHeight, int paperWidth, int paperHeight) {
  if (unitsPerInch <= 0 || pageWidth <= 0 || pageHeight <= 0 || paperWidth <= 0 || paperHeight <= 0) return dpi;
  // The page's size at `dpi`, in wide arithmetic: sizes come from the file.
  const long long w = static_cast<long long>(pageWidth) * dpi / unitsPerInch;
  const long long h = static_cast<long long>(pageHeight) * dpi / unitsPerInch;
  if (w <= paperWidth && h <= paperHeight) return dpi;
  const long long byWidth = static_cast<long long>(paperWidth) * unitsPerInch / pageWidth;
  const long long byHeight = static_cast<long long>(paperHeight) * unitsPerInch / pageHeight;
  // Both quotients are rounded down, so the page does not spill over by a pixel. The lower bound
  // of 1 keeps a huge page from giving a resolution of 0, by which OnPrint would then divide.
  return static_cast<int>(std::max(1LL, std::min(byWidth, byHeight)));
}

// Works on a copy, so the settings used on screen stay as they are. OnPrint hands the editor the
// address of the result, so the copy has to live until the former settings are put back.
notation::NotationSettings BlackSettings(const notation::NotationSettings& shown) {
  notation::NotationSettings black = shown;
  black.colourMode = notation::ColourMode::Black;
  black.printInBlack = true;
  black.showActiveStaff = false;
  black.drawObjectFrames = false;
  black.greyStaves = false;
  black.normal = black.dimmed = black.noVoice = black.windowText = 0;
  black.voiceColours.fill(0);
  black.controllerState = 0;
  return black;
}

CScoreView::CScoreView() {
  // A negative index means that no zoom has been kept, and the member's initial value stays.
  // Otherwise a new window opens at the zoom last chosen through SetZoomIndex.
  if (const int kept = ImgKeptZoomIndex(); kept >= 0) m_zoomIndex = kept;
  MapScoreFollowMessages(*this);
  // The command ids run in step with the zoom indexes: the first id is index 0, the next index 1.
  // The radio mark below relies on the same offset.
  MapCommandRange(kCmdZoomFirst, kCmdZoomLast, [this](UINT id) { SetZoomIndex(static_cast<int>(id - kCmdZoomFirst)); });
  MapUpdateRange(kCmdZoomFirst, kCmdZoomLast,
                 [this](CCmdUI* ui) { ui->SetRadio(ui->m_nID == kCmdZoomFirst + static_cast<UINT>(m_zoomIndex)); });
  MapCommand(kCmdSelectAll, [this] { SelectAll(); });
  MapCommand(kCmdPreviousPage, [this] { GoToPage(-1); });
  MapCommand(kCmdNextPage, [this] { GoToPage(1); });
  // Grey on the score's first and last page.
  MapUpdate(kCmdPreviousPage, [this](CCmdUI* ui) { ui->Enable(CanGoToPage(-1)); });
  MapUpdate(kCmdNextPage, [this](CCmdUI* ui) { ui->Enable(CanGoToPage(1)); });
  MapCommand(kCmdContinuous, [this] {
    // A switch between single page and continuous: from a single page it goes to the vertical
    // layout, and from either continuous layout back to the single page. A horizontal layout is
    // therefore not remembered by this command.
    SetLayoutMode(m_mode == PageLayoutMode::kSinglePage ? PageLayoutMode::kVertical : PageLayoutMode::kSinglePage);
  });
  MapCommand(kCmdVertical, [this] { SetLayoutMode(PageLayoutMode::kVertical); });
  MapCommand(kCmdHorizontal, [this] { SetLayoutMode(PageLayoutMode::kHorizontal); });
  MapUpdate(kCmdContinuous, [this](CCmdUI* ui) { ui->SetCheck(m_mode != PageLayoutMode::kSinglePage); });
  MapUpdate(kCmdVertical, [this](CCmdUI* ui) { ui->SetCheck(m_mode == PageLayoutMode::kVertical); });
  MapUpdate(kCmdHorizontal, [this](CCmdUI* ui) { ui->SetCheck(m_mode == PageLayoutMode::kHorizontal); });
  MapCommand(kCmdFilePrint, [this] {
    CPrintInfo info;
    qv::ui::PrintView(*this, info);
  });
  MapCommand(kCmdGoTo, [this] { OnGoTo(); });
  MapControllerCommands();
  MapZoomWindowCommands();
  MapEditModeCommands();
  for (const UINT id : {kCmdImagePaneColour, kCmdScorePaneColour})
    MapCommand(id, [this, id] { OnBackgroundColour(id); });
  MapCommand(kCmdImageInformation, [this] { ShowImageInformation(); });
  MapUpdate(kCmdImageInformation, [this](CCmdUI* ui) {
    CScoreDocument* doc = GetScoreDocument();
    const char* path = nullptr;
    // The comma expression activates the editor before the page is sought, and the && keeps both
    // from running without a score. If the page is not found, path stays null and the command is
    // greyed.
    if (doc != nullptr && doc->HasScore() && (doc->Editor()->Activate(), SeekPage(doc->Store(), kCursor, m_current)))
      path = StoGetPageImagePath(doc->Store(), kCursor);
    ui->Enable(path != nullptr && *path != 0);
  });
  MapCommand(kCmdHintBox, [this] {
    SetHintBoxOn(!HintBoxOn());
    if (!HintBoxOn())
      for (CScoreView* other : OtherPanes()) other->HideHintBox();
  });
  MapUpdate(kCmdHintBox, [](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(HintBoxOn() ? 1 : 0);
  });
  MapCommand(kCmdDeleteSelectedArticulations, [this] { DeleteSelectedArticulations(); });
  MapUpdate(kCmdDeleteSelectedArticulations, [this](CCmdUI* ui) {
    const CScoreDocument* doc = GetScoreDocument();
    ui->Enable(doc != nullptr && doc->HasScore());
  });
  MapCommand(kCmdVoices, [this] { OnVoices(); });
  MapUpdate(kCmdVoices, [this](CCmdUI* ui) {
    const CScoreDocument* doc = GetScoreDocument();
    // Voices are told apart only while they are coloured by voice.
    ui->Enable(doc != nullptr && doc->HasScore() && ViewSettingCommandChecked(kCmdColourByVoice, ViewSettingsBlock()));
    ui->SetCheck((notation::NotaPalettes().Mode() & notation::edit_mode::kModeMask) == notation::edit_mode::kVoiceLine);
  });
  MapCommandRange(kCmdVoiceFirst, kCmdVoiceLast, [this](UINT id) { OnVoiceChoice(id); });
  // The range stops one short of kCmdVoiceLast, so that last command gets no check mark here.
  // Voices count from 1 while the id offset counts from 0, hence the + 1: the first id is checked
  // when m_currentVoice is 1.
  MapUpdateRange(kCmdVoiceFirst, kCmdVoiceLast - 1, [this](CCmdUI* ui) {
    const CScoreDocument* doc = GetScoreDocument();
    ui->SetCheck(doc != nullptr && doc->HasScore() &&
                 doc->Editor()->m_currentVoice == static_cast<int>(ui->m_nID - kCmdVoiceFirst) + 1);
  });
  MapCommand(kCmdUndo, [this] {
    if (CScoreDocument* doc = GetScoreDocument()) doc->Undo();
  });
  MapCommand(kCmdRedo, [this] {
    if (CScoreDocument* doc = GetScoreDocument()) doc->Redo();
  });
  MapUpdate(kCmdUndo, [this](CCmdUI* ui) {
    CScoreDocument* doc = GetScoreDocument();
    ui->Enable(doc != nullptr && doc->CanUndo());
  });
  MapUpdate(kCmdRedo, [this](CCmdUI* ui) {
    CScoreDocument* doc = GetScoreDocument();
    ui->Enable(doc != nullptr && doc->CanRedo());
  });
}

CScoreView::~CScoreView() = default;

CScoreDocument* CScoreView::GetScoreDocument() const { return dynamic_cast<CScoreDocument*>(GetDocument()); }

// source is the pane that started the change, null when the call comes from a command. The
// starting pane hands itself on to the others, which take the zoom but pass it no further; without
// this the panes would call each other in circles.
void CScoreView::SetZoomIndex(int index, CScoreView* source) {
  if (source == this) return;
  index = ClampZoomIndex(index);
  if (index == m_zoomIndex) return;
  // The point of the page in the middle of the window stays there: pages are
  // centred across the layout, so the whole view does not simply scale.
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  const double oldPercent = ZoomPercent(m_zoomIndex);
  const int cx = scroll.x + client.Width() / 2, cy = scroll.y + client.Height() / 2;
  // Takes the last placed page whose leading edge lies at or before the window's middle, starting
  // with the first page so that a middle above all pages still has an anchor. The null case is
  // left for an empty layout.
  const PlacedPage* under = nullptr;
  for (const PlacedPage& p : m_layout.pages)
    if (under == nullptr || (m_mode == PageLayoutMode::kHorizontal ? p.rect.left <= cx : p.rect.top <= cy)) under = &p;
  const PageKey key = under ? under->key : m_current;
  // The distance from the page's corner is stored per percent of zoom. With the middle at 400, the
  // page's left edge at 100 and 50%, sx is 6. If the page lies at 80 after going to 100%, the
  // middle belongs at 80 + 600, and a window 400 wide scrolls to 480.
  const double sx = under ? (cx - under->rect.left) / oldPercent : cx / oldPercent;
  const double sy = under ? (cy - under->rect.top) / oldPercent : cy / oldPercent;
  m_zoomIndex = index;
  // The next window opens at this zoom.
  ImgKeepZoomIndex(index);
  // Bitmaps are matched by percent, so those of the old zoom would only take up slots. Relayout
  // has to follow the change of m_zoomIndex, since it reads the percent from there, and has to
  // precede the scroll, since it sets the scroll range.
  m_cache.clear();
  Relayout();
  const double percent = ZoomPercent(m_zoomIndex);
  gdi::Point origin{0, 0};
  // The anchor page is looked up again by key because Relayout built new placements; the pointer
  // under must not be used from here on. If the key is not placed, the origin stays at 0, 0.
  for (const PlacedPage& p : m_layout.pages)
    if (p.key == key) origin = {p.rect.left, p.rect.top};
  ScrollToPosition({std::max(0, origin.x + static_cast<int>(sx * percent) - client.Width() / 2),
                    std::max(0, origin.y + static_cast<int>(sy * percent) - client.Height() / 2)});
  // The notation and the scanned page above it stay at one size.
  m_hintBox = {};
  if (source != nullptr) return;
  for (CScoreView* other : OtherPanes()) other->SetZoomIndex(index, this);
  KeepPanesInStep();
}

// Builds the buttons once; a second call, or a widget that is not a scroll area, returns early.
// The row order of kButtons is also the index order of m_corner, which ShowCornerButtons addresses
// by number, so the two have to be changed together.
void CScoreView::MakeCornerButtons() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (area == nullptr || m_corner[0] != nullptr) return;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Vertical and Horizontal stand where Previous and Next stand, the
  // switch below them.
  constexpr struct {
    UINT id;
    const char* text;
    const char* tip;
    bool checkable;
  } kButtons[] = {{kCmdPreviousPage, "\u25b2", "Previous Page", false},
                  {kCmdNextPage, "\u25bc", "Next Page", false},
                  {kCmdContinuous, "\u2261", "Continuous", true},
                  {kCmdVertical, "\u2195", "Vertical", true},
                  {kCmdHorizontal, "\u2194", "Horizontal", true}};
  const int side = area->verticalScrollBar()->sizeHint().width();
  for (std::size_t i = 0; i < m_corner.size(); ++i) {
    auto* b = new QToolButton(box);
    b->setText(QString::fromUtf8(kButtons[i].text));
    b->setToolTip(QString::fromUtf8(kButtons[i].tip));
    b->setCheckable(kButtons[i].checkable);
    b->setFixedSize(side, side);
    // A click on a button must not take the keyboard focus away from the score.
    b->setFocusPolicy(Qt::NoFocus);
    b->setProperty("command", kButtons[i].id);
    const UINT id = kButtons[i].id;
    // Qt flips a checkable button by itself on each click. Clicking Vertical while the layout is
    // vertical already changes no mode, as SetLayoutMode returns at once, so the marks are set
    // again here from m_mode; otherwise the button would look switched off.
    QObject::connect(b, &QToolButton::clicked, area, [this, id] {
      SendMessage(WM_COMMAND, id, 0);
      ShowCornerButtons();
    });
    m_corner[i] = b;
  }
  // Previous and Vertical are neighbours, as are Next and Horizontal, and only one of each pair is
  // visible at a time. A hidden widget takes no room in a Qt layout, so the visible one moves into
  // its partner's place.
  for (std::size_t i : {0u, 3u, 1u, 4u, 2u}) column->addWidget(m_corner[i]);
  // Squares one under the other: the bar keeps the rest of the height.
  column->setSizeConstraint(QLayout::SetFixedSize);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  area->addScrollBarWidget(box, Qt::AlignBottom);
  ShowCornerButtons();
}

// Derives every button's state from m_mode, the pane kind and the current page, and may be called
// at any time, even before the buttons exist. It has to run again whenever one of these changes,
// which is why Relayout ends with it.
void CScoreView::ShowCornerButtons() {
  if (m_corner[0] == nullptr) return;
  const bool continuous = m_mode != PageLayoutMode::kSinglePage;
  const bool none = IsImagePane();
  m_corner[0]->setVisible(!none && !continuous);
  m_corner[1]->setVisible(!none && !continuous);
  m_corner[0]->setEnabled(CanGoToPage(-1));
  m_corner[1]->setEnabled(CanGoToPage(1));
  m_corner[2]->setVisible(!none);
  m_corner[3]->setVisible(!none && continuous);
  m_corner[4]->setVisible(!none && continuous);
  m_corner[2]->setChecked(continuous);
  m_corner[3]->setChecked(m_mode == PageLayoutMode::kVertical);
  m_corner[4]->setChecked(m_mode == PageLayoutMode::kHorizontal);
}

void CScoreView::SetLayoutMode(PageLayoutMode mode) {
  if (mode == m_mode) return;
  // A text being typed is kept before the pages move.
  EndTextEditing();
  // The change starts from the score pane whichever pane was asked, so that its current page
  // decides. The others receive that page before their layout is applied, because ApplyLayoutMode
  // scrolls to m_current.
  CScoreView* lead = ScorePane();
  lead->ApplyLayoutMode(mode);
  for (CScoreView* other : lead->OtherPanes()) {
    other->m_current = lead->m_current;
    other->ApplyLayoutMode(mode);
  }
  lead->KeepPanesInStep();
}

void CScoreView::ApplyLayoutMode(PageLayoutMode mode) {
  // The mode is stored first since the buttons and Relayout read it. The scroll comes last: only
  // after Relayout do the page rectangles and the scroll range belong to the new mode.
  m_mode = mode;
  ShowCornerButtons();
  // The scans are prepared afresh for the new layout.
  ForgetScans();
  Relayout();
  // The current page stays in sight.
  for (const PlacedPage& p : m_layout.pages)
    if (p.key == m_current) ScrollToPosition({p.rect.left, p.rect.top});
}

// Copies mode, zoom and current page from another view, but not the page list, so this view lays
// out the pages it has collected itself. The position is copied after Relayout, when the scroll
// range is that of the copied layout.
void CScoreView::TakeLayoutOf(CScoreView& other) {
  m_mode = other.m_mode;
  m_zoomIndex = other.m_zoomIndex;
  m_current = other.m_current;
  m_cache.clear();
  ForgetScans();
  ShowCornerButtons();
  Relayout();
  ScrollToPosition(other.GetScrollPosition());
}

void CScoreView::KeepPanesInStep() {
  const CPoint at = GetScrollPosition();
  for (CScoreView* other : OtherPanes()) {
    // The current page travels only from a pane that is not the image pane; the image pane passes
    // on its scroll position alone. The other pane is laid out before it is scrolled, since a
    // single-page layout depends on the current page.
    if (!IsImagePane() && !(other->m_current == m_current)) {
      other->m_current = m_current;
      other->Relayout();
    }
    // A single page without a scan leaves the image pane where it is.
    if (other->IsImagePane() && m_mode == PageLayoutMode::kSinglePage && other->PageImageFile().empty()) continue;
    if (other->GetScrollPosition() != at) other->ScrollToPosition(at);
  }
}

void CScoreView::OnVScroll(UINT code, UINT pos, CWnd* bar) {
  // The base class moves the view first, so KeepPanesInStep reads the new position and not the one
  // before the scroll.
  CScrollView::OnVScroll(code, pos, bar);
  KeepPanesInStep();
}

void CScoreView::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  CScrollView::OnHScroll(code, pos, bar);
  KeepPanesInStep();
}

void CScoreView::FollowScrollBars() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  // The flag keeps a second call from connecting the bars again, which would handle each movement
  // twice.
  if (area == nullptr || m_barsFollowed) return;
  m_barsFollowed = true;
  // A bar moved by the user: the slider has its new place, the value not
  // yet; taken at once so that the other pane follows to it.
  for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
    QObject::connect(bar, &QScrollBar::actionTriggered, area, [this, bar](int) {
      bar->setValue(bar->sliderPosition());
      KeepPanesInStep();
    });
}

// False also when the current page is not in the list, as with an empty score. The sum is signed,
// so a step back from the first page gives -1 and is refused; with five pages, index 4 and offset
// 1 gives 5 and is refused too.
bool CScoreView::CanGoToPage(int offset) const {
  const auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const PageSize& p) { return p.key == m_current; });
  if (it == m_pages.end()) return false;
  const auto index = (it - m_pages.begin()) + offset;
  return index >= 0 && index < static_cast<std::ptrdiff_t>(m_pages.size());
}

bool CScoreView::GoToPage(int offset) {
  if (!CanGoToPage(offset)) return false;
  const auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const PageSize& p) { return p.key == m_current; });
  const auto index = (it - m_pages.begin()) + offset;
  // Steps by position in m_pages, so the next page may belong to another section. The key is set
  // before Relayout because a single-page layout places the page named by m_current, and the loop
  // below needs that page among the placements.
  m_current = m_pages[static_cast<std::size_t>(index)].key;
  Relayout();
  for (const PlacedPage& p : m_layout.pages)
    if (p.key == m_current)
      ScrollToPosition({m_mode == PageLayoutMode::kHorizontal ? p.rect.left : 0,
                        m_mode == PageLayoutMode::kVertical ? p.rect.top : 0});
  KeepPanesInStep();
  return true;
}

// Turns a rectangle of the page into layout coordinates. A page that is not placed, such as
// another page than the one shown in single-page mode, gives an empty rectangle, and OnUpdate then
// repaints nothing.
gdi::Rect CScoreView::HintRect(const PageKey& key, const gdi::Rect& scoreRect) const {
  for (const PlacedPage& p : m_layout.pages)
    if (p.key == key) return PageRectToView(p, scoreRect, ZoomPercent(m_zoomIndex));
  return {};
}

// To be called after any change of pages, mode, zoom, current page or window size: it rebuilds
// m_layout from them and then brings the scroll range, status panes and buttons into line. It
// leaves the caches alone, so callers that change the drawn content drop those themselves.
void CScoreView::Relayout() {
  CRect client;
  GetClientRect(&client);
  m_layout = LayOutPages(m_pages, m_mode, ZoomPercent(m_zoomIndex), m_current, {client.Width(), client.Height()});
  // A page keeps 20 pixels of the last one in sight; a line is a tenth of the window.
  const auto page = [](int extent) {
    // A window 400 pixels high steps by 380. From 40 pixels down the step is held at 20, so that
    // paging in a tiny window still moves forward.
    return extent - kPageOverlap < kPageOverlap + 1 ? kPageOverlap : extent - kPageOverlap;
  };
  const auto line = [](int extent) { return std::max(extent / kLinesPerWindow, kMinLine); };
  // A score without pages can have a total size of zero; at least one pixel keeps the scroll sizes
  // positive.
  SetScrollSizes(MM_TEXT, {std::max(1, m_layout.total.cx), std::max(1, m_layout.total.cy)},
                 {page(client.Width()), page(client.Height())}, {line(client.Width()), line(client.Height())});
  Invalidate();
  ShowPageStatus();
  ShowCornerButtons();
}

void CScoreView::ShowPageStatus() {
  // The panes belong to the active window: a view laid out in another one
  // leaves them alone.
  if (auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) {
    CFrameWnd* activeFrame = main->GetActiveFrame();
    // Another window in front (a page, a song) owns them too.
    if (activeFrame != nullptr && activeFrame != main && activeFrame != GetParentFrame()) return;
  }
  const auto it = std::find_if(m_pages.begin(), m_pages.end(), [&](const PageSize& p) { return p.key == m_current; });
  if (it == m_pages.end()) return;
  // Pages are counted within the current section only, and m_current.page starts at 0. On the
  // second page of a section with five pages the numbers passed on are 2 and 5, however many pages
  // come before that section.
  const auto count = std::count_if(m_pages.begin(), m_pages.end(),
                                   [&](const PageSize& p) { return p.key.section == m_current.section; });
  ScoreShowStatusPane(kPageStatusPane, ScorePageStatusText(m_current.page + 1, static_cast<int>(count)));
  ScoreShowStatusPane(kSizeStatusPane, std::to_string(it->width) + "\u00d7" + std::to_string(it->height));
  ScoreShowStatusPane(kZoomStatusPane, std::to_string(ZoomPercent(m_zoomIndex)) + "%");
}

// The status panes are shared between windows, so the view writes its own values again when it
// gets the focus back.
void CScoreView::OnSetFocus(CWnd* old) {
  CScrollView::OnSetFocus(old);
  ShowPageStatus();
}

void CScoreView::OnActivateView(BOOL activate, CView* activateView, CView* deactivateView) {
  CScrollView::OnActivateView(activate, activateView, deactivateView);
  if (activate) ShowPageStatus();
}

void CScoreView::OnInitialUpdate() {
  m_current = {};
  if (CScoreDocument* doc = GetScoreDocument()) {
    // Text boxes follow the fonts this machine has.
    doc->ApplyDocumentOptions();
    doc->MeasureTextsOnce();
  }
  // A first click on the page enters a note: the quarter note stands in
  // for a palette symbol not yet chosen.
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  // A symbol that is already chosen is kept, so opening another score does not change what the
  // next click enters.
  if (palettes.CurrentSymbol() == 0) palettes.SelectSymbol(notation::palette::kNoteQuarter);
  palettes.RefreshCursor(false);
  CScrollView::OnInitialUpdate();
  MakeCornerButtons();
  FollowScrollBars();
  // A page with a scanned image shows it above the notation.
  if (auto* frame = dynamic_cast<CScoreFrame*>(GetParentFrame())) frame->RequestImagePane(kImagePaneHeight);
}

void CScoreView::SetPane(int index, int count) {
  m_paneIndex = index;
  m_paneCount = count;
  ShowCornerButtons();
  ForgetScans();
  Invalidate();
}

std::filesystem::path CScoreView::PageImageFile() { return PageImageFile(m_current); }

// Returns an empty path when there is no score, no such page, no stored name or no file to be
// found. On success kCursor is left on the page, and ShowImageInformation and PageScan rely on
// that to read the image number, so the call has to stay ahead of those reads.
std::filesystem::path CScoreView::PageImageFile(const PageKey& key) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return {};
  doc->Editor()->Activate();
  ScoreStore* store = doc->Store();
  if (!SeekPage(store, kCursor, key)) return {};
  const char* stored = StoGetPageImagePath(store, kCursor);
  if (stored == nullptr || *stored == 0) return {};
  std::filesystem::path path(stored);
  // A path relative to the score first, then the moved file's places.
  std::error_code ec;
  // The error_code form does not throw: a missing folder or file counts as not found, and the
  // search below goes on. An absolute path skips this test and goes straight to the search.
  if (path.is_relative() && std::filesystem::is_regular_file(doc->Folder() / path, ec)) return doc->Folder() / path;
  const std::optional<std::string> found = SearchImageFile(stored, doc->Folder(), doc->GetPathName());
  if (!found || !std::filesystem::is_regular_file(*found, ec)) return {};
  return *found;
}

void CScoreView::OnBackgroundColour(UINT id) {
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  if (block.empty()) return;
  const bool score = id == kCmdScorePaneColour;
  int index = score ? kColourScorePane : kColourImagePane;
  // With Shift and Ctrl both held, the command sets the pane's second colour instead of its
  // background; the beep is the only sign of that before the colour dialog opens.
  const bool other = GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0;
  if (other) {
    MessageBeep(0);
    index = score ? kColourScoreSecond : kColourImageInk;
  }
  const std::optional<COLORREF> chosen = ChooseColour(ViewColour(block, index), this);
  if (!chosen) return;
  SetViewColour(block, index, *chosen);
  // The paper of the controllers follows the score pane's background. The update of all views
  // afterwards is needed because cached page bitmaps carry the old colour and are not matched by
  // colour.
  if (index == kColourScorePane) SetViewColour(block, kColourControllersPaper, *chosen);
  if (CScoreDocument* doc = GetScoreDocument()) doc->UpdateAllViews(nullptr, kHintLayout);
}

void CScoreView::ColourBilevelPage(RasterImage& page) {
  // A one-bit scan shows its ink and its paper in the view settings' colours.
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  if (block.empty() || page.bitCount() != 1 || page.paletteEntries() < 2) return;
  constexpr std::size_t kEntry = 4;
  // Palette entry 0 is the ink and entry 1 the paper. A colour value holds red in its lowest byte
  // while the palette stores blue first: 0xFF8040 becomes the bytes FF, 80, 40. The fourth byte of
  // an entry is left as it is.
  for (const auto& [entry, index] : {std::pair{0u, kColourImageInk}, std::pair{1u, kColourImagePane}}) {
    const gdi::ColorRef c = ViewColour(block, index);
    std::uint8_t* quad = page.palette() + kEntry * entry;  // blue, green, red
    quad[0] = static_cast<std::uint8_t>(c >> 16);
    quad[1] = static_cast<std::uint8_t>(c >> 8);
    quad[2] = static_cast<std::uint8_t>(c);
  }
}

gdi::ColorRef CScoreView::ScorePaneColour() const {
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  return block.empty() ? kWhitePaper : ViewColour(block, kColourScorePane);
}

bool CScoreView::ShowImageInformation() {
  CScoreDocument* doc = GetScoreDocument();
  // This call also places kCursor on the current page, where the image number is read below.
  const std::filesystem::path file = PageImageFile();
  if (doc == nullptr || file.empty()) return false;
  // Image numbers count from 1; 0 stands for the first.
  const int number = std::max(StoGetPageImageNumber(doc->Store(), kCursor), 1);
  CDibImage page;
  if (page.LoadPageFile(&file, number, false) != 0 || page.Page() == nullptr) return false;
  RunImageInfo(*page.Page(), SplitImagePath(file.string(), number), ImageInfoUnitInUse());
  return true;
}

void CScoreView::ForgetScans() { m_scans.clear(); }

void CScoreView::CountPagesInSight(const gdi::Rect& shown) {
  m_pagesInSight =
      static_cast<std::size_t>(std::count_if(m_layout.pages.begin(), m_layout.pages.end(), [&](const PlacedPage& p) {
        gdi::Rect part;
        return part.Intersect(p.rect, shown);
      }));
}

// Returns the page's scan ready to draw, or null when there is none or it cannot be read. The
// image belongs to its slot in m_scans, so the pointer must not be kept beyond ForgetScans or a
// later call that may reuse the slot.
CDibImage* CScoreView::PageScan(const PageKey& key) {
  const std::filesystem::path file = PageImageFile(key);  // the cursor is on the page now
  if (file.empty()) return nullptr;
  CScoreDocument* doc = GetScoreDocument();
  const int number = StoGetPageImageNumber(doc->Store(), kCursor);
  auto slot = std::find_if(m_scans.begin(), m_scans.end(), [&](const PageScanSlot& s) { return s.key == key; });
  // A slot counts only while file and image number still match, so a page given another scan is
  // loaded again without ForgetScans. Such an outdated slot is refilled in place. A page without a
  // slot gets a new one while there is room, and otherwise takes the one with the lowest use
  // count: of 7, 3 and 9, the slot with 3.
  if (slot == m_scans.end() || slot->file != file || slot->number != number) {
    if (slot == m_scans.end() && m_scans.size() < CacheSlots()) slot = m_scans.emplace(m_scans.end());
    else if (slot == m_scans.end())
      slot = std::min_element(m_scans.begin(), m_scans.end(),
                              [](const PageScanSlot& a, const PageScanSlot& b) { return a.used < b.used; });
    CWaitCursor wait;
    ++m_scanLoads;
    *slot = {key, file, number, 0, std::make_unique<CDibImage>()};
    // The scan centred on white paper of the page's size; a file that
    // cannot be read is not tried again at each paint.
    if (!ComposePageImage(*doc, kCursor, *slot->image)) slot->image.reset();
  }
  // Slots whose file failed to load are stamped as well, so they age like the others and keep
  // their record of the failure.
  slot->used = ++m_scanUses;
  if (!slot->image || slot->image->Page() == nullptr) return nullptr;
  // Colours and zoom are set at each use and not at loading, so a change of either needs no new
  // reading of the file.
  ColourBilevelPage(*slot->image->Page());
  slot->image->SetZoom(ZoomPercent(m_zoomIndex));
  return slot->image.get();
}

void CScoreView::DrawImagePane(CDC* dc) {
  const gdi::Rect shown = ShownRect();
  dc->FillSolidRect(shown, kWorkspace);
  CountPagesInSight(shown);
  // Scans are drawn only where a painter stands behind the device; on other devices the pane shows
  // just the workspace colour.
  auto* target = dynamic_cast<gdi::PainterDC*>(&dc->Target());
  if (target == nullptr) return;
  const int percent = ZoomPercent(m_zoomIndex);
  for (const PlacedPage& p : m_layout.pages) {
    gdi::Rect part;
    // Pages out of sight are skipped before PageScan is asked, so scrolling loads only the scans
    // it shows.
    if (!part.Intersect(p.rect, shown)) continue;
    CDibImage* scan = PageScan(p.key);
    if (scan == nullptr) continue;
    // Through a bitmap of the page's part in sight: the scan stays inside
    // its page, the gaps keep the workspace.
    QImage strip(part.Width(), part.Height(), QImage::Format_RGB32);
    {
      // The inner block ends the painter on the strip before the strip is copied to the window; an
      // image should not be read while a painter is still active on it.
      gdi::PainterDC stripDc(&strip);
      stripDc.FillSolidRect({0, 0, part.Width(), part.Height()}, kWorkspace);
      // Shifts the page so that its visible part starts at the strip's corner. With the page's
      // left edge at 100 and the visible part from 250, the origin is -150, and page column 150
      // lands in strip column 0.
      stripDc.SetViewportOrg({p.rect.left - part.left, p.rect.top - part.top});
      const gdi::Rect window{0, 0, part.Width(), part.Height()};
      scan->Draw(stripDc, percent, false, &window);
    }
    target->BitBlt(part.left, part.top, part.Width(), part.Height(), strip, 0, 0, gdi::SRCCOPY);
  }
  DrawHintBox(dc);
}

void CScoreView::OnUpdate(CView* /*sender*/, LPARAM hint, CObject* hintObject) {
  if (hint == kHintRect) {
    // The zoom window following the mouse lets the next refresh go: this
    // repaint comes first.
    if (!IsImagePane() && (CZoomWnd::Instance().State().Flags() & kZoomMouseTrack) != 0)
      CZoomWnd::Instance().State().SkipNextRefresh();
    // An edit inside one page ends here: that page's bitmaps are dropped and its rectangle is
    // repainted, while the other pages keep theirs. A rectangle hint without a RectHint object
    // falls through to the full update.
    if (const auto* r = dynamic_cast<const RectHint*>(hintObject)) {
      const gdi::Rect view = HintRect(r->key, r->rect);
      ForgetPageImage(r->key);
      if (CGrCtController* set = CGrCtController::Of(GetScoreDocument())) set->RefreshPage(r->key.section, r->key.page);
      if (!view.IsEmpty()) InvalidateViewRect(view);
      return;
    }
  }
  // Anything else may change every page, an option among them.
  m_cache.clear();
  m_stepped.clear();
  // The score may have changed shape: the controllers start again.
  if (CGrCtController* set = CGrCtController::Of(GetScoreDocument())) set->Reset();
  CScoreDocument* doc = GetScoreDocument();
  if (doc != nullptr) doc->ApplyDocumentOptions();
  // The keys may no longer exist after an edit of the page structure, so the list is collected
  // anew before the current page is checked. A current page that still exists is kept; otherwise
  // the first page takes its place.
  m_pages = doc != nullptr && doc->HasScore() ? CollectPages(*doc->Editor(), kCursor) : std::vector<PageSize>{};
  if (std::none_of(m_pages.begin(), m_pages.end(), [&](const PageSize& p) { return p.key == m_current; }))
    m_current = m_pages.empty() ? PageKey{} : m_pages.front().key;
  Relayout();
}

void CScoreView::OnSize(UINT type, int cx, int cy) {
  // A minimised window reports a size of zero, for which the pages are not laid out again; the
  // placement from before is kept.
  CScrollView::OnSize(type, cx, cy);
  // The steps follow the window's size, a continuous layout its width too.
  if (cx > 0 && cy > 0) Relayout();
}

namespace {
// The mode bits that change how a page is drawn on screen.
std::uint32_t DrawnMode() {
  // The other mode bits are masked out, so switching between them does not make the cached page
  // bitmaps useless.
  return notation::NotaPalettes().Mode() & (notation::edit_mode::kHiddenSymbols | notation::edit_mode::kEditShape);
}
}  // namespace

// Removes the page at every zoom and drawing mode, and its stepped parts too, since an edit makes
// all of them outdated.
void CScoreView::ForgetPageImage(const PageKey& key) {
  std::erase_if(m_cache, [&](const CachedPage& c) { return c.key == key; });
  std::erase_if(m_stepped, [&](const SteppedPart& c) { return c.key == key; });
}

// Gives the page's bitmap for the current zoom and drawing mode, rendering it only when none is
// cached. The pointer goes into m_cache and is good only until the cache next changes, so it is to
// be used at once, as OnDraw does.
const QImage* CScoreView::PageImage(const PageKey& key) {
  const int percent = ZoomPercent(m_zoomIndex);
  for (auto c = m_cache.begin(); c != m_cache.end(); ++c)
    if (c->key == key && c->percent == percent && c->mode == DrawnMode()) {
      // The most recently drawn bitmap stands last.
      std::rotate(c, c + 1, m_cache.end());
      return &m_cache.back().image;
    }
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return nullptr;
  // A small cache: the least recently drawn bitmap goes.
  if (m_cache.size() >= CacheSlots()) m_cache.erase(m_cache.begin());
  ++m_renders;
  // An empty bitmap is cached as well, so a page too large to render whole is not tried again at
  // each paint; OnDraw sees that it is empty and draws the visible part instead.
  m_cache.push_back({key, percent, DrawnMode(),
                     RenderPage(*doc->Editor(), kCursor, key, ScaleFactor(percent, kPercent), ScorePaneColour())});
  return &m_cache.back().image;
}

// The visible part in layout coordinates, the same ones the placed pages use, so the two can be
// intersected directly.
gdi::Rect CScoreView::ShownRect() const {
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  return {scroll.x, scroll.y, scroll.x + client.Width(), scroll.y + client.Height()};
}

// One pixel at the left and top for the outline, and kPageFrame at the right and below for outline
// and shadow. OnDraw tests this larger rectangle against the clip so that a strip showing only
// shadow is painted too.
gdi::Rect CScoreView::FramedPage(const gdi::Rect& page) const {
  if (m_mode == PageLayoutMode::kSinglePage) return page;
  return {page.left - 1, page.top - 1, page.right + kPageFrame, page.bottom + kPageFrame};
}

void CScoreView::DrawPageFrame(CDC* dc, const gdi::Rect& page) const {
  // A continuous layout leaves room round each page for an outline and,
  // right and below, a shadow that sets the page off the workspace.
  if (m_mode == PageLayoutMode::kSinglePage) return;
  const gdi::Rect f = FramedPage(page);
  // Since kShadow is one less than kPageFrame, f.right - kShadow equals page.right + 1: the upper
  // and lower lines end exactly at the right-hand line.
  dc->FillSolidRect({f.left, f.top, f.right - kShadow, page.top}, kPageOutline);
  dc->FillSolidRect({f.left, page.bottom, f.right - kShadow, page.bottom + 1}, kPageOutline);
  dc->FillSolidRect({f.left, page.top, page.left, page.bottom}, kPageOutline);
  dc->FillSolidRect({page.right, page.top, page.right + 1, page.bottom}, kPageOutline);
  // The shadow starts kShadow pixels below the page's top and right of its left edge, which makes
  // it look offset. This right-hand strip includes the corner, so the lower strip stops at
  // page.right + 1.
  dc->FillSolidRect({page.right + 1, page.top + kShadow, f.right, f.bottom}, kPageOutline);
  dc->FillSolidRect({page.left + kShadow, page.bottom + 1, page.right + 1, f.bottom}, kPageOutline);
}

void CScoreView::OnDraw(CDC* dc) {
  if (IsImagePane()) {
    DrawImagePane(dc);
    return;
  }
  const gdi::Rect clip = dc->GetClipBox();
  auto* target = dynamic_cast<gdi::PainterDC*>(&dc->Target());
  // The workspace first, then each page that reaches the clip.
  CRect client;
  GetClientRect(&client);
  // Reaches at least one window's size beyond the layout, so the ground is covered even where the
  // pages are smaller than the window.
  const gdi::Rect all{0, 0, std::max(m_layout.total.cx, client.Width()) + client.Width(),
                      std::max(m_layout.total.cy, client.Height()) + client.Height()};
  dc->FillSolidRect(all, kWorkspace);
  CountPagesInSight(ShownRect());
  for (const PlacedPage& p : m_layout.pages) {
    const gdi::Rect framed = FramedPage(p.rect);
    if (framed.right <= clip.left || framed.left >= clip.right || framed.bottom <= clip.top ||
        framed.top >= clip.bottom)
      continue;
    DrawPageFrame(dc, p.rect);
    CScoreDocument* doc = GetScoreDocument();
    if (doc == nullptr || !doc->HasScore()) continue;
    const ScaleFactor scale(ZoomPercent(m_zoomIndex), kPercent);
    if (target == nullptr) {
      // No painter underneath (a recording context): the page itself.
      if (!SeekPage(doc->Store(), kCursor, p.key)) continue;
      // DrawPage draws from the page's own corner, so the origin is moved there for this page and
      // put back afterwards; otherwise the offsets would add up from page to page.
      const gdi::Point org = dc->GetViewportOrg();
      dc->SetViewportOrg({org.x + p.rect.left, org.y + p.rect.top});
      notation::NotaWithPaletteMode(*doc->Editor(), [&] { doc->Editor()->DrawPage(kCursor, *dc, scale); });
      dc->SetViewportOrg(org);
      continue;
    }
    // When this returns true the page is finished, and no full bitmap is rendered for it.
    if (DrawSteppedPage(dc, p)) continue;
    const QImage* image = PageImage(p.key);
    if (image != nullptr && !image->isNull()) {
      target->BitBlt(p.rect.left, p.rect.top, image->width(), image->height(), *image, 0, 0, gdi::SRCCOPY);
      continue;
    }
    // Too large for one bitmap: the visible part.
    const gdi::Rect part{std::max(clip.left, p.rect.left) - p.rect.left, std::max(clip.top, p.rect.top) - p.rect.top,
                         std::min(clip.right, p.rect.right) - p.rect.left,
                         std::min(clip.bottom, p.rect.bottom) - p.rect.top};
    // The part is measured from the page's corner and put back with the same offset. A clip
    // starting at 500 on a page placed at 200 renders from column 300 and paints at 500.
    const QImage piece = RenderPagePart(*doc->Editor(), kCursor, p.key, scale, part, ScorePaneColour());
    if (!piece.isNull())
      target->BitBlt(p.rect.left + part.left, p.rect.top + part.top, piece.width(), piece.height(), piece, 0, 0,
                     gdi::SRCCOPY);
  }
  // From here on the drawing goes over the pages on the device and not into their cached bitmaps,
  // so these marks can change without a page being rendered again.
  PlaceControllers(dc);
  DrawScoreFollowMark(*this, *dc);
  DrawLedgerLines(dc);
  DrawHover(dc);
  DrawBand(dc);
}

// Settles all choices before the first page is drawn. Every FALSE, including a question left
// without an answer, ends the job before DoPreparePrinting is reached.
BOOL CScoreView::OnPreparePrinting(CPrintInfo* info) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore() || m_pages.empty()) return FALSE;
  info->SetMinPage(1);
  info->SetMaxPage(static_cast<UINT>(m_pages.size()));
  // Unless asked, the page goes to the print system as vectors.
  m_printDriver = PrintDriver::kSystem;
  const AppFlagOption& askDriver = PrintDriverOption();
  if (askDriver.get && askDriver.get()) {
    const std::optional<PrintDriverAnswer> answer =
        m_askPrintDriver ? m_askPrintDriver() : AskPrintDriverWithDialog(this);
    if (!answer) return FALSE;
    m_printDriver = answer->driver;
    if (answer->doNotShowAgain && askDriver.set) askDriver.set(false);
  }
  // A score of several sections prints the shown one or all of them.
  if (!info->HasPageRange() && HasSeveralSections(m_pages)) {
    // The question is skipped when a page range was given already, since the answer would
    // overwrite it. A function set in m_askPrintChoice answers in place of the dialog.
    const std::optional<PrintChoice> choice = m_askPrintChoice ? m_askPrintChoice() : AskPrintChoiceWithDialog(this);
    if (!choice) return FALSE;
    if (*choice == PrintChoice::kCurrentSection) {
      const auto [first, last] = SectionPageRange(m_pages, m_current.section);
      info->SetPageRange(first, last);
    }
  }
  ScoreStore* store = doc->Store();
  doc->Editor()->Activate();
  info->m_pageSizes.clear();
  // One entry is added per page even when the page cannot be sought, so that the position in
  // m_pageSizes stays in step with the page number.
  for (const PageSize& page : m_pages) {
    gdi::PageInches inches;
    if (SeekPage(store, kCursor, page.key)) {
      // Kept as a double so that fractions survive the division: 2550 units at 300 per inch are
      // 8.5 inches, not 8.
      const double units = PageUnitsPerInch(store, kCursor);
      inches = {page.width / units, page.height / units};
    }
    info->m_pageSizes.push_back(inches);
  }
  return DoPreparePrinting(info);
}

void CScoreView::OnPrint(CDC* dc, CPrintInfo* info) {
  CScoreDocument* doc = GetScoreDocument();
  // Print pages count from 1, the list from 0. Page number 0 would wrap round to a huge index,
  // which the size check below turns away.
  const std::size_t index = info->m_nCurPage - 1;
  if (doc == nullptr || !doc->HasScore() || index >= m_pages.size()) return;
  ScoreStore* store = doc->Store();
  notation::CScoreDocEditor& editor = *doc->Editor();
  editor.Activate();
  if (!SeekPage(store, kCursor, m_pages[index].key)) return;
  // Drawn as vectors straight onto the printer's page, laid out as for a
  // device of at most kPrintLayoutDpi (the page drawing sizes its finest
  // marks in device pixels); a page larger than the paper (a printer's own
  // paper) is made smaller to fit.
  const int units = PageUnitsPerInch(store, kCursor);
  const int deviceDpi = dc->LogPixelsY();
  const int fitDpi = FitResolution(deviceDpi, units, m_pages[index].width, m_pages[index].height,
                                   info->m_rectDraw.Width(), info->m_rectDraw.Height());
  // With a 600 dpi device and a page that fits at 540, the layout is made for 300 and the painter
  // is given 600 * 300 / 540 = 333. Ten inches of page are then 3000 layout pixels, which at 333
  // to the inch come out close to the 5400 device pixels the paper allows. Without any shrinking
  // the painter gets 300, the same as the layout.
  const int layoutDpi = std::min(fitDpi, kPrintLayoutDpi);
  auto* painter = dynamic_cast<gdi::PainterDC*>(&dc->Target());
  if (painter != nullptr)
    painter->SetLogicalResolution(static_cast<int>(static_cast<long long>(deviceDpi) * layoutDpi / fitDpi));
  // Without a painter there is no logical resolution to make up the difference, so the page is
  // scaled straight to device pixels.
  const ScaleFactor scale(painter != nullptr ? layoutDpi : fitDpi, units);
  dc->FillSolidRect({0, 0, scale.Scale(m_pages[index].width), scale.Scale(m_pages[index].height)}, kPaperColour);
  notation::NotationSettings black;
  // The pointer to the present settings is kept for putting them back below. That step must not be
  // skipped: black is a local variable, and the editor would be left with its address after the
  // return.
  const notation::NotationSettings* shown = &editor.Settings();
  if (doc->PrintInBlack()) {
    black = BlackSettings(*shown);
    editor.SetSettings(&black);
  }
  const PageSize& size = m_pages[index];
  QImage bitmap;
  if (m_printDriver == PrintDriver::kProgram && painter != nullptr)
    bitmap = RenderPageForPaper(editor, kCursor, size.key, scale);  // empty when too large: then as vectors
  if (!bitmap.isNull()) {
    // The bitmap is stretched to the rectangle the vector page would fill, so the controllers
    // printed afterwards match either way.
    painter->Painter().drawImage(QRect(0, 0, scale.Scale(size.width), scale.Scale(size.height)), bitmap);
  } else {
    // The cursor was also handed to the bitmap rendering, so the page is sought again before the
    // vector drawing reads from it.
    SeekPage(store, kCursor, size.key);
    editor.DrawPage(kCursor, dc->Target(), scale);
  }
  editor.SetSettings(shown);
  // Uses the same scale as the page and therefore has to come before the logical resolution is set
  // back to 0.
  PrintControllers(*dc, m_pages[index].key, scale);
  if (painter != nullptr) painter->SetLogicalResolution(0);
}

}  // namespace qv::scoredoc
