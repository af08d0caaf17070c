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
#include "platform/ui/dialog.h"
#include "recognition/file_pages.h"
#include "recognition/options.h"
#include "recognition/recognition_job.h"

class CDocTemplate;
class CDocument;

namespace qv {
class CImageDoc;
class ImagePages;
}  // namespace qv

namespace qv::scoredoc {
class CScoreDocument;
}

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
  kMsgRecognitionFailedOrCancelled = 40,
  kMsgScannerNotReady = 24633,
  kMsgScannerNotReadyMultipage = 24626,
  kMsgRecognising = 258,
  kCmdRecognize = 32863,
  kDlgRecognitionOptions = 20783,
};

// The recognition option controls of both dialogs, laid out in one column
// of `width` dialog units from `origin` (the Jazz Fonts box only with jazz).
// They reach down to origin.y + kOptionControlsHeight.
inline constexpr int kOptionControlsHeight = 164;
void AddOptionControls(std::vector<DlgControl>& controls, CPoint origin, int width, bool jazz);
// Fills the option lists with their fixed items (after the dialog is made).
void FillOptionLists(CDialog& dialog);

// The option controls of a dialog as the options exchange sees them.
class CDialogOptionControls : public rec::IOptionControls {
 public:
  explicit CDialogOptionControls(CDialog& dialog) : m_dialog(dialog) {}
  bool IsChecked(int id) const override;
  void SetChecked(int id, bool on) override;
  int Selection(int id) const override;
  void Select(int id, int index) override;
  int ItemCount(int id) const override;
  std::string ItemText(int id, int index) const override;
  void Show(int id, bool on) override;
  void Enable(int id, bool on) override;

 private:
  CDialog& m_dialog;
};

// Recognition Options: the options, shown before a single image is
// recognised. Both buttons save what was chosen into `settings`; only
// "&Begin Recognition" (IDOK) goes on with the run.
class CRecognitionOptionsDlg : public CDialog {
 public:
  explicit CRecognitionOptionsDlg(std::span<std::uint8_t> settings, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void Save();
  std::span<std::uint8_t> m_settings;
};

// A one-bit copy of a page: grey and colour pages with their paper evened,
// at the automatic threshold; null when it cannot be made.
RasterImagePtr BilevelCopy(const RasterImage* page);

// One-bit copies of every page (grey and colour pages at their automatic
// threshold); null when a page cannot be copied.
RasterImageListPtr PagesForRecognition(const ImagePages& pages);

// Pages whose resolution lies outside what recognition can use are offered
// one by one in the resolution correction dialog; OK sets the page's
// resolution to the values given, and that of the same page of source (the
// image document the pages were copied from), so that it is not asked
// again. With the view option below each page is then shown in the Image
// Info dialog. Each page is named by its origin when given, else as page n
// of name.
inline constexpr std::uint16_t kViewShowPageInfo = 0x4000;  // first word of the score view settings
void PrepareRecognitionPages(RasterImageList& pages, const std::string& name, const ImagePages* source = nullptr,
                             std::span<const rec::RecPageOrigin> origins = {});

// The document settings' count of recognition runs that made a score
// (16-bit, shown in the About box's diagnostics).
constexpr std::size_t kDocRecognitionRuns = 4;

struct RecognisedScore {
  std::vector<std::uint8_t> enf;  // the score file's bytes; empty when none
  rec::RecJobResult job;
  bool cancelled = false;
  int restsFilled = 0;                // whole rests put into measures left empty
  std::vector<std::string> messages;  // what the pages had to say
  std::string caption;                // of the box that tells them
};

// Any thread: recognises the pages into a score of the worker's own and
// writes it out. progress may be null (no progress, no cancel, a failed page
// noted among the messages); else it is the one RunWithProgress hands the
// work, whose loop puts a failed page to the user. `settings`
// is the document settings block whose recognition options the run follows
// (empty: the recognisers' defaults); it must outlive the call. origins name
// each page's image file and number in it for the score (none: page n of
// name).
RecognisedScore RecogniseToEnf(RasterImageListPtr pages, const std::string& name, WorkerSignals* progress,
                               std::span<const std::uint8_t> settings = {},
                               std::vector<rec::RecPageOrigin> origins = {});

// The systems of a run in page order, with the staves of each.
std::vector<SystemFound> SystemsFound(const rec::RecJobResult& job);

// Key and time signatures and clefs of every section made consistent, each
// system following its topmost staff line. The bytes as they were when
// the score does not read back.
std::vector<std::uint8_t> UnifyRecognisedScore(const std::vector<std::uint8_t>& enf);
// Whether a recognised score changes its key or time signature after its
// start; false when the bytes do not read back.
bool RecognisedScoreChangesSignatures(const std::vector<std::uint8_t>& enf);

// What follows a run, as the program's settings hold it; the dialogs change
// it as the user answers.
struct AfterRecognition {
  bool showReport = true;  // the System Report
  bool askUnify = true;    // the Unify after recognition question
  bool unify = true;       // its last answer
  // "Open Image Editor" in the report: the pages' images.
  std::function<void()> openImages;
  // The Recognition Options dialog before a single image is recognised.
  bool chooseOptions = false;
  // Begin Recognition: ask for the part's name before the run; the folder the
  // Add dialog opens in and its file type (its filter number, from 1, plus 1; 0 for none yet).
  bool askPartName = false;
  std::string recogFolder;
  int addFilterIndex = 0;
};

// UI thread: the score as a new document of the template in a new window;
// null, with nothing left open, when the bytes do not open.
CDocument* OpenRecognisedScore(CDocTemplate& scoreTemplate, const std::vector<std::uint8_t>& enf,
                               const std::string& title);

// The pages recognised behind the progress dialog with Cancel, then the new
// score window titled after name, its part named so too, at 25 %. With
// after, the unify question comes first and the System Report last, or
// with the report turned off Save As. A page that fails is put to the user,
// who goes on or ends the run; other failures are told in a message box,
// and so are the warnings of a run that made a score. Null after a failure
// or a cancel. origins as for RecogniseToEnf.
CDocument* RecogniseAndOpen(RasterImageListPtr pages, const std::string& name, CDocTemplate& scoreTemplate,
                            AfterRecognition* after = nullptr, const ImagePages* source = nullptr,
                            std::vector<rec::RecPageOrigin> origins = {});

// With after->chooseOptions the Recognition Options dialog; false when the
// user cancelled it (the run is abandoned).
bool ChooseRecognitionOptions(const AfterRecognition* after);

// The score in front when the pages of a scan go into it: the active
// view's score, when it holds pages recognised from scans; else null (the
// pages make a score of their own).
scoredoc::CScoreDocument* ScannedScoreInFront();

// The pages recognised behind the progress dialog with Cancel and appended
// to `score` as one undoable step (Edit > Undo takes them all away), each
// page keeping its image file and number in name. A failure, a cancel or
// pages that make no score are told in one message and leave the score as
// it was. False then.
bool RecogniseAndAppend(RasterImageListPtr pages, const std::string& name, scoredoc::CScoreDocument& score);

// The Recognize command on an image document: with after->chooseOptions
// the Recognition Options dialog (Cancel there abandons the run), progress
// with Cancel, then the new score window. Failures are told in a message box; null then, and
// after a cancel.
CDocument* RecogniseImageDocument(CImageDoc& image, CDocTemplate& scoreTemplate, AfterRecognition* after = nullptr);

}  // namespace qv::pagescan
