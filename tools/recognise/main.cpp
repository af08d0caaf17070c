// recognise PAGES.tif [--enf OUT.enf] [--midi OUT.mid] [--dpi N] [--overlay OUT.png] [OPTION...]
//           [--stop-after STAGE [--dump]]
// recognise --list-stages
// Runs the recognition job on every page of an image file into a new score
// and prints, per page, the staves, systems and barlines found and the time
// taken; with --enf the score is saved, with --midi its performance is
// written as a Standard MIDI File (the file enf2mid makes of the score), with
// --overlay what was recognised is drawn over each page (OUT-2.png and so on
// after the first): the page analysis, and the boxes the score got for its
// chords and rests (green), clefs, keys and time signatures (magenta), ties,
// slurs and hairpins (blue), dynamics and pedal marks (orange) and the
// barlines where endings start (red) and chord diagrams (brown); the
// accidentals of a chord's notes are drawn left of its box (dark red),
// articulations marked by a bar over it and fermatas and bowings by a purple
// bar above that. The saved score and its performance have been through
// the clean-up the program gives a recognised score. The recognition options, one flag each, start from the
// defaults a new score has (RecCommandOptionsUsage lists them). --stop-after
// ends the job on the first page once that stage has run, keeping nothing,
// and --dump prints what the stage produced; --list-stages prints the stages
// in the order they run. An option not understood is refused with the usage.

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/global_block.h"
#include "recognition/engine/chord_codes.h"
#include "recognition/file_pages.h"
#include "recognition/finish/finish_score.h"
#include "recognition/options.h"
#include "recognition/recognition_job.h"
#include "recognition/stages.h"
#include "recognition/symbols/accidentals.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "recognition/symbols/stem_passes.h"
#include "score/objects/enf_document.h"
#include "score/objects/enf_services.h"
#include "score/performance/performance_song.h"
#include "score/performance/score_performance.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"
#include "tools/page-overlay/page_overlay.h"

using namespace qv::rec;

namespace {

// The low nibble of a barline's play byte: the pass of an ending starting there.
constexpr std::uint8_t kEndingStartNibble = 0x0F;

// Draws an accidental's outline with its top left at (x, y), 12 x 20:
// crossed strokes for a sharp, a stroke and bowl for a flat, two hooked
// strokes for a natural, a cross for a double sharp. False for no code.
bool DrawAccidental(QPainter& p, int x, int y, std::uint8_t code) {
  auto flat = [&](int fx) {
    p.drawLine(fx, y, fx, y + 20);
    p.drawEllipse(fx, y + 12, 6, 8);
  };
  switch (code) {
    case kAccSharp:
      p.drawLine(x + 3, y, x + 3, y + 20);
      p.drawLine(x + 9, y, x + 9, y + 20);
      p.drawLine(x, y + 8, x + 12, y + 6);
      p.drawLine(x, y + 14, x + 12, y + 12);
      return true;
    case kAccDoubleSharp:
      p.drawLine(x, y + 4, x + 12, y + 16);
      p.drawLine(x, y + 16, x + 12, y + 4);
      return true;
    case kAccFlat:
      flat(x + 3);
      return true;
    case kAccDoubleFlat:
      flat(x - 6);
      flat(x + 5);
      return true;
    case kAccNatural:
      p.drawLine(x + 2, y, x + 2, y + 15);
      p.drawLine(x + 10, y + 5, x + 10, y + 20);
      p.drawLine(x + 2, y + 15, x + 10, y + 12);
      p.drawLine(x + 2, y + 8, x + 10, y + 5);
      return true;
    default:
      return false;
  }
}

// The boxes of the recorded objects of page `index` of the score's last
// section, drawn over the page in page pixels.
void DrawScorePage(QImage& image, qv::ScoreStore* s, int index) {
  using namespace qv;
  if (!s || s->sectionCount <= 0) return;
  QPainter p(&image);
  p.setBrush(Qt::NoBrush);
  BlockLockGuard sg(s->sections[static_cast<std::size_t>(s->sectionCount - 1)]);
  const std::uint8_t* sp = sg.as<std::uint8_t>();
  if (index < 0 || index >= GetS16(sp, layout::kSectionPageCount)) return;
  BlockLockGuard pg(Get32(sp, layout::kSectionPages + 4 * static_cast<std::size_t>(index)));
  const std::uint8_t* pp = pg.as<std::uint8_t>();
  for (int y = 0; y < GetS16(pp, layout::kPageSystemCount); ++y) {
    BlockLockGuard yg(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(y)));
    const std::uint8_t* yp = yg.as<std::uint8_t>();
    for (int t = 0; t < GetS16(yp, layout::kSystemStaffCount); ++t) {
      BlockLockGuard tg(Get32(yp, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
      const std::uint8_t* b = tg.as<std::uint8_t>();
      const int left = GetS16(b, 8), top = GetS16(b, 10), used = Get16(b, layout::kStaffUsed);
      QRect stemBox;
      int accidentals = 0;
      for (int off = 0; off + 8 <= used;) {
        const std::uint8_t* r = b + kStaffHeaderSize + off;
        const int len = r[record_field::kLength];
        if (len < 8 || off + len > used) break;
        QColor colour;
        if (StoTagIs(r, kTagStem)) colour = QColor(0, 170, 0);
        else if (StoTagIs(r, kTagClef) || StoTagIs(r, kTagKysg) || StoTagIs(r, kTagTmsg)) colour = QColor(200, 0, 200);
        else if (StoTagIs(r, kTagSlur) || StoTagIs(r, kTagTieb) || StoTagIs(r, kTagDyna)) colour = QColor(0, 90, 255);
        else if (StoTagIs(r, kTagDyns) || StoTagIs(r, kTagPedl)) colour = QColor(255, 140, 0);
        else if (StoTagIs(r, kTagBarl) && len > static_cast<int>(barl_field::kPlayNibbles) &&
                 (r[barl_field::kPlayNibbles] & kEndingStartNibble))
          colour = QColor(230, 0, 0);
        else if (StoTagIs(r, kTagGuch)) colour = QColor(150, 75, 0);
        if (StoTagIs(r, kTagNote) && len > kNoteAccidentalByte && stemBox.isValid()) {
          p.setPen(QPen(QColor(170, 0, 0), 2));
          if (DrawAccidental(p, stemBox.left() - 22, stemBox.top() + 24 * accidentals, r[kNoteAccidentalByte]))
            ++accidentals;
        }
        if (StoTagIs(r, kTagStem) && len >= 16) {
          stemBox = QRect(left + GetS16(r, record_field::kBox), top + GetS16(r, record_field::kBox + 2),
                          GetS16(r, record_field::kBox + 4) - GetS16(r, record_field::kBox),
                          GetS16(r, record_field::kBox + 6) - GetS16(r, record_field::kBox + 2));
          accidentals = 0;
          if (len > kStemArticulationByte && r[kStemArticulationByte]) {
            p.setPen(QPen(QColor(0, 110, 0), 3));
            p.drawLine(stemBox.left(), stemBox.top() - 8, stemBox.right(), stemBox.top() - 8);
          }
          if (len > kStemOrnamentByte && r[kStemOrnamentByte]) {
            p.setPen(QPen(QColor(150, 0, 170), 3));
            p.drawLine(stemBox.left(), stemBox.top() - 16, stemBox.right(), stemBox.top() - 16);
          }
        }
        if (colour.isValid() && len >= 16) {
          const int x0 = GetS16(r, record_field::kBox), y0 = GetS16(r, record_field::kBox + 2);
          const int x1 = GetS16(r, record_field::kBox + 4), y1 = GetS16(r, record_field::kBox + 6);
          p.setPen(QPen(colour, 3));
          p.drawRect(left + x0 - 2, top + y0 - 2, x1 - x0 + 4, y1 - y0 + 4);
        }
        off += len;
      }
    }
  }
}

// Progress on the console; never cancels. A failed page is reported and the
// job goes on with the next.
struct ConsoleUi : RecUnattendedJobUi {
  std::string overlay;
  qv::ScoreStore* store = nullptr;
  int pages = 0;
  int failed = 0;
  bool overlayFailed = false;
  void PageRecognised(const PageAnalysis& page, const RecPackedPage& image) override {
    const int index = pages++;
    if (overlay.empty()) return;
    std::string error;
    QImage drawn = RecOverlayImage(image.View(), page);
    DrawScorePage(drawn, store, index);
    if (!RecSaveOverlay(drawn, RecOverlayName(overlay, index), error)) {
      std::fprintf(stderr, "recognise: %s\n", error.c_str());
      overlayFailed = true;
    }
  }
  void ShowMessage(const RecMessage& m) override { std::printf("[%s] %s\n", m.caption.c_str(), m.text.c_str()); }
  // A failed page, and why, on stderr: the run goes on with the next page.
  bool ConfirmPageFailed(const std::string& text, const std::string& caption,
                         const std::vector<RecMessage>& details) override {
    std::fprintf(stderr, "recognise: page %d: [%s] %s\n", ++failed + pages, caption.c_str(), text.c_str());
    for (const RecMessage& m : details) std::fprintf(stderr, "  [%s] %s\n", m.caption.c_str(), m.text.c_str());
    return true;
  }
};

void ListStages() {
  for (const RecStage& s : RecStages()) {
    const char* scope = s.scope == StageScope::Stave ? "per stave" : s.scope == StageScope::System ? "per system" : "";
    std::printf("%-16.*s %-10s %.*s\n", static_cast<int>(s.name.size()), s.name.data(), scope,
                static_cast<int>(s.description.size()), s.description.data());
  }
}

// The resolutions --dpi takes: below 64 the page has no unit to measure
// by, and no scanner reads finer than 9600.
constexpr int kMinDpi = 64, kMaxDpi = 9600;

// The options of text recognition are kept in the settings, but no pass
// reads words: a run asking for them is told so.
void SayTextNotRecognised(const std::string& flag) {
  if (flag == "--text")
    std::fprintf(stderr,
                 "recognise: --text: text is not recognised: lyrics, titles and other words on the page are "
                 "left out of the score\n");
  else if (flag == "--lyrics-under-last" || flag == "--lyrics-language")
    std::fprintf(stderr,
                 "recognise: %s: text is not recognised, so lyrics are not read and this option changes "
                 "nothing\n",
                 flag.c_str());
}

// The usage line, after what was wrong when there is something.
int Usage(const std::string& option = {}, const std::string& why = {}) {
  if (!option.empty()) std::fprintf(stderr, "recognise: %s: %s\n", option.c_str(), why.c_str());
  std::fprintf(stderr,
               "usage: recognise PAGES.tif [--enf OUT.enf] [--midi OUT.mid] [--dpi N] [--overlay OUT.png] %s "
               "[--stop-after STAGE [--dump]]\n       recognise --list-stages\n",
               RecCommandOptionsUsage().c_str());
  return 2;
}

// The score's performance, as enf2mid writes it from the saved file.
bool WriteMidi(qv::CEnfDocument& doc, const std::string& path) {
  qv::CActiveScoreGuard active(doc.Header());
  const qv::playback::ScorePerformance performance = qv::playback::PlayConvertScore(doc.Store(), {});
  try {
    qv::playback::PlayWritePerformanceMidi(performance, path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recognise: %s\n", e.what());
    return false;
  }
  std::printf("%s: %zu notes in %zu measures\n", path.c_str(), performance.notes.size(), performance.measures.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  if (argc == 2 && std::string(argv[1]) == "--list-stages") {
    ListStages();
    return 0;
  }
  if (argc < 2) return Usage();
  std::string enf, midi, overlay;
  int dpi = 0;
  bool dump = false;
  RecStageStop stop;
  // The program's own settings block as a new installation has it (the
  // playback values new marks and arpeggios take), with recognition's
  // default options.
  const qv::DocumentSettings factory = qv::EnfFactoryDocumentSettings();
  std::vector<std::uint8_t> settings(factory.begin(), factory.end());
  settings.resize(std::max(settings.size(), opt::kBlockSize));
  RecSetDefaultOptions(settings);
  // An option not understood would silently change the run: refused.
  if (argv[1][0] == '-') return Usage(argv[1], "unknown option (the image file comes first)");
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const RecCommandOption* option = RecFindCommandOption(a);
    const bool valued = (option && !option->value.empty()) || a == "--enf" || a == "--midi" || a == "--dpi" ||
                        a == "--overlay" || a == "--stop-after";
    if (a == "--dump") {
      dump = true;
      continue;
    }
    if (!option && !valued) return Usage(a, "unknown option");
    if (valued && i + 1 >= argc) return Usage(a, "needs a value");
    const std::string value = valued ? argv[++i] : "";
    std::string why;
    if (option) {
      if (!RecSetCommandOption(settings, *option, value, why)) return Usage(a, why);
      SayTextNotRecognised(a);
    } else if (a == "--enf") enf = value;
    else if (a == "--midi") midi = value;
    else if (a == "--dpi") {
      if (!RecParseWholeNumber(value, kMinDpi, kMaxDpi, dpi, why)) return Usage(a, why + " dots per inch");
    } else if (a == "--overlay") overlay = value;
    else if (a == "--stop-after") stop.name = value;
  }
  if (!stop.name.empty() && !RecFindStage(stop.name)) {
    std::fprintf(stderr, "recognise: no stage %s (--list-stages names them)\n", stop.name.c_str());
    return 2;
  }
  RecFilePageSource source(argv[1], dpi);
  // The part is named from the file, as the program names it.
  source.SetName(RecPartNameOfFile(argv[1]));
  source.SetSettings(settings);
  if (!source.Open()) {
    std::fprintf(stderr, "recognise: %s: %s\n", argv[1], RecPageFileFailure(argv[1]).c_str());
    return 1;
  }
  // A damaged file's whole pages are recognised, but the run does not pass
  // for a whole one.
  const int whole = source.Lost().empty() ? 0 : 1;
  if (whole != 0)
    std::fprintf(stderr, "recognise: %s: %d whole page(s) read, but %s\n", argv[1], source.PageCount(),
                 source.Lost().c_str());
  auto header = qv::StoAllocHeaderBuffer();
  qv::ScoreStore* store = qv::StoCreateStore(header.get());
  ConsoleUi ui;
  ui.overlay = overlay;
  ui.store = store;
  CRecStemPasses notes;
  CRecSignPasses passes(notes);
  RecJobResult result;
  const int pages = RecRecognizeFile(header.get(), source, ui, passes, &result, stop.name.empty() ? nullptr : &stop);
  if (!stop.name.empty()) {
    if (!stop.reached) {
      std::fprintf(stderr, "%s: no page reached stage %s\n", argv[1], stop.name.c_str());
      return 1;
    }
    if (dump) std::fputs(stop.dump.c_str(), stdout);
    else std::printf("stopped after %s\n", stop.name.c_str());
    return whole;
  }
  for (std::size_t i = 0; i < result.staves.size(); ++i)
    std::printf("page %zu: staves %d, systems %d, barlines %d\n", i + 1, result.staves[i], result.systems[i],
                result.barlines[i]);
  for (std::size_t i = 0; i < result.milliseconds.size(); ++i)
    std::printf("attempt %zu: %.1f ms\n", i + 1, result.milliseconds[i]);
  std::printf("%s: %d of %d pages recognised%s\n", argv[1], pages < 0 ? 0 : pages, source.PageCount(),
              result.cancelled ? " (cancelled)" : "");
  if (pages <= 0) std::fprintf(stderr, "recognise: %s: no page recognised\n", argv[1]);
  if (pages <= 0 || ui.overlayFailed) return 1;
  // The score is written with the pages that fit, but the run does not pass
  // for the whole file.
  const int status = result.leftOut.empty() ? whole : 1;
  if (status != whole)
    std::fprintf(stderr, "recognise: %s: %zu page(s) left out, not recognised\n", argv[1], result.leftOut.size());
  if (enf.empty() && midi.empty()) return status;
  // The score the program would show after File > Recognize.
  RecFinishRecognisedScore(header.get(), store, settings);
  qv::CEnfDocument doc;
  doc.Adopt(std::move(header), store);
  if (!midi.empty() && !WriteMidi(doc, midi)) return 1;
  if (enf.empty()) return status;
  try {
    if (!doc.WriteEnfFile(enf)) {
      std::fprintf(stderr, "%s: cannot write the score: %s\n", enf.c_str(), doc.LastError().c_str());
      return 1;
    }
  } catch (const qv::FileException& e) {
    std::fprintf(stderr, "recognise: %s\n", e.what());
    return 1;
  }
  return status;
}
