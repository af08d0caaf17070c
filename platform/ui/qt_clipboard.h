#pragma once

// The program's clipboard over the system's: each named format travels as
// the MIME type "application/x-quavertone-<format>". Two formats are the
// system's own: "CF_TEXT" (Windows-1252 text, shared as plain text) and
// "CF_DIB" (a device-independent bitmap, shared as an image).

#include "platform/core/clipboard.h"

class QImage;

class QtClipboard : public qv::Clipboard {
 public:
  static constexpr const char* kText = "CF_TEXT";
  static constexpr const char* kDib = "CF_DIB";

  bool SetData(const std::map<std::string, std::vector<std::uint8_t>>& blocks) override;
  std::optional<std::vector<std::uint8_t>> GetData(const std::string& format) const override;
  bool HasFormat(const std::string& format) const override;
  void Clear() override;

  static std::string MimeType(const std::string& format);
  // A DIB is a BMP file without its 14-byte file header; empty or null when
  // it cannot be converted.
  static std::vector<std::uint8_t> DibFromImage(const QImage& image);
  static QImage ImageFromDib(const std::vector<std::uint8_t>& dib);
};
