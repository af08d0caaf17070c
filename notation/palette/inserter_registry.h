#pragma once

// Registers the palette inserter of every family that has one; the program
// and the command-line editor call it once at start-up.

namespace qv::notation {

void NotaRegisterAllInserters();

}  // namespace qv::notation
