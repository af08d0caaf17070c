#include "imagedoc/preview_control.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "image/image_files.h"
#include "imagedoc/image_preview.h"
#include "platform/ui/wnd.h"

namespace qv {

int CImagePreview::LoadImageFile(const std::filesystem::path* path, int page) {
  if (path == nullptr || page < 1) return LoadRasterImage(nullptr);
  std::uint16_t code = 0;
  const RasterImageListPtr file = ImgReadFileAsIs(*path, &code);
  if (!file || page > file->count()) return LoadRasterImage(nullptr);
  return LoadRasterImage(file->get(page - 1));
}

int CImagePreview::LoadRasterImage(const RasterImage* image) {
  m_ready = false;
  auto* label = qobject_cast<QLabel*>(m_control != nullptr ? m_control->GetWidget() : nullptr);
  if (label == nullptr) return 0;
  QPixmap pixmap;
  if (image != nullptr) {
    const Thumbnail t = MakeThumbnail(*image, label->width(), label->height());
    if (t.width > 0 && t.height > 0) {
      const QImage grey(t.grey.data(), t.width, t.height, t.width, QImage::Format_Grayscale8);
      pixmap = QPixmap::fromImage(grey.copy());
      m_ready = true;
    }
  }
  label->setAlignment(Qt::AlignCenter);
  label->setPixmap(pixmap);
  return m_ready ? 1 : 0;
}

}  // namespace qv
