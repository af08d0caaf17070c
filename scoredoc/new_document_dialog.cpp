/*
 * Runs the dialog that asks for the layout, texts and tempo of a new score or part, beside a small
 * picture of the page. The constructor starts from shared defaults, which
 * UseNewDocumentDefaultsBlock may have loaded from a stored block, so that call has to come before
 * the dialog is made. A change of system type or paper goes through ApplyType, which loads the
 * matching template, fills the controls and redraws the picture. OnOK checks the numbers and
 * whether the systems fit on the page, then fills m_result; for a score, but not for a part, it
 * also keeps the choices as the next defaults.
 */
#include "scoredoc/new_document_dialog.h"

#include <algorithm>
#include <cstring>

#include <QWidget>

#include "platform/core/resources.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "score/objects/staff_layout.h"
#include "scoredoc/page_setup_dialog.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/tempo_dialog.h"

namespace qv::scoredoc {

namespace {

constexpr UINT kMsgPageTooSmall = 38;
constexpr UINT kMsgPartTypeLabel = 42, kMsgPartCaption = 43;
// The system types a new part may have.
constexpr int kPartTypes[] = {0, 1, 7, 8};
constexpr int kSystemTypeQuartet = 9;
constexpr UINT kMsgUntitled = 24613;
constexpr std::size_t kUntitledChars = 15;
constexpr double kPreviewFill = 0.95;
constexpr int kShadowOffset = 4;
constexpr gdi::ColorRef kFaceColour = 0xF0F0F0, kShadowColour = 0xA0A0A0, kPageColour = 0xFFFFFF;
// Staff-size table: count, then entries of lines, height and extra.
constexpr std::size_t kSizeEntries = 2, kSizeEntryBytes = 6, kSizeHeight = 2;

// Indexed by the system type, which is also the number kept in the defaults, so the order must not
// change. The part types 0, 1, 7 and 8 are "Solo / Part", "Piano", "Duet" and "Organ".
const char* const kTypeNames[kSystemTypeCount] = {
    "Solo / Part", "Piano", "Vocal, Piano", "Solo, Piano", "SA, TB", "SA, TB, Piano",
    "S, A, T, B",  "Duet",  "Organ",        "Quartet",     "Custom",
};

// The height of entry 1 is at byte 2 + 6 + 2 = 10. The stored count is limited to kMaxStaffSizes,
// and an index outside it gives height 0.
int StaffHeight(const std::uint8_t* sizes, int index) {
  const int count = std::clamp<int>(GetS16(sizes, 0), 0, kMaxStaffSizes);
  if (index < 0 || index >= count) return 0;
  return GetS16(sizes, kSizeEntries + static_cast<std::size_t>(index) * kSizeEntryBytes + kSizeHeight);
}

void RegisterTemplate() {
  if (FindDialogTemplate(CNewScoreDlg::kTemplate) != nullptr) return;
  using D = CNewScoreDlg;
  // UDS_AUTOBUDDY ties a spin button to the control just before it, and UDS_SETBUDDYINT writes the
  // number there, so each Spin entry must directly follow its Edit.
  const DWORD spin = UDS_SETBUDDYINT | UDS_AUTOBUDDY;
  RegisterDialogTemplate(
      D::kTemplate,
      {"New Quavertone Document",
       {330, 232},
       {{D::kTypeLabel, CtrlKind::Static, "&System Type:", {7, 9, 84, 18}},
        {D::kType, CtrlKind::ComboDropList, "", {86, 7, 190, 20}, WS_TABSTOP},
        {0, CtrlKind::GroupBox, "System", {7, 26, 190, 118}},
        {0, CtrlKind::Static, "Staves per system:", {14, 39, 110, 48}},
        {D::kStaves, CtrlKind::Edit, "", {120, 37, 160, 49}, ES_NUMBER | WS_TABSTOP},
        {D::kStavesSpin, CtrlKind::Spin, "", {160, 37, 170, 49}, spin},
        {0, CtrlKind::Static, "Systems per page:", {14, 55, 110, 64}},
        {D::kSystems, CtrlKind::Edit, "", {120, 53, 160, 65}, ES_NUMBER | WS_TABSTOP},
        {D::kSystemsSpin, CtrlKind::Spin, "", {160, 53, 170, 65}, spin},
        {0, CtrlKind::Static, "Staff spacing:", {14, 71, 110, 80}},
        {D::kStaffSpacing, CtrlKind::Edit, "", {120, 69, 160, 81}, ES_NUMBER | WS_TABSTOP},
        {D::kStaffSpacingSpin, CtrlKind::Spin, "", {160, 69, 170, 81}, spin},
        {0, CtrlKind::Static, "System spacing:", {14, 87, 110, 96}},
        {D::kSystemSpacing, CtrlKind::Edit, "", {120, 85, 160, 97}, ES_NUMBER | WS_TABSTOP},
        {D::kSystemSpacingSpin, CtrlKind::Spin, "", {160, 85, 170, 97}, spin},
        {0, CtrlKind::Static, "Line spacing:", {14, 103, 110, 112}},
        {D::kLineSpacing, CtrlKind::Edit, "", {120, 101, 160, 113}, ES_NUMBER | WS_TABSTOP},
        {D::kLineSpacingSpin, CtrlKind::Spin, "", {160, 101, 170, 113}, spin},
        {0, CtrlKind::GroupBox, "Texts", {7, 124, 190, 194}},
        {D::kUseTitle, CtrlKind::CheckBox, "&Title:", {14, 137, 70, 147}, WS_TABSTOP},
        {D::kTitle, CtrlKind::Edit, "", {72, 135, 184, 147}, WS_TABSTOP},
        {D::kUseComposer, CtrlKind::CheckBox, "&Composer:", {14, 155, 70, 165}, WS_TABSTOP},
        {D::kComposer, CtrlKind::Edit, "", {72, 153, 184, 165}, WS_TABSTOP},
        {D::kUsePartName, CtrlKind::CheckBox, "&Part Name:", {14, 173, 70, 183}, WS_TABSTOP},
        {D::kPartName, CtrlKind::Edit, "", {72, 171, 184, 183}, WS_TABSTOP},
        {D::kAutoClefs, CtrlKind::CheckBox, "Insert &clef signs automatically", {7, 202, 190, 212}, WS_TABSTOP},
        {D::kPreview, CtrlKind::Custom, "", {200, 26, 322, 194}},
        {D::kPageSetup, CtrlKind::Button, "Pa&ge Setup...", {200, 200, 258, 214}, WS_TABSTOP},
        {D::kTempo, CtrlKind::Button, "T&empo...", {264, 200, 322, 214}, WS_TABSTOP},
        {IDOK, CtrlKind::DefButton, "OK", {200, 7, 258, 21}, WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", {264, 7, 322, 21}, WS_TABSTOP}}});
}

}  // namespace

NewDocumentDefaults& CurrentNewDocumentDefaults() {
  // One instance serves the whole process. It is handed out by reference, so a change is seen by
  // the next dialog that is constructed.
  static NewDocumentDefaults defaults;
  return defaults;
}

namespace {

std::span<std::uint8_t>& DefaultsBlock() {
  // Only a view is kept: the caller owns the bytes and must keep them alive as long as defaults
  // may still be written to them.
  static std::span<std::uint8_t> block;
  return block;
}

// The numbers of the defaults in block order.
std::array<int*, kNewDocumentBlockSize / 2> DefaultNumbers(NewDocumentDefaults& d) {
  // This order is the stored format. Number i takes bytes 2i and 2i + 1, so `staves` stands at
  // byte 2, where UseNewDocumentDefaultsBlock tests it. Another order would misread blocks that
  // are already stored.
  return {&d.systemType, &d.staves, &d.systems, &d.staffSpacing, &d.systemSpacing, &d.lineSpacing, &d.paperKind};
}

// The defaults as new scores now take them, into the block and the
// document settings' page.
void KeepNewDocumentDefaults() {
  NewDocumentDefaults& d = CurrentNewDocumentDefaults();
  // A block that is missing or too short is left alone, and the defaults then last only as long as
  // the process.
  if (std::span<std::uint8_t> block = DefaultsBlock(); block.size() >= kNewDocumentBlockSize) {
    std::size_t at = 0;
    for (int* v : DefaultNumbers(d)) Set16(block.data(), at++ * 2, static_cast<std::uint16_t>(*v));
  }
  const std::span<std::uint8_t> options = DocumentOptions();
  // The page is passed on only when its in-use word is set, so one that was never filled in does
  // not replace the page in the options.
  if (Get16(d.imageRef.data(), layout::kImageInUse) != 0)
    ObjStoreDefaultImageRef(options.data(), options.size(), d.imageRef.data());
}

}  // namespace

void UseNewDocumentDefaultsBlock(std::span<std::uint8_t> block) {
  // The block is remembered even when there is nothing to read from it yet, because
  // KeepNewDocumentDefaults writes the next choice into it.
  DefaultsBlock() = block;
  NewDocumentDefaults& d = CurrentNewDocumentDefaults();
  // A block never written holds no staves: the built-in defaults stay.
  if (block.size() < kNewDocumentBlockSize || Get16(block.data(), 2) == 0) return;
  std::size_t at = 0;
  // The numbers are read as signed, so a stored 65535 comes back as -1; the dialog's constructor
  // checks the type and limits the staves.
  for (int* v : DefaultNumbers(d)) *v = GetS16(block.data(), at++ * 2);
}

// The smaller of the two ratios counts, so the whole page shows. A page of 1000 by 1000 in a
// client of 200 by 100 gets the scale 0.95 * 0.1 = 0.095, which makes it about 95 pixels square,
// centred. Any size of zero or less returns the default geometry, which the callers test for.
PreviewGeometry PreviewPageRect(int clientWidth, int clientHeight, int pageWidth, int pageHeight) {
  PreviewGeometry g;
  if (pageWidth <= 0 || pageHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return g;
  g.scale = kPreviewFill *
            std::min(static_cast<double>(clientWidth) / pageWidth, static_cast<double>(clientHeight) / pageHeight);
  const int w = static_cast<int>(pageWidth * g.scale), h = static_cast<int>(pageHeight * g.scale);
  const int left = (clientWidth - w) / 2, top = (clientHeight - h) / 2;
  g.page = {left, top, left + w, top + h};
  return g;
}

// Compares the height of all systems with the page between its margins. For two staves 32 high
// with gaps of 60 and 100, one system takes 60 + 32 + 100 + 32 = 224; three take 672, less the
// last gap of 100 plus 1, so 573 under the top margin. No staves or no systems count as fitting.
bool SystemsFit(const std::uint8_t* l, int staves, int systems, const std::uint8_t* sizes,
                const std::uint8_t* imageRef) {
  const int count = std::min(staves, StaffLayout::Count(l));
  if (count <= 0 || systems <= 0) return true;
  long long height = Get16(imageRef, layout::kImageTopMargin);
  long long system = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = StaffLayout::Entry(l, i);
    system += Get16(e, layout::kEntryGap) + StaffHeight(sizes, e[layout::kEntrySize]);
  }
  // Nothing follows the last system, so the gap below its last staff is taken off again.
  height += system * systems - Get16(StaffLayout::Entry(l, count - 1), layout::kEntryGap) + 1;
  return height <
         static_cast<long long>(Get16(imageRef, layout::kImageHeight)) - Get16(imageRef, layout::kImageBottomMargin);
}

// ---- Page preview ----

void CPagePreview::SetPage(int width, int height, const gdi::Rect& margins, bool shadow) {
  m_width = width;
  m_height = height;
  m_margins = margins;
  m_shadow = shadow;
  // The page may be set before the control has a widget; the values are then simply kept for the
  // first paint.
  if (GetWidget() != nullptr) Invalidate();
}

// The rectangle carries four margin widths, not corner positions; OnPaint measures each one inward
// from its own edge of the page.
void CPagePreview::ShowPageOf(const std::uint8_t* r) {
  SetPage(Get16(r, layout::kImageWidth), Get16(r, layout::kImageHeight),
          {Get16(r, layout::kImageLeftMargin), Get16(r, layout::kImageTopMargin), Get16(r, layout::kImageRightMargin),
           Get16(r, layout::kImageBottomMargin)},
          true);
}

void CPagePreview::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect({0, 0, client.Width(), client.Height()}, kFaceColour);
  const PreviewGeometry g = PreviewPageRect(client.Width(), client.Height(), m_width, m_height);
  if (g.page.IsEmpty()) return;
  const gdi::Rect& p = g.page;
  // The shadow goes first and the page over it, which leaves a strip of 4 pixels at the right and
  // at the bottom.
  if (m_shadow)
    dc.FillSolidRect({p.left + kShadowOffset, p.top + kShadowOffset, p.right + kShadowOffset, p.bottom + kShadowOffset},
                     kShadowColour);
  dc.FillSolidRect(p, kPageColour);
  gdi::DcStateGuard keep(dc);
  dc.SelectPen(gdi::Pen{gdi::PenStyle::Solid, 0, kShadowColour});
  // A margin wider than the page is drawn on the page's edge instead of outside it. The limits end
  // at right - 1 and bottom - 1 because those edges lie just past the filled area, and the
  // empty-page test above keeps them in order.
  auto clampX = [&](double x) { return std::clamp(static_cast<int>(x), p.left, p.right - 1); };
  auto clampY = [&](double y) { return std::clamp(static_cast<int>(y), p.top, p.bottom - 1); };
  const int left = clampX(p.left + m_margins.left * g.scale), right = clampX(p.right - m_margins.right * g.scale);
  const int top = clampY(p.top + m_margins.top * g.scale), bottom = clampY(p.bottom - m_margins.bottom * g.scale);
  for (int x : {left, right}) {
    dc.MoveTo(x, p.top);
    dc.LineTo(x, p.bottom);
  }
  for (int y : {top, bottom}) {
    dc.MoveTo(p.left, y);
    dc.LineTo(p.right, y);
  }
}

// Uses the same geometry as OnPaint, so a mouse position agrees with what is drawn: at scale 0.1,
// 10 pixels right of the page's left edge is 100 page units. Points beside the page give negative
// or too large values, and without a page the result is 0, 0.
gdi::Point CPagePreview::ClientToPage(int x, int y) const {
  CRect client;
  const_cast<CPagePreview*>(this)->GetClientRect(&client);
  const PreviewGeometry g = PreviewPageRect(client.Width(), client.Height(), m_width, m_height);
  if (g.scale <= 0) return {0, 0};
  return {static_cast<int>((x - g.page.left) / g.scale), static_cast<int>((y - g.page.top) / g.scale)};
}

void CPagePreview::SetMouseHandler(std::function<void(UINT, UINT, CPoint)> handler) {
  m_mouse = std::move(handler);
  // Qt reports moves without a pressed button only when tracking is on. It is switched on only if
  // the widget exists by now, so the handler should be set after the control is created.
  if (QWidget* w = GetWidget()) w->setMouseTracking(true);
}

void CPagePreview::OnMouseMove(UINT flags, CPoint point) {
  if (m_mouse) m_mouse(WM_MOUSEMOVE, flags, point);
}
void CPagePreview::OnLButtonDown(UINT flags, CPoint point) {
  if (m_mouse) m_mouse(WM_LBUTTONDOWN, flags, point);
}
void CPagePreview::OnLButtonUp(UINT flags, CPoint point) {
  if (m_mouse) m_mouse(WM_LBUTTONUP, flags, point);
}

BOOL CPagePreview::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // Cursor id 0 leaves the choice to the base class; TRUE tells the caller that the cursor has
  // been set.
  if (m_cursorId == 0) return CWnd::OnSetCursor(wnd, hitTest, message);
  SetCursor(LoadStandardCursor(m_cursorId));
  return TRUE;
}

// ---- New Document ----

CNewScoreDlg::CNewScoreDlg(CWnd* parent) : CDialog(kTemplate, parent) {
  RegisterTemplate();
  const NewDocumentDefaults& d = CurrentNewDocumentDefaults();
  // A stored type past the list (read unsigned) is taken for the quartet:
  // Custom would bring the stored numbers of another type.
  m_type = d.systemType >= 0 && d.systemType < kSystemTypeCount ? d.systemType : kSystemTypeQuartet;
  // The other numbers are taken as stored. For every type but Custom, ApplyType replaces them with
  // those of the template.
  m_staves = std::clamp(d.staves, kMinStaves, kMaxStaves);
  m_systems = d.systems;
  m_staffSpacing = d.staffSpacing;
  m_systemSpacing = d.systemSpacing;
  m_lineSpacing = d.lineSpacing;
  m_paperKind = d.paperKind;
  m_imageRef = d.imageRef;
  // The page last chosen for a new score, or the one Page Setup last kept.
  const std::span<const std::uint8_t> options = DocumentOptions();
  if (Get16(m_imageRef.data(), layout::kImageInUse) == 0)
    ObjInitDefaultImageRef(m_imageRef.data(),
                           ObjHasDefaultImageRef(options.data(), options.size()) ? options.data() : nullptr,
                           options.size());
  m_title = TryLoadResString(kMsgUntitled).value_or("Untitled").substr(0, kUntitledChars);
  // ApplyType loads no template for Custom unless forced, so the layout gets its starting content
  // here.
  if (m_type == kSystemTypeCustom) ObjLoadTemplateStaffLayout(m_layout.data(), m_type, m_paperKind);
  // Page and tempo are asked through these members, which write their arguments only after OK.
  // Both capture `this`, so a copy of the dialog would call back into the original.
  m_askPageSetup = [this](std::array<std::uint8_t, kImageRefSize>& page, int& indent) {
    CPageSetupDlg dlg(false, this);
    dlg.m_page = page;
    dlg.m_scope = -1;  // a new score has one part
    dlg.m_indent = indent;
    if (dlg.DoModal() != IDOK) return false;
    page = dlg.m_page;
    indent = dlg.m_indent;
    return true;
  };
  m_askTempo = [this](int& tempo) {
    CTempoDlg dlg(this);
    dlg.m_tempo = tempo;
    if (dlg.DoModal() != IDOK) return false;
    tempo = dlg.QuarterTempo();
    return true;
  };
}

std::intptr_t CNewScoreDlg::DoModalForDocument() {
  m_partMode = false;
  return DoModal();
}

std::intptr_t CNewScoreDlg::DoModalForPart(const std::string& title, const std::string& composer) {
  m_partMode = true;
  m_title = title;
  m_composer = composer;
  return DoModal();
}

// For a score the list index is the type itself. For a part it goes through kPartTypes, so index 2
// is type 7, the duet. An index of -1, nothing selected, gives type 0 either way.
int CNewScoreDlg::TypeFromListIndex(int index) const {
  if (!m_partMode) return std::clamp(index, 0, kSystemTypeCount - 1);
  if (index < 0 || index >= static_cast<int>(std::size(kPartTypes))) return 0;
  return kPartTypes[index];
}

// As in MFC, a DDV check refers to the control exchanged just before it, so each one has to stay
// right behind its DDX line. DDX_Control also attaches m_preview, which UpdatePreview needs.
void CNewScoreDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kPreview, m_preview);
  DDX_CBIndex(dx, kType, m_listIndex);
  DDX_Text(dx, kStaves, m_staves);
  DDV_MinMaxInt(dx, m_staves, kMinStaves, kMaxStaves);
  DDX_Text(dx, kSystems, m_systems);
  DDV_MinMaxInt(dx, m_systems, kMinSystems, kMaxSystems);
  DDX_Text(dx, kStaffSpacing, m_staffSpacing);
  DDV_MinMaxInt(dx, m_staffSpacing, kMinStaffSpacing, kMaxStaffSpacing);
  DDX_Text(dx, kSystemSpacing, m_systemSpacing);
  DDV_MinMaxInt(dx, m_systemSpacing, kMinSystemSpacing, kMaxSystemSpacing);
  DDX_Text(dx, kLineSpacing, m_lineSpacing);
  DDV_MinMaxInt(dx, m_lineSpacing, kMinLineSpacing, kMaxLineSpacing);
  DDX_Text(dx, kTitle, m_title);
  DDV_MaxChars(dx, m_title, kMaxTextChars);
  DDX_Text(dx, kComposer, m_composer);
  DDV_MaxChars(dx, m_composer, kMaxTextChars);
  DDX_Text(dx, kPartName, m_partName);
  DDX_Check(dx, kAutoClefs, m_autoClefs);
  DDX_Check(dx, kUseTitle, m_useTitle);
  DDX_Check(dx, kUseComposer, m_useComposer);
  DDX_Check(dx, kUsePartName, m_usePartName);
}

BOOL CNewScoreDlg::OnInitDialog() {
  if (m_partMode) {
    m_type = kPartTypes[0];
    m_listIndex = 0;
  } else {
    m_listIndex = m_type;
  }
  // The list must be filled and m_listIndex set before CDialog::OnInitDialog, whose data exchange
  // selects the entry.
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kType))) {
    if (m_partMode)
      for (int type : kPartTypes) combo->AddString(kTypeNames[type]);
    else
      for (const char* name : kTypeNames) combo->AddString(name);
  }
  CDialog::OnInitDialog();
  if (m_partMode) {
    SetWindowText(TryLoadResString(kMsgPartCaption).value_or("New Part Settings"));
    SetDlgItemText(kTypeLabel, TryLoadResString(kMsgPartTypeLabel).value_or("&System Type in Part"));
    // A part keeps the score's title and composer and its tempo.
    for (int id : {kTitle, kComposer, kTempo})
      if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
  }
  struct Range {
    int id, low, high;
  };
  for (const Range r : {Range{kStavesSpin, kMinStaves, kMaxStaves}, Range{kSystemsSpin, kMinSystems, kMaxSystems},
                        Range{kStaffSpacingSpin, kMinStaffSpacing, kMaxStaffSpacing},
                        Range{kSystemSpacingSpin, kMinSystemSpacing, kMaxSystemSpacing},
                        Range{kLineSpacingSpin, kMinLineSpacing, kMaxLineSpacing}})
    if (auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(r.id))) s->SetRange(r.low, r.high);
  MapNotify(CBN_SELCHANGE, kType, [this] {
    const int chosen = dynamic_cast<CComboBox*>(GetDlgItem(kType))->GetCurSel();
    SelectType(chosen);
  });
  // The margins come before ApplyType because that ends by drawing the page from m_imageRef.
  TakeTypeMargins();
  ApplyType(m_type, false);
  return TRUE;
}

void CNewScoreDlg::SelectType(int index) {
  // Texts and boxes changed so far are read in first, as ApplyType ends by writing the members
  // back to the controls. The exchange sets m_listIndex too, so the new index is assigned after
  // it.
  UpdateData(TRUE);
  m_listIndex = index;
  m_type = TypeFromListIndex(index);
  if (!m_partMode) TakeTypeMargins();
  ApplyType(m_type, false);
}

void CNewScoreDlg::TakeTypeMargins() {
  std::array<int, 4> margins{};
  if (!ObjLoadTemplateMargins(m_type, m_paperKind, margins)) return;
  const std::size_t fields[] = {layout::kImageLeftMargin, layout::kImageTopMargin, layout::kImageRightMargin,
                                layout::kImageBottomMargin};
  // The template's margins come in the order left, top, right, bottom, the same as `fields`. When
  // the template has none, the page keeps the margins it had.
  for (std::size_t i = 0; i < margins.size(); ++i) Set16(m_imageRef.data(), fields[i], margins[i]);
}

BOOL CNewScoreDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((id == kPageSetup || id == kTempo) && (wParam >> 16) == BN_CLICKED) {
    if (id == kPageSetup) OnPageSetup();
    else OnTempo();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CNewScoreDlg::OnPageSetup() {
  // Cancel ends here, with page, indent and paper unchanged.
  if (!m_askPageSetup || !m_askPageSetup(m_imageRef, m_indent)) return;
  UpdateData(TRUE);
  // The templates of the new paper; an odd size takes the first paper's.
  const int type = PageTypeOf(m_imageRef);
  m_paperKind = type == kPageCustom ? kPageLetter : type;
  // New paper means another template for a listed type. Custom keeps the numbers the user typed,
  // and only the picture changes.
  if (m_type != kSystemTypeCustom) ApplyType(m_type, false);
  else UpdatePreview();
}

void CNewScoreDlg::OnTempo() {
  if (m_askTempo) m_askTempo(m_tempo);
}

// With Custom and no `force`, the current numbers, layout and tempo stay and only the controls are
// refreshed. In all other cases the template replaces them, and the tempo goes back to its
// default.
void CNewScoreDlg::ApplyType(int type, bool force) {
  if (type != kSystemTypeCustom || force) {
    StaffSizeTable sizes{};
    ObjLoadScoreTemplate(sizes.data(), type, m_paperKind);
    ObjLoadTemplateStaffLayout(m_layout.data(), type, m_paperKind);
    const std::uint8_t* l = m_layout.data();
    const int n = StaffLayout::Count(l);
    m_staves = std::clamp(n, kMinStaves, kMaxStaves);
    // The layout's in-use word holds the number of systems per page, and BuildCustomLayout writes
    // it there as well.
    m_systems = std::clamp<int>(Get16(l, layout::kLayoutInUse), kMinSystems, kMaxSystems);
    if (n > 0) {
      // The gap of the first staff is the staff spacing and that of the last the space to the next
      // system. With a single staff both numbers come from the same entry.
      m_staffSpacing = Get16(StaffLayout::Entry(l, 0), layout::kEntryGap);
      m_systemSpacing = Get16(StaffLayout::Entry(l, n - 1), layout::kEntryGap);
    }
    m_lineSpacing = StaffHeight(sizes.data(), 0);
    m_tempo = kDefaultTempo;
  }
  UpdateData(FALSE);
  EnableNumbers();
  UpdatePreview();
}

void CNewScoreDlg::EnableNumbers() {
  // Only Custom takes its numbers from the fields; for the other types they just show what the
  // template holds.
  const bool custom = m_type == kSystemTypeCustom;
  for (int id : {kStaves, kSystems, kStaffSpacing, kSystemSpacing, kLineSpacing, kStavesSpin, kSystemsSpin,
                 kStaffSpacingSpin, kSystemSpacingSpin, kLineSpacingSpin})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(custom);
}

void CNewScoreDlg::UpdatePreview() { m_preview.ShowPageOf(m_imageRef.data()); }

// There is no range check here: m_staves and the spacings must have passed UpdateData(TRUE), as
// they have in OnOK.
void CNewScoreDlg::BuildCustomLayout() {
  std::uint8_t* l = m_layout.data();
  // Clears what a template left behind, including entries past the new number of staves.
  std::memset(l, 0, kStaffLayoutSize);
  Set16(l, layout::kLayoutInUse, m_systems);
  Set16(l, layout::kLayoutCount, m_staves);
  for (int i = 0; i < m_staves; ++i) {
    std::uint8_t* e = StaffLayout::Entry(l, i);
    e[layout::kEntryPosition] = static_cast<std::uint8_t>(i);
    e[layout::kEntryNumber] = static_cast<std::uint8_t>(i);
    for (std::size_t v = 0; v < 4; ++v) e[layout::kEntryParts + v] = static_cast<std::uint8_t>(i);
    // With three staves, entries 0 and 1 get the staff spacing and entry 2 the system spacing, the
    // arrangement SystemsFit and ApplyType read.
    Set16(e, layout::kEntryGap, i + 1 < m_staves ? m_staffSpacing : m_systemSpacing);
    // One barline group over the system's staves.
    std::uint16_t flags = group::kBarline;
    // The first staff opens the barline group and the last closes it; a single staff carries both
    // flags.
    if (i == 0) flags |= group::kBarlineTop;
    if (i + 1 == m_staves) flags |= group::kBarlineBottom;
    Set16(e, layout::kEntryWord, flags);
  }
}

void CNewScoreDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  const bool custom = m_type == kSystemTypeCustom;
  // The layout has to be built before SystemsFit measures it.
  if (custom) BuildCustomLayout();
  StaffSizeTable sizes{};
  // Custom entries keep size index 0 from the cleared layout, so the one height written below, at
  // byte 2 + 2 = 4, holds for all their staves.
  ObjLoadScoreTemplate(sizes.data(), m_type, m_paperKind);
  // The custom type's staves are as high as its line spacing says.
  if (custom) Set16(sizes.data(), kSizeEntries + kSizeHeight, m_lineSpacing);
  // Returning without EndDialog keeps the dialog open for a correction; m_result and the defaults
  // are still untouched.
  if (!SystemsFit(m_layout.data(), m_staves, m_systems, sizes.data(), m_imageRef.data())) {
    AfxMessageBox(kMsgPageTooSmall, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  NewScoreSettings& s = m_result;
  s.stavesPerSystem = m_staves;
  s.systems = m_systems;
  // A text whose box is not ticked is passed on empty, whatever its field holds.
  s.title = m_useTitle ? m_title : std::string();
  s.composer = m_useComposer ? m_composer : std::string();
  s.sectionName = m_usePartName ? m_partName : std::string();
  s.systemType = m_type;
  s.lineSpacing = m_lineSpacing;
  s.showTitle = m_useTitle != 0;
  s.showComposer = m_useComposer != 0;
  s.showPartNames = m_usePartName != 0;
  s.startClefs = m_autoClefs != 0;
  s.imageRef = m_imageRef;
  s.paperKind = m_paperKind;
  s.tempo = m_tempo;
  s.layout = m_layout;
  // The indent choices after "Do not change" are 0, 1, 2 ... inches.
  s.firstSystemIndent = m_indent == CPageSetupDlg::kIndentUnchanged ? -1.0 : m_indent - 1;
  // A part leaves the defaults of new scores alone.
  if (!m_partMode) {
    NewDocumentDefaults& d = CurrentNewDocumentDefaults();
    // The values are matched to the fields of NewDocumentDefaults by position, so the order here
    // has to follow the struct.
    d = {m_type, m_staves, m_systems, m_staffSpacing, m_systemSpacing, m_lineSpacing, m_paperKind, m_imageRef};
    KeepNewDocumentDefaults();
  }
  EndDialog(IDOK);
}

}  // namespace qv::scoredoc
