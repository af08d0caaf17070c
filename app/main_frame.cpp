/*
 * Builds the main window: creates its tool bars, status bar and palettes, keeps one bar
 * arrangement per kind of document, and passes the playback timer's messages to the playing
 * document. When another child window comes to the front, its document's type selects a layout;
 * the old arrangement is saved under the old kind before the new one is applied. Layouts live in
 * memory during the run and go to the profile on close. Timer messages reach the document through
 * one file-wide pointer, and those that refill or record are handled strictly one at a time.
 * Creation has a fixed order, because later steps use bars and palettes made earlier.
 */
#include "app/main_frame.h"

#include <algorithm>
#include <memory>

#include <QBuffer>
#include <QComboBox>
#include <QDockWidget>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>

#include "app/app_resources.h"
#include "app/dialogs/app_shell.h"
#include "app/main_app.h"
#include "app/settings.h"
#include "imagedoc/image_doc.h"
#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "midi/playback/play_timer.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/system.h"
#include "scoredoc/palette_windows.h"
#include "scoredoc/score_document.h"
#include "scoredoc/view_dialogs.h"

namespace {

// Not owned. Null while no document plays, and the timer handlers then answer 1 without doing
// anything.
IPlayingMidiDoc* g_playing = nullptr;

// Bar ids.
enum : UINT {
  kNavigator = 16395,
  kStandard = 59392,
  kPrintPreviewBar = 901,
  kProduct = 134,
  kTextControllers = 131,
  kImageBar = 133,
  kConsole = 1170,
  kMidiBar = 244,
  kStatus = 59393,
};

// The frame leaves this strip of the work area free at the left.
constexpr int kLeftStrip = 58;

// A COLORREF keeps red in the low byte, so 0x0000FF is pure red and 0xFF0000 pure blue.
QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Adds the hidden flag to whatever style the button has. A command the bar lacks gives a negative
// index and changes nothing.
void HideButton(CToolBar& bar, UINT id) {
  const int i = bar.CommandToIndex(id);
  if (i >= 0) bar.SetButtonStyle(i, bar.GetButtonStyle(i) | TBBS_HIDDEN);
}

}  // namespace

// Keeps a bare pointer, and the handlers test it only for null. A document therefore has to be
// taken out, by passing null or its successor, before it is destroyed.
void AppSetPlayingMidiDoc(IPlayingMidiDoc* doc) { g_playing = doc; }

// The five flags of a row are indexed by layout kind, so their order must match the kind
// constants. The status bar has no row because ApplyDefaultVisibility shows it for every kind.
const std::array<BarVisibility, 8>& DefaultBarVisibility() {
  static const std::array<BarVisibility, 8> table{{
      {kNavigator, {true, true, true, false, false}},
      {kStandard, {true, true, true, true, false}},
      {kProduct, {true, true, true, false, false}},
      {kTextControllers, {false, true, false, false, false}},
      {kImageBar, {false, false, false, true, false}},
      {kConsole, {true, true, true, false, false}},
      {kMidiBar, {false, false, true, false, false}},
      {kPrintPreviewBar, {false, false, false, false, true}},
  }};
  return table;
}

// ---- tool bars with drawn buttons ----

void CScoreToolBar::DrawVoiceColor(int voice, bool mark) {
  // Both buttons must be present and the voice must be 1 to 5; otherwise neither picture changes.
  const int color = CommandToIndex(32839), visibility = CommandToIndex(33189);
  if (color < 0 || visibility < 0 || voice < 1 || voice > 5) return;
  const auto& view = AppSettings().enfView;
  // The voice colours of the score view: four words from byte 72 (voice 5
  // takes voice 1's).
  const int v = voice == 5 ? 1 : voice;
  // Voice 3 gives 72 + 4 * 2 = 80: bytes 80, 81 and 82 are red, green and blue, and byte 83 is not
  // read.
  const std::size_t at = 72 + 4 * static_cast<std::size_t>(v - 1);
  const COLORREF c = view[at] | view[at + 1] << 8 | view[at + 2] << 16;
  QFont music(QString::fromStdString(qv::AppMusicFontFace()));
  music.setPixelSize(14);
  QFont digits(QStringLiteral("Liberation Sans"));
  digits.setPixelSize(8);
  digits.setBold(true);
  // The first pass draws the colour button, with the sign and the voice number in the voice's
  // colour and "A" standing for voice 5. The second draws the visibility button in black, with its
  // question mark in red when `mark` is set.
  for (int which = 0; which < 2; ++which) {
    QImage img(16, 15, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(which == 0 ? FromColorRef(c) : QColor(Qt::black));
    p.setFont(music);
    p.drawText(QPointF(1, 14), QStringLiteral(">"));
    p.setFont(digits);
    if (which == 0) {
      p.drawText(QPointF(8, 13), voice == 5 ? QStringLiteral("A") : QString::number(voice));
    } else {
      if (mark) p.setPen(QColor(Qt::red));
      p.drawText(QPointF(9, 8), QStringLiteral("?"));
    }
    // The painter must release the image before its pixels are turned into PNG bytes.
    p.end();
    SetButtonImage(which == 0 ? color : visibility, AppPngBytes(img));
  }
}

// Draws a two-pixel diagonal in the given colour as the button's picture. Nothing happens when the
// bar has no such button.
void CImageToolBar::DrawPenColor(COLORREF color) {
  const int i = CommandToIndex(33173);
  if (i < 0) return;
  QImage img(16, 15, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QPen(FromColorRef(color), 2));
  p.drawLine(QPointF(14, 1), QPointF(1, 14));
  p.end();
  SetButtonImage(i, AppPngBytes(img));
}

void CToolBarCombo::DrawItem(qv::gdi::DeviceContext& dc, const CRect& r, int width, bool selected,
                             const ItemColors& colors) {
  // The background is painted before the width is tested, so an item without a usable width still
  // shows as a blank row, highlighted or not.
  dc.FillSolidRect({r.left, r.top, r.right, r.bottom}, selected ? colors.highlight : colors.window);
  dc.SetTextColor(selected ? colors.highlightText : colors.text);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  if (width <= 0) return;
  // The sample line is at most 10 pixels thick, while the number beside it gives the real width.
  // In a row 16 high, width 30 gives mid 8, thick 10 and top 3, so the line fills rows 3 to 12
  // next to the text "30".
  const int thick = std::min(width, 10), mid = (r.top + r.bottom) / 2;
  const int top = mid - thick / 2;
  dc.FillSolidRect({r.left + 7, top, r.right - 21, top + thick}, 0);
  dc.TextOut(r.right - 14, mid - 7, std::to_string(width));
}

namespace {

// The reverse of FromColorRef; the alpha value is dropped.
COLORREF ToColorRef(const QColor& c) { return static_cast<COLORREF>(c.red() | c.green() << 8 | c.blue() << 16); }

// Paints one width item through a device context of the drawing layer.
void PaintWidthItem(QPainter& painter, const QRect& rect, const QWidget& box, int width, bool selected) {
  // An empty rectangle has no bitmap to draw into, so it is left before the memory context is
  // made.
  if (rect.isEmpty()) return;
  const QPalette& pal = box.palette();
  const CToolBarCombo::ItemColors colors{ToColorRef(pal.color(QPalette::Base)), ToColorRef(pal.color(QPalette::Text)),
                                         ToColorRef(pal.color(QPalette::Highlight)),
                                         ToColorRef(pal.color(QPalette::HighlightedText))};
  qv::gdi::MemoryDC dc(rect.width(), rect.height());
  qv::gdi::LogFont font;
  font.height = -11;
  font.faceName = box.font().family().toStdString();
  dc.SelectFont(font);
  // The item is drawn at the origin of its own bitmap and then copied to the rectangle's corner,
  // so DrawItem needs to know nothing of Qt or of the item's place in the list.
  CToolBarCombo::DrawItem(dc, CRect(0, 0, rect.width(), rect.height()), width, selected, colors);
  painter.drawImage(rect.topLeft(), dc.TakeBitmap());
}

// The width comes from the item's data, not its text. A box with no CComboBox attached gives 0,
// which DrawItem shows as a blank row.
int ItemWidth(const QComboBox& box, int index) {
  auto* combo = dynamic_cast<CComboBox*>(CWnd::FromWidget(&box));
  return combo != nullptr ? static_cast<int>(combo->GetItemData(index)) : 0;
}

// Must be created with the combo box as its parent: paint finds the box, and through it the widths
// and colours, by way of parent().
class WidthDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* box = qobject_cast<const QComboBox*>(parent());
    if (box == nullptr) return;
    PaintWidthItem(*painter, option.rect, *box, ItemWidth(*box, index.row()),
                   (option.state & QStyle::State_Selected) != 0);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Rows are fixed at 16 pixels, which leaves room for the thickest sample line of 10; the width
    // stays what Qt proposes.
    return {QStyledItemDelegate::sizeHint(option, index).width(), 16};
  }
};

// The selection field shows the chosen item drawn the same way.
class WidthComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The text is cleared so that the style supplies only frame and arrow; the sample line is then
    // drawn into the edit field. With nothing selected the field stays empty.
    opt.currentText.clear();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    if (currentIndex() >= 0) PaintWidthItem(p, field, *this, ItemWidth(*this, currentIndex()), hasFocus());
  }
};

}  // namespace

// Turns button 12 into an 80 pixel separator with id 19 and puts the combo box in its place. A bar
// of 12 buttons or fewer has no such place: the result is FALSE, and OnCreate then fails.
BOOL CImageToolBar::CreateWidthCombo() {
  constexpr int kIndex = 12;
  if (GetCount() <= kIndex) return FALSE;
  SetButtonInfo(kIndex, 19, TBBS_SEPARATOR, 80);
  auto* box = new WidthComboBox(GetWidget());
  box->setItemDelegate(new WidthDelegate(box));
  box->setFixedWidth(80);
  box->setMaxVisibleItems(11);
  // The box is attached before it is filled, because the items go in through m_widths and
  // ItemWidth later finds the same object from the widget.
  m_widths.AttachWidget(box);
  m_widths.SetDlgCtrlID(19);
  for (int w : {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50}) {
    const int i = m_widths.AddString(std::to_string(w));
    // Drawing reads this data, so an item added without it would appear blank.
    m_widths.SetItemData(i, static_cast<std::uintptr_t>(w));
  }
  m_widths.SetCurSel(-1);  // the image document shows its pen's width here
  if (auto* bar = qobject_cast<QToolBar*>(GetWidget())) {
    if (QAction* a = bar->actions().value(kIndex)) {
      // The box is inserted while the placeholder is still in the bar, as Qt needs it to mark the
      // position. Removed first, it would no longer be found and the box would land at the end.
      bar->insertWidget(a, box);
      bar->removeAction(a);
    }
  }
  return TRUE;
}

void CMainStatusBar::OnLButtonDown(UINT flags, CPoint point) {
  CFrameWnd* frame = GetDockingFrame();
  auto* app = dynamic_cast<CMainApp*>(AfxGetApp());
  // The first live pane under the mouse takes the click and ends the search. Clicks that hit none,
  // or that come without a frame, go to the base class.
  for (UINT pane : {21u, 22u, 17u, 18u, 16u}) {
    const int index = CommandToIndex(pane);
    // A disabled pane belongs to no window in front: it opens nothing.
    if (index < 0 || !IsPaneEnabled(index)) continue;
    CRect r;
    GetItemRect(index, &r);
    if (!r.PtInRect(point) || frame == nullptr) continue;
    if (pane == 21 || pane == 22 || pane == 17) {
      if (app != nullptr)
        app->m_state = (app->m_state & ~0x300u) | (pane == 21 ? 0x100u : pane == 22 ? 0x200u : 0x300u);
      // The state bits are set before the command is posted, so its handler can tell which pane
      // was clicked. With state 0x105, pane 22 clears 0x300 and sets 0x200, giving 0x205; the
      // other bits survive.
      frame->PostMessage(WM_COMMAND, 32876);
    } else if (pane == 18) {
      // Command 32818 is offered first, and 32815 is posted only if nothing handles it.
      if (!frame->OnCmdMsg(32818, 0, nullptr)) frame->PostMessage(WM_COMMAND, 32815);
    } else {
      // The Zoom submenu lives in the image window's menu.
      const std::vector<MenuItem>* menu = FindMenu(130);
      // The submenu is recognised by its content: the second-level item whose own popup holds
      // command 270. Its title and position in the menu do not matter.
      const MenuItem* zoom = nullptr;
      if (menu != nullptr)
        for (const MenuItem& top : *menu)
          for (const MenuItem& item : top.popup)
            for (const MenuItem& sub : item.popup)
              if (sub.id == 270) zoom = &item;
      if (zoom == nullptr) {
        AfxMessageBox(114, MB_OK | MB_ICONEXCLAMATION);
      } else {
        CPoint screen = point;
        // The click arrives in the status bar's coordinates, but the popup is placed in screen
        // coordinates.
        ClientToScreen(&screen);
        TrackPopupMenu(zoom->popup, TPM_LEFTALIGN, screen, frame);
      }
    }
    return;
  }
  CStatusBar::OnLButtonDown(flags, point);
}

// ---- the frame ----

CMainFrame::CMainFrame() {
  MapMessage(WM_OPEN_FILE_FROM_INSTANCE, [](WPARAM, LPARAM) -> LRESULT { return 0; });
  // Each handler captures its own message number, since OnTimerMessage serves the whole range and
  // decides by that number.
  for (UINT m = WM_TL_PERIOD; m <= WM_TL_CHANNEL; ++m) {
    if (m == 0x50F) continue;
    MapMessage(m, [this, m](WPARAM w, LPARAM l) { return OnTimerMessage(m, w, l); });
  }
  MapMessage(WM_TL_OUTPUT_PROBLEM, [this](WPARAM w, LPARAM) { return OnOutputProblem(w); });
  // One table gives every bar both its toggle command and its check mark. The bars are members of
  // the frame, so the captured pointers stay valid as long as the handlers do.
  const std::pair<UINT, CControlBar*> toggles[] = {
      {32912, &m_navigator},       {32799, &m_image},    {32838, &m_product},
      {32930, &m_textControllers}, {32935, &m_console},  {32929, &m_midi},
      {34108, &m_printPreview},    {59392, &m_standard}, {59393, &m_status}};
  for (const auto& [id, toggled] : toggles) {
    CControlBar* const bar = toggled;  // clang before 16 cannot capture a structured binding
    MapCommand(id, [this, bar] { ToggleBar(*bar); });
    MapUpdate(id, [bar](CCmdUI* ui) { ui->SetCheck(bar->GetWidget() != nullptr && bar->GetWidget()->isVisible()); });
  }
  MapCommand(32877, [this] { ResetPlacement(); });
  MapCommand(32928, [this] { ResetToolsAndPalettes(); });
  // Flips bit 0x10 in the first byte of the score view settings; the check mark below reads the
  // same bit.
  MapCommand(99, [] { AppSettings().enfView[0] ^= 0x10; });
  MapUpdate(99, [](CCmdUI* ui) { ui->SetCheck((AppSettings().enfView[0] & 0x10) != 0); });
  // The transport buttons follow the state last given to the bar.
  for (UINT id = 1171; id <= 1174; ++id) MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(m_console.IsEnabled()); });
  // Each pane is live over the kinds of window that fill it: the part over
  // scores and songs, the page over all, the pointer over all (a song's key
  // or value under the mouse), size and zoom over scores and images.
  for (const auto& [id, kinds] :
       {std::pair{21u, kKindScore | kKindsMidi}, std::pair{22u, kKindScore | kKindsMidi | kKindImage},
        std::pair{16u, kKindScore | kKindImage}, std::pair{17u, kKindScore | kKindsMidi | kKindImage},
        std::pair{18u, kKindScore | kKindImage}}) {
    const unsigned mask = kinds;  // clang before 16 cannot capture a structured binding
    // With no document in front the active kind is 0, so no mask matches and all these panes are
    // disabled.
    MapUpdate(id, [this, mask](CCmdUI* ui) { ui->Enable((ActiveDocumentKind() & mask) != 0); });
  }
}

// OnCreate handed these three hooks the console bar or a function that captures this frame. They
// are cleared here so that no later call reaches a destroyed frame.
CMainFrame::~CMainFrame() {
  qv::mididoc::MidAttachTransportBar(nullptr);
  qv::scoredoc::SetVoiceButtonsPainter(nullptr);
  qv::scoredoc::SetRehearsalSetRefresher(nullptr);
}

// The standard bar is looked up by 128, the number of its button resource, not by its bar id
// 59392. That id, like any unknown one, gives null.
CControlBar* CMainFrame::GetControlBarById(UINT id) {
  switch (id) {
    case 128:
      return &m_standard;
    case kTextControllers:
      return &m_textControllers;
    case kImageBar:
      return &m_image;
    case kProduct:
      return &m_product;
    case kMidiBar:
      return &m_midi;
    case kPrintPreviewBar:
      return &m_printPreview;
    case kConsole:
      return &m_console;
    case kNavigator:
      return &m_navigator;
    case kStatus:
      return &m_status;
    default:
      return nullptr;
  }
}

// Goes by the dock widget's real visibility. A bar that has none counts as hidden, so it is asked
// to show.
void CMainFrame::ToggleBar(CControlBar& bar) {
  const bool shown = bar.DockWidget() != nullptr && bar.DockWidget()->isVisible();
  ShowControlBar(&bar, !shown);
}

int CMainFrame::OnCreate() {
  // Every window of the program, the document windows among them, shows
  // the program's picture rather than the toolkit's.
  if (QGuiApplication::windowIcon().isNull()) {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(AppProgramIconImage(side)));
    QGuiApplication::setWindowIcon(icon);
  }
  // First the work area, then the rectangle the last run left.
  PlaceInWorkArea();
  // The saved rectangle is applied over the default one, and the result is kept in m_placed for
  // SettlePlacement to apply again once the window has its frame.
  AppRestoreWindowRect(kSetWindowRect, this);
  GetWindowRect(&m_placed);
  EnableDocking(CBRS_ALIGN_ANY);
  const bool flat = (AppSettings().AppFlags() & 0x100) != 0;
  (void)flat;  // Qt's tool bars are flat already.
  // Creates one bar and loads its buttons; a false result makes OnCreate return -1. A missing
  // caption only leaves the title empty.
  auto makeBar = [this](CToolBar& bar, UINT barId, UINT resource, UINT caption, DWORD align) {
    if (!bar.CreateEx(this, 0, align | CBRS_TOOLTIPS | CBRS_FLYBY, barId) || !bar.LoadToolBar(resource)) return false;
    bar.GetWidget()->setWindowTitle(QString::fromStdString(qv::TryLoadResString(caption).value_or("")));
    return true;
  };
  if (!m_console.Create(this, kConsole)) return -1;
  qv::mididoc::MidAttachTransportBar(&m_console);
  m_console.GetWidget()->setWindowTitle(QString::fromStdString(qv::TryLoadResString(110).value_or("")));
  if (!makeBar(m_standard, kStandard, 128, 65, CBRS_TOP)) return -1;
  HideButton(m_standard, 57607);
  HideButton(m_standard, 32855);
  // Runs after both buttons are hidden, so that it works on the buttons that remain.
  qv::AppTidyToolBarSeparators(m_standard);
  if (!makeBar(m_product, kProduct, kProduct, 66, CBRS_TOP)) return -1;
  m_product.DrawVoiceColor(1, (AppSettings().enfView[0] & 3) != 0);
  // The score view redraws the buttons when the voice or its colours change.
  qv::scoredoc::SetVoiceButtonsPainter([this](int voice, bool coloured) { m_product.DrawVoiceColor(voice, coloured); });
  HideButton(m_product, 32851);
  if (!makeBar(m_midi, kMidiBar, kMidiBar, 113, CBRS_TOP)) return -1;
  HideButton(m_midi, 33134);
  if (!makeBar(m_textControllers, kTextControllers, kTextControllers, 95, CBRS_TOP)) return -1;
  // Text, Lyric and chord symbols are entered from here (the Text and Tools
  // palette leaves them out), beside the Hidden Symbols Mode switch.
  if (!makeBar(m_image, kImageBar, kImageBar, 67, CBRS_TOP)) return -1;
  m_image.DrawPenColor(0);
  if (!m_image.CreateWidthCombo()) return -1;
  if (!makeBar(m_navigator, kNavigator, kNavigator, 64, CBRS_ALIGN_LEFT)) return -1;
  HideButton(m_navigator, 33134);
  m_navigator.SetButtonsPerRow(2);
  if (!m_status.Create(this, kStatus)) return -1;
  m_palettes = std::make_unique<CPaletteWindows>(qv::notation::NotaPalettes());
  if (!m_palettes->Create(this)) return -1;
  // The palettes get functions that register in this frame's own maps, so their commands arrive
  // and update like the frame's.
  m_palettes->MapCommands([this](UINT id, std::function<void()> f) { MapCommand(id, std::move(f)); },
                          [this](UINT id, std::function<void(CCmdUI*)> f) { MapUpdate(id, std::move(f)); });
  // False reads the stored placement; SaveWindowState passes true to write it.
  m_palettes->SerializePlacement(false);
  // The function uses m_palettes without a test, so it is installed only after the palettes exist.
  qv::scoredoc::SetRehearsalSetRefresher([this] { m_palettes->ShowRehearsalSet(); });
  m_palettes->PlaceHidden();
  const UINT panes[] = {ID_SEPARATOR, 22, 17, 18, 16};
  m_status.SetIndicators(panes, 5);
  if (!makeBar(m_printPreview, kPrintPreviewBar, kPrintPreviewBar, 63029, CBRS_TOP)) return -1;
  // The wanted order of the top row from left to right. It must be filled before the first
  // DockBeside, which does nothing if the left-hand bar is not listed. The Navigator is absent
  // because it docks at the left edge.
  m_topOrder = {&m_console, &m_standard, &m_product, &m_midi, &m_textControllers, &m_image, &m_printPreview};
  DockBeside(m_textControllers, m_product);
  // Records the fresh arrangement before any stored layout is applied; ResetToolsAndPalettes loads
  // it again under the same name.
  SaveBarState(qv::LoadResString(184));
  LoadLayouts();
  // Set before the layout is saved, because SaveCurrentLayout files the arrangement under m_kind.
  m_kind = kNoView;
  if (!m_layouts[0].captured) {
    ApplyDefaultVisibility(kNoView);
    SaveCurrentLayout();
  } else {
    ApplyLayout(kNoView);
  }
  SetupForViewKind(0);
  return 0;
}

// `kind` indexes the table directly, so it must be a valid layout kind and not the -1 used during
// a reset.
void CMainFrame::ApplyDefaultVisibility(int kind) {
  for (const BarVisibility& v : DefaultBarVisibility()) {
    CControlBar* bar = GetControlBarById(v.barId == kStandard ? 128 : v.barId);
    if (bar != nullptr) ShowControlBar(bar, v.shown[static_cast<std::size_t>(kind)]);
  }
  ShowControlBar(&m_status, TRUE);
  // isHidden reports the bar's own flag. isVisible would be false for every bar as long as the
  // frame itself is not on screen.
  auto shown = [](CControlBar& b) { return b.DockWidget() != nullptr && !b.DockWidget()->isHidden(); };
  if (!shown(m_product)) return;
  for (CControlBar* b : {static_cast<CControlBar*>(&m_textControllers), static_cast<CControlBar*>(&m_image),
                         static_cast<CControlBar*>(&m_midi)})
    if (shown(*b)) {
      // Only the first of the three bars found shown is moved next to the product bar.
      DockBeside(*b, m_product);
      break;
    }
}

void CMainFrame::DockBeside(CControlBar& bar, CControlBar& left) {
  QMainWindow* main = MainWindow();
  if (main == nullptr) return;
  // The two bars must differ: erasing `bar` would otherwise remove the very entry that the
  // insertion looks for.
  if (&bar == &left || std::find(m_topOrder.begin(), m_topOrder.end(), &left) == m_topOrder.end()) return;
  std::erase(m_topOrder, &bar);
  // The left bar is searched again after the erase, which may have shifted it. At start-up this
  // turns console, standard, product, midi, text into console, standard, product, text, midi.
  m_topOrder.insert(std::find(m_topOrder.begin(), m_topOrder.end(), &left) + 1, &bar);
  // Adding again moves a bar to the end of the top row: re-adding all in
  // order gives the wanted order. Bars the user moved elsewhere stay there.
  for (CControlBar* b : m_topOrder) {
    auto* tb = qobject_cast<QToolBar*>(b->DockWidget());
    if (tb == nullptr || main->toolBarArea(tb) != Qt::TopToolBarArea) continue;
    // The hidden flag is put back after re-adding, so that ordering the row never changes which
    // bars are shown.
    const bool hidden = tb->isHidden();
    main->addToolBar(Qt::TopToolBarArea, tb);
    tb->setHidden(hidden);
  }
}

// A kind with no captured state gets the default bars instead.
void CMainFrame::ApplyLayout(int kind) {
  const Layout& l = m_layouts[static_cast<std::size_t>(kind)];
  if (!l.captured || MainWindow() == nullptr) {
    ApplyDefaultVisibility(kind);
    return;
  }
  // The palettes belong to no layout: one the user moved keeps its place,
  // and one hidden stays hidden whatever the kind's state held.
  struct Kept {
    QDockWidget* dock;
    QPoint at;
    bool hidden;
  };
  std::vector<Kept> palettes;
  for (int id = qv::scoredoc::kFirstPaletteWindowId; id <= qv::scoredoc::kLastPaletteWindowId; ++id)
    if (CControlBar* bar = GetControlBar(static_cast<UINT>(id));
        bar != nullptr && bar->m_floatDock != nullptr && qv::scoredoc::SdocIsPaletteWindow(bar))
      palettes.push_back({bar->m_floatDock, bar->m_floatDock->pos(), bar->m_floatDock->isHidden()});
  // Restores the state of the whole main window, palette docks included, which is why their places
  // were noted just before.
  MainWindow()->restoreState(l.state);
  for (const Kept& k : palettes) {
    // Floating comes first, since the noted position is meant for a dock that floats on its own.
    k.dock->setFloating(true);
    k.dock->move(k.at);
    k.dock->setHidden(k.hidden);
  }
}

void CMainFrame::SaveCurrentLayout() {
  // An m_kind outside the range means there is nothing to file; ResetToolsAndPalettes relies on
  // this when it sets -1.
  if (m_kind < 0 || m_kind >= kKinds || MainWindow() == nullptr) return;
  Layout& l = m_layouts[static_cast<std::size_t>(m_kind)];
  l.captured = true;
  l.state = MainWindow()->saveState();
}

void CMainFrame::LoadLayouts() {
  for (int k = 0; k < kKinds; ++k) {
    Layout& l = m_layouts[static_cast<std::size_t>(k)];
    l = {};
    // Each kind uses two resource ids: 1010 + 2k names the profile section and 1011 + 2k the
    // captured flag, so kind 2 uses 1014 and 1015. A zero flag or missing bytes leave the kind
    // uncaptured, and it then starts from the defaults.
    if (AppGetSettingInt(static_cast<UINT>(1011 + 2 * k)) == 0) continue;
    const auto bytes = qv::AppProfile().GetBinary(qv::LoadResString(static_cast<UINT>(1010 + 2 * k)), "BarState");
    if (!bytes) continue;
    l.captured = true;
    l.state = QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  }
}

// An uncaptured kind writes only a 0 flag. Bytes from an earlier run may stay in the profile, but
// LoadLayouts ignores them while the flag is 0.
void CMainFrame::SaveLayouts() {
  for (int k = 0; k < kKinds; ++k) {
    const Layout& l = m_layouts[static_cast<std::size_t>(k)];
    AppWriteSettingInt(static_cast<UINT>(1011 + 2 * k), l.captured ? 1 : 0);
    if (l.captured)
      qv::AppProfile().WriteBinary(qv::LoadResString(static_cast<UINT>(1010 + 2 * k)), "BarState", l.state.constData(),
                                   static_cast<std::size_t>(l.state.size()));
  }
}

void CMainFrame::SetupToolBarsForKind(int kind, bool force) {
  if (kind == m_kind) return;
  // A score window coming to the front during print preview does not replace the preview's bars
  // unless the caller forces it.
  if (!force && m_kind == kPrintPreview && kind == kScore) return;
  // Has to come before m_kind changes, or the old arrangement would be stored under the new kind.
  SaveCurrentLayout();
  if (kind >= 0 && kind < kKinds) {
    m_kind = kind;
    if (m_layouts[static_cast<std::size_t>(kind)].captured) {
      ApplyLayout(kind);
    } else {
      ApplyDefaultVisibility(kind);
      // Saving at once marks the kind as captured, so the defaults are applied only on its first
      // use.
      SaveCurrentLayout();
    }
  }
  // The image bar comes back on every switch to an image, even if the saved layout had it hidden.
  if (kind == kImage) ShowControlBar(&m_image, TRUE);
}

void CMainFrame::SetupForViewKind(int viewKind) {
  switch (viewKind) {
    case kViewKindScore:
      SetupToolBarsForKind(kScore, false);
      break;
    case kViewKindMidi:
      SetupToolBarsForKind(kMidi, false);
      break;
    case kViewKindImage:
      SetupToolBarsForKind(kImage, false);
      break;
    default:
      break;
  }
}

// Gives null if the child, its view or the view's document is missing, which DocumentKind turns
// into 0.
CDocument* CMainFrame::DocumentOf(CMDIChildWnd* child) {
  CView* view = child != nullptr ? child->GetActiveView() : nullptr;
  return view != nullptr ? view->GetDocument() : nullptr;
}

unsigned CMainFrame::DocumentKind(CDocument* doc) {
  if (dynamic_cast<qv::scoredoc::CScoreDocument*>(doc) != nullptr) return kKindScore;
  if (dynamic_cast<qv::mididoc::CMidDoc*>(doc) != nullptr) return kKindsMidi;
  if (dynamic_cast<qv::CImageDoc*>(doc) != nullptr) return kKindImage;
  return 0;
}

unsigned CMainFrame::ActiveDocumentKind() { return DocumentKind(DocumentOf(MDIGetActive())); }

void CMainFrame::OnActiveChildChanged(CMDIChildWnd* child) {
  CDocument* doc = DocumentOf(child);
  // What the panes said belongs to the window that was in front.
  if (doc != m_paneDocument) {
    m_paneDocument = doc;
    // The texts are emptied and the panes disabled until the new window fills them.
    for (UINT pane : {21u, 22u, 17u, 18u, 16u})
      if (const int i = m_status.CommandToIndex(pane); i >= 0) m_status.SetPaneText(i, {}, FALSE);
  }
  switch (DocumentKind(doc)) {
    case kKindScore:
      SetupForViewKind(kViewKindScore);
      break;
    case kKindsMidi:
      SetupForViewKind(kViewKindMidi);
      break;
    case kKindImage:
      SetupForViewKind(kViewKindImage);
      break;
    default:
      break;
  }
  // Runs for a child without a document too, so the palettes are hidden although the tool bars
  // stay as they were.
  FollowScoreWindows();
}

void CMainFrame::FollowScoreWindows() {
  // Over a MIDI view or a page the palettes only hide what is in front.
  const bool scores = DocumentKind(DocumentOf(MDIGetActive())) == kKindScore;
  // Acts only when the answer changes; moving from one score to another leaves the palettes alone.
  if (!m_palettes || scores == m_scoreWindows) return;
  m_scoreWindows = scores;
  if (scores) {
    m_palettes->SavePlacement(false);
  } else {
    // The placement is taken from the windows before they are hidden. In the other order, they
    // would be recorded as hidden and would not return with the next score.
    m_palettes->SavePlacement(true);
    m_palettes->ShowPalettes(false);
  }
}

void CMainFrame::OnLastViewClosed() {
  FollowScoreWindows();
  // Does nothing while other children remain. Otherwise the last kind's arrangement is saved
  // before the bars for an empty frame replace it.
  if (!MDIChildren().empty() || m_kind == kNoView) return;
  SaveCurrentLayout();
  m_kind = kNoView;
  ApplyLayout(kNoView);
}

void CMainFrame::PlaceInWorkArea() {
  const CRect area = GetDesktopWorkArea();
  // MoveWindow takes a width and a height: a work area from 0 to 1920 gives x = 58 and width 1862.
  MoveWindow(area.left + kLeftStrip, area.top, area.right - (area.left + kLeftStrip), area.bottom - area.top, TRUE);
}

// Checks every 50 ms, at most 20 times or about a second, and applies m_placed again as soon as
// the window has its frame.
void CMainFrame::SettlePlacement() {
  // The frame's size is known only some time after the window is shown.
  auto tries = std::make_shared<int>(20);
  // The timer goes with the window's context, so it never outlives this.
  auto* timer = new QTimer(Context());
  QObject::connect(timer, &QTimer::timeout, Context(), [this, timer, tries] {
    QWidget* w = GetWidget();
    if (w == nullptr) return;
    // The outer and inner rectangles differ only once the window system has added title bar and
    // borders.
    const bool framed = w->frameGeometry().size() != w->geometry().size();
    // A maximized or minimized window is left alone, since moving it would undo that state.
    if (framed && !w->isMaximized() && !w->isMinimized()) MoveWindow(m_placed, TRUE);
    if (framed && m_palettes) m_palettes->RaiseShown();
    if (framed || --*tries <= 0) timer->deleteLater();
  });
  timer->start(50);
}

void CMainFrame::ResetPlacement() {
  QWidget* w = GetWidget();
  if (w == nullptr) return;
  // Brought back to normal first, so that the new rectangle applies to a window that is neither
  // maximized nor minimized.
  w->showNormal();
  PlaceInWorkArea();
  // With a score open the palettes go back to their default places too.
  if (m_palettes && m_kind == kScore) {
    m_palettes->LoadDefaultPlacement();
    // False puts the loaded default places onto the windows; true would take the places from them.
    m_palettes->SavePlacement(false);
  }
}

void CMainFrame::ResetToolsAndPalettes() {
  ResetPlacement();
  LoadBarState(qv::LoadResString(184));
  for (Layout& l : m_layouts) l.captured = false;
  const int previous = m_kind;
  // With -1 nothing is saved over the layouts just dropped, and the call below does not return
  // early for an unchanged kind. The previous kind then gets its default bars; the others get
  // theirs when next used.
  m_kind = -1;
  SetupToolBarsForKind(previous, false);
}

void CMainFrame::OnClose() {
  // Saved before the base class runs, because a completed close destroys the frame and its bars.
  SaveWindowState();
  m_closing = true;
  // After this call the frame may be gone. The test below compares only its address and touches a
  // member only if it is still the main window.
  CMDIFrameWnd::OnClose();
  // A cancelled close leaves the frame the main window; a done one deleted it.
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this) m_closing = false;
}

void CMainFrame::SaveWindowState() {
  if (m_palettes) {
    // Windows never shown this run keep the placement that was read.
    bool shown = false;
    for (int i = 0; i < qv::notation::palette::kPaletteCount; ++i) shown = shown || m_palettes->IsPaletteVisible(i);
    if (shown) m_palettes->SavePlacement(true);
    m_palettes->SerializePlacement(true);
  }
  // The arrangement on screen is captured first, so that SaveLayouts writes it along with the
  // stored ones.
  SaveCurrentLayout();
  SaveLayouts();
  AppSaveWindowRect(kSetWindowRect, this);
}

void CMainFrame::OpenFileFromInstance(std::string path) {
  // The window comes to the front even when the path is empty and there is no file to open.
  if (QWidget* w = GetWidget()) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  }
  // Strips quotes from a path given as on a command line: "a b.mid" in quotes becomes a b.mid. A
  // missing closing quote is tolerated.
  if (path.size() >= 2 && path.front() == '"') {
    path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
  }
  if (!path.empty() && AfxGetApp() != nullptr) AfxGetApp()->OpenDocumentFile(path);
}

// ---- the timer library's messages ----

LRESULT CMainFrame::OnTimerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TL_TAKENEVENT || message == WM_TL_REFILL || message == WM_TL_INPUTEVENT) {
    // A nested one waits for the running one: each re-arms the library, so
    // dropping it would stall playback or lose recorded input.
    if (m_guard) {
      // The nested message is answered with 0 at once; its real result is dropped when the queue
      // is worked off.
      m_nested.push_back({static_cast<std::intptr_t>(message), static_cast<std::intptr_t>(wParam), lParam});
      return 0;
    }
    m_guard = true;
    LRESULT result = GuardedMessage(message, wParam, lParam);
    while (!m_nested.empty()) {
      // Copied and removed before it is handled, because the handler may add to the queue, and
      // clears it on an exception.
      const auto next = m_nested.front();
      m_nested.pop_front();
      GuardedMessage(static_cast<UINT>(next[0]), static_cast<WPARAM>(next[1]), next[2]);
    }
    m_guard = false;
    return result;
  }
  // The remaining messages only report values, so they are delivered at once, even while a guarded
  // one is running.
  IPlayingMidiDoc* doc = g_playing;
  if (doc == nullptr) return 1;
  switch (message) {
    case WM_TL_PERIOD:
      doc->OnPlayPeriod(wParam, lParam);
      break;
    case WM_TL_TIME:
      doc->SetReportedTime(lParam);
      break;
    case WM_TL_TEMPO:
      doc->OnTempoReport(wParam, lParam);
      break;
    case WM_TL_VALUE1:
    case WM_TL_VALUE2:
    case WM_TL_VALUE3:
      // The value's number is the distance from WM_TL_VALUE1, starting at 0, which relies on the
      // three messages being consecutive.
      doc->OnChannelValueReport(static_cast<int>(message - WM_TL_VALUE1), wParam, lParam);
      break;
    case WM_TL_CHANNEL:
      doc->SetReportChannel(wParam);
      break;
    default:
      break;
  }
  return 1;
}

// Playback goes on, so that a score is still followed, but the user learns
// once why nothing is heard.
LRESULT CMainFrame::OnOutputProblem(WPARAM port) {
  const std::string why = qv::playback::PlayTimer().OutputProblem(static_cast<int>(port));
  if (!why.empty()) AfxMessageBox(why, MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

LRESULT CMainFrame::GuardedMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Read again for each message, as the playing document may have been taken out while this one
  // waited in the queue.
  IPlayingMidiDoc* doc = g_playing;
  if (doc == nullptr) return 1;
  try {
    switch (message) {
      case WM_TL_TAKENEVENT:
        return OnTakenEvent(*doc, wParam, lParam);
      case WM_TL_REFILL:
        doc->RefillPlayBuffer(1);
        return 1;
      case WM_TL_INPUTEVENT:
        doc->ReadInputEvents(wParam, lParam);
        return 1;
      default:
        return 1;
    }
  } catch (...) {
    // An exception skips the end of OnTimerMessage, so the guard is released here. Left set, it
    // would queue every later refill and input message without ever handling it.
    m_nested.clear();
    m_guard = false;
    throw;
  }
}

LRESULT CMainFrame::OnTakenEvent(IPlayingMidiDoc& doc, WPARAM wParam, LPARAM lParam) {
  CWnd* follow = doc.FollowWindow();
  // The window that follows the playback may have been closed while the music goes on.
  if (follow != nullptr && follow->IsWindow()) {
    // The value -1 marks the end, so it is tested before the number is split into track and event.
    if (static_cast<std::int32_t>(lParam) == -1) {
      follow->PostMessage(WM_FOLLOW_END, 0, doc.LastFollowPosition());
    } else {
      // The top byte is the track and the low 24 bits identify the event: 0x0200001A is event 26
      // of track 2. Read as signed, a top byte of 0xFF becomes -1 and fails the range check.
      const int track = static_cast<std::int8_t>(static_cast<std::uint32_t>(lParam) >> 24);
      // A record of no track still lets the player refill and re-arm.
      const bool known = track >= 0 && track < doc.TrackCount() && doc.TrackHasEvents(track);
      const auto event = known ? doc.FindEvent(track, static_cast<std::uint32_t>(lParam) & 0xFFFFFF) : std::nullopt;
      UINT message = 0;
      if (event) {
        // The event's kind decides, so a note on key 0 stays a note.
        switch (event->kind) {
          case PlayedEvent::NoteStart:
            message = WM_FOLLOW_NOTE_ON;
            break;
          case PlayedEvent::NoteEnd:
            message = WM_FOLLOW_NOTE_OFF;
            break;
          case PlayedEvent::SpanStart:
            message = WM_FOLLOW_SPAN_ON;
            break;
          case PlayedEvent::SpanEnd:
            message = WM_FOLLOW_SPAN_OFF;
            break;
          case PlayedEvent::Lyric:
            message = WM_FOLLOW_LYRIC;
            break;
          case PlayedEvent::Other:
            break;
        }
      }
      // Only the low 16 bits are used, and 0 stands for no position, so such an event is not
      // posted.
      const std::uint32_t position = event ? event->chainedPosition & 0xFFFF : 0;
      if (message != 0 && doc.IsFollowing() && position != 0) {
        // Part 1 with key bytes 2, 3 and 4 packs into 0x01020304.
        std::uint32_t packed = static_cast<std::uint32_t>(event->part) << 24 | event->scoreKey[0] << 16 |
                               event->scoreKey[1] << 8 | event->scoreKey[2];
        // Stored before the lyric bits are added, so the end message carries the plain position.
        // The cast through 32 bits gives a 64-bit LPARAM the same sign as a 32-bit one.
        doc.LastFollowPosition() = static_cast<LPARAM>(static_cast<std::int32_t>(packed));
        // Places wParam in the top three bits, above the part number: a value of 1 adds
        // 0x20000000. They stay separate only for parts below 32.
        if (message == WM_FOLLOW_LYRIC) packed += static_cast<std::uint32_t>(wParam) << 29;
        follow->PostMessage(message, position, static_cast<LPARAM>(static_cast<std::int32_t>(packed)));
        doc.CountFollowMessage();
      }
    }
  }
  // Reached on every path above, so playback continues whether or not a window follows it.
  doc.RefillPlayBuffer(0);
  return 1;
}
