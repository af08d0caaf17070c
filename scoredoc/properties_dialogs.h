#pragma once

// Playback property dialogs of single objects: the Note Properties dialog
// (articulation playback and split-beam side of one chord) and the Trill
// Properties dialog. Both read and write the document's default bytes given
// by the caller.

#include <array>
#include <cstdint>
#include <functional>

#include "notation/edit/score_editor.h"
#include "notation/metrics/playback_properties.h"
#include "platform/ui/dialog.h"

class CSliderCtrl;

namespace qv::scoredoc {

class CTrillPropDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 277;
  static constexpr int kSlider = 1156, kValueText = 1185, kValueLabel = 1186, kFixedDuration = 1179,
                       kVariableDuration = 1180, kFixedDivisions = 1181, kSaveAsDefault = 1178, kApplyToAll = 1182,
                       kBackToDefault = 1164, kResetDefaults = 1165;

  // `defaultSetting` is the document's default trill byte (may be null).
  explicit CTrillPropDlg(std::uint8_t* defaultSetting, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // Fills value and mode from a trill byte / the byte they make.
  void Load(std::uint8_t setting);
  std::uint8_t Setting() const { return notation::TrillSetting(m_value, m_mode); }

  int m_value = 4;
  int m_mode = notation::kTrillVariableDuration;
  bool m_saveAsDefault = false, m_applyToAll = false;

 private:
  void ReadControls();
  void WriteControls();
  std::uint8_t* m_default;
};

class CStemPropDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 298;
  static constexpr int kTabs = 2007, kDescription = 2017, kSlider = 1156, kValueText = 1185, kPercent = 2018,
                       kDontUse = 2013, kBackToDefault = 2012, kApplyToAll = 2014, kForFutureFiles = 2015,
                       kResetDefaults = 2016, kLeftBeam = 1179, kRightBeam = 1180;

  // `defaults` are the document's four default articulation bytes (may be null).
  explicit CStemPropDlg(std::uint8_t* defaults, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void LoadFromStem(const std::uint8_t* stem);
  // The result bytes into the stem; the beam counts ordered by the chosen side.
  void StoreToStem(std::uint8_t* stem) const;
  // Only the bytes of the tabs whose "Apply to all" was checked.
  void ApplyToStem(std::uint8_t* stem) const;
  bool AnyApplyToAll() const;
  bool HasTabs() const { return m_play.Any(); }

  struct Tab {
    int kind = 0, value = 0;
    bool dontUse = false, applyToAll = false, forFutureFiles = false;
  };
  const std::vector<Tab>& Tabs() const { return m_tabs; }
  notation::StemPlayback m_play;

 private:
  void SaveTab();
  void ShowTab(int index);
  std::uint8_t* m_defaults;
  std::vector<Tab> m_tabs;
  int m_current = -1;
};

// Helpers the playback dialogs share.
namespace dlg {
void Show(CDialog& d, int id, bool on);
void Enable(CDialog& d, int id, bool on);
CSliderCtrl* Slider(CDialog& d, int id);
// After an edit of playback values: the whole performance again, or the
// edited note's.
void UpdatePerformance(notation::CScoreEditor& editor, bool whole);
}  // namespace dlg

// Properties-mode edits: the dialog of the stem or trill at a record offset
// of the editor's cursor-0 staff, its result written as one undo step and
// the performance brought up to date. 0 nothing changed (no such object,
// nothing to show, Cancel), 1 the object changed, 4 the whole score.
inline constexpr int kPropsNothing = 0, kPropsObject = 1, kPropsScore = 4;
int EditStemProperties(notation::CScoreEditor& editor, int offset, std::uint8_t* defaults);
int EditTrillProperties(notation::CScoreEditor& editor, int offset, std::uint8_t* defaultSetting);

// Installs the Properties-mode click: the dialog of the stem (or of the
// chord or note whose stem it is) or trill under the point. `settings`
// answers the document settings block the defaults live in (null: none).
void RegisterPropertiesEditor(std::function<std::uint8_t*()> settings);
// Offsets of the defaults in that block: the trill byte, the four articulation bytes.
inline constexpr std::size_t kTrillDefaultOffset = 98, kArticulationDefaultsOffset = 104;

}  // namespace qv::scoredoc
