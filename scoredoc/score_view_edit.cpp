// Editing in the score view: a press goes, by the edit mode and the current
// palette symbol, to symbol pick-up, zooming, grabbing (Edit Shape), a
// rubber band or the insertion of the symbol at the point; moves drag what
// the press took and the release settles it. Keys choose symbols and post
// the score commands.

#include <algorithm>

#include "notation/drag_families.h"
#include "notation/palette_set.h"
#include "notation/score_editor.h"
#include "notation/staff_metrics.h"
#include "platform/gdi/cdc.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_keys.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace em = notation::edit_mode;

namespace {

constexpr int kPercent = 100;
constexpr int kEditCursor = 0;
constexpr int kAnyVoice = 4;
// Tracking style bits (CScoreEditor::GetTrackingStyle).
constexpr int kTrackBand = 0x01, kTrackLiveSelect = 0x02, kTrackSelectAtEnd = 0x04, kTrackInsertOverBand = 0x08,
              kTrackKeepArea = 0x10, kTrackVoiceLine = 0x20;
// With Ctrl, a band narrower or lower than this adds to the selection.
constexpr int kSmallBand = 8;
// Around a grabbed object: room for its handles.
constexpr int kGrabMarginX = 10, kGrabMarginY = 20;
constexpr std::uint32_t kShiftChangeMask = 0x303FF8;
constexpr std::uint32_t kShiftChangeBits = em::kChange | em::kShiftChange;

gdi::Rect Normalized(gdi::Rect r) {
  r.Normalize();
  return r;
}

}  // namespace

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
  return SeekPage(doc->Store(), kEditCursor, key) && doc->Editor()->OpenStaffAt(kEditCursor, point) != 0;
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
  RectHint hint(key, Normalized(rect));
  doc->UpdateAllViews(nullptr, kHintRect, &hint);
}

int CScoreView::ApplySymbolAt(const PageKey& key, const gdi::Rect& rect) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore() || !OpenStaffAt(key, {rect.left, rect.top})) return 0;
  notation::CScoreDocEditor& editor = *doc->Editor();
  const int symbol = notation::NotaPalettes().CurrentSymbol();
  const ScaleFactor scale = ViewScale();
  gdi::Rect repaint = rect;
  if (!editor.ApplyToolAndInvalidate(symbol, &repaint, &scale)) return 0;
  doc->NoteEdit();
  NoteChange(key, repaint);
  return 1;
}

void CScoreView::Press(UINT flags, CPoint point, bool right) {
  CScoreDocument* doc = GetScoreDocument();
  // Keys go where the user clicked.
  if (GetFocus() != this) SetFocus();
  // The image pane shows the scan only; nothing there is edited.
  if (doc == nullptr || !doc->HasScore() || IsImagePane()) return;
  PageKey key;
  gdi::Point p;
  if (!ClientToPage(point, key, p)) return;
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  notation::CScoreDocEditor& editor = *doc->Editor();
  const std::uint32_t mode = palettes.Mode();
  m_pressKey = key;
  m_pressPoint = p;
  if (!OpenStaffAt(key, p)) return;
  if (editor.m_grabbedRecord == notation::kNoGrabbedRecord) editor.m_dragState = (mode & em::kEditShape) ? 1 : 0;
  const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;

  // Ctrl+click takes the symbol of the object under the point.
  if (ctrl && !shift && editor.m_dragState == 0 && (m_trackStyle & (kTrackBand | kTrackInsertOverBand)) != kTrackBand) {
    const std::uint32_t kept = mode & em::kModeMask;
    if (editor.PickSymbolAt(kEditCursor, p.x, p.y) && (kept & em::kChange)) palettes.SetFlagBits(em::kModeMask, kept);
    return;
  }
  m_trackStyle = editor.GetTrackingStyle(palettes.CurrentSymbol());
  if (mode & em::kZoom) {
    SetZoomIndex(m_zoomIndex + (right ? -1 : 1));
    return;
  }
  if ((mode & em::kEditShape) && !(mode & em::kShiftChange)) {
    const ScaleFactor scale = ViewScale();
    gdi::Rect grabbed;
    if (editor.GrabObjectAt(p.x, p.y, &grabbed, &scale)) {
      m_shapeDrag = true;
      SetCapture();
      grabbed.Inflate(kGrabMarginX, kGrabMarginY);
      m_dragRepaint = grabbed;
      NoteChange(key, grabbed);
      return;
    }
  }
  if (mode & em::kSelect)
    palettes.SetFlagBits(em::kSelect | em::kSelectRight, right ? em::kSelect | em::kSelectRight : em::kSelect);
  // Notes and rests dragged up and down in Change mode.
  if (!right && m_noteDrag.Begin(editor, p.x, p.y)) {
    SetCapture();
    return;
  }

  if (m_trackStyle & (kTrackBand | kTrackInsertOverBand)) {
    if ((m_trackStyle & (kTrackBand | kTrackInsertOverBand)) == kTrackBand) {
      // A plain band first selects what is under the press.
      gdi::Rect at{p.x, p.y, p.x, p.y};
      if (editor.SelectInRect(kEditCursor, at, !ctrl, kAnyVoice) || !at.IsEmpty()) NoteChange(key, at);
    }
    m_banding = true;
    m_band = {p.x, p.y, p.x, p.y};
    SetCapture();
    return;
  }
  if (m_trackStyle == kTrackVoiceLine) {
    if (editor.AdjustObjectAtPoint(p.x, p.y, editor.m_currentVoice - 1)) {
      gdi::Rect staff;
      editor.GetStaffRect(kEditCursor, &staff);
      staff.Inflate(0, 2 * staff.Height());
      doc->NoteEdit();
      NoteChange(key, staff);
    }
    return;
  }
  ApplySymbolAt(key, {p.x, p.y, p.x, p.y});
}

void CScoreView::OnLButtonDown(UINT flags, CPoint point) { Press(flags, point, false); }
void CScoreView::OnLButtonDblClk(UINT flags, CPoint point) { Press(flags, point, false); }
void CScoreView::OnRButtonDown(UINT flags, CPoint point) { Press(flags, point, true); }
void CScoreView::OnRButtonDblClk(UINT flags, CPoint point) { Press(flags, point, true); }

void CScoreView::OnMouseMove(UINT flags, CPoint point) {
  if (!m_shapeDrag && !m_banding && !m_noteDrag.Active()) return;
  // The button came up where we did not see it: a release.
  if (!(flags & (MK_LBUTTON | MK_RBUTTON))) {
    OnLButtonUp(flags, point);
    return;
  }
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return;
  PageKey key;
  gdi::Point p;
  if (!ClientToPage(point, key, p)) return;
  notation::CScoreDocEditor& editor = *doc->Editor();
  editor.Activate();
  if (m_noteDrag.Active()) {
    if (m_noteDrag.Track(p.x, p.y)) NoteChange(m_pressKey, m_noteDrag.Repaint());
    return;
  }
  if (m_shapeDrag) {
    notation::StaffMetrics metrics;
    editor.LoadStaffMetrics(kEditCursor, nullptr, metrics);
    gdi::Rect moved;
    if (editor.TrackDrag(p.x, p.y, &moved, metrics)) {
      moved.Inflate(kGrabMarginX, kGrabMarginY);
      m_dragRepaint = notation::NotaJoinRects(m_dragRepaint, moved);
      NoteChange(m_pressKey, moved);
    }
    return;
  }
  const gdi::Rect old = Normalized(m_band);
  m_band.right = p.x;
  m_band.bottom = p.y;
  if (m_trackStyle & kTrackLiveSelect) {
    gdi::Rect band = Normalized(m_band);
    const bool keep = (flags & MK_CONTROL) && (band.Width() < kSmallBand || band.Height() < kSmallBand);
    editor.SelectInRect(kEditCursor, band, !keep, kAnyVoice);
    if (!band.IsEmpty()) NoteChange(m_pressKey, band);
  }
  gdi::Rect frame = notation::NotaJoinRects(old, Normalized(m_band));
  frame.Inflate(2, 2);
  RepaintPageRect(m_pressKey, frame);
}

void CScoreView::OnLButtonUp(UINT flags, CPoint point) {
  if (GetCapture() == this) ReleaseCapture();
  CScoreDocument* doc = GetScoreDocument();
  const int style = m_trackStyle;
  m_trackStyle = 0;
  if (doc == nullptr || !doc->HasScore()) {
    m_shapeDrag = m_banding = false;
    return;
  }
  notation::CScoreDocEditor& editor = *doc->Editor();
  editor.Activate();
  if (m_shapeDrag) {
    m_shapeDrag = false;
    const ScaleFactor scale = ViewScale();
    gdi::Rect dropped;
    if (editor.DropGrabbedObject(&dropped, false, &scale)) {
      doc->NoteEdit();
      NoteChange(m_pressKey, notation::NotaJoinRects(m_dragRepaint, Normalized(dropped)));
    }
    m_dragRepaint = {};
    return;
  }
  if (m_noteDrag.Active()) {
    const gdi::Point press = m_noteDrag.PressPoint();
    const int ended = m_noteDrag.End();
    PageKey key;
    gdi::Point p{press};
    ClientToPage(point, key, p);
    if (ended == 0 && m_noteDrag.Changed()) {
      doc->NoteEdit();
      NoteChange(m_pressKey, m_noteDrag.Repaint());
    } else if (ended == 1) {
      // A single note or rest: the palette action from the press to here.
      NoteChange(m_pressKey, m_noteDrag.Repaint());
      if (m_noteDrag.Changed()) doc->NoteEdit();
      ApplySymbolAt(m_pressKey, {press.x, press.y, p.x, p.y});
    } else {
      NoteChange(m_pressKey, m_noteDrag.Repaint());
    }
    return;
  }
  if (!m_banding) return;
  m_banding = false;
  PageKey key;
  gdi::Point p;
  if (ClientToPage(point, key, p)) m_band.right = p.x, m_band.bottom = p.y;
  const gdi::Rect dragged = m_band;
  gdi::Rect band = Normalized(m_band);
  const gdi::Rect frame = band;
  if (!(style & kTrackKeepArea)) m_band = {};
  if (style & kTrackInsertOverBand) ApplySymbolAt(m_pressKey, dragged);
  if (style & (kTrackSelectAtEnd | kTrackLiveSelect)) {
    const bool keep = (flags & MK_CONTROL) && (band.Width() < kSmallBand || band.Height() < kSmallBand);
    editor.SelectInRect(kEditCursor, band, !keep, kAnyVoice);
    if (!band.IsEmpty()) NoteChange(m_pressKey, band);
  }
  gdi::Rect erase = frame;
  erase.Inflate(2, 2);
  RepaintPageRect(m_pressKey, erase);
}

void CScoreView::OnRButtonUp(UINT flags, CPoint point) { OnLButtonUp(flags, point); }

void CScoreView::DrawBand(CDC* dc) {
  if (!m_banding) return;
  const gdi::Rect band = Normalized(m_band);
  gdi::Rect view = HintRect(m_pressKey, band);
  if (view.IsEmpty()) return;
  view.Inflate(-1, -1);
  // A frame one pixel wide, drawn inverted.
  dc->Target().InvertRect({view.left, view.top, view.right, view.top + 1});
  dc->Target().InvertRect({view.left, view.bottom - 1, view.right, view.bottom});
  dc->Target().InvertRect({view.left, view.top + 1, view.left + 1, view.bottom - 1});
  dc->Target().InvertRect({view.right - 1, view.top + 1, view.right, view.bottom - 1});
}

void CScoreView::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0, ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  CScoreDocument* doc = GetScoreDocument();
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
    case 'M':
      if ((GetKeyState(VK_MENU) & 0x8000) || m_measureKey) return;
      m_measureKey = true;
      if (doc != nullptr && doc->HasScore()) {
        doc->Editor()->m_measureKeyHeld = true;
        gdi::Rect marks;
        doc->Editor()->TakeInvalidRect(kEditCursor, &marks);
        if (!marks.IsEmpty()) NoteChange(m_current, marks);
      }
      return;
    default:
      break;
  }
  if (const std::uint32_t command = ScoreKeyCommand(ch, shift, ctrl)) {
    PostMessage(WM_COMMAND, command, 0);
    return;
  }
  CScrollView::OnKeyDown(ch, repeat, flags);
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
  } else if (ch == 'M') {
    m_measureKey = false;
    if (CScoreDocument* doc = GetScoreDocument(); doc != nullptr && doc->HasScore())
      doc->Editor()->m_measureKeyHeld = false;
  }
  CScrollView::OnKeyUp(ch, repeat, flags);
}

}  // namespace qv::scoredoc
