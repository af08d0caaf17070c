#pragma once

// The Virtual Drum Kit Definition dialog: which computer key (with Shift or
// Ctrl) sounds which drum. Works on its own kit; the setting changes on OK.

#include <cstdint>
#include <vector>

#include "midi/views/drum_kit.h"
#include "platform/ui/dialog.h"

class QObject;

namespace qv::midviews {

// Keeps the list in descending drum order: a new item goes before the first
// one with a lower drum, after those with the same drum. Its index.
int VdkInsertSorted(std::vector<VdkAssignment>& items, VdkAssignment item);
// The assignments of a kit, in the list's order.
std::vector<VdkAssignment> VdkAssignmentsOf(const CVirtualDrumKit& kit);

class CVirtualDrumKitDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 223;
  static constexpr int kList = 1120, kChooser = 1136, kHint = 1088, kKeyHeader = 1089;
  static constexpr int kDefault = 1024, kChangeKey = 1025, kChangeInstrument = 1026, kAdd = 1027, kDelete = 1028;
  explicit CVirtualDrumKitDlg(CWnd* parent = nullptr);
  ~CVirtualDrumKitDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // A key pressed while one is being captured; Shift or Ctrl alone do not
  // count and Esc cancels. False when no capture runs.
  bool CaptureKey(unsigned virtualKey, bool shift, bool ctrl);
  void BeginKeyCapture();
  // Outside a capture the working kit sounds the keys; true when one is
  // assigned. An auto-repeat does not restart the drum.
  bool PlayKitKey(unsigned virtualKey, bool repeat, bool shift, bool ctrl);
  bool ReleaseKitKey(unsigned virtualKey, bool shift, bool ctrl);
  // The ports the kit sounds on (the lowest one is used).
  std::uint32_t outputMask = 1;
  void BeginInstrumentEdit();
  void EndInstrumentEdit(bool take);
  void Add();
  void Delete();
  void Defaults();
  bool Capturing() const { return m_capturing; }
  bool EditingInstrument() const { return m_editingInstrument; }
  const std::vector<VdkAssignment>& Items() const { return m_items; }
  int Selected() const;
  void Select(int index);

 private:
  void Fill(int select);
  void UpdateControls();
  void KitFromList();
  // The hint beside the selected item, all of its text shown.
  void PlaceHint();

  CVirtualDrumKit m_kit;
  std::vector<VdkAssignment> m_items;
  bool m_capturing = false, m_editingInstrument = false, m_chooseNext = false;
  QObject* m_keyFilter = nullptr;
  int m_doubleClickX = 0;  // in the list's rows
};

}  // namespace qv::midviews
