#!/usr/bin/python3
"""Builds Glyphon05.ttf, the program's music font.

Run with Debian's interpreter (python3-fonttools, lilypond-fonts and
fonts-liberation2 installed):  /usr/bin/python3 make_glyphon.py [out.ttf]

Outlines come from LilyPond's Emmentaler (OFL-1.1, only the modern glyphs of
its mf/ sources) and, for the letters of the boxed rehearsal marks and '?',
from Liberation Sans Bold (OFL-1.1). A few symbols without a source glyph are
drawn here from rectangles. Each glyph is scaled, separately in x and y, so
that its ink box matches the nominal extents the notation layout uses, in
hundredths of the staff height, and is placed with its ink starting at the pen
position; the glyphs of KEEP_SHAPE are scaled uniformly instead, no larger than
the source draws them at the same staff size, so they keep their shape inside
their box (the drawers place them by their ink). The staff height is fixed by the size at which the program selects
the font: a line spacing s gives an em of s * 4 * 116 / 10 tenths of a point,
which at 96 dpi is 6.1867 s pixels, while the staff is 4 s high.
"""

import sys
from fontTools.ttLib import TTFont
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

EMMENTALER = "/usr/share/lilypond/2.24.1/fonts/otf/emmentaler-20.otf"
LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"

UPM = 1000
EM_PER_SPACE = 4 * 116 * 96 / 7200.0          # pixels of em per pixel of line spacing
STAFF = UPM * 4 / EM_PER_SPACE                 # staff height in font units
FAMILY = "Glyphon05"
VERSION = "Version 5.000"

# id: (character code, nominal width, nominal height) in hundredths of the staff height.
TABLE = """
0 30 43 52|1 31 28 53|2 32 40 53|3 33 37 53|4 34 39 53|5 35 36 57|6 36 41 53|7 37 36 55|8 38 41 53|9 39 40 53
10 45 68 38|11 44 43 27|12 4F 34 29|13 4D 30 25|14 46 33 82|15 47 32 85|16 48 32 101|17 49 31 107|18 4A 33 128|19 54 32 72
20 55 32 91|21 56 32 107|22 57 32 119|23 58 32 137|24 6F 62 172|25 70 75 83|26 71 69 102|27 6C 41 113|28 6D 55 62|29 6E 45 67
30 43 12 41|31 72 27 70|32 A0 54 74|33 73 35 35|34 A1 62 43|35 74 23 62|36 A2 54 66|37 75 42 62|38 A3 68 66|39 76 19 72
40 A4 53 73|41 6A 47 57|42 6B 47 93|43 62 45 45|44 61 73 17|45 63 73 17|46 64 25 74|47 65 31 55|48 66 36 63|49 67 41 78
50 68 42 93|51 69 47 108|52 42 12 12|53 50 37 5|54 51 36 31|55 52 36 31|56 53 44 29|57 77 45 19|58 78 45 31|59 93 82 31
60 94 57 31|61 95 31 31|62 96 55 31|63 97 53 38|64 98 35 43|65 99 55 43|66 9A 75 43|67 7E 49 65|68 7C 47 27|69 7A 48 27
70 9B 41 33|71 9C 41 63|72 9D 41 63|73 9E 41 63|74 8F 33 25|75 90 33 37|76 91 33 53|77 92 33 67|78 26 21 25|79 27 13 25
80 28 21 25|81 29 20 25|82 2A 19 25|83 2B 21 26|84 2C 19 25|85 2D 20 25|86 2E 21 25|87 2F 20 25|88 5B 15 13|89 3A 29 43
90 3B 31 35|91 7B 153 19|92 24 28 21|93 25 28 21|94 5E 20 9|95 A5 13 36|96 A6 17 18|97 A7 12 31|98 A8 21 31|99 A9 9 36
100 AA 28 35|101 AB 25 18|102 AC 27 31|103 AD 34 31|104 AE 27 36|105 81 66 66|106 82 66 66|107 83 66 66|108 84 66 66|109 85 66 66
110 86 66 66|111 87 66 66|112 88 66 66|113 89 66 66|114 8A 66 66|115 4B 91 52|116 59 42 40|117 7D 60 59|118 8B 69 59|119 B3 20 53
120 79 47 27|121 B1 42 42|122 B2 42 42|123 21 16 28|124 B4 16 43|125 B5 16 46|126 B6 16 43|127 B7 16 46|128 60 16 69|129 BA 66 66
130 BB 66 66|131 BC 66 66|132 BD 66 66|133 BE 66 66|134 BF 66 66|135 C0 66 66|136 C1 66 66|137 C2 66 66|138 C3 66 66
"""

DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]

emm = TTFont(EMMENTALER)
emm_glyphs = emm.getGlyphSet()
lib = TTFont(LIBERATION)
lib_glyphs = lib.getGlyphSet()
lib_cmap = lib.getBestCmap()


class Drawing:
    """Outlines in the source convention (outer contours counter-clockwise)."""

    def __init__(self):
        self.rec = RecordingPen()

    def emm(self, name, dx=0.0, dy=0.0, sx=1.0, sy=1.0):
        emm_glyphs[name].draw(TransformPen(self.rec, (sx, 0, 0, sy, dx, dy)))
        return self

    def latin(self, char, dx=0.0, dy=0.0, scale=1.0):
        # TrueType contours run the other way: reverse them into our convention.
        pen = ReverseContourPen(TransformPen(self.rec, (scale, 0, 0, scale, dx, dy)))
        lib_glyphs[lib_cmap[ord(char)]].draw(pen)
        return self

    def rect(self, x0, y0, x1, y1):
        p = self.rec
        p.moveTo((x0, y0)); p.lineTo((x1, y0)); p.lineTo((x1, y1)); p.lineTo((x0, y1)); p.closePath()
        return self

    def hole(self, x0, y0, x1, y1):
        p = self.rec
        p.moveTo((x0, y0)); p.lineTo((x0, y1)); p.lineTo((x1, y1)); p.lineTo((x1, y0)); p.closePath()
        return self

    def quad(self, pts):
        p = self.rec
        p.moveTo(pts[0])
        for q in pts[1:]:
            p.lineTo(q)
        p.closePath()
        return self

    def bounds(self):
        bp = BoundsPen(None)
        self.rec.replay(bp)
        return bp.bounds


def bbox(name):
    bp = BoundsPen(emm_glyphs)
    emm_glyphs[name].draw(bp)
    return bp.bounds


def paren_pair(inner):
    """An accidental between parentheses, each part at its own size."""
    d = Drawing()
    x0, _, x1, _ = bbox(inner)
    lp = bbox("accidentals.leftparen")
    d.emm("accidentals.leftparen", dx=-lp[2])
    d.emm(inner, dx=-x0 + 40)
    d.emm("accidentals.rightparen", dx=(x1 - x0) + 80 - 37)
    return d


def tremolo(n):
    d = Drawing()
    for i in range(n):
        y = i * 190
        d.quad([(0, y), (330, y + 110), (330, y + 190), (0, y + 80)])
    return d


def boxed(draw_inner):
    d = Drawing()
    d.rect(0, 0, 1000, 1000).hole(90, 90, 910, 910)
    draw_inner(d)
    return d


def boxed_number(n):
    def inner(d):
        text = [DIGITS[int(c)] for c in str(n)]
        widths = [bbox(t)[2] - bbox(t)[0] for t in text]
        total = sum(widths) + 40 * (len(text) - 1)
        scale = min(1.0, 640 / total)
        x = 500 - total * scale / 2
        for t, w in zip(text, widths):
            d.emm(t, dx=x - bbox(t)[0] * scale, dy=500 - 250 * scale, sx=scale, sy=scale)
            x += (w + 40) * scale
    return boxed(inner)


def boxed_letter(ch):
    def inner(d):
        g = lib_glyphs[lib_cmap[ord(ch)]]
        bp = BoundsPen(lib_glyphs)
        g.draw(bp)
        x0, y0, x1, y1 = bp.bounds
        scale = 560 / (y1 - y0)
        d.latin(ch, dx=500 - (x0 + x1) * scale / 2, dy=500 - (y0 + y1) * scale / 2, scale=scale)
    return boxed(inner)


def trill_with(acc):
    d = Drawing().emm("scripts.trill")
    tx0, _, tx1, ty1 = bbox("scripts.trill")
    ax0, ay0, ax1, _ = bbox(acc)
    s = 0.6
    d.emm(acc, dx=(tx0 + tx1) / 2 - (ax0 + ax1) * s / 2, dy=ty1 + 80 - ay0 * s, sx=s, sy=s)
    return d


def grace_flag(flag, slash):
    return Drawing().emm(flag).emm(slash)


def multi_rest():
    return Drawing().rect(0, -250, 120, 250).rect(120, -90, 2880, 90).rect(2880, -250, 3000, 250)


def repeat_measure():
    d = Drawing()
    d.quad([(0, 0), (170, 0), (700, 900), (530, 900)])
    d.emm("dots.dot", dx=60, dy=560, sx=1.6, sy=1.6)
    d.emm("dots.dot", dx=460, dy=160, sx=1.6, sy=1.6)
    return d


def stemmed(head):
    """A note head with an up stem, for metronome marks and voice icons."""
    d = Drawing().emm(head)
    x1 = bbox(head)[2]
    return d.rect(x1 - 30, 30, x1, 875)


E = lambda name: Drawing().emm(name)


def cut_contours(rec, y0, y1):
    """The closed contours of a recording cut straight across at y0 and y1,
    keeping what lies between. Each cut line must cross a contour's edges
    exactly twice or not at all."""
    from fontTools.misc.bezierTools import splitCubic, splitLine
    contours, cur, start = [], [], None
    for op, pts in rec.value:
        if op == "moveTo":
            start = pts[0]
            last = start
        elif op == "lineTo":
            cur.append((last, pts[0]))
            last = pts[0]
        elif op == "curveTo":
            cur.append((last,) + tuple(pts))
            last = pts[-1]
        elif op == "closePath":
            if last != start:
                cur.append((last, start))
            contours.append(cur)
            cur = []
    out = RecordingPen()
    for segs in contours:
        for y in (y0, y1):
            pieces = []
            for s in segs:
                pieces += (splitLine(*s, y, True) if len(s) == 2 else splitCubic(*s, y, True))
            segs = [tuple(p) for p in pieces]
        mid = lambda s: (s[0][1] + s[-1][1]) / 2
        inside = [y0 <= mid(s) <= y1 for s in segs]
        if all(inside):
            runs = [segs]
        elif not any(inside):
            continue
        else:
            first = inside.index(False)
            order = list(range(first, len(segs))) + list(range(first))
            runs, run = [], []
            for i in order:
                if inside[i]:
                    run.append(segs[i])
                elif run:
                    runs.append(run)
                    run = []
            if run:
                runs.append(run)
        for run in runs:
            out.moveTo(run[0][0])
            for s in run:
                out.lineTo(s[1]) if len(s) == 2 else out.curveTo(*s[1:])
            out.closePath()
    return out


def arpeggio_wave(periods):
    """Whole periods of the source's wave, cut level across the stroke one
    period apart, so copies stacked at the ink height run on as one line."""
    period = 250                                 # the source's tiling step: one staff space
    d = Drawing()
    for i in range(periods + 1):
        d.emm("scripts.arpeggio", dy=i * period)
    cut = period / 2                             # where one copy alone carries the stroke
    d.rec = cut_contours(d.rec, cut, cut + periods * period)
    return d

SOURCES = {
    10: E("noteheads.sM1"), 11: E("noteheads.s0"), 12: E("noteheads.s1"), 13: E("noteheads.s2"),
    24: E("clefs.G"), 25: E("clefs.F"), 26: E("clefs.C"),
    27: E("clefs.G_change"), 28: E("clefs.F_change"), 29: E("clefs.C_change"),
    30: E("accidentals.leftparen"),
    31: E("accidentals.sharp"), 32: paren_pair("accidentals.sharp"),
    33: E("accidentals.doublesharp"), 34: paren_pair("accidentals.doublesharp"),
    35: E("accidentals.flat"), 36: paren_pair("accidentals.flat"),
    37: E("accidentals.flatflat"), 38: paren_pair("accidentals.flatflat"),
    39: E("accidentals.natural"), 40: paren_pair("accidentals.natural"),
    41: E("timesig.C44"), 42: E("timesig.C22"),
    43: E("rests.M1o"), 44: E("rests.0"), 45: E("rests.1"),
    52: E("dots.dot"), 53: E("scripts.tenuto"), 54: E("scripts.umarcato"), 55: E("scripts.dmarcato"),
    56: E("scripts.sforzato"), 57: E("scripts.prall"), 58: E("scripts.mordent"),
    59: E("scripts.prallmordent"), 60: E("scripts.prallprall"), 61: E("scripts.stopped"),
    62: E("scripts.reverseturn"), 63: E("scripts.lineprall"), 64: E("scripts.snappizzicato"),
    65: E("scripts.upmordent"), 66: E("scripts.upprall"),
    67: E("scripts.segno"), 68: E("scripts.ufermata"), 69: E("scripts.dfermata"),
    70: E("scripts.trill"), 71: trill_with("accidentals.sharp"), 72: trill_with("accidentals.flat"),
    73: trill_with("accidentals.natural"),
    88: E("noteheads.s2"), 89: grace_flag("flags.u3", "flags.ugrace"), 90: grace_flag("flags.d3", "flags.dgrace"),
    91: multi_rest(), 92: E("brackettips.up"), 93: E("brackettips.down"), 94: E("scripts.trill_element"),
    95: E("accidentals.sharp"), 96: E("accidentals.doublesharp"), 97: E("accidentals.flat"),
    98: E("accidentals.flatflat"), 99: E("accidentals.natural"),
    100: paren_pair("accidentals.sharp"), 101: paren_pair("accidentals.doublesharp"),
    102: paren_pair("accidentals.flat"), 103: paren_pair("accidentals.flatflat"),
    104: paren_pair("accidentals.natural"),
    115: E("pedal.Ped"), 116: E("pedal.*"), 117: E("scripts.coda"), 118: repeat_measure(),
    119: E("clefs.percussion"), 120: E("scripts.turn"), 121: E("scripts.downbow"), 122: E("scripts.upbow"),
    123: E("scripts.rcomma"), 124: E("flags.u4"), 125: E("flags.d4"), 126: E("flags.u5"), 127: E("flags.d5"),
    128: arpeggio_wave(3),
}
for i in range(10):
    SOURCES[i] = E(DIGITS[i])
    SOURCES[78 + i] = E(DIGITS[i])
for i in range(5):
    SOURCES[14 + i] = E("flags.u%d" % (3 + i))
    SOURCES[19 + i] = E("flags.d%d" % (3 + i))
for i in range(6):
    SOURCES[46 + i] = E("rests.%d" % (2 + i))
for i in range(4):
    SOURCES[74 + i] = tremolo(i + 1)
for i in range(10):
    SOURCES[105 + i] = boxed_number(i + 1)
    SOURCES[129 + i] = boxed_letter("ABCDEFGHIJ"[i])

# Characters beyond the glyph table: stemmed quarter and half notes for
# metronome marks and palette icons, and a question mark for the voice icons.
EXTRA = {0x3E: (stemmed("noteheads.s2"), 1.0), 0x40: (stemmed("noteheads.s1"), 1.0),
         0x3F: (Drawing().latin("?", scale=0.5), 1.0)}

# Emmentaler's dynamic letters, kept at the music's own scale with their
# origin and advance, so that a dynamic set letter by letter spaces and sits on
# one baseline as the source font sets it.
DYNAMIC_LETTERS = {0xC4: "p", 0xC5: "m", 0xC6: "f", 0xC7: "s", 0xC8: "z", 0xC9: "r", 0xCA: "n"}


# Rests, flags, accidentals between parentheses, the marks set above or below
# a stem and the half-note head have table boxes of other proportions than
# their outlines: stretched to the box they read as another shape (a wide
# eighth rest, flat flags). The whole and half rests are the blocks alone:
# inside the staff a ledger stroke would only thicken a line, and outside it
# the drawer adds the ledger line.
KEEP_SHAPE = set(range(14, 24)) | set(range(124, 128)) | set(range(44, 46)) | set(range(47, 52)) \
    | {12, 89, 90, 34, 36, 39, 40, 101, 102, 103, 104, 54, 55, 56, 57, 120, 121, 122}
SOURCE_SCALE = STAFF / 1000   # font units per source unit: the source's staff is 1000 units high


def fit(drawing, w, h, keep_shape=False):
    """The outline scaled so its ink box is w x h font units, ink at x = 0;
    with keep_shape scaled alike in x and y to fit inside that box."""
    x0, y0, x1, y1 = drawing.bounds()
    sx, sy = w / (x1 - x0), h / (y1 - y0)
    if keep_shape:
        sx = sy = min(sx, sy, SOURCE_SCALE)
    rec = RecordingPen()
    drawing.rec.replay(TransformPen(rec, (sx, 0, 0, sy, -x0 * sx, 0)))
    return rec


def to_tt(rec):
    tt = TTGlyphPen(None)
    rec.replay(Cu2QuPen(tt, max_err=0.5, reverse_direction=True))
    return tt.glyph()


def main(out):
    order = [".notdef", "space"]
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (500, 0), "space": (250, 0)}
    cmap = {0x20: "space"}
    gap = round(STAFF * 0.02)
    for row in TABLE.strip().splitlines():
        for cell in row.split("|"):
            gid, code, w, h = cell.split()
            gid, code, w, h = int(gid), int(code, 16), int(w), int(h)
            name = "g%03d" % gid
            rec = fit(SOURCES[gid], w * STAFF / 100, h * STAFF / 100, gid in KEEP_SHAPE)
            glyphs[name] = to_tt(rec)
            metrics[name] = (round(w * STAFF / 100) + gap, 0)
            order.append(name)
            cmap[code] = name
    for code, (drawing, _) in EXTRA.items():
        name = "x%02X" % code
        x0, y0, x1, y1 = drawing.bounds()
        rec = RecordingPen()
        drawing.rec.replay(TransformPen(rec, (STAFF / 1000, 0, 0, STAFF / 1000, -x0 * STAFF / 1000, 0)))
        glyphs[name] = to_tt(rec)
        metrics[name] = (round((x1 - x0) * STAFF / 1000) + gap, 0)
        order.append(name)
        cmap[code] = name
    for code, letter in DYNAMIC_LETTERS.items():
        name = "d%02X" % code
        rec = RecordingPen()
        Drawing().emm(letter).rec.replay(TransformPen(rec, (STAFF / 1000, 0, 0, STAFF / 1000, 0, 0)))
        glyphs[name] = to_tt(rec)
        metrics[name] = (round(emm_glyphs[letter].width * STAFF / 1000), 0)
        order.append(name)
        cmap[code] = name

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    lsb = {}
    for name in order:
        g = glyphs[name]
        g.recalcBounds(fb.font["glyf"]) if hasattr(g, "recalcBounds") else None
        lsb[name] = getattr(g, "xMin", 0)
    fb.setupHorizontalMetrics({n: (metrics[n][0], lsb[n]) for n in order})
    fb.setupHorizontalHeader(ascent=1300, descent=-700)
    fb.setupNameTable({
        "familyName": FAMILY,
        "styleName": "Regular",
        "uniqueFontIdentifier": FAMILY + " " + VERSION,
        "fullName": FAMILY,
        "psName": FAMILY + "-Regular",
        "version": VERSION,
        "copyright": "Outlines from Emmentaler (c) The LilyPond authors and Liberation Sans "
                     "(c) Google Corporation, Red Hat, Inc.; Glyphon arrangement (c) Quavertone Studio developers",
        "licenseDescription": "This Font Software is licensed under the SIL Open Font License, Version 1.1.",
        "licenseInfoURL": "https://openfontlicense.org",
    })
    fb.setupOS2(sTypoAscender=1300, sTypoDescender=-700, sTypoLineGap=0,
                usWinAscent=1300, usWinDescent=700, fsType=0, achVendID="QVTS")
    fb.setupPost()
    fb.setupHead(unitsPerEm=UPM, created=0, modified=0)
    fb.font["head"].created = fb.font["head"].modified = 0x7C259DC0  # fixed, for a reproducible file
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Glyphon05.ttf")
