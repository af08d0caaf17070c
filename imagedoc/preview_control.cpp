/*
 * Turns a page into a grey thumbnail and sets it as the pixmap of the attached label. The loaders
 * all end in Show, which stores the thumbnail, derives the state from it and calls Paint; an empty
 * thumbnail is how a failed or null load clears the control. A fitted load also keeps its own copy
 * of the page in m_own, which GetContentRect later measures at the factor Show stored.
 */
#include "imagedoc/preview_control.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "image/image_files.h"
#include "platform/ui/wnd.h"

namespace qv {

namespace {

// Null for no control and for a widget that is not a QLabel; callers then have nothing to paint
// on.
QLabel* LabelOf(CWnd* control) { return qobject_cast<QLabel*>(control != nullptr ? control->GetWidget() : nullptr); }

// A display-sense page turned into the library sense, so that the counted
// bits are the ink.
RasterImagePtr LibrarySenseCopy(const RasterImage& display) {
  auto copy = std::make_unique<RasterImage>();
  if (ImgCopy(copy.get(), &display) != 0) return nullptr;
  if (copy->bitCount() == 1 && ImgInvert(copy.get()) != 0) return nullptr;
  return copy;
}

}  // namespace

int CImagePreview::LoadImageFile(const std::filesystem::path* path, int page) {
  if (path == nullptr || page < 1) return LoadRasterImage(nullptr);
  std::uint16_t code = 0;
  const RasterImageListPtr file = ImgReadFileAsIs(*path, &code);
  if (!file || page > file->count()) return LoadRasterImage(nullptr);
  return LoadRasterImage(file->get(page - 1));
}

int CImagePreview::LoadRasterImage(const RasterImage* image) {
  // A new load drops the page kept by the last one, so GetContentRect cannot answer for a page no
  // longer shown.
  m_fitted = false;
  m_own.FreeImages();
  QLabel* label = LabelOf(m_control);
  if (label == nullptr || image == nullptr) return Show({});
  return Show(MakeThumbnail(*image, label->width(), label->height()));
}

int CImagePreview::LoadDisplayImage(const CDibImage& display, bool fit) {
  const RasterImage* page = display.current.image.get();
  return LoadRasterAsDisplay(&page, fit);
}

int CImagePreview::LoadRasterAsDisplay(const RasterImage* const* image, bool fit) {
  m_fitted = false;
  m_own.FreeImages();
  QLabel* label = LabelOf(m_control);
  const RasterImage* page = image != nullptr ? *image : nullptr;
  if (label == nullptr || page == nullptr || page->empty()) return Show({});
  // Only the thumbnail is made from the inverted copy; the page kept for fitting stays in display
  // sense.
  const RasterImagePtr ink = LibrarySenseCopy(*page);
  if (!ink) return Show({});
  if (fit) {
    auto own = std::make_unique<RasterImage>();
    // If this copy fails the thumbnail is still shown, but IsFitted stays false.
    if (ImgCopy(own.get(), page) == 0) {
      m_own.current.image = std::move(own);
      m_own.FitToWindow({0, 0, label->width(), label->height()}, nullptr, nullptr);
      m_fitted = true;
    }
  }
  return Show(MakeThumbnail(*ink, label->width(), label->height()));
}

bool CImagePreview::GetContentRect(PreviewRect* rect) const {
  const RasterImage* own = m_own.current.image.get();
  if (rect == nullptr || own == nullptr || own->bitCount() != 1) return false;
  *rect = PreviewContentRect(*own, m_factor);
  return !rect->empty();
}

void CImagePreview::SetFramed(bool framed) {
  m_framed = framed;
  Paint();
}

int CImagePreview::Show(const Thumbnail& thumbnail) {
  m_thumbnail = thumbnail;
  m_ready = thumbnail.width > 0 && thumbnail.height > 0;
  m_factor = m_ready ? thumbnail.factor : 1;
  Paint();
  return m_ready ? 1 : 0;
}

void CImagePreview::Paint() {
  QLabel* label = LabelOf(m_control);
  if (label == nullptr) return;
  label->setAlignment(Qt::AlignCenter);
  if (!m_ready) {
    label->setPixmap(QPixmap());
    return;
  }
  const Thumbnail& t = m_thumbnail;
  // grey reads the bytes of m_thumbnail in place. The row length is passed because QImage
  // otherwise takes rows to start at multiples of four bytes.
  const QImage grey(t.grey.data(), t.width, t.height, t.width, QImage::Format_Grayscale8);
  if (!m_framed) {
    label->setPixmap(QPixmap::fromImage(grey.copy()));
    return;
  }
  // The frame sits just outside the thumbnail, over the control's face.
  QImage framed(t.width + 2, t.height + 2, QImage::Format_RGB32);
  const QColor face = label->palette().color(label->backgroundRole());
  // A face channel of 240 gives a frame of 15.
  framed.fill(QColor(255 - face.red(), 255 - face.green(), 255 - face.blue()));
  QPainter painter(&framed);
  painter.drawImage(1, 1, grey);
  painter.end();
  label->setPixmap(QPixmap::fromImage(framed));
}

}  // namespace qv
