#pragma once

// The object layer's services as the program gives them: the document's
// bracket groups, the settings words and message boxes of the shell.

#include "score/objects/object_services.h"

class AppObjectServices : public qv::IObjectServices {
 public:
  int CollectBracketGroups(qv::CScoreAccess& access, int cursor) override;
  int ControllerModeByte() override;
  void SetControllerDisplay(int byte) override;
  std::uint32_t ApplicationSettingsWord() override;
  void SetApplicationSettingsWord(std::uint32_t word) override;
  int CheckMessageBox(int captionId, int messageId, int checkTextId, int style, int& checked) override;
  int CheckMessageBoxChoice(int captionId, int messageId, int checkTextId, int firstId, int secondId, int style,
                            int defaultButton, int& checked) override;
  bool AskOkCancel(int messageId, const std::string& text) override;
  qv::IEnfProgress* ProgressDialog() override;
  qv::CScoreAccess* EditorAccessOfScore(qv::ScoreStore* store) override;
  int DeleteTie(qv::ScoreStore* store, int id) override;
  void LayoutChord(qv::CScoreAccess& access, int cursor, int vrteOffset) override;
};

// The one the program installs while it runs.
AppObjectServices& AppGetObjectServices();
