// The score view's graphical controllers: the windows placed over the
// visible staves (or their pictures drawn into the pages) on every drawing,
// and the commands that choose what they show.

#include <algorithm>

#include "platform/gdi/cdc.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/doc_template.h"
#include "score/store/cursors.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {

// Places the graphical controllers over a score view's staves, draws or prints them, and maps the
// commands that govern their display. One display byte holds a mode and a kind: commands rewrite
// it and ask the views to update, while drawing and printing read it afresh. Both of those attach
// the document's controller set to the view, have ForEachControllerBand walk the staves, convert
// each band from page units to their own coordinates, and detach the set at the end. The walk
// moves a store cursor of its own and finds its place again before each staff.
constexpr int kCursor = 1;  // the view's drawing cursor
constexpr int kSlots = 4;

// The comparisons are strict, so rectangles that merely share an edge do not overlap: one ending
// at 100 and one starting at 100 give false.
bool Overlaps(const gdi::Rect& a, const gdi::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Every open score shows the controllers as the display byte now says.
void RefreshScoreDocuments(CScoreDocument* doc) {
  if (doc == nullptr) return;
  std::vector<CDocument*> docs{doc};
  // With a template, its document list replaces the single entry; without one, just the given
  // document is refreshed.
  if (CDocTemplate* t = doc->GetDocTemplate()) docs = t->Documents();
  for (CDocument* d : docs)
    if (auto* score = dynamic_cast<CScoreDocument*>(d)) score->UpdateAllViews(nullptr);
}

}  // namespace

// The slot is the number of score views, image panes left out, that precede this one in the
// document's list. For a score view, an image pane and a second score view, the last gets slot 1.
int CScoreView::ControllerSlot() const {
  const CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr) return 0;
  int slot = 0;
  for (CView* v : doc->Views()) {
    // Slots wrap, so a fifth score view (4 % 4) shares slot 0 with the first.
    if (v == this) return slot % kSlots;
    if (auto* score = dynamic_cast<CScoreView*>(v); score != nullptr && !score->IsImagePane()) ++slot;
  }
  return 0;
}

// Copies the part of the page's picture that lies under viewRect to (x, y). The result is false
// when the target is no PainterDC, the page is not in the layout or it has no picture, and then
// nothing has been drawn.
bool CScoreView::DrawPageUnder(CDC& dc, const PageKey& key, const gdi::Rect& viewRect, int x, int y) {
  auto* target = dynamic_cast<gdi::PainterDC*>(&dc.Target());
  if (target == nullptr) return false;
  for (const PlacedPage& p : m_layout.pages) {
    if (!(p.key == key)) continue;
    const QImage* image = PageImage(key);
    if (image == nullptr || image->isNull()) return false;
    // The source offset is viewRect relative to the page's corner: with the page at left 20 and
    // viewRect at 120, copying starts at picture column 100.
    target->BitBlt(x, y, viewRect.Width(), viewRect.Height(), *image, viewRect.left - p.rect.left,
                   viewRect.top - p.rect.top, gdi::SRCCOPY);
    return true;
  }
  return false;
}

namespace {

// Calls `place` (key, band of the staff's lines in page units) for every
// staff of the page, or the first staff of each system for the tempo; the
// band grows by the kind's height step.
template <class Place>
void ForEachControllerBand(notation::CScoreDocEditor& editor, const PageKey& page, int kind, int slot, Place place) {
  ScoreStore* store = editor.GetStore();
  editor.Activate();
  if (!SeekPage(store, kCursor, page)) return;
  const int height = ControllerHeight();
  const int systems = StoGetSystemCount(store, kCursor);
  for (int system = 0; system < systems; ++system) {
    // The callback may have moved the cursor during the previous system, so page and system are
    // sought again; a system that can't be reached is skipped.
    editor.Activate();
    if (!SeekPage(store, kCursor, page) || !StoSeekSystem(store, kCursor, system)) continue;
    // The minimum with 1 keeps a system without staves at zero instead of inventing a first staff.
    const int staves =
        kind == kControllerKindTempo ? std::min(StoGetStaffCount(store, kCursor), 1) : StoGetStaffCount(store, kCursor);
    for (int staff = 0; staff < staves; ++staff) {
      // The set may have walked the store since: the place again.
      editor.Activate();
      if (!SeekPage(store, kCursor, page) || !StoSeekSystem(store, kCursor, system) ||
          StoSeekStaff(store, kCursor, staff) != kLevelStaff)
        continue;
      Rect lines;
      if (!editor.GetStaffRect(kCursor, &lines)) continue;
      // The growth is added on both sides: lines from 100 to 140 with a growth of 10 give a band
      // from 90 to 150.
      const int grow = ControllerBandGrowth(lines.bottom - lines.top, height);
      lines.top -= grow;
      lines.bottom += grow;
      place(ControllerKey(slot, page.section, page.page, system, staff), lines);
    }
  }
}

// A visible mode alone is not enough; the kind must equal velocity or tempo, so a byte without a
// kind shows nothing.
bool Shown(int mode, int kind) {
  return mode != kControllerModeInvisible && (kind == kControllerKindVelocity || kind == kControllerKindTempo);
}

}  // namespace

bool ControllersShown() {
  const int byte = ControllerDisplayByte();
  return Shown(byte & kControllerModeMask, byte & kControllerKindMask);
}

void CScoreView::PlaceControllers(CDC* dc) {
  CScoreDocument* doc = GetScoreDocument();
  CGrCtController* set = CGrCtController::Of(doc);
  if (set == nullptr || IsImagePane()) return;
  const int byte = ControllerDisplayByte();
  // The set takes mode and kind from the byte first, and the values used below are read back from
  // it.
  set->SetKind(byte & kControllerModeMask, byte & kControllerKindMask);
  const int mode = set->Mode(), kind = set->Kind();
  if (!Shown(mode, kind)) return;
  set->Attach(this, doc);
  set->SetMode(true);
  const CPoint scroll = GetScrollPosition();
  // The offset is the negated scroll position: scrolled down by 300, the content sits 300 higher.
  set->SetScrollOffset(-scroll.x, -scroll.y);
  const bool live = mode == kControllerModeFilled || mode == kControllerModeLine;
  // Everything is hidden before the walk, which then shows just the bands in the visible area;
  // without this, controllers of staves scrolled away could stay on screen.
  if (live) set->HideAll();
  const gdi::Rect visible = ShownRect();
  const int percent = ZoomPercent(m_zoomIndex);
  for (const PlacedPage& p : m_layout.pages) {
    // Skipping a page here also saves the store walk over its staves.
    if (!Overlaps(p.rect, visible)) continue;
    ForEachControllerBand(*doc->Editor(), p.key, kind, ControllerSlot(), [&](std::uint32_t key, const Rect& band) {
      const gdi::Rect rect = PageRectToView(p, band, percent);
      if (rect.IsEmpty() || !Overlaps(rect, visible)) return;
      if (live) set->ShowControllerAt(key, rect, *dc, mode == kControllerModeLine);
      else set->DrawControllerPicture(key, rect, *dc);
    });
  }
  if (live) set->RepositionAll();
  // The early returns above all come before Attach, so this one detach is enough.
  set->Attach(nullptr, nullptr);
}

void CScoreView::PrintControllers(CDC& dc, const PageKey& page, const ScaleFactor& scale) {
  CScoreDocument* doc = GetScoreDocument();
  CGrCtController* set = CGrCtController::Of(doc);
  const int byte = ControllerDisplayByte();
  if (set == nullptr || !Shown(byte & kControllerModeMask, byte & kControllerKindMask)) return;
  set->Attach(this, doc);
  // Printing covers the whole page with no visibility test, and bands are scaled from the page's
  // own origin, not placed through the view's layout.
  ForEachControllerBand(*doc->Editor(), page, byte & kControllerKindMask, ControllerSlot(),
                        [&](std::uint32_t key, const Rect& band) {
                          const gdi::Rect rect{scale.Scale(band.left), scale.Scale(band.top), scale.Scale(band.right),
                                               scale.Scale(band.bottom)};
                          set->PrintControllerAt(key, rect, dc, byte & kControllerModeMask);
                        });
  set->Attach(nullptr, nullptr);
}

void CScoreView::MapControllerCommands() {
  // Indexed by mode value below, so the order must follow the mode constants from invisible to
  // line.
  const UINT modes[] = {kCmdControllersInvisible, kCmdControllersBackground, kCmdControllersFilled,
                        kCmdControllersLine};
  for (int mode = kControllerModeInvisible; mode <= kControllerModeLine; ++mode) {
    const UINT id = modes[mode];
    MapCommand(id, [this, mode] {
      const int byte = ControllerDisplayByte();
      if ((byte & kControllerModeMask) == mode) return;
      // Shown without a kind yet: the velocities.
      const int kind = byte & kControllerKindMask ? byte & kControllerKindMask : kControllerKindVelocity;
      ChooseControllerDisplay(kind | mode);
      RefreshScoreDocuments(GetScoreDocument());
    });
    MapUpdate(id, [mode](CCmdUI* ui) {
      ui->Enable(TRUE);
      ui->SetRadio((ControllerDisplayByte() & kControllerModeMask) == mode);
    });
  }
  for (const auto& [id, kind] : {std::pair{kCmdVelocityControllers, kControllerKindVelocity},
                                 std::pair{kCmdTempoControllers, kControllerKindTempo}}) {
    // C++17 lambdas can't capture a structured binding, so the value is copied to a plain local
    // first.
    const int k = kind;
    MapCommand(id, [this, k] {
      // With velocities filled, choosing velocity hides them and choosing it again brings them
      // back in line view, not filled; choosing tempo instead keeps the filled mode.
      const int byte = ControllerDisplayByte();
      const int mode = byte & kControllerModeMask;
      // The kind shown again: line view and invisible in turn; another
      // kind takes over, in line view when nothing was shown.
      if ((byte & kControllerKindMask) == k)
        ChooseControllerDisplay(k |
                                (mode == kControllerModeInvisible ? kControllerModeLine : kControllerModeInvisible));
      else ChooseControllerDisplay(k | (mode == kControllerModeInvisible ? kControllerModeLine : mode));
      RefreshScoreDocuments(GetScoreDocument());
    });
    MapUpdate(id, [k](CCmdUI* ui) {
      const int byte = ControllerDisplayByte();
      ui->Enable(TRUE);
      // The kind stays in the byte while invisible, so the check mark also needs a visible mode.
      ui->SetCheck((byte & kControllerKindMask) == k && (byte & kControllerModeMask) != kControllerModeInvisible);
    });
  }
  MapCommand(kCmdUpdateControllers, [this] {
    // The reset precedes the update so that the views redraw from the reset set.
    if (CGrCtController* set = CGrCtController::Of(GetScoreDocument())) set->Reset();
    if (CScoreDocument* doc = GetScoreDocument()) doc->UpdateAllViews(nullptr);
  });
  MapUpdate(kCmdUpdateControllers, [](CCmdUI* ui) {
    // The whole byte is compared, so only tempo in background mode enables the command.
    ui->Enable(ControllerDisplayByte() == (kControllerKindTempo | kControllerModeBackground));
  });
  for (const auto& [id, step] : {std::pair{kCmdControllersTaller, 1}, std::pair{kCmdControllersLower, -1}}) {
    const int s = step;
    MapCommand(id, [this, s] {
      if ((ControllerDisplayByte() & kControllerModeMask) == kControllerModeInvisible) return;
      const int old = ControllerHeight();
      SetControllerHeight(old + s);
      // The height is read back because the setter may leave it unchanged; only a real change
      // repaints, and only this view.
      if (ControllerHeight() != old) Invalidate(FALSE);
    });
    MapUpdate(id, [s](CCmdUI* ui) {
      const bool shown = (ControllerDisplayByte() & kControllerModeMask) != kControllerModeInvisible;
      const int h = ControllerHeight();
      // Taller is offered below the maximum and lower above zero, so each command greys out at its
      // own end of the range.
      ui->Enable(shown && (s > 0 ? h < kMaxControllerHeight : h > 0));
    });
  }
}

}  // namespace qv::scoredoc
