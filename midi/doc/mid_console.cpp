#include "midi/doc/mid_console.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/transport_bar.h"
#include "midi/views/pickers.h"
#include "platform/skin/skin_bitmaps.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using skin::SkinGlyph;

namespace {

std::unique_ptr<CPlaybackConsole> g_console;
CPlaybackConsole* g_instance = nullptr;
// Where the console was last, while the program runs.
std::optional<CPoint> g_lastPosition;
constexpr int kWindowGap = 8;

// Layout in dialog units.
constexpr int kWidth = 434, kHeaderTop = 56, kFirstRowTop = 68, kRowPitch = 16, kRowHeight = 12;
constexpr int kAllDevices = 255;
constexpr int kVolumeStep = 10, kPanCentre = 64, kPositionPage = 8;

struct Column {
  int column;
  int left, right;
};
constexpr Column kColumns[] = {
    {kStripTrack, 4, 16},
    {kStripColour, 18, 30},
    {kStripName, 32, 82},
    {kStripChannel, 84, 112},
    {kStripPort, 114, 138},
    {kStripInstrument, 140, 206},
    {kStripMute, 208, 228},
    {kStripSolo, 230, 250},
    {kStripVolume, 252, 306},
    {kStripVolumeText, 308, 322},
    {kStripPan, 324, 370},
    {kStripPanText, 372, 388},
    {kStripTransposition, 390, 426},
};

const Column& ColumnOf(int column) {
  for (const Column& c : kColumns)
    if (c.column == column) return c;
  return kColumns[0];
}

// Button images (one per state) of the console.
constexpr UINT kImgRewind = 20792, kImgStop = 20800, kImgStopLit = 20801, kImgPlay = 20794, kImgPlayLit = 20795,
               kImgPause = 20796, kImgRecord = 20805, kImgRecordLit = 20806, kImgOff = 20813, kImgOn = 20814;
constexpr int kButtonW = 29, kButtonH = 21, kCheckSize = 18;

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

std::string Format(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

DlgTemplate BuildTemplate(const std::vector<MidConsoleStrip>& strips) {
  DlgTemplate t;
  t.caption = "PLAYBACK CONSOLE";
  const int rows = static_cast<int>(strips.size());
  t.size = {kWidth, kFirstRowTop + rows * kRowPitch + 4};
  auto add = [&](int id, CtrlKind kind, const char* text, CRect r, DWORD style = 0) {
    t.controls.push_back({id, kind, text, r, style});
  };
  add(1117, CtrlKind::Static, "General Volume:", {6, 6, 70, 16});
  add(kConsoleVolumeText, CtrlKind::Static, "100%", {72, 6, 92, 16});
  add(1119, CtrlKind::Static, "of MIDI port:", {188, 6, 236, 16});
  add(kConsolePort, CtrlKind::ComboDropList, "", {238, 4, 300, 16});
  add(kConsoleLeft, CtrlKind::CheckBox, "L", {306, 5, 324, 16});
  add(kConsoleRight, CtrlKind::CheckBox, "R", {326, 5, 344, 16});
  add(1121, CtrlKind::Static, "General transposition by:", {6, 22, 104, 32});
  add(kConsoleTransposition, CtrlKind::ComboDropList, "", {106, 20, 140, 32});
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
                 {1132, "Chan/Port", kStripChannel},
                 {21031, "Instrument...", kStripInstrument},
                 {1134, "Mute", kStripMute},
                 {1135, "Solo", kStripSolo},
                 {1136, "Volume", kStripVolume},
                 {1137, "Pan", kStripPan},
                 {1138, "Transp.", kStripTransposition}};
  for (const auto& h : headers) {
    const Column& c = ColumnOf(h.column);
    const int right = h.column == kStripVolume || h.column == kStripPan ? c.right + 16
                      : h.column == kStripTrack                         ? ColumnOf(kStripColour).right
                                                                        : c.right;
    add(h.id, CtrlKind::Static, h.text, {c.left, kHeaderTop, right, kHeaderTop + 10});
  }
  for (int row = 0; row < rows; ++row) {
    const int top = kFirstRowTop + row * kRowPitch;
    auto cell = [&](int column, CtrlKind kind) {
      const Column& c = ColumnOf(column);
      add(kConsoleFirstStripId + row * kConsoleStripColumns + column, kind, "",
          {c.left, top, c.right, top + kRowHeight});
    };
    cell(kStripTrack, CtrlKind::Static);
    cell(kStripName, CtrlKind::Static);
    cell(kStripChannel, CtrlKind::ComboDropList);
    cell(kStripPort, CtrlKind::ComboDropList);
    cell(kStripInstrument, CtrlKind::ComboDropList);
    cell(kStripVolumeText, CtrlKind::Static);
    cell(kStripPanText, CtrlKind::Static);
    cell(kStripTransposition, CtrlKind::ComboDropList);
  }
  return t;
}

void FillTranspositions(CComboBox* combo, int selected) {
  if (!combo) return;
  combo->ResetContent();
  for (int v = kConsoleTranspositionRange; v >= -kConsoleTranspositionRange; --v) {
    const int i = combo->AddString(Format("%d", v));
    combo->SetItemData(i, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(v)));
    if (v == selected) combo->SetCurSel(i);
  }
}

int SelectedData(const CComboBox* combo) {
  if (!combo || combo->GetCurSel() < 0) return 0;
  return static_cast<int>(static_cast<std::intptr_t>(combo->GetItemData(combo->GetCurSel())));
}

std::string PortLetter(int port) { return std::string(1, static_cast<char>('A' + port)); }

}  // namespace

// ---- the transport buttons ----

void MidTransportAction(MidTransportButton button) {
  CMidDoc* doc = CMidDoc::Current();
  if (!doc) return;
  switch (button) {
    case MidTransportButton::Rewind:
      doc->Rewind();
      break;
    case MidTransportButton::Stop:
      doc->Stop();
      break;
    case MidTransportButton::PlayPause:
      doc->TogglePlay();
      break;
    case MidTransportButton::Record:
      doc->ToggleRecordArm(kNoTrack);
      break;
  }
}

namespace {

// Shows the current document's transport on the main frame's bar.
class TransportBarLink : public IMidTransportDisplay {
 public:
  void OnDocumentUpdate(CMidDoc& doc, int hint) override {
    if (!bar || hint != kHintTransport) return;
    bar->Enable(doc.showTransportBar);
    bar->ShowState(doc.GetTransportState());
  }
  playback::CTransportBar* bar = nullptr;
};
TransportBarLink g_barLink;

}  // namespace

void MidAttachTransportBar(playback::CTransportBar* bar) {
  g_barLink.bar = bar;
  if (!bar) {
    MidRemoveTransportDisplay(&g_barLink);
    return;
  }
  bar->onButton = [](UINT id) { MidTransportAction(static_cast<MidTransportButton>(id - playback::kTransportRewind)); };
  MidAddTransportDisplay(&g_barLink);
}

// ---- the console ----

CPlaybackConsole::CPlaybackConsole() : CDialog(kConsoleTemplate) { g_instance = this; }

CPlaybackConsole::~CPlaybackConsole() {
  MidRemoveTransportDisplay(this);
  if (g_instance == this) g_instance = nullptr;
}

CPlaybackConsole* CPlaybackConsole::Instance() { return g_instance; }

void MidShowConsole(bool wanted, bool visible) {
  if (!wanted) {
    if (g_console && g_console->IsWindow()) {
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
  CWaitCursor wait;
  g_console = std::make_unique<CPlaybackConsole>();
  RegisterDialogTemplate(kConsoleTemplate, BuildTemplate(MidConsoleStrips(*doc)));
  if (!g_console->Create(kConsoleTemplate, nullptr)) {
    g_console.reset();
    return;
  }
  if (!visible) g_console->ShowWindow(SW_HIDE);
}

CComboBox* CPlaybackConsole::Combo(UINT id) const { return dynamic_cast<CComboBox*>(GetDlgItem(static_cast<int>(id))); }

BOOL CPlaybackConsole::OnInitDialog() {
  CDialog::OnInitDialog();
  RegisterImages();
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
  CRect first = place(244, 36, 244, 36);
  for (int i = 0; i < 4; ++i)
    m_transport[i].Create(this, ids[i],
                          CRect(first.left + i * (kButtonW + 2), first.top, first.left + i * (kButtonW + 2) + kButtonW,
                                first.top + kButtonH),
                          images[i]);
  CMidDoc* doc = CMidDoc::Current();
  const std::vector<MidConsoleStrip> strips = doc ? MidConsoleStrips(*doc) : std::vector<MidConsoleStrip>{};
  for (std::size_t row = 0; row < strips.size(); ++row) {
    auto s = std::make_unique<Strip>();
    s->strip = strips[row];
    const int top = kFirstRowTop + static_cast<int>(row) * kRowPitch;
    auto cell = [&](int column) {
      const Column& c = ColumnOf(column);
      return place(c.left, top, c.right, top + kRowHeight);
    };
    const int r = static_cast<int>(row);
    CRect m = cell(kStripMute), so = cell(kStripSolo);
    // The voice's swatch: its channel number on the channel's colour.
    s->colour.Create(s->strip.key & 15, midviews::ChannelColour(s->strip.key & 15), cell(kStripColour), this,
                     StripId(r, kStripColour));
    s->mute.Create(this, StripId(r, kStripMute), CRect(m.left, m.top, m.left + kCheckSize, m.top + kCheckSize),
                   {kImgOff, kImgOn});
    s->mute.SetCheckButton(true);
    s->solo.Create(this, StripId(r, kStripSolo), CRect(so.left, so.top, so.left + kCheckSize, so.top + kCheckSize),
                   {kImgOff, kImgOn});
    s->solo.SetCheckButton(true);
    s->volume.Create(this, StripId(r, kStripVolume), cell(kStripVolume));
    s->volume.SetRange(0, kConsoleControllerMax);
    s->pan.Create(this, StripId(r, kStripPan), cell(kStripPan));
    s->pan.SetRange(0, kConsoleControllerMax);
    m_strips.push_back(std::move(s));
  }
  if (doc) Fill(*doc);
  MidAddTransportDisplay(this);
  Place();
  return TRUE;
}

void CPlaybackConsole::Place() {
  CRect own;
  GetWindowRect(&own);
  const CRect work = GetDesktopWorkArea();
  CPoint at(own.left, own.top);
  if (g_lastPosition) {
    at = *g_lastPosition;
  } else if (CWnd* main = AfxGetMainWnd()) {
    // Below the main window when it fits on the screen, else beside it.
    CRect frame;
    main->GetWindowRect(&frame);
    if (frame.bottom + kWindowGap + own.Height() <= work.bottom) at = CPoint(frame.left, frame.bottom + kWindowGap);
    else if (frame.right + kWindowGap + own.Width() <= work.right) at = CPoint(frame.right + kWindowGap, frame.top);
    else at = CPoint(frame.left + kWindowGap * 4, frame.top + kWindowGap * 12);
  }
  at.x = std::clamp<int>(at.x, work.left, std::max<int>(work.left, work.right - own.Width()));
  at.y = std::clamp<int>(at.y, work.top, std::max<int>(work.top, work.bottom - own.Height()));
  MoveWindow(at.x, at.y, own.Width(), own.Height());
}

void CPlaybackConsole::RememberPosition() {
  CRect own;
  GetWindowRect(&own);
  g_lastPosition = CPoint(own.left, own.top);
}

skin::CPxBitmapButton* CPlaybackConsole::StripButton(int row, int column) {
  if (row < 0 || row >= StripCount()) return nullptr;
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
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
  if (offset < 0 || row >= StripCount()) return nullptr;
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  return column == kStripVolume ? &s.volume : column == kStripPan ? &s.pan : nullptr;
}

void CPlaybackConsole::Fill(CMidDoc& doc) {
  const bool filling = m_filling;
  m_filling = true;
  ShowTransport(doc);
  FillTranspositions(Combo(kConsoleTransposition), doc.generalTransposition);
  if (CComboBox* ports = Combo(kConsolePort)) {
    ports->ResetContent();
    int enabled = 0;
    for (int p = 0; p < kMaxPorts; ++p) enabled += doc.Player().outputMask >> p & 1;
    if (enabled >= 2) ports->SetItemData(ports->AddString("All devices"), kAllDevices);
    for (int p = 0; p < kMaxPorts; ++p)
      if (doc.Player().outputMask >> p & 1)
        ports->SetItemData(ports->AddString(PortLetter(p)), static_cast<unsigned>(p));
    ports->SetCurSel(0);
  }
  CheckDlgButton(kConsoleLeft, BST_CHECKED);
  CheckDlgButton(kConsoleRight, BST_CHECKED);
  m_volume.SetPos(m_generalVolume);
  SetDlgItemText(kConsoleVolumeText, Format("%d%%", m_generalVolume));
  ShowPosition(doc);
  ShowTempo(doc);
  for (int row = 0; row < StripCount(); ++row) {
    const MidConsoleStrip& s = m_strips[static_cast<std::size_t>(row)]->strip;
    SetDlgItemText(static_cast<int>(StripId(row, kStripTrack)), Format("%d", s.track));
    skin::CPxColorLabel& colour = m_strips[static_cast<std::size_t>(row)]->colour;
    colour.SetNumber(s.key & 15);
    colour.SetColor(midviews::ChannelColour(s.key & 15));
    const CMidTrack* t = doc.Context().song.GetTrack(s.track);
    SetDlgItemText(static_cast<int>(StripId(row, kStripName)), t ? t->GetDisplayName(4) : std::string());
    if (CComboBox* c = Combo(StripId(row, kStripChannel))) {
      for (int ch = 1; ch <= kChannelsPerPort; ++ch) c->AddString(Format("%2d", ch));
      c->SetCurSel(s.key & 15);
    }
    if (CComboBox* c = Combo(StripId(row, kStripPort))) {
      for (int p = 0; p < kMaxPorts; ++p)
        if (doc.Player().outputMask >> p & 1) c->SetItemData(c->AddString(PortLetter(p)), static_cast<unsigned>(p));
      for (int i = 0; i < c->GetCount(); ++i)
        if (static_cast<int>(c->GetItemData(i)) == (s.key >> 4)) c->SetCurSel(i);
    }
    if (CComboBox* c = Combo(StripId(row, kStripInstrument)))
      for (int p = 0; p < 128; ++p) {
        std::string name = doc.Context().names ? doc.Context().names->ProgramName(s.track, s.key & 15, p) : "";
        c->AddString(name.empty() ? Format("Program %d", p + 1) : name);
      }
    const MidChannelSettings& cs =
        s.key < kChannelKeys ? doc.Context().channelSettings[s.key] : doc.Context().channelSettings[0];
    FillTranspositions(Combo(StripId(row, kStripTransposition)), cs.transposition);
  }
  RefreshStrips(doc);
  m_filling = filling;
}

void CPlaybackConsole::RefreshStrips(CMidDoc& doc) {
  const bool filling = m_filling;
  m_filling = true;
  for (int row = 0; row < StripCount(); ++row) {
    Strip& s = *m_strips[static_cast<std::size_t>(row)];
    if (s.strip.key >= kChannelKeys) continue;
    const MidChannelSettings& cs = doc.Context().channelSettings[s.strip.key];
    const int volume = cs.volume >= 128 ? 100 : cs.volume;
    const int pan = cs.pan >= 128 ? kPanCentre : cs.pan;
    s.mute.SetState(cs.flags & MidChannelSettings::kMuted ? 1 : 0);
    s.solo.SetState(doc.SoloedKey() == s.strip.key ? 1 : 0);
    s.volume.SetPos(volume);
    s.pan.SetPos(pan);
    SetDlgItemText(static_cast<int>(StripId(row, kStripVolumeText)), Format("%d", volume));
    SetDlgItemText(static_cast<int>(StripId(row, kStripPanText)), Format("%d", pan - kPanCentre));
    if (CComboBox* c = Combo(StripId(row, kStripInstrument))) c->SetCurSel(cs.program >= 128 ? 0 : cs.program);
  }
  m_filling = filling;
}

void CPlaybackConsole::ShowTransport(CMidDoc& doc) {
  const playback::TransportButtonStates shown = playback::PlayTransportButtonStates(doc.GetTransportState());
  m_transport[1].SetState(shown.stop);
  m_transport[2].SetState(shown.play);
  m_transport[3].SetState(shown.record);
}

void CPlaybackConsole::ShowPosition(CMidDoc& doc) {
  const CMidDocContext& c = doc.Context();
  const std::int32_t start = c.playRangeStart != kUnset ? c.playRangeStart : 0;
  const std::int32_t end =
      c.playRangeEnd != kUnset ? c.playRangeEnd : static_cast<std::int32_t>(std::max(c.song.GetEndTime(), 0u));
  m_position.SetRangeClamped(start, std::max(end, start));
  const std::int32_t at = doc.PlayPosition() != kUnset ? doc.PlayPosition() : start;
  m_position.SetScaledPos(at);
  MidScopedDocument scope(doc.Context());
  SetDlgItemText(kConsolePositionText, MidFormatTime(at, MidTimeFormat::MeasureBeat));
}

void CPlaybackConsole::ShowTempo(CMidDoc& doc) {
  m_shownTempo = MidConsoleBeatTempo(doc);
  m_tempo.SetPos(m_shownTempo);
  SetDlgItemText(kConsoleTempoText, Format("%3d", m_shownTempo));
}

void CPlaybackConsole::OnDocumentUpdate(CMidDoc& doc, int hint) {
  if (!IsWindow()) return;
  switch (hint) {
    case kHintTransport:
      ShowTransport(doc);
      break;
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
    case kHintChannelValues:
      RefreshStrips(doc);
      break;
    default:
      break;
  }
}

void CPlaybackConsole::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  if (bar) HandleScroll(static_cast<UINT>(bar->GetDlgCtrlID()), code, static_cast<int>(pos));
}

namespace {
// The next value of a control for a scroll code.
int Scrolled(UINT code, int pos, int current, int min, int max, int page) {
  int v = current;
  switch (code) {
    case SB_LINELEFT:
      v -= 1;
      break;
    case SB_LINERIGHT:
      v += 1;
      break;
    case SB_PAGELEFT:
      v -= page;
      break;
    case SB_PAGERIGHT:
      v += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      v = pos;
      break;
    case SB_LEFT:
      v = min;
      break;
    case SB_RIGHT:
      v = max;
      break;
    default:
      break;
  }
  return std::clamp(v, min, max);
}
}  // namespace

void CPlaybackConsole::HandleScroll(UINT id, UINT code, int pos) {
  CMidDoc* doc = CMidDoc::Current();
  if (!doc || code == SB_ENDSCROLL) return;
  MidScopedDocument scope(doc->Context());
  if (id == kConsoleTempo) {
    const int v = Scrolled(code, pos, m_shownTempo, kConsoleTempoMin, kConsoleTempoMax, kVolumeStep);
    MidConsoleSetTempo(*doc, v, code != SB_THUMBTRACK);
    m_shownTempo = v;
    m_tempo.SetPos(v);
    SetDlgItemText(kConsoleTempoText, Format("%3d", v));
    return;
  }
  if (id == kConsoleVolume) {
    m_generalVolume = Scrolled(code, pos, m_generalVolume, 0, 100, kVolumeStep);
    const int port = SelectedData(Combo(kConsolePort));
    for (int p = 0; p < kMaxPorts; ++p)
      if ((doc->Player().outputMask >> p & 1) && (port == kAllDevices || port == p))
        doc->MidiMessage(
            0x85000000u | static_cast<std::uint32_t>(p) << 12 | static_cast<std::uint32_t>(m_generalVolume), 0);
    m_volume.SetPos(m_generalVolume);
    SetDlgItemText(kConsoleVolumeText, Format("%d%%", m_generalVolume));
    return;
  }
  if (id == kConsolePosition) {
    const CMidDocContext& c = doc->Context();
    const int measure =
        std::max(c.measureMap.FindMeasure(std::max(doc->PlayPosition() == kUnset ? 0 : doc->PlayPosition(), 0)), 0);
    const int step = std::max<int>(static_cast<int>(c.measureMap.GetMeasureLength(measure)), 1);
    int min = 0, max = 0;
    m_position.GetRange(&min, &max);
    const int shift = m_position.Shift();
    const int current = m_position.GetScaledPos();
    int t = current;
    if (code == SB_LINELEFT || code == SB_LINERIGHT) t += code == SB_LINELEFT ? -step : step;
    else if (code == SB_PAGELEFT || code == SB_PAGERIGHT) t += (code == SB_PAGELEFT ? -step : step) * kPositionPage;
    else if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) t = pos << shift;
    else if (code == SB_LEFT) t = min << shift;
    else if (code == SB_RIGHT) t = max << shift;
    t = std::clamp(t, min << shift, max << shift);
    SetDlgItemText(kConsolePositionText, MidFormatTime(t, MidTimeFormat::MeasureBeat));
    if (code == SB_THUMBTRACK) {
      m_dragging = true;
      return;
    }
    m_dragging = false;
    m_skipPositions = 2;
    m_position.SetScaledPos(t);
    if (!doc->IsPlayingOrRecording()) {
      doc->Player().position = t;
      doc->PlayFrom(true);
    } else if (doc->Recorder().IsRunning()) {
      doc->Recorder().JumpTo(t);
    } else {
      doc->Player().JumpTo(t);
    }
    return;
  }
  // A strip's volume or pan.
  const int offset = static_cast<int>(id) - kConsoleFirstStripId;
  const int row = offset / kConsoleStripColumns, column = offset % kConsoleStripColumns;
  if (offset < 0 || row >= StripCount()) return;
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  skin::CPxScrollBar& bar = column == kStripVolume ? s.volume : s.pan;
  const int v = Scrolled(code, pos, bar.GetPos(), 0, kConsoleControllerMax, kVolumeStep);
  if (column == kStripVolume) MidConsoleSetVolume(*doc, s.strip.key, v);
  else if (column == kStripPan) MidConsoleSetPan(*doc, s.strip.key, v);
  RefreshStrips(*doc);
}

BOOL CPlaybackConsole::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  if (m_filling) return TRUE;
  CMidDoc* doc = CMidDoc::Current();
  switch (id) {
    case kConsoleRewind:
    case kConsoleStop:
    case kConsolePlay:
    case kConsoleRecord:
      MidTransportAction(static_cast<MidTransportButton>(id - kConsoleRewind));
      return TRUE;
    case kConsoleClose:
      OnCancel();
      return TRUE;
    case kConsoleDefault:
      if (doc) {
        MidScopedDocument scope(doc->Context());
        doc->ResetChannelSettings();
        doc->MidiMessage(0x98000000, 0);
        Fill(*doc);
      }
      return TRUE;
    case kConsoleTransposition:
      if (doc && code == CBN_SELCHANGE) MidConsoleSetGeneralTransposition(*doc, SelectedData(Combo(id)));
      return TRUE;
    default:
      break;
  }
  const int offset = static_cast<int>(id) - kConsoleFirstStripId;
  if (offset >= 0 && offset / kConsoleStripColumns < StripCount()) {
    StripCommand(offset / kConsoleStripColumns, offset % kConsoleStripColumns, code);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CPlaybackConsole::StripCommand(int row, int column, UINT code) {
  CMidDoc* doc = CMidDoc::Current();
  if (!doc) return;
  MidScopedDocument scope(doc->Context());
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  // The key is read again: another strip may have moved the voice.
  if (const CMidTrack* t = doc->Context().song.GetTrack(s.strip.track))
    s.strip.key = static_cast<std::uint16_t>(t->ChannelMap(s.strip.slot) & 0x7FF);
  switch (column) {
    case kStripMute:
      MidConsoleSetMute(*doc, s.strip.key, s.mute.GetState() != 0);
      break;
    case kStripSolo:
      MidConsoleSetSolo(*doc, s.strip.key, s.solo.GetState() != 0);
      break;
    case kStripChannel:
    case kStripPort:
      if (code == CBN_SELCHANGE) {
        CComboBox* combo = Combo(StripId(row, column));
        const int sel = std::max(combo->GetCurSel(), 0);
        const std::uint16_t key =
            column == kStripChannel
                ? static_cast<std::uint16_t>((s.strip.key & ~0xF) | (sel & 15))
                : static_cast<std::uint16_t>((static_cast<int>(combo->GetItemData(sel)) << 4) | (s.strip.key & 15));
        MidConsoleSetStripKey(*doc, s.strip, key, column == kStripPort);
        s.strip.key = key;
      }
      break;
    case kStripInstrument:
      if (code == CBN_SELCHANGE) MidConsoleSetProgram(*doc, s.strip.key, Combo(StripId(row, column))->GetCurSel());
      break;
    case kStripTransposition:
      if (code == CBN_SELCHANGE)
        MidConsoleSetTransposition(*doc, s.strip.key, SelectedData(Combo(StripId(row, column))));
      break;
    default:
      return;
  }
  RefreshStrips(*doc);
}

void CPlaybackConsole::OnCancel() {
  // Closing hides the console; the document stops showing it with play.
  if (CMidDoc* doc = CMidDoc::Current()) doc->showConsole = false;
  RememberPosition();
  ShowWindow(SW_HIDE);
}

// Dragging the background moves the console (it has no caption).
void CPlaybackConsole::OnLButtonDown(UINT, CPoint p) {
  m_moving = true;
  m_moveFrom = p;
  SetCapture();
}

void CPlaybackConsole::OnMouseMove(UINT flags, CPoint p) {
  if (!m_moving || !(flags & MK_LBUTTON)) return;
  CRect r;
  GetWindowRect(&r);
  MoveWindow(r.left + p.x - m_moveFrom.x, r.top + p.y - m_moveFrom.y, r.Width(), r.Height());
}

void CPlaybackConsole::OnLButtonUp(UINT, CPoint) {
  if (!m_moving) return;
  m_moving = false;
  ReleaseCapture();
}

}  // namespace qv::mididoc
