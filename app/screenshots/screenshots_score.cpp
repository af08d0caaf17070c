/*
 * Walks through the score dialogs and view commands as a user would and saves a picture at each
 * stage. Each modal dialog is handled by a callback queued just before the call that opens it, as
 * that call returns only when the dialog has ended. Later steps build on earlier ones: the quartet
 * made first is the score that page setup, header and part insertion work on. After commands, idle
 * work and pending events are run before the main window is saved, so that the picture shows the
 * result.
 */
#include "app/screenshots/screenshots_score.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "app/main_app.h"
#include "app/main_frame.h"
#include "pagescan/unify_dialogs.h"
#include "platform/ui/doc_template.h"
#include "scoredoc/error_check_dialog.h"
#include "scoredoc/new_document_dialog.h"
#include "scoredoc/page_setup_dialog.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace {

using namespace qv::scoredoc;

constexpr int kShowMs = 300;
constexpr int kQuartetType = 9;

// Runs `act` on the modal dialog of class D once it shows; other windows
// are closed so that the run never waits on them.
template <class D>
void OnModal(std::function<void(D*)> act) {
  // Fires once, counted from this call and not from the dialog's appearance, so it must be queued
  // directly before the dialog is opened. `act` is copied into the callback because this function
  // has returned by then.
  QTimer::singleShot(kShowMs, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* dlg = dynamic_cast<D*>(CWnd::FromWidget(modal));
    if (dlg == nullptr) {
      if (modal != nullptr) modal->close();
      return;
    }
    act(dlg);
  });
}

// Null both when no child window is active and when the active one holds another kind of document.
CScoreDocument* ActiveScore(CMainFrame* frame) {
  CMDIChildWnd* child = frame->MDIGetActive();
  return child != nullptr ? dynamic_cast<CScoreDocument*>(child->GetActiveDocument()) : nullptr;
}

}  // namespace

void AppWriteScoreDialogShots(CMainApp& app, CMainFrame* frame, const std::vector<std::string>& files,
                              const ShotSaver& save) {
  // File > New with the string-quartet template.
  OnModal<CNewScoreDlg>([](CNewScoreDlg* d) {
    d->SelectType(kQuartetType);
    d->SetDlgItemText(CNewScoreDlg::kTitle, "Quartet");
    d->OnOK();
  });
  app.OnNewScore();
  app.RunIdle();
  if (CMDIChildWnd* child = frame->MDIGetActive()) child->GetWidget()->showMaximized();
  QApplication::processEvents();
  save(frame->GetWidget(), "new-quartet");
  // A part added to a score.
  OnModal<CNewScoreDlg>([save](CNewScoreDlg* d) {
    d->SelectType(2);
    QApplication::processEvents();
    save(d->GetWidget(), "new-part");
    // Cancelled, so this dialog serves only for its picture; the part that is really added comes
    // with OnInsertPart below.
    d->EndDialog(IDCANCEL);
  });
  {
    CNewScoreDlg part(frame);
    part.DoModalForPart("Piano Piece", "");
  }
  CScoreDocument* doc = ActiveScore(frame);
  if (doc == nullptr) return;
  // Page Setup with the top-left corner of the margins dragged in.
  OnModal<CPageSetupDlg>([save](CPageSetupDlg* d) {
    CPagePreview& preview = d->Preview();
    CRect client;
    preview.GetClientRect(&client);
    const PageRecord& page = d->Working();
    const PreviewGeometry g =
        PreviewPageRect(client.Width(), client.Height(), qv::Get16(page.data(), qv::layout::kImageWidth),
                        qv::Get16(page.data(), qv::layout::kImageHeight));
    // Turns page units into client pixels: with a scale of 0.1 and the page drawn from x = 20, a
    // page x of 500 lands on 20 + 50 = 70.
    auto at = [&](int x, int y) {
      return CPoint(g.page.left + static_cast<int>(x * g.scale), g.page.top + static_cast<int>(y * g.scale));
    };
    const int left = qv::Get16(page.data(), qv::layout::kImageLeftMargin);
    const int top = qv::Get16(page.data(), qv::layout::kImageTopMargin);
    // The handlers are called directly in the order of a real drag: hover on the corner, press,
    // move with the button held, release at the same end point.
    preview.OnMouseMove(0, at(left, top));
    preview.OnLButtonDown(MK_LBUTTON, at(left, top));
    // The offsets are in page units, added before scaling; at a scale of 0.1 the corner moves 30
    // pixels right and 45 down.
    preview.OnMouseMove(MK_LBUTTON, at(left + 300, top + 450));
    preview.OnLButtonUp(0, at(left + 300, top + 450));
    QApplication::processEvents();
    save(d->GetWidget(), "page-setup-drag");
    d->EndDialog(IDCANCEL);
  });
  doc->OnPageSetup();
  // Score Header, then the title's font.
  OnModal<CScoreHeaderDlg>([save](CScoreHeaderDlg* d) {
    save(d->GetWidget(), "score-header");
    // Queued from inside the header's callback, before the command below opens the font dialog in
    // a loop of its own. The header can be ended only after that inner dialog has closed.
    OnModal<CTextFontDlg>([save](CTextFontDlg* f) {
      save(f->GetWidget(), "score-header-font");
      f->EndDialog(IDCANCEL);
    });
    d->SendMessage(WM_COMMAND, CScoreHeaderDlg::kTitleFont, 0);
    d->EndDialog(IDCANCEL);
  });
  doc->OnScoreHeader();
  // Edit > Insert Part Below with a piano part.
  OnModal<CNewScoreDlg>([](CNewScoreDlg* d) {
    d->SelectType(1);
    d->SetDlgItemText(CNewScoreDlg::kPartName, "Piano");
    d->OnOK();
  });
  doc->OnInsertPart(true);
  app.RunIdle();
  QApplication::processEvents();
  save(frame->GetWidget(), "insert-part");
  // Go To: the last measure of the first score opened, on a later page.
  if (files.empty()) return;
  auto* score = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(files.front()));
  if (score == nullptr || score->Views().empty()) return;
  auto* view = dynamic_cast<CScoreView*>(score->Views().front());
  if (view == nullptr) return;
  const int target = view->MeasureRange().second;
  OnModal<CGoToDlg>([save, target](CGoToDlg* d) {
    d->CheckRadioButton(CGoToDlg::kSection, CGoToDlg::kMeasure, CGoToDlg::kMeasure);
    // Setting a radio button's check sends no notification in Win32, so the click is sent by hand:
    // the control id in the low word, BN_CLICKED in the high word.
    d->SendMessage(WM_COMMAND, CGoToDlg::kMeasure | (BN_CLICKED << 16), 0);
    d->SetDlgItemInt(CGoToDlg::kNumber, target);
    QApplication::processEvents();
    save(d->GetWidget(), "goto-dialog");
    d->OnOK();
  });
  view->SendMessage(WM_COMMAND, kCmdGoTo, 0);
  app.RunIdle();
  QApplication::processEvents();
  save(frame->GetWidget(), "goto-measure");

  // Error Check started on the first score follows the second score's
  // window when that is made active, and Resume checks that score.
  if (files.size() < 2) return;
  auto* second = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(files[1]));
  // A file listed twice can lead to the same document, and the window switch below needs two
  // different ones.
  if (second == nullptr || second == score) return;
  const auto windowOf = [frame](CScoreDocument* d) -> CMDIChildWnd* {
    for (CMDIChildWnd* child : frame->MDIChildren())
      if (child->GetActiveDocument() == d) return child;
    return nullptr;
  };
  CMDIChildWnd* first = windowOf(score);
  CMDIChildWnd* other = windowOf(second);
  if (first == nullptr || other == nullptr) return;
  frame->MDITile();
  // The second score was opened last, so the first one's window is brought forward again before
  // the check starts on it.
  frame->MDIActivate(first);
  app.RunIdle();
  // No OnModal here: the call returns with the dialog still up, which lets the main window be
  // driven while it is open.
  ErrorCheckStart(*score);
  CErrorCheckDlg* check = ErrorCheckDialog();
  if (check == nullptr) return;
  QApplication::processEvents();
  save(check->GetWidget(), "error-check-first-window");
  // The switch and its idle pass must come before Resume, which acts on the score the dialog is
  // following at that moment.
  frame->MDIActivate(other);
  app.RunIdle();
  QApplication::processEvents();
  check->SendMessage(WM_COMMAND, CErrorCheckDlg::kResume | (BN_CLICKED << 16), 0);
  app.RunIdle();
  QApplication::processEvents();
  save(check->GetWidget(), "error-check-second-window");
  save(frame->GetWidget(), "error-check-second-window-frame");
  check->SendMessage(WM_COMMAND, CErrorCheckDlg::kQuit | (BN_CLICKED << 16), 0);
  app.RunIdle();
}

void AppWriteViewCommandShots(CMainApp& app, CMainFrame* frame, const std::vector<std::string>& files,
                              const ShotSaver& save) {
  // Offsets added to kCmdZoomFirst to form a command id, not percentages.
  constexpr int kZoom25 = 6, kZoom50 = 8;
  // Without an active score only this block is skipped; the Unify Signatures part opens its own
  // file.
  if (CScoreDocument* doc = ActiveScore(frame)) {
    CScoreView* notation = nullptr;
    // Image panes are passed over, and with several notation views the last one is kept.
    for (CView* v : doc->Views())
      if (auto* view = dynamic_cast<CScoreView*>(v); view && !view->IsImagePane()) notation = view;
    if (notation != nullptr) {
      // A zoom step, then the hint box: the pointer over the notation framed
      // on the scanned page above.
      frame->OnCmdMsg(kCmdZoomFirst + kZoom50, 0, nullptr);
      app.RunIdle();
      QApplication::processEvents();
      save(frame->GetWidget(), "score-zoom-50");
      // The command is a toggle, so it is sent only if the box was off, and sent again afterwards
      // to restore that state.
      const bool hintBoxWasOn = HintBoxOn();
      if (!hintBoxWasOn) frame->OnCmdMsg(kCmdHintBox, 0, nullptr);
      QWidget* canvas = notation->GetCanvas();
      // A canvas of 1000 by 600 gives the point 400, 200.
      const QPointF at(canvas->width() * 2 / 5, canvas->height() / 3);
      // The pointer itself goes there, so that no leave event takes the frame away.
      QCursor::setPos(canvas->mapToGlobal(at.toPoint()));
      QApplication::processEvents();
      // Sent straight to the canvas, with both local and global positions, so that the move is
      // handled before the picture is taken.
      QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(canvas, &move);
      app.RunIdle();
      QApplication::processEvents();
      save(frame->GetWidget(), "hint-box");
      if (!hintBoxWasOn) frame->OnCmdMsg(kCmdHintBox, 0, nullptr);
      frame->OnCmdMsg(kCmdZoomFirst + kZoom25, 0, nullptr);
    }
  }
  // Edit > Unify Signatures on an open score: keys and times from each
  // system's top staff, clefs too.
  const auto score = std::find_if(files.begin(), files.end(), [](const std::string& f) {
    // The size test keeps the unsigned subtraction from wrapping on short names and leaves out a
    // bare ".enf"; "a.enf" has 5 characters and is compared from index 1. The match is
    // case-sensitive.
    return f.size() > 4 && f.compare(f.size() - 4, 4, ".enf") == 0;
  });
  if (score == files.end()) return;
  auto* doc = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(*score));
  if (doc == nullptr) return;
  if (CMDIChildWnd* child = frame->MDIGetActive()) child->GetWidget()->showMaximized();
  frame->OnCmdMsg(kCmdZoomFirst + kZoom50, 0, nullptr);
  app.RunIdle();
  QApplication::processEvents();
  save(frame->GetWidget(), "unify-before");
  OnModal<qv::pagescan::CUnifyScoreDlg>([save](qv::pagescan::CUnifyScoreDlg* d) {
    d->CheckDlgButton(qv::pagescan::kIdUnifyClefs, BST_CHECKED);
    d->SendMessage(WM_COMMAND, qv::pagescan::kIdUnifyClefs | (BN_CLICKED << 16), 0);
    QApplication::processEvents();
    save(d->GetWidget(), "unify-dialog");
    // Accepted rather than cancelled, because the next picture shows the changed score.
    d->OnOK();
  });
  frame->OnCmdMsg(kCmdUnifySignatures, 0, nullptr);
  app.RunIdle();
  QApplication::processEvents();
  save(frame->GetWidget(), "unify-result");
  frame->OnCmdMsg(kCmdUndo, 0, nullptr);
  // Cleared after the undo, which is itself an edit command, so that the document does not count
  // as changed when it is closed.
  doc->SetModifiedFlag(FALSE);
}
