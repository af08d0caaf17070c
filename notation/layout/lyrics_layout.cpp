// Tidying the lyric syllables of a staff: the first chord's lines are
// left-aligned, and melisma lines are spread over every chord between a
// syllable and the chord that ends its extender.

#include "notation/layout/lyrics_layout.h"

#include <array>
#include <string>
#include <vector>

#include "notation/layout/formatted_text.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/staff_access.h"
#include "score/objects/voice_handles.h"

namespace qv::notation {

namespace {

bool IsMelisma(int kind) { return kind == kEndExtenderStart || kind == kEndExtenderContinued; }

}  // namespace

std::vector<int> LyricChords(const LayoutContext& c) {
  std::vector<int> chords;
  StaffRecordView staff(c.store, c.cursor);
  if (!staff.ok()) return chords;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    // An unreadable record or the kTagSend record ends the walk, and the chords found so far are
    // returned.
    if (!r || StoTagIs(r, kTagSend)) break;
    if (StoTagIs(r, kTagVrte)) chords.push_back(off);
  }
  return chords;
}

std::optional<std::string> GetLyric(const LayoutContext& c, int chord) {
  CVrteHandle h(&c.score, c.cursor, chord);
  const char* text = h.GetText();
  if (!text) return std::nullopt;
  return std::string(text);
}

void SetLyric(const LayoutContext& c, int chord, const std::string& text) {
  CVrteHandle h(&c.score, c.cursor, chord);
  const char* old = h.GetText();
  // Worked out before SetText, because old belongs to the text being replaced. Turning "la" into
  // "do" keeps the chord's text style, while "la" into "glo" sets it again.
  const bool sameLength = old && std::string_view(old).size() == text.size();
  h.SetText(text.empty() ? nullptr : text.c_str());
  if (!sameLength && !text.empty()) h.SetTextStyle(kLyricTextStyle);
}

// Goes through the chords left to right and, verse by verse, remembers the last chord that held
// characters. An extender line found later is copied back as an empty line onto the chords after
// that one. Texts are read from the store for each step, since an earlier step may have rewritten
// them.
void LayoutLyrics(const LayoutContext& c) {
  const std::vector<int> chords = LyricChords(c);
  if (chords.empty()) return;
  // Holds indexes into chords, not record offsets. -1 means no syllable yet, so a spread then
  // starts at chord 0.
  std::array<int, kMaxTextLines> lastSyllable;
  lastSyllable.fill(-1);
  const auto load = [&](std::size_t k) {
    CFormattedText t;
    const auto text = GetLyric(c, chords[k]);
    if (text) t.SetText(std::string_view(*text));
    return t;
  };
  const auto store = [&](std::size_t k, const CFormattedText& t) {
    // Writes only a changed text, so a tidy staff is left untouched; a chord without text gets one
    // here.
    const auto old = GetLyric(c, chords[k]);
    if (!old || *old != t.Text()) SetLyric(c, chords[k], t.Text());
  };
  for (std::size_t k = 0; k < chords.size(); ++k) {
    if (!GetLyric(c, chords[k])) continue;
    CFormattedText t = load(k);
    if (k == 0) {
      int pos = 0;
      std::uint8_t code = 0;
      for (int marker; (marker = t.NextLine(pos, code)) >= 0;)
        t.SetCodeAt(marker, static_cast<std::uint8_t>(EndKind(code) | kLeftAligned));
      store(k, t);
    }
    const int lines = std::min(t.RawLineCount(), kMaxTextLines);
    for (int i = 0; i < lines; ++i) {
      t = load(k);
      const std::uint8_t code = t.GetLineCode(i);
      const bool hasChars = !t.GetLineText(i).empty();
      // An empty plain line does not move lastSyllable, so a later extender overwrites it too.
      if (!IsMelisma(EndKind(code))) {
        if (hasChars) lastSyllable[static_cast<std::size_t>(i)] = static_cast<int>(k);
        continue;
      }
      const int last = lastSyllable[static_cast<std::size_t>(i)];
      if (last >= 0) {
        CFormattedText before = load(static_cast<std::size_t>(last));
        const std::uint8_t lastCode = before.GetLineCode(i);
        // A syllable that runs into an extender cannot also end in a hyphen, so only its end kind
        // becomes plain.
        if (EndKind(lastCode) == kEndHyphen) {
          before.SetLine(i, before.GetLineText(i), static_cast<std::uint8_t>((lastCode & ~kEndKindMask) | kEndPlain));
          store(static_cast<std::size_t>(last), before);
        }
      }
      // A melisma line that still holds characters keeps them and ends the run.
      const std::size_t upTo = hasChars ? k : k + 1;
      // With the syllable at chord 1 and an empty extender at chord 4, j runs over 2, 3 and 4; if
      // chord 4 has characters, it stops at 3. An empty extender leaves lastSyllable alone, so the
      // next one covers the same chords again with its own kind.
      for (std::size_t j = static_cast<std::size_t>(last + 1); j < upTo; ++j) {
        CFormattedText u = load(j);
        const std::uint8_t own = u.GetLineCode(i) & static_cast<std::uint8_t>(~kEndKindMask);
        u.SetLine(i, std::string_view{}, static_cast<std::uint8_t>(own | EndKind(code)));
        store(j, u);
      }
      if (hasChars) lastSyllable[static_cast<std::size_t>(i)] = static_cast<int>(k);
    }
  }
}

int CountLyricLines(const LayoutContext& c) {
  int most = 1;
  for (int chord : LyricChords(c)) {
    const auto text = GetLyric(c, chord);
    if (!text) continue;
    CFormattedText t;
    t.SetText(std::string_view(*text));
    most = std::max(most, t.GetLineCount());
  }
  return most;
}

std::vector<int> CScoreLayout::LyricChords(int cursor) {
  return notation::LyricChords(NotaLayoutContext(*this, cursor));
}

std::optional<std::string> CScoreLayout::GetLyric(int cursor, int chord) {
  return notation::GetLyric(NotaLayoutContext(*this, cursor), chord);
}

void CScoreLayout::SetLyric(int cursor, int chord, const std::string& text) {
  notation::SetLyric(NotaLayoutContext(*this, cursor), chord, text);
}

void CScoreLayout::LayoutLyrics(int cursor) {
  // The method does nothing during lyric editing; the free function has no such check.
  if (!IsLyricEditActive()) notation::LayoutLyrics(NotaLayoutContext(*this, cursor));
}

int CScoreLayout::CountLyricLines(int cursor) { return notation::CountLyricLines(NotaLayoutContext(*this, cursor)); }

void NotaLayoutLyricsOfStaff(CScoreAccess& access, int cursor) {
  CScoreLayout layout(access.GetHeaderBuffer(), access.GetStore(), nullptr);
  layout.LayoutLyrics(cursor);
}

}  // namespace qv::notation
