/*
 * Builds one text from a score document, putting the document's own values and the store's dump
 * pieces together in a fixed order.
 */
#include "score/objects/enf_dump.h"

#include <cstdio>

#include "score/objects/text_style.h"
#include "score/store/store_dump.h"

namespace qv {

namespace {

// The format must take exactly one int; text beyond 63 characters is cut.
std::string Line(const char* format, int value) {
  char b[64];
  std::snprintf(b, sizeof b, format, value);
  return b;
}

}  // namespace

std::string EnfDumpDocument(CEnfDocument& doc, bool records) {
  // The document must hold a score, as its store is dereferenced at once.
  const ScoreStore& s = *doc.Store();
  std::string out = Line("file version %d\n", doc.FileVersion());
  out += StoDumpTitle(s);
  out += Line("object id mark %d\n", doc.ObjectIdMark());
  out += Line("text styles %d\n", doc.Styles().GetSize());
  // Without records the loop does not start, leaving just the count.
  for (int i = 0; records && i < doc.Styles().GetSize(); ++i) {
    const TextStyle& style = doc.Styles()[i];
    out += "  style " + std::to_string(i) + " \"" + std::string(TextStyleName(style)) + "\" " +
           StoHexBytes(style.data() + text_style::kHeight, static_cast<int>(kTextStyleSize - text_style::kHeight)) +
           "\n";
  }
  out += StoDumpParts(s, records);
  for (const auto& d : doc.DrumTrack().styles)
    out += "drum style \"" + d.name + "\" " + std::to_string(d.first) + ".." + std::to_string(d.last) + "\n";
  out += StoDumpSections(s, records);
  return out;
}

}  // namespace qv
