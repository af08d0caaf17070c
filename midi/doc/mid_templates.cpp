/*
 * Registers the four kinds of MIDI window with the application and opens frames of them for a
 * document. A template's resource id doubles as its kind, and the lookups here go by that id.
 * Opening a view runs in a fixed order: create the frame, give its views their track, then let the
 * first update run.
 */
#include "midi/doc/mid_templates.h"

#include <algorithm>
#include <filesystem>

#include "midi/doc/mid_doc.h"
#include "midi/doc/mid_frames.h"
#include "midi/views/event_list_view.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/overview.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/win_app.h"

namespace qv::mididoc {

void MidRegisterDocTemplates(CWinApp& app) {
  for (UINT id : {kTemplateOverview, kTemplatePianoRoll, kTemplateEventList, kTemplateKaraoke})
    RegisterMenu(id, MidFrameMenu());
  const auto doc = [] { return new CMidDoc; };
  const auto plain = []() -> CFrameWnd* { return new CMidiChildWnd; };
  app.AddDocTemplate(new CMultiDocTemplate(kTemplateOverview, doc, plain, [] { return new midviews::COverView; }));
  app.AddDocTemplate(new CMultiDocTemplate(
      kTemplatePianoRoll, doc, []() -> CFrameWnd* { return new CMidiChildSplitterWnd; },
      [] { return new midviews::CMidView; }));
  app.AddDocTemplate(
      new CMultiDocTemplate(kTemplateEventList, doc, plain, [] { return new midviews::CEventListView; }));
  app.AddDocTemplate(new CMultiDocTemplate(kTemplateKaraoke, doc, plain, [] { return new midviews::CKaraokeView; }));
}

// The extension is compared with its dot, so "Song.MID" matches, while a file named just ".mid"
// has no extension and does not. The unsigned char parameter keeps std::tolower away from negative
// values.
bool MidIsMidiFileName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".mid" || ext == ".rmi";
}

bool MidIsMidiTemplate(const CDocTemplate* t) {
  if (!t) return false;
  const UINT id = t->GetResourceId();
  return id == kTemplateOverview || id == kTemplatePianoRoll || id == kTemplateEventList || id == kTemplateKaraoke;
}

CDocTemplate* MidOpenTemplate(CWinApp& app) {
  // The application keeps ownership of the template; callers get a plain pointer.
  for (const auto& t : app.DocTemplates())
    if (t->GetResourceId() == kTemplateOverview) return t.get();
  return nullptr;
}

CFrameWnd* MidOpenPianoRoll(CWinApp& app, CMidDoc& doc, int track) {
  for (CView* v : doc.Views()) {
    auto* roll = dynamic_cast<midviews::CMidView*>(v);
    // An overview can also pass the cast to CMidView, so it is ruled out by name before the tracks
    // are compared.
    if (!roll || dynamic_cast<midviews::COverView*>(v) || roll->m_track != track) continue;
    auto* frame = dynamic_cast<CMidiChildSplitterWnd*>(GetParentFrameOf(v));
    if (!frame) continue;
    frame->MDIActivate();
    return frame;
  }
  return MidOpenView(app, doc, kTemplatePianoRoll, track);
}

CFrameWnd* MidOpenView(CWinApp& app, CMidDoc& doc, MidTemplateId kind, int track) {
  CDocTemplate* t = nullptr;
  for (const auto& candidate : app.DocTemplates())
    if (candidate->GetResourceId() == kind) t = candidate.get();
  if (!t) return nullptr;
  CFrameWnd* frame = t->CreateNewFrame(&doc, nullptr);
  if (!frame) return nullptr;
  // The track is the views' before their first update reads it.
  if (auto* split = dynamic_cast<CMidiChildSplitterWnd*>(frame)) {
    // Both panes need the track: the controller pane copied the piano roll's when the frame was
    // created, before this one was known.
    for (int row = 0; row < 2; ++row)
      if (auto* v = dynamic_cast<midviews::CMidViewCore*>(split->Splitter().GetPane(row, 0))) v->m_track = track;
  } else if (kind == kTemplateEventList) {
    // The document may have other event lists open, so the parent frame picks out the new one.
    for (CView* v : doc.Views())
      if (auto* list = dynamic_cast<midviews::CEventListView*>(v); list && GetParentFrameOf(v) == frame)
        list->m_track = track;
  }
  t->InitialUpdateFrame(frame, &doc);
  return frame;
}

}  // namespace qv::mididoc
