#pragma once

// What the score file reader and writer need from the layers above them: the
// shell's progress dialog and message boxes, the document settings, and a few
// values of the playback and drawing layers used to convert old files. The
// upper layers install their implementations; the defaults are silent.

#include <array>
#include <cstdint>
#include <string>

#include "score/store/store_types.h"

namespace qv {

class CScoreAccess;

// The modeless progress dialog. StepIt and SetPos pump messages and return
// false once the user cancelled.
class IEnfProgress {
 public:
  virtual ~IEnfProgress() = default;
  virtual void Open(int messageId, bool cancellable) = 0;
  virtual void SetRange(int low, int high) = 0;
  virtual void SetStep(int step) = 0;
  virtual bool StepIt() = 0;
  virtual bool SetPos(int position) = 0;
  virtual void Close() = 0;
};

// Message ids of the score file.
inline constexpr int kMsgUnknownChunkRead = 32;
inline constexpr int kMsgUnknownChunkSaved = 33;
inline constexpr int kMsgIncorrectFormat = 34;
inline constexpr int kMsgIncorrectVersion = 35;
inline constexpr int kMsgRecoverAutoSave = 36;
inline constexpr int kMsgUndoFilesRemoved = 60;
inline constexpr int kMsgOldEnfProblems = 121;
inline constexpr int kMsgFileCorrupted = 162;
inline constexpr int kMsgLoadingEnf = 257;
inline constexpr int kMsgSavingEnf = 260;
inline constexpr int kMsgFileError = 12601;  // a file exception, with its text
inline constexpr int kStrUntitled = 24613;
inline constexpr int kMsgOutOfMemory = 24578;

inline constexpr std::size_t kDocumentSettingsSize = 110;
using DocumentSettings = std::array<std::uint8_t, kDocumentSettingsSize>;
// The factory values of the document settings block that the score file uses.
DocumentSettings EnfFactoryDocumentSettings();

class IEnfServices {
 public:
  virtual ~IEnfServices() = default;
  // A message box; `text` is the formatted message.
  virtual void ShowMessage(int /*messageId*/, const std::string& /*text*/) {}
  // Message 32 (Yes/No): true goes on reading without the record.
  virtual bool AskContinueReading(const std::string& /*text*/) { return true; }
  virtual DocumentSettings Settings() { return EnfFactoryDocumentSettings(); }
  // Velocity of a dynamic mark and tempo of a tempo mark, for files that did
  // not store them: by default the performance's tables (through the store).
  virtual int DynamicVelocity(int markCode);
  virtual std::uint32_t TempoMarkBpm(int markCode);
  // Two control points of a slur or tie from its end points.
  virtual void SlurBezier(Point16 p1, Point16 p2, bool above, bool tie, Point16& a, Point16& b);
  // The score editor's layout of the lyric syllables of the staff open in
  // the cursor, after an old file's lyrics were converted.
  virtual void LayoutLyrics(CScoreAccess& /*access*/, int /*cursor*/) {}
};

// The services used when none is given.
IEnfServices& DefaultEnfServices();

}  // namespace qv
