// The staff drawing dispatcher: every record of a staff handed to the drawer
// of its family in two passes (beams and staff-change lines under the rest),
// with the hidden rule and the colour rules every drawer starts from.

#include <algorithm>

#include "notation/draw/score_drawer.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kMusicFontKind = 0;
constexpr std::uint8_t kTieAcrossBreak = 0x01;

// These records keep their voice at field::kSpannerVoice; GetObjectColor reads the other line
// marks at a different field.
bool IsStartOfPair(const std::uint8_t* r) {
  return StoTagIs(r, kTagTril) || StoTagIs(r, kTagDyna) || StoTagIs(r, kTagTieb) || StoTagIs(r, kTagSlur);
}

}  // namespace

// Gives an empty Rect when the record is missing, has no rectangle or stores an empty one. The
// result is in device coordinates, with the staff's own position already added.
Rect CScoreDrawer::GetRecordDeviceRect(int cursor, int offset, const StaffMetrics& m) {
  std::uint8_t* r = StaffRecordView(GetStore(), cursor).At(offset);
  if (!r || !StoHasRect(r)) return {};
  const Rect16 box = Rect16::FromRecord(RecordSpan(r));
  Rect d{box.left, box.top, box.right, box.bottom};
  // Emptiness is tested in page units, before scaling, so a box stored empty stays empty while a
  // thin one that rounds away still gets its pixel below.
  if (d.right <= d.left || d.bottom <= d.top) return {};
  m.MapRectToDevice(d);
  // A box never maps to nothing: it keeps a pixel of width and height.
  d.right = std::max(d.right, d.left + 1);
  d.bottom = std::max(d.bottom, d.top + 1);
  d.Offset(m.deviceX, m.deviceY);
  return d;
}

// Picks the base colour by colour mode; any mode other than ByVoice and ByPart gives the fallback.
// A voice of -1 means none and takes the noVoice colour in both modes. Other voices are reduced to
// their low two bits, so voice 5 shares the colour of voice 1.
ColorRef CScoreDrawer::GetVoiceColor(int cursor, int voice, ColorRef fallback, int part) {
  const NotationSettings& s = Settings();
  if (s.colourMode == ColourMode::ByVoice)
    return voice == -1 ? s.noVoice : s.voiceColours[static_cast<std::size_t>(voice & 3)];
  if (s.colourMode != ColourMode::ByPart) return fallback;
  if (voice == -1) return s.noVoice;
  // A part of -1 asks for a lookup in the staff's layout entry, which holds one part byte for each
  // of four voices. Without a layout block, or with a staff index outside it, part 0 is used.
  if (part == -1) {
    part = 0;
    const std::uint8_t* layoutBlock = FindStaffLayout(cursor);
    const int staff = GetStaffIndex(cursor);
    if (layoutBlock && staff >= 0 && staff < Get16(layoutBlock, layout::kLayoutCount) && staff < kMaxStaves)
      part = layoutBlock[layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize +
                         layout::kEntryParts + static_cast<std::size_t>(voice & 3)];
  }
  // The part may come from a stored byte, so it is checked before it indexes the part table.
  if (part < 0 || part >= kMaxParts) return fallback;
  return Get32(GetStore()->partTable.data(),
               layout::kPartEntries + static_cast<std::size_t>(part) * kPartEntrySize + layout::kPartSettings);
}

namespace {

// What the colour rules need to know of a record. hasVoice tells a record that carries a voice
// field from one that has none; a voice of -1 can occur with either.
struct ColourInputs {
  int voice = -1;
  bool hasVoice = false;
  RecordTag tag;
  std::uint8_t flags = 0;
};

}  // namespace

// Applies the overriding colours on top of the base colour. Each later rule replaces the result of
// the earlier ones, so the order of the lines is their priority: a hidden record that is also
// selected shows the selection colour, and m_singleStaffDrawing beats everything above it. Moving
// a line changes which state the user sees.
static ColorRef ApplyColourRules(CScoreDrawer& e, int cursor, const ColourInputs& in, ColorRef colour,
                                 const StaffMetrics& m) {
  const NotationSettings& s = e.Settings();
  if ((s.editMode & kModeHiddenSymbols) && (in.flags & field::kFlagHidden)) {
    if (in.hasVoice && s.colourMode != ColourMode::Black)
      colour = in.voice == -1 ? s.noVoice : s.hiddenVoiceColours[static_cast<std::size_t>(in.voice & 3)];
    else colour = s.hidden;
  }
  if ((s.editMode & kModeEditShape) && ObjMatchTagFilter(in.tag, true)) colour = kEditShapeColour;
  if (s.showActiveStaff && !m.currentStaff) colour = kInactiveStaffColour;
  const std::uint8_t* system = e.GetSystemBlock(cursor);
  // A record counts as selected by its own flag or by the 0x80 bit of its whole system. The
  // selection colour is for the screen alone, hence the OnPaper test.
  const bool selected = (in.flags & field::kFlagSelected) || (system && (system[layout::kSystemFlags] & 0x80));
  if (selected && !e.OnPaper()) colour = kSelectedColour;
  if (s.controllerState == 2 || s.controllerState == 3) colour = s.dimmed;
  // Cursor 3 takes the normal colour whatever the selection, edit or dimming rules chose before;
  // only single staff drawing still overrides it.
  if (cursor == 3) colour = s.normal;
  if (e.m_singleStaffDrawing) colour = s.dimmed;
  return colour;
}

// Stems read their voice through StemView, so they have their own entry to the colour rules;
// DrawStaffChangeLines uses it to match its lines to the chord. A missing or too short record
// gives the normal colour.
ColorRef CScoreDrawer::GetStemColor(int cursor, int offset, const StaffMetrics& m) {
  const std::uint8_t* r = StaffRecordView(GetStore(), cursor).At(offset, StemView::kSize);
  if (!r) return Settings().normal;
  const StemView stem(r);
  ColourInputs in{stem.Voice(), true, kTagStem, stem.Flags()};
  return ApplyColourRules(*this, cursor, in, GetVoiceColor(cursor, in.voice, Settings().normal, -1), m);
}

// Finds the voice of a record where its family stores one, then runs the same rules as
// GetStemColor. The size tests keep the two-byte read inside the record; one too short for the
// field is coloured as if it had no voice.
ColorRef CScoreDrawer::GetObjectColor(int cursor, int offset, const StaffMetrics& m) {
  std::uint8_t* r = StaffRecordView(GetStore(), cursor).At(offset);
  if (!r) return Settings().normal;
  ColourInputs in{-1, false, RecordTag::Of(r), RecordView(r).Flags()};
  const Bytes record = RecordSpan(r);
  if (IsStartOfPair(r) && record.size() >= field::kSpannerVoice + 2)
    in.voice = RecordWord(record, field::kSpannerVoice), in.hasVoice = true;
  else if ((StoTagIs(r, kTagAll8) || StoTagIs(r, kTagCres)) && record.size() >= span_field::kLineVoice + 2)
    in.voice = RecordWord(record, span_field::kLineVoice), in.hasVoice = true;
  const ColorRef start = in.hasVoice ? GetVoiceColor(cursor, in.voice, Settings().normal, -1) : Settings().normal;
  return ApplyColourRules(*this, cursor, in, start, m);
}

// Draws the chords of one voice or grace record. A record whose box lies outside the clip region
// is skipped whole, so its stems are never looked at. Within it, hidden stems are tested one by
// one, since a stem's flag is separate from its voice record's.
int CScoreDrawer::DrawVoice(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  const Rect box = GetRecordDeviceRect(cursor, offset, m);
  if (!dc.RectVisible(box)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, box, 0);
  StaffRecordView staff(GetStore(), cursor);
  StoSetCurrentNote(GetStore(), cursor, offset, 0, 0);
  for (int stem : staff.StemsOf(offset)) {
    std::uint8_t* s = staff.At(stem, field::kStemSize);
    // m_drawnRecord follows the stem while its chord is drawn, and is set back to the voice record
    // after the loop for the caller.
    m_drawnRecord = stem;
    if (s && NotaIsRecordVisible(dc, s[field::kFlags], Settings().editMode)) DrawChord(cursor, dc, stem, m, 0, 0);
  }
  m_drawnRecord = offset;
  return 1;
}

// Runs the step callback between two records. The cursor position is saved before and restored
// after, and the drawer is activated again first, so that drawing goes on from the same state even
// if the callback used the store. Nothing is restored when the save failed.
void CScoreDrawer::TellObjectDrawn(int cursor, int offset, RecordTag tag) {
  CursorPosition place{};
  const bool saved = StoSaveCursorPosition(GetStore(), cursor, place) != 0;
  m_afterObjectDrawn(offset, tag);
  Activate();
  if (saved) StoRestoreCursorPosition(GetStore(), cursor, place);
}

// Draws a whole staff: beams and staff-change lines, then the other families, then lyrics, and
// last the text under edit. Returns 0 as soon as a text record or the lyrics report failure,
// otherwise 1.
int CScoreDrawer::DrawStaffObjects(int cursor, gdi::DeviceContext& dc, const StaffMetrics& m) {
  Activate();
  const PaperScope paper(*this, dc);
  const int size = m.nominalSize ? m.deviceNominalSpacing : m.deviceSpacing;
  MusicFontSelector font(dc, kMusicFontKind, size, Settings().windowText, gdi::TRANSPARENT);
  StaffRecordView staff(GetStore(), cursor);
  const std::uint32_t mode = Settings().editMode;
  // Step drawing stops after each record a pass handled, where it shows.
  const auto stepStop = [&](int off, const std::uint8_t* r) {
    if (m_afterObjectDrawn && StoHasRect(r) && dc.RectVisible(GetRecordDeviceRect(cursor, off, m)))
      TellObjectDrawn(cursor, off, RecordTag::Of(r));
  };
  // Pass 1: under everything else.
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* r = staff.At(off);
    // Unlike the second pass, this one drops hidden records before stepStop, so they cause no stop
    // here.
    if (!r || !NotaIsRecordVisible(dc, r[field::kFlags], mode)) continue;
    m_drawnRecord = off;
    if (StoTagIs(r, kTagBeam)) {
      DrawBeam(cursor, dc, off, m);
      stepStop(off, r);
    } else if (StoTagIs(r, kTagNote) &&
               (r[field::kNoteSide] & (field::kNoteOnNextStaff | field::kNoteOnPreviousStaff))) {
      DrawStaffChangeLines(cursor, dc, off, m);
      stepStop(off, r);
    }
  }
  // Pass 2: the families, first matching tag wins. Step drawing stops at
  // every record of a family, hidden ones too; other tags are passed by.
  using Drawer = int (CScoreDrawer::*)(int, gdi::DeviceContext&, int, const StaffMetrics&);
  struct Family {
    RecordTag tag;
    Drawer draw;
  };
  // Beams and notes have no entry: beams were drawn in pass 1, and chords are reached through
  // DrawVoice. A new record family needs a row here, or the second pass skips it without a step
  // stop.
  static constexpr Family kFamilies[] = {
      {kTagAll8, &CScoreDrawer::DrawLineMark},      {kTagRitt, &CScoreDrawer::DrawLineMark},
      {kTagAcct, &CScoreDrawer::DrawLineMark},      {kTagCres, &CScoreDrawer::DrawLineMark},
      {kTagBowg, &CScoreDrawer::DrawTechniqueMark}, {kTagBrth, &CScoreDrawer::DrawTechniqueMark},
      {kTagPedl, &CScoreDrawer::DrawTechniqueMark}, {kTagFing, &CScoreDrawer::DrawTechniqueMark},
      {kTagKysg, &CScoreDrawer::DrawKeySignature},  {kTagRepe, &CScoreDrawer::DrawRepeatWord},
      {kTagDyna, &CScoreDrawer::DrawHairpin},       {kTagTieb, &CScoreDrawer::DrawCurve},
      {kTagSlur, &CScoreDrawer::DrawCurve},         {kTagPedd, &CScoreDrawer::DrawPedalLine},
      {kTagArpg, &CScoreDrawer::DrawArpeggio},      {kTagVrte, &CScoreDrawer::DrawVoice},
      {kTagGrcn, &CScoreDrawer::DrawVoice},         {kTagClef, &CScoreDrawer::DrawClef},
      {kTagTmsg, &CScoreDrawer::DrawTimeSignature}, {kTagTupl, &CScoreDrawer::DrawTuplet},
      {kTagTemk, &CScoreDrawer::DrawMetronomeMark}, {kTagTril, &CScoreDrawer::DrawTrill},
      {kTagBarl, &CScoreDrawer::DrawBarline},       {kTagDyns, &CScoreDrawer::DrawDynamic},
      {kTagTemp, &CScoreDrawer::DrawTempoWord},
  };
  // What the dynamics keep clear of is gathered once for the staff.
  struct Surroundings {
    CScoreDrawer& drawer;
    explicit Surroundings(CScoreDrawer& d) : drawer(d) {
      drawer.m_dynamicSurroundings.reset(), drawer.m_gatherSurroundings = true;
    }
    // Clearing in the destructor covers the early returns below as well, so surroundings gathered
    // for this staff cannot be used for the next.
    ~Surroundings() { drawer.m_dynamicSurroundings.reset(), drawer.m_gatherSurroundings = false; }
  } surroundings(*this);
  // Offset of the text under edit, filled in by DrawTextRecord through the pointer; -1 means there
  // is none.
  int edited = -1;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* r = staff.At(off);
    if (!r) continue;
    m_drawnRecord = off;
    const bool visible = NotaIsRecordVisible(dc, r[field::kFlags], mode);
    if (StoTagIs(r, kTagTieEnd)) {
      // Only the half of a tie across a system break draws from its end.
      if (visible && staff.At(off, kCurveRecordSize) && (r[kCurveFlags] & kTieAcrossBreak))
        DrawCurve(cursor, dc, off, m);
    } else if (StoTagIs(r, kTagText)) {
      // The text under edit waits to lie on top of everything.
      if (visible && !DrawTextRecord(cursor, dc, off, m, &edited)) {
        // m_drawnRecord goes back to -1 on each way out, so no record stays marked as being drawn.
        m_drawnRecord = -1;
        return 0;
      }
    } else if (StoTagIs(r, kTagSlurEnd)) {
      // The end of a slur has no ink of its own, as the curve is drawn from its start. With object
      // frames on, a dotted guide marks its anchor.
      const Rect d = GetRecordDeviceRect(cursor, off, m);
      if (visible && Settings().drawObjectFrames && dc.RectVisible(d)) {
        gdi::Pen old = dc.SelectPen({gdi::PenStyle::Dot, 0, kGuideColour});
        const int x = d.left + RecordWord(RecordSpan(r), record_field::kXOffset);
        dc.MoveTo(x, d.top);
        dc.LineTo(x, d.bottom);
        dc.SelectPen(old);
      }
    } else {
      const Family* family =
          std::find_if(std::begin(kFamilies), std::end(kFamilies), [&](const Family& f) { return StoTagIs(r, f.tag); });
      // The continue also passes over stepStop, whereas a hidden record of a known family is left
      // undrawn but still reaches it.
      if (family == std::end(kFamilies)) continue;
      if (visible) (this->*family->draw)(cursor, dc, off, m);
    }
    stepStop(off, r);
  }
  m_drawnRecord = -1;
  // Lyrics are drawn once for the staff rather than record by record, so m_drawnRecord is -1
  // meanwhile.
  if (!DrawLyricLines(cursor, dc, m)) return 0;
  m_drawnRecord = edited;
  // This call leaves out the edited pointer, which is what tells it from the deferring call in the
  // loop.
  if (edited >= 0) DrawTextRecord(cursor, dc, edited, m);
  m_drawnRecord = -1;
  return 1;
}

}  // namespace qv::notation
