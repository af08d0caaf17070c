/*
 * Encodes the picture in memory and hands the bytes to the file writer only when encoding
 * succeeded; error may be null if the caller wants no reason.
 */
#include "platform/gdi/image_save.h"

#include <QBuffer>
#include <QByteArray>

#include "platform/core/file.h"

namespace qv::gdi {

bool SaveImageFile(const QImage& image, const std::filesystem::path& file, const char* format, std::string* error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format)) {
    if (error) *error = file.string() + ": cannot encode the picture";
    return false;
  }
  // Only FileException turns into false; other exceptions pass through.
  try {
    WriteWholeFileAtomic(file, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  } catch (const FileException& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

}  // namespace qv::gdi
