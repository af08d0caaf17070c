#pragma once

// The preview control of the scanning and page dialogs: a static control
// that shows one whole page as a grey thumbnail, centred.

#include <filesystem>

#include "image/display/display_image.h"
#include "image/raster_image.h"
#include "imagedoc/image_preview.h"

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
  // A display page (a set bit is paper). With fit, a copy of it is kept,
  // fitted to the control, for the content rectangle. 1 when shown.
  int LoadDisplayImage(const CDibImage& display, bool fit);
  // A display-sense page the caller keeps owning, shown as LoadDisplayImage.
  int LoadRasterAsDisplay(const RasterImage* const* image, bool fit);
  // The part of the kept page that holds printed matter, in thumbnail
  // pixels; false without a kept page or when nothing qualifies.
  bool GetContentRect(PreviewRect* rect) const;
  // A frame in the inverse of the background around the thumbnail.
  void SetFramed(bool framed);
  bool IsShowing() const { return m_ready; }
  bool IsFitted() const { return m_fitted; }
  int Factor() const { return m_factor; }

 private:
  int Show(const Thumbnail& thumbnail);
  void Paint();

  CWnd* m_control = nullptr;
  bool m_ready = false;
  bool m_framed = false;
  bool m_fitted = false;
  int m_factor = 1;
  CDibImage m_own;
  Thumbnail m_thumbnail;
};

}  // namespace qv
