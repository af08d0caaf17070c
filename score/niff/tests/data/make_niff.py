#!/usr/bin/env python3
"""Writes NIFF test files from the format's chunk and tag tables.

Usage: make_niff.py OUTDIR. Each file holds one family of objects; the tests
read them by name. Every file is a big-endian RIFF form "RIFX"/"NIFF" with a
LIST "setp" and a LIST "data".
"""
import os
import struct
import sys

# Fixed part lengths of the chunks that carry tags (chunk length table).
FIXED = {
    "part": 10, "fntd": 9, "pghd": 0, "syhd": 0, "sthd": 0, "tmsl": 5, "clef": 3, "keys": 1,
    "time": 2, "stem": 0, "note": 5, "rest": 5, "barl": 4, "beam": 2, "augd": 0, "acdl": 1,
    "artc": 2, "ornm": 2, "slur": 0, "tie ": 0, "tupl": 0, "dynm": 2, "rept": 2, "altg": 3,
    "pren": 1, "tmlo": 1, "glis": 0, "arpg": 0,
}
WIDE_FIXED = dict(FIXED, part=14, altg=5)
# The marks placed by time slice: hairpin shape, tempo (text offset, beat
# numerator and denominator, beats per minute), pedal code, octave (shift,
# above), fingering.
MARKS_FIXED = dict(FIXED, hrpn=1, tmpo=8, pdlp=1, octv=2, fing=1)

TAG_PLACEMENT, TAG_MEASURE, TAG_HEIGHT, TAG_STAFF_NO = 1, 2, 17, 18
TAG_STEM_LEN, TAG_LINES, TAG_PART, TAG_WIDTH, TAG_VOICE = 22, 29, 32, 48, 47
TAG_ANCHOR, TAG_GRACE, TAG_INVISIBLE, TAG_SIDE, TAG_FLAGS, TAG_REST_MEASURES = 3, 14, 19, 22, 27, 35
TAG_ID, TAG_LINK_START, TAG_DIRECTION, TAG_TUPLET = 18, 28, 44, 45
TAG_CURVE_IN, TAG_CURVE_OUT = 5, 6
ABOVE, BELOW = 1, 2


def chunk(cid, data):
    assert len(cid) == 4
    out = cid.encode() + struct.pack(">I", len(data)) + data
    return out + (b"\0" if len(data) % 2 else b"")


def lst(ltype, *children):
    return chunk("LIST", ltype.encode() + b"".join(children))


def tag(tid, value=b""):
    out = bytes([tid, len(value)]) + value
    return out + (b"\0" if len(value) % 2 else b"")


def i16s(*values):
    return struct.pack(">" + "h" * len(values), *values)


class Strings:
    def __init__(self):
        self.data = b"\0"

    def add(self, text):
        at = len(self.data)
        self.data += text.encode() + b"\0"
        return at


def niff(pages, strings=None, parts=(("Flute", "Fl."),), fonts=(("Times", 240, 0),), info=None, version=b"6b",
         std_units=1, abs_units=300, wide=False, setup_extra=b"", clt=None, part_ids=None):
    strings = strings or Strings()
    fixed = WIDE_FIXED if wide else FIXED
    off = ">I" if wide else ">H"
    part_chunks = []
    for n, (name, abbr) in enumerate(parts):
        ident = part_ids[n] if part_ids else n
        data = struct.pack(">h", ident) + struct.pack(off, strings.add(name)) + struct.pack(off, strings.add(abbr))
        part_chunks.append(chunk("part", data + bytes([1, n % 16, 0, 0])))
    font_chunks = []
    for name, size, style in fonts:
        font_chunks.append(chunk("fntd", struct.pack(off, strings.add(name)) + i16s(size, 0, 0) + bytes([style])))
    nnfo = version.ljust(8, b"\0")[:8] + struct.pack(">bbhh", 1, std_units, abs_units, 480)
    table = clt if clt is not None else b"".join(k.encode() + struct.pack(">I", v) for k, v in fixed.items())
    setup = [chunk("nnfo", nnfo), chunk("clt ", table), chunk("stbl", strings.data),
             lst("prts", *part_chunks), lst("fnts", *font_chunks)]
    if info:
        setup.append(lst("INFO", *[chunk(k, v.encode() + b"\0") for k, v in info]))
    body = b"NIFF" + lst("setp", *setup, setup_extra) + lst("data", *pages)
    return b"RIFX" + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def page(width, height, *systems):
    return lst("page", chunk("pghd", tag(TAG_WIDTH, i16s(width)) + tag(TAG_HEIGHT, i16s(height))), *systems)


def system(*staves, groups=()):
    grup = [lst("grup", *[chunk("grup", bytes([kind]) + i16s(first, last)) for kind, first, last in groups])]
    return lst("syst", chunk("syhd", b""), *(grup if groups else []), *staves)


def barl(staves, through_next=False, thick=False):
    return chunk("barl", bytes([2 if thick else 1, 2 if through_next else 1]) + i16s(staves))


def staff(objects=(), rect=None, number=None, part=0, lines=None):
    tags = b""
    if rect:
        x, y, w, h = rect
        tags += tag(TAG_PLACEMENT, i16s(x, y)) + tag(TAG_WIDTH, i16s(w)) + tag(TAG_HEIGHT, i16s(h))
    if number is not None:
        tags += tag(TAG_STAFF_NO, i16s(number))
    if part is not None:
        tags += tag(TAG_PART, i16s(part))
    if lines is not None:
        tags += tag(TAG_LINES, bytes([lines]))
    return lst("staf", chunk("sthd", tags), *objects)


def tmsl(x, y, measure_start=True, measure=None):
    tags = tag(TAG_PLACEMENT, i16s(x, y))
    if measure is not None:
        tags += tag(TAG_MEASURE, bytes([measure]))
    return chunk("tmsl", bytes([1 if measure_start else 2]) + b"\0" * 4 + tags)


def placed(cid, data, x=None):
    return chunk(cid, data + (tag(TAG_PLACEMENT, i16s(x, 0)) if x is not None else b""))


def clef(shape, step, octave, x=None):
    return placed("clef", bytes([shape, step & 0xFF, octave]), x)


def keys(count, x=None):
    return placed("keys", bytes([count & 0xFF]), x)


def time(numerator, denominator, x=None):
    return placed("time", bytes([numerator, denominator]), x)


def rept(code):
    return chunk("rept", i16s(code))


def altg(kind, offset):
    return chunk("altg", bytes([kind]) + struct.pack(">H", offset))


def object_tags(x=None, side=None, voice=None, invisible=False, grace=False, flags=None, anchor=None):
    tags = tag(TAG_PLACEMENT, i16s(x, 0)) if x is not None else b""
    if side is not None:
        tags += tag(TAG_SIDE, bytes([0, side]))
    if voice is not None:
        tags += tag(TAG_VOICE, i16s(voice))
    if invisible:
        tags += tag(TAG_INVISIBLE)
    if grace:
        tags += tag(TAG_GRACE)
    if flags is not None:
        tags += tag(TAG_FLAGS, bytes([flags]))
    if anchor is not None:
        tags += tag(TAG_ANCHOR, anchor.encode())
    return tags


def stem(**kw):
    return chunk("stem", object_tags(**kw))


def note(shape, step):
    return chunk("note", bytes([shape, step & 0xFF]) + b"\0" * 3)


def rest(shape, step, measures=None, **kw):
    tags = object_tags(**kw) + (tag(TAG_REST_MEASURES, i16s(measures)) if measures is not None else b"")
    return chunk("rest", bytes([shape, step & 0xFF]) + b"\0" * 3 + tags)


def with_tags(cid, data, **kw):
    return chunk(cid, data + object_tags(**kw))


def measures(count, width=400, height=80):
    # Measure-start slices: each adds `width` to the staff's measure position.
    return [tmsl(width, height) for _ in range(count)]


def placed_page(staves_per_system, systems=1, width=2480, height=3508):
    out = []
    top = 200
    for _ in range(systems):
        staves = []
        for n in range(staves_per_system):
            staves.append(staff(measures(2), rect=(150, top, 2100, 80), number=n, part=n))
            top += 240
        out.append(system(*staves))
        top += 160
    return page(width, height, *out)


def files():
    f = {}
    # Frame: two pages of placed staves, two parts, two fonts, a title.
    f["frame.nif"] = niff([placed_page(2, 2), placed_page(2, 1)], parts=(("Violin", "Vl."), ("Cello", "Vc.")),
                          fonts=(("Times", 240, 1), ("Arial", 250, 2)), info=(("INAM", "Sonata"), ("IART", "Anon")))
    # Synthesis: staves without placement, laid out from their time slices.
    synth_staff = lambda n: staff(measures(3, 500, 80), number=n)
    f["synth.nif"] = niff([page(2480, 3508, system(synth_staff(0), synth_staff(1)), system(synth_staff(2)))],
                          parts=(("P", "p"),))
    # A page stored sideways: systems reach past its bottom edge.
    f["sideways.nif"] = niff([page(2480, 3508, system(staff(measures(1), rect=(100, 3400, 2000, 200))))])
    f["square.nif"] = niff([page(3000, 3000, system(staff(measures(1), rect=(100, 2950, 2000, 100))))])
    # Groups: a bracket over staves 0-1, a brace over 1-2, one barline
    # through all three.
    grouped = [staff(measures(1) + [barl(3)] if n == 0 else measures(1), rect=(150, 200 + 240 * n, 2100, 80),
                     number=n, part=0) for n in range(3)]
    f["groups.nif"] = niff([page(2480, 3508, system(*grouped, groups=((3, 0, 1), (2, 1, 2))))])
    # Staff heights 100 and 104 share a size, 120 gets its own.
    f["sizes.nif"] = niff([page(2480, 3508, system(*[staff(measures(1), rect=(150, 200 + 300 * n, 2100, h), number=n)
                                                      for n, h in enumerate((101, 105, 121))]))])
    # Parts numbered by ids of their own: staves name them by id, one an id
    # no part has.
    f["part_ids.nif"] = niff([page(2480, 3508, system(*[staff(measures(1), rect=(150, 200 + 240 * n, 2100, 80), number=n,
                                                            part=p) for n, p in enumerate((3, 7, 5))]))],
                             parts=(("Flute", "Fl."), ("Oboe", "Ob.")), part_ids=(7, 3))
    f["many_parts.nif"] = niff([placed_page(1)], parts=[("Part %d with a long name here" % n, "Abbreviation%d" % n)
                                                         for n in range(300)])
    f["pages_65.nif"] = niff([placed_page(1) for _ in range(65)])
    # Measures: clefs, keys, a time signature on the last staff only, and
    # barlines from the first staff (those of the second are ignored).
    texts = Strings()
    ending = texts.add("1.-3.")
    first = [tmsl(0, 80), clef(1, 2, 0, 10), keys(3, 150), time(4, 4, 250),
             tmsl(600, 0, False), barl(1), barl(2, thick=True),
             tmsl(600, 80), tmsl(500, 0, False), rept(10), barl(1), barl(2, thick=True),
             altg(1, ending), tmsl(600, 80), keys(10), clef(2, 6, 0)]
    second = [tmsl(0, 80), clef(3, 4, 0, 10), keys(3, 150), time(255, 0, 250), tmsl(600, 0, False), barl(1)]
    f["measures.nif"] = niff([page(2480, 3508, system(staff(first, rect=(150, 200, 2100, 80), number=0),
                                                      staff(second, rect=(150, 440, 2100, 80), number=1)))],
                             strings=texts)
    # Endings: the first from the end of measure 1 to the repeat closing
    # measure 2, the second from there to the end of measure 3.
    texts = Strings()
    one, two = texts.add("1."), texts.add("2.")
    bars = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
            tmsl(500, 0, False), barl(1), altg(1, one),
            tmsl(500, 80), tmsl(500, 0, False), rept(10), barl(1), barl(2, thick=True), altg(3, two),
            tmsl(500, 80), tmsl(500, 0, False), barl(1), altg(2, two),
            tmsl(500, 80)]
    f["endings.nif"] = niff([page(2480, 3508, system(staff(bars, rect=(150, 200, 2100, 80), number=0)))],
                            strings=texts)
    # Two voices meeting on one note: a quarter with its stem up and one
    # with its stem down.
    unison = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
              tmsl(400, 0, False), stem(side=ABOVE, voice=1), note(4, 4), stem(side=BELOW, voice=2), note(4, 4)]
    f["unison.nif"] = niff([page(2480, 3508, system(staff(unison, rect=(150, 200, 2100, 80), number=0)))])
    # Fonts: two equal to default text styles, one new one given twice.
    f["fonts.nif"] = niff([placed_page(1)], fonts=(("Times New Roman", 320, 0), ("Arial", 420, 2), ("Gothic", 250, 5),
                                                   ("Gothic", 250, 5), ("Gothic", 250, 1)))
    f["wide_strings.nif"] = niff([placed_page(1)], parts=(("Oboe", "Ob."),), wide=True)
    f["cm_units.nif"] = niff([placed_page(1)], std_units=2, abs_units=0)
    # One unit per inch scales by 300: the page no longer fits 16 bits.
    f["tiny_units.nif"] = niff([placed_page(1)], abs_units=1)
    f["inch_600.nif"] = niff([placed_page(1)], abs_units=600)
    f["version_6B.nif"] = niff([placed_page(1)], version=b"6B")
    f["version_6b1.nif"] = niff([placed_page(1)], version=b"6b1")
    f["units_zero.nif"] = niff([placed_page(1)], std_units=0, abs_units=0)
    f["no_clt.nif"] = niff([placed_page(1)], clt=b"")
    f["no_parts.nif"] = niff([placed_page(1)], parts=())
    f["one_staff_synth.nif"] = niff([page(2480, 3508, system(staff(measures(2))))])
    f["three_lines.nif"] = niff([page(2480, 3508, system(staff(measures(1), rect=(100, 100, 2000, 80), lines=3)))])
    f["legacy.nif"] = niff([page(2480, 3508, system(staff(measures(1), rect=(100, 100, 2000, 80)),
                                                     staff(measures(1), rect=(100, 300, 1500, 80))))],
                           info=(("ISFT", "VELTRUM's TONELIFT 2.0"),))
    # Chords: a dotted chord with a sharp, a beamed eighth, a rest, two
    # chords sharing one slice with voices and articulations, a hidden whole
    # note, a grace chord, ornaments, a tremolo and a glissando.
    chords = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
              tmsl(300, 0, False), stem(side=ABOVE), note(4, 2), with_tags("acdl", bytes([4])), augd(),
              note(4, 6), augd(),
              tmsl(500, 0, False), stem(side=BELOW, flags=1), with_tags("beam", bytes([2, 1])), note(4, 0),
              with_tags("acdl", bytes([2])), with_tags("pren", bytes([7])),
              tmsl(700, 0, False), rest(4, 4),
              tmsl(900, 0, False), stem(side=ABOVE, voice=6), with_tags("artc", i16s(4), side=BELOW), note(3, 4),
              with_tags("artc", i16s(2)),
              stem(side=BELOW, voice=-1), note(3, 0),
              tmsl(1100, 0, False), stem(side=ABOVE, invisible=True), note(2, 4),
              tmsl(1400, 80), stem(side=ABOVE, grace=True, flags=1), note(4, 5),
              tmsl(100, 0, False), stem(side=BELOW), with_tags("tmlo", bytes([3])), note(4, 4),
              with_tags("ornm", i16s(1), side=ABOVE), with_tags("acdl", bytes([4]), anchor="ornm"), chunk("glis", b""),
              tmsl(300, 0, False), stem(side=BELOW), note(4, 3), chunk("glis", b""),
              with_tags("artc", i16s(8))]
    f["chords.nif"] = niff([page(2480, 3508, system(staff(chords, rect=(150, 200, 2100, 80), number=0)))])
    # A twelve-measure rest alone in its measure.
    multi = [tmsl(0, 80), clef(1, 2, 0, 10), tmsl(600, 0, False), rest(12, 4, measures=12)]
    f["multirest.nif"] = niff([page(2480, 3508, system(staff(multi, rect=(150, 200, 2100, 80), number=0)))])
    # The same rest in the measure after one holding a chord.
    after = [tmsl(0, 80), clef(1, 2, 0, 10), tmsl(300, 0, False), stem(side=ABOVE), note(4, 2),
             tmsl(600, 0, False), barl(1), tmsl(600, 80), tmsl(300, 0, False), rest(12, 4, measures=12)]
    f["multirest_after_chord.nif"] = niff([page(2480, 3508, system(staff(after, rect=(150, 200, 2100, 80), number=0)))])
    # Hidden objects: a clef, a key and a time signature and a rest; a shown clef.
    hidden = [tmsl(0, 80), with_tags("clef", bytes([1, 2, 0]), x=10, invisible=True),
              with_tags("keys", bytes([2]), x=150, invisible=True),
              with_tags("time", bytes([3, 4]), x=250, invisible=True), tmsl(400, 0, False),
              rest(4, 4, invisible=True), tmsl(600, 80), clef(2, 6, 0, 10)]
    f["hidden.nif"] = niff([page(2480, 3508, system(staff(hidden, rect=(150, 200, 2100, 80), number=0)))])
    # Slurs: one over three quarters, one whose end piece comes first in
    # the file, a hidden one, one without an id, and one whose other piece
    # lies on the next staff (dropped).
    def q(x, step, *after):
        return [tmsl(x, 0, False), stem(side=ABOVE), note(4, step), *after]
    slurs = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
             *q(300, 2, slur(1, True)), *q(450, 4), *q(600, 6, slur(1, False)),
             *q(800, 4, slur(2, False)), *q(950, 2, slur(2, True)),
             *q(1150, 3, slur(3, True, invisible=True)), *q(1300, 5, slur(3, False)),
             *q(1500, 4, chunk("slur", tag(TAG_LINK_START))), *q(1650, 4, slur(4, True))]
    lower = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150), *q(300, 2, slur(4, False))]
    f["slurs.nif"] = niff([page(2480, 3508, system(staff(slurs, rect=(150, 200, 2100, 80), number=0),
                                                   staff(lower, rect=(150, 400, 2100, 80), number=1)))])
    # Slurs the file shapes: placed stems; a slur drawn above with both
    # pieces placed and both curve points, one without any (its side from
    # its stem), and one whose end piece gives neither placement nor curve.
    def qp(x, step, *after):
        return [tmsl(x, 0, False), stem(side=ABOVE, x=10), note(4, step), *after]
    shaped = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
              *qp(300, 2, shaped_slur(1, True, place=(20, -30), curve=(40, -20), direction=ABOVE)),
              *qp(450, 4),
              *qp(600, 2, shaped_slur(1, False, place=(-20, -30), curve=(-40, -20))),
              *qp(800, 4, slur(2, True)), *qp(950, 2, slur(2, False)),
              *qp(1150, 3, shaped_slur(3, True, place=(0, 90), curve=(30, 20))),
              *qp(1300, 5, shaped_slur(3, False, curve=(-30, 20)))]
    f["slur_shapes.nif"] = niff([page(2480, 3508, system(staff(shaped, rect=(150, 200, 2100, 80), number=0)))])
    # Ties: a quarter tied to the next (its closing piece left to the
    # editor), a chord's upper note tied above, a hidden tie, a tie without
    # its opening mark (dropped), and the last note of page 1 tied to the
    # first of page 2.
    def tied(x, step, *after):
        return [tmsl(x, 0, False), stem(side=ABOVE), note(4, step), *after]
    ties = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
            *tied(300, 2, tie(True)), *tied(450, 2, tie(False)),
            tmsl(600, 0, False), stem(side=ABOVE), note(4, 2), note(4, 6), tie(True, direction=ABOVE),
            *tied(750, 6), tmsl(1000, 80),
            *tied(100, 4, tie(True, invisible=True)), *tied(250, 4), *tied(400, 3, tie(False)), *tied(550, 3),
            *tied(700, 5, tie(True))]
    next_page = [tmsl(0, 80), clef(1, 2, 0, 10), *tied(300, 5, tie(False)), *tied(450, 5)]
    f["ties.nif"] = niff([page(2480, 3508, system(staff(ties, rect=(150, 200, 2100, 80), number=0))),
                          page(2480, 3508, system(staff(next_page, rect=(150, 200, 2100, 80), number=0)))])
    # Tuplets: a triplet over three chords (a sharp on its first note), a
    # one-chord quintuplet without an id, a hidden duplet, a continuation
    # of an id never opened (ignored), and one claiming no nodes (one).
    def tq(x, step, *pieces):
        return [tmsl(x, 0, False), stem(side=ABOVE, flags=1), *pieces, note(4, step)]
    tuplets = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
               *tq(300, 2, tupl(1, 3, (3, 2))), with_tags("acdl", bytes([4])), *tq(400, 4, tupl(1)),
               *tq(500, 6, tupl(1)), *tq(650, 4, tupl(None, None, (5, 4))),
               *tq(800, 3, tupl(2, 2, (2, 3), invisible=True)), *tq(900, 3, tupl(2)),
               *tq(1050, 5, tupl(9)), *tq(1200, 4, tupl(3, 0, (3, 2)))]
    f["tuplets.nif"] = niff([page(2480, 3508, system(staff(tuplets, rect=(150, 200, 2100, 80), number=0)))])
    # Beams: four eighths under one beam, two sixteenths under two, and an
    # eighth whose beam object says no parts (a flag).
    def bq(x, step, left, right):
        return [tmsl(x, 0, False), stem(side=ABOVE), with_tags("beam", bytes([left, right])), note(4, step)]
    beams = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
             *bq(300, 2, 0, 1), *bq(400, 4, 1, 1), *bq(500, 6, 1, 1), *bq(600, 4, 1, 0),
             *bq(750, 3, 0, 2), *bq(850, 5, 2, 0),
             tmsl(1000, 0, False), stem(side=ABOVE, flags=1), with_tags("beam", bytes([0, 0])), note(4, 4)]
    f["beams.nif"] = niff([page(2480, 3508, system(staff(beams, rect=(150, 200, 2100, 80), number=0)))])
    # Arpeggios: after a chord's notes (a sharp on its last note follows),
    # before its first note, twice on one chord (one record), without an
    # id (none), and hidden.
    def arpg(ident=None, invisible=False):
        return with_tags("arpg", tag(TAG_ID, i16s(ident)) if ident is not None else b"", invisible=invisible)
    arps = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
            tmsl(300, 0, False), stem(side=ABOVE), note(3, 0), note(3, 4), arpg(7), with_tags("acdl", bytes([4])),
            tmsl(500, 0, False), stem(side=ABOVE), arpg(8), note(3, 2), note(3, 6), arpg(9),
            tmsl(700, 0, False), stem(side=ABOVE), note(3, 1), note(3, 5), arpg(),
            tmsl(900, 0, False), stem(side=ABOVE), note(3, 3), note(3, 7), arpg(10, invisible=True)]
    f["arpeggios.nif"] = niff([page(2480, 3508, system(staff(arps, rect=(150, 200, 2100, 80), number=0)))])
    # Trills: one with its width and a sharp, one opened by an id and closed
    # two chords later, a close whose id was never opened (nothing), and a
    # hidden one over its chord alone.
    def trill(code, ident=None, start=False, width=None, invisible=False):
        tags = tag(TAG_ID, i16s(ident)) if ident is not None else b""
        tags += tag(TAG_LINK_START) if start else b""
        tags += tag(TAG_WIDTH, i16s(width)) if width is not None else b""
        tags += tag(TAG_INVISIBLE) if invisible else b""
        return chunk("ornm", i16s(code) + tags)
    trills = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
              *q(300, 4, trill(7, start=True, width=300), with_tags("acdl", bytes([4]), anchor="ornm")),
              *q(700, 4, trill(10, 5, start=True)), *q(850, 4), *q(1000, 4, trill(10, 5)),
              *q(1200, 4, trill(10, 6)), *q(1400, 4, trill(7, invisible=True))]
    f["trills.nif"] = niff([page(2480, 3508, system(staff(trills, rect=(150, 200, 2100, 80), number=0)))])
    f["marks.nif"] = marks_file()
    # Arpeggios over both staves of a piano system (id 5), one on the upper
    # staff alone (id 6) and one whose id the upper staff does not have.
    def chord_arp(x, steps, ident):
        return [tmsl(x, 0, False), stem(side=ABOVE), *[note(3, s) for s in steps], arp_tag(ident)]
    upper = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150), *chord_arp(400, (2, 4, 6), 5),
             *chord_arp(800, (3, 5), 6), *q(1200, 4)]
    lower = [tmsl(0, 80), clef(4, 6, 0, 10), time(4, 4, 150), *chord_arp(400, (1, 3), 5),
             *q(800, 2), *chord_arp(1200, (2, 4), 7)]
    f["arpeggio_pair.nif"] = niff([page(2480, 3508, system(staff(upper, rect=(150, 200, 2100, 80), number=0),
                                                           staff(lower, rect=(150, 400, 2100, 80), number=1)))])
    return f


def arp_tag(ident):
    return chunk("arpg", tag(TAG_ID, i16s(ident)))


def marks_file():
    """One mark family a measure slice: each at its own time slice, so a test
    can tell from a record's place which slice it went to."""
    texts = Strings()
    allegro, decel, rit, nothing = texts.add(" allegro "), texts.add("Decel."), texts.add("Rit."), texts.add("Vivace")

    def tmpo(text, num, den, bpm, x=None, y=0):
        return chunk("tmpo", struct.pack(">h", text) + i16s(num, den, bpm) +
                     (tag(TAG_PLACEMENT, i16s(x, y)) if x is not None else b""))

    def mark(cid, data, x=0, y=0, *extra):
        return chunk(cid, data + tag(TAG_PLACEMENT, i16s(x, y)) + b"".join(extra))

    slice_ = lambda x: tmsl(x, 0, False)
    objects = [tmsl(0, 80), clef(1, 2, 0, 10), time(4, 4, 150),
               # 300: a forte below the staff; 400: nothing, a crescendo word
               # above by default; 500: a hidden piano.
               slice_(300), mark("dynm", bytes([7, 0]), 0, 100), stem(side=ABOVE), note(4, 4),
               slice_(400), chunk("dynm", bytes([11, 0])), chunk("dynm", bytes([16, 0])),
               slice_(500), chunk("dynm", bytes([4, 0]) + tag(TAG_INVISIBLE)),
               # 600: a hairpin 300 wide; one without a width (nothing).
               slice_(600), mark("hrpn", bytes([2]), 0, 90, tag(TAG_WIDTH, i16s(300)), tag(TAG_HEIGHT, i16s(20))),
               chunk("hrpn", bytes([1]) + tag(TAG_PLACEMENT, i16s(0, 90))),
               # 700: segno; an unknown repeat code (nothing).
               slice_(700), chunk("rept", i16s(1)), chunk("rept", i16s(22)),
               # 800: the score's tempo, then a metronome mark, one too fast.
               slice_(800), tmpo(-1, 1, 4, 120), tmpo(-1, 1, 4, 96, 0, -40), tmpo(-1, 1, 4, 250, 0, -40),
               # 900: tempo words; 1000 and 1100: the lines they start.
               slice_(900), tmpo(allegro, 0, 0, 0, 0, -40), tmpo(nothing, 0, 0, 0, 0, -40),
               slice_(1000), tmpo(decel, 0, 0, 0, 0, -75), slice_(1100), tmpo(rit, 0, 0, 0, 0, -30),
               # 1200: an octave line above, 200 wide.
               slice_(1200), mark("octv", bytes([1, 1]), 0, -10, tag(TAG_WIDTH, i16s(200))),
               # 1300: a pedal sign; 1400 to 1600: a notched pedal line
               # released at 1500; 1500: a line never closed.
               slice_(1300), mark("pdlp", bytes([1]), 0, 120),
               slice_(1400), mark("pdlp", bytes([4]), 0, 130, tag(TAG_ID, i16s(3)), tag(TAG_LINK_START),
                                  tag(TAG_HEIGHT, i16s(20))),
               slice_(1500), mark("pdlp", bytes([5]), 0, 130, tag(TAG_ID, i16s(3))),
               mark("pdlp", bytes([6]), 0, 130, tag(TAG_ID, i16s(4)), tag(TAG_LINK_START)),
               slice_(1600), mark("pdlp", bytes([4]), 0, 130, tag(TAG_ID, i16s(3))),
               # 1700: a fingering of the slice; one of a note (not here).
               slice_(1700), mark("fing", bytes([3]), 0, -10, tag(TAG_ANCHOR, b"tmsl")),
               mark("fing", bytes([4]), 0, -10, tag(TAG_ANCHOR, b"note")),
               # 1800: bowings up and down; 1900: a breath.
               slice_(1800), mark("artc", i16s(5), 0, -20, tag(TAG_ANCHOR, b"tmsl")),
               slice_(1850), mark("artc", i16s(6), 0, -20, tag(TAG_ANCHOR, b"tmsl")),
               slice_(1900), mark("rest", bytes([14, 0]) + b"\0" * 3, 0, -20)]
    table = b"".join(k.encode() + struct.pack(">I", v) for k, v in MARKS_FIXED.items())
    return niff([page(2480, 3508, system(staff(objects, rect=(150, 200, 2100, 80), number=0)))], strings=texts,
                clt=table)


def tupl(ident, nodes=None, numbers=None, invisible=False):
    tags = tag(TAG_ID, i16s(ident)) if ident is not None else b""
    if nodes is not None:
        tags += tag(TAG_LINK_START, i16s(nodes))
    if numbers is not None:
        tags += tag(TAG_TUPLET, i16s(numbers[0], 8, numbers[1], 8) + b"\0")
    if invisible:
        tags += tag(TAG_INVISIBLE)
    return chunk("tupl", tags)


def tie(start, invisible=False, direction=None):
    tags = tag(TAG_ID, i16s(1)) + (tag(TAG_LINK_START) if start else b"")
    if direction is not None:
        tags += tag(TAG_DIRECTION, bytes([direction]))
    if invisible:
        tags += tag(TAG_INVISIBLE)
    return chunk("tie ", tags)


def slur(ident, start, invisible=False, direction=None):
    tags = tag(TAG_ID, i16s(ident))
    if start:
        tags += tag(TAG_LINK_START)
    if direction is not None:
        tags += tag(TAG_DIRECTION, bytes([direction]))
    if invisible:
        tags += tag(TAG_INVISIBLE)
    return chunk("slur", tags)


def shaped_slur(ident, start, place=None, curve=None, direction=None):
    tags = tag(TAG_ID, i16s(ident))
    if start:
        tags += tag(TAG_LINK_START)
    if direction is not None:
        tags += tag(TAG_DIRECTION, bytes([direction]))
    if place is not None:
        tags += tag(TAG_PLACEMENT, i16s(*place))
    if curve is not None:
        tags += tag(TAG_CURVE_OUT if start else TAG_CURVE_IN, i16s(*curve))
    return chunk("slur", tags)


def augd():
    return chunk("augd", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    for name, data in files().items():
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main()
