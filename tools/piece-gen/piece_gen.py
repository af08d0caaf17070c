#!/usr/bin/env python3
"""Random but musical pieces with exact truth.

A seed makes one piece of about a page: its staves (one to eight, piano
staves braced, others bracketed), metres and their changes, a pickup,
dotted and double-dotted values down to sixty-fourths, tuplets with and
without brackets, rests of every length (whole-bar and multi-bar too),
grace notes, ties across barlines, two voices on a staff, beams across the
two staves of a piano, clef and key changes and repeats with endings.
The piece is written out as LilyPond, MusicXML and ABC, and its notes as
played (repeats unfolded, tied notes joined, grace notes just before their
principal) as a MIDI file of one track a staff: the truth the pages are
scored against, made here and never by an engraver. The .json lists the
features and, per staff, the grace notes of that MIDI.

usage: piece_gen.py SEED OUTDIR   (writes OUTDIR/NAME.{ly,musicxml,abc,mid,json})
"""

import json
import os
import random
import struct
import sys
from fractions import Fraction as F

STEPS = "CDEFGAB"
STEP_SEMIS = [0, 2, 4, 5, 7, 9, 11]
SHARP_ORDER = "FCGDAEB"
MAJOR_KEYS = {-5: "Db", -4: "Ab", -3: "Eb", -2: "Bb", -1: "F", 0: "C", 1: "G", 2: "D", 3: "A", 4: "E", 5: "B"}
# The lowest and highest diatonic step (octave * 7 + step) a clef's notes keep to.
CLEF_RANGE = {"treble": (4 * 7 + 0, 5 * 7 + 5), "bass": (2 * 7 + 4, 4 * 7 + 0), "alto": (3 * 7 + 0, 4 * 7 + 5)}
METERS = [(2, 4), (3, 4), (4, 4), (2, 2), (3, 8), (6, 8), (9, 8), (12, 8), (5, 4), (7, 8), (11, 8)]
BASES = {F(4): 1, F(2): 2, F(1): 4, F(1, 2): 8, F(1, 4): 16, F(1, 8): 32, F(1, 16): 64}
TYPE_NAMES = {1: "whole", 2: "half", 4: "quarter", 8: "eighth", 16: "16th", 32: "32nd", 64: "64th"}
GRACE_STEP = F(1, 16)  # a grace note is played this long, just before its principal


def written(base, dots):
    """Quarters a value of the given base (1 whole, 4 quarter...) and dots lasts."""
    d = F(4, base)
    return d * (2 - F(1, 2 ** dots))


def value_of(d):
    """(base, dots) of a written length, or None."""
    for dots in (0, 1, 2):
        for base in (1, 2, 4, 8, 16, 32, 64):
            if written(base, dots) == d:
                return base, dots
    return None


class Note:
    """A note, chord or rest of one voice. pitches: (diatonic, alter) pairs,
    none for a rest."""

    def __init__(self, base, dots=0, pitches=(), tie=False):
        self.base, self.dots, self.pitches, self.tie = base, dots, list(pitches), tie
        self.graces = []          # [(diatonic, alter)] played before it
        self.slash = False        # one grace note drawn as an acciaccatura
        self.tuplet = None        # (actual, normal, bracket, 'start'|'mid'|'stop'|'only')
        self.staff = None         # the staff it is drawn on when not its voice's
        self.clef = None          # a clef change just before it
        self.measure_rest = False
        self.beam = None          # 'begin' | 'continue' | 'end'
        self.levels = {}          # beam level -> begin/continue/end/forward hook/backward hook
        self.fixed = None         # a whole-bar rest lasts its bar

    @property
    def rest(self):
        return not self.pitches

    def length(self):
        if self.fixed is not None:
            return self.fixed
        d = written(self.base, self.dots)
        if self.tuplet:
            d = d * self.tuplet[1] / self.tuplet[0]
        return d


def midi_of(p):
    dia, alter = p
    return 12 * (dia // 7 + 1) + STEP_SEMIS[dia % 7] + alter


def key_alter(fifths, step):
    if fifths > 0:
        return 1 if "CDEFGAB"[step] in SHARP_ORDER[:fifths] else 0
    if fifths < 0:
        return -1 if "CDEFGAB"[step] in SHARP_ORDER[::-1][:-fifths] else 0
    return 0


def beat_plan(num, den):
    """The beats of a bar: their lengths in quarters, each filled by one cell."""
    if den == 8 and num in (6, 9, 12):
        return [F(3, 2)] * (num // 3)
    if den == 8 and num == 3:
        return [F(3, 2)]
    if den == 8:
        groups = {5: [2, 3], 7: [2, 2, 3], 11: [3, 3, 3, 2]}.get(num, [2] * (num // 2) + [1] * (num % 2))
        return [F(g, 2) for g in groups]
    if den == 2:
        return [F(2)] * num
    return [F(1)] * num


# Rhythm cells: a beat's notes as (base, dots, is_rest), with tuplets as
# ('t', actual, normal, [(base, dots, rest)...]).
CELLS_QUARTER = [
    (8, [(4, 0, 0)]), (6, [(8, 0, 0), (8, 0, 0)]), (3, [(8, 1, 0), (16, 0, 0)]), (1, [(16, 0, 0), (8, 1, 0)]),
    (3, [(16, 0, 0)] * 4), (2, [(8, 0, 0), (16, 0, 0), (16, 0, 0)]), (2, [(16, 0, 0), (16, 0, 0), (8, 0, 0)]),
    (2, [("t", 3, 2, [(8, 0, 0)] * 3)]), (2, [(4, 0, 1)]), (1, [(8, 0, 1), (8, 0, 0)]), (1, [(8, 0, 0), (8, 0, 1)]),
    (1, [(32, 0, 0)] * 8), (1, [(8, 2, 0), (32, 0, 0)]), (1, [(16, 1, 0), (32, 0, 0), (8, 0, 0)]),
    (1, [(16, 0, 1), (16, 0, 0), (8, 0, 0)]), (1, [(8, 0, 0), (64, 0, 0), (64, 0, 0), (64, 0, 0), (64, 0, 0), (16, 0, 0)]),
    (1, [(16, 0, 0), (32, 0, 0), (32, 0, 0), (8, 0, 0)]), (1, [("t", 5, 4, [(16, 0, 0)] * 5)]),
    (1, [("t", 3, 2, [(16, 0, 0)] * 6)]), (1, [(16, 0, 0), (16, 0, 1), (8, 0, 0)]),
    (1, [("t", 3, 2, [(8, 0, 0), (8, 0, 1), (8, 0, 0)])]), (1, [(32, 0, 1), (32, 0, 0), (16, 0, 0), (8, 0, 0)]),
]
CELLS_DOTTED = [
    (6, [(4, 1, 0)]), (6, [(4, 0, 0), (8, 0, 0)]), (6, [(8, 0, 0)] * 3), (3, [(8, 1, 0), (16, 0, 0), (8, 0, 0)]),
    (2, [(16, 0, 0)] * 6), (2, [(8, 0, 0), (4, 0, 0)]), (2, [("t", 2, 3, [(8, 0, 0)] * 2)]), (2, [(4, 1, 1)]),
    (1, [(8, 0, 0), (8, 0, 1), (8, 0, 0)]), (1, [(8, 0, 0), (16, 0, 0), (16, 0, 0), (8, 0, 0)]),
    (1, [(4, 0, 1), (8, 0, 0)]), (1, [(16, 0, 0), (16, 0, 0), (8, 0, 0), (8, 0, 0)]),
]
CELLS_EIGHTH = [(6, [(8, 0, 0)]), (2, [(16, 0, 0), (16, 0, 0)]), (1, [(8, 0, 1)]), (1, [(16, 1, 0), (32, 0, 0)])]
CELLS_HALF = [(4, [(2, 0, 0)]), (3, [(4, 0, 0), (4, 0, 0)]), (2, [(4, 1, 0), (8, 0, 0)]), (1, [(2, 0, 1)]),
              (2, [(8, 0, 0)] * 4), (1, [("t", 3, 2, [(4, 0, 0)] * 3)]), (1, [(4, 0, 1), (4, 0, 0)]),
              (1, [(8, 0, 0), (8, 0, 0), (4, 0, 0)])]
# Simple cells for a second voice or a bass.
CELLS_PLAIN = {F(1): [(4, [(4, 0, 0)]), (2, [(8, 0, 0), (8, 0, 0)]), (1, [(4, 0, 1)])],
               F(3, 2): [(4, [(4, 1, 0)]), (2, [(4, 0, 0), (8, 0, 0)]), (1, [(4, 1, 1)])],
               F(2): [(4, [(2, 0, 0)]), (2, [(4, 0, 0), (4, 0, 0)])],
               F(1, 2): [(4, [(8, 0, 0)]), (1, [(8, 0, 1)])]}


def pick(rng, weighted):
    total = sum(w for w, _ in weighted)
    x = rng.uniform(0, total)
    for w, c in weighted:
        x -= w
        if x <= 0:
            return c
    return weighted[-1][1]


def cells_for(beat, plain):
    if plain:
        return CELLS_PLAIN[beat]
    return {F(1): CELLS_QUARTER, F(3, 2): CELLS_DOTTED, F(1, 2): CELLS_EIGHTH, F(2): CELLS_HALF}[beat]


class Voice:
    def __init__(self, rng, low, high, fifths):
        self.rng, self.low, self.high, self.fifths = rng, low, high, fifths
        self.at = rng.randint(low + 2, high - 2)

    def next_pitch(self, chromatic=0.05):
        r = self.rng
        step = pick(r, [(5, 1), (5, -1), (2, 2), (2, -2), (1, 3), (1, -3), (1, 4), (1, -4), (1, 0)])
        at = self.at + step
        if at < self.low or at > self.high:
            at = self.at - step
        at = max(self.low, min(self.high, at))
        self.at = at
        alter = key_alter(self.fifths, at % 7)
        if r.random() < chromatic and alter == 0 and (at % 7) in (0, 3, 4):
            alter = 1  # a raised leading note or fourth
        return at, alter


def fill_bar(rng, beats, plain, voice, chord_of=None, whole_bar=None, tuplet_bracket=None):
    """The notes of one bar of one voice."""
    notes = []
    total = sum(beats, F(0))
    if whole_bar is not None and rng.random() < whole_bar:
        v = value_of(total)
        if v and not plain:
            n = Note(*v, pitches=[voice.next_pitch()])
            notes.append(n)
            return notes
    i = 0
    while i < len(beats):
        beat = beats[i]
        # A half note or longer over two beats of quarters now and then.
        if beat == F(1) and i + 1 < len(beats) and beats[i + 1] == F(1) and rng.random() < 0.2:
            v = pick(rng, [(4, (2, 0)), (1, (8, 2))]) if i + 2 < len(beats) else (2, 0)
            if v == (8, 2):  # a double-dotted quarter and a sixteenth over two beats
                if True:
                    notes.append(Note(4, 2, [voice.next_pitch()]))
                    notes.append(Note(16, 0, [voice.next_pitch()]))
                    i += 2
                    continue
                v = (2, 0)
            rest = rng.random() < 0.1
            notes.append(Note(*v, pitches=[] if rest else [voice.next_pitch()]))
            i += 2
            continue
        if beat == F(1) and i + 2 < len(beats) and beats[i + 1] == F(1) and beats[i + 2] == F(1) and rng.random() < 0.1:
            notes.append(Note(2, 1, [voice.next_pitch()]))
            i += 3
            continue
        if beat not in CELLS_PLAIN and not plain:
            cell = cells_for(F(1, 2), plain)
            # A beat of odd length (an x/8 bar's last beat): fill eighth by eighth.
            for _ in range(int(beat * 2)):
                for b, d, r in pick(rng, CELLS_EIGHTH):
                    notes.append(Note(b, d, [] if r else [voice.next_pitch()]))
            i += 1
            continue
        if beat not in CELLS_PLAIN:
            for _ in range(int(beat * 2)):
                notes.append(Note(8, 0, [voice.next_pitch()]))
            i += 1
            continue
        cell = pick(rng, cells_for(beat, plain))
        group = []
        for item in cell:
            if item[0] == "t":
                _, actual, normal, inner = item
                bracket = rng.random() < 0.5 if tuplet_bracket is None else tuplet_bracket
                tup = []
                for b, d, r in inner:
                    n = Note(b, d, [] if r else [voice.next_pitch()])
                    tup.append(n)
                for k, n in enumerate(tup):
                    pos = "start" if k == 0 else "stop" if k == len(tup) - 1 else "mid"
                    n.tuplet = (actual, normal, bracket, pos)
                group += tup
            else:
                b, d, r = item
                group.append(Note(b, d, [] if r else [voice.next_pitch()]))
        notes += group
        i += 1
    if chord_of:
        for n in notes:
            if n.pitches and n.base <= 4 and rng.random() < chord_of:
                low = n.pitches[0][0]
                for gap in rng.choice([(2,), (2, 4), (3,), (5,)]):
                    d = low - gap
                    if d >= voice.low - 4:
                        n.pitches.append((d, key_alter(voice.fifths, d % 7)))
    return notes


def beam_bar(notes, beats, start=F(0)):
    """Beams each run of notes shorter than a quarter inside one beat, and
    the secondary levels with their hooks."""
    edges, at = [], start
    for b in beats:
        at += b
        edges.append(at)
    groups, cur, at = [], [], start
    beat_end = iter(edges)
    end = next(beat_end, None)
    for n in notes:
        while end is not None and at >= end:
            if cur:
                groups.append(cur)
            cur = []
            end = next(beat_end, None)
        if not n.rest and n.base >= 8 and not n.measure_rest:
            cur.append(n)
        else:
            if cur:
                groups.append(cur)
            cur = []
        at += n.length()
    if cur:
        groups.append(cur)
    for g in groups:
        if len(g) < 2:
            continue
        for k, n in enumerate(g):
            n.beam = "begin" if k == 0 else "end" if k == len(g) - 1 else "continue"
            n.levels[1] = n.beam
        for level, base in ((2, 16), (3, 32), (4, 64)):
            for k, n in enumerate(g):
                if n.base < base:
                    continue
                prev = k > 0 and g[k - 1].base >= base
                nxt = k + 1 < len(g) and g[k + 1].base >= base
                if prev and nxt:
                    n.levels[level] = "continue"
                elif prev:
                    n.levels[level] = "end"
                elif nxt:
                    n.levels[level] = "begin"
                else:
                    n.levels[level] = "forward hook" if k == 0 else "backward hook"


class Staff:
    def __init__(self, clef, group):
        self.clef, self.group = clef, group
        self.voices = [[]]  # per voice: a list of bars, each a list of Notes


class Piece:
    pass


def make_piece(seed):
    rng = random.Random(seed)
    p = Piece()
    p.seed = seed
    p.name = f"gen{seed:04d}"
    layout = pick(rng, [(5, "solo"), (4, "piano"), (2, "group"), (1, "group+piano"), (1, "choir")])
    p.layout = layout
    staves = []
    if layout == "solo":
        staves.append(Staff(rng.choice(["treble", "treble", "bass", "alto"]), "none"))
    elif layout == "piano":
        staves += [Staff("treble", "brace"), Staff("bass", "brace")]
    elif layout == "group":
        k = rng.randint(2, 4)
        for i in range(k):
            staves.append(Staff(["treble", "treble", "alto", "bass"][i if k == 4 else [0, 1, 3][i] if k == 3 else [0, 3][i]], "bracket"))
    elif layout == "choir":
        k = rng.randint(5, 6)
        for i in range(k):
            staves.append(Staff(["treble", "treble", "alto", "treble", "bass", "bass"][i], "bracket"))
    else:
        k = rng.randint(2, 6)
        for i in range(k):
            staves.append(Staff(["treble", "treble", "alto", "bass", "treble", "bass"][i], "bracket"))
        staves += [Staff("treble", "brace"), Staff("bass", "brace")]
    p.staves = staves
    n_staves = len(staves)
    bars = {1: 16, 2: 10, 3: 8, 4: 7}.get(n_staves, 6 if n_staves <= 6 else 5)
    bars += rng.randint(-1, 1)
    meter = rng.choice(METERS)
    p.meters = []
    change_at = rng.randint(bars // 3, 2 * bars // 3) if rng.random() < 0.5 else None
    meter2 = rng.choice([m for m in METERS if m != meter])
    for b in range(bars):
        p.meters.append(meter if change_at is None or b < change_at else meter2)
    p.fifths = rng.randint(-4, 4)
    p.keys = [p.fifths] * bars
    if rng.random() < 0.35:
        k_at = rng.randint(2, bars - 2)
        other = max(-5, min(5, p.fifths + rng.choice([-2, -1, 1, 2, 3])))
        for b in range(k_at, bars):
            p.keys[b] = other
    # A pickup: part of the first bar's last beat(s).
    num, den = p.meters[0]
    beats0 = beat_plan(num, den)
    p.pickup = None
    if rng.random() < 0.35:
        p.pickup = rng.choice([beats0[-1]] + ([beats0[-1] / 2] if beats0[-1] in (F(1), F(2)) else [F(1, 2)]))
    # Repeats: a span of bars played twice, with two endings now and then.
    p.repeat = None
    if rng.random() < 0.4 and bars >= 6:
        s = rng.randint(1, bars // 3)
        e = rng.randint(s + 3, min(bars - 1, s + 8))
        p.repeat = (s, e, rng.random() < 0.6)  # bars s..e-1, ending 1 = bar e-1, ending 2 = bar e
        if p.repeat[2] and e >= bars:
            p.repeat = (s, e, False)
    # Multi-bar rests: only where every staff rests.
    p.mm = {}
    if n_staves == 1 and rng.random() < 0.5:
        s = rng.randint(2, bars - 4)
        if not p.repeat or not (p.repeat[0] - 1 <= s <= p.repeat[1] + 1):
            if p.meters[s] == p.meters[s + 2]:
                count = rng.randint(2, 3)
                if all(p.meters[s + i] == p.meters[s] and p.keys[s + i] == p.keys[s] for i in range(count)):
                    p.mm[s] = count
    in_mm = {s + i for s, c in p.mm.items() for i in range(c)}
    two_voice = [False] * n_staves
    for i, st in enumerate(staves):
        if st.clef != "bass" and not p.mm and rng.random() < (0.5 if n_staves <= 2 else 0.15):
            two_voice[i] = True
    p.two_voice = two_voice
    grace_rate = rng.choice([0, 0.03, 0.06])
    whole_rest_rate = 0.12 if n_staves > 1 else 0.0
    cross = layout in ("piano", "group+piano") and rng.random() < 0.6
    bracket_rule = rng.choice([None, True, False])
    for si, st in enumerate(staves):
        low, high = CLEF_RANGE[st.clef]
        clef_now = st.clef
        # A solo treble part goes into the bass clef for a few bars now and then.
        clef_span = None
        if n_staves == 1 and st.clef in ("treble", "bass") and rng.random() < 0.5:
            a = rng.randint(2, bars - 4)
            clef_span = (a, a + rng.randint(1, 3))
        nv = 2 if two_voice[si] else 1
        st.voices = [[] for _ in range(nv)]
        is_lh = st.group == "brace" and st.clef == "bass"
        for v in range(nv):
            if nv == 2:
                vlow, vhigh = ((low + high) // 2 - 1, high + 1) if v == 0 else (low - 2, (low + high) // 2 - 1)
            else:
                vlow, vhigh = low, high
            voice = Voice(rng, vlow, vhigh, p.fifths)
            for b in range(bars):
                num, den = p.meters[b]
                beats = beat_plan(num, den)
                voice.fifths = p.keys[b]
                if b == 0 and p.pickup:
                    # The pickup: its own plain notes filling the short bar.
                    beats = pickup_beats(p.pickup)
                bar_len = sum(beats, F(0))
                clef_change = None
                if clef_span and v == 0 and nv == 1:
                    other = "bass" if st.clef == "treble" else "treble"
                    if b == clef_span[0]:
                        clef_change = other
                    elif b == clef_span[1]:
                        clef_change = st.clef
                if clef_change:
                    # Half the bar in the old clef, the change on a beat.
                    split = len(beats) // 2
                    first = fill_bar(rng, beats[:split], v > 0, voice, tuplet_bracket=bracket_rule) if split else []
                    clef_now = clef_change
                    voice.low, voice.high = CLEF_RANGE[clef_now]
                    voice.at = (voice.low + voice.high) // 2
                    second = fill_bar(rng, beats[split:], v > 0, voice, tuplet_bracket=bracket_rule)
                    second[0].clef = clef_change
                    notes = first + second
                elif b in in_mm:
                    n = Note(*(value_of(bar_len) or (1, 0)))
                    n.measure_rest = True
                    n.fixed = bar_len
                    notes = [n]
                elif b > 0 and whole_rest_rate and rng.random() < whole_rest_rate and v == 0 and nv == 1:
                    n = Note(*(value_of(bar_len) or (1, 0)))
                    n.measure_rest = True
                    n.fixed = bar_len
                    notes = [n]
                else:
                    plain = v > 0 or (is_lh and rng.random() < 0.7)
                    notes = fill_bar(rng, beats, plain, voice,
                                     chord_of=0.35 if is_lh else (0.08 if st.group == "brace" and nv == 1 else 0),
                                     whole_bar=0.05, tuplet_bracket=bracket_rule)
                if b == 0 and p.pickup:
                    beam_bar(notes, beats)
                else:
                    beam_bar(notes, beats)
                st.voices[v].append(notes)
        # Grace notes before some notes of a single voice (never the first).
        if nv == 1 and grace_rate:
            for b, bar in enumerate(st.voices[0]):
                for k, n in enumerate(bar):
                    if (b > 0 or k > 0) and n.pitches and not n.tuplet and rng.random() < grace_rate and n.base <= 8:
                        top = n.pitches[0]
                        count = rng.choice([1, 1, 2])
                        n.graces = [(top[0] + count - g, key_alter(p.keys[b], (top[0] + count - g) % 7))
                                    for g in range(count)]
                        n.slash = count == 1 and rng.random() < 0.6
        # Ties: a note at the end of a bar tied to the next bar's first, same pitches.
        for b in range(len(st.voices[0]) - 1):
            for v in range(nv):
                bar, nxt = st.voices[v][b], st.voices[v][b + 1]
                if not bar or not nxt:
                    continue
                last, first = bar[-1], nxt[0]
                if b + 1 in in_mm or b in in_mm or last.rest or first.rest or last.tuplet or first.tuplet:
                    continue
                if p.repeat and b + 1 in (p.repeat[0], p.repeat[1] - (1 if p.repeat[2] else 0), p.repeat[1]):
                    continue
                if first.clef or first.graces or p.keys[b] != p.keys[b + 1]:
                    continue
                if rng.random() < 0.15 and all(a[1] == key_alter(p.keys[b], a[0] % 7) for a in last.pitches):
                    first.pitches = list(last.pitches)
                    last.tie = True
        # Ties inside a bar between equal pitches now and then.
        for v in range(nv):
            for bar in st.voices[v]:
                for k in range(len(bar) - 1):
                    a, c = bar[k], bar[k + 1]
                    # (c keeps its pitches when already tied on: its tie would lose its end.)
                    if a.pitches and c.pitches and not a.tuplet and not c.tuplet and not c.clef and not c.graces \
                            and rng.random() < 0.05 and not c.tie:
                        c.pitches = list(a.pitches)
                        a.tie = True
    # Beams across the two piano staves: the left hand's eighths or
    # sixteenths climbing into the treble staff.
    if cross:
        lh = next(i for i, s in enumerate(staves) if s.group == "brace" and s.clef == "bass")
        st = staves[lh]
        if len(st.voices) == 1:
            for b in range(1, bars):
                if b in in_mm or rng.random() > 0.3:
                    continue
                bar = st.voices[0][b]
                runs, cur = [], []
                for n in bar:
                    if n.beam:
                        cur.append(n)
                        if n.beam == "end":
                            runs.append(cur)
                            cur = []
                for run in runs:
                    if len(run) < 4 or any(n.tuplet or n.graces or n.clef or n.tie or len(n.pitches) != 1 for n in run):
                        continue
                    if run[0] is bar[0] and b > 0 and st.voices[0][b - 1] and st.voices[0][b - 1][-1].tie:
                        continue
                    k = len(run) // 2
                    base = 3 * 7 + rng.randint(0, 3)
                    for j, n in enumerate(run):
                        d = base + 2 * j
                        n.pitches = [(d, key_alter(p.keys[b], d % 7))]
                        if d >= 4 * 7:
                            n.staff = lh - 1
                    if not any(n.staff is not None for n in run[k:]):
                        for n in run[k:]:
                            d = 4 * 7 + 1 + 2 * run.index(n) - 2 * k
                            n.pitches = [(d, key_alter(p.keys[b], d % 7))]
                            n.staff = lh - 1
                    break
    p.bars = bars
    p.cross = cross
    return p


def pickup_beats(length):
    if length == F(3, 2):
        return [F(3, 2)]
    if length == F(2):
        return [F(2)]
    if length == F(1):
        return [F(1)]
    return [F(1, 2)] if length == F(1, 2) else [length]


# ---- the truth -------------------------------------------------------------

def bar_order(p):
    """The bars in the order they are played: repeats unfolded."""
    order = list(range(p.bars))
    if p.repeat:
        s, e, endings = p.repeat
        if endings:
            order = list(range(0, e)) + list(range(s, e - 1)) + list(range(e, p.bars))
        else:
            order = list(range(0, e)) + list(range(s, e)) + list(range(e, p.bars))
    return order


def bar_length(p, b):
    if b == 0 and p.pickup:
        return p.pickup
    num, den = p.meters[b]
    return F(4 * num, den)


def truth_notes(p, marks=False):
    """Per staff: (onset, duration, midi pitch) in quarters, as played; with
    marks, a fourth field says whether the note is a grace note."""
    tracks = [[] for _ in p.staves]
    at = F(0)
    onsets = []
    for b in bar_order(p):
        onsets.append((b, at))
        at += bar_length(p, b)
    for si, st in enumerate(p.staves):
        for v, bars in enumerate(st.voices):
            held = {}  # midi -> index of a note whose tie goes on
            for b, start in onsets:
                t = start
                for n in bars[b]:
                    d = n.length()
                    if n.pitches:
                        track = tracks[si if n.staff is None else n.staff]
                        for g, gp in enumerate(n.graces):
                            go = t - GRACE_STEP * (len(n.graces) - g)
                            track.append([go, GRACE_STEP, midi_of(gp), True])
                        for pp in n.pitches:
                            m = midi_of(pp)
                            if m in held:
                                note = held.pop(m)
                                note[1] += d
                            else:
                                note = [t, d, m, False]
                                track.append(note)
                            if n.tie:
                                held[m] = note
                    t += d
                if t != start + bar_length(p, b):
                    raise AssertionError(f"seed {p.seed} staff {si} voice {v} bar {b}: {t - start} != {bar_length(p, b)}")
    return [sorted((tuple(x) if marks else tuple(x[:3]) for x in t), key=lambda x: (x[0], x[2])) for t in tracks]


def write_midi(p, path, tpq=480):
    """One track a staff, with the time signatures in the first."""
    tracks = truth_notes(p)

    def var(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, (n & 0x7F) | 0x80)
            n >>= 7
        return bytes(out)

    chunks = []
    meta = []
    at = F(0)
    last = None
    for b in bar_order(p):
        num, den = p.meters[b]
        if b == 0 and p.pickup:
            pass
        if (num, den) != last:
            meta.append((at, bytes([0xFF, 0x58, 4, num, {2: 1, 4: 2, 8: 3}[den], 24, 8])))
            last = (num, den)
        at += bar_length(p, b)
    meta.append((F(0), bytes([0xFF, 0x51, 3, 0x07, 0xA1, 0x20])))
    for i, notes in enumerate(tracks):
        events = list(meta) if i == 0 else []
        ch = i % 16
        # A note cut short where the next of its pitch starts, so none overlap.
        by_pitch = {}
        for on, d, m in notes:
            by_pitch.setdefault(m, []).append([on, on + d])
        for m, spans in by_pitch.items():
            spans.sort()
            for k in range(len(spans) - 1):
                spans[k][1] = min(spans[k][1], spans[k + 1][0])
            for on, off in spans:
                if off <= on:
                    off = on + F(1, 64)
                events.append((off, bytes([0x80 | ch, m, 0]), 0))
                events.append((on, bytes([0x90 | ch, m, 80]), 1))
        events = [(e[0], e[1], e[2] if len(e) > 2 else -1) for e in events]
        events.sort(key=lambda e: (e[0], e[2]))
        body, tick = b"", 0
        for when, data, _ in events:
            t = int(when * tpq)
            body += var(max(0, t - tick)) + data
            tick = max(tick, t)
        body += var(0) + bytes([0xFF, 0x2F, 0])
        chunks.append(b"MTrk" + struct.pack(">I", len(body)) + body)
    # Times may start before 0 (a grace note before the first beat): none do, but clamp.
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), tpq) + b"".join(chunks))


# ---- accidentals as printed ------------------------------------------------

def printed_accidentals(p):
    """For each note (by id) the accidental a reader needs: per staff, the
    key's alteration unless a note earlier in the bar on that line or space
    changed it; a tied continuation prints none."""
    shown = {}
    for si, st in enumerate(p.staves):
        for b in range(p.bars):
            state = {}
            events = []
            for v, bars in enumerate(st.voices):
                t = F(0)
                prev_tie = st.voices[v][b - 1][-1].tie if b > 0 and st.voices[v][b - 1] else False
                for k, n in enumerate(bars[b]):
                    events.append((t, v, k, n, prev_tie if k == 0 else bars[b][k - 1].tie))
                    t += n.length()
            events.sort(key=lambda e: (e[0], e[1]))
            for t, v, k, n, tied_in in events:
                acc = []
                for dia, alter in n.pitches:
                    cur = state.get(dia, key_alter(p.keys[b], dia % 7))
                    if tied_in:
                        acc.append(None)
                    elif alter != cur:
                        acc.append(alter)
                    else:
                        acc.append(None)
                    state[dia] = alter
                shown[id(n)] = acc
    return shown


# ---- LilyPond ----------------------------------------------------------------

LY_KEYS = {-5: "des", -4: "aes", -3: "ees", -2: "bes", -1: "f", 0: "c", 1: "g", 2: "d", 3: "a", 4: "e", 5: "b"}


def ly_pitch(p):
    dia, alter = p
    name = "cdefgab"[dia % 7] + {1: "is", -1: "es", 2: "isis", -2: "eses", 0: ""}[alter]
    octave = dia // 7
    return name + ("'" * (octave - 3) if octave >= 3 else "," * (3 - octave))


def ly_dur(n):
    return str(n.base) + "." * n.dots


def ly_bar_rest(length, count=1):
    v = value_of(length)
    if v and count == 1:
        return "R" + str(v[0]) + "." * v[1]
    q = length * count
    # As a count of eighths (or sixteenths): R8*7.
    for unit in (F(1), F(1, 2), F(1, 4)):
        if (q / unit).denominator == 1:
            return f"R{int(4 / unit)}*{int(q / unit)}"
    raise ValueError(length)


def ly_voice(p, si, v, shown):
    st = p.staves[si]
    bars = st.voices[v]
    out = []
    clefs = {"treble": "treble", "bass": "bass", "alto": "alto"}
    last_meter = None
    last_key = None
    skip = set()
    b = 0

    def bar_text(b):
        parts = []
        nonlocal last_meter, last_key
        if p.meters[b] != last_meter:
            parts.append("\\time %d/%d" % p.meters[b])
            last_meter = p.meters[b]
        if p.keys[b] != last_key:
            parts.append("\\key %s \\major" % LY_KEYS[p.keys[b]])
            last_key = p.keys[b]
        if b == 0 and p.pickup:
            parts.append("\\partial %s" % ly_length(p.pickup))
        if b in p.mm:
            parts.append(ly_bar_rest(bar_length(p, b), p.mm[b]))
            return " ".join(parts)
        for k, n in enumerate(bars[b]):
            parts.append(ly_note(p, si, n, shown, v))
        return " ".join(parts) + " |"

    in_mm = {s + i for s, c in p.mm.items() for i in range(1, c)}
    rep = p.repeat
    while b < p.bars:
        if b in in_mm:
            b += 1
            continue
        if rep and b == rep[0]:
            s, e, endings = rep
            body_end = e - 1 if endings else e
            inner = [bar_text(x) for x in range(s, body_end) if x not in in_mm]
            out.append("\\repeat volta 2 { " + " ".join(inner) + " }")
            if endings:
                out.append("\\alternative { { " + bar_text(e - 1) + " } { " + bar_text(e) + " } }")
                b = e + 1
            else:
                b = e
            continue
        out.append(bar_text(b))
        b += 1
    return "\n    ".join(out)


def ly_length(q):
    v = value_of(q)
    if v:
        return str(v[0]) + "." * v[1]
    for unit in (F(1), F(1, 2), F(1, 4)):
        if (q / unit).denominator == 1:
            return f"{int(4 / unit)}*{int(q / unit)}"
    raise ValueError(q)


def ly_note(p, si, n, shown, v):
    parts = []
    if n.clef:
        parts.append("\\clef " + n.clef)
    if n.staff is not None:
        parts.append('\\change Staff = "s%d"' % n.staff)
    if n.graces:
        g = " ".join(ly_pitch(x) + ("8" if n.slash else "16") for x in n.graces)
        if len(n.graces) > 1:
            first, *rest = g.split(" ")
            g = first + "[ " + " ".join(rest) + "]"
        parts.append(("\\acciaccatura " + g) if n.slash else "\\grace { %s }" % g)
    if n.tuplet and n.tuplet[3] == "start":
        actual, normal, bracket, _ = n.tuplet
        parts.append("\\once \\override TupletBracket.bracket-visibility = ##%s" % ("t" if bracket else "f"))
        parts.append("\\tuplet %d/%d {" % (actual, normal))
    if n.measure_rest:
        parts.append(ly_bar_rest(n.length()))
    elif n.rest:
        parts.append("r" + ly_dur(n))
    else:
        acc = shown.get(id(n), [])
        def one(k, x):
            s = ly_pitch(x)
            return s
        if len(n.pitches) == 1:
            parts.append(one(0, n.pitches[0]) + ly_dur(n))
        else:
            parts.append("<" + " ".join(one(k, x) for k, x in enumerate(n.pitches)) + ">" + ly_dur(n))
        if n.tie:
            parts[-1] += "~"
    if n.beam == "begin":
        parts[-1] += "["
    elif n.beam == "end":
        parts[-1] += "]"
    if n.tuplet and n.tuplet[3] == "stop":
        parts.append("}")
    if n.staff is not None:
        parts.append('\\change Staff = "s%d"' % si)
    return " ".join(parts)


def write_ly(p, path):
    shown = printed_accidentals(p)
    staves = []
    for si, st in enumerate(p.staves):
        head = "\\clef %s \\autoBeamOff" % st.clef
        if len(st.voices) == 1:
            body = "{ %s\n    %s\n  }" % (head, ly_voice(p, si, 0, shown))
        else:
            body = "<< \\new Voice { \\voiceOne %s\n    %s }\n    \\new Voice { \\voiceTwo %s\n    %s } >>" % (
                head, ly_voice(p, si, 0, shown), "\\autoBeamOff", ly_voice(p, si, 1, shown))
        if p.mm:
            body = "\\compressMMRests " + (body if body.startswith("{") else "{ " + body + " }")
        staves.append(('\\new Staff = "s%d" ' % si) + body)
    groups = []
    for i, j, g in staff_groups(p):
        inner = "\n  ".join(staves[i:j])
        if g == "brace":
            groups.append("\\new PianoStaff <<\n  %s\n>>" % inner)
        elif g == "bracket":
            groups.append("\\new StaffGroup <<\n  %s\n>>" % inner)
        else:
            groups.append(inner)
    text = ('\\version "2.24.0"\n\\header { title = "Piece %d" tagline = ##f }\n'
            '\\score {\n<<\n%s\n>>\n\\layout { }\n}\n') % (p.seed, "\n".join(groups))
    with open(path, "w") as f:
        f.write(text)


# ---- MusicXML --------------------------------------------------------------

DIVISIONS = 3360


def xml_pitch(x, alter_text=True):
    dia, alter = x
    s = "<pitch><step>%s</step>" % STEPS[dia % 7]
    if alter:
        s += "<alter>%d</alter>" % alter
    return s + "<octave>%d</octave></pitch>" % (dia // 7)


ACC_NAMES = {1: "sharp", -1: "flat", 0: "natural", 2: "double-sharp", -2: "flat-flat"}


def staff_groups(p):
    """Runs of neighbouring staves of one group: (first, past the last, group)."""
    i = 0
    while i < len(p.staves):
        g = p.staves[i].group
        j = i
        while j < len(p.staves) and p.staves[j].group == g:
            j += 1
        yield i, j, g
        i = j

def xml_parts(p):
    """The staves as MusicXML parts: a piano's two staves make one part."""
    parts = []
    i = 0
    while i < len(p.staves):
        if p.staves[i].group == "brace":
            parts.append([i, i + 1])
            i += 2
        else:
            parts.append([i])
            i += 1
    return parts


def xml_note(p, n, shown, voice_no, staff_no, stem, dur_div, grace=None):
    o = []
    pitches = [grace] if grace else (n.pitches or [None])
    acc = shown.get(id(n), []) if not grace else []
    for k, x in enumerate(pitches):
        s = "<note>"
        if grace:
            s += '<grace%s/>' % (' slash="yes"' if n.slash else "")
        if k > 0:
            s += "<chord/>"
        if x is None:
            s += '<rest measure="yes"/>' if n.measure_rest else "<rest/>"
        else:
            s += xml_pitch(x)
        if not grace:
            s += "<duration>%d</duration>" % dur_div
            if n.tie and x is not None:
                s += '<tie type="start"/>'
            if getattr(n, "tied_in", False) and x is not None:
                s += '<tie type="stop"/>'
        s += "<voice>%d</voice>" % voice_no
        if grace:
            s += "<type>%s</type>" % ("eighth" if n.slash else "16th")
        elif not n.measure_rest:
            s += "<type>%s</type>" % TYPE_NAMES[n.base] + "<dot/>" * n.dots
        if not grace and k < len(acc) and acc[k] is not None:
            s += "<accidental>%s</accidental>" % ACC_NAMES[acc[k]]
        if n.tuplet and not grace:
            s += "<time-modification><actual-notes>%d</actual-notes><normal-notes>%d</normal-notes></time-modification>" % n.tuplet[:2]
        if stem and x is not None:
            s += "<stem>%s</stem>" % stem
        s += "<staff>%d</staff>" % staff_no
        if k == 0 and not grace:
            for level in sorted(n.levels):
                s += '<beam number="%d">%s</beam>' % (level, n.levels[level])
        notations = ""
        if not grace and x is not None:
            if n.tie:
                notations += '<tied type="start"/>'
            if getattr(n, "tied_in", False):
                notations += '<tied type="stop"/>'
        if n.tuplet and not grace and k == 0:
            if n.tuplet[3] == "start":
                notations += '<tuplet type="start" bracket="%s"/>' % ("yes" if n.tuplet[2] else "no")
            elif n.tuplet[3] == "stop":
                notations += '<tuplet type="stop"/>'
        if notations:
            s += "<notations>%s</notations>" % notations
        s += "</note>"
        o.append(s)
    return "".join(o)


def mark_tied_in(p):
    for st in p.staves:
        for bars in st.voices:
            prev = None
            for b in range(p.bars):
                for n in bars[b]:
                    n.tied_in = bool(prev is not None and prev.tie)
                    prev = n


def write_musicxml(p, path):
    shown = printed_accidentals(p)
    mark_tied_in(p)
    parts = xml_parts(p)
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" '
           '"http://www.musicxml.org/dtds/partwise.dtd">',
           '<score-partwise version="3.1">',
           "<work><work-title>Piece %d</work-title></work>" % p.seed,
           # A4, a staff 6.5 mm high.
           "<defaults><scaling><millimeters>6.5</millimeters><tenths>40</tenths></scaling>"
           "<page-layout><page-height>1828</page-height><page-width>1292</page-width>"
           '<page-margins type="both"><left-margin>92</left-margin><right-margin>92</right-margin>'
           "<top-margin>92</top-margin><bottom-margin>92</bottom-margin></page-margins></page-layout></defaults>",
           "<part-list>"]
    bracket_open = False
    for pi, staves in enumerate(parts):
        g = p.staves[staves[0]].group
        if g == "bracket" and not bracket_open:
            out.append('<part-group type="start" number="1"><group-symbol>bracket</group-symbol>'
                       '<group-barline>yes</group-barline></part-group>')
            bracket_open = True
        if g != "bracket" and bracket_open:
            out.append('<part-group type="stop" number="1"/>')
            bracket_open = False
        out.append('<score-part id="P%d"><part-name print-object="no">P%d</part-name></score-part>' % (pi + 1, pi + 1))
    if bracket_open:
        out.append('<part-group type="stop" number="1"/>')
    out.append("</part-list>")
    clef_sign = {"treble": ("G", 2), "bass": ("F", 4), "alto": ("C", 3)}
    in_mm = {s + i for s, c in p.mm.items() for i in range(c)}
    for pi, staves in enumerate(parts):
        out.append('<part id="P%d">' % (pi + 1))
        for b in range(p.bars):
            num = b if p.pickup else b + 1
            out.append('<measure number="%d"%s>' % (num, ' implicit="yes"' if b == 0 and p.pickup else ""))
            rep = p.repeat
            if rep and b == rep[0]:
                out.append('<barline location="left"><repeat direction="forward"/></barline>')
            if rep and rep[2] and b == rep[1] - 1:
                out.append('<barline location="left"><ending number="1" type="start"/></barline>')
            if rep and rep[2] and b == rep[1]:
                out.append('<barline location="left"><ending number="2" type="start"/></barline>')
            attrs = ""
            if b == 0:
                attrs += "<divisions>%d</divisions>" % DIVISIONS
            if b == 0 or p.keys[b] != p.keys[b - 1]:
                attrs += "<key><fifths>%d</fifths></key>" % p.keys[b]
            if b == 0 or p.meters[b] != p.meters[b - 1]:
                attrs += "<time><beats>%d</beats><beat-type>%d</beat-type></time>" % p.meters[b]
            if b == 0:
                if len(staves) > 1:
                    attrs += "<staves>%d</staves>" % len(staves)
                for k, si in enumerate(staves):
                    sign, line = clef_sign[p.staves[si].clef]
                    attrs += '<clef number="%d"><sign>%s</sign><line>%d</line></clef>' % (k + 1, sign, line)
            if b in p.mm:
                attrs += "<measure-style><multiple-rest>%d</multiple-rest></measure-style>" % p.mm[b]
            if attrs:
                out.append("<attributes>%s</attributes>" % attrs)
            bar_div = int(bar_length(p, b) * DIVISIONS)
            first = True
            for k, si in enumerate(staves):
                st = p.staves[si]
                for v, bars in enumerate(st.voices):
                    if not first:
                        out.append("<backup><duration>%d</duration></backup>" % bar_div)
                    first = False
                    stem = None if len(st.voices) == 1 else ("up" if v == 0 else "down")
                    voice_no = 4 * k + v + 1
                    for n in bars[b]:
                        if n.clef:
                            sign, line = clef_sign[n.clef]
                            out.append('<attributes><clef number="%d"><sign>%s</sign><line>%d</line></clef></attributes>'
                                       % (k + 1, sign, line))
                        staff_no = k + 1 if n.staff is None else staves.index(n.staff) + 1
                        for g in n.graces:
                            out.append(xml_note(p, n, shown, voice_no, staff_no, stem, 0, grace=g))
                        d = n.length() * DIVISIONS
                        assert d.denominator == 1, (p.seed, d)
                        out.append(xml_note(p, n, shown, voice_no, staff_no, stem, int(d)))
            if rep and b == rep[1] - 1 and rep[2]:
                out.append('<barline location="right"><bar-style>light-heavy</bar-style>'
                           '<ending number="1" type="stop"/><repeat direction="backward"/></barline>')
            elif rep and not rep[2] and b == rep[1] - 1:
                out.append('<barline location="right"><bar-style>light-heavy</bar-style>'
                           '<repeat direction="backward"/></barline>')
            if rep and rep[2] and b == rep[1]:
                out.append('<barline location="right"><ending number="2" type="discontinue"/></barline>')
            if b == p.bars - 1:
                out.append('<barline location="right"><bar-style>light-heavy</bar-style></barline>')
            out.append("</measure>")
        out.append("</part>")
    out.append("</score-partwise>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


# ---- ABC -------------------------------------------------------------------

def abc_pitch(x):
    dia, alter = x
    octave = dia // 7
    name = STEPS[dia % 7]
    if octave >= 5:
        s = name.lower() + "'" * (octave - 5)
    else:
        s = name + "," * (4 - octave)
    return s


def abc_len(q):
    """A length in quarters as ABC's multiple of L:1/8."""
    x = q * 2
    if x == 1:
        return ""
    if x.denominator == 1:
        return str(x.numerator)
    if x.numerator == 1:
        return "/" + str(x.denominator)
    return "%d/%d" % (x.numerator, x.denominator)


def write_abc(p, path):
    shown = printed_accidentals(p)
    # Per voice, the alteration ABC itself carries through a bar, so that
    # what it plays is what was meant even where the printed rule (per
    # staff) leaves the sign out.
    voices = []  # (staff index, voice index, name)
    for si, st in enumerate(p.staves):
        for v in range(len(st.voices)):
            voices.append((si, v, "V%d_%d" % (si + 1, v + 1)))
    head = ["X:1", "T:Piece %d" % p.seed, "M:%d/%d" % p.meters[0], "L:1/8", "%%continueall 1"]
    # The staves: voices of one staff in parentheses, a piano braced, others bracketed.
    score = []
    for i, j, g in staff_groups(p):
        items = []
        for si in range(i, j):
            names = [n for s, v, n in voices if s == si]
            items.append("(" + " ".join(names) + ")" if len(names) > 1 else names[0])
        if g == "brace":
            score.append("{" + " | ".join(items) + "}")
        elif g == "bracket":
            score.append("[" + " | ".join(items) + "]")
        else:
            score += items
    head.append("%%score " + " ".join(score))
    for si, v, name in voices:
        head.append("V:%s clef=%s%s" % (name, p.staves[si].clef, " stem=up" if len(p.staves[si].voices) > 1 and v == 0 else
                                        " stem=down" if v == 1 else ""))
    head.append("K:%s" % MAJOR_KEYS[p.fifths])
    body = []
    in_mm = {s + i for s, c in p.mm.items() for i in range(1, c)}
    # One block a voice: a tie into the next block is refused by abcm2ps.
    chunk = p.bars
    for start in range(0, p.bars, chunk):
        for si, v, name in voices:
            st = p.staves[si]
            line = "[V:%s] " % name
            for b in range(start, min(p.bars, start + chunk)):
                if b in in_mm:
                    continue
                rep = p.repeat
                if b > 0 and p.meters[b] != p.meters[b - 1]:
                    line += "[M:%d/%d] " % p.meters[b]
                if b > 0 and p.keys[b] != p.keys[b - 1]:
                    line += "[K:%s] " % MAJOR_KEYS[p.keys[b]]
                if rep and rep[2] and b == rep[1] - 1:
                    line += "[1 "
                if rep and rep[2] and b == rep[1]:
                    line += "[2 "
                if b in p.mm:
                    line += "Z%d " % p.mm[b]
                else:
                    state = {}
                    prev = None
                    for n in st.voices[v][b]:
                        tok = ""
                        if n.clef:
                            tok += "[K:clef=%s] " % n.clef
                        if n.tuplet and n.tuplet[3] == "start":
                            count = sum(1 for _ in range(1))
                            actual, normal = n.tuplet[:2]
                            bar = st.voices[v][b]
                            idx = bar.index(n)
                            r = 0
                            while idx + r < len(bar) and bar[idx + r].tuplet and (r == 0 or bar[idx + r].tuplet[3] != "start"):
                                r += 1
                                if bar[idx + r - 1].tuplet[3] == "stop":
                                    break
                            tok += "(%d:%d:%d" % (actual, normal, r)
                        if n.graces:
                            tok += "{" + ("/" if n.slash else "") + "".join(
                                abc_acc(g, state, p.keys[b], None) + abc_pitch(g) for g in n.graces) + "}"
                        ln = abc_len(written(n.base, n.dots))
                        if n.measure_rest:
                            tok += "Z"
                        elif n.rest:
                            tok += "z" + ln
                        else:
                            acc = shown.get(id(n), [])
                            ps = [abc_acc(x, state, p.keys[b], acc[k] if k < len(acc) else None) + abc_pitch(x)
                                  for k, x in enumerate(n.pitches)]
                            tok += (ps[0] if len(ps) == 1 else "[" + "".join(ps) + "]") + ln + ("-" if n.tie else "")
                        # Beamed notes stand together; others apart.
                        if n.beam in ("begin", "continue"):
                            line += tok
                        else:
                            line += tok + " "
                        prev = n
                line += abc_barline(p, b) + " "
            body.append(line)
    with open(path, "w") as f:
        f.write("\n".join(head + body) + "\n")


def abc_barline(p, b):
    """The barline after bar b."""
    rep = p.repeat
    last = b + p.mm.get(b, 1) - 1
    if last == p.bars - 1:
        return ":|]" if rep and b == rep[1] - 1 else "|]"
    closes = rep and last == rep[1] - 1
    opens = rep and last + 1 == rep[0]
    if closes and opens:
        return "::"
    if closes:
        return ":|"
    if opens:
        return "|:"
    if rep and rep[2] and last == rep[1]:
        return "||"
    return "|"


def abc_acc(x, state, fifths, printed):
    """The accidental to write before a pitch: the printed one, or one ABC
    needs to play the pitch meant (its own carry is per voice)."""
    dia, alter = x
    cur = state.get(dia, key_alter(fifths, dia % 7))
    state[dia] = alter
    if printed is None and alter == cur:
        return ""
    return {1: "^", -1: "_", 0: "=", 2: "^^", -2: "__"}[alter]


# ---- all of it -------------------------------------------------------------

def describe(p):
    return {"seed": p.seed, "name": p.name, "layout": p.layout, "staves": [s.clef for s in p.staves],
            "bars": p.bars, "meters": sorted({"%d/%d" % m for m in p.meters}), "pickup": str(p.pickup) if p.pickup else None,
            "repeat": p.repeat, "multi_rests": p.mm, "two_voices": p.two_voice, "cross_staff": p.cross,
            "notes": sum(len(t) for t in truth_notes(p)),
            # Per staff, the grace notes of the truth as (onset, midi): in the
            # MIDI a grace note is as short as a sixty-fourth.
            "graces": [[[str(n[0]), n[2]] for n in t if n[3]] for t in truth_notes(p, marks=True)]}


def generate(seed, outdir):
    p = make_piece(seed)
    os.makedirs(outdir, exist_ok=True)
    stem = os.path.join(outdir, p.name)
    write_midi(p, stem + ".mid")
    write_ly(p, stem + ".ly")
    write_musicxml(p, stem + ".musicxml")
    write_abc(p, stem + ".abc")
    with open(stem + ".json", "w") as f:
        json.dump(describe(p), f, default=str)
    return p


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    generate(int(sys.argv[1]), sys.argv[2])
