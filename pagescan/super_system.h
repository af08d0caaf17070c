#pragma once

// The Super System view of a recognised score: its largest system (the one
// with the most staves) drawn on its own with what the staves measure, so
// that systems wrongly joined or split by the recognition stand out.

#include <string>
#include <vector>

#include <QImage>

#include "platform/ui/dialog.h"
#include "score/store/geometry.h"

namespace qv {
struct ScoreStore;
}

namespace qv::scoredoc {
class CScoreDocument;
}

namespace qv::pagescan {

enum : UINT { kDlgSuperSystem = 11011 };
enum : int { kIdSuperPicture = 1195, kIdSuperDetails = 1196 };
enum : unsigned { kMsgSuperSystem = 63409, kMsgSuperStaff = 63410, kMsgSuperNone = 63411 };

struct LargestSystem {
  int section = -1, page = -1, system = -1;  // from 0; section -1 when the score has none
  int staves = 0;
  int count = 0;  // systems with as many staves
  Rect16 rect;    // page units
  std::vector<Rect16> staffRects;
  // Page units to the systems above and below it on its page; -1 where
  // the page's edge is.
  int roomAbove = -1, roomBelow = -1;
};

// The first system with the most staves, in score order. The store's
// cursor is given back where it was.
LargestSystem FindLargestSystem(ScoreStore* store, int cursor);

// The details the view shows, one line each.
std::string LargestSystemText(const LargestSystem& system);

// The system alone, drawn on white to fit width x height pixels with a
// small margin; a null image when there is none.
QImage RenderLargestSystem(scoredoc::CScoreDocument& doc, const LargestSystem& system, int width, int height);

// The picture control: the rendered system, centred.
class CSystemPicture : public CWnd {
 public:
  void SetImage(QImage image);
  const QImage& Image() const { return m_image; }
  void OnPaint() override;

 private:
  QImage m_image;
};

class CSuperSystemDlg : public CDialog {
 public:
  CSuperSystemDlg(scoredoc::CScoreDocument& doc, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const LargestSystem& System() const { return m_system; }
  CSystemPicture& Picture() { return m_picture; }

 private:
  scoredoc::CScoreDocument& m_doc;
  LargestSystem m_system;
  CSystemPicture m_picture;
  std::string m_details;
};

void SuperSystemRegisterTemplate();

// "Open Super System": the score's views turned to the largest system's
// page and the system shown in the Super System view; true when the user
// asks to save the score from there.
bool ShowSuperSystem(scoredoc::CScoreDocument& doc);

}  // namespace qv::pagescan
