/*
 * Turns page images into a score window, or into further pages of a score already open. Pages are
 * first copied as two-level images, then PrepareRecognitionPages asks its questions about them on
 * the UI thread. RecogniseToEnf does the long work on a worker and hands back the score as ENF
 * bytes, with empty bytes meaning no score. Back on the UI thread those bytes can be unified, and
 * are then opened as a new document or appended. The options dialog edits the document's settings
 * block; the worker gets a copy of it.
 */
#include "pagescan/page_recognise.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <span>

#include "image/paper_level.h"
#include "imagedoc/image_dialogs.h"
#include "imagedoc/image_doc.h"
#include "imagedoc/image_info.h"
#include "imagedoc/image_pages.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/score_layout.h"
#include "pagescan/new_window.h"
#include "pagescan/super_system.h"
#include "pagescan/unify_dialogs.h"
#include "pagescan/worker_progress.h"
#include "platform/core/resources.h"
#include "platform/ui/controls.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "recognition/file_pages.h"
#include "recognition/finish/finish_score.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "recognition/symbols/stem_passes.h"
#include "score/objects/enf_document.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/score_access.h"
#include "score/store/store.h"
#include "score/store/store_services.h"
#include "scoredoc/join_voices.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace qv::pagescan {

namespace {

// The job's user on the worker: progress and cancel through the progress.
// A failed page is put to the user on the UI thread, who goes on with the
// next page or ends the run; without a UI (no progress) it is noted and the
// job goes on. What page analysis says of a recognised page is kept for
// the UI thread to tell.
class WorkerJobUi : public rec::IRecJobUi {
 public:
  // The strings are held by reference and belong to the caller's result, which has to outlive the
  // job.
  WorkerJobUi(WorkerSignals* progress, std::vector<std::string>& messages, std::string& caption)
      : m_signals(progress), m_messages(messages), m_caption(caption) {}
  bool Advance(int delta) override { return SetPos(m_pos + delta); }
  bool SetPos(int pos) override {
    // Kept even without a progress window, because Advance and Pos work from it.
    m_pos = pos;
    if (m_signals) m_signals->SetPos(pos);
    return Alive();
  }
  int Pos() const override { return m_pos; }
  void SetText(const std::string& text) override {
    if (m_signals) m_signals->SetText(text);
  }
  bool Alive() const override { return !m_signals || !m_signals->Cancelled(); }
  // True tells the job to go on with the next page, false to end the run.
  bool ConfirmPageFailed(const std::string& text, const std::string& caption,
                         const std::vector<rec::RecMessage>& details) override {
    std::string question = text;
    for (const rec::RecMessage& m : details)
      if (!m.text.empty()) question += "\n" + m.text;
    if (!m_signals) {
      m_messages.push_back(question);
      return true;
    }
    // Once the user has cancelled, no further question is put.
    if (!Alive()) return false;
    m_declined = m_signals->Ask(question, MB_OKCANCEL | MB_ICONEXCLAMATION, caption) == IDCANCEL;
    // A cancel that arrives while the question is open ends the run too, even if the answer was
    // OK.
    return !m_declined && Alive();
  }
  void ShowMessage(const rec::RecMessage& message) override {
    m_messages.push_back(message.text);
    // Messages are later shown together in one box, so the first caption that is not empty serves
    // for all.
    if (m_caption.empty()) m_caption = message.caption;
  }
  // The user ended the run at a failed page.
  bool Declined() const { return m_declined; }

 private:
  WorkerSignals* m_signals;
  std::vector<std::string>& m_messages;
  std::string& m_caption;
  int m_pos = 0;
  bool m_declined = false;
};

// Empty lines are dropped and no newline trails: "a", "" and "b" give "a", a newline and "b".
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

// Gives a two-level copy and leaves the page itself untouched. Null comes back for a missing or
// empty page and for any step that fails.
RasterImagePtr BilevelCopy(const RasterImage* page) {
  if (!page || page->empty()) return nullptr;
  auto copy = ImgAllocEmpty();
  int status = kImgNoImage;
  switch (ImgGetType(page)) {
    case kImgBilevel:
      status = ImgCopy(copy.get(), page);
      break;
    case kImgRgb: {
      // Colour goes through grey first; the threshold then works on the grey image.
      auto grey = ImgAllocEmpty();
      if (ImgRgbToGrey(grey.get(), page) != kImgOk) return nullptr;
      status = ImgThresholdEven(copy.get(), grey.get());
      break;
    }
    default:
      status = ImgThresholdEven(copy.get(), page);
      break;
  }
  if (status != kImgOk) return nullptr;
  // The copy needs the page's resolution, which PrepareRecognitionPages checks and may correct.
  ImgCopyResolution(copy.get(), page);
  return copy;
}

// Lays the options out in two half-width columns, with the drop lists below at full width. An
// origin of (14, 18) and a width of 158 put the right column at x 93 and the right edge at 172.
// Controls are appended, so what the caller has already put in the vector comes first.
void AddOptionControls(std::vector<DlgControl>& controls, CPoint origin, int width, bool jazz) {
  using K = CtrlKind;
  const int x = origin.x, y = origin.y, half = width / 2, right = x + width;
  // Text and its lyrics controls wait for a text recogniser: shown only
  // where the template offers them, and disabled.
  const DWORD textState = WS_DISABLED | (jazz ? DWORD{WS_INVISIBLE} : DWORD{0});
  auto add = [&](int id, K kind, const char* text, CRect rect, DWORD style = 0) {
    controls.push_back({id, kind, text, rect, style | WS_TABSTOP});
  };
  add(rec::ctl::kText, K::CheckBox, "&Text", {x, y, x + half, y + 10}, textState);
  add(rec::ctl::kTriplets, K::CheckBox, "Tri&plets", {x + half, y, right, y + 10});
  add(rec::ctl::kEndings, K::CheckBox, "&Endings", {x, y + 12, x + half, y + 22});
  add(rec::ctl::kImplied, K::CheckBox, "Implied", {x + half, y + 12, right, y + 22});
  add(rec::ctl::kPedals, K::CheckBox, "Pedals", {x, y + 24, x + half, y + 34});
  add(rec::ctl::kBowings, K::CheckBox, "Bowings", {x + half, y + 24, right, y + 34});
  add(rec::ctl::kHymnalFonts, K::CheckBox, "&Hymnal Fonts", {x, y + 36, x + half, y + 46});
  add(rec::ctl::kHeavyBeams, K::CheckBox, "Heavy &beams", {x + half, y + 36, right, y + 46});
  if (jazz)
    add(rec::ctl::kJazzFonts, K::CheckBox, "&Jazz Fonts", {x, y + 48, x + half, y + 58}, WS_DISABLED | WS_INVISIBLE);
  add(rec::ctl::kLyricsUnderLast, K::CheckBox, "Lyrics Under Last Staff of Systems", {x, y + 60, right, y + 70},
      textState);
  add(rec::ctl::kLyricsLanguage, K::ComboDropList, "", {x, y + 72, right, y + 84}, textState);
  add(rec::ctl::kJoinLabel, K::Static, "Join Offset Voices", {x, y + 90, right, y + 98});
  add(rec::ctl::kJoinOffsetVoices, K::ComboDropList, "", {x, y + 99, right, y + 111});
  add(rec::ctl::kPartLinkingLabel, K::Static, "Part Linking", {x, y + 117, right, y + 125});
  add(rec::ctl::kPartLinking, K::ComboDropList, "", {x, y + 126, right, y + 138});
  add(rec::ctl::kFretboardLabel, K::Static, "Fretboard Strings", {x, y + 144, right, y + 152});
  add(rec::ctl::kFretboard, K::ComboDropList, "", {x, y + 152, right, y + kOptionControlsHeight});
}

// Choices are read and set by index, so the order of the strings here carries meaning: moving one
// would change what a stored selection stands for. A list the dialog does not have is skipped.
void FillOptionLists(CDialog& dialog) {
  const std::pair<int, std::vector<const char*>> lists[] = {
      {rec::ctl::kLyricsLanguage, {"Any language", "English", "French", "Dutch"}},
      {rec::ctl::kJoinOffsetVoices,
       {"Never", "Within 1/8 of a notehead", "Within 1/4 of a notehead", "Within 1/2 of a notehead",
        "Within 3/4 of a notehead"}},
      {rec::ctl::kPartLinking, {"Add new parts to top", "Add new parts to bottom"}},
      {rec::ctl::kFretboard, {"10 ", "8", "6", "5", "4"}},
  };
  for (const auto& [id, items] : lists)
    if (auto* combo = dynamic_cast<CComboBox*>(dialog.GetDlgItem(id))) {
      // Clears earlier items, so that filling a second time does not double them.
      combo->ResetContent();
      for (const char* item : items) combo->AddString(item);
    }
}

// A box the dialog lacks reads as not ticked. The other methods treat a missing control in the
// same spirit: setters do nothing, Selection gives -1, ItemCount 0 and ItemText an empty string.
bool CDialogOptionControls::IsChecked(int id) const {
  return m_dialog.GetDlgItem(id) && m_dialog.IsDlgButtonChecked(id) == BST_CHECKED;
}

void CDialogOptionControls::SetChecked(int id, bool on) {
  if (m_dialog.GetDlgItem(id)) m_dialog.CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED);
}

int CDialogOptionControls::Selection(int id) const {
  const auto* combo = dynamic_cast<const CComboBox*>(m_dialog.GetDlgItem(id));
  return combo ? combo->GetCurSel() : -1;
}

void CDialogOptionControls::Select(int id, int index) {
  if (auto* combo = dynamic_cast<CComboBox*>(m_dialog.GetDlgItem(id))) combo->SetCurSel(index);
}

int CDialogOptionControls::ItemCount(int id) const {
  const auto* combo = dynamic_cast<const CComboBox*>(m_dialog.GetDlgItem(id));
  return combo ? combo->GetCount() : 0;
}

// The index is checked against the list first, so -1 from Selection can be passed straight in.
std::string CDialogOptionControls::ItemText(int id, int index) const {
  const auto* combo = dynamic_cast<const CComboBox*>(m_dialog.GetDlgItem(id));
  return combo && index >= 0 && index < combo->GetCount() ? combo->GetLBText(index) : std::string();
}

void CDialogOptionControls::Show(int id, bool on) {
  if (CWnd* w = m_dialog.GetDlgItem(id)) w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void CDialogOptionControls::Enable(int id, bool on) {
  if (CWnd* w = m_dialog.GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
}

namespace {

void RegisterRecognitionOptionsTemplate() {
  // The layout is built once; later dialogs find it registered.
  if (FindDialogTemplate(kDlgRecognitionOptions)) return;
  DlgTemplate t{"Recognition Options", {186, 214}, {}};
  t.controls.push_back({0, CtrlKind::GroupBox, "Options", {7, 7, 179, 184}});
  AddOptionControls(t.controls, {14, 18}, 158, true);
  t.controls.push_back({IDOK, CtrlKind::DefButton, "&Begin Recognition", {7, 192, 91, 206}, WS_TABSTOP});
  t.controls.push_back({IDCANCEL, CtrlKind::Button, "Cancel", {99, 192, 179, 206}, WS_TABSTOP});
  RegisterDialogTemplate(kDlgRecognitionOptions, std::move(t));
}

}  // namespace

// The settings are a view of the caller's bytes, which must stay alive until the dialog has
// closed. Text and Triplets refresh the states of the options on each click.
CRecognitionOptionsDlg::CRecognitionOptionsDlg(std::span<std::uint8_t> settings, CWnd* parent)
    : CDialog(kDlgRecognitionOptions, parent), m_settings(settings) {
  RegisterRecognitionOptionsTemplate();
  for (int id : {rec::ctl::kText, rec::ctl::kTriplets})
    MapCommand(id, [this] {
      CDialogOptionControls controls(*this);
      rec::RecUpdateOptionStates(controls);
    });
}

BOOL CRecognitionOptionsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The lists need their items before the exchange below can select one of them by index.
  FillOptionLists(*this);
  CDialogOptionControls controls(*this);
  rec::RecExchangeOptions(controls, m_settings, false);
  // Runs after the exchange, so that the states follow the loaded choices.
  rec::RecUpdateOptionStates(controls);
  return TRUE;
}

void CRecognitionOptionsDlg::Save() {
  CDialogOptionControls controls(*this);
  rec::RecExchangeOptions(controls, m_settings, true);
}

void CRecognitionOptionsDlg::OnOK() {
  // Saved before the base call ends the dialog, while the controls can still be read.
  Save();
  CDialog::OnOK();
}

void CRecognitionOptionsDlg::OnCancel() {
  // What was chosen is kept even when the run is abandoned.
  Save();
  CDialog::OnCancel();
}

// All or nothing: one page that cannot be copied gives null for the whole list. Skipping it would
// shift the later pages, and page i here has to remain page i of the document, since corrections
// are carried back by index.
RasterImageListPtr PagesForRecognition(const ImagePages& pages) {
  auto list = ImgListCreate();
  for (int i = 0; i < pages.Count(); ++i) {
    RasterImagePtr copy = BilevelCopy(pages.Page(i));
    if (!copy || ImgAddToList(list.get(), std::move(copy)) != kImgOk) return nullptr;
  }
  return list;
}

namespace {

// Two-four time counts its beats in halves: a score that opens in it starts
// at half the tempo.
void HalveTempoInTwoFourTime(ScoreHeaderBuffer* header, ScoreStore* store) {
  constexpr int kCursor = 3;
  CScoreAccess access(header, store);
  StoResetCursor(store, kCursor);
  // Only the first section decides, as the tempo is a single value for the whole store.
  if (StoSeekSection(store, kCursor, 0)) {
    const int length = CObjectFinder(&access, kCursor).GetTimeSignatureLength();
    // Integer division: a tempo of 120 becomes 60, and 125 becomes 62.
    if (notation::NotaIsTwoQuarterTime(static_cast<std::uint16_t>(length)))
      store->tempo = static_cast<std::int16_t>(store->tempo / 2);
  }
  // The cursor is reset whether or not the section was found.
  StoResetCursor(store, kCursor);
}

}  // namespace

// Works on a store of its own and touches no open document, which lets it run on the worker. An
// empty enf means no score: the pages did not open, nothing was recognised, or the run was
// cancelled. Messages gathered up to then are still returned.
RecognisedScore RecogniseToEnf(RasterImageListPtr pages, const std::string& name, WorkerSignals* progress,
                               std::span<const std::uint8_t> settings, std::vector<rec::RecPageOrigin> origins) {
  RecognisedScore out;
  // Pages of no other file are those of `name`, which each page keeps as its
  // image file; the part is named after it.
  if (origins.empty() && pages)
    for (int i = 0; i < pages->count(); ++i) origins.push_back({name, i + 1});
  rec::RecFilePageSource source(rec::RecPartNameOfFile(name));
  source.SetSettings(settings);
  source.SetOrigins(std::move(origins));
  if (!source.OpenPages(std::move(pages))) return out;
  auto header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  if (!store) return out;
  // Messages and caption go straight into the result, so they survive the early return below.
  WorkerJobUi ui(progress, out.messages, out.caption);
  rec::CRecStemPasses notes;
  rec::CRecSignPasses passes(notes);
  const int recognised = rec::RecRecognizeFile(header.get(), source, ui, passes, &out.job);
  // A run can be ended in three ways: by the job itself, by the user at a failed page, or by the
  // progress window. Any of them discards the score, even if some pages had been recognised.
  out.cancelled = out.job.cancelled || ui.Declined() || (progress && progress->Cancelled());
  if (recognised <= 0 || out.cancelled) return out;
  // Measures without a note filled, the typical faults of recognition
  // mended, joining as the options say.
  out.restsFilled = rec::RecFinishRecognisedScore(header.get(), store, settings);
  HalveTempoInTwoFourTime(header.get(), store);
  CEnfDocument file;
  // The header moves into the file object here, so header must not be used after this line.
  file.Adopt(std::move(header), store);
  out.enf = file.WriteEnfBytes();
  return out;
}

// Flattens the staves per page into one list with pages counted from 1. Staves of {2, 2} on the
// first page and {3} on the second give (2, 1), (2, 1) and (3, 2).
std::vector<SystemFound> SystemsFound(const rec::RecJobResult& job) {
  std::vector<SystemFound> out;
  for (std::size_t page = 0; page < job.systemStaves.size(); ++page)
    for (int staves : job.systemStaves[page]) out.push_back({staves, static_cast<int>(page) + 1});
  return out;
}

// Reads the bytes into a temporary score, evens out its time signatures, clefs and keys section by
// section, and writes it again. Whenever a step cannot be done the input comes back unchanged, so
// the caller can assign the result over its own bytes.
std::vector<std::uint8_t> UnifyRecognisedScore(const std::vector<std::uint8_t>& enf) {
  CEnfDocument file;
  if (enf.empty() || file.ReadEnfBytes(enf) != 1 || !file.Header()) return enf;
  ScoreStore* store = StoGetCurrentStore(file.Header());
  if (!store) return enf;
  {
    // Active while worked on, also beside an open score window.
    CActiveScoreSwitch active(file.Header());
    constexpr int kFromEachSystemsTopStaff = 1;
    for (int section = 0; section < StoGetSectionCount(store); ++section) {
      // Each section is sought from a reset cursor rather than from where the last section's work
      // left it.
      StoResetCursor(store, 0);
      if (!StoSeekSection(store, 0, section)) continue;
      StoPropagateTimeSignatures(kFromEachSystemsTopStaff);
      StoUnifyClefs(store, kUnifyFirstMeasure);
      StoPropagateKeySignatures(kFromEachSystemsTopStaff);
    }
    StoResetCursor(store, 0);
  }
  // Written after the block above has ended, and with it the switch of the active score.
  std::vector<std::uint8_t> out = file.WriteEnfBytes();
  // A failed write must not lose the recognised score, so the bytes given are returned.
  return out.empty() ? enf : out;
}

// Loads a temporary copy just to ask the question; the caller's bytes stay as they are. Bytes that
// cannot be read count as having no changes, so RecogniseAndOpen then skips the unify step.
bool RecognisedScoreChangesSignatures(const std::vector<std::uint8_t>& enf) {
  CEnfDocument file;
  if (enf.empty() || file.ReadEnfBytes(enf) != 1 || !file.Header()) return false;
  ScoreStore* store = StoGetCurrentStore(file.Header());
  if (!store) return false;
  // Active while worked on, also beside an open score window.
  CActiveScoreSwitch active(file.Header());
  // Declared after the switch, so it is destroyed while the score is still the active one.
  notation::CScoreEditor editor(file.Header(), store);
  return editor.HasSignatureChanges();
}

CDocument* OpenRecognisedScore(CDocTemplate& scoreTemplate, const std::vector<std::uint8_t>& enf,
                               const std::string& title) {
  if (enf.empty()) return nullptr;
  const NewWindow window = MakeNewWindow(scoreTemplate);
  if (!window.doc) return nullptr;
  // The template may make another kind of document; that and bytes that do not open both take the
  // new window down again.
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(window.doc);
  if (!score || !score->OpenBytes(enf)) {
    DropNewWindow(window);
    return nullptr;
  }
  score->SetTitle(title);
  // A recognised score is new work, not yet in any file.
  score->SetModifiedFlag(TRUE);
  // The window is shown only once the score, its title and its modified mark are in place.
  ShowNewWindow(scoreTemplate, window);
  return score;
}

// Goes through the pages on the UI thread before recognition starts, since it may open dialogs.
// Corrections are made in the list itself, which is what the worker then reads.
void PrepareRecognitionPages(RasterImageList& pages, const std::string& name, const ImagePages* source,
                             std::span<const rec::RecPageOrigin> origins) {
  const std::span<const std::uint8_t> view = scoredoc::ViewSettingsBlock();
  // Two bytes are needed because Get16 reads a 16-bit value at offset 0.
  const bool showInfo = view.size() >= 2 && (Get16(view.data(), 0) & kViewShowPageInfo) != 0;
  // Carried from page to page, so a unit chosen in one info dialog is used for the next.
  int infoUnit = ImageInfoUnitInUse();
  for (int i = 0; i < pages.count(); ++i) {
    RasterImage* page = pages.get(i);
    if (!page) continue;
    const std::size_t at = static_cast<std::size_t>(i);
    // A page with an origin is named by its own file and page number. Beyond the end of origins it
    // counts as page i + 1 of name.
    const std::string& file = at < origins.size() ? origins[at].file : name;
    const int number = at < origins.size() ? origins[at].page : i + 1;
    if (ResolutionNeedsCorrection(*page)) {
      CResolutionCorrectionDlg dialog(AfxGetMainWnd());
      dialog.fileName = file;
      dialog.page = number;
      dialog.xDpi = ImgGetXDpi(page);
      dialog.yDpi = ImgGetYDpi(page);
      // Cancel keeps what the file says.
      if (dialog.DoModal() == IDOK) {
        ApplyCorrectedResolution(page, dialog.xDpi, dialog.yDpi);
        // The document keeps the answer in memory; its file is unchanged.
        if (RasterImage* original = source ? source->Page(i) : nullptr)
          ApplyCorrectedResolution(original, dialog.xDpi, dialog.yDpi);
      }
    }
    if (!showInfo) continue;
    // Shown after any correction, so the dialog describes the page as it will be recognised.
    ImageFileInfo info = SplitImagePath(file, number);
    if (info.folder.empty()) info.folder = LoadResString(kStrCurrentFolder);
    infoUnit = RunImageInfo(*page, info, infoUnit);
  }
}

namespace {

// View > Zoom > 25 %: a new score's pages are first seen whole.
constexpr UINT kCmdZoomWholePages = scoredoc::kCmdZoomFirst + 6;
// Stops the build if the zoom table changes and the command no longer stands for 25.
static_assert(scoredoc::kZoomSteps[kCmdZoomWholePages - scoredoc::kCmdZoomFirst] == 25);

void ShowWholePages(CDocument& doc) {
  if (doc.Views().empty()) return;
  CFrameWnd* frame = doc.Views().front()->GetParentFrame();
  CView* view = frame != nullptr ? frame->GetActiveView() : nullptr;
  // Sent as a menu command, so the view zooms just as if the user had picked the entry.
  if (view != nullptr) view->SendMessage(WM_COMMAND, kCmdZoomWholePages, 0);
}

// The pages recognised on a worker behind the progress dialog. False when
// the run was cancelled, or could not run (error says why).
bool RecogniseBehindProgress(RasterImageListPtr pages, const std::string& name, std::vector<rec::RecPageOrigin> origins,
                             RecognisedScore& result, std::string* error) {
  // Recognised dynamics take the document's levels even when no score
  // window has been opened yet.
  scoredoc::InstallScoreEditsLink();
  // The worker reads its own copy of the options, taken here on the UI thread.
  const std::span<const std::uint8_t> options = scoredoc::DocumentOptions();
  const std::vector<std::uint8_t> settings(options.begin(), options.end());
  try {
    // The lambda captures by reference and moves pages and origins away, so RunWithProgress must
    // not return while the worker is still running.
    const bool finished = RunWithProgress(kMsgRecognising, [&](WorkerSignals& progress) {
      result = RecogniseToEnf(std::move(pages), name, &progress, settings, std::move(origins));
    });
    // A cancelled run gives false with error left empty; that is how RecogniseAndOpen tells it
    // from a failure.
    return finished && !result.cancelled;
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
}

// A run that made a score counts in the settings; the pages may have had
// more to say than the score holds.
void CountRecognitionRun(const RecognisedScore& result) {
  // The counter takes two bytes, so the block must reach past both. After 65535 it starts again at
  // 0.
  if (const std::span<std::uint8_t> kept = scoredoc::DocumentOptions(); kept.size() > kDocRecognitionRuns + 1)
    Set16(kept.data(), kDocRecognitionRuns, static_cast<std::uint16_t>(Get16(kept.data(), kDocRecognitionRuns) + 1));
  if (const std::string warnings = Joined(result.messages); !warnings.empty())
    CaptionedMessageBox(warnings, result.caption, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// Takes pages through every step up to an open score and returns its document, or null after any
// failure or cancel. The user's answers are written back into *after, so the caller can keep them
// for the next run. With after null nothing is unified, reported or saved.
CDocument* RecogniseAndOpen(RasterImageListPtr pages, const std::string& name, CDocTemplate& scoreTemplate,
                            AfterRecognition* after, const ImagePages* source,
                            std::vector<rec::RecPageOrigin> origins) {
  if (!pages || pages->count() == 0) {
    AfxMessageBox(LoadResString(kMsgNothingRecognised));
    return nullptr;
  }
  PrepareRecognitionPages(*pages, name, source, origins);
  RecognisedScore result;
  std::string error;
  if (!RecogniseBehindProgress(std::move(pages), name, std::move(origins), result, &error)) {
    // Without an error text the user cancelled, and no message is needed.
    if (!error.empty()) AfxMessageBox(FormatResString(kMsgRecognitionFailed, {error}));
    return nullptr;
  }
  if (result.enf.empty()) {
    std::string text = LoadResString(kMsgNothingRecognised);
    // What was noted about failed pages is added here, as this path never reaches
    // CountRecognitionRun.
    if (const std::string details = Joined(result.messages); !details.empty()) text += "\n\n" + details;
    AfxMessageBox(text);
    return nullptr;
  }
  // A score whose signatures never change has nothing to unify, and is not
  // asked about.
  if (after && (after->askUnify || after->unify) && RecognisedScoreChangesSignatures(result.enf)) {
    if (after->askUnify) {
      CUnifyAfterRecognitionDlg unify(AfxGetMainWnd());
      // Opens on the current choice. The dialog's return value is not used; the answer is read
      // from the bits in choice.
      unify.choice = after->unify ? unsigned{kUnifyYes} : 0u;
      unify.DoModal();
      after->unify = (unify.choice & kUnifyYes) != 0;
      after->askUnify = (unify.choice & kUnifyAskAgain) != 0;
    }
    // Runs without a question too, when askUnify is off and unify was set before.
    if (after->unify) result.enf = UnifyRecognisedScore(result.enf);
  }
  CDocument* doc = OpenRecognisedScore(scoreTemplate, result.enf, rec::RecPartNameOfFile(name));
  if (!doc) {
    AfxMessageBox(LoadResString(kMsgScoreNotOpened));
    return nullptr;
  }
  ShowWholePages(*doc);
  CountRecognitionRun(result);
  if (!after) return doc;
  // Without the report the user is taken straight to naming the new
  // score's file.
  bool save = !after->showReport;
  if (after->showReport) {
    CSystemReportDlg report(AfxGetMainWnd());
    // The page count is held at 0 or above before it goes to CountSystems.
    report.counts = CountSystems(SystemsFound(result.job), std::max(result.job.pages, 0));
    const auto answer = report.DoModal();
    // Taken over whichever button closed the report.
    if (report.doNotShow) after->showReport = false;
    // OK goes on to saving, and the super system does so if ShowSuperSystem gives true. Any other
    // answer leaves the score open and unsaved.
    if (answer == IDOK) {
      save = true;
    } else if (answer == kReportOpenImageEditor && after->openImages) {
      after->openImages();
    } else if (answer == kReportOpenSuperSystem) {
      auto* score = dynamic_cast<scoredoc::CScoreDocument*>(doc);
      save = score != nullptr && ShowSuperSystem(*score);
    }
  }
  // As in MFC, a null path makes the document ask for a file name. Its outcome is not checked: the
  // score stays open and is returned either way.
  if (save) doc->DoSave(nullptr);
  return doc;
}

// True means go ahead, which is also the answer when there is nothing to ask. Choices are stored
// even on Cancel, but the run does not start.
bool ChooseRecognitionOptions(const AfterRecognition* after) {
  if (after == nullptr || !after->chooseOptions) return true;
  CRecognitionOptionsDlg options(scoredoc::DocumentOptions(), AfxGetMainWnd());
  return options.DoModal() == IDOK;
}

CDocument* RecogniseImageDocument(CImageDoc& image, CDocTemplate& scoreTemplate, AfterRecognition* after) {
  if (!ChooseRecognitionOptions(after)) return nullptr;
  // An image that has no file yet goes by its window title.
  const std::string name = image.GetPathName().empty() ? image.GetTitle() : image.GetPathName();
  // No origins are passed, so the pages are numbered from 1 under this name. Passing the
  // document's own pages as source lets a corrected resolution reach them as well as the copies.
  return RecogniseAndOpen(PagesForRecognition(image.Pages()), name, scoreTemplate, after, &image.Pages());
}

// Follows main window, active frame and active view down to a score document. Null comes back if
// any link is missing or of another kind, or if the score holds no scanned pages.
scoredoc::CScoreDocument* ScannedScoreInFront() {
  auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  CFrameWnd* active = frame != nullptr ? frame->GetActiveFrame() : nullptr;
  auto* view = dynamic_cast<scoredoc::CScoreView*>(active != nullptr ? active->GetActiveView() : nullptr);
  scoredoc::CScoreDocument* score = view != nullptr ? view->GetScoreDocument() : nullptr;
  return score != nullptr && scoredoc::HoldsScannedPages(*score) ? score : nullptr;
}

// Adds the recognised pages to an open score. Recognition, a nonempty result and the append are
// tried in that order, and each runs only if the one before succeeded, so a cancelled or empty run
// never reaches AppendScore. One message serves for every failure.
bool RecogniseAndAppend(RasterImageListPtr pages, const std::string& name, scoredoc::CScoreDocument& score) {
  RecognisedScore result;
  bool appended = false;
  if (pages && pages->count() > 0) {
    // No source is given, so a corrected resolution stays in these pages alone.
    PrepareRecognitionPages(*pages, name);
    std::string error;
    appended = RecogniseBehindProgress(std::move(pages), name, {}, result, &error) && !result.enf.empty() &&
               score.AppendScore(result.enf) == scoredoc::StoreEditResult::kCommitted;
  }
  if (!appended) {
    AfxMessageBox(LoadResString(kMsgRecognitionFailedOrCancelled), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Counted only after the append is committed; this also shows any messages the run gathered.
  CountRecognitionRun(result);
  return true;
}

}  // namespace qv::pagescan
