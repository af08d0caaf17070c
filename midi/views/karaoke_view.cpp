/*
 * Turns a play time into one frame of scrolling lyrics. SetPlayPosition stores the time and asks
 * for a redraw; OnDraw does the rest, first bringing the lyric positions in the document context
 * up to that time and then placing each line around its current syllable. Syllable widths are
 * cached in m_widths, parallel to the context's lyricLines. Whatever changes the font size, the
 * lines or the dash setting must clear m_measured, or the next drawing uses stale widths.
 */
#include "midi/views/karaoke_view.h"

#include <algorithm>
#include <cstdlib>

#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/views/view_rules.h"
#include "platform/ui/frame_wnd.h"

namespace qv::midviews {

using qv::gdi::Rect;
using qv::gdi::Rgb;

namespace {

constexpr int kBallSize = 32;
constexpr std::int64_t kOffLane = 1 << 20;  // pixels: far beyond any window
constexpr int kEmptySyllableEms = 5;
constexpr std::size_t kMaxCatchUp = 1 << 16;  // more syllables than a line holds
constexpr const char* kLyricsFace = "Times New Roman";
constexpr const char* kUnderline = "_";
constexpr const char* kTitleSuffix = ": KARAOKE VIEW";
constexpr const char* kNoLyricsHint = "This song has no lyrics to show.";
constexpr qv::gdi::ColorRef kBlack = Rgb(0, 0, 0), kSung = Rgb(255, 0, 0), kComing = Rgb(238, 238, 238);
constexpr qv::gdi::ColorRef kBall = Rgb(255, 200, 40), kBallEdge = Rgb(200, 120, 0), kBallShine = Rgb(255, 245, 200);

qv::gdi::LogFont LyricsFont(int size) {
  qv::gdi::LogFont f;
  f.faceName = kLyricsFace;
  f.height = size;
  return f;
}

void DrawBall(CDC& dc, int x, int y) {
  const qv::gdi::Pen pen = dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 0, kBallEdge});
  const qv::gdi::Brush brush = dc.SelectBrush(qv::gdi::Brush::Solid(kBall));
  dc.Ellipse({x + 2, y + 2, x + kBallSize - 2, y + kBallSize - 2});
  // The highlight gets no outline. The pen and brush returned by these two selections are dropped
  // on purpose: the caller's own were saved by the first two and go back at the end.
  dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Null, 0, 0});
  dc.SelectBrush(qv::gdi::Brush::Solid(kBallShine));
  dc.Ellipse({x + 9, y + 7, x + 16, y + 14});
  dc.SelectBrush(brush);
  dc.SelectPen(pen);
}

bool SongHasLyrics(const midi::CMidSong& song) {
  for (int t = 0; t < song.CountTracks(); ++t)
    if (const midi::CMidTrack* track = song.GetTrack(t); track && track->HasLyrics()) return true;
  return false;
}

}  // namespace

CKaraokeView::CKaraokeView() {
  MapSpaceToPlay();
  MapCommandRange(kCmdTextSizeFirst, kCmdTextSizeLast, [this](UINT id) {
    // The command's offset in its range is the index into kTextSizes, so 57396 gives 40. The range
    // and the array must keep the same length and order; the ball commands and kBallNotes are tied
    // in the same way.
    textSize = kTextSizes[id - kCmdTextSizeFirst];
    m_measured = false;
    SetPlayPosition(m_lastTime);
  });
  // The options share the MIDI menus with views that grey them: enabled here.
  MapUpdateRange(kCmdTextSizeFirst, kCmdTextSizeLast, [this](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(textSize == kTextSizes[ui->m_nID - kCmdTextSizeFirst] ? 1 : 0);
  });
  // The ball note enters only the bounce period, which OnDraw works out anew for each frame, so
  // the widths stay valid.
  MapCommandRange(kCmdBallFirst, kCmdBallLast, [this](UINT id) { ballNote = kBallNotes[id - kCmdBallFirst]; });
  MapUpdateRange(kCmdBallFirst, kCmdBallLast, [this](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(ballNote == kBallNotes[ui->m_nID - kCmdBallFirst] ? 1 : 0);
  });
  MapCommand(kCmdShowDashes, [this] {
    ShowDashes() = !ShowDashes();
    // The lines are rebuilt after the flip, so they follow the new value, and the widths are
    // dropped because they belong to the old lines.
    if (midi::CMidDocContext* ctx = Ctx()) ctx->BuildLyricLines(ShowDashes());
    m_measured = false;
    OnUpdate(nullptr, kHintNone, nullptr);
  });
  MapUpdate(kCmdShowDashes, [](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(ShowDashes() ? 1 : 0);
  });
}

// One setting shared by all karaoke views for the life of the program. It is returned by reference
// so that callers can change it.
bool& CKaraokeView::ShowDashes() {
  static bool show = false;
  return show;
}

void CKaraokeView::OnInitialUpdate() {
  midi::CMidDocContext* ctx = Ctx();
  if (ctx && ctx->lyricState == 0) ctx->BuildLyricLines(ShowDashes());
  if (CFrameWnd* frame = GetParentFrame()) frame->SetWindowText(GetDocument()->GetTitle() + kTitleSuffix);
}

void CKaraokeView::SetPlayPosition(std::int32_t time) {
  midi::CMidDocContext* ctx = Ctx();
  // kNoTime means back to the start: it is stored as 0, and the lyric positions are rewound with
  // it.
  if (time == kNoTime) {
    time = 0;
    if (ctx) ctx->ResetLyricPositions();
  }
  m_lastTime = time;
  // The time is kept even without a window. The background need not be erased, since OnDraw fills
  // the whole client area, and skipping that avoids flicker.
  if (IsWindow()) Invalidate(FALSE);
}

void CKaraokeView::OnUpdate(CView*, LPARAM hint, CObject*) {
  if (hint == kHintLyrics) {
    m_measured = false;
  } else if (hint == kHintPlayPosition) {
    if (IMidViewDocument* d = ViewDocument()) SetPlayPosition(d->ViewPlayPosition());
    return;
  }
  // Hints other than the play position redraw at the time already stored.
  SetPlayPosition(m_lastTime);
}

// The lyrics font must already be selected into dc, as the extents depend on it.
void CKaraokeView::Measure(CDC& dc) {
  midi::CMidDocContext* ctx = Ctx();
  m_widths.clear();
  if (ctx) {
    const int em = dc.GetTextExtent("m").cx;
    for (const auto& line : ctx->lyricLines) {
      std::vector<int>& widths = m_widths.emplace_back();
      for (const midi::MidLyricLine& s : line) {
        // A hidden underline gets width 0, so it takes no room and is not drawn. Other text
        // without width gets five ems, so the line still scrolls while it lasts: with an "m" 30
        // pixels wide that is 150 pixels.
        int w = !ShowDashes() && s.text == kUnderline ? 0 : dc.GetTextExtent(s.text).cx;
        if (w == 0 && s.text != kUnderline) w = kEmptySyllableEms * em;
        widths.push_back(w);
      }
    }
  }
  m_measured = true;
}

void CKaraokeView::DrawRepeatSigns(CDC& dc, int ballCentre, int measureWidth, std::int64_t measureLength,
                                   int laneBottom) {
  midi::CMidDocContext* ctx = Ctx();
  if (!ctx || measureLength <= 0 || measureWidth <= 0) return;
  CRect client;
  GetClientRect(&client);
  // The lane's time runs with the ball: the play position under its centre,
  // the current measure half a window wide.
  const auto xOf = [&](std::int64_t t) {
    // With a measure of 1920 ticks drawn 400 wide, a time 480 ticks ahead lies 100 pixels right of
    // the ball's centre. The clamp comes before the narrowing to int, so far-off marks cannot
    // overflow it.
    return ballCentre + static_cast<int>(std::clamp<std::int64_t>((t - m_lastTime) * measureWidth / measureLength,
                                                                  -kOffLane, kOffLane));
  };
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  dc.SetTextColor(kComing);
  for (int t = 0; t < ctx->song.CountTracks(); ++t)
    if (const midi::CMidTrack* track = ctx->song.GetTrack(t))
      MviewForEachRepeatMark(*track, [&](std::int64_t from, std::int64_t to) {
        const int x0 = xOf(from), x1 = xOf(to);
        if (x1 > 0 && x0 < client.Width()) MviewDrawRepeatSign(dc, x0, x1, 0, laneBottom);
      });
}

void CKaraokeView::OnDraw(CDC* pdc) {
  midi::CMidDocContext* ctx = Ctx();
  if (!pdc || !ctx) return;
  CDC& dc = *pdc;
  CRect client;
  GetClientRect(&client);
  const int W = client.Width(), H = client.Height();
  dc.FillSolidRect({0, 0, W, H}, kBlack);
  const qv::gdi::LogFont oldFont = dc.SelectFont(LyricsFont(textSize));
  if (!m_measured) Measure(dc);
  const std::int64_t time = m_lastTime;

  // The ball bounces once per ball note within the measure.
  int m = ctx->measureMap.FindMeasure(time, m_measureIndex);
  // The search first starts from the measure of the last drawing. If that finds nothing it is
  // repeated from the first measure, and measure 0 stands in if that fails too.
  if (m < 0) m = std::max(ctx->measureMap.FindMeasure(time, 0), 0);
  m_measureIndex = m;
  std::int64_t start = 0, period = 0, measureLength = 0;
  if (m < ctx->measureMap.Count()) {
    const midi::CMidMeasure& measure = ctx->measureMap.GetMeasure(m);
    start = measure.start;
    measureLength = measure.length;
    const int beats = measure.numerator;
    const int denominator = 1 << (measure.signature & 7);
    period = beats > 0 ? KaraokeBallPeriod(measure.length / beats, ballNote, denominator) : 0;
  }
  const int amplitude = KaraokeAmplitude(H);
  // The second modulo keeps the phase from going negative when the time lies before the measure's
  // start: with a period of 480, -100 becomes 380.
  const std::int64_t phase = period > 0 ? ((time - start) % period + period) % period : 0;
  const int lift = KaraokeLift(phase, period, amplitude);
  const int ballX = W / 4 - kBallSize / 2;
  m_geometry = {amplitude, ballX, amplitude - lift, {}};
  if (amplitude > 0) {
    DrawRepeatSigns(dc, ballX + kBallSize / 2, W / 2, measureLength, amplitude + kBallSize);
    DrawBall(dc, ballX, amplitude - lift);
  }

  // The player moves on a little at a time; a jump (a seek, a first
  // drawing mid-song) catches up here, and a jump back starts over.
  if (time < m_drawnTime) ctx->ResetLyricPositions();
  m_drawnTime = time;
  // Passes repeat until one changes no position. The limit ends the loop should the positions
  // never settle.
  for (std::size_t step = 0;; ++step) {
    const std::vector<std::uint32_t> before = ctx->lyricPositions;
    ctx->AdvanceLyricPositions(time);
    if (ctx->lyricPositions == before || step > kMaxCatchUp) break;
  }
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  for (std::size_t i = 0; i < ctx->lyricLines.size() && i < m_widths.size(); ++i) {
    const auto& line = ctx->lyricLines[i];
    const auto& widths = m_widths[i];
    // Lines whose widths do not match are skipped, since both are indexed by syllable. The index i
    // still counts them, so the other lines keep their height, but lineTops has no entry for them.
    if (line.empty() || widths.size() != line.size()) continue;
    const int y = KaraokeLineTop(amplitude, static_cast<int>(i), textSize);
    m_geometry.lineTops.push_back(y);
    // A position past the end stays on the last syllable.
    const std::size_t c =
        i < ctx->lyricPositions.size() ? std::min<std::size_t>(ctx->lyricPositions[i], line.size() - 1) : 0;
    const int w = widths[c];
    // Before the syllable starts, t0 equals time and progress stays 0. For a syllable from 100 to
    // 200 that is 60 pixels wide, time 150 gives 30, so the line has moved half the syllable to
    // the left. After its end, progress stops at the full width.
    const std::int64_t t0 = std::min<std::int64_t>(line[c].start, time), t1 = line[c].end;
    std::int64_t progress = 0;
    if (t1 != t0) progress = std::min<std::int64_t>(std::abs(time - t0) * w / std::abs(t1 - t0), w);
    const int x0 = ballX - static_cast<int>(progress);
    int x = x0;
    for (std::size_t s = c; s < line.size() && x < W; ++s) {
      dc.SetTextColor(s == c ? kSung : kComing);
      if (!line[s].text.empty() && widths[s] > 0) dc.TextOut(x, y, line[s].text);
      x += widths[s];
    }
    x = x0;
    // Past syllables are laid out leftwards from the current one, so x is moved before drawing.
    // The fade goes by the right edge, and the walk ends once x leaves the window, as anything
    // earlier lies further left.
    for (std::size_t s = c; s-- > 0;) {
      x -= widths[s];
      // While the current syllable has no width, the past ones keep the 238 grey of the coming
      // ones.
      const int g = w == 0 ? 238 : KaraokeFade(x + widths[s], ballX);
      dc.SetTextColor(Rgb(g, g, g));
      if (!line[s].text.empty() && widths[s] > 0) dc.TextOut(x, y, line[s].text);
      if (x < 0) break;
    }
  }
  // A black window would look broken: say why it stays empty.
  if (!SongHasLyrics(ctx->song)) {
    dc.SetTextColor(kComing);
    const int width = dc.GetTextExtent(kNoLyricsHint).cx;
    dc.TextOut(std::max((W - width) / 2, 0), KaraokeLineTop(amplitude, 0, textSize), kNoLyricsHint);
  }
  dc.SelectFont(oldFont);
}

}  // namespace qv::midviews
