#pragma once

// The splash window, the About box and the art they show.

#include <cstdint>
#include <vector>

#include "app/about_extras.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

// The program's logo picture drawn with the music font (PNG bytes).
std::vector<std::uint8_t> AppDrawLogo(int width, int height);

class CSplashDlg : public CDialog {
 public:
  CSplashDlg() : CDialog(288) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // Ends the splash at the end of start-up.
  void Finish();

 protected:
  void OnTimer(std::uintptr_t id) override;

 private:
  CStatic m_picture;
};

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(bool startup, CWnd* parent = nullptr) : CDialog(100, parent), m_startup(startup) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // Shows or hides the diagnostics panel (Shift+Ctrl double-click).
  void ToggleDiagnostics();
  bool DiagnosticsShown() const { return m_diagnostics; }
  // The diagnostics text with this run's figures.
  static std::string DiagnosticsText(std::uint64_t runMilliseconds);
  bool JinglePlaying() const { return m_jingle.Playing(); }
  // Whether the About box plays its jingle (off for screenshots).
  static void EnableJingle(bool on);

 protected:
  void OnTimer(std::uintptr_t id) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void StartJingle();
  bool m_startup;
  bool m_diagnostics = false;
  AppJingle m_jingle;
  int m_shortHeight = 0;
  CStatic m_logo, m_title, m_version;
  CEdit m_panel;
};
