#include "scoredoc/document_rules.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "midi/doc/mid_doc.h"
#include "platform/core/resources.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/win_app.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"

namespace qv::scoredoc {

namespace {

constexpr unsigned kMsgOnlyDocument = 27;    // "%1 document must be the only document open at a time..."
constexpr unsigned kMsgCloseAllOfKind = 28;  // "This will close all %1 document windows..."
constexpr unsigned kMsgCloseTheRest = 29;    // "This will close the rest of %1 windows..."
constexpr const char* kMidiName = "MIDI";
constexpr unsigned kStrScoreAndMidi = 24703;  // "ENF and MIDI"

bool HasDocuments(CWinApp& app, const DocumentRules& rules, bool (*wanted)(DocKind)) {
  return std::any_of(app.DocTemplates().begin(), app.DocTemplates().end(),
                     [&](const auto& t) { return wanted(rules.kindOf(*t)) && !t->Documents().empty(); });
}

// Saves (asking) and closes the documents of the wanted kinds; false when
// the user kept a modified one.
bool CloseDocuments(CWinApp& app, const DocumentRules& rules, bool (*wanted)(DocKind)) {
  for (const auto& t : app.DocTemplates())
    if (wanted(rules.kindOf(*t)) && !t->SaveAllModified()) return false;
  for (const auto& t : app.DocTemplates())
    if (wanted(rules.kindOf(*t))) t->CloseAllDocuments(FALSE);
  return true;
}

bool IsMidi(DocKind k) { return k == DocKind::kMidi; }

// The performances of open scores that show MIDI windows.
std::vector<mididoc::CMidDoc*> ShownPerformances(CWinApp& app) {
  std::vector<mididoc::CMidDoc*> shown;
  for (const auto& t : app.DocTemplates())
    for (CDocument* doc : t->Documents())
      if (auto* score = dynamic_cast<CScoreDocument*>(doc))
        if (CScorePlayback* playback = score->PlaybackIfAny(); playback && !playback->Midi().Views().empty())
          shown.push_back(&playback->Midi());
  return shown;
}

bool IsAny(DocKind) { return true; }
bool IsScoreOrMidi(DocKind k) { return k != DocKind::kImage; }

}  // namespace

CDocument* FindOpenDocument(CWinApp& app, const std::string& path) {
  std::error_code ec;
  for (const auto& t : app.DocTemplates())
    for (CDocument* doc : t->Documents())
      if (!doc->GetPathName().empty() && std::filesystem::equivalent(doc->GetPathName(), path, ec)) return doc;
  return nullptr;
}

DocKind KindOfPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // A NIFF file is read into a new score, not shown as a scanned page.
  if (ext == "enf" || ext == "nif") return DocKind::kScore;
  if (ext == "mid" || ext == "rmi") return DocKind::kMidi;
  return DocKind::kImage;
}

bool MakeRoomForDocument(CWinApp& app, DocKind kind, const DocumentRules& rules) {
  if (!rules.kindOf) return true;
  if (kind == DocKind::kMidi) {
    if (!HasDocuments(app, rules, IsAny)) return true;
    if (rules.confirm && !rules.confirm(kMsgOnlyDocument, kMidiName)) return false;
    return CloseDocuments(app, rules, IsAny);
  }
  // A score also takes the windows of other scores' performances: the
  // performance follows one score at a time.
  const std::vector<mididoc::CMidDoc*> performances =
      kind == DocKind::kScore ? ShownPerformances(app) : std::vector<mididoc::CMidDoc*>{};
  if (!HasDocuments(app, rules, IsMidi) && performances.empty()) return true;
  if (rules.confirm && !rules.confirm(kMsgCloseAllOfKind, kMidiName)) return false;
  if (!CloseDocuments(app, rules, IsMidi)) return false;
  // The performance stays with its score; only its windows go.
  for (mididoc::CMidDoc* performance : performances) performance->DestroyFrames();
  return true;
}

bool MakeRoomForRecognition(CWinApp& app, const DocumentRules& rules) {
  if (!rules.kindOf || !HasDocuments(app, rules, IsScoreOrMidi)) return true;
  if (rules.confirm && !rules.confirm(kMsgCloseAllOfKind, LoadResString(kStrScoreAndMidi))) return false;
  return CloseDocuments(app, rules, IsScoreOrMidi);
}

bool CloseOtherDocumentsOfItsKind(CDocument& keep, const std::string& kindName,
                                  const std::function<bool(unsigned, const std::string&)>& confirm) {
  CDocTemplate* tmpl = keep.GetDocTemplate();
  if (tmpl == nullptr) return true;
  std::vector<CDocument*> others;
  for (CDocument* doc : tmpl->Documents())
    if (doc != &keep) others.push_back(doc);
  if (others.empty()) return true;
  if (confirm && !confirm(kMsgCloseTheRest, kindName)) return false;
  for (CDocument* doc : others)
    if (!doc->SaveModified()) return false;
  for (CDocument* doc : others) doc->OnCloseDocument();
  return true;
}

bool ConfirmWithMessageBox(unsigned messageId, const std::string& argument) {
  return AfxMessageBox(FormatResString(messageId, {argument}), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

}  // namespace qv::scoredoc
