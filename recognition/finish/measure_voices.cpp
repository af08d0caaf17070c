#include "recognition/finish/measure_voices.h"

#include <array>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "recognition/finish/passes_internal.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::rec {

using namespace detail;

namespace {

constexpr int kUnknown = -1;

VoiceTime Plus(VoiceTime a, notation::StemDuration d) {
  if (d.denominator <= 0) return a;
  const std::int64_t den = a.den / std::gcd(a.den, d.denominator) * d.denominator;
  const std::int64_t num = a.num * (den / a.den) + d.numerator * (den / d.denominator);
  const std::int64_t g = std::gcd(num, den);
  return g ? VoiceTime{num / g, den / g} : VoiceTime{};
}

// A stem with notes whose direction names its voice.
bool Directed(const StemView& s) {
  return s && s.NoteCount() > 0 && s.Value() != kStemlessValue && (s.IsUp() || s.IsDown());
}

}  // namespace

std::map<int, StemInVoice> MeasureVoices(const StaffRecordView& view, const notation::MeasureSpan& span,
                                         notation::TimeSignature sig, int staffHeight) {
  std::vector<std::vector<int>> chords;
  bool both = false;
  for (int off = span.first; off >= 0 && off <= span.last; off = view.Next(off)) {
    if (!Tagged(view, off, kTagVrte, vrte_field::kSize)) continue;
    chords.push_back(view.StemsOf(off));
    bool up = false, down = false, stemless = false;
    for (int stem : chords.back()) {
      const StemView s(view.At(stem, stem_field::kSize));
      stemless = stemless || (s && s.NoteCount() > 0 && s.Value() == kStemlessValue);
      if (!Directed(s)) continue;
      up = up || s.IsUp();
      down = down || !s.IsUp();
    }
    // A stemless note sharing a chord with a stemmed one is the other
    // voice: a half note whose stem was missed leaves no down stem to tell.
    both = both || (up && down) || ((up || down) && stemless);
  }
  std::map<int, StemInVoice> voices;
  if (!both) return voices;
  const int halfSpace = staffHeight / 8;
  const bool full = sig.numerator > 0 && sig.denominator > 0;
  const VoiceTime measure{sig.numerator, full ? sig.denominator : 1};
  std::array<VoiceTime, 2> time{};
  int lagging = 0;  // bits of the voices behind the other in a chord of both
  for (const std::vector<int>& chord : chords) {
    std::vector<int> voice(chord.size(), kUnknown);
    std::array<int, 2> taken{};
    for (std::size_t i = 0; i < chord.size(); ++i)
      if (const StemView s(view.At(chord[i], stem_field::kSize)); Directed(s))
        ++taken[static_cast<std::size_t>(voice[i] = s.IsUp() ? kUpperVoice : kLowerVoice)];
    for (std::size_t i = 0; i < chord.size(); ++i) {
      if (voice[i] != kUnknown) continue;
      if (taken[kUpperVoice] != taken[kLowerVoice]) {
        voice[i] = taken[kUpperVoice] ? kLowerVoice : kUpperVoice;
      } else {
        const Rect16 box = Normalised(BoxOf(view.At(chord[i])));
        const int off = (box.top + box.bottom) / 2 - staffHeight / 2;
        const int behind = time[kLowerVoice] < time[kUpperVoice] ? kLowerVoice : kUpperVoice;
        int side = off < -halfSpace ? kUpperVoice : off > halfSpace ? kLowerVoice : behind;
        // A voice that already fills the measure takes nothing more: a rest
        // some engravers leave at its plain height, on the other voice's
        // side, belongs to the voice still short.
        const std::size_t other = side == kUpperVoice ? kLowerVoice : kUpperVoice;
        if (full && !(time[static_cast<std::size_t>(side)] < measure) && time[other] < measure)
          side = static_cast<int>(other);
        voice[i] = side;
      }
      ++taken[static_cast<std::size_t>(voice[i])];
    }
    if (taken[kUpperVoice] > 1 || taken[kLowerVoice] > 1) return {};
    if (taken[kUpperVoice] && taken[kLowerVoice] && !(time[kUpperVoice] == time[kLowerVoice]))
      lagging |= 1 << (time[kUpperVoice] < time[kLowerVoice] ? kUpperVoice : kLowerVoice);
    for (std::size_t i = 0; i < chord.size(); ++i) {
      VoiceTime& t = time[static_cast<std::size_t>(voice[i])];
      voices[chord[i]] = {voice[i], t};
      t = Plus(t, notation::NotaStemDuration(view, chord[i], sig));
    }
  }
  const bool even = time[kUpperVoice] == time[kLowerVoice];
  // A voice behind the other in a chord has lost time: it holds only when
  // that voice ends short of the measure (a rest missed) and the other
  // fills it.
  bool settled = full && !(measure < time[kUpperVoice]) && !(measure < time[kLowerVoice]);
  for (int v : {kUpperVoice, kLowerVoice})
    if (lagging & (1 << v))
      settled =
          settled && time[static_cast<std::size_t>(v)] < measure && time[static_cast<std::size_t>(1 - v)] == measure;
  for (auto& [stem, in] : voices) in.even = even, in.settled = settled;
  return voices;
}

}  // namespace qv::rec
