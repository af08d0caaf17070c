#include "notation/metrics/measure_check.h"

#include <array>
#include <cstdlib>
#include <numeric>

#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr std::size_t kTmsgNumerator = 18, kTmsgDenominator = 19, kTmsgSize = 20;
constexpr std::size_t kBarlineNumber = 20, kBarlineSize = 22;
constexpr std::size_t kTupletContRatioSize = 14, kTupletRatioSize = 26;
constexpr std::uint8_t kHeadCountMask = 0xF0;  // stem byte 18: note heads
constexpr int kWholeCode = 2, kMaxVoices = 64;

struct Fraction {
  std::int64_t num = 0, den = 1;
  void Reduce() {
    const std::int64_t g = std::gcd(num, den);
    if (g > 1) num /= g, den /= g;
  }
};

Fraction Add(Fraction a, Fraction b) {
  Fraction s{a.num * b.den + b.num * a.den, a.den * b.den};
  s.Reduce();
  return s;
}

int Compare(Fraction a, Fraction b) {
  const std::int64_t l = a.num * b.den, r = b.num * a.den;
  return l < r ? -1 : l > r ? 1 : 0;
}

// The stem's length as a fraction of a whole note, tuplets that follow it applied.
Fraction StemLength(const StaffRecordView& view, int off, const std::uint8_t* stem, TimeSignature sig) {
  const std::uint8_t value = stem[field::kStemValue];
  Fraction f;
  if (value & field::kStemMultiRest) return {std::int64_t{value & 0x7F} * sig.numerator, sig.denominator};
  const int code = value & 0x0F;
  if (code == kWholeCode && (stem[field::kStemFlags] & kHeadCountMask) == 0) {
    f = {sig.numerator, sig.denominator};
  } else if (code < kWholeCode) {
    f = {std::int64_t{1} << (kWholeCode - code), 1};
  } else {
    f = {1, std::int64_t{1} << (code - kWholeCode)};
  }
  const std::int64_t plain = f.num;
  for (int d = stem[field::kStemDots] & 0x0F; d > 0; --d) f = {2 * f.num + plain, 2 * f.den};
  for (int t = view.Next(off); t >= 0; t = view.Next(t)) {
    const std::uint8_t* r = view.At(t);
    if (!r) break;
    if (StoTagIs(r, kTagNote) || StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) continue;
    const bool cont = StoTagIs(r, kTagTuplCont);
    if (!cont && !StoTagIs(r, kTagTupl)) break;
    const std::uint8_t* full = view.At(t, static_cast<int>(cont ? kTupletContRatioSize : kTupletRatioSize));
    if (!full) break;
    const std::size_t at = cont ? field::kTupletContRatio : field::kTupletRatio;
    const int count = full[at], replaced = full[at + 1];
    if (count == 0 || replaced == 0) continue;  // a damaged ratio changes nothing
    f = {f.num * replaced, f.den * count};
  }
  f.Reduce();
  return f;
}

}  // namespace

TimeSignature NotaTimeSignatureOf(const std::uint8_t* tmsg) {
  TimeSignature s{tmsg[kTmsgNumerator], tmsg[kTmsgDenominator]};
  if (s.numerator == 0) s.numerator = s.denominator == 2 ? 2 : 4;
  if (s.denominator == 0) s.denominator = 4;  // never divide by a damaged byte
  return s;
}

bool NotaNextMeasure(const StaffRecordView& view, int from, TimeSignature& sig, MeasureSpan& out) {
  const std::uint8_t* start = view.At(from);
  if (!start || StoTagIs(start, kTagSend)) return false;
  bool leading = from == 0;
  out = {from, from};
  for (int off = view.Next(from); off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    out.last = off;
    if (StoTagIs(r, kTagBarl)) {
      if (!leading) return true;
      out.first = off;
      leading = false;
    } else if (StoTagIs(r, kTagStem) || StoTagIs(r, kTagClef)) {
      leading = false;
    } else if (StoTagIs(r, kTagTmsg)) {
      if (view.At(off, static_cast<int>(kTmsgSize))) sig = NotaTimeSignatureOf(r);
    } else if (StoTagIs(r, kTagSend)) {
      return true;
    }
  }
  // Records ran out or are damaged: a measure only when the walk moved on,
  // so a caller stepping from measure to measure always ends.
  return out.last != from;
}

MeasureVerdict NotaCheckMeasure(const StaffRecordView& view, const MeasureSpan& m, TimeSignature sig) {
  MeasureVerdict verdict;
  std::array<Fraction, kMaxVoices> sums{};
  bool grace = false;
  for (int off = m.first; off >= 0 && off <= m.last; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagGrcn)) grace = true;
    if (StoTagIs(r, kTagVrte)) grace = false;
    if (!StoTagIs(r, kTagStem)) continue;
    const std::uint8_t* stem = view.At(off, field::kStemSize);
    if (!stem) continue;
    if (stem[field::kStemValue] & field::kStemMultiRest) return {};
    if (grace) continue;
    Fraction& sum = sums[stem[field::kStemVoice] & (kMaxVoices - 1)];
    sum = Add(sum, StemLength(view, off, stem, sig));
  }
  const Fraction whole{sig.numerator, sig.denominator};
  for (int v = 0; v < kMaxVoices; ++v) {
    if (sums[static_cast<std::size_t>(v)].num == 0) continue;
    const int c = Compare(sums[static_cast<std::size_t>(v)], whole);
    if (c > 0) verdict.tooLong.push_back(v);
    if (c < 0) verdict.tooShort.push_back(v);
  }
  return verdict;
}

int NotaMeasureNumber(const StaffRecordView& view, const MeasureSpan& m) {
  auto number = [&](int off) {
    const std::uint8_t* r = view.At(off, static_cast<int>(kBarlineSize));
    return r && StoTagIs(r, kTagBarl) ? std::abs(static_cast<std::int16_t>(Get16(r, kBarlineNumber))) : -1;
  };
  if (const int n = number(m.first); n >= 0) return n;
  if (const int n = number(m.last); n >= 0) return std::max(n - 1, 0);
  return 0;
}

}  // namespace qv::notation
