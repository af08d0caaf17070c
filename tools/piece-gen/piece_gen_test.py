#!/usr/bin/env python3
"""The truth MIDI of fixed seeds agrees with what the generator wrote: the
MusicXML read back (repeats unfolded, ties joined, chords and voices by
their durations) gives the same notes at the same onsets, staff by staff,
and the same grace notes, which scoring against it times at their principals
and no other note; and, where lilypond is installed, LilyPond's own
MIDI of the .ly holds the same pitches at the same onsets.
Exits 77 (skipped) only when neither check could run."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from collections import Counter
from fractions import Fraction as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "rec-quality"))
import pages  # noqa: E402
import piece_gen  # noqa: E402
import rec_quality  # noqa: E402

# Seeds whose pieces hold between them a pickup, repeats with endings, a
# multi-bar rest, two voices, beams across staves, grace notes, tuplets,
# clef, key and metre changes.
SEEDS = [1, 5, 7, 12, 23]
LILYPOND_SEEDS = [1, 12]
STEP = {s: i for i, s in enumerate("CDEFGAB")}


def musicxml_notes(path):
    """Per staff: Counter of (onset, midi) of the notes as played, and the
    count of grace notes."""
    root = ET.parse(path).getroot()
    tracks, graces = [], []
    for part in root.findall("part"):
        measures = part.findall("measure")
        staves = int(part.findtext("measure/attributes/staves") or 1)
        base = len(tracks)
        tracks += [Counter() for _ in range(staves)]
        graces += [0] * staves
        divisions = 1
        order, i, forward, repeated = [], 0, 0, set()
        while i < len(measures):
            m = measures[i]
            endings = [e.get("number") for e in m.findall("barline/ending") if e.get("type") == "start"]
            if i in repeated and "1" in endings:
                i += 1
                continue
            if any(r.get("direction") == "forward" for r in m.findall("barline/repeat")):
                forward = i
            order.append(m)
            if any(r.get("direction") == "backward" for r in m.findall("barline/repeat")) and i not in repeated:
                repeated.add(i)
                repeated.update(range(forward, i + 1))
                i = forward
                continue
            i += 1
        at = F(0)
        held = {}
        for m in order:
            t, longest, last_onset = at, F(0), at
            for el in m:
                if el.tag == "attributes" and el.findtext("divisions"):
                    divisions = int(el.findtext("divisions"))
                elif el.tag == "backup":
                    t -= F(int(el.findtext("duration")), divisions)
                elif el.tag == "note":
                    staff = base + int(el.findtext("staff") or 1) - 1
                    if el.find("grace") is not None:
                        graces[staff] += 1
                        continue
                    d = F(int(el.findtext("duration")), divisions)
                    onset = last_onset if el.find("chord") is not None else t
                    if el.find("pitch") is not None:
                        p = el.find("pitch")
                        midi = 12 * (int(p.findtext("octave")) + 1) + [0, 2, 4, 5, 7, 9, 11][STEP[p.findtext("step")]] \
                            + int(p.findtext("alter") or 0)
                        ties = {x.get("type") for x in el.findall("tie")}
                        key = (el.findtext("voice"), midi)
                        if "stop" in ties and key in held:
                            start = held.pop(key)
                        else:
                            start = (staff, onset)
                            tracks[staff][(onset, midi)] += 1
                        if "start" in ties:
                            held[key] = start
                    if el.find("chord") is None:
                        last_onset = t
                        t += d
                    longest = max(longest, t - at)
            at += longest
    return tracks, graces


def truth_tracks(p):
    notes = piece_gen.truth_notes(p, marks=True)
    return [Counter((n[0], n[2]) for n in t if not n[3]) for t in notes], [sum(n[3] for n in t) for t in notes]


def scored_truth_faults(p, stem):
    """The truth as the pages are scored against it: every note at its own
    onset and each grace note at its principal's (a sixty-fourth is no grace
    note), also from a .json written before it listed the grace notes."""
    notes = piece_gen.truth_notes(p, marks=True)
    faults = []
    desc = json.load(open(stem + ".json"))
    del desc["graces"]
    with open(stem + "-old.json", "w") as f:
        json.dump(desc, f)
    shutil.copy(stem + ".mid", stem + "-old.mid")
    for mid in (stem + ".mid", stem + "-old.mid"):
        tracks, _ = rec_quality.reference_tracks(mid, pages.truth_graces(mid))
        for s, (want, got) in enumerate(zip(notes, tracks)):
            plain = Counter((n[0], n[2]) for n in want if not n[3])
            onsets = {n[0] for n in want if not n[3]}
            moved = Counter((n[0], n[2]) for n in got) - plain
            if plain - Counter((n[0], n[2]) for n in got) or sum(moved.values()) != sum(n[3] for n in want) \
                    or any(on not in onsets for on, _ in moved):
                faults.append(f"seed {p.seed} staff {s + 1}: scored as {sorted(moved)[:4]}")
    return faults


def main():
    failures = []
    lily = shutil.which("lilypond")
    with tempfile.TemporaryDirectory() as tmp:
        for seed in SEEDS:
            p = piece_gen.generate(seed, tmp)
            stem = os.path.join(tmp, p.name)
            want, want_graces = truth_tracks(p)
            got, got_graces = musicxml_notes(stem + ".musicxml")
            for s, (w, g) in enumerate(zip(want, got)):
                if w != g:
                    failures.append(f"seed {seed} staff {s + 1}: MusicXML {sorted((g - w).elements())[:4]} "
                                    f"truth {sorted((w - g).elements())[:4]}")
            if want_graces != got_graces:
                failures.append(f"seed {seed}: grace notes {got_graces} in the MusicXML, {want_graces} in the truth")
            failures += scored_truth_faults(p, stem)
            if lily and seed in LILYPOND_SEEDS:
                text = open(stem + ".ly").read().replace("\\layout { }", "\\midi { }")
                text = text.replace("\\score {\n<<", "\\score {\n\\unfoldRepeats <<")
                with open(stem + "-midi.ly", "w") as f:
                    f.write(text)
                subprocess.run(["lilypond", "-o", stem + "-midi", stem + "-midi.ly"], cwd=tmp,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                tracks, _ = rec_quality.read_midi(stem + "-midi.midi")
                # LilyPond's ticks round tuplets: onsets compared to a 96th of a quarter.
                grace_keys = Counter((round(n[0] * 96), n[2]) for t in piece_gen.truth_notes(p, marks=True)
                                     for n in t if n[3])
                ly = Counter((round(n[0] * 96), n[2]) for t in tracks for n in t)
                # LilyPond plays grace notes at other times: left out on both sides.
                ly = Counter({k: v for k, v in ly.items()})
                total = Counter((round(n[0] * 96), n[2]) for t in piece_gen.truth_notes(p, marks=True) for n in t
                                if not n[3])
                ly_graces = sum(grace_keys.values())
                if sum(ly.values()) != sum(total.values()) + ly_graces:
                    failures.append(f"seed {seed}: LilyPond plays {sum(ly.values())} notes, the truth "
                                    f"{sum(total.values())} and {ly_graces} grace notes")
                ly = ly - Counter({k: v for k, v in ly.items() if k not in total})
                if ly != total:
                    failures.append(f"seed {seed}: LilyPond plays {sorted((ly - total).elements())[:4]}, "
                                    f"the truth {sorted((total - ly).elements())[:4]}")
    for f in failures:
        print(f)
    print(f"{len(SEEDS)} pieces checked against their MusicXML{' and LilyPond' if lily else ''}: "
          f"{len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
