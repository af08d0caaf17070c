/*
 * Carries out the score window's menu commands: option switches, clipboard work, stem edits and
 * window or playback requests. Switches are table rows naming a field, a mask and a value in a raw
 * settings block; a command changes the block, and ApplyDocumentOptions then unpacks the blocks
 * into the drawing settings. Changes to staff records run through EditRecords, while edits that
 * add or remove whole systems work on an auxiliary store that is committed or freed at the end.
 * MapScoreCommands ties all of this to command ids.
 */
#include "scoredoc/score_commands.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <QImage>

#include "midi/doc/mid_doc.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/selection_steps.h"
#include "platform/core/byte_order.h"
#include "platform/core/clipboard.h"
#include "platform/core/resources.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/qt_clipboard.h"
#include "score/performance/voice_settings.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/records.h"
#include "score/store/selection_marks.h"
#include "score/store/walkers.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {
namespace {

constexpr std::uint32_t kMsgClipboardRefused = 12605;
constexpr std::uint16_t kByteMask = 0xFF;
// The in-place edit bracket that keeps the whole store for undo.
constexpr std::uint16_t kAlignJoinedBit = 0x10;

// Stands in until SetDocumentOptions supplies a block. It is filled once, on first use, and is
// writable, so switches changed in it last as long as the program runs.
std::array<std::uint8_t, kDocumentOptionsSize>& BuiltInOptions() {
  static std::array<std::uint8_t, kDocumentOptionsSize> block = [] {
    std::array<std::uint8_t, kDocumentOptionsSize> b{};
    ResetDocumentOptions(b);
    return b;
  }();
  return block;
}
// A view of a block owned elsewhere; whoever sets it must keep that memory alive or set another.
std::span<std::uint8_t> g_options;

// Each row holds id, field, mask, value, whether it toggles, and whether the views are redrawn.
// Rows sharing a field and mask form a radio group: the four triplet angles all use mask 0x7 with
// the values 0, 1, 2 and 4. Toggle rows ignore the value.
constexpr OptionCommand kOptions[] = {
    // Options > Overlap modes, Align Lyrics, Align Joined Voices, Melisma.
    {kCmdOverlapNotes, kOptPlayWord, 0x8, 0, true, false},
    {kCmdOverlapAccidentals, kOptPlayWord, 0x100, 0, true, false},
    {kCmdAlignLyricsLeft, kOptPlayWord, 0x20, 0, true, false},
    {kCmdAlignJoinedVoices, kOptPlayWord, kAlignJoinedBit, 0, true, false},
    {kCmdMelismaDash, kOptPlayWord, 0x80, 0, false, true},
    {kCmdMelismaUnderline, kOptPlayWord, 0x80, 0x80, false, true},
    // Options > Triplet Angle: None, Round, Flat, Beamed.
    {kCmdTripletAngleNone, kOptViewWord, 0x7, 0, false, true},
    {kCmdTripletAngleRound, kOptViewWord, 0x7, 1, false, true},
    {kCmdTripletAngleFlat, kOptViewWord, 0x7, 2, false, true},
    {kCmdTripletAngleBeamed, kOptViewWord, 0x7, 4, false, true},
    // View > Break Barlines, Cross-staff voicing, dynamics scope, tone.
    {kCmdBreakBarlines, kOptViewWord, 0x100, 0, true, true},
    {kCmdCrossStaffSolid, kOptViewWord, 0x20, 0x20, false, true},
    {kCmdCrossStaffDotted, kOptViewWord, 0x20, 0, false, true},
    {kCmdDynamicsToSystem, kOptViewWord, 0x10, 0x10, false, false},
    {kCmdDynamicsToStaff, kOptViewWord, 0x10, 0, false, false},
    {kCmdInsertTone, kOptViewWord, 0x80, 0, true, false},
    // Playback: lock to the time signature, swing, grace notes, trills.
    {kCmdLockToTimeSignature, kOptPlayWord, kPlayLockToTime, 0, true, false},
    {kCmdSwing, kOptPlayWord, kPlaySwing, 0, true, false},
    {kCmdGraceOnBeat, kOptPlayWord, kPlayGraceBeforeBeat, 0, false, false},
    {kCmdGraceBeforeBeat, kOptPlayWord, kPlayGraceBeforeBeat, kPlayGraceBeforeBeat, false, false},
    {kCmdTrillsUp, kOptPlayWord, kPlayTrillsUp, kPlayTrillsUp, false, false},
    {kCmdTrillsDown, kOptPlayWord, kPlayTrillsUp, 0, false, false},
    // The choice of nine kept in one byte.
    {32772, kOptChoiceByte, kByteMask, 0, false, false},
    {32773, kOptChoiceByte, kByteMask, 1, false, false},
    {32774, kOptChoiceByte, kByteMask, 2, false, false},
    {32775, kOptChoiceByte, kByteMask, 3, false, false},
    {32776, kOptChoiceByte, kByteMask, 4, false, false},
    {32777, kOptChoiceByte, kByteMask, 5, false, false},
    {32778, kOptChoiceByte, kByteMask, 6, false, false},
    {32779, kOptChoiceByte, kByteMask, 7, false, false},
    {32780, kOptChoiceByte, kByteMask, 8, false, false},
};

// The view settings block's switches.
constexpr std::uint16_t kColourBits = 0x3, kPartNameBits = 0xC, kActiveStaffBit = 0x40, kObjectFramesBit = 0x2000,
                        kCrossMeasureBeamsBit = 0x80;
// Two separate choices share one word: on which pages the number stands, and where on the page.
constexpr std::uint16_t kPageNumberWhich = 0x3, kPageNumberWhere = 0xC;
// Works like kOptions, on the view settings block. The extra last flag marks fields one byte wide,
// which must not be read or written as a word.
constexpr OptionCommand kViewSettings[] = {
    {kCmdColourBlack, kViewFlags, kColourBits, 0, false, true},
    {kCmdColourByVoice, kViewFlags, kColourBits, 1, false, true},
    {kCmdColourByPart, kViewFlags, kColourBits, 2, false, true},
    {kCmdPartNamesNone, kViewFlags, kPartNameBits, 0x0, false, true},
    {kCmdPartNumbers, kViewFlags, kPartNameBits, 0x4, false, true},
    {kCmdPartNamesOnly, kViewFlags, kPartNameBits, 0x8, false, true},
    {kCmdPartNamesAndAbbreviations, kViewFlags, kPartNameBits, 0xC, false, true},
    {kCmdShowActiveStaff, kViewFlags, kActiveStaffBit, 0, true, true},
    {kCmdDrawObjectFrames, kViewFlags, kObjectFramesBit, 0, true, true},
    {kCmdCrossMeasureBeams, kViewFlags, kCrossMeasureBeamsBit, 0, true, true},
    {kCmdPageNumbersAll, kViewPageNumbers, kPageNumberWhich, 0, false, true},
    {kCmdPageNumbersNotFirst, kViewPageNumbers, kPageNumberWhich, 1, false, true},
    {kCmdPageNumbersNone, kViewPageNumbers, kPageNumberWhich, 2, false, true},
    {kCmdPageNumbersMiddle, kViewPageNumbers, kPageNumberWhere, 0x0, false, true},
    {kCmdPageNumbersLeft, kViewPageNumbers, kPageNumberWhere, 0x4, false, true},
    {kCmdPageNumbersRight, kViewPageNumbers, kPageNumberWhere, 0x8, false, true},
    {kCmdMeasureNumbersNone, kViewMeasureNumbers, kByteMask, 0, false, true, true},
    {kCmdMeasureNumbersEveryMeasure, kViewMeasureNumbers, kByteMask, 2, false, true, true},
    {kCmdMeasureNumbersEveryStaff, kViewMeasureNumbers, kByteMask, 1, false, true, true},
    {kCmdRehearsalNumbers, kViewRehearsal, 0x1, 0, false, true, true},
    {kCmdRehearsalLetters, kViewRehearsal, 0x1, 1, false, true, true},
};

// Null for an unknown id, which ApplyIn and CheckedIn accept and answer with false.
const OptionCommand* FindIn(std::span<const OptionCommand> table, UINT id) {
  for (const OptionCommand& o : table)
    if (o.id == id) return &o;
  return nullptr;
}
const OptionCommand* FindOption(UINT id) { return FindIn(kOptions, id); }

// The choice-of-nine rows do not set `byteWide`, so the field's offset is tested as well. Other
// fields are 16-bit words, low byte first.
std::uint16_t ReadField(const OptionCommand& o, std::span<const std::uint8_t> block) {
  if (o.byteWide || o.offset == kOptChoiceByte) return block[o.offset];
  return GetU16LE(block.data() + o.offset);
}

// False, with the block untouched, for an unknown command or a block that is too short. A toggle
// flips its bits; a choice replaces the bits under its mask and keeps the rest: the Beamed angle
// (value 4) turns 0x01FA into 0x01F8 | 4 = 0x01FC.
bool ApplyIn(const OptionCommand* o, std::span<std::uint8_t> block, std::size_t size) {
  if (!o || block.size() < size) return false;
  std::uint16_t v = ReadField(*o, block);
  v = o->toggle ? static_cast<std::uint16_t>(v ^ o->mask)
                : static_cast<std::uint16_t>((v & ~o->mask) | (o->value & o->mask));
  // The same width test as in ReadField; a byte field stored as a word would overwrite the byte
  // after it.
  if (o->byteWide || o->offset == kOptChoiceByte) block[o->offset] = static_cast<std::uint8_t>(v);
  else PutU16LE(block.data() + o->offset, v);
  return true;
}

// A choice is checked when the masked bits equal its value: 0x01FA & 0x7 is 2, so Flat is marked
// and Beamed is not. A toggle is checked when its bit is set.
bool CheckedIn(const OptionCommand* o, std::span<const std::uint8_t> block, std::size_t size) {
  if (!o || block.size() < size) return false;
  const std::uint16_t v = ReadField(*o, block) & o->mask;
  return o->toggle ? v != 0 : v == o->value;
}

}  // namespace

// Writes the factory values. A block that is too short stays as it is; otherwise all of it is
// cleared first, so bytes not set below are zero.
void ResetDocumentOptions(std::span<std::uint8_t> block) {
  if (block.size() < kDocumentOptionsSize) return;
  std::fill(block.begin(), block.end(), 0);
  block[kOptChoiceByte] = 4;
  // In terms of the command table: Flat triplet angle (2), dynamics to the system (0x10), solid
  // cross-staff lines (0x20), tone on insertion (0x80) and broken barlines (0x100).
  PutU16LE(block.data() + kOptViewWord, 0x01FA);
  block[40] = 3;
  PutU16LE(block.data() + 42, 0x04A0);
  // The 0x10 bit switches Align Joined Voices on; the bits for overlaps, left-aligned lyrics and
  // the melisma underline stay clear.
  PutU16LE(block.data() + kOptPlayWord, 0x0013);
  block[46] = 2;
  // Playback values of new marks: hairpins and crescendo words, the tempo
  // lines, trills, slurs, articulations and arpeggios.
  constexpr std::size_t kLevels = 49, kLevelCount = 8, kTrill = 98, kSlur = 99, kArticulations = 104, kArpeggio = 109;
  // Bytes 49 to 56 alternate between 50 and 105, a low and a high level for each pair.
  for (std::size_t i = 0; i < kLevelCount; ++i) block[kLevels + i] = i % 2 == 0 ? 50 : 105;
  // These fields are 16-bit words. The list jumps from 96 to 100 because bytes 98 and 99 hold the
  // trill and slur values set just below.
  for (const auto& [at, value] : {std::pair{90, 100}, {92, 150}, {94, 100}, {96, 35}, {100, 100}, {102, 35}})
    PutU16LE(block.data() + at, static_cast<std::uint16_t>(value));
  block[kTrill] = 132, block[kSlur] = 25;
  constexpr std::uint8_t kArticulationValues[] = {72, 25, 50, 25};
  // Bytes 104 to 107, in the order of the Note Properties kinds: staccato 72, tenuto 25, fermata
  // 50, accents 25.
  std::copy(std::begin(kArticulationValues), std::end(kArticulationValues), block.begin() + kArticulations);
  block[kArpeggio] = 64;
}

// Unpacks the block into the settings the drawing reads. The block is not changed, and a short one
// leaves `out` as it was.
void ReadDocumentOptions(std::span<const std::uint8_t> block, notation::NotationSettings& out) {
  if (block.size() < kDocumentOptionsSize) return;
  constexpr std::uint16_t kTupletBits = 0x7, kSolidStaffChange = 0x20, kBreakBarlines = 0x100;
  constexpr std::uint16_t kOverlapNotes = 0x8, kOverlapAccidentals = 0x100, kInsertTone = 0x80;
  constexpr std::size_t kHairpinLevels = 49, kTrillPlayback = 98, kArticulationPlayback = 104, kArpeggioPlayback = 109;
  const std::uint16_t view = GetU16LE(block.data() + kOptViewWord);
  const std::uint16_t play = GetU16LE(block.data() + kOptPlayWord);
  // The tuplet style takes the masked number itself; the switches after it just ask whether their
  // bit is set.
  out.tupletStyle = view & kTupletBits;
  out.solidStaffChangeLines = view & kSolidStaffChange;
  out.breakBarlines = view & kBreakBarlines;
  out.insertTone = view & kInsertTone;
  out.unisonHeads = play & kOverlapNotes;
  out.overlapAccidentals = play & kOverlapAccidentals;
  out.stackingRule = block[kOptChoiceByte];
  // The length comes from the destination array, so its size decides how many level bytes are
  // read.
  std::copy_n(block.begin() + kHairpinLevels, out.hairpinLevels.size(), out.hairpinLevels.begin());
  // Crescendo words by byte, tempo lines by 16-bit percentage; one never
  // set keeps the factory level.
  constexpr std::size_t kCrescWords = 53, kAccel = 90, kDecel = 94, kRit = 100;
  using Levels = notation::NotationSettings::LineMarkLevels;
  const Levels factory;
  Levels& l = out.lineMarkLevels;
  // Zero counts as never set: a block with 0 at byte 53 gives the crescendo the starting level of
  // a freshly made LineMarkLevels, while 50 there is used as it is.
  auto level = [&](std::size_t at, bool word, int Levels::*field) {
    const int v = word ? GetU16LE(block.data() + at) : block[at];
    l.*field = v > 0 ? v : factory.*field;
  };
  level(kCrescWords, false, &Levels::crescStart);
  level(kCrescWords + 1, false, &Levels::crescEnd);
  // The decrescendo's pair is stored low level first, so the start is read from the higher offset.
  // With the factory bytes it starts at 105 (byte 56) and ends at 50 (byte 55).
  level(kCrescWords + 3, false, &Levels::decrescStart);
  level(kCrescWords + 2, false, &Levels::decrescEnd);
  level(kAccel, true, &Levels::accelStart);
  level(kAccel + 2, true, &Levels::accelEnd);
  level(kDecel, true, &Levels::decelStart);
  level(kDecel + 2, true, &Levels::decelEnd);
  level(kRit, true, &Levels::ritStart);
  level(kRit + 2, true, &Levels::ritEnd);
  out.trillPlayback = block[kTrillPlayback];
  std::copy_n(block.begin() + kArticulationPlayback, out.articulationPlayback.size(), out.articulationPlayback.begin());
  out.arpeggioPlayback = block[kArpeggioPlayback];
  out.alignLyricsLeft = play & kOptAlignLyricsLeft;
  out.melismaUnderline = play & kOptMelismaUnderline;
}

// A block shorter than kDocumentOptionsSize is passed over for the built-in one, so callers can
// read any option field without a length test of their own.
std::span<std::uint8_t> DocumentOptions() {
  return g_options.size() >= kDocumentOptionsSize ? g_options : std::span<std::uint8_t>(BuiltInOptions());
}
void SetDocumentOptions(std::span<std::uint8_t> block) { g_options = block; }

std::span<const OptionCommand> OptionCommands() { return kOptions; }

bool ApplyOptionCommand(UINT id, std::span<std::uint8_t> block) {
  return ApplyIn(FindOption(id), block, kDocumentOptionsSize);
}
bool OptionCommandChecked(UINT id, std::span<const std::uint8_t> block) {
  return CheckedIn(FindOption(id), block, kDocumentOptionsSize);
}

// Names the switches that alter how the score sounds; after one of them the command handler
// rebuilds an existing playback.
bool IsPlaybackOption(UINT id) {
  for (UINT p :
       {kCmdLockToTimeSignature, kCmdSwing, kCmdGraceOnBeat, kCmdGraceBeforeBeat, kCmdTrillsUp, kCmdTrillsDown})
    if (p == id) return true;
  return false;
}

std::span<const OptionCommand> ViewSettingCommands() { return kViewSettings; }
bool ApplyViewSettingCommand(UINT id, std::span<std::uint8_t> block) {
  return ApplyIn(FindIn(kViewSettings, id), block, kViewSettingsSize);
}
bool ViewSettingCommandChecked(UINT id, std::span<const std::uint8_t> block) {
  return CheckedIn(FindIn(kViewSettings, id), block, kViewSettingsSize);
}

// The counterpart of ReadDocumentOptions for the view block. The two fill different fields of the
// same settings, and a short block again changes nothing.
void ReadViewSettings(std::span<const std::uint8_t> block, notation::NotationSettings& out) {
  if (block.size() < kViewSettingsSize) return;
  constexpr int kPartNameShift = 2;
  const std::uint16_t flags = GetU16LE(block.data() + kViewFlags);
  const std::uint16_t pages = GetU16LE(block.data() + kViewPageNumbers);
  // A colour mode of 3 is none the drawing knows: black.
  const int colours = flags & kColourBits;
  out.colourMode = colours <= 2 ? static_cast<notation::ColourMode>(colours) : notation::ColourMode::Black;
  // The label mode is shifted down to 0 to 3, so 0x8 (names only) becomes 2. The page number
  // position below stays unshifted, at 0, 4 or 8.
  out.partLabelMode = (flags & kPartNameBits) >> kPartNameShift;
  out.showActiveStaff = flags & kActiveStaffBit;
  out.drawObjectFrames = flags & kObjectFramesBit;
  out.pageNumberMode = pages & kPageNumberWhich;
  out.pageNumberPosition = pages & kPageNumberWhere;
  // Stored values above 2 are read as 2, the highest the menu can set.
  out.measureNumbers = std::min<int>(block[kViewMeasureNumbers], 2);
  out.rehearsalLetters = block[kViewRehearsal] & 1;
}

// ---- The document's selection commands ----

void CScoreDocument::ShowMessage(std::uint32_t id) {
  // Without services attached the message is dropped, so the callers' results must tell the
  // outcome on their own.
  if (m_services) m_services->ShowMessage(static_cast<int>(id), LoadResString(id));
}

int CScoreDocument::StepSystemSelection(int step) {
  if (!HasScore()) return -1;
  // An open text edit is finished first, before the selection moves away from it.
  EndTextEdit();
  const int system = notation::NotaStepSystemSelection(*m_editor, step);
  if (system < 0) return -1;
  // After the step cursor 0 stands at the chosen system; its section and page tell every score
  // view of this document which page to show.
  const int section = StoGetSectionIndex(Store(), 0), page = StoGetPageIndex(Store(), 0);
  for (CView* view : Views())
    if (auto* score = dynamic_cast<CScoreView*>(view)) score->ShowPage({section, page});
  UpdateAllViews(nullptr);
  return system;
}

// Asks the same search that finds a paste target and drops the point it reports. Zero means
// nothing is selected, which the menu updates use to grey their commands.
int CScoreDocument::SelectionKind() {
  if (!HasScore()) return 0;
  Point16 point;
  return ClipFindPasteTarget(*m_editor, point);
}

std::size_t CScoreDocument::CopySelection() { return HasScore() ? ClipCopySelection(*m_editor) : 0; }

// Draws the page of cursor 0 at full size and reduces it to black and white. An empty image means
// there is no score or the drawing failed.
QImage CScoreDocument::PageBitmap() {
  constexpr int kScratch = 3, kFullSize = 100;
  constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
  if (!HasScore()) return {};
  ScoreStore* store = Store();
  // A cursor with no section or page open answers with a negative index; the first one is used
  // then.
  const PageKey key{std::max(StoGetSectionIndex(store, 0), 0), std::max(StoGetPageIndex(store, 0), 0)};
  // Screen-only marks stay off the picture.
  notation::NotationSettings plain = m_editor->Settings();
  plain.showActiveStaff = false;
  const notation::NotationSettings* shown = &m_editor->Settings();
  // The editor is given the address of a local copy, so the former pointer must be put back before
  // this function returns.
  m_editor->SetSettings(&plain);
  const QImage page = RenderPage(*m_editor, kScratch, key, ScaleFactor(kFullSize, kFullSize));
  m_editor->SetSettings(shown);
  m_editor->Activate();
  if (page.isNull()) return {};
  // The colour table puts black at index 0 and white at 1. A plain threshold is used rather than a
  // dither pattern, which would break up thin lines.
  return page.convertToFormat(QImage::Format_Mono, QList<QRgb>{kBlack, kWhite},
                              Qt::MonoOnly | Qt::ThresholdDither | Qt::AvoidDither);
}

bool CScoreDocument::CopyPageAsBitmap() {
  const QImage bitmap = PageBitmap();
  if (bitmap.isNull()) return false;
  const std::vector<std::uint8_t> dib = QtClipboard::DibFromImage(bitmap);
  return !dib.empty() && AppClipboard().SetData({{QtClipboard::kDib, dib}});
}

// Deletes only after something has been copied, so a failed copy cannot lose the selection.
ClipDeleteStatus CScoreDocument::CutSelection() {
  if (CopySelection() == 0) return ClipDeleteStatus::kNothing;
  return DeleteSelection();
}

namespace {
// Counts on scratch cursor 3, so cursor 0 keeps its place. The copy's page is closed first,
// leaving it at its section, from which the walk visits each page and adds up the systems.
int SectionSystemCount(ScoreStore* store) {
  constexpr int kWalk = 3;
  if (StoCopyCursor(store, 0, kWalk) == 0) return 0;
  StoClosePage(store, kWalk);
  int total = 0;
  StoForEachPage(
      store, kWalk, [&](const StoPlace&) { total += StoGetSystemCount(store, kWalk); }, kStoOpenSection);
  return total;
}
}  // namespace

// Takes one of three ways by what is selected: a section is removed as a part, records are edited
// in place, and systems are deleted in an auxiliary store. The last part and the last system are
// refused with a message.
ClipDeleteStatus CScoreDocument::DeleteSelection() {
  if (!HasScore()) return ClipDeleteStatus::kNothing;
  const int kind = SelectionKind();
  if (kind == 0) return ClipDeleteStatus::kNothing;
  if (kind == clip::kKindSection) {
    // A whole part goes as Remove Part takes it; the only one stays.
    if (StoGetSectionCount(Store()) <= 1) {
      ShowMessage(clip::kMsgLastPart);
      return ClipDeleteStatus::kLastPart;
    }
    return RemovePart() == StoreEditResult::kCommitted ? ClipDeleteStatus::kDeleted : ClipDeleteStatus::kNothing;
  }
  if (kind == clip::kKindRecords) {
    ClipDeleteStatus status = ClipDeleteStatus::kNothing;
    // The lambda answers 1 for a real deletion and 0 otherwise; the detailed status travels out
    // through the captured variable.
    EditRecords([&] {
      status = ClipDeleteSelection(*m_editor);
      if (status != ClipDeleteStatus::kDeleted) return 0;
      StoRenumberMeasures(Store(), StoGetSectionIndex(Store(), 0));
      return 1;
    });
    return status;
  }
  // Checked before the auxiliary store is made, so a refusal leaves nothing to clean up.
  if (SectionSystemCount(Store()) <= 1) {
    ShowMessage(clip::kMsgLastSystem);
    return ClipDeleteStatus::kLastSystem;
  }
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return ClipDeleteStatus::kNothing;
  // Works on the auxiliary store under the document's own header; the score on screen changes with
  // CommitStoreEdit.
  CScoreAccess access(Header(), aux);
  const ClipDeleteStatus status = ClipDeleteSelection(access);
  RenumberOwnMeasures(access);
  CommitStoreEdit();
  if (status == ClipDeleteStatus::kLastSystem) ShowMessage(clip::kMsgLastSystem);
  return status;
}

namespace {
// Opens in cursor 0 the staff under a point of a page; false when the page
// has none.
bool OpenStaffAt(CScoreAccess& score, const CScoreDocument::PastePoint& at) {
  ScoreStore* store = score.GetStore();
  // The cursor is opened level by level, section, page and then staff, and the first step that
  // fails ends the attempt.
  StoResetCursor(store, 0);
  return StoSeekSection(store, 0, at.section) && StoSeekPage(store, 0, at.page) &&
         ClipLocateStaffAtPoint(score, at.point);
}

// The chords pasted into voice groups already there, laid out with their new
// stems; cursor 0 comes back to its staff.
void LayOutJoinedChords(notation::CScoreEditor& editor, const std::vector<ClipJoinedChord>& joined) {
  constexpr int kKeepDirections = 4;
  ScoreStore* store = editor.GetStore();
  const int staff = StoGetStaffIndex(store, 0);
  for (const ClipJoinedChord& j : joined) {
    if (!StoSeekStaff(store, 0, j.staff)) continue;
    const std::uint8_t* records = StoGetStaffRecords(store, 0);
    const int end = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
    // A record gives its own length, which leads to the next one; a length of zero would never
    // advance, so it ends the walk.
    for (int off = 0, chord = 0; off < end && records[off + record_field::kLength] > 0;
         off += records[off + record_field::kLength]) {
      if (!StoTagIs(records + off, kTagVrte) && !StoTagIs(records + off, kTagGrcn)) continue;
      // Ordinary and grace chords are counted together from zero: j.chord = 2 means the third such
      // record in the staff.
      if (chord++ == j.chord) {
        // Laying out may alter the records, so the walk stops here; the pointer and end taken
        // before are not used again for this chord.
        editor.LayoutChord(off, kKeepDirections, 0);
        break;
      }
    }
  }
  StoSeekStaff(store, 0, staff);
}

// A settings block too short to hold the switch counts as "no".
bool KeepPastedLyrics() {
  const std::span<const std::uint8_t> options = DocumentOptions();
  return options.size() > clip::kKeepLyricsByte && (options[clip::kKeepLyricsByte] & clip::kKeepLyricsBit) != 0;
}
}  // namespace

// Parses the clipboard, settles the target, and then pastes either records in place or systems by
// way of an auxiliary store. Refusals are reported through `result.status`, and those found before
// an edit starts leave the score's content alone.
ClipPasteResult CScoreDocument::PasteClipboard(bool replace, int x, const PastePoint* at) {
  ClipPasteResult result;
  if (!HasScore()) return result;
  const std::optional<std::vector<std::uint8_t>> bytes = AppClipboard().GetData(kScoreClipFormat);
  if (!bytes) return result;
  ClipBlock block;
  std::string why;
  if (!ClipParseBlock(*bytes, block, why)) {
    result.status = ClipPasteStatus::kDamaged;
    result.message = why;
    if (m_services)
      m_services->ShowMessage(static_cast<int>(kMsgClipboardRefused), FormatResString(kMsgClipboardRefused, {why}));
    return result;
  }
  result.kind = block.kind;
  Point16 point;
  const int selected = ClipFindPasteTarget(*m_editor, point);
  // With something selected, the clipboard must hold the same kind of thing, as the paste takes
  // the selection's place.
  if (selected != 0 && selected != block.kind) {
    result.status = ClipPasteStatus::kKindMismatch;
    return result;
  }
  const bool keepLyrics = KeepPastedLyrics();
  // A selection is the target; else the point clicked.
  if (selected != 0) at = nullptr;
  if (block.kind == clip::kKindRecords) {
    ScoreStore* store = Store();
    // Cursor 3 remembers the target staff, since the deletion further down may move cursor 0.
    if (selected != 0) StoCopyCursor(store, 3, 0);
    if ((at != nullptr && !OpenStaffAt(*m_editor, *at)) || StoGetCursorLevel(store, 0) < kLevelStaff) {
      result.status = ClipPasteStatus::kNoTarget;
      return result;
    }
    // The place comes from the selection, then the clicked point, then the caller's `x`. A
    // negative `x` means the current record: with the staff's left at 120 and the record at 45,
    // the paste goes to 165.
    if (selected != 0) x = point.x;
    else if (at != nullptr) x = at->point.x;
    else if (x < 0) {
      Rect staff;
      m_editor->GetStaffRect(0, &staff);
      x = staff.left + std::max(StoGetRecordX(store, 0, StoGetCurrentRecordOffset(store, 0)), 0);
    }
    // Deleting the old selection, pasting, layout and renumbering share one edit bracket, so one
    // undo takes them all back.
    EditRecords([&] {
      if (selected != 0) {
        ClipDeleteSelection(*m_editor);
        StoCopyCursor(store, 3, 0);
      }
      // What was selected goes; the pasted chords come out selected.
      ClipClearMarks(*m_editor);
      // The chords pasted among others change which syllables start a
      // line and which melisma lines run on.
      result = ClipPasteRecords(*m_editor, block, x, keepLyrics, replace, [&] { m_editor->LayoutLyrics(0); });
      LayOutJoinedChords(*m_editor, result.joined);
      // Counts as a change even when nothing could be pasted, provided the old selection went or
      // the paste cleared something.
      const bool changed = result.status == ClipPasteStatus::kPasted || selected != 0 || result.cleared;
      if (changed) StoRenumberMeasures(store, StoGetSectionIndex(store, 0));
      // A voice given its first chords plays on a channel of its own, taken
      // back with the paste.
      if (result.status == ClipPasteStatus::kPasted) playback::PlayGiveNewVoicesChannels(store);
      return changed ? 1 : 0;
    });
    return result;
  }
  if (block.kind != clip::kKindSystem) {
    // A whole section is pasted by no command.
    result.status = ClipPasteStatus::kKindMismatch;
    return result;
  }
  // From here on the work is done in a copy. Each way out must either commit it or free it and
  // activate the editor again.
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) {
    result.status = ClipPasteStatus::kFailed;
    return result;
  }
  CScoreAccess access(Header(), aux);
  // The paste gets the document's text styles to work with; its version is copied back after a
  // successful check, so a refused paste leaves the document's styles alone.
  access.GetTextStyles() = m_editor->GetTextStyles();
  if (selected != 0) {
    // The earlier search set the cursor of the live store; the auxiliary store has its own, so the
    // target is looked up again there.
    ClipFindPasteTarget(access, point);
    StoCopyCursor(aux, 3, 0);
  }
  if ((at != nullptr && !OpenStaffAt(access, *at)) || StoGetCursorLevel(aux, 0) < kLevelSystem) {
    StoFreeAuxStore(Header());
    m_editor->Activate();
    result.status = ClipPasteStatus::kNoTarget;
    return result;
  }
  // Pasted systems go before a selected one; with a click, its height on the page decides between
  // before and after.
  const bool before = selected != 0 || (at != nullptr && ClipPasteGoesBefore(access, at->point.y));
  result = ClipPasteSystems(access, block, before, replace, keepLyrics);
  if (result.status == ClipPasteStatus::kSetupDiffers) {
    StoFreeAuxStore(Header());
    m_editor->Activate();
    ShowMessage(clip::kMsgSetupDiffers);
    return result;
  }
  m_editor->GetTextStyles() = access.GetTextStyles();
  RenumberOwnMeasures(access);
  // Pasted systems came with the places they had: they go below the system
  // before them, and only a page that overflows is poured afresh.
  const bool fits = ClipStackSystems(access, result.systems);
  playback::PlayGiveNewVoicesChannels(aux);
  // When the stacked systems overflow the page, `!fits` asks the commit to lay the pages out
  // afresh.
  CommitStoreEdit(true, !fits);
  return result;
}

// The performance's console shows a voice in its part's colour only while
// the score colours by part.
void CScoreDocument::ColourModeChanged(bool convert) {
  // `convert` also rebuilds the performance. A document without playback has its voice buttons
  // redrawn and is then done.
  RedrawVoiceButtons(CurrentVoice());
  CScorePlayback* playback = PlaybackIfAny();
  if (playback == nullptr) return;
  if (convert) playback->Rebuild();
  playback->Midi().ScoreColoursChanged();
}

// Must follow each change to either settings block: the drawing reads m_drawing, not the blocks.
// The editor is handed its address, so m_drawing has to outlive that use.
void CScoreDocument::ApplyDocumentOptions() {
  ReadDocumentOptions(DocumentOptions(), m_drawing);
  ReadViewSettings(ViewSettingsBlock(), m_drawing);
  ApplyViewColours(ViewSettingsBlock(), m_drawing);
  if (HasScore()) m_editor->SetSettings(&m_drawing);
}

// Runs `edit` as one undoable step and passes on its result. A positive result or any difference
// in the staff records counts as a change; otherwise the bracket is closed as unchanged and no
// view is redrawn.
int CScoreDocument::EditRecords(const std::function<int()>& edit, const std::function<void()>& prepare) {
  if (!HasScore()) return 0;
  m_editor->BeginEdit(kEditWholeStore);
  // Runs inside the bracket but ahead of the snapshot, so what it does to the records does not
  // count as a change by itself.
  if (prepare) prepare();
  const std::vector<std::uint8_t> before = AllStaffRecords(Store());
  const int r = edit();
  // The comparison catches an edit that answered 0 and still altered records.
  const bool changed = r > 0 || AllStaffRecords(Store()) != before;
  m_editor->EndEdit(changed);
  if (changed) {
    NoteEdit();
    UpdateAllViews(nullptr);
  }
  return r;
}

int CScoreDocument::AlignSelectedStems(int tolerance) {
  if (!HasScore()) return 0;
  notation::CScoreEditor& e = *m_editor;
  // Two chords or more are joined; the stems of a single one are separated.
  int chords = 0;
  const bool align = GetU16LE(DocumentOptions().data() + kOptPlayWord) & kAlignJoinedBit;
  // The second lambda runs first, as EditRecords' `prepare`, and widens the selection to whole
  // chords. Three chords are then joined, a single one has its stems separated, and none gives 0.
  return EditRecords(
      [&] {
        return chords >= 2 ? e.JoinSelectedChords(tolerance, align) : chords == 1 ? e.SeparateSelectedStems() : 0;
      },
      [&] { chords = e.ExtendSelectionToChords(); });
}

// Ties each command id to its action and, beside it, to the update that greys or ticks the menu
// entry. The handlers capture `this`, so they must not outlive the document.
void CScoreDocument::MapScoreCommands() {
  // The first of the palettes' two stem bits, which Flip Stem toggles together.
  constexpr std::uint32_t kFlippedStemBit = notation::edit_mode::kStemModifiers & ~notation::edit_mode::kStemModifier;
  // With nothing selected Copy takes a picture of the page. What it copies
  // is let go, so that Paste waits for the click that says where.
  MapCommand(kCmdEditCopy, [this] {
    if (SelectionKind() == 0) {
      CopyPageAsBitmap();
      return;
    }
    CopySelection();
    StoSetSelectionMark(Store(), kLevelScore, false);
    m_editor->TakeInvalidRect(0, nullptr);
    UpdateAllViews(nullptr);
  });
  MapCommand(kCmdEditCut, [this] { CutSelection(); });
  MapCommand(kCmdEditDelete, [this] { DeleteSelection(); });
  MapCommand(kCmdEditPaste, [this] { PasteClipboard(); });
  MapUpdate(kCmdEditCopy, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  for (UINT id : {kCmdEditCut, kCmdEditDelete}) MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(SelectionKind() != 0); });
  // Looks just for the clipboard format; whether the contents can be read shows when
  // PasteClipboard parses them.
  MapUpdate(kCmdEditPaste,
            [this](CCmdUI* ui) { ui->Enable(HasScore() && AppClipboard().HasFormat(kScoreClipFormat)); });
  // Edits of the selected stems, one undoable step each.
  auto stems = [this](int (notation::CScoreEditor::*op)()) {
    if (HasScore()) EditRecords([this, op] { return (m_editor.get()->*op)(); });
  };
  MapCommand(kCmdBeamNotes, [stems] { stems(&notation::CScoreEditor::BeamSelectionInSection); });
  // With nothing selected Flip Stem is the palettes': the stem of notes placed next.
  MapCommandEx(kCmdFlipStem, kCmdFlipStem, [this, stems](UINT) {
    // FALSE leaves the command unhandled here, so that it can travel on to the next target.
    if (SelectionKind() == 0) return FALSE;
    stems(&notation::CScoreEditor::FlipSelectedStems);
    return TRUE;
  });
  MapCommand(kCmdSplitVoices, [stems] { stems(&notation::CScoreEditor::SplitSelectedStems); });
  MapCommand(kCmdSwapStems, [stems] { stems(&notation::CScoreEditor::SwapSelectedStems); });
  // Stems whose voice the user set go back to the voice their lane gives.
  MapCommand(kCmdDefaultVoices, [stems] { stems(&notation::CScoreEditor::ReleaseSelectedVoices); });
  MapCommand(kCmdJoinStems, [this] { AlignSelectedStems(0); });
  for (UINT id : {kCmdBeamNotes, kCmdSplitVoices, kCmdSwapStems, kCmdJoinStems, kCmdDefaultVoices})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(SelectionKind() != 0); });
  MapUpdate(kCmdFlipStem, [this](CCmdUI* ui) {
    ui->SetCheck(SelectionKind() == 0 && notation::NotaPalettes().Has(kFlippedStemBit) ? 1 : 0);
  });
  // One pair of handlers per table row, with the needed fields captured by value. A new row in
  // kOptions gets its command and its menu mark without further code.
  for (const OptionCommand& o : kOptions) {
    MapCommand(o.id, [this, id = o.id, views = o.updateViews] {
      if (!ApplyOptionCommand(id, DocumentOptions())) return;
      ApplyDocumentOptions();
      if (views) UpdateAllViews(nullptr);
      // An existing playback is rebuilt for switches that change the sound; otherwise the next one
      // made reads the new options.
      if (CScorePlayback* playing = PlaybackIfAny(); playing && IsPlaybackOption(id)) playing->Rebuild();
    });
    MapUpdate(o.id, [id = o.id, toggle = o.toggle](CCmdUI* ui) {
      const bool on = OptionCommandChecked(id, DocumentOptions());
      // Independent switches get a tick, members of a group the radio mark.
      if (toggle) ui->SetCheck(on ? 1 : 0);
      else ui->SetRadio(on);
    });
  }
  for (const OptionCommand& o : kViewSettings) {
    MapCommand(o.id, [this, id = o.id] {
      if (!ApplyViewSettingCommand(id, ViewSettingsBlock())) return;
      ApplyDocumentOptions();
      // Relies on the three colour commands having consecutive ids, from black to by part.
      if (id >= kCmdColourBlack && id <= kCmdColourByPart) ColourModeChanged(true);
      if (id == kCmdRehearsalNumbers || id == kCmdRehearsalLetters) {
        RefreshRehearsalSet();
        notation::NotaPalettes().RefreshCursor(false);
      }
      // The beam groups follow the setting: cut at barlines or run on.
      if (id == kCmdCrossMeasureBeams) RegroupSectionBeams(*this);
      else UpdateAllViews(nullptr);
    });
    MapUpdate(o.id, [id = o.id, toggle = o.toggle](CCmdUI* ui) {
      const bool on = ViewSettingCommandChecked(id, ViewSettingsBlock());
      if (toggle) ui->SetCheck(on ? 1 : 0);
      else ui->SetRadio(on);
    });
  }
  // One routine serves all four commands; the two special step values ask for the first or last
  // system instead of a neighbour.
  for (auto [id, step] : {std::pair{kCmdSelectPreviousSystem, -1}, std::pair{kCmdSelectNextSystem, 1},
                          std::pair{kCmdSelectFirstSystem, notation::kSelectFirstSystem},
                          std::pair{kCmdSelectLastSystem, notation::kSelectLastSystem}}) {
    MapCommand(id, [this, step = step] { StepSystemSelection(step); });
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  }
  MapCommand(kCmdNewScoreFromPart, [this] { OnNewScoreFromPart(); });
  MapUpdate(kCmdNewScoreFromPart, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  MapCommand(kCmdRefreshMidi, [this] {
    if (HasScore()) Playback().Midi().RefreshMidiFromScore(true, true);
  });
  MapUpdate(kCmdRefreshMidi, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  // Voice Visibility: black voices become coloured, any colours black.
  MapCommand(kCmdVoiceVisibility, [this] {
    // From black the colours go to by voice; from by voice or by part they go to black, so a
    // choice of by part is not restored by a second use. The performance is not rebuilt, hence
    // `false`.
    const bool black = ViewSettingCommandChecked(kCmdColourBlack, ViewSettingsBlock());
    ApplyViewSettingCommand(black ? kCmdColourByVoice : kCmdColourBlack, ViewSettingsBlock());
    ApplyDocumentOptions();
    ColourModeChanged(false);
    UpdateAllViews(nullptr);
  });
  MapCommand(kCmdUnifySignatures, [this] {
    if (!HasScore()) return;
    // No choice means the question was cancelled, and the score stays as it is.
    if (const std::optional<UnifyChoice> choice = AskUnify()) UnifyScore(*this, *choice);
  });
  MapUpdate(kCmdUnifySignatures, [this](CCmdUI* ui) { ui->Enable(HasScore() && HasUnifyAsker()); });
  // The virtual drum kit plays into the score's performance: the song serves
  // these commands, enabling and ticking them as in its own windows.
  for (const UINT id : {kCmdDrumKit, kCmdDrumKitDefinition}) {
    MapCommand(id, [this, id] {
      if (HasScore()) Playback().Midi().OnCmdMsg(id, CN_COMMAND, nullptr);
    });
    MapUpdate(id, [this](CCmdUI* ui) {
      // The song's own rule, else enabled when the song takes the command.
      if (HasScore()) ui->DoUpdate(&Playback().Midi(), true);
      else ui->Enable(FALSE);
    });
  }
  MapCommand(kCmdWindowNew, [this] {
    CDocTemplate* t = GetDocTemplate();
    // Tested here as well as in the menu update, since a command can arrive without its entry
    // having been refreshed.
    if (t == nullptr || !CanOpenAnotherWindow()) return;
    if (CFrameWnd* frame = t->CreateNewFrame(this, nullptr)) t->InitialUpdateFrame(frame, this, TRUE);
  });
  MapUpdate(kCmdWindowNew, [this](CCmdUI* ui) { ui->Enable(CanOpenAnotherWindow()); });
  MapCommand(kCmdDrumSet, [this] { ChooseDrumSet(*this); });
  MapUpdate(kCmdDrumSet, [](CCmdUI* ui) { ui->Enable(DrumSetBlock().size() >= kDrumSetSize); });
  MapCommand(kCmdNumberFirstMeasure, [this] {
    if (!HasScore()) return;
    // The setting has two states: 0 or more becomes -1, and a negative offset becomes 0. The tick
    // below stands for 0 or more.
    SetMeasureNumberOffset(Store()->measureNumberOffset >= 0 ? -1 : 0);
  });
  MapUpdate(kCmdNumberFirstMeasure, [this](CCmdUI* ui) {
    ui->Enable(HasScore());
    ui->SetCheck(HasScore() && Store()->measureNumberOffset >= 0 ? 1 : 0);
  });
}

bool CScoreDocument::CanOpenAnotherWindow() const {
  constexpr std::size_t kMaxWindows = 2;
  // Frames are counted rather than views, because several views can share one frame: two views in
  // a single window still leave room for a second window.
  std::vector<const CFrameWnd*> windows;
  for (const CView* v : Views())
    if (const CFrameWnd* f = v->GetParentFrame(); std::find(windows.begin(), windows.end(), f) == windows.end())
      windows.push_back(f);
  return HasScore() && windows.size() < kMaxWindows;
}

}  // namespace qv::scoredoc
