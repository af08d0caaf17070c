/*
 * Keeps a process-wide list of live layout objects, so that code holding only a store can find the
 * layout working on its header. The constructor adds to the list and the destructor removes;
 * NotaFindLayout searches it, and the system staff count relies on that search. The rest are
 * helpers that write a record's box and slope bits and tell unusual tuplet ratios from common
 * ones.
 */
#include "notation/layout/score_layout.h"

#include <algorithm>
#include <mutex>

#include "notation/layout/tie_shaping.h"
#include "notation/record_fields.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/store_services.h"
#include "score/store/walkers.h"

namespace qv::notation {
namespace {

const NotationSettings kDefaultSettings{};

// Guards g_layouts, whose order is the order of construction.
std::mutex g_registryMutex;
std::vector<CScoreLayout*> g_layouts;

void Register(CScoreLayout* layout) {
  std::lock_guard lock(g_registryMutex);
  g_layouts.push_back(layout);
}

void Unregister(CScoreLayout* layout) {
  std::lock_guard lock(g_registryMutex);
  std::erase(g_layouts, layout);
}

}  // namespace

// Only the settings' address is kept, so the caller's object must outlive the layout or be
// replaced through SetSettings; null selects the defaults.
CScoreLayout::CScoreLayout(ScoreHeaderBuffer* header, ScoreStore* store, const NotationSettings* settings)
    : CScoreAccess(header, store), m_settings(settings ? settings : &kDefaultSettings) {
  Register(this);
  NotaInstallAttributeLayout();
  NotaInstallTieShaping();
}

CScoreLayout::~CScoreLayout() { Unregister(this); }

void CScoreLayout::SetSettings(const NotationSettings* settings) {
  m_settings = settings ? settings : &kDefaultSettings;
}

CScoreLayout* NotaFindLayout(ScoreStore* store) {
  ScoreHeaderBuffer* header = store ? store->header : ObjGetActiveHeaderBuffer();
  if (!header) return nullptr;
  std::lock_guard lock(g_registryMutex);
  // Searched from the back, so when several layouts share a header the newest one wins.
  auto it = std::find_if(g_layouts.rbegin(), g_layouts.rend(),
                         [header](CScoreLayout* e) { return e->GetHeaderBuffer() == header; });
  return it == g_layouts.rend() ? nullptr : *it;
}

int NotaCountSystemStaves(ScoreStore* store, int cursor) {
  CScoreLayout* editor = NotaFindLayout(store);
  if (!editor || cursor < 0 || cursor > 3) return 0;
  editor->Activate();
  ScoreStore* s = editor->GetStore();
  CursorPosition saved;
  // The walk moves the caller's cursor, so its place is saved first and put back only if the save
  // worked.
  const bool restore = StoSaveCursorPosition(s, cursor, saved) != 0;
  int total = 0;
  StoForEachSystem(s, cursor, [&](const StoPlace&) { total += StoGetStaffCount(s, cursor); });
  StoResetCursor(s, cursor);
  if (restore) StoRestoreCursorPosition(s, cursor, saved);
  return total;
}

void NotaSetRecordRect(std::uint8_t* record, const Rect& r) {
  if (!record) return;
  PutRect(record, record_field::kBox,
          Rect16{static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                 static_cast<std::int16_t>(r.right), static_cast<std::int16_t>(r.bottom)});
}

// Beams and tuplets keep their slope in the same high nibble.
static_assert(beam_field::kLevels == tupl_field::kSlope);

void NotaSetRecordRectAndFlags(std::uint8_t* record, const Rect& r, std::uint8_t highNibble) {
  if (!record || !RecordTag::Of(record).HasRect()) return;
  NotaSetRecordRect(record, r);
  std::uint8_t& slope = record[beam_field::kLevels];
  // Only the high nibble is replaced: 0x35 with 0xA0 becomes 0xA5.
  slope = static_cast<std::uint8_t>((slope & ~beam_field::kSlopeMask) | (highNibble & beam_field::kSlopeMask));
}

bool NotaIsCustomTupletRatio(Bytes tuplet) {
  static constexpr std::uint16_t kStandard[] = {0x0302, 0x0203, 0x0304, 0x0405, 0x0406, 0x0207};
  // A record too short for the ratio counts as not custom.
  if (tuplet.size() < field::kTupletRatio + 2) return false;
  const auto ratio = static_cast<std::uint16_t>(RecordWord(tuplet, field::kTupletRatio));
  return std::find(std::begin(kStandard), std::end(kStandard), ratio) == std::end(kStandard);
}

}  // namespace qv::notation
