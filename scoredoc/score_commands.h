#pragma once

// The score document's commands that work on the whole score rather than
// the view: Cut, Copy, Paste and Delete of the selection over the score
// clipboard, the selection edits of Edit > Special, and the option switches
// kept in the document settings block, each with its update rule.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "notation/metrics/notation_settings.h"
#include "platform/ui/types.h"
#include "score/objects/score_access.h"
#include "scoredoc/score_keys.h"

namespace qv::scoredoc {

// Edit menu.
inline constexpr UINT kCmdEditDelete = 57632;
inline constexpr UINT kCmdEditCopy = 57634;
inline constexpr UINT kCmdEditCut = 57635;
inline constexpr UINT kCmdEditPaste = 57637;
inline constexpr UINT kCmdPasteReplace = 57639;
// Flip Stem, Beam Notes and Split Voices are the keys' commands; Vertical
// Alignment joins the selected stems.
inline constexpr UINT kCmdJoinStems = kCmdVerticalAlignment;
// Systems: Edit > System > Insert Above, Insert Below, Remove; Edit > Format Score.
inline constexpr UINT kCmdInsertSystemAbove = 32827;
inline constexpr UINT kCmdInsertSystemBelow = 32830;
inline constexpr UINT kCmdRemoveSystem = 32833;
inline constexpr UINT kCmdFormatScore = 32947;
inline constexpr UINT kCmdRemovePart = 32831;
inline constexpr UINT kCmdInsertPartAbove = 32828, kCmdInsertPartBelow = 32829;
// Staves: Edit > Staff > Insert Above, Insert Below, Remove.
inline constexpr UINT kCmdInsertStaffAbove = 32917;
inline constexpr UINT kCmdInsertStaffBelow = 32919;
inline constexpr UINT kCmdRemoveStaff = 32921;
// Options menu switches kept in the document settings block.
inline constexpr UINT kCmdOverlapNotes = 32916;
inline constexpr UINT kCmdOverlapAccidentals = 33178;
inline constexpr UINT kCmdAlignLyricsLeft = 33130;
inline constexpr UINT kCmdAlignJoinedVoices = 33177;
inline constexpr UINT kCmdMelismaDash = 32886;
inline constexpr UINT kCmdMelismaUnderline = 32887;
inline constexpr UINT kCmdTripletAngleNone = 32781;
inline constexpr UINT kCmdTripletAngleRound = 32782;
inline constexpr UINT kCmdTripletAngleFlat = 32783;
inline constexpr UINT kCmdTripletAngleBeamed = 32784;
inline constexpr UINT kCmdBreakBarlines = 32796;
inline constexpr UINT kCmdCrossStaffSolid = 32787;
inline constexpr UINT kCmdCrossStaffDotted = 32788;
inline constexpr UINT kCmdDynamicsToSystem = 32785;
inline constexpr UINT kCmdDynamicsToStaff = 32786;
inline constexpr UINT kCmdInsertTone = 32790;
// Playback options kept in the play word; each converts the score again.
inline constexpr UINT kCmdLockToTimeSignature = 32954, kCmdSwing = 32794;
inline constexpr UINT kCmdGraceOnBeat = 32955, kCmdGraceBeforeBeat = 32956;
inline constexpr UINT kCmdTrillsUp = 32791, kCmdTrillsDown = 32792;
inline constexpr UINT kCmdRefreshMidi = 32937;
// Options > Measure Numbers > Number First Measure.
inline constexpr UINT kCmdNumberFirstMeasure = 32795;
// View settings kept in the view settings block.
inline constexpr UINT kCmdColourBlack = 115, kCmdColourByVoice = 116, kCmdColourByPart = 117;
inline constexpr UINT kCmdVoiceVisibility = 33189;
inline constexpr UINT kCmdPartNamesNone = 32940, kCmdPartNumbers = 32941, kCmdPartNamesOnly = 32942,
                      kCmdPartNamesAndAbbreviations = 32943;
inline constexpr UINT kCmdPageNumbersAll = 33179, kCmdPageNumbersNotFirst = 33180, kCmdPageNumbersNone = 33181;
inline constexpr UINT kCmdPageNumbersMiddle = 33182, kCmdPageNumbersLeft = 33183, kCmdPageNumbersRight = 33184;
inline constexpr UINT kCmdMeasureNumbersNone = 32858, kCmdMeasureNumbersEveryMeasure = 32859,
                      kCmdMeasureNumbersEveryStaff = 32860;
inline constexpr UINT kCmdShowActiveStaff = 32918, kCmdDrawObjectFrames = 32902;
inline constexpr UINT kCmdRehearsalNumbers = 338, kCmdRehearsalLetters = 339;
// View > Cross-measure Beams > Do Not Break: beams join across barlines.
inline constexpr UINT kCmdCrossMeasureBeams = 63002;

// The document settings block (110 bytes): the program's, installed at
// start-up; until then one with the built-in defaults.
inline constexpr std::size_t kDocumentOptionsSize = 110;
inline constexpr std::size_t kOptViewWord = 38, kOptPlayWord = 44, kOptChoiceByte = 36;
// Bits of the play word.
inline constexpr std::uint16_t kPlayTrillsUp = 0x01, kPlayLockToTime = 0x02, kPlayGraceBeforeBeat = 0x04,
                               kPlaySwing = 0x40;
// Bits of the play word the drawing reads.
inline constexpr std::uint16_t kOptAlignLyricsLeft = 0x20, kOptMelismaUnderline = 0x80;
std::span<std::uint8_t> DocumentOptions();
void SetDocumentOptions(std::span<std::uint8_t> block);
// Writes the built-in defaults into a block of kDocumentOptionsSize bytes.
void ResetDocumentOptions(std::span<std::uint8_t> block);

// One option command: `mask` bits of the 16-bit word (or, for the choice
// byte, the byte) at `offset`. A toggle flips them and shows a check while
// they are set; a choice sets them to `value` and shows a radio mark while
// they equal it.
struct OptionCommand {
  UINT id;
  std::size_t offset;
  std::uint16_t mask;
  std::uint16_t value;
  bool toggle;
  bool updateViews;
  bool byteWide = false;  // the field is one byte, not a 16-bit word
};
std::span<const OptionCommand> OptionCommands();
// Runs an option command on the block; false for an unknown id.
bool ApplyOptionCommand(UINT id, std::span<std::uint8_t> block);
// The check or radio state of an option command on the block.
bool OptionCommandChecked(UINT id, std::span<const std::uint8_t> block);

// The drawing and layout options the block holds, written into `out`; its
// view fields and the lyric options stay as they are.
void ReadDocumentOptions(std::span<const std::uint8_t> block, notation::NotationSettings& out);

// Renumbers the measures of cursor 0's section in the store of a
// structural edit. The staves it writes into become that store's own first,
// so that the version before keeps its numbers for undo.
void RenumberOwnMeasures(CScoreAccess& access);
// Only the first part: every staff of cursor 0's section its store's own.
void OwnSectionStaves(CScoreAccess& access);

bool IsPlaybackOption(UINT id);

// ---- Whole-score tools (score_tools.cpp) ----
// Edit > Unify Signatures (U): the choices of the Unify Score dialog.
struct UnifyChoice {
  bool keyAndTime = true;
  bool clefs = false;
  bool emptyRests = false;
  // Keys taken from each staff of the first system, else from the topmost
  // staff of each system.
  bool keysFromFirstSystem = false;
  // Clefs from each system's first measure, else the clef in force at the
  // end of the system before (every measure parsed).
  bool clefsFromFirstMeasure = true;
};
// The dialog lives above the score document: the program installs it.
// Nothing when cancelled.
using UnifyAsker = std::function<std::optional<UnifyChoice>()>;
void SetUnifyAsker(UnifyAsker asker);
bool HasUnifyAsker();
// The installed dialog's answer; nothing without one.
std::optional<UnifyChoice> AskUnify();
// Makes keys, times and clefs consistent through every part of the score
// and fills empty measures with rests, as chosen: one undoable step; false
// when there is no score, nothing was chosen or nothing changed.
class CScoreDocument;
bool UnifyScore(CScoreDocument& doc, const UnifyChoice& choice);

// Every staff's records of the score, in order: what an edit of the records
// may change.
std::vector<std::uint8_t> AllStaffRecords(ScoreStore* store);

// Playback > Drum Set: the staff positions of the percussion clef (bottom
// up, the bottom staff line ninth) and the key each one plays. The block
// is the program's (25 bytes; a first byte of 0xFF: never set).
inline constexpr UINT kCmdDrumSet = 32789;
inline constexpr std::size_t kDrumSetSize = 25;
inline constexpr std::uint8_t kDrumSetUnset = 0xFF;
using DrumKeys = std::array<std::uint8_t, kDrumSetSize>;
std::span<std::uint8_t> DrumSetBlock();
void SetDrumSetBlock(std::span<std::uint8_t> block);
// The keys the score plays: the block's, else the built-in ones.
DrumKeys DrumSetKeys();
// The dialog, replaceable by tests: the new keys, nothing when cancelled.
using DrumSetAsker = std::function<std::optional<DrumKeys>(const DrumKeys& current)>;
void SetDrumSetAsker(DrumSetAsker asker);
// Asks, stores the keys in the block and converts the score again; false
// when cancelled or unchanged.
bool ChooseDrumSet(CScoreDocument& doc);

// View > Cross-measure Beams > Do Not Break: with the view flag set beam
// groups run on over barlines, else they are cut there. Re-forms the beam
// groups of every staff of cursor 0's section by the flag: one undoable
// step when anything changed; the number of staves walked.
int RegroupSectionBeams(CScoreDocument& doc);

// The same for the view settings block (see view_dialogs.h): the colour
// mode, part labels, page and measure numbers, the active staff, object
// frames and rehearsal letters.
inline constexpr std::size_t kViewFlags = 0, kViewMeasureNumbers = 2, kViewPageNumbers = 108, kViewRehearsal = 174;
std::span<const OptionCommand> ViewSettingCommands();
bool ApplyViewSettingCommand(UINT id, std::span<std::uint8_t> block);
bool ViewSettingCommandChecked(UINT id, std::span<const std::uint8_t> block);
void ReadViewSettings(std::span<const std::uint8_t> block, notation::NotationSettings& out);

}  // namespace qv::scoredoc
