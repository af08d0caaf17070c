// Lyrics of files before version 295: the connection codes between the
// syllables of a verse were kept on the next syllable's chord; they move to
// the syllable before, and every converted staff is laid out again.

#include <cstring>
#include <string>
#include <vector>

#include "score/objects/enf_internal.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_strings.h"
#include "score/store/record_tags.h"
#include "score/store/records/vertical.h"
#include "score/store/store_internal.h"

namespace qv::enf {

namespace {

constexpr std::uint8_t kMarker = 4;
constexpr int kMaxVerses = 8;
constexpr int kHyphen = 14;
constexpr int kPlainEnd = 13;
constexpr std::size_t kVrteText = vrte_field::kTextNumber;

}  // namespace

LyricLines::LyricLines(std::string_view text) : m_text(text) {
  // The plain form opens each line with 1, 2 or 3 for codes 13, 14 and 15.
  if (!m_text.empty() && m_text[0] >= 1 && m_text[0] <= 3) {
    std::string lines;
    for (char ch : m_text) {
      if (ch >= 1 && ch <= 3) {
        lines += static_cast<char>(kMarker);
        lines += static_cast<char>(12 + ch);
      } else {
        lines += ch;
      }
    }
    m_text = std::move(lines);
  }
  // A text that does not open with a marker has no verse lines to convert.
  if (m_text.size() < 2 || static_cast<std::uint8_t>(m_text[0]) != kMarker) return;
  for (std::size_t i = 0; i < m_text.size() && m_starts.size() < kMaxVerses; ++i)
    if (static_cast<std::uint8_t>(m_text[i]) == kMarker) m_starts.push_back(i);
  // A marker without its code byte ends the text early.
  if (m_starts.back() + 1 >= m_text.size()) m_starts.pop_back();
  // One empty line ending a word is no lyric at all.
  if (m_starts.size() == 1 && m_text.size() == 2 && (Code(0) & 0x0f) == kPlainEnd) m_starts.clear();
}

int LyricLines::Code(int line) const {
  return static_cast<std::uint8_t>(m_text[m_starts[static_cast<std::size_t>(line)] + 1]);
}

void LyricLines::SetCode(int line, int code) {
  m_text[m_starts[static_cast<std::size_t>(line)] + 1] = static_cast<char>(code);
}

namespace {

// The lyric of the chord at `offset` in the staff open in the cursor.
struct Syllables {
  int number = 0;
  LyricLines lines;
};

// Entry n's text, read no further than the entry even when its zero is lost.
std::string PoolText(CScoreAccess& access, int cursor, int n) {
  const std::uint8_t* entry = n > 0 ? CStaffStrings(&access, cursor).Find(n) : nullptr;
  if (!entry) return {};
  const int length = Get16(entry, 0);
  const char* text = reinterpret_cast<const char*>(entry - length + 4);
  return std::string(text, strnlen(text, static_cast<std::size_t>(length - 5)));
}

Syllables ReadLyric(CScoreAccess& access, int cursor, int offset) {
  const std::uint8_t* records = access.GetStaffRecords(cursor);
  const int number = records ? GetS16(records + offset, kVrteText) : 0;
  const std::string text = PoolText(access, cursor, number);
  if (text.empty()) return {};
  return {number, LyricLines(text)};
}

// Writes the changed text of the chord at `offset` back into the pool.
void WriteLyric(CScoreAccess& access, int cursor, int offset, const Syllables& s, const std::string& old) {
  CStaffStrings pool(&access, cursor);
  const std::string& text = s.lines.Text();
  if (text.size() == old.size()) {
    pool.SetText(s.number, text);
    return;
  }
  // A new string keeps the old one until it is in; it takes the lyric style.
  const int number = pool.SetText(s.number, text);
  if (number <= 0) return;
  pool.SetStyle(number, 1);
  if (std::uint8_t* records = access.GetStaffRecords(cursor)) Set16(records + offset, kVrteText, number);
}

}  // namespace

void ConvertOldLyrics(CScoreAccess& access, int cursor) {
  std::vector<int> chords;
  {
    const detail::StaffView view(access.GetStaffBlock(cursor));
    detail::ForEachRecord(view, [&](int off, const std::uint8_t* rec) {
      if (detail::TagEq(rec, kTagVrte) && off + static_cast<int>(kVrteText) + 2 <= view.used) chords.push_back(off);
    });
  }
  if (chords.empty()) return;
  // Per verse, the chord whose syllable takes the next one's connection.
  int remembered[kMaxVerses];
  for (int& r : remembered) r = chords.front();
  for (int offset : chords) {
    const Syllables current = ReadLyric(access, cursor, offset);
    for (int i = 0; i < current.lines.LineCount(); ++i) {
      const int earlier = remembered[i];
      remembered[i] = offset;
      Syllables before = ReadLyric(access, cursor, earlier);
      // A verse line the earlier chord does not hold is not made up.
      if (i >= before.lines.LineCount()) continue;
      const int n = current.lines.Code(i);
      const int c = before.lines.Code(i);
      int changed = c;
      if ((n & 0x0f) == kHyphen) changed = (c & 0xf0) | kHyphen;
      else if ((c & 0x0f) == kHyphen) changed = (c & 0xf0) | kPlainEnd;
      if (changed == c) continue;
      const std::string old = PoolText(access, cursor, before.number);
      before.lines.SetCode(i, changed);
      WriteLyric(access, cursor, earlier, before, old);
    }
  }
}

void ConvertOldLyricsOfScore(ScoreHeaderBuffer* header, ScoreStore* store, IEnfServices& services) {
  // The conversion works through the string pools, which make the score
  // active: the score active before is active again afterwards.
  const CActiveScoreSwitch restore;
  CScoreAccess access(header, store);
  constexpr int k = 3;
  for (int sec = 0; sec < access.GetSectionCount(k); ++sec) {
    StoResetCursor(store, k);
    if (access.SeekSection(k, sec) <= 0) continue;
    for (int p = 0; p < access.GetPageCount(k); ++p) {
      if (access.SeekPage(k, p) <= 0) continue;
      for (int y = 0; y < access.GetSystemCount(k); ++y) {
        if (access.SeekSystem(k, y) <= 0) continue;
        for (int t = 0; t < access.GetStaffCount(k); ++t) {
          if (access.SeekStaff(k, t) <= 0) continue;
          ConvertOldLyrics(access, k);
          services.LayoutLyrics(access, k);
        }
      }
    }
  }
  StoResetCursor(store, k);
}

}  // namespace qv::enf
