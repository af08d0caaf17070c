#pragma once

// The MIDI document's editing dialogs: Track Properties, Program Change,
// Create New Event, Metronome Settings and Select. Callers fill the public
// values, run the dialog and carry out what it returns after OK.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "midi/views/midi_dialog_rules.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/midi_edit_rules.h"
#include "platform/ui/dialog.h"

namespace qv::midviews {

class CTrackPropertiesDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20594;
  static constexpr int kName = 20928, kTransposeLabel = 20934, kTranspose = 20935, kTransposeBar = 20942;
  static constexpr int kMuted = 20940, kTempo = 20941;
  static constexpr int kNewTrack = 20484, kDeleteTrack = 20485, kPianoRoll = 20486, kEventList = 20487,
                       kDuplicateTrack = 20488;
  enum Action : int { kNone = 0, kNew = 1, kDuplicate = 2, kDelete = 3, kOpenPianoRoll = 4, kOpenEventList = 5 };

  explicit CTrackPropertiesDlg(CWnd* parent = nullptr);
  std::string name;
  bool muted = false, tempoTrack = false, newTrackBlocked = false, transportBusy = false;
  int transpose = 0, trackNumber = 0, action = kNone;
  // The lowest and highest key of the track's notes (-1: none); OK refuses
  // a transposition that would carry one out of the transposable keys.
  int lowestKey = -1, highestKey = -1;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateEnabled();
  bool m_tempoAtOpen = false;
  bool m_showing = false;
};

class CProgramChangeDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20612;
  static constexpr int kVoice = 21016, kInstrument = 21015, kTime = 1137, kTimeBar = 1138;

  explicit CProgramChangeDlg(CWnd* parent = nullptr);
  ProgramChoice choice;
  // The track whose channels' instrument sets name the programs (-1: the
  // General MIDI names).
  int track = -1;
  std::uint32_t time = 0;
  std::int64_t minTime = 0, maxTime = 0;
  // The grid step of the time bar and its upward snap.
  std::int64_t snap = 0;
  std::function<std::int64_t(std::int64_t)> snapUp = [](std::int64_t t) { return t; };

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
};

class CMetronomeDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20618;
  static constexpr int kMetronomeOn = 21032, kStepOn = 21033, kPort = 21034, kSynchroOn = 21035, kLeadIn = 21036,
                       kLeadInBar = 21037, kPrimaryOn = 21038, kPrimaryKey = 21039, kPrimaryVolume = 21040,
                       kPrimaryBar = 21041, kSecondaryOn = 21042, kSecondaryKey = 21043, kSecondaryVolume = 21044,
                       kSecondaryBar = 21045, kChannel = 20905;

  explicit CMetronomeDlg(CWnd* parent = nullptr);
  MetronomeSettings values;
  // The enabled output ports offered (their numbers), and their names.
  std::vector<int> ports;
  std::vector<std::string> portNames;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void FillPitches();
  void ShowChecks();
  void ShowNumber(int edit, int value);
  bool m_showing = false;
};

class CFileSettingsDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20595;
  static constexpr int kTempoEdit = 20959, kTempoBar = 21013, kTimeBase = 20948, kNumerator = 20949,
                       kDenominator = 20950, kKey = 20951, kMajor = 20952, kMinor = 20953, kIdentification = 20981;

  explicit CFileSettingsDlg(CWnd* parent = nullptr);
  // keyIndex 0 is seven flats, 14 seven sharps; denominatorIndex the power of
  // two; minor -1 when unknown.
  int keyIndex = -1, numeratorIndex = -1, denominatorIndex = -1, tempo = 0, minor = -1, identificationSystem = 0;
  std::string timeBaseText;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;

 private:
  CNumberEditBar m_tempo;
};

class CNewViewDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20777;
  static constexpr int kType = 20889, kTracks = 20890;

  explicit CNewViewDlg(CWnd* parent = nullptr);
  int viewType = kViewPianoRoll, trackIndex = 0;
  bool newTrackOnly = false, multiTrack = false, linkedToScore = false;
  // The display name of each track of the song, in order.
  std::vector<std::string> trackNames;

  BOOL OnInitDialog() override;
  void OnOK() override;
  bool HiddenFirst() const { return m_list.hiddenFirst; }

 private:
  void Refill();
  NewViewList m_list;
};

class CSelectDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20611;
  static constexpr int kTracks = 21010, kAllTracks = 21012, kVoices = 21014, kAllVoices = 21013, kFrom = 21006,
                       kFromBar = 21008, kTo = 21007, kToBar = 21009, kFull = 21011, kAll = 20483;
  static constexpr int kVoiceCount = 16;

  explicit CSelectDlg(CWnd* parent = nullptr);
  SelectChoice choice;
  std::vector<std::string> trackNames;
  std::uint32_t voiceMask = kAllVoices;
  std::int64_t snap = 0;
  std::function<std::int64_t(std::int64_t)> snapNearest = [](std::int64_t t) { return t; };
  std::function<std::int64_t(std::int64_t)> snapUp = [](std::int64_t t) { return t; };

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowTimes();
  void ShowTracks();
  void ShowVoices(bool all);
  void TimeLeft(int edit);
  bool m_showing = false;
};

// Edit > Paste Special: how the clipboard's events are pasted, how often and
// from when. `track` is the chosen track's number after OK.
class CPasteSpecialDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20610;
  static constexpr int kStartTime = 20993, kStartFrom = 20994, kAllTo = 20995, kTracks = 20996, kStartTimeBar = 21000,
                       kRepetitions = 21001, kRepetitionsBar = 21002, kNewTrack = 21007, kAdd = 21008, kReplace = 21009,
                       kMakeRoom = 21010;
  enum PasteMode : int { kModeNewTrack = 0, kModeAdd = 1, kModeReplace = 2, kModeMakeRoom = 3 };
  enum TrackMode : int { kStartFromTrack = 0, kAllToTrack = 1 };
  static constexpr int kMaxRepetitions = 100;
  explicit CPasteSpecialDlg(CWnd* parent = nullptr);
  int repetitions = 1, pasteMode = kModeNewTrack, trackMode = kStartFromTrack, track = 0;
  std::string startTimeText;
  // The song's tracks (display names and numbers, in order).
  std::vector<std::string> trackNames;
  std::vector<int> trackNumbers;
  std::int64_t snap = 0;
  std::function<std::int64_t(std::int64_t)> snapNearest = [](std::int64_t t) { return t; };
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;

 private:
  void ShowTime(std::int64_t t);
  bool m_showing = false;
};

}  // namespace qv::midviews
