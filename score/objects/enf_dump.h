#pragma once

// The text form enftool prints of a score document: the file's header
// values, text styles, parts, drum styles and the store's blocks (see
// score/store/store_dump.h); every record and string with `records`.

#include <string>

#include "score/objects/enf_document.h"

namespace qv {

std::string EnfDumpDocument(CEnfDocument& doc, bool records);

}  // namespace qv
