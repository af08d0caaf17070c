#pragma once

// Asking for keys, times and clefs to be made consistent across a score:
// once after a recognition run (with "don't ask again"), and as the general
// Unify Score command with its choice of basis.

#include "platform/ui/dialog.h"

namespace qv::pagescan {

enum : UINT { kDlgUnifyAfterRecognition = 278, kDlgUnifyScore = 157 };

enum : int {
  kIdUnifyNotAgain = 1187,
  kIdUnifyYes = 1188,
  kIdUnifyNo = 1189,
  kIdUnifyKeyTime = 1040,
  kIdUnifyClefs = 1041,
  kIdUnifyRests = 1042,
  kIdUnifyKeyFirstSystem = 1056,
  kIdUnifyKeyTopStaff = 1057,
  kIdUnifyClefFirstMeasure = 1058,
  kIdUnifyClefEveryMeasure = 1059,
};

// The bits of the after-recognition choice.
enum : unsigned { kUnifyYes = 0x1, kUnifyAskAgain = 0x2 };

class CUnifyAfterRecognitionDlg : public CDialog {
 public:
  explicit CUnifyAfterRecognitionDlg(CWnd* parent = nullptr);
  // Set before, read after, whatever closed the dialog.
  unsigned choice = kUnifyYes;

  BOOL OnInitDialog() override;
  void OnOK() override;
};

class CUnifyScoreDlg : public CDialog {
 public:
  // The basis of keys and times, and of clefs (radio indexes).
  enum : int { kKeyFromFirstSystem = 0, kKeyFromTopStaff = 1, kClefFromFirstMeasure = 0, kClefFromEveryMeasure = 1 };

  explicit CUnifyScoreDlg(CWnd* parent = nullptr);
  int unifyKeyAndTime = 1;
  int unifyClefs = 0;
  int keyTimeBasis = kKeyFromTopStaff;
  int clefBasis = kClefFromFirstMeasure;
  int insertEmptyRests = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  void UpdateBasisStates();
};

void UnifyDialogsRegisterTemplates();

}  // namespace qv::pagescan
