#pragma once

// The Custom Instrument Names dialog: the 128 custom instrument names and
// the 128 custom drum names on two tabs, edited in place row by row.

#include <array>
#include <string>

#include "midi/views/instrument_names.h"
#include "platform/ui/dialog.h"

namespace qv::midviews {

// The names being edited; the process-wide tables change only on Store.
class CustomNamesModel {
 public:
  enum Tab : int { kInstruments = 0, kDrums = 1 };
  // The sets "Take names from" offers on a tab: instrument sets 0..4, drum
  // sets 7..10.
  static constexpr int kInstrumentSources = kSetCustom, kFirstDrumSource = kSetGeneralMidiDrums;
  static constexpr int kDrumSources = kSetCustomDrums - kSetGeneralMidiDrums;

  // From the custom tables.
  void Load();
  // Into the custom tables.
  void Store() const;

  const std::string& Name(int tab, int row) const;
  // Longer names are cut to what the tables keep; rows outside 0..127 are
  // ignored.
  void SetName(int tab, int row, const std::string& text);
  void ClearAll(int tab);
  // The tab's 128 names from the source at `choice` (an index of that tab's
  // set list); false when there is no such source.
  bool TakeFrom(int tab, int choice);
  static int SourceCount(int tab) { return tab == kDrums ? kDrumSources : kInstrumentSources; }
  static int SourceSet(int tab, int choice) { return tab == kDrums ? choice + kFirstDrumSource : choice; }
  // "n\tname", the row as the list shows it.
  std::string RowText(int tab, int row) const;

 private:
  std::array<std::array<std::string, kNameSlots>, 2> m_names;
};

class CCustomInstrumentNamesDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 255;
  static constexpr int kList = 1120, kTabs = 1148, kEdit = 1152, kSets = 1136;
  static constexpr int kEditButton = 1024, kClear = 1025, kClearAll = 1026, kTakeFrom = 1027;
  explicit CCustomInstrumentNamesDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  // While a row is edited, OK takes the text and Cancel drops it; the dialog
  // stays open. Otherwise OK stores the names and Cancel discards them.
  void OnOK() override;
  void OnCancel() override;

  // A row's editing, also from a double click or Enter on the list.
  void BeginEdit();
  void EndEdit(bool take);
  // Takes the edited name and edits the row `step` away; nothing beyond the
  // first or the last row. False when no name is edited.
  bool EditNeighbour(int step);
  bool Editing() const { return m_editing; }
  int CurrentTab() const { return m_tab; }
  void SelectTab(int tab);
  CustomNamesModel& Model() { return m_model; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Fill();
  void UpdateButtons();
  int SelectedRow() const;

  CustomNamesModel m_model;
  int m_tab = CustomNamesModel::kInstruments;
  bool m_editing = false;
  int m_editRow = -1;
};

}  // namespace qv::midviews
