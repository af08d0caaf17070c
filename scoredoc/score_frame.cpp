/*
 * Builds the score window's menu and document template, and runs the child frame that holds the
 * score in a splitter. MakeScoreTemplate registers the menu and returns a template whose factories
 * make a configured document, a frame and a view. OnCreateClient fills the frame with one pane and
 * starts the timer that drives the autosave check. The splitter's row count then serves as the
 * frame's state: one row is the notation alone, two rows are the page image above the notation.
 * RequestImagePane, RemoveImagePane and OnSize test that count first, and a removal finishes in a
 * later turn of the event loop.
 */
#include "scoredoc/score_frame.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "imagedoc/zoom_window.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/win_app.h"
#include "scoredoc/autosave_dialog.h"
#include "scoredoc/document_rules.h"
#include "scoredoc/join_voices.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"

namespace qv::scoredoc {

namespace {

// OnTimer compares against this id and passes other timers on to the base class.
constexpr std::uintptr_t kAutoSaveTimer = 1;
// The time between two checks, not between two saves: a rule that falls due just after a tick
// waits nearly 30 seconds for the next one.
constexpr UINT kAutoSaveCheckMs = 30000;
constexpr UINT kCmdExit = 57665;
// File > CD Writer: the application runs it, from every window.
constexpr UINT kCmdCdWriter = 34103;
constexpr UINT kCmdUndoId = kCmdUndo;
// Edit > Edit Mode: the palettes serve them.
constexpr UINT kCmdInsertMode = 32834, kCmdChangeMode = 32835, kCmdDeleteGroupMode = 32836, kCmdDeleteAnyMode = 32854,
               kCmdZoomMode = 101, kCmdEditShapeMode = 32957, kCmdPropertiesMode = 33186, kCmdHandMode = 33207;

// Errors of the score file go to message boxes.
class MessageBoxServices : public IScoreDocumentServices {
 public:
  void ShowMessage(int /*messageId*/, const std::string& text) override {
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  }
  // Yes alone gives true; whatever else AfxMessageBox returns counts as a refusal.
  bool AskContinueReading(const std::string& text) override {
    return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void ReportError(const std::string& text) override { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION); }
  bool Confirm(int, const std::string& text) override {
    return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
};

// One object serves every score document. It is built on the first call and lives until the
// program ends, so the raw pointer given to SetServices does not dangle while documents exist.
// Sharing works because the class holds no data; state added to it would be common to all open
// scores.
MessageBoxServices& Services() {
  static MessageBoxServices services;
  return services;
}

// Each entry is a text, a command and its submenu; popups carry command 0, and an entry left empty
// divides groups. The text after a tab is a label and binds no key: single keys such as S and L
// get their commands in score_keys.cpp, so a shortcut changed in one place must be changed in the
// other.
std::vector<MenuItem> ScoreMenu() {
  std::vector<MenuItem> zoom;
  // The command number carries the index of the zoom step: the entry for kZoomSteps[2] posts
  // kCmdZoomFirst + 2. The ids from kCmdZoomFirst on must therefore stay free for kZoomStepCount
  // entries.
  for (int i = 0; i < kZoomStepCount; ++i)
    zoom.push_back({std::to_string(kZoomSteps[i]) + "%", kCmdZoomFirst + static_cast<UINT>(i), {}});
  // Built apart from the other menus because the recent files and Exit are appended to it below.
  std::vector<MenuItem> file = {{"&New...\tCtrl+N", kCmdFileNew, {}},
                                {"&Open...\tCtrl+O", kCmdFileOpen, {}},
                                {"&Close", kCmdFileClose, {}},
                                {"&Save\tCtrl+S", kCmdFileSave, {}},
                                {"Save &As...", kCmdFileSaveAs, {}},
                                {},
                                {"Page Set&up...", kCmdPageSetup, {}},
                                {"&Print...\tCtrl+P", kCmdFilePrint, {}},
                                {},
                                {"&CD Writer...", kCmdCdWriter, {}},
                                {}};
  // These entries share one text and differ by id alone, kCmdRecentFirst + i, so that block of ids
  // must stay consecutive.
  for (int i = 0; i < kRecentFileCount; ++i)
    file.push_back({"Recent File", kCmdRecentFirst + static_cast<UINT>(i), {}});
  file.push_back({});
  file.push_back({"E&xit", kCmdExit, {}});
  // Under Playback, the 40% and 60% Normalize commands are written as the 20% id plus 1 and plus
  // 2. Renumbering the tempo or velocity commands has to keep those two ids directly behind their
  // 20% one.
  return {{"&File", 0, file},
          {"&Edit",
           0,
           {{"&Undo\tCtrl+Z", kCmdUndoId, {}},
            {"&Redo\tCtrl+Y", kCmdRedo, {}},
            {},
            {"Cu&t\tCtrl+X", kCmdEditCut, {}},
            {"&Copy\tCtrl+C", kCmdEditCopy, {}},
            {"&Paste\tCtrl+V", kCmdEditPaste, {}},
            {"Paste Re&place\tCtrl+R", kCmdPasteReplace, {}},
            {"&Delete\tDel", kCmdEditDelete, {}},
            {"Select &All\tCtrl+A", kCmdSelectAll, {}},
            {"Edit &Mode",
             0,
             {{"&Insert", kCmdInsertMode, {}},
              {"&Change", kCmdChangeMode, {}},
              {"Delete by &Group", kCmdDeleteGroupMode, {}},
              {"Delete &Any", kCmdDeleteAnyMode, {}},
              {"Se&lect\tO", kCmdSelectMode, {}},
              {"&Zoom\tCtrl+Q", kCmdZoomMode, {}},
              {"Edit &Shape", kCmdEditShapeMode, {}},
              {"&Properties", kCmdPropertiesMode, {}},
              {"&Hand", kCmdHandMode, {}}}},
            {},
            {"&Error Check\tCtrl+E", kCmdErrorCheck, {}},
            {"&Tempo...", kCmdEditTempo, {}},
            {"&Special",
             0,
             {{"&Flip Stem\tS", kCmdFlipStem, {}},
              {"S&wap Stems\tL", kCmdSwapStems, {}},
              {"&Beam Notes\tB", kCmdBeamNotes, {}},
              {"&Split Voices\tH", kCmdSplitVoices, {}},
              {"&Vertical Alignment\tY", kCmdJoinStems, {}}}},
            {"Default &Voices\tCtrl+U", kCmdDefaultVoices, {}},
            {"&Join Voices...\tCtrl+J", kCmdJoinVoices, {}},
            {"&Unify Signatures...\tU", kCmdUnifySignatures, {}},
            {"S&ystem",
             0,
             {{"Insert &Above", kCmdInsertSystemAbove, {}},
              {"Insert &Below", kCmdInsertSystemBelow, {}},
              {"&Remove", kCmdRemoveSystem, {}}}},
            {"S&taff",
             0,
             {{"Insert &Above", kCmdInsertStaffAbove, {}},
              {"Insert &Below", kCmdInsertStaffBelow, {}},
              {"&Remove", kCmdRemoveStaff, {}}}},
            {"&Format Score", kCmdFormatScore, {}},
            {"Insert Part A&bove", kCmdInsertPartAbove, {}},
            {"Insert Part Be&low", kCmdInsertPartBelow, {}},
            {"Remove &Part", kCmdRemovePart, {}},
            {"New Score from Pa&rt...", kCmdNewScoreFromPart, {}},
            {},
            {"&Bracketing",
             0,
             {{"&None", kBracketNone, {}}, {"&Brace", kBracketBrace, {}}, {"&Grand Staff", kBracketGrandStaff, {}}}}}},
          {"&View",
           0,
           {{"&Zoom", 0, zoom},
            {},
            {"&Previous Page", kCmdPreviousPage, {}},
            {"&Next Page", kCmdNextPage, {}},
            {"&Go To...\tCtrl+G", kCmdGoTo, {}},
            {"&New MIDI View...\tCtrl+I", kCmdNewMidiView, {}},
            {"&Associate Image Files...", kCmdAssociateImageFiles, {}},
            {"Image &Information...", kCmdImageInformation, {}},
            {},
            {"&Continuous", kCmdContinuous, {}},
            {"&Vertical", kCmdVertical, {}},
            {"&Horizontal", kCmdHorizontal, {}},
            {},
            {"Show Part &Names",
             0,
             {{"&Do Not Show", kCmdPartNamesNone, {}},
              {"Part N&umbers", kCmdPartNumbers, {}},
              {"Part &Names Only", kCmdPartNamesOnly, {}},
              {"Part Names and &Abbreviations", kCmdPartNamesAndAbbreviations, {}}}},
            {"Page N&umbers",
             0,
             {{"&All Pages", kCmdPageNumbersAll, {}},
              {"&Without First Page", kCmdPageNumbersNotFirst, {}},
              {"&None", kCmdPageNumbersNone, {}},
              {},
              {"&Middle", kCmdPageNumbersMiddle, {}},
              {"&Left", kCmdPageNumbersLeft, {}},
              {"&Right", kCmdPageNumbersRight, {}}}},
            {"&Rehearsal Marks", 0, {{"&Numbers", kCmdRehearsalNumbers, {}}, {"&Letters", kCmdRehearsalLetters, {}}}},
            {"Show &Active Staff", kCmdShowActiveStaff, {}},
            {"Cross-measure &Beams", 0, {{"&Do Not Break", kCmdCrossMeasureBeams, {}}}},
            {"Draw Object &Frames\tF12", kCmdDrawObjectFrames, {}},
            {"H&int Box", kCmdHintBox, {}},
            {"&Zoom Window",
             0,
             {{"&None", kCmdZoomWindowNone, {}},
              {"&TIFF", kCmdZoomWindowImage, {}},
              {"&ENF", kCmdZoomWindowScore, {}},
              {},
              {"Zoom &Normal", kCmdZoomWindowNormal, {}},
              {"Zoom &2x", kCmdZoomWindow2x, {}},
              {"Zoom &3x", kCmdZoomWindow3x, {}}}},
            {},
            {"Graphical &Controllers",
             0,
             {{"&Invisible", kCmdControllersInvisible, {}},
              {"In &Background", kCmdControllersBackground, {}},
              {"&Filled View", kCmdControllersFilled, {}},
              {"&Line View", kCmdControllersLine, {}},
              {},
              {"&Taller", kCmdControllersTaller, {}},
              {"L&ower", kCmdControllersLower, {}}}}}},
          {"&Options",
           0,
           {{"&Auto Save...", kCmdAutoSaveOptions, {}},
            {"Score &Header...", kCmdScoreHeader, {}},
            {"Automatic &Drum Track...", kCmdAutoDrumTrack, {}},
            {"Virtual Drum &Kit", kCmdDrumKit, {}},
            {"Virtual Drum Kit De&finition...", kCmdDrumKitDefinition, {}},
            {"Measure N&umbers",
             0,
             {{"&None", kCmdMeasureNumbersNone, {}},
              {"&Every Measure", kCmdMeasureNumbersEveryMeasure, {}},
              {"Every &Staff", kCmdMeasureNumbersEveryStaff, {}},
              {},
              {"S&tarting Measure...", kCmdStartingMeasure, {}},
              {"&Number First Measure", kCmdNumberFirstMeasure, {}}}},
            {"Color &Mode",
             0,
             {{"&Black", kCmdColourBlack, {}}, {"&Voice", kCmdColourByVoice, {}}, {"&Part", kCmdColourByPart, {}}}},
            {},
            {"Overlap &Notes", kCmdOverlapNotes, {}},
            {"Overlap A&ccidentals", kCmdOverlapAccidentals, {}},
            {"Align &Lyrics to the Left", kCmdAlignLyricsLeft, {}},
            {"Align &Joined Voices", kCmdAlignJoinedVoices, {}},
            {"&Melisma", 0, {{"&Dash", kCmdMelismaDash, {}}, {"&Underline", kCmdMelismaUnderline, {}}}},
            {"&Triplet Angle",
             0,
             {{"&None", kCmdTripletAngleNone, {}},
              {"&Round", kCmdTripletAngleRound, {}},
              {"&Flat", kCmdTripletAngleFlat, {}},
              {"&Beamed", kCmdTripletAngleBeamed, {}}}},
            {"&Break Barlines", kCmdBreakBarlines, {}},
            {"Cross-staff &Voicing",
             0,
             {{"&Solid Line", kCmdCrossStaffSolid, {}}, {"&Dotted Line", kCmdCrossStaffDotted, {}}}},
            {"&Dynamics Apply to",
             0,
             {{"&System", kCmdDynamicsToSystem, {}}, {"Active &Staffline", kCmdDynamicsToStaff, {}}}},
            {"Sound &Tone when Inserting Notes", kCmdInsertTone, {}},
            {},
            {"Define &Colors",
             0,
             {{"&Voices...", kCmdVoiceColors, {}},
              {"&Background",
               0,
               {{"&Image Pane...", kCmdImagePaneColour, {}}, {"&ENF Pane...", kCmdScorePaneColour, {}}}}}},
            {"&Hidden Symbols Color...", kCmdHiddenColors, {}},
            {"Step &Drawing", kCmdStepDrawing, {}}}},
          {"&Playback",
           0,
           {{"&Play", kCmdPlay, {}},
            {"&Stop", kCmdStop, {}},
            {"Re&wind", kCmdPlayRewind, {}},
            {"&Console...", kCmdPlayConsole, {}},
            {},
            {"Set Play &Range...", kCmdPlayRange, {}},
            {"&Drum Set...", kCmdDrumSet, {}},
            {"Re&fresh MIDI", kCmdRefreshMidi, {}},
            {},
            {"&Lock to Time Signature", kCmdLockToTimeSignature, {}},
            {"Midi &Devices...", kCmdPlayMidiDevices, {}},
            {"Step Time Rec&ord", kCmdPlayStepTimeRecord, {}},
            {"S&wing", kCmdSwing, {}},
            {"Sound &Grace Notes",
             0,
             {{"&On the Beat (Acciaccatura)", kCmdGraceOnBeat, {}}, {"&Before the Beat", kCmdGraceBeforeBeat, {}}}},
            {"&Trills", 0, {{"&Up", kCmdTrillsUp, {}}, {"&Down", kCmdTrillsDown, {}}}},
            {},
            {"Graphical &Controller",
             0,
             {{"&Velocity", kCmdVelocityControllers, {}},
              {"&Tempo", kCmdTempoControllers, {}},
              {"&Update Graphical Controllers", kCmdUpdateControllers, {}},
              {"Reset T&empo", kCmdResetTempo, {}},
              {"Normalize Tempo by 2&0%", kCmdNormalizeTempo20, {}},
              {"Normalize Tempo by 4&0%", kCmdNormalizeTempo20 + 1, {}},
              {"Normalize Tempo by 6&0%", kCmdNormalizeTempo20 + 2, {}},
              {"Normalize Tempo by 8&0%", kCmdNormalizeTempo80, {}},
              {"Show Tempo &Items", kCmdDumpTempoBuffer, {}},
              {},
              {"&Reset Velocity", kCmdResetVelocity, {}},
              {"Normalize Velocity by &20%", kCmdNormalizeVelocity20, {}},
              {"Normalize Velocity by &40%", kCmdNormalizeVelocity20 + 1, {}},
              {"Normalize Velocity by &60%", kCmdNormalizeVelocity20 + 2, {}},
              {"Normalize Velocity by &80%", kCmdNormalizeVelocity80, {}}}}}},
          {"&Window",
           0,
           {{"&New Window", kCmdWindowNew, {}},
            {},
            {"&Piano Roll", kCmdWindowPianoRoll, {}},
            {"&Event List", kCmdWindowEventList, {}},
            {"&Overview", kCmdWindowOverview, {}},
            {"&Karaoke View", kCmdWindowKaraoke, {}},
            {},
            {"&Zoom Window", kCmdZoomShowHide, {}}}}};
}

// Opening a score that is already open and unchanged shows its window.
class CScoreTemplate : public CMultiDocTemplate {
 public:
  using CMultiDocTemplate::CMultiDocTemplate;
  // Looks through the open documents before it lets the base class load anything. On a match the
  // existing document is returned and makeVisible plays no part, since its windows are already
  // there.
  CDocument* OpenDocumentFile(const char* path, BOOL makeVisible) override {
    // A null path asks for a new, untitled document, which can match no open file.
    if (path != nullptr) {
      std::error_code ec;
      for (CDocument* doc : Documents()) {
        // A document without a path has no file to compare. One with unsaved changes is passed
        // over too, so that request goes on to the base class instead of being answered with the
        // edited copy.
        if (doc->GetPathName().empty() || doc->IsModified()) continue;
        // Compares the files themselves, not the spelling of their paths, so a relative and an
        // absolute path to one score match. With ec an error, such as a file that has since been
        // deleted, yields false here instead of an exception.
        if (!std::filesystem::equivalent(doc->GetPathName(), path, ec)) continue;
        // A document may have several windows, and each is brought forward in turn, so the last
        // one in the list ends up active. The two panes of a split window lead to the same frame.
        for (CView* view : doc->Views())
          if (auto* frame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame())) frame->MDIActivate();
        return doc;
      }
    }
    // The document puts the file on the recent-file list as it takes its path.
    return CMultiDocTemplate::OpenDocumentFile(path, makeVisible);
  }
};

}  // namespace

// Adds the maximized style before the base class creates the window from it. All four conditions
// must hold: settings exist, their flag is set, an MDI main frame is found, and it has no active
// child yet.
BOOL CScoreFrame::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  // A single bit of the view flags byte; the other bits are left out of the test.
  constexpr std::uint8_t kOpenMaximized = 0x20;
  // The block can be empty, which is why its size is tested before the flags byte is indexed.
  const std::span<std::uint8_t> view = ViewSettingsBlock();
  // Without an explicit parent the application's main window is asked. The cast gives null when
  // there is none or it is no MDI frame, and the style then stays as passed.
  auto* mdi = dynamic_cast<CMDIFrameWnd*>(parent != nullptr ? parent : AfxGetMainWnd());
  // Beside an active window the new one takes that window's state.
  if (!view.empty() && (view[kViewFlags] & kOpenMaximized) != 0 && mdi != nullptr && mdi->MDIGetActive() == nullptr)
    style |= WS_MAXIMIZE;
  return CMDIChildWnd::LoadFrame(resourceId, style, parent, context);
}

// Returning FALSE makes the creation of the whole frame fail, so it is kept for a splitter that
// could not be made.
BOOL CScoreFrame::OnCreateClient(CCreateContext* context) {
  // Without a view factory there is nothing to put in a pane: the frame is created empty, with
  // neither splitter nor autosave timer.
  if (context == nullptr || !context->m_newView) return TRUE;
  // Up to two rows in one column. The splitter starts with one pane and keeps the context to make
  // the view of a second row.
  if (!m_splitter.Create(this, kMaxPanes, 1, {kMinPane, kMinPane}, context)) return FALSE;
  if (CView* view = dynamic_cast<CView*>(m_splitter.GetPane(0, 0))) SetActiveView(view, FALSE);
  // Started last, so a frame whose splitter failed gets no timer.
  SetTimer(kAutoSaveTimer, kAutoSaveCheckMs);
  return TRUE;
}

// Takes off the scroll bar and the splitter bar and halves the rest. A client height of 617 with a
// scroll bar of 17 gives (617 - 17 - 10) / 2 = 295. A height of 50 would give 11 and is raised to
// 20, so a tiny or zero height never yields a negative row.
int EqualRowHeight(int height, int scrollBar) {
  constexpr int kSplitterBar = 10, kMinRow = 20;
  return std::max((height - scrollBar - kSplitterBar) / 2, kMinRow);
}

// The refusals come before the split, so a false return leaves the window untouched. On success
// the view that was there becomes the upper image pane, and the view the splitter creates below
// takes over as the notation.
bool CScoreFrame::RequestImagePane(int height) {
  // A window already split, or one whose image pane is still waiting to be removed, is turned down
  // here.
  if (m_splitter.GetRowCount() != 1) return false;
  auto* view = dynamic_cast<CScoreView*>(m_splitter.GetPane(0, 0));
  if (view == nullptr || view->PageImageFile().empty()) return false;
  // The followed notation keeps its window while the music plays.
  if (CScoreDocument* doc = view->GetScoreDocument())
    if (CScorePlayback* playback = doc->PlaybackIfAny(); playback != nullptr && playback->IsPlaying()) return false;
  // The requested height matters just for making the split, since EvenRows replaces it right
  // afterwards.
  if (!m_splitter.SplitRow(height)) return false;
  // Split before the window has its final size, the rows would keep the
  // first row's share of a tiny height; start them even instead.
  EvenRows();
  // This is the view the split has just created; the original one stays in row 0.
  auto* notation = dynamic_cast<CScoreView*>(m_splitter.GetPane(1, 0));
  // The arguments are the pane's row and the number of rows: (0, 2) for the image, (1, 2) for the
  // notation, and (0, 1) once the notation is alone again.
  view->SetPane(0, 2);
  if (notation != nullptr) {
    // The notation moves to the new row: it goes on where it was.
    notation->TakeLayoutOf(*view);
    notation->SetPane(1, 2);
    // Commands sent through the frame go to its active view, so they now have to reach the
    // notation and not the image above it.
    SetActiveView(notation, FALSE);
  }
  return true;
}

// Works in two steps: the notation takes over at once, and the upper pane is destroyed from the
// event loop. Until that second step the splitter still has two rows, although true has already
// been returned.
bool CScoreFrame::RemoveImagePane() {
  if (m_splitter.GetRowCount() != 2) return false;
  auto* image = dynamic_cast<CScoreView*>(m_splitter.GetPane(0, 0));
  auto* notation = dynamic_cast<CScoreView*>(m_splitter.GetPane(1, 0));
  if (image == nullptr || notation == nullptr || !image->IsImagePane()) return false;
  // The notation is told it is alone, and made the active view, before the other pane goes, so the
  // frame is not left with a destroyed view as its active one.
  notation->SetPane(0, 1);
  SetActiveView(notation, FALSE);
  // The command may have come through the image pane itself: it goes when
  // that call has returned.
  QPointer<QWidget> widget = image->GetWidget();
  // A zero delay runs the function when control is back in the event loop. The frame's widget is
  // the context object: if it is destroyed first, Qt drops the call and the captured this is not
  // used.
  QTimer::singleShot(0, GetWidget(), [this, widget] {
    if (!widget) return;
    // Looked up afresh because the panes may have changed since the call was queued. If the
    // removal was asked for twice, the second run finds the widget gone or another one in row 0
    // and stops.
    auto* view = dynamic_cast<CScoreView*>(m_splitter.GetPane(0, 0));
    if (view == nullptr || view->GetWidget() != widget) return;
    // Out of the splitter at once: the rows are counted before Qt deletes it.
    widget->setParent(nullptr);
    view->DestroyWindow();
    // Hands the freed height to the notation, now the remaining row.
    m_splitter.RecalcLayout();
  });
  return true;
}

// Half the client height is a starting value that EvenRows corrects. The conditions of
// RequestImagePane apply, so playback must have stopped before this is called.
bool CScoreFrame::RestoreImagePane() {
  CRect client;
  GetClientRect(&client);
  return RequestImagePane(client.Height() / 2);
}

// OnSize passes the height it was told, because the client area may not have its new size yet;
// other callers leave it out and the client rectangle is measured.
void CScoreFrame::EvenRows(std::optional<int> height) {
  constexpr int kScrollBarHeight = 17;
  CRect client;
  GetClientRect(&client);
  // Both rows ask for the same size: the splitter shares out what it has
  // in proportion, whatever its height at this moment.
  const int row = EqualRowHeight(height.value_or(client.Height()), kScrollBarHeight);
  // Setting the row heights does not move anything by itself; RecalcLayout applies them.
  m_splitter.SetRowInfo(0, row, kMinPane);
  m_splitter.SetRowInfo(1, row, kMinPane);
  m_splitter.RecalcLayout();
}

// The rows are evened on each resize, so a split the user has dragged elsewhere does not last past
// it. Minimizing is left out, as its height says nothing about the window to come back to.
void CScoreFrame::OnSize(UINT type, int cx, int cy) {
  constexpr UINT kMinimized = 1;
  if (m_splitter.GetRowCount() == 2 && type != kMinimized) EvenRows(cy);
  CMDIChildWnd::OnSize(type, cx, cy);
}

void CScoreFrame::OnTimer(std::uintptr_t id) {
  if (id != kAutoSaveTimer) return CMDIChildWnd::OnTimer(id);
  // The cast also covers a frame that has no document at the moment; the tick then does nothing.
  if (auto* doc = dynamic_cast<CScoreDocument*>(GetActiveDocument())) doc->CheckAutoSave();
}

// The settings are captured by value, so they outlive the caller and serve each document the
// template makes later. An empty function is not passed on, which leaves the document with its own
// default.
CDocTemplate* MakeScoreTemplate(ScoreDocumentSettings settings) {
  // Registered under the same id as the template, which is how the score window finds its menu.
  RegisterMenu(kScoreTemplateId, ScoreMenu());
  return new CScoreTemplate(
      kScoreTemplateId,
      [settings] {
        auto* doc = new CScoreDocument;
        // Asked once for each new document, at its creation, unlike the autosave rule below, which
        // is handed over as a function. An empty path counts as no setting.
        if (settings.autoSaveBase)
          if (std::filesystem::path base = settings.autoSaveBase(); !base.empty()) doc->SetAutoSaveBase(base);
        if (settings.autoSaveRule) doc->SetAutoSaveRuleSource(settings.autoSaveRule);
        // Getter and setter travel as a pair, and the getter decides whether they are passed on.
        if (settings.printInBlack) doc->SetPrintInBlackSetting({settings.printInBlack, settings.setPrintInBlack});
        if (settings.closeQuestion) doc->SetCloseQuestion(settings.closeQuestion);
        if (settings.autoSaved) doc->SetAutoSavedHandler(settings.autoSaved);
        // The document receives plain pointers to the services and to the recent-file list, both
        // shared with the other scores.
        doc->SetServices(&Services());
        doc->SetSaveAsAsker(AskSaveAsWithDialog);
        doc->SetRecentFiles(&RecentFiles());
        return doc;
      },
      [] { return new CScoreFrame; }, [] { return new CScoreView; });
}

}  // namespace qv::scoredoc
