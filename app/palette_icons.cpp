/*
 * Paints the picture of a palette button from outlines of music font glyphs. A palette id is
 * turned into a description, then into vector paths in font units, either from its glyphs or drawn
 * by hand for symbols that have no single glyph. The paths are then measured, scaled and centred
 * in a transparent image. Ids that yield no ink, and words such as dynamics, are written as text
 * instead, at the largest size that fits. In the paths y grows downwards, so heights above the
 * bottom staff line are negative.
 */
#include "app/palette_icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/palette/palette_icons.h"
#include "platform/gdi/music_font_selector.h"

namespace {

using qv::notation::PaletteIcon;
using Kind = PaletteIcon::Kind;

// Paths are built at this font size, then fitted into the button.
constexpr int kFontPixels = 100;
// In unscaled pixels; multiplied by the scale when the image is painted.
constexpr int kMargin = 1;
// A lone dot or tenuto must not swell to the whole button.
constexpr double kMaxSpacePixels = 6.0;
constexpr int kFilledHead = 13, kSmallEight = 86;
constexpr int kStaffLines = 5, kBottomLineStep = 0;

QFont MusicFont() {
  QFont f(QString::fromStdString(qv::AppMusicFontFace()));
  f.setPixelSize(kFontPixels);
  // Without this Qt may take a glyph the music font lacks from some other font, and an unrelated
  // character would be drawn.
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

QPainterPath GlyphPath(int glyph) {
  QPainterPath p;
  // The text origin is on the baseline at 0, 0, so a glyph's box seldom starts at zero; the
  // callers align by the bounding box.
  p.addText(0, 0, MusicFont(), QString::fromStdString(qv::notation::NotaGlyphText(glyph)));
  return p;
}

// One staff space: the height of a filled note head.
double Space() { return GlyphPath(kFilledHead).boundingRect().height(); }

QPainterPath Moved(const QPainterPath& p, double dx, double dy) { return p.translated(dx, dy); }

QPainterPath Bar(double x, double top, double width, double height) {
  QPainterPath p;
  p.addRect(QRectF(x, top, width, height));
  return p;
}

// Staff lines from x0 to x1, the bottom line at y 0, lines upward.
QPainterPath StaffLines(double x0, double x1, double space) {
  QPainterPath p;
  const double thickness = space * 0.08;
  // Each line is centred on its height, so half its thickness lies above and half below. The five
  // lines run from 0 up to -4 spaces.
  for (int i = 0; i < kStaffLines; ++i) p.addRect(QRectF(x0, -i * space - thickness / 2, x1 - x0, thickness));
  return p;
}

// Both paths share one coordinate system and are scaled together. Empty ink tells the painter to
// write the label instead.
struct Picture {
  QPainterPath ink;
  QPainterPath lines;  // drawn lighter
  bool word = false;
};

// Composes the picture in units of one staff space, so the proportions hold whatever music font is
// in use. The final size in pixels is left to AppPaintPaletteIcon.
Picture Build(const PaletteIcon& icon) {
  Picture pic;
  const double s = Space();
  switch (icon.kind) {
    case Kind::kGlyphs: {
      double x = 0;
      for (int g : icon.glyphs) {
        const QPainterPath p = GlyphPath(g);
        // Glyphs are set side by side by their ink, not by the font's advance widths: each left
        // edge goes to x, and 0.3 of a space is left before the next.
        pic.ink.addPath(Moved(p, x - p.boundingRect().left(), 0));
        x += p.boundingRect().width() + s * 0.3;
      }
      if (icon.restLine != 0) {
        const QRectF box = pic.ink.boundingRect();
        // A positive value puts the line at the top edge of the rest, a negative one at the bottom
        // edge, and it sticks out half a space on each side.
        const double line = s * 0.16, y = (icon.restLine > 0 ? box.top() : box.bottom()) - line / 2;
        pic.ink.addPath(Bar(box.left() - s * 0.5, y, box.width() + s, line));
      }
      if (icon.onStaff) {
        const QRectF box = pic.ink.boundingRect();
        // Moves the top of the ink to a share of the staff's height: 0 percent is the top line at
        // -4 spaces, 50 percent the middle line at -2, 100 percent the bottom line at 0.
        pic.ink.translate(0, -4 * s + icon.topPercent * 4 * s / 100 - box.top());
        pic.lines = StaffLines(-s * 0.4, box.width() + s * 0.4, s);
      }
      if (icon.ottava != 0) {
        // Measured again here, since the step above may have moved the ink. The small eight then
        // stands 0.15 of a space clear of it, above for a positive value and below for a negative
        // one.
        const QRectF box = pic.ink.boundingRect();
        QPainterPath eight = GlyphPath(kSmallEight);
        const QRectF e = eight.boundingRect();
        const double y = icon.ottava > 0 ? box.top() - e.bottom() - s * 0.15 : box.bottom() - e.top() + s * 0.15;
        pic.ink.addPath(Moved(eight, box.center().x() - e.center().x(), y));
      }
      break;
    }
    case Kind::kNote: {
      const QPainterPath head = GlyphPath(icon.glyphs[0]);
      const QRectF h = head.boundingRect();
      pic.ink.addPath(head);
      // The stem rises 3.5 spaces from the middle of the head, with its right side flush with the
      // head's right edge.
      const double stem = s * 0.12, top = h.center().y() - s * 3.5;
      pic.ink.addPath(Bar(h.right() - stem, top, stem, h.center().y() - top));
      if (icon.glyphs.size() > 1) {
        const QPainterPath flag = GlyphPath(icon.glyphs[1]);
        const QRectF f = flag.boundingRect();
        // The flag hangs from the stem's top; its left edge starts at the stem's left side so that
        // the two shapes overlap without a gap.
        pic.ink.addPath(Moved(flag, h.right() - stem - f.left(), top - f.top()));
      }
      break;
    }
    case Kind::kTime: {
      // A time signature with a glyph of its own uses that glyph and ignores the two numbers.
      if (!icon.glyphs.empty()) {
        pic.ink = GlyphPath(icon.glyphs[0]);
        break;
      }
      const QPainterPath top = GlyphPath(icon.numerator % 10), bottom = GlyphPath(icon.denominator % 10);
      const QRectF t = top.boundingRect(), b = bottom.boundingRect();
      // Both digits are centred on x 0 and stand 0.05 of a space either side of y 0, which leaves
      // a gap of 0.1 between them.
      pic.ink.addPath(Moved(top, -t.center().x(), -t.bottom() - s * 0.05));
      pic.ink.addPath(Moved(bottom, -b.center().x(), -b.top() + s * 0.05));
      break;
    }
    case Kind::kKey: {
      const QPainterPath acc = GlyphPath(icon.glyphs[0]);
      const QRectF a = acc.boundingRect();
      const bool flat = icon.glyphs[0] == qv::notation::kGlyphFlat;
      double x = s * 0.4;
      for (int step : icon.steps) {
        // A step is half a staff space counted up from the bottom line: step 4 gives -2 spaces,
        // the middle line, and step 8 gives -4, the top line.
        const double y = kBottomLineStep - step * s / 2;
        // A flat's loop, not its box, stands on the line.
        const double dy = flat ? y + s * 0.5 - a.bottom() : y - a.center().y();
        pic.ink.addPath(Moved(acc, x - a.left(), dy));
        x += a.width() + s * 0.15;
      }
      pic.lines = StaffLines(0, x + s * 0.25, s);
      break;
    }
    case Kind::kBarline: {
      const auto shape = qv::notation::NotaBarlineShape(icon.value);
      const double unit = s * 0.14;
      const QPainterPath dot = GlyphPath(icon.glyphs[0]);
      const QRectF d = dot.boundingRect();
      double x = s * 0.6;
      auto dots = [&](double at) {
        // The dots sit in the two middle spaces of the staff, at 1.5 and 2.5 spaces above the
        // bottom line.
        for (double y : {-1.5 * s, -2.5 * s}) pic.ink.addPath(Moved(dot, at - d.center().x(), y - d.center().y()));
      };
      // The order differs on the two sides: left dots are drawn and then x moves on, while right
      // dots need x moved first to stand clear of the bars.
      if (shape.pattern & qv::notation::kDotsLeft) dots(x), x += s * 0.5;
      const int columns = qv::notation::NotaBarColumns(shape.pattern);
      // Each column is one unit wide and is inked if its bit is set. Neighbouring set bits join
      // into a thick bar: two in a row give 0.28 of a space.
      for (int c = 0; c < columns; ++c)
        if (shape.pattern & (1u << (qv::notation::kFirstColumnBit + c)))
          pic.ink.addPath(Bar(x + c * unit, -4 * s, unit, 4 * s));
      x += columns * unit;
      if (shape.pattern & qv::notation::kDotsRight) x += s * 0.5, dots(x);
      pic.lines = StaffLines(0, x + s * 0.6, s);
      break;
    }
    case Kind::kWord: {
      QFont f("DejaVu Serif");
      f.setPixelSize(kFontPixels);
      f.setItalic(true);
      f.setBold(true);
      // This ink is not painted. The word flag makes the painter write the text again at a size
      // that fits the button.
      pic.ink.addText(0, 0, f, QString::fromStdString(qv::notation::NotaGlyphText(icon.glyphs[0])));
      pic.word = true;
      break;
    }
    case Kind::kEnding: {
      const double line = s * 0.12, width = s * 3, height = s * 1.6;
      pic.ink.addPath(Bar(0, 0, width, line));
      pic.ink.addPath(Bar(0, 0, line, height));
      QPainterPath digit = GlyphPath(icon.glyphs[0]);
      const QRectF dr = digit.boundingRect();
      QTransform small;
      small.scale(0.6, 0.6);
      digit = small.map(digit);
      // Scaling also moves the box, so the digit is measured after it is shrunk; the old box would
      // put it in the wrong place.
      const QRectF sr = digit.boundingRect();
      pic.ink.addPath(Moved(digit, s * 0.4 - sr.left(), line + s * 0.2 - sr.top()));
      (void)dr;
      break;
    }
    case Kind::kHairpin: {
      const double len = s * 4, open = s * 0.75, line = s * 0.12;
      QPainterPath p;
      // Value 0 has its point at the left and opens to the right; any other value is the mirror
      // image.
      const double tip = icon.value == 0 ? 0 : len, mouth = icon.value == 0 ? len : 0;
      for (double sign : {-1.0, 1.0}) {
        QPainterPath stroke;
        stroke.moveTo(tip, 0);
        stroke.lineTo(mouth, sign * open);
        QPainterPathStroker st;
        st.setWidth(line);
        // The painter fills paths, and a bare line has no area to fill, so each stroke is turned
        // into an outline of the wanted width.
        p.addPath(st.createStroke(stroke));
      }
      pic.ink = p;
      break;
    }
    case Kind::kLabel:
      break;
  }
  return pic;
}

// Symbols the music font has no one glyph for, drawn from a note head,
// stems, beams and slur curves; empty for other ids.
constexpr int kCluster = 16409, kRightBeam = 16410, kMiddleBeam = 16411, kLeftBeam = 16412, kGraceNote = 16413,
              kTie = 16414, kMultipleTie = 16415;

// Two curves between the same end points make a shape that tapers to nothing at both ends. A cubic
// reaches three quarters of its control height, so the middle lies between 0.675 and 0.45 of a
// space below y, 0.225 thick.
QPainterPath Crescent(double x, double y, double width, double s) {
  QPainterPath p;
  p.moveTo(x, y);
  p.cubicTo(x + width * 0.25, y + s * 0.9, x + width * 0.75, y + s * 0.9, x + width, y);
  p.cubicTo(x + width * 0.75, y + s * 0.6, x + width * 0.25, y + s * 0.6, x, y);
  return p;
}

Picture Drawn(int id) {
  Picture pic;
  const double s = Space();
  const QPainterPath head = GlyphPath(kFilledHead);
  const QRectF h = head.boundingRect();
  const double stem = s * 0.12, stemX = h.right() - stem, top = h.center().y() - s * 3.5, beam = s * 0.5;
  const auto note = [&](double dx, double dy) {
    pic.ink.addPath(Moved(head, dx, dy));
    pic.ink.addPath(Bar(stemX + dx, top + dy, stem, h.center().y() - top));
  };
  switch (id) {
    case kCluster:
      for (int i = 0; i < 3; ++i) pic.ink.addPath(Moved(head, 0, -i * s));
      // The stem must also pass the two upper heads, so it is two spaces longer: 5.5 from the
      // middle of the lowest head.
      pic.ink.addPath(Bar(stemX, top - 2 * s, stem, h.center().y() - top + 2 * s));
      break;
    case kRightBeam:
      note(0, 0);
      pic.ink.addPath(Bar(stemX, top, s * 2.2, beam));
      break;
    case kMiddleBeam:
      note(0, 0);
      pic.ink.addPath(Bar(stemX - s * 1.6, top, s * 3.2, beam));
      break;
    case kLeftBeam:
      note(0, 0);
      // The extra stem width carries the beam to the stem's right side; without it the corner
      // would be notched.
      pic.ink.addPath(Bar(stemX - s * 2.2, top, s * 2.2 + stem, beam));
      break;
    case kGraceNote: {
      note(0, 0);
      QPainterPath slash;
      slash.moveTo(stemX - s * 0.9, top + s * 2.2);
      slash.lineTo(stemX + s * 1.1, top + s * 0.6);
      QPainterPathStroker st;
      st.setWidth(stem);
      pic.ink.addPath(st.createStroke(slash));
      pic.ink.addPath(Bar(stemX, top, s * 1.2, beam * 0.7));
      break;
    }
    case kTie:
      pic.ink.addPath(Crescent(0, 0, s * 4, s));
      break;
    case kMultipleTie:
      for (int i = 0; i < 2; ++i) pic.ink.addPath(Crescent(0, i * s * 1.3, s * 4, s));
      break;
    default:
      break;
  }
  return pic;
}

}  // namespace

namespace {

// The largest text size at which the words, wrapped, fit the box; none
// below a size that can still be read as a smudge.
void PaintWords(QPainter& painter, const QString& text, QFont font, const QRectF& box) {
  const int flags = Qt::AlignCenter | Qt::TextWordWrap;
  constexpr int kSmallestPixels = 5;
  // Starts at the box's full height and goes down a pixel at a time. The half pixel of slack below
  // absorbs rounding in the measured size. If no size fits, the text is drawn at the last one
  // tried, 5.
  for (int px = static_cast<int>(box.height()); px >= kSmallestPixels; --px) {
    font.setPixelSize(px);
    painter.setFont(font);
    const QRectF need = painter.boundingRect(box, flags, text);
    if (need.width() <= box.width() + 0.5 && need.height() <= box.height() + 0.5) break;
  }
  painter.drawText(box, flags, text);
}

}  // namespace

QImage AppPaintPaletteIcon(int paletteId, QSize size, const QString& label, double scale) {
  const PaletteIcon icon = qv::notation::NotaPaletteIcon(paletteId);
  // A description of the label kind has no glyphs to build from, so the id is tried among the
  // hand-drawn symbols. If that gives nothing either, the label is written.
  const Picture pic = icon.kind == Kind::kLabel ? Drawn(paletteId) : Build(icon);
  const int w = static_cast<int>(size.width() * scale), h = static_cast<int>(size.height() * scale);
  // An empty size gives a null image, which callers must test for.
  if (w <= 0 || h <= 0) return {};
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const double room = kMargin * scale;
  const QRectF inner(room, room, w - 2 * room, h - 2 * room);
  // Words and symbols without a picture are written, wrapped to the button.
  if (pic.word || pic.ink.isEmpty()) {
    QFont font("DejaVu Sans Condensed");
    if (pic.word) {
      font = QFont("DejaVu Serif");
      font.setItalic(true);
      font.setBold(true);
    }
    const QString text = pic.word ? QString::fromStdString(qv::notation::NotaGlyphText(icon.glyphs[0])) : label;
    painter.setPen(Qt::black);
    PaintWords(painter, text, font, inner);
    return image;
  }
  // The staff lines count towards the size too, so a symbol on a staff is fitted together with its
  // whole staff.
  const QRectF box = pic.ink.boundingRect().united(pic.lines.boundingRect());
  double k = std::min(inner.width() / box.width(), inner.height() / box.height());
  // Caps the enlargement at 6 pixels per staff space. If a space measures 25 font units, the
  // factor stays at or below 6 / 25 = 0.24 at scale 1, however small the symbol is.
  k = std::min(k, kMaxSpacePixels * scale / Space());
  // Points pass through these three calls in reverse order: the picture's centre goes to the
  // origin, is scaled there, then moves to the centre of the image.
  painter.translate(w / 2.0, h / 2.0);
  painter.scale(k, k);
  painter.translate(-box.center());
  // The lines go first so that the symbol covers them where they cross.
  painter.fillPath(pic.lines, QColor(0, 0, 0, 110));
  painter.fillPath(pic.ink, Qt::black);
  return image;
}
