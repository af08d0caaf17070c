// make_play_scores DIR: writes the small scores the enf2mid tests play
// (grace notes, a glissando over a barline, notes drawn on the neighbouring
// staff), built record by record.

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "score/objects/enf_document.h"
#include "score/store/record_fields.h"
#include "score/store/tests/store_fixture.h"
#include "tools/enftool/console_enf_services.h"

namespace {

using namespace qv;

constexpr int kTreble = 1, kBass = 2;
constexpr int kQuarter = 4, kHalf = 3, kEighth = 5;
constexpr int kBarSingle = 0x81;
constexpr std::size_t kStemValue = stem_field::kValue, kStemGlissando = stem_field::kGlissando,
                      kNoteVelocity = note_field::kVelocity;
constexpr std::uint8_t kGlissandoStart = stem_field::kGlissandoStart, kGlissandoEnd = stem_field::kGlissandoEnd;
// Treble steps (128 the bottom line, E4).
constexpr int C4 = 126, D4 = 127, E4 = 128, G4 = 130, A4 = 131, C5 = 133;

struct Note {
  int code;
  int step;
  bool grace = false;
  std::uint8_t glissando = 0;
  std::uint8_t placement = 0;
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
    Append(n.grace ? kTagGrcn : kTagVrte)[vrte_field::kStems] = 1;
    std::uint8_t* s = Append(kTagStem);
    s[kStemValue] = static_cast<std::uint8_t>(n.code);
    s[stem_field::kDirection] = static_cast<std::uint8_t>(1 << stem_field::kNoteCountShift | stem_field::kUp);
    s[kStemGlissando] = n.glissando;
    std::uint8_t* r = Append(kTagNote);
    r[note_field::kStep] = static_cast<std::uint8_t>(n.step);
    r[note_field::kPlacement] = n.placement;
    r[kNoteVelocity] = 85;
  }
  void Bar() { Append(kTagBarl)[barl_field::kKind] = kBarSingle; }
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
  return ok ? 0 : 1;
}
