/*
 * Builds the floating symbol palettes and connects them to the shared palette set, which holds the
 * mode, the pressed symbol and the packed placement words. Each palette is a tool bar that stays
 * hidden and keeps the actions, while a grid of buttons in a floating window shows them. Create
 * must run before the windows can be shown or moved, and it hands this object to the set as its
 * last step. Clicks and keys go through the command map to the set, and update handlers read the
 * state back for the buttons. Placement words are loaded from the settings, applied to the
 * windows, recorded from them and written back by separate calls.
 */
#include "app/palettes.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCursor>
#include <QDockWidget>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMdiArea>
#include <QPixmap>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "app/dialogs/app_shell.h"
#include "app/dialogs/desktop.h"
#include "app/main_app.h"
#include "app/palette_icons.h"
#include "app/settings.h"
#include "app/startup_services.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/dialogs/palette_dialogs.h"
#include "platform/ui/dispatch.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/document.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"

namespace {

using namespace qv::notation;

constexpr UINT kShowAll = 32897, kHideAll = 32898, kOpenAtStartup = 33172;
constexpr UINT kScoreMenu = 129, kMainMenu = 128, kCantFindMenu = 114;
constexpr UINT kInsertMode = 32834, kChangeMode = 32835, kDeleteGroupMode = 32836, kDeleteAnyMode = 32854,
               kZoomMode = 101, kEditShapeMode = 32957, kHiddenSymbolsMode = 33159, kFlipStem = 32837,
               kPropertiesMode = 33186, kHandMode = 33207;
constexpr UINT kEscape = 2;
constexpr UINT kKeyInsertChange = 32845, kKeyDeleteModes = 32878, kKeyDot = 32848, kKeyMultipleTie = 32849,
               kKeyCluster = 32879, kKeyBeamKind = 32850, kKeyBeamToggle = 32880;
constexpr int kTextAndTools = 9;
constexpr std::uint8_t kRecycleBit = 0x10;
constexpr std::size_t kAlternateRehearsalByte = 174;

std::vector<UINT> Range(UINT first, UINT last) {
  std::vector<UINT> ids;
  // Both ends are included, so Range(16400, 16409) gives ten ids.
  for (UINT id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}
std::vector<UINT> Join(std::initializer_list<std::vector<UINT>> parts) {
  std::vector<UINT> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The buttons of each palette in their order.
std::vector<UINT> ButtonsOf(int index) {
  switch (index) {
    case 0:
      return Join({Range(16400, 16409), {16410, 16412, 16411, 16413, 16432, 16433, 16414, 16415}, Range(16416, 16421)});
    case 1:
      return Join({{16431}, Range(16422, 16430), {16432, 16433}});
    case 2:
      // The gap after the slur holds no symbol.
      return Join({{16436, ID_SEPARATOR, 16548, 16439, 16434, 16435, 16437, 16438, 16440, 16416, 16418, 16420},
                   Range(16441, 16446),
                   {16556, 16557}});
    case 3:
      return Join({{16447, 16448, 16450, 16451, 16449, 16553}, Range(16452, 16455), {16546, 16547}});
    case 4:
      return {16456, 16457, 16459, 16460, 16461, 16458, 16468, 16469, 16473, 16465,
              16463, 16470, 16462, 16464, 16559, 16560, 16467, 16466, 16471, 16472};
    case 5:
      return Join({Range(16474, 16481),
                   {16497, 16482, 16490, 16483, 16491, 16484, 16492, 16485, 16493, 16486, 16494, 16487, 16495, 16488,
                    16496, 16489}});
    case 6:
      return Join({Range(16498, 16502), {16561, 16503}});
    case 7:
      return Join(
          {Range(16504, 16507), {16554}, Range(16508, 16511), {16558}, Range(16512, 16515), {16555, 16516, 16517}});
    case 8:
      return Join({Range(16518, 16527), {16552, 16528}});
    case 9: {
      std::vector<UINT> ids{16529, 16530, 16531, 32957};
      // Two runs of ten are interleaved: 16536, 16562, 16537, 16563 and so on. Hiding one run
      // leaves the other in order without gaps, because the grid skips hidden buttons.
      for (UINT k = 0; k < 10; ++k) ids.push_back(16536 + k), ids.push_back(16562 + k);
      for (UINT id : {16534u, 16535u, 16532u, 16533u, 16549u, 16550u, 16551u}) ids.push_back(id);
      return ids;
    }
    default:
      return {16572};
  }
}

// The label of a button without a picture; also its tool tip.
std::string LabelOf(UINT id) {
  // An id without a string is labelled with its number, so a button does not end up blank.
  std::string name = qv::TryLoadResString(id).value_or(std::to_string(id));
  // The group's name is dropped to save room: a string "Note Half" would give "Half", and "Rest
  // Half" gives "rHalf" so that rests still differ from notes.
  for (const char* prefix : {"Note ", "Rehearsal ", "Finger "})
    if (name.rfind(prefix, 0) == 0) return name.substr(std::strlen(prefix));
  if (name.rfind("Rest ", 0) == 0) return "r" + name.substr(5);
  // Whole: written small, wrapped to the button.
  return name;
}

// Changes just the hidden bit and keeps the rest of the style; an id that is not on the bar is
// ignored. The button grid does not follow by itself: SetButtonsPerRow must run afterwards to
// leave the button out.
void HideButton(CToolBar& bar, UINT id, bool hidden) {
  const int i = bar.CommandToIndex(id);
  if (i >= 0)
    bar.SetButtonStyle(i, hidden ? bar.GetButtonStyle(i) | TBBS_HIDDEN : bar.GetButtonStyle(i) & ~TBBS_HIDDEN);
}

// Picture size of each palette's buttons; the default places stand the
// palettes in columns that fit these.
constexpr std::array<QSize, palette::kPaletteCount> kButtonImage = {
    QSize(16, 17), QSize(16, 15), QSize(16, 16), QSize(16, 32), QSize(16, 30), QSize(16, 15),
    QSize(16, 15), QSize(40, 15), QSize(62, 15), QSize(16, 15), QSize(16, 15)};
// A button is its picture and a frame around it.
constexpr int kButtonPadX = 5, kButtonPadY = 4;
constexpr double kTitleScale = 0.7;
// The platform may draw a frame this wide around a floating palette.
constexpr int kWindowFrame = 2;
// Room between palettes stood side by side, and for a caption the window
// manager draws above one.
constexpr int kPaletteGap = 4, kCaptionRoom = 4;
// F2 to F9: the palettes after Notes.
constexpr int kPaletteKeys = 8;

// Renders the picture and hands it to the bar as PNG bytes. If painting or encoding fails, the
// button keeps the text it was given before.
void SetButtonPicture(CToolBar& bar, int index, QSize size) {
  const QImage image = AppPaintPaletteIcon(static_cast<int>(bar.GetItemID(index)), size,
                                           QString::fromStdString(LabelOf(bar.GetItemID(index))));
  if (image.isNull()) return;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return;
  bar.SetButtonImage(index, std::vector<std::uint8_t>(png.begin(), png.end()));
}

// The cursor library's images: 32 x 32, one byte a pixel.
constexpr int kCursorSize = 32;
constexpr QRgb kCursorClear = 0x00000000, kCursorBlack = 0xFF000000, kCursorWhite = 0xFFFFFFFF;

// The palette keys F2 to F9 pressed in a palette window.
class PaletteKeys : public QObject {
 public:
  // The parent owns the filter, so it goes away with the palette window it watches.
  PaletteKeys(QObject* parent, std::function<void(int)> show) : QObject(parent), m_show(std::move(show)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Covers F2 to F9, since F1 plus 8 is F9. Other keys are passed on untouched.
    if (key < Qt::Key_F2 || key > Qt::Key_F1 + kPaletteKeys) return false;
    // F2 gives index 1 and F9 gives 8; index 0, the Notes palette, has no key here.
    qv::ui::GuardedCall([&] { m_show(key - Qt::Key_F1); });
    return true;
  }

 private:
  std::function<void(int)> m_show;
};

// The window to move and measure: the floating one where there is one, otherwise the bar's own
// widget. The result may be null, which callers check.
QWidget* WindowOf(CControlBar& bar) {
  return bar.m_floatDock != nullptr ? static_cast<QWidget*>(bar.m_floatDock) : bar.DockWidget();
}

}  // namespace

// The set is held by reference and is used again in the destructor, so it must outlive this
// object.
CPaletteWindows::CPaletteWindows(SymbolPaletteSet& set) : m_set(set) {}

CPaletteWindows::~CPaletteWindows() {
  // Detaches the set first, so that it does not keep a pointer to windows that are going away.
  m_set.SetWindows(nullptr);
  for (CPaletteToolBar& bar : m_bars) bar.ForgetFrame();
}

// Makes the palettes hidden, one after another. On failure it returns false at once, with the
// earlier palettes already made and the set not yet told about the windows.
bool CPaletteWindows::Create(CFrameWnd* frame) {
  m_frame = frame;
  for (int i = 0; i < palette::kPaletteCount; ++i) {
    CPaletteToolBar& bar = Palette(i);
    // The same id serves as the tool bar's id, the number of its title string and the command that
    // shows it.
    const UINT id = kFirstPalette + static_cast<UINT>(i);
    if (!bar.CreateEx(frame, 0, CBRS_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS | CBRS_SIZE_FIXED, id)) return false;
    const std::vector<UINT> ids = ButtonsOf(i);
    bar.SetButtons(ids.data(), static_cast<int>(ids.size()));
    for (int b = 0; b < bar.GetCount(); ++b)
      if (bar.GetItemID(b) != ID_SEPARATOR) {
        bar.SetButtonText(b, LabelOf(bar.GetItemID(b)));
        SetButtonPicture(bar, b, kButtonImage[static_cast<std::size_t>(i)]);
        // This sets the whole style, so buttons can be hidden only after this loop; a hidden bit
        // set earlier would be lost.
        bar.SetButtonStyle(b, TBBS_CHECKBOX);
      }
    bar.GetWidget()->setWindowTitle(QString::fromStdString(qv::TryLoadResString(id).value_or("")));
    // Floating the bar is what should supply the dock window that the rest of the loop works on;
    // without one, creation fails below.
    frame->FloatControlBar(&bar, CPoint(0, 0));
    frame->ShowControlBar(&bar, FALSE);
    if (bar.m_floatDock == nullptr) return false;
    // A palette only floats: no float button to take room from its title,
    // which is written small to fit a column of two buttons.
    bar.m_floatDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    QFont small = bar.m_floatDock->font();
    small.setPointSizeF(small.pointSizeF() * kTitleScale);
    bar.m_floatDock->setFont(small);
    // The buttons stand in a grid in the floating window; the tool bar keeps
    // the actions that drive them.
    if (QWidget* tb = bar.DockWidget()) tb->hide();
    // Called with the count unchanged, for its side effect: it builds the first button grid.
    SetButtonsPerRow(i, bar.m_perRow);
    QDockWidget* dock = bar.m_floatDock;
    dock->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(dock, &QWidget::customContextMenuRequested, dock, [this, i, dock](const QPoint& at) {
      // Qt reports the point relative to the palette, while the menu is placed in screen
      // coordinates.
      const QPoint global = dock->mapToGlobal(at);
      qv::ui::GuardedCall([&] { OnPaletteContextMenu(i, CPoint(global.x(), global.y())); });
    });
    // F2 to F9 show their palettes from a palette too, as from the page.
    dock->installEventFilter(new PaletteKeys(dock, [this](int k) { m_set.ShowPaletteWindow(k); }));
    // Escape in a palette ends the tool and gives the keyboard back to the score.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dock);
    // Limits the key to this palette and its children, so that Escape elsewhere still reaches its
    // own command.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, dock, [this] {
      m_set.Escape();
      ReturnFocus();
    });
  }
  // Text, lyrics and chord symbols are entered from the Text and Controllers bar.
  for (UINT id : {16529u, 16530u, 16531u}) HideButton(Palette(kTextAndTools), id, true);
  // Besides choosing the rehearsal marks, this rebuilds the grid of that palette, which also drops
  // the three buttons hidden just above.
  ShowRehearsalSet();
  // Each caption is fitted once every palette's size is known.
  for (int i = 0; i < palette::kPaletteCount; ++i) FitCaption(i);
  // Registered last, when every palette has its window and grid, so the set cannot call into
  // half-built ones.
  m_set.SetWindows(this);
  return true;
}

// Registers a command and, where a button or menu item shows state, an update handler for each id.
// The handlers hold a pointer to this object, so the maps must not call them after it is
// destroyed.
void CPaletteWindows::MapCommands(const CommandMap& command, const UpdateMap& update) {
  for (int id = palette::kFirstId; id <= palette::kLastId; ++id) {
    // The id is captured by value, since the loop variable is gone by the time the handler runs.
    command(static_cast<UINT>(id), [this, id] { m_set.SelectSymbol(id); });
    update(static_cast<UINT>(id), [this, id](CCmdUI* ui) {
      ui->Enable(m_set.IsEnabled(id));
      ui->SetCheck(m_set.IsPressed(id));
    });
  }
  for (int i = 0; i < kShownByCommands; ++i) {
    const UINT id = kFirstPalette + static_cast<UINT>(i);
    command(id, [this, i] { ShowPalette(i); });
    update(id, [this, i](CCmdUI* ui) { ui->SetCheck(IsPaletteVisible(i)); });
  }
  // Edit modes and their shortcuts; the score document may serve them first.
  const struct {
    UINT id;
    std::uint32_t mode;
  } modes[] = {{kInsertMode, edit_mode::kInsert},           {kChangeMode, edit_mode::kChange},
               {kDeleteGroupMode, edit_mode::kDeleteGroup}, {kDeleteAnyMode, edit_mode::kDeleteAny},
               {kPropertiesMode, edit_mode::kProperties},   {kHandMode, edit_mode::kHand}};
  for (const auto& m : modes) {
    command(m.id, [this, mode = m.mode] { m_set.SetMode(mode); });
    update(m.id, [this, mode = m.mode](CCmdUI* ui) { ui->SetRadio(m_set.Has(mode)); });
  }
  command(kZoomMode, [this] {
    // A negative key state means the key is down. With Shift and Ctrl both held the command beeps
    // and leaves the zoom mode alone.
    if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) MessageBeep(0);
    else m_set.ToggleZoom();
  });
  update(kZoomMode, [this](CCmdUI* ui) { ui->SetRadio(m_set.Has(edit_mode::kZoom)); });
  command(kEditShapeMode, [this] {
    m_set.ToggleEditShape();
    // This mode changes what the pages show, so a new cursor alone would not do.
    RepaintScores();
  });
  command(kHiddenSymbolsMode, [this] {
    m_set.ToggleHiddenSymbols();
    RepaintScores();
  });
  update(kHiddenSymbolsMode, [this](CCmdUI* ui) { ui->SetCheck(m_set.Has(edit_mode::kHiddenSymbols)); });
  update(kEditShapeMode, [this](CCmdUI* ui) { ui->SetRadio(m_set.Has(edit_mode::kEditShape)); });
  // Esc in a score: out of Edit Shape, into Properties, no symbol held.
  command(kEscape, [this] {
    m_set.Escape();
    RepaintScores();
  });
  command(kKeyInsertChange, [this] { m_set.ToggleInsertChange(); });
  command(kKeyDeleteModes, [this] { m_set.ToggleDeleteModes(); });
  command(kKeyDot, [this] { m_set.PressOrToggle(palette::kDot); });
  command(kKeyMultipleTie, [this] { m_set.PressOrToggle(palette::kMultipleTie); });
  command(kKeyCluster, [this] { m_set.ToggleCluster(); });
  command(kKeyBeamKind, [this] { m_set.CycleBeam(); });
  command(kKeyBeamToggle, [this] { m_set.ToggleBeam(); });
  command(kFlipStem, [this] {
    m_set.FlipStemModifiers();
    m_set.RefreshCursor(false);
  });
  update(kFlipStem, [this](CCmdUI* ui) { ui->SetCheck(m_set.Has(1)); });
  command(kShowAll, [this] { ShowPalettes(true); });
  command(kHideAll, [this] { ShowPalettes(false); });
  command(kOpenAtStartup,
          [this] { m_set.SetFlagBits(edit_mode::kOpenAtStartup, ~m_set.Mode() & edit_mode::kOpenAtStartup); });
  update(kOpenAtStartup, [this](CCmdUI* ui) { ui->SetCheck(m_set.Has(edit_mode::kOpenAtStartup)); });
}

// The pages are drawn again in the mode's colours and visibility.
void CPaletteWindows::RepaintScores() {
  // Walks all open documents of all templates, not just the active one, since the mode is shared
  // by every score window.
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return;
  for (const auto& t : app->DocTemplates())
    for (CDocument* doc : t->Documents())
      for (CView* view : doc->Views()) view->Invalidate(FALSE);
}

// Accepts any index and answers false for one out of range or for a palette without a window.
bool CPaletteWindows::IsPaletteVisible(int index) {
  if (index < 0 || index >= palette::kPaletteCount) return false;
  QWidget* w = WindowOf(Palette(index));
  return w != nullptr && w->isVisible();
}

CPoint CPaletteWindows::PalettePosition(int index) {
  QWidget* w = WindowOf(Palette(index));
  // Without a window the answer is 0, 0, which cannot be told from a palette in the screen's
  // corner.
  return w ? CPoint(w->x(), w->y()) : CPoint(0, 0);
}

void CPaletteWindows::FloatAt(int index, CPoint at) {
  if (QDockWidget* dock = Palette(index).m_floatDock) {
    // Floating comes first: while docked, a window is placed by the frame's layout and the move
    // would not hold.
    dock->setFloating(true);
    dock->move(at.x, at.y);
  }
}

void CPaletteWindows::Show(int index, bool show) {
  if (m_frame == nullptr) return;
  m_frame->ShowControlBar(&Palette(index), show);
  // A window shown again takes the size of its button grid.
  if (QDockWidget* dock = Palette(index).m_floatDock; dock && show) dock->resize(dock->sizeHint());
}

// Throws the old grid away and builds a new one from the tool bar's visible actions. It is
// therefore also the way to refresh a palette after buttons were hidden or shown.
void CPaletteWindows::SetButtonsPerRow(int index, int perRow) {
  CPaletteToolBar& bar = Palette(index);
  auto* tb = qobject_cast<QToolBar*>(bar.DockWidget());
  if (bar.m_floatDock == nullptr || tb == nullptr) return;
  // At least one, because the cell positions below divide by this number.
  bar.m_perRow = std::max(perRow, 1);
  bar.SetButtonsPerRow(bar.m_perRow);
  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(0);
  int cell = 0;
  for (QAction* a : tb->actions()) {
    // Skipped actions use up no cell, so hidden buttons and separators leave no holes.
    if (a->isSeparator() || !a->isVisible()) continue;
    auto* button = new QToolButton(grid);
    // The button borrows the tool bar's action, so its picture, tool tip, pressed state and
    // command stay those of the bar.
    button->setDefaultAction(a);
    button->setAutoRaise(true);
    // A click picks a tool without taking the keyboard from the score.
    button->setFocusPolicy(Qt::NoFocus);
    const QSize image = kButtonImage[static_cast<std::size_t>(index)];
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(image);
    button->setFixedSize(image.width() + kButtonPadX, image.height() + kButtonPadY);
    // Fills row by row: with two per row, cell 5 lands in row 2, column 1, both counted from 0.
    layout->addWidget(button, cell / bar.m_perRow, cell % bar.m_perRow);
    ++cell;
  }
  QWidget* old = bar.m_floatDock->widget();
  bar.m_floatDock->setWidget(grid);
  // The tool bar itself may be the old content and must survive, as it owns the actions. An old
  // grid is deleted later rather than at once, because this call may come from one of its own
  // buttons.
  if (old != nullptr && old != tb) old->deleteLater();
  FitCaption(index);
}

// Widens the button grid if the window would otherwise cut off its title. It has to run again
// whenever the grid is replaced, as the minimum width belongs to the grid.
void CPaletteWindows::FitCaption(int index) {
  QDockWidget* dock = Palette(index).m_floatDock;
  QWidget* grid = dock != nullptr ? dock->widget() : nullptr;
  if (grid == nullptr) return;
  // Clears the width set by an earlier call, which would otherwise count as the natural one and
  // keep the palette wide.
  grid->setMinimumWidth(0);
  const int natural = dock->sizeHint().width();
  QStyle* style = dock->style();
  const int margin = style->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, dock);
  const int frame = style->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, dock);
  // Qt's own name for the close button of its standard title bar; if no such child is found, its
  // width counts as 0.
  const auto* close = dock->findChild<QAbstractButton*>("qt_dockwidget_closebutton");
  const QFontMetrics metrics(dock->font());
  // Title, one spare character, margins, frame and close button. For example 60 + 5 + 3 * 2 + 2 *
  // 1 + 12 = 85; with a natural width of 50, the grid is made 35 wider.
  const int need = metrics.horizontalAdvance(dock->windowTitle()) + metrics.averageCharWidth() + 3 * margin +
                   2 * frame + (close != nullptr ? close->sizeHint().width() : 0);
  // The whole caption shows: the default places stand the palettes in
  // columns as wide as they are.
  if (need > natural) grid->setMinimumWidth(grid->sizeHint().width() + need - natural);
}

void CPaletteWindows::ReturnFocus() {
  if (m_frame == nullptr) return;
  // Prefers the view being worked in and falls back to the frame when no view is active.
  QWidget* target = m_frame->GetActiveView() ? m_frame->GetActiveView()->GetWidget() : m_frame->GetWidget();
  if (target == nullptr) return;
  // A floating palette is a window of its own, so the score's window must be activated before the
  // focus can take effect there.
  target->activateWindow();
  target->setFocus(Qt::OtherFocusReason);
}

bool CPaletteWindows::RecycleMode() const { return (AppSettings().enfView[0] & kRecycleBit) != 0; }

// Works as a toggle: a visible palette is hidden, a hidden one is shown. For showing there are two
// ways to pick the place: in recycle mode it replaces another palette at that palette's position,
// otherwise it opens at its own, shifted if another palette is already there.
void CPaletteWindows::ShowPalette(int index) {
  if (index < 0 || index >= palette::kPaletteCount || m_frame == nullptr) return;
  CPaletteToolBar& bar = Palette(index);
  if (IsPaletteVisible(index)) {
    m_frame->ShowControlBar(&bar, FALSE);
    return;
  }
  const int self = static_cast<int>(kFirstPalette) + index;
  // Zero means that no palette has been named to give way. The visible one with the highest index
  // is then taken, and if none is visible the value stays zero.
  if (m_set.m_recyclePalette == 0)
    for (int i = palette::kPaletteCount - 1; i >= 0; --i)
      if (IsPaletteVisible(i)) {
        m_set.m_recyclePalette = static_cast<int>(kFirstPalette) + i;
        break;
      }
  // Holding Shift and Ctrl cancels the replacement for this call, so the palette opens beside the
  // others.
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) {
    MessageBeep(0);
    m_set.m_recyclePalette = 0;
  }
  // The stored value is a command id, not an index. It is held by the set, so the index made from
  // it is checked against the range before use.
  const int recycled = m_set.m_recyclePalette - static_cast<int>(kFirstPalette);
  if (RecycleMode() && m_set.m_recyclePalette != 0 && m_set.m_recyclePalette != self && recycled >= 0 &&
      recycled < palette::kPaletteCount) {
    // Read before the old palette is hidden, so the new one opens exactly where the old one stood.
    const CPoint at = PalettePosition(recycled);
    m_frame->ShowControlBar(&Palette(recycled), FALSE);
    FloatAt(index, at);
    Show(index, true);
    m_set.m_recyclePalette = 0;
    return;
  }
  const CPoint start = PalettePosition(index);
  CPoint at = start;
  // Steps diagonally until no visible palette has the same corner. Passes repeat because a step
  // may land on a palette already checked: with palettes at the start and one step further on, the
  // new one ends two steps away.
  for (bool moved = true; moved;) {
    moved = false;
    for (int i = 0; i < palette::kPaletteCount; ++i)
      if (i != index && IsPaletteVisible(i) && PalettePosition(i) == at) {
        at.x += kCascadeStep, at.y += kCascadeStep;
        moved = true;
      }
  }
  if (at != start) FloatAt(index, at);
  Show(index, true);
  m_set.m_recyclePalette = 0;
}

UINT CPaletteWindows::OnPaletteContextMenu(int index, CPoint screen) {
  // Refuses a second request while a menu is open, since the menu call below does not return until
  // the menu closes.
  if (m_inContextMenu || m_frame == nullptr || index < 0 || index >= palette::kPaletteCount) return 0;
  m_inContextMenu = true;
  // The score window's menu, else the one without documents: both hold it.
  const std::vector<MenuItem>* popup = nullptr;
  for (UINT menuId : {kScoreMenu, kMainMenu})
    if (const std::vector<MenuItem>* menu = FindMenu(menuId); menu && !popup)
      popup = qv::AppFindMenuWithItem(*menu, kFirstPalette);
  UINT chosen = 0;
  if (popup == nullptr) {
    AfxMessageBox(kCantFindMenu, MB_OK | MB_ICONEXCLAMATION);
  } else {
    // Names the clicked palette as the one to give way before the menu opens, because the command
    // chosen there may run ShowPalette.
    if (RecycleMode()) m_set.m_recyclePalette = static_cast<int>(kFirstPalette) + index;
    chosen = TrackPopupMenu(*popup, TPM_LEFTALIGN, screen, m_frame);
  }
  m_inContextMenu = false;
  return chosen;
}

void CPaletteWindows::ShowPalettes(bool show) {
  if (m_frame == nullptr) return;
  for (int i = 0; i < kShownByCommands; ++i) Show(i, show);
  // Palettes shown together may have been left on top of each other while hidden, so they are
  // parted after all of them are up.
  if (show) SpreadShown();
}

// Goes through the visible palettes by index and moves one only if it overlaps an earlier one.
// Lower indexes therefore keep their places and later ones give way.
void CPaletteWindows::SpreadShown() {
  const qv::gdi::Rect a = qv::AppGetDesktopWorkArea();
  // A rectangle made from two points includes both in Qt, hence the minus 1: a work area from 0 to
  // 1920 ends at pixel 1919.
  const QRect area(QPoint(a.left, a.top), QPoint(a.right - 1, a.bottom - 1));
  std::vector<QRect> placed;
  const auto free = [&placed, &area](const QRect& r) {
    // An empty work area sets no limit, so palettes can still be parted when its size is unknown.
    if (!area.isEmpty() && !area.contains(r)) return false;
    return std::none_of(placed.begin(), placed.end(), [&r](const QRect& p) { return p.intersects(r); });
  };
  for (int i = 0; i < palette::kPaletteCount; ++i) {
    QWidget* w = WindowOf(Palette(i));
    if (w == nullptr || !IsPaletteVisible(i)) continue;
    QRect r = w->frameGeometry();
    if (std::any_of(placed.begin(), placed.end(), [&r](const QRect& p) { return p.intersects(r); })) {
      // Below or beside a placed one: columns first, nearest the left.
      std::vector<QPoint> spots;
      for (const QRect& p : placed) {
        // bottom() is the last row inside the rectangle, so a palette ending at row 99 offers a
        // spot at 99 + 1 + 4 = 104.
        spots.emplace_back(p.left(), p.bottom() + 1 + kPaletteGap);
        spots.emplace_back(p.right() + 1 + kPaletteGap, p.top());
      }
      std::sort(spots.begin(), spots.end(),
                [](const QPoint& x, const QPoint& y) { return std::pair(x.x(), x.y()) < std::pair(y.x(), y.y()); });
      // Takes the first spot that fits. If none does, the palette stays where it is, overlapping.
      for (const QPoint& at : spots)
        if (free(QRect(at, r.size()))) {
          // The spot is for the outer frame, so any offset between the window's position and its
          // frame corner is added back.
          FloatAt(i, CPoint(at.x() + (w->x() - r.x()), at.y() + (w->y() - r.y())));
          r.moveTo(at);
          break;
        }
    }
    // Recorded at its final place, so the palettes that follow keep clear of it too.
    placed.push_back(r);
  }
}

void CPaletteWindows::RaiseShown() {
  // Shown again, not only raised: the window manager keeps a palette over
  // the frame only when it appeared after the frame.
  for (int i = 0; i < palette::kPaletteCount; ++i)
    if (QWidget* w = WindowOf(Palette(i)); w != nullptr && IsPaletteVisible(i)) {
      // The position is kept and set again, since a window shown anew could otherwise be placed
      // elsewhere.
      const QPoint at = w->pos();
      w->hide();
      w->move(at);
      w->show();
    }
}

// Runs the update handlers at once, so that a change made in the set shows on the buttons without
// waiting for idle time.
void CPaletteWindows::SyncButtons() {
  if (m_frame == nullptr) return;
  for (CPaletteToolBar& bar : m_bars) bar.OnUpdateCmdUI(m_frame, FALSE);
}

// Asks for the numbers of the three symbols that need them. Any other id returns false without a
// dialog, and a cancelled dialog leaves the values untouched.
bool CPaletteWindows::RunSymbolDialog(int id, PaletteValues& values) {
  int first = 0, second = 0;
  std::int16_t* a = nullptr;
  std::int16_t* b = nullptr;
  // This symbol has one number, so both pointers name it and the dialog's second value is a copy.
  if (id == palette::kMultiMeasureRest) a = &values.measureRestCount, b = &values.measureRestCount;
  if (id == palette::kTimeFree) a = &values.timeNumerator, b = &values.timeDenominator;
  if (id == palette::kCustomTuplet) a = &values.groupDivisions, b = &values.groupValue;
  if (a == nullptr) return false;
  first = *a, second = *b;
  if (!qv::AppRunPaletteValueDialog(id, first, second, m_frame)) return false;
  *a = static_cast<std::int16_t>(first);
  // Without this test the unchanged copy would undo the edit: going from 4 to 8 gives first 8 and
  // second 4, and the 4 would be written last.
  if (b != a) *b = static_cast<std::int16_t>(second);
  return true;
}

// Returns false when there is no window to set the cursor on or no image for the id, and the
// cursor then stays as it was.
bool CPaletteWindows::SetCursor(int cursorId) {
  QWidget* target = nullptr;
  // A target function, if set, decides alone; the active view is not tried when it returns null.
  if (m_cursorTarget) {
    target = m_cursorTarget();
  } else if (m_frame != nullptr) {
    CFrameWnd* child = m_frame->GetActiveFrame();
    CView* view = child != nullptr ? child->GetActiveView() : nullptr;
    target = view != nullptr ? view->GetCanvas() : nullptr;
  }
  if (target == nullptr) return false;
  if (cursorId == palette_cursor::kArrow) {
    // The arrow needs no image from the library: removing the own cursor lets the inherited one
    // show.
    target->unsetCursor();
    return true;
  }
  CursorImageSource source = m_cursorSource;
  if (!source) {
    auto* app = dynamic_cast<CMainApp*>(AfxGetApp());
    void* entry = app != nullptr ? app->Services().CursorSymbol("CursorPackGetCursor") : nullptr;
    if (entry == nullptr) return false;
    // The library gives an untyped address, and nothing checks the cast. The function type must
    // match the exported one exactly.
    source = reinterpret_cast<CursorPackGetCursorFn>(entry);
  }
  int hotX = 0, hotY = 0;
  const unsigned char* bits = source(static_cast<unsigned>(cursorId), &hotX, &hotY);
  if (bits == nullptr) return false;
  QImage image(kCursorSize, kCursorSize, QImage::Format_ARGB32);
  for (int y = 0; y < kCursorSize; ++y)
    for (int x = 0; x < kCursorSize; ++x) {
      // Rows follow each other from the top, 32 bytes each, so pixel x 5, y 2 is byte 69. The
      // source must supply all 1024 bytes.
      const unsigned char v = bits[y * kCursorSize + x];
      image.setPixel(x, y, v == 1 ? kCursorBlack : v == 2 ? kCursorWhite : kCursorClear);
    }
  target->setCursor(QCursor(QPixmap::fromImage(image), hotX, hotY));
  return true;
}

// Shows one of the two sets of ten rehearsal marks, as bit 0 of the settings byte says, and hides
// the other. Call it again after the setting changes.
void CPaletteWindows::ShowRehearsalSet() {
  const bool lettered = (AppSettings().enfView[kAlternateRehearsalByte] & 1) != 0;
  m_set.m_alternateRehearsal = lettered;
  CPaletteToolBar& bar = Palette(kTextAndTools);
  for (int k = 0; k < 10; ++k) {
    const int numbered = palette::kRehearsalFirst + k, letter = palette::kAltRehearsalFirst + k;
    HideButton(bar, static_cast<UINT>(numbered), lettered);
    HideButton(bar, static_cast<UINT>(letter), !lettered);
    const int hidden = lettered ? numbered : letter, shown = lettered ? letter : numbered;
    // A pressed mark that is being hidden is swapped for its partner in the other set; otherwise
    // the tool in use would have no visible button.
    if (m_set.IsPressed(hidden)) m_set.SelectSymbol(shown);
  }
  SetButtonsPerRow(kTextAndTools, bar.m_perRow);
}

QRect CPaletteWindows::PageArea() const {
  auto* mdi = dynamic_cast<CMDIFrameWnd*>(m_frame);
  QWidget* area = mdi != nullptr ? static_cast<QWidget*>(mdi->MdiArea()) : nullptr;
  // An empty rectangle means the page area is not on screen yet, and the callers then leave out
  // the steps that depend on it.
  if (area == nullptr || !area->isVisible()) return {};
  return QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
}

void CPaletteWindows::LayOutDefaults(const QRect& pages) {
  // The default places' columns (left to right) and, in each, the order
  // from the top, stood side by side at the pages' top left as wide and as
  // high as the palettes are.
  const auto& defaults = NotaDefaultPalettePlacement();
  // The default x values are used just to tell which palettes share a column; the positions
  // written below come from the real sizes.
  std::vector<int> columns;
  for (std::uint32_t w : defaults) columns.push_back(PalettePlacement::Unpack(w).x);
  std::sort(columns.begin(), columns.end());
  // Removes neighbouring repeats only, so the list has to be sorted first.
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  int x = pages.left() + kPaletteGap;
  for (const int column : columns) {
    std::vector<int> members;
    for (int i = 0; i < palette::kPaletteCount; ++i)
      if (PalettePlacement::Unpack(defaults[static_cast<std::size_t>(i)]).x == column) members.push_back(i);
    std::sort(members.begin(), members.end(), [&](int a, int b) {
      return PalettePlacement::Unpack(defaults[static_cast<std::size_t>(a)]).y <
             PalettePlacement::Unpack(defaults[static_cast<std::size_t>(b)]).y;
    });
    int y = pages.top() + kPaletteGap, width = 0;
    for (const int i : members) {
      QDockWidget* dock = Palette(i).m_floatDock;
      // The size hint also serves for palettes that have not been shown. The frame is added on
      // both sides, as the hint leaves it out.
      const QSize size = dock != nullptr ? dock->sizeHint() + QSize(2 * kWindowFrame, 2 * kWindowFrame) : QSize();
      auto& word = m_set.m_placement[static_cast<std::size_t>(i)];
      PalettePlacement p = PalettePlacement::Unpack(word);
      // Just the position is replaced; buttons per row and visibility stay as they were in the
      // word.
      p.x = x, p.y = y;
      word = p.Pack();
      // A palette 100 high puts the next one 100 + 4 + 4 = 108 further down.
      y += size.height() + kPaletteGap + kCaptionRoom;
      width = std::max(width, size.width());
    }
    x += width + kPaletteGap;
  }
  // Cleared so that a later call does not move the palettes back from where the user has put them.
  m_defaultPlaces = false;
}

// Works in both directions. With record set it reads the windows into the placement words;
// otherwise it moves, sizes and shows the windows as the words say. Neither direction touches the
// stored settings, which are SerializePlacement's part.
void CPaletteWindows::SavePlacement(bool record) {
  const qv::gdi::Rect area = qv::AppGetDesktopWorkArea();
  const QRect pages = record ? QRect() : PageArea();
  if (m_defaultPlaces && !pages.isEmpty()) LayOutDefaults(pages);
  for (int i = 0; i < palette::kPaletteCount; ++i) {
    auto& word = m_set.m_placement[static_cast<std::size_t>(i)];
    CPaletteToolBar& bar = Palette(i);
    if (record) {
      const CPoint at = PalettePosition(i);
      word = PalettePlacement{at.x, at.y, bar.m_perRow, IsPaletteVisible(i)}.Pack();
      continue;
    }
    const PalettePlacement p = PalettePlacement::Unpack(word);
    // A word with 0 buttons per row carries no choice, so the palette keeps its current grid.
    if (p.perRow > 0 && p.perRow != bar.m_perRow) SetButtonsPerRow(i, p.perRow);
    FloatAt(i, CPoint(p.x, p.y));
    // Must come before the clamping below, which needs the width and height: showing the palette
    // gives the window its real size.
    Show(i, p.visible);
    QWidget* w = WindowOf(bar);
    int x = p.x, y = p.y;
    NotaClampPalettePosition(x, y, w ? w->width() : 0, w ? w->height() : 0,
                             WorkArea{area.left, area.top, area.right, area.bottom});
    // Never over the frame's menus and tool bars: below them instead.
    if (!pages.isEmpty() && w != nullptr && m_frame->GetWidget() != nullptr) {
      // The strip from the frame's top down to the row above the pages, across the frame's full
      // width. A palette touching it is moved down and keeps its x.
      const QRect bars(m_frame->GetWidget()->frameGeometry().topLeft(),
                       QPoint(m_frame->GetWidget()->frameGeometry().right(), pages.top() - 1));
      if (bars.intersects(QRect(x, y, w->width(), w->height()))) y = pages.top() + kPaletteGap;
    }
    // Compared with the stored place, so a palette that already fits is not moved twice.
    if (x != p.x || y != p.y) FloatAt(i, CPoint(x, y));
  }
  // Words kept from an earlier run may put one palette over another.
  if (!record) SpreadShown();
}

// Gives the windows their stored grids and places without changing which are shown. A palette
// opened later then appears where it belongs.
void CPaletteWindows::PlaceHidden() {
  for (int i = 0; i < palette::kPaletteCount; ++i) {
    const PalettePlacement p = PalettePlacement::Unpack(m_set.m_placement[static_cast<std::size_t>(i)]);
    if (p.perRow > 0 && p.perRow != Palette(i).m_perRow) SetButtonsPerRow(i, p.perRow);
    FloatAt(i, CPoint(p.x, p.y));
  }
}

void CPaletteWindows::LoadDefaultPlacement() {
  const qv::gdi::Rect area = qv::AppGetDesktopWorkArea();
  const auto& defaults = NotaDefaultPalettePlacement();
  for (int i = 0; i < palette::kPaletteCount; ++i) {
    // The shift to the work area's corner can exceed the field: 4090 + 10 = 4100 is cut to 4.
    // Without the mask the extra bit could spill into the neighbouring field when packed.
    PalettePlacement p = PalettePlacement::Unpack(defaults[static_cast<std::size_t>(i)]);
    // Twelve-bit fields: a carry out of them is dropped.
    p.x = (p.x + area.left) & 0xFFF, p.y = (p.y + area.top) & 0xFFF;
    m_set.m_placement[static_cast<std::size_t>(i)] = p.Pack();
  }
  // Stood beside the pages once the frame shows them.
  m_defaultPlaces = true;
}

// Exchanges the placement words and the startup flag with the settings. Loading changes only the
// set; the windows follow when the words are applied.
void CPaletteWindows::SerializePlacement(bool save) {
  auto& words = m_set.m_placement;
  if (save) {
    AppWriteSettingInt(kSetOpenAtStartup, m_set.Has(edit_mode::kOpenAtStartup) ? 1 : 0);
    std::uint8_t bytes[sizeof(std::uint32_t) * palette::kPaletteCount];
    // The lowest byte goes first whatever the machine's own order: 0x12345678 is stored as 78 56
    // 34 12.
    for (std::size_t i = 0; i < words.size(); ++i)
      for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    AppWriteSettingBinary(kSetPalettes, bytes, sizeof bytes);
    return;
  }
  m_set.SetFlagBits(edit_mode::kOpenAtStartup, AppGetSettingInt(kSetOpenAtStartup) ? edit_mode::kOpenAtStartup : 0);
  // Filled in before the stored entry is read, so a missing or short entry leaves usable places
  // for the remaining palettes.
  LoadDefaultPlacement();
  std::string section, key, def;
  const auto stored =
      AppSplitSettingEntry(kSetPalettes, section, key, def) ? qv::AppProfile().GetBinary(section, key) : std::nullopt;
  // Only whole words that were stored replace a default; a longer entry is
  // read no further than the eleven words.
  const std::size_t count = stored ? std::min(stored->size() / 4, words.size()) : 0;
  // Even one stored word counts as a saved arrangement and turns the automatic layout off for all
  // palettes.
  if (count > 0) m_defaultPlaces = false;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t w = 0;
    // Reads from the highest byte down, which undoes the order used for saving.
    for (int b = 3; b >= 0; --b) w = w << 8 | static_cast<std::uint8_t>((*stored)[i * 4 + static_cast<std::size_t>(b)]);
    words[i] = w;
  }
  // Comes last so that it covers stored and default words alike: with the startup flag off,
  // neither source can leave the top bit set.
  if (!m_set.Has(edit_mode::kOpenAtStartup))
    for (auto& w : words) w = PalettePlacement::Unpack(w).Pack() & ~(1u << 31);
}
