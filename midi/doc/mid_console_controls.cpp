/*
 * Turns what the user does with the console's controls into changes to the current document.
 * Scroll bars arrive in HandleScroll, and buttons, check boxes and drop-down lists in OnCommand;
 * both route by control id and decode a strip's row and column from it. A strip's values are
 * addressed by its voice key, applied to the document and stored with the score, after which the
 * strips are refreshed. The document is looked up anew for each event, since there may be none.
 * The mouse handlers at the end drag the window by its background.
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

// The console's controls at work: scroll bars and spin values, buttons and
// check boxes, each strip's commands and colour, dragging the console.

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using skin::SkinGlyph;

using namespace console_detail;

// A null bar stands for the window's own scroll bar, which has no control id to route by, so it is
// ignored.
void CPlaybackConsole::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  if (bar) HandleScroll(static_cast<UINT>(bar->GetDlgCtrlID()), code, static_cast<int>(pos));
}

namespace {
// The next value of a control for a scroll code.
int Scrolled(UINT code, int pos, int current, int min, int max, int page) {
  // Line and page codes move relative to the current value, while the thumb codes take pos as it
  // is. The final clamp covers both: with a range of 0 to 100, a current value of 98 and a page of
  // 10, a page right makes 108 and returns 100. A code not listed gives back the current value,
  // clamped.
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

// Tempo, general volume and position each have their own branch and return; any other id is taken
// as a strip control.
void CPlaybackConsole::HandleScroll(UINT id, UINT code, int pos) {
  CMidDoc* doc = CMidDoc::Current();
  // SB_ENDSCROLL carries no new value. Let through, it would reach the position branch with the
  // time unchanged and make the player or recorder jump to where the bar already stands.
  if (!doc || code == SB_ENDSCROLL) return;
  MidScopedDocument scope(doc->Context());
  if (id == kConsoleTempo) {
    const int v = Scrolled(code, pos, m_shownTempo, kConsoleTempoMin, kConsoleTempoMax, kVolumeStep);
    // The last argument is false while the thumb is being dragged and true for every other code,
    // including the thumb's final position.
    MidConsoleSetTempo(*doc, v, code != SB_THUMBTRACK);
    m_shownTempo = v;
    m_tempo.SetPos(v);
    SetDlgItemText(kConsoleTempoText, Format("%3d", v));
    return;
  }
  if (id == kConsoleVolume) {
    // The member, not the bar, is the base for the next step, so it must take the clamped result
    // before the volume is applied and shown.
    m_generalVolume = Scrolled(code, pos, m_generalVolume, 0, 100, kVolumeStep);
    MidConsoleSetGeneralVolume(*doc, SelectedData(Combo(kConsolePort)), IsDlgButtonChecked(kConsoleLeft) != 0,
                               IsDlgButtonChecked(kConsoleRight) != 0, m_generalVolume,
                               static_cast<int>(doc->listMidiDevices().outputs.size()));
    ShowGeneralVolume(*doc);
    doc->SaveSettingsToScore();
    return;
  }
  if (id == kConsolePosition) {
    const CMidDocContext& c = doc->Context();
    const int measure =
        std::max(c.measureMap.FindMeasure(std::max(doc->PlayPosition() == kUnset ? 0 : doc->PlayPosition(), 0)), 0);
    // An arrow click moves by the length of the measure at the play position, and a page by
    // kPositionPage such measures. The floor of 1 keeps a measure without length from making the
    // arrows do nothing.
    const int step = std::max<int>(static_cast<int>(c.measureMap.GetMeasureLength(measure)), 1);
    int min = 0, max = 0;
    m_position.GetRange(&min, &max);
    // The bar counts in units of 2 to the power of shift, while t is in song time. With a shift of
    // 2, a thumb at 100 means time 400, and a range ending at 1000 ends at 4000. So the raw pos
    // and the range ends are shifted, but the scaled position is not.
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
    // While the thumb is dragged only the position text follows. The song moves once, when the
    // thumb is let go and another code comes in.
    if (code == SB_THUMBTRACK) {
      m_dragging = true;
      return;
    }
    m_dragging = false;
    m_skipPositions = 2;
    m_position.SetScaledPos(t);
    // With nothing playing, the new position is put into the player before PlayFrom is called.
    // Otherwise a running recorder takes the jump itself, and the player takes it only when no
    // recorder runs.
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
  // Id 21225 gives offset 25, which is row 1, column 10: the volume of the second strip.
  const int row = offset / kConsoleStripColumns, column = offset % kConsoleStripColumns;
  if (offset < 0 || row >= StripCount()) return;
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  skin::CPxScrollBar& bar = column == kStripVolume ? s.volume : s.pan;
  const int v = Scrolled(code, pos, bar.GetPos(), 0, kConsoleControllerMax, kVolumeStep);
  const KeepPerformanceUnedited keep(*doc);
  if (column == kStripVolume) {
    MidConsoleSetVolume(*doc, s.strip.key, v);
    doc->StoreScoreVoice(kEveryTrack, s.strip.key, midi::ScoreVoiceSetting::Volume, v);
  } else if (column == kStripPan) {
    MidConsoleSetPan(*doc, s.strip.key, v);
    doc->StoreScoreVoice(kEveryTrack, s.strip.key, midi::ScoreVoiceSetting::Pan, v);
  }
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
      // The button ids run in the order of MidTransportButton, so the difference is the enum
      // value: kConsolePlay, 20985 - 20983 = 2, is PlayPause. Reordering either list breaks this.
      MidTransportAction(static_cast<MidTransportButton>(id - kConsoleRewind));
      return TRUE;
    case kConsoleClose:
      OnCancel();
      return TRUE;
    case kConsoleDefault:
      if (doc) {
        RememberPosition();
        MidScopedDocument scope(doc->Context());
        doc->ResetChannelSettings();
        // The tempo the console opened with comes back (kept in the song).
        if (m_openingTempo > 0 && m_openingTempo != m_shownTempo) MidConsoleSetTempo(*doc, m_openingTempo, true);
        doc->MidiMessage(0x98000000, 0);
        doc->ResetScoreVoices();
        // Filled last, so that the controls show the values left by the resets above.
        Fill(*doc);
      }
      return TRUE;
    case kConsoleTransposition:
      if (doc && code == CBN_SELCHANGE) MidConsoleSetGeneralTransposition(*doc, SelectedData(Combo(id)));
      return TRUE;
    case kConsolePort:
      if (doc && code == CBN_SELCHANGE) ShowGeneralVolume(*doc);
      return TRUE;
    case kConsoleLeft:
    case kConsoleRight:
      if (doc && (code == BN_CLICKED || code == BN_DOUBLECLICKED)) ChooseSide(*doc, id, code == BN_DOUBLECLICKED);
      return TRUE;
    case kConsoleInstruments:
      if (doc) doc->ShowInstrumentSettingsDialog();
      return TRUE;
    default:
      break;
  }
  const int offset = static_cast<int>(id) - kConsoleFirstStripId;
  // The sign is tested separately because division rounds toward zero: an offset of -5 would
  // otherwise count as row 0.
  if (offset >= 0 && offset / kConsoleStripColumns < StripCount()) {
    StripCommand(offset / kConsoleStripColumns, offset % kConsoleStripColumns, code);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// A voice's own colour is its score part's, so it is chosen only while the
// score colours by part; a file's voices are coloured by their channels.
void CPlaybackConsole::ChooseStripColour(CMidDoc& doc, int row) {
  // The voice is copied, so the rest does not depend on the strip staying in place while the modal
  // dialog handles messages.
  const MidConsoleStrip strip = m_strips[static_cast<std::size_t>(row)]->strip;
  const int part = MidConsoleStripPart(doc, strip);
  if (part < 0) {
    AfxMessageBox(kVoiceColourOnlyInPartMode, MB_OK | MB_ICONSTOP);
    return;
  }
  const qv::gdi::ColorRef now = MidConsoleStripColour(doc, strip);
  std::optional<qv::gdi::ColorRef> chosen;
  if (chooseColour) {
    chosen = chooseColour(now);
  } else {
    CColorDialog dlg(now, 0, this);
    if (dlg.DoModal() == IDOK) chosen = dlg.GetColor();
  }
  // A cancelled dialog or an unchanged colour leaves the document alone.
  if (!chosen || *chosen == now) return;
  doc.StoreScorePartColour(part, *chosen);
  // Voices of one part share its colour: every swatch is shown again.
  for (int r = 0; r < StripCount(); ++r) {
    Strip& s = *m_strips[static_cast<std::size_t>(r)];
    s.colour.SetColor(MidConsoleStripColour(doc, s.strip));
  }
  // The views draw the part's notes in its colour.
  doc.UpdateViews(nullptr, kHintChannelValues, nullptr);
}

// Cases that end in break refresh the strips; colour and name return early because they do their
// own updating. Mute, solo, program and transposition are stored for the key on every track, but a
// new channel or port only for this strip's track.
void CPlaybackConsole::StripCommand(int row, int column, UINT code) {
  CMidDoc* doc = CMidDoc::Current();
  if (!doc) return;
  MidScopedDocument scope(doc->Context());
  const KeepPerformanceUnedited keep(*doc);
  Strip& s = *m_strips[static_cast<std::size_t>(row)];
  // The key is read again: another strip may have moved the voice.
  if (const CMidTrack* t = doc->Context().song.GetTrack(s.strip.track))
    s.strip.key = static_cast<std::uint16_t>(t->ChannelMap(s.strip.slot) & kChannelKeyMask);
  using midi::ScoreVoiceSetting;
  switch (column) {
    case kStripMute:
      MidConsoleSetMute(*doc, s.strip.key, s.mute.GetState() != 0);
      doc->StoreScoreVoice(kEveryTrack, s.strip.key, ScoreVoiceSetting::Mute, s.mute.GetState() != 0);
      break;
    case kStripSolo:
      MidConsoleSetSolo(*doc, s.strip.key, s.solo.GetState() != 0);
      doc->StoreScoreVoice(kEveryTrack, s.strip.key, ScoreVoiceSetting::Solo, s.solo.GetState() != 0);
      break;
    case kStripColour:
      ChooseStripColour(*doc, row);
      return;
    case kStripLock:
      doc->SetVoiceLocked(s.strip.track, s.strip.slot, s.lock.GetState() != 0);
      break;
    case kStripName:
      if (code == EN_KILLFOCUS) CommitName(row);
      return;
    case kStripChannel:
    case kStripPort:
      if (code == CBN_SELCHANGE) {
        skin::CPxComboBox* combo = column == kStripChannel ? &s.channel : &s.port;
        const int sel = std::max(combo->GetCurSel(), 0);
        // The low four bits of a key are the channel and the bits above them the port. From key
        // 0x23, channel entry 9 gives 0x29, and a port entry with data 1 gives 0x13. The list
        // index serves as the channel, but the port comes from the entry's data.
        const std::uint16_t key =
            column == kStripChannel
                ? static_cast<std::uint16_t>((s.strip.key & ~0xF) | (sel & 15))
                : static_cast<std::uint16_t>((static_cast<int>(combo->GetItemData(sel)) << 4) | (s.strip.key & 15));
        MidConsoleSetStripKey(*doc, s.strip, key, column == kStripPort);
        // The score's voices keep their channel and port.
        doc->StoreScoreVoice(s.strip.track, s.strip.key,
                             column == kStripChannel ? ScoreVoiceSetting::Channel : ScoreVoiceSetting::Port,
                             column == kStripChannel ? key & 15 : key >> 4);
        // Changed only now, because the calls above still find the voice by its old key. FillStrip
        // then shows the strip under the new one.
        s.strip.key = key;
        FillStrip(*doc, row);
      }
      break;
    case kStripInstrument:
      if (code == CBN_SELCHANGE) {
        MidConsoleSetProgram(*doc, s.strip.key, s.instrument.GetCurSel());
        doc->StoreScoreVoice(kEveryTrack, s.strip.key, ScoreVoiceSetting::Program, s.instrument.GetCurSel());
      }
      break;
    case kStripTransposition:
      if (code == CBN_SELCHANGE) {
        MidConsoleSetTransposition(*doc, s.strip.key, SelectedData(&s.transposition));
        doc->StoreScoreVoice(kEveryTrack, s.strip.key, ScoreVoiceSetting::Transposition,
                             SelectedData(&s.transposition));
      }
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
  // The "Instrument..." header opens the instrument settings as the button does.
  if (CWnd* header = GetDlgItem(kHeaderInstrument)) {
    CRect r;
    header->GetWindowRect(&r);
    // The click is in client coordinates and the header's rectangle in screen coordinates, so the
    // point is converted before the test.
    CPoint screen = p;
    ClientToScreen(&screen);
    if (r.PtInRect(screen)) {
      if (CMidDoc* doc = CMidDoc::Current()) doc->ShowInstrumentSettingsDialog();
      return;
    }
  }
  m_moving = true;
  m_moveFrom = p;
  // With the mouse captured, moves and the release still arrive when the pointer leaves the window
  // during a drag.
  SetCapture();
}

void CPlaybackConsole::OnMouseMove(UINT flags, CPoint p) {
  // The button is tested as well, so that a drag whose release never arrived does not go on
  // following the pointer.
  if (!m_moving || !(flags & MK_LBUTTON)) return;
  CRect r;
  GetWindowRect(&r);
  // The point is relative to the window, which moves along, so each step adds only the distance
  // from the grabbed point. Grabbed at x 30 with the pointer now at 42, a left edge of 100 becomes
  // 112, and the pointer is over x 30 again.
  MoveWindow(r.left + p.x - m_moveFrom.x, r.top + p.y - m_moveFrom.y, r.Width(), r.Height());
}

void CPlaybackConsole::OnLButtonUp(UINT, CPoint) {
  // A click on the instrument header starts no drag, so its release must not give up a capture
  // that was not taken here.
  if (!m_moving) return;
  m_moving = false;
  ReleaseCapture();
}

}  // namespace qv::mididoc
