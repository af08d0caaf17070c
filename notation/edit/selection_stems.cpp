// Commands on the selected stems of a section: beaming them into groups
// and turning them the other way.

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "notation/edit/note_playback.h"
#include "notation/edit/score_editor.h"
#include "notation/edit/selection_walk.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/beam_joining.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kEdit = 0;
// Top bit of byte 0, read alike from a system block and a staff block; on a system it takes in all
// its staves.
constexpr std::uint8_t kMarkWhole = 0x80;
constexpr std::uint8_t kNoteCountMask = 0xF0;
// Values for a stem's joints byte: the first goes to the stem that follows a selected barline, the
// second to the last stem of a group that a barline closes.
constexpr std::uint8_t kAfterBarline = 0xF0, kBeforeBarline = 0x0F;
constexpr std::uint8_t kSideBits = field::kNoteLeftOfStem | field::kNoteRightOfStem;
constexpr int kLayoutKeep = 0, kLayoutSettleUp = 3, kLayoutSettleDown = 2;

bool Selected(const std::uint8_t* r) { return r[field::kFlags] & field::kFlagSelected; }
bool HasNotes(const std::uint8_t* stem) { return stem[field::kStemFlags] & kNoteCountMask; }

// Start and continuation records keep the group id at different offsets, so the tag decides which
// field is read. Any other record gives -1.
int BeamId(const std::uint8_t* beam) {
  if (StoTagIs(beam, kTagBeam)) return Get16(beam, field::kBeamId);
  if (StoTagIs(beam, kTagBeamCont)) return Get16(beam, field::kBeamContId);
  return -1;
}

// The beam record right behind a stem, or null.
std::uint8_t* BeamAfter(const StaffRecordView& staff, int stem) {
  std::uint8_t* r = staff.At(stem + static_cast<int>(field::kStemSize));
  return r && (StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) ? r : nullptr;
}

// One group being formed: its stems in staff order.
struct Group {
  std::vector<int> stems;
  int direction = 0;
  int close = 0;  // 1 close, 2 close at a barline
};

// A group closed with the stems that will carry its beam records.
struct FormedGroup {
  std::vector<int> stems;
  int direction = 0;
};

}  // namespace

// Works in two passes: the first collects the beam ids found behind selected stems, the second
// detaches every stem whose beam bears one of those ids, selected or not. One selected stem
// therefore breaks up its whole group. Returns the number of detach calls that succeeded, or -1
// when the staff can't be read or a detach fails; beams already detached by then stay detached.
int CScoreEditor::UnbeamSelectedStems() {
  Activate();
  ScoreStore* store = GetStore();
  std::set<int> ids;
  {
    StaffRecordView staff(store, kEdit);
    if (!staff.ok()) return -1;
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off, field::kStemSize);
      if (!r || !StoTagIs(r, kTagStem) || !Selected(r)) continue;
      if (const std::uint8_t* beam = BeamAfter(staff, off)) ids.insert(BeamId(beam));
    }
  }
  int removed = 0;
  // Each detach moves the records behind it: look again from the start.
  for (bool again = !ids.empty(); again;) {
    again = false;
    StaffRecordView staff(store, kEdit);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off, field::kStemSize);
      if (!r || !StoTagIs(r, kTagStem)) continue;
      const std::uint8_t* beam = BeamAfter(staff, off);
      if (!beam || !ids.contains(BeamId(beam))) continue;
      if (DetachBeamFromStem(off) == 0) return -1;
      ++removed;
      again = true;
      break;
    }
  }
  return removed;
}

// Runs in fixed stages: remove the old beams, collect groups of stem offsets, insert the beam
// records, then number and lay out each group. The result counts the groups closed, including a
// lone stem that gets no beam; -1 means failure, and earlier changes are not undone.
int CScoreEditor::BeamSelectedStems(bool wholeStaff) {
  Activate();
  ScoreStore* store = GetStore();
  if (StoGetCursorLevel(store, kEdit) < kLevelStaff) return -1;
  if (UnbeamSelectedStems() < 0) return -1;

  // The groups, found on the staff as it stands; no record moves meanwhile.
  std::vector<FormedGroup> formed;
  int closed = 0;
  bool reachedEnd = false;
  {
    StaffRecordView staff(store, kEdit);
    // Ordinary and grace chords fill separate groups, so grace notes standing between two beamed
    // chords don't split the ordinary group.
    Group groups[2];
    int current = 0;  // 0 ordinary chords, 1 grace chords
    bool started = false, afterBarline = false;
    // Files a finished group in `formed` and empties it for the next one. An empty group only has
    // its close mark reset, so it is neither counted nor given a beam.
    auto closeGroup = [&](Group& g) {
      if (g.stems.empty()) {
        g.close = 0;
        return;
      }
      if (g.close == 2)
        if (std::uint8_t* last = staff.At(g.stems.back(), field::kStemSize)) last[field::kStemJoints] = kBeforeBarline;
      // A lone stem before a selected barline keeps a beam toward it, for
      // the group after the barline to join.
      if (g.stems.size() >= 2 || g.close == 2) formed.push_back({g.stems, g.direction});
      ++closed;
      g = {};
    };
    for (int off = 0; off >= 0 && !reachedEnd; off = staff.Next(off)) {
      std::uint8_t* r = staff.At(off);
      if (!r) break;
      // A chord record precedes its stems, so the kind noted here holds for the stems up to the
      // next chord record.
      if (StoTagIs(r, kTagVrte)) current = 0;
      else if (StoTagIs(r, kTagGrcn)) current = 1;
      if (StoTagIs(r, kTagStem) && staff.At(off, field::kStemSize)) {
        // wholeStaff only lets the start fall on an unselected stem, which matters for a barline
        // met before the first selected one. Stems and barlines must still be selected to take
        // part.
        if (!started && (wholeStaff || Selected(r))) started = true;
        // Unselected stems and stems without notes are passed over: they neither join a group nor
        // close one.
        if (started && Selected(r) && HasNotes(r)) {
          if (afterBarline) r[field::kStemJoints] = kAfterBarline;
          afterBarline = false;
          Group& g = groups[current];
          // A stem with no beams of its own ends the group. For selected stems A and B with beams,
          // C without and D with, A and B close at C and D closes alone at the staff's end: two
          // groups closed, one formed.
          if (NotaBeamCount({r, field::kStemSize}) > 0) {
            // The first stem sets the direction for the whole group; later stems don't change it.
            if (g.stems.empty())
              g.direction = (r[field::kStemFlags] & field::kStemUp) ? field::kStemUp : field::kStemDown;
            g.stems.push_back(off);
          } else {
            g.close = std::max(g.close, 1);
          }
          // An ordinary stem ends the grace group before it, while a grace stem leaves the
          // ordinary group open.
          if (current == 0) groups[1].close = std::max(groups[1].close, 1);
        }
      } else if (StoTagIs(r, kTagBarl) && started && Selected(r)) {
        // Both groups close toward the barline, and the next selected stem with notes is marked as
        // following it.
        for (Group& g : groups) g.close = 2;
        afterBarline = true;
      } else if (StoTagIs(r, kTagSend)) {
        for (Group& g : groups) g.close = std::max(g.close, 1);
        reachedEnd = true;
      }
      // Closing waits until the record has been handled, so a group is filed before the next
      // record can add to it.
      for (Group& g : groups)
        if (g.close) closeGroup(g);
    }
  }
  // Without the end record the last groups were never closed. Leaving here means no beam record
  // has been inserted yet, though the old beams are already gone.
  if (!reachedEnd) return -1;

  // Beam records go in from the last stem back, so that no offset still to
  // be used moves.
  struct Attach {
    int stem;
    std::uint8_t mask;
    int direction;
  };
  std::vector<Attach> attaches;
  for (const FormedGroup& g : formed)
    for (std::size_t i = 0; i < g.stems.size(); ++i) {
      // The first stem beams to the right only, the last to the left only, and those between to
      // both sides. A lone stem counts as first, so its part-beam points right, toward the
      // barline.
      const std::uint8_t mask = i == 0                    ? field::kBeamsRight
                                : i + 1 == g.stems.size() ? field::kBeamsLeft
                                                          : static_cast<std::uint8_t>(0xFF);
      attaches.push_back({g.stems[i], mask, g.direction});
    }
  // Sorting runs over all groups together because a grace group can lie inside an ordinary one;
  // going group by group would not give descending offsets.
  std::sort(attaches.begin(), attaches.end(), [](const Attach& a, const Attach& b) { return a.stem > b.stem; });
  std::map<int, int> inserted;  // stem offset -> bytes inserted behind it
  for (const Attach& a : attaches) {
    // A lone stem's part-beam is started, not attached: it refuses a side
    // the stem already beams to.
    const bool lone = std::any_of(formed.begin(), formed.end(),
                                  [&](const FormedGroup& g) { return g.stems.size() == 1 && g.stems[0] == a.stem; });
    const int size =
        lone ? StartBeamAtStem(a.stem, a.mask, a.direction) : AttachBeamToStem(a.stem, a.mask, a.direction);
    if (size == 0) return -1;
    inserted[a.stem] = size;
  }
  // Turns an offset from before the insertions into the present one by adding what was inserted
  // behind earlier stems. With 30 bytes behind stem 100 and 20 behind stem 200, old offset 300
  // becomes 350, while 200 becomes 230, since a stem's own insertion lies after it.
  auto moved = [&](int off) {
    int shift = 0;
    for (const auto& [stem, size] : inserted)
      if (stem < off) shift += size;
    return off + shift;
  };
  // Number each group and lay its beam out.
  for (const FormedGroup& g : formed) {
    StaffRecordView staff(store, kEdit);
    const int first = moved(g.stems.front());
    // The group's first stem must now have a starting beam record right behind it; it carries the
    // id and the stem count, and the other stems' continuation records get the same id.
    std::uint8_t* beam = staff.At(first + static_cast<int>(field::kStemSize), field::kBeamSize);
    if (!beam || !StoTagIs(beam, kTagBeam)) return -1;
    const int id = StoTakeBeamId(store);
    Set16(beam, field::kBeamId, id);
    beam[field::kBeamStems] = static_cast<std::uint8_t>(g.stems.size());
    for (std::size_t i = 1; i < g.stems.size(); ++i)
      if (std::uint8_t* cont = staff.At(moved(g.stems[i]) + static_cast<int>(field::kStemSize), field::kBeamContSize);
          cont && StoTagIs(cont, kTagBeamCont))
        Set16(cont, field::kBeamContId, id);
    ObjRenumberBeamGroup(store, kEdit, first + static_cast<int>(field::kStemSize));
    // Layout comes after numbering, when all records of the group already share their id.
    LayoutBeamGroup(first, g.direction == field::kStemUp ? kLayoutSettleUp : kLayoutSettleDown, kEdit);
  }
  StoRewindStaff(store, kEdit);
  return closed;
}

// Returns -1 without calling `work` when the cursor can't be saved or stands above section level.
// A later failure is only noted, and it discards the total at the end.
int NotaForMarkedStaves(CScoreEditor& e, const std::function<int(bool whole)>& work) {
  ScoreStore* store = e.GetStore();
  CursorPosition saved;
  if (!StoSaveCursorPosition(store, kEdit, saved) || StoGetCursorLevel(store, kEdit) < kLevelSection) return -1;
  int total = 0;
  bool failed = false;
  // Closing the page brings the cursor back to section level, so the walk starts at page 0
  // wherever the cursor stood.
  StoClosePage(store, kEdit);
  for (int p = 0; StoSeekPage(store, kEdit, p); ++p)
    for (int y = 0; StoSeekSystem(store, kEdit, y); ++y) {
      const bool whole = store->cursors[kEdit].pSystem[0] & kMarkWhole;
      for (int k = 0; StoSeekStaff(store, kEdit, k); ++k) {
        if (!whole && !(store->cursors[kEdit].pStaff[0] & kMarkWhole)) continue;
        const int r = work(whole);
        if (r < 0) failed = true;
        else total += r;
      }
      StoCloseSystem(store, kEdit);
    }
  StoRestoreCursorPosition(store, kEdit, saved);
  return failed ? -1 : total;
}

// Beams each marked staff and then brings sound, barline joins, chords and slurs into line with
// the new groups. The result is the sum of the groups closed, or -1 when a staff fails.
int CScoreEditor::BeamSelectionInSection() {
  Activate();
  ScoreStore* store = GetStore();
  return NotaForMarkedStaves(*this, [this, store](bool whole) {
    NotePlayback* playback = NotaNotePlayback();
    // MIDI updates are held off while the beams are rebuilt. They are switched on again before the
    // early return below, so a staff with nothing to beam or a failure doesn't leave them off.
    if (playback) playback->SetMidiUpdateEnabled(false);
    int formed = BeamSelectedStems(whole);
    StoRewindStaff(store, kEdit);
    if (playback) playback->SetMidiUpdateEnabled(true);
    if (formed <= 0) return formed;
    // The new groups sound, may join groups over barlines, and the chords
    // and slurs under them are laid out again.
    if (playback) {
      playback->UpdateMidiForNote(store, kEdit);
      if (playback->JoinBeamsAcrossBarlines(store, kEdit)) playback->RelayoutStaffChords(store, kEdit);
    }
    // Comes after the joining, so that a part-beam left at a barline has first had its chance to
    // find a partner.
    RepairOrphanBeams();
    if (RelayoutChordsAndSlurs(whole, 1) == -1) formed = -1;
    return formed;
  });
}

// Turns the stems of each marked staff in one walk that also notes which chords and beam groups
// need layout. Layout follows once the walk is over: chords, then beams, then slurs. Returns the
// number of stems turned, or -1 when a staff fails.
int CScoreEditor::FlipSelectedStems() {
  Activate();
  ScoreStore* store = GetStore();
  return NotaForMarkedStaves(*this, [this, store](bool whole) {
    int turned = 0;
    int lastTurned = -1;
    std::uint8_t remembered = 0;
    std::vector<int> chords;                  // voice records to lay out again
    std::vector<std::pair<int, int>> groups;  // turned stems in beam groups, with the layout mode
    int chord = -1;
    bool chordTurned = false, sawEnd = false;
    bool afterTurned = false;
    {
      StaffRecordView staff(store, kEdit);
      for (int off = 0; off >= 0; off = staff.Next(off)) {
        std::uint8_t* r = staff.At(off);
        if (!r) break;
        // A new chord record closes the account of the one before it, which is listed once however
        // many of its stems were turned.
        if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
          if (chordTurned) chords.push_back(chord);
          chord = off;
          chordTurned = false;
          afterTurned = false;
        } else if (StoTagIs(r, kTagStem) && staff.At(off, field::kStemSize)) {
          afterTurned = false;
          if (whole || Selected(r)) {
            std::uint8_t& flags = r[field::kStemFlags];
            // A stem with neither direction bit set has nothing to turn and is not counted.
            if (HasNotes(r) && (flags & (field::kStemUp | field::kStemDown))) {
              const bool up = flags & field::kStemUp;
              flags = static_cast<std::uint8_t>((flags & ~(field::kStemUp | field::kStemDown)) |
                                                (up ? field::kStemDown : field::kStemUp));
              // Kept before the flipped bit is cleared below, because the later steps toggle the
              // bit from its earlier state.
              remembered = r[field::kStemFlipped];
              lastTurned = off;
              ++turned;
              chordTurned = true;
              afterTurned = true;
            }
            if (!(flags & field::kStemBeamed))
              r[field::kStemFlipped] &= static_cast<std::uint8_t>(~field::kStemFlippedBit);
          }
        } else if (StoTagIs(r, kTagNote) && afterTurned) {
          // Only a note on exactly one side changes over; XOR with both bits leaves the opposite
          // one. Notes with both bits or neither stay as they are.
          const std::uint8_t side = r[field::kNoteSide] & kSideBits;
          if (side == field::kNoteLeftOfStem || side == field::kNoteRightOfStem)
            r[field::kNoteSide] = static_cast<std::uint8_t>((r[field::kNoteSide] & ~kSideBits) ^ side ^ kSideBits);
        } else if ((StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) && afterTurned) {
          std::uint8_t* stem = staff.At(lastTurned, field::kStemSize);
          // A beam over several stems toggles the flipped bit and is listed for layout in the
          // stem's new direction. With a count of one or less the bit is cleared and no group
          // layout follows.
          const int count = StoTagIs(r, kTagBeam) ? r[field::kBeamStems] : r[field::kBeamContStems];
          if (count <= 1) stem[field::kStemFlipped] &= static_cast<std::uint8_t>(~field::kStemFlippedBit);
          else stem[field::kStemFlipped] = static_cast<std::uint8_t>(remembered ^ field::kStemFlippedBit);
          if (count > 1)
            groups.emplace_back(lastTurned,
                                (stem[field::kStemFlags] & field::kStemUp) ? kLayoutSettleUp : kLayoutSettleDown);
          afterTurned = false;
        } else if (StoTagIs(r, kTagSend)) {
          // No further chord record follows the last chord, so it is listed here.
          if (chordTurned) chords.push_back(chord);
          sawEnd = true;
          break;
        }
      }
    }
    if (!sawEnd) return -1;
    // Chords first: their layout may move the stems the beams start from.
    for (auto it = chords.rbegin(); it != chords.rend(); ++it)
      if (*it >= 0 && LayoutChord(*it, kLayoutKeep, kEdit) < 0) return -1;
    for (const auto& [stem, mode] : groups) LayoutBeamGroup(stem, mode, kEdit);
    StaffRecordView staff(store, kEdit);
    // A single unbeamed stem keeps a record of the turn: a clear flipped bit becomes set, and a
    // set one becomes clear. When several stems turn at once, the unbeamed ones keep the cleared
    // bit.
    if (turned == 1)
      if (std::uint8_t* stem = staff.At(lastTurned, field::kStemSize);
          stem && !(stem[field::kStemFlags] & field::kStemBeamed))
        stem[field::kStemFlipped] = static_cast<std::uint8_t>(remembered ^ field::kStemFlippedBit);
    if (turned > 0) {
      // The slurs over the chosen chords follow the turned stems.
      std::vector<int> chosen;
      // Slurs are addressed by chord number, counting ordinary and grace chords together, and not
      // by record offset.
      int index = 0;
      for (int off = 0; off >= 0; off = staff.Next(off)) {
        const std::uint8_t* r = staff.At(off);
        if (!r || StoTagIs(r, kTagSend)) break;
        if (!StoTagIs(r, kTagVrte) && !StoTagIs(r, kTagGrcn)) continue;
        if (whole || Selected(r)) chosen.push_back(index);
        ++index;
      }
      // The result is checked only after the MIDI update, so playback is refreshed for the turned
      // stems even if the slurs fail.
      const int shaped = ReshapeSlursOverChords(chosen, true);
      if (NotePlayback* playback = NotaNotePlayback()) playback->UpdateMidiForNote(store, kEdit);
      if (shaped < 0) return -1;
    }
    StoRewindStaff(store, kEdit);
    return turned;
  });
}

}  // namespace qv::notation
