#pragma once

// The page handed to the page recogniser: its bi-level bitmap and what the
// score document's page preparation says about it.

#include <cstdint>
#include <span>
#include <string>

#include "recognition/layout/run_image.h"
#include "recognition/options.h"

namespace qv {
struct ScoreHeaderBuffer;
}

namespace qv::rec {

struct RecStageStop;

// Paper kinds by the longer side of the configured paper.
inline constexpr int kPaperUpTo11 = 1, kPaperUpTo11_7 = 2, kPaperUpTo14 = 3, kPaperLarger = 4;
inline constexpr int kPortrait = 1, kLandscape = 2;

struct RecPageOptions {
  std::string path;              // the page's image file
  std::uint32_t pageNumber = 1;  // number of the image within its file, from 1
  // The page; painted by the engine's mask while symbols are recognised.
  RecPackedPage* page = nullptr;
  std::uint16_t paperKind = kPaperUpTo11;
  std::uint16_t orientation = kPortrait;
  double paperWidth = 8.5, paperHeight = 11.0;  // inches: the smallest page written
  RecOptionFlags flags;
  // The settings block the recognisers read (heavy beams, fretboard).
  std::span<const std::uint8_t> settings;
  std::uint32_t firstAttempt = 1;
  // The score the page is written into, for the editor that lays out what
  // the curve writer inserts.
  ScoreHeaderBuffer* header = nullptr;
  int skew = 0;         // out: the page's slant when it must be straightened
  int estimateOut = 0;  // out: the page's mean second stave estimate
  // Stops the page after one stage, with that stage's dump.
  RecStageStop* stop = nullptr;
};

// Kind and orientation of a paper size in inches.
void RecSetPaper(RecPageOptions& o, double width, double height);

}  // namespace qv::rec
