/*
 * Moves the program's settings between the profile and one shared AppSettingsData, which holds
 * them as fixed byte blocks and strings. A numeric id picks a string resource,
 * AppSplitSettingEntry cuts it into section, key and default, and the typed readers and writers
 * use those to reach the profile. AppLoadSettings fills the shared data once and AppSaveSettings
 * writes it back, so saving without loading first would store zeroed blocks.
 * AppDiscardForeignSettings belongs before the load, because blocks already in memory would
 * otherwise bring the deleted values back at exit.
 */
#include "app/settings.h"

#include <QWidget>
#include <algorithm>
#include <cstring>

#include "midi/views/controller_view.h"
#include "midi/views/karaoke_view.h"
#include "platform/core/byte_order.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/core/shared_library.h"
#include "platform/core/temp_files.h"
#include "platform/ui/system.h"
#include "platform/ui/wnd.h"
#include "platform/util/rc_data_resource.h"

namespace {

// Lowest byte first, whatever the machine's own order. The top byte is widened to unsigned before
// its shift, since a value of 0x80 or more would otherwise reach the sign bit of an int.
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The resource with the same id supplies the starting bytes and the stored value is laid over
// them. A stored value shorter than the block therefore replaces only its beginning, and the tail
// keeps the resource's bytes; with nothing stored, the block stays as the resource gave it.
template <std::size_t N>
void LoadBlock(UINT id, std::array<std::uint8_t, N>& block) {
  qv::RcDataResource(id, block.data(), block.size());
  AppGetSettingBinary(id, block.data(), block.size());
}

// The panes' colours of the view block (offsets 4 to 16, and the
// controllers' copy of the score pane's at 40). Blocks stored before the
// panes read them hold voice colours there, which nothing chose: those get
// the panes' own colours.
constexpr std::size_t kPaneColours = 4, kPaperOfControllers = 40;
constexpr std::array<std::uint32_t, 4> kOldPaneColours{0x000000, 0x0000C0, 0x008000, 0xC00000};
constexpr std::array<std::uint32_t, 4> kPaneDefaults{0xC0FFFF, 0xFFFFFF, 0x000000, 0x000000};
// All four words must still hold the old values; a single different one counts as a choice, and
// the block is left alone. Otherwise offsets 4, 8, 12 and 16 become 0xC0FFFF, 0xFFFFFF, 0 and 0,
// and offset 40 repeats the word at 8. A second run changes nothing, as the first word no longer
// matches.
void MendPaneColours(std::array<std::uint8_t, 176>& view) {
  for (std::size_t i = 0; i < kOldPaneColours.size(); ++i)
    if (Get32(&view[kPaneColours + 4 * i]) != kOldPaneColours[i]) return;
  for (std::size_t i = 0; i < kPaneDefaults.size(); ++i) Put32(&view[kPaneColours + 4 * i], kPaneDefaults[i]);
  Put32(&view[kPaperOfControllers], kPaneDefaults[1]);
}

}  // namespace

std::uint32_t AppSettingsData::AppFlags() const { return Get32(&application[0]); }
void AppSettingsData::SetAppFlags(std::uint32_t flags) { Put32(&application[0], flags); }
// Only bytes 6 and 7 belong to the counter, so it holds 0 to 65535, and setting it leaves bytes 4
// and 5 as they were.
std::uint16_t AppSettingsData::StartCounter() const {
  return static_cast<std::uint16_t>(application[6] | application[7] << 8);
}
void AppSettingsData::SetStartCounter(std::uint16_t count) {
  application[6] = static_cast<std::uint8_t>(count);
  application[7] = static_cast<std::uint8_t>(count >> 8);
}
std::uint32_t AppSettingsData::TotalSeconds() const { return Get32(&application[8]); }
void AppSettingsData::SetTotalSeconds(std::uint32_t seconds) { Put32(&application[8], seconds); }
std::uint32_t AppSettingsData::MidiInputDevice() const { return Get32(&application[12]); }
std::uint16_t AppSettingsData::EnfDocOptions() const {
  return static_cast<std::uint16_t>(enfDocument[44] | enfDocument[45] << 8);
}

// The object is built on the first call and lives until the program ends. Other modules are handed
// pointers into its arrays at start-up, so the blocks must stay in this one object.
AppSettingsData& AppSettings() {
  static AppSettingsData data;
  return data;
}

// Returns 0 and leaves the three outputs untouched when the id has no string. Missing lines come
// out empty: "Dirs\nSave" gives section "Dirs", key "Save" and an empty default.
int AppSplitSettingEntry(UINT id, std::string& section, std::string& key, std::string& def) {
  const auto text = qv::TryLoadResString(id);
  if (!text) return 0;
  std::string parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3 && start <= text->size(); ++i) {
    // Only the first two parts look for a line end, so the default keeps any further line breaks
    // it contains.
    const std::size_t nl = i < 2 ? text->find('\n', start) : std::string::npos;
    parts[i] = text->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // One past the size ends the loop. A start equal to the size is still valid and yields an
    // empty part, as after a trailing line break.
    start = nl == std::string::npos ? text->size() + 1 : nl + 1;
  }
  section = parts[0];
  key = parts[1];
  def = parts[2];
  return 1;
}

// "-12" adds 2, then 10, then meets the minus and returns -12; an empty text gives 0. The text
// must hold digits of at most nine places, because characters are not checked and the tenth digit
// would push the power beyond an int.
int AppParseIntDefault(const std::string& text) {
  int sum = 0;
  int power = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it == '-') return -sum;
    sum += (*it - '0') * power;
    power *= 10;
  }
  return sum;
}

std::string AppGetSettingString(UINT id) {
  std::string section, key, def;
  if (!AppSplitSettingEntry(id, section, key, def)) return {};
  return qv::AppProfile().GetString(section, key, def);
}

// An id without a string gives 0; the entry's own default applies only when the id is known.
int AppGetSettingInt(UINT id) {
  std::string section, key, def;
  if (!AppSplitSettingEntry(id, section, key, def)) return 0;
  return qv::AppProfile().GetInt(section, key, AppParseIntDefault(def));
}

namespace {
// The bytes copied; an empty value (or one of another type, which reads as
// empty) stands for nothing stored.
std::size_t CopySettingBinary(UINT id, void* buffer, std::size_t size) {
  std::string section, key, def;
  if (!AppSplitSettingEntry(id, section, key, def)) return 0;
  const auto value = qv::AppProfile().GetBinary(section, key);
  if (!value || value->empty()) return 0;
  // A longer stored value is cut to the buffer, and a shorter one leaves the rest of the buffer as
  // the caller filled it. LoadBlock relies on this to keep its defaults.
  const std::size_t n = std::min(size, value->size());
  std::memcpy(buffer, value->data(), n);
  return n;
}
}  // namespace

// Any stored byte counts as success, even if the buffer was only partly filled. A caller that
// needs the full length must compare the count itself, as AppGetSettingRect does.
int AppGetSettingBinary(UINT id, void* buffer, std::size_t size) {
  return CopySettingBinary(id, buffer, size) > 0 ? 1 : 0;
}

// As in the other writers, 1 means only that the id named an entry; whether the profile could be
// stored shows in the result of Sync.
int AppWriteSettingInt(UINT id, int value) {
  std::string section, key, def;
  if (!AppSplitSettingEntry(id, section, key, def)) return 0;
  qv::AppProfile().WriteInt(section, key, value);
  return 1;
}

int AppWriteSettingString(UINT id, const std::string& text) {
  std::string section, key, def;
  if (!AppSplitSettingEntry(id, section, key, def)) return 0;
  qv::AppProfile().WriteString(section, key, text);
  return 1;
}

int AppWriteSettingBinary(UINT id, const void* bytes, std::size_t size) {
  std::string section, key, def;
  if (!AppSplitSettingEntry(id, section, key, def)) return 0;
  qv::AppProfile().WriteBinary(section, key, bytes, size);
  return 1;
}

int AppGetSettingRect(UINT id, CRect* rect) {
  std::uint8_t b[8];
  // Fewer than eight bytes would leave part of b uninitialised, so the entry is refused and the
  // caller's rectangle stays unchanged.
  if (CopySettingBinary(id, b, sizeof b) != sizeof b) return 0;
  // The cast to a signed 16-bit value brings negative coordinates back: F8 FF reads as 0xFFF8,
  // which is -8.
  auto s16 = [&](int i) { return static_cast<int>(static_cast<std::int16_t>(b[i] | b[i + 1] << 8)); };
  *rect = CRect(s16(0), s16(2), s16(4), s16(6));
  return 1;
}

// Each edge keeps its low 16 bits, low byte first, so 300 is stored as 2C 01. Coordinates must lie
// between -32768 and 32767 to read back unchanged.
int AppWriteSettingRect(UINT id, const CRect& rect) {
  std::uint8_t b[8];
  const int v[4] = {rect.left, rect.top, rect.right, rect.bottom};
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = static_cast<std::uint8_t>(v[i]);
    b[2 * i + 1] = static_cast<std::uint8_t>(v[i] >> 8);
  }
  return AppWriteSettingBinary(id, b, sizeof b);
}

int AppSaveWindowRect(UINT id, CWnd* window) {
  QWidget* w = window != nullptr ? window->GetWidget() : nullptr;
  // A maximized or minimized window writes nothing, so the entry keeps the last ordinary
  // rectangle.
  if (w == nullptr || w->isMaximized() || w->isMinimized()) return 0;
  CRect r;
  window->GetWindowRect(&r);
  return AppWriteSettingRect(id, r);
}

int AppRestoreWindowRect(UINT id, CWnd* window) {
  CRect r;
  if (window == nullptr || !AppGetSettingRect(id, &r)) return 0;
  // The rectangle was saved in screen coordinates, while a child window is moved in those of its
  // parent.
  if (CWnd* parent = window->GetParent()) {
    CPoint tl(r.left, r.top), br(r.right, r.bottom);
    parent->ScreenToClient(&tl);
    parent->ScreenToClient(&br);
    r = CRect(tl.x, tl.y, br.x, br.y);
  }
  const CRect area = GetDesktopWorkArea();
  r.left = std::max(r.left, area.left);
  r.top = std::max(r.top, area.top);
  r.right = std::min(r.right, area.right);
  r.bottom = std::min(r.bottom, area.bottom);
  // Clamping can leave nothing: a top-level window saved at 2000 to 2600 on a work area ending at
  // 1920 gets left 2000 and right 1920. It then keeps its present place and 0 is returned.
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  window->MoveWindow(r, FALSE);
  return 1;
}

// With the folder "/tmp/x/", "%sa.enf" becomes "/tmp/x/a.enf". No separator is added, so the
// folder has to bring its own.
std::string AppExpandTempFolderValue(const std::string& value, const std::string& tempFolder) {
  if (value.starts_with("%s")) return tempFolder + value.substr(2);
  return value;
}

std::string AppGetRecentFolder() {
  AppSettingsData& s = AppSettings();
  std::string path = s.recentFirst;
  if (path.empty()) return s.programFolder;
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? s.programFolder : path.substr(0, cut);
}

std::string AppMidiFolder() {
  // The MIDI document writes the entry itself as it opens or saves a file.
  std::string kept = AppGetSettingString(kSetDirSaveMIDI);
  return kept.empty() ? AppSettings().dirSaveMIDI : kept;
}

// The order matters in places: each block is loaded before its bytes are corrected or passed on.
// recentFirst is not filled here; the folder fallback at the end uses whatever it holds by then.
int AppLoadSettings() {
  AppSettingsData& s = AppSettings();
  LoadBlock(kSetApplication, s.application);
  LoadBlock(kSetImageDocument, s.imageDocument);
  LoadBlock(kSetImageView, s.imageView);
  LoadBlock(kSetENFDocument, s.enfDocument);
  LoadBlock(kSetENFView, s.enfView);
  // Clears 0x2000 in the flags word at the start of the block, so that option is off at every
  // start, whatever was stored.
  s.enfView[1] &= static_cast<std::uint8_t>(~0x20);
  MendPaneColours(s.enfView);
  LoadBlock(kSetMIDIView, s.midiView);
  // From here the MIDI views hold the live values; the two bytes in the block go stale until
  // AppSaveSettings collects them again.
  qv::midviews::CKaraokeView::ShowDashes() = s.midiView[kMidiViewShowDashes] != 0;
  qv::midviews::CGrCtView::RememberedIndex() = s.midiView[kMidiViewController];
  LoadBlock(kSetVDK, s.vdk);
  LoadBlock(kSetDrumSet, s.drumSet);
  LoadBlock(kSetNewDocument, s.newDocument);
  // The default's folder part is a pattern: with no name kept, a crash copy
  // is offered as an untitled score in the score folder.
  s.lastAutoSavedFile = AppExpandTempFolderValue(AppGetSettingString(kSetLastAutoSavedFile), {});
  std::string temp;
  try {
    // Joining an empty name adds the trailing separator that AppExpandTempFolderValue expects.
    temp = (qv::PrivateTempFolder() / "").string();
  } catch (const std::exception&) {
    temp.clear();
  }
  s.autoSaveFile = AppExpandTempFolderValue(AppGetSettingString(kSetAutoSaveFile), temp);
  LoadBlock(kSetScanner, s.scanner);
  // Bytes 4 and 5 become F6 FF, which is -10 as a 16-bit word, so a stored value there does not
  // outlive the load.
  s.scanner[4] = static_cast<std::uint8_t>(-10 & 0xFF);
  s.scanner[5] = 0xFF;
  s.instrNamesFile = AppGetSettingString(kSetInstrNamesFile);
  s.dirSaveEMF = AppGetSettingString(kSetDirSaveEMF);
  s.dirSaveMIDI = AppGetSettingString(kSetDirSaveMIDI);
  s.dirSaveImage = AppGetSettingString(kSetDirSaveImage);
  s.dirRecog = AppGetSettingString(kSetDirRecog);
  s.dirManual = AppGetSettingString(kSetDirManual);
  // Has to be set before AppGetRecentFolder, which falls back to it. The trimming stops at one
  // character so that a root folder of "/" survives.
  s.programFolder = qv::ProgramFolder().string();
  while (s.programFolder.size() > 1 && s.programFolder.back() == '/') s.programFolder.pop_back();
  const std::string recent = AppGetRecentFolder();
  // dirManual is not in this list and may stay empty. The folders filled in here are written at
  // exit like chosen ones.
  for (std::string* dir : {&s.dirSaveEMF, &s.dirSaveMIDI, &s.dirSaveImage, &s.dirRecog})
    if (dir->empty()) *dir = recent;
  return 1;
}

int AppSaveSettings(std::uint64_t runMilliseconds) {
  AppSettingsData& s = AppSettings();
  // Whole seconds only: 5999 ms adds 5. The sum stays in the shared block, so a second call with
  // the same run time would count it twice.
  s.SetTotalSeconds(s.TotalSeconds() + static_cast<std::uint32_t>(runMilliseconds / 1000));
  AppWriteSettingBinary(kSetApplication, s.application.data(), s.application.size());
  AppWriteSettingBinary(kSetImageDocument, s.imageDocument.data(), s.imageDocument.size());
  AppWriteSettingBinary(kSetImageView, s.imageView.data(), s.imageView.size());
  AppWriteSettingString(kSetAutoSaveFile, s.autoSaveFile);
  AppWriteSettingBinary(kSetENFDocument, s.enfDocument.data(), s.enfDocument.size());
  AppWriteSettingBinary(kSetENFView, s.enfView.data(), s.enfView.size());
  AppWriteSettingBinary(kSetScanner, s.scanner.data(), s.scanner.size());
  s.midiView[kMidiViewShowDashes] = qv::midviews::CKaraokeView::ShowDashes() ? 1 : 0;
  s.midiView[kMidiViewController] = static_cast<std::uint8_t>(qv::midviews::CGrCtView::RememberedIndex());
  AppWriteSettingBinary(kSetMIDIView, s.midiView.data(), s.midiView.size());
  // The drum kit's dialog stores the kit as the user defines it: the copy
  // read at start-up would put the old kit back.
  LoadBlock(kSetVDK, s.vdk);
  AppWriteSettingBinary(kSetVDK, s.vdk.data(), s.vdk.size());
  AppWriteSettingBinary(kSetDrumSet, s.drumSet.data(), s.drumSet.size());
  AppWriteSettingBinary(kSetNewDocument, s.newDocument.data(), s.newDocument.size());
  AppWriteSettingInt(kSetINIVersion, kIniVersion);
  AppWriteSettingString(kSetInstrNamesFile, s.instrNamesFile);
  AppWriteSettingString(kSetDirManual, s.dirManual);
  AppWriteSettingString(kSetDirSaveEMF, s.dirSaveEMF);
  // Fetches the folder the MIDI document may have written during the run; storing the start-up
  // copy would overwrite it.
  s.dirSaveMIDI = AppMidiFolder();
  AppWriteSettingString(kSetDirSaveMIDI, s.dirSaveMIDI);
  AppWriteSettingString(kSetDirSaveImage, s.dirSaveImage);
  AppWriteSettingString(kSetDirRecog, s.dirRecog);
  return qv::AppProfile().Sync() ? 1 : 0;
}

int AppDiscardForeignSettings(bool shiftCtrlHeld) {
  const int version = AppGetSettingInt(kSetINIVersion);
  const bool foreign = version != 0 && version != kIniVersion;
  // Versions 0 and 93 are kept, while 92, for example, is discarded. The beep is reached only when
  // the keys are held and the version is not foreign.
  if (!foreign && !(shiftCtrlHeld && MessageBeep(0))) return 1;
  // The profile file holds only this program's key: an empty section name
  // removes every section of it.
  qv::AppProfile().DeleteSection("");
  qv::AppProfile().Sync();
  return 0;
}
