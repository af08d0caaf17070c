#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_frames.h"
#include "midi/doc/mid_templates.h"
#include "midi/doc/tests/doc_test_env.h"
#include "midi/model/drum_style.h"
#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/midi_input.h"
#include "midi/views/chan_combo.h"
#include "midi/views/controller_view.h"
#include "midi/views/drum_kit_dialog.h"
#include "midi/views/drum_pattern_dialog.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/event_list_view.h"
#include "midi/views/instrument_names.h"
#include "midi/views/instrument_settings_dialog.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/overview.h"
#include "midi/views/pickers.h"
#include "midi/views/transport_bar.h"
#include "platform/core/profile.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/system.h"
#include "platform/ui/tests/ui_test_util.h"
#include "tests/support/file_dialog_answers.h"

namespace qv::mididoc {
namespace {

using playback::test::Bytes;
using playback::test::SmfFile;

// A format 1 file: the tempo track and two tracks of one note each.
Bytes ThreeTracks() {
  return SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                     {{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}},
                     {{0, {0x91, 64, 100}}, {96, {0x81, 64, 0}}}});
}

// A dialog as shown, saved when QV_SHOT_DIR names a folder.
void Shot(CWnd* d, const char* name) {
  if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/" + name);
}

class MidWindowsTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    env = std::make_unique<test::DocTestEnv>();
    MdiFixture::SetUp();
    MidRegisterDocTemplates(app);
  }
  void TearDown() override {
    MdiFixture::TearDown();
    env.reset();
  }
  std::string File(const char* name, const Bytes& bytes) { return env->File(name, bytes).string(); }
  // What the update handler of `target` shows for a command.
  template <class Ui = CCmdUI>
  static Ui Updated(CCmdTarget& target, UINT id) {
    Ui ui;
    ui.m_nID = id;
    target.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return ui;
  }
  CDocTemplate* Template(UINT id) {
    for (const auto& t : app.DocTemplates())
      if (t->GetResourceId() == id) return t.get();
    return nullptr;
  }
  // A piano-roll frame of the document showing one track.
  CMidiChildSplitterWnd* PianoRoll(CMidDoc* doc, int track) {
    CDocTemplate* t = Template(kTemplatePianoRoll);
    auto* frame = dynamic_cast<CMidiChildSplitterWnd*>(t->CreateNewFrame(doc, nullptr));
    if (!frame) return nullptr;
    for (int row = 0; row < 2; ++row)
      if (auto* v = dynamic_cast<midviews::CMidViewCore*>(frame->Splitter().GetPane(row, 0))) v->m_track = track;
    t->InitialUpdateFrame(frame, doc);
    return frame;
  }

  // The system's output devices as the dialogs list them: two ports.
  static void ListTwoOutputPorts(CMidDoc& doc) {
    doc.listMidiDevices = [] {
      midi::MidiDeviceList l;
      l.outputs = {"Synthesizer", "Port B"};
      return l;
    };
  }

  // Answers the next New View dialog: OK on `track` (-1: the track offered)
  // or Cancel; `offer` gets the kind and track it offered and whether the
  // kind could be changed.
  struct NewViewOffer {
    int kind = -1, track = -1;
    bool kindFixed = false;
  };
  static void AnswerNewView(int track, bool ok, NewViewOffer* offer = nullptr) {
    using midviews::CNewViewDlg;
    qv::test::WhenModalShown<CNewViewDlg>([track, ok, offer](CNewViewDlg* d) {
      auto* list = dynamic_cast<CListBox*>(d->GetDlgItem(CNewViewDlg::kTracks));
      const int hidden = d->HiddenFirst() ? 1 : 0;
      if (offer)
        *offer = {dynamic_cast<CComboBox*>(d->GetDlgItem(CNewViewDlg::kType))->GetCurSel(), list->GetCurSel() + hidden,
                  !d->GetDlgItem(CNewViewDlg::kType)->IsWindowEnabled()};
      if (track >= 0) list->SetCurSel(track - hidden);
      if (ok) d->OnOK();
      else d->OnCancel();
    });
  }

  std::unique_ptr<test::DocTestEnv> env;
  const std::vector<std::string>& errors() const { return env->errors; }
};

TEST_F(MidWindowsTest, AMidiFileOpensInAnOverviewFrame) {
  EXPECT_TRUE(MidIsMidiFileName("a/Song.MID"));
  EXPECT_TRUE(MidIsMidiFileName("b.rmi"));
  EXPECT_FALSE(MidIsMidiFileName("c.enf"));
  CDocument* opened = MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str());
  auto* doc = dynamic_cast<CMidDoc*>(opened);
  ASSERT_NE(doc, nullptr);
  const auto children = main->MDIChildren();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->SubWindow()->windowTitle().toStdString(), "song.mid: OVERVIEW");
  EXPECT_TRUE(doc->Context().song.GetTrack(0)->Flags() & midi::CMidTrack::kTempoTrack);
  EXPECT_EQ(CMidDoc::Current(), doc);
  EXPECT_TRUE(errors().empty());
}

TEST_F(MidWindowsTest, NewDocumentsAreNamedByTheirTemplateAndTheirFramesMatch) {
  for (const char* name : {"MIDI1", "MIDI2"}) {
    auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(nullptr));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), name);
    const auto children = main->MDIChildren();
    ASSERT_FALSE(children.empty());
    EXPECT_EQ(children.back()->SubWindow()->windowTitle().toStdString(), std::string(name) + ": OVERVIEW");
    CMidiChildSplitterWnd* roll = PianoRoll(doc, 1);
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->SubWindow()->windowTitle().toStdString().rfind(std::string(name) + ": ", 0), 0u)
        << "[" << roll->SubWindow()->windowTitle().toStdString() << "]";
  }
  EXPECT_TRUE(errors().empty());
}

// Save As gives a file's frames the new name and keeps each frame's own part
// after the ":"; a score's performance keeps the name its score gives it.
TEST_F(MidWindowsTest, SaveAsRetitlesTheFramesButNotAPerformance) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 1);
  ASSERT_NE(roll, nullptr);
  const auto title = [](auto* f) { return f->SubWindow()->windowTitle().toStdString(); };
  const std::string before = title(roll);
  ASSERT_EQ(before.rfind("song.mid: ", 0), 0u) << before;
  const std::string trackPart = before.substr(before.find(':'));
  ASSERT_GT(trackPart.size(), 2u) << "the roll names its track";
  std::string target = File("renamed.mid", {});
  doc->savePrompt = [&](const std::string&, midi::MidSaveType type, bool) {
    return std::make_optional(std::make_pair(target, type));
  };
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(doc->GetTitle(), "renamed.mid");
  EXPECT_EQ(title(roll), "renamed.mid" + trackPart);
  EXPECT_EQ(title(main->MDIChildren().front()), "renamed.mid: OVERVIEW");

  doc->SetScoreSource({[] {}, [] {}});
  const std::string path = doc->GetPathName();
  target = File("elsewhere.mid", {});
  ASSERT_TRUE(doc->DoSave(nullptr, TRUE));
  EXPECT_TRUE(std::filesystem::exists(target)) << "the copy is written";
  EXPECT_EQ(doc->GetPathName(), path);
  EXPECT_EQ(title(roll), "renamed.mid" + trackPart);
  doc->SetScoreSource({});
}

// A score's performance is named after the score: its windows carry the
// score's name with "mid", and Save As proposes that name beside the score.
TEST_F(MidWindowsTest, APerformanceTakesItsScoresNameForItsWindowsAndSaveAs) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  const std::string score = File("Study.enf", {});
  CMidDoc::ScoreSource source;
  source.convert = [] {};
  source.togglePlay = [] {};
  source.pathAndTitle = [&] { return std::pair{score, std::string("Study.enf")}; };
  doc->SetScoreSource(source);
  ASSERT_EQ(doc->OpenView(CMidDoc::kViewKindPianoRoll, 1), 1);
  EXPECT_EQ(doc->GetTitle(), "Study.mid");
  const std::string title = main->MDIGetActive()->SubWindow()->windowTitle().toStdString();
  EXPECT_EQ(title.rfind("Study.mid: ", 0), 0u) << title;
  std::string proposed;
  doc->savePrompt = [&](const std::string& name, midi::MidSaveType, bool) {
    proposed = name;
    return std::optional<std::pair<std::string, midi::MidSaveType>>();
  };
  EXPECT_FALSE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(proposed, std::filesystem::path(score).replace_extension(".mid").string());
  // A dot in a folder's name is no part of the score's name: the MIDI file
  // stays beside the score.
  const std::filesystem::path folder = std::filesystem::path(score).parent_path() / "takes.2";
  std::filesystem::create_directories(folder);
  const std::string dotted = (folder / "Study.v2.enf").string();
  source.pathAndTitle = [&] { return std::pair{dotted, std::string("Study.v2.enf")}; };
  doc->SetScoreSource(source);
  EXPECT_FALSE(doc->DoSave(nullptr, TRUE));
  EXPECT_EQ(doc->GetTitle(), "Study.mid");
  EXPECT_EQ(proposed, (folder / "Study.mid").string());
  doc->SetScoreSource({});
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, AnUnreadableFileOpensNoWindowAndSaysWhy) {
  EXPECT_EQ(MidOpenTemplate(app)->OpenDocumentFile(File("bad.mid", {'n', 'o'}).c_str()), nullptr);
  EXPECT_TRUE(main->MDIChildren().empty());
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("bad.mid"), std::string::npos) << errors()[0];
}

TEST_F(MidWindowsTest, PianoRollFrameStacksItsControllerPane) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* frame = PianoRoll(doc, 1);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->SplitterCreated());
  EXPECT_EQ(frame->Splitter().GetRowCount(), 2);
  EXPECT_EQ(doc->Views().size(), 3u);
}

TEST_F(MidWindowsTest, TheControllerPaneFollowsThePianoRoll) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* frame = PianoRoll(doc, 1);
  ASSERT_NE(frame, nullptr);
  auto* roll = dynamic_cast<midviews::CMidView*>(frame->Splitter().GetPane(0, 0));
  auto* controllers = dynamic_cast<midviews::CGrCtView*>(frame->Splitter().GetPane(1, 0));
  ASSERT_TRUE(roll && controllers);
  EXPECT_EQ(controllers->master, roll);
  ASSERT_TRUE(controllers->SelectController(midviews::kShowVelocity));
  EXPECT_EQ(controllers->Window().CountStoredPoints(), 1);  // the one note of track 1
  midi::MidScopedDocument scope(doc->Context());
  roll->HorzScroll(3);  // a page to the right
  EXPECT_EQ(controllers->layout.windXOrg, roll->layout.windXOrg);
  EXPECT_GT(controllers->Window().XStart(), 0);
  // Scrolling the controller pane scrolls the piano roll.
  const std::int32_t at = roll->layout.windXOrg;
  controllers->HorzScroll(2);  // a page back
  EXPECT_LT(roll->layout.windXOrg, at);
  EXPECT_EQ(controllers->layout.windXOrg, roll->layout.windXOrg);
}

// A velocity of 0 % leaves the velocities as they are: every note at
// velocity 1 would be a song lost.
TEST_F(MidWindowsTest, VelocityAndDurationScaleTheSelectedNotes) {
  const struct {
    const char *velocity, *duration;
    int velocityAfter;
    std::uint32_t durationAfter;
    bool modified;
  } cases[] = {
      {"50", "100", 50, 96, true},
      {"0", "100", 100, 96, false},
      {"0", "50", 100, 48, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.velocity) + " % " + c.duration + " %");
    auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
    ASSERT_NE(doc, nullptr);
    midi::CMidDocContext& ctx = doc->Context();
    midi::CMidEvent* note = nullptr;
    {
      midi::MidScopedDocument scope(ctx);
      const auto& events = ctx.song.GetTrack(1)->Events();
      for (midi::EventPos p = events.Head(); p && !note; p = events.NextOf(p))
        if (events.At(p)->IsNoteOn()) note = events.At(p);
      ASSERT_NE(note, nullptr);
      note->SetSelected(true, false, nullptr);
    }
    qv::test::WhenModalShown<midviews::CVelocityDurationDlg>([&c](midviews::CVelocityDurationDlg* d) {
      d->SetDlgItemText(midviews::CVelocityDurationDlg::kVelocityEdit, c.velocity);
      d->SetDlgItemText(midviews::CVelocityDurationDlg::kDurationEdit, c.duration);
      d->OnOK();
    });
    doc->OnCmdMsg(22465, 0, nullptr);
    EXPECT_EQ(note->GetVelocity(), c.velocityAfter);
    EXPECT_EQ(note->GetDuration(), c.durationAfter);
    EXPECT_EQ(doc->IsModified() != FALSE, c.modified);
    doc->SetModifiedFlag(FALSE);
    doc->OnCloseDocument();
  }
}

TEST_F(MidWindowsTest, EditDialogsChangeTheSongAsOneUndoStep) {
  constexpr UINT kUndo = 57643, kProgramChange = 22464, kTrackProperties = 22419;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  ASSERT_EQ(doc->CommandTrack(), 1) << "the first track after the tempo track";
  auto trackName = [&] {
    midi::MidScopedDocument scope(ctx);
    return ctx.song.GetTrack(1)->GetTrackName();
  };
  auto program = [&](int channel) {
    midi::MidScopedDocument scope(ctx);
    return ctx.song.GetTrack(1)->GetProgramAt(channel, 96);
  };
  const std::string before = trackName();
  const int programBefore = program(0);

  qv::test::WhenModalShown<midviews::CTrackPropertiesDlg>([](midviews::CTrackPropertiesDlg* d) {
    d->SetDlgItemText(midviews::CTrackPropertiesDlg::kName, "Melody");
    d->OnOK();
  });
  doc->OnCmdMsg(kTrackProperties, 0, nullptr);
  EXPECT_EQ(trackName(), "Melody");
  EXPECT_TRUE(doc->IsModified());
  doc->OnCmdMsg(kUndo, 0, nullptr);
  EXPECT_EQ(trackName(), before);

  qv::test::WhenModalShown<midviews::CProgramChangeDlg>([](midviews::CProgramChangeDlg* d) {
    auto* instrument = dynamic_cast<CComboBox*>(d->GetDlgItem(midviews::CProgramChangeDlg::kInstrument));
    instrument->SetCurSel(40);
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | midviews::CProgramChangeDlg::kInstrument, 0);
    d->OnOK();
  });
  doc->OnCmdMsg(kProgramChange, 0, nullptr);
  EXPECT_EQ(program(0), 40);
  doc->OnCmdMsg(kUndo, 0, nullptr);
  EXPECT_EQ(program(0), programBefore);

  // OK on the program and time as read adds no event.
  doc->SetModifiedFlag(FALSE);
  auto events = [&] {
    midi::MidScopedDocument scope(ctx);
    return ctx.song.GetTrack(1)->Events().InUse();
  };
  const auto eventsBefore = events();
  qv::test::WhenModalShown<midviews::CProgramChangeDlg>([](midviews::CProgramChangeDlg* d) { d->OnOK(); });
  doc->OnCmdMsg(kProgramChange, 0, nullptr);
  EXPECT_EQ(events(), eventsBefore);
  EXPECT_FALSE(doc->IsModified());

  // Cancel changes nothing.
  qv::test::WhenModalShown<midviews::CTrackPropertiesDlg>([](midviews::CTrackPropertiesDlg* d) {
    d->SetDlgItemText(midviews::CTrackPropertiesDlg::kName, "Other");
    d->OnCancel();
  });
  doc->OnCmdMsg(kTrackProperties, 0, nullptr);
  EXPECT_EQ(trackName(), before);
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, TrackPropertiesTransposeTheTrackAndLeaveTheTempoTrackAlone) {
  constexpr UINT kUndo = 57643;
  using D = midviews::CTrackPropertiesDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  auto firstKey = [&] {
    midi::MidScopedDocument scope(ctx);
    const auto& events = ctx.song.GetTrack(1)->Events();
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p))
      if (events.At(p)->IsNoteOn()) return events.At(p)->GetKey();
    return -1;
  };
  auto flags = [&](int track) {
    midi::MidScopedDocument scope(ctx);
    return ctx.song.GetTrack(track)->Flags();
  };
  ASSERT_EQ(firstKey(), 60);
  // Transposition, with the Tempo box ticked on a track that is not track 0.
  for (const auto& [typed, key] : {std::pair{"5", 65}, std::pair{"-12", 48}}) {
    qv::test::WhenModalShown<D>([typed](D* d) {
      d->SetDlgItemText(D::kTranspose, typed);
      d->CheckDlgButton(D::kTempo, 1);
      d->OnOK();
    });
    EXPECT_EQ(doc->ShowTrackPropertiesDialog(1), D::kNone);
    EXPECT_EQ(firstKey(), key) << typed;
    EXPECT_EQ(flags(1) & midi::CMidTrack::kTempoTrack, 0) << "only track 0 carries the tempo";
    doc->OnCmdMsg(kUndo, 0, nullptr);
    EXPECT_EQ(firstKey(), 60) << "one undo step";
  }
  // Unticking the box on track 0 keeps it the tempo track.
  ASSERT_NE(flags(0) & midi::CMidTrack::kTempoTrack, 0);
  qv::test::WhenModalShown<D>([](D* d) {
    d->CheckDlgButton(D::kTempo, 0);
    d->OnOK();
  });
  doc->ShowTrackPropertiesDialog(0);
  EXPECT_NE(flags(0) & midi::CMidTrack::kTempoTrack, 0);
  doc->SetModifiedFlag(FALSE);
}

// Track Properties refuses a transposition that would carry a note past the
// highest key: clamped there, the chord's two notes would become one.
TEST_F(MidWindowsTest, TrackPropertiesRefuseATranspositionThatWouldMergeKeys) {
  using D = midviews::CTrackPropertiesDlg;
  const Bytes chord =
      SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                  {{0, {0x90, 100, 100}}, {0, {0x90, 105, 100}}, {96, {0x80, 100, 0}}, {0, {0x80, 105, 0}}}});
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("chord.mid", chord).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  auto keys = [&] {
    midi::MidScopedDocument scope(ctx);
    std::vector<int> out;
    const auto& events = ctx.song.GetTrack(1)->Events();
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p))
      if (events.At(p)->IsNoteOn() && events.At(p)->GetPartner()) out.push_back(events.At(p)->GetKey());
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(keys(), (std::vector<int>{100, 105}));
  qv::test::MessageBoxRecorder boxes(IDOK);
  bool openAfterRefusal = false;
  qv::test::WhenModalShown<D>([&](D* d) {
    d->SetDlgItemText(D::kTranspose, "10");
    d->OnOK();
    openAfterRefusal = d->GetWidget()->isVisible();
    d->SetDlgItemText(D::kTranspose, "3");
    d->OnOK();
  });
  EXPECT_EQ(doc->ShowTrackPropertiesDialog(1), D::kNone);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(keys(), (std::vector<int>{103, 108}));
  doc->SetModifiedFlag(FALSE);
}

// A track made with Track Properties > New Track plays on a port that is on,
// not on a port the output devices left off.
TEST_F(MidWindowsTest, ANewTrackPlaysOnAPortThatIsOn) {
  using D = midviews::CTrackPropertiesDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  doc->Player().outputMask = 0b100;  // port 2 only
  qv::test::WhenModalShown<D>([](D* d) { d->SendMessage(WM_COMMAND, static_cast<WPARAM>(D::kNewTrack), 0); });
  ASSERT_EQ(doc->ShowTrackPropertiesDialog(1), D::kNew);
  midi::MidScopedDocument scope(doc->Context());
  midi::CMidSong& song = doc->Context().song;
  const midi::CMidTrack* added = song.GetTrack(song.GetLastTrackIndex());
  ASSERT_NE(added, nullptr);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(added->ChannelMap(c), 2 * 16 + c) << "channel " << c + 1;
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, FileSettingsWriteTempoAndSignatureAtTheStartAsOneUndoStep) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  auto timing = [&] {
    midi::MidScopedDocument scope(ctx);
    std::uint32_t tempo = 0;
    int numerator = 0, power = 0, clocks = 0, thirtySeconds = 0;
    ctx.song.GetTempoAt(tempo, 0);
    ctx.song.GetTimeSignatureAt(numerator, power, clocks, thirtySeconds, 0);
    return std::tuple{tempo, numerator, power};
  };
  const auto before = timing();
  ASSERT_EQ(std::get<0>(before), 500000u);
  qv::test::WhenModalShown<midviews::CFileSettingsDlg>([](midviews::CFileSettingsDlg* d) {
    using D = midviews::CFileSettingsDlg;
    EXPECT_EQ(d->GetDlgItemText(D::kTempoEdit), "120");
    // The key list counts flats, then the key of C, then sharps.
    auto* keys = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kKey));
    ASSERT_EQ(keys->GetCount(), 15);
    EXPECT_EQ(keys->GetLBText(0), "7 flats");
    EXPECT_EQ(keys->GetLBText(6), "1 flat");
    EXPECT_EQ(keys->GetLBText(7), "key of C");
    EXPECT_EQ(keys->GetLBText(8), "1 sharp");
    EXPECT_EQ(keys->GetLBText(14), "7 sharps");
    d->SetDlgItemText(D::kTempoEdit, "30");  // eighths a minute once the signature is 3/8
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kNumerator))->SetCurSel(2);
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kDenominator))->SetCurSel(3);
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowFileSettingsDialog());
  EXPECT_EQ(timing(), std::tuple(4000000u, 3, 3)) << "30 eighths a minute are 15 quarters";
  EXPECT_TRUE(doc->IsModified());
  doc->OnCmdMsg(57643, 0, nullptr);
  EXPECT_EQ(timing(), before);
  doc->SetModifiedFlag(FALSE);
}

// A new time base keeps every note at its place in the music: times scale
// with the resolution, and undo puts back both the times and the resolution.
TEST_F(MidWindowsTest, FileSettingsTimeBaseRescalesTheSongAsOneUndoStep) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  auto noteOffTimes = [&] {
    midi::MidScopedDocument scope(ctx);
    std::vector<std::uint32_t> times;
    for (int t = 1; t <= 2; ++t) {
      const auto& events = ctx.song.GetTrack(t)->Events();
      for (midi::EventPos p = events.Head(); p; p = events.NextOf(p))
        if (events.At(p)->IsNoteOff()) times.push_back(events.At(p)->GetAbsoluteTime());
    }
    return times;
  };
  ASSERT_EQ(noteOffTimes(), (std::vector<std::uint32_t>{96, 96}));
  const std::uint32_t secondBefore = ctx.ticksPerSecond;
  const struct {
    const char* text;
    std::uint32_t whole, off;
  } cases[] = {{"192", 768, 192}, {"48", 192, 48}, {"0", 384, 96}, {"abc", 384, 96}, {"40000", 384, 96}};
  for (const auto& c : cases) {
    qv::test::WhenModalShown<midviews::CFileSettingsDlg>([&c](midviews::CFileSettingsDlg* d) {
      d->SetDlgItemText(midviews::CFileSettingsDlg::kTimeBase, c.text);
      d->OnOK();
    });
    ASSERT_TRUE(doc->ShowFileSettingsDialog()) << c.text;
    EXPECT_EQ(ctx.wholeNoteTicksStart, c.whole) << c.text;
    EXPECT_EQ(ctx.song.division, c.whole / 4) << c.text;
    EXPECT_EQ(noteOffTimes(), (std::vector<std::uint32_t>{c.off, c.off})) << c.text;
    EXPECT_EQ(ctx.ticksPerSecond, secondBefore * c.whole / 384) << c.text << ": the same speed in seconds";
    if (c.whole == 384) continue;
    EXPECT_TRUE(doc->IsModified());
    doc->OnCmdMsg(57643, 0, nullptr);
    EXPECT_EQ(ctx.wholeNoteTicksStart, 384u) << c.text;
    EXPECT_EQ(noteOffTimes(), (std::vector<std::uint32_t>{96, 96})) << c.text;
    EXPECT_EQ(ctx.ticksPerSecond, secondBefore) << c.text;
  }
  doc->SetModifiedFlag(FALSE);
}

// Paste Special: each mode lands the clipboard's note where the dialog says,
// repeated a block apart, and undo takes the whole paste back.
TEST_F(MidWindowsTest, PasteSpecialModesLandTheBlockRepeatedAsOneUndoStep) {
  using D = midviews::CPasteSpecialDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  ctx.snapOn = false;
  auto noteOns = [&](int track) {
    midi::MidScopedDocument scope(ctx);
    std::vector<std::uint32_t> times;
    if (const midi::CMidTrack* t = ctx.song.GetTrack(track))
      for (midi::EventPos p = t->Events().Head(); p; p = t->Events().NextOf(p))
        if (t->Events().At(p)->IsNoteOn()) times.push_back(t->Events().At(p)->GetAbsoluteTime());
    return times;
  };
  {
    // Track 1's note (0 to 96) on the clipboard.
    midi::MidScopedDocument scope(ctx);
    ctx.song.SelectAllEvents(1, 1, midi::kFilterNoteOn | midi::kFilterNoteOff);
    ASSERT_EQ(midi::MidCopyToClipboard(ctx.song, midi::kNoTime), 1);
    ctx.song.ClearSelection(nullptr);
  }
  std::string at0, at384;
  {
    midi::MidScopedDocument scope(ctx);
    at0 = midi::MidFormatTime(0);
    at384 = midi::MidFormatTime(384);
  }
  const int tracksBefore = ctx.song.CountTracks();
  const struct {
    const char* what;
    int mode, trackMode, track, repetitions;
    std::string time;
    int checkTrack;
    std::vector<std::uint32_t> notes;
  } cases[] = {
      {"added three times to track 2", D::kModeAdd, D::kAllToTrack, 2, 3, at384, 2, {0, 384, 480, 576}},
      {"replacing track 2 from 0", D::kModeReplace, D::kAllToTrack, 2, 2, at0, 2, {0, 96}},
      {"making room in every track", D::kModeMakeRoom, D::kStartFromTrack, 1, 2, at0, 2, {192}},
      {"making room there, in track 1", D::kModeMakeRoom, D::kStartFromTrack, 1, 2, at0, 1, {0, 96, 192}},
      {"into a new track", D::kModeNewTrack, D::kAllToTrack, 2, 2, at384, tracksBefore, {384, 480}},
  };
  for (const auto& c : cases) {
    qv::test::WhenModalShown<D>([&c](D* d) {
      d->CheckRadioButton(D::kNewTrack, D::kMakeRoom, D::kNewTrack + c.mode);
      d->CheckRadioButton(D::kStartFrom, D::kAllTo, c.trackMode == D::kAllToTrack ? D::kAllTo : D::kStartFrom);
      auto* tracks = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kTracks));
      for (int i = 0; i < tracks->GetCount(); ++i)
        if (static_cast<int>(tracks->GetItemData(i)) == c.track) tracks->SetCurSel(i);
      d->SetDlgItemInt(D::kRepetitions, c.repetitions);
      d->SetDlgItemText(D::kStartTime, c.time);
      if (c.mode == D::kModeAdd) Shot(d, "paste_special.png");
      d->OnOK();
    });
    ASSERT_TRUE(doc->PasteSpecial(1)) << c.what;
    EXPECT_EQ(noteOns(c.checkTrack), c.notes) << c.what;
    if (c.mode == D::kModeReplace) {
      // Track 2's own note (64) is gone; both are the pasted 60.
      midi::MidScopedDocument scope(ctx);
      const auto& events = ctx.song.GetTrack(2)->Events();
      for (midi::EventPos p = events.Head(); p; p = events.NextOf(p)) {
        if (events.At(p)->IsNoteOn()) {
          EXPECT_EQ(events.At(p)->GetKey(), 60) << c.what;
        }
      }
    }
    doc->OnCmdMsg(57643, 0, nullptr);
    EXPECT_EQ(noteOns(2), (std::vector<std::uint32_t>{0})) << c.what << ": undone";
    EXPECT_EQ(noteOns(1), (std::vector<std::uint32_t>{0})) << c.what << ": undone";
    EXPECT_EQ(ctx.song.CountTracks(), tracksBefore) << c.what << ": undone";
  }
  // Repetitions stop at 100; a cancelled dialog pastes nothing.
  qv::test::WhenModalShown<D>([](D* d) {
    d->SetDlgItemInt(D::kRepetitions, D::kMaxRepetitions);
    d->OnVScroll(SB_LINEUP, 0, d->GetDlgItem(D::kRepetitionsBar));
    EXPECT_EQ(d->GetDlgItemInt(D::kRepetitions), D::kMaxRepetitions);
    d->OnCancel();
  });
  EXPECT_FALSE(doc->PasteSpecial(1));
  EXPECT_EQ(noteOns(1), (std::vector<std::uint32_t>{0}));
  doc->SetModifiedFlag(FALSE);
}

// Midi Devices: the chosen masks reach the player, the recorder, the
// profile and the library; channels on a port given up move to the lowest
// port left; an empty output choice falls back to the synthesizer.
TEST_F(MidWindowsTest, MidiDevicesChooseThePortsTheSongPlaysOn) {
  using D = midviews::CMidiDevicesDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  doc->listMidiDevices = [] {
    midi::MidiDeviceList l;
    l.outputs = {"Synthesizer", "Port B", "Port C"};
    l.inputs = {"Keyboard", "Pads"};
    return l;
  };
  playback::CMidiDirectInput& input = playback::CMidiDirectInput::Instance();
  std::vector<int> opened;
  input.SetOpener([&opened](int device, std::function<void(std::uint32_t)>, std::string*) {
    opened.push_back(device);
    return std::unique_ptr<void, void (*)(void*)>(&opened, [](void*) {});
  });
  ASSERT_EQ(doc->Player().outputMask, 1u);
  // Channel 16 of port 16 (key 255) is a voice like any other.
  constexpr std::uint16_t kPort15Channel15 = 255;
  doc->Context().song.GetTrack(2)->SetChannelMap(15, kPort15Channel15);
  env->timer.messages.clear();
  qv::test::WhenModalShown<D>([](D* d) {
    auto* outputs = dynamic_cast<CListBox*>(d->GetDlgItem(D::kOutputs));
    auto* inputs = dynamic_cast<CListBox*>(d->GetDlgItem(D::kInputs));
    ASSERT_EQ(outputs->GetCount(), 3);
    ASSERT_EQ(inputs->GetCount(), 2);
    EXPECT_GT(outputs->GetSel(0), 0) << "the masks the document has";
    outputs->SetSel(0, FALSE);
    outputs->SetSel(2, TRUE);
    inputs->SetSel(0, FALSE);
    inputs->SetSel(1, TRUE);
    Shot(d, "midi_devices.png");
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowMidiDevicesDialog());
  EXPECT_EQ(doc->Player().outputMask, 0b100u);
  EXPECT_EQ(doc->Recorder().inputMask, 0b10u);
  EXPECT_EQ(opened, std::vector<int>{1});
  EXPECT_EQ(AppProfile().GetInt("Midi Devs", "OutDevs", 0), 0b100);
  EXPECT_EQ(AppProfile().GetInt("Midi Devs", "InpDevs", 0), 0b10);
  EXPECT_NE(std::find(env->timer.messages.begin(), env->timer.messages.end(), 0x99000000u), env->timer.messages.end());
  for (int t = 1; t <= 2; ++t)
    EXPECT_EQ(doc->Context().song.GetTrack(t)->ChannelMap(t - 1) >> 4, 2) << "track " << t << " moved to port C";
  EXPECT_EQ(doc->Context().song.GetTrack(2)->ChannelMap(15), 2 * 16 + 15) << "channel 16 of port 16 moved to port C";

  // Nothing chosen: the synthesizer is chosen again.
  qv::test::WhenModalShown<D>([](D* d) {
    auto* outputs = dynamic_cast<CListBox*>(d->GetDlgItem(D::kOutputs));
    outputs->SetSel(2, FALSE);
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(LBN_SELCHANGE) << 16 | D::kOutputs, 0);
    EXPECT_GT(outputs->GetSel(0), 0);
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowMidiDevicesDialog());
  EXPECT_EQ(doc->Player().outputMask, 1u);

  // The first output plays alone: chosen with others, it leaves them.
  qv::test::WhenModalShown<D>([](D* d) {
    auto* outputs = dynamic_cast<CListBox*>(d->GetDlgItem(D::kOutputs));
    for (int i : {1, 2}) outputs->SetSel(i, TRUE);
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(LBN_SELCHANGE) << 16 | D::kOutputs, 0);
    EXPECT_EQ(outputs->GetSelCount(), 1);
    EXPECT_GT(outputs->GetSel(0), 0);
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowMidiDevicesDialog());
  EXPECT_EQ(doc->Player().outputMask, 1u);
  EXPECT_EQ(AppProfile().GetInt("Midi Devs", "OutDevs", 0), 1);
  input.Close();
  input.SetOpener(nullptr);
  AppProfile().DeleteKey("Midi Devs", "OutDevs");
  AppProfile().DeleteKey("Midi Devs", "InpDevs");
  doc->SetModifiedFlag(FALSE);
}

// Program Change and Instrument Settings from a piano roll open on the voice
// it shows: its channel, and the port that channel plays on.
TEST_F(MidWindowsTest, PianoRollDialogsOpenOnTheVoiceItShows) {
  constexpr UINT kProgramChange = 22464, kInstrumentSettings = 22468;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  ListTwoOutputPorts(*doc);
  doc->Player().outputMask = 0b11;
  {
    midi::MidScopedDocument scope(doc->Context());
    doc->Context().song.GetTrack(2)->SetChannelMap(3, 16 + 3);  // voice 4 plays on port B
  }
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 2);
  ASSERT_NE(roll, nullptr);
  roll->MDIActivate();
  for (int row = 0; row < 2; ++row)
    if (auto* v = dynamic_cast<midviews::CMidView*>(roll->Splitter().GetPane(row, 0))) v->SetChannel(4);
  int channel = -1, port = -2;
  qv::test::WhenModalShown<midviews::CProgramChangeDlg>([&](midviews::CProgramChangeDlg* d) {
    channel = d->choice.channel;
    d->OnCancel();
  });
  doc->OnCmdMsg(kProgramChange, 0, nullptr);
  EXPECT_EQ(channel, 3) << "the roll's voice 4, not the track's first";
  qv::test::WhenModalShown<midviews::CInstrumentSettingsDlg>([&](midviews::CInstrumentSettingsDlg* d) {
    port = d->port;
    d->OnCancel();
  });
  doc->OnCmdMsg(kInstrumentSettings, 0, nullptr);
  EXPECT_EQ(port, 1);
  doc->SetModifiedFlag(FALSE);
}

// File Settings shows and sets which instrument names every port uses, which
// is no change of the song; a performance's score takes the tempo set here.
TEST_F(MidWindowsTest, FileSettingsNameThePortsInstrumentsAndGiveTheScoreItsTempo) {
  using D = midviews::CFileSettingsDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  auto& records = midviews::MviewOutPortRecords();
  ASSERT_EQ(records[0].defaultBank.instrumentSet, static_cast<std::uint32_t>(midviews::kSetGeneralMidi));
  std::string shown;
  int shownItem = -1;
  qv::test::WhenModalShown<D>([&](D* d) {
    auto* identification = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kIdentification));
    shownItem = identification->GetCurSel();
    shown = identification->GetLBText(1);
    identification->SetCurSel(1);
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowFileSettingsDialog());
  EXPECT_EQ(shownItem, 0);
  EXPECT_EQ(shown, midviews::MviewGetInstrumentSetName(midviews::kSetSoundModule));
  for (const auto& r : records)
    EXPECT_EQ(r.defaultBank.instrumentSet, static_cast<std::uint32_t>(midviews::kSetSoundModule));
  EXPECT_EQ(doc->Context().channelSettings[0].instrumentSet, midviews::kSetSoundModule);
  EXPECT_EQ(doc->Context().channelSettings[9].instrumentSet, midviews::kSetGeneralMidiDrums) << "drums stay";
  EXPECT_FALSE(doc->IsModified());
  // Back to General MIDI, through the dialog as well.
  qv::test::WhenModalShown<D>([&](D* d) {
    auto* identification = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kIdentification));
    shownItem = identification->GetCurSel();
    identification->SetCurSel(0);
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowFileSettingsDialog());
  EXPECT_EQ(shownItem, 1);
  EXPECT_EQ(records[1].defaultBank.instrumentSet, static_cast<std::uint32_t>(midviews::kSetGeneralMidi));

  std::vector<int> scoreTempi;
  CMidDoc::ScoreSource source;
  source.convert = [] {};
  source.togglePlay = [] {};
  source.setTempo = [&](int quarters) { scoreTempi.push_back(quarters); };
  doc->SetScoreSource(source);
  qv::test::WhenModalShown<D>([](D* d) {
    d->SetDlgItemText(D::kTempoEdit, "90");
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowFileSettingsDialog());
  EXPECT_EQ(scoreTempi, std::vector<int>{90});
  doc->SetScoreSource({});
  doc->SetModifiedFlag(FALSE);
}

// Instrument Settings: a port's bank takes its own sets and drum channels; all
// ports and banks at once reach every channel's set; a bad bank text is
// refused; Cancel changes nothing.
TEST_F(MidWindowsTest, InstrumentSettingsReachThePortsAndTheChannels) {
  using D = midviews::CInstrumentSettingsDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  ListTwoOutputPorts(*doc);
  auto& records = midviews::MviewOutPortRecords();
  const auto notify = [](D* d, int id, UINT code) {
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(code) << 16 | static_cast<WPARAM>(id), 0);
  };
  // One port in use: only it, and the dialog opens on it.
  qv::test::WhenModalShown<D>([&](D* d) {
    auto* ports = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kPortCombo));
    ASSERT_EQ(ports->GetCount(), 1);
    EXPECT_EQ(ports->GetLBText(0), "Synthesizer");
    EXPECT_EQ(d->port, 0);
    EXPECT_TRUE(d->GetDlgItem(D::kAll)->IsWindowEnabled());
    d->OnCancel();
  });
  EXPECT_FALSE(doc->ShowInstrumentSettingsDialog());
  doc->Player().outputMask = 0b11;
  qv::test::WhenModalShown<D>([&](D* d) {
    EXPECT_EQ(d->port, D::kAllPorts);
    EXPECT_FALSE(d->GetDlgItem(D::kAll)->IsWindowEnabled()) << "all ports: all banks";
    auto* ports = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kPortCombo));
    ASSERT_EQ(ports->GetCount(), 3);
    EXPECT_EQ(ports->GetLBText(0), "All devices");
    ports->SetCurSel(2);
    notify(d, D::kPortCombo, CBN_SELCHANGE);
    EXPECT_EQ(d->port, 1);
    d->CheckDlgButton(D::kAll, BST_UNCHECKED);
    notify(d, D::kAll, BN_CLICKED);
    EXPECT_EQ(d->bank, 0);
    for (const char* bad : {"", "12a", "999999"}) {
      d->SetDlgItemText(D::kBankEdit, bad);
      notify(d, D::kBankEdit, EN_KILLFOCUS);
      EXPECT_EQ(d->bank, 0) << bad;
    }
    d->SetDlgItemText(D::kBankEdit, "5");
    notify(d, D::kBankEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->bank, 5);
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrumentCombo))->SetCurSel(midviews::kSetNumeric);
    d->CheckDlgButton(D::InstrumentRadio(1), BST_UNCHECKED);
    d->CheckDlgButton(D::DrumRadio(1), BST_CHECKED);
    Shot(d, "instrument_settings.png");
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowInstrumentSettingsDialog());
  ASSERT_NE(records[1].Bank(5), nullptr);
  EXPECT_EQ(records[1].Bank(5)->instrumentSet, static_cast<std::uint32_t>(midviews::kSetNumeric));
  EXPECT_EQ(records[1].Bank(5)->drumChannels, (1u << 9) | 1u);
  EXPECT_EQ(records[1].defaultBank, midviews::BankInstrumentSetting{});
  EXPECT_EQ(records[0].Bank(5), nullptr);

  qv::test::WhenModalShown<D>([](D* d) {
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrumentCombo))->SetCurSel(midviews::kSetXg);
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowInstrumentSettingsDialog());
  for (int p : {0, 1}) EXPECT_EQ(records[static_cast<std::size_t>(p)].defaultBank.instrumentSet, 3u) << p;
  EXPECT_EQ(records[1].Bank(5)->instrumentSet, 3u) << "all banks";
  const auto& channels = doc->Context().channelSettings;
  EXPECT_EQ(channels[0].instrumentSet, midviews::kSetXg);
  EXPECT_EQ(channels[9].instrumentSet, midviews::kSetGeneralMidiDrums) << "the drum channel names drums";
  EXPECT_EQ(channels[16].instrumentSet, midviews::kSetXg) << "port B";

  qv::test::WhenModalShown<D>([](D* d) {
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrumentCombo))->SetCurSel(midviews::kSetGs);
    d->OnCancel();
  });
  EXPECT_FALSE(doc->ShowInstrumentSettingsDialog());
  EXPECT_EQ(records[0].defaultBank.instrumentSet, 3u);
  for (auto& r : records) midviews::ApplyInstrumentSetting(r, midviews::kAllBanks, {});
  doc->Player().outputMask = 1;
  doc->SetModifiedFlag(FALSE);
}

// The drum kit definition reaches the document's kit on OK only.
TEST_F(MidWindowsTest, DrumKitDefinitionReachesTheDocumentsKit) {
  using K = midviews::CVirtualDrumKitDlg;
  AppProfile().DeleteKey("Settings", "VDK");
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  const std::size_t before = doc->DrumKit().table.size();
  ASSERT_GT(before, 0u);
  for (const bool ok : {false, true}) {
    qv::test::WhenModalShown<K>([ok](K* d) {
      d->Select(0);
      d->SendMessage(WM_COMMAND, K::kDelete, 0);
      if (ok) d->OnOK();
      else d->OnCancel();
    });
    EXPECT_EQ(doc->ShowDrumKitDialog(), ok);
    EXPECT_EQ(doc->DrumKit().table.size(), ok ? before - 1 : before);
  }
  // The menu's Virtual Drum Kit Definition command runs the same dialog.
  constexpr UINT kDrumKitDefinition = 22475;
  bool shown = false;
  qv::test::WhenModalShown<K>([&shown](K* d) {
    shown = true;
    d->Select(0);
    d->SendMessage(WM_COMMAND, K::kDelete, 0);
    d->OnOK();
  });
  EXPECT_TRUE(doc->OnCmdMsg(kDrumKitDefinition, 0, nullptr));
  EXPECT_TRUE(shown);
  EXPECT_EQ(doc->DrumKit().table.size(), before - 2);
  AppProfile().DeleteKey("Settings", "VDK");
  doc->SetModifiedFlag(FALSE);
}

// Create Automatic Drum Track Pattern makes a style of the drum notes of the
// chosen track and measures; it stays open with a message while there is no
// name, no drum note in the range, or an existing style is not replaced.
TEST_F(MidWindowsTest, ADrumPatternIsMadeFromTheDrumNotesOfTheChosenTrack) {
  using D = midviews::CCreateDrumPatternDlg;
  // Track 1 a melody, track 2 two bass drum hits in the first measure.
  const Bytes song =
      SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                  {{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}},
                  {{0, {0x99, 36, 100}}, {48, {0x89, 36, 0}}, {144, {0x99, 36, 90}}, {48, {0x89, 36, 0}}}});
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("drums.mid", song).c_str()));
  ASSERT_NE(doc, nullptr);
  constexpr UINT kDrumPattern = 22466;
  qv::test::MessageBoxRecorder boxes(IDNO);
  int shown = 0;
  const auto run = [&](std::function<void(D*)> act) {
    qv::test::WhenModalShown<D>([&shown, act](D* d) {
      ++shown;
      act(d);
      if (d->GetWidget()->isVisible()) d->OnCancel();
    });
    EXPECT_TRUE(doc->OnCmdMsg(kDrumPattern, 0, nullptr));
  };
  run([&](D* d) {
    EXPECT_EQ(d->MeasureCount(), 1);
    d->SetDlgItemText(D::kLength, "9");  // past the song: one measure
    EXPECT_EQ(d->length, 1);
    d->OnOK();
    auto* tracks = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kTrack));
    ASSERT_EQ(tracks->GetItemData(tracks->GetCurSel()), static_cast<std::uintptr_t>(D::kAllTracks));
    d->SetDlgItemText(D::kName, "Two Kicks");
    for (int i = 0; i < tracks->GetCount(); ++i)
      if (tracks->GetItemData(i) == 1) tracks->SetCurSel(i);
    d->OnOK();  // the melody track has no drum notes
    tracks->SetCurSel(tracks->GetCount() - 1);
    Shot(d, "drum_pattern.png");
    d->OnOK();
    EXPECT_FALSE(d->GetWidget()->isVisible());
  });
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_EQ(boxes.Texts()[0], "Please enter name for new style.");
  EXPECT_EQ(boxes.Texts()[1], "There aren't drum events in selected region. Please correct your selection.");
  midi::DrumStyle written;
  written.SetName("Two Kicks");
  ASSERT_TRUE(written.FileExists());
  // The same name again: No keeps the dialog and the style.
  run([](D* d) {
    d->SetDlgItemText(D::kName, "Two Kicks");
    d->OnOK();
    EXPECT_TRUE(d->GetWidget()->isVisible());
  });
  ASSERT_EQ(boxes.Texts().size(), 3u);
  EXPECT_EQ(boxes.Texts()[2], "Style exist!\nOverwrite previous style definition?");
  EXPECT_EQ(shown, 2);
  std::filesystem::remove(written.GetFilePath(false));
}

// Measure Settings fill from the measure map, write tempo and meter as
// events at the measure's start and the marks into the map; one undo step
// takes all of it back.
TEST_F(MidWindowsTest, MeasureSettingsReachTheSongAndTheMapAsOneUndoStep) {
  using D = midviews::CMeasureSettingsDlg;
  using S = midviews::MeasureSettings;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  ASSERT_GE(ctx.measureMap.Count(), 3);
  const std::int32_t second = ctx.measureMap.GetMeasureStart(1);
  auto tempoAt = [&](std::int64_t t) {
    midi::MidScopedDocument scope(ctx);
    std::uint32_t us = 0;
    ctx.song.GetTempoAt(us, t);
    return us;
  };
  auto meterAt = [&](std::int64_t t) {
    midi::MidScopedDocument scope(ctx);
    int numerator = 0, power = 0, clocks = 0, thirtySeconds = 0;
    ctx.song.GetTimeSignatureAt(numerator, power, clocks, thirtySeconds, t);
    return std::pair(numerator, power);
  };
  qv::test::WhenModalShown<D>([](D* d) {
    EXPECT_EQ(d->values.tempo, 120);
    EXPECT_EQ(d->values.numeratorIndex, 3);
    EXPECT_EQ(d->values.denominatorIndex, 2);
    EXPECT_FALSE(d->values.jump);
    d->SetDlgItemText(D::kTempoEdit, "60");
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kNumerator))->SetCurSel(2);
    d->values.repeatFirst = true;
    d->values.passes = 3;
    d->values.jump = true;
    d->values.jumpKind = S::kDaCapo;
    d->CheckDlgButton(D::kPunchIn, BST_CHECKED);
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowMeasureSettingsDialog(1));
  EXPECT_EQ(tempoAt(second), 1000000u);
  EXPECT_EQ(tempoAt(0), 500000u) << "the measures before keep theirs";
  EXPECT_EQ(meterAt(second), std::pair(3, 2));
  EXPECT_EQ(ctx.measureMap.GetMeasure(1).flags & midi::CMidMeasure::kRepeatFirst, midi::CMidMeasure::kRepeatFirst);
  EXPECT_EQ(ctx.measureMap.GetMeasure(1).passes, 3);
  EXPECT_EQ(ctx.measureMap.GetMeasure(2).jumpTarget, midi::CMidMeasure::kDaCapo) << "the jump is the next measure's";
  EXPECT_EQ(ctx.measureMap.GetMeasureLength(1), 288u) << "the map follows the new meter";
  EXPECT_EQ(ctx.punchIn, second);
  EXPECT_TRUE(doc->IsModified());

  // The dialog opened again shows what was set.
  qv::test::WhenModalShown<D>([](D* d) {
    EXPECT_EQ(d->values.tempo, 60);
    EXPECT_EQ(d->values.numeratorIndex, 2);
    EXPECT_TRUE(d->values.repeatFirst);
    EXPECT_TRUE(d->values.jump);
    EXPECT_EQ(d->values.jumpKind, S::kDaCapo);
    EXPECT_TRUE(d->values.punchIn);
    Shot(d, "measure_settings_song.png");
    d->OnCancel();
  });
  EXPECT_FALSE(doc->ShowMeasureSettingsDialog(1));

  doc->OnCmdMsg(57643, 0, nullptr);
  EXPECT_EQ(tempoAt(second), 500000u);
  EXPECT_EQ(meterAt(second), std::pair(4, 2));
  EXPECT_EQ(ctx.measureMap.GetMeasureLength(1), 384u);
  EXPECT_EQ(ctx.measureMap.GetMeasure(1).flags & midi::CMidMeasure::kRepeatFirst, 0);
  EXPECT_EQ(ctx.measureMap.GetMeasure(2).jumpTarget, midi::CMidMeasure::kNoJump);
  EXPECT_FALSE(doc->ShowMeasureSettingsDialog(ctx.measureMap.Count())) << "no such measure";
  doc->SetModifiedFlag(FALSE);
}

// A double click on the piano roll's ruler opens the settings of the measure
// under it.
TEST_F(MidWindowsTest, RulerDoubleClickOpensThatMeasuresSettings) {
  using D = midviews::CMeasureSettingsDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  CMidiChildSplitterWnd* frame = PianoRoll(doc, 1);
  ASSERT_NE(frame, nullptr);
  auto* roll = dynamic_cast<midviews::CMidView*>(frame->Splitter().GetPane(0, 0));
  ASSERT_NE(roll, nullptr);
  ASSERT_GE(ctx.measureMap.Count(), 3);
  const std::int32_t second = ctx.measureMap.GetMeasureStart(1);
  int x = 0;
  {
    midi::MidScopedDocument scope(ctx);
    x = roll->MidDC().XToPixel(second + ctx.measureMap.GetMeasureLength(1) / 2);
  }
  ASSERT_GT(x, roll->layout.keybWidth);
  int shown = 0;
  qv::test::WhenModalShown<D>([&](D* d) {
    ++shown;
    d->SetDlgItemText(D::kTempoEdit, "60");
    d->OnOK();
  });
  roll->SendMessage(WM_LBUTTONDBLCLK, 0, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), 2)));
  EXPECT_EQ(shown, 1);
  std::uint32_t us = 0, before = 0;
  {
    midi::MidScopedDocument scope(ctx);
    ctx.song.GetTempoAt(us, second);
    ctx.song.GetTempoAt(before, 0);
  }
  EXPECT_EQ(us, 1000000u) << "the measure under the click took the tempo";
  EXPECT_EQ(before, 500000u);
  doc->SetModifiedFlag(FALSE);
}

// The step-time keypad's window: where it was shown, none while hidden.
struct FakeKeypad : IMidStepKeypad {
  CSize KeypadSize() const override { return {80, 120}; }
  void ShowKeypad(const CRect& at) override { shownAt = at; }
  void HideKeypad() override { shownAt.reset(); }
  std::optional<CRect> shownAt;
};

// Step time shows the keypad beside the console; leaving it, or switching
// to the metronome, takes the keypad away.
TEST_F(MidWindowsTest, StepTimeShowsTheKeypadBesideTheConsole) {
  FakeKeypad keypad;
  MidSetStepKeypad(&keypad);
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  CRect beside;
  console->GetWindowRect(&beside);
  AnswerNewView(-1, true);
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  ASSERT_TRUE(keypad.shownAt.has_value());
  EXPECT_EQ(*keypad.shownAt, MidPlaceStepKeypad(keypad.KeypadSize(), &beside, CRect(), GetDesktopWorkArea()));
  EXPECT_FALSE(doc->ToggleStepTimeRecord());
  EXPECT_FALSE(keypad.shownAt.has_value());
  AnswerNewView(-1, true);
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  doc->ToggleMetronome();
  EXPECT_FALSE(keypad.shownAt.has_value()) << "the metronome ends step time";
  MidSetStepKeypad(nullptr);
  if (doc->IsRecordArmed()) doc->ToggleRecordArm(midi::kNoTrack);
  doc->SetModifiedFlag(FALSE);
}

// Record > Step Time from a piano roll asks for the program its track's
// channel plays: it is sent and kept for that channel; Cancel keeps it.
TEST_F(MidWindowsTest, StepTimeAsksForTheProgramOfTheViewsTrack) {
  constexpr UINT kStepTime = 22459;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 2);
  ASSERT_NE(roll, nullptr);
  roll->MDIActivate();
  // The take goes into track 2 on the first channel no voice uses.
  const std::uint16_t key = doc->Context().song.GetTrack(2)->ChannelMap(2) & kChannelKeyMask;
  int offeredChannel = -1, offeredProgram = -1;
  AnswerNewView(2, true);
  qv::test::WhenModalShown<midviews::CProgramChangeDlg>([&](midviews::CProgramChangeDlg* d) {
    offeredChannel = d->choice.channel;
    auto* instrument = dynamic_cast<CComboBox*>(d->GetDlgItem(midviews::CProgramChangeDlg::kInstrument));
    offeredProgram = instrument->GetCurSel();
    instrument->SetCurSel(40);
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | midviews::CProgramChangeDlg::kInstrument, 0);
    d->OnOK();
  });
  env->timer.messages.clear();
  roll->SendMessage(WM_COMMAND, kStepTime, 0);
  ASSERT_TRUE(doc->Recorder().stepTime);
  EXPECT_EQ(offeredChannel, 2) << "the channel the take goes to";
  EXPECT_EQ(offeredProgram, 0) << "a voice without a program yet plays the first";
  EXPECT_EQ(doc->Context().channelSettings[key].program, 40);
  const auto sent = env->timer.SentMessages();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [key](const auto& m) {
    return (m.msg & 0xFFFF) == (0x28C0u | (key & 15u));
  })) << "program 40 on the take's channel";
  // Off, then on again and cancelled: the program stays.
  roll->SendMessage(WM_COMMAND, kStepTime, 0);
  ASSERT_FALSE(doc->Recorder().stepTime);
  AnswerNewView(2, true);
  qv::test::WhenModalShown<midviews::CProgramChangeDlg>([](midviews::CProgramChangeDlg* d) { d->OnCancel(); });
  roll->SendMessage(WM_COMMAND, kStepTime, 0);
  EXPECT_EQ(doc->Context().channelSettings[key].program, 40);
  if (doc->IsRecordArmed()) doc->ToggleRecordArm(midi::kNoTrack);
  doc->SetModifiedFlag(FALSE);
}

// A step-time session that ends before a note was entered takes back the
// track and the roll made for it: the song, its history and its saved state
// are as before, whether Step Time Record or Stop ends it.
TEST_F(MidWindowsTest, AStepTimeSessionEndedWithoutANoteLeavesTheSongAsItWas) {
  constexpr UINT kStepTime = 22459, kStop = 22440;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 2);
  ASSERT_NE(roll, nullptr);
  midi::CMidSong& song = doc->Context().song;
  const int tracks = song.CountTracks();
  const auto frames = [doc] {
    std::set<CFrameWnd*> all;
    for (CView* v : doc->Views()) all.insert(v->GetParentFrame());
    return all.size();
  };
  const std::size_t framesBefore = frames();
  for (const UINT end : {kStepTime, kStop}) {
    roll->MDIActivate();
    AnswerNewView(-1, true);  // the new track offered
    qv::test::WhenModalShown<midviews::CProgramChangeDlg>([](midviews::CProgramChangeDlg* d) { d->OnOK(); });
    roll->SendMessage(WM_COMMAND, kStepTime, 0);
    ASSERT_TRUE(doc->Recorder().stepTime);
    ASSERT_EQ(song.CountTracks(), tracks + 1) << "a track made for the take";
    ASSERT_EQ(frames(), framesBefore + 1);
    roll->SendMessage(WM_COMMAND, end, 0);
    EXPECT_FALSE(doc->IsRecordArmed());
    EXPECT_EQ(song.CountTracks(), tracks) << end;
    EXPECT_EQ(frames(), framesBefore) << "its roll closed";
    EXPECT_FALSE(doc->IsModified()) << end;
    EXPECT_TRUE(song.Undo().IsEmpty()) << end;
    EXPECT_TRUE(song.Redo().IsEmpty()) << end;
  }
}

// Step On from the metronome's dialog, then Record: arming asks for the
// program the track plays; Stop ends step time and takes the keypad away.
TEST_F(MidWindowsTest, ArmingInStepTimeAsksForTheProgramAndStopPutsTheKeypadAway) {
  constexpr UINT kRecord = 22442, kStop = 22440, kMetronomeSettings = 22474;
  FakeKeypad keypad;
  MidSetStepKeypad(&keypad);
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 2);
  ASSERT_NE(roll, nullptr);
  roll->MDIActivate();
  using D = midviews::CMetronomeDlg;
  qv::test::WhenModalShown<D>([](D* d) {
    d->CheckDlgButton(D::kStepOn, BST_CHECKED);
    d->SendMessage(WM_COMMAND, D::kStepOn, 0);
    d->OnOK();
  });
  roll->SendMessage(WM_COMMAND, kMetronomeSettings, 0);
  ASSERT_TRUE(doc->Recorder().stepTime);
  ASSERT_FALSE(doc->IsRecordArmed());

  const std::uint16_t key = doc->Context().song.GetTrack(2)->ChannelMap(2) & kChannelKeyMask;
  int asked = 0;
  AnswerNewView(2, true);
  qv::test::WhenModalShown<midviews::CProgramChangeDlg>([&](midviews::CProgramChangeDlg* d) {
    ++asked;
    auto* instrument = dynamic_cast<CComboBox*>(d->GetDlgItem(midviews::CProgramChangeDlg::kInstrument));
    instrument->SetCurSel(19);
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | midviews::CProgramChangeDlg::kInstrument, 0);
    d->OnOK();
  });
  roll->SendMessage(WM_COMMAND, kRecord, 0);
  ASSERT_TRUE(doc->IsRecordArmed());
  EXPECT_TRUE(doc->Recorder().stepTime);
  EXPECT_EQ(asked, 1) << "arming in step time asks for the program";
  EXPECT_EQ(doc->Context().channelSettings[key].program, 19);

  roll->SendMessage(WM_COMMAND, kStop, 0);
  EXPECT_FALSE(doc->IsRecordArmed());
  EXPECT_FALSE(doc->Recorder().stepTime);
  EXPECT_FALSE(keypad.shownAt.has_value()) << "the keypad goes with step time";
  MidSetStepKeypad(nullptr);
  doc->SetModifiedFlag(FALSE);
}

// The metronome's settings are the program's: what one document's dialog
// keeps, the next dialog shows again, whichever document opens it. Only the
// values that changed are sent; Cancel keeps everything.
TEST_F(MidWindowsTest, MetronomeSettingsRoundTripAndSendWhatChanged) {
  using D = midviews::CMetronomeDlg;
  constexpr int kSideStick = 37;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  auto combo = [](D* d, int id) { return dynamic_cast<CComboBox*>(d->GetDlgItem(id)); };
  env->timer.messages.clear();
  qv::test::WhenModalShown<D>([&](D* d) {
    Shot(d, "metronome_settings.png");
    d->SetDlgItemText(D::kLeadIn, "1");
    d->SetDlgItemText(D::kPrimaryVolume, "90");
    combo(d, D::kChannel)->SetCurSel(3);
    combo(d, D::kPrimaryKey)->SetCurSel(midviews::PickerIndexOfKey(kSideStick));
    d->CheckDlgButton(D::kSecondaryOn, BST_UNCHECKED);
    d->SendMessage(WM_COMMAND, D::kSecondaryOn, 0);
    // Step On takes the place of the metronome.
    d->CheckDlgButton(D::kStepOn, BST_CHECKED);
    d->SendMessage(WM_COMMAND, D::kStepOn, 0);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kMetronomeOn), static_cast<UINT>(BST_UNCHECKED));
    d->OnOK();
  });
  ASSERT_TRUE(doc->ShowMetronomeDialog());
  const std::vector<std::uint32_t> sent = {0x90000100, 0x8C005A00, 0x8B000300, 0x8E002500, 0x91000600, 0x92000000};
  EXPECT_EQ(env->timer.messages, sent) << "lead-in, volume, channel and key, then the beats: none, the metronome off";
  EXPECT_TRUE(doc->Recorder().stepTime) << "the next recording is in step time";
  EXPECT_FALSE(doc->Recorder().metronome);
  const midviews::MetronomeSettings& kept = MidMetronome();
  EXPECT_EQ(kept.leadIn, 1);
  EXPECT_EQ(kept.primaryVolume, 90);
  EXPECT_EQ(kept.secondaryVolume, MidDefaultMetronome().secondaryVolume);
  EXPECT_EQ(kept.channelIndex, 3);
  EXPECT_EQ(kept.primaryKey, kSideStick);
  EXPECT_FALSE(doc->Recorder().secondaryBeat);

  // Another document's dialog shows the program's settings; Cancel sends nothing.
  auto* other =
      dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("other.mid", ThreeTracks()).c_str()));
  ASSERT_NE(other, nullptr);
  env->timer.messages.clear();
  qv::test::WhenModalShown<D>([&](D* d) {
    EXPECT_EQ(d->GetDlgItemText(D::kLeadIn), "1");
    EXPECT_EQ(d->GetDlgItemText(D::kPrimaryVolume), "90");
    EXPECT_EQ(combo(d, D::kChannel)->GetCurSel(), 3);
    EXPECT_EQ(combo(d, D::kPrimaryKey)->GetCurSel(), midviews::PickerIndexOfKey(kSideStick));
    EXPECT_EQ(d->IsDlgButtonChecked(D::kMetronomeOn), static_cast<UINT>(BST_CHECKED)) << "each recorder's own switch";
    d->SetDlgItemText(D::kPrimaryVolume, "10");
    d->OnCancel();
  });
  EXPECT_FALSE(other->ShowMetronomeDialog());
  EXPECT_TRUE(env->timer.messages.empty());
  EXPECT_EQ(MidMetronome().primaryVolume, 90);
  doc->SetModifiedFlag(FALSE);
  other->SetModifiedFlag(FALSE);
}

// Record New Track: a piano roll on a new last track, armed to record into
// it; without a MIDI input it is disabled.
TEST_F(MidWindowsTest, RecordNewTrackArmsANewTrackInItsOwnPianoRoll) {
  constexpr UINT kRecordNewTrack = 33176;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  const auto enabled = [doc] { return Updated(*doc, kRecordNewTrack).enabled(); };
  doc->Recorder().inputMask = 0;
  EXPECT_FALSE(enabled());
  doc->Recorder().inputMask = 1;
  EXPECT_TRUE(enabled());
  const std::size_t frames = main->MDIChildren().size();
  doc->OnCmdMsg(kRecordNewTrack, 0, nullptr);
  ASSERT_NE(doc->Context().song.GetTrack(3), nullptr);
  ASSERT_EQ(main->MDIChildren().size(), frames + 1);
  auto* frame = dynamic_cast<CMidiChildSplitterWnd*>(main->MDIChildren().back());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(dynamic_cast<midviews::CMidViewCore*>(frame->Splitter().GetPane(0, 0))->m_track, 3);
  EXPECT_TRUE(doc->IsRecordArmed());
  EXPECT_EQ(doc->Recorder().RecordTrack(), 3);
  doc->ToggleRecordArm(midi::kNoTrack);
  doc->SetModifiedFlag(FALSE);
}

// Record asks for the view the take goes into, a piano roll of a new last
// track unless the user picks another; Cancel arms nothing (and takes the
// drum kit away again). The roll's channel shows where the take goes: the
// first channel no voice of the song uses. An empty track's active roll is
// used without asking; a track that has a roll gets that roll back.
TEST_F(MidWindowsTest, RecordTakesTheViewTheUserChoosesForTheTake) {
  constexpr UINT kRecord = 22442, kDrumKit = 32883;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  doc->Recorder().inputMask = 1;
  CMDIChildWnd* overview = main->MDIGetActive();
  ASSERT_NE(overview, nullptr);
  const std::size_t frames = main->MDIChildren().size();

  for (UINT command : {kRecord, kDrumKit}) {
    SCOPED_TRACE(command);
    NewViewOffer offer;
    AnswerNewView(-1, false, &offer);
    overview->SendMessage(WM_COMMAND, command, 0);
    EXPECT_EQ(offer.kind, midviews::kViewPianoRoll);
    EXPECT_TRUE(offer.kindFixed);
    EXPECT_EQ(offer.track, 3) << "a new track after the last";
    EXPECT_FALSE(doc->IsRecordArmed());
    EXPECT_FALSE(doc->DrumKit().IsActive());
    EXPECT_EQ(doc->Context().song.GetTrack(3), nullptr);
    EXPECT_EQ(main->MDIChildren().size(), frames);
  }

  AnswerNewView(-1, true);
  overview->SendMessage(WM_COMMAND, kRecord, 0);
  ASSERT_TRUE(doc->IsRecordArmed());
  ASSERT_NE(doc->Context().song.GetTrack(3), nullptr);
  ASSERT_EQ(main->MDIChildren().size(), frames + 1);
  auto* frame = dynamic_cast<CMidiChildSplitterWnd*>(main->MDIGetActive());
  ASSERT_NE(frame, nullptr);
  auto* roll = dynamic_cast<midviews::CMidView*>(frame->Splitter().GetPane(0, 0));
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(roll->m_track, 3);
  EXPECT_EQ(doc->Recorder().RecordTrack(), 3);
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 2) << "tracks 1 and 2 play channels 1 and 2";
  ASSERT_NE(roll->ChannelBox(), nullptr);
  EXPECT_EQ(roll->ChannelBox()->GetCurSel(), 2) << "the roll shows the take's channel";
  frame->SendMessage(WM_COMMAND, kRecord, 0);
  EXPECT_FALSE(doc->IsRecordArmed()) << "disarming asks nothing";

  frame->SendMessage(WM_COMMAND, kRecord, 0);
  EXPECT_TRUE(doc->IsRecordArmed()) << "the empty track's roll is used at once";
  EXPECT_EQ(main->MDIChildren().size(), frames + 1);
  frame->SendMessage(WM_COMMAND, kRecord, 0);
  // The drum kit's take goes to the drum channel.
  frame->SendMessage(WM_COMMAND, kDrumKit, 0);
  EXPECT_TRUE(doc->DrumKit().IsActive());
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 9);
  EXPECT_EQ(roll->ChannelBox()->GetCurSel(), 9);
  frame->SendMessage(WM_COMMAND, kDrumKit, 0);
  EXPECT_FALSE(doc->IsRecordArmed());

  overview->MDIActivate();
  AnswerNewView(3, true);
  overview->SendMessage(WM_COMMAND, kRecord, 0);
  EXPECT_TRUE(doc->IsRecordArmed());
  EXPECT_EQ(main->MDIChildren().size(), frames + 1);
  EXPECT_EQ(main->MDIGetActive(), frame) << "the track's roll comes back";
  EXPECT_EQ(doc->Recorder().RecordTrack(), 3);
  frame->SendMessage(WM_COMMAND, kRecord, 0);
  doc->SetModifiedFlag(FALSE);
}

// A take gets an output channel of its own: the channel it records on is
// given the first one no voice plays when the track had routed it to
// another track's voice.
TEST_F(MidWindowsTest, RecordGivesTheTakeAChannelNoOtherVoicePlays) {
  constexpr UINT kRecord = 22442;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  doc->Recorder().inputMask = 1;
  CMidiChildSplitterWnd* frame = PianoRoll(doc, 1);
  ASSERT_NE(frame, nullptr);
  frame->MDIActivate();
  midi::CMidTrack* track = doc->Context().song.GetTrack(1);
  ASSERT_NE(track, nullptr);
  track->SetChannelMap(2, 1);  // plays on track 2's voice

  AnswerNewView(1, true);
  frame->SendMessage(WM_COMMAND, kRecord, 0);
  ASSERT_TRUE(doc->IsRecordArmed());
  EXPECT_EQ(doc->Recorder().RecordTrack(), 1);
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 2) << "the song's first channel without notes";
  EXPECT_EQ(track->ChannelMap(2), 2) << "the first output channel no voice plays";
  EXPECT_EQ(track->ChannelMap(0), 0) << "the track's own voice stays";
  EXPECT_EQ(doc->Context().song.GetTrack(2)->ChannelMap(1), 1);
  frame->SendMessage(WM_COMMAND, kRecord, 0);
  EXPECT_FALSE(doc->IsRecordArmed());
  EXPECT_EQ(track->ChannelMap(2), 2) << "disarming keeps the channel given";
  doc->SetModifiedFlag(FALSE);
}

// Tracks of a file that share a channel keep sharing it when Record is
// armed: only the empty channel the take goes to gets an output channel of
// its own; the voices stay where the file put them, and are saved there.
TEST_F(MidWindowsTest, ArmingRecordLeavesVoicesThatShareAChannelOnIt) {
  constexpr UINT kRecord = 22442;
  const Bytes shared = SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                                   {{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}},
                                   {{0, {0x90, 48, 100}}, {96, {0x80, 48, 0}}}});
  const std::string path = File("shared.mid", shared);
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(path.c_str()));
  ASSERT_NE(doc, nullptr);
  doc->Recorder().inputMask = 1;
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  CMidiChildSplitterWnd* frame = PianoRoll(doc, 2);
  ASSERT_NE(frame, nullptr);
  frame->MDIActivate();

  AnswerNewView(2, true);
  frame->SendMessage(WM_COMMAND, kRecord, 0);
  ASSERT_TRUE(doc->IsRecordArmed());
  EXPECT_EQ(doc->Recorder().RecordTrack(), 2);
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 1) << "the take goes to channel 2, which no voice plays";
  ASSERT_EQ(console->StripCount(), 2);
  for (int row = 0; row < console->StripCount(); ++row) {
    EXPECT_EQ(doc->Context().song.GetTrack(row + 1)->ChannelMap(0), 0) << "track " << row + 1;
    EXPECT_EQ(console->StripVoice(row)->key, 0) << "strip " << row;
  }
  frame->SendMessage(WM_COMMAND, kRecord, 0);
  ASSERT_FALSE(doc->IsRecordArmed());
  EXPECT_FALSE(doc->IsModified());

  // Saved again, both notes are still on channel 1.
  ASSERT_TRUE(doc->OnSaveDocument(path.c_str()));
  std::ifstream saved(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(saved), {}), shared);
}

// A channel picked in a piano roll is where recording goes: the port and
// channel it plays on become the document's current ones.
TEST_F(MidWindowsTest, AChannelPickedInAPianoRollIsWhereStepEntryRecords) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* frame = PianoRoll(doc, 2);
  ASSERT_NE(frame, nullptr);
  auto* roll = dynamic_cast<midviews::CMidView*>(frame->Splitter().GetPane(0, 0));
  ASSERT_NE(roll, nullptr);
  roll->OnChannelChosen(2);
  const std::uint16_t key = doc->Context().song.GetTrack(2)->ChannelMap(1) & kChannelKeyMask;
  EXPECT_EQ(doc->CurrentPort(), key >> 4);
  EXPECT_EQ(doc->CurrentChannel(), key & 15);
  doc->Recorder().inputMask = 1;
  AnswerNewView(2, true);
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  EXPECT_EQ(doc->Recorder().RecordTrack(), 2);
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 1);
  doc->ToggleStepTimeRecord();
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, TrackFramesCloseWithTheirTrackUnlessClosingIsDeferred) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(PianoRoll(doc, 2), nullptr);
  ASSERT_EQ(main->MDIChildren().size(), 2u);
  {
    midi::MidScopedDocument scope(doc->Context());
    doc->Context().journaling = false;
    doc->Context().song.RemoveTrack(2, false, false);
  }
  midi::CMidUpdateHint record;
  record.track = 2;
  doc->UpdateViews(nullptr, kHintDeferFrameClosing, nullptr);
  doc->UpdateViews(nullptr, kHintTrackRemoved, &record);
  EXPECT_EQ(main->MDIChildren().size(), 2u) << "closing is deferred";
  doc->UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return main->MDIChildren().size() == 1; }));
  EXPECT_EQ(doc->Views().size(), 1u) << "the overview stays";
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, ClosingOneOfTwoWindowsDoesNotAskToSave) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 1);
  ASSERT_NE(roll, nullptr);
  doc->SetModifiedFlag(TRUE);
  qv::test::MessageBoxRecorder boxes(IDNO);
  roll->SendMessage(WM_CLOSE);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return main->MDIChildren().size() == 1; }));
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_TRUE(doc->IsModified());
  // The last window asks.
  main->MDIChildren()[0]->SendMessage(WM_CLOSE);
  EXPECT_EQ(boxes.Texts().size(), 1u);
}

// A frame brought to the front without an active view takes its view of
// the document, so that the view's commands reach it.
TEST_F(MidWindowsTest, AFrameActivatedWithoutAnActiveViewTakesItsViewOfTheDocument) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 1);
  ASSERT_NE(roll, nullptr);
  ASSERT_EQ(main->MDIChildren().size(), 2u);
  CMDIChildWnd* overview = main->MDIChildren()[0];
  ASSERT_NE(overview, roll);
  roll->SetActiveView(nullptr, FALSE);
  overview->MDIActivate();
  QApplication::processEvents();
  ASSERT_EQ(main->MDIGetActive(), overview);
  roll->MDIActivate();
  QApplication::processEvents();
  ASSERT_EQ(main->MDIGetActive(), roll);
  ASSERT_NE(roll->GetActiveView(), nullptr);
  EXPECT_EQ(roll->GetActiveView(), roll->Splitter().GetPane(0, 0)) << "the piano roll, the frame's first view";
  // A frame that has its active view keeps it.
  CView* controllers = dynamic_cast<CView*>(roll->Splitter().GetPane(1, 0));
  roll->SetActiveView(controllers, FALSE);
  overview->MDIActivate();
  roll->MDIActivate();
  QApplication::processEvents();
  EXPECT_EQ(roll->GetActiveView(), controllers);
}

// A piano roll holds two views (the roll and its controllers): as the last
// window of an edited document it still asks to save.
TEST_F(MidWindowsTest, APianoRollClosedLastAsksToSave) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 1);
  ASSERT_NE(roll, nullptr);
  qv::test::MessageBoxRecorder boxes(IDCANCEL);
  ASSERT_EQ(main->MDIChildren().size(), 2u);
  ASSERT_NE(main->MDIChildren()[0], roll);
  main->MDIChildren()[0]->SendMessage(WM_CLOSE);  // the overview
  ASSERT_TRUE(qv::test::WaitUntil([&] { return main->MDIChildren().size() == 1; }));
  doc->SetModifiedFlag(TRUE);
  roll->SendMessage(WM_CLOSE);
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_TRUE(doc->IsModified());
  doc->SetModifiedFlag(FALSE);
}

// A drum channel's instrument box names the drum set's entries; one the set
// leaves unnamed shows its number.
TEST_F(MidWindowsTest, TheConsoleNamesADrumChannelFromTheDrumSet) {
  const Bytes drums =
      SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}}, {{0, {0x99, 38, 100}}, {96, {0x89, 38, 0}}}});
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("drums.mid", drums).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(console->StripCount(), 1);
  skin::CPxComboBox* instruments = console->StripCombo(0, kStripInstrument);
  ASSERT_NE(instruments, nullptr);
  ASSERT_EQ(instruments->GetCount(), 128);
  EXPECT_EQ(instruments->GetLBText(35), midviews::MviewGetDrumName(35, midviews::kSetGeneralMidiDrums));
  EXPECT_EQ(instruments->GetLBText(0), "- 1 -");
}

// A view that only keeps the hints it hears.
struct HintsHeard : CView {
  std::vector<LPARAM> heard;
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override { heard.push_back(hint); }
};

TEST_F(MidWindowsTest, TheConsoleOpensWithTheFileAndMixesIt) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->IsWindowVisible());
  EXPECT_EQ(console->StripCount(), 2) << "one strip per voice: the two tracks' channels";
  EXPECT_EQ(console->ShownTempo(), 120);
  EXPECT_FALSE(doc->IsModified()) << "filling the console changes nothing";
  // The instrument boxes name the programs; a program never set shows the first.
  skin::CPxComboBox* instruments = console->StripCombo(0, kStripInstrument);
  ASSERT_NE(instruments, nullptr);
  ASSERT_EQ(instruments->GetCount(), 128);
  EXPECT_EQ(instruments->GetLBText(0), "Grand Piano");
  EXPECT_EQ(instruments->GetLBText(40), "Violin");
  EXPECT_EQ(instruments->GetCurSel(), 0);
  // Each strip's swatch shows its channel on the channel's colour.
  for (int row = 0; row < console->StripCount(); ++row) {
    const int channel = doc->Context().song.GetTrack(row + 1)->ChannelMap(row) & 15;
    ASSERT_NE(console->StripColour(row), nullptr);
    EXPECT_EQ(console->StripColour(row)->Number(), channel) << row;
    EXPECT_EQ(console->StripColour(row)->Color(), midviews::ChannelColour(channel)) << row;
  }
  // The colour of a voice is its channel's, a score's performance too: a
  // click says so.
  for (const bool linked : {false, true}) {
    doc->Context().scoreLinked = linked;
    qv::test::MessageBoxRecorder boxes;
    const qv::gdi::ColorRef before = console->StripColour(0)->Color();
    console->StripColour(0)->SendMessage(WM_LBUTTONDOWN, 0, 0);
    ASSERT_EQ(boxes.Count(), 1) << linked;
    EXPECT_EQ(boxes.Texts()[0], "Changing of voice color is available only when current color mode is Part/Color.");
    EXPECT_EQ(console->StripColour(0)->Color(), before);
  }
  doc->Context().scoreLinked = false;

  // A score coloured by part: a voice's swatch shows the colour of the score
  // part its channel's row names, and a click chooses that part's colour.
  {
    std::vector<qv::gdi::ColorRef> parts{0x0000FF, 0x00FF00, 0xFF0000};
    std::vector<std::pair<int, qv::gdi::ColorRef>> stored;
    int mode = 2;
    CMidDoc::ScoreSource source{[] {}, [] {}};
    source.colourMode = [&] { return mode; };
    source.partColours = [&] { return parts; };
    source.storePartColour = [&](int part, qv::gdi::ColorRef colour) {
      stored.emplace_back(part, colour);
      parts[static_cast<std::size_t>(part)] = colour;
    };
    doc->SetScoreSource(source);
    const MidConsoleStrip first = *console->StripVoice(0), second = *console->StripVoice(1);
    doc->Context().song.GetTrack(first.track)->SetChannelRow(first.slot, 2, doc->DisplayColourMode());
    doc->Context().song.GetTrack(second.track)->SetChannelRow(second.slot, 2, doc->DisplayColourMode());
    EXPECT_EQ(MidConsoleStripColour(*doc, first), 0xFF0000u);
    std::vector<qv::gdi::ColorRef> offered;
    std::optional<qv::gdi::ColorRef> answer;
    console->chooseColour = [&](qv::gdi::ColorRef now) {
      offered.push_back(now);
      return answer;
    };
    qv::test::MessageBoxRecorder boxes;
    console->StripColour(0)->SendMessage(WM_LBUTTONDOWN, 0, 0);  // cancelled
    answer = 0x123456;
    auto* hints = new HintsHeard;
    doc->AddView(hints);
    console->StripColour(0)->SendMessage(WM_LBUTTONDOWN, 0, 0);
    // The views hear of it (a hint they draw again on).
    EXPECT_EQ(hints->heard, std::vector<LPARAM>{kHintChannelValues});
    doc->RemoveView(hints);
    delete hints;
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(offered, (std::vector<qv::gdi::ColorRef>{0xFF0000, 0xFF0000}));
    EXPECT_EQ(stored, (std::vector<std::pair<int, qv::gdi::ColorRef>>{{2, 0x123456}}));
    // Both voices play part 2: both swatches take its new colour.
    EXPECT_EQ(console->StripColour(0)->Color(), 0x123456u);
    EXPECT_EQ(console->StripColour(1)->Color(), 0x123456u);
    // The views draw those voices' notes in it too.
    const midi::CMidTrack* firstTrack = doc->Context().song.GetTrack(first.track);
    const midi::CMidTrack::RowBrushes brushes = doc->Context().DrawingBrushes();
    EXPECT_EQ(firstTrack->GetRowBrush(firstTrack->GetChannelRow(first.slot, brushes.display), brushes), 0x123456u);
    // The same colour again changes nothing; in another colour mode the
    // click only says why.
    console->StripColour(0)->SendMessage(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(stored.size(), 1u);
    mode = 1;
    console->StripColour(0)->SendMessage(WM_LBUTTONDOWN, 0, 0);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts()[0], "Changing of voice color is available only when current color mode is Part/Color.");
    EXPECT_EQ(offered.size(), 3u);
    console->chooseColour = nullptr;
    doc->SetScoreSource({});
  }

  // A click on the second strip's mute mutes its channel.
  auto& sent = env->timer.messages;
  sent.clear();
  skin::CPxBitmapButton* mute = console->StripButton(1, kStripMute);
  ASSERT_NE(mute, nullptr);
  mute->MouseDown(CPoint(2, 2));
  mute->MouseUp(CPoint(3, 3));
  const std::uint16_t key = doc->Context().song.GetTrack(2)->ChannelMap(1);
  EXPECT_TRUE(doc->Context().channelSettings[key].flags & midi::MidChannelSettings::kMuted);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 0x81000000u | key << 12 | midi::MidChannelSettings::kMuted);
  Shot(console, "console_muted.png");
  // A quick double click on it counts as two clicks: unmuted, then muted.
  const auto mouse = [&](QEvent::Type type) {
    QWidget* w = mute->GetCanvas() ? mute->GetCanvas() : mute->GetWidget();
    const QPointF p(3, 3);
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  sent.clear();
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) mouse(type);
  EXPECT_FALSE(doc->Context().channelSettings[key].flags & midi::MidChannelSettings::kMuted);
  Shot(console, "console_double_click_first.png");
  for (const QEvent::Type type : {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) mouse(type);
  EXPECT_TRUE(doc->Context().channelSettings[key].flags & midi::MidChannelSettings::kMuted);
  EXPECT_EQ(mute->GetState(), 1);
  Shot(console, "console_double_click_second.png");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 0x81000000u | key << 12 | midi::MidChannelSettings::kMuted);

  // The tempo slider sends the tempo at once.
  sent.clear();
  console->HandleScroll(kConsoleTempo, SB_THUMBTRACK, 60);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], 0x89000000u | 1000000);
  EXPECT_EQ(console->ShownTempo(), 60);
  // Default brings back the tempo the console opened with, and says so.
  sent.clear();
  console->OnCommand(kConsoleDefault, 0);
  EXPECT_EQ(console->ShownTempo(), 120);
  EXPECT_NE(std::find(sent.begin(), sent.end(), 0x89000000u | 500000), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), 0x98000000u), sent.end());
  doc->SetModifiedFlag(FALSE);
}

// A file of many tracks, each one note on its own channel: more strips than
// the console shows at once.
Bytes ManyTracks(int count) {
  std::vector<playback::test::TrackEvents> tracks{{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}}};
  for (int t = 0; t < count; ++t) {
    const auto status = static_cast<std::uint8_t>(t % 16);
    tracks.push_back({{0, {static_cast<std::uint8_t>(0x90 | status), 60, 100}},
                      {96, {static_cast<std::uint8_t>(0x80 | status), 60, 0}}});
  }
  return SmfFile(1, tracks);
}

// The strips scroll under the headers; deleting or duplicating a track in
// Track Properties removes or adds its strip, moving only the rows after
// it, and undo brings the strip back at its place.
// L and R choose the side a synthesizer port's volume goes to: one always
// stays checked, a double click keeps only that one. "Set Instrument ..."
// opens the instrument settings.
TEST_F(MidWindowsTest, TheConsolesSidesAndInstrumentButtonWork) {
  auto& record = midviews::MviewOutPortRecords()[0];
  const midviews::MidiOutCaps kept = record.caps;
  record.caps.technology = 2;
  record.caps.support = 3;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  doc->listMidiDevices = [] {
    midi::MidiDeviceList list;
    list.outputs = {"Synthesizer"};
    return list;
  };
  doc->Player().outputMask = 1;
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  const auto command = [&](UINT id, UINT code) { console->OnCommand(static_cast<WPARAM>(code) << 16 | id, 0); };
  command(kConsolePort, CBN_SELCHANGE);
  ASSERT_TRUE(console->GetDlgItem(kConsoleLeft)->IsWindowEnabled());
  const auto checked = [&] {
    return std::pair(console->IsDlgButtonChecked(kConsoleLeft) != 0, console->IsDlgButtonChecked(kConsoleRight) != 0);
  };
  // R unchecked by its click: L stays. Then L unchecked too: R comes back.
  console->CheckDlgButton(kConsoleRight, BST_UNCHECKED);
  command(kConsoleRight, BN_CLICKED);
  EXPECT_EQ(checked(), std::pair(true, false));
  console->CheckDlgButton(kConsoleLeft, BST_UNCHECKED);
  command(kConsoleLeft, BN_CLICKED);
  EXPECT_EQ(checked(), std::pair(false, true));
  command(kConsoleLeft, BN_DOUBLECLICKED);
  EXPECT_EQ(checked(), std::pair(true, false));
  // A real double click on R: the first click checks it, the second keeps
  // only R (not a second flip).
  {
    QWidget* r = console->GetDlgItem(kConsoleRight)->GetWidget();
    const auto mouse = [&](QEvent::Type type) {
      const QPointF p(3, 3);
      QMouseEvent e(type, p, r->mapToGlobal(p), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(r, &e);
    };
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) mouse(type);
    EXPECT_EQ(checked(), std::pair(true, true));
    for (const QEvent::Type type : {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) mouse(type);
    EXPECT_EQ(checked(), std::pair(false, true));
    console->CheckDlgButton(kConsoleLeft, BST_CHECKED);
    console->CheckDlgButton(kConsoleRight, BST_UNCHECKED);
    command(kConsoleRight, BN_CLICKED);
  }
  // The volume now goes to the left side only. A linked score keeps each
  // enabled port's louder side.
  std::vector<std::pair<int, int>> stored;
  CMidDoc::ScoreSource source{[] {}, [] {}};
  source.storePortVolume = [&](int port, int percent) { stored.emplace_back(port, percent); };
  doc->SetScoreSource(source);
  console->HandleScroll(kConsoleVolume, SB_THUMBPOSITION, 25);
  EXPECT_EQ(record.leftVolume, 25);
  EXPECT_EQ(record.rightVolume, midviews::MidiOutPortRecord::kDefaultVolume);
  EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{0, midviews::MidiOutPortRecord::kDefaultVolume}}));
  record.rightVolume = 10;
  stored.clear();
  console->HandleScroll(kConsoleVolume, SB_THUMBPOSITION, 30);
  EXPECT_EQ(stored, (std::vector<std::pair<int, int>>{{0, 30}}));
  doc->SetScoreSource({});

  bool shown = false;
  qv::test::WhenModalShown<midviews::CInstrumentSettingsDlg>([&shown](midviews::CInstrumentSettingsDlg* d) {
    shown = true;
    d->OnCancel();
  });
  command(kConsoleInstruments, BN_CLICKED);
  EXPECT_TRUE(shown);

  // Space on a strip plays; in a strip's name it is typed.
  const auto space = [&](CWnd* on) {
    MSG msg;
    msg.hwnd = on->GetSafeHwnd();
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_SPACE;
    return app.PreTranslateMessage(&msg) != FALSE;
  };
  EXPECT_FALSE(space(console->StripNameEdit(0)));
  EXPECT_FALSE(doc->IsPlayingOrRecording());
  EXPECT_TRUE(space(console->StripCombo(0, kStripInstrument)));
  EXPECT_TRUE(doc->IsPlayingOrRecording());
  doc->Stop();
  record.caps = kept;
  record.leftVolume = record.rightVolume = midviews::MidiOutPortRecord::kDefaultVolume;
  doc->SetModifiedFlag(FALSE);
}

// Rewind brings back a console put away, as Play does.
TEST_F(MidWindowsTest, RewindShowsTheConsoleAsPlayDoes) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  console->ShowWindow(SW_HIDE);
  ASSERT_FALSE(console->IsWindowVisible());
  constexpr UINT kRewind = 22441;
  main->SendMessage(WM_COMMAND, kRewind, 0);
  ASSERT_NE(CPlaybackConsole::Instance(), nullptr);
  EXPECT_TRUE(CPlaybackConsole::Instance()->IsWindowVisible());
  doc->Stop();
}

// The karaoke view's options are in the MIDI menus: in a karaoke window
// they set the view, elsewhere they are greyed.
TEST_F(MidWindowsTest, TheKaraokeOptionsAreInTheMenus) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  using midviews::CKaraokeView;
  const UINT ids[] = {midviews::kCmdTextSizeFirst, midviews::kCmdTextSizeLast, midviews::kCmdBallFirst,
                      midviews::kCmdBallLast, midviews::kCmdShowDashes};
  const auto updated = [&](UINT id) {
    QAction* a = main->FindMenuAction(id);
    if (!a) return static_cast<QAction*>(nullptr);
    if (QMenu* m = qobject_cast<QMenu*>(a->parent())) emit m->aboutToShow();
    return a;
  };
  for (const UINT id : ids) {
    ASSERT_NE(updated(id), nullptr) << id;
    EXPECT_FALSE(updated(id)->isEnabled()) << id << " outside a karaoke window";
  }
  doc->OnCmdMsg(33134, 0, nullptr);  // Window > Karaoke View
  const bool dashes = CKaraokeView::ShowDashes();
  QAction* show = updated(midviews::kCmdShowDashes);
  ASSERT_NE(show, nullptr);
  EXPECT_TRUE(show->isEnabled());
  show->trigger();
  EXPECT_NE(CKaraokeView::ShowDashes(), dashes);
  updated(midviews::kCmdShowDashes)->trigger();
  EXPECT_EQ(CKaraokeView::ShowDashes(), dashes);
  doc->SetModifiedFlag(FALSE);
}

// The console's strips follow the voices the notes use: a voice whose last
// note is deleted loses its strip (undo brings it back), and a note moved
// to another channel moves its strip.
TEST_F(MidWindowsTest, TheConsoleStripsFollowTheVoicesTheNotesUse) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(console->StripCount(), 2);
  {
    midi::MidScopedDocument scope(doc->Context());
    doc->Context().song.SelectAllEvents(2, 2, midi::kFilterNoteOn | midi::kFilterNoteOff);
  }
  doc->OnCmdMsg(57632, 0, nullptr);  // Edit > Delete
  EXPECT_TRUE(qv::test::WaitUntil([&] { return console->StripCount() == 1; }));
  EXPECT_EQ(console->StripVoice(0)->track, 1);
  doc->OnCmdMsg(57643, 0, nullptr);
  EXPECT_EQ(console->StripCount(), 2) << "undone";

  // The note moved to channel 6 in the Note Event dialog: its voice moves too.
  {
    midi::MidScopedDocument scope(doc->Context());
    midi::CMidTrack* track = doc->Context().song.GetTrack(2);
    midi::CMidEvent* on = nullptr;
    for (midi::EventPos p = track->Events().Head(); p; p = track->Events().NextOf(p))
      if (track->Events().At(p)->IsNoteOn()) on = track->Events().At(p);
    ASSERT_NE(on, nullptr);
    midviews::CNoteEventDlg dlg(*on);
    dlg.channel = 5;
    dlg.pitch = on->GetKey();
    dlg.velocity = on->GetVelocity();
    dlg.startTime = on->GetAbsoluteTime();
    dlg.duration = on->GetPartner()->GetAbsoluteTime() - on->GetAbsoluteTime();
    ASSERT_NE(midviews::ApplyNoteValues(*on, dlg, nullptr), 0);
  }
  ASSERT_EQ(console->StripCount(), 2);
  EXPECT_EQ(console->StripVoice(1)->track, 2);
  EXPECT_EQ(console->StripVoice(1)->slot, 5);
  doc->SetModifiedFlag(FALSE);
}

// A track renamed in Track Properties renames its console strip (a voice
// without an instrument name shows its track's name).
TEST_F(MidWindowsTest, TheConsoleStripFollowsATrackRename) {
  using D = midviews::CTrackPropertiesDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  ASSERT_GE(console->StripCount(), 1);
  ASSERT_EQ(console->StripVoice(0)->track, 1);
  qv::test::WhenModalShown<D>([](D* d) {
    d->SetDlgItemText(D::kName, "Melody");
    d->OnOK();
  });
  EXPECT_EQ(doc->ShowTrackPropertiesDialog(1), D::kNone);
  EXPECT_EQ(console->StripNameEdit(0)->GetWindowText(), "Melody");
  doc->OnCmdMsg(57643, 0, nullptr);
  EXPECT_NE(console->StripNameEdit(0)->GetWindowText(), "Melody") << "undone";
  doc->SetModifiedFlag(FALSE);
}

// The console's position bar runs to the song's end: a paste past the end
// stretches it, and undo shrinks it back.
TEST_F(MidWindowsTest, TheConsolePositionBarFollowsTheSongsEnd) {
  using D = midviews::CPasteSpecialDlg;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  midi::CMidDocContext& ctx = doc->Context();
  ctx.snapOn = false;
  const auto rangeEnd = [&] {
    int low = 0, high = 0;
    console->Scroll(kConsolePosition)->GetRange(&low, &high);
    return high;
  };
  EXPECT_EQ(rangeEnd(), 96) << "the last note ends at 96";
  std::string at384;
  {
    midi::MidScopedDocument scope(ctx);
    ctx.song.SelectAllEvents(1, 1, midi::kFilterNoteOn | midi::kFilterNoteOff);
    ASSERT_EQ(midi::MidCopyToClipboard(ctx.song, midi::kNoTime), 1);
    ctx.song.ClearSelection(nullptr);
    at384 = midi::MidFormatTime(384);
  }
  qv::test::WhenModalShown<D>([&at384](D* d) {
    d->CheckRadioButton(D::kNewTrack, D::kMakeRoom, D::kNewTrack + D::kModeAdd);
    d->CheckRadioButton(D::kStartFrom, D::kAllTo, D::kAllTo);
    d->SetDlgItemInt(D::kRepetitions, 2);
    d->SetDlgItemText(D::kStartTime, at384);
    d->OnOK();
  });
  skin::CPxScrollBar* bar = console->Scroll(kConsolePosition);
  console->HandleScroll(kConsolePosition, SB_THUMBPOSITION, 48);
  ASSERT_TRUE(doc->PasteSpecial(1));
  EXPECT_EQ(rangeEnd(), 384 + 2 * 96) << "two copies from 384";
  EXPECT_EQ(bar->GetScaledPos(), 48) << "the thumb stays where the user left it";
  console->HandleScroll(kConsolePosition, SB_RIGHT, 0);
  EXPECT_EQ(bar->GetScaledPos(), 384 + 2 * 96) << "End reaches the new end";
  doc->OnCmdMsg(57643, 0, nullptr);
  EXPECT_EQ(rangeEnd(), 96) << "undone";
  EXPECT_EQ(bar->GetScaledPos(), 96) << "the thumb comes back inside the range";
  doc->SetModifiedFlag(FALSE);
}

// Playback Console shows and hides the console; the virtual drum kit shows
// it while it is active and leaves it as the user had it afterwards.
// Left half off the screen's corner, the console opens again wholly on the
// work area, its frame and title bar too.
TEST_F(MidWindowsTest, TheConsoleReopensWhollyOnTheWorkArea) {
  constexpr UINT kConsole = 32872;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_TRUE(console != nullptr && console->IsWindowVisible());
  ASSERT_FALSE(main->MDIChildren().empty());
  CWnd* frame = main->MDIChildren()[0];
  const CRect work = GetDesktopWorkArea();
  CRect own;
  console->GetWindowRect(&own);
  console->MoveWindow(work.right - own.Width() / 2, work.bottom - own.Height() / 2, own.Width(), own.Height());
  frame->SendMessage(WM_COMMAND, kConsole, 0);
  ASSERT_EQ(CPlaybackConsole::Instance(), nullptr);
  frame->SendMessage(WM_COMMAND, kConsole, 0);
  console = CPlaybackConsole::Instance();
  ASSERT_TRUE(console != nullptr && console->IsWindowVisible());
  QApplication::processEvents();
  console->GetWindowRect(&own);
  // Wider than a small screen, it starts at its left edge.
  EXPECT_TRUE(own.right <= work.right || own.left == work.left) << own.left << ".." << own.right;
  EXPECT_GE(own.left, work.left);
  EXPECT_GE(own.top, work.top);
  EXPECT_LE(own.bottom, work.bottom);
  EXPECT_GT(own.bottom, work.bottom - 16) << "kept near where it was left";
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, TheConsoleFollowsItsCommandAndTheDrumKit) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  constexpr UINT kConsole = 32872, kDrumKit = 32883;
  const auto shown = [] {
    CPlaybackConsole* console = CPlaybackConsole::Instance();
    return console && console->IsWindow() && console->IsWindowVisible();
  };
  const bool atOpen = shown();
  EXPECT_TRUE(doc->OnCmdMsg(kConsole, 0, nullptr));
  EXPECT_NE(shown(), atOpen);
  if (shown()) {
    EXPECT_TRUE(doc->OnCmdMsg(kConsole, 0, nullptr));
  }
  ASSERT_FALSE(shown());
  AnswerNewView(-1, true);
  EXPECT_TRUE(doc->OnCmdMsg(kDrumKit, 0, nullptr));
  ASSERT_TRUE(doc->DrumKit().IsActive());
  EXPECT_TRUE(shown());
  EXPECT_TRUE(doc->OnCmdMsg(kDrumKit, 0, nullptr));
  EXPECT_FALSE(doc->DrumKit().IsActive());
  EXPECT_FALSE(shown());
  doc->SetModifiedFlag(FALSE);
}

TEST_F(MidWindowsTest, ConsoleStripsScrollAndFollowTracksAddedAndRemoved) {
  constexpr UINT kUndo = 57643;
  constexpr int kTracks = 60;
  auto* doc =
      dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("many.mid", ManyTracks(kTracks)).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(console->StripCount(), kTracks);
  const int shown = console->VisibleRows();
  ASSERT_GE(shown, 1);
  ASSERT_LT(shown, kTracks) << "the console stops growing at the screen's bottom";
  auto screenTop = [](CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    return static_cast<int>(r.top);
  };
  CRect own;
  console->GetWindowRect(&own);
  EXPECT_LT(screenTop(console->StripNameEdit(kTracks - 1)), own.bottom + 1000) << "laid out";

  // Scrolled to the end: the last strip is inside the console, the first above it.
  console->ScrollStrips(SB_BOTTOM, 0);
  EXPECT_EQ(console->FirstShownRow(), kTracks - shown);
  EXPECT_LT(screenTop(console->StripNameEdit(kTracks - 1)), own.bottom);
  EXPECT_LT(screenTop(console->StripNameEdit(0)), own.top);
  console->ScrollStrips(SB_LINEDOWN, 0);
  EXPECT_EQ(console->FirstShownRow(), kTracks - shown) << "no scrolling past the end";
  console->ScrollStrips(SB_TOP, 0);
  EXPECT_EQ(console->FirstShownRow(), 0);
  EXPECT_GE(screenTop(console->StripNameEdit(0)), own.top);

  auto trackProperties = [&](int track, int button) {
    qv::test::WhenModalShown<midviews::CTrackPropertiesDlg>(
        [button](midviews::CTrackPropertiesDlg* d) { d->SendMessage(WM_COMMAND, static_cast<WPARAM>(button), 0); });
    return doc->ShowTrackPropertiesDialog(track);
  };
  auto rowOfTrack = [&](int track) {
    for (int row = 0; row < console->StripCount(); ++row)
      if (console->StripVoice(row)->track == track) return row;
    return -1;
  };
  const UINT nameId = kConsoleFirstStripId + 5 * kConsoleStripColumns + kStripName;
  EXPECT_EQ(console->StripNameEdit(5)->GetDlgCtrlID(), static_cast<int>(nameId));

  // Deleting track 5 (row 4) moves the later strips up one row.
  CEdit* sixth = console->StripNameEdit(5);
  EXPECT_EQ(trackProperties(5, midviews::CTrackPropertiesDlg::kDeleteTrack), midviews::CTrackPropertiesDlg::kDelete);
  EXPECT_EQ(doc->Context().song.GetTrack(5), nullptr);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return console->StripCount() == kTracks - 1; }));
  EXPECT_EQ(rowOfTrack(5), -1);
  EXPECT_EQ(console->StripNameEdit(4), sixth) << "the strip itself moved, not a new one";
  EXPECT_EQ(sixth->GetDlgCtrlID(), static_cast<int>(nameId - kConsoleStripColumns));

  // Undo brings it back at its place.
  doc->OnCmdMsg(kUndo, 0, nullptr);
  ASSERT_EQ(console->StripCount(), kTracks);
  EXPECT_EQ(rowOfTrack(5), 4);
  EXPECT_EQ(console->StripNameEdit(5), sixth);
  EXPECT_EQ(sixth->GetDlgCtrlID(), static_cast<int>(nameId));

  // Duplicate appends a copy of the track with its notes: a strip at the end.
  EXPECT_EQ(trackProperties(3, midviews::CTrackPropertiesDlg::kDuplicateTrack),
            midviews::CTrackPropertiesDlg::kDuplicate);
  ASSERT_EQ(console->StripCount(), kTracks + 1);
  const MidConsoleStrip* copy = console->StripVoice(kTracks);
  ASSERT_NE(copy, nullptr);
  const int copyTrack = copy->track;
  EXPECT_GT(copyTrack, kTracks);
  {
    midi::MidScopedDocument scope(doc->Context());
    const midi::CMidTrack* original = doc->Context().song.GetTrack(3);
    const midi::CMidTrack* duplicate = doc->Context().song.GetTrack(copyTrack);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(duplicate->CountChannelNotes(2, true), original->CountChannelNotes(2, true));
    EXPECT_EQ(duplicate->ChannelUseMask(), original->ChannelUseMask());
    EXPECT_EQ(duplicate->ChannelMap(2), original->ChannelMap(2)) << "the copy plays on the original's channel";
  }
  doc->OnCmdMsg(kUndo, 0, nullptr);
  EXPECT_TRUE(qv::test::WaitUntil([&] { return console->StripCount() == kTracks; }));
  EXPECT_EQ(doc->Context().song.GetTrack(copyTrack), nullptr);

  // New Track appends a track without notes: no strip.
  EXPECT_EQ(trackProperties(3, midviews::CTrackPropertiesDlg::kNewTrack), midviews::CTrackPropertiesDlg::kNew);
  EXPECT_EQ(doc->Context().song.CountTracks(), kTracks + 2);
  EXPECT_EQ(console->StripCount(), kTracks);
  doc->SetModifiedFlag(FALSE);
}

// The console keeps its width; its height goes from the header with one
// strip to every strip (or the rows that fit on the screen). Sized by the
// user it shows the whole rows that fit and scrolls to the rest.
TEST_F(MidWindowsTest, TheConsoleSizesOnlyUpAndDownBetweenOneStripAndAll) {
  constexpr int kTracks = 12;
  auto* doc =
      dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("many.mid", ManyTracks(kTracks)).c_str()));
  ASSERT_NE(doc, nullptr);
  CPlaybackConsole* console = CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  QWidget* w = console->GetWidget();
  const MidConsoleSizing sizing = console->Sizing();
  const int width = w->width();
  ASSERT_GE(sizing.maxRows, kTracks) << "the test screen holds every strip";
  EXPECT_EQ(w->minimumWidth(), width);
  EXPECT_EQ(w->maximumWidth(), width);
  EXPECT_EQ(w->minimumHeight(), sizing.ClientHeight(1));
  EXPECT_EQ(w->maximumHeight(), sizing.ClientHeight(kTracks));
  EXPECT_EQ(console->VisibleRows(), kTracks) << "opened with every strip";

  struct Case {
    int widthAsked, heightAsked;
    int rows;  // whole rows shown
  } cases[] = {
      {width + 200, sizing.ClientHeight(5) + sizing.rowPitchPx / 2, 5},  // wider asked: the width stays
      {width - 100, sizing.ClientHeight(0), 1},                          // below the minimum: one strip
      {width, sizing.ClientHeight(3), 3},
      {width, sizing.ClientHeight(kTracks + 10), kTracks},  // above the maximum: every strip
  };
  for (const Case& c : cases) {
    w->resize(c.widthAsked, c.heightAsked);
    EXPECT_EQ(w->width(), width) << c.heightAsked;
    EXPECT_EQ(console->VisibleRows(), c.rows) << c.heightAsked;
    EXPECT_GE(w->height(), sizing.ClientHeight(c.rows)) << c.heightAsked;
    EXPECT_LT(w->height(), sizing.ClientHeight(c.rows + 1)) << c.heightAsked;
    console->ScrollStrips(SB_BOTTOM, 0);
    EXPECT_EQ(console->FirstShownRow(), kTracks - c.rows) << "the rest is reached by scrolling";
    console->ScrollStrips(SB_TOP, 0);
  }
  w->resize(width, sizing.ClientHeight(4));
  if (const char* dir = std::getenv("QV_SHOT_DIR")) w->grab().save(QString(dir) + "/console_resized.png");

  // A strip added to a console the user made smaller keeps its size; the
  // limits follow the strips.
  qv::test::WhenModalShown<midviews::CTrackPropertiesDlg>([](midviews::CTrackPropertiesDlg* d) {
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(midviews::CTrackPropertiesDlg::kDuplicateTrack), 0);
  });
  doc->ShowTrackPropertiesDialog(3);
  ASSERT_EQ(console->StripCount(), kTracks + 1);
  EXPECT_EQ(console->VisibleRows(), 4);
  EXPECT_EQ(w->maximumHeight(), sizing.ClientHeight(kTracks + 1));
  // Sized to show them all, it follows the strips again.
  w->resize(width, sizing.ClientHeight(kTracks + 1));
  EXPECT_EQ(console->VisibleRows(), kTracks + 1);
  doc->OnCmdMsg(57643, 0, nullptr);  // Undo: the copy goes
  ASSERT_TRUE(qv::test::WaitUntil([&] { return console->StripCount() == kTracks; }));
  EXPECT_EQ(console->VisibleRows(), kTracks);
  EXPECT_EQ(w->height(), sizing.ClientHeight(kTracks));
  doc->SetModifiedFlag(FALSE);
}

// A double click on a track's row shows that track in a piano roll; a second
// one brings the same frame forward instead of opening another.
TEST_F(MidWindowsTest, DoubleClickInTheOverviewOpensTheTracksPianoRollOnce) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Views().size(), 1u);
  auto* overview = dynamic_cast<midviews::COverView*>(doc->Views()[0]);
  ASSERT_NE(overview, nullptr);
  overview->GetWidget()->resize(600, 400);
  CRect client;
  overview->GetClientRect(&client);
  CPoint inRow(client.right - 20, -1);
  for (int y = 0; y < client.bottom && inRow.y < 0; ++y)
    if (overview->TrackAtPoint(CPoint(inRow.x, y)) == 2) inRow.y = y;
  ASSERT_GE(inRow.y, 0) << "track 2 has a row";
  const auto dblClick = [&](CPoint p) {
    overview->SendMessage(WM_LBUTTONDBLCLK, 0,
                          static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y))));
  };
  dblClick(CPoint(inRow.x, 0));  // on the ruler: nothing opens
  EXPECT_EQ(main->MDIChildren().size(), 1u);
  dblClick(inRow);
  ASSERT_EQ(main->MDIChildren().size(), 2u);
  auto* roll = dynamic_cast<CMidiChildSplitterWnd*>(main->MDIChildren()[1]);
  ASSERT_NE(roll, nullptr);
  auto* pane = dynamic_cast<midviews::CMidView*>(roll->Splitter().GetPane(0, 0));
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->m_track, 2);
  dblClick(inRow);
  EXPECT_EQ(main->MDIChildren().size(), 2u);
}

// A right click on a track's name box shows its Track Properties; a right or
// double click on the title box shows the File Settings.
TEST_F(MidWindowsTest, TheOverviewsBoxesOpenTheirDialogs) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  auto* overview = dynamic_cast<midviews::COverView*>(doc->Views()[0]);
  ASSERT_NE(overview, nullptr);
  overview->GetWidget()->resize(600, 400);
  int first = -1, last = -1;  // track 2's row, away from its edges
  for (int y = 0; y < 400; ++y)
    if (overview->TrackAtPoint(CPoint(10, y)) == 2) (first < 0 ? first : last) = y;
  ASSERT_GT(last, first) << "track 2 has a name box";
  const CPoint label(10, (first + last) / 2);
  const CPoint title(10, overview->layout.axesWidth / 2);
  const auto send = [&](UINT message, CPoint p) {
    overview->SendMessage(message, 0, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y))));
  };
  int shownTrack = -1, settingsShown = 0;
  send(WM_RBUTTONDOWN, label);
  qv::test::WhenModalShown<midviews::CTrackPropertiesDlg>([&](midviews::CTrackPropertiesDlg* d) {
    shownTrack = d->trackNumber;
    d->OnCancel();
  });
  send(WM_RBUTTONUP, label);
  EXPECT_EQ(shownTrack, 2);
  const auto settings = [&](UINT message) {
    qv::test::WhenModalShown<midviews::CFileSettingsDlg>([&](midviews::CFileSettingsDlg* d) {
      ++settingsShown;
      d->OnCancel();
    });
    send(message, title);
  };
  send(WM_RBUTTONDOWN, title);
  settings(WM_RBUTTONUP);
  EXPECT_EQ(settingsShown, 1);
  settings(WM_LBUTTONDBLCLK);
  EXPECT_EQ(settingsShown, 2);
  EXPECT_FALSE(doc->IsModified());
}

// Window > New Window asks for the kind and track of the view; Window >
// Overview and Karaoke View open theirs without asking; Track Properties'
// Piano Roll and Event List buttons open the track in theirs.
TEST_F(MidWindowsTest, EveryKindOfViewOpensFromTheMenusAndTrackProperties) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  constexpr UINT kNewWindow = 57648, kOverview = 33133, kKaraoke = 33134, kTrackProperties = 22419;
  using midviews::CNewViewDlg;
  using midviews::CTrackPropertiesDlg;
  enum Shows { kRoll, kList, kOver, kKaraokeView };
  struct Case {
    UINT command;
    int dialogKind;  // the New View choice, -1 when it must not ask
    int button;      // the Track Properties button, 0 none
    int track;
    Shows shows;
  } cases[] = {
      {kNewWindow, midviews::kViewEventList, 0, 2, kList},
      {kNewWindow, midviews::kViewPianoRoll, 0, 1, kRoll},
      {kOverview, -1, 0, midi::kNoTrack, kOver},
      {kKaraoke, -1, 0, midi::kNoTrack, kKaraokeView},
      {kTrackProperties, -1, CTrackPropertiesDlg::kPianoRoll, 1, kRoll},
      {kTrackProperties, -1, CTrackPropertiesDlg::kEventList, 1, kList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << c.dialogKind << " " << c.button);
    const std::size_t before = main->MDIChildren().size();
    bool asked = false;
    if (c.dialogKind >= 0)
      qv::test::WhenModalShown<CNewViewDlg>([&asked, c](CNewViewDlg* d) {
        asked = true;
        dynamic_cast<CComboBox*>(d->GetDlgItem(CNewViewDlg::kType))->SetCurSel(c.dialogKind);
        d->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | CNewViewDlg::kType, 0);
        // The tempo track is not offered in a multi-track song's piano roll.
        const int hidden = d->HiddenFirst() ? 1 : 0;
        dynamic_cast<CListBox*>(d->GetDlgItem(CNewViewDlg::kTracks))->SetCurSel(c.track - hidden);
        d->OnOK();
      });
    if (c.button != 0)
      qv::test::WhenModalShown<CTrackPropertiesDlg>([c](CTrackPropertiesDlg* d) { qv::test::Click(d, c.button); });
    doc->OnCmdMsg(c.command, 0, nullptr);
    EXPECT_EQ(asked, c.dialogKind >= 0);
    const auto children = main->MDIChildren();
    ASSERT_EQ(children.size(), before + 1);
    CFrameWnd* frame = children.back();
    std::vector<CView*> views;
    for (CView* v : doc->Views())
      if (GetParentFrameOf(v) == frame) views.push_back(v);
    ASSERT_FALSE(views.empty());
    switch (c.shows) {
      case kRoll: {
        auto* roll = dynamic_cast<CMidiChildSplitterWnd*>(frame);
        ASSERT_NE(roll, nullptr);
        auto* pane = dynamic_cast<midviews::CMidView*>(roll->Splitter().GetPane(0, 0));
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->m_track, c.track);
        break;
      }
      case kList: {
        auto* list = dynamic_cast<midviews::CEventListView*>(views.front());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->m_track, c.track);
        break;
      }
      case kOver:
        EXPECT_NE(dynamic_cast<midviews::COverView*>(views.front()), nullptr);
        EXPECT_EQ(children.back()->SubWindow()->windowTitle().toStdString(), doc->GetTitle() + ": OVERVIEW");
        break;
      case kKaraokeView:
        EXPECT_NE(dynamic_cast<midviews::CKaraokeView*>(views.front()), nullptr);
        EXPECT_EQ(children.back()->SubWindow()->windowTitle().toStdString(), doc->GetTitle() + ": KARAOKE VIEW");
        break;
    }
  }
  doc->SetModifiedFlag(FALSE);
}

// The track commands of a piano roll act on the track it shows; with no
// such view, on the first track after the tempo track.
TEST_F(MidWindowsTest, TrackPropertiesOpenOnTheActiveViewsTrack) {
  constexpr UINT kTrackProperties = 22419;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  const auto asked = [&] {
    int number = -1;
    qv::test::WhenModalShown<midviews::CTrackPropertiesDlg>([&number](midviews::CTrackPropertiesDlg* d) {
      number = d->trackNumber;
      d->OnCancel();
    });
    doc->OnCmdMsg(kTrackProperties, 0, nullptr);
    return number;
  };
  EXPECT_EQ(asked(), 1) << "the overview shows no one track";
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 2);
  ASSERT_NE(roll, nullptr);
  roll->MDIActivate();
  ASSERT_EQ(doc->ActiveView(), roll->Splitter().GetPane(0, 0));
  EXPECT_EQ(asked(), 2);
}

// Every command of the MIDI frames' menus reaches a handler of the document.
TEST_F(MidWindowsTest, EveryMenuCommandHasAHandler) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  const std::vector<MenuItem>* menu = FindMenu(kTemplateOverview);
  ASSERT_NE(menu, nullptr);
  // The application's own commands, the recent files among them.
  constexpr UINT kFileOpen = 57601, kAppExit = 57665, kThru = 22452, kCdWriter = 34103;
  std::vector<UINT> ids;
  std::function<void(const std::vector<MenuItem>&)> collect = [&](const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      if (!item.popup.empty()) collect(item.popup);
      else if (item.id != 0 && item.id != kFileOpen && item.id != kAppExit && item.id != kThru &&
               item.id != kCdWriter && (item.id < kCmdMruFirst || item.id >= kCmdMruFirst + kMruCount))
        ids.push_back(item.id);
    }
  };
  collect(*menu);
  for (UINT id : {22465u, 32883u, 22419u, 22475u, 22450u})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  int ask = 0;                    // a non-null extra only asks whether a handler exists
  midviews::CEventListView list;  // the views' own commands
  midviews::COverView overview;
  midviews::CKaraokeView karaoke;
  for (UINT id : ids)
    EXPECT_TRUE(doc->OnCmdMsg(id, CN_COMMAND, &ask) || list.OnCmdMsg(id, CN_COMMAND, &ask) ||
                overview.OnCmdMsg(id, CN_COMMAND, &ask) || karaoke.OnCmdMsg(id, CN_COMMAND, &ask))
        << "no handler for " << id;
}

// Raw Events in the event list: a file read raw keeps its nested notes;
// leaving the mode resolves them as one undo step, and each switch becomes
// the default of later documents and reaches the stored settings.
// Two notes of one key, one inside the other: 0-30 and 10-20.
Bytes NestedNotes() {
  return SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                     {{0, {0x90, 60, 100}}, {10, {0x90, 60, 90}}, {10, {0x80, 60, 0}}, {10, {0x80, 60, 0}}}});
}

TEST_F(MidWindowsTest, RawEventsKeepNestedNotesUntilSwitchedOff) {
  constexpr UINT kUndo = 57643;
  std::vector<bool> stored;
  MidSetRawEventModeDefault(true, [&stored](bool on) { stored.push_back(on); });
  qv::test::MessageBoxRecorder boxes;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("nested.mid", NestedNotes()).c_str()));
  ASSERT_NE(doc, nullptr);
  midi::CMidDocContext& ctx = doc->ViewContext();
  const auto notes = [&ctx] {
    int n = 0;
    const midi::CMidTrack* t = ctx.song.GetTrack(1);
    for (midi::EventPos p = t->Events().Head(); p; p = t->Events().NextOf(p)) n += t->Events().At(p)->IsNoteOn();
    return n;
  };
  EXPECT_TRUE(ctx.rawEventMode);
  EXPECT_EQ(notes(), 2);
  ASSERT_EQ(doc->OpenView(CMidDoc::kViewKindEventList, 1), 1);
  midviews::CEventListView* list = nullptr;
  for (CView* v : doc->Views())
    if (auto* l = dynamic_cast<midviews::CEventListView*>(v)) list = l;
  ASSERT_NE(list, nullptr);
  const auto checked = [list] { return Updated(*list, midviews::kCmdRawEventMode).check(); };
  EXPECT_EQ(checked(), 1);
  list->OnCmdMsg(midviews::kCmdRawEventMode, CN_COMMAND, nullptr);
  EXPECT_FALSE(ctx.rawEventMode);
  EXPECT_EQ(checked(), 0);
  EXPECT_EQ(notes(), 1) << "the inner note goes";
  EXPECT_FALSE(MidRawEventModeDefault());
  doc->OnCmdMsg(kUndo, 0, nullptr);
  EXPECT_EQ(notes(), 2) << "one undo brings it back";
  list->OnCmdMsg(midviews::kCmdRawEventMode, CN_COMMAND, nullptr);
  EXPECT_TRUE(ctx.rawEventMode);
  EXPECT_EQ(notes(), 2) << "switching raw on changes no note";
  EXPECT_EQ(stored, (std::vector<bool>{false, true}));
  MidSetRawEventModeDefault(false, [](bool) {});
  doc->SetModifiedFlag(FALSE);
}

// Events > Raw Events is a view option: leaving it changes the song only
// where notes overlap or have no end, and then says what changed; a song
// without such notes is left as it was, not modified.
TEST_F(MidWindowsTest, LeavingRawEventsSaysWhatItChangedOrLeavesTheSongAlone) {
  const struct {
    const char* name;
    Bytes song;
    bool changes;
  } cases[] = {{"nested.mid", NestedNotes(), true}, {"plain.mid", ThreeTracks(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MidSetRawEventModeDefault(true, [](bool) {});
    qv::test::MessageBoxRecorder boxes;
    auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File(c.name, c.song).c_str()));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->OpenView(CMidDoc::kViewKindEventList, 1), 1);
    ASSERT_FALSE(doc->IsModified());
    QAction* raw = main->FindMenuAction(midviews::kCmdRawEventMode);
    ASSERT_NE(raw, nullptr);
    if (QMenu* m = qobject_cast<QMenu*>(raw->parent())) emit m->aboutToShow();
    ASSERT_TRUE(raw->isEnabled());
    raw->trigger();
    EXPECT_FALSE(doc->ViewContext().rawEventMode);
    EXPECT_EQ(doc->IsModified() != FALSE, c.changes);
    EXPECT_EQ(boxes.Count(), c.changes ? 1 : 0);
    if (c.changes && boxes.Count() == 1) {
      EXPECT_NE(boxes.Texts()[0].find("1 overlapping"), std::string::npos) << boxes.Texts()[0];
    }
    doc->SetModifiedFlag(FALSE);
    doc->OnCloseDocument();
  }
  MidSetRawEventModeDefault(false, [](bool) {});
}

// File > Save As onto a file that exists asks before replacing it; No
// leaves the file as it was and the song where it came from.
TEST_F(MidWindowsTest, SaveAsOntoAnExistingFileAsksFirst) {
  constexpr UINT kSaveAs = 57604;
  const std::string song = File("song.mid", ThreeTracks());
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(song.c_str()));
  ASSERT_NE(doc, nullptr);
  const Bytes kept = NestedNotes();
  const auto refused = qv::test::SaveAsRefusingReplace(*main, kSaveAs, File("other.mid", kept));
  EXPECT_TRUE(refused.asked);
  EXPECT_EQ(refused.bytes, std::string(kept.begin(), kept.end()));
  EXPECT_EQ(std::filesystem::path(doc->GetPathName()), std::filesystem::path(song));
}

// The time and velocity formats are the program's and every view hears of a
// change; Edit > Delete removes the selected events as one undo step.
TEST_F(MidWindowsTest, FormatCommandsReachEveryViewAndDeleteIsOneUndoStep) {
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  auto* hints = new HintsHeard;
  doc->AddView(hints);
  const midi::MidDisplaySettings before = midi::MidDisplay();
  constexpr UINT kTicks = 22416, kMeasures = 22417, kValue = 22414, kPercent = 22415;
  const struct {
    UINT id;
    midi::MidTimeFormat time;
    bool percent;
    std::size_t hints;  // a command that changes nothing sends none
  } steps[] = {{kMeasures, midi::MidTimeFormat::MeasureBeatTick, false, 0},
               {kTicks, midi::MidTimeFormat::Ticks, false, 1},
               {kPercent, midi::MidTimeFormat::Ticks, true, 1},
               {kPercent, midi::MidTimeFormat::Ticks, true, 0},
               {kValue, midi::MidTimeFormat::Ticks, false, 1}};
  midi::MidDisplay() = {};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.id);
    hints->heard.clear();
    EXPECT_TRUE(doc->OnCmdMsg(step.id, 0, nullptr));
    EXPECT_EQ(midi::MidDisplay().timeFormat, step.time);
    EXPECT_EQ(midi::MidDisplay().velocityPercent, step.percent);
    EXPECT_EQ(hints->heard, std::vector<LPARAM>(step.hints, kHintFormatChanged));
  }
  midi::MidDisplay() = before;

  constexpr UINT kDelete = 57632, kUndo = 57643;
  midi::CMidTrack* track = doc->Context().song.GetTrack(1);
  ASSERT_NE(track, nullptr);
  const std::size_t events = track->EventCount();
  {
    midi::MidScopedDocument scope(doc->Context());
    ASSERT_GT(doc->Context().song.SelectAllEvents(1, 1, 0x1FFFF), 0);
  }
  EXPECT_TRUE(doc->OnCmdMsg(kDelete, 0, nullptr));
  EXPECT_LT(track->EventCount(), events);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->OnCmdMsg(kUndo, 0, nullptr));
  EXPECT_EQ(track->EventCount(), events);
  doc->RemoveView(hints);
  delete hints;
  doc->SetModifiedFlag(FALSE);
}

// A score's performance: edited MIDI is asked about before the score is
// converted again, and the document stays with its score when its views close.
TEST_F(MidWindowsTest, APerformanceAsksBeforeItsEditedMidiIsConvertedAgain) {
  using Choice = CMidDoc::RefreshChoice;
  auto doc = std::make_unique<CMidDoc>();
  ASSERT_TRUE(doc->OpenMidiFile(File("song.mid", ThreeTracks())));
  int conversions = 0, scorePlays = 0;
  doc->SetScoreSource({[&] {
                         ++conversions;
                         doc->Context().punchIn = midi::kUnsetTime;
                       },
                       [&] { ++scorePlays; }});
  ASSERT_TRUE(doc->IsPerformance());
  std::vector<bool> asked;  // the default answer of each question
  std::optional<Choice> answer;
  doc->askRefresh = [&](bool defaultRefresh) {
    asked.push_back(defaultRefresh);
    return *answer;
  };
  const std::string saved = File("saved.mid", {});
  bool saveCancelled = false;
  doc->savePrompt = [&](const std::string&, midi::MidSaveType type,
                        bool) -> std::optional<std::pair<std::string, midi::MidSaveType>> {
    if (saveCancelled) return std::nullopt;
    return std::pair{saved, type};
  };
  constexpr UINT kRefreshMidi = 32937;
  struct Case {
    bool modified;
    std::optional<Choice> choice;
    bool cancelSave;
    bool converted;
  } cases[] = {
      {false, std::nullopt, false, true},  // nothing edited: no question
      {true, Choice::KeepMidi, false, false},  {true, Choice::Refresh, false, true},
      {true, Choice::SaveAsMidi, true, false}, {true, Choice::SaveAsMidi, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.modified << " " << (c.choice ? static_cast<int>(*c.choice) : -1));
    asked.clear();
    answer = c.choice;
    saveCancelled = c.cancelSave;
    conversions = 0;
    doc->Context().punchIn = 96;
    doc->SetModifiedFlag(c.modified);
    doc->OnCmdMsg(kRefreshMidi, 0, nullptr);
    EXPECT_EQ(asked, c.modified ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(conversions, c.converted ? 1 : 0);
    EXPECT_EQ(doc->IsModified() != FALSE, !c.converted);
    EXPECT_EQ(doc->Context().punchIn, 96) << "the punch-in outlives the conversion";
  }
  EXPECT_TRUE(std::filesystem::file_size(saved) > 0) << "Save as MIDI wrote the edited song";

  // Space hands play to the score; edited and kept, the MIDI plays here.
  constexpr UINT kSpace = 32922;
  doc->SetModifiedFlag(FALSE);
  doc->OnCmdMsg(kSpace, 0, nullptr);
  EXPECT_EQ(scorePlays, 1);
  EXPECT_FALSE(doc->Player().IsRunning());
  doc->SetModifiedFlag(TRUE);
  answer = Choice::KeepMidi;
  doc->OnCmdMsg(kSpace, 0, nullptr);
  EXPECT_EQ(scorePlays, 1);
  EXPECT_TRUE(doc->Player().IsRunningUnpaused());
  doc->Stop();

  // Its MIDI views come and go; the score keeps the document.
  ASSERT_EQ(doc->OpenView(CMidDoc::kViewKindOverview, midi::kNoTrack), 1);
  ASSERT_EQ(main->MDIChildren().size(), 1u);
  doc->SetModifiedFlag(FALSE);
  main->MDIChildren()[0]->SendMessage(WM_CLOSE);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return main->MDIChildren().empty(); }));
  EXPECT_TRUE(doc->Views().empty());
  EXPECT_EQ(doc->Context().song.CountTracks(), 3);
}

// Playback > Play reads "Pause" while the song plays.
// Solo from the piano roll's menu plays that track alone; a view of every
// track, or Solo off, plays them all.
TEST_F(MidWindowsTest, SoloPlaysTheTrackOfTheActiveViewAlone) {
  constexpr UINT kPlay = 22439, kSolo = 22455;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  CMidiChildSplitterWnd* roll = PianoRoll(doc, 2);
  ASSERT_NE(roll, nullptr);
  roll->MDIActivate();
  double clock = 0;
  const auto heard = [&] {
    const std::size_t before = env->timer.SentMessages().size();
    doc->OnCmdMsg(kPlay, 0, nullptr);
    for (const double end = clock + 10000; clock < end && doc->Player().IsRunning(); clock += 10) {
      env->timer.At(clock);
      doc->RefillPlayBuffer(false);
    }
    doc->Stop();
    const std::vector<playback::test::Sent> sent = env->timer.SentMessages();
    std::vector<int> keys;
    for (std::size_t i = before; i < sent.size(); ++i)
      if ((sent[i].msg & 0xF0) == 0x90 && (sent[i].msg >> 16 & 0x7F) != 0)
        keys.push_back(static_cast<int>(sent[i].msg >> 8 & 0x7F));
    return keys;
  };
  EXPECT_EQ(heard(), (std::vector<int>{60, 64}));
  roll->SendMessage(WM_COMMAND, kSolo, 0);
  ASSERT_TRUE(doc->IsSolo());
  EXPECT_EQ(Updated(*doc, kSolo).check(), 1);
  EXPECT_EQ(heard(), (std::vector<int>{64})) << "the piano roll's track alone";
  roll->SendMessage(WM_COMMAND, kSolo, 0);
  EXPECT_EQ(heard(), (std::vector<int>{60, 64}));
  // Solo is chosen while nothing is armed or running.
  constexpr UINT kRecord = 22442;
  AnswerNewView(2, true);
  roll->SendMessage(WM_COMMAND, kRecord, 0);
  ASSERT_TRUE(doc->IsRecordArmed());
  EXPECT_FALSE(Updated(*doc, kSolo).enabled());
  roll->SendMessage(WM_COMMAND, kRecord, 0);
  ASSERT_FALSE(doc->IsRecordArmed());
  EXPECT_TRUE(Updated(*doc, kSolo).enabled());
}

TEST_F(MidWindowsTest, ThePlayItemSaysPauseWhilePlaying) {
  constexpr UINT kPlay = 22439;
  struct TextUi : CCmdUI {
    std::string text;
    void SetText(const std::string& t) override { text = t; }
  };
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  const auto text = [doc] { return Updated<TextUi>(*doc, kPlay).text; };
  EXPECT_EQ(text(), "Play");
  doc->OnCmdMsg(kPlay, 0, nullptr);
  ASSERT_TRUE(doc->Player().IsRunningUnpaused());
  EXPECT_EQ(text(), "Pause");
  doc->OnCmdMsg(kPlay, 0, nullptr);
  EXPECT_EQ(text(), "Play") << "paused";
  doc->Stop();
  EXPECT_EQ(text(), "Play");
}

// Play builds the lyric lines again with the karaoke view's Show dashes.
TEST_F(MidWindowsTest, PlayKeepsTheKaraokeDashesChoice) {
  const Bytes sung = SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                                 {{0, {0xFF, 0x05, 2, 'l', 'a'}}, {0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}});
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("sung.mid", sung).c_str()));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->OpenView(CMidDoc::kViewKindKaraoke, midi::kNoTrack), 1);
  midviews::CKaraokeView* karaoke = nullptr;
  for (CView* v : doc->Views())
    if (auto* k = dynamic_cast<midviews::CKaraokeView*>(v)) karaoke = k;
  ASSERT_NE(karaoke, nullptr);
  const bool dashes = midviews::CKaraokeView::ShowDashes();
  const auto firstLine = [doc] {
    const auto& lines = doc->ViewContext().lyricLines;
    return lines.empty() || lines[0].empty() ? std::string() : lines[0][0].text;
  };
  for (const bool on : {!dashes, dashes}) {
    karaoke->OnCmdMsg(midviews::kCmdShowDashes, CN_COMMAND, nullptr);
    ASSERT_EQ(midviews::CKaraokeView::ShowDashes(), on);
    doc->PlayFrom(false);
    doc->Stop();
    EXPECT_EQ(firstLine(), on ? "la-" : "la") << on;
  }
}

TEST_F(MidWindowsTest, TheTransportBarPlaysTheCurrentDocumentAndShowsItsState) {
  playback::CTransportBar bar;
  ASSERT_TRUE(bar.Create(main));
  MidAttachTransportBar(&bar);
  EXPECT_FALSE(bar.IsEnabled()) << "disabled until a document is shown";
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(bar.IsEnabled());
  bar.Button(2).MouseDown(CPoint(2, 2));
  bar.Button(2).MouseUp(CPoint(2, 2));
  EXPECT_TRUE(doc->Player().IsRunningUnpaused());
  EXPECT_EQ(bar.Shown(), (playback::TransportButtonStates{1, 2, 0}));
  bar.Button(1).MouseDown(CPoint(2, 2));
  bar.Button(1).MouseUp(CPoint(2, 2));
  EXPECT_FALSE(doc->Player().IsRunning());
  EXPECT_EQ(bar.Shown(), (playback::TransportButtonStates{0, 0, 0}));
  // The spring: dragged to 80 it plays at 220 percent; let go it rests.
  env->timer.messages.clear();
  bar.SendMessage(WM_HSCROLL, SB_THUMBTRACK | 80u << 16, static_cast<LPARAM>(bar.Slider().GetSafeHwnd()));
  bar.SendMessage(WM_HSCROLL, SB_THUMBPOSITION | 80u << 16, static_cast<LPARAM>(bar.Slider().GetSafeHwnd()));
  EXPECT_EQ(env->timer.messages, (std::vector<std::uint32_t>{0x9D0DC064, 0x9D064064}));
  EXPECT_EQ(bar.Slider().GetPos(), playback::kSpringRest);
  MidAttachTransportBar(nullptr);
}

// The bar follows the current document's life: emptied, it is disabled;
// closed by the user, the document no longer wants it at the next start.
// While the document's drum kit plays, the bar's keys play the kit.
TEST_F(MidWindowsTest, TheTransportBarFollowsTheDocumentAndPassesKeysToThePlayingDrumKit) {
  playback::CTransportBar bar;
  ASSERT_TRUE(bar.Create(main));
  MidAttachTransportBar(&bar);
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(bar.IsEnabled());
  doc->DeleteContents();
  EXPECT_FALSE(bar.IsEnabled()) << "an emptied document has no transport";
  ASSERT_TRUE(doc->OpenMidiFile(File("song2.mid", ThreeTracks())));
  ASSERT_TRUE(bar.IsEnabled());

  // A key on a bar button: taken only while the kit plays.
  MSG key{bar.Button(0).GetSafeHwnd(), WM_KEYDOWN, 'Z', 0};
  MSG up{bar.Button(0).GetSafeHwnd(), WM_KEYUP, 'Z', 0};
  EXPECT_FALSE(app.PreTranslateMessage(&key));
  AnswerNewView(-1, true);
  doc->ToggleDrumKitRecording();
  ASSERT_TRUE(doc->DrumKit().IsActive());
  env->timer.messages.clear();
  EXPECT_TRUE(app.PreTranslateMessage(&key));
  EXPECT_TRUE(app.PreTranslateMessage(&up));
  const auto sent = env->timer.SentMessages();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const auto& m) { return (m.msg & 0xFFFF) == 0x2399u; }))
      << "the kit's bass drum on channel 10";
  MSG click{bar.Button(0).GetSafeHwnd(), WM_LBUTTONDOWN, 0, 0};
  EXPECT_FALSE(app.PreTranslateMessage(&click)) << "the kit plays keys only";
  doc->ToggleDrumKitRecording();

  bar.SendMessage(WM_CLOSE);
  EXPECT_TRUE(bar.IsWindow()) << "closing hides the bar; the frame shows it again";
  EXPECT_FALSE(doc->showTransportBar);
  doc->TogglePlay();
  EXPECT_FALSE(bar.IsEnabled()) << "a bar the user closed stays off";
  doc->Stop();

  doc->OnCloseDocument();
  EXPECT_FALSE(bar.IsEnabled());
  MidAttachTransportBar(nullptr);
}

}  // namespace
}  // namespace qv::mididoc

namespace qv::mididoc {
namespace {

// Every event of the song: track, tick, status, channel, data and meta bytes.
std::vector<std::string> SongEvents(const midi::CMidSong& song) {
  std::vector<std::string> out;
  for (int i = song.GetFirstTrackIndex(); i != midi::kNoTrack; i = song.GetNextTrackIndex(i)) {
    const midi::CMidTrack& t = *song.GetTrack(i);
    for (midi::EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
      const midi::CMidEvent& e = *t.Events().At(p);
      std::string line = std::to_string(i) + " " + std::to_string(e.GetAbsoluteTime()) + " " +
                         std::to_string(e.Kind()) + " " + std::to_string(e.GetChannel()) + " " +
                         std::to_string(e.GetKey());
      for (std::size_t b = 0; b < e.GetDataLength(); ++b) line += " " + std::to_string(e.GetData()[b]);
      out.push_back(line);
    }
  }
  return out;
}

// Every editing command of the piano roll and the event list that needs no
// dialog, chosen as the user does with the track's events selected: one that
// changes the song is taken back by one Undo to the same events.
TEST_F(MidWindowsTest, EveryEditingCommandOfTheViewsIsUndoneToTheSameSong) {
  constexpr UINT kUndo = 57643, kDelete = 57632;
  auto* doc = dynamic_cast<CMidDoc*>(MidOpenTemplate(app)->OpenDocumentFile(File("song.mid", ThreeTracks()).c_str()));
  ASSERT_NE(doc, nullptr);
  // The view of the kind on track 1, opened again when a command closed it.
  const auto view = [doc](int kind) -> CView* {
    for (int attempt = 0; attempt < 2; ++attempt) {
      for (CView* v : doc->Views()) {
        if (kind == CMidDoc::kViewKindPianoRoll && dynamic_cast<midviews::CMidLayoutView*>(v)) return v;
        if (kind == CMidDoc::kViewKindEventList && dynamic_cast<midviews::CEventListView*>(v)) return v;
      }
      doc->OpenView(kind, 1);
    }
    return nullptr;
  };
  constexpr int roll = CMidDoc::kViewKindPianoRoll, list = CMidDoc::kViewKindEventList;
  midi::CMidSong& song = doc->Context().song;
  const auto key = [](CView* target, int k, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(target->GetCanvas(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(target->GetCanvas(), &release);
  };
  struct Step {
    const char* name;
    int view;
    UINT command;  // or 0 for the key
    int key;
    Qt::KeyboardModifiers mods;
  };
  const Step steps[] = {
      {"piano roll: Right", roll, 0, Qt::Key_Right, Qt::NoModifier},
      {"piano roll: Left", roll, 0, Qt::Key_Left, Qt::NoModifier},
      {"piano roll: Up", roll, 0, Qt::Key_Up, Qt::NoModifier},
      {"piano roll: Down", roll, 0, Qt::Key_Down, Qt::NoModifier},
      {"piano roll: Delete key", roll, 0, Qt::Key_Delete, Qt::NoModifier},
      {"piano roll: Cut", roll, midviews::kCmdEditCut, 0, {}},
      {"piano roll: Paste", roll, midviews::kCmdEditPaste, 0, {}},
      {"piano roll: Delete", roll, kDelete, 0, {}},
      {"event list: Cut", list, midviews::kCmdEditCut, 0, {}},
      {"event list: Paste", list, midviews::kCmdEditPaste, 0, {}},
      {"event list: Delete", list, kDelete, 0, {}},
      {"event list: Events > Delete", list, midviews::kCmdEventDelete, 0, {}},
      {"event list: Delete Track", list, midviews::kCmdDeleteTrack, 0, {}},
      {"piano roll: Delete Track", roll, midviews::kCmdDeleteTrack, 0, {}},
  };
  qv::test::MessageBoxRecorder boxes(IDYES);
  std::vector<std::string> changed;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    CView* v = view(s.view);
    ASSERT_NE(v, nullptr);
    if (auto* frame = dynamic_cast<CMDIChildWnd*>(v->GetParentFrame())) frame->MDIActivate();
    v->SendMessage(WM_COMMAND, midviews::kCmdSelectAll, 0);
    if (s.command == midviews::kCmdEditPaste) v->SendMessage(WM_COMMAND, midviews::kCmdEditCopy, 0);
    const std::vector<std::string> before = SongEvents(song);
    if (s.command) v->SendMessage(WM_COMMAND, s.command, 0);
    else key(v, s.key, s.mods);
    QApplication::processEvents();
    if (SongEvents(song) == before) continue;
    changed.push_back(s.name);
    // Ctrl+Z in a window of the song: the view may have closed, and the
    // user clicks one that is left.
    if (!main->MDIGetActive())
      for (CView* left : doc->Views())
        if (auto* frame = dynamic_cast<CMDIChildWnd*>(left->GetParentFrame())) frame->MDIActivate();
    main->SendMessage(WM_COMMAND, kUndo, 0);
    QApplication::processEvents();
    EXPECT_EQ(SongEvents(song), before) << "Undo does not give the song back";
  }
  // The sweep is no sweep unless the commands reached the song.
  for (const char* name : {"piano roll: Right", "piano roll: Cut", "event list: Delete"})
    EXPECT_NE(std::find(changed.begin(), changed.end(), std::string(name)), changed.end()) << name;
  doc->SetModifiedFlag(FALSE);
}

}  // namespace
}  // namespace qv::mididoc
