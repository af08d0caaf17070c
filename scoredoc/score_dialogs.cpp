/*
 * Runs the score's print, go-to, starting-measure, part-name, header and font dialogs, and
 * converts a stored text style to and from the font choice that the font dialog edits. The first
 * dialog constructed registers the templates of them all. Values travel through members: they are
 * loaded into the controls when a dialog opens and read back on OK, so a caller sets them before
 * DoModal and uses them after IDOK. The go-to mode outlives its dialog in a variable shared by the
 * whole program. The header dialog opens the font dialog on a copy of a font and takes it back
 * only on OK.
 */
#include "scoredoc/score_dialogs.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPoint>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/byte_order.h"

#include "platform/ui/controls.h"

namespace qv::scoredoc {

namespace {

// Bits 8-9 of the application state word: a Go To mode asked for before the
// dialog opens (1 section, 2 page, 3 measure).
constexpr std::uint32_t kPendingGoToShift = 8;
constexpr std::uint32_t kPendingGoToMask = 0x300;

// Read by each new Go To dialog and written by its OK, so the choice lasts as long as the program
// runs.
int g_goToMode = CGoToDlg::kModePage;

// An inch is 72 points or 96 screen pixels; sizes are kept in tenths of a point so that the
// conversion loses less.
constexpr int kPointsPerInch = 72, kScreenDpi = 96, kTenths = 10;

std::vector<std::string> FontFamilies() {
  std::vector<std::string> out;
  for (const QString& family : QFontDatabase::families()) out.push_back(family.toStdString());
  return out;
}

// Finding the first template stands for finding them all, so a new one must be added below this
// test and not in a separate function. Constructors call this in their body, after the base class
// has received the template id; the template therefore has to be looked up later, when the window
// is made.
void RegisterTemplates() {
  if (FindDialogTemplate(CPrintChoiceDlg::kTemplate) != nullptr) return;
  RegisterDialogTemplate(CPrintChoiceDlg::kTemplate,
                         {"Print",
                          {200, 50},
                          {{CPrintChoiceDlg::kChoice, CtrlKind::ComboDropList, "", {7, 10, 140, 23}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {145, 7, 193, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {145, 25, 193, 39}, WS_TABSTOP}}});
  using D = CPrintDriverDlg;
  RegisterDialogTemplate(
      D::kTemplate,
      {"Print Driver",
       {290, 82},
       {{0, CtrlKind::GroupBox, "Choose print driver that gives you the best results:", {7, 7, 226, 56}},
        {D::kProgramDriver, CtrlKind::Radio, "&Quavertone driver", {40, 22, 160, 32}, WS_GROUP | WS_TABSTOP},
        {D::kSystemDriver, CtrlKind::Radio, "&Windows driver", {40, 38, 160, 48}},
        {D::kDoNotShowAgain, CtrlKind::CheckBox, "&Do not show again", {7, 64, 170, 74}, WS_TABSTOP},
        {IDOK, CtrlKind::DefButton, "OK", {234, 7, 282, 21}, WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", {234, 25, 282, 39}, WS_TABSTOP}}});
  using G = CGoToDlg;
  // The three radio ids must stay consecutive and in mode order, because the code converts with
  // kSection + mode and id - kSection. UDS_AUTOBUDDY ties the spin to the control listed before
  // it, so the edit has to stay directly above.
  RegisterDialogTemplate(G::kTemplate,
                         {"Go To ...",
                          {200, 96},
                          {{0, CtrlKind::GroupBox, "Location", {7, 7, 140, 68}},
                           {G::kSection, CtrlKind::Radio, "&Score Part", {14, 18, 64, 28}, WS_GROUP | WS_TABSTOP},
                           {G::kPage, CtrlKind::Radio, "&Page", {14, 32, 64, 42}},
                           {G::kMeasure, CtrlKind::Radio, "&Measure", {14, 46, 64, 56}},
                           {G::kNumberLabel, CtrlKind::Static, "&number:", {76, 18, 134, 27}},
                           {G::kNumber, CtrlKind::Edit, "", {76, 30, 120, 42}, WS_TABSTOP | WS_GROUP},
                           {G::kSpin, CtrlKind::Spin, "", {120, 30, 130, 42}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {G::kRangeText, CtrlKind::Static, "1 ... 1", {76, 48, 134, 57}},
                           {G::kNewView, CtrlKind::CheckBox, "Open &target in new view", {7, 76, 140, 88}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {145, 7, 193, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {145, 25, 193, 39}, WS_TABSTOP}}});
  // The number field has no ES_NUMBER style, which would keep the user from typing the minus sign
  // of a negative start. The range in the text repeats the one DoDataExchange enforces, so the two
  // must change together.
  RegisterDialogTemplate(
      CStartMeasureDlg::kTemplate,
      {"Starting Measure",
       {220, 96},
       {{0, CtrlKind::Static, "Begin measure numbering with number:", {7, 9, 150, 18}},
        {CStartMeasureDlg::kNumber, CtrlKind::Edit, "", {7, 21, 70, 33}, WS_TABSTOP},
        {0, CtrlKind::Static, "Valid numbers are -10 000 to 10 000.\nValue 1 is default.", {7, 38, 160, 56}},
        {0,
         CtrlKind::Static,
         "NOTE:\nA single long score can be recognized into multiple .enf files. This option "
         "allows each one to start with its correct measure number.",
         {7, 58, 210, 90}},
        {IDOK, CtrlKind::DefButton, "OK", {165, 7, 213, 21}, WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", {165, 25, 213, 39}, WS_TABSTOP}}});
  using H = CScoreHeaderDlg;
  RegisterDialogTemplate(H::kTemplate,
                         {"",
                          {262, 82},
                          {{H::kShowTitle, CtrlKind::CheckBox, "&Title", {7, 9, 70, 19}, WS_TABSTOP},
                           {H::kTitle, CtrlKind::Edit, "", {72, 7, 196, 19}, WS_TABSTOP},
                           {H::kTitleFont, CtrlKind::Button, "Set Font...", {202, 6, 255, 20}, WS_TABSTOP},
                           {H::kShowComposer, CtrlKind::CheckBox, "&Composer", {7, 27, 70, 37}, WS_TABSTOP},
                           {H::kComposer, CtrlKind::Edit, "", {72, 25, 196, 37}, WS_TABSTOP},
                           {H::kComposerFont, CtrlKind::Button, "Set Font...", {202, 24, 255, 38}, WS_TABSTOP},
                           {H::kShowPartName, CtrlKind::CheckBox, "&Part name", {7, 45, 70, 55}, WS_TABSTOP},
                           {H::kPartName, CtrlKind::Edit, "", {72, 43, 196, 55}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {146, 62, 198, 76}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {202, 62, 255, 76}, WS_TABSTOP}}});
  using F = CTextFontDlg;
  RegisterDialogTemplate(F::kTemplate,
                         {"Font",
                          {250, 132},
                          {{0, CtrlKind::Static, "&Font:", {7, 9, 40, 18}},
                           {F::kFace, CtrlKind::ComboDropList, "", {42, 7, 180, 20}, WS_TABSTOP},
                           {0, CtrlKind::Static, "&Size:", {7, 27, 40, 36}},
                           {F::kSize, CtrlKind::Edit, "", {42, 25, 80, 37}, ES_NUMBER | WS_TABSTOP},
                           {F::kBold, CtrlKind::CheckBox, "&Bold", {7, 44, 80, 54}, WS_TABSTOP},
                           {F::kItalic, CtrlKind::CheckBox, "&Italic", {84, 44, 160, 54}, WS_TABSTOP},
                           {F::kUnderline, CtrlKind::CheckBox, "&Underline", {7, 58, 80, 68}, WS_TABSTOP},
                           {F::kStrikeOut, CtrlKind::CheckBox, "Stri&keout", {84, 58, 160, 68}, WS_TABSTOP},
                           {F::kColour, CtrlKind::Button, "&Colour...", {7, 74, 80, 88}, WS_TABSTOP},
                           {F::kSample, CtrlKind::Static, "AaBbYyZz", {7, 94, 180, 126}},
                           {IDOK, CtrlKind::DefButton, "OK", {188, 7, 243, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {188, 25, 243, 39}, WS_TABSTOP}}});
  RegisterDialogTemplate(CPartNameDlg::kTemplate,
                         {"Part Name",
                          {220, 46},
                          {{0, CtrlKind::Static, "Part &Name", {7, 9, 150, 18}},
                           {CPartNameDlg::kName, CtrlKind::Edit, "", {7, 21, 150, 33}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {165, 7, 213, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {165, 25, 213, 39}, WS_TABSTOP}}});
}

}  // namespace

// ---- Print ----

CPrintChoiceDlg::CPrintChoiceDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplates(); }

BOOL CPrintChoiceDlg::OnInitDialog() {
  // The order of the strings defines m_choice: 0 is the current part, 1 all parts. They are added
  // before the base call, whose data exchange selects an entry by index and needs the list filled.
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kChoice))) {
    combo->AddString("Print Current Score Part");
    combo->AddString("Print All Score Parts");
  }
  return CDialog::OnInitDialog();
}

void CPrintChoiceDlg::DoDataExchange(CDataExchange* dx) { DDX_CBIndex(dx, kChoice, m_choice); }

CPrintDriverDlg::CPrintDriverDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplates(); }

void CPrintDriverDlg::DoDataExchange(CDataExchange* dx) {
  // The value is the position in the radio group that starts at kProgramDriver: 0 for the
  // program's driver, 1 for the Windows driver.
  DDX_Radio(dx, kProgramDriver, m_driver);
  DDX_Check(dx, kDoNotShowAgain, m_doNotShowAgain);
}

// ---- Go To ----

namespace {
// A see-through layer over a dialog's controls that draws one line.
class ConnectorLine : public QWidget {
 public:
  using Ends = std::function<std::pair<QPoint, QPoint>()>;
  // The surface becomes the Qt parent and deletes the layer. Mouse events pass through, because
  // the layer lies above the controls and would otherwise swallow their clicks.
  ConnectorLine(QWidget* surface, Ends ends) : QWidget(surface), m_ends(std::move(ends)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The size is taken once, so the layer does not follow a later resize of the surface.
    setGeometry(surface->rect());
    raise();
    // Qt does not show a child by itself when it is added to a parent that is already visible.
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The ends are asked for at each paint, so after a change of mode an update() is enough to
    // move the line. Two equal points mean that there is nothing to join.
    const auto [a, b] = m_ends();
    if (a == b) return;
    QPainter painter(this);
    painter.drawLine(a, b);
  }

 private:
  Ends m_ends;
};
}  // namespace

// Holds the function that finds the application state word; it may be empty, and the function may
// return null. The static is built at first use, so it can be set at any point of the start-up.
std::function<std::uint32_t*()>& StateWordSource() {
  static std::function<std::uint32_t*()> source;
  return source;
}

CGoToDlg::CGoToDlg(CWnd* parent) : CDialog(kTemplate, parent) {
  RegisterTemplates();
  if (StateWordSource())
    if (std::uint32_t* word = StateWordSource()()) TakePendingMode(*word);
  // Read after the pending request was taken, so that a requested mode wins over the remembered
  // one.
  m_mode = g_goToMode;
}

void CGoToDlg::SetStateWordSource(std::function<std::uint32_t*()> source) { StateWordSource() = std::move(source); }

int CGoToDlg::RememberedMode() { return g_goToMode; }
void CGoToDlg::SetRememberedMode(int mode) { g_goToMode = std::clamp(mode, 0, kModeCount - 1); }

// A word with 0x300 set gives 3 and so mode 2, the measure. Zero means no request and keeps the
// remembered mode. The two bits are cleared either way, so a request counts once, and the other
// bits of the word stay as they were.
void CGoToDlg::TakePendingMode(std::uint32_t& stateWord) {
  const int pending = static_cast<int>((stateWord & kPendingGoToMask) >> kPendingGoToShift);
  if (pending >= 1 && pending <= kModeCount) SetRememberedMode(pending - 1);
  stateWord &= ~kPendingGoToMask;
}

// std::clamp is undefined when its lower bound exceeds the upper one, hence the sorting. Limits of
// 9 and 1 with a value of 12 give 9.
int CGoToDlg::Clamp(int mode, int value) const {
  const auto m = static_cast<std::size_t>(mode);
  // A caller's limits the wrong way round still give a number inside them.
  const int low = std::min(m_lowest[m], m_highest[m]), high = std::max(m_lowest[m], m_highest[m]);
  return std::clamp(value, low, high);
}

BOOL CGoToDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Only pages and measures are offered.
  if (CWnd* section = GetDlgItem(kSection)) section->ShowWindow(SW_HIDE);
  // Offered, not chosen: the target opens here unless the box is ticked.
  if (CWnd* box = GetDlgItem(kNewView)) box->EnableWindow(m_newView != 0);
  // On entry m_newView says whether the box is offered; OnOK overwrites it with whether the box
  // was ticked.
  CheckDlgButton(kNewView, BST_UNCHECKED);
  // The section radio is hidden, so a remembered or requested section mode opens as page.
  if (m_mode == kModeSection) m_mode = kModePage;
  ShowMode();
  if (QWidget* surface = GetWidget()) {
    // The line runs from the right middle of the chosen radio to the left middle of the number
    // label. The function reads m_mode when it is called, so it follows the user's choice.
    m_connector = new ConnectorLine(surface, [this, surface]() -> std::pair<QPoint, QPoint> {
      CWnd* radio = GetDlgItem(m_mode == kModeMeasure ? kMeasure : kPage);
      CWnd* label = GetDlgItem(kNumberLabel);
      if (radio == nullptr || label == nullptr || radio->GetWidget() == nullptr || label->GetWidget() == nullptr)
        return {};
      // A widget's geometry is relative to its own parent, so both points are mapped to the
      // surface the line is drawn on.
      const QRect from = radio->GetWidget()->geometry(), to = label->GetWidget()->geometry();
      return {radio->GetWidget()->parentWidget()->mapTo(surface, QPoint(from.right(), from.center().y())),
              label->GetWidget()->parentWidget()->mapTo(surface, QPoint(to.left(), to.center().y()))};
    });
  }
  return TRUE;
}

void CGoToDlg::OnShowWindow(BOOL show, UINT) {
  if (!show) return;
  // The number is what the user types: it takes the keys, its old value
  // selected so that the first one replaces it and Enter goes there.
  if (auto* number = dynamic_cast<CEdit*>(GetDlgItem(kNumber))) {
    number->SetFocus();
    number->SetSel(0, -1);
  }
}

// Overwrites the number field with the stored number of the current mode. Whatever was typed is
// lost unless ReadNumber ran first.
void CGoToDlg::ShowMode() {
  const auto m = static_cast<std::size_t>(m_mode);
  CheckRadioButton(kSection, kMeasure, kSection + m_mode);
  SetDlgItemText(kRangeText, std::to_string(m_lowest[m]) + " ... " + std::to_string(m_highest[m]));
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kSpin))) {
    // The range goes in before the position, which a spin control holds within its range.
    spin->SetRange(m_lowest[m], m_highest[m]);
    spin->SetPos(m_number[m]);
  }
  SetDlgItemInt(kNumber, m_number[m]);
}

// Text that is no number leaves the stored one, and either is then brought inside the limits: with
// 1 to 12, typing 40 gives 12.
void CGoToDlg::ReadNumber() {
  BOOL ok = FALSE;
  const int typed = GetDlgItemInt(kNumber, &ok);
  const auto m = static_cast<std::size_t>(m_mode);
  m_number[m] = Clamp(m_mode, ok ? typed : m_number[m]);
}

BOOL CGoToDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  // A click on the mode already chosen goes to the base class, so it does not rewrite the number
  // being typed.
  if ((id == kPage || id == kMeasure) && (wParam >> 16) == BN_CLICKED && id - kSection != m_mode) {
    // Must come before m_mode changes: the typed number belongs to the mode being left, and each
    // mode keeps its own.
    ReadNumber();
    m_mode = id - kSection;
    ShowMode();
    if (m_connector != nullptr) m_connector->update();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CGoToDlg::OnOK() {
  // The radios have the last word on the mode, and ReadNumber needs it settled to store the number
  // in the right slot.
  if (IsDlgButtonChecked(kMeasure)) m_mode = kModeMeasure;
  else if (IsDlgButtonChecked(kPage)) m_mode = kModePage;
  // A number out of range is pulled to the nearest limit instead of being refused, so OK closes
  // the dialog in any case.
  ReadNumber();
  m_newView = IsDlgButtonChecked(kNewView) ? 1 : 0;
  SetRememberedMode(m_mode);
  EndDialog(IDOK);
}

// ---- Starting Measure ----

CStartMeasureDlg::CStartMeasureDlg(int number, CWnd* parent) : CDialog(kTemplate, parent), m_number(number) {
  RegisterTemplates();
}

// The range check follows the exchange of its field, since it tests the value just read and a
// failure refers to that control.
void CStartMeasureDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kNumber, m_number);
  DDV_MinMaxInt(dx, m_number, kLowest, kHighest);
}

// ---- Part Name ----

CPartNameDlg::CPartNameDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplates(); }

void CPartNameDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kName, m_name);
  DDV_MaxChars(dx, m_name, kMaxName);
}

// ---- Fonts ----

FontChoice StyleFontChoice(const TextStyle& style) {
  namespace ts = text_style;
  FontChoice f;
  const char* face = reinterpret_cast<const char*>(style.data() + ts::kFaceName);
  // The face field ends where the colour begins and may be filled to its last byte, so the length
  // is bounded and does not rely on a terminating zero.
  f.face.assign(face, strnlen(face, ts::kColour - ts::kFaceName));
  // Heights are screen pixels, negative for the height of the characters.
  const int height = std::abs(static_cast<std::int32_t>(GetU32LE(style.data() + ts::kHeight)));
  // Half the divisor is added to round to the nearest tenth: 13 pixels give (9360 + 48) / 96 = 98,
  // that is 9.8 points.
  f.pointSizeTenths = (height * kPointsPerInch * kTenths + kScreenDpi / 2) / kScreenDpi;
  f.weight = static_cast<int>(GetU32LE(style.data() + ts::kWeight));
  f.italic = style[ts::kItalic] != 0;
  f.underline = style[ts::kUnderline] != 0;
  f.strikeOut = style[ts::kStrikeOut] != 0;
  f.color = GetU32LE(style.data() + ts::kColour);
  return f;
}

void SetStyleFontChoice(TextStyle& style, const FontChoice& f) {
  namespace ts = text_style;
  // The reverse of the conversion above, also rounded: 98 tenths give (9408 + 360) / 720 = 13
  // pixels again.
  const int pixels = (f.pointSizeTenths * kScreenDpi + kPointsPerInch * kTenths / 2) / (kPointsPerInch * kTenths);
  // Stored negative, the form that means character height; StyleFontChoice drops the sign when it
  // reads the field.
  PutU32LE(style.data() + ts::kHeight, static_cast<std::uint32_t>(-pixels));
  PutU32LE(style.data() + ts::kWeight, static_cast<std::uint32_t>(f.weight));
  style[ts::kItalic] = f.italic ? 1 : 0;
  style[ts::kUnderline] = f.underline ? 1 : 0;
  style[ts::kStrikeOut] = f.strikeOut ? 1 : 0;
  SetTextStyleFace(style, f.face);
  PutU32LE(style.data() + ts::kColour, f.color);
}

namespace {
ColourChooser& ColourChooserSlot() {
  static ColourChooser chooser;
  return chooser;
}
}  // namespace

// An empty chooser brings the standard colour dialog back.
void SetColourChooser(ColourChooser chooser) { ColourChooserSlot() = std::move(chooser); }

// An installed chooser replaces the dialog entirely. No value means that the user cancelled, and
// callers then keep the colour they had.
std::optional<COLORREF> ChooseColour(COLORREF now, CWnd* parent) {
  if (ColourChooserSlot()) return ColourChooserSlot()(now, parent);
  CColorDialog dlg(now, 0, parent);
  if (dlg.DoModal() != IDOK) return std::nullopt;
  return dlg.GetColor();
}

CTextFontDlg::CTextFontDlg(const FontChoice& font, CWnd* parent) : CDialog(kTemplate, parent), m_font(font) {
  RegisterTemplates();
  // Going through a member lets the colour button work with any chooser put there; this one makes
  // the font dialog the parent.
  m_chooseColour = [this](COLORREF now) { return ChooseColour(now, this); };
}

BOOL CTextFontDlg::OnInitDialog() {
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kFace))) {
    // The list has to be complete before the base call below, which selects the current face in it
    // by name.
    std::vector<std::string> faces = FontFamilies();
    // A face the system lacks is still offered, so that OK keeps it.
    if (!m_font.face.empty() && std::find(faces.begin(), faces.end(), m_font.face) == faces.end())
      faces.insert(faces.begin(), m_font.face);
    for (const std::string& face : faces) combo->AddString(face);
  }
  m_face = m_font.face;
  // The dialog works in whole points: 98 tenths become (98 + 5) / 10 = 10. The clamp keeps the
  // first value within what DoDataExchange accepts.
  m_size = std::clamp((m_font.pointSizeTenths + kTenths / 2) / kTenths, kMinSize, kMaxSize);
  m_bold = m_font.weight >= kBoldWeight ? 1 : 0;
  m_italic = m_font.italic, m_underline = m_font.underline, m_strikeOut = m_font.strikeOut;
  // Copies the members set above into the controls, so they must all be ready by now.
  CDialog::OnInitDialog();
  // Mapped only after the controls are filled, so that filling them does not redraw the sample
  // once per control; the single call below draws it.
  for (int id : {kFace, kSize, kBold, kItalic, kUnderline, kStrikeOut})
    MapNotify(id == kFace ? CBN_SELCHANGE : id == kSize ? EN_CHANGE : BN_CLICKED, id, [this] { ShowSample(); });
  ShowSample();
  return TRUE;
}

void CTextFontDlg::DoDataExchange(CDataExchange* dx) {
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kFace))) {
    // The face is exchanged by name, as its index depends on the fonts installed. With nothing
    // selected the previous face stays.
    if (dx->m_bSaveAndValidate) m_face = combo->GetCurSel() >= 0 ? combo->GetLBText(combo->GetCurSel()) : m_face;
    else combo->SetCurSel(combo->FindStringExact(-1, m_face));
  }
  DDX_Text(dx, kSize, m_size);
  DDV_MinMaxInt(dx, m_size, kMinSize, kMaxSize);
  DDX_Check(dx, kBold, m_bold);
  DDX_Check(dx, kItalic, m_italic);
  DDX_Check(dx, kUnderline, m_underline);
  DDX_Check(dx, kStrikeOut, m_strikeOut);
}

// Reads the controls and not the members, which are stale until OK. It runs at each keystroke, so
// a size out of range is clamped quietly instead of raising the message that validation would.
void CTextFontDlg::ShowSample() {
  CWnd* sample = GetDlgItem(kSample);
  if (sample == nullptr || sample->GetWidget() == nullptr) return;
  BOOL ok = FALSE;
  const int size = std::clamp(static_cast<int>(GetDlgItemInt(kSize, &ok)), kMinSize, kMaxSize);
  QFont font(QString::fromStdString(GetDlgItemText(kFace)));
  // An empty size field, as between deleting and retyping, falls back to the last size exchanged.
  font.setPointSize(ok ? size : m_size);
  font.setBold(IsDlgButtonChecked(kBold) != 0);
  font.setItalic(IsDlgButtonChecked(kItalic) != 0);
  font.setUnderline(IsDlgButtonChecked(kUnderline) != 0);
  font.setStrikeOut(IsDlgButtonChecked(kStrikeOut) != 0);
  sample->GetWidget()->setFont(font);
  // A COLORREF keeps red in its lowest byte, then green, then blue: 0x0000FF is rgb(255, 0, 0).
  const COLORREF c = m_font.color;
  sample->GetWidget()->setStyleSheet(
      QString("color: rgb(%1, %2, %3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
}

BOOL CTextFontDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (static_cast<int>(wParam & 0xFFFF) == kColour && (wParam >> 16) == BN_CLICKED) {
    // The colour has no control of its own, so it goes straight into m_font; cancelling the choice
    // leaves it alone.
    if (m_chooseColour)
      if (std::optional<COLORREF> c = m_chooseColour(m_font.color)) m_font.color = *c;
    ShowSample();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CTextFontDlg::OnOK() {
  // A failed size check keeps the dialog open, with the fields below not yet written.
  if (!UpdateData(TRUE)) return;
  m_font.face = m_face;
  m_font.pointSizeTenths = m_size * kTenths;
  // A bold font stays as bold as it was; a plain one as light.
  if ((m_font.weight >= kBoldWeight) != (m_bold != 0)) m_font.weight = m_bold ? kBoldWeight : kNormalWeight;
  m_font.italic = m_italic != 0;
  m_font.underline = m_underline != 0;
  m_font.strikeOut = m_strikeOut != 0;
  EndDialog(IDOK);
}

// ---- Score Header ----

CScoreHeaderDlg::CScoreHeaderDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplates(); }

BOOL CScoreHeaderDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((id == kTitleFont || id == kComposerFont) && (wParam >> 16) == BN_CLICKED) {
    // A reference to the member, so the assignment after OK changes the header's own font, while
    // the font dialog works on its copy.
    FontChoice& font = id == kTitleFont ? m_titleFont : m_composerFont;
    CTextFontDlg dlg(font, this);
    if (dlg.DoModal() == IDOK) font = dlg.m_font;
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CScoreHeaderDlg::OnInitDialog() {
  // The texts are loaded before the handlers are mapped, so a stored title of one character does
  // not tick its box on opening.
  CDialog::OnInitDialog();
  // A header text the user starts typing is shown; a pasted one is left as chosen.
  for (int edit : {kTitle, kComposer, kPartName})
    MapNotify(EN_CHANGE, edit, [this, edit] {
      // The check box is found by a fixed distance between ids, so all three pairs of edit and box
      // must keep that same distance.
      if (GetDlgItemText(edit).size() == 1) CheckDlgButton(edit - kEditToCheck, BST_CHECKED);
    });
  return TRUE;
}

// Each length check directly follows the exchange of its own text, so that a failure points at the
// right field.
void CScoreHeaderDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kTitle, m_title);
  DDV_MaxChars(dx, m_title, kMaxTitle);
  DDX_Text(dx, kComposer, m_composer);
  DDV_MaxChars(dx, m_composer, kMaxComposer);
  DDX_Text(dx, kPartName, m_partName);
  DDV_MaxChars(dx, m_partName, kMaxPartName);
  DDX_Check(dx, kShowTitle, m_showTitle);
  DDX_Check(dx, kShowComposer, m_showComposer);
  DDX_Check(dx, kShowPartName, m_showPartName);
}

}  // namespace qv::scoredoc
