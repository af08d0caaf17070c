#pragma once

// Dialogs of the score view's settings: the voice colours (and the hidden
// symbols' colours) kept in the view settings block, and Step Drawing, the
// diagnostic that stops after each object the staff drawing draws.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "notation/metrics/notation_settings.h"
#include "platform/ui/dialog.h"
#include "score/store/record_tags.h"

namespace qv::scoredoc {

// The view settings block (176 bytes): the program's, installed at start-up;
// until then one with the built-in colours.
inline constexpr std::size_t kViewSettingsSize = 176;
std::span<std::uint8_t> ViewSettingsBlock();
void SetViewSettingsBlock(std::span<std::uint8_t> block);
// Colour table indexes of the block (colour i at 4 + 4 * i).
inline constexpr int kColourHiddenGeneral = 14, kColourAllVoices = 16, kColourVoiceFirst = 17,
                     kColourHiddenVoiceFirst = 21;
gdi::ColorRef ViewColour(std::span<const std::uint8_t> block, int index);
void SetViewColour(std::span<std::uint8_t> block, int index, gdi::ColorRef colour);
// The tool bar's voice colour buttons, redrawn by whoever shows them: the
// current voice (5 for all) and whether voices are coloured.
void SetVoiceButtonsPainter(std::function<void(int voice, bool coloured)> painter);
void RedrawVoiceButtons(int voice);
// The palettes show the rehearsal set (numbers or letters) the block
// chooses, refreshed by whoever shows them.
void SetRehearsalSetRefresher(std::function<void()> refresher);
void RefreshRehearsalSet();
// The drawing colours the block gives.
void ApplyViewColours(std::span<const std::uint8_t> block, notation::NotationSettings& settings);

class CVoiceColorsDlg : public CDialog {
 public:
  static constexpr UINT kVoiceTemplate = 216, kHiddenTemplate = 20781;
  static constexpr int kVoiceCombo = 1136, kFifthCombo = 1140, kReset = 1024;
  static constexpr int kVoices = 4, kStandardColours = 9;
  static constexpr std::array<gdi::ColorRef, kStandardColours> kStandard{
      0x000000, 0x0000FF, 0x00C000, 0xFF0000, 0x808080, 0x800080, 0x00FFFF, 0xFFFF00, 0xC080FF};

  // `block` is the view settings block the colours are read from and, on
  // OK, written to; the hidden template edits the hidden-symbol colours.
  CVoiceColorsDlg(std::span<std::uint8_t> block, UINT templateId = kVoiceTemplate, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // Puts the colour into the combo's custom entry and selects the first
  // entry of that colour; the index.
  int SelectColor(int comboId, gdi::ColorRef colour);
  gdi::ColorRef SelectedColor(int comboId) const;
  // The colour dialog behind "Other..."; false when cancelled.
  std::function<bool(gdi::ColorRef& colour)> m_chooseColour;

 private:
  int IndexOf(int comboId) const;
  void Fill(int comboId, gdi::ColorRef current);
  void OnSelChange(int comboId);
  std::span<std::uint8_t> m_block;
  int m_colorBase;
};

class CStepDrawingDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 176;
  // Where the dialog goes (dialog units from the screen's corner).
  static constexpr int kPlaceX = 1024, kPlaceY = -512;
  CStepDrawingDlg(int offset, RecordTag tag, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // "%04d - tag": the offset and the tag's characters as stored.
  static std::string Caption(int offset, RecordTag tag);

 private:
  int m_offset;
  RecordTag m_tag;
};

}  // namespace qv::scoredoc
