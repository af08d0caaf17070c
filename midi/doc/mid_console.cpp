/*
 * Builds and updates the playback console, a dialog with transport, position, tempo and general
 * volume controls above a scrolling list of strips, one per voice. MidShowConsole creates, shows
 * or destroys the dialog; OnInitDialog makes its controls and strips and fills them from the
 * current document. Later changes come in through OnDocumentUpdate, which picks by hint what to
 * show again. Control ids and places follow from a strip's row, so LayOutStrips has to run after
 * m_strips changes. m_filling is set while lists and values are being put into the controls.
 */
#include "midi/doc/mid_console.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "midi/doc/mid_console_parts.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/views/instrument_names.h"
#include "midi/views/pickers.h"
#include "midi/views/transport_bar.h"
#include "platform/skin/skin_bitmaps.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using skin::SkinGlyph;

using namespace console_detail;

namespace {

// g_console owns the dialog that MidShowConsole makes. g_instance owns nothing: the constructor
// points it at the newest console and the destructor clears it.
std::unique_ptr<CPlaybackConsole> g_console;
CPlaybackConsole* g_instance = nullptr;
// Where the console was last, while the program runs.
std::optional<CPoint> g_lastPosition;

// Layout in dialog units.
constexpr int kWidth = 434, kHeaderTop = 56, kFirstRowTop = 68, kRowPitch = 16, kRowHeight = 12;
// The console posts this to itself, and OnInitDialog maps it to SyncStrips, so the strips are
// compared with the document after the current call has ended.
constexpr UINT kMsgSyncStrips = WM_APP + 0x121;

// One table places both the strip controls and their headers, so moving a column here moves the
// two together. The edges are in dialog units.
struct Column {
  int column;
  int left, right;
};
constexpr Column kColumns[] = {
    {kStripTrack, 4, 16},      {kStripColour, 18, 30},          {kStripName, 32, 82},         {kStripChannel, 84, 104},
    {kStripPort, 106, 122},    {kStripLock, 125, 137},          {kStripInstrument, 140, 206}, {kStripMute, 208, 228},
    {kStripSolo, 230, 250},    {kStripVolume, 252, 298},        {kStripVolumeText, 300, 316}, {kStripPan, 320, 366},
    {kStripPanText, 368, 386}, {kStripTransposition, 390, 426},
};

// An unknown column yields the first entry, the track column, so callers get a valid reference in
// every case.
const Column& ColumnOf(int column) {
  for (const Column& c : kColumns)
    if (c.column == column) return c;
  return kColumns[0];
}

// Button images (one per state) of the console.
constexpr UINT kImgRewind = 20792, kImgStop = 20800, kImgStopLit = 20801, kImgPlay = 20794, kImgPlayLit = 20795,
               kImgPause = 20796, kImgRecord = 20805, kImgRecordLit = 20806, kImgOff = 20813, kImgOn = 20814;
constexpr int kButtonW = 29, kButtonH = 21, kCheckSize = 18;
// The strips scroll in a panel under the headers; the console grows with
// them up to this bottom (screen pixels) or the work area's.
constexpr int kStripsBottomLimit = 1024, kScrollWidthDu = 8, kPanelMargin = 4, kStripsPage = 5;
// Bands behind the strips, alternating per track.
constexpr qv::gdi::ColorRef kBandLight = 0xF2F2F2, kBandDark = 0xE0E0E0;

// OnInitDialog calls this before it creates the buttons that use these ids. The pause image exists
// in its lit form alone, as it serves as the third state of the play button.
void RegisterImages() {
  skin::PxBitmapCacheRegister(kImgRewind, SkinGlyph::Rewind, kButtonW, kButtonH);
  skin::PxBitmapCacheRegister(kImgStop, SkinGlyph::Stop, kButtonW, kButtonH);
  skin::PxBitmapCacheRegister(kImgStopLit, SkinGlyph::Stop, kButtonW, kButtonH, true);
  skin::PxBitmapCacheRegister(kImgPlay, SkinGlyph::Play, kButtonW, kButtonH);
  skin::PxBitmapCacheRegister(kImgPlayLit, SkinGlyph::Play, kButtonW, kButtonH, true);
  skin::PxBitmapCacheRegister(kImgPause, SkinGlyph::Pause, kButtonW, kButtonH, true);
  skin::PxBitmapCacheRegister(kImgRecord, SkinGlyph::Record, kButtonW, kButtonH);
  skin::PxBitmapCacheRegister(kImgRecordLit, SkinGlyph::Record, kButtonW, kButtonH, true);
  skin::PxBitmapCacheRegister(kImgOff, SkinGlyph::Uncheck, kCheckSize, kCheckSize);
  skin::PxBitmapCacheRegister(kImgOn, SkinGlyph::Check, kCheckSize, kCheckSize, true);
}

// A double click on a check box reaches the handler instead of flipping the
// box twice.
class DoubleClickFilter : public QObject {
 public:
  // The filter is a child of the box's widget, so Qt deletes it together with the box. A missing
  // box or widget is skipped without notice.
  static void Install(CWnd* box, std::function<void()> handler) {
    if (QWidget* w = box ? box->GetWidget() : nullptr)
      w->installEventFilter(new DoubleClickFilter(w, std::move(handler)));
  }
  // Returning true keeps the double click from the box. Its first click has been handled normally
  // by then, so the handler must set the final state outright, as ChooseSide does when its last
  // argument is true.
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() != QEvent::MouseButtonDblClick) return false;
    m_handler();
    return true;
  }

 private:
  DoubleClickFilter(QObject* parent, std::function<void()> handler) : QObject(parent), m_handler(std::move(handler)) {}
  std::function<void()> m_handler;
};

// The template holds the labels, the two check boxes and the three push buttons. Scroll bars,
// combo boxes, transport buttons and strips are created in OnInitDialog, since they are the
// program's own control classes.
DlgTemplate BuildTemplate() {
  DlgTemplate t;
  t.caption = "PLAYBACK CONSOLE";
  // The strips' panel is sized when the console opens.
  t.size = {kWidth, kFirstRowTop + kPanelMargin};
  auto add = [&](int id, CtrlKind kind, const char* text, CRect r, DWORD style = 0) {
    t.controls.push_back({id, kind, text, r, style});
  };
  add(1117, CtrlKind::Static, "General Volume:", {6, 6, 70, 16});
  add(kConsoleVolumeText, CtrlKind::Static, "100%", {72, 6, 92, 16});
  add(1119, CtrlKind::Static, "of MIDI port:", {188, 6, 236, 16});
  add(kConsoleLeft, CtrlKind::CheckBox, "L", {306, 5, 324, 16});
  add(kConsoleRight, CtrlKind::CheckBox, "R", {326, 5, 344, 16});
  add(1121, CtrlKind::Static, "General transposition by:", {6, 22, 104, 32});
  add(1122, CtrlKind::Static, "halftones", {144, 22, 184, 32});
  add(1124, CtrlKind::Static, "Tempo:", {190, 22, 216, 32});
  add(kConsoleTempoText, CtrlKind::Static, "00", {324, 22, 344, 32});
  add(1127, CtrlKind::Static, "Measure/Beat:", {6, 38, 64, 48});
  add(kConsolePositionText, CtrlKind::Static, "0 : 0", {66, 38, 100, 48});
  add(kConsoleInstruments, CtrlKind::Button, "Set Instrument ...", {350, 4, 424, 16});
  add(kConsoleDefault, CtrlKind::Button, "Default", {350, 20, 424, 32});
  add(kConsoleClose, CtrlKind::Button, "Close", {350, 36, 424, 50});
  const struct {
    int id;
    const char* text;
    int column;
  } headers[] = {{1129, "Track", kStripTrack},
                 {1131, "Part Name", kStripName},
                 {kHeaderChannel, "Chan/Port/Lock", kStripChannel},
                 {kHeaderInstrument, "Instrument...", kStripInstrument},
                 {1134, "Mute", kStripMute},
                 {1135, "Solo", kStripSolo},
                 {1136, "Volume", kStripVolume},
                 {1137, "Pan", kStripPan},
                 {1138, "Transp.", kStripTransposition}};
  for (const auto& h : headers) {
    const Column& c = ColumnOf(h.column);
    // Some headers span several columns: Volume and Pan reach 16 units over their number, so
    // Volume runs from 252 to 314. Track also covers the colour swatch, and the channel header
    // covers port and lock.
    const int right = h.column == kStripVolume || h.column == kStripPan ? c.right + 16
                      : h.column == kStripTrack                         ? ColumnOf(kStripColour).right
                      : h.column == kStripChannel                       ? ColumnOf(kStripLock).right
                                                                        : c.right;
    add(h.id, CtrlKind::Static, h.text, {c.left, kHeaderTop, right, kHeaderTop + 10});
  }
  return t;
}

void FillTranspositions(skin::CPxComboBox* combo, int selected) {
  if (!combo) return;
  combo->ResetContent();
  for (int v = kConsoleTranspositionRange; v >= -kConsoleTranspositionRange; --v) {
    const int i = combo->AddString(Format("%d", v));
    // The list runs from the highest value down, so an index is not the transposition itself. The
    // value is kept as item data, sign-extended on the way in, and RefreshStrips casts it back: -3
    // comes out as -3.
    combo->SetItemData(i, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(v)));
    if (v == selected) combo->SetCurSel(i);
  }
}

// Port 0 is A and port 2 is C.
std::string PortLetter(int port) { return std::string(1, static_cast<char>('A' + port)); }

}  // namespace

// ---- the console ----

CPlaybackConsole::CPlaybackConsole() : CDialog(kConsoleTemplate) { g_instance = this; }

CPlaybackConsole::~CPlaybackConsole() {
  MidRemoveTransportDisplay(this);
  // A newer console may already have taken over g_instance: when g_console is assigned a new
  // object, the new constructor runs before the old destructor. The test keeps the old one from
  // clearing the new pointer.
  if (g_instance == this) g_instance = nullptr;
}

CPlaybackConsole* CPlaybackConsole::Instance() { return g_instance; }

namespace {
// Set while a console asked for at start-up waits for the main window.
bool g_consoleWaiting = false;
}  // namespace

// Can be called repeatedly. Asking for an existing console at most shows it, asking without a
// current document does nothing, and turning it off also cancels a console that is still waiting.
void MidShowConsole(bool wanted, bool visible) {
  if (!wanted) {
    // The queued call looks at this flag and does nothing once it is cleared.
    g_consoleWaiting = false;
    if (g_console && g_console->IsWindow()) {
      // Must come before DestroyWindow, because the position is read from the live window.
      g_console->RememberPosition();
      g_console->DestroyWindow();
    }
    g_console.reset();
    return;
  }
  CMidDoc* doc = CMidDoc::Current();
  if (!doc) return;
  if (g_console && g_console->IsWindow()) {
    if (visible && !g_console->IsWindowVisible()) g_console->ShowWindow(SW_SHOW);
    return;
  }
  // A file opened at start-up comes before the main window shows; a console
  // made then would stay under it, so it waits for the program to run.
  if (CWnd* main = AfxGetMainWnd(); !g_consoleWaiting && main && main->GetWidget() && !main->IsWindowVisible()) {
    g_consoleWaiting = true;
    QTimer::singleShot(0, [visible] {
      // Closed meanwhile: nothing to show.
      if (!g_consoleWaiting) return;
      // The flag is still set during this call, and that makes the start-up test above fail. The
      // console is therefore created now instead of being queued once more, even if the main
      // window is still hidden.
      MidShowConsole(true, visible);
      g_consoleWaiting = false;
    });
    return;
  }
  CWaitCursor wait;
  g_console = std::make_unique<CPlaybackConsole>();
  RegisterDialogTemplate(kConsoleTemplate, BuildTemplate());
  // Dropping the object after a failed Create leaves g_console empty, so the next request starts
  // afresh.
  if (!g_console->Create(kConsoleTemplate, nullptr)) {
    g_console.reset();
    return;
  }
  if (!visible) g_console->ShowWindow(SW_HIDE);
}

// The strips' rows: their controls report here, and it hands every command
// and scroll on to the console.
class CPlaybackConsole::StripPanel : public CWnd {
 public:
  explicit StripPanel(CPlaybackConsole& console) : m_console(console) {}
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override { return m_console.OnCommand(wParam, lParam); }
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override { m_console.OnHScroll(code, pos, bar); }
  // Space on a strip plays or pauses, except while a name is typed.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_SPACE) return FALSE;
    for (int row = 0; row < m_console.StripCount(); ++row)
      if (CEdit* name = m_console.StripNameEdit(row); name && name->GetSafeHwnd() == msg->hwnd) return FALSE;
    // Without a document the key is still consumed and does not reach the focused control.
    if (CMidDoc* doc = CMidDoc::Current()) doc->TogglePlay();
    return TRUE;
  }
  BOOL OnMouseWheel(UINT, short delta, CPoint) override {
    // Each wheel event moves one row, whatever the size of delta.
    m_console.ScrollStrips(delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return TRUE;
  }
  void OnPaint() override {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Consecutive strips of one track share a band.
    int band = 0;
    for (int row = 0; row < m_console.StripCount(); ++row) {
      // The band flips where the track changes, not at each row: tracks 1, 1, 2, 3 are painted
      // light, light, dark, light.
      if (row > 0 && m_console.StripVoice(row)->track != m_console.StripVoice(row - 1)->track) band ^= 1;
      const int top = m_console.StripTop(row);
      dc.FillSolidRect(qv::gdi::Rect{client.left, top, client.right, top + m_console.m_rowPitchPx},
                       band ? kBandDark : kBandLight);
    }
  }

 private:
  CPlaybackConsole& m_console;
};

skin::CPxComboBox* CPlaybackConsole::Combo(UINT id) {
  if (id == kConsolePort) return &m_portChoice;
  if (id == kConsoleTransposition) return &m_generalTransposition;
  // Strip ids count up row by row from kConsoleFirstStripId, so division gives the row and the
  // remainder the column. A negative offset is refused first, since integer division would round a
  // small one to row 0. A row past the end gives null from StripCombo.
  const int offset = static_cast<int>(id) - kConsoleFirstStripId;
  if (offset < 0) return nullptr;
  return StripCombo(offset / kConsoleStripColumns, offset % kConsoleStripColumns);
}

// The order of the steps matters: the pixel measures come first because the panel and strips are
// sized from them, then the strips are made and laid out, and Fill comes after that because it
// writes into their controls.
BOOL CPlaybackConsole::OnInitDialog() {
  CDialog::OnInitDialog();
  MapMessage(kMsgSyncStrips, [this](WPARAM, LPARAM) -> LRESULT {
    if (CMidDoc* doc = CMidDoc::Current()) SyncStrips(*doc);
    return 0;
  });
  RegisterImages();
  // Turns dialog units into pixels for the dialog's current font.
  auto place = [this](int left, int top, int right, int bottom) {
    CRect r(left, top, right, bottom);
    MapDialogRect(&r);
    return r;
  };
  m_volume.Create(this, kConsoleVolume, place(94, 6, 182, 16));
  m_volume.SetRange(0, 100);
  m_tempo.Create(this, kConsoleTempo, place(218, 22, 320, 32));
  m_tempo.SetRange(kConsoleTempoMin, kConsoleTempoMax);
  m_position.Create(this, kConsolePosition, place(102, 38, 240, 48));
  const UINT ids[] = {kConsoleRewind, kConsoleStop, kConsolePlay, kConsoleRecord};
  const std::vector<UINT> images[] = {
      {kImgRewind}, {kImgStop, kImgStopLit}, {kImgPlay, kImgPlayLit, kImgPause}, {kImgRecord, kImgRecordLit}};
  // An empty rectangle is enough to convert the starting point. From there the buttons step in
  // pixels, 29 wide plus a gap of 2, so they start 31 apart.
  CRect first = place(244, 36, 244, 36);
  for (int i = 0; i < 4; ++i)
    m_transport[i].Create(this, ids[i],
                          CRect(first.left + i * (kButtonW + 2), first.top, first.left + i * (kButtonW + 2) + kButtonW,
                                first.top + kButtonH),
                          images[i]);
  m_portChoice.Create(this, kConsolePort, place(238, 4, 300, 16));
  m_generalTransposition.Create(this, kConsoleTransposition, place(106, 20, 140, 32));
  const CRect pitch = place(0, kFirstRowTop, kScrollWidthDu, kFirstRowTop + kRowPitch);
  // At least 1, as the height left for rows is divided by it further down.
  m_rowPitchPx = std::max(pitch.Height(), 1);
  m_headerPx = pitch.top;
  m_scrollWidthPx = pitch.Width();
  m_marginPx = place(0, 0, 0, kPanelMargin).Height();
  CRect client;
  GetClientRect(&client);
  m_widthPx = client.Width();
  // The outer panel is the visible opening and clips its child. The inner window holds all the
  // rows and is moved up behind the opening to scroll. Both have no height until LayOutStrips
  // sizes them.
  m_panel = std::make_unique<CWnd>();
  m_panel->CreateChild(this, kConsoleStripPanel, CRect(0, m_headerPx, client.Width() - m_scrollWidthPx, m_headerPx));
  m_rows = std::make_unique<StripPanel>(*this);
  m_rows->CreateChild(m_panel.get(), 0, CRect(0, 0, client.Width() - m_scrollWidthPx, 0));
  m_stripScroll.Create(this, kConsoleStripScroll,
                       CRect(client.Width() - m_scrollWidthPx, m_headerPx, client.Width(), m_headerPx + 1), false);
  // As many rows as fit above the bottom limit are shown at once.
  const CRect work = GetDesktopWorkArea();
  // An empty work area counts as reaching the fixed limit.
  const int bottom =
      std::min(kStripsBottomLimit, work.bottom > work.top ? static_cast<int>(work.bottom) : kStripsBottomLimit);
  // Only whole rows count: with a bottom of 1024, a top of 0, a header of 136, a margin of 8 and a
  // pitch of 32, 880 pixels remain and 27 rows fit. On a very low screen one row is still allowed.
  m_maxVisibleRows = std::max((bottom - static_cast<int>(work.top) - m_headerPx - m_marginPx) / m_rowPitchPx, 1);
  CMidDoc* doc = CMidDoc::Current();
  const std::vector<MidConsoleStrip> strips = doc ? MidConsoleStrips(*doc) : std::vector<MidConsoleStrip>{};
  for (std::size_t row = 0; row < strips.size(); ++row)
    m_strips.push_back(MakeStrip(strips[row], static_cast<int>(row)));
  // MakeStrip gives most of the controls a placeholder rectangle of one pixel, so they get their
  // real places here.
  LayOutStrips();
  if (doc) Fill(*doc);
  // Read after Fill, because ShowTempo inside it sets m_shownTempo.
  m_openingTempo = m_shownTempo;
  for (const UINT side : {kConsoleLeft, kConsoleRight})
    DoubleClickFilter::Install(GetDlgItem(side), [this, side] {
      if (CMidDoc* current = CMidDoc::Current()) ChooseSide(*current, side, true);
    });
  MidAddTransportDisplay(this);
  Place();
  return TRUE;
}

// The starting point is the last remembered position, else one worked out from the main window's
// frame, else wherever the dialog opened. PlaceOnWorkArea has the final say in each case.
void CPlaybackConsole::Place() {
  CRect own;
  GetWindowRect(&own);
  const CRect work = GetDesktopWorkArea();
  CPoint at(own.left, own.top);
  if (g_lastPosition) {
    at = *g_lastPosition;
  } else if (CWnd* main = AfxGetMainWnd()) {
    CRect frame;
    main->GetWindowRect(&frame);
    at = MidPlaceConsole(own.Size(), &frame, work);
  }
  PlaceOnWorkArea(*this, at);
}

// The position goes into a file-level variable, so it outlives this console and Place can use it
// for the next one.
void CPlaybackConsole::RememberPosition() {
  CRect own;
  GetWindowRect(&own);
  g_lastPosition = CPoint(own.left, own.top);
}

skin::CPxBitmapButton* CPlaybackConsole::StripButton(int row, int column) {
  if (row < 0 || row >= StripCount()) return nullptr;
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  // Columns other than mute and solo give null, the lock included.
  return column == kStripMute ? &s.mute : column == kStripSolo ? &s.solo : nullptr;
}

skin::CPxColorLabel* CPlaybackConsole::StripColour(int row) {
  if (row < 0 || row >= StripCount()) return nullptr;
  return &m_strips[static_cast<std::size_t>(row)]->colour;
}

skin::CPxScrollBar* CPlaybackConsole::Scroll(UINT id) {
  if (id == kConsoleVolume) return &m_volume;
  if (id == kConsoleTempo) return &m_tempo;
  if (id == kConsolePosition) return &m_position;
  const int offset = static_cast<int>(id) - kConsoleFirstStripId;
  const int row = offset / kConsoleStripColumns, column = offset % kConsoleStripColumns;
  // The row and column worked out from a negative offset are meaningless, so this test must stay
  // ahead of the access to m_strips.
  if (offset < 0 || row >= StripCount()) return nullptr;
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  return column == kStripVolume ? &s.volume : column == kStripPan ? &s.pan : nullptr;
}

// Refills everything from the document, lists included. The strip list itself is left alone;
// SyncStrips is what adds and removes strips.
void CPlaybackConsole::Fill(CMidDoc& doc) {
  // The old value is put back at the end instead of false, because FillStrip and RefreshStrips set
  // the same flag inside this call and must not end it early.
  const bool filling = m_filling;
  m_filling = true;
  ShowTransport(doc);
  FillTranspositions(Combo(kConsoleTransposition), doc.generalTransposition);
  if (skin::CPxComboBox* ports = Combo(kConsolePort)) {
    ports->ResetContent();
    int enabled = 0;
    for (int p = 0; p < kMaxPorts; ++p) enabled += doc.Player().outputMask >> p & 1;
    // The entry for all ports is offered from two enabled ports on. A mask of binary 101 gives
    // "All devices", A and C; a mask of 100 gives C alone.
    if (enabled >= 2) ports->SetItemData(ports->AddString("All devices"), kConsoleAllPorts);
    for (int p = 0; p < kMaxPorts; ++p)
      if (doc.Player().outputMask >> p & 1)
        ports->SetItemData(ports->AddString(PortLetter(p)), static_cast<unsigned>(p));
    // The first entry becomes current, so an earlier port choice is lost on each refill.
    ports->SetCurSel(0);
  }
  // The lock column shows only for a document linked to a score.
  SetDlgItemText(kHeaderChannel, doc.Context().scoreLinked ? "Chan/Port/Lock" : "Chan/Port");
  // ShowGeneralVolume reads the port choice and both boxes, so all three are set before it is
  // called.
  CheckDlgButton(kConsoleLeft, BST_CHECKED);
  CheckDlgButton(kConsoleRight, BST_CHECKED);
  ShowGeneralVolume(doc);
  ShowPosition(doc);
  ShowTempo(doc);
  for (int row = 0; row < StripCount(); ++row) FillStrip(doc, row);
  // Follows FillStrip because it selects the instrument by index in the list built there.
  RefreshStrips(doc);
  m_filling = filling;
}

// Creates a strip's controls inside m_rows but leaves most of them without values. The ids use the
// given row for now, and PlaceStrip numbers them again when rows shift.
std::unique_ptr<CPlaybackConsole::Strip> CPlaybackConsole::MakeStrip(const MidConsoleStrip& voice, int row) {
  auto s = std::make_unique<Strip>();
  s->strip = voice;
  CWnd* rows = m_rows.get();
  QWidget* host = rows->GetWidget();
  auto make = [&](CtrlKind kind, int column) {
    return qv::ui::MakeControl(*rows, host, static_cast<int>(kind), static_cast<int>(StripId(row, column)), "", 0);
  };
  s->track.reset(make(CtrlKind::Static, kStripTrack));
  // The pointer is null if the control made is not a CEdit, which is why the code using the name
  // field tests it first.
  s->name.reset(dynamic_cast<CEdit*>(make(CtrlKind::Edit, kStripName)));
  s->volumeText.reset(make(CtrlKind::Static, kStripVolumeText));
  s->panText.reset(make(CtrlKind::Static, kStripPanText));
  const CRect none(0, 0, 1, 1);
  // The voice's swatch: its channel number on the channel's colour.
  s->colour.Create(voice.key & 15, midviews::ChannelColour(voice.key & 15), none, rows, StripId(row, kStripColour));
  s->channel.Create(rows, StripId(row, kStripChannel), none);
  s->port.Create(rows, StripId(row, kStripPort), none);
  s->lock.Create(rows, StripId(row, kStripLock), none, {kImgOff, kImgOn});
  s->lock.SetCheckButton(true);
  s->instrument.Create(rows, StripId(row, kStripInstrument), none);
  s->mute.Create(rows, StripId(row, kStripMute), none, {kImgOff, kImgOn});
  s->mute.SetCheckButton(true);
  s->solo.Create(rows, StripId(row, kStripSolo), none, {kImgOff, kImgOn});
  s->solo.SetCheckButton(true);
  s->volume.Create(rows, StripId(row, kStripVolume), none);
  s->volume.SetRange(0, kConsoleControllerMax);
  s->pan.Create(rows, StripId(row, kStripPan), none);
  s->pan.SetRange(0, kConsoleControllerMax);
  s->transposition.Create(rows, StripId(row, kStripTransposition), none);
  return s;
}

// Gives a strip's controls the ids and places of its row.
void CPlaybackConsole::PlaceStrip(Strip& s, int row) {
  // Measured from the top of m_rows, without the scroll offset: scrolling moves that whole window,
  // so strips need no new places for it.
  const int top = row * m_rowPitchPx;
  auto put = [&](CWnd* w, int column, bool square = false) {
    if (!w || !w->IsWindow()) return;
    const Column& c = ColumnOf(column);
    CRect r(c.left, 0, c.right, kRowHeight);
    MapDialogRect(&r);
    // Check boxes do not fill their column: their width is at most 18 pixels, or the control's
    // height plus 2 if that is less.
    if (square) r.right = r.left + std::min(kCheckSize, r.Height() + 2);
    w->SetDlgCtrlID(static_cast<int>(StripId(row, column)));
    // Centres the control in its row: with a pitch of 32 and a height of 24, row 2 starts at 64
    // and the control at 68.
    w->MoveWindow(r.left, top + (m_rowPitchPx - r.Height()) / 2, r.Width(), r.Height());
  };
  put(s.track.get(), kStripTrack);
  put(&s.colour, kStripColour);
  put(s.name.get(), kStripName);
  put(&s.channel, kStripChannel);
  put(&s.port, kStripPort);
  put(&s.lock, kStripLock, true);
  put(&s.instrument, kStripInstrument);
  put(&s.mute, kStripMute, true);
  put(&s.solo, kStripSolo, true);
  put(&s.volume, kStripVolume);
  put(s.volumeText.get(), kStripVolumeText);
  put(&s.pan, kStripPan);
  put(s.panText.get(), kStripPanText);
  put(&s.transposition, kStripTransposition);
}

MidConsoleSizing CPlaybackConsole::Sizing() const {
  return {.headerPx = m_headerPx, .rowPitchPx = m_rowPitchPx, .marginPx = m_marginPx, .maxRows = m_maxVisibleRows};
}

// Rows, panel, scroll bar and the console's height after the strips changed.
void CPlaybackConsole::LayOutStrips() {
  const int count = StripCount();
  for (int row = 0; row < count; ++row) PlaceStrip(*m_strips[static_cast<std::size_t>(row)], row);
  const MidConsoleSizing sizing = Sizing();
  // A negative m_wantedRows means as many rows as allowed. Otherwise it is the number the user
  // chose by resizing, held within the limits for the present strip count.
  const int rows =
      m_wantedRows < 0 ? sizing.MaxRows(count) : std::clamp(m_wantedRows, sizing.MinRows(count), sizing.MaxRows(count));
  // Makes OnSize ignore the resize below. Otherwise a height set by the program would be taken for
  // the user's choice and stored in m_wantedRows.
  m_resizing = true;
  // Qt holds a resize within the widget's minimum and maximum size, so the limits for the new
  // strip count must be in place first.
  ApplySizeLimits();
  // The console's height follows: the header, the rows shown and a margin.
  if (QWidget* w = GetWidget()) w->resize(m_widthPx, sizing.ClientHeight(rows));
  m_resizing = false;
  // Called directly because OnSize was held off during the resize.
  ShowRows(rows, sizing.ClientHeight(rows));
  m_rows->Invalidate();
}

void CPlaybackConsole::ApplySizeLimits() {
  QWidget* w = GetWidget();
  if (!w) return;
  const MidConsoleSizing sizing = Sizing();
  const int count = StripCount();
  // Sideways the console never changes; its height goes by whole rows.
  w->setMinimumSize(m_widthPx, sizing.ClientHeight(sizing.MinRows(count)));
  w->setMaximumSize(m_widthPx, sizing.ClientHeight(sizing.MaxRows(count)));
  // Size increments count from the base size, here the height with no rows, so the steps fall on
  // whole rows.
  w->setBaseSize(m_widthPx, sizing.ClientHeight(0));
  w->setSizeIncrement(0, m_rowPitchPx);
}

void CPlaybackConsole::ShowRows(int rows, int clientHeight) {
  const int count = StripCount();
  m_visibleRows = rows;
  // Fewer strips or a taller window can leave the old first row too far down: with 20 strips, 8 of
  // them visible, a first row of 15 becomes 12.
  m_firstRow = std::clamp(m_firstRow, 0, std::max(count - m_visibleRows, 0));
  // The panel fills the space between the headers and the bottom margin.
  const int panelHeight = std::max(clientHeight - m_headerPx - m_marginPx, rows * m_rowPitchPx);
  const int width = m_widthPx - m_scrollWidthPx;
  m_panel->MoveWindow(0, m_headerPx, width, std::max(panelHeight, 0));
  // Scrolled rows lie above the panel's top edge: a first row of 3 with a pitch of 32 puts the
  // window at -96.
  m_rows->MoveWindow(0, -m_firstRow * m_rowPitchPx, width, std::max(count * m_rowPitchPx, 1));
  m_stripScroll.MoveWindow(width, m_headerPx, m_scrollWidthPx, std::max(panelHeight, 1));
  // The range ends at the last possible first row, so the bar's position is the first visible row
  // itself.
  m_stripScroll.SetRange(0, std::max(count - m_visibleRows, 0));
  m_stripScroll.SetPos(m_firstRow);
  m_stripScroll.ShowWindow(count > m_visibleRows ? SW_SHOW : SW_HIDE);
}

void CPlaybackConsole::OnSize(UINT, int, int cy) {
  // Size messages can arrive before OnInitDialog has made the panels, and LayOutStrips does its
  // own arranging.
  if (m_resizing || !m_panel || !m_rows) return;
  const MidConsoleSizing sizing = Sizing();
  const int count = StripCount();
  const int rows = sizing.RowsForHeight(cy, count);
  // Sized to show every strip it may: it follows the strips again.
  m_wantedRows = rows >= sizing.MaxRows(count) ? -1 : rows;
  ShowRows(rows, cy);
}

void CPlaybackConsole::ScrollStrips(UINT code, int pos) {
  const int last = std::max(StripCount() - m_visibleRows, 0);
  int first = m_firstRow;
  switch (code) {
    case SB_LINEUP:
      --first;
      break;
    case SB_LINEDOWN:
      ++first;
      break;
    case SB_PAGEUP:
      first -= kStripsPage;
      break;
    case SB_PAGEDOWN:
      first += kStripsPage;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      first = pos;
      break;
    case SB_TOP:
      first = 0;
      break;
    case SB_BOTTOM:
      first = last;
      break;
    default:
      return;
  }
  // Clamping after the switch lets each case step past the ends freely. An unchanged row returns
  // before anything is moved.
  first = std::clamp(first, 0, last);
  if (first == m_firstRow) return;
  m_firstRow = first;
  CRect r;
  m_rows->GetClientRect(&r);
  // Only the vertical place changes. The controls are children of this window and travel with it.
  m_rows->MoveWindow(0, -m_firstRow * m_rowPitchPx, r.Width(), r.Height());
  m_stripScroll.SetPos(m_firstRow);
}

void CPlaybackConsole::OnVScroll(UINT code, UINT pos, CWnd* bar) {
  // Messages from other bars are ignored here.
  if (bar == &m_stripScroll) ScrollStrips(code, static_cast<int>(pos));
}

// Uses the same origin as PlaceStrip, so the painted bands line up with the controls.
int CPlaybackConsole::StripTop(int row) const { return row * m_rowPitchPx; }

const MidConsoleStrip* CPlaybackConsole::StripVoice(int row) const {
  if (row < 0 || row >= StripCount()) return nullptr;
  // The strips are held by pointer, so this address survives insertions and layout but not the
  // removal of the strip itself.
  return &m_strips[static_cast<std::size_t>(row)]->strip;
}

skin::CPxComboBox* CPlaybackConsole::StripCombo(int row, int column) {
  if (row < 0 || row >= StripCount()) return nullptr;
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  switch (column) {
    case kStripChannel:
      return &s.channel;
    case kStripPort:
      return &s.port;
    case kStripInstrument:
      return &s.instrument;
    case kStripTransposition:
      return &s.transposition;
    default:
      return nullptr;
  }
}

CEdit* CPlaybackConsole::StripNameEdit(int row) {
  if (row < 0 || row >= StripCount()) return nullptr;
  return m_strips[static_cast<std::size_t>(row)]->name.get();
}

// Rebuilds the texts and lists of one strip. Volume, pan, mute, solo and the chosen instrument are
// left to RefreshStrips, so callers run that afterwards. The row is not checked and must exist.
void CPlaybackConsole::FillStrip(CMidDoc& doc, int row) {
  const bool filling = m_filling;
  m_filling = true;
  Strip& strip = *m_strips[static_cast<std::size_t>(row)];
  const MidConsoleStrip& s = strip.strip;
  if (strip.track) strip.track->SetWindowText(Format("%d", s.track));
  strip.colour.SetNumber(s.key & 15);
  strip.colour.SetColor(MidConsoleStripColour(doc, s));
  const CMidTrack* t = doc.Context().song.GetTrack(s.track);
  // Kept so that CommitName can tell an edited name from an untouched one.
  strip.committedName = t ? MidConsoleVoiceName(*t, s.slot) : std::string();
  if (strip.name) {
    strip.name->SetWindowText(strip.committedName);
    strip.name->SetSel(0, 0);  // the name's start shows
  }
  strip.channel.ResetContent();
  for (int ch = 1; ch <= kChannelsPerPort; ++ch) strip.channel.AddString(Format("%2d", ch));
  // A key holds the port above the low four bits and the channel from 0 within them: key 35 is 2 *
  // 16 + 3, so port C and the list entry that reads 4.
  strip.channel.SetCurSel(s.key & 15);
  strip.port.ResetContent();
  for (int p = 0; p < kMaxPorts; ++p)
    if (doc.Player().outputMask >> p & 1)
      strip.port.SetItemData(strip.port.AddString(PortLetter(p)), static_cast<unsigned>(p));
  // Disabled ports are missing from the list, so the entry is found by its item data: with ports A
  // and C enabled, port 2 sits at index 1. If the voice's port is disabled, nothing is selected
  // here.
  for (int i = 0; i < strip.port.GetCount(); ++i)
    if (static_cast<int>(strip.port.GetItemData(i)) == (s.key >> 4)) strip.port.SetCurSel(i);
  // The lock belongs to a score's voice: shown only for a linked document.
  strip.lock.ShowWindow(doc.Context().scoreLinked ? SW_SHOW : SW_HIDE);
  strip.lock.SetState(doc.IsVoiceLocked(s.track, s.slot) ? 1 : 0);
  strip.instrument.ResetContent();
  // All 128 programs are added in order, so a list index is the program number; RefreshStrips
  // relies on that.
  for (int p = 0; p < 128; ++p)
    strip.instrument.AddString(midviews::MviewChannelEntryName(doc.Context(), s.track, s.key, p));
  // A key outside the table borrows the first entry's settings instead of reading past the end.
  const MidChannelSettings& cs =
      s.key < kChannelKeys ? doc.Context().channelSettings[s.key] : doc.Context().channelSettings[0];
  FillTranspositions(&strip.transposition, cs.transposition);
  m_filling = filling;
}

// Turns the shown strips into the wanted ones by single insertions and removals, so the controls
// of voices that stay are kept.
void CPlaybackConsole::SyncStrips(CMidDoc& doc) {
  std::vector<MidConsoleStrip> shown;
  for (const auto& s : m_strips) shown.push_back(s->strip);
  const std::vector<MidConsoleStrip> wanted = MidConsoleStrips(doc);
  const std::vector<MidStripChange> changes = MidConsoleStripChanges(shown, wanted);
  // The changes are applied in sequence, so each row number refers to the list as the earlier
  // changes have left it.
  for (const MidStripChange& c : changes) {
    if (c.insert) {
      m_strips.insert(m_strips.begin() + c.row, MakeStrip(c.strip, c.row));
      // Qt does not show a child added to a parent that is already visible until it is asked to,
      // so these plain controls are shown by hand.
      for (CWnd* w : std::initializer_list<CWnd*>{m_strips[static_cast<std::size_t>(c.row)]->track.get(),
                                                  m_strips[static_cast<std::size_t>(c.row)]->name.get(),
                                                  m_strips[static_cast<std::size_t>(c.row)]->volumeText.get(),
                                                  m_strips[static_cast<std::size_t>(c.row)]->panText.get()})
        if (w) w->ShowWindow(SW_SHOW);
    } else {
      m_strips.erase(m_strips.begin() + c.row);
    }
  }
  // A kept voice may have moved to another key.
  bool rekeyed = false;
  for (std::size_t row = 0; row < m_strips.size(); ++row) {
    // Track and slot identify the voice. A different key means that the same voice now plays on
    // another channel or port.
    MidConsoleStrip& s = m_strips[row]->strip;
    for (const MidConsoleStrip& w : wanted)
      if (w.track == s.track && w.slot == s.slot && w.key != s.key) {
        s.key = w.key;
        rekeyed = true;
      }
  }
  // Event edits lead here as well, and when no voice has come, gone or moved, the layout and lists
  // stay untouched.
  if (changes.empty() && !rekeyed) return;
  // Gives the controls the ids and places of their final rows before they are filled.
  LayOutStrips();
  for (const MidStripChange& c : changes)
    if (c.insert) {
      // Later changes may have shifted an inserted strip away from its recorded row, so it is
      // looked up by content.
      for (int row = 0; row < StripCount(); ++row)
        if (m_strips[static_cast<std::size_t>(row)]->strip == c.strip) FillStrip(doc, row);
    }
  if (rekeyed)
    for (int row = 0; row < StripCount(); ++row) FillStrip(doc, row);
  RefreshStrips(doc);
}

void CPlaybackConsole::CommitName(int row) {
  CMidDoc* doc = CMidDoc::Current();
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  if (!doc || !s.name) return;
  const std::string text = s.name->GetWindowText();
  // Leaving the field without a change ends here, so neither the song nor the views are touched.
  if (text == s.committedName) return;
  // The other views hear about it only if the name was accepted. ShowNames below runs either way,
  // so a refused text gives way to the name the song holds.
  if (MidConsoleSetVoiceName(*doc, s.strip, text)) doc->UpdateViews(nullptr, kHintTrackName, nullptr);
  // Every strip of the track shows its voice's name again.
  ShowNames(*doc, s.strip.track);
}

void CPlaybackConsole::ShowNames(CMidDoc& doc, int track) {
  for (auto& strip : m_strips) {
    Strip& other = *strip;
    // A negative track stands for all tracks.
    if (track >= 0 && other.strip.track != track) continue;
    const CMidTrack* t = doc.Context().song.GetTrack(other.strip.track);
    other.committedName = t ? MidConsoleVoiceName(*t, other.strip.slot) : std::string();
    if (other.name) other.name->SetWindowText(other.committedName);
  }
}

// A score's performance plays the program its channel record holds: the
// voice's program change at the start follows it. The score keeps the
// program and the next conversion writes it anyway, so this is neither an
// edit nor an undo step.
void CPlaybackConsole::KeepProgramInPerformance(CMidDoc& doc, const MidConsoleStrip& strip, int program) {
  if (!doc.IsPerformance() || doc.IsPlayingOrRecording()) return;
  CMidTrack* t = doc.Context().song.GetTrack(strip.track);
  if (!t) return;
  MidScopedDocument scope(doc.Context());
  // When the program already matches, nothing is written and the steps below are skipped.
  if (t->GetProgramAt(strip.slot, 0) == program) return;
  // Stays in force until the function returns and so covers the change to the track.
  const KeepPerformanceUnedited keep(doc);
  // The earlier setting is put back rather than simply turned on, since journaling may have been
  // off before this call.
  const bool journaling = doc.Context().journaling;
  doc.Context().journaling = false;
  t->SetProgram(strip.slot, 0, program);
  doc.Context().journaling = journaling;
}

// Copies the channel settings into the strips' controls. The lists must have been filled by
// FillStrip, as entries are only selected here.
void CPlaybackConsole::RefreshStrips(CMidDoc& doc) {
  const bool filling = m_filling;
  m_filling = true;
  for (int row = 0; row < StripCount(); ++row) {
    Strip& s = *m_strips[static_cast<std::size_t>(row)];
    // Such a key has no settings entry; the strip keeps what it shows.
    if (s.strip.key >= kChannelKeys) continue;
    const MidChannelSettings& cs = doc.Context().channelSettings[s.strip.key];
    // The swatch follows the score's colour mode and part colours.
    if (const qv::gdi::ColorRef colour = MidConsoleStripColour(doc, s.strip); colour != s.colour.Color())
      s.colour.SetColor(colour);
    // MIDI values end at 127, so 128 and above mean that none is set: volume then shows 100 and
    // pan the centre.
    const int volume = cs.volume >= 128 ? 100 : cs.volume;
    const int pan = cs.pan >= 128 ? kPanCentre : cs.pan;
    s.mute.SetState(cs.flags & MidChannelSettings::kMuted ? 1 : 0);
    // The document holds a single soloed key, so the button lights on each strip that shares this
    // key.
    s.solo.SetState(doc.SoloedKey() == s.strip.key ? 1 : 0);
    s.volume.SetPos(volume);
    s.pan.SetPos(pan);
    if (s.volumeText) s.volumeText->SetWindowText(Format("%d", volume));
    // The text counts from the centre: the centre reads 0 and lower positions are negative.
    if (s.panText) s.panText->SetWindowText(Format("%d", pan - kPanCentre));
    s.instrument.SetCurSel(cs.program >= 128 ? 0 : cs.program);
    // This refresh can also write to the song, not just read from it, when the document is a
    // performance.
    if (cs.program < 128) KeepProgramInPerformance(doc, s.strip, cs.program);
    // The entry is found by its stored value. A transposition missing from the list leaves the
    // selection as it was.
    for (int i = 0; i < s.transposition.GetCount(); ++i)
      if (static_cast<int>(static_cast<std::intptr_t>(s.transposition.GetItemData(i))) == cs.transposition)
        s.transposition.SetCurSel(i);
  }
  m_filling = filling;
}

// The indexes follow the id order in OnInitDialog. The rewind button at 0 has a single image and
// thus no state to set.
void CPlaybackConsole::ShowTransport(CMidDoc& doc) {
  const playback::TransportButtonStates shown = playback::PlayTransportButtonStates(doc.GetTransportState());
  m_transport[1].SetState(shown.stop);
  m_transport[2].SetState(shown.play);
  m_transport[3].SetState(shown.record);
}

std::int32_t CPlaybackConsole::ShowRange(CMidDoc& doc) {
  const CMidDocContext& c = doc.Context();
  const std::int32_t start = c.playRangeStart != kUnset ? c.playRangeStart : 0;
  const std::int32_t end =
      c.playRangeEnd != kUnset ? c.playRangeEnd : static_cast<std::int32_t>(std::max(c.song.GetEndTime(), 0u));
  // An end before the start is raised to the start, so the range can be empty but not reversed.
  m_position.SetRangeClamped(start, std::max(end, start));
  return start;
}

void CPlaybackConsole::ShowSongEnd(CMidDoc& doc) {
  // The thumb stays where it was, inside the new range.
  const int at = m_position.GetScaledPos();
  ShowRange(doc);
  int low = 0, high = 0;
  m_position.GetRange(&low, &high);
  // The range comes back in the bar's own units while the thumb is in song time, so both ends are
  // shifted up before comparing: with a shift of 2 and a high end of 1000, a thumb at 5000 moves
  // to 4000.
  const int kept = std::clamp(at, low << m_position.Shift(), high << m_position.Shift());
  m_position.SetScaledPos(kept);
  // The text needs a change only if the thumb had to move.
  if (kept == at) return;
  MidScopedDocument scope(doc.Context());
  SetDlgItemText(kConsolePositionText, MidFormatTime(kept, MidTimeFormat::MeasureBeat));
}

void CPlaybackConsole::ShowPosition(CMidDoc& doc) {
  const std::int32_t start = ShowRange(doc);
  // Without a play position the thumb stands at the start of the range.
  const std::int32_t at = doc.PlayPosition() != kUnset ? doc.PlayPosition() : start;
  m_position.SetScaledPos(at);
  MidScopedDocument scope(doc.Context());
  SetDlgItemText(kConsolePositionText, MidFormatTime(at, MidTimeFormat::MeasureBeat));
}

void CPlaybackConsole::ShowGeneralVolume(CMidDoc& doc) {
  const MidGeneralVolumeShown shown = MidConsoleGeneralVolume(
      SelectedData(Combo(kConsolePort)), IsDlgButtonChecked(kConsoleLeft) != 0, IsDlgButtonChecked(kConsoleRight) != 0,
      doc.Player().outputMask, static_cast<int>(doc.listMidiDevices().outputs.size()));
  for (const UINT side : {kConsoleLeft, kConsoleRight}) {
    // When the sides cannot be chosen, both boxes are checked as well as disabled, so no earlier
    // one-sided choice stays on show.
    if (!shown.sidesChoosable) CheckDlgButton(side, BST_CHECKED);
    if (CWnd* box = GetDlgItem(side)) box->EnableWindow(shown.sidesChoosable);
  }
  // A negative percentage means there is no value to show, and the last one stays.
  if (shown.percent >= 0) m_generalVolume = shown.percent;
  m_volume.SetPos(m_generalVolume);
  SetDlgItemText(kConsoleVolumeText, Format("%d%%", m_generalVolume));
}

// Runs after the box has taken its click. If that left both sides off, the other one is switched
// on: with L alone checked, clicking L leaves R alone. With only set, the given side is checked
// and the other cleared.
void CPlaybackConsole::ChooseSide(CMidDoc& doc, UINT id, bool only) {
  const UINT other = id == kConsoleLeft ? kConsoleRight : kConsoleLeft;
  if (only) {
    CheckDlgButton(id, BST_CHECKED);
    CheckDlgButton(other, BST_UNCHECKED);
  } else if (!IsDlgButtonChecked(id) && !IsDlgButtonChecked(other)) {
    CheckDlgButton(other, BST_CHECKED);
  }
  ShowGeneralVolume(doc);
}

void CPlaybackConsole::ShowTempo(CMidDoc& doc) {
  m_shownTempo = MidConsoleBeatTempo(doc);
  m_tempo.SetPos(m_shownTempo);
  SetDlgItemText(kConsoleTempoText, Format("%3d", m_shownTempo));
}

void CPlaybackConsole::OnDocumentUpdate(CMidDoc& doc, int hint) {
  // The object can exist while its window does not, and the controls touched below need the
  // window.
  if (!IsWindow()) return;
  switch (hint) {
    case kHintTransport:
      ShowTransport(doc);
      break;
    // Each position hint during a drag sets the counter to 2. After the release the next two hints
    // count it down to 0, and the third moves the thumb again.
    case kHintPlayPosition:
      // Just after the thumb was let go the library still reports the old place.
      if (m_dragging) m_skipPositions = 2;
      else if (m_skipPositions > 0) --m_skipPositions;
      else ShowPosition(doc);
      break;
    case kHintPlayRange:
      ShowTempo(doc);
      ShowPosition(doc);
      break;
    case kHintInstrumentSettings:
      // Other ports or instrument sets: every list again.
      Fill(doc);
      break;
    case kHintChannelValues:
      RefreshStrips(doc);
      break;
    case kHintTrackRemoved:
      // Sent while the track is still there: the strips follow once it is gone.
      PostMessage(kMsgSyncStrips);
      break;
    case kHintTrackAdded:
    case kHintTracksReloaded:
      SyncStrips(doc);
      break;
    case kHintTrackName:
      ShowNames(doc, -1);
      break;
    default:
      // Hints that are neither listed above nor event edits leave the console as it is.
      if (!MidIsEventEditHint(hint)) break;
      // The song's end may have moved; a dragged thumb keeps its place.
      if (!m_dragging) ShowSongEnd(doc);
      // A voice's first note brings its strip, its last one takes it away
      // (a note moved to another channel does both).
      SyncStrips(doc);
      break;
  }
}

}  // namespace qv::mididoc
