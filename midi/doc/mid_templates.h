#pragma once

// The document templates of the MIDI windows, registered by the application
// after the score's, and the choice of template for a file.

#include <string>

#include "platform/ui/types.h"

class CWinApp;
class CDocTemplate;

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

}  // namespace qv::mididoc
