#pragma once

// The CD writer's window: the track list with its commands, the drive and
// burn settings, and a burn running on a worker thread with its progress.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdwriter/cdw_add_file.h"
#include "cdwriter/cdw_disc_image.h"
#include "cdwriter/cdw_libburn.h"
#include "cdwriter/cdw_settings.h"
#include "cdwriter/cdw_track_list.h"
#include "platform/core/shared_library.h"
#include "platform/ui/dialog.h"

class CListCtrl;
class CProgressCtrl;

namespace qv::cdw {

inline constexpr UINT kIddCdWriter = 102;
inline constexpr UINT kIddCdwMessage = 103;
inline constexpr UINT kIddPropWave = 131;
inline constexpr UINT kIddPropInfo = 133;
inline constexpr UINT kIddPropFile = 134;
inline constexpr UINT kIddCdwSpeed = 137;
inline constexpr UINT kIddCdwStarting = 141;

// Burn speeds offered, in multiples of the audio CD speed; 0 is the drive's fastest.
inline constexpr int kCdwMaxSpeed = 50;
inline constexpr int kIdcSpeedChoice = 1052;  // the speed dialog's list
inline constexpr int kIdcSpeedAll = 1053, kIdcSpeedOptimals = 1048;
std::string CdwSpeedText(int speed);

// Cuts a text that does not fit `width` (with `margin`) and ends it in "...";
// `measure` gives a text's width.
std::string CdwFitText(const std::function<int(const std::string&)>& measure, const std::string& text, int width,
                       int margin);

// The burning speed dialog: the speed chosen, or nothing when cancelled.
// All lists every speed; Optimals only those the writer offers (`optimal`),
// every speed again when it offers none.
class CCdwSpeedDialog : public CDialog {
 public:
  CCdwSpeedDialog(int speed, CWnd* parent, std::function<std::vector<int>()> optimal = {});
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  int Speed() const { return m_speed; }
  void FillAllSpeeds();
  void FindOptimalSpeeds();

 private:
  void AddSpeeds(const std::vector<int>& speeds);
  int m_speed;
  std::function<std::vector<int>()> m_optimal;
};

// Control ids of the window.
enum : int {
  kIdcTrackList = 1001,
  kIdcAddFiles = 1004,
  kIdcAddFolder = 1005,
  kIdcProperties = 1014,
  kIdcMoveUp = 1015,
  kIdcMoveDown = 1016,
  kIdcRemove = 1017,
  kIdcWithSubfolders = 1018,
  kIdcBurnNew = 1021,
  kIdcErase = 1022,
  kIdcRemoveAll = 1023,
  kIdcSortByPath = 1024,
  kIdcDrive = 1026,
  kIdcDriveType = 1027,
  kIdcReadSpeed = 1028,
  kIdcBufferSize = 1029,
  kIdcEject = 1030,
  kIdcBurnFinalize = 1031,
  kIdcTestBurn = 1032,
  kIdcBurnProof = 1034,
  kIdcSpeedSelect = 1035,
  kIdcDiscType = 1036,
  kIdcDiscStatus = 1037,
  kIdcUsedSpace = 1038,
  kIdcEstimatedSpace = 1039,
  kIdcRefresh = 1040,
  kIdcBurnMethod = 1042,
  kIdcStatus = 1049,
  kIdcBreak = 1050,
  kIdcProgress = 1051,
  kIdcPercent = 1052,
  kIdcSpeed = 1055,
  kIdcQuickErase = 1056,
};

enum class CdwState { Idle = 0, AddingFolder = 1, Burning = 2, Erasing = 3 };

// The "Don't show this message next time" message: OK alone, or Continue and
// Cancel. Returns true for OK or Continue; `showFlag` := box clear.
bool CdwMessageBox(CWnd* parent, const std::string& caption, const std::string& text, bool question, int* showFlag);

// The read-only property sheet of one track: its File page when the file was
// found and its Wave page when its format was read.
void CdwShowTrackProperties(CWnd* parent, const TrackItem& item);

class CCdWriterDialog : public CDialog, private ICdwPrompts {
 public:
  CCdWriterDialog(CdwSettings& settings, CWnd* parent = nullptr);
  ~CCdWriterDialog() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(std::uintptr_t id) override;
  void OnCancel() override;

  // For hosts and tests: the prompts the adding asks (file dialogs and
  // messages by default), the renderer and the score converter.
  void SetPrompts(ICdwPrompts* prompts) { m_prompts = prompts ? prompts : this; }
  ICdwPrompts& Prompts() { return *m_prompts; }
  void SetScoreConverter(EnfToMidiCallback fn) { m_scoreConverter = fn; }
  bool AddFile(const std::string& path, bool showErrors);
  void BurnToImage(const std::string& imagePath);
  CdwState State() const { return m_state; }
  const TrackList& Tracks() const { return m_list; }
  TrackList& Tracks() { return m_list; }
  void RefreshList();
  void UpdateControls();

 private:
  // ICdwPrompts through the dialog kit.
  void Notice(const std::string& text, int* showFlag) override;
  bool Ask(const std::string& text, int& showFlag) override;
  void Error(const std::string& text) override;
  std::string TargetWaveName(const std::string& folder, const std::string& name) override;

  void ReadListSelection();
  void WriteListSelection();
  void OnAddFiles();
  void OnAddFolder();
  void OnBurn(bool finalize);
  void StartBurn(std::unique_ptr<IBurner> burner);
  // Runs `work` on the worker with the burn's progress and Break.
  void StartWork(CdwState state, std::function<BurnResult(const BurnProgress&)> work);
  void OnBreak();
  void ShowProperties();
  void OnSpeedSelect();
  bool DriveSelected();
  const CdwDrive* SelectedDrive();
  void OnErase();
  void OnEject();
  // The disc panel: the drive's disc, or the image's.
  void RefreshDiscInfo();
  void ShowBurnMethods();
  void ShowInfo(const std::string& text, int percent);
  void FinishBurn();

  CdwSettings& m_settings;
  TrackList m_list;
  ICdwPrompts* m_prompts;
  std::unique_ptr<CdwAdder> m_adder;
  EnfToMidiCallback m_scoreConverter = nullptr;
  SharedLibrary m_renderer;
  CdwState m_state = CdwState::Idle;
  bool m_breakRequested = false;
  int m_burnSpeed = 0;
  int m_burnMethod = 0;

 public:
  // Tests stand in for the drive operations.
  std::function<std::vector<int>(const CdwDrive&)> writeSpeeds = CdwWriteSpeeds;
  std::function<CdwDiscInfo(const CdwDrive&)> readDisc = CdwReadDisc;
  std::function<std::string(const CdwDrive&)> eject = CdwEject;
  std::function<std::string(const CdwDrive&, bool, const BurnProgress&)> erase = CdwErase;
  std::function<std::unique_ptr<IBurner>(const CdwDrive&, const CdwBurnOptions&)> makeBurner =
      [](const CdwDrive& drive, const CdwBurnOptions& options) -> std::unique_ptr<IBurner> {
    return std::make_unique<LibburnBurner>(drive, options);
  };
  // The writers found at start; tests put their own in before the window opens.
  std::vector<CdwDrive> drives;
  bool scanDrives = true;
  // The burn options a burn on a writer would take now.
  CdwBurnOptions BurnOptions(bool finalize);

 private:
  // The burn in flight: the worker writes, the window's timer reads.
  std::unique_ptr<IBurner> m_burner;
  std::function<BurnResult(const BurnProgress&)> m_work;
  std::thread m_worker;
  std::mutex m_mutex;
  std::string m_phase;
  int m_percent = -1;
  bool m_done = false;
  BurnResult m_result;
  std::atomic<bool> m_stop{false};
};

}  // namespace qv::cdw
