#pragma once

// The score windows' dialogs in the screenshot run: the New Document
// dialog for a part, Page Setup with a dragged margin, Score Header and its
// font dialog, and Go To landing on a measure of a multi-page score.

#include <functional>
#include <string>
#include <vector>

class CMainApp;
class CMainFrame;
class QWidget;

using ShotSaver = std::function<void(QWidget* widget, const std::string& name)>;
void AppWriteScoreDialogShots(CMainApp& app, CMainFrame* frame, const std::vector<std::string>& files,
                              const ShotSaver& save);

// The view commands on the active score window, split with its scanned
// page: the hint box under the pointer and a zoom step; then Unify
// Signatures with its dialog on the first score file given.
void AppWriteViewCommandShots(CMainApp& app, CMainFrame* frame, const std::vector<std::string>& files,
                              const ShotSaver& save);
