/*
 * Checks how a staff's records are cut into measures and how the lengths in each voice add up
 * against the time signature. The tests chain builder calls that append raw records, then have
 * them wrapped in a staff block that a StaffRecordView reads. A walk over that view collects the
 * spans with the signature in force, and the verdict on a span lists voices that are too long or
 * too short. The builder owns the bytes behind the view, so it has to outlive it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "notation/metrics/measure_check.h"
#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// A staff block assembled record by record.
struct Staff {
  std::vector<std::uint8_t> records;

  // The resize zeroes the new bytes, so callers set just the fields they need. The returned
  // pointer holds until the next Add, which may reallocate the vector. The length is kept in one
  // byte, so size must stay below 256.
  std::uint8_t* Add(const char* tag, int size) {
    const std::size_t at = records.size();
    records.resize(at + static_cast<std::size_t>(size));
    std::copy(tag, tag + 4, records.begin() + static_cast<std::ptrdiff_t>(at));
    records[at + 4] = static_cast<std::uint8_t>(size);
    return records.data() + at;
  }
  Staff& Begin() { return Add("sbeg", 8), *this; }
  Staff& Bar(int number) {
    MutBarlineView(Add("barl", 24)).SetMeasureNumber(number);
    return *this;
  }
  Staff& Time(int n, int d) {
    MutTimeView(Add("tmsg", TimeView::kSize)).SetSignature(n, d);
    return *this;
  }
  // A chord of one stem: value code (4 quarter), voice, dots, note heads.
  Staff& Chord(int code, int voice = 0, int dots = 0, int heads = 1, bool grace = false) {
    Add(grace ? "grcn" : "vrte", 24)[field::kVrteStemCount] = 1;
    std::uint8_t* s = Add("stem", 36);
    s[field::kStemValue] = static_cast<std::uint8_t>(code);
    s[field::kStemDots] = static_cast<std::uint8_t>(dots);
    // The head count sits in the upper four bits, so 15 is the largest that fits; 0 makes a rest.
    s[field::kStemFlags] = static_cast<std::uint8_t>(heads << 4);
    s[field::kStemVoice] = static_cast<std::uint8_t>(voice);
    // Adding notes may move the buffer, so the stem's fields are written before this and s is not
    // used after it.
    for (int n = 0; n < heads; ++n) Add("not~", 18);
    return *this;
  }
  // Goes straight after the chord it scales: 3 in the place of 2 makes an eighth count 1/12.
  Staff& Tuplet(int count, int replaced) {
    MutTupletView(Add("tupl", TupletView::kSize)).SetRatio(count, replaced);
    return *this;
  }

  std::vector<std::uint8_t> block;
  StaffRecordView View() {
    // Taken before the closing record is appended, so kStaffRecordBytes stops short of that record
    // while kStaffUsed includes it. A second View on the same Staff would append another closing
    // record and rewrite the block under the first view.
    const int end = static_cast<int>(records.size());
    Add("send", 8);
    block.assign(kStaffHeaderSize, 0);
    block.insert(block.end(), records.begin(), records.end());
    Set16(block.data(), layout::kStaffSize, static_cast<std::uint16_t>(block.size()));
    Set16(block.data(), layout::kStaffUsed, static_cast<std::uint16_t>(records.size()));
    Set16(block.data(), layout::kStaffRecordBytes, static_cast<std::uint16_t>(end));
    return StaffRecordView(block.data());
  }
};

// Holds its own copy of the signature, because the walk goes on updating the shared one.
struct Measure {
  MeasureSpan span;
  TimeSignature sig;
};

std::vector<Measure> Measures(const StaffRecordView& view, TimeSignature sig = {}) {
  std::vector<Measure> out;
  MeasureSpan m;
  // The end of one span is where the next search starts, and sig is handed back in so that a
  // change lasts into later measures. The cap of 64 ends a walk that fails to advance.
  for (int from = 0; NotaNextMeasure(view, from, sig, m) && out.size() < 64; from = m.last) out.push_back({m, sig});
  return out;
}

MeasureVerdict CheckOnly(Staff& s, TimeSignature sig = {}) {
  const StaffRecordView view = s.View();
  const auto all = Measures(view, sig);
  // EXPECT rather than ASSERT, which needs a void function; the empty check below then keeps
  // all[0] from being read.
  EXPECT_EQ(all.size(), 1u);
  return all.empty() ? MeasureVerdict{} : NotaCheckMeasure(view, all[0].span, all[0].sig);
}

TEST(MeasureCheck, CorrectMeasuresPass) {
  constexpr int kQuarter = 4, kHalf = 3, kWhole = 2, kEighth = 5, kBreve = 1;
  struct Case {
    const char* name;
    TimeSignature sig;
    std::function<void(Staff&)> build;
  };
  // Lengths add up as fractions of a whole note: a double-dotted half is 1/2 + 1/4 + 1/8 = 7/8,
  // and an eighth completes 4/4. In the last case the measure rest (the 0x80 bit) excuses both a
  // short voice 1 and an overlong voice 2.
  const Case cases[] = {
      {"whole rest in 3/4", {3, 4}, [](Staff& s) { s.Chord(kWhole, 0, 0, 0); }},
      {"whole rest in 7/8", {7, 8}, [](Staff& s) { s.Chord(kWhole, 0, 0, 0); }},
      {"four quarters", {}, [](Staff& s) { s.Chord(kQuarter).Chord(kQuarter).Chord(kQuarter).Chord(kQuarter); }},
      {"dotted half and quarter", {}, [](Staff& s) { s.Chord(kHalf, 0, 1).Chord(kQuarter); }},
      {"double-dotted half and eighth", {}, [](Staff& s) { s.Chord(kHalf, 0, 2).Chord(kEighth); }},
      {"breve in 4/2", {4, 2}, [](Staff& s) { s.Chord(kBreve); }},
      {"triplet eighths and a half and a quarter",
       {},
       [](Staff& s) {
         // 3 x 1/8 x 2/3 = 1/4, which with the half and the quarter fills 4/4.
         s.Chord(kEighth).Tuplet(3, 2).Chord(kEighth).Tuplet(3, 2).Chord(kEighth).Tuplet(3, 2);
         s.Chord(kHalf).Chord(kQuarter);
       }},
      {"grace notes add nothing",
       {},
       [](Staff& s) { s.Chord(kEighth, 0, 0, 1, true).Chord(kWhole).Chord(kQuarter, 0, 0, 1, true); }},
      {"an empty voice is not incomplete", {}, [](Staff& s) { s.Chord(kWhole, 1); }},
      {"a measure rest accepts anything",
       {},
       [](Staff& s) { s.Chord(0x80 | 2, 0, 0, 0).Chord(kQuarter, 1).Chord(kWhole, 2).Chord(kWhole, 2); }},
  };
  for (const Case& c : cases) {
    Staff s;
    s.Begin();
    c.build(s);
    const MeasureVerdict v = CheckOnly(s, c.sig);
    EXPECT_FALSE(v.Faulty()) << c.name;
  }
}

TEST(MeasureCheck, OverAndUnderFullVoicesAreListed) {
  constexpr int kQuarter = 4, kHalf = 3;
  Staff s;
  s.Begin().Time(3, 4);
  // Voice 0 gets 4/4 against 3/4 and voice 2 gets 2/4; the unused voice 1 must appear in neither
  // list.
  for (int k = 0; k < 4; ++k) s.Chord(kQuarter, 0);
  s.Chord(kQuarter, 2).Chord(kQuarter, 2);
  MeasureVerdict v = CheckOnly(s);
  EXPECT_EQ(v.tooLong, std::vector<int>{0});
  EXPECT_EQ(v.tooShort, std::vector<int>{2});

  Staff t;
  t.Begin().Chord(kHalf, 1).Chord(kQuarter, 3);
  v = CheckOnly(t);
  EXPECT_TRUE(v.tooLong.empty());
  EXPECT_EQ(v.tooShort, (std::vector<int>{1, 3}));
}

TEST(MeasureCheck, DamagedRecordsNeitherCrashNorDivideByZero) {
  Staff s;
  // The 0/0 signature reads as 4/4. Voice 0 is exactly full only if the 0:0 tuplet leaves its
  // quarter unscaled.
  s.Begin().Time(0, 0).Chord(4).Tuplet(0, 0).Chord(4).Chord(4).Chord(4).Chord(15, 63, 15);
  const StaffRecordView view = s.View();
  const auto all = Measures(view);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].sig.numerator, 4);
  EXPECT_EQ(all[0].sig.denominator, 4);
  EXPECT_EQ(NotaCheckMeasure(view, all[0].span, all[0].sig).tooLong, std::vector<int>{});
  EXPECT_EQ(NotaCheckMeasure(view, all[0].span, all[0].sig).tooShort, std::vector<int>{63});

  // A length byte that runs past the block ends the walk.
  Staff t;
  t.Begin().Chord(4);
  // The opening record takes 8 bytes, so this is the length byte of the chord record after it.
  t.records[8 + 4] = 250;
  const StaffRecordView bad = t.View();
  EXPECT_LE(Measures(bad).size(), 1u);
}

TEST(MeasureCheck, TimeSignaturesCommonAndCut) {
  struct Case {
    int n, d;
    TimeSignature expected;
  };
  // With a numerator of 0 the denominator decides: 2 gives 2/2, while 4 and 8 give a numerator of
  // 4.
  for (const Case& c : {Case{0, 2, {2, 2}}, Case{0, 4, {4, 4}}, Case{0, 8, {4, 8}}, Case{6, 8, {6, 8}}}) {
    std::uint8_t r[TimeView::kSize]{};
    MutTimeView(r).SetSignature(c.n, c.d);
    const TimeSignature t = NotaTimeSignatureOf(r);
    EXPECT_EQ(t.numerator, c.expected.numerator) << c.n << "/" << c.d;
    EXPECT_EQ(t.denominator, c.expected.denominator) << c.n << "/" << c.d;
  }
}

TEST(MeasureCheck, MeasuresSplitAtBarlinesAndCarryTheirNumbers) {
  Staff s;
  // The signature stands after barline 2, so it counts from the second measure on, where the
  // dotted half (1/2 + 1/4) fills 3/4.
  s.Begin().Bar(1).Chord(2).Bar(2).Time(3, 4).Chord(3, 0, 1).Bar(-3).Chord(2);
  const StaffRecordView view = s.View();
  const auto all = Measures(view);
  ASSERT_EQ(all.size(), 3u);
  // The opening barline starts the first measure and is not one itself.
  EXPECT_TRUE(StoTagIs(view.At(all[0].span.first), kTagBarl));
  EXPECT_EQ(NotaMeasureNumber(view, all[0].span), 1);
  EXPECT_EQ(all[0].sig.numerator, 4);
  EXPECT_EQ(NotaMeasureNumber(view, all[1].span), 2);
  EXPECT_EQ(all[1].sig.numerator, 3);
  EXPECT_FALSE(NotaCheckMeasure(view, all[1].span, all[1].sig).Faulty());
  EXPECT_EQ(NotaMeasureNumber(view, all[2].span), 3);  // negative numbers count by their size
  // The last measure is a whole note in 3/4: too long.
  EXPECT_EQ(NotaCheckMeasure(view, all[2].span, all[2].sig).tooLong, std::vector<int>{0});

  Staff t;
  // With no opening barline, the first measure can take its number just from the barline that
  // closes it.
  t.Begin().Chord(4).Bar(5);
  const StaffRecordView v2 = t.View();
  const auto two = Measures(v2);
  ASSERT_GE(two.size(), 1u);
  EXPECT_EQ(NotaMeasureNumber(v2, two[0].span), 4);  // closing barline's number minus one
}

}  // namespace
}  // namespace qv::notation
