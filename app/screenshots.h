#pragma once

#include <string>

// Starts the program, writes splash.png, frame.png, about.png, keypad.png,
// colour.png (and screen-*.png on a real display) into `folder`, then ends.
int AppWriteScreenshots(const std::string& folder);
