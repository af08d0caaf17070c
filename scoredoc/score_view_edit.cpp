// Editing in the score view: a press goes, by the edit mode and the current
// palette symbol, to symbol pick-up, zooming, grabbing (Edit Shape), a
// rubber band or the insertion of the symbol at the point; moves drag what
// the press took and the release settles it. Keys choose symbols and post
// the score commands.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

#include <QCursor>

#include "notation/edit/articulation_selection.h"
#include "notation/edit/drag_families.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/metrics/staff_metrics.h"
#include "platform/core/clipboard.h"
#include "platform/core/resources.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "score/performance/voice_settings.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/selection_marks.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {

namespace em = notation::edit_mode;

namespace {

constexpr std::uint32_t kPageStatusString = 24695, kVoiceItemString = 24696;
// The voice menu's items are at least this wide; its tool bar.
constexpr int kVoiceItemWidth = 64;
constexpr UINT kProductToolBar = 134;

constexpr int kPercent = 100;
constexpr int kEditCursor = 0;
constexpr int kAnyVoice = 4;
constexpr int kScratchCursor = 3;
constexpr std::uint32_t kShiftChangeMask = 0x303FF8;
constexpr std::uint32_t kShiftChangeBits = em::kChange | em::kShiftChange;
// The Properties mode's menu and its System commands.
constexpr UINT kPropertiesMenu = 22502;
constexpr UINT kCmdLeaveEditShape = 32957;
// Esc: the palettes leave Edit Shape, take Properties and let go of the symbol.
constexpr UINT kCmdEscape = 2;
// Why a click of the Text or Lyric tool opened nothing, and why typing
// before it did runs no command.
constexpr std::uint32_t kMsgTextNotPlaced = 12620, kMsgNoTextHere = 12621, kMsgNoTextToChange = 12622,
                        kMsgClickBeforeTyping = 12623, kMsgTextNeedsMode = 12624;
constexpr int kMessagePane = 0;

void TellUser(std::uint32_t message) {
  MessageBeep(0);
  ScoreShowStatusPane(kMessagePane, TryLoadResString(message).value_or(""));
}

bool TextToolChosen() {
  const int symbol = notation::NotaPalettes().CurrentSymbol();
  return symbol == notation::palette::kText || symbol == notation::palette::kLyric;
}

// Around the object under the pointer, page units; its frame's colour.
constexpr int kHoverMargin = 4;
constexpr gdi::ColorRef kHoverColour = 0xE08020;  // a clear blue (0x00BBGGRR)
// Wider than any page: a repaint across the whole page.
constexpr int kWholeWidth = 0x7FFF;
// A band out of the window scrolls a step this often.
constexpr UINT kAutoScrollMs = 50;
// F2 to F9 show palettes 1 to 8.
constexpr UINT kFirstPaletteKey = VK_F1 + 1, kLastPaletteKey = VK_F1 + 8;

// Symbols placed over two chords chosen by clicks while M is held.
constexpr std::array<std::uint16_t, 9> kSpanningSymbols{16504, 16505, 16436, 16440, 16546, 16547, 16506, 16507, 0};

}  // namespace

void ScoreShowStatusPane(int pane, const std::string& text) {
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd()))
    if (CStatusBar* bar = frame->GetMessageBar()) bar->SetPaneText(pane, text, TRUE);
}

std::string ScorePageStatusText(int page, int count) {
  std::string text = TryLoadResString(kPageStatusString).value_or("Page %d / %d");
  for (int value : {page, count})
    if (const std::size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}

std::string ScorePointerStatusText(gdi::Point page) { return std::to_string(page.x) + "," + std::to_string(page.y); }

std::string ScoreBandStatusText(const gdi::Rect& band) {
  return std::to_string(std::abs(band.right - band.left)) + "\u00d7" + std::to_string(std::abs(band.bottom - band.top));
}

bool CScoreView::SpanningByMeasureKey() const {
  const notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  return m_measureKey && (palettes.Mode() & em::kInsert) &&
         notation::NotaIndexInList(palettes.CurrentSymbol(), kSpanningSymbols) >= 0;
}

void CScoreView::PostFrameCommand(UINT id) {
  // The main frame routes through this view and its document on to the
  // palettes and the program; a view outside it keeps the command.
  CWnd* main = AfxGetMainWnd();
  CFrameWnd* frame = GetParentFrame();
  if (main != nullptr && frame != nullptr && frame->GetParent() != nullptr) main->PostMessage(WM_COMMAND, id, 0);
  else PostMessage(WM_COMMAND, id, 0);
}

void CScoreView::ToggleSavedMode(std::uint32_t mode) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  if (palettes.Has(mode)) {
    // The mode before, but never the same one again.
    const std::uint32_t back = palettes.m_savedMode & em::kModeMask;
    palettes.SetFlagBits(em::kModeMask, (back & mode) || back == 0 ? em::kInsert : back);
  } else {
    palettes.m_savedMode = palettes.Mode() & em::kModeMask;
    palettes.SetFlagBits(em::kModeMask, mode);
  }
  palettes.RefreshCursor(false);
}

void CScoreView::OnSelectMode() {
  // An area a right-button band kept goes with the mode.
  m_band.Rect() = {};
  ToggleSavedMode(em::kSelect);
  Invalidate(FALSE);
}

void CScoreView::OnPaste(bool replace) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return;
  // Paste goes over a selection at once; else, and Paste Replace always,
  // the next click says where.
  if (!replace && doc->SelectionKind() != 0) doc->PasteClipboard(false);
  else ToggleSavedMode(replace ? em::kPasteReplace : em::kPasteAt);
}

void CScoreView::MapEditModeCommands() {
  MapCommand(kCmdSelectMode, [this] { OnSelectMode(); });
  MapUpdate(kCmdSelectMode, [](CCmdUI* ui) { ui->SetRadio(notation::NotaPalettes().Has(em::kSelect)); });
  for (const bool replace : {false, true}) {
    const UINT id = replace ? kCmdPasteReplace : kCmdEditPaste;
    MapCommand(id, [this, replace] { OnPaste(replace); });
    MapUpdate(id, [this, replace](CCmdUI* ui) {
      const CScoreDocument* doc = GetScoreDocument();
      ui->Enable(doc != nullptr && doc->HasScore() && AppClipboard().HasFormat(kScoreClipFormat));
      ui->SetCheck(notation::NotaPalettes().Has(replace ? em::kPasteReplace : em::kPasteAt) ? 1 : 0);
    });
  }
}

void CScoreView::SetMeasureKey(bool held) {
  m_measureKey = held;
  if (CScoreDocument* doc = GetScoreDocument(); doc != nullptr && doc->HasScore())
    doc->Editor()->m_measureKeyHeld = held;
}

ScaleFactor CScoreView::ViewScale() const { return ScaleFactor(ZoomPercent(m_zoomIndex), kPercent); }

bool CScoreView::ClientToPage(CPoint client, PageKey& key, gdi::Point& page) const {
  if (m_layout.pages.empty()) return false;
  const CPoint scroll = GetScrollPosition();
  const int x = client.x + scroll.x, y = client.y + scroll.y;
  // The page under the point, else the nearest one.
  const PlacedPage* best = nullptr;
  long long bestDistance = 0;
  for (const PlacedPage& p : m_layout.pages) {
    const long long dx = x < p.rect.left ? p.rect.left - x : x >= p.rect.right ? x - p.rect.right + 1 : 0;
    const long long dy = y < p.rect.top ? p.rect.top - y : y >= p.rect.bottom ? y - p.rect.bottom + 1 : 0;
    const long long d = dx * dx + dy * dy;
    if (!best || d < bestDistance) best = &p, bestDistance = d;
  }
  const auto size = std::find_if(m_pages.begin(), m_pages.end(), [&](const PageSize& s) { return s.key == best->key; });
  if (size == m_pages.end()) return false;
  const ScaleFactor scale = ViewScale();
  key = best->key;
  page = {std::clamp(scale.Unscale(x - best->rect.left), 0, std::max(0, size->width - 1)),
          std::clamp(scale.Unscale(y - best->rect.top), 0, std::max(0, size->height - 1))};
  return true;
}

bool CScoreView::OpenStaffAt(const PageKey& key, gdi::Point point) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return false;
  doc->Editor()->Activate();
  if (!SeekPage(doc->Store(), kEditCursor, key)) return false;
  // Positions kept in this section can be sought again.
  doc->Editor()->m_shownSection = key.section;
  return doc->Editor()->OpenStaffAt(kEditCursor, point) != 0;
}

void CScoreView::RepaintPageRect(const PageKey& key, gdi::Rect rect) {
  rect.Normalize();
  const gdi::Rect view = HintRect(key, rect);
  if (view.IsEmpty()) return;
  const CPoint scroll = GetScrollPosition();
  const CRect dirty(view.left - scroll.x, view.top - scroll.y, view.right - scroll.x, view.bottom - scroll.y);
  InvalidateRect(&dirty, FALSE);
}

void CScoreView::NoteChange(const PageKey& key, const gdi::Rect& rect) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr) return;
  if (rect.IsEmpty()) {
    doc->UpdateAllViews(nullptr, kHintLayout);
    return;
  }
  RectHint hint(key, NormalizedRect(rect));
  doc->UpdateAllViews(nullptr, kHintRect, &hint);
}

int CScoreView::ApplySymbolAt(const PageKey& key, const gdi::Rect& rect) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore() || !OpenStaffAt(key, {rect.left, rect.top})) return 0;
  notation::CScoreDocEditor& editor = *doc->Editor();
  const int symbol = notation::NotaPalettes().CurrentSymbol();
  const ScaleFactor scale = ViewScale();
  gdi::Rect repaint = rect;
  const std::optional<EditedText> edited = EditedTextArea();
  // A Text click in Insert or Change mode opens a text; what is typed
  // counts as an edit when the text ends.
  const bool typing = symbol == notation::palette::kText && notation::NotaPalettes().Has(em::kInsert | em::kChange);
  const std::uint32_t modeBefore = notation::NotaPalettes().Mode();
  const int acted = editor.ApplyToolAndInvalidate(symbol, &repaint, &scale, nullptr, m_pressRight);
  // A properties dialog may have made its values the defaults of new marks.
  if (notation::NotaPalettes().Has(em::kProperties)) doc->ApplyDocumentOptions();
  if (edited && !SameTextEdited(*edited)) AfterTextEnded(*edited);
  // A click of the Text tool that opened no text says why; one that
  // deleted or moved a text did what its mode is for.
  if (symbol == notation::palette::kText && !IsEditingText()) {
    if (modeBefore & em::kInsert) TellUser(kMsgTextNotPlaced);
    else if (modeBefore & em::kChange)
      TellUser(notation::NotaPalettes().Has(em::kInsert) ? kMsgNoTextHere : kMsgNoTextToChange);
    else if (!acted && !(modeBefore & (em::kDeleteGroup | em::kDeleteAny | em::kEditShape)))
      TellUser(kMsgTextNeedsMode);
  }
  if (!acted) return 0;
  if (!typing) doc->NoteEdit();
  NoteChange(key, repaint);
  RefreshZoomWindow();
  // A beam start or end button serves one note: the next one goes on as usual.
  namespace pal = notation::palette;
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  if (symbol >= pal::kNoteEighth && symbol <= pal::kNote128th) {
    if (palettes.IsPressedAndEnabled(pal::kLeftBeam)) palettes.SelectSymbol(pal::kLeftBeam);
    else if (palettes.IsPressedAndEnabled(pal::kRightBeam)) palettes.SelectSymbol(pal::kRightBeam);
  }
  return 1;
}

void CScoreView::Press(UINT flags, CPoint point, bool right) {
  CScoreDocument* doc = GetScoreDocument();
  // Keys go where the user clicked.
  if (GetFocus() != this) SetFocus();
  // The image pane shows the scan only; nothing there is edited.
  if (doc == nullptr || !doc->HasScore() || IsImagePane()) return;
  // Another tool picked while a text was typed: the text ends first.
  EndTextOfAnotherTool();
  if (std::unique_ptr<ScoreGesture> gesture = PressGesture(*doc, flags, point, right)) {
    m_gesture = std::move(gesture);
    SetCapture();
  }
}

std::unique_ptr<ScoreGesture> CScoreView::PressGesture(CScoreDocument& doc, UINT flags, CPoint point, bool right) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  // The hand takes the page and moves it with the pointer.
  if (!right && palettes.Has(em::kHand)) return HandGesture::Start(*this, point);
  PageKey key;
  gdi::Point p;
  if (!ClientToPage(point, key, p)) return nullptr;
  notation::CScoreDocEditor& editor = *doc.Editor();
  const std::uint32_t mode = palettes.Mode();
  m_pressKey = key;
  m_pressPoint = p;
  m_pressRight = right;
  if (!OpenStaffShowingIt(doc, key, p)) return nullptr;
  if (editor.m_grabbedRecord == notation::kNoGrabbedRecord) editor.m_dragState = (mode & em::kEditShape) ? 1 : 0;
  // Select mode remembers the button of this press before the tracking
  // style reads it.
  if (mode & em::kSelect)
    palettes.SetFlagBits(em::kSelect | em::kSelectRight, right ? em::kSelect | em::kSelectRight : em::kSelect);
  if (PressAction(doc, flags, mode, p, right)) return nullptr;
  if (std::unique_ptr<ScoreGesture> shape = EditShapeGesture(editor, mode, key, p, right)) return shape;
  // The lyric line or the header's edge, in Edit Shape mode or with Shift.
  if (!right)
    if (std::unique_ptr<ScoreGesture> line = LayoutGesture::StartLine(editor, key, p)) return line;
  if (PasteOrSpan(doc, key, p, mode)) return nullptr;
  // Notes and rests dragged up and down in Change mode; chord symbols and
  // texts with Shift.
  if (!right) {
    if (std::unique_ptr<ScoreGesture> note = NoteDragGesture::Start(editor, key, p)) return note;
    if (std::unique_ptr<ScoreGesture> word = LayoutGesture::StartRecord(editor, key, p)) return word;
  }
  return BandOrSymbol(doc, flags, key, p);
}

bool CScoreView::PressAction(CScoreDocument& doc, UINT flags, std::uint32_t mode, gdi::Point p, bool right) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  notation::CScoreDocEditor& editor = *doc.Editor();
  const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
  // Ctrl+click takes the symbol of the object under the point.
  if (ctrl && !shift && editor.m_dragState == 0 && (m_trackStyle & (kTrackBand | kTrackInsertOverBand)) != kTrackBand) {
    const std::uint32_t kept = mode & em::kModeMask;
    if (editor.PickSymbolAt(kEditCursor, p.x, p.y) && (kept & em::kChange)) palettes.SetFlagBits(em::kModeMask, kept);
    return true;
  }
  m_trackStyle = editor.GetTrackingStyle(palettes.CurrentSymbol());
  if (!(mode & em::kZoom)) return false;
  SetZoomIndex(m_zoomIndex + (right ? -1 : 1));
  return true;
}

std::unique_ptr<ScoreGesture> CScoreView::EditShapeGesture(notation::CScoreDocEditor& editor, std::uint32_t mode,
                                                           const PageKey& key, gdi::Point p, bool right) {
  if (!(mode & em::kEditShape) || (mode & em::kShiftChange)) return nullptr;
  // In a system holding a selection the press drags its chords.
  if (!right)
    if (std::unique_ptr<ScoreGesture> chords = ChordMoveGesture::Start(editor, key, p)) return chords;
  return ShapeGesture::Start(*this, editor, key, p);
}

bool CScoreView::PasteOrSpan(CScoreDocument& doc, const PageKey& key, gdi::Point p, std::uint32_t mode) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  if (mode & (em::kPasteAt | em::kPasteReplace)) {
    // The clipboard goes in at the point, then the mode before the paste returns.
    const CScoreDocument::PastePoint at{key.section, key.page, {p.x, p.y}};
    doc.PasteClipboard((mode & em::kPasteReplace) != 0, p.x, &at);
    palettes.SetFlagBits(em::kModeMask, palettes.m_savedMode & em::kModeMask);
    palettes.RefreshCursor(false);
    return true;
  }
  if (!m_measureKey) return false;
  if (!SpanningByMeasureKey()) {
    SetMeasureKey(false);
    return false;
  }
  // Each click chooses an end; the second one places the symbol over them.
  notation::CScoreDocEditor& editor = *doc.Editor();
  gdi::Rect stem;
  const int chosen = editor.SelectAtPoint(p.x, p.y, &stem);
  if (chosen == 2) {
    ApplySymbolAt(key, {p.x, p.y, p.x, p.y});
    gdi::Rect marks;
    editor.TakeInvalidRect(kEditCursor, &marks);
    if (!marks.IsEmpty()) NoteChange(key, marks);
  } else if (chosen >= 0) {
    NoteChange(key, stem);
  }
  return true;
}

std::unique_ptr<ScoreGesture> CScoreView::BandOrSymbol(CScoreDocument& doc, UINT flags, const PageKey& key,
                                                       gdi::Point p) {
  notation::CScoreDocEditor& editor = *doc.Editor();
  if (m_trackStyle & (kTrackBand | kTrackInsertOverBand)) {
    if ((m_trackStyle & (kTrackBand | kTrackInsertOverBand)) == kTrackBand) {
      // A plain band first selects what is under the press.
      gdi::Rect at{p.x, p.y, p.x, p.y};
      const bool ctrl = (flags & MK_CONTROL) != 0;
      if (editor.SelectInRect(kEditCursor, at, !ctrl, kAnyVoice) || !at.IsEmpty()) NoteChange(key, at);
    }
    return BandGesture::Start(*this, key, p, m_trackStyle);
  }
  if (m_trackStyle == kTrackVoiceLine) {
    // One undo step: a stem's move can swap another stem and carry ties.
    editor.BeginEdit(kEditWholeStore);
    const int adjusted = editor.AdjustObjectAtPoint(p.x, p.y, editor.m_currentVoice - 1);
    editor.EndEdit(adjusted != 0);
    if (adjusted) {
      gdi::Rect staff;
      editor.GetStaffRect(kEditCursor, &staff);
      staff.Inflate(0, 2 * staff.Height());
      doc.NoteEdit();
      NoteChange(key, staff);
    }
    return nullptr;
  }
  ApplySymbolAt(key, {p.x, p.y, p.x, p.y});
  return nullptr;
}

void CScoreView::OnLButtonDown(UINT flags, CPoint point) {
  FeedZoomWindow(point, true);
  Press(flags, point, false);
}
void CScoreView::OnLButtonDblClk(UINT flags, CPoint point) {
  // A double click leaves Edit Shape mode.
  if (notation::NotaPalettes().Has(em::kEditShape)) {
    PostMessage(WM_COMMAND, kCmdLeaveEditShape, 0);
    return;
  }
  Press(flags, point, false);
}
void CScoreView::OnRButtonDown(UINT flags, CPoint point) {
  if (notation::NotaPalettes().Has(em::kProperties)) {
    ShowPropertiesMenu(point);
    return;
  }
  Press(flags, point, true);
}

void CScoreView::OnVoices() {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return;
  if (GetKeyState(VK_CONTROL) < 0) {
    SendMessage(WM_COMMAND, kCmdVoiceColors, 0);
    return;
  }
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  if (doc->SelectionKind() == 0 &&
      (palettes.Mode() & notation::edit_mode::kModeMask) != notation::edit_mode::kVoiceLine)
    palettes.SetMode(notation::edit_mode::kVoiceLine);
  // Four drawn items, the current voice checked, each with its colour.
  std::string pattern = TryLoadResString(kVoiceItemString).value_or("Voice %d");
  std::vector<ColourMenuItem> items;
  for (UINT id = kCmdVoiceFirst; id < kCmdVoiceLast; ++id) {
    const int data = static_cast<int>(id - kCmdVoiceFirst) + 1;
    std::string text = pattern;
    if (const std::size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(data));
    items.push_back({std::move(text), id, ViewColour(ViewSettingsBlock(), kColourAllVoices + data),
                     doc->Editor()->m_currentVoice == data});
  }
  const CPoint screen = VoiceMenuPlace();
  const UINT command = m_runPopup
                           ? m_runPopup(screen)
                           : TrackColourMenu(items, kVoiceItemWidth, TPM_RIGHTALIGN | TPM_RETURNCMD, screen, this);
  if (command >= kCmdVoiceFirst && command <= kCmdVoiceLast) OnVoiceChoice(command);
}

CPoint CScoreView::VoiceMenuPlace() const {
  // Right-aligned under the tool bar's Voice Color button; at the pointer
  // while that bar is not shown.
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd()))
    if (auto* bar = dynamic_cast<CToolBar*>(frame->GetControlBar(kProductToolBar)))
      if (const int index = bar->CommandToIndex(kCmdVoices); index >= 0 && bar->IsWindowVisible()) {
        CRect button;
        bar->GetItemRect(index, &button);
        if (button.Width() > 0) {
          CPoint corner(button.right, button.bottom);
          bar->ClientToScreen(&corner);
          return corner;
        }
      }
  const QPoint pointer = QCursor::pos();
  return {pointer.x(), pointer.y()};
}

void CScoreView::OnVoiceChoice(UINT id) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return;
  notation::CScoreDocEditor& editor = *doc->Editor();
  if (doc->SelectionKind() == 0) {
    editor.m_currentVoice = static_cast<int>(id - kCmdVoiceFirst) + 1;
    RedrawVoiceButtons(editor.m_currentVoice);
    return;
  }
  if (id == kCmdVoiceLast) return;
  // The selected stems move to the chosen voice in one undo step.
  doc->EditRecords([&] {
    const int changed = editor.SetSelectedStemsVoice(static_cast<int>(id - kCmdVoiceFirst));
    // A voice given its first chords plays on a channel of its own.
    if (changed > 0) playback::PlayGiveNewVoicesChannels(doc->Store());
    return changed;
  });
}

bool CScoreView::ShowPropertiesMenu(CPoint point) {
  CPoint screen = point;
  ClientToScreen(&screen);
  UINT command = 0;
  if (m_runPopup) {
    command = m_runPopup(screen);
  } else {
    std::vector<MenuItem> items;
    if (const std::vector<MenuItem>* menu = FindMenu(kPropertiesMenu)) items = *menu;
    else
      items = {{"&System",
                0,
                {{"Insert &Above", kCmdInsertSystemAbove, {}},
                 {"Insert &Below", kCmdInsertSystemBelow, {}},
                 {"&Remove", kCmdRemoveSystem, {}}}}};
    command = TrackPopupMenu(items, TPM_LEFTALIGN | TPM_RETURNCMD, screen, this);
  }
  if (command == 0) return false;
  SendMessage(WM_COMMAND, command, 0);
  return true;
}
void CScoreView::OnRButtonDblClk(UINT flags, CPoint point) { Press(flags, point, true); }

void CScoreView::StoreHeaderLine(int from, int to) {
  CScoreDocument* doc = GetScoreDocument();
  ScoreStore* store = doc->Store();
  const int section = std::max(StoGetSectionIndex(store, kEditCursor), 0);
  if (std::uint8_t* block = store->cursors[kEditCursor].pSection) Set16(block, layout::kSectionWord, from);
  if (ScoreStore* aux = doc->BeginStoreEdit()) {
    StoResetCursor(aux, kScratchCursor);
    if (StoSeekSection(aux, kScratchCursor, section))
      Set16(aux->cursors[kScratchCursor].pSection, layout::kSectionWord, to);
    StoResetCursor(aux, kScratchCursor);
    if (doc->CommitStoreEdit() == StoreEditResult::kCommitted) doc->NoteEdit();
  }
}

notation::CScoreDocEditor* CScoreView::GestureEditor() {
  CScoreDocument* doc = GetScoreDocument();
  return doc != nullptr && doc->HasScore() ? doc->Editor() : nullptr;
}

void CScoreView::NoteScoreEdit() {
  if (CScoreDocument* doc = GetScoreDocument()) doc->NoteEdit();
}

CSize CScoreView::ClientSize() const {
  CRect client;
  GetClientRect(&client);
  return {client.Width(), client.Height()};
}

void CScoreView::SetAutoScroll(bool on) {
  if (on) SetTimer(kAutoScrollTimer, kAutoScrollMs);
  else KillTimer(kAutoScrollTimer);
}

void CScoreView::RefreshCursor(bool pressed) { notation::NotaPalettes().RefreshCursor(pressed); }

void CScoreView::OnMouseMove(UINT flags, CPoint point) {
  FeedZoomWindow(point, false);
  if (m_gesture == nullptr || m_gesture->OnPage()) {
    PageKey key;
    gdi::Point page;
    if (ClientToPage(point, key, page)) ScoreShowStatusPane(kPointerStatusPane, ScorePointerStatusText(page));
  }
  if (m_gesture == nullptr) MoveWithoutGesture(flags, point);
  // The button came up where we did not see it: a release.
  else if (!(flags & m_gesture->Buttons())) OnLButtonUp(flags, point);
  else m_gesture->Move(*this, flags, point);
}

void CScoreView::MoveWithoutGesture(UINT flags, CPoint point) {
  if ((flags & MK_LBUTTON) && IsEditingText()) {
    // The held button selects the edited characters the pointer passes.
    PageKey key;
    gdi::Point p;
    notation::CScoreDocEditor& editor = *GetScoreDocument()->Editor();
    editor.Activate();
    const ScaleFactor scale = ViewScale();
    if (ClientToPage(point, key, p) && key == m_pressKey && editor.DragTextCaret({p.x, p.y}, &scale))
      AfterTextKey(true);
    return;
  }
  if (!(flags & (MK_LBUTTON | MK_RBUTTON))) Hover(point);
}

void CScoreView::OnLButtonUp(UINT flags, CPoint point) {
  if (GetCapture() == this) ReleaseCapture();
  const std::unique_ptr<ScoreGesture> gesture = std::move(m_gesture);
  if (gesture == nullptr || gesture->OnPage()) {
    m_trackStyle = 0;
    if (notation::CScoreDocEditor* editor = GestureEditor()) editor->Activate();
  }
  if (gesture != nullptr) gesture->Release(*this, flags, point);
}

void CScoreView::OnRButtonUp(UINT flags, CPoint point) { OnLButtonUp(flags, point); }

void CScoreView::OnTimer(std::uintptr_t id) {
  if (id != kAutoScrollTimer) return;
  if (m_gesture == nullptr || !m_gesture->Tick(*this)) KillTimer(kAutoScrollTimer);
}

void CScoreView::DrawBand(CDC* dc) {
  if (m_gesture == nullptr || !m_gesture->IsBand()) return;
  gdi::Rect view = HintRect(m_pressKey, NormalizedRect(m_band.Rect()));
  if (view.IsEmpty()) return;
  view.Inflate(-1, -1);
  // The band's inverted frame, in window pixels.
  SelectionTracker(view).DrawFrame(dc->Target(), nullptr, false);
}

void CScoreView::SetHover(const PageKey& key, const gdi::Rect& rect) {
  if (key == m_hoverKey && rect == m_hoverRect) return;
  // The old frame and the new one.
  for (const gdi::Rect& r : {m_hoverRect, rect}) {
    if (r.IsEmpty()) continue;
    gdi::Rect area = r;
    area.Inflate(kHoverMargin + 2, kHoverMargin + 2);
    RepaintPageRect(&r == &m_hoverRect ? m_hoverKey : key, area);
  }
  m_hoverKey = key;
  m_hoverRect = rect;
}

void CScoreView::Hover(CPoint point) {
  CScoreDocument* doc = GetScoreDocument();
  PageKey key;
  gdi::Point p;
  if (doc == nullptr || !doc->HasScore() || IsImagePane() || IsEditingText() || !ClientToPage(point, key, p)) {
    SetHover({}, {});
    SetLedgerPoint({}, {-1, -1}, 0);
    TrackHintBox({-1, -1}, {});
    return;
  }
  TrackHintBox(key, p);
  doc->Editor()->Activate();
  // Tab held (and Caps Lock off): the staff under the pointer becomes the
  // staff the keys and the next press work on.
  if (GetKeyState(VK_TAB) < 0 && !(GetKeyState(VK_CAPITAL) & 1)) FollowTabStaff(*doc, key, p);
  SetHover(key, HoverObject(*doc, key, p));
}

void CScoreView::FollowTabStaff(CScoreDocument& doc, const PageKey& key, gdi::Point p) {
  bool moved = false;
  if (OpenStaffShowingIt(doc, key, p, &moved) && moved) HandStaffChannelToMidi(doc, kEditCursor);
}

bool CScoreView::OpenStaffShowingIt(CScoreDocument& doc, const PageKey& key, gdi::Point p, bool* moved) {
  notation::CScoreDocEditor& editor = *doc.Editor();
  ScoreStore* store = doc.Store();
  const int staff = StoGetStaffIndex(store, kEditCursor), system = StoGetSystemIndex(store, kEditCursor);
  const PageKey was{StoGetSectionIndex(store, kEditCursor), StoGetPageIndex(store, kEditCursor)};
  gdi::Rect before, after;
  editor.GetStaffRect(kEditCursor, &before);
  if (moved != nullptr) *moved = false;
  if (!OpenStaffAt(key, p)) return false;
  if (was == key && staff == StoGetStaffIndex(store, kEditCursor) && system == StoGetSystemIndex(store, kEditCursor))
    return true;
  editor.GetStaffRect(kEditCursor, &after);
  const gdi::Rect left{0, before.top - before.Height(), kWholeWidth, before.bottom + before.Height()};
  const gdi::Rect opened{0, after.top - after.Height(), kWholeWidth, after.bottom + after.Height()};
  // With the active staff shown the pages are drawn again in every view.
  if (doc.DrawingSettings().showActiveStaff) {
    NoteChange(was, left);
    NoteChange(key, opened);
  } else {
    RepaintPageRect(was, left);
    RepaintPageRect(key, opened);
  }
  if (moved != nullptr) *moved = true;
  return true;
}

gdi::Rect CScoreView::HoverObject(CScoreDocument& doc, const PageKey& key, gdi::Point p) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  notation::CScoreDocEditor& editor = *doc.Editor();
  ScoreStore* store = doc.Store();
  // This works in the scratch cursor, so the staff being edited stays.
  StoResetCursor(store, kScratchCursor);
  const bool staffThere = SeekPage(store, kScratchCursor, key) && editor.OpenStaffAt(kScratchCursor, p) != 0;
  notation::StaffMetrics metrics;
  const bool noteEntry =
      (palettes.Mode() & em::kInsert) &&
      notation::NotaPaletteFamily(palettes.CurrentSymbol(), palettes.Mode()) == notation::PaletteFamily::kNoteOrRest;
  const bool loaded = staffThere && editor.LoadStaffMetrics(kScratchCursor, nullptr, metrics);
  // A note placed here: the ledger lines it needs follow the pointer.
  SetLedgerPoint(key, loaded && noteEntry ? p : gdi::Point{-1, -1},
                 loaded ? metrics.pageHeight + 2 * metrics.pageSpacing : 0);
  if (loaded) {
    // A note placed here: its stem's direction shows in the cursor.
    const std::uint32_t mode = palettes.Mode();
    const bool down = notation::NotaChooseStemDown(metrics, p.y - metrics.pageY, false, false) != 0;
    const std::uint32_t bits = (mode & ~em::kStemModifier) | (down ? em::kStemModifier : 0);
    if (bits != mode) {
      palettes.SetFlagBits(em::kStemModifier, down ? em::kStemModifier : 0);
      palettes.RefreshCursor(false);
    }
  }
  gdi::Rect hover{};
  const std::uint32_t acting = em::kEditShape | em::kChange | em::kDeleteAny | em::kDeleteGroup | em::kProperties;
  if (staffThere && (palettes.Mode() & acting)) {
    gdi::Point at{p.x, p.y};
    const int record = editor.FindRecordAt(kScratchCursor, at);
    notation::StaffRecordView records(store, kScratchCursor);
    const std::uint8_t* r = record >= 0 ? records.At(record, static_cast<int>(record_field::kBox) + 8) : nullptr;
    // The staff's own frame records are no objects to point at.
    if (r && !StoTagIs(r, kTagSbeg) && !StoTagIs(r, kTagSend) && !StoTagIs(r, kTagStdr)) {
      const Rect16 box = GetRect(r, record_field::kBox);
      gdi::Point origin;
      editor.GetStaffOrigin(origin, kScratchCursor);
      hover = {box.left + origin.x, box.top + origin.y, box.right + origin.x, box.bottom + origin.y};
    }
  }
  StoResetCursor(store, kScratchCursor);
  return hover;
}

void CScoreView::SetLedgerPoint(const PageKey& key, gdi::Point point, int reach) {
  if (key == m_ledgerKey && point.x == m_ledgerPoint.x && point.y == m_ledgerPoint.y) return;
  // The lines at the old point and at the new one are painted anew.
  if (m_ledgerPoint.x >= 0)
    RepaintPageRect(m_ledgerKey, {m_ledgerPoint.x - m_ledgerReach, m_ledgerPoint.y - m_ledgerReach,
                                  m_ledgerPoint.x + m_ledgerReach, m_ledgerPoint.y + m_ledgerReach});
  m_ledgerKey = key;
  m_ledgerPoint = point;
  m_ledgerReach = reach;
  if (point.x >= 0) RepaintPageRect(key, {point.x - reach, point.y - reach, point.x + reach, point.y + reach});
}

void CScoreView::DrawLedgerLines(CDC* dc) {
  CScoreDocument* doc = GetScoreDocument();
  if (m_ledgerPoint.x < 0 || doc == nullptr || !doc->HasScore()) return;
  const auto page = std::find_if(m_layout.pages.begin(), m_layout.pages.end(),
                                 [&](const PlacedPage& p) { return p.key == m_ledgerKey; });
  if (page == m_layout.pages.end()) return;
  notation::CScoreDocEditor& editor = *doc->Editor();
  ScoreStore* store = doc->Store();
  StoResetCursor(store, kScratchCursor);
  const ScaleFactor scale = ViewScale();
  notation::StaffMetrics metrics;
  if (SeekPage(store, kScratchCursor, m_ledgerKey) && editor.OpenStaffAt(kScratchCursor, m_ledgerPoint) != 0 &&
      editor.LoadStaffMetrics(kScratchCursor, &scale, metrics)) {
    // Drawn on the page just painted: the lines of an earlier paint are gone.
    const gdi::Point org = dc->GetViewportOrg();
    dc->SetViewportOrg({org.x + page->rect.left, org.y + page->rect.top});
    notation::NotaDrawStaffLines(dc->Target(), {}, nullptr);
    notation::NotaDrawStaffLines(dc->Target(), m_ledgerPoint, &metrics);
    dc->SetViewportOrg(org);
  }
  StoResetCursor(store, kScratchCursor);
}

void CScoreView::DrawHover(CDC* dc) {
  if (m_hoverRect.IsEmpty()) return;
  gdi::Rect page = m_hoverRect;
  page.Inflate(kHoverMargin, kHoverMargin);
  gdi::Rect view = HintRect(m_hoverKey, page);
  if (view.IsEmpty()) return;
  // A frame two pixels wide in the highlight colour, drawn over the page.
  const gdi::ColorRef colour = kHoverColour;
  gdi::DeviceContext& target = dc->Target();
  target.FillSolidRect({view.left, view.top, view.right, view.top + 2}, colour);
  target.FillSolidRect({view.left, view.bottom - 2, view.right, view.bottom}, colour);
  target.FillSolidRect({view.left, view.top + 2, view.left + 2, view.bottom - 2}, colour);
  target.FillSolidRect({view.right - 2, view.top + 2, view.right, view.bottom - 2}, colour);
}

void CScoreView::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  CScoreDocument* doc = GetScoreDocument();
  if (IsEditingText()) {
    // Every key belongs to the text while it is edited.
    if (doc->Editor()->TextEditKey(ch, shift, ctrl)) AfterTextKey(true);
    return;
  }
  if (ch >= kFirstPaletteKey && ch <= kLastPaletteKey) {
    palettes.ShowPaletteWindow(static_cast<int>(ch - VK_F1));
    return;
  }
  if (const std::uint32_t move = ScoreNavigationCommand(ch, shift, ctrl)) {
    PostFrameCommand(move);
    return;
  }
  switch (ch) {
    case VK_SHIFT:
      // Change mode while Shift is held; its auto-repeat saves nothing again.
      if (!palettes.Has(em::kShiftChange)) {
        palettes.SaveSelection();
        palettes.ResetStates(false);
        palettes.SetFlagBits(kShiftChangeMask, kShiftChangeBits);
        palettes.RefreshCursor(false);
      }
      return;
    case VK_PRIOR:
      GoToPage(-1);
      return;
    case VK_NEXT:
      GoToPage(1);
      return;
    case VK_HOME:
    case VK_END:
    case VK_UP:
    case VK_DOWN:
      OnVScroll(ch == VK_HOME ? SB_TOP : ch == VK_END ? SB_BOTTOM : ch == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0, nullptr);
      return;
    case VK_LEFT:
    case VK_RIGHT:
      OnHScroll(ch == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0, nullptr);
      return;
    case VK_DELETE:
      if (!shift && !ctrl) SendMessage(WM_COMMAND, kCmdEditDelete, 0);
      return;
    case VK_ESCAPE:
      PostFrameCommand(kCmdEscape);
      return;
    case 'M':
      if ((GetKeyState(VK_MENU) & 0x8000) || m_measureKey) return;
      SetMeasureKey(true);
      if (doc != nullptr && doc->HasScore()) {
        gdi::Rect marks;
        doc->Editor()->TakeInvalidRect(kEditCursor, &marks);
        if (!marks.IsEmpty()) NoteChange(m_current, marks);
      }
      return;
    default:
      break;
  }
  if (const std::uint32_t command = ScoreKeyCommand(ch, shift, ctrl)) {
    // Letters meant for a text not yet opened are no commands.
    if (TextToolChosen()) TellUser(kMsgClickBeforeTyping);
    else PostFrameCommand(command);
    return;
  }
  CScrollView::OnKeyDown(ch, repeat, flags);
}

void CScoreView::SelectAll() {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore() || IsImagePane()) return;
  doc->Editor()->Activate();
  ScoreStore* store = doc->Store();
  // The editing cursor moves to the shown section when it stands elsewhere.
  const int section = std::max(m_current.section, 0);
  if (StoGetSectionIndex(store, kEditCursor) != section) {
    StoResetCursor(store, kEditCursor);
    if (!StoSeekSection(store, kEditCursor, section)) return;
    StoOpenFirstStaff(store, kEditCursor);
  }
  if (!StoSetSelectionMark(store, kLevelSection, true)) return;
  doc->UpdateAllViews(nullptr);
}

void CScoreView::ClearSelectionOnEscape() {
  const int symbol = notation::NotaPalettes().CurrentSymbol();
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore() || IsImagePane() || IsEditingText() || symbol == notation::palette::kText ||
      symbol == notation::palette::kLyric)
    return;
  notation::CScoreDocEditor& editor = *doc->Editor();
  editor.Activate();
  // Only a selection in the system being edited is let go.
  const std::uint8_t* system = editor.GetSystemBlock(kEditCursor);
  constexpr std::uint8_t kHoldsMarks = 0x40;
  if (system == nullptr || !(system[0] & kHoldsMarks)) return;
  gdi::Rect marks;
  editor.TakeInvalidRect(kEditCursor, &marks);
  const PageKey key{std::max(StoGetSectionIndex(doc->Store(), kEditCursor), 0),
                    std::max(StoGetPageIndex(doc->Store(), kEditCursor), 0)};
  if (!marks.IsEmpty()) NoteChange(key, marks);
}

void CScoreView::DeleteSelectedArticulations() {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore() || IsImagePane()) return;
  constexpr int kChanged = 2;
  if (notation::NotaDeleteSelectedArticulations(*doc->Editor()) != kChanged) return;
  doc->NoteEdit();
  doc->UpdateAllViews(nullptr);
}

void CScoreView::OnKeyUp(UINT ch, UINT repeat, UINT flags) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  if (ch == VK_SHIFT && palettes.Has(em::kShiftChange)) {
    const int symbol = palettes.CurrentSymbol();
    const bool keepSymbol =
        symbol == notation::palette::kHairpinCresc || symbol == notation::palette::kHairpinDim ||
        (symbol >= notation::palette::kRestBreve + 1 && symbol <= notation::palette::kRestBreve + 6);
    if (!keepSymbol) {
      palettes.RestoreSelection();
    } else {
      palettes.SetFlagBits(em::kModeMask, palettes.m_savedMode & em::kModeMask);
      palettes.RefreshCursor(false);
    }
    palettes.SetFlagBits(em::kShiftChange, 0);
  } else if (ch == 'M' && !(GetKeyState(VK_MENU) & 0x8000)) {
    SetMeasureKey(false);
  } else if (ch == VK_ESCAPE) {
    ClearSelectionOnEscape();
  }
  CScrollView::OnKeyUp(ch, repeat, flags);
}

}  // namespace qv::scoredoc
