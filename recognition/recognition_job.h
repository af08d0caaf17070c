#pragma once

// The recognition job: the pages of a page list into one new section of the
// score, each page fitted to the configured paper, and at the end the staves
// of the section assigned to parts.

#include <string>
#include <vector>

#include "recognition/page_driver.h"
#include "recognition/stages.h"

namespace qv {
struct ScoreHeaderBuffer;
struct ScoreStore;
}  // namespace qv

namespace qv::rec {

inline constexpr int kPageReady = 2;

// Where the pages come from (the score document prepares them). Each
// request answers kPageReady when options.page holds a page.
class IRecPageSource {
 public:
  virtual ~IRecPageSource() = default;
  // Names the job: fills options.path; true when it also loaded a page.
  virtual int First(RecPageOptions& options, bool& loaded) = 0;
  virtual int Next(RecPageOptions& options) = 0;
  // The same page again, straightened by the skew the page reported.
  virtual int Straightened(RecPageOptions& options) = 0;
  virtual void TakeEstimate(int /*estimate*/) {}
};

// The job's dialog side: progress with cancel, and the failure box.
class IRecJobUi : public IRecProgress {
 public:
  // false when the user chose Cancel in the page failure box.
  virtual bool ConfirmPageFailed(const std::string& text, const std::string& caption,
                                 const std::vector<RecMessage>& details) = 0;
  // Whether the progress dialog is still there (false after a cancel).
  virtual bool Alive() const = 0;
  // What page analysis had to say about a page it recognised (a page with
  // more staves than it takes, for one); shown without waiting for an answer.
  virtual void ShowMessage(const RecMessage& /*message*/) {}
  // A page recognised: the analysis its systems, staves and barlines came
  // from (the tables hold the barlines written), and the page as analysed
  // (straightened when it had to be).
  virtual void PageRecognised(const PageAnalysis& /*page*/, const RecPackedPage& /*image*/) {}
  virtual void SetMidiUpdate(bool /*on*/) {}
};

// A job user that keeps the progress position, never cancels and goes on
// after a failed page (tools and benchmarks).
class RecUnattendedJobUi : public IRecJobUi {
 public:
  bool Advance(int delta) override { return SetPos(m_pos + delta); }
  bool SetPos(int pos) override {
    m_pos = pos;
    return true;
  }
  int Pos() const override { return m_pos; }
  bool Alive() const override { return true; }
  bool ConfirmPageFailed(const std::string&, const std::string&, const std::vector<RecMessage>&) override {
    return true;
  }

 private:
  int m_pos = 0;
};

// A page of the source that found no room in the score.
struct RecLeftOutPage {
  std::string path;
  int page = 0;
};

struct RecJobResult {
  int pages = -1;  // recognised pages, or -1
  bool cancelled = false;
  // Per recognised page: staves and systems found, barline records written.
  std::vector<int> staves, systems, barlines;
  // Per recognised page, the staves of each of its systems from the top.
  std::vector<std::vector<int>> systemStaves;
  std::vector<double> milliseconds;  // per attempt, recognised or not
  // Pages after the last that fits in a section, which were not recognised.
  std::vector<RecLeftOutPage> leftOut;
};

// The recognised pages (at least 1), or -1 when nothing was recognised or
// the user cancelled; 0 when there is no current store. With a stop, the
// job ends on the first page that reaches its stage, with nothing kept.
int RecRecognizeFile(ScoreHeaderBuffer* header, IRecPageSource& source, IRecJobUi& ui, ISymbolPasses& passes,
                     RecJobResult* result = nullptr, RecStageStop* stop = nullptr);

// Fits the open page to the paper size of the options, centring it.
void RecFitPageToFormat(ScoreStore* store, const RecPageOptions& options);
// Sets the section's staff layout from its largest system and gives the
// staff positions parts. scoreOption is the part linking byte: non-zero
// counts the positions from the top.
void RecAssignStavesToParts(ScoreStore* store, int cursor, int mode, int scoreOption = 0);

}  // namespace qv::rec
