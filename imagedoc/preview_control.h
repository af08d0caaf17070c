#pragma once

// The preview control of the scanning and page dialogs: a static control
// that shows one whole page as a grey thumbnail, centred.

#include <filesystem>

#include "image/raster_image.h"

class CWnd;

namespace qv {

class CImagePreview {
 public:
  // The dialog's static control that shows the thumbnail.
  void Attach(CWnd* control) { m_control = control; }
  // That page (from 1) of an image file; null or a page that cannot be
  // read clears the control. 1 when a page is shown.
  int LoadImageFile(const std::filesystem::path* path, int page);
  // A bi-level (library sense) or grey page; null clears. 1 when shown.
  int LoadRasterImage(const RasterImage* image);
  bool IsShowing() const { return m_ready; }

 private:
  CWnd* m_control = nullptr;
  bool m_ready = false;
};

}  // namespace qv
