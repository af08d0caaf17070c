/*
 * Draws the logo picture and runs the two windows that show it: a splash that hides itself after
 * three seconds, and an About box with a jingle, a diagnostics panel and a double-click into the
 * credits. Both windows ask AppDrawLogo for PNG bytes while they open. The About box also measures
 * its short height at that point, and ToggleDiagnostics later goes back to it. One file-wide flag
 * decides whether an opening About box may play its jingle, so EnableJingle has to be called
 * before the box opens.
 */
#include "app/about.h"
#include "app/app_resources.h"

#include <QBuffer>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

#include "app/main_app.h"
#include "app/settings.h"
#include "platform/core/resources.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/ui/system.h"

namespace {
constexpr const char* kVersion = " 3.4.0";
constexpr int kStartupTimer = 1, kSplashTimer = 2;
bool g_jingle = true;
}  // namespace

void CAboutDlg::EnableJingle(bool on) { g_jingle = on; }

// GetKeyState is negative while a key is down, so holding Shift as the box opens keeps it quiet.
// OnOK replays through m_jingle directly, because this test would refuse while Shift is held.
void CAboutDlg::StartJingle() {
  if (g_jingle && GetKeyState(VK_SHIFT) >= 0) m_jingle.Start();
}

std::vector<std::uint8_t> AppDrawLogo(int width, int height) {
  QImage img(width, height, QImage::Format_ARGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(28, 46, 86));
  sky.setColorAt(1, QColor(70, 110, 170));
  p.fillRect(img.rect(), sky);
  // A staff with a clef and a few notes.
  const double top = height * 0.42, gap = height * 0.05;
  p.setPen(QPen(QColor(235, 235, 240), 1.2));
  for (int i = 0; i < 5; ++i) p.drawLine(QPointF(width * 0.06, top + i * gap), QPointF(width * 0.94, top + i * gap));
  // Notes drawn as shapes: the splash shows before the music font is chosen.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 250));
  const double steps[] = {3.5, 2.5, 1.5, 2, 0.5, 1};
  for (int i = 0; i < 6; ++i) {
    const QPointF head(width * (0.3 + 0.1 * i), top + steps[i] * gap);
    p.save();
    // The tilt turns about the head's own centre and ends at restore, so the stem below is drawn
    // upright.
    p.translate(head);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), gap * 0.65, gap * 0.45);
    p.restore();
    p.fillRect(QRectF(head.x() + gap * 0.55, head.y() - gap * 3.3, 1.5, gap * 3.3), QColor(250, 250, 250));
  }
  p.setPen(QColor(250, 250, 250));
  QFont title(QStringLiteral("Liberation Serif"));
  title.setPixelSize(height / 7);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRectF(0, height * 0.05, width, height * 0.25), Qt::AlignCenter, QStringLiteral("Quavertone Studio"));
  QFont sub(QStringLiteral("Liberation Sans"));
  sub.setPixelSize(height / 16);
  p.setFont(sub);
  p.setPen(QColor(210, 220, 240));
  p.drawText(QRectF(0, height * 0.8, width, height * 0.15), Qt::AlignCenter,
             QStringLiteral("Scan \u00b7 Write \u00b7 Play"));
  p.end();
  return AppPngBytes(img);
}

// ---- splash ----

void CSplashDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, 1076, m_picture); }

BOOL CSplashDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect r;
  m_picture.GetClientRect(&r);
  m_picture.SetImage(AppDrawLogo(std::max(r.Width(), 360), std::max(r.Height(), 225)));
  if (QDialog* d = Dialog()) d->setWindowFlag(Qt::FramelessWindowHint, true);
  CenterWindow();
  SetTimer(kSplashTimer, 3000);
  return TRUE;
}

void CSplashDlg::OnTimer(std::uintptr_t id) {
  if (id == kSplashTimer) Finish();
}

// Runs from the timer or from the end of start-up, whichever comes first; a second call only hides
// a hidden window again.
void CSplashDlg::Finish() {
  if (GetWidget() == nullptr) return;
  KillTimer(kSplashTimer);
  ShowWindow(SW_HIDE);
}

// ---- About box ----

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, 1076, m_logo);
  DDX_Control(dx, 1084, m_title);
  DDX_Control(dx, 1085, m_version);
  DDX_Control(dx, 1167, m_panel);
}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect logo;
  m_logo.GetClientRect(&logo);
  m_logo.SetImage(AppDrawLogo(std::max(logo.Width(), 360), std::max(logo.Height(), 140)));
  // Without a newline, find gives npos and the whole string becomes the title; a string that is
  // not found gives an empty one.
  const std::string about = qv::TryLoadResString(63068).value_or("");
  m_title.SetWindowText(about.substr(0, about.find('\n')));
  m_version.SetWindowText(qv::FormatResString(63069, {kVersion}));
  if (CWnd* w = GetDlgItem(1088)) w->ShowWindow(SW_HIDE);
  if (CWnd* w = GetDlgItem(1089)) w->ShowWindow(SW_HIDE);
  // The diagnostics panel stays hidden below the shortened box.
  CRect panel, box;
  m_panel.GetWindowRect(&panel);
  GetWindowRect(&box);
  CPoint at(panel.left, panel.top);
  ScreenToClient(&at);
  // The panel's top edge in client coordinates is the short height, so the box ends just where the
  // panel starts.
  m_shortHeight = at.y;
  m_panel.ShowWindow(SW_HIDE);
  if (QDialog* d = Dialog()) d->setFixedHeight(m_shortHeight);
  m_panel.SetTabStops(16);
  StartJingle();
  if (m_startup) SetTimer(kStartupTimer, 15000);
  return TRUE;
}

std::string CAboutDlg::DiagnosticsText(std::uint64_t runMilliseconds) {
  AppSettingsData& s = AppSettings();
  // With 3600 stored seconds and a run of 125000 ms the total is 3725, shown as 1:02:05. The two
  // counts are read as byte pairs, low byte first: 5 and 1 make 261.
  const std::uint64_t total = s.TotalSeconds() + runMilliseconds / 1000;
  const auto& doc = s.enfDocument;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "\tApplication version:\t%s\r\n\tRegistry version:\t%d\r\n\tInstance version:\t%d\r\n\tTotal running "
                "time:\t%d:%02d:%02d\r\n\tRecognitions cnt:\t%d\r\n\tMIDI Convs cnt:\t%d\r\n\tCompilation date:\t%s",
                kVersion, kIniVersion, s.StartCounter(), static_cast<int>(total / 3600),
                static_cast<int>(total / 60 % 60), static_cast<int>(total % 60), doc[4] | doc[5] << 8,
                doc[6] | doc[7] << 8, __DATE__);
  return buf;
}

void CAboutDlg::ToggleDiagnostics() {
  QDialog* d = Dialog();
  if (d == nullptr) return;
  m_diagnostics = !m_diagnostics;
  if (m_diagnostics) {
    auto* app = dynamic_cast<CMainApp*>(AfxGetApp());
    m_panel.SetWindowText(DiagnosticsText(app != nullptr ? app->RunMilliseconds() : 0));
    m_panel.ShowWindow(SW_SHOW);
    CRect panel;
    m_panel.GetWindowRect(&panel);
    CPoint bottom(panel.left, panel.bottom);
    ScreenToClient(&bottom);
    d->setFixedHeight(bottom.y + 8);
  } else {
    m_panel.ShowWindow(SW_HIDE);
    d->setFixedHeight(m_shortHeight);
  }
}

void CAboutDlg::OnLButtonDblClk(UINT, CPoint point) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  if (shift && ctrl) {
    if (MessageBeep(0)) ToggleDiagnostics();
    return;
  }
  if (shift || ctrl) return;
  // A double-click on the logo opens the credits.
  CRect logo;
  m_logo.GetWindowRect(&logo);
  // The click comes in client coordinates, the window rectangle in screen ones.
  CPoint topLeft(logo.left, logo.top);
  ScreenToClient(&topLeft);
  if (CRect(topLeft.x, topLeft.y, topLeft.x + logo.Width(), topLeft.y + logo.Height()).PtInRect(point)) {
    CCreditsDlg credits(this);
    credits.DoModal();
  }
}

void CAboutDlg::OnTimer(std::uintptr_t id) {
  if (id == kStartupTimer) OnOK();
}

void CAboutDlg::OnOK() {
  // Killed before the Shift test, so a box kept open for a replay no longer closes by itself.
  KillTimer(kStartupTimer);
  // With Shift the jingle plays again and the box stays.
  if (GetKeyState(VK_SHIFT) < 0) {
    m_jingle.Start();
    return;
  }
  m_jingle.Stop();
  CDialog::OnOK();
}

void CAboutDlg::OnCancel() {
  KillTimer(kStartupTimer);
  m_jingle.Stop();
  CDialog::OnCancel();
}
