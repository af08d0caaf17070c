/*
 * Translates between the program's named byte blocks and the desktop clipboard. SetData packs
 * every block into one QMimeData, and GetData and HasFormat look formats up in whatever the
 * clipboard holds at that moment, which may come from another program. Text changes encoding on
 * the way, bitmaps pass through Qt's BMP reader and writer, and other formats travel as raw bytes.
 */
#include "platform/ui/qt_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/core/text_codec.h"

namespace {

constexpr int kFileHeaderSize = 14;

// Null without an application object; callers then act as if the clipboard were empty or refuse
// the data.
QClipboard* System() { return QGuiApplication::instance() != nullptr ? QGuiApplication::clipboard() : nullptr; }

}  // namespace

QImage QtClipboard::ImageFromDib(const std::vector<std::uint8_t>& dib) {
  // 40 bytes is the smallest header accepted, and it covers all the fields read below, up to byte
  // 35.
  if (dib.size() < 40) return {};
  const std::uint32_t headerSize = dib[0] | (dib[1] << 8) | (dib[2] << 16) | (static_cast<std::uint32_t>(dib[3]) << 24);
  const int bitCount = dib[14] | (dib[15] << 8);
  const std::uint32_t colours =
      dib[32] | (dib[33] << 8) | (dib[34] << 16) | (static_cast<std::uint32_t>(dib[35]) << 24);
  // A colour count of 0 means a full palette at 8 bits or fewer, so 8 bits give 256 entries, and
  // no palette above that.
  const std::uint32_t paletteEntries = colours != 0 ? colours : (bitCount <= 8 ? (1u << bitCount) : 0);
  // The pixels follow both headers and the palette: 14 + 40 + 4 * 256 = 1078 for a full 8-bit
  // palette. The 64-bit sum keeps a huge colour count from wrapping past the check below.
  const std::uint64_t offset = kFileHeaderSize + std::uint64_t{headerSize} + 4ull * paletteEntries;
  const std::uint64_t fileSize = kFileHeaderSize + dib.size();
  if (headerSize < 40 || offset > fileSize || fileSize > 0xFFFFFFFFull) return {};
  QByteArray file(kFileHeaderSize, '\0');
  file[0] = 'B';
  file[1] = 'M';
  // Both numbers are stored low byte first: the file size at bytes 2 to 5, the pixel offset at 10
  // to 13.
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = static_cast<char>((fileSize >> (8 * i)) & 0xFF);
    file[10 + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  }
  file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
  QImage image;
  image.loadFromData(file, "BMP");
  return image;
}

std::vector<std::uint8_t> QtClipboard::DibFromImage(const QImage& image) {
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "BMP") || file.size() <= kFileHeaderSize) return {};
  return std::vector<std::uint8_t>(file.begin() + kFileHeaderSize, file.end());
}

std::string QtClipboard::MimeType(const std::string& format) { return "application/x-quavertone-" + format; }

bool QtClipboard::SetData(const std::map<std::string, std::vector<std::uint8_t>>& blocks) {
  QClipboard* cb = System();
  if (cb == nullptr) return false;
  // All formats go into one object because each setMimeData call replaces the clipboard's content;
  // the clipboard then owns it.
  auto* mime = new QMimeData;
  for (const auto& [format, bytes] : blocks) {
    if (format == kText) {
      std::string text(bytes.begin(), bytes.end());
      // The text ends at its first NUL, so the bytes "ab", NUL, "cd" are shared as "ab".
      if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
      mime->setText(QString::fromStdString(qv::Cp1252ToUtf8(text)));
    } else if (format == kDib) {
      const QImage image = ImageFromDib(bytes);
      // A bitmap that cannot be read is left out, while the other formats are still set and the
      // result stays true.
      if (!image.isNull()) mime->setImageData(image);
    } else {
      mime->setData(QString::fromStdString(MimeType(format)),
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
  }
  cb->setMimeData(mime);
  return true;
}

std::optional<std::vector<std::uint8_t>> QtClipboard::GetData(const std::string& format) const {
  QClipboard* cb = System();
  const QMimeData* mime = cb != nullptr ? cb->mimeData() : nullptr;
  if (mime == nullptr) return std::nullopt;
  if (format == kText) {
    if (!mime->hasText()) return std::nullopt;
    const std::string text = qv::Utf8ToCp1252(mime->text().toStdString());
    std::vector<std::uint8_t> out(text.begin(), text.end());
    // Restores the terminator that SetData cut off: "ab" comes back as 3 bytes.
    out.push_back(0);
    return out;
  }
  if (format == kDib) {
    if (!mime->hasImage()) return std::nullopt;
    auto dib = DibFromImage(qvariant_cast<QImage>(mime->imageData()));
    if (dib.empty()) return std::nullopt;
    return dib;
  }
  const QString type = QString::fromStdString(MimeType(format));
  if (!mime->hasFormat(type)) return std::nullopt;
  const QByteArray data = mime->data(type);
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

// Tests presence without converting, so GetData can still return nothing for an image that fails
// to convert.
bool QtClipboard::HasFormat(const std::string& format) const {
  QClipboard* cb = System();
  const QMimeData* mime = cb != nullptr ? cb->mimeData() : nullptr;
  if (mime == nullptr) return false;
  if (format == kText) return mime->hasText();
  if (format == kDib) return mime->hasImage();
  return mime->hasFormat(QString::fromStdString(MimeType(format)));
}

void QtClipboard::Clear() {
  if (QClipboard* cb = System()) cb->clear();
}
