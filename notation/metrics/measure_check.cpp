/*
 * Adds up the stem lengths of each voice in a measure as exact fractions and compares the sums
 * with the time signature. A caller starts NotaNextMeasure at offset 0 and feeds each span's last
 * offset back in as the next start, keeping one TimeSignature across the calls because a measure
 * without a signature record inherits the one before. Span and signature then go to
 * NotaCheckMeasure, which takes each length from NotaStemDuration.
 */
#include "notation/metrics/measure_check.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>

#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// Barlines and tuplets are read only as far as the field needed.
constexpr int kBarlineNumberEnd = barl_field::kMeasureNumber + 2;
constexpr int kTupletContRatioEnd = tupl_field::kContRatio + 2, kTupletRatioEnd = tupl_field::kRatio + 2;
// A multi-measure rest's value byte counts its measures below the flag.
constexpr std::uint8_t kMultiRestMeasures = 0x7F;
constexpr int kWholeCode = 2, kLastValueCode = 10, kMaxVoices = 64;
// Voice numbers index the sums in NotaCheckMeasure directly, so there must be a slot for each
// value the mask lets through.
static_assert(kMaxVoices == stem_field::kVoiceMask + 1);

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

// Cross-multiplies instead of dividing, which needs positive denominators but no reduced input:
// 5/4 against 4/4 compares 20 with 16 and gives 1.
int Compare(Fraction a, Fraction b) {
  const std::int64_t l = a.num * b.den, r = b.num * a.den;
  return l < r ? -1 : l > r ? 1 : 0;
}

// The stem's length as a fraction of a whole note, tuplets that follow it
// applied. A value byte past the shortest value (from a damaged file) counts
// as the shortest: its power of two would not fit, and the sums stay small.
Fraction StemLength(const StaffRecordView& view, int off, StemView stem, TimeSignature sig) {
  Fraction f;
  if (stem.IsMultiRest())
    return {std::int64_t{stem.Data()[stem_field::kValue] & kMultiRestMeasures} * sig.numerator, sig.denominator};
  const int code = std::min(stem.Value(), kLastValueCode);
  // A stem of the whole value without notes is a whole rest and takes the measure's own length,
  // 3/4 in a 3/4 measure.
  if (code == kWholeCode && stem.NoteCount() == 0) {
    f = {sig.numerator, sig.denominator};
  } else if (code < kWholeCode) {
    f = {std::int64_t{1} << (kWholeCode - code), 1};
  } else {
    f = {1, std::int64_t{1} << (code - kWholeCode)};
  }
  const std::int64_t plain = f.num;
  // Each dot adds half of what was added last, so the undotted numerator goes in again over a
  // doubled denominator: 1/4 becomes 3/8, then 7/16.
  for (int d = stem.Dots(); d > 0; --d) f = {2 * f.num + plain, 2 * f.den};
  // Notes and beams after the stem are skipped, and the first record of another kind ends the
  // search. Several tuplets multiply; one of 3 replacing 2 turns 1/4 into 2/12, reduced to 1/6
  // below.
  for (int t = view.Next(off); t >= 0; t = view.Next(t)) {
    const std::uint8_t* r = view.At(t);
    if (!r) break;
    if (StoTagIs(r, kTagNote) || StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) continue;
    const bool cont = StoTagIs(r, kTagTuplCont);
    if (!cont && !StoTagIs(r, kTagTupl)) break;
    const std::uint8_t* full = view.At(t, cont ? kTupletContRatioEnd : kTupletRatioEnd);
    if (!full) break;
    const int count = cont ? TupletContView(full).Number() : TupletView(full).Number();
    const int replaced = cont ? TupletContView(full).Replaced() : TupletView(full).Replaced();
    if (count == 0 || replaced == 0) continue;  // a damaged ratio changes nothing
    f = {f.num * replaced, f.den * count};
  }
  f.Reduce();
  return f;
}

}  // namespace

StemDuration NotaStemDuration(const StaffRecordView& view, int stemOffset, TimeSignature measure) {
  const std::uint8_t* r = view.At(stemOffset, StemView::kSize);
  if (!r || !StoTagIs(r, kTagStem)) return {};
  const Fraction f = StemLength(view, stemOffset, StemView(r), measure);
  return {f.num, f.den};
}

TimeSignature NotaTimeSignatureOf(const std::uint8_t* tmsg) {
  TimeSignature s{TimeView(tmsg).Numerator(), TimeView(tmsg).Denominator()};
  if (s.numerator == 0) s.numerator = s.denominator == 2 ? 2 : 4;
  if (s.denominator == 0) s.denominator = 4;  // never divide by a damaged byte
  return s;
}

bool NotaNextMeasure(const StaffRecordView& view, int from, TimeSignature& sig, MeasureSpan& out) {
  const std::uint8_t* start = view.At(from);
  if (!start || StoTagIs(start, kTagSend)) return false;
  // Only at the staff's start can a barline open a measure. A later start is itself the barline
  // that closed the measure before, so the next barline met ends the span.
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
      if (view.At(off, TimeView::kSize)) sig = NotaTimeSignatureOf(r);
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
    // The flag runs from one record kind to the other, and stems met while it is set add nothing
    // to their voice.
    if (StoTagIs(r, kTagGrcn)) grace = true;
    if (StoTagIs(r, kTagVrte)) grace = false;
    if (!StoTagIs(r, kTagStem)) continue;
    const StemView stem(view.At(off, StemView::kSize));
    if (!stem) continue;
    if (stem.IsMultiRest()) return {};
    if (grace) continue;
    Fraction& sum = sums[static_cast<std::size_t>(stem.Voice())];
    const StemDuration length = NotaStemDuration(view, off, sig);
    sum = Add(sum, {length.numerator, length.denominator});
  }
  const Fraction whole{sig.numerator, sig.denominator};
  for (int v = 0; v < kMaxVoices; ++v) {
    // A zero sum means the voice has no counted stem here, so it is absent rather than too short.
    // In 4/4 a voice with three quarters sums to 3/4 and is reported.
    if (sums[static_cast<std::size_t>(v)].num == 0) continue;
    const int c = Compare(sums[static_cast<std::size_t>(v)], whole);
    if (c > 0) verdict.tooLong.push_back(v);
    if (c < 0) verdict.tooShort.push_back(v);
  }
  return verdict;
}

int NotaMeasureNumber(const StaffRecordView& view, const MeasureSpan& m) {
  auto number = [&](int off) {
    const std::uint8_t* r = view.At(off, kBarlineNumberEnd);
    return r && StoTagIs(r, kTagBarl) ? std::abs(static_cast<std::int16_t>(BarlineView(r).MeasureNumber())) : -1;
  };
  // The -1 for a record that is no barline fails the test, while a real 0 from the opening barline
  // is accepted. With only a closing barline numbered 5 the result is 4.
  if (const int n = number(m.first); n >= 0) return n;
  if (const int n = number(m.last); n >= 0) return std::max(n - 1, 0);
  return 0;
}

}  // namespace qv::notation
