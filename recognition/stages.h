#pragma once

// The stages of recognising one page, in the order they run. The page
// driver and the symbol driver run this list and nothing else, so the list
// is the order. A stage is a thin prologue, a step per stave or per system
// and an epilogue over the named workers of the drivers and passes; each
// can print what it produced as short text, for `recognise --stop-after
// STAGE --dump` and for golden-text tests of one stage.

#include <span>
#include <string>
#include <string_view>

#include "recognition/symbol_driver.h"

namespace qv {
struct ScoreHeaderBuffer;
}

namespace qv::rec {

// What a stage works on: the page part runs before the engine's symbol
// context exists, the symbol part inside it.
struct PageRun {
  ScoreHeaderBuffer* header;
  ScoreStore* store;
  RecPageOptions& options;
  PageAnalysis& page;
  ISymbolPasses& passes;
  IRecProgress* progress;
  CLocalizer& engine;
  SymbolContext* symbols = nullptr;  // set for the symbol part
};

enum class StagePart { Page, Symbols };
enum class StageScope { Page, Stave, System };

struct RecStage {
  std::string_view name;
  std::string_view description;
  StagePart part;
  StageScope scope;
  // false stops the page: it failed, was cancelled or must be straightened.
  bool (*prologue)(PageRun&);
  void (*each)(PageRun&, int index);  // per stave or per system
  bool (*epilogue)(PageRun&);
  // Appends what the stage produced: short, and the same on every run.
  void (*dump)(const PageRun&, std::string& out);
};

// Every stage, in the order they run.
std::span<const RecStage> RecStages();
const RecStage* RecFindStage(std::string_view name);

// Where to stop: after the stage of that name, with its dump.
struct RecStageStop {
  std::string name;
  std::string dump;
  bool reached = false;
};

// Runs the stages of one part in order: 1 when all ran, 0 when one stopped
// the page or the stop in run.options was reached.
int RecRunStages(StagePart part, PageRun& run);

}  // namespace qv::rec
