#pragma once

// The event dialogs: the Event dialog (every field of one event in a
// labelled edit or list, written back as one undo step on OK), the Note
// Event dialog and Create New Event, which picks the kind of a new event.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/views/event_list.h"
#include "midi/views/pickers.h"
#include "platform/ui/dialog.h"

namespace qv::midviews {

constexpr UINT kEventDialogTemplate = 20782;

class CEventDialog : public CDialog {
 public:
  static constexpr int kLabelBase = 1100;
  static constexpr int kEditorBase = 1200;

  CEventDialog(midi::CMidEvent& event, midi::CMidDocContext& ctx, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  // The update hints the fields sent, 0 when nothing changed.
  int Applied() const { return m_applied; }
  // Texts refused as typed or at OK since the dialog started.
  int Refusals() const { return m_refusals; }

 private:
  // A typed text the event cannot take is taken back, with a beep.
  void Check(int field);
  bool Takes(int field, const std::string& text) const;

  midi::CMidEvent& m_event;
  midi::CMidDocContext& m_ctx;
  std::array<std::unique_ptr<CCellEditor>, kEventListColumns> m_fields;
  std::array<std::string, kEventListColumns> m_accepted;  // each edit's last text the event takes
  int m_applied = 0;
  int m_refusals = 0;
  bool m_showing = false;
};

// ---- Create New Event: the kind of event the list's New makes ----

enum class NewEventKind : int { NoteOn, NoteOff, KeyPressure, Control, Program, ChannelPressure, PitchWheel, Meta };

// Filter bits that offer the channel kinds and the meta kind.
constexpr std::uint32_t kNewChannelKindBits = kControlFilterBits;
constexpr std::uint32_t kNewMetaKindBits = 0x500C;

// The kinds a list with the filter offers, in the order shown.
std::vector<NewEventKind> NewEventKinds(std::uint32_t filter);
std::string NewEventKindName(NewEventKind kind);

// A controller number or meta type with its name; only controls and metas
// have subtypes (controllers without a name are left out).
struct NewEventSubtype {
  int value = 0;
  std::string name;
};
std::vector<NewEventSubtype> NewEventSubtypes(NewEventKind kind);

// A new event of the kind with the model's defaults; null for a meta type
// that is not offered.
std::unique_ptr<midi::CMidEvent> MakeNewEvent(NewEventKind kind, int subtype);

class CCreateEventDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20591;
  static constexpr int kTypeCombo = 20906, kSubtypeCombo = 20926, kSubtypeLabel = 20927;

  explicit CCreateEventDlg(std::uint32_t filter, CWnd* parent = nullptr);
  std::uint32_t kindFilter;
  // In: the kind shown first; out: the kind chosen (empty when none is).
  std::optional<NewEventKind> eventKind;
  // The chosen subtype's value, -1 when the kind has none.
  int eventSubtype = -1;

  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void FillSubtypes();
  std::vector<NewEventKind> m_kinds;
  std::vector<NewEventSubtype> m_subtypes;
};

// ---- Note Event: pitch, voice, start, duration and velocity of a note ----

class CNoteEventDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20774;
  static constexpr int kVelocity = 20885, kPitchSpin = 20884, kPitch = 20877, kStart = 20872, kDuration = 20873,
                       kVoice = 20876;

  explicit CNoteEventDlg(const midi::CMidEvent& note, CWnd* parent = nullptr);
  // Filled from the note; read back after OK. A field left empty or
  // unreadable keeps the note's value.
  int pitch = 0, channel = 0, velocity = 0;
  std::uint32_t startTime = 0, duration = 0;
  // The note's track, whose instrument names the pitch list shows.
  int track = 0;

  // The channel whose key names the pitch list shows.
  int ShownChannel() const { return m_pitch.Channel(); }
  const CPitchPicker& PitchList() const { return m_pitch; }
  // Keystrokes refused since the dialog started.
  int Refusals() const { return m_refusals; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;

 private:
  // A text the field cannot read is taken back, with a beep.
  void Check(int id);
  void VoiceChanged();
  void ShowPitchList();

  CPitchPicker m_pitch;
  std::map<int, std::string> m_accepted;  // each edit's last readable text
  bool m_showing = false;
  int m_refusals = 0;
};

// Writes the dialog's values into the note (and its other half) as one undo
// step; the last update hint sent, 0 when nothing changed.
int ApplyNoteValues(midi::CMidEvent& note, const CNoteEventDlg& dlg, const void* sender);

// After an edit of a note's time, length, key or channel (either half
// given): both halves go to their places in the track and the notes of its
// key and channel that it now overlaps are cut back, as a file keeps one
// note of a key sounding at a time and its writer would drop one of them.
// False when the note itself went (it had no length).
bool ResolveEditedNote(midi::CMidEvent* note, const void* sender);

}  // namespace qv::midviews
