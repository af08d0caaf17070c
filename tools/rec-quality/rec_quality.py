#!/usr/bin/env python3
"""Recognition quality on engraved pages.

For each LilyPond source and page image given, the page is recognised into a
score (tools `recognise` and `enf2mid`), and the notes of the score's
performance are compared with the notes of LilyPond's own MIDI of the same
source, staff by staff in order. A note matches when its pitch matches in the
longest common subsequence of the staff's notes (ordered by onset, then
pitch); a match whose position in its measure also agrees is counted as
placed. Timed F1 asks the onset to agree as well, to the nearest sixteenth
from the start of the piece, so one wrong duration costs the notes after it;
grace notes are timed at their principal's onset
(the score plays a measure read short padded to its time signature, the
references do not, and a reference may start its pickup late: the
performance is lined up with the reference's as timed_alignment says);
each staff's first matched note off time is printed (bar, beat, quarters off)
to show where its rhythm starts to drift.
Heard F1 scores the page as a listener hears it: recognised with a new
score's options, played as the program plays it by default, every note of
the page matched by pitch and onset to the nearest sixteenth, nothing lined
up (grace notes timed at their principals all the same, and the notes of
a chord the score rolls, each a step later, at the roll's first onset: the
references play it plain, a listener hears it on its beat); the bar and beat
of the first reference note not heard are printed, and where it differs, the
heard F1 with each measure as long as its notes (a pickup not padded).
Prints per page the expected and found notes, precision, recall and F1, the
timed F1, the heard F1, the placed share of the matches, and per note value found/expected
(and the means of the pages, with the worst heard and the worst in pitch);
then per kind of sign the count in the recognised score against the count
LilyPond printed (clefs, the clef changes inside a line, keys, times,
rests, dynamics, slurs, ties, hairpins, endings, tuplet brackets, pedal
marks, chord diagrams, the marks at notes and the accidentals by kind); for tuplet
numbers, the brackets recorded with a number LilyPond printed (less those
with one it did not) against the brackets printed.

With --min-f1 F the exit status is 1 when a page falls below F (0..1) or
fails, with --min-timed-f1 F also when its timed F1 does; with
--exact-signs KIND,KIND... also when a page's count of one of those kinds
differs from what LilyPond printed (signs missed or invented).

With --fretboard-strings N the pages are recognised with chord diagrams of N
strings looked for (counted against the source's fret diagrams); with
--bowings, with bow marks looked for; with --endings, with ending brackets
looked for; with --implied, with a beam of three notes taken for a triplet;
with --no-triplets, without tuplets looked for.

LilyPond's MIDI and printed counts of each source are kept in reference/
beside it and used while the source is unchanged: --make-references makes
those out of date (needs lilypond, abc2midi or mscore3), --check-references
fails when one is.

usage: rec_quality.py --make-references|--check-references SOURCE.ly|FOLDER [...]
       rec_quality.py [--bin BUILD/bin] [--min-f1 F] [--min-timed-f1 F] [--exact-signs KINDS]
                      [--fretboard-strings N] [--bowings]
                      [--endings] [--implied] [--no-triplets] [--one-track] SOURCE.ly:PAGE.tif [...]
"""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from collections import Counter
from fractions import Fraction


def read_var(data, i):
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, i


def read_midi(path):
    """Tracks of (onset, duration, pitch) in quarters, and the measures: the
    (onset, bar length) of each time signature, in quarters."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a MIDI file")
    length, fmt, ntracks, division = struct.unpack(">IHHH", data[4:14])
    if division & 0x8000:
        raise ValueError(f"{path}: time-code division")
    i = 8 + length
    tracks = []
    meters = {}
    while i + 8 <= len(data) and len(tracks) < ntracks:
        tag, size = data[i:i + 4], struct.unpack(">I", data[i + 4:i + 8])[0]
        body = data[i + 8:i + 8 + size]
        i += 8 + size
        if tag != b"MTrk":
            continue
        tick, j, status, open_notes, notes = 0, 0, 0, {}, []
        while j < len(body):
            delta, j = read_var(body, j)
            tick += delta
            b = body[j]
            if b & 0x80:
                status = b
                j += 1
            if status == 0xFF:
                kind = body[j]
                n, j = read_var(body, j + 1)
                if kind == 0x58 and n >= 2:
                    meters[Fraction(tick, division)] = Fraction(body[j] * 4, 2 ** body[j + 1])
                j += n
                continue
            if status in (0xF0, 0xF7):
                n, j = read_var(body, j)
                j += n
                continue
            hi = status & 0xF0
            if hi in (0xC0, 0xD0):
                j += 1
                continue
            a, v = body[j], body[j + 1]
            j += 2
            key = (status & 0x0F, a)
            if hi == 0x90 and v > 0:
                open_notes[key] = tick
            elif hi == 0x80 or (hi == 0x90 and v == 0):
                if key in open_notes:
                    start = open_notes.pop(key)
                    notes.append((Fraction(start, division), Fraction(tick - start, division), a))
        if notes:
            tracks.append(sorted(notes, key=lambda n: (n[0], n[2])))
    meters.setdefault(Fraction(0), Fraction(4))
    return tracks, sorted(meters.items())


def in_bar(onset, meters):
    """Where an onset lies in its measure, in quarters."""
    start, bar = max((m for m in meters if m[0] <= onset), default=meters[0])
    return (onset - start) % bar


def pitch(note):
    return note[2]


def timed(note):
    """Pitch and onset to the nearest sixteenth."""
    return note[2], round(note[0] * 4)


def lcs_pairs(a, b, key=pitch):
    """Index pairs of a longest common subsequence of keys (pitches)."""
    a, b = [key(n) for n in a], [key(n) for n in b]
    n, m = len(a), len(b)
    t = [[0] * (m + 1) for _ in range(n + 1)]
    for x in range(n - 1, -1, -1):
        for y in range(m - 1, -1, -1):
            t[x][y] = t[x + 1][y + 1] + 1 if a[x] == b[y] else max(t[x + 1][y], t[x][y + 1])
    pairs, x, y = [], 0, 0
    while x < n and y < m:
        if a[x] == b[y]:
            pairs.append((x, y))
            x, y = x + 1, y + 1
        elif t[x + 1][y] >= t[x][y + 1]:
            x += 1
        else:
            y += 1
    return pairs


VALUES = {Fraction(4): "whole", Fraction(3): "half.", Fraction(2): "half", Fraction(3, 2): "quarter.",
          Fraction(1): "quarter", Fraction(1, 2): "eighth", Fraction(1, 4): "16th"}


def value_name(d):
    # LilyPond plays notes a little short; the nearest written value.
    best = min(VALUES, key=lambda v: abs(v - d))
    return VALUES[best]


# Printed objects LilyPond reports as it lays them out, by the kind the
# recognised score's records are counted under.
# Naturals that cancel a key at a line's end stand alone there and are read
# as a key change of their own (counted only there).
PRINTED = {"Clef": "clef", "KeySignature": "key", "KeyCancellation": "key", "TimeSignature": "time", "Rest": "rest",
           "MultiMeasureRest": "rest", "DynamicText": "dynamic", "Slur": "slur", "Tie": "tie",
           "Hairpin": "hairpin", "VoltaBracket": "ending", "TupletBracket": "tuplet", "SustainPedal": "pedal"}
RECORDS = {"clef": "clef", "kysg": "key", "tmsg": "time", "dyns": "dynamic", "slur": "slur", "tieb": "tie",
           "dyna": "hairpin", "tupl": "tuplet", "pedl": "pedal", "guch": "fretboard"}
# The barline byte whose low nibble names the first pass of an ending that
# starts there (record bytes from the length byte, 4, on in the dump).
BARLINE_ENDING_BYTE = 24
# Marks at a note, by LilyPond's articulation name; its marcato wedge is the
# soft accent.
SCRIPTS = {"staccato": "staccato", "tenuto": "tenuto", "accent": "accent", "marcato": "soft-accent",
           "fermata": "fermata", "upbow": "up-bow", "downbow": "down-bow"}
# Where a "stem" record holds each mark (byte, mask; bytes from the length
# byte, 4, on in the dump): the articulations in byte 21, fermata and
# bowings in byte 25.
STEM_MARKS = {"soft-accent": (21, 0x03), "accent": (21, 0x0C), "tenuto": (21, 0x30), "staccato": (21, 0xC0),
              "fermata": (25, 0x03), "up-bow": (25, 0x40), "down-bow": (25, 0x80)}
# Accidentals by LilyPond's alteration in semitones and by the "not~"
# record's code.
ALTERATIONS = {"1": "sharp", "-1": "flat", "0": "natural", "2": "double-sharp", "-2": "double-flat"}
ACCIDENTAL_CODES = {128: "sharp", 32: "flat", 8: "natural", 192: "double-sharp", 48: "double-flat"}
NOTE_ACCIDENTAL_BYTE = 12
# A clef change inside a line is drawn small: the clef record's code
# (byte 16) has its high bit set.
CLEF_CODE_BYTE = 16
CLEF_CHANGE_BIT = 0x80
KINDS = ["clef", "clef-change", "key", "time", "rest", "dynamic", "pedal", "slur", "tie", "hairpin", "ending", "tuplet",
         "tuplet-number", "fretboard"] + list(STEM_MARKS) + list(dict.fromkeys(ACCIDENTAL_CODES.values()))
# The tuplet's number byte (record bytes from the length byte, 4, on in the dump).
TUPLET_NUMBER_BYTE = 24
# Chord diagrams are markup, not layout objects: counted in the source.
FRET_DIAGRAM = re.compile(r"\\fret-diagram(?:-terse|-verbose)?\b")

COUNTER = r"""
#(define (qv-visible? grob)
  (let ((bv (ly:grob-property grob 'break-visibility #f)))
    (and (ly:grob? (ly:grob-system grob))
         (if (and (ly:item? grob) (vector? bv)) (vector-ref bv (+ 1 (ly:item-break-dir grob))) #t))))
#(define (qv-count name)
  (lambda (grob)
    (if (and (ly:grob-property grob 'stencil #f) (qv-visible? grob)
             (or (not (eq? name 'KeySignature)) (pair? (ly:grob-property grob 'alteration-alist)))
             (or (not (eq? name 'KeyCancellation)) (eqv? (ly:item-break-dir grob) -1)))
        (begin
          (format #t "QVCOUNT ~a~%" name)
          (if (and (eq? name 'Clef) (not (eqv? (ly:item-break-dir grob) 1))) (format #t "QVCLEFCHANGE~%"))))))
\layout { \context { \Score
  \override TupletNumber.after-line-breaking = #(lambda (grob)
    (if (qv-visible? grob)
        (format #t "QVTUPLET ~a~%" (ly:event-property (event-cause grob) 'denominator))))
  \override Script.after-line-breaking = #(lambda (grob)
    (if (qv-visible? grob)
        (format #t "QVSCRIPT ~a~%" (ly:event-property (event-cause grob) 'articulation-type))))
  \override Accidental.after-line-breaking = #(lambda (grob)
    (if (and (qv-visible? grob) (ly:grob-property grob 'stencil #f))
        (format #t "QVACCIDENTAL ~a~%" (* 2 (ly:grob-property grob 'alteration)))))
""" + "".join(f"  \\override {g}.after-line-breaking = #(qv-count '{g})\n" for g in PRINTED) + "} }\n"


def printed_counts(output):
    counts = dict.fromkeys(KINDS, 0)
    for name in re.findall(r"QVCOUNT (\w+)", output):
        if name in PRINTED:
            counts[PRINTED[name]] += 1
    counts["clef-change"] = len(re.findall(r"QVCLEFCHANGE", output))
    counts["tuplet-number"] = [int(n) for n in re.findall(r"QVTUPLET (\d+)", output)]
    for name in re.findall(r"QVSCRIPT (\w+)", output):
        if name in SCRIPTS:
            counts[SCRIPTS[name]] += 1
    for alteration in re.findall(r"QVACCIDENTAL (\S+)", output):
        if alteration in ALTERATIONS:
            counts[ALTERATIONS[alteration]] += 1
    return counts


def dump_records(dump):
    """(tag, hex bytes, staff of its system) of each record of an enftool dump."""
    records, staff = [], -1
    for line in dump.splitlines():
        if re.match(r"\s+system \d+", line):
            staff = -1
        elif re.match(r"\s+staff flags", line):
            staff += 1
        m = re.match(r"^\s+\d+ (\S{4}) (\S*)", line)
        if m:
            records.append((m.group(1), m.group(2), staff))
    return records


def recorded_counts(dump):
    """Kinds of the records in an enftool dump; a rest is a stem without notes,
    an ending a barline of a system's first staff where one starts."""
    counts = dict.fromkeys(KINDS, 0)
    records = dump_records(dump)
    counts["tuplet-number"] = []
    for i, (tag, data, on) in enumerate(records):
        if tag in RECORDS:
            counts[RECORDS[tag]] += 1
        if tag == "tupl":
            at = 2 * (TUPLET_NUMBER_BYTE - 4)
            if len(data) >= at + 2:
                counts["tuplet-number"].append(int(data[at:at + 2], 16))
        elif tag == "clef":
            at = 2 * (CLEF_CODE_BYTE - 4)
            if len(data) >= at + 2 and int(data[at:at + 2], 16) & CLEF_CHANGE_BIT:
                counts["clef-change"] += 1
        elif tag == "not~":
            at = 2 * (NOTE_ACCIDENTAL_BYTE - 4)
            if len(data) >= at + 2 and int(data[at:at + 2], 16) in ACCIDENTAL_CODES:
                counts[ACCIDENTAL_CODES[int(data[at:at + 2], 16)]] += 1
        if tag == "stem":
            for kind, (byte, mask) in STEM_MARKS.items():
                at = 2 * (byte - 4)
                if len(data) >= at + 2 and int(data[at:at + 2], 16) & mask:
                    counts[kind] += 1
            # A stem's beam and tuplet records stand between it and its notes.
            j = i + 1
            while j < len(records) and records[j][0] in ("beam", "bea~", "tupl", "tup~"):
                j += 1
            if j >= len(records) or records[j][0] != "not~":
                counts["rest"] += 1
        elif tag == "barl" and on == 0:
            at = 2 * (BARLINE_ENDING_BYTE - 4)
            if len(data) >= at + 2 and int(data[at:at + 2], 16) & 0x0F:
                counts["ending"] += 1
    return counts


def is_abc(source):
    """ABC sources are engraved by abcm2ps and played by abc2midi: a second
    engraver, whose printed signs are not counted."""
    return source.endswith(".abc")


def is_musicxml(source):
    """MusicXML sources are engraved and played by mscore3, in several music
    fonts: a third engraver, whose printed signs are not counted either."""
    return source.endswith(".musicxml")


def counts_signs(source):
    return not is_abc(source) and not is_musicxml(source)


def midi_source_text(ly):
    """The source rewritten to also make a MIDI file and report what it prints."""
    text = open(ly).read()
    if not counts_signs(ly):
        return text
    if "\\score" in text:
        text = re.sub(r"\\layout\s*\{\s*\}", r"\\layout { } \\midi { }", text, count=1)
    else:
        head, body = [], []
        for line in text.splitlines():
            (head if not body and re.match(r"\s*(\\version|\\paper|\\header|%|$)", line) else body).append(line)
        music = "\n".join(body)
        # Repeat barlines written as plain bars are played as repeats too.
        played = re.sub(r'\\bar\s*"\.\|:"(.*?)\\bar\s*":\|\."', r"\\repeat volta 2 {\1}", music, flags=re.S)
        if "\\repeat volta" in played:
            # The score plays its repeats and endings: the MIDI comes from
            # the music unfolded, the printed counts from the music as printed.
            text = "\n".join(head) + f"\n\\score {{\n{music}\n\\layout {{ }}\n}}\n" + \
                f"\\score {{\n\\unfoldRepeats {{\n{played}\n}}\n\\midi {{ }}\n}}\n"
        else:
            # One layout only: a second would lay the music out twice.
            outputs = "\\midi { }" if any("\\layout" in line for line in body) else "\\layout { } \\midi { }"
            text = "\n".join(head) + "\n\\score {\n" + music + "\n" + outputs + "\n}\n"
    lines = text.split("\n")
    lines.insert(1, COUNTER)
    return "\n".join(lines)


# LilyPond's MIDI and printed counts of each source are made once and kept
# in reference/ beside the sources, named after the source and keyed by the
# hash of the rewritten source; a source without a current one is engraved
# into a cache outside the clone, when LilyPond is there.
REFERENCE_DIR = "reference"
KEY_LINE = "source-sha256 "
PRINTED_LINE = re.compile(r"QV[A-Z]+(?: \S+)?")


def reference_key(ly):
    return hashlib.sha256(midi_source_text(ly).encode()).hexdigest()


def reference_paths(ly, folder):
    stem = os.path.splitext(os.path.basename(ly))[0]
    return os.path.join(folder, stem + ".midi"), os.path.join(folder, stem + ".printed")


def committed_folder(ly):
    return os.path.join(os.path.dirname(os.path.abspath(ly)), REFERENCE_DIR)


def cache_folder(key):
    root = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(root, "quavertone-rec-quality", key)


def reference_current(ly, folder, key):
    midi, printed = reference_paths(ly, folder)
    if not os.path.isfile(midi) or not os.path.isfile(printed):
        return False
    with open(printed) as f:
        return f.readline().strip() == KEY_LINE + key


def make_reference(ly, folder):
    """Engraves the source with LilyPond and writes its MIDI and printed
    counts into folder (written whole, then moved into place)."""
    tool = "abc2midi" if is_abc(ly) else "mscore3" if is_musicxml(ly) else "lilypond"
    if not shutil.which(tool):
        raise RuntimeError(f"{ly}: no current reference in {committed_folder(ly)} and no {tool} to make one "
                           f"(install {tool}, then rec_quality.py --make-references {ly})")
    key = reference_key(ly)
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "source" + os.path.splitext(ly)[1])
        with open(src, "w") as f:
            f.write(midi_source_text(ly))
        if is_abc(ly):
            # Tune 1, notes only: no accompaniment, no dynamics' velocities.
            run(["abc2midi", src, "1", "-o", os.path.join(tmp, "ref.midi")], cwd=tmp)
            output = ""
        elif is_musicxml(ly):
            run(["env", "QT_QPA_PLATFORM=offscreen", "mscore3", "-o", os.path.join(tmp, "ref.mid"), src], cwd=tmp)
            os.replace(os.path.join(tmp, "ref.mid"), os.path.join(tmp, "ref.midi"))
            output = ""
        else:
            output = run(["lilypond", "-dno-print-pages", "-o", os.path.join(tmp, "ref"), src], cwd=tmp, both=True)
        midi, printed = reference_paths(ly, folder)
        with open(os.path.join(tmp, "printed"), "w") as f:
            f.write(KEY_LINE + key + "\n" + "".join(m + "\n" for m in PRINTED_LINE.findall(output)))
        os.replace(os.path.join(tmp, "ref.midi"), midi + ".part")
        os.replace(os.path.join(tmp, "printed"), printed + ".part")
        os.replace(midi + ".part", midi)
        os.replace(printed + ".part", printed)


def reference(ly):
    """Paths of the source's current MIDI and printed counts."""
    key = reference_key(ly)
    for folder in (committed_folder(ly), cache_folder(key)):
        if reference_current(ly, folder, key):
            return reference_paths(ly, folder)
    print(f"{os.path.basename(ly)}: reference out of date (rec_quality.py --make-references {ly})", file=sys.stderr)
    make_reference(ly, cache_folder(key))
    return reference_paths(ly, cache_folder(key))


def sources_of(args):
    """The .ly, .abc and .musicxml files named, and those of the folders named."""
    out = []
    for a in args:
        if os.path.isdir(a):
            out += sorted(os.path.join(a, n) for n in os.listdir(a) if n.endswith((".ly", ".abc", ".musicxml")))
        else:
            out.append(a)
    return out


def run(cmd, cwd=None, both=False):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {r.stderr.strip() or r.stdout.strip()}")
    return r.stdout + r.stderr if both else r.stdout


def sign_counts(found, printed):
    """(found, expected) of one kind; for tuplet numbers the brackets whose
    number matches a printed one, less those recorded with no printed match,
    against the printed brackets."""
    if not isinstance(printed, list):
        return found, printed
    left, hits = list(printed), 0
    for n in found:
        if n in left:
            left.remove(n)
            hits += 1
    return hits - (len(found) - hits), len(printed)


# Grace notes take no time of their own: LilyPond plays them just before
# their principal, shorter than a 32nd and closer together; the score plays
# them as File > Save As MIDI's option says. Both are timed at their
# principal's written onset, each note kept in the place it is played in.
GRACE_LONGEST = Fraction(1, 8)
GRACE_REACH = Fraction(1, 4)


def reference_graces(track):
    """Indices of a reference track's grace notes: at most a 32nd long and
    followed by the track's next onset sooner than a 32nd (a 32nd's own
    follows it a 32nd later)."""
    onsets = sorted({n[0] for n in track})
    graces = set()
    for i, n in enumerate(track):
        later = next((o for o in onsets if o > n[0]), None)
        if n[1] <= GRACE_LONGEST and later is not None and later - n[0] < GRACE_LONGEST:
            graces.add(i)
    return graces


def marked_graces(track, marks):
    """Indices of a track's grace notes as its maker listed them: (onset,
    pitch) pairs. A sixty-fourth is as short as a grace note and as soon
    followed, so only the maker can tell them apart."""
    left = Counter(marks)
    graces = set()
    for i, n in enumerate(track):
        if left[(n[0], n[2])] > 0:
            left[(n[0], n[2])] -= 1
            graces.add(i)
    return graces


def reference_tracks(midi, graces=None):
    """A reference MIDI's tracks, each grace note timed at its principal, and
    its measures; with graces (per track, the (onset, pitch) of each), those
    are the grace notes, else they are told by their length."""
    tracks, meters = read_midi(midi)
    return [graces_at_principals(t, reference_graces(t) if graces is None else
                                 marked_graces(t, graces[s] if s < len(graces) else []))
            for s, t in enumerate(tracks)], meters


def graces_at_principals(track, graces):
    """The track with each grace note's onset moved to the next onset of a
    note that is none, its order kept."""
    out = list(track)
    for i in sorted(graces, reverse=True):
        after = [out[j][0] for j in range(i + 1, len(out)) if j not in graces and out[j][0] >= track[i][0]]
        if after:
            out[i] = (after[0],) + track[i][1:]
    return out


def graces_at_written_onset(on_beat, before):
    """A track the score played with its grace notes on the beat, each grace
    group and its principal timed at the group's first onset, where the
    principal is written: the notes the same track played with its grace
    notes before the beat has elsewhere, chained a sixteenth apart at most."""
    other = Counter((n[0], n[2]) for n in before)
    moved = []
    for i, n in enumerate(on_beat):
        if other[(n[0], n[2])] > 0:
            other[(n[0], n[2])] -= 1
        else:
            moved.append(i)
    out = list(on_beat)
    start = last = None
    for i in moved:
        onset = on_beat[i][0]
        if last is None or onset - last > GRACE_REACH:
            start = onset
        last = onset
        out[i] = (start,) + on_beat[i][1:]
    return out


def played_graces_timed(on_beat, before):
    return [graces_at_written_onset(t, before[s] if s < len(before) else []) for s, t in enumerate(on_beat)]


# The program plays a rolled chord spread, each note a step later than the
# one before and all ending together; the references play it as a plain
# chord, and a listener hears the roll start on the written beat.
ROLL_SHORTEST = 3
ARPEGGIO_TAG = "arpg"
# The arpeggio's spread byte (its offset less the 4 bytes the dump leaves
# out); a roll's steps take at most spread/ROLL_SPREAD_UNIT of its first
# note's time, over the smallest power of two not below its notes.
ARPEGGIO_SPREAD_HEX = slice(2 * (22 - 4), 2 * (23 - 4))
ROLL_SPREAD_UNIT = 128


def roll_fits(step, count, first, end, spread):
    """Whether `count` onsets `step` apart from `first`, all ending at
    `end`, can be a roll of the given spread."""
    power = 1
    while power < count:
        power *= 2
    return step * power <= Fraction(spread, ROLL_SPREAD_UNIT) * (end - first)


def rolls_at_written_onset(tracks, dump):
    """The tracks the score played, each note of a roll timed at the roll's
    first onset, when the score's enftool dump holds an arpeggio record.
    Among the notes of the whole page that end together, a roll is a run of
    at least ROLL_SHORTEST whose onsets step by one equal non-zero step, no
    wider than the page's widest arpeggio spreads; the runs are taken
    smallest step first, then earliest, each as long as it goes, so that
    two rolls ending together (one a hand) are told apart and a plain chord
    ending with a roll is no part of it. A run of two, with unequal steps or
    wider (entries written one after another and held to one end) is left
    alone. Each track stays ordered by onset."""
    spread = max((int(data[ARPEGGIO_SPREAD_HEX], 16) for tag, data, _ in dump_records(dump)
                  if tag == ARPEGGIO_TAG and len(data) >= ARPEGGIO_SPREAD_HEX.stop), default=0)
    if not spread:
        return tracks
    ending = {}
    for s, t in enumerate(tracks):
        for i, n in enumerate(t):
            ending.setdefault(n[0] + n[1], []).append((n[0], s, i))
    out = [list(t) for t in tracks]
    for end, left in ending.items():
        left.sort()
        while len(left) >= ROLL_SHORTEST:
            at = sorted({n[0] for n in left})
            steps = sorted((b - a, a) for i, a in enumerate(at) for b in at[i + 1:]
                           if all(a + k * (b - a) in at for k in range(2, ROLL_SHORTEST)))
            for step, start in steps:
                run = [next(n for n in left if n[0] == start)]
                while True:
                    following = [n for n in left if n[0] == run[-1][0] + step]
                    if not following:
                        break
                    # The roll's next note on the same staff where one is there.
                    run.append(next((n for n in following if n[1] == run[-1][1]), following[0]))
                if roll_fits(step, len(run), start, end, spread):
                    break
            else:
                break
            for _, s, i in run:
                out[s][i] = (start,) + out[s][i][1:]
            left = [n for n in left if n not in run]
    return [sorted(t, key=lambda n: (n[0], n[2])) for t in out]


def first_downbeat_aligned(tracks, bar, unlocked):
    """The tracks with the notes after a first measure padded to `bar` moved
    back to where the measure's own length (the second time signature of the
    score played unlocked) ends it."""
    pad = bar - unlocked[1][0] if len(unlocked) > 1 else 0
    if pad <= 0:
        return tracks
    return [[(n[0] - pad if n[0] >= bar else n[0],) + n[1:] for n in t] for t in tracks]


def on_time_count(expected, found):
    return sum(len(lcs_pairs(exp, found[s] if s < len(found) else [], timed)) for s, exp in enumerate(expected))


def first_onset(tracks):
    return min((t[0][0] for t in tracks if t), default=None)


def shifted(tracks, by):
    return [[(n[0] + by,) + n[1:] for n in t] for t in tracks]


def timed_alignment(expected, found, bar, unlocked_tracks, unlocked_meters):
    """The score's performance lined up with the reference's for timing.
    The score plays a short measure (a pickup, at the start or again after a
    repeat sign) padded to its time signature, the references do not; and a
    reference may start its pickup late in a full measure where the score
    starts it at once (or the other way round), so their first onsets differ.
    Tried: the performance as played, with only its first downbeat moved to
    where its short first measure ends, played unlocked (every measure as
    long as its notes), and each of these moved so that its first onset is
    the reference's; the one with the most notes on time is kept, the
    earliest on ties (a measure read short in the middle stays padded, so
    the notes after it keep their time)."""
    candidates = [found, first_downbeat_aligned(found, bar, unlocked_meters)]
    if unlocked_tracks:
        candidates.append(unlocked_tracks)
    start = first_onset(expected)
    for c in list(candidates):
        at = first_onset(c)
        if start is not None and at is not None and at != start:
            candidates.append(shifted(c, start - at))
    best, most = found, -1
    for c in candidates:
        count = on_time_count(expected, c)
        if count > most:
            best, most = c, count
    return best


def heard_keys(tracks):
    """Every note of the page as a listener hears it: its pitch and its onset
    to the nearest sixteenth from the start, whatever staff plays it."""
    return Counter(timed(n) for t in tracks for n in t)


def heard_count(expected, found):
    """Notes heard at the reference's pitch and onset: no staff scored on its
    own, no performance moved or played another way to line it up."""
    return sum((heard_keys(expected) & heard_keys(found)).values())


def first_unheard(expected, found, meters):
    """Where the page first sounds wrong: the bar and beat (from 1, in the
    reference's measures) of the earliest reference note not heard at its
    pitch and onset; None when every one is."""
    missing = heard_keys(expected) - heard_keys(found)
    if not missing:
        return None
    pitch, at = min(missing, key=lambda k: (k[1], k[0]))
    return where(Fraction(at, 4), meters)


def where(onset, meters):
    """The bar and beat (from 1) of an onset in the measures given."""
    start, bar = max((m for m in meters if m[0] <= onset), default=meters[0])
    return f"bar {sum(1 for m in bar_starts(meters, onset))} beat {float((onset - start) % bar) + 1:g}"


def with_pickup(meters, pickup):
    """The measures with a first one `pickup` quarters long, the reference's
    first time signature starting after it."""
    if not pickup:
        return meters
    later = [m for m in meters if m[0] >= pickup]
    if not later or later[0][0] > pickup:
        later.insert(0, (Fraction(pickup), meters[0][1]))
    return [(Fraction(0), Fraction(pickup))] + later


def bar_starts(meters, until):
    """The onsets of the reference's measures up to `until`."""
    for i, (start, bar) in enumerate(meters):
        end = meters[i + 1][0] if i + 1 < len(meters) else until + bar
        at = start
        while at < end and at <= until:
            yield at
            at += bar


def first_drift(exp, got, pairs, meters):
    """Where a staff's rhythm first goes wrong: the bar and beat (from 1) of
    the first matched note whose onset is off by a sixteenth or more, and by
    how many quarters; None when every matched note is on time."""
    for x, y in pairs:
        off = got[y][0] - exp[x][0]
        if abs(off) >= Fraction(1, 4):
            return f"{where(exp[x][0], meters)} ({float(off):+g})"
    return None


def f1_score(matched, expected, found):
    return 2 * matched / (expected + found) if expected + found else 0.0


def recognise_and_play(page, bindir, tmp, name, strings, options):
    """The page recognised with the options given into an ENF file, its
    enftool dump, and the function that plays it with enf2mid's flags: its
    tracks, each grace note and its principal and each rolled chord's notes
    at their written onset, and its time signatures."""
    enf, mid = os.path.join(tmp, name + ".enf"), os.path.join(tmp, name + ".mid")
    run(["env", "QT_QPA_PLATFORM=offscreen", os.path.join(bindir, "recognise"), page, "--enf", enf,
         "--fretboard-strings", str(strings)] + list(options))
    dump = run([os.path.join(bindir, "enftool"), "dump", enf])

    def played(*flags):
        # Grace notes on the beat move their principal later; the run
        # with them before the beat tells which notes they are.
        run([os.path.join(bindir, "enf2mid"), "--grace-before-beat", *flags, enf, mid])
        before = rolls_at_written_onset(read_midi(mid)[0], dump)
        run([os.path.join(bindir, "enf2mid"), *flags, enf, mid])
        on_beat, marks = read_midi(mid)
        return played_graces_timed(rolls_at_written_onset(on_beat, dump), before), marks

    return dump, played


def measure(ly, page, bindir, strings=0, options=(), one_track=False, graces=None, pickup=None, heard_options=()):
    ref_midi, ref_printed = reference(ly)
    with open(ref_printed) as f:
        printed = printed_counts(f.read())
    printed["fretboard"] = len(FRET_DIAGRAM.findall(open(ly).read()))
    expected, meters = reference_tracks(ref_midi, graces)
    meters = with_pickup(meters, pickup)
    with tempfile.TemporaryDirectory() as tmp:
        dump, played = recognise_and_play(page, bindir, tmp, "page", strings, options)
        found, meters_f = played()
        # As a listener hears it: the page recognised with a new score's
        # options and played as the program plays it by default (or, to
        # show what an option changes, with the options given for it).
        heard, heard_play = found, played
        if strings or tuple(options) != tuple(heard_options):
            heard_play = recognise_and_play(page, bindir, tmp, "heard", 0, heard_options)[1]
            heard = heard_play()[0]
        heard_on_time = heard_count(expected, heard)
        # The score plays a short measure padded to the time signature,
        # unless it opens the piece or a repeat sign splits it; LilyPond
        # and abc2midi do not.
        unlocked_tracks, unlocked = played("--unlocked")
        # The same with each measure as long as its notes: a page whose
        # time signature was lost is heard late by the padding alone.
        heard_unlocked = unlocked_tracks if heard_play is played else heard_play("--unlocked")[0]
        heard_unlocked_on_time = heard_count(expected, heard_unlocked)
        heard_off = first_unheard(expected, heard, meters)
        heard_total = sum(len(t) for t in heard)
        found = timed_alignment(expected, found, meters_f[0][1], unlocked_tracks, unlocked)
        recorded = recorded_counts(dump)
    if one_track:
        # LilyPond plays a note on the staff it is printed on, the score in
        # its voice's staff: a note drawn on the other staff counts in either.
        expected = [sorted((n for t in expected for n in t), key=lambda n: (n[0], n[2]))]
        found = [sorted((n for t in found for n in t), key=lambda n: (n[0], n[2]))]
    total_e = sum(len(t) for t in expected)
    total_f = sum(len(t) for t in found)
    matched = placed = on_time = 0
    kinds = {}
    drift = []
    for s, exp in enumerate(expected):
        got = found[s] if s < len(found) else []
        pairs = lcs_pairs(exp, got)
        hit = {x for x, _ in pairs}
        for x, y in pairs:
            # To the nearest sixteenth, as timed: abc2midi starts each note a tick late.
            # Both in the reference's measures: it marks no pickup, the score played
            # unlocked marks one with a short time signature of its own.
            if round(in_bar(exp[x][0], meters) * 4) == round(in_bar(got[y][0], meters) * 4):
                placed += 1
        late = first_drift(exp, got, pairs, meters)
        if late:
            drift.append(f"{s + 1}:{late}")
        matched += len(pairs)
        on_time += len(lcs_pairs(exp, got, timed))
        for x, n in enumerate(exp):
            k = kinds.setdefault(value_name(n[1]), [0, 0])
            k[1] += 1
            k[0] += x in hit
    p = matched / total_f if total_f else 0.0
    r = matched / total_e if total_e else 0.0
    f1 = f1_score(matched, total_e, total_f)
    return {"staves": (len(expected), len(found)), "expected": total_e, "found": total_f, "matched": matched,
            "timed_f1": f1_score(on_time, total_e, total_f),
            "heard_f1": f1_score(heard_on_time, total_e, heard_total),
            "heard_unlocked_f1": f1_score(heard_unlocked_on_time, total_e, sum(len(t) for t in heard_unlocked)),
            "placed": placed, "p": p, "r": r, "f1": f1, "kinds": kinds,
            "signs": {} if not counts_signs(ly) else {k: sign_counts(recorded[k], printed[k]) for k in KINDS}, "drift": drift,
            "heard_off": heard_off}


def references(argv):
    """--make-references / --check-references SOURCE.ly|FOLDER..."""
    sources = sources_of(argv[1:])
    if not sources:
        print("no sources named", file=sys.stderr)
        return 2
    stale = [ly for ly in sources if not reference_current(ly, committed_folder(ly), reference_key(ly))]
    if argv[0] == "--check-references":
        for ly in stale:
            print(f"{ly}: reference missing or out of date; run rec_quality.py --make-references {ly}")
        print(f"{len(sources) - len(stale)} of {len(sources)} references current")
        return 1 if stale else 0
    for ly in stale:
        make_reference(ly, committed_folder(ly))
        print(f"made {reference_paths(ly, committed_folder(ly))[0]}")
    return 0


def main(argv):
    if argv and argv[0] in ("--make-references", "--check-references"):
        return references(argv)
    bindir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "bin")
    floor = None
    timed_floor = None
    exact = []
    strings = 0
    options = []
    switches = ("--bowings", "--endings", "--implied", "--no-triplets")
    one_track = False
    while argv and argv[0] in switches + ("--one-track",) or len(argv) >= 2 and argv[0] in ("--bin", "--min-f1", "--min-timed-f1",
                                                                         "--exact-signs", "--fretboard-strings"):
        if argv[0] == "--one-track":
            one_track = True
            argv = argv[1:]
            continue
        if argv[0] in switches:
            options.append(argv[0])
            argv = argv[1:]
            continue
        if argv[0] == "--fretboard-strings":
            strings = int(argv[1])
        elif argv[0] == "--bin":
            bindir = argv[1]
        elif argv[0] == "--min-timed-f1":
            timed_floor = float(argv[1])
        elif argv[0] == "--exact-signs":
            exact = [k for k in argv[1].split(",") if k]
            unknown = [k for k in exact if k not in KINDS]
            if unknown:
                print(f"unknown kinds: {', '.join(unknown)}", file=sys.stderr)
                return 2
        else:
            floor = float(argv[1])
        argv = argv[2:]
    status = 0
    if not argv:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    print(f"{'page':34} {'staves':>7} {'exp':>5} {'found':>5} {'match':>5} {'P':>6} {'R':>6} {'F1':>6} {'timed':>6} {'heard':>6} {'placed':>6}  per value")
    scores = []
    for arg in argv:
        ly, _, page = arg.partition(":")
        try:
            m = measure(ly, page, bindir, strings, options, one_track)
        except (RuntimeError, ValueError, OSError) as e:
            print(f"{os.path.basename(page):34} error: {e}")
            status = 1
            continue
        kinds = " ".join(f"{k} {v[0]}/{v[1]}" for k, v in sorted(m["kinds"].items()))
        placed = m["placed"] / m["matched"] if m["matched"] else 0.0
        print(f"{os.path.basename(page):34} {m['staves'][0]:>3}/{m['staves'][1]:<3} {m['expected']:5} {m['found']:5} "
              f"{m['matched']:5} {m['p']:6.1%} {m['r']:6.1%} {m['f1']:6.1%} {m['timed_f1']:6.1%} {m['heard_f1']:6.1%} {placed:6.1%}  {kinds}")
        scores.append((m["f1"], m["timed_f1"], m["heard_f1"], os.path.basename(page)))
        signs = " ".join(f"{k} {f}/{e}" for k, (f, e) in m["signs"].items() if f or e)
        if signs:
            print(f"{'':34} signs: {signs}")
        if m["drift"]:
            print(f"{'':34} first off time (staff:where): {', '.join(m['drift'])}")
        if m["heard_off"]:
            print(f"{'':34} first heard wrong: {m['heard_off']}")
        if m["heard_unlocked_f1"] != m["heard_f1"]:
            print(f"{'':34} heard with measures as long as their notes: {m['heard_unlocked_f1']:.1%}")
        if floor is not None and m["f1"] < floor or timed_floor is not None and m["timed_f1"] < timed_floor:
            status = 1
        wrong = [f"{k} {m['signs'][k][0]}/{m['signs'][k][1]}" for k in exact
                 if k in m["signs"] and m["signs"][k][0] != m["signs"][k][1]]
        if wrong:
            print(f"{'':34} signs off: {' '.join(wrong)}")
            status = 1
    if len(scores) > 1:
        print(summary(scores))
    return status


def summary(scores):
    """The mean of (F1, timed F1, heard F1, page) over the pages, and the
    pages worst heard and worst in pitch: a mean hides the page that fails."""
    n = len(scores)
    heard = min(scores, key=lambda s: (s[2], s[0]))
    pitch = min(scores, key=lambda s: (s[0], s[2]))
    return (f"mean over {n} pages: F1 {sum(s[0] for s in scores) / n:.1%}, "
            f"timed F1 {sum(s[1] for s in scores) / n:.1%}, heard F1 {sum(s[2] for s in scores) / n:.1%}\n"
            f"worst heard: {heard[3]} (F1 {heard[0]:.1%}, heard F1 {heard[2]:.1%}); "
            f"worst pitch: {pitch[3]} (F1 {pitch[0]:.1%}, heard F1 {pitch[2]:.1%})")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
