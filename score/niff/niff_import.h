#pragma once

// Turns a NIFF file into a new score: checks that it fits one section of the
// store, copies its parts and title, and builds the section's pages, systems
// and staves with their sizes and layouts, then the barlines, endings,
// clefs, key and time signatures, chords and rests of every staff with
// what they carry, and the marks placed by time slice. Objects of other
// kinds are skipped: NiffImportResult::objectsSkipped counts them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "score/niff/niff_chords.h"
#include "score/niff/niff_marks.h"
#include "score/store/store_types.h"

namespace qv::niff {

class NiffReader;
}  // namespace qv::niff

namespace qv {
class CTextStyleTable;
}

namespace qv::niff {

// Called once per page with the pages done and the total; false cancels.
using NiffProgress = std::function<bool(int done, int total)>;

struct NiffImportResult {
  bool ok = false;
  bool cancelled = false;
  std::string message;  // what went wrong, naming the file; empty on success
  int pages = 0;
  int objectsSkipped = 0;  // staff objects whose kind is not imported yet
  int chords = 0, rests = 0;
  int slurs = 0;    // slurs written between chords of one staff
  int tuplets = 0;  // tuplet records (one per chord of a tuplet)
  int arpeggios = 0;
  int arpeggiosJoined = 0;  // pairs over two staves of a system
  int trills = 0;
  NiffMarkCounts marks;
  int refused = 0;  // chords and rests the store would not take
  // Ties for NiffForEachTie, in file order.
  std::vector<NiffPendingTie> ties;
  // How the file shapes each slur written, for NiffForEachSlur.
  std::vector<NiffSlurShape> slurShapes;
};

// A file must fit one section of the store (kMaxPages, kMaxSystems and
// kMaxStaves) and have five-line staves.
inline constexpr int kNiffStaffLines = 5;
inline constexpr std::size_t kNiffPartNameChars = 25;
inline constexpr std::size_t kNiffPartAbbrevChars = 11;

// Imports into `store`, which must be a fresh score without sections, and,
// when given, the file's fonts into `styles`. On failure the store may hold
// a partial score that the caller discards; `displayName` names the file in
// messages.
NiffImportResult NiffImportBytes(std::span<const std::uint8_t> bytes, const std::string& displayName,
                                 ScoreHeaderBuffer* header, ScoreStore* store, const NiffProgress& progress = {},
                                 CTextStyleTable* styles = nullptr, const NiffChordSettings& chordSettings = {},
                                 const NiffTempoLineValues& tempoLines = {});
NiffImportResult NiffImportFile(const std::filesystem::path& path, ScoreHeaderBuffer* header, ScoreStore* store,
                                const NiffProgress& progress = {}, CTextStyleTable* styles = nullptr,
                                const NiffChordSettings& chordSettings = {},
                                const NiffTempoLineValues& tempoLines = {});

// Calls `layOut` with the offset of every chord (vertical or grace group)
// of the store's first section, cursor 0 open at its staff, after laying
// out each staff's clefs, keys and times again. Imported chords and
// signatures need the editor's layout, which lives above this library.
void NiffForEachChord(ScoreStore* store, const std::function<void(int chord)>& layOut);

// Calls `shape` with the start and end offsets of every slur of the first
// section, cursor 0 open at its staff, after the chords are laid out, and
// with how the file shapes it (from `shapes`, null when it says nothing):
// the curves are the editor's to draw. A slur whose shaping fails (`shape`
// returns false) is deleted again. Returns the number deleted.
using NiffSlurShaper = std::function<bool(int start, int end, const NiffSlurShape* how)>;
int NiffForEachSlur(ScoreStore* store, const std::vector<NiffSlurShape>& shapes, const NiffSlurShaper& shape);

// Beams of the first section: calls `attach` with the offset of every
// beamed stem, in record order and cursor 0 open at its staff, so the
// editor gives it its beam record; then `layOut` with the stem of every
// group's start record.
void NiffForEachBeamedStem(ScoreStore* store, const std::function<void(int stem)>& attach,
                           const std::function<void(int stem)>& layOut);

// Calls `layOut` with the offset of every tuplet start record of the first
// section, cursor 0 open at its staff, after the chords are laid out.
void NiffForEachTuplet(ScoreStore* store, const std::function<void(int start)>& layOut);

// Calls `tie` with the offset of the note of every pending tie, cursor 0
// open at its staff, and the tie's direction; it returns the offset of the
// tie's start record, -1 when none was made. Run after the chords are laid
// out, as ties reach across systems and pages. A tie whose staff, chord or
// note is not found is dropped; a hidden tie's start record gets the hidden
// flag.
void NiffForEachTie(ScoreStore* store, const std::vector<NiffPendingTie>& ties,
                    const std::function<int(int note, int direction)>& tie);

// One text style per font of the file ("fntd", in file order): an equal
// style already in the table is reused, else one is appended. The result
// maps each font to its style index.
std::vector<int> NiffBuildStyles(const NiffReader& reader, CTextStyleTable& styles);

// The page resolution (file units per inch) and the factor that brings it
// to 300 to 400 dots per inch.
struct NiffScale {
  int numerator = 1, denominator = 1, resolution = 300;
  int Apply(int v) const;
};
NiffScale NiffPageScale(int standardUnits, int absoluteUnits);

}  // namespace qv::niff
