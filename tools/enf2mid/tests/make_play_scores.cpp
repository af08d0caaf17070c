// make_play_scores DIR: writes the small scores the enf2mid tests play
// (grace notes, a pickup measure, a glissando over a barline, notes drawn on the neighbouring
// staff, fermatas, hairpins and crescendo signs, a repeated measure, voices
// with their own channels and transpositions, lyrics), built record by record.

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "score/objects/enf_document.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/tests/store_fixture.h"
#include "score/store/voices.h"
#include "tools/enftool/console_enf_services.h"

namespace {

using namespace qv;

constexpr int kTreble = 1, kBass = 2;
constexpr int kQuarter = 4, kHalf = 3, kEighth = 5;
constexpr int kBarSingle = 0x81, kBarRightRepeat = 0x89;
constexpr std::size_t kStemValue = stem_field::kValue, kStemGlissando = stem_field::kGlissando,
                      kNoteVelocity = note_field::kVelocity;
constexpr std::uint8_t kGlissandoStart = stem_field::kGlissandoStart, kGlissandoEnd = stem_field::kGlissandoEnd;
// Treble steps (128 the bottom line, E4).
constexpr int C4 = 126, D4 = 127, E4 = 128, F4 = 129, G4 = 130, A4 = 131, B4 = 132, C5 = 133;
constexpr int kWhole = 2;
// Dynamic marks: crescendo and decrescendo signs; the repeat-last-measure sign.
constexpr int kCrescSign = 1, kDimSign = 2, kRepeatLastMeasure = 10;
constexpr std::uint8_t kFermataMark = 1, kNoHold = 0x80;

struct Note {
  int code;
  int step;  // 0: a rest
  bool grace = false;
  std::uint8_t glissando = 0;
  std::uint8_t placement = 0;
  int voice = 0;
  bool sameColumn = false;
  int fermata = -1;  // the hold byte of a fermata over the chord
  bool tie = false;
  int staccato = 0;   // duration percentage
  bool down = false;  // stem down: the lower voice
};

// A voice's playback entry.
struct VoiceSetting {
  int channel, program, volume, pan, transposition;
};

struct Builder : test::StoreFixture {
  explicit Builder(std::initializer_list<int> staves) {
    BuildSystem(staves);
    SetStaffRects(0);
  }
  void Staff(int staff, int clef, int beats = 2) {
    Open(0, 0, 0, staff);
    Append(kTagClef)[clef_field::kCode] = static_cast<std::uint8_t>(clef);
    std::uint8_t* t = Append(kTagTmsg);
    t[tmsg_field::kNumerator] = static_cast<std::uint8_t>(beats);
    t[tmsg_field::kDenominator] = 4;
  }
  void Put(const Note& n) {
    if (!n.sameColumn) Append(n.grace ? kTagGrcn : kTagVrte)[vrte_field::kStems] = 1;
    std::uint8_t* s = Append(kTagStem);
    s[kStemValue] = static_cast<std::uint8_t>(n.code);
    const int notes = n.step ? 1 : 0;
    s[stem_field::kDirection] = static_cast<std::uint8_t>(notes << stem_field::kNoteCountShift |
                                                          (n.down ? stem_field::kDown : stem_field::kUp));
    s[stem_field::kVoice] = static_cast<std::uint8_t>(n.voice);
    s[kStemGlissando] = n.glissando;
    if (n.fermata >= 0) {
      s[stem_field::kFermata] = kFermataMark;
      s[stem_field::kPlayFermata] = static_cast<std::uint8_t>(n.fermata);
    }
    if (n.staccato) {
      s[stem_field::kArticulations] = stem_field::kStaccatoBits;
      s[stem_field::kPlayStaccato] = static_cast<std::uint8_t>(n.staccato);
    }
    if (!notes) return;
    std::uint8_t* r = Append(kTagNote);
    r[note_field::kStep] = static_cast<std::uint8_t>(n.step);
    r[note_field::kPlacement] = n.placement;
    r[note_field::kTies] = n.tie ? note_field::kTieForward : 0;
    r[kNoteVelocity] = 85;
  }
  void Bar(int kind = kBarSingle) { Append(kTagBarl)[barl_field::kKind] = static_cast<std::uint8_t>(kind); }
  void Mark(RecordTag tag, int kind) { Append(tag)[mark_field::kCode] = static_cast<std::uint8_t>(kind); }
  void Hairpin(bool start, int id, int direction, int level) {
    std::uint8_t* r = Append(start ? kTagDyna : kTagDynaEnd);
    Set16(r, pair_field::kId, id);
    r[pair_field::kHairpinKind] = static_cast<std::uint8_t>(direction);
    r[pair_field::kHairpinLevel] = static_cast<std::uint8_t>(level);
    Set16(r, pair_field::kVoice, 0);
  }
  // The playback entry of a voice of staff position 0.
  void Voice(int voice, const VoiceSetting& v) {
    std::uint8_t* e = StoGetVoiceEntry(store, 0, 0, voice);
    e[voice::kRow] = 0;
    e[voice::kChannel] = static_cast<std::uint8_t>(v.channel);
    e[voice::kInUse] = 1;
    e[voice::kFromPart] = 0;
    e[voice::kProgram] = static_cast<std::uint8_t>(v.program);
    e[voice::kVolume] = static_cast<std::uint8_t>(v.volume);
    e[voice::kPan] = static_cast<std::uint8_t>(v.pan);
    e[voice::kSecondFromPart] = 0;
    e[voice::kSecond] = static_cast<std::uint8_t>(v.transposition);
  }
  bool Write(const std::filesystem::path& path) { return tools::WriteStoreFile(std::move(header), store, path); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_play_scores DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  bool ok = true;
  {
    // 2/4: a grace D4 before C4, then E4; the same again in measure 2.
    Builder b({0});
    b.Staff(0, kTreble);
    for (int m = 0; m < 2; ++m) {
      if (m) b.Bar();
      b.Put({kEighth, D4, true});
      b.Put({kQuarter, C4});
      b.Put({kQuarter, E4});
    }
    ok = b.Write(dir / "grace.enf") && ok;
  }
  for (const char* name : {"pickup.enf", "pickup_unlocked.enf"}) {
    // 2/4 opening with a one-quarter pickup C4; D4 E4; F4 alone (a measure
    // read short, waiting for its second beat when locked); G4 A4; B4 up to
    // a closing repeat; C5, the rest of the measure the repeat sign splits.
    Builder b({0});
    b.Staff(0, kTreble);
    b.Put({kQuarter, C4});
    b.Bar();
    b.Put({kQuarter, D4});
    b.Put({kQuarter, E4});
    b.Bar();
    b.Put({kQuarter, F4});
    b.Bar();
    b.Put({kQuarter, G4});
    b.Put({kQuarter, A4});
    b.Bar();
    b.Put({kQuarter, B4});
    b.Bar(kBarRightRepeat);
    b.Put({kQuarter, C5});
    ok = b.Write(dir / name) && ok;
  }
  {
    // 2/4: C5, then a glissando from C4 over the barline up to G4; A4.
    Builder b({0});
    b.Staff(0, kTreble);
    b.Put({kQuarter, C5});
    b.Put({kQuarter, C4, false, kGlissandoStart});
    b.Bar();
    b.Put({kQuarter, G4, false, kGlissandoEnd});
    b.Put({kQuarter, A4});
    ok = b.Write(dir / "glissando.enf") && ok;
  }
  {
    // 4/4, treble over bass. The treble's first half note is drawn on the bass
    // staff; then the treble staff turns to bass clef with G major. The
    // bass staff's first quarter and last half are drawn on the staff above.
    Builder b({0, 1});
    b.Staff(0, kTreble, 4);
    b.Put({kHalf, E4, false, 0, note_field::kOnStaffBelow});
    b.Append(kTagClef)[clef_field::kCode] = kBass;
    std::uint8_t* key = b.Append(kTagKysg);
    key[kysg_field::kKind] = 16;
    key[kysg_field::kCount] = 1;
    b.Put({kHalf, C4});
    b.Staff(1, kBass, 4);
    b.Put({kQuarter, 128, false, 0, note_field::kOnStaffAbove});
    b.Put({kQuarter, 128});
    b.Put({kHalf, 134, false, 0, note_field::kOnStaffAbove});
    ok = b.Write(dir / "cross_staff.enf") && ok;
  }
  {
    // 2/4 at 120: C4, D4 under a fermata held at 50 %; E4 under a fermata
    // that holds nothing, F4; a glissando G4 to A4 whose stems' top bit
    // works the other way round: its start holds at 50 %, its end not.
    Builder b({0});
    b.Staff(0, kTreble);
    b.Put({kQuarter, C4});
    b.Put({.code = kQuarter, .step = D4, .fermata = 50});
    b.Bar();
    b.Put({.code = kQuarter, .step = E4, .fermata = kNoHold | 50});
    b.Put({kQuarter, F4});
    b.Bar();
    b.Put({.code = kQuarter, .step = G4, .glissando = stem_field::kGlissandoStart, .fermata = kNoHold | 50});
    b.Put({.code = kQuarter, .step = A4, .glissando = stem_field::kGlissandoEnd, .fermata = 50});
    ok = b.Write(dir / "fermata.enf") && ok;
  }
  {
    // 4/4: a hairpin written p (30) to ff (110) over C4 D4 E4 F4, ending
    // after the barline; then G4 under a hairpin whose direction byte is
    // neither crescendo nor decrescendo and that has no levels.
    Builder b({0});
    b.Staff(0, kTreble, 4);
    b.Hairpin(true, 1, 1, 30);
    for (int step : {C4, D4, E4, F4}) b.Put({kQuarter, step});
    b.Bar();
    b.Hairpin(false, 1, 1, 110);
    b.Hairpin(true, 2, 8, 0);
    b.Put({kWhole, G4});
    b.Hairpin(false, 2, 8, 0);
    ok = b.Write(dir / "hairpins.enf") && ok;
  }
  {
    // 4/4: a crescendo sign before C4, a decrescendo sign before E4.
    Builder b({0});
    b.Staff(0, kTreble, 4);
    b.Mark(kTagDyns, kCrescSign);
    b.Put({kQuarter, C4});
    b.Put({kQuarter, D4});
    b.Mark(kTagDyns, kDimSign);
    b.Put({kQuarter, E4});
    b.Put({kQuarter, F4});
    ok = b.Write(dir / "cresc_signs.enf") && ok;
  }
  {
    // 2/4: C4 D4 (D4 staccato 50 %, tied on into the next measure's D4);
    // a measure with the repeat-last-measure sign only; E4 for a half,
    // staccato 50 %.
    Builder b({0});
    b.Staff(0, kTreble);
    b.Put({kQuarter, C4});
    b.Put({.code = kQuarter, .step = D4, .tie = true, .staccato = 50});
    b.Bar();
    b.Put({kQuarter, D4});
    b.Put({kQuarter, 0});
    b.Bar();
    b.Mark(kTagRepe, kRepeatLastMeasure);
    b.Bar();
    b.Put({.code = kHalf, .step = E4, .staccato = 50});
    ok = b.Write(dir / "repeat_measure.enf") && ok;
  }
  {
    // 2/4, one staff of two voices: voice 0 a B-flat clarinet on channel 2
    // (program 71, sounding two semitones below the page), voice 1 on
    // channel 3 (program 0, volume 90, pan 20 to the left); the score moves
    // every note up an octave.
    Builder b({0});
    b.Staff(0, kTreble);
    b.Voice(0, {2, 71, 100, 0, -2});
    b.Voice(1, {3, 0, 90, -20, 0});
    StoSetScorePlaybackByte(b.store, 12);
    b.Put({kHalf, D4});
    b.Put({.code = kQuarter, .step = G4, .voice = 1, .sameColumn = true});
    b.Put({.code = kQuarter, .step = A4, .voice = 1});
    ok = b.Write(dir / "voices.enf") && ok;
  }
  {
    // 2/4, two voices whose stems both say voice 0 (as recognised scores
    // leave them): C5 half stem up over G4 quarter stem down, then A4
    // quarter stem down. The A4 goes on where the G4 ends, in the lower
    // lane: voice 1 on channel 1.
    Builder b({0});
    b.Staff(0, kTreble);
    b.Voice(0, {0, 0, 100, 0, 0});
    b.Voice(1, {1, 0, 100, 0, 0});
    b.Put({kHalf, C5});
    b.Put({.code = kQuarter, .step = G4, .sameColumn = true, .down = true});
    b.Put({.code = kQuarter, .step = A4, .down = true});
    ok = b.Write(dir / "unset_voices.enf") && ok;
  }
  {
    // 2/4: "Hel-" on C4, "lo" on D4.
    Builder b({0});
    b.Staff(0, kTreble);
    CScoreAccess access(b.header.get(), b.store);
    for (auto [step, syllable] : {std::pair{C4, "Hel"}, std::pair{D4, "lo"}}) {
      const int column = b.RecordBytes();
      b.Put({kQuarter, step});
      ok = CVrteHandle(&access, 0, column).SetText(syllable) > 0 && ok;
    }
    ok = b.Write(dir / "lyrics.enf") && ok;
  }
  return ok ? 0 : 1;
}
