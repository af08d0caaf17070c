/*
 * Finds the next measure whose voices do not fit the time signature and reports it in a dialog.
 * ErrorCheckWalk goes through sections, pages, systems, staves and measures from the marker's
 * place, and on a fault moves the marker there and fills the report. The dialog's buttons drive
 * the walk through Run, and the marker, owned by the target, carries the place from one run to the
 * next. Window activation attaches a target and deactivation drops it, so a run needs a prior
 * Attach. The helpers share the walk cursor, and ErrorCheckWalk saves and restores it around them.
 */
#include "scoredoc/error_check_dialog.h"

#include <algorithm>

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QObject>

#include "notation/metrics/measure_check.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/ui/controls.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_types.h"

namespace qv::scoredoc {

using namespace qv::notation;

namespace {

constexpr int kWalkCursor = 3;

void RegisterTemplate() {
  if (FindDialogTemplate(CErrorCheckDlg::kTemplate) != nullptr) return;
  using D = CErrorCheckDlg;
  RegisterDialogTemplate(D::kTemplate, {"Error Check",
                                        {230, 110},
                                        {{D::kMessage, CtrlKind::Static, "", {7, 7, 223, 43}},
                                         {0, CtrlKind::Static, "Measure:", {7, 48, 55, 57}},
                                         {D::kMeasure, CtrlKind::Static, "999", {58, 48, 110, 57}},
                                         {0, CtrlKind::Static, "Voice:", {115, 48, 160, 57}},
                                         {D::kVoices, CtrlKind::Static, "1, 2, 3, 4", {163, 48, 223, 57}},
                                         {0, CtrlKind::Static, "Part:", {7, 61, 55, 70}},
                                         {D::kPart, CtrlKind::Static, "999", {58, 61, 110, 70}},
                                         {0, CtrlKind::Static, "Score Part:", {115, 61, 160, 70}},
                                         {D::kScorePart, CtrlKind::Static, "999", {163, 61, 223, 70}},
                                         {D::kResume, CtrlKind::DefButton, "Resume", {7, 84, 90, 100}, WS_TABSTOP},
                                         {D::kQuit, CtrlKind::Button, "Quit Check", {133, 84, 223, 100}, WS_TABSTOP}}});
}

// Voices count from 0 inside and from 1 on screen: {0, 2} gives "1, 3".
std::string Joined(const std::vector<int>& voices) {
  std::string out;
  for (int v : voices) out += (out.empty() ? "" : ", ") + std::to_string(v + 1);
  return out;
}

// Starts from a reset cursor, so it works wherever an earlier seek left it, and leaves the system
// open with no staff chosen by this call.
bool SeekPlace(ScoreStore* store, int section, int page, int system) {
  StoResetCursor(store, kWalkCursor);
  return StoSeekSection(store, kWalkCursor, section) && StoSeekPage(store, kWalkCursor, page) &&
         StoSeekSystem(store, kWalkCursor, system);
}

// The last time signature of staff 0 of the system open in the walk cursor;
// `sig` unchanged when it has none.
bool LastSignatureOfFirstStaff(ScoreStore* store, TimeSignature& sig) {
  if (StoSeekStaff(store, kWalkCursor, 0) != kLevelStaff) return false;
  const StaffRecordView view(store, kWalkCursor);
  bool found = false;
  // Runs through all records without stopping at a match, so a later signature replaces an earlier
  // one.
  for (int off = 0; off >= 0; off = view.Next(off))
    if (const std::uint8_t* r = view.At(off, 20); r && StoTagIs(r, kTagTmsg)) {
      sig = NotaTimeSignatureOf(r);
      found = true;
    }
  return found;
}

// The time signature in force where the system starts: the latest one of
// staff 0 in the systems before it, on its page and the earlier pages of
// its section. 4/4 when there is none.
TimeSignature SignatureBefore(ScoreStore* store, int section, int page, int system) {
  TimeSignature sig;
  for (int p = page; p >= 0; --p) {
    StoResetCursor(store, kWalkCursor);
    if (!StoSeekSection(store, kWalkCursor, section) || !StoSeekPage(store, kWalkCursor, p)) continue;
    // On the starting page only the systems before the given one count; earlier pages are searched
    // from their last system. From page 2, system 1, the order is system 0 of page 2, then page 1
    // backwards.
    const int last = p == page ? system - 1 : StoGetSystemCount(store, kWalkCursor) - 1;
    for (int y = last; y >= 0; --y)
      if (SeekPlace(store, section, p, y) && LastSignatureOfFirstStaff(store, sig)) return sig;
  }
  return sig;
}

// Needs the walk cursor on the staff that the view reads. Record boxes are relative to the staff's
// left edge, so that edge is added to get page coordinates.
void Mark(ScoreStore* store, ErrorCheckMarker& marker, const StaffRecordView& view, const MeasureSpan& span) {
  const std::uint8_t* staffBlock = store->cursors[kWalkCursor].pStaff;
  const Rect16 staff = GetRect(staffBlock, layout::kStaffRect);
  const auto leftOf = [&](int off) {
    const std::uint8_t* r = view.At(off, 16);
    return r && StoHasRect(r) ? GetS16(r, record_field::kBox) : 0;
  };
  const int width = staff.right - staff.left;
  // Keeps the mark inside the staff and its right edge at or after its left. On a staff from 100
  // to 900, records at 250 and 1000 clamp to 250 and 800, giving a mark from 350 to 900.
  const int left = std::clamp(leftOf(span.first), 0, width), right = std::clamp(leftOf(span.last), left, width);
  marker.rect = {static_cast<std::int16_t>(staff.left + left), staff.top, static_cast<std::int16_t>(staff.left + right),
                 staff.bottom};
  marker.shown = true;
}

}  // namespace

std::string ErrorCheckMessage(int message) {
  switch (message) {
    case kMsgVoicesTooLong:
      return "One or more voicelines exceed number of beats in time signature. Check original for mis-recognized "
             "notes and/or rests. Recheck time signature.";
    case kMsgMeasureIncomplete:
      return "Incomplete measure in one or more voicelines. Check original for missing notes and/or rests. Recheck "
             "time signature.";
    case kMsgErrorCheckFinished:
      return "Error check has been finished.";
    default:
      return {};
  }
}

// The marker's section, page, system, staff and measure limit only the first pass of each nested
// loop; after that each level starts from its beginning. When nothing is faulty, the marker and
// the report stay untouched.
bool ErrorCheckWalk(ScoreStore* store, ErrorCheckMarker& marker, int measureOffset, ErrorCheckReport& out) {
  if (!store) return false;
  CursorPosition saved{};
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  bool found = false;
  // The signature in force at the marker's system, when that place exists.
  TimeSignature sig;
  if (SeekPlace(store, marker.section, marker.page, marker.system) &&
      StoSeekStaff(store, kWalkCursor, marker.staff) == kLevelStaff)
    sig = SignatureBefore(store, marker.section, marker.page, marker.system);
  const int sections = StoGetSectionCount(store);
  for (int s = marker.section; s < sections && !found; ++s) {
    StoResetCursor(store, kWalkCursor);
    if (!StoSeekSection(store, kWalkCursor, s)) break;
    const bool firstSection = s == marker.section;
    const int pages = StoGetPageCount(store, kWalkCursor);
    for (int p = firstSection ? marker.page : 0; p < pages && !found; ++p) {
      const bool firstPage = firstSection && p == marker.page;
      StoResetCursor(store, kWalkCursor);
      if (!StoSeekSection(store, kWalkCursor, s) || !StoSeekPage(store, kWalkCursor, p)) continue;
      const int systems = StoGetSystemCount(store, kWalkCursor);
      for (int y = firstPage ? marker.system : 0; y < systems && !found; ++y) {
        const bool firstSystem = firstPage && y == marker.system;
        if (!SeekPlace(store, s, p, y)) continue;
        // Every staff of the system starts from this same signature, so what one staff's measures
        // do to the running one does not reach the next staff.
        const TimeSignature entered = sig;
        const int staves = StoGetStaffCount(store, kWalkCursor);
        for (int t = firstSystem ? marker.staff : 0; t < staves && !found; ++t) {
          if (StoSeekStaff(store, kWalkCursor, t) != kLevelStaff) continue;
          // Measures before this one are still stepped through, since record offsets and the count
          // start at the head of the staff; they are just not checked.
          const int from = firstSystem && t == marker.staff ? std::max(marker.measure, 1) : 1;
          const StaffRecordView view(store, kWalkCursor);
          TimeSignature running = entered;
          MeasureSpan span;
          int measure = 1;
          // The record that ends one measure is where the search for the next begins.
          for (int at = 0; NotaNextMeasure(view, at, running, span); at = span.last, ++measure) {
            if (measure < from) continue;
            const MeasureVerdict v = NotaCheckMeasure(view, span, running);
            if (!v.Faulty()) continue;
            // Too long wins over too short: if voice 1 is too long and voice 2 too short, the
            // report names voice 1 alone.
            out.message = v.tooLong.empty() ? kMsgMeasureIncomplete : kMsgVoicesTooLong;
            out.voices = Joined(v.tooLong.empty() ? v.tooShort : v.tooLong);
            // A number of 0 leaves the field blank. Otherwise, with a score starting at measure 10
            // the offset is 9, and number 5 is reported as 14.
            const int number = NotaMeasureNumber(view, span);
            out.measure = number ? std::to_string(number + measureOffset) : std::string();
            out.part = std::to_string(t + 1);
            out.scorePart = std::to_string(s + 1);
            // The marker stores the measure's ordinal within its staff, counted from 1, not the
            // number reported to the user.
            marker.section = s, marker.page = p, marker.system = y, marker.staff = t, marker.measure = measure;
            Mark(store, marker, view, span);
            found = true;
            break;
          }
        }
        // The next system starts with staff 0's last signature.
        if (!found && SeekPlace(store, s, p, y)) LastSignatureOfFirstStaff(store, sig);
      }
    }
  }
  if (restore) StoRestoreCursorPosition(store, kWalkCursor, saved);
  return found;
}

// ---- The dialog ----

namespace {
// Reports the window's activation and deactivation.
class ActivationWatch : public QObject {
 public:
  explicit ActivationWatch(QObject* parent) : QObject(parent) {}
  std::function<void(bool)> changed;
  // Only observes: the event always goes on to the base filter.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (changed && (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate))
      changed(e->type() == QEvent::WindowActivate);
    return QObject::eventFilter(watched, e);
  }
};
}  // namespace

CErrorCheckDlg::CErrorCheckDlg(TargetSource source, Finished finished, CWnd* parent)
    : CDialog(kTemplate, parent), m_source(std::move(source)), m_finished(std::move(finished)) {
  RegisterTemplate();
}

BOOL CErrorCheckDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The messages run over several lines.
  if (CWnd* m = GetDlgItem(kMessage))
    if (auto* label = qobject_cast<QLabel*>(m->GetWidget())) label->setWordWrap(true);
  // Activation takes the active window's score; deactivation lets it go.
  if (QDialog* d = Dialog()) {
    auto* watch = new ActivationWatch(d);
    // The watch belongs to the window, not to this object, so the callback tests the token before
    // it touches any member.
    watch->changed = [this, alive = std::weak_ptr<int>(m_alive)](bool active) {
      if (alive.expired()) return;
      active ? Attach() : Detach();
    };
    d->installEventFilter(watch);
  }
  Attach();
  // Writes out what an earlier Run found if it was called before there was a window.
  Show();
  return TRUE;
}

void CErrorCheckDlg::SetState(int state) {
  m_state = state;
  SetDlgItemText(kResume, state == kStateIgnore ? "Ignore" : "Resume");
  if (CWnd* b = GetDlgItem(kResume)) b->EnableWindow(state == kStateDisabled ? FALSE : TRUE);
}

// A target needs both a store and a marker to enable the check. The state goes back to Resume, so
// the next click checks the marked measure again instead of skipping it.
void CErrorCheckDlg::Attach() {
  m_target = m_source ? m_source() : Target{};
  const bool score = m_target.store && m_target.marker;
  SetState(score ? kStateResume : kStateDisabled);
  if (!score) return;
  // While the user corrects the score no palette symbol is armed: a click
  // meant to look at the measure must not insert or delete anything.
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  palettes.SetFlagBits(notation::edit_mode::kModeMask, 0);
  palettes.ResetStates(true);
  palettes.RefreshCursor(false);
}

// Drops the pointers into the document while the window is inactive. Leaving Ignore here matters
// when the user goes off to correct the marked measure: on return the button checks it again.
void CErrorCheckDlg::Detach() {
  m_target = {};
  if (m_state != kStateDisabled) SetState(kStateResume);
}

void CErrorCheckDlg::Show() {
  SetDlgItemText(kMessage, ErrorCheckMessage(m_report.message));
  SetDlgItemText(kMeasure, m_report.measure);
  SetDlgItemText(kVoices, m_report.voices);
  SetDlgItemText(kPart, m_report.part);
  SetDlgItemText(kScorePart, m_report.scorePart);
}

// Walks into a local report, so a run that finds nothing keeps the texts of the last fault.
bool CErrorCheckDlg::Run() {
  if (!m_target.store || !m_target.marker) return false;
  ErrorCheckReport report;
  if (!ErrorCheckWalk(m_target.store, *m_target.marker, m_target.measureOffset, report)) return false;
  m_report = report;
  // The controls can be written only once the window exists; before that just the state is kept.
  if (Dialog()) {
    Show();
    SetState(kStateIgnore);
  } else {
    m_state = kStateIgnore;
  }
  if (m_target.show) m_target.show();
  return true;
}

BOOL CErrorCheckDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((wParam >> 16) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  // No member is used after the callback, here or below, because it may end the dialog.
  if (id == kQuit) {
    if (m_finished) m_finished(false);
    return TRUE;
  }
  if (id != kResume || m_state == kStateDisabled) return CDialog::OnCommand(wParam, lParam);
  // Ignore steps past the fault: a marker at measure 3 becomes 4, and the walk checks that staff
  // from its fourth measure. Past the staff's last measure, the walk simply goes on to the next
  // staff.
  if (m_state == kStateIgnore && m_target.marker) ++m_target.marker->measure;
  if (!Run() && m_finished) m_finished(true);
  return TRUE;
}

// Does not call the base class, so closing the dialog is left to the callback.
void CErrorCheckDlg::OnCancel() {
  if (m_finished) m_finished(false);
}

}  // namespace qv::scoredoc
