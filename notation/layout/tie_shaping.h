#pragma once

namespace qv::notation {

// Lets the store's re-spacing lay ties again through the score's editor
// (once per process).
void NotaInstallTieShaping();

}  // namespace qv::notation
