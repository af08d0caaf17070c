/*
 * Drives the scan dialog and page recognition without a user and saves pictures of the windows on
 * the way. Timers queued beforehand act inside each modal loop: they fill the dialog, save it and
 * end it, so that the blocking call returns. The scan part stands alone, while the recognition
 * part needs a page image already open in the application and the score template. Both are skipped
 * when the list of files holds no page file.
 */
#include "app/screenshots/screenshots_pages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/main_app.h"
#include "app/main_frame.h"
#include "image/image_files.h"
#include "image/image_geometry.h"
#include "imagedoc/image_doc.h"
#include "pagescan/page_recognise.h"
#include "pagescan/scan_dialog.h"
#include "pagescan/super_system.h"
#include "platform/ui/doc_template.h"
#include "scoredoc/score_frame.h"

namespace {

// Waits for the modal window of the class to come up while `open` runs,
// saves it and lets `close` end it; any other window left waiting is closed.
template <class Dialog>
void GrabWhenShown(const std::string& name, const ShotSaver& save, std::function<void(Dialog*)> close,
                   const std::function<void()>& open) {
  // On the heap because the poll can outlast this call; the callback copies everything it captures
  // and deletes the timer itself.
  auto* poll = new QTimer;
  poll->setInterval(100);
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* d = dynamic_cast<Dialog*>(CWnd::FromWidget(modal))) {
      // Stopped before events are pumped, or another timeout could come in and save the same
      // window twice.
      poll->stop();
      QApplication::processEvents();
      save(modal, name);
      close(d);
      poll->deleteLater();
    } else if (started->elapsed() > 60000) {
      poll->stop();
      if (modal) modal->close();
      poll->deleteLater();
    }
  });
  // Started before `open`, which blocks in the modal loop; the timeouts are delivered from within
  // that loop.
  poll->start();
  open();
}

qv::CImageDoc* OpenImageDocument(CMainApp& app) {
  for (const auto& t : app.DocTemplates())
    for (CDocument* d : t->Documents())
      if (auto* image = dynamic_cast<qv::CImageDoc*>(d)) return image;
  return nullptr;
}

}  // namespace

void AppWriteScanShots(CMainApp& app, CMainFrame* frame, const std::vector<std::string>& files, const ShotSaver& save) {
  std::string pageFile;
  // There is no break, so the last page file in the list is the one used.
  for (const std::string& f : files)
    if (qv::ImgIsPageFileName(f)) pageFile = f;
  if (pageFile.empty()) return;

  // The prescan comes from the page file, reduced as a 100 dpi scan of it
  // would be; the frame is drawn around the top system.
  {
    qv::pagescan::CScanDlg dialog(frame);
    dialog.devices = {qv::scan::Device{"file", "Page", "file", "virtual"}};
    // Stands in for a device: each early return leaves the status as constructed, and kScanOk is
    // set only once an image is in the list.
    dialog.acquire = [pageFile](const qv::pagescan::ScanSettings& s, int, qv::pagescan::WorkerSignals*) {
      qv::pagescan::ScanOutcome out;
      qv::RasterImageListPtr pages = qv::ImgReadFile(pageFile, false, nullptr);
      if (!pages || pages->count() == 0) return out;
      const qv::RasterImage* page = pages->get(0);
      const int dpi = qv::ImgGetXDpi(page) > 0 ? qv::ImgGetXDpi(page) : 300;
      // Multiplies before dividing, since the integer ratio alone would be 0 for a reduction: 2400
      // pixels at 300 dpi, scanned at 100, become 2400 * 100 / 300 = 800.
      qv::RasterImagePtr scaled =
          qv::ImgScaleBilevel(page, page->width() * s.resolution / dpi, page->height() * s.resolution / dpi, 128);
      if (!scaled) return out;
      qv::ImgSetXDpi(scaled.get(), s.resolution);
      qv::ImgSetYDpi(scaled.get(), s.resolution);
      out.images.push_back(std::move(scaled));
      out.status = qv::scan::kScanOk;
      return out;
    };
    // Queued before DoModal blocks; `dialog` can be held by reference because it outlives that
    // loop.
    QTimer::singleShot(100, [&dialog, save] {
      if (!dialog.OnPreview()) return;
      const qv::pagescan::PrescanView v = dialog.Preview().View();
      // A view of 800 by 1200 gives 80, 100, 720 and 500.
      dialog.Preview().SetCrop({v.width / 10, v.height / 12, v.width * 9 / 10, v.height * 5 / 12});
      QTimer::singleShot(200, [&dialog, save] {
        save(dialog.GetWidget(), "scan-preview-crop");
        dialog.EndDialog(IDCANCEL);
      });
    });
    dialog.DoModal();
  }

  // Recognize on the open page image: the System Report, then the score.
  qv::CImageDoc* image = OpenImageDocument(app);
  CDocTemplate* scoreTemplate = nullptr;
  for (const auto& t : app.DocTemplates())
    if (t->GetResourceId() == qv::scoredoc::kScoreTemplateId) scoreTemplate = t.get();
  if (!image || !scoreTemplate) return;
  qv::pagescan::AfterRecognition after;
  after.askUnify = false;
  after.unify = false;
  GrabWhenShown<qv::pagescan::CSystemReportDlg>(
      "system-report-after-recognition", save, [](qv::pagescan::CSystemReportDlg* d) { d->EndDialog(IDCANCEL); },
      [&] { qv::pagescan::RecogniseImageDocument(*image, *scoreTemplate, &after); });
  app.RunIdle();
  QApplication::processEvents();
  save(frame->GetWidget(), "recognised-score");

  // Again, and the report's "Open Super System": the largest system alone.
  after.showReport = true;
  // Two polls run at once here. The outer one passes over the report, whose class does not match,
  // until the inner one ends it with kReportOpenSuperSystem and the super system dialog comes up.
  GrabWhenShown<qv::pagescan::CSuperSystemDlg>(
      "super-system", save, [](qv::pagescan::CSuperSystemDlg* d) { d->EndDialog(IDCANCEL); },
      [&] {
        GrabWhenShown<qv::pagescan::CSystemReportDlg>(
            "system-report-super-system", save,
            [](qv::pagescan::CSystemReportDlg* d) { d->EndDialog(qv::pagescan::kReportOpenSuperSystem); },
            [&] { qv::pagescan::RecogniseImageDocument(*image, *scoreTemplate, &after); });
      });
  app.RunIdle();
  QApplication::processEvents();
}
