// The record views' field tables against what the score file keeps of each
// record kind: an offset or size changed on one side only fails here.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>

#include "score/objects/enf_record_layout.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::enf {
namespace {

// Looks for a field that starts exactly at the offset. One that merely covers it gives null, so a
// shifted field is caught.
const EnfFieldLayout* FieldAt(const EnfRecordLayout& layout, std::size_t offset) {
  for (const EnfFieldLayout& f : layout.fields)
    if (f.offset == offset) return &f;
  return nullptr;
}

// Compares half-open byte ranges, so fields that only touch do not overlap: two bytes at 10 and
// two at 12 give false. Derived fields are passed over and do not count as held in the file.
bool Overlaps(const EnfRecordLayout& layout, const RecordFieldSpec& spec) {
  for (const EnfFieldLayout& f : layout.fields)
    if (!f.derived && f.offset < spec.offset + spec.size && spec.offset < f.offset + f.size) return true;
  return false;
}

// Compares three descriptions of each record kind a view covers: the view's field table, the file
// layout and the store's type table. The first loop goes from view to file and checks offset and
// size. The second goes back, so a field the file has but the view lacks fails as well. A fatal
// assertion leaves only this function, so the views after it are still checked.
template <class View>
void ExpectViewMatchesFile(const char* name) {
  for (RecordTag tag : View::kTags) {
    SCOPED_TRACE(std::string(name) + " " + tag.Text());
    const EnfRecordLayout layout = DescribeEnfRecord(tag);
    EXPECT_EQ(static_cast<std::size_t>(layout.size), View::kSize);
    const int type = StoFindTagType(tag);
    // The type is the index for the next lookup, so a tag without one must stop here.
    ASSERT_GE(type, 0);
    EXPECT_EQ(StoObjectType(type).length, View::kSize);
    // Kinds with a rectangle have a longer header. View fields must start after it, and the file's
    // header fields are skipped further down.
    const std::size_t header = tag.HasRect() ? record_field::kHeaderSize : record_field::kShortHeaderSize;
    for (const RecordFieldSpec& spec : View::kFields) {
      SCOPED_TRACE("offset " + std::to_string(spec.offset));
      EXPECT_GE(spec.offset, header);
      EXPECT_LE(spec.offset + spec.size, View::kSize);
      if (!spec.stored) {
        // Rebuilt after reading: the file must not hold anything there.
        EXPECT_FALSE(Overlaps(layout, spec));
        continue;
      }
      const EnfFieldLayout* f = FieldAt(layout, spec.offset);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->size, spec.size);
    }
    // Every stored byte is named by a field of the view.
    for (const EnfFieldLayout& f : layout.fields) {
      if (f.offset < header) continue;
      bool named = false;
      // The offset is enough here, since the first loop has compared the sizes.
      for (const RecordFieldSpec& spec : View::kFields) named = named || spec.offset == f.offset;
      EXPECT_TRUE(named) << "no field at " << f.offset;
    }
  }
}

// A view is checked only if it is named here, once for each tag in its kTags.
TEST(RecordLayoutTest, ViewsMatchTheFileFormat) {
  ExpectViewMatchesFile<VerticalView>("vertical");
  ExpectViewMatchesFile<StemView>("stem");
  ExpectViewMatchesFile<NoteView>("note");
  ExpectViewMatchesFile<BeamView>("beam");
  ExpectViewMatchesFile<BeamContView>("beam continuation");
  ExpectViewMatchesFile<TupletView>("tuplet");
  ExpectViewMatchesFile<TupletContView>("tuplet continuation");
  ExpectViewMatchesFile<CurveView>("tie or slur");
  ExpectViewMatchesFile<BarlineView>("barline");
  ExpectViewMatchesFile<ClefView>("clef");
  ExpectViewMatchesFile<KeyView>("key");
  ExpectViewMatchesFile<TimeView>("time");
  ExpectViewMatchesFile<ArpeggioView>("arpeggio");
  ExpectViewMatchesFile<MarkView>("mark");
  ExpectViewMatchesFile<TempoWordView>("tempo word");
  ExpectViewMatchesFile<MetronomeView>("metronome");
  ExpectViewMatchesFile<TextView>("text");
  ExpectViewMatchesFile<ChordSymbolView>("chord symbol");
  ExpectViewMatchesFile<LineStartView>("line start");
  ExpectViewMatchesFile<LinePartView>("line part");
  ExpectViewMatchesFile<PedalStartView>("pedal start");
  ExpectViewMatchesFile<PedalPartView>("pedal part");
  ExpectViewMatchesFile<PairView>("trill or hairpin");
  ExpectViewMatchesFile<TrillEndView>("trill end");
  ExpectViewMatchesFile<EndingView>("ending");
}

// The views read and write the bytes their field tables name.
TEST(RecordLayoutTest, ViewsReadWhatTheySet) {
  std::uint8_t rec[stem_field::kSize + note_field::kSize] = {};
  kTagStem.WriteTo(rec);
  const MutStemView stem(rec);
  stem.SetDirectionBits(stem_field::kBeamed | stem_field::kDown);
  stem.SetNoteCount(3);
  stem.SetDots(2);
  stem.SetVoiceByte(0x42);
  const StemView read(stem.Data());
  EXPECT_TRUE(read.IsBeamed());
  EXPECT_TRUE(read.IsDown());
  EXPECT_FALSE(read.IsUp());
  EXPECT_EQ(read.NoteCount(), 3);
  EXPECT_EQ(read.Dots(), 2);
  EXPECT_EQ(read.Voice(), 2);
  // The raw byte is read as well, because a getter and a setter wrong in the same way would still
  // agree with each other.
  EXPECT_EQ(rec[stem_field::kDirection], 0x36);

  const MutNoteView note(rec + stem_field::kSize);
  note.SetAccidentalOffset(0x1234);
  // The low byte comes first: 0x1234 puts 0x34 at the lower address.
  EXPECT_EQ(rec[stem_field::kSize + note_field::kAccidentalOffset], 0x34);
  EXPECT_EQ(NoteView(rec + stem_field::kSize).AccidentalOffset(), 0x1234);
}

}  // namespace
}  // namespace qv::enf
