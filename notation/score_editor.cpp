/*
 * Keeps a global list of live score editors, with free functions that reach an editor from a
 * store. Each CScoreEditor enters the list in its constructor and leaves it in its destructor,
 * both under one mutex. NotaFindEditor matches on the header buffer; the staff count and the chord
 * layout go through it and answer 0 or -1 when it finds no editor. The remaining functions need no
 * editor: they write boxes and flags into record bytes and judge tuplet ratios and visibility.
 */
#include "notation/score_editor.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "notation/record_fields.h"
#include "notation/tie_shaping.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

// Stands in for null settings. It has static lifetime, so an editor can hold its address.
const NotationSettings kDefaultSettings{};

std::mutex g_registryMutex;
std::vector<CScoreEditor*> g_editors;

void Register(CScoreEditor* editor) {
  std::lock_guard lock(g_registryMutex);
  g_editors.push_back(editor);
}

void Unregister(CScoreEditor* editor) {
  std::lock_guard lock(g_registryMutex);
  std::erase(g_editors, editor);
}

}  // namespace

// Holds the settings' address, not a copy, so the caller's settings must outlive the editor or be
// replaced through SetSettings. The drag state is derived from them here; SetSettings does not
// derive it again.
CScoreEditor::CScoreEditor(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreAccess(header, store), m_settings(settings ? settings : &kDefaultSettings) {
  m_dragState = (m_settings->editMode & kModeEditShape) ? 1 : 0;
  Register(this);
  NotaInstallAttributeLayout();
  NotaInstallTieShaping();
}

CScoreEditor::~CScoreEditor() { Unregister(this); }

void CScoreEditor::SetSettings(const NotationSettings* settings) {
  m_settings = settings ? settings : &kDefaultSettings;
}

CScoreDocEditor::CScoreDocEditor(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreEditor(header, store, settings) {
  using namespace std::chrono;
  m_autosaveMinute = static_cast<std::uint32_t>(duration_cast<minutes>(steady_clock::now().time_since_epoch()).count());
}

CScoreEditor* NotaFindEditor(ScoreStore* store) {
  ScoreHeaderBuffer* header = store ? store->header : ObjGetActiveHeaderBuffer();
  if (!header) return nullptr;
  std::lock_guard lock(g_registryMutex);
  // Searched from the newest back, so of two editors on one header the one constructed last wins.
  auto it = std::find_if(g_editors.rbegin(), g_editors.rend(),
                         [header](CScoreEditor* e) { return e->GetHeaderBuffer() == header; });
  return it == g_editors.rend() ? nullptr : *it;
}

int NotaCountSystemStaves(ScoreStore* store, int cursor) {
  CScoreEditor* editor = NotaFindEditor(store);
  if (!editor || cursor < 0 || cursor > 3) return 0;
  editor->Activate();
  ScoreStore* s = editor->GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(s, cursor, saved) != 0;
  int total = 0;
  for (int section = 0; section < StoGetSectionCount(s); ++section) {
    StoResetCursor(s, cursor);
    if (!StoSeekSection(s, cursor, section)) continue;
    for (int page = 0, pages = StoGetPageCount(s, cursor); page < pages; ++page) {
      if (!StoSeekPage(s, cursor, page)) continue;
      for (int system = 0, systems = StoGetSystemCount(s, cursor); system < systems; ++system)
        if (StoSeekSystem(s, cursor, system)) total += StoGetStaffCount(s, cursor);
    }
  }
  // If the position could not be saved the cursor stays reset; otherwise the caller gets its place
  // back.
  StoResetCursor(s, cursor);
  if (restore) StoRestoreCursorPosition(s, cursor, saved);
  return total;
}

int NotaLayoutChord(ScoreStore* store, int vrteOffset) {
  CScoreEditor* editor = NotaFindEditor(store);
  return editor ? editor->LayoutChord(vrteOffset, 1, 0) : -1;
}

void NotaSetRecordRect(std::uint8_t* record, const Rect& r) {
  if (!record) return;
  PutRect(record, 8,
          Rect16{static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                 static_cast<std::int16_t>(r.right), static_cast<std::int16_t>(r.bottom)});
}

void NotaSetRecordRectAndFlags(std::uint8_t* record, const Rect& r, std::uint8_t highNibble) {
  if (!record || !RecordTag::Of(record).HasRect()) return;
  NotaSetRecordRect(record, r);
  // Only the high nibble is replaced: 0x35 with highNibble 0xA7 becomes 0xA5.
  record[19] = static_cast<std::uint8_t>((record[19] & 0x0F) | (highNibble & 0xF0));
}

bool NotaIsCustomTupletRatio(Bytes tuplet) {
  static constexpr std::uint16_t kStandard[] = {0x0302, 0x0203, 0x0304, 0x0405, 0x0406, 0x0207};
  // A record too short to hold the ratio word counts as not custom.
  if (tuplet.size() < field::kTupletRatio + 2) return false;
  const auto ratio = static_cast<std::uint16_t>(RecordWord(tuplet, field::kTupletRatio));
  return std::find(std::begin(kStandard), std::end(kStandard), ratio) == std::end(kStandard);
}

// Printing drops a hidden record even when it is selected; on screen, either the selection or the
// hidden-symbols mode shows it.
bool NotaIsRecordVisible(const gdi::DeviceContext& dc, std::uint8_t flags, std::uint32_t editMode) {
  if (!(flags & field::kFlagHidden)) return true;
  if (dc.IsPrinting()) return false;
  return (flags & field::kFlagSelected) || (editMode & kModeHiddenSymbols);
}

}  // namespace qv::notation
