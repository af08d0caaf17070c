#pragma once

// Which documents may stay open together: a MIDI document is the only
// document open at a time, and score or image documents close the MIDI
// documents first. The user is asked before anything closes.

#include <functional>
#include <string>

class CDocTemplate;
class CDocument;
class CWinApp;

namespace qv::scoredoc {

inline constexpr unsigned kCmdFileNew = 57600;

enum class DocKind { kScore, kMidi, kImage };

// The open document of that file (the same file by any path), or null.
CDocument* FindOpenDocument(CWinApp& app, const std::string& path);

// The kind a file opens as, by the extension of its file name ("enf" a
// score, "mid" and "rmi" MIDI, anything else an image); a dot in a folder's
// name does not count.
DocKind KindOfPath(const std::string& path);

struct DocumentRules {
  // The kind of the documents a template makes.
  std::function<DocKind(const CDocTemplate&)> kindOf;
  // Asks the question (message id, its argument); true to go on.
  std::function<bool(unsigned messageId, const std::string& argument)> confirm;
};

// Closes what may not stay open with a new document of `kind`, after asking;
// false when the user cancelled or a modified document was not let go (the
// documents then stay as they were).
bool MakeRoomForDocument(CWinApp& app, DocKind kind, const DocumentRules& rules);

// Recognition makes a score of its own: the scores and MIDI documents are
// saved (asking) and closed after one question; image documents stay. False
// when the user cancelled or kept a modified one.
bool MakeRoomForRecognition(CWinApp& app, const DocumentRules& rules);

// Before a view of one document's performance opens, the other documents of
// its template are saved (asking) and closed, after one question when there
// are any; false when the user cancelled or kept a modified one.
bool CloseOtherDocumentsOfItsKind(CDocument& keep, const std::string& kindName,
                                  const std::function<bool(unsigned messageId, const std::string& argument)>& confirm);

// The question as a message box with OK and Cancel.
bool ConfirmWithMessageBox(unsigned messageId, const std::string& argument);

}  // namespace qv::scoredoc
