#pragma once

// What the object layer needs from the score document and the shell: the
// document's bracket-group merge, two settings words and the check message
// box. The upper layers install an implementation at start-up; without one
// the merge succeeds doing nothing and no warning is shown.

#include <cstdint>
#include <string>

#include "platform/gdi/gdi_types.h"
#include "score/store/record_tags.h"

namespace qv {

class CScoreAccess;
class IEnfProgress;
struct ScoreStore;

class IObjectServices {
 public:
  virtual ~IObjectServices() = default;
  // Merges every system's group flags of the cursor's section into the
  // section layout; 0 without a section layout.
  virtual int CollectBracketGroups(CScoreAccess& access, int cursor) = 0;
  // The graphical-controller mode byte of the view settings (low nibble the
  // kind shown, high nibble the layout).
  virtual int ControllerModeByte() = 0;
  virtual std::uint32_t ApplicationSettingsWord() = 0;
  // A new graphical-controller display byte chosen by the user: the shell
  // stores it, keeps the palettes' selection aside while the controllers
  // take the mouse (filled and line view) and shows their tool bar.
  virtual void SetControllerDisplay(int /*byte*/) {}
  virtual void SetApplicationSettingsWord(std::uint32_t word) = 0;
  // Staff-relative point of a note head (stem and note record offsets in
  // the staff the cursor has open); false leaves the point to the caller.
  virtual bool NoteHeadPoint(CScoreAccess& /*access*/, int /*cursor*/, int /*stem*/, int /*note*/,
                             gdi::Point& /*out*/) {
    return false;
  }
  // The score editor's re-placing of records after a copy or insertion;
  // without an editor records keep the places they were given.
  virtual void PlaceTechniqueMark(CScoreAccess& /*access*/, RecordTag /*tag*/, int /*offset*/) {}
  virtual void PlaceTempoMark(CScoreAccess& /*access*/, int /*cursor*/, int /*offset*/, int /*left*/) {}
  // New offset of a mark record moved to its place among the voices; -1 leaves it.
  virtual int InsertMarkRecord(CScoreAccess& /*access*/, int /*cursor*/, int /*offset*/) { return -1; }
  // -1 when the text's rectangle could not be measured.
  virtual int MeasureTextObject(CScoreAccess& /*access*/, int /*cursor*/, int /*offset*/) { return -1; }
  // Music font glyph extents, unscaled (hundredths of the staff height); 0
  // leaves a glyph without extent.
  virtual int RawGlyphWidth(int /*id*/) { return 0; }
  virtual int RawGlyphHeight(int /*id*/) { return 0; }
  // The score access of the editor of the document owning the store (null:
  // the active score's); null without an editor.
  virtual CScoreAccess* EditorAccessOfScore(ScoreStore* /*store*/) { return nullptr; }
  // The editor's chord layout.
  virtual void LayoutChord(CScoreAccess& /*access*/, int /*cursor*/, int /*vrteOffset*/) {}
  // Removes both records of the tie with the id and clears its notes' tie
  // marks, across a system break too; nonzero when something went.
  virtual int DeleteTie(ScoreStore* /*store*/, int /*id*/) { return 0; }
  // The document's playback byte for new arpeggios.
  virtual int ArpeggioPlaybackDefault() { return 0; }
  // A message box with a check box; `checked` holds the box's state on entry
  // and on return.
  virtual int CheckMessageBox(int captionId, int messageId, int checkTextId, int style, int& checked) = 0;
  // The same with two buttons labelled by strings: 1 for the first, 2 for
  // the second; 0 when nothing was asked (no shell).
  virtual int CheckMessageBoxChoice(int /*captionId*/, int /*messageId*/, int /*checkTextId*/, int /*firstId*/,
                                    int /*secondId*/, int /*style*/, int /*defaultButton*/, int& /*checked*/) {
    return 0;
  }
  // The shell's progress dialog; null where there is none.
  virtual IEnfProgress* ProgressDialog() { return nullptr; }
  // An OK/Cancel question with the exclamation icon; true for OK. Without a
  // shell nobody can refuse.
  virtual bool AskOkCancel(int /*messageId*/, const std::string& /*text*/) { return true; }
};

// Installs (or, with nullptr, removes) the implementation. Not owned.
void ObjSetServices(IObjectServices* services);
IObjectServices* ObjServices();

}  // namespace qv
