/*
 * Shows a capture object's rate, wave shape and output file in a dialog inside the host's widget
 * and writes edited values back. SetObjects supplies the object, Activate builds the dialog and
 * fills it from the current parameters, and Apply gathers the controls into one parameter block.
 * An object set after Activate is used by Apply, but the controls are not refilled from it. User
 * edits reach the page's dirty flag and its site through Changed and SetDirty, while m_loading
 * keeps the code's own writes from counting as edits.
 */
#include "capturedmo/dxdorn_prop.h"

#include <QPointer>
#include <QWidget>
#include <cctype>
#include <cstdio>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace qv::cap {

namespace {

std::atomic<int> g_livePages{0};

constexpr const char* kTitle = "DXDORN DMO";                        // string 103
constexpr const char* kDocString = "property page for DXDORN DMO";  // string 105

// The library keeps its own copy of the dialog kit, so the page registers
// its template there once, as the program does with its own.
void RegisterPageTemplate() {
  // Activate and GetPageInfo both come through here, in either order; the static's initializer
  // runs on the first call only.
  static const bool done = [] {
    DlgTemplate t;
    t.size = CSize(220, 94);
    t.controls = {
        {0, CtrlKind::Static, "&Rate (Hz):", CRect(7, 10, 60, 18)},
        {kIdcRateEdit, CtrlKind::Edit, "", CRect(62, 8, 102, 20), WS_TABSTOP},
        {0, CtrlKind::Static, "1", CRect(7, 30, 24, 38)},
        {kIdcRateSlider, CtrlKind::Slider, "", CRect(26, 26, 182, 42), WS_TABSTOP},
        {0, CtrlKind::Static, "1000", CRect(186, 30, 213, 38)},
        {0, CtrlKind::Static, "Waveform:", CRect(7, 52, 60, 60)},
        {kIdcTriangle, CtrlKind::Radio, "&Triangle", CRect(62, 51, 120, 61), WS_GROUP | WS_TABSTOP},
        {kIdcSquare, CtrlKind::Radio, "&Square", CRect(124, 51, 182, 61)},
        {0, CtrlKind::Static, "Output File:", CRect(7, 74, 60, 82)},
        {kIdcOutputFile, CtrlKind::Edit, "", CRect(62, 72, 213, 84), WS_TABSTOP},
    };
    RegisterDialogTemplate(kIddDXDORNDMOProp, std::move(t));
    return true;
  }();
  (void)done;
}

}  // namespace

// Skips leading blanks, takes one optional sign and stops at the first non-digit, so " 25abc"
// gives 25, while "-5" and "abc" both end up at 1. The loop also stops once v passes kRateMax:
// "99999" is read as far as 9999 and clamped to 1000, so v cannot overflow however many digits
// follow.
int ReadRateText(std::string_view text) {
  long long v = 0;
  if (text.size() < 50) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Past the range every further digit changes nothing after the clamp.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v <= kRateMax; ++i)
      v = v * 10 + (text[i] - '0');
    if (negative) v = -v;
  }
  return static_cast<int>(std::clamp<long long>(v, kRateMin, kRateMax));
}

// The page's controls, made inside the host's widget while the page is active.
class CDXDORNPropDlg final : public CDialog {
 public:
  explicit CDXDORNPropDlg(DXDORNDMOProp& page) : CDialog(kIddDXDORNDMOProp), m_page(page) {}

  BOOL Make(QWidget* host) {
    if (!Build(host)) return FALSE;
    // Looked up before WM_INITDIALOG is sent, because filling the controls already uses the
    // slider. It stays null if the control is missing or of another type, hence the null checks
    // elsewhere.
    m_slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(kIdcRateSlider));
    // Leaving the edit replaces its text with the clamped rate and moves the slider along: "2500"
    // becomes 1000. The typing itself was already reported through EN_CHANGE.
    MapNotify(EN_KILLFOCUS, kIdcRateEdit, [this] { SetRate(ReadRateText(GetDlgItemText(kIdcRateEdit))); });
    MapNotify(EN_CHANGE, kIdcRateEdit, [this] { Changed(); });
    MapNotify(EN_CHANGE, kIdcOutputFile, [this] { Changed(); });
    SendMessage(WM_INITDIALOG, 0, 0);
    return TRUE;
  }

  // Without an object, or when GetParams fails, the controls are left as they were built. Any
  // waveform other than 1 is shown as triangle.
  BOOL OnInitDialog() override {
    CaptureParams p{};
    if (m_page.m_params != nullptr && !Failed(m_page.m_params->GetParams(&p))) {
      m_loading = true;
      if (m_slider != nullptr) {
        m_slider->SetRange(kRateMin, kRateMax);
        m_slider->SetTicFreq((kRateMax - kRateMin) / 4);
      }
      SetRate(p.rate);
      CheckRadioButton(kIdcTriangle, kIdcSquare, p.waveform == 1 ? kIdcSquare : kIdcTriangle);
      std::string path;
      p.GetOutputFile(&path);
      SetDlgItemText(kIdcOutputFile, path);
      m_loading = false;
    }
    return TRUE;
  }

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kIdcTriangle || id == kIdcSquare)) {
      Changed();
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }

  void OnHScroll(UINT /*code*/, UINT /*pos*/, CWnd* bar) override {
    if (m_slider == nullptr || bar != m_slider || m_loading) return;
    // The slider's position goes into the edit because Rate reads only the edit. SetText mutes the
    // edit's own notification, so Changed is called explicitly afterwards.
    char text[16];
    std::snprintf(text, sizeof text, "%hd", static_cast<short>(m_slider->GetPos()));
    SetText(kIdcRateEdit, text);
    Changed();
  }

  // The rate as the edit shows it, clamped the way leaving the edit does.
  int Rate() const { return ReadRateText(GetDlgItemText(kIdcRateEdit)); }
  int Waveform() const { return IsDlgButtonChecked(kIdcSquare) == BST_CHECKED ? 1 : 0; }
  std::string OutputFile() const { return GetDlgItemText(kIdcOutputFile); }

  void SetRate(int rate) {
    // The earlier value is restored rather than false, since OnInitDialog calls this while already
    // loading; clearing the flag here would make its later write of the output file mark the page
    // dirty.
    const bool loading = m_loading;
    m_loading = true;
    SetText(kIdcRateEdit, std::to_string(rate));
    if (m_slider != nullptr) m_slider->SetPos(rate);
    m_loading = loading;
  }

 private:
  // Writing the edit back must not count as the user's change.
  void SetText(int id, const std::string& text) {
    const bool loading = m_loading;
    m_loading = true;
    SetDlgItemText(id, text);
    m_loading = loading;
  }
  void Changed() {
    if (!m_loading) m_page.SetDirty();
  }

  DXDORNDMOProp& m_page;
  CSliderCtrl* m_slider = nullptr;
  bool m_loading = false;
};

DXDORNDMOProp::DXDORNDMOProp() { ++g_livePages; }

DXDORNDMOProp::~DXDORNDMOProp() {
  // The widget must be gone before the count drops, because a count of zero lets DllCanUnloadNow
  // permit unloading the code that the widget runs.
  Deactivate();
  --g_livePages;
}

int DXDORNDMOProp::LiveObjects() { return g_livePages; }

void* DXDORNDMOProp::QueryInterface(std::string_view id) {
  // The cast picks the IPropertyPage base before the pointer becomes void*; with two base classes
  // its address can differ from that of the object.
  if (id == kIidIPropertyPage) return static_cast<IPropertyPage*>(this);
  return nullptr;
}

HResult DXDORNDMOProp::SetPageSite(IPropertyPageSite* site) {
  m_site = site;
  return kOk;
}

HResult DXDORNDMOProp::Activate(QWidget* parent) {
  if (parent == nullptr) return kPointer;
  // Activating again replaces the earlier dialog, and edits not yet applied are lost with it.
  Deactivate();
  RegisterPageTemplate();
  m_dlg = std::make_unique<CDXDORNPropDlg>(*this);
  if (!m_dlg->Make(parent)) {
    m_dlg.reset();
    return kFail;
  }
  m_dirty = false;
  return kOk;
}

HResult DXDORNDMOProp::Deactivate() {
  if (!m_dlg) return kOk;
  // Taken before the dialog goes, since it is the only way to the widget here. QPointer turns null
  // if the widget is destroyed along with the dialog, and the delete below then does nothing.
  QPointer<QWidget> widget = m_dlg->GetWidget();
  m_dlg.reset();
  // Deleted now rather than later: its code lives in this library, which the
  // host may unload once the page is released.
  delete widget.data();
  return kOk;
}

HResult DXDORNDMOProp::GetPageInfo(PropPageInfo* info) {
  if (info == nullptr) return kPointer;
  RegisterPageTemplate();
  const DlgTemplate* t = FindDialogTemplate(kIddDXDORNDMOProp);
  // The template's 220 by 94 are dialog units, so they are mapped before being reported as the
  // page size.
  CRect size(0, 0, t->size.cx, t->size.cy);
  qv::ui::MapDialogUnits(nullptr, &size);
  *info = PropPageInfo{kTitle, size.Width(), size.Height(), kDocString, {}};
  return kOk;
}

HResult DXDORNDMOProp::SetObjects(std::uint32_t count, IPlugInObject* const* objects) {
  if (count != 1) return kUnexpected;
  if (objects == nullptr || objects[0] == nullptr) return kPointer;
  auto* params = static_cast<ICaptureParams*>(objects[0]->QueryInterface(kIidICaptureParams));
  if (params == nullptr) return kNoInterface;
  // The page keeps a plain pointer and does not release it, so the object must outlive its use
  // here. A refused call leaves the earlier object in place.
  m_params = params;
  return kOk;
}

HResult DXDORNDMOProp::Show(bool show) {
  if (!m_dlg) return kUnexpected;
  m_dlg->GetWidget()->setVisible(show);
  return kOk;
}

HResult DXDORNDMOProp::IsPageDirty() { return m_dirty ? kOk : kFalse; }

// The path is checked before anything is written, so a refused one changes neither the object nor
// the edit. SetRate then shows the clamped rate actually sent, as the edit may not have lost focus
// yet. If SetParams fails, the page stays dirty.
HResult DXDORNDMOProp::Apply() {
  if (m_params == nullptr || !m_dlg) return kUnexpected;
  CaptureParams p{};
  p.rate = m_dlg->Rate();
  p.waveform = m_dlg->Waveform();
  if (!p.SetOutputFile(m_dlg->OutputFile())) return kInvalidArg;
  p.status = kStatusOk;
  m_dlg->SetRate(p.rate);
  const HResult hr = m_params->SetParams(&p);
  if (!Failed(hr)) m_dirty = false;
  return hr;
}

QWidget* DXDORNDMOProp::PageWidget() { return m_dlg ? m_dlg->GetWidget() : nullptr; }

void DXDORNDMOProp::SetDirty() {
  // The site hears of the first change only; the next notice can come after Apply or Activate has
  // cleared the flag.
  if (m_dirty) return;
  m_dirty = true;
  if (m_site != nullptr) m_site->OnStatusChange(kPageStatusDirty | kPageStatusValidate);
}

}  // namespace qv::cap
