#pragma once

// Scanned pages in the screenshot run: the Scan dialog with a prescan and
// a frame drawn on it, and the System Report after recognising an open
// page image.

#include <string>
#include <vector>

#include "app/screenshots/screenshots_score.h"

void AppWriteScanShots(CMainApp& app, CMainFrame* frame, const std::vector<std::string>& files, const ShotSaver& save);
