/*
 * Keeps the working state of recognising one page and turns what was found into mask paint and
 * score records. Stave records are made by GetStave when first asked for and hold the stem table
 * and the measurements that RecInitStaveParams seeds. Recognisers file their finds through the Rec
 * functions into lists, which later passes search for overlaps, paint into the pixel mask, or, for
 * dynamics and pedal marks, write into the score. Stave numbers run on through all systems of the
 * page, so MarkSystemEnds and RecSeekScoreX count staffs system by system. Clear has to come
 * between pages; it parks the stave records for reuse.
 */
#include "recognition/engine/localizer.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/layout/page_analysis.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/record_fields.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

// A rectangle's edges all within this of another's count as the same mark.
constexpr int kSameMarkSlack = 4;
// Marks are kept grown at the right and bottom by this.
constexpr int kMarkGrowth = 3;
// Records of the mark writers: the value, and a dynamic's velocity.
constexpr int kMarkRecordSize = static_cast<int>(mark_field::kSize);
constexpr std::size_t kMarkValue = mark_field::kCode, kMarkVelocity = mark_field::kVelocity;

// The parts' union.
RecRect Union(std::span<const RecRect> parts) {
  // Starts from the first part, since starting from a default rectangle would draw that
  // rectangle's own edges into the union.
  RecRect u = parts.empty() ? RecRect{} : parts.front();
  for (const RecRect& r : parts) {
    u.left = std::min(u.left, r.left);
    u.top = std::min(u.top, r.top);
    u.right = std::max(u.right, r.right);
    u.bottom = std::max(u.bottom, r.bottom);
  }
  return u;
}

// Signatures are painted out part by part, not by their bounds.
template <class Item>
void PaintParts(const std::vector<std::unique_ptr<LocItem>>& items, CLocPixelMask& mask) {
  // The cast to Item is unchecked, so a list painted this way must hold items of that one type.
  for (const auto& p : items) {
    const auto& item = static_cast<const Item&>(*p);
    for (int i = 0; i < item.partCount; ++i) {
      const RecRect& r = item.parts[static_cast<std::size_t>(i)];
      mask.PaintRect(r.left, r.top, r.right, r.bottom);
    }
  }
}

}  // namespace

// ---- StaveParams ----

void StaveParams::Clear() {
  const int h = height;
  const double s = slope;
  *this = StaveParams{};
  height = h;
  slope = s;
}

// The estimates and height are set before the sample check throws, so a caller that catches the
// error still has seeded values and a slope of 0. The transfer table is left as it was.
void StaveParams::Init(const StaveEntry* e, const PageRasterInfo* r, int seed1, int seed2, bool heavyBeams) {
  valid = 1;
  entry = e;
  raster = r;
  const int samples = e ? e->SampleCount : 0;
  if (samples > 0) {
    // Samples are numbered from 1 up to SampleCount, so the clamp keeps a single sample from
    // giving index 0. With 7 samples the middle one is number 3.
    const StaveSample& mid = e->Samples[static_cast<std::size_t>(std::clamp(samples / 2, 1, kMaxSamples))];
    height = mid.y[4] - mid.y[0];
  } else {
    height = 4 * seed1;
  }
  // The beam thickness is guessed from the stave height. For height 80 and ColumnLevel 0: a = 85 /
  // 10 = 8, b = 26 / 5 = 5, and beam = (5 + 10 + 2) / 2 = 8; heavy beams raise that to 104 / 10 =
  // 10. A ColumnLevel above a takes its place.
  const int a = (height + 5) / 10;
  const int b = (std::max(e ? e->ColumnLevel : 0, a) * 3 + 2) / 5;
  int beam = (b + (height + 4) / 8 + 2) / 2;
  if (heavyBeams) beam = beam * 13 / 10;
  slope = 0.0;
  estimate1.Seed(seed1);
  estimate2.Seed(seed2);
  beamEstimate.Seed(beam);
  if (samples < 2) throw CLocExc(LocError::BadStaveParamsCut);
  const StaveSample& first = e->First();
  const StaveSample& last = e->Samples[static_cast<std::size_t>(std::min(samples, kMaxSamples))];
  // The slope is the change in y of the top line over the stave's width, positive when the stave
  // sinks to the right: 10 pixels over 1000 give 0.01. A stave without width keeps 0, which avoids
  // dividing by zero.
  if (e->StartX < e->EndX)
    slope = static_cast<double>(last.y[0] - first.y[0]) / static_cast<double>(e->EndX - e->StartX);
}

// Each edge is held within the last valid pixel, so a rectangle wholly off the page collapses onto
// its border. The inner max keeps the upper limit at 0 or more, as std::clamp requires, when the
// raster is null or empty.
void StaveParams::ClampToPage(int& left, int& top, int& right, int& bottom) const {
  const int w = raster ? raster->width : 0, h = raster ? raster->height : 0;
  left = std::clamp(left, 0, std::max(w - 1, 0));
  right = std::clamp(right, 0, std::max(w - 1, 0));
  top = std::clamp(top, 0, std::max(h - 1, 0));
  bottom = std::clamp(bottom, 0, std::max(h - 1, 0));
}

StaveSample StaveParams::GetCutOrigin() const {
  if (!entry || entry->SampleCount < 2) throw CLocExc(LocError::BadStaveParamsCut);
  StaveSample s = entry->First();
  s.x = entry->StartX;
  return s;
}

StaveSample StaveParams::GetCutEnd() const {
  if (!entry || entry->SampleCount < 2) throw CLocExc(LocError::BadStaveParamsCut);
  StaveSample s = entry->Samples[static_cast<std::size_t>(std::min(entry->SampleCount, kMaxSamples))];
  s.x = entry->EndX;
  return s;
}

// With an origin at x 100 and top line y 400 and a dy of 50, the page point (130, 420) becomes
// (30, 70). A null origin goes through GetCutOrigin and can therefore throw BadStaveParamsCut.
void StaveParams::OffsetRect(RecRect& r, const StaveSample* origin, int dy) const {
  const StaveSample o = origin ? *origin : GetCutOrigin();
  r.left -= o.x;
  r.right -= o.x;
  r.top += dy - o.y[0];
  r.bottom += dy - o.y[0];
}

void* StaveParams::GetTransferEntry(int i) const {
  if (!transfer) throw CLocExc(LocError::BadStaveParamsTrBuf);
  if (i < 0 || i >= kTransferEntries) throw CLocExc(LocError::BadStaveParamsTrBufNum, i);
  return (*transfer)[static_cast<std::size_t>(i)];
}

// ---- StaveRecord ----

StemSlot& StaveRecord::GetStem(int slot) {
  // The check is against the table size, not stemCount, so a slot not yet in use can be reached.
  // Filling one this way does not count it as used.
  if (slot < 0 || slot >= kStemSlots) throw CLocExc(LocError::BadNumStem, slot);
  return stems[static_cast<std::size_t>(slot)];
}

void StaveRecord::InsertStem(int at, const StemSlot& copy) {
  const int used = static_cast<int>(stemCount);
  if (at < 0 || at > std::min(used, kStemSlots - 1) || used >= kStemSlots) throw CLocExc(LocError::BadNumStem, at);
  const StemSlot slot = copy;  // the copy may live in this table
  // Shifts from the top down, so each slot is copied onward before it is overwritten. The caller
  // picks the position here, and nothing checks that the order by left edge still holds.
  for (int k = used; k > at; --k) stems[static_cast<std::size_t>(k)] = stems[static_cast<std::size_t>(k) - 1];
  stems[static_cast<std::size_t>(at)] = slot;
  ++stemCount;
}

int StaveRecord::InsertByX(StemSlot& slot) {
  if (stemCount >= static_cast<std::uint32_t>(kMaxStemsUsed)) throw CLocExc(LocError::NoEmptyStem);
  // Set before the copy is taken, so that both carry the flag. The copy also keeps the values
  // intact if the shifting below overwrites the slot passed in.
  slot.handOver = 1;
  const StemSlot copy = slot;
  int at = static_cast<int>(stemCount);
  // Walks from the leftmost stem, at the end of the table, towards the front. With left edges 300,
  // 200, 200, 100 and a new stem at 200, the 100 moves up one and the new stem lands at index 3,
  // behind its equals.
  while (at > 0 && stems[static_cast<std::size_t>(at) - 1].box.left < copy.box.left) {
    stems[static_cast<std::size_t>(at)] = stems[static_cast<std::size_t>(at) - 1];
    --at;
  }
  stems[static_cast<std::size_t>(at)] = copy;
  ++stemCount;
  return at;
}

void StaveRecord::RemoveStem(int slot) {
  if (slot < 0 || slot >= static_cast<int>(stemCount)) throw CLocExc(LocError::BadNumStem, slot);
  for (int k = slot; k + 1 < static_cast<int>(stemCount); ++k)
    stems[static_cast<std::size_t>(k)] = stems[static_cast<std::size_t>(k) + 1];
  // The last used slot is now a duplicate of its neighbour, or is the removed stem itself, so it
  // is emptied before a later user can reach it through GetStem.
  stems[static_cast<std::size_t>(--stemCount)].Clear();
}

void StaveRecord::Reset() {
  // Slots past stemCount are cleared too, because GetStem hands them out. The parameters are
  // replaced whole, so height and slope go as well, unlike in StaveParams::Clear.
  for (StemSlot& s : stems) s.Clear();
  params = StaveParams{};
  stemCount = 0;
}

// ---- Signature lists ----

void CLocKeySignatureList::Add(int stave, int flat, std::span<const RecRect> accidentals) {
  auto item = std::make_unique<KeySignatureItem>();
  item->stave = stave;
  item->flat = flat;
  // Accidentals beyond the eight the item has room for are dropped, and the bounds below cover
  // just the ones kept.
  item->partCount = static_cast<int>(std::min<std::size_t>(accidentals.size(), item->parts.size()));
  std::copy_n(accidentals.begin(), item->partCount, item->parts.begin());
  item->bounds = Union(accidentals.first(static_cast<std::size_t>(item->partCount)));
  Append(std::move(item));
}

// Tests the signs one by one, edges included, so a middle lying in the gap between two signs does
// not count. A signature without parts never matches, even when its bounds cover the spot.
bool CLocKeySignatureList::HoldsSign(const RecRect& r) const {
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  for (const auto& p : m_items) {
    const auto& item = static_cast<const KeySignatureItem&>(*p);
    for (int i = 0; i < item.partCount; ++i) {
      const RecRect& s = item.parts[static_cast<std::size_t>(i)];
      if (x >= s.left && x <= s.right && y >= s.top && y <= s.bottom) return true;
    }
  }
  return false;
}

void CLocKeySignatureList::SetLastBounds(const RecRect& r) {
  if (!m_items.empty()) m_items.back()->bounds = r;
}

void CLocKeySignatureList::MarkInMask(CLocPixelMask& mask) { PaintParts<KeySignatureItem>(m_items, mask); }

void CLocTimeSignatureList::AddPart(bool startNew, int stave, const RecRect& r, int codeA, int codeB) {
  TimeSignatureItem* last = m_items.empty() ? nullptr : static_cast<TimeSignatureItem*>(m_items.back().get());
  // Just the newest item is compared, and by its codes alone. Parts from other staves therefore
  // join it, while its stave stays that of the first part.
  if (!last || last->codeA != codeA || last->codeB != codeB) {
    if (!startNew) return;
    auto item = std::make_unique<TimeSignatureItem>();
    item->stave = stave;
    item->codeA = codeA;
    item->codeB = codeB;
    item->bounds = r;
    last = item.get();
    Append(std::move(item));
  }
  // A part beyond the 36 there is room for is ignored and leaves the bounds unchanged.
  if (last->partCount >= static_cast<int>(last->parts.size())) return;
  last->parts[static_cast<std::size_t>(last->partCount++)] = r;
  last->bounds = Union(std::span<const RecRect>(last->parts.data(), static_cast<std::size_t>(last->partCount)));
}

void CLocTimeSignatureList::MarkInMask(CLocPixelMask& mask) { PaintParts<TimeSignatureItem>(m_items, mask); }

// ---- CLocalizer ----

StaveRecord* CLocalizer::GetStave(int i) {
  if (i < 0 || i >= kEngineStaves) throw CLocExc(LocError::BadNumStave, i);
  auto& slot = m_staves[static_cast<std::size_t>(i)];
  if (!slot) {
    // A parked record still holds the data of its former stave, so it must be reset before use.
    // Reusing it saves allocating the large stem table again.
    if (!m_spareStaves.empty()) {
      slot = std::move(m_spareStaves.back());
      m_spareStaves.pop_back();
      slot->Reset();
    } else {
      try {
        slot = std::make_unique<StaveRecord>();
      } catch (const std::bad_alloc&) {
        throw CLocExc(LocError::NoMemory);
      }
    }
    // Counted after the record exists, so a failed allocation leaves the count right.
    ++m_staveCount;
  }
  return slot.get();
}

StemSlot* CLocalizer::GetStem(int stave, int slot) {
  // Unlike GetStave, this never makes a record: asking for a stem of a stave not yet touched is an
  // error.
  if (stave < 0 || stave >= kEngineStaves || !m_staves[static_cast<std::size_t>(stave)])
    throw CLocExc(LocError::BadNumStave, stave);
  return &m_staves[static_cast<std::size_t>(stave)]->GetStem(slot);
}

// Counts the unbroken run from stave 0. With records for staves 0, 1 and 3 it gives 2, whereas
// StaveCount gives 3.
int CLocalizer::CountStaves() const {
  int n = 0;
  while (n < kEngineStaves && m_staves[static_cast<std::size_t>(n)]) ++n;
  return n;
}

StaveLinks* CLocalizer::GetStaveLinks(int i) {
  if (i < 0 || i >= kEngineStaves) throw CLocExc(LocError::BadNumStave, i);
  return &m_links[static_cast<std::size_t>(i)];
}

void CLocalizer::Clear() {
  for (CLocObjectList* l : {&workListA, &workListB, &stems, static_cast<CLocObjectList*>(&clefs),
                            static_cast<CLocObjectList*>(&keySignatures), static_cast<CLocObjectList*>(&timeSignatures),
                            &notes, &rests, &barlines})
    l->RemoveAll();
  for (CLocMarkWriter& p : pedals) p.RemoveAll();
  for (CLocMarkWriter& d : dynamics) d.RemoveAll();
  // Moving a record out leaves its slot null, which is how GetStave knows to supply a fresh one.
  // Pointers got from GetStave must not be kept past this point, as the record may serve another
  // stave next. New records are made just when the pool is empty, so there are never more than 64
  // in all.
  for (auto& s : m_staves)
    if (s) m_spareStaves.push_back(std::move(s));
  m_staveCount = 0;
  m_links.fill(StaveLinks{});
  savedPage.clear();
  // clear() alone would keep the capacity of a whole page image between pages; this asks for the
  // memory to be released.
  savedPage.shrink_to_fit();
  hasSavedPage = false;
  mask.Reset();
  arpeggios.Reset();
  options = nullptr;
}

bool CLocalizer::FindOverlappingObject(RecRect& r) const {
  for (int i = 0; i < workListB.GetCount(); ++i) {
    const RecRect& b = workListB.GetItem(i).bounds;
    // The object's top is raised by a sixth of its height for the test alone. One from 100 to 160
    // is met from 90 on, but r receives the original bounds.
    RecRect raised = b;
    raised.top -= (b.bottom - b.top) / 6;
    if (RecRectsMeet(r, raised)) {
      r = b;
      return true;
    }
  }
  return false;
}

bool CLocalizer::FindOverlappingClef(RecRect& r, int stave, int codeBits) const {
  for (int i = 0; i < clefs.GetCount(); ++i) {
    const LocItem& c = clefs.GetItem(i);
    // All the bits in codeBits must be set in the clef's code, so 0 accepts any clef.
    if ((stave != kAnyStave && c.stave != stave) || (c.extra & codeBits) != codeBits) continue;
    if (RecRectsMeet(r, c.bounds)) {
      r = c.bounds;
      return true;
    }
  }
  return false;
}

bool CLocalizer::IsInMarkList(RecRect& r) const {
  for (const CLocMarkWriter& l : pedals)
    if (l.FindOverlapping(r)) return true;
  for (const CLocMarkWriter& l : dynamics)
    if (l.FindOverlapping(r)) return true;
  return false;
}

bool CLocalizer::FindOverlappingNote(RecRect& r) const {
  for (int i = 0; i < notes.GetCount(); ++i) {
    const LocItem& n = notes.GetItem(i);
    // The low four bits of the extra must equal 5; higher bits play no part in the choice.
    if ((n.extra & 0xF) == 5 && RecRectsMeet(r, n.bounds)) {
      r = n.bounds;
      return true;
    }
  }
  return false;
}

// For systems of 2 and 3 staves, staves 0 and 2 lose the link above and staves 1 and 4 the link
// below; a lone stave loses both. Links are just switched off here, and Clear turns them on again
// for the next page.
void CLocalizer::MarkSystemEnds(ScoreStore* store, int cursor) {
  if (StoGetCursorLevel(store, cursor) >= kLevelSystem) StoCloseSystem(store, cursor);
  int s = 0;
  for (int sys = 0; StoSeekSystem(store, cursor, sys); ++sys) {
    const int n = StoGetStaffCount(store, cursor);
    // A system that would run past the engine's last stave is left out whole, which keeps both
    // link indices in range.
    if (n <= 0 || s + n > kEngineStaves) break;
    m_links[static_cast<std::size_t>(s)].hasStaveAbove = 0;
    m_links[static_cast<std::size_t>(s + n - 1)].hasStaveBelow = 0;
    s += n;
    if (s >= kEngineStaves) break;
  }
  StoCloseSystem(store, cursor);
}

void CLocalizer::AddUniqueMarkRect(int stave, const RecRect& r) {
  for (int i = 0; i < workListB.GetCount(); ++i) {
    const RecRect& b = workListB.GetItem(i).bounds;
    // The stored rectangles are already grown while r is not, so the same mark offered twice
    // differs by 3 at the right and bottom. That still passes the slack of 4; a growth above the
    // slack would let duplicates in. The stave is not compared.
    if (std::abs(b.left - r.left) <= kSameMarkSlack && std::abs(b.top - r.top) <= kSameMarkSlack &&
        std::abs(b.right - r.right) <= kSameMarkSlack && std::abs(b.bottom - r.bottom) <= kSameMarkSlack)
      return;
  }
  workListB.AddRectItem(stave, RecRect{r.left, r.top, r.right + kMarkGrowth, r.bottom + kMarkGrowth});
}

void CLocalizer::MarkAllObjects() {
  for (CLocObjectList* l :
       {&workListA, &workListB, &stems, static_cast<CLocObjectList*>(&clefs),
        static_cast<CLocObjectList*>(&keySignatures), static_cast<CLocObjectList*>(&timeSignatures)})
    l->MarkInMask(mask);
  // A barline's rectangle reaches past its stave's outer lines and beside
  // its ink; painted whole it would cut the ties and slurs crossing over,
  // under or through it, which the curves are read for on this page. Over
  // its stave it is painted from line to line and a quarter space beyond
  // (one between two staves whole), and never in the rows a stroke crosses.
  for (int i = 0; i < barlines.GetCount(); ++i) {
    const LocItem& b = barlines.GetItem(i);
    RecRect r = b.bounds;
    // Looks in the table directly because GetStave would create a record, or throw for a stave out
    // of range. Without a record or samples the barline is painted with its bounds uncut.
    const StaveRecord* stave =
        b.stave >= 0 && b.stave < kEngineStaves ? m_staves[static_cast<std::size_t>(b.stave)].get() : nullptr;
    if (stave && stave->params.entry && stave->params.entry->SampleCount > 0) {
      StaveSample at;
      at.x = (r.left + r.right) / 2;
      RecStaveLinesAtX(at, *stave->params.entry);
      // A sixteenth of the stave height, rounded, is a quarter space. For lines from 100 to 180
      // the margin is 88 / 16 = 5, so a barline from 80 to 200 is painted from 95 to 186.
      const int margin = (at.y[4] - at.y[0] + 8) / 16;
      // A rectangle that starts at or below the bottom line is one between two staves and keeps
      // its full height.
      if (r.top < at.y[4]) {
        r.top = std::max(r.top, at.y[0] - margin);
        r.bottom = std::min(r.bottom, at.y[4] + margin + 1);
      }
    }
    mask.PaintUncrossedRect(r.left, r.top, r.right, r.bottom);
  }
  for (CLocObjectList* l : {&notes, &rests}) l->MarkInMask(mask);
  for (CLocMarkWriter& p : pedals) p.MarkInMask(mask);
  for (CLocMarkWriter& d : dynamics) d.MarkInMask(mask);
}

bool CLocalizer::SwapInPristine(PageAnalysis& page) {
  // Both images must have the same size to change places. The result tells RunCurveStage whether
  // there is a swap to undo afterwards.
  if (!hasSavedPage || !options || !options->page || savedPage.size() != options->page->bits.size()) return false;
  RecSwapPageImage(*this);
  // The run images are derived from the page's pixels and would otherwise still describe the image
  // just swapped out.
  mask.RebuildRunImages(page);
  return true;
}

int CLocMarkWriter::WriteToScore(ScoreStore* store, int cursor) {
  const CSymbolCatalog& catalog = m_catalog == Catalog::Dynamics ? DynamicMarkCatalog() : TechniqueMarkCatalog();
  const SymbolGroupEntry* entry = catalog.GetEntry(catalog.FindById(static_cast<std::uint16_t>(commandId)));
  if (!entry || GetCount() == 0) return 0;
  Arrange();
  int written = 0;
  bool onStaff = false;
  for (int k = 0; k < GetCount(); ++k) {
    const LocItem& item = GetItem(k);
    // The cursor is moved just when the stave changes, and the outcome holds for the items that
    // follow on the same stave. If the stave can't be opened, all of them are skipped.
    if (k == 0 || item.stave != GetItem(k - 1).stave) onStaff = RecSeekScoreX(store, cursor, item.stave);
    qv::Rect16 staff{};
    if (!onStaff || !StoGetStaffRect(store, cursor, staff)) continue;
    std::uint8_t* rec =
        StoInsertRecordAtX(store, cursor, item.bounds.left - staff.left, kMarkRecordSize, StoFindTagType(entry->tag));
    if (!rec) continue;
    // The box is stored relative to the staff's corner, in 16 bits. With the staff at (120, 900),
    // a mark whose corner is at (300, 1000) is stored at (180, 100).
    PutRect(rec, record_field::kBox,
            qv::Rect16{static_cast<std::int16_t>(item.bounds.left - staff.left),
                       static_cast<std::int16_t>(item.bounds.top - staff.top),
                       static_cast<std::int16_t>(item.bounds.right - staff.left),
                       static_cast<std::int16_t>(item.bounds.bottom - staff.top)});
    rec[kMarkValue] = static_cast<std::uint8_t>(entry->subtype);
    if (m_catalog == Catalog::Dynamics)
      rec[kMarkVelocity] = static_cast<std::uint8_t>(StoDynamicVelocity(entry->subtype));
    // Items skipped above are not counted, so the result can be less than GetCount.
    ++written;
  }
  return written;
}

// ---- Entry functions ----

void RecClearEngine(CLocalizer& engine) { engine.Clear(); }

void RecSwapPageImage(CLocalizer& e) {
  if (!e.hasSavedPage) return;
  e.mask.SwapPage(e.savedPage);
}

void RecMarkSystemEnds(CLocalizer& engine, ScoreStore* store, int cursor) { engine.MarkSystemEnds(store, cursor); }

// Files the rectangle as a clef; the kind becomes the extra that FindOverlappingClef tests.
void RecAddObjectRect(CLocalizer& engine, int stave, const RecRect& r, std::uint32_t kind) {
  engine.clefs.AddItem(stave, r, static_cast<int>(kind));
}

void RecAddKeySignature(CLocalizer& engine, int stave, int flag, int count, std::span<const RecRect> accidentals) {
  // A negative count is taken as 0, and a count larger than the span is cut to it.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), accidentals.size());
  engine.keySignatures.Add(stave, flag, accidentals.first(n));
  // Without accidentals the key stands where its search began.
  if (n == 0 && !accidentals.empty()) engine.keySignatures.SetLastBounds(accidentals.front());
}

void RecAddKeyCancellation(CLocalizer& engine, int stave, const RecRect& naturals) {
  // The item has no parts, so MarkInMask paints nothing for it and HoldsSign never matches it; the
  // naturals survive just as its bounds.
  engine.keySignatures.Add(stave, 0, {});
  engine.keySignatures.SetLastBounds(naturals);
}

void RecAddTimeSignature(CLocalizer& engine, int startNew, int stave, const RecRect& r, int groupA, int groupB) {
  engine.timeSignatures.AddPart(startNew != 0, stave, r, groupA, groupB);
}

void RecAddBarlineRect(CLocalizer& engine, int stave, const RecRect& r, int /*fromGap*/) {
  engine.barlines.InsertSorted(stave, r);
}

// Takes every rectangle as it comes, with no test for duplicates, unlike the unique marks in
// workListB.
void RecAddMarkRect(CLocalizer& engine, int stave, const RecRect& r) { engine.workListA.AddRectItem(stave, r); }

void RecAddUniqueMarkRect(CLocalizer& engine, int stave, const RecRect& r) { engine.AddUniqueMarkRect(stave, r); }

void RecInitStaveParams(CLocalizer& e, int stave, const StaveEntry* entry, const PageRasterInfo* raster, int seed1,
                        int seed2) {
  // The record is made first, so it stays in the table with its seeded estimates even if Init
  // throws for too few samples.
  e.GetStave(stave)->params.Init(entry, raster, seed1, seed2, RecHeavyBeams(e.settings));
}

int RecAverageEstimate2(CLocalizer& e) {
  const int n = e.CountStaves();
  if (n == 0) return 0;
  int sum = 0;
  // A stave whose record exists but was never seeded adds 0 and pulls the average down. The
  // division truncates: means of 20, 21 and 21 give 62 / 3 = 20.
  for (int i = 0; i < n; ++i) sum += e.GetStave(i)->params.estimate2.mean;
  return sum < 1 ? sum : sum / n;
}

bool RecSeekScoreX(ScoreStore* store, int cursor, int n) {
  if (StoGetCursorLevel(store, cursor) < kLevelPage || n < 0) return false;
  // Systems are sought from the page level, so one left open by an earlier call is closed first.
  if (StoGetCursorLevel(store, cursor) >= kLevelSystem) StoCloseSystem(store, cursor);
  int base = 0;
  for (int sys = 0; StoSeekSystem(store, cursor, sys); ++sys) {
    const int count = StoGetStaffCount(store, cursor);
    if (count <= 0) return false;
    // With systems of 2 and 3 staves, n = 3 fails the test for the first, then opens staff 3 - 2 =
    // 1 of the second.
    if (n < base + count) return StoSeekStaff(store, cursor, n - base) != 0;
    base += count;
  }
  StoCloseSystem(store, cursor);
  return false;
}

int RecTestNoteHeadAt(CLocalizer& engine, int step, RecRect r, int stave, LedgerLineTest test, void* context) {
  if (step >= kStaveBottomStep && step <= kStaveTopStep) return 0;
  const bool above = step > kStaveTopStep;
  // Counts the ledger lines between the stave and the note: step 140 gives 4 / 2 = 2, and step 123
  // gives 5 / 2 = 2. Two more are added to the search, up to the limit of 20.
  const int n = above ? (step - kStaveTopStep) / 2 : (kStaveBottomStep - step) / 2;
  const int ledgers = std::min(n + 2, kMaxLedgerSearch);
  const StaveParams& p = engine.GetStave(stave)->params;
  // GetStave returns an empty record for a stave not set up yet, so the entry has to be checked
  // before the lines are read.
  if (!p.entry) throw CLocExc(LocError::BadStaveParams);
  StaveSample lines;
  lines.x = (r.left + r.right) / 2;
  RecStaveLinesAtX(lines, *p.entry);
  const double spacing = p.entry->Spacing;
  // The right edge is worked out from the rectangle already widened at the left: 100 to 140
  // becomes 96, then 140 + 4 = 144. The rectangle is passed by value, so the caller's stays as it
  // was.
  r.left += static_cast<int>(-0.1 * (r.right - r.left));
  r.right += static_cast<int>(0.1 * (r.right - r.left));
  if (above) {
    // Y grows downwards, so this ends the search half a space above the top line and keeps that
    // line from being taken for a ledger line. With spacing 20 and the top line at 500, the bottom
    // edge is 490 and the top edge moves down by 6. Below the stave the same is done mirrored.
    r.bottom = static_cast<int>(lines.y[0] - 0.5 * spacing);
    r.top += static_cast<int>(0.3 * spacing);
  } else {
    r.top = static_cast<int>(lines.y[4] + 0.5 * spacing);
    r.bottom -= static_cast<int>(0.3 * spacing);
  }
  return test ? test(r, ledgers, p, context) : 0;
}

void RecSetPaper(RecPageOptions& o, double width, double height) {
  o.paperWidth = width;
  o.paperHeight = height;
  const double longer = std::max(width, height);
  // The longer side decides, so turning the sheet does not change its kind, and each limit belongs
  // to the smaller kind. 8.5 by 11 and 11 by 8.5 are both kPaperUpTo11.
  o.paperKind = longer <= 11.0   ? kPaperUpTo11
                : longer <= 11.7 ? kPaperUpTo11_7
                : longer <= 14.0 ? kPaperUpTo14
                                 : kPaperLarger;
  // A square page counts as portrait.
  o.orientation = width > height ? kLandscape : kPortrait;
}

}  // namespace qv::rec
