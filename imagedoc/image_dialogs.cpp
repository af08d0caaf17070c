/*
 * Lays out four small modal dialogs and moves values between their controls and the public members
 * a caller sets before DoModal and reads after it. The templates have to be registered before a
 * dialog is run. Image Info recalculates its figures from the page at each click on a unit. The
 * others rely on DoDataExchange, where one function both fills the controls and reads them back,
 * as m_bSaveAndValidate tells. Thresholding can also end with kIdPreview, after which the caller
 * may run the same object again with its threshold and position kept.
 */
#include "imagedoc/image_dialogs.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/resources.h"
#include "platform/ui/controls.h"

namespace qv {

namespace {

// Control ids of the templates.
enum : int {
  kIdTitle = 1088,
  kIdPage = 1089,
  kIdType = 1090,
  kIdFolder = 1091,
  kIdBits = 1093,
  kIdWidth = 1094,
  kIdWidthUnit = 1095,
  kIdHeight = 1096,
  kIdHeightUnit = 1097,
  kIdXRes = 1098,
  kIdXResUnit = 1099,
  kIdYRes = 1100,
  kIdYResUnit = 1101,
  // The three unit ids must stay consecutive, because CheckRadioButton is given only the first and
  // the last. The Rotate template uses the first two again for Clip and Expand.
  kIdUnitPixel = 1056,
  kIdUnitInch = 1057,
  kIdUnitMm = 1058,
  kIdPreviewBox = 1119,
  kIdEditX = 1152,
  kIdEditY = 1153,
  kIdSlider = 1156,
  kIdNote = 2033,
};
// Top of the threshold slider, so a threshold fits in one byte.
constexpr int kMaxThreshold = 255;
// One full turn, allowed in both directions with the limits included.
constexpr double kMaxAngle = 360;

// Falls back to the given text when the string resource cannot be loaded, so a missing unit name
// does not stop the dialog.
std::string Label(std::uint32_t id, const char* fallback) { return TryLoadResString(id).value_or(fallback); }

}  // namespace

// Control rectangles are left, top, right and bottom, not position and size: {96, 8, 136, 18} is
// 40 wide and 10 high. Id 0 marks labels that no code looks up.
void ImageDialogsRegisterTemplates() {
  using K = CtrlKind;
  RegisterDialogTemplate(kDlgImageInfo, {"Image Info",
                                         {260, 170},
                                         {{kIdPreviewBox, K::Static, "", {8, 8, 88, 112}},
                                          {0, K::Static, "File:", {96, 8, 136, 18}},
                                          {kIdTitle, K::Static, "", {140, 8, 252, 18}},
                                          {0, K::Static, "Page:", {96, 20, 136, 30}},
                                          {kIdPage, K::Static, "", {140, 20, 252, 30}},
                                          {0, K::Static, "Type:", {96, 32, 136, 42}},
                                          {kIdType, K::Static, "", {140, 32, 252, 42}},
                                          {0, K::Static, "Folder:", {96, 44, 136, 54}},
                                          {kIdFolder, K::Static, "", {140, 44, 252, 54}, SS_PATHELLIPSIS},
                                          {0, K::Static, "Bits per pixel:", {96, 58, 160, 68}},
                                          {kIdBits, K::Static, "", {164, 58, 200, 68}},
                                          {0, K::Static, "Width:", {96, 70, 160, 80}},
                                          {kIdWidth, K::Static, "", {164, 70, 200, 80}},
                                          {kIdWidthUnit, K::Static, "", {204, 70, 252, 80}},
                                          {0, K::Static, "Height:", {96, 82, 160, 92}},
                                          {kIdHeight, K::Static, "", {164, 82, 200, 92}},
                                          {kIdHeightUnit, K::Static, "", {204, 82, 252, 92}},
                                          {0, K::Static, "Horizontal:", {96, 94, 160, 104}},
                                          {kIdXRes, K::Static, "", {164, 94, 200, 104}},
                                          {kIdXResUnit, K::Static, "", {204, 94, 252, 104}},
                                          {0, K::Static, "Vertical:", {96, 106, 160, 116}},
                                          {kIdYRes, K::Static, "", {164, 106, 200, 116}},
                                          {kIdYResUnit, K::Static, "", {204, 106, 252, 116}},
                                          {0, K::GroupBox, "Unit", {8, 118, 200, 146}},
                                          {kIdUnitPixel, K::Radio, "Pixel", {14, 130, 64, 142}, WS_GROUP},
                                          {kIdUnitInch, K::Radio, "Inch", {70, 130, 120, 142}},
                                          {kIdUnitMm, K::Radio, "Milimeter", {126, 130, 196, 142}},
                                          {IDOK, K::DefButton, "OK", {206, 150, 252, 164}}}});
  RegisterDialogTemplate(kDlgResolutionCorrection,
                         {"Image Resolution Correction",
                          {220, 110},
                          // Static text does not wrap: the message in two lines.
                          {{0, K::Static, "These values seems to be improper.", {8, 6, 212, 15}},
                           {0, K::Static, "Recognition can fail. Set new values.", {8, 16, 212, 26}},
                           {0, K::Static, "File:", {8, 30, 60, 40}},
                           {kIdTitle, K::Static, "", {64, 30, 212, 40}},
                           {0, K::Static, "Page:", {8, 42, 60, 52}},
                           {kIdPage, K::Static, "", {64, 42, 212, 52}},
                           {0, K::Static, "Horizontal dpi:", {8, 58, 80, 68}},
                           {kIdEditX, K::Edit, "", {84, 56, 130, 68}, ES_NUMBER},
                           {0, K::Static, "Vertical dpi:", {8, 74, 80, 84}},
                           {kIdEditY, K::Edit, "", {84, 72, 130, 84}, ES_NUMBER},
                           {IDOK, K::DefButton, "OK", {110, 92, 158, 106}},
                           {IDCANCEL, K::Button, "Cancel", {164, 92, 212, 106}}}});
  // The angle field has no ES_NUMBER, since that style accepts digits only and would keep out a
  // minus sign or a decimal point. WS_GROUP on the first radio opens the group, and the order of
  // the radios gives the values of mode: Clip is 0, Expand is 1.
  RegisterDialogTemplate(kDlgRotate, {"Rotate",
                                      {200, 80},
                                      {{0, K::Static, "Angle (degrees, counter-clockwise):", {8, 8, 150, 18}},
                                       {kIdEditX, K::Edit, "", {154, 6, 192, 18}},
                                       {kIdUnitPixel, K::Radio, "&Clip image", {8, 26, 100, 38}, WS_GROUP},
                                       {kIdUnitInch, K::Radio, "E&xpand image", {8, 40, 100, 52}},
                                       {IDOK, K::DefButton, "OK", {94, 60, 140, 74}},
                                       {IDCANCEL, K::Button, "Cancel", {146, 60, 192, 74}}}});
  // The Preview button carries the public kIdPreview, because the same number is also the result
  // of DoModal that callers test for.
  RegisterDialogTemplate(
      kDlgThreshold, {"Thresholding",
                      {220, 100},
                      {{kIdNote,
                        K::Static,
                        "This image was scanned and saved as a gray image and need to be converted to black and white.",
                        {8, 4, 212, 24}},
                       {0, K::Static, "Please select threshold level:", {8, 28, 212, 38}},
                       {0, K::Static, "Darkest", {8, 44, 40, 54}},
                       {kIdSlider, K::Slider, "", {42, 40, 176, 56}},
                       {0, K::Static, "Lightest", {178, 44, 212, 54}},
                       {IDOK, K::DefButton, "OK", {8, 78, 60, 92}},
                       {IDCANCEL, K::Button, "Cancel", {84, 78, 136, 92}},
                       {kIdPreview, K::Button, "Preview", {160, 78, 212, 92}}}});
}

CImageInfoDlg::CImageInfoDlg(CWnd* parent) : CDialog(kDlgImageInfo, parent) {
  for (int id : {kIdUnitPixel, kIdUnitInch, kIdUnitMm}) MapCommand(id, [this] { UpdateValues(); });
}

// Pixels is the answer both when its radio is checked and when none is.
int CImageInfoDlg::CheckedUnit() const {
  if (IsDlgButtonChecked(kIdUnitInch)) return 1;
  if (IsDlgButtonChecked(kIdUnitMm)) return 2;
  return 0;
}

BOOL CImageInfoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(kIdTitle, m_file.title);
  SetDlgItemInt(kIdPage, m_file.page);
  SetDlgItemText(kIdType, m_file.type);
  SetDlgItemText(kIdFolder, m_file.folder);
  // The preview takes over the static box of the template, so it must be attached before an image
  // is loaded into it.
  m_preview.Attach(GetDlgItem(kIdPreviewBox));
  // Framed, so that a white page stands out from the dialog's face.
  m_preview.SetFramed(true);
  // A display image wins over a raster page. With neither, nothing is loaded.
  if (m_display != nullptr) m_preview.LoadDisplayImage(*m_display, false);
  else if (m_page) m_preview.LoadRasterImage(m_page);
  const int units[] = {kIdUnitPixel, kIdUnitInch, kIdUnitMm};
  // A unit outside 0 to 2 falls back to pixels: 5 would check kIdUnitPixel.
  CheckRadioButton(kIdUnitPixel, kIdUnitMm, units[unit >= 0 && unit <= 2 ? unit : 0]);
  // Must follow CheckRadioButton, because the figures are worked out for whichever radio is
  // checked.
  UpdateValues();
  return TRUE;
}

// Uses the same choice of page as OnInitDialog, and leaves the figures blank without one. The bit
// depth is passed apart from the page, as the page shown may be a black and white rendering of a
// grey one. Width and height share one unit label, the two resolutions another.
void CImageInfoDlg::UpdateValues() {
  const RasterImage* page = m_display != nullptr ? m_display->current.image.get() : m_page;
  if (!page) return;
  const ImageFigures f = ImageInfoFigures(*page, CheckedUnit(), m_bits);
  SetDlgItemInt(kIdBits, f.bitsPerPixel);
  SetDlgItemText(kIdWidth, f.width);
  SetDlgItemText(kIdHeight, f.height);
  SetDlgItemText(kIdXRes, f.xResolution);
  SetDlgItemText(kIdYRes, f.yResolution);
  const std::string size = Label(f.sizeUnit, ""), res = Label(f.resolutionUnit, "");
  SetDlgItemText(kIdWidthUnit, size);
  SetDlgItemText(kIdHeightUnit, size);
  SetDlgItemText(kIdXResUnit, res);
  SetDlgItemText(kIdYResUnit, res);
}

void CImageInfoDlg::OnOK() {
  // Read while the controls still exist. Cancel does not come here, so unit then keeps the value
  // it came in with.
  unit = CheckedUnit();
  CDialog::OnOK();
}

CResolutionCorrectionDlg::CResolutionCorrectionDlg(CWnd* parent) : CDialog(kDlgResolutionCorrection, parent) {
  // The vertical resolution follows the horizontal one as it is typed.
  MapNotify(EN_CHANGE, kIdEditX, [this] {
    // ok stays false for an empty field, and the vertical value is then left alone. Nothing copies
    // the other way, so unequal values are entered horizontal first.
    BOOL ok = FALSE;
    const int v = GetDlgItemInt(kIdEditX, &ok);
    if (ok) SetDlgItemInt(kIdEditY, v);
  });
}

void CResolutionCorrectionDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kIdTitle, fileName);
  // The page number is only shown, never read back.
  if (!dx->m_bSaveAndValidate) SetDlgItemInt(kIdPage, page);
  // The horizontal field is filled before the vertical one. Setting its text can raise EN_CHANGE,
  // which copies xDpi into the vertical field, and the later exchange then puts yDpi there. Each
  // range check directly follows the exchange of its own field, so a failure points at the right
  // control.
  DDX_Text(dx, kIdEditX, xDpi);
  DDV_MinMaxInt(dx, xDpi, kMinCorrectedDpi, kMaxCorrectedDpi);
  DDX_Text(dx, kIdEditY, yDpi);
  DDV_MinMaxInt(dx, yDpi, kMinCorrectedDpi, kMaxCorrectedDpi);
}

CRotateDlg::CRotateDlg(CWnd* parent) : CDialog(kDlgRotate, parent) {}

void CRotateDlg::DoDataExchange(CDataExchange* dx) {
  std::string text;
  if (!dx->m_bSaveAndValidate) {
    char buf[32];
    // %g drops trailing zeros, so the default 45.0 appears as 45.
    std::snprintf(buf, sizeof buf, "%g", angle);
    text = buf;
  }
  DDX_Text(dx, kIdEditX, text);
  if (dx->m_bSaveAndValidate) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    dx->m_idLastControl = kIdEditX;
    // The whole text must be a number: an empty field leaves end at the start, and "12abc" leaves
    // it at the a. Both -360 and 360 pass.
    if (end == text.c_str() || *end != '\0' || v < -kMaxAngle || v > kMaxAngle) dx->Fail();
    angle = v;
  }
  DDX_Radio(dx, kIdUnitPixel, mode);
}

CThresholdDlg::CThresholdDlg(CWnd* parent) : CDialog(kDlgThreshold, parent) {
  MapCommand(kIdPreview, [this] { OnPreview(); });
}

BOOL CThresholdDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The rectangle is empty until Preview has been pressed once, so the first run keeps the default
  // position.
  if (!m_placement.IsRectEmpty()) MoveWindow(m_placement);
  if (!m_showNote)
    if (CWnd* note = GetDlgItem(kIdNote)) note->ShowWindow(SW_HIDE);
  return TRUE;
}

void CThresholdDlg::DoDataExchange(CDataExchange* dx) {
  // The range has to be set before DDX_Slider places the thumb. A Windows slider starts with the
  // range 0 to 100 and would hold a threshold of 128 at 100.
  if (auto* slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(kIdSlider)); slider && !dx->m_bSaveAndValidate)
    slider->SetRange(0, kMaxThreshold);
  DDX_Slider(dx, kIdSlider, threshold);
}

void CThresholdDlg::OnPreview() {
  // EndDialog does not go through OnOK, so the slider is read into threshold here. The position is
  // likewise taken while the window still exists.
  if (!UpdateData(TRUE)) return;
  GetWindowRect(&m_placement);
  EndDialog(kIdPreview);
}

// Registers the templates itself, so it does not depend on an earlier call. The caller gets a
// plain number and cannot tell Cancel from OK at the initial value.
int AskThresholdDialog(int initial) {
  ImageDialogsRegisterTemplates();
  CThresholdDlg dialog;
  dialog.threshold = initial;
  return dialog.DoModal() == IDOK ? dialog.threshold : initial;
}

}  // namespace qv
