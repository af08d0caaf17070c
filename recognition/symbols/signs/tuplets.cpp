#include "recognition/symbols/signs/tuplets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/time_digits.h"

namespace qv::rec {

namespace {

bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Closed intervals, as the brackets' boxes are compared.
bool Meet(const RecRect& a, const RecRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The tallest connected piece of ink inside `area`, with the pieces whose
// boxes come within a white pixel of its box (a thin digit broken at a low
// resolution); empty when the area holds no ink.
RecRect TallestPiece(const PageAnalysis& page, const RecRect& area) {
  const RecRect gap = page.Clip(area);
  const int w = gap.right - gap.left, h = gap.bottom - gap.top;
  if (w <= 0 || h <= 0) return {};
  std::vector<char> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  // Read row run by row run once: a look-up per pixel costs a search.
  const std::vector<char> ink = page.InkCells(gap);
  auto at = [&](int x, int yy) { return static_cast<std::size_t>(yy - gap.top) * w + (x - gap.left); };
  RecRect best{};
  std::vector<RecRect> pieces;
  std::vector<std::pair<int, int>> stack;
  for (int y0 = gap.top; y0 < gap.bottom; ++y0)
    for (int x0 = gap.left; x0 < gap.right; ++x0) {
      if (seen[at(x0, y0)] || !ink[at(x0, y0)]) continue;
      RecRect box{x0, y0, x0 + 1, y0 + 1};
      seen[at(x0, y0)] = 1;
      stack.assign(1, {x0, y0});
      while (!stack.empty()) {
        const auto [x, yy] = stack.back();
        stack.pop_back();
        box = {std::min(box.left, x), std::min(box.top, yy), std::max(box.right, x + 1), std::max(box.bottom, yy + 1)};
        // Diagonal neighbours too: a levelled page's digit may hold its
        // tail by a corner only.
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
          const int nx = x + dx, ny = yy + dy;
          if (nx < gap.left || nx >= gap.right || ny < gap.top || ny >= gap.bottom || seen[at(nx, ny)]) continue;
          seen[at(nx, ny)] = 1;
          if (ink[at(nx, ny)]) stack.emplace_back(nx, ny);
        }
      }
      if (box.bottom - box.top > best.bottom - best.top) best = box;
      pieces.push_back(box);
    }
  for (bool grown = true; grown;) {
    grown = false;
    for (const RecRect& p : pieces) {
      const int across = std::max(p.left - best.right, best.left - p.right);
      const int down = std::max(p.top - best.bottom, best.top - p.bottom);
      if (across > 1 || down > 1 ||
          (p.left >= best.left && p.right <= best.right && p.top >= best.top && p.bottom <= best.bottom))
        continue;
      best = {std::min(best.left, p.left), std::min(best.top, p.top), std::max(best.right, p.right),
              std::max(best.bottom, p.bottom)};
      grown = true;
    }
  }
  return best;
}

// The rows of the box a staff line runs through: ink all across it and on
// past both sides.
std::vector<int> ThroughRows(const PageAnalysis& page, const RecRect& box) {
  std::vector<int> rows;
  for (int y = box.top; y < box.bottom; ++y)
    if (page.RowInk(y, box.left, box.right) >= box.right - box.left && RecInk(page, box.left - 2, y) &&
        RecInk(page, box.right + 1, y))
      rows.push_back(y);
  return rows;
}

// The staff lines through a box: their through rows, and the thickest
// line where it runs on past the box's sides.
struct ThroughLine {
  std::vector<int> rows;
  int thick = 0;
};

ThroughLine LineThrough(const PageAnalysis& page, const RecRect& box) {
  ThroughLine line{ThroughRows(page, box), 0};
  // Each line's rows run on together; two lines may cross one number.
  for (std::size_t i = 0, j = 0; i < line.rows.size(); i = j) {
    for (j = i + 1; j < line.rows.size() && line.rows[j] == line.rows[j - 1] + 1;) ++j;
    line.thick = std::max(line.thick, static_cast<int>(j - i));
    for (const int x : {box.left - 2, box.right + 1}) {
      int start = line.rows[i], end = 0;
      if (page.FindColumnRun(x, start, end) == 0) line.thick = std::max(line.thick, end - start);
    }
  }
  return line;
}

// A pixel of that line: on a through row, or in a column whose ink reaches
// one and is no thicker than the line (a line levelled again on a turned
// page steps a row up or down across the number; a digit's stroke touching
// the line makes it thicker).
bool OnThroughLine(const PageAnalysis& page, const ThroughLine& line, int x, int y) {
  if (line.rows.empty()) return false;
  if (std::binary_search(line.rows.begin(), line.rows.end(), y)) return true;
  int start = y, end = 0;
  if (page.FindColumnRun(x, start, end) != 0 || end <= y || end - start > line.thick) return false;
  return std::any_of(line.rows.begin(), line.rows.end(), [&](int t) { return t >= start && t < end; });
}

// A staff line through the number joins it to the line's ink across the
// whole box: the box shrinks to the ink off the line.
RecRect LiftThroughLines(const PageAnalysis& page, RecRect box) {
  const ThroughLine through = LineThrough(page, box);
  if (through.rows.empty()) return box;
  const auto digitInk = [&](int x, int y) { return RecInk(page, x, y) && !OnThroughLine(page, through, x, y); };
  const auto column = [&](int x) {
    for (int y = box.top; y < box.bottom; ++y)
      if (digitInk(x, y)) return true;
    return false;
  };
  const auto row = [&](int y) {
    for (int x = box.left; x < box.right; ++x)
      if (digitInk(x, y)) return true;
    return false;
  };
  while (box.left < box.right && !column(box.left)) ++box.left;
  while (box.right > box.left && !column(box.right - 1)) --box.right;
  while (box.top < box.bottom && !row(box.top)) ++box.top;
  while (box.bottom > box.top && !row(box.bottom - 1)) --box.bottom;
  return box;
}

// The piece's ink runs on past the top or bottom of the area it was
// sought in, other than along a staff line: the area holds only part of a
// sign.
bool CutByEdge(const PageAnalysis& page, const RecRect& piece, const RecRect& area) {
  const auto runsOn = [&](int edge, int beyond) {
    if (!ThroughRows(page, {piece.left, edge, piece.right, edge + 1}).empty()) return false;
    for (int x = piece.left; x < piece.right; ++x)
      if (RecInk(page, x, edge) &&
          (RecInk(page, x - 1, beyond) || RecInk(page, x, beyond) || RecInk(page, x + 1, beyond)))
        return true;
    return false;
  };
  return (piece.top == area.top && runsOn(area.top, area.top - 1)) ||
         (piece.bottom == area.bottom && runsOn(area.bottom - 1, area.bottom));
}

// The box narrowed to the columns holding ink over rows [from, to).
RecRect ColumnsInkedOver(const PageAnalysis& page, RecRect box, int from, int to) {
  while (box.left < box.right && page.ColumnInk(box.left, from, to) == 0) ++box.left;
  while (box.right > box.left && page.ColumnInk(box.right - 1, from, to) == 0) --box.right;
  return box;
}

// The box without the rows beyond a white row in its top or bottom
// quarter, shrunk to the ink left.
RecRect PastWhiteRows(const PageAnalysis& page, RecRect box) {
  const int quarter = (box.bottom - box.top) / 4;
  const auto white = [&](int y) { return page.RowInk(y, box.left, box.right) == 0; };
  int top = box.top, bottom = box.bottom;
  for (int y = box.top + 1; y < box.top + quarter; ++y)
    if (white(y)) top = y + 1;
  for (int y = box.bottom - 2; y >= box.bottom - quarter; --y)
    if (white(y)) bottom = y;
  if (top == box.top && bottom == box.bottom) return box;
  box.top = top, box.bottom = bottom;
  return ColumnsInkedOver(page, box, box.top, box.bottom);
}

// What masking a copy's thickened beam leaves joins a number set close to
// it along its top (bottom) rows and reaches past its sides: the box
// narrowed to the columns the other rows' ink spans.
RecRect BesideEdgeRows(const PageAnalysis& page, RecRect box, bool top) {
  const int quarter = (box.bottom - box.top) / 4;
  const int from = top ? box.top + quarter : box.top, to = top ? box.bottom : box.bottom - quarter;
  return ColumnsInkedOver(page, box, from, to);
}

// A short bracket's ends may touch the number: a box wider than high loses
// its thin columns at the sides.
RecRect TrimSides(const PageAnalysis& page, RecRect box, int thick) {
  box = LiftThroughLines(page, box);
  if (box.right - box.left <= box.bottom - box.top) return box;
  const SignProfile cols = RecColumnsOf(page, box);
  int a = 0, b = cols.Size();
  while (a < b && cols.At(a) <= thick) ++a;
  while (b > a && cols.At(b - 1) <= thick) --b;
  if (a < b) box.right = box.left + b, box.left += a;
  return box;
}

}  // namespace

bool TupletBracket::Complete() const { return !Empty(leftPart) && !Empty(rightPart); }

namespace {

// Grows a bracket's box by one of its halves; that half sets the box's edge
// on its own side.
void GrowByHalf(RecRect& box, const RecRect& half, bool left) {
  if (Empty(box)) {
    box = half;
    return;
  }
  box.top = std::min(box.top, half.top), box.bottom = std::max(box.bottom, half.bottom);
  (left ? box.left : box.right) = left ? half.left : half.right;
}

}  // namespace

void TupletBracket::SetLeftPart(const RecRect& r) {
  leftPart = r;
  GrowByHalf(box, r, true);
}

void TupletBracket::SetRightPart(const RecRect& r) {
  rightPart = r;
  GrowByHalf(box, r, false);
}

RecRect TupletBracket::GetNumberRegion(int width) const {
  // A sloped bracket's box reaches into its notes, and a short-hooked one's
  // is lower than its number: the number stands within a space of where the
  // halves' lines end.
  const bool hasLeft = !Empty(leftPart), hasRight = !Empty(rightPart);
  const int line = hasLeft && hasRight ? (leftInnerY + rightInnerY) / 2 : hasLeft ? leftInnerY : rightInnerY;
  RecRect r{0, line - spacing, 0, line + spacing + 1};
  if (Complete()) r.left = leftPart.right + 1, r.right = rightPart.left;
  else if (width < 1) return {};
  else if (!Empty(leftPart)) r.left = leftPart.right + 1, r.right = leftPart.right + 1 + width;
  else r.left = rightPart.left - width, r.right = rightPart.left;
  return r;
}

int RecTupletBase(int number) {
  // Duplets and quadruplets stand for three notes, triplets for two, five to
  // seven notes for four, eight for six and nine for eight.
  static constexpr std::array<int, 10> kBase{0, 0, 3, 2, 3, 4, 4, 4, 6, 8};
  return number >= 2 && number <= 9 ? kBase[static_cast<std::size_t>(number)] : 2;
}

namespace {

// Each pixel of the box counted in the cell its centre falls in, as ink
// where inkAt says; cells hold the ink share in ninths.
template <class Ink>
void FillNumberGrid(const RecRect& box, Ink inkAt, std::array<int, kNumberCells>& grid) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  std::array<int, kNumberCells> ink{}, all{};
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const auto c = static_cast<std::size_t>((2 * (y - box.top) + 1) * kNumberRows / (2 * h) * kNumberColumns +
                                              (2 * (x - box.left) + 1) * kNumberColumns / (2 * w));
      ++all[c];
      if (inkAt(x, y)) ++ink[c];
    }
  for (std::size_t c = 0; c < grid.size(); ++c) grid[c] = all[c] ? (kNumberShades * ink[c] + all[c] / 2) / all[c] : 0;
}

}  // namespace

int RecTupletNumberGrid(const PageAnalysis& page, const RecRect& box, std::array<int, kNumberCells>& grid) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  grid.fill(0);
  if (w < kNumberColumns || h < kNumberRows) return 0;
  // A staff line through the number is lifted out: its pixels count as ink
  // only where the digit's stroke goes on above and below it.
  const ThroughLine through = LineThrough(page, box);
  const auto line = [&](int x, int y) { return OnThroughLine(page, through, x, y); };
  const auto inkAt = [&](int x, int y) {
    if (!line(x, y)) return RecInk(page, x, y);
    int above = y, below = y;
    while (above >= box.top && line(x, above)) --above;
    while (below < box.bottom && line(x, below)) ++below;
    return above >= box.top && below < box.bottom && RecInk(page, x, above) && RecInk(page, x, below);
  };
  FillNumberGrid(box, inkAt, grid);
  return 1;
}

namespace {

// A copy thickens a digit's strokes by about a pixel on each side: the
// grid over the box a pixel in from each side, of the pixels whose four
// neighbours are ink too.
bool ThinnedNumberGrid(const PageAnalysis& page, const RecRect& box, std::array<int, kNumberCells>& grid) {
  const RecRect inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
  grid.fill(0);
  if (inner.right - inner.left < kNumberColumns || inner.bottom - inner.top < kNumberRows) return false;
  FillNumberGrid(
      inner,
      [&](int x, int y) {
        return RecInk(page, x, y) && RecInk(page, x - 1, y) && RecInk(page, x + 1, y) && RecInk(page, x, y - 1) &&
               RecInk(page, x, y + 1);
      },
      grid);
  return true;
}

// A number under this many pixels high is small, as at 150 dpi.
constexpr int kSmallNumberRows = 16;

// The digit whose shape lies nearest the grid, or 0; `small` for a number
// under kSmallNumberRows pixels high.
int ReadNumberGrid(const std::array<int, kNumberCells>& grid, bool small) {
  // The italic digits of engraved tuplet numbers, each as its ink share per
  // cell of a 6 by 9 grid over the digit's box, row by row; then the thin
  // italic 3s of the text fonts other engravers print triplets in, and the
  // third engraver's 5; then the bold italic 3s and 5s of the fourth
  // engraver's music fonts (Leipzig, Bravura, Leland), further than 60 from every digit above; then the 2s
  // and 4s of duplets and quadruplets: the second engraver's text font, then
  // the fourth engraver's music fonts (Leipzig, Bravura, Leland); last the
  // heavy upright 2, 3, 5 and 6 of its handwritten-style font, the 3 with a
  // flat top; then the 2s of a photocopy, whose thickened strokes fill the
  // grid past any printed 2: the first engraver's with its ball, and the
  // plainer 2 of the other engravers' text fonts; last the 3s, 5s and 2s of
  // photocopies, thickened and ragged past the printed shapes.
  static constexpr std::array<DigitGrid, 38> kDigits{{
      {2, "004562033049074029045048000182002620026102250034899990"},
      {3, "005463046019036029000065004660000074850085810381356610"},
      {4, "000006000067000475004283042290431481555885000830026972"},
      {5, "008998015330042000056750060083100083850082710460155500"},
      {6, "003553037049081023472510684480930083920181520360146500"},
      {7, "186666543345400060000610004600018100075000392000360000"},
      {8, "004452034018073009068353038960350293810054720061166520"},
      {9, "005451064035181029380039194367015374220181940740355300"},
      {3, "003583000038000045000540002660000190000080200330883300"},
      {3, "002366000009000028002551003691000093000093000180963400"},
      {5, "002997005000028500003850000190000090000070200320775200"},
      {3, "004882029268028368003595027950000580860790953950499510"},
      {5, "009668029982052000085651184594120295860495951881389510"},
      {3, "018893059289059189013693019960110692870692962970378820"},
      {5, "017558049984075300095520283891330592970891953950488500"},
      {3, "016983059199069299014595008870240494892594780891269720"},
      {5, "028777049995054520088850272892240592970691852970388610"},
      {2, "027893050058000009000035000380001500006000161001899991"},
      {4, "000026000265002293023291350560633762555953002600005400"},
      {2, "005895039159059059025188014761185100586225899992517960"},
      {2, "017794068079079089045396004982078410585364899992726960"},
      {2, "017993063189078179069398002792007822067145499992899980"},
      {4, "000499000798004984018839077169683399666798000794039999"},
      {4, "000049000089000699005985059607598559555589000089005999"},
      {4, "000006000059000599005769068189795599333699002698029999"},
      {2, "028930189980297392180492023990059940699970896796540049"},
      {3, "199997399996122891005996009999328349960036898793399970"},
      {5, "002348059996089860199710499960342690700280976860799920"},
      {6, "003899039997298320698830899991996695860075697594399980"},
      {2, "004961064076184069053084000560005600064011696580678830"},
      {2, "027882032487000078000074000640004400043000496670578750"},
      {3, "004851049177036067000491001860000292650292830660167700"},
      {3, "002683000196000296002870002880000591000580663720685200"},
      {5, "002866009895059300059920001781000591000580521530797300"},
      {2, "176797000199000096000381003920059300295000898880789950"},
      {2, "003982029077057058000394027830087000798341899970002710"},
      {5, "005575059997097000595000799500029920000870000690000390"},
      {5, "006999007332036100079981080086000068650067860391168520"},
  }};
  // Digits of one font lie at least 79 apart; a number further than this
  // from every digit, or nearly as near to another digit, stays unread. A
  // small number's cells are about a pixel and a half: a stroke a pixel
  // off moves its ink between cells all along, so it may lie further.
  constexpr int kMaxDistance = 60, kMaxSmallDistance = 90, kMinMargin = 20;
  // The nearest shape of each digit; the best digit against the runner-up.
  if (const int digit = RecNearestGridDigit(grid, kDigits, 2, small ? kMaxSmallDistance : kMaxDistance, kMinMargin))
    return digit;
  // The handwritten-style font's heavy digits touch their brackets and
  // beams, which moves much ink between cells: one nearest to its shape
  // of a digit, far from every other digit, is read further off.
  constexpr std::size_t kHandFirst = 25, kHandDigits = 4;
  constexpr int kMaxHandDistance = 100, kHandMargin = 40;
  static_assert(kDigits[kHandFirst].digit == 2 && kDigits[kHandFirst + 1].digit == 3 &&
                kDigits[kHandFirst + 2].digit == 5 && kDigits[kHandFirst + 3].digit == 6);
  const int digit = RecNearestGridDigit(grid, kDigits, 2, kMaxHandDistance, kHandMargin);
  const auto hand = std::span(kDigits).subspan(kHandFirst, kHandDigits);
  return digit && RecNearestGridDigit(grid, hand, 2, kMaxHandDistance, 0) == digit ? digit : 0;
}

}  // namespace

int RecReadTupletNumber(const PageAnalysis& page, const RecRect& box) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  // A number stands upright, between half and once as wide as high.
  if (2 * w < h || w > h) return 0;
  std::array<int, kNumberCells> grid{};
  if (!RecTupletNumberGrid(page, box, grid)) return 0;
  const bool small = h < kSmallNumberRows;
  if (const int digit = ReadNumberGrid(grid, small)) return digit;
  return !small && ThinnedNumberGrid(page, box, grid) ? ReadNumberGrid(grid, false) : 0;
}

namespace {

// A number's box against the stave's units.
constexpr int kNumberMaxHeads = 2, kNumberMaxSpaces = 3, kNumberMinRows = 3;
constexpr double kNumberMinHeads = 0.5;
// A "3": its three strokes' row peaks exceed these shares of the box's
// width (first, second, third) and lie this share of its height apart;
// between them a row is white from the left for this share of the width.
constexpr std::array<double, 3> kStrokeShare{0.3, 0.2, 0.4};
constexpr double kStrokeApart = 0.3, kOpenShare = 0.3;
// Hooks end within this share of a head from the line's ends; the line
// between them stands no taller than this share of a space.
constexpr double kHookReach = 0.3, kMiddleSpaces = 0.6;
// Hook lengths: at least this many pixels, at most this many spaces; one
// more than twice the other makes a half bracket. In smaller print (150
// dpi) the least is the share of a space those pixels are at 300 dpi.
constexpr int kMinHookPixels = 9;
constexpr double kMaxHookSpaces = 1.5, kMinHookSpaces = 0.45;
// A line hooked at both ends spans its number: at least a head long. A
// half of a duplet's bracket over two close notes may be half that.
constexpr double kMinHalfHeads = 0.5;
// Halves joined: their lines' inner ends within two beams in height, the
// gap under three heads.
constexpr int kJoinBeams = 2, kJoinHeads = 3;
// A lone half looks this many heads along its line for the other.
constexpr int kCompleteHeads = 10;
// The number between two halves: a gap of 0 on one side allows this many
// heads on the other; else the gaps differ by at most this many times the
// smaller.
constexpr int kCentreHeads = 2, kCentreRatio = 5;

struct Hook {
  int length = 0;
  int direction = 0;  // +1 up, -1 down
};

// The ink of column x through the line's row y: its reach above the row and
// below it, the longer one (up on a tie); nothing when the column is white.
bool HookAt(const PageAnalysis& page, int x, int y, Hook& h) {
  int top = y, end = y;
  if (page.FindColumnRun(x, top, end) != 0) return false;
  const int up = y - top, down = end - y;
  h = up >= down ? Hook{up, 1} : Hook{down, -1};
  return true;
}

// Row y lies within `d` of one of the stave's lines at column x.
bool NearStaffLine(const CLocCurveAnalyser& a, int stave, int x, int y, int d) {
  StaveSample at;
  at.x = x;
  RecStaveLinesAtX(at, a.Page().staves.entries[static_cast<std::size_t>(stave)]);
  return std::any_of(std::begin(at.y), std::end(at.y), [&](int line) { return std::abs(line - y) <= d; });
}

// The stave a bracket belongs to: the one its notes are on, next to the
// edge away from its hooks.
int BracketStave(const CLocCurveAnalyser& a, int direction, int outerEdge, int x) {
  int stave = a.CurrentStave();
  if (direction > 0 && outerEdge < a.TopLineAt(stave, x)) --stave;
  else if (direction < 0 && outerEdge > a.BottomLineAt(stave, x)) ++stave;
  return std::clamp(stave, 0, std::max(a.StaveCount() - 1, 0));
}

void TakeNumber(TupletBracket& t, int digit) {
  t.number = digit;
  t.base = RecTupletBase(digit);
}

// The half n joined to the bracket e made of the other half, when the two
// lie in line and the number stands between them. A failed join leaves e
// as it was.
bool JoinHalf(const CLocCurveAnalyser& a, const PageAnalysis& page, TupletBracket& e, const TupletBracket& n) {
  const CurveStaveScale& s = a.Scale();
  if (e.below != n.below) return false;
  if (std::max(e.box.left, n.box.left) - std::min(e.box.right, n.box.right) >= kJoinHeads * s.headWidthB) return false;
  const bool eRight = Empty(e.leftPart) && !Empty(e.rightPart), eLeft = !Empty(e.leftPart) && Empty(e.rightPart);
  const bool nLeft = !Empty(n.leftPart) && Empty(n.rightPart), nRight = Empty(n.leftPart) && !Empty(n.rightPart);
  const int eCentre = e.box.left + e.box.right, nCentre = n.box.left + n.box.right;
  // The lines meet the number's gap at one height, a sloped bracket's too;
  // its halves' boxes stand at different heights.
  const auto inLine = [&](int p, int q) { return std::abs(p - q) < kJoinBeams * s.beamThickness; };
  const TupletBracket before = e;
  if (eRight && nLeft && eCentre > nCentre && inLine(e.rightInnerY, n.leftInnerY)) {
    e.SetLeftPart(n.leftPart);
    e.leftInnerY = n.leftInnerY;
  } else if (eLeft && nRight && eCentre < nCentre && inLine(e.leftInnerY, n.rightInnerY)) {
    e.SetRightPart(n.rightPart);
    e.rightInnerY = n.rightInnerY;
  } else {
    return false;
  }
  // Trimmed: the halves' ends touching the number would leave it unread and
  // the halves apart.
  RecRect region = e.GetNumberRegion(0);
  if (const int digit = RecIsTupletNumber(page, region, s, true)) {
    TakeNumber(e, digit);
    return true;
  }
  e = before;
  return false;
}

bool Centred(int g1, int g2, int headWidth) {
  if (std::min(g1, g2) == 0) return std::max(g1, g2) <= kCentreHeads * headWidth;
  return std::abs(g1 - g2) <= kCentreRatio * std::min(std::abs(g1), std::abs(g2));
}

// The other half of a bracket that has only one, along the rows of the one
// it has.
void CompleteBracket(TupletBracket& b, const PageAnalysis& page, const CurveStaveScale& s) {
  const bool hasLeft = !Empty(b.leftPart);
  const RecRect& part = hasLeft ? b.leftPart : b.rightPart;
  const int reach = kCompleteHeads * s.headWidthB;
  for (int y = part.top; y <= part.bottom; ++y) {
    // The first run longer than a head along the row, within reach.
    RecRect other{};
    if (hasLeft) {
      for (int x = part.right; x < page.W();) {
        int start = x, end = x;
        const bool black = page.FindRowRun(start, end, y) == 0;
        if (end <= x || start - part.right > reach) break;
        x = end;
        if (black && end - start > s.headWidthB) {
          other = {start, y, end, y};
          break;
        }
      }
    } else {
      for (int x = part.left - 1; x >= 0;) {
        int start = x, end = x;
        const bool black = page.FindRowRun(start, end, y) == 0;
        if (start >= x + 1 || part.left - end > reach) break;
        x = start - 1;
        if (black && end - start > s.headWidthB) {
          other = {start, y, end, y};
          break;
        }
      }
    }
    if (Empty({other.left, 0, other.right, 1})) continue;
    const LineEnds ends = RecExtendLine(page, s, other, false);
    RecRect region =
        hasLeft ? b.GetNumberRegion(other.left - 1 - part.right) : b.GetNumberRegion(part.left - other.right);
    const int digit = RecIsTupletNumber(page, region, s, true);
    if (!digit) continue;
    if (hasLeft) {
      if (Centred(region.left - part.right, other.left - 1 - region.right, s.headWidthB)) {
        b.SetRightPart({other.left - 1, part.top, other.right, part.bottom});
        b.rightInnerY = ends.leftRow;
        TakeNumber(b, digit);
      }
    } else if (Centred(region.left - other.right, part.left - region.right, s.headWidthB)) {
      b.SetLeftPart({other.left, part.top, other.right, part.bottom});
      b.leftInnerY = ends.rightRow;
      TakeNumber(b, digit);
    }
    return;
  }
}

}  // namespace

bool RecIsThreeStrokeNumber(const PageAnalysis& page, const RecRect& box, int lineSpacing) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w < 1 || h < kNumberMinRows) return false;
  std::vector<int> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = page.RowInk(box.top + y, box.left, box.right);
  const auto row = [&](int y) { return rows[static_cast<std::size_t>(y)]; };
  // Three strokes across: row peaks, each far enough below the one before.
  std::vector<int> peaks;
  const int minApart = static_cast<int>(kStrokeApart * h);
  for (int y = 1; y + 1 < h; ++y) {
    const double share = kStrokeShare[std::min(peaks.size(), kStrokeShare.size() - 1)];
    if (row(y) < row(y - 1) || row(y) < row(y + 1) || row(y) <= share * w) continue;
    if (!peaks.empty() && y - peaks.back() < minApart) continue;
    peaks.push_back(y);
  }
  if (peaks.size() != 3) return false;
  // The top stroke starts at once. On a levelled page its edge steps by a
  // row, a few pixels above the stroke, and the stroke's second row may be
  // a pixel shorter: a pixel more in the row between is still the stroke.
  if (h > 2 && row(1) > std::max(row(0), row(2)) + 1) return false;
  // Open on the left between the strokes: some row white from the left edge
  // well into the box.
  const auto openBetween = [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      int x = box.left, end = box.left;
      if (page.FindRowRun(x, end, box.top + y) != 0 && end >= box.left + kOpenShare * w) return true;
    }
    return false;
  };
  if (!openBetween(peaks[0], peaks[1]) || !openBetween(peaks[1], peaks[2])) return false;
  // No column stands out of its neighbours like a vertical stroke.
  if (w >= 3) {
    std::vector<int> cols(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) cols[static_cast<std::size_t>(x)] = page.ColumnInk(box.left + x, box.top, box.bottom);
    for (std::size_t x = 1; x + 1 < cols.size(); ++x)
      if (cols[x] - cols[x - 1] > lineSpacing || cols[x] - cols[x + 1] > lineSpacing) return false;
  }
  return true;
}

int RecIsTupletNumber(const PageAnalysis& page, RecRect& region, const CurveStaveScale& s, bool trim) {
  // The number's own connected ink, not the region's row and column
  // profiles: on turned and specked pages those take in the ink of stems
  // and lines beside the number, and a 2 then reads as a 3 or not at all.
  const RecRect gap = page.Clip(region);
  RecRect box = TallestPiece(page, region);
  if (Empty(box)) return 0;
  const bool cut = CutByEdge(page, box, gap);
  if (trim) box = TrimSides(page, box, s.lineMass / 5 + 2);
  region = box;
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w > kNumberMaxHeads * s.headWidthB || h > kNumberMaxSpaces * s.lineSpacing) return 0;
  if (w <= kNumberMinHeads * s.headWidthB || h < kNumberMinRows) return 0;
  // The digit reader first: asked first, the stroke test takes engraved
  // 5s, 4s and 2s for 3s. It decides where the reader reads nothing.
  if (const int digit = RecReadTupletNumber(page, box)) return digit;
  // A beam's or a bracket's end a pixel off the digit joins it across a
  // white row: the digit read from the rows past that row.
  if (const RecRect apart = PastWhiteRows(page, box); apart != box && apart.bottom - apart.top >= kNumberMinRows)
    if (const int digit = RecReadTupletNumber(page, apart)) {
      region = apart;
      return digit;
    }
  for (const bool top : {true, false})
    if (const RecRect body = BesideEdgeRows(page, box, top); body != box)
      if (const int digit = RecReadTupletNumber(page, body)) {
        region = body;
        return digit;
      }
  // A piece of a larger sign (the tail of a tempo mark's 9) can show three
  // strokes where the area cuts it.
  if (cut) return 0;
  return RecIsThreeStrokeNumber(page, box, s.lineSpacing) ? kTripletNumber : 0;
}

void RecFindTuplet(CLocCurveAnalyser& a, const PageAnalysis& page, const CurveRun& run) {
  const CurveStaveScale& s = a.Scale();
  const int m = (run.x1 + run.x2) / 2, y = run.y;
  const int stave = a.CurrentStave();
  if (s.lineSpacing <= 0 || s.headWidthB <= 0) return;
  // Inside the stave only a line in a space, clear of the staff lines.
  const bool inside = y >= a.TopLineAt(stave, m) && y <= a.BottomLineAt(stave, m);
  const int clear = s.lineSpacing / 5;
  if (inside && NearStaffLine(a, stave, m, y, clear)) return;
  RecRect line{run.x1, y, run.x2, y};
  const LineEnds ends = RecExtendLine(page, s, line, false);
  const int x1 = line.left, x2 = line.right;
  if (x2 - x1 < kMinHalfHeads * s.headWidthB) return;
  if (inside &&
      (NearStaffLine(a, stave, x1, ends.leftRow, clear) || NearStaffLine(a, stave, x2 - 1, ends.rightRow, clear)))
    return;
  const double reach = kHookReach * s.headWidthB;
  Hook left, right, h;
  for (int x = x1; x < x1 + reach; ++x)
    if (HookAt(page, x, y, h) && h.length > left.length) left = h;
  for (int x = static_cast<int>(x1 + reach); x < x2 - reach; ++x) {
    int top = y, end = y;
    if (page.FindColumnRun(x, top, end) == 0 && end - top > kMiddleSpaces * s.lineSpacing) return;
  }
  for (int x = static_cast<int>(x2 - reach); x < x2; ++x) {
    if (!HookAt(page, x, y, h)) break;
    if (h.length > right.length) right = h;
  }
  const int longest = std::max(left.length, right.length);
  const int minHook = std::min(kMinHookPixels, static_cast<int>(std::lround(kMinHookSpaces * s.lineSpacing)));
  if (longest > kMaxHookSpaces * s.lineSpacing || longest < minHook) return;
  TupletBracket t;
  t.spacing = s.lineSpacing;
  if (left.length > 2 * right.length || right.length > 2 * left.length) {
    const Hook& hook = left.length > 2 * right.length ? left : right;
    t.below = hook.direction > 0;
    // A sloped half spans the rows its line crosses as well.
    const int high = std::min({y, ends.leftRow, ends.rightRow}), low = std::max({y, ends.leftRow, ends.rightRow});
    const RecRect part = t.below ? RecRect{x1, std::min(high, y - hook.length), x2, low}
                                 : RecRect{x1, high, x2, std::max(low, y + hook.length)};
    if (&hook == &left) {
      t.SetLeftPart(part);
      t.leftInnerY = ends.rightRow;
    } else {
      t.SetRightPart(part);
      t.rightInnerY = ends.leftRow;
    }
    t.stave = BracketStave(a, hook.direction, y, x1);
    for (TupletBracket& e : a.tuplets)
      if (Meet(t.box, e.box) || JoinHalf(a, page, e, t)) return;
    a.tuplets.push_back(t);
    return;
  }
  if (left.direction != right.direction || x2 - x1 < s.headWidthB) return;
  // Both hooks: the number stands in the middle of an unbroken line.
  t.below = left.direction > 0;
  // Under the line the number starts clear of it; over it the region
  // reaches nearer, so a number standing on the line is whole.
  const int H = longest, gapUnder = s.lineMass / 5 + 2, gapOver = s.lineMass / 5 - 2;
  const int upper = t.below ? y - H : y, lower = t.below ? y : y + H;
  RecRect region = t.below ? RecRect{m - s.headWidthB / 2, y - 2 * H, m + s.headWidthB / 2, y - gapOver}
                           : RecRect{m - s.headWidthB / 2, y + gapUnder, m + s.headWidthB / 2, y + 2 * H};
  const int digit = RecIsTupletNumber(page, region, s, true);
  if (!digit) return;
  const RecRect whole{x1, upper, x2, lower};
  if (std::any_of(a.tuplets.begin(), a.tuplets.end(),
                  [&](const TupletBracket& e) { return e.Complete() && Meet(whole, e.box); }))
    return;
  t.SetLeftPart({x1, upper, region.left, lower});
  t.SetRightPart({region.right, upper, x2, lower});
  t.leftInnerY = t.rightInnerY = y;
  TakeNumber(t, digit);
  t.stave = BracketStave(a, left.direction, t.below ? upper : lower, x1);
  a.tuplets.push_back(t);
}

void RecCompleteTuplets(CLocCurveAnalyser& a, const PageAnalysis& page) {
  for (TupletBracket& b : a.tuplets)
    if (!b.Complete()) CompleteBracket(b, page, a.ScaleOf(b.stave));
}

bool RecFindCurvedTuplet(CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const int hw = s.headWidthB, S = s.lineSpacing;
  if (hw <= 0 || S <= 0 || a.StaveCount() < 1) return false;
  const RecRect& run = c.box;
  if (run.right - run.left > 2 * hw) return false;
  // The number stands under the crest (over the trough), within two
  // spaces of it.
  RecRect number = c.below ? RecRect{run.left, run.top - 2 * S, run.right, run.top}
                           : RecRect{run.left, run.bottom, run.right, run.bottom + 2 * S};
  const int digit = RecIsTupletNumber(a.Page(), number, s, true);
  if (!digit) return false;
  const int stave = std::clamp(c.stave, 0, a.StaveCount() - 1);
  const int nx = (number.left + number.right) / 2, ny = (number.top + number.bottom) / 2;
  const int top = a.TopLineAt(stave, nx), bottom = a.BottomLineAt(stave, nx);
  if (c.below ? ny <= bottom : ny >= top) return false;
  const RecRect& anchor = c.anchor;
  if (anchor.right - anchor.left > 10 * hw) return false;
  // A crest reaching nearly to a tip leaves that tip short of the outer
  // note's stem: the bracket reaches further on that side.
  const int d = (bottom - top) / 4, far = static_cast<int>(2.5 * hw);
  TupletBracket t;
  t.stave = stave;
  t.spacing = S;
  t.below = c.below;
  t.number = digit;
  t.base = RecTupletBase(digit);
  t.SetLeftPart({anchor.left - (run.left - anchor.left < d ? far : hw), anchor.top, run.left, anchor.bottom});
  t.SetRightPart({run.right, anchor.top, anchor.right + (anchor.right - run.right < d ? far : hw), anchor.bottom});
  // The same bracket met again from another row of its crest. Neighbouring
  // brackets' boxes may overlap, their crests never lie in each other's.
  const auto holdsCrest = [&](const TupletBracket& o) {
    return run.left >= o.box.left && run.right <= o.box.right && run.top <= o.box.bottom && o.box.top <= run.bottom;
  };
  if (std::any_of(a.tuplets.begin(), a.tuplets.end(), holdsCrest)) return true;
  // Brackets side by side split the room between them halfway, so that
  // neither takes the other's outer note.
  for (TupletBracket& o : a.tuplets) {
    if (o.stave != t.stave || o.box.top > t.box.bottom || t.box.top > o.box.bottom) continue;
    if (o.box.left < t.box.left && o.box.right >= t.box.left && o.box.right < t.box.right) {
      o.box.right = (o.box.right + t.box.left) / 2;
      t.box.left = o.box.right + 1;
    } else if (t.box.left < o.box.left && t.box.right >= o.box.left && t.box.right < o.box.right) {
      t.box.right = (t.box.right + o.box.left) / 2;
      o.box.left = t.box.right + 1;
    }
  }
  a.tuplets.push_back(t);
  return true;
}

namespace {

// The number a beam's group prints when it is a tuplet: three notes a 3
// (bare notes and groups with a rest too), two beamed notes a 2 and four a
// 4 (duplets and quadruplets in compound time), five to seven their count;
// 0 for any other.
int BeamTupletNumber(const TupletBeam& b) {
  if (b.stems == kTripletStems) return kTripletNumber;
  if (b.bare || b.rest) return 0;
  const bool counted = b.stems >= kQuintupletStems && b.stems <= kSeptupletStems;
  return b.stems == kDupletStems || b.stems == kQuadrupletStems || counted ? b.stems : 0;
}

// The group of the beam `b` made a tuplet when its number `want` stands
// beyond its outer edge or its heads; false when it does not (or another
// bracket meets it).
bool AddBeamTuplet(CLocCurveAnalyser& a, const PageAnalysis& page, const TupletBeam& b, int want) {
  const CurveStaveScale s = a.ScaleOf(b.stave);
  const int hw = s.headWidthB, S = s.lineSpacing;
  if (hw <= 0 || S <= 0) return false;
  const bool lower = b.end == 1;
  const int mid = (b.x1 + b.x2) / 2;
  // Two spaces beyond the beam's outer edge, a head wide; over bare notes
  // two heads, as their middle is known less well. The number of a longer
  // group (a 2 or a 4 too) stands over the beam's middle, where a sloped
  // beam's edge lies between its ends.
  const int outer = lower ? std::max(b.y1, b.y2) : std::min(b.y1, b.y2), half = b.bare ? hw : hw / 2;
  const int edge = b.stems == kTripletStems ? outer : (b.y1 + b.y2) / 2;
  RecRect region =
      lower ? RecRect{mid - half, edge, mid + half, edge + 2 * S} : RecRect{mid - half, edge - 2 * S, mid + half, edge};
  int digit = want;
  bool below = lower;
  if (b.stems != kTripletStems || !a.Options().implied || b.bare || b.rest) {
    const int bottomLine = a.BottomLineAt(b.stave, mid), topLine = a.TopLineAt(b.stave, mid);
    // The number `down` from row `edge`, or just outside the stave when
    // that lies inside it; the columns of a number grown in the first try
    // are kept.
    // Most bare notes have none: a number is taller than half a space,
    // so two rows half a space apart cross it; where no two such rows
    // hold ink (paper, a slur, a line) none is traced.
    const auto number = [&](RecRect& area) {
      int run = b.bare ? 0 : 2;
      for (int y = area.top + S / 4; run < 2 && y < area.bottom; y += std::max(1, S / 2))
        run = page.RowInk(y, area.left, area.right) > 0 ? run + 1 : 0;
      const RecRect sought = area;
      int r = run >= 2 ? RecIsTupletNumber(page, area, s, true) : 0;
      // A 2 or a 4 set off the beam's middle (an italic digit leans over
      // one side) is cut by the area's sides: sought again half a head
      // wider either way.
      if (run >= 2 && r != want && b.stems != kTripletStems &&
          (area.left <= sought.left || area.right >= sought.right)) {
        RecRect wider{sought.left - hw / 2, sought.top, sought.right + hw / 2, sought.bottom};
        if (RecIsTupletNumber(page, wider, s, true) == want) area = wider, r = want;
      }
      return r;
    };
    const auto readBeyond = [&](RecRect& area, bool down) {
      RecRect found = area;
      const int read = number(found);
      // A number set a space off its beam (over a rest under it) runs on
      // past the area's outer edge: looked for a space further out.
      if (read != want && found != area && (down ? found.bottom >= area.bottom : found.top <= area.top)) {
        RecRect further = area;
        further.top += down ? S : -S, further.bottom += down ? S : -S;
        if (number(further) == want) {
          area = further;
          return want;
        }
        // A number standing further off than two spaces, cut at both
        // edges by those areas: the area reaches a space further out.
        RecRect grown = area;
        (down ? grown.bottom : grown.top) += down ? S : -S;
        if (number(grown) == want) {
          area = grown;
          return want;
        }
      }
      if (read == want || !(down ? area.top < bottomLine : area.bottom > topLine)) {
        if (read == want) area = found;
        return read;
      }
      const bool grown = found.right - found.left >= area.right - area.left;
      const int left = grown ? found.left : area.left, right = grown ? found.right : area.right;
      RecRect outside =
          down ? RecRect{left, bottomLine, right, bottomLine + 2 * S} : RecRect{left, topLine - 2 * S, right, topLine};
      RecRect outsideFound = outside;
      const int outsideRead = number(outsideFound);
      // A number just outside the stave may run on a row past two spaces
      // (a 3 at 150 dpi): sought again half a space further out.
      if (outsideRead == want || outsideFound == outside ||
          !(down ? outsideFound.bottom >= outside.bottom : outsideFound.top <= outside.top))
        return outsideRead;
      (down ? outside.bottom : outside.top) += down ? S / 2 : -S / 2;
      return number(outside);
    };
    digit = readBeyond(region, lower);
    // A number standing on a sloped beam (a handwritten font's 2 or 4)
    // joins the beam's ink reaching into the area: sought clear of the
    // beam across the area's columns.
    if (digit != want && b.stems != kTripletStems && b.x2 > b.x1) {
      const auto edgeAt = [&](int x) { return b.y1 + (b.y2 - b.y1) * (x - b.x1) / (b.x2 - b.x1); };
      const int l = mid - hw, r = mid + hw;
      const int clear = lower ? std::max(edgeAt(l), edgeAt(r)) + 1 : std::min(edgeAt(l), edgeAt(r)) - 1;
      RecRect onBeam = lower ? RecRect{l, clear, r, clear + 2 * S} : RecRect{l, clear - 2 * S, r, clear};
      if (number(onBeam) == want) {
        digit = want, region = onBeam;
      } else if (onBeam.right > onBeam.left) {
        // Its foot reaches down to the beam where the number stands.
        RecRect foot = onBeam;
        (lower ? foot.top : foot.bottom) = edgeAt((foot.left + foot.right) / 2) + (lower ? 1 : 0);
        if (RecReadTupletNumber(page, foot) == want) digit = want, region = foot;
      }
    }
    // Set on the heads' side instead (other engravers, or a number kept
    // to one side of the stave): beyond the outermost head, half a space
    // past its stem's end, over the heads' middle (right of stems down,
    // left of stems up).
    if (digit != want && b.heads >= 0) {
      // Bare notes span their heads already: the number stands over their middle and
      // their lowest (highest) point, whatever side the stems go.
      const int heads = b.bare ? b.heads : lower ? b.heads - S / 2 : b.heads + S / 2;
      const int at = b.bare ? mid : lower ? mid + hw / 2 : mid - hw / 2;
      RecRect other = lower ? RecRect{at - half, heads - 2 * S, at + half, heads}
                            : RecRect{at - half, heads, at + half, heads + 2 * S};
      digit = readBeyond(other, !lower);
      if (digit == want) {
        region = other;
        below = !lower;
      }
    }
    // Another number over the group makes no tuplet of it.
    if (digit != want) return false;
    // Alone, the 3 stands over the middle of its own three notes, not
    // a note further along.
    if (b.bare && 4 * std::abs((region.left + region.right) / 2 - mid) > 3 * hw) return false;
    // Fingerings and figures mark note after note, and one may read as a 3
    // where its neighbours do not; a bare triplet's 3 has no sign of its
    // size beside it, over the outer notes in the same rows.
    if (b.bare) {
      const int apart = (b.x2 - b.x1 - hw) / 2, nw = region.right - region.left, nh = region.bottom - region.top;
      const auto markAt = [&](int x) {
        const RecRect p = TallestPiece(page, {x - half, region.top - S / 4, x + half, region.bottom + S / 4});
        const int pw = p.right - p.left, ph = p.bottom - p.top;
        return 4 * ph >= 3 * nh && 3 * ph <= 4 * nh && 2 * pw >= nw && pw <= 2 * nw;
      };
      if (apart > 0 && (markAt(mid - apart) || markAt(mid + apart))) return false;
    }
  }
  TupletBracket t;
  t.spacing = S;
  t.below = below;
  t.stave = std::clamp(b.stave, 0, a.StaveCount() - 1);
  // The bracket reaches past the heads beside the end stems (bare notes
  // span their heads already, and their neighbours stand close).
  const int x1 = lower || b.bare ? b.x1 : b.x1 - hw / 2, x2 = lower && !b.bare ? b.x2 + hw / 2 : b.x2;
  t.SetLeftPart({x1, region.top, region.left, region.bottom});
  t.SetRightPart({region.right, region.top, x2, region.bottom});
  t.leftInnerY = t.rightInnerY = (region.top + region.bottom) / 2;
  // Two spaces past the farthest stem end meets every stem of the group
  // and stops short of the other voice's, which start at its heads.
  if (b.oneVoice) t.reachTo = b.end ? b.y1 - 2 * S : b.y1 + 2 * S;
  // The group's count: a 3 over six notes stands for six in the time of four.
  TakeNumber(t, b.stems);
  if (std::any_of(a.tuplets.begin(), a.tuplets.end(),
                  [&](const TupletBracket& e) { return e.Complete() && Meet(t.box, e.box); }))
    return false;
  a.tuplets.push_back(t);
  return true;
}

}  // namespace

void RecFindTupletNumbers(CLocCurveAnalyser& a, const PageAnalysis& page, std::span<const TupletBeam> beams) {
  for (const TupletBeam& b : beams) {
    const int want = BeamTupletNumber(b);
    if (!want || b.stave < 0 || b.stave >= a.StaveCount()) continue;
    // Six notes in the time of four often print their ratio's 3.
    if (!AddBeamTuplet(a, page, b, want) && b.stems == kSextupletStems) AddBeamTuplet(a, page, b, kTripletNumber);
  }
}

}  // namespace qv::rec
