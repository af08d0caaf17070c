#pragma once

// Pages of an image file as a page source of the recognition job: every
// page in order, and a slanted page again turned straight.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "recognition/layout/page_image.h"
#include "recognition/recognition_job.h"

namespace qv::rec {

// Scanner specks: ink of one or two pixels alone on the paper, and a
// one-pixel pinhole in a note head or a staff line, take the colour around
// them. Returns the pixels changed.
int RecClearSpecks(RecPackedPage& page);
// The commonest vertical ink run (a staff line's thickness) and the
// commonest paper run thicker than it (a staff space), in pixels; 0 when
// the page has none.
struct RecInkWeight {
  int line = 0, space = 0;
};
RecInkWeight RecMeasureInkWeight(const RecPackedPage& page);
// Whether the lines are thickened past any engraving's, as a photocopy's
// toner thickens every stroke and closes the gaps between them.
bool RecInkThickened(const RecInkWeight& weight);
// One pixel off one horizontal and one vertical edge of every stroke. Returns the pixels
// changed.
int RecThinInk(RecPackedPage& page);
// A copy of the page the engine may paint into, its specks cleared and
// thickened ink thinned (twice when once leaves it thickened).
RecPackedPage RecCopyPage(const RecPageView& view);

// Where a page of a run comes from: its image file and its number there
// (from 1), which the score keeps to find the page's image again.
struct RecPageOrigin {
  std::string file;
  int page = 0;
};

// The name a run's part and score take from the pages' file: an image
// file's name loses its folder and extension; any other name (a part's,
// which may hold dots of its own) is taken whole, without its folder.
std::string RecPartNameOfFile(const std::string& name);

class RecFilePageSource : public IRecPageSource {
 public:
  // dpi, when not 0, stands for the resolution the file gives.
  explicit RecFilePageSource(std::filesystem::path path, int dpi = 0) : m_path(std::move(path)), m_dpi(dpi) {}

  // false when the file cannot be read or a page is refused.
  bool Open();
  // Pages already in memory, one bit deep, in place of the file's; the path
  // only names the job.
  bool OpenPages(RasterImageListPtr pages);
  int PageCount() const { return static_cast<int>(m_file.pages.size()); }
  // What a damaged multi-page file lost; empty when it was read whole.
  const std::string& Lost() const { return m_file.lost; }
  // The file and number of each page in order, for pages gathered from
  // several files; a page without one is page n of the path.
  void SetOrigins(std::vector<RecPageOrigin> origins) { m_origins = std::move(origins); }
  // The name the run's part takes; the path's by default.
  void SetName(std::string name) { m_name = std::move(name); }
  // The settings block the recognisers read for every page (held by the
  // caller for the job's length); empty: the defaults.
  void SetSettings(std::span<const std::uint8_t> settings) { m_settings = settings; }

  int First(RecPageOptions& options, bool& loaded) override;
  int Next(RecPageOptions& options) override;
  int Straightened(RecPageOptions& options) override;

 private:
  int Ready(RecPageOptions& options, const RecPageView& view, int index);

  std::filesystem::path m_path;
  std::string m_name;
  int m_dpi;
  RecPageFile m_file;
  int m_next = 0;
  RecPackedPage m_page;
  RasterImagePtr m_turned;
  std::span<const std::uint8_t> m_settings;
  std::vector<RecPageOrigin> m_origins;
  // The run's largest page in inches, the paper its pages are fitted to
  // (0 while no page gives a usable resolution).
  double m_paperWidth = 0.0, m_paperHeight = 0.0;
  void MeasurePaper();
};

}  // namespace qv::rec
