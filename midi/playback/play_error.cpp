/*
 * Turns an error text into something fit for one line of display and hands it to whichever
 * receiver is installed. PlayShowErrorBox cleans the text with PlayFormatErrorText, then tries the
 * sink, the box and stderr in that order. The two setters replace the shared function objects, and
 * an empty one counts as not installed.
 */
#include "midi/playback/play_error.h"

#include <cstdio>

namespace qv::playback {

namespace {

// A function-local static is built on first use, so a setter called during static initialisation
// still finds it ready.
PlayErrorSink& Sink() {
  static PlayErrorSink sink;
  return sink;
}

PlayErrorSink& Box() {
  static PlayErrorSink box;
  return box;
}

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

// Length of the UTF-8 sequence led by b; 0 for a continuation or bad byte.
std::size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string PlayFormatErrorText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = SequenceLength(b);
    if (n == 0 || i + n > text.size()) {
      ++i;  // a stray byte of a broken sequence
      continue;
    }
    bool valid = true;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) valid = false;
    // Only the lead byte is skipped; continuation bytes left behind have length 0 and are dropped
    // on later passes.
    if (!valid || (n == 1 && (b < kFirstPrintable || b == kDelete))) {
      ++i;
      continue;
    }
    if (out.size() + n > kErrorTextLimit) break;
    out.append(text, i, n);
    i += n;
  }
  return out;
}

int PlayShowErrorBox(const std::string& text) {
  const std::string shown = PlayFormatErrorText(text);
  if (Sink()) {
    Sink()(shown);
    return 0;
  }
  if (Box()) Box()(shown);
  else std::fprintf(stderr, "%s\n", shown.c_str());
  return 0;
}

void PlaySetErrorBox(PlayErrorSink box) { Box() = std::move(box); }

void PlaySetErrorSink(PlayErrorSink sink) { Sink() = std::move(sink); }

}  // namespace qv::playback
