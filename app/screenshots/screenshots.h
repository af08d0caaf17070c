#pragma once

#include <string>
#include <vector>

// Starts the program, writes splash.png, frame.png, about.png, keypad.png,
// colour.png (and screen-*.png on a real display) into `folder`; with files,
// opens them and writes frame-documents.png; then ends.
int AppWriteScreenshots(const std::string& folder, const std::vector<std::string>& files = {});
