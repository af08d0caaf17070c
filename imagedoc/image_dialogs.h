#pragma once

// The small dialogs of the image side: Image Info, Image Resolution
// Correction, Rotate and Thresholding (with its Preview round trip).

#include <cstdint>
#include <string>

#include "image/raster_image.h"
#include "imagedoc/image_info.h"
#include "imagedoc/preview_control.h"
#include "platform/ui/dialog.h"

namespace qv {

enum : UINT {
  kDlgImageInfo = 136,
  kDlgResolutionCorrection = 252,
  kDlgRotate = 11006,
  kDlgThreshold = 300,
  kIdPreview = 2012,
};

// Registers the four templates; safe to call more than once.
void ImageDialogsRegisterTemplates();

class CImageInfoDlg : public CDialog {
 public:
  explicit CImageInfoDlg(CWnd* parent = nullptr);
  void SetRasterImage(const RasterImage* page) { m_page = page; }
  // A page in the display sense in place of the raster one.
  void SetDisplayImage(const CDibImage* display) { m_display = display; }
  void SetFileInfo(const std::string& path, int page) { m_file = SplitImagePath(path, page); }
  void SetFileInfo(const ImageFileInfo& file) { m_file = file; }
  void SetBitsPerPixel(int bits) { m_bits = bits; }
  // 0 pixels, 1 inches, 2 millimetres: in before, the choice after OK.
  int unit = 0;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void UpdateValues();
  bool PreviewShowing() const { return m_preview.IsShowing(); }
  const CImagePreview& Preview() const { return m_preview; }

 private:
  int CheckedUnit() const;
  CImagePreview m_preview;
  const RasterImage* m_page = nullptr;
  const CDibImage* m_display = nullptr;
  ImageFileInfo m_file;
  int m_bits = 0;
};

class CResolutionCorrectionDlg : public CDialog {
 public:
  explicit CResolutionCorrectionDlg(CWnd* parent = nullptr);
  std::string fileName;
  int page = 0;
  int xDpi = 0, yDpi = 0;
  void DoDataExchange(CDataExchange* dx) override;
};

class CRotateDlg : public CDialog {
 public:
  explicit CRotateDlg(CWnd* parent = nullptr);
  double angle = 45.0;
  int mode = 1;  // 0 clip, 1 expand
  void DoDataExchange(CDataExchange* dx) override;
};

class CThresholdDlg : public CDialog {
 public:
  explicit CThresholdDlg(CWnd* parent = nullptr);
  int threshold = 128;
  void HideNote() { m_showNote = false; }
  // Where the dialog stood when Preview was pressed; it reopens there.
  const CRect& Placement() const { return m_placement; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnPreview();

 private:
  bool m_showNote = true;
  CRect m_placement;
};

// Runs the Thresholding dialog with its note; the chosen threshold after OK,
// else the initial one.
int AskThresholdDialog(int initial);

}  // namespace qv
