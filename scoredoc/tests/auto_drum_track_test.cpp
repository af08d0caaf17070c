#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/doc/mid_doc.h"
#include "midi/model/drum_style.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/views/auto_drum_dialog.h"
#include "platform/ui/controls.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "tests/support/dialog_test_util.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
using D = midviews::CAutoDrumTrackDlg;

const std::string kPiece = std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf";

void WriteKickStyle(const std::string& name) {
  midi::DrumStyle s;
  s.SetName(name);
  midi::DrumStyleNote hit;
  hit.key = 36;
  hit.length = 500;
  hit.velocity = 100;
  s.AddNote(hit);
  ASSERT_TRUE(s.Write());
}

std::vector<std::string> Lines(D* d) {
  std::vector<std::string> lines;
  if (auto* box = dynamic_cast<CListBox*>(d->GetDlgItem(D::kSections)))
    for (int i = 0; i < box->GetCount(); ++i) lines.push_back(box->GetText(i));
  return lines;
}

void Click(D* d, int id) { d->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED), 0); }

void PickStyle(D* d, const std::string& name) {
  auto* list = dynamic_cast<CListCtrl*>(d->GetDlgItem(D::kStyles));
  ASSERT_NE(list, nullptr);
  for (int row = 0; row < list->GetItemCount(); ++row)
    if (list->GetItemText(row, 0) == name) list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

// Options > Automatic Drum Track: styles inserted from a measure on become
// the score's drum sections, the score is changed and its performance gains
// a "Drums" track on channel 10 that plays from that measure.
TEST(AutoDrumTrack, InsertedStylesPlayFromTheirMeasureInADrumsTrack) {
  WriteKickStyle("Kick");
  WriteKickStyle("Snare Loop");
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(kPiece.c_str()));
  ASSERT_FALSE(doc.IsModified());
  qv::test::WhenModalShown<D>([](D* d) {
    const auto& rows = d->StyleRows();
    ASSERT_GE(rows.size(), 2u);
    d->SortStyles(2);  // by beats: a stable sort keeps the names' order
    EXPECT_EQ(rows[0].name, "Kick");
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"  1 - ...\t"}));
    PickStyle(d, "Snare Loop");
    d->SetDlgItemText(D::kFromMeasure, "5");
    Click(d, D::kInsert);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"  1 - 4  \t", "  5 - ...\tSnare Loop"}));
    PickStyle(d, "Kick");
    d->SetDlgItemText(D::kFromMeasure, "9");
    Click(d, D::kInsert);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"  1 - 4  \t", "  5 - 8  \tSnare Loop", "  9 - ...\tKick"}));
    // A swap exchanges the two styles' measures; the selection follows.
    if (auto* box = dynamic_cast<CListBox*>(d->GetDlgItem(D::kSections))) box->SetCurSel(1);
    d->request.SelectIndex(1);
    Click(d, D::kSwapNext);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"  1 - 4  \t", "  5 - 8  \tKick", "  9 - ...\tSnare Loop"}));
    // Moving Kick's start to measure 1 takes the silence before it.
    d->request.SelectIndex(1);
    d->SetDlgItemText(D::kBegin, "1");
    d->SendMessage(WM_COMMAND, MAKELONG(static_cast<WORD>(D::kBegin), EN_CHANGE), 0);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"  1 - 8  \tKick", "  9 - ...\tSnare Loop"}));
    d->OnOK();
  });
  ASSERT_TRUE(doc.OnCmdMsg(kCmdAutoDrumTrack, 0, nullptr));
  EXPECT_TRUE(doc.IsModified());
  const std::vector<DrumStyleEntry> expected{{"Kick", 0, 7}, {"Snare Loop", 8, kDrumStyleOpenEnd}};
  EXPECT_EQ(doc.File().DrumTrack().styles, expected);

  // The piece has two measures of 384 ticks and its last event lies in the
  // second, which gets no drums: one kick at the start of the first.
  doc.Playback().Rebuild();
  midi::CMidSong& song = doc.Playback().Midi().Context().song;
  const midi::CMidTrack* drums = nullptr;
  for (int i = song.GetFirstTrackIndex(); i != midi::kNoTrack; i = song.GetNextTrackIndex(i))
    if (song.GetTrack(i)->GetTrackName() == "Drums") drums = song.GetTrack(i);
  ASSERT_NE(drums, nullptr);
  std::vector<std::pair<std::uint32_t, int>> hits;
  for (midi::EventPos p = drums->Events().Head(); p; p = drums->Events().NextOf(p))
    if (const midi::CMidEvent* e = drums->Events().At(p); e->IsNoteOn())
      hits.emplace_back(e->GetAbsoluteTime(), e->GetChannel());
  EXPECT_EQ(hits, (std::vector<std::pair<std::uint32_t, int>>{{0, 9}}));
}

}  // namespace
