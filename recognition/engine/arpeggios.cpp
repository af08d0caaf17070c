/*
 * Turns arpeggio strokes found on a page into arpeggio records of the score. After Reset,
 * AddStroke joins the pieces of each stroke and notes the page staves it reaches. WriteToScore
 * then walks the systems and staves, matches strokes with chords, marks the rolled stems and
 * inserts a record inside the chord. Records made from one stroke share an id, by which
 * RecJoinStaffArpeggios finds the pair on neighbouring staves and gives both the same extent.
 * Strokes are held in page coordinates, records in coordinates from their staff's origin.
 */
#include "recognition/engine/arpeggios.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "score/store/record_fields.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

constexpr int kArpeggioSize = static_cast<int>(arpg_field::kSize);
constexpr std::size_t kRect = record_field::kBox, kId = arpg_field::kLinkId, kTopStaff = arpg_field::kFirstStaff,
                      kBottomStaff = arpg_field::kSecondStaff, kStyle = arpg_field::kStyle,
                      kPlayback = arpg_field::kPlayback, kCentre = record_field::kXOffset;
constexpr std::size_t kStemFlags = stem_field::kArpeggioFlags, kLength = record_field::kLength;
constexpr std::uint8_t kStemArpeggiated = stem_field::kInArpeggio;
constexpr std::size_t kStemNotes = stem_field::kDirection;
constexpr int kNoteCountShift = stem_field::kNoteCountShift;

// Both ends count, so 10 to 20 and 20 to 30 overlap.
bool OverlapsY(int t0, int b0, int t1, int b1) { return t0 <= b1 && t1 <= b0; }

// Where an arpeggio that reaches into another staff was written.
struct Written {
  std::uint16_t id;
  // The staff is counted within its system; the offset is in bytes from the start of the staff's
  // records.
  int system, staff, offset;
  int ownStaff;  // relative to the system's first staff
};

// An arpeggio record of a staff: its offset among the staff's records.
struct StaffArpeggio {
  std::uint16_t id;
  int offset;
};

// The arpeggio records of the open staff, chords stepped into.
std::vector<StaffArpeggio> ArpeggiosOfStaff(ScoreStore* store, int cursor) {
  std::vector<StaffArpeggio> out;
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!recs) return out;
  const int bytes = Get16(store->cursors[static_cast<std::size_t>(cursor)].pStaff, layout::kStaffRecordBytes);
  for (int off = 0; off >= 0 && off + 8 <= bytes;) {
    std::uint8_t* rec = recs + off;
    // A chord is stepped over by its header length only, so the walk goes on with the records
    // inside it. Other records are passed by their whole size, and the minimum of 1 keeps the walk
    // moving on a zero length.
    if (StoTagIs(rec, kTagVrte)) {
      off += std::max<int>(rec[kLength], 1);
      continue;
    }
    if (StoTagIs(rec, kTagArpg) && off + kArpeggioSize <= bytes) out.push_back({Get16(rec, kId), off});
    off += std::max(StoGetRecordSize(rec, bytes - off), 1);
  }
  return out;
}

}  // namespace

// Needs the cursor at a system or deeper, and puts it back where it was. Returns the number of
// records changed, two for each pair.
int RecJoinStaffArpeggios(ScoreStore* store, int cursor) {
  if (StoGetCursorLevel(store, cursor) < kLevelSystem) return 0;
  CursorPosition saved{};
  StoSaveCursorPosition(store, cursor, saved);
  const int staves = StoGetStaffCount(store, cursor);
  int changed = 0;
  for (int st = 1; st < staves; ++st) {
    qv::Rect16 upperOrigin{}, lowerOrigin{};
    if (StoSeekStaff(store, cursor, st - 1) != kLevelStaff) break;
    StoGetStaffRect(store, cursor, upperOrigin);
    const std::vector<StaffArpeggio> above = ArpeggiosOfStaff(store, cursor);
    // Both staves are written through pointers held across the second seek, so nothing in this
    // loop may insert or remove records.
    std::uint8_t* upperRecs = StoGetStaffRecords(store, cursor);
    if (StoSeekStaff(store, cursor, st) != kLevelStaff) break;
    StoGetStaffRect(store, cursor, lowerOrigin);
    std::uint8_t* lowerRecs = StoGetStaffRecords(store, cursor);
    if (!upperRecs || !lowerRecs) continue;
    for (const StaffArpeggio& low : ArpeggiosOfStaff(store, cursor)) {
      auto up = std::find_if(above.begin(), above.end(), [&](const StaffArpeggio& a) { return a.id == low.id; });
      // An id of 0 links nothing, so records without an id are not paired.
      if (up == above.end() || low.id == 0) continue;
      std::uint8_t* a = upperRecs + up->offset;
      std::uint8_t* b = lowerRecs + low.offset;
      const qv::Rect16 ra = GetRect(a, kRect), rb = GetRect(b, kRect);
      // Edges on the page: each record counts from its own staff's origin.
      const int left = (ra.left + upperOrigin.left + rb.left + lowerOrigin.left) / 2;
      const int right = (ra.right + upperOrigin.left + rb.right + lowerOrigin.left) / 2;
      // With staff origins at 100 and 300, an upper top of 10 and a lower bottom of 40 span 110 to
      // 340 on the page. The upper record then stores 10 to 240 and the lower one -190 to 40.
      const int top = ra.top + upperOrigin.top, bottom = rb.bottom + lowerOrigin.top;
      auto put = [&](std::uint8_t* r, const qv::Rect16& origin) {
        PutRect(r, kRect,
                {static_cast<std::int16_t>(left - origin.left), static_cast<std::int16_t>(top - origin.top),
                 static_cast<std::int16_t>(right - origin.left), static_cast<std::int16_t>(bottom - origin.top)});
        // Staves are counted from the system's first, the same way WriteToScore stores them.
        r[kTopStaff] = static_cast<std::uint8_t>(st - 1);
        r[kBottomStaff] = static_cast<std::uint8_t>(st);
      };
      put(a, upperOrigin);
      put(b, lowerOrigin);
      changed += 2;
    }
  }
  StoRestoreCursorPosition(store, cursor, saved);
  return changed;
}

// The ids must go too: WriteToScore makes a new id only for a stroke whose id is still 0.
void CLocArpeggioCollector::Reset() {
  m_count = 0;
  m_ids.fill(0);
  m_widthMean = m_heightMean = 0.0;
}

// Returns 0 when the piece fits no stroke and the table is full, else 1. The piece's own width
// enters the tolerance before it is compared: after a first width of 10 the mean is 20, and a
// second of 6 makes it 16.
int CLocArpeggioCollector::AddStroke(const RecRect& r, int stave, const PageStaveTable& table) {
  const int n = m_count;
  // Both tolerances follow twice the strokes' mean width.
  m_widthMean = n / (n + 1.0) * m_widthMean + 2.0 * (r.right - r.left) / (n + 1.0);
  m_heightMean = m_widthMean;
  int k = 0;
  for (; k < m_count; ++k) {
    RecRect& c = m_rects[static_cast<std::size_t>(k)];
    // Left edges must be close, and then one piece's end must lie near the other's start. Only the
    // height grows in a join; the left and right edges stay those of the first piece.
    if (std::abs(c.left - r.left) >= m_widthMean) continue;
    if (std::abs(c.top - r.bottom) < m_heightMean) {
      c.top = r.top;  // continues it upwards
      break;
    }
    if (std::abs(c.bottom - r.top) < m_heightMean) {
      c.bottom = r.bottom;  // and downwards
      break;
    }
  }
  if (k == m_count) {
    if (m_count >= kMaxStrokes) return 0;
    m_rects[static_cast<std::size_t>(m_count++)] = r;
  }
  const RecRect& c = m_rects[static_cast<std::size_t>(k)];
  const int count = std::min(table.Count, kMaxStaves);
  auto linesAt = [&](int s) {
    StaveSample at;
    at.x = c.left;
    RecStaveLinesAtX(at, table.entries[static_cast<std::size_t>(s)]);
    return at;
  };
  // Looked up for the whole stroke after each piece, as a join may bring it to another stave.
  // Reaching past the nearest line of a neighbouring stave is enough to count it, and at most one
  // stave is added on either side.
  m_top[static_cast<std::size_t>(k)] =
      stave > 0 && stave <= count && c.top < linesAt(stave - 1).y[4] ? stave - 1 : stave;
  m_bottom[static_cast<std::size_t>(k)] = stave + 1 < count && c.bottom > linesAt(stave + 1).y[0] ? stave + 1 : stave;
  return 1;
}

}  // namespace qv::rec

namespace qv::rec {

// Needs the cursor at a page or deeper and returns the number of records inserted, so a stroke
// written on two staves counts twice.
int CLocArpeggioCollector::WriteToScore(ScoreStore* store, int cursor, int playback) {
  if (StoGetCursorLevel(store, cursor) < kLevelPage) return 0;
  StoCloseSystem(store, cursor);
  std::vector<Written> spans;
  std::vector<int> systemsWritten;
  int written = 0, pageStaff = 0;
  for (int sys = 0; StoSeekSystem(store, cursor, sys); ++sys) {
    const int firstStaff = pageStaff;
    // pageStaff runs on across systems because AddStroke numbers staves over the whole page;
    // firstStaff turns those numbers into staves of the system.
    for (int st = 0; StoSeekStaff(store, cursor, st); ++st, ++pageStaff) {
      // Kept for each staff, so a stroke rolls one chord at most on a staff but can be used again
      // on the next.
      std::array<bool, kMaxStrokes> used{};
      qv::Rect16 origin{};
      StoGetStaffRect(store, cursor, origin);
      for (int off = 0;;) {
        // Fetched anew each time round, because an insertion changes the staff's byte count.
        std::uint8_t* recs = StoGetStaffRecords(store, cursor);
        const int bytes = Get16(store->cursors[static_cast<std::size_t>(cursor)].pStaff, layout::kStaffRecordBytes);
        if (!recs || off < 0 || off + 8 > bytes) break;
        std::uint8_t* rec = recs + off;
        const int size = std::max(StoGetRecordSize(rec, bytes - off), 1);
        if (!StoTagIs(rec, kTagVrte)) {
          off += size;
          continue;
        }
        const qv::Rect16 v = GetRect(rec, kRect);
        const int vl = v.left + origin.left, vr = v.right + origin.left;
        const int vt = v.top + origin.top, vb = v.bottom + origin.top;
        // The first stroke just left of the chord that rolls some of its
        // stems: only the stems right of the stroke and within its height
        // are its. A stroke on one staff rolls a chord: beside a lone note
        // it is a stem's or a flag's edge, not an arpeggio. A stroke that
        // rolls none of them (a head's outline beside it) leaves the chord
        // to the next one.
        std::vector<std::uint8_t*> stems;
        int k = 0;
        for (; k < m_count; ++k) {
          const RecRect& c = m_rects[static_cast<std::size_t>(k)];
          // A stroke is tried only on the staves it was found to start or end on.
          if (used[static_cast<std::size_t>(k)] ||
              (m_top[static_cast<std::size_t>(k)] != pageStaff && m_bottom[static_cast<std::size_t>(k)] != pageStaff))
            continue;
          // m_widthMean is already twice the mean width, so the reach is three widths: with
          // strokes 8 wide it is 16, and left edges less than 24 apart pass. The chord must also
          // extend beyond the stroke's right edge.
          if (std::abs(c.left - vl) >= 1.5 * m_widthMean || vr <= c.right || !OverlapsY(c.top, c.bottom, vt, vb))
            continue;
          stems.clear();
          int notes = 0;
          // Walks the records between the chord's header and its end; only stems are looked at.
          for (int o = off + rec[kLength]; o + 8 <= off + size; o += std::max<int>(recs[o + kLength], 1)) {
            std::uint8_t* r = recs + o;
            if (!StoTagIs(r, kTagStem)) continue;
            const qv::Rect16 s = GetRect(r, kRect);
            if (s.left + origin.left > c.right &&
                OverlapsY(c.top, c.bottom, s.top + origin.top, s.bottom + origin.top)) {
              stems.push_back(r);
              // The upper bits of this byte hold the stem's number of notes.
              notes += r[kStemNotes] >> kNoteCountShift;
            }
          }
          const bool oneStaff = m_top[static_cast<std::size_t>(k)] == m_bottom[static_cast<std::size_t>(k)];
          if (!stems.empty() && (!oneStaff || notes >= 2)) break;
        }
        if (k == m_count) {
          off += size;
          continue;
        }
        const RecRect& c = m_rects[static_cast<std::size_t>(k)];
        for (std::uint8_t* r : stems) r[kStemFlags] |= kStemArpeggiated;
        std::uint16_t& id = m_ids[static_cast<std::size_t>(k)];
        // Made for the first record of the stroke and used again on its other staff, which is how
        // the join finds the pair.
        if (!id) id = StoNextObjectId(store);
        // Read before the insertion, which may shift the records rec points into.
        const int vrteCentre = GetS16(rec, kCentre), vrteLeft = v.left;
        // The new record goes right behind the chord's header, ahead of its first stem.
        StoSetCurrentRecord(store, cursor, off + rec[kLength]);
        std::uint8_t* a = StoInsertRecord(store, cursor, kArpeggioSize, StoFindTagType(kTagArpg));
        if (!a) break;
        const qv::Rect16 ar{
            static_cast<std::int16_t>(c.left - origin.left), static_cast<std::int16_t>(c.top - origin.top),
            static_cast<std::int16_t>(c.right - origin.left), static_cast<std::int16_t>(c.bottom - origin.top)};
        PutRect(a, kRect, ar);
        Set16(a, kId, id);
        a[kTopStaff] = static_cast<std::uint8_t>(m_top[static_cast<std::size_t>(k)] - firstStaff);
        a[kBottomStaff] = static_cast<std::uint8_t>(m_bottom[static_cast<std::size_t>(k)] - firstStaff);
        a[kStyle] = 0;  // rolled upwards
        a[kPlayback] = static_cast<std::uint8_t>(playback);
        // Moves the chord's centre to the new record's left edge: a chord at 50 with centre 6 has
        // it at 56, which is 18 from an arpeggio at 38.
        Set16(a, kCentre, vrteCentre + vrteLeft - ar.left);
        used[static_cast<std::size_t>(k)] = true;
        ++written;
        if (a[kTopStaff] != a[kBottomStaff]) spans.push_back({id, sys, st, off + rec[kLength], pageStaff - firstStaff});
        // Passes the chord and the record just added to it, so the next round starts at the
        // following record.
        off += size + kArpeggioSize;
      }
    }
    systemsWritten.push_back(sys);
    StoCloseSystem(store, cursor);
  }
  // An arpeggio written on one staff only covers that staff.
  for (const Written& w : spans) {
    // An id found twice has its partner on the other staff and is left for the join below.
    if (std::count_if(spans.begin(), spans.end(), [&](const Written& o) { return o.id == w.id; }) != 1) continue;
    if (!StoSeekSystem(store, cursor, w.system) || !StoSeekStaff(store, cursor, w.staff)) continue;
    // The offset still holds: later insertions in the same staff were all made further on.
    std::uint8_t* a = StoGetStaffRecords(store, cursor) + w.offset;
    a[kTopStaff] = a[kBottomStaff] = static_cast<std::uint8_t>(w.ownStaff);
    StoCloseSystem(store, cursor);
  }
  // What one stroke wrote on two staves becomes one arpeggio over both.
  for (int sys : systemsWritten) {
    if (!StoSeekSystem(store, cursor, sys)) continue;
    // Runs only after the single ones are cut back, with the cursor on the system as the join
    // requires.
    RecJoinStaffArpeggios(store, cursor);
    StoCloseSystem(store, cursor);
  }
  // The strokes are used up, so another call does not write them again.
  m_count = 0;
  return written;
}

}  // namespace qv::rec
