#pragma once

// Registers the palette inserter of every family that has one; the program
// and the command-line editor call it once at start-up.

#include <functional>

namespace qv::notation {

void NotaRegisterAllInserters();

// What the ending inserter asks of the user through the program's dialogs:
// the repeat count of a new ending start (false cancels) and the notice
// that an ending cannot start on a system's last barline. Unset, the count
// is taken as it is and no notice is shown.
void NotaSetEndingAskers(std::function<bool(int& count)> askRepeats, std::function<void()> lastBarlineNotice);

}  // namespace qv::notation
