#pragma once

// The document templates of the MIDI windows, registered by the application
// after the score's, and the choice of template for a file.

#include <string>

#include "platform/ui/types.h"

class CWinApp;
class CDocTemplate;
class CFrameWnd;

namespace qv::mididoc {

enum MidTemplateId : UINT {
  kTemplateOverview = 20753,
  kTemplatePianoRoll = 20483,
  kTemplateEventList = 20752,
  kTemplateKaraoke = 266,
};

void MidRegisterDocTemplates(CWinApp& app);
// ".mid" and ".rmi" files, in any letter case.
bool MidIsMidiFileName(const std::string& path);
bool MidIsMidiTemplate(const CDocTemplate* t);
// The template that opens a MIDI file, or null before registration.
CDocTemplate* MidOpenTemplate(CWinApp& app);

class CMidDoc;
// Shows a track in a piano roll: the frame already showing it comes to the
// front, else a new one opens. Null when no frame could be made.
CFrameWnd* MidOpenPianoRoll(CWinApp& app, CMidDoc& doc, int track);
// A new frame of that kind for the document, its views showing the track
// (127: the kind's own choice). Null when no frame could be made.
CFrameWnd* MidOpenView(CWinApp& app, CMidDoc& doc, MidTemplateId kind, int track);

}  // namespace qv::mididoc
