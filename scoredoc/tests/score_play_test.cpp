#include "scoredoc/score_play.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "midi/model/mid_curve.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/playback/output_device.h"
#include "midi/playback/play_timer.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/views/instrument_names.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/pickers.h"
#include "notation/edit/note_playback.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/recording_dc.h"
#include "platform/util/scale_factor.h"
#include "score/objects/object_services.h"
#include "score/performance/performance_links.h"
#include "score/performance/performance_tables.h"
#include "score/performance/score_follow.h"
#include "score/performance/score_tempo.h"
#include "score/performance/voice_settings.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/tests/store_fixture.h"
#include "score/store/voices.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/view_dialogs.h"
#include "tests/support/dialog_test_util.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;

const std::string kPiece = std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf";

// Runs the playing score to its end; the keys of the note-ons heard, in
// order. No window takes the library's refill requests here: fill as it plays.
std::vector<int> PlayToTheEnd(CScorePlayback& playback, playback::test::EngineTimer& timer) {
  for (double ms = 0; ms < 200000 && playback.IsPlaying(); ms += 10) {
    timer.At(ms);
    playback.Midi().RefillPlayBuffer(false);
  }
  std::vector<int> heard;
  for (const playback::test::Sent& m : timer.SentMessages())
    if ((m.msg & 0xF0) == 0x90 && (m.msg >> 16 & 0x7F) != 0) heard.push_back(static_cast<int>(m.msg >> 8 & 0x7F));
  return heard;
}

TEST(ScorePlayback, TheFollowMarkFramesThePlayedMeasureAndMovesThroughIt) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  ASSERT_EQ(playback.Performance().measures.size(), 2u);
  ASSERT_EQ(playback.Performance().end, 768);

  const std::optional<FollowMark> first = playback.MarkAt(0);
  const std::optional<FollowMark> second = playback.MarkAt(384);
  const std::optional<FollowMark> later = playback.MarkAt(384 + 192);
  ASSERT_TRUE(first && second && later);
  // Side by side in one system, the first measure ending where the second
  // starts, both over the two staves.
  EXPECT_EQ(first->measure.right, second->measure.left);
  EXPECT_LT(first->measure.left, first->measure.right);
  EXPECT_LT(second->measure.left, second->measure.right);
  EXPECT_EQ(first->measure.top, second->measure.top);
  EXPECT_EQ(first->measure.bottom, second->measure.bottom);
  EXPECT_GT(first->measure.bottom - first->measure.top, 150);  // staff 0 top to staff 1 bottom
  EXPECT_EQ(first->x, first->measure.left);
  EXPECT_EQ(later->x, (second->measure.left + second->measure.right) / 2);
  EXPECT_FALSE(playback.MarkAt(768));
  EXPECT_FALSE(playback.MarkAt(-1));
}

TEST(ScorePlayback, EachOutputPortInUseTakesTheScoresVolumeForIt) {
  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  for (int port = 0; port < 32; ++port) StoSetPortSetting(doc.Store(), port, 40 + port);
  doc.Playback().Rebuild();
  playback::PlaySetTimer(previous);
  std::vector<std::uint32_t> expected;
  const std::uint32_t mask = playback::PlayReadOutputMask();
  ASSERT_NE(mask, 0u);
  for (std::uint32_t port = 0; port < 32; ++port)
    if (mask >> port & 1)
      for (std::uint32_t command : {0x83000000u, 0x84000000u, 0x85000000u})
        expected.push_back(command | port << 12 | (40 + port));
  std::vector<std::uint32_t> sent;
  for (std::uint32_t m : timer.messages)
    if (m >> 24 >= 0x83 && m >> 24 <= 0x85) sent.push_back(m);
  EXPECT_EQ(sent, expected);
}

// A voice whose row names an output port that is not enabled sounds on the
// lowest enabled port instead of going silent.
TEST(ScorePlayback, AVoiceOnAPortNotEnabledMovesToAnEnabledOne) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  doc.Playback().Midi().Player().outputMask = 1u << 2;  // port 2 alone
  StoResetCursor(doc.Store(), 0);
  ASSERT_TRUE(StoSeekSection(doc.Store(), 0, 0));
  ASSERT_TRUE(StoSetVoiceCell(doc.Store(), 0, 0, 0, 1, 4, 1));  // row 1, channel 4
  doc.Playback().Rebuild();
  const midi::CMidTrack* track = doc.Playback().Midi().Context().song.GetTrack(1);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->ChannelMap(4), 2 * 16 + 4);
}

// Midi Devices is offered while the music is stopped; Step Time Record
// ends the performance's recording.
TEST(ScorePlayback, TheScoreWindowReachesMidiDevicesAndStepTimeRecord) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CCmdUI devices;
  devices.m_nID = kCmdPlayMidiDevices;
  devices.DoUpdate(&doc, true);
  EXPECT_TRUE(devices.m_bHandled);
  EXPECT_TRUE(devices.enabled());
  EXPECT_TRUE(doc.OnCmdMsg(kCmdPlayStepTimeRecord, 0, nullptr));
  EXPECT_FALSE(doc.Playback().Midi().Recorder().IsActive());
}

// A score imported into a document that played another converts afresh:
// the old performance is never played for it.
TEST(ScorePlayback, AnImportedScoreIsConvertedAgainBeforeItPlays) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  ASSERT_EQ(playback.Performance().end, 768);
  const std::string imported = std::string(QV_TEST_DATA_DIR) + "/../../../score/niff/tests/data/ties.nif";
  ASSERT_TRUE(doc.OnOpenDocument(imported.c_str()));
  EXPECT_TRUE(playback.IsStale());
  EXPECT_NE(playback.Performance().end, 768);
  EXPECT_FALSE(playback.IsStale());
}

// Converting an opened score brings the values kept in its records up to
// date (the columns' starts, the barlines' measures) without making an edit
// of it.
TEST(ScorePlayback, ConvertingAScoreKeepsItsMeasuresInItsRecords) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  constexpr std::uint32_t kStale = 0xDEADBEEF;
  // Calls `visit` with each column and barline record of the first staff.
  auto records = [&](auto visit) {
    ScoreStore* store = doc.Store();
    StoResetCursor(store, 3);
    ASSERT_TRUE(StoSeekSection(store, 3, 0) && StoSeekPage(store, 3, 0) && StoSeekSystem(store, 3, 0) &&
                StoSeekStaff(store, 3, 0));
    std::uint8_t* area = StoGetStaffRecords(store, 3);
    const int bytes = Get16(store->cursors[3].pStaff, layout::kStaffRecordBytes);
    for (int at = 0; at + 8 <= bytes && area[at + record_field::kLength] >= 8; at += area[at + record_field::kLength])
      if (StoTagIs(area + at, kTagVrte) || StoTagIs(area + at, kTagBarl)) visit(area + at);
  };
  int barlines = 0;
  records([&](std::uint8_t* r) {
    Set32(r, StoTagIs(r, kTagBarl) ? barl_field::kMeasureTicks : vrte_field::kWord18, kStale);
    barlines += StoTagIs(r, kTagBarl);
  });
  ASSERT_GT(barlines, 0);
  doc.SetModifiedFlag(FALSE);
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  const playback::ScorePerformance& p = playback.Performance();
  ASSERT_GT(p.measures.size(), 1u);
  std::vector<std::uint32_t> lengths;
  records([&](std::uint8_t* r) {
    if (StoTagIs(r, kTagBarl)) lengths.push_back(Get32(r, barl_field::kMeasureTicks));
    else EXPECT_LT(Get32(r, vrte_field::kWord18), p.measures[0].length);
  });
  ASSERT_FALSE(lengths.empty());
  EXPECT_EQ(lengths[0], p.measures[1].length);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.CanUndo());
}

TEST(ScorePlayback, ThePlayRangeCountsWrittenMeasuresFromOne) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  struct Case {
    ScorePlayRange range, kept;
    std::pair<std::int64_t, std::int64_t> ticks;
  };
  const Case cases[] = {
      {{1, 0}, {1, 0}, {0, 768}},   {{2, 0}, {2, 0}, {384, 768}},
      {{1, 1}, {1, 1}, {0, 384}},   {{0, -3}, {1, 0}, {0, 768}},  // below the first measure: from the start to the end
      {{2, 1}, {2, 2}, {384, 768}},                               // an end before the start plays the start measure
  };
  for (const Case& c : cases) {
    playback.SetRange(c.range);
    EXPECT_EQ(playback.Range(), c.kept) << c.range.first << ".." << c.range.last;
    EXPECT_EQ(playback.RangeTicks(), c.ticks) << c.range.first << ".." << c.range.last;
  }
}

// A range plays its measures whole and nothing outside it, also where the
// measures play longer than their signature (the sixteen measures of 4/4
// hold 2160 ticks each).
TEST(ScorePlayback, ARangePlaysItsLastMeasureWhole) {
  struct Case {
    std::string file;
    ScorePlayRange range;
  };
  const std::string sixteen = std::string(QV_TEST_DATA_DIR) + "/three_pages.enf";
  const Case cases[] = {{kPiece, {1, 1}}, {kPiece, {2, 2}}, {sixteen, {1, 8}}, {sixteen, {3, 8}}, {sixteen, {8, 8}}};
  for (const Case& c : cases) {
    playback::test::EngineTimer timer;
    playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
    CScoreDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument(c.file.c_str()));
    CScorePlayback& playback = doc.Playback();
    std::vector<int> expected;  // the keys that start in the range, with repeats
    for (const playback::PerformedNote& n : playback.Performance().notes) {
      const int number = playback.Performance().measures[static_cast<std::size_t>(n.measure)].written + 1;
      if (number >= c.range.first && number <= c.range.last) expected.push_back(n.key);
    }
    std::sort(expected.begin(), expected.end());
    playback.SetRange(c.range);
    ASSERT_TRUE(playback.Play());
    std::vector<int> heard = PlayToTheEnd(playback, timer);
    std::sort(heard.begin(), heard.end());
    playback.Stop();
    playback::PlaySetTimer(previous);
    EXPECT_FALSE(expected.empty()) << c.file << " " << c.range.first << ".." << c.range.last;
    EXPECT_EQ(heard, expected) << c.file << " " << c.range.first << ".." << c.range.last;
  }
}

// View > New MIDI View asks for the kind of view of the score's performance,
// its tracks listed, and does nothing more when cancelled.
TEST(ScorePlayback, NewMidiViewAsksForAViewOfThePerformance) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  std::string caption;
  int tracks = -1;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      caption = box->windowTitle().toStdString();
      if (auto* list = box->findChild<QListWidget*>()) tracks = list->count();
      box->reject();
    }
  });
  closer.start(20);
  ASSERT_TRUE(doc.OnCmdMsg(kCmdNewMidiView, CN_COMMAND, nullptr));
  EXPECT_EQ(caption, "New View");
  EXPECT_GT(tracks, 0);
  EXPECT_GT(doc.Playback().Performance().notes.size(), 0u);
}

// The piece converted, its performance the current MIDI document.
struct ConvertedPiece {
  CScoreDocument doc;
  bool opened = doc.OnOpenDocument(kPiece.c_str());
  CScorePlayback& playback = doc.Playback();
  mididoc::CMidDoc& midi = playback.Midi();
  ConvertedPiece() {
    playback.Rebuild();
    midi.MakeCurrent();
  }
};

// A change of colour mode converts the performance again at once, so its
// channel rows take the new mode.
TEST(ScorePlayback, AColourModeChangeConvertsThePerformanceAgain) {
  std::array<std::uint8_t, kViewSettingsSize> block{};
  SetViewSettingsBlock(block);
  ConvertedPiece piece;
  ASSERT_TRUE(piece.opened);
  for (const UINT mode : {kCmdColourByPart, kCmdColourByVoice, kCmdColourBlack}) {
    piece.playback.ScoreChanged(piece.doc.Store());
    ASSERT_TRUE(piece.playback.IsStale());
    ASSERT_TRUE(piece.doc.OnCmdMsg(mode, 0, nullptr));
    EXPECT_FALSE(piece.playback.IsStale()) << mode;
  }
  piece.doc.SetModifiedFlag(FALSE);
  SetViewSettingsBlock({});
}

// The console of a score's performance keeps its changes in the score's
// voices: the score is then modified, its MIDI is not edited, and the next
// conversion plays them.
TEST(ScorePlayback, TheConsoleSetsTheVoicesOfTheScore) {
  ConvertedPiece piece;
  ASSERT_TRUE(piece.opened);
  CScoreDocument& doc = piece.doc;
  CScorePlayback& playback = piece.playback;
  mididoc::CMidDoc& midi = piece.midi;
  // A second output port, for the strips' port boxes.
  const std::uint32_t ports = midi.Player().outputMask;
  midi.Player().outputMask |= 0b10;
  mididoc::MidShowConsole(true);
  mididoc::CPlaybackConsole* console = mididoc::CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  ASSERT_GT(console->StripCount(), 0);
  const mididoc::MidConsoleStrip strip = *console->StripVoice(0);
  ASSERT_GE(strip.track, 1);
  const playback::PerformancePart part = playback.Performance().parts[static_cast<std::size_t>(strip.track - 1)];
  ASSERT_EQ(part.voices[0].channel, strip.key & 0xF);
  doc.SetModifiedFlag(FALSE);
  midi.SetModifiedFlag(FALSE);

  auto stripId = [&](int column) {
    return static_cast<UINT>(mididoc::kConsoleFirstStripId + column);  // row 0
  };
  console->HandleScroll(stripId(mididoc::kStripVolume), SB_THUMBPOSITION, 70);
  console->HandleScroll(stripId(mididoc::kStripPan), SB_THUMBPOSITION, 34);
  skin::CPxComboBox* instrument = console->StripCombo(0, mididoc::kStripInstrument);
  ASSERT_NE(instrument, nullptr);
  instrument->SetCurSel(40);
  console->OnCommand(static_cast<WPARAM>(CBN_SELCHANGE) << 16 | stripId(mididoc::kStripInstrument), 0);

  StoResetCursor(doc.Store(), 3);
  ASSERT_TRUE(StoSeekSection(doc.Store(), 3, part.section));
  VoicePlayback stored;
  ASSERT_TRUE(StoGetVoicePlayback(doc.Store(), 3, part.position, 0, stored));
  EXPECT_EQ(stored.volume, 70);
  EXPECT_EQ(stored.pan, 34 - 64);
  EXPECT_EQ(stored.program, 40);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_FALSE(midi.IsModified());
  const playback::VoiceOutput heard = playback.Performance().parts[static_cast<std::size_t>(strip.track - 1)].voices[0];
  EXPECT_EQ(heard.volume, 70);
  EXPECT_EQ(heard.pan, 34);
  EXPECT_EQ(heard.program, 40);

  // A port chosen for the strip moves the voice to that port's row.
  skin::CPxComboBox* port = console->StripCombo(0, mididoc::kStripPort);
  ASSERT_NE(port, nullptr);
  ASSERT_EQ(port->GetCount(), 2);
  port->SetCurSel(1);
  console->OnCommand(static_cast<WPARAM>(CBN_SELCHANGE) << 16 | stripId(mididoc::kStripPort), 0);
  StoResetCursor(doc.Store(), 3);
  ASSERT_TRUE(StoSeekSection(doc.Store(), 3, part.section));
  ASSERT_TRUE(StoGetVoicePlayback(doc.Store(), 3, part.position, 0, stored));
  EXPECT_EQ(std::tuple(stored.row, stored.channel), std::tuple(1, part.voices[0].channel));
  const playback::VoiceOutput moved = playback.Performance().parts[static_cast<std::size_t>(strip.track - 1)].voices[0];
  EXPECT_EQ(std::tuple(moved.port, moved.channel, moved.program), std::tuple(1, part.voices[0].channel, 40));

  // Default: every voice takes the default settings again.
  console->OnCommand(mididoc::kConsoleDefault, 0);
  StoResetCursor(doc.Store(), 3);
  ASSERT_TRUE(StoSeekSection(doc.Store(), 3, part.section));
  ASSERT_TRUE(StoGetVoicePlayback(doc.Store(), 3, part.position, 0, stored));
  EXPECT_EQ(std::tuple(stored.volume, stored.pan), std::tuple(100, 0));
  EXPECT_NE(stored.channel, 255);
  EXPECT_EQ(playback.Performance().parts[static_cast<std::size_t>(strip.track - 1)].voices[0].volume, 100);
  mididoc::MidShowConsole(false);
  midi.Player().outputMask = ports;
  doc.SetModifiedFlag(FALSE);
}

// Velocity/Duration on the performance, and its Undo, keep the new
// velocities in the score: the written velocity moves by the change.
TEST(ScorePlayback, VelocitiesEditedOnTheMidiSideGoBackIntoTheScore) {
  ConvertedPiece piece;
  ASSERT_TRUE(piece.opened);
  CScoreDocument& doc = piece.doc;
  mididoc::CMidDoc& midi = piece.midi;
  midi::CMidDocContext& ctx = midi.Context();
  midi::CMidEvent* note = nullptr;
  std::optional<playback::ScorePlace> place;
  {
    midi::MidScopedDocument scope(ctx);
    const auto& events = ctx.song.GetTrack(1)->Events();
    for (midi::EventPos p = events.Head(); p && !note; p = events.NextOf(p))
      if (events.At(p)->IsNoteOn()) note = events.At(p);
    ASSERT_NE(note, nullptr);
    place = playback::PlayScorePlaceOfEvent(*note);
    ASSERT_TRUE(place);
    note->SetSelected(true, false, nullptr);
  }
  auto written = [&] {
    StoResetCursor(doc.Store(), 3);
    EXPECT_TRUE(StoSeekSection(doc.Store(), 3, place->section) && StoSeekPage(doc.Store(), 3, place->page) &&
                StoSeekSystem(doc.Store(), 3, place->system) && StoSeekStaff(doc.Store(), 3, place->staff));
    const std::uint8_t* r = StoGetStaffRecords(doc.Store(), 3) + place->offset;
    EXPECT_TRUE(StoTagIs(r, kTagNote));
    return static_cast<int>(r[note_field::kVelocity]);
  };
  const int before = note->GetVelocity(), writtenBefore = written();
  doc.SetModifiedFlag(FALSE);
  qv::test::WhenModalShown<midviews::CVelocityDurationDlg>([](midviews::CVelocityDurationDlg* d) {
    d->SetDlgItemText(midviews::CVelocityDurationDlg::kVelocityEdit, "50");
    d->OnOK();
  });
  midi.OnCmdMsg(22465, 0, nullptr);  // Edit > Velocity/Duration
  const int after = note->GetVelocity();
  ASSERT_NE(after, before);
  EXPECT_EQ(written(), writtenBefore + after - before);
  EXPECT_TRUE(doc.IsModified());
  midi.OnCmdMsg(57643, 0, nullptr);  // Undo
  EXPECT_EQ(note->GetVelocity(), before);
  EXPECT_EQ(written(), writtenBefore);
  midi.SetModifiedFlag(FALSE);
  // A velocity curve drawn in the controller view: the same change.
  {
    midi::MidScopedDocument scope(ctx);
    midi::CMidPointCurve curve;
    curve.AddPoint(0, 30);
    curve.AddPoint(static_cast<std::int64_t>(note->GetAbsoluteTime()) + 1, 30);
    ctx.song.GetTrack(1)->ApplyVelocityCurve(curve);
  }
  ASSERT_NE(note->GetVelocity(), before);
  EXPECT_EQ(written(), writtenBefore + note->GetVelocity() - before);
  midi.SetModifiedFlag(FALSE);
  doc.SetModifiedFlag(FALSE);
}

// A tempo curve drawn over the performance's first track becomes the
// score's tempo curve, and Undo on the MIDI side takes it back out.
TEST(ScorePlayback, TheFirstTracksTempoCurveGoesIntoTheScore) {
  ConvertedPiece piece;
  ASSERT_TRUE(piece.opened);
  CScoreDocument& doc = piece.doc;
  mididoc::CMidDoc& midi = piece.midi;
  midi::CMidDocContext& ctx = midi.Context();
  auto curve = [&] {
    const auto bytes = StoGetTempoCurve(doc.Store());
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
  const std::vector<std::uint8_t> before = curve();
  doc.SetModifiedFlag(FALSE);
  {
    midi::MidScopedDocument scope(ctx);
    midi::CMidPointCurve drawn;
    drawn.AddPoint(0, 90);
    ctx.song.GetTrack(0)->ApplyControllerCurve(drawn, midi::kCurveTempo, 0);
  }
  const playback::ScoreTempoCurve read = playback::PlayReadTempoCurve(doc.Store());
  ASSERT_EQ(read.state, playback::TempoCurveState::kGood);
  const int first = piece.playback.Performance().measures.front().number;
  std::vector<std::tuple<int, std::uint32_t, int>> items;
  for (const midi::GrCtTempoItem& it : read.items.Items()) items.emplace_back(it.measure, it.offset, it.value);
  EXPECT_EQ(items, (std::vector<std::tuple<int, std::uint32_t, int>>{{first, 0, 90}}));
  EXPECT_TRUE(doc.IsModified());
  midi.OnCmdMsg(57643, 0, nullptr);  // Undo
  EXPECT_EQ(curve(), before);
  midi.SetModifiedFlag(FALSE);
  doc.SetModifiedFlag(FALSE);
}

// The console's general volume of each enabled port, the louder side, is
// kept in the score, which plays the port at it; an unchanged value leaves
// the score unmodified.
// With the score coloured by part, each track of its performance pairs a
// voice's channel with the voice's score part, and the console's swatch
// chooses that part's colour in the score.
TEST(ScorePlayback, TheConsoleColoursAVoiceByItsScorePart) {
  ConvertedPiece piece;
  ASSERT_TRUE(piece.opened);
  ASSERT_TRUE(piece.doc.OnCmdMsg(kCmdColourByPart, 0, nullptr));
  mididoc::MidShowConsole(true);
  mididoc::CPlaybackConsole* console = mididoc::CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  ASSERT_GT(console->StripCount(), 0);
  // A score without parts has no part colour to choose.
  ASSERT_EQ(playback::PlayPartColours(piece.doc.Store()).size(), 0u);
  {
    qv::test::MessageBoxRecorder boxes;
    console->StripColour(0)->SendMessage(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(boxes.Count(), 1);
  }
  // Two parts, the second blue; the piece's voices name part 0 or 1.
  std::uint8_t* table = piece.doc.Store()->partTable.data();
  Set16(table, layout::kPartCount, 2);
  Set32(table, layout::kPartEntries + layout::kPartSettings, 0x0000C0);
  Set32(table, layout::kPartEntries + kPartEntrySize + layout::kPartSettings, 0xC00000);
  piece.playback.Rebuild();
  const std::vector<std::uint32_t> colours = playback::PlayPartColours(piece.doc.Store());
  ASSERT_EQ(colours.size(), 2u);
  const mididoc::MidConsoleStrip strip = *console->StripVoice(0);
  ASSERT_GE(strip.track, 1);
  const playback::PerformancePart& part = piece.playback.Performance().parts[static_cast<std::size_t>(strip.track - 1)];
  const midi::CMidTrack* track = piece.midi.Context().song.GetTrack(strip.track);
  ASSERT_NE(track, nullptr);
  ASSERT_GE(track->UsedRows(), 1);
  EXPECT_EQ(track->Row(0).first, part.voices[0].channel);
  EXPECT_EQ(track->Row(0).second, part.scoreParts[0]);
  const auto scorePart = static_cast<std::size_t>(part.scoreParts[0]);
  ASSERT_LT(scorePart, colours.size());
  EXPECT_EQ(mididoc::MidConsoleStripColour(piece.midi, strip), colours[scorePart]);

  piece.doc.SetModifiedFlag(FALSE);
  static constexpr std::uint32_t kChosen = 0x204080;
  console->chooseColour = [](qv::gdi::ColorRef) { return std::optional<qv::gdi::ColorRef>(kChosen); };
  console->StripColour(0)->SendMessage(WM_LBUTTONDOWN, 0, 0);
  console->chooseColour = nullptr;
  EXPECT_EQ(playback::PlayPartColours(piece.doc.Store())[scorePart], kChosen);
  EXPECT_EQ(console->StripColour(0)->Color(), kChosen);
  EXPECT_TRUE(piece.doc.IsModified());
  // The score's drawing takes the part's colour from the same entry.
  EXPECT_EQ(piece.doc.DrawingSettings().colourMode, notation::ColourMode::ByPart);
  // Another colour mode: the open console shows the channel's colour again,
  // and the part's when the score colours by part once more.
  ASSERT_TRUE(piece.doc.OnCmdMsg(kCmdColourByVoice, 0, nullptr));
  EXPECT_EQ(console->StripColour(0)->Color(), midviews::ChannelColour(strip.key & 0xF));
  ASSERT_TRUE(piece.doc.OnCmdMsg(kCmdColourByPart, 0, nullptr));
  EXPECT_EQ(console->StripColour(0)->Color(), kChosen);
}

// A channel's program reported from outside reaches the performance's
// track when the console shows it, without editing the performance.
TEST(ScorePlayback, TheConsoleKeepsAReportedProgramInThePerformance) {
  ConvertedPiece piece;
  ASSERT_TRUE(piece.opened);
  mididoc::MidShowConsole(true);
  mididoc::CPlaybackConsole* console = mididoc::CPlaybackConsole::Instance();
  ASSERT_NE(console, nullptr);
  ASSERT_GT(console->StripCount(), 0);
  const mididoc::MidConsoleStrip strip = *console->StripVoice(0);
  midi::CMidTrack* track = piece.midi.Context().song.GetTrack(strip.track);
  ASSERT_NE(track, nullptr);
  const int before = track->GetProgramAt(strip.slot, 0);
  const int program = before == 40 ? 41 : 40;
  piece.midi.SetModifiedFlag(FALSE);
  const bool undoable = !piece.midi.Context().song.Undo().IsEmpty();
  piece.midi.Context().channelSettings[strip.key].program = static_cast<std::uint8_t>(program);
  console->OnDocumentUpdate(piece.midi, mididoc::kHintChannelValues);
  EXPECT_EQ(track->GetProgramAt(strip.slot, 0), program);
  EXPECT_EQ(console->StripCombo(0, mididoc::kStripInstrument)->GetCurSel(), program);
  EXPECT_FALSE(piece.midi.IsModified());
  EXPECT_EQ(!piece.midi.Context().song.Undo().IsEmpty(), undoable) << "no undo step";
}

TEST(ScorePlayback, TheConsolesGeneralVolumeIsKeptInTheScore) {
  ConvertedPiece piece;
  ASSERT_TRUE(piece.opened);
  auto& ports = midviews::MviewOutPortRecords();
  std::vector<std::pair<std::uint8_t, std::uint8_t>> kept;
  for (int port = 0; port < 3; ++port) kept.emplace_back(ports[port].leftVolume, ports[port].rightVolume);
  for (int port = 0; port < 3; ++port) StoSetPortSetting(piece.doc.Store(), port, 80);
  ports[0].leftVolume = 30, ports[0].rightVolume = 55;
  ports[1].leftVolume = 10, ports[1].rightVolume = 10;
  ports[2].leftVolume = 70, ports[2].rightVolume = 20;
  piece.midi.Player().outputMask = 0b101;
  piece.doc.SetModifiedFlag(FALSE);
  piece.midi.SaveSettingsToScore();
  EXPECT_EQ(StoGetPortSetting(piece.doc.Store(), 0), 55);
  EXPECT_EQ(StoGetPortSetting(piece.doc.Store(), 1), 80) << "a port not enabled";
  EXPECT_EQ(StoGetPortSetting(piece.doc.Store(), 2), 70);
  EXPECT_TRUE(piece.doc.IsModified());
  piece.doc.SetModifiedFlag(FALSE);
  piece.midi.SaveSettingsToScore();
  EXPECT_FALSE(piece.doc.IsModified());
  for (int port = 0; port < 3; ++port) std::tie(ports[port].leftVolume, ports[port].rightVolume) = kept[port];
}

// Saving as MIDI asks, while the flag says so, whether the file is for
// notation programs; the answer is kept and a ticked box stops the question.
TEST(ScorePlayback, SavingAsMidiAsksWhetherArticulationsAreRemoved) {
  struct Shell : IObjectServices {
    std::uint32_t word = 0;
    int answer = 0, tick = 0, asked = 0;
    int CollectBracketGroups(CScoreAccess&, int) override { return 1; }
    int ControllerModeByte() override { return 0; }
    std::uint32_t ApplicationSettingsWord() override { return word; }
    void SetApplicationSettingsWord(std::uint32_t w) override { word = w; }
    int CheckMessageBox(int, int, int, int, int&) override { return 0; }
    int CheckMessageBoxChoice(int caption, int message, int checkText, int first, int second, int, int defaultButton,
                              int& checked) override {
      EXPECT_EQ(std::tuple(caption, message, checkText, first, second, defaultButton),
                std::tuple(57344, 303, 30, 304, 305, 2));
      ++asked;
      checked = tick;
      return answer;
    }
  };
  constexpr std::uint32_t kAsk = 0x40000, kKeep = 0x80000, kOther = 0x1001;
  struct Case {
    std::uint32_t flags;
    int answer, tick;
    bool asked, removed;
    std::uint32_t after;
  } cases[] = {
      {kOther | kAsk, 1, 0, true, true, kOther | kAsk},           // Remove Articulations
      {kOther | kAsk | kKeep, 1, 1, true, true, kOther},          // ... and do not ask again
      {kOther | kAsk, 2, 0, true, false, kOther | kAsk | kKeep},  // Leave Articulations
      {kOther | kKeep, 1, 0, false, false, kOther | kKeep},       // not asked: the kept answer
      {kOther, 2, 0, false, true, kOther},
  };
  for (const Case& c : cases) {
    Shell shell;
    shell.word = c.flags;
    shell.answer = c.answer;
    shell.tick = c.tick;
    ObjSetServices(&shell);
    EXPECT_EQ(AskMidiWithoutArticulations(), c.removed) << std::hex << c.flags;
    ObjSetServices(nullptr);
    EXPECT_EQ(shell.asked, c.asked ? 1 : 0) << std::hex << c.flags;
    EXPECT_EQ(shell.word, c.after) << std::hex << c.flags;
  }
  EXPECT_FALSE(AskMidiWithoutArticulations()) << "without a shell the file keeps them";
}

// The first note record of the first staff, open in cursor 3.
std::uint8_t* FirstNote(ScoreStore* store) {
  StoResetCursor(store, 3);
  if (!StoSeekSection(store, 3, 0) || !StoSeekPage(store, 3, 0) || !StoSeekSystem(store, 3, 0) ||
      !StoSeekStaff(store, 3, 0))
    return nullptr;
  std::uint8_t* records = StoGetStaffRecords(store, 3);
  const int bytes = Get16(store->cursors[3].pStaff, layout::kStaffRecordBytes);
  for (int off = 0; off + 8 <= bytes && records[off + record_field::kLength] >= 8; off += records[off + 4])
    if (StoTagIs(records + off, kTagNote)) return records + off;
  return nullptr;
}

TEST(ScorePlayback, AnEditedNoteChangesThePerformanceOfItsMeasureOnly) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  notation::NotePlayback* edits = notation::NotaNotePlayback();
  ASSERT_NE(edits, nullptr);
  const playback::ScorePerformance before = playback.Performance();
  std::uint8_t* note = FirstNote(doc.Store());
  ASSERT_NE(note, nullptr);

  // While updates are off an edit leaves the performance alone.
  edits->SetMidiUpdateEnabled(false);
  ++note[note_field::kStep];  // D5 tied over two quarters becomes E5
  edits->UpdateMidiForNote(doc.Store(), 0);
  EXPECT_EQ(playback.Performance().notes.size(), before.notes.size());
  EXPECT_EQ(playback.Performance().notes[0].key, 74);
  edits->SetMidiUpdateEnabled(true);

  edits->UpdateMidiForNote(doc.Store(), 0);
  const playback::ScorePerformance& after = playback.Performance();
  auto laterMeasures = [](const playback::ScorePerformance& p) {
    std::vector<std::tuple<int, std::int64_t, std::int64_t>> out;
    for (const playback::PerformedNote& n : p.notes)
      if (n.measure != 0) out.emplace_back(n.key, n.start, n.length);
    return out;
  };
  EXPECT_EQ(laterMeasures(after), laterMeasures(before));
  EXPECT_FALSE(laterMeasures(after).empty());
  // The tie no longer joins two notes of one key.
  ASSERT_EQ(after.notes.size(), before.notes.size() + 1);
  EXPECT_EQ(after.notes[0].key, 76);
  EXPECT_EQ(after.notes[0].length, 96);
}

// Once the MIDI side was edited, a score edit asks before the performance is
// converted again: kept, the edited MIDI stays and plays; refreshed, the score
// is converted once. Play on a current performance converts nothing.
TEST(ScorePlayback, AnEditAfterMidiEditsAsksBeforeConvertingAgain) {
  using Choice = mididoc::CMidDoc::RefreshChoice;
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  mididoc::CMidDoc& midi = playback.Midi();
  struct Reloads : CView {
    int count = 0;
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject*) override { count += hint == mididoc::kHintTracksReloaded; }
  };
  auto* reloads = new Reloads;
  midi.AddView(reloads);
  int asked = 0;
  Choice answer = Choice::KeepMidi;
  midi.askRefresh = [&](bool) {
    ++asked;
    return answer;
  };
  const std::uint8_t* note = FirstNote(doc.Store());
  ASSERT_NE(note, nullptr);
  const int key = playback.Performance().notes[0].key;

  // No MIDI edits: an edit asks nothing and converts when needed.
  playback.ScoreChanged(doc.Store());
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(playback.Performance().notes[0].key, key);

  midi.SetModifiedFlag(TRUE);  // an edit in a MIDI view
  reloads->count = 0;
  FirstNote(doc.Store())[note_field::kStep] += 1;
  playback.ScoreChanged(doc.Store());
  EXPECT_EQ(asked, 0) << "asked once the edit is done";
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(reloads->count, 0);
  EXPECT_EQ(playback.Performance().notes[0].key, key) << "kept: the edited MIDI stays";
  EXPECT_TRUE(midi.IsModified());

  answer = Choice::Refresh;
  playback.ScoreChanged(doc.Store());
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, 2);
  EXPECT_NE(playback.Performance().notes[0].key, key);
  EXPECT_FALSE(midi.IsModified());
  const int conversions = reloads->count;
  EXPECT_GE(conversions, 1);

  // Play on a current performance converts nothing more; Space on edited
  // MIDI asks, and refreshed it converts once.
  ASSERT_TRUE(playback.Play());
  playback.Stop();
  EXPECT_EQ(reloads->count, conversions);
  midi.SetModifiedFlag(TRUE);
  constexpr UINT kSpace = 32922;
  midi.OnCmdMsg(kSpace, 0, nullptr);
  EXPECT_EQ(asked, 3);
  playback.Stop();
  EXPECT_EQ(reloads->count, 2 * conversions);
  midi.RemoveView(reloads);
  delete reloads;
}

// An edit made while the score plays is heard without a Stop: the score is
// converted again and the music goes on.
TEST(ScorePlayback, AnEditWhileTheScorePlaysIsHeardAtOnce) {
  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  ASSERT_TRUE(playback.Play());
  std::uint8_t* note = FirstNote(doc.Store());
  ASSERT_NE(note, nullptr);
  ++note[note_field::kStep];  // D5 becomes E5
  notation::NotaNotePlayback()->UpdateMidiForNote(doc.Store(), 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(playback.IsPlaying());
  EXPECT_FALSE(playback.IsStale());
  const std::vector<int> heard = PlayToTheEnd(playback, timer);
  playback.Stop();
  playback::PlaySetTimer(previous);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 76);
}

// A drag edits at every step while the pointer is held: the music is
// converted once, after the drag is let go, and then plays the last step.
TEST(ScorePlayback, ADragWhileTheScorePlaysIsConvertedOnceItIsLetGo) {
  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  ASSERT_TRUE(playback.Play());
  std::uint8_t* note = FirstNote(doc.Store());
  ASSERT_NE(note, nullptr);
  CWnd view;
  view.SetCapture();
  for (int step = 0; step < 2; ++step) {  // D5 to E5 to F5
    ++note[note_field::kStep];
    notation::NotaNotePlayback()->UpdateMidiForNote(doc.Store(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(playback.IsStale());
  }
  ReleaseCapture();
  for (int i = 0; i < 50 && playback.IsStale(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(playback.IsStale());
  EXPECT_TRUE(playback.IsPlaying());
  const std::vector<int> heard = PlayToTheEnd(playback, timer);
  playback.Stop();
  playback::PlaySetTimer(previous);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 77);
}

TEST(ScorePlayback, EditsOutsideTheNotesMakeThePerformanceStale) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  const playback::ScorePerformance before = playback.Performance();
  ScoreStore* store = doc.Store();
  // The first staff's clef becomes a bass clef through the store.
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
              StoSeekStaff(store, 0, 0));
  const Rect16 staff = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
  std::uint8_t* records = StoGetStaffRecords(store, 0);
  const int bytes = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
  Point16 at{};
  for (int off = 0; off + 8 <= bytes && records[off + record_field::kLength] >= 8; off += records[off + 4])
    if (StoTagIs(records + off, kTagClef)) {
      const Rect16 box = GetRect(records + off, 8);
      at = {static_cast<std::int16_t>(staff.left + (box.left + box.right) / 2),
            static_cast<std::int16_t>(staff.top + (box.top + box.bottom) / 2)};
      break;
    }
  ASSERT_GE(StoSetClefAt(store, at, 2), 0);
  EXPECT_TRUE(playback.IsStale());
  const playback::ScorePerformance& after = playback.Performance();
  EXPECT_FALSE(playback.IsStale());
  ASSERT_EQ(after.notes.size(), before.notes.size());
  // The same staff positions read in the bass clef sound lower.
  EXPECT_LT(after.notes[0].key, before.notes[0].key);
}

TEST(ScorePlayback, FollowMessagesMoveTheMarkToTheSoundingNote) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  CScorePlayback& playback = doc.Playback();
  const playback::ScorePerformance p = playback.Performance();
  ASSERT_GE(p.notes.size(), 2u);
  // A note of the second measure.
  const auto later = std::find_if(p.notes.begin(), p.notes.end(), [](const auto& n) { return n.measure == 1; });
  ASSERT_NE(later, p.notes.end());
  const auto word = [](const playback::ScorePlace& at) {
    return playback::PlayFollowPositionWord(at.section, at.page, at.system, at.staff);
  };
  auto& flow = playback.Midi().follow;
  for (int i = 0; i < 3; ++i) flow.Count();
  playback.OnFollowMessage(midi::kFollowNoteOn, static_cast<std::uint32_t>(later->place.offset), word(later->place));
  EXPECT_TRUE(playback.FollowedByMessages());
  EXPECT_EQ(playback.Position(), later->start);
  EXPECT_EQ(playback.MarkAt(playback.Position())->measure.left, playback.MarkAt(384)->measure.left);
  // Each message is acknowledged; a note-off leaves the mark where it is.
  playback.OnFollowMessage(midi::kFollowNoteOff, static_cast<std::uint32_t>(later->place.offset), word(later->place));
  EXPECT_EQ(flow.Backlog(), 1);
  EXPECT_EQ(playback.Position(), later->start);
  // A place the performance does not hold moves nothing.
  playback::ScorePlace nowhere = later->place;
  nowhere.offset += 1;
  playback.OnFollowMessage(midi::kFollowNoteOn, static_cast<std::uint32_t>(nowhere.offset), word(nowhere));
  EXPECT_EQ(playback.Position(), later->start);
  // The end of the music takes the mark away.
  playback.OnFollowMessage(midi::kFollowPause, 0, word(later->place));
  EXPECT_FALSE(playback.FollowedByMessages());
  EXPECT_FALSE(playback.MarkAt(playback.Position()));
}

// The follow word of a note's place (no pass).
std::uint32_t FollowWord(const playback::ScorePlace& at) {
  return playback::PlayFollowPositionWord(at.section, at.page, at.system, at.staff);
}

// The drawing calls of the score's first page.
std::vector<std::string> FirstPageCalls(CScoreDocument& doc) {
  gdi::RecordingDC dc(2550, 3300);
  ScoreStore* store = doc.Store();
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0);
  doc.Editor()->DrawPage(0, dc, ScaleFactor(1, 1));
  return dc.Calls();
}

// A note-on puts the note's chord among the editor's played notes (drawn in
// the played colour), its note-off takes it out, and the end of the music
// clears what is left; a message naming no note changes nothing.
TEST(ScorePlayback, FollowedNotesFeedThePlayedChords) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  const CPlayedNoteTable& ring = doc.Editor()->m_followRing;
  const playback::ScorePerformance p = doc.Playback().Performance();
  ASSERT_GE(p.notes.size(), 2u);
  const auto send = [&](std::uint32_t message, const playback::ScorePlace& at) {
    doc.Playback().OnFollowMessage(message, static_cast<std::uint32_t>(at.offset), FollowWord(at));
  };
  const auto playedColourDrawn = [&] {
    const std::vector<std::string> calls = FirstPageCalls(doc);
    return std::count(calls.begin(), calls.end(), "SetTextColor(FF00FF)");
  };
  ASSERT_EQ(playedColourDrawn(), 0);
  const playback::PerformedNote& first = p.notes[0];
  send(midi::kFollowNoteOn, first.place);
  ASSERT_EQ(ring.WriteCounter() - ring.ReadCounter(), 1);
  // The entry names the chord: the note's voice record and its stem, at the
  // note's staff.
  {
    const PlayedNote& e = ring.At(ring.ReadCounter());
    EXPECT_EQ(e.position, FollowWord(first.place));
    ScoreStore* store = doc.Store();
    StoResetCursor(store, 0);
    ASSERT_TRUE(StoSeekSection(store, 0, first.place.section) && StoSeekPage(store, 0, first.place.page) &&
                StoSeekSystem(store, 0, first.place.system) && StoSeekStaff(store, 0, first.place.staff));
    const std::uint8_t* records = StoGetStaffRecords(store, 0);
    EXPECT_TRUE(StoTagIs(records + e.voice, kTagVrte) || StoTagIs(records + e.voice, kTagGrcn));
    EXPECT_TRUE(StoTagIs(records + e.key, kTagStem));
    EXPECT_LT(e.voice, e.key);
    EXPECT_LT(e.key, first.place.offset);
    for (int off = e.key + records[e.key + record_field::kLength]; off < first.place.offset;
         off += records[off + record_field::kLength])
      EXPECT_FALSE(StoTagIs(records + off, kTagStem)) << "a stem between the entry's stem and its note";
  }
  EXPECT_GT(playedColourDrawn(), 0);
  // The same note again is not queued twice; a place that starts no note
  // is not queued at all.
  send(midi::kFollowNoteOn, first.place);
  playback::ScorePlace nowhere = first.place;
  nowhere.offset += 1;
  send(midi::kFollowNoteOn, nowhere);
  EXPECT_EQ(ring.WriteCounter() - ring.ReadCounter(), 1);
  send(midi::kFollowNoteOff, first.place);
  EXPECT_EQ(ring.WriteCounter(), ring.ReadCounter());
  EXPECT_EQ(playedColourDrawn(), 0);
  // Notes still sounding when the music ends are cleared.
  send(midi::kFollowNoteOn, p.notes[0].place);
  send(midi::kFollowNoteOn, p.notes[1].place);
  EXPECT_GT(ring.WriteCounter(), ring.ReadCounter());
  send(midi::kFollowPause, first.place);
  EXPECT_EQ(ring.WriteCounter(), ring.ReadCounter());
  EXPECT_EQ(playedColourDrawn(), 0);
}

// A note that ends on a page the music has left takes the other played
// chords of that page with it; those of the page now played stay.
TEST(ScorePlayback, ANoteEndingOnALeftPageClearsThatPagesPlayedChords) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/three_pages.enf").c_str()));
  const CPlayedNoteTable& ring = doc.Editor()->m_followRing;
  const playback::ScorePerformance p = doc.Playback().Performance();
  std::vector<playback::ScorePlace> first, second;  // notes of two stems on page 0, one on page 1
  for (const playback::PerformedNote& n : p.notes) {
    if (n.place.page == 0 && first.size() < 2 &&
        (first.empty() || first[0].offset != n.place.offset || first[0].staff != n.place.staff))
      first.push_back(n.place);
    if (n.place.page == 1 && second.empty()) second.push_back(n.place);
  }
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  const auto send = [&](std::uint32_t message, const playback::ScorePlace& at) {
    doc.Playback().OnFollowMessage(message, static_cast<std::uint32_t>(at.offset), FollowWord(at));
  };
  const auto pagesQueued = [&] {
    std::vector<int> pages;
    for (int i = ring.ReadCounter(); i != ring.WriteCounter(); ++i)
      if (ring.At(i).key) pages.push_back(static_cast<int>(ring.At(i).position >> 16 & 0xFF));
    return pages;
  };
  send(midi::kFollowNoteOn, first[0]);
  send(midi::kFollowNoteOn, first[1]);
  send(midi::kFollowNoteOn, second[0]);
  ASSERT_EQ(pagesQueued(), (std::vector<int>{0, 0, 1}));
  send(midi::kFollowNoteOff, first[0]);
  EXPECT_EQ(pagesQueued(), (std::vector<int>{1}));
}

// The colour each of the given syllables is drawn in on the score's first
// page ("" when it is not drawn).
std::vector<std::string> SyllableColours(CScoreDocument& doc, const std::vector<std::string>& syllables) {
  gdi::RecordingDC dc(2550, 3300);
  ScoreStore* store = doc.Store();
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0);
  doc.Editor()->DrawPage(0, dc, ScaleFactor(1, 1));
  std::vector<std::string> out;
  const std::vector<std::string>& calls = dc.Calls();
  for (const std::string& syllable : syllables) {
    const std::string text = "\"" + syllable + " \"";
    const auto it = std::find_if(calls.begin(), calls.end(),
                                 [&](const std::string& c) { return c.find(text) != std::string::npos; });
    const auto colour = std::find_if(std::make_reverse_iterator(it), calls.rend(),
                                     [](const std::string& c) { return c.rfind("SetTextColor(", 0) == 0; });
    out.push_back(it == calls.end() || colour == calls.rend() ? "" : *colour);
  }
  return out;
}

// A lyric message marks the syllable of the verse its pass sings (passes
// count from 1) in magenta; the end of the music takes the mark away.
TEST(ScorePlayback, TheSungSyllableIsThatOfThePassesVerse) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/lyrics.enf").c_str()));
  CScorePlayback& playback = doc.Playback();
  const playback::ScorePerformance p = playback.Performance();
  ASSERT_FALSE(p.lyrics.empty());
  const playback::ScorePlace at = p.lyrics.front().place;
  const std::uint32_t word = playback::PlayFollowPositionWord(at.section, at.page, at.system, at.staff);
  const auto colours = [&] { return SyllableColours(doc, {"Sing", "Now"}); };
  const std::vector<std::string> plain = colours();
  ASSERT_NE(plain[0], "");
  ASSERT_NE(plain[0], "SetTextColor(FF00FF)");
  const std::string sung = "SetTextColor(FF00FF)";
  playback.OnFollowMessage(midi::kFollowLyric, static_cast<std::uint32_t>(at.offset), word | 1u << 29);
  EXPECT_EQ(colours(), (std::vector<std::string>{sung, plain[1]}));
  playback.OnFollowMessage(midi::kFollowLyric, static_cast<std::uint32_t>(at.offset), word | 2u << 29);
  EXPECT_EQ(colours(), (std::vector<std::string>{plain[0], sung}));
  playback.OnFollowMessage(midi::kFollowPause, 0, word);
  EXPECT_EQ(colours(), plain);
}

// Staves that sing together each show their syllable: a lyric message of
// one staff leaves the mark of the other. The end of the music takes both
// away, and so does the music going on into the next system.
TEST(ScorePlayback, EveryStaffShowsTheSyllableItSings) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/texts.enf").c_str()));
  ScoreStore* store = doc.Store();
  notation::CScoreDocEditor& editor = *doc.Editor();
  // The first chord of each of the two staves sings a syllable of its own.
  const std::array<std::string, 2> syllables = {"Sopra", "Sotto"};
  std::array<int, 2> chords{};
  for (int staff = 0; staff < 2; ++staff) {
    StoResetCursor(store, 0);
    ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
                StoSeekStaff(store, 0, staff));
    const notation::StaffRecordView view(store, 0);
    int chord = -1;
    for (int off = 0; off >= 0 && chord < 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagVrte)) chord = off;
    ASSERT_GE(chord, 0);
    chords[static_cast<std::size_t>(staff)] = chord;
    editor.SetLyric(0, chord, std::string("\x04\x0d") + syllables[static_cast<std::size_t>(staff)]);
  }
  const std::vector<std::string> plain = SyllableColours(doc, {syllables.begin(), syllables.end()});
  ASSERT_NE(plain[0], "");
  ASSERT_NE(plain[1], "");
  CScorePlayback& playback = doc.Playback();
  const auto sing = [&](int system, int staff) {
    playback.OnFollowMessage(midi::kFollowLyric, static_cast<std::uint32_t>(chords[static_cast<std::size_t>(staff)]),
                             playback::PlayFollowPositionWord(0, 0, system, staff, 1));
  };
  const auto colours = [&] { return SyllableColours(doc, {syllables.begin(), syllables.end()}); };
  const std::string sung = "SetTextColor(FF00FF)";
  sing(0, 0);
  sing(0, 1);
  EXPECT_EQ(colours(), (std::vector<std::string>{sung, sung}));
  playback.OnFollowMessage(midi::kFollowPause, 0, 0);
  EXPECT_EQ(colours(), plain);
  sing(0, 0);
  sing(0, 1);
  sing(1, 0);
  EXPECT_EQ(colours(), plain);
}

TEST(ScorePlayback, TheFollowedLineStandsAtTheColumnOfTheSoundingNote) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/beams.enf").c_str()));
  CScorePlayback& playback = doc.Playback();
  const playback::ScorePerformance p = playback.Performance();
  ASSERT_GE(p.notes.size(), 3u);
  // The notes of the first staff in the order they sound.
  std::vector<playback::PerformedNote> staff;
  for (const playback::PerformedNote& n : p.notes)
    if (n.place.staff == 0 && (staff.empty() || n.start > staff.back().start)) staff.push_back(n);
  ASSERT_GE(staff.size(), 3u);
  std::vector<int> xs;
  int measureLeft = 0;
  for (const playback::PerformedNote& n : staff) {
    playback.OnFollowMessage(
        midi::kFollowNoteOn, static_cast<std::uint32_t>(n.place.offset),
        playback::PlayFollowPositionWord(n.place.section, n.place.page, n.place.system, n.place.staff));
    const std::optional<FollowMark> mark = playback.MarkAt(playback.Position());
    ASSERT_TRUE(mark);
    if (xs.empty()) measureLeft = mark->measure.left;
    xs.push_back(mark->x);
  }
  // The first note sounds at the measure's start but stands after its clef.
  EXPECT_GT(xs.front(), measureLeft);
  // Each later note stands further right, the line inside the measure.
  for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GT(xs[i], xs[i - 1]) << i;
  const std::optional<FollowMark> mark = playback.MarkAt(playback.Position());
  EXPECT_LE(mark->x, mark->measure.right);
}

// One staff with four beamed eighths of group 50, the barline after the
// second; the stems either side of it carry the joints beaming over a
// barline leaves.
constexpr std::size_t kJointsByte = 31;

struct CrossingBeam : test::StoreFixture {
  CrossingBeam() {
    BuildSystem({0});
    Open(0, 0, 0, 0);
    for (int place = 0; place < 4; ++place) {
      if (place == 2) Append(kTagBarl)[barl_field::kKind] = 0x81;
      Append(kTagVrte)[vrte_field::kStems] = 1;
      std::uint8_t* stem = Append(kTagStem);
      stem[stem_field::kValue] = 5;
      stem[stem_field::kDirection] = 1 << stem_field::kNoteCountShift | stem_field::kUp;
      stem[kJointsByte] = place == 1 ? 0x0F : place == 2 ? 0xF0 : 0;
      Append(kTagNote)[note_field::kStep] = 128;
      if (place == 0) {
        std::uint8_t* b = Append(kTagBeam);
        Set16(b, beam_field::kId, 50);
        b[beam_field::kCount] = 4;
        b[beam_field::kLevels] = 1;
      } else {
        std::uint8_t* c = Append(kTagBeamCont);
        Set16(c, beam_field::kContId, 50);
        c[beam_field::kContIndex] = 4;
        c[beam_field::kContLast] = static_cast<std::uint8_t>(place);
      }
    }
  }
  int Groups() {
    int groups = 0;
    const std::uint8_t* records = StoGetStaffRecords(store, 0);
    const int bytes = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
    for (int at = 0; at + 8 <= bytes && records[at + record_field::kLength] >= 8; at += records[at + 4])
      groups += StoTagIs(records + at, kTagBeam) ? 1 : 0;
    return groups;
  }
};

TEST(ScorePlayback, BeamGroupsAreCutAtBarlinesUnlessTheViewKeepsThemAcross) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  doc.Playback();
  notation::NotePlayback* edits = notation::NotaNotePlayback();
  ASSERT_NE(edits, nullptr);
  for (const bool kept : {true, false}) {
    std::vector<std::uint8_t> view(kViewSettingsSize, 0);
    view[0] = kept ? 0x80 : 0;  // cross-measure beams are not broken
    SetViewSettingsBlock(view);
    CrossingBeam s;
    ASSERT_EQ(s.Groups(), 1);
    edits->SplitBeamsAtBarlines(s.store, 0);
    EXPECT_EQ(s.Groups(), kept ? 1 : 2) << kept;
    if (kept) continue;
    // Keeping them across again joins what was cut; joined once, nothing
    // is left to join.
    EXPECT_FALSE(edits->JoinBeamsAcrossBarlines(s.store, 0));
    view[0] = 0x80;
    SetViewSettingsBlock(view);
    EXPECT_TRUE(edits->JoinBeamsAcrossBarlines(s.store, 0));
    EXPECT_EQ(s.Groups(), 1);
    EXPECT_FALSE(edits->JoinBeamsAcrossBarlines(s.store, 0));
  }
  SetViewSettingsBlock({});
}

// The piece with four beamed eighths after its first staff's barline, made
// from its last chord's records: their beam counts make two groups of two,
// their records one stale group of four.
struct RegroupedPiece {
  CScoreDocument doc;
  RegroupedPiece() {
    EXPECT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
    ScoreStore* store = doc.Store();
    StoResetCursor(store, 0);
    EXPECT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
                StoSeekStaff(store, 0, 0));
    std::vector<std::uint8_t> chord, stem, note;
    Walk([&](const std::uint8_t* r, int) {
      const std::vector<std::uint8_t> bytes(r, r + r[record_field::kLength]);
      if (StoTagIs(r, kTagVrte)) chord = bytes;
      if (StoTagIs(r, kTagStem)) stem = bytes;
      if (StoTagIs(r, kTagNote)) note = bytes;
    });
    constexpr int kBeamedUp = 1 << stem_field::kNoteCountShift | stem_field::kUp | stem_field::kBeamed;
    constexpr int kFirstX = 950, kStep = 80, kEighth = 5;
    const int beams[] = {0x01, 0x10, 0x01, 0x10};
    for (int i = 0; i < 4; ++i) {
      const int dx = kFirstX + kStep * i - GetS16(chord.data(), record_field::kBox);
      for (std::vector<std::uint8_t>* r : {&chord, &stem}) {
        Set16(r->data(), record_field::kBox, GetS16(r->data(), record_field::kBox) + dx);
        Set16(r->data(), record_field::kBoxRight, GetS16(r->data(), record_field::kBoxRight) + dx);
      }
      stem[stem_field::kValue] = kEighth;
      stem[stem_field::kDirection] = kBeamedUp;
      stem[stem_field::kBeams] = static_cast<std::uint8_t>(beams[i]);
      Add(chord);
      Add(stem);
      Add(note);
      std::uint8_t* b = Add(std::vector<std::uint8_t>(i == 0 ? beam_field::kSize : beam_field::kContSize),
                            i == 0 ? kTagBeam : kTagBeamCont);
      Set16(b, i == 0 ? beam_field::kId : beam_field::kContId, 50);
    }
  }
  // Inserts the record before the staff end (a tag given: a fresh one).
  std::uint8_t* Add(const std::vector<std::uint8_t>& bytes, std::optional<RecordTag> tag = std::nullopt) {
    ScoreStore* store = doc.Store();
    StoRewindStaff(store, 0);
    StoSetCurrentRecord(store, 0, Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes));
    const int type = StoFindTagType(tag ? *tag : RecordTag::Of(bytes.data()));
    std::uint8_t* r = StoInsertRecord(store, 0, static_cast<int>(bytes.size()), type);
    if (r && !tag) std::copy(bytes.begin(), bytes.end(), r);
    return r;
  }
  template <class F>
  void Walk(F&& visit) {
    ScoreStore* store = doc.Store();
    const std::uint8_t* area = StoGetStaffRecords(store, 0);
    const int bytes = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
    for (int at = 0; at + 8 <= bytes && area[at + record_field::kLength] >= 8; at += area[at + record_field::kLength])
      visit(area + at, at);
  }
  // The tags of the beam records, in order.
  std::string Beams() {
    std::string out;
    Walk([&](const std::uint8_t* r, int) {
      if (StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) out += RecordTag::Of(r).Text() + " ";
    });
    return out;
  }
  std::vector<std::uint8_t> Saved(const std::string& path) {
    EXPECT_TRUE(doc.OnSaveDocument(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// A conversion regroups the beam records as the beam counts group the
// stems, lays the new groups out and keeps them when the score is saved;
// converted and saved again, nothing changes.
TEST(ScorePlayback, AConversionRegroupsTheBeamsAndTheFileKeepsThem) {
  RegroupedPiece piece;
  ASSERT_EQ(piece.Beams(), "beam bea~ bea~ bea~ ");
  piece.doc.SetModifiedFlag(FALSE);
  CScorePlayback& playback = piece.doc.Playback();
  playback.Rebuild();
  EXPECT_EQ(piece.Beams(), "beam bea~ beam bea~ ");
  // The second group's beam spans its two stems once laid out.
  std::vector<int> starts, stems;
  piece.Walk([&](const std::uint8_t* r, int at) {
    if (StoTagIs(r, kTagBeam)) starts.push_back(at);
    if (StoTagIs(r, kTagStem)) stems.push_back(at);
  });
  ASSERT_EQ(starts.size(), 2u);
  const std::uint8_t* area = StoGetStaffRecords(piece.doc.Store(), 0);
  const Rect16 beam = GetRect(area + starts[1], record_field::kBox);
  const Rect16 last = GetRect(area + stems.back(), record_field::kBox);
  EXPECT_EQ(beam.right, last.right);
  EXPECT_FALSE(piece.doc.CanUndo());
  const std::string path = ::testing::TempDir() + "regrouped.enf";
  const std::vector<std::uint8_t> first = piece.Saved(path);
  playback.Rebuild();
  EXPECT_EQ(piece.Saved(path), first);
  CScoreDocument again;
  ASSERT_TRUE(again.OnOpenDocument(path.c_str()));
  again.Playback().Rebuild();
  ASSERT_TRUE(again.OnSaveDocument(path.c_str()));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), first);
}

// A score whose sixteenths were laid out with one beam each: the
// conversion gives them their second beam and lays their chords out again,
// though their beam records stay as they are.
TEST(ScorePlayback, StemsGivenMoreBeamsAreLaidOutAgain) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/piano_page.enf").c_str()));
  ScoreStore* store = doc.Store();
  auto records = [&] {
    StoResetCursor(store, 0);
    EXPECT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
                StoSeekStaff(store, 0, 0));
    std::vector<std::pair<int, std::uint8_t*>> out;
    std::uint8_t* area = StoGetStaffRecords(store, 0);
    const int bytes = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
    for (int at = 0; at + 8 <= bytes && area[at + record_field::kLength] >= 8; at += area[at + record_field::kLength])
      out.push_back({at, area + at});
    return out;
  };
  // Each beam start's lines and box.
  auto beams = [&] {
    std::vector<std::pair<int, Rect16>> out;
    for (auto [at, r] : records())
      if (StoTagIs(r, kTagBeam))
        out.push_back({r[beam_field::kLevels] & beam_field::kLinesMask, GetRect(r, record_field::kBox)});
    return out;
  };
  CScorePlayback& playback = doc.Playback();
  playback.Rebuild();
  const auto settled = beams();
  ASSERT_FALSE(settled.empty());
  ASSERT_EQ(settled.front().first, 2);
  std::vector<int> chords;
  for (auto [at, r] : records()) {
    if (StoTagIs(r, kTagVrte)) chords.push_back(at);
    if (!StoTagIs(r, kTagStem)) continue;
    const std::uint8_t b = r[stem_field::kBeams];
    r[stem_field::kBeams] =
        static_cast<std::uint8_t>((b & stem_field::kBeamsLeft ? 0x10 : 0) | (b & stem_field::kBeamsRight ? 0x01 : 0));
  }
  for (auto it = chords.rbegin(); it != chords.rend(); ++it) doc.Editor()->LayoutChord(*it, 1, 0);
  ASSERT_EQ(beams().front().first, 1);
  playback.ScoreChanged(store);
  playback.Rebuild();
  EXPECT_EQ(beams(), settled);
  EXPECT_FALSE(doc.CanUndo());
}

TEST(ScorePlayback, ThePlayWordOfTheDocumentSettingsSetsThePlaybackOptions) {
  struct Case {
    std::uint16_t play;
    bool trillsUp, lock, graceOnBeat, swing;
  };
  const Case cases[] = {
      {0x0013, true, true, true, false},                                          // the settings' default
      {0x0000, false, false, true, false}, {0x0004, false, false, false, false},  // grace notes before the beat
      {0x0040, false, false, true, true},                                         // swing
      {0xFFFF, true, true, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> block(kDocumentOptionsSize, 0);
    block[kOptPlayWord] = static_cast<std::uint8_t>(c.play);
    block[kOptPlayWord + 1] = static_cast<std::uint8_t>(c.play >> 8);
    const playback::PerformanceOptions o = ScorePlaybackOptions(block);
    EXPECT_EQ(o.trillsUp, c.trillsUp) << c.play;
    EXPECT_EQ(o.lockToTimeSignature, c.lock) << c.play;
    EXPECT_EQ(o.graceOnBeat, c.graceOnBeat) << c.play;
    EXPECT_EQ(o.swing, c.swing) << c.play;
  }
  // A block too short to hold the word gives the defaults.
  EXPECT_EQ(ScorePlaybackOptions(std::vector<std::uint8_t>(10, 0xFF)), playback::PerformanceOptions{});
  // The built-in settings play as the defaults do.
  EXPECT_EQ(ScorePlaybackOptions(DocumentOptions()), playback::PerformanceOptions{});
}

TEST(ScorePlayback, MeasuresThatCannotBePlayedAreNamedFromOne) {
  playback::ScorePerformance p;
  EXPECT_EQ(FailedMeasuresText(p), "");
  p.failedWritten = {1, 4};
  EXPECT_EQ(FailedMeasuresText(p), "Measures 2, 5 have too many chords or voices to be played and sound as rests.");
  p.failedWritten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(FailedMeasuresText(p),
            "Measures 1, 2, 3, 4, 5, 6, 7, 8, ... have too many chords or voices to be played and sound as rests.");
}

TEST(ScorePlayback, AScoreIsLinkedToItsPerformanceWhileItsPlaybackLives) {
  const int before = playback::PlayCountMidiDocLinks();
  {
    CScoreDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
    doc.Playback().Rebuild();
    EXPECT_EQ(playback::PlayFindMidiDoc(&doc, nullptr), &doc.Playback().Midi().Context());
    EXPECT_EQ(playback::PlayFindMidiDocOfStore(doc.Store()), &doc.Playback().Midi().Context());
    doc.Playback().Rebuild();
    EXPECT_EQ(playback::PlayCountMidiDocLinks(), before + 1);
  }
  EXPECT_EQ(playback::PlayCountMidiDocLinks(), before);
}

TEST(ScorePlayback, NewMarksTakeTheLevelsAndTemposOfTheDocumentSettings) {
  // The marks go in before the score is first played: the document alone
  // connects them to the settings.
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  ASSERT_EQ(doc.PlaybackIfAny(), nullptr);
  ScoreStore* store = doc.Store();
  constexpr int kPiano = 5, kForte = 8, kAndante = 3;
  // The user chose p at 64 and Andante at 100 in the mark properties; f
  // was never set (0).
  std::vector<std::uint8_t> block(DocumentOptions().begin(), DocumentOptions().end());
  block[playback::kSettingsDynamicLevels + kPiano] = 64;
  block[playback::kSettingsDynamicLevels + kForte] = 0;
  block[playback::kSettingsTempoWords + 2 * kAndante] = 100;
  block[playback::kSettingsTempoWords + 2 * kAndante + 1] = 0;
  SetDocumentOptions(block);
  EXPECT_EQ(StoDynamicVelocity(kPiano), 64);
  EXPECT_EQ(StoDynamicVelocity(kForte), 95);
  EXPECT_EQ(StoTempoMarkBpm(kAndante), 100);

  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
              StoSeekStaff(store, 0, 0));
  const Rect16 staff = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
  const Point16 at{static_cast<std::int16_t>(staff.left + 2), static_cast<std::int16_t>(staff.bottom + 20)};
  const int dynamic = StoInsertDynamicMark(store, at, kPiano);
  ASSERT_GE(dynamic, 0);
  EXPECT_EQ(StoGetStaffRecords(store, 0)[dynamic + 17], 64);
  ASSERT_GE(StoInsertTempoMark(store, Point16{at.x, static_cast<std::int16_t>(staff.top - 20)}, kAndante), 0);
  SetDocumentOptions({});

  // The performance plays them: the part's volume goes to 64 and the
  // tempo to 100 at the start.
  const playback::ScorePerformance& p = doc.Playback().Performance();
  EXPECT_TRUE(std::any_of(p.controls.begin(), p.controls.end(),
                          [](const playback::PerformedControl& c) { return c.time == 0 && c.value == 64; }));
  EXPECT_TRUE(std::any_of(p.tempos.begin(), p.tempos.end(),
                          [](const playback::PerformedTempo& t) { return t.time == 0 && t.beatsPerMinute == 100; }));
}

TEST(ScorePlayback, RingsStandOnTheHeadsOfTheSoundingNotes) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_NOTATION_DATA) + "/beams.enf").c_str()));
  CScorePlayback& playback = doc.Playback();
  const playback::ScorePerformance p = playback.Performance();
  ASSERT_GE(p.notes.size(), 3u);
  for (const std::int64_t tick : {std::int64_t{0}, p.notes[2].start}) {
    const std::vector<const playback::PerformedNote*> sounding = p.NotesAt(tick);
    const std::vector<SoundingHead> heads = playback.SoundingHeadsAt(tick);
    ASSERT_EQ(heads.size(), sounding.size()) << tick;
    const std::optional<FollowMark> mark = playback.MarkAt(tick);
    ASSERT_TRUE(mark);
    for (std::size_t i = 0; i < heads.size(); ++i) {
      const gdi::Rect& h = heads[i].head;
      EXPECT_FALSE(h.IsEmpty());
      // Inside the measure that plays, between its first staff's top and
      // its last staff's bottom (heads may stand on ledger lines).
      EXPECT_GE(h.left, mark->measure.left) << tick;
      EXPECT_LE(h.right, mark->measure.right) << tick;
      EXPECT_EQ(heads[i].page, sounding[i]->place.page);
      for (std::size_t j = 0; j < heads.size(); ++j)
        if (sounding[i]->place.staff == sounding[j]->place.staff && sounding[i]->key > sounding[j]->key) {
          EXPECT_LT(h.top, heads[j].head.top) << "a higher key stands higher";
        }
    }
  }
  EXPECT_TRUE(playback.SoundingHeadsAt(p.end).empty());
  EXPECT_TRUE(playback.SoundingHeadsAt(-1).empty());
}

TEST(ScorePlayback, TheViewScrollsOnlyWhenTheFollowedMeasureLeavesIt) {
  struct Case {
    gdi::Rect target;
    gdi::Point scroll, expected;
  } const cases[] = {
      {{100, 100, 300, 200}, {50, 50}, {50, 50}},       // in sight
      {{900, 100, 1100, 200}, {50, 50}, {876, 50}},     // beyond the right edge
      {{100, 700, 300, 900}, {50, 50}, {50, 676}},      // below
      {{10, 10, 200, 100}, {50, 50}, {0, 0}},           // before the start, kept at 0
      {{100, 100, 1300, 200}, {50, 50}, {76, 50}},      // wider than the view: its start
      {{900, 700, 1000, 800}, {500, 300}, {500, 300}},  // in sight further down
  };
  for (const Case& c : cases) {
    const gdi::Point to = FollowScrollPosition(c.target, c.scroll, {1000, 800}, 24);
    EXPECT_EQ(to.x, c.expected.x) << c.target.left << "," << c.target.top;
    EXPECT_EQ(to.y, c.expected.y) << c.target.left << "," << c.target.top;
  }
}

}  // namespace
