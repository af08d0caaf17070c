#include "pagescan/page_recognise.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "imagedoc/image_doc.h"
#include "notation/edit/score_editor.h"
#include "pagescan/new_window.h"
#include "pagescan/super_system.h"
#include "pagescan/unify_dialogs.h"
#include "pagescan/worker_progress.h"
#include "platform/core/resources.h"
#include "platform/ui/win_app.h"
#include "recognition/file_pages.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "recognition/symbols/stem_passes.h"
#include "score/objects/enf_document.h"
#include "score/store/store.h"
#include "score/store/store_services.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"

namespace qv::pagescan {

namespace {

// The job's user on the worker: progress and cancel through the progress;
// a failed page is noted and the job goes on with the next.
class WorkerJobUi : public rec::IRecJobUi {
 public:
  WorkerJobUi(WorkerSignals* progress, std::vector<std::string>& messages)
      : m_signals(progress), m_messages(messages) {}
  bool Advance(int delta) override { return SetPos(m_pos + delta); }
  bool SetPos(int pos) override {
    m_pos = pos;
    if (m_signals) m_signals->SetPos(pos);
    return Alive();
  }
  int Pos() const override { return m_pos; }
  void SetText(const std::string& text) override {
    if (m_signals) m_signals->SetText(text);
  }
  bool Alive() const override { return !m_signals || !m_signals->Cancelled(); }
  bool ConfirmPageFailed(const std::string& text, const std::string&,
                         const std::vector<rec::RecMessage>& details) override {
    m_messages.push_back(text);
    for (const rec::RecMessage& m : details) m_messages.push_back(m.text);
    return Alive();
  }
  void ShowMessage(const rec::RecMessage& message) override { m_messages.push_back(message.text); }

 private:
  WorkerSignals* m_signals;
  std::vector<std::string>& m_messages;
  int m_pos = 0;
};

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

RasterImagePtr BilevelCopy(const RasterImage* page) {
  if (!page || page->empty()) return nullptr;
  auto copy = ImgAllocEmpty();
  int status = kImgNoImage;
  switch (ImgGetType(page)) {
    case kImgBilevel:
      status = ImgCopy(copy.get(), page);
      break;
    case kImgRgb: {
      auto grey = ImgAllocEmpty();
      if (ImgRgbToGrey(grey.get(), page) != kImgOk) return nullptr;
      status = ImgThreshold(copy.get(), grey.get(), ImgAutoThreshold(grey.get()));
      break;
    }
    default:
      status = ImgThreshold(copy.get(), page, ImgAutoThreshold(page));
      break;
  }
  if (status != kImgOk) return nullptr;
  ImgCopyResolution(copy.get(), page);
  return copy;
}

RasterImageListPtr PagesForRecognition(const ImagePages& pages) {
  auto list = ImgListCreate();
  for (int i = 0; i < pages.Count(); ++i) {
    RasterImagePtr copy = BilevelCopy(pages.Page(i));
    if (!copy || ImgAddToList(list.get(), std::move(copy)) != kImgOk) return nullptr;
  }
  return list;
}

RecognisedScore RecogniseToEnf(RasterImageListPtr pages, const std::string& name, WorkerSignals* progress,
                               std::span<const std::uint8_t> settings) {
  RecognisedScore out;
  rec::RecFilePageSource source(name);
  source.SetSettings(settings);
  if (!source.OpenPages(std::move(pages))) return out;
  auto header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  if (!store) return out;
  WorkerJobUi ui(progress, out.messages);
  rec::CRecStemPasses notes;
  rec::CRecSignPasses passes(notes);
  const int recognised = rec::RecRecognizeFile(header.get(), source, ui, passes, &out.job);
  out.cancelled = out.job.cancelled || (progress && progress->Cancelled());
  if (recognised <= 0 || out.cancelled) return out;
  {
    // Measures the run found no note in get a whole rest each, laid out as
    // the editor lays out what it inserts.
    notation::CScoreEditor editor(header.get(), store);
    CActiveScoreGuard active(header.get());
    out.restsFilled = std::max(editor.FillStaffGaps(true), 0);
  }
  CEnfDocument file;
  file.Adopt(std::move(header), store);
  out.enf = file.WriteEnfBytes();
  return out;
}

std::vector<SystemFound> SystemsFound(const rec::RecJobResult& job) {
  std::vector<SystemFound> out;
  for (std::size_t page = 0; page < job.systemStaves.size(); ++page)
    for (int staves : job.systemStaves[page]) out.push_back({staves, static_cast<int>(page) + 1});
  return out;
}

std::vector<std::uint8_t> UnifyRecognisedScore(const std::vector<std::uint8_t>& enf) {
  CEnfDocument file;
  if (enf.empty() || file.ReadEnfBytes(enf) != 1 || !file.Header()) return enf;
  ScoreStore* store = StoGetCurrentStore(file.Header());
  if (!store) return enf;
  {
    CActiveScoreGuard active(file.Header());
    if (ObjGetActiveHeaderBuffer() != file.Header()) return enf;  // another score is being worked on
    constexpr int kFromEachSystemsTopStaff = 1;
    for (int section = 0; section < StoGetSectionCount(store); ++section) {
      StoResetCursor(store, 0);
      if (!StoSeekSection(store, 0, section)) continue;
      StoPropagateTimeSignatures(kFromEachSystemsTopStaff);
      StoUnifyClefs(store, kUnifyFirstMeasure);
      StoPropagateKeySignatures(kFromEachSystemsTopStaff);
    }
    StoResetCursor(store, 0);
  }
  std::vector<std::uint8_t> out = file.WriteEnfBytes();
  return out.empty() ? enf : out;
}

CDocument* OpenRecognisedScore(CDocTemplate& scoreTemplate, const std::vector<std::uint8_t>& enf,
                               const std::string& title) {
  if (enf.empty()) return nullptr;
  const NewWindow window = MakeNewWindow(scoreTemplate);
  if (!window.doc) return nullptr;
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(window.doc);
  if (!score || !score->OpenBytes(enf)) {
    DropNewWindow(window);
    return nullptr;
  }
  score->SetTitle(title);
  // A recognised score is new work, not yet in any file.
  score->SetModifiedFlag(TRUE);
  ShowNewWindow(scoreTemplate, window);
  return score;
}

CDocument* RecogniseAndOpen(RasterImageListPtr pages, const std::string& name, CDocTemplate& scoreTemplate,
                            AfterRecognition* after) {
  if (!pages || pages->count() == 0) {
    AfxMessageBox(LoadResString(kMsgNothingRecognised));
    return nullptr;
  }
  RecognisedScore result;
  // Recognised dynamics take the document's levels even when no score
  // window has been opened yet.
  scoredoc::InstallScoreEditsLink();
  // The worker reads its own copy of the options, taken here on the UI thread.
  const std::span<const std::uint8_t> options = scoredoc::DocumentOptions();
  const std::vector<std::uint8_t> settings(options.begin(), options.end());
  try {
    const bool finished = RunWithProgress(kMsgRecognising, [&](WorkerSignals& progress) {
      result = RecogniseToEnf(std::move(pages), name, &progress, settings);
    });
    if (!finished || result.cancelled) return nullptr;
  } catch (const std::exception& e) {
    AfxMessageBox(FormatResString(kMsgRecognitionFailed, {e.what()}));
    return nullptr;
  }
  if (result.enf.empty()) {
    std::string text = LoadResString(kMsgNothingRecognised);
    if (const std::string details = Joined(result.messages); !details.empty()) text += "\n\n" + details;
    AfxMessageBox(text);
    return nullptr;
  }
  if (after && after->askUnify) {
    CUnifyAfterRecognitionDlg unify(AfxGetMainWnd());
    unify.choice = after->unify ? unsigned{kUnifyYes} : 0u;
    unify.DoModal();
    after->unify = (unify.choice & kUnifyYes) != 0;
    after->askUnify = (unify.choice & kUnifyAskAgain) != 0;
  }
  if (after && after->unify) result.enf = UnifyRecognisedScore(result.enf);
  const std::string title = std::filesystem::path(name).stem().string();
  CDocument* doc = OpenRecognisedScore(scoreTemplate, result.enf, title.empty() ? name : title);
  if (!doc) {
    AfxMessageBox(LoadResString(kMsgScoreNotOpened));
    return nullptr;
  }
  if (after && after->showReport) {
    CSystemReportDlg report(AfxGetMainWnd());
    report.counts = CountSystems(SystemsFound(result.job), std::max(result.job.pages, 0));
    const auto answer = report.DoModal();
    if (report.doNotShow) after->showReport = false;
    if (answer == IDOK) {
      doc->DoSave(nullptr);  // the user names the new score's file
    } else if (answer == kReportOpenImageEditor && after->openImages) {
      after->openImages();
    } else if (answer == kReportOpenSuperSystem) {
      if (auto* score = dynamic_cast<scoredoc::CScoreDocument*>(doc); score && ShowSuperSystem(*score))
        doc->DoSave(nullptr);
    }
  }
  return doc;
}

CDocument* RecogniseImageDocument(CImageDoc& image, CDocTemplate& scoreTemplate, AfterRecognition* after) {
  const std::string name = image.GetPathName().empty() ? image.GetTitle() : image.GetPathName();
  return RecogniseAndOpen(PagesForRecognition(image.Pages()), name, scoreTemplate, after);
}

}  // namespace qv::pagescan
