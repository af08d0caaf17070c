#pragma once

// Recognising the pages of an open image document into a new score window.
// The worker gets copies of the pages and builds a score of its own; the
// UI thread opens that score as a new document only once it is complete,
// so a failure or a cancel leaves no window behind.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "pagescan/system_report.h"
#include "recognition/recognition_job.h"

class CDocTemplate;
class CDocument;

namespace qv {
class CImageDoc;
class ImagePages;
}  // namespace qv

namespace qv::pagescan {

class WorkerSignals;

// Message ids of this folder.
enum : unsigned {
  kMsgNothingRecognised = 63400,
  kMsgScoreNotOpened = 63401,
  kMsgScanning = 63402,
  kMsgScanFailed = 63403,
  kMsgNoScanner = 63404,
  kMsgScanUnusable = 63405,
  kMsgRecognitionFailed = 63406,
  kMsgRecognising = 258,
  kCmdRecognize = 32863,
};

// A one-bit copy of a page: grey and colour pages at their automatic
// threshold; null when it cannot be made.
RasterImagePtr BilevelCopy(const RasterImage* page);

// One-bit copies of every page (grey and colour pages at their automatic
// threshold); null when a page cannot be copied.
RasterImageListPtr PagesForRecognition(const ImagePages& pages);

struct RecognisedScore {
  std::vector<std::uint8_t> enf;  // the score file's bytes; empty when none
  rec::RecJobResult job;
  bool cancelled = false;
  int restsFilled = 0;                // whole rests put into measures left empty
  std::vector<std::string> messages;  // what the pages had to say
};

// Any thread: recognises the pages into a score of the worker's own and
// writes it out. progress may be null (no progress, no cancel). `settings`
// is the document settings block whose recognition options the run follows
// (empty: the recognisers' defaults); it must outlive the call.
RecognisedScore RecogniseToEnf(RasterImageListPtr pages, const std::string& name, WorkerSignals* progress,
                               std::span<const std::uint8_t> settings = {});

// The systems of a run in page order, with the staves of each.
std::vector<SystemFound> SystemsFound(const rec::RecJobResult& job);

// Key and time signatures and clefs of every section made consistent, each
// system following its topmost staff line. The bytes as they were when
// the score does not read back.
std::vector<std::uint8_t> UnifyRecognisedScore(const std::vector<std::uint8_t>& enf);

// What follows a run, as the program's settings hold it; the dialogs change
// it as the user answers.
struct AfterRecognition {
  bool showReport = true;  // the System Report
  bool askUnify = true;    // the Unify after recognition question
  bool unify = true;       // its last answer
  // "Open Image Editor" in the report: the pages' images.
  std::function<void()> openImages;
};

// UI thread: the score as a new document of the template in a new window;
// null, with nothing left open, when the bytes do not open.
CDocument* OpenRecognisedScore(CDocTemplate& scoreTemplate, const std::vector<std::uint8_t>& enf,
                               const std::string& title);

// The pages recognised behind the progress dialog with Cancel, then the new
// score window titled after name. With after, the unify question comes
// first and the System Report last. Failures are told in a message box;
// null then, and after a cancel.
CDocument* RecogniseAndOpen(RasterImageListPtr pages, const std::string& name, CDocTemplate& scoreTemplate,
                            AfterRecognition* after = nullptr);

// The Recognize command on an image document: progress with Cancel, then
// the new score window. Failures are told in a message box; null then, and
// after a cancel.
CDocument* RecogniseImageDocument(CImageDoc& image, CDocTemplate& scoreTemplate, AfterRecognition* after = nullptr);

}  // namespace qv::pagescan
