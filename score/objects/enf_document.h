#pragma once

// The score file (".enf"): a score held with what the file carries beside the
// store (text styles, the drum track's styles, the object-id mark), read and
// written in the current format (version 299) and read in the older ones.
//
// A read builds a new score and takes it only when the whole file was read:
// a failed or cancelled read leaves the score held before untouched. A write
// goes to a temporary file beside the target, renamed over it only when
// complete, so the previous file survives a failed or cancelled save.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "score/objects/drum_track_request.h"
#include "score/objects/enf_services.h"
#include "score/objects/text_style.h"
#include "score/store/enf_versions.h"
#include "score/store/store.h"

namespace qv {

class CBufferedFile;

// The file's first four bytes: the current magic, and the one older files
// carry (read alike).
inline constexpr std::array<char, 4> kEnfMagic{'E', 'N', 'F', ' '};
inline constexpr std::array<char, 4> kEnfOldMagic{'E', 'M', 'N', 'F'};

inline constexpr std::uint16_t kEnfWriteVersion = enf_version::kWritten;

bool EnfIsAcceptedVersion(int version);

class CEnfDocument {
 public:
  explicit CEnfDocument(IEnfServices* services = nullptr, IEnfProgress* progress = nullptr);
  ~CEnfDocument();
  CEnfDocument(const CEnfDocument&) = delete;
  CEnfDocument& operator=(const CEnfDocument&) = delete;

  // Takes a score built elsewhere (a new score, an import, a test).
  void Adopt(std::unique_ptr<ScoreHeaderBuffer> header, ScoreStore* store);
  ScoreHeaderBuffer* Header() const { return m_header.get(); }
  ScoreStore* Store() const { return m_store; }
  CTextStyleTable& Styles() { return m_styles; }
  DrumTrackRequest& DrumTrack() { return m_drums; }
  std::uint16_t ObjectIdMark() const { return m_objectIdMark; }
  void SetObjectIdMark(std::uint16_t mark) { m_objectIdMark = mark; }
  // The version of the last file read.
  std::uint16_t FileVersion() const { return m_fileVersion; }
  // The text of the last failure, for tools and logs.
  const std::string& LastError() const { return m_lastError; }

  // 1 on success, 0 on failure (reported through the services). Opening a
  // file that cannot be opened throws FileException.
  int ReadEnfFile(const std::filesystem::path& path);
  int ReadEnfBytes(std::span<const std::uint8_t> bytes);
  // 1 on success, 0 when cancelled or when the score cannot be written; file
  // errors throw FileException, and the target is left as it was.
  int WriteEnfFile(const std::filesystem::path& path);
  // The file's bytes, or an empty vector when cancelled or not writable.
  std::vector<std::uint8_t> WriteEnfBytes();

 private:
  int ReadEnf(CBufferedFile& f);
  IEnfServices* m_services;
  IEnfProgress* m_progress;
  std::unique_ptr<ScoreHeaderBuffer> m_header;
  ScoreStore* m_store = nullptr;
  CTextStyleTable m_styles;
  DrumTrackRequest m_drums;
  std::uint16_t m_objectIdMark = 1;
  std::uint16_t m_fileVersion = 0;
  std::string m_lastError;
};

}  // namespace qv
