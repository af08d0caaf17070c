/*
 * Keeps a map from image id to a recipe (glyph, size, lit) and turns a recipe into a QImage only
 * when its id is first asked for. Registering stores the recipe; the first lookup passes it to
 * Draw, which paints the background and border and leaves the symbol to DrawGlyph. Entries are not
 * erased and a drawn image is not replaced, so later lookups return the same pointer.
 */
#include "platform/skin/skin_bitmaps.h"

#include <QPainter>
#include <QPainterPath>
#include <map>
#include <memory>

namespace qv::skin {

namespace {

// The image stays null until the first lookup; the other fields are all that Draw needs to make
// it.
struct Entry {
  SkinGlyph glyph = SkinGlyph::Face;
  int width = 0, height = 0;
  bool lit = false;
  std::unique_ptr<QImage> image;
};

// A function-local static exists from the first call on, so ids can be registered even while other
// static objects are still being built.
std::map<UINT, Entry>& Cache() {
  static std::map<UINT, Entry> cache;
  return cache;
}

const QColor kFace(0x3A, 0x3F, 0x4A), kFaceLit(0x4F, 0x6E, 0x9C), kEdge(0x1E, 0x21, 0x27), kInk(0xE8, 0xEC, 0xF2);
const QColor kRecord(0xD8, 0x3A, 0x34), kTrack(0x26, 0x29, 0x30), kThumb(0xB8, 0xC2, 0xD0);

// Shapes are placed around the centre in fractions of s, half the shorter side, so they scale with
// the button. A 24 x 24 image leaves a 20 x 20 area, s is 10, and the Play triangle reaches from
// 4.5 left to 6 right of the centre.
void DrawGlyph(QPainter& p, SkinGlyph glyph, const QRectF& r, bool lit) {
  const double s = std::min(r.width(), r.height()) * 0.5;
  const QPointF c = r.center();
  p.setPen(Qt::NoPen);
  p.setBrush(lit ? QColor(Qt::white) : kInk);
  QPainterPath path;
  switch (glyph) {
    case SkinGlyph::Rewind:
      p.drawRect(QRectF(c.x() - s * 0.8, c.y() - s * 0.6, s * 0.2, s * 1.2));
      path.moveTo(c.x() - s * 0.5, c.y());
      path.lineTo(c.x() + s * 0.7, c.y() - s * 0.6);
      path.lineTo(c.x() + s * 0.7, c.y() + s * 0.6);
      break;
    case SkinGlyph::Stop:
      p.drawRect(QRectF(c.x() - s * 0.5, c.y() - s * 0.5, s, s));
      return;
    case SkinGlyph::Play:
      path.moveTo(c.x() - s * 0.45, c.y() - s * 0.6);
      path.lineTo(c.x() + s * 0.6, c.y());
      path.lineTo(c.x() - s * 0.45, c.y() + s * 0.6);
      break;
    case SkinGlyph::Pause:
      p.drawRect(QRectF(c.x() - s * 0.5, c.y() - s * 0.55, s * 0.35, s * 1.1));
      p.drawRect(QRectF(c.x() + s * 0.15, c.y() - s * 0.55, s * 0.35, s * 1.1));
      return;
    case SkinGlyph::Record:
      p.setBrush(lit ? kRecord.lighter(140) : kRecord);
      p.drawEllipse(c, s * 0.5, s * 0.5);
      return;
    case SkinGlyph::Check:
      // The tick is stroked, so it needs a pen again; its width stays 2 whatever the image size.
      p.setPen(QPen(kInk, 2));
      p.drawLine(QPointF(c.x() - s * 0.5, c.y()), QPointF(c.x() - s * 0.1, c.y() + s * 0.45));
      p.drawLine(QPointF(c.x() - s * 0.1, c.y() + s * 0.45), QPointF(c.x() + s * 0.55, c.y() - s * 0.5));
      return;
    default:
      return;
  }
  // Only Rewind and Play get here. Their paths are left open, but filling closes them, and with no
  // pen the missing side does not show.
  p.drawPath(path);
}

std::unique_ptr<QImage> Draw(const Entry& e) {
  // At least 1 x 1, since a QImage of no size is null and cannot be painted on. Its pixels start
  // uninitialised, so each case below fills the whole area first.
  auto image = std::make_unique<QImage>(std::max(e.width, 1), std::max(e.height, 1), QImage::Format_RGB32);
  QPainter p(image.get());
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF all(0, 0, image->width(), image->height());
  switch (e.glyph) {
    case SkinGlyph::Track:
      p.fillRect(all, kTrack);
      p.setPen(kEdge);
      p.drawLine(QPointF(0, all.center().y()), QPointF(all.right(), all.center().y()));
      break;
    case SkinGlyph::Thumb:
      p.fillRect(all, e.lit ? kThumb.lighter(120) : kThumb);
      p.setPen(kEdge);
      p.drawRect(all.adjusted(0, 0, -1, -1));
      break;
    default:
      p.fillRect(all, e.lit ? kFaceLit : kFace);
      p.setPen(kEdge);
      // Pulled in by a pixel to keep the right and bottom lines in the image: at width 24 the
      // right one is at x = 23.
      p.drawRect(all.adjusted(0, 0, -1, -1));
      DrawGlyph(p, e.glyph, all.adjusted(2, 2, -2, -2), e.lit);
      break;
  }
  return image;
}

}  // namespace

void PxBitmapCacheRegister(UINT id, SkinGlyph glyph, int width, int height, bool lit) {
  Cache().try_emplace(id, Entry{glyph, width, height, lit, nullptr});
}

// The cache keeps ownership of the image; callers only borrow the pointer.
const QImage* PxBitmapCacheGetBitmap(UINT id) {
  auto it = Cache().find(id);
  if (it == Cache().end()) return nullptr;
  if (!it->second.image) it->second.image = Draw(it->second);
  return it->second.image.get();
}

}  // namespace qv::skin
