#!/usr/bin/env python3
"""Staves and barlines the layout stage finds on each page, against what was
printed.

For each page: `recognise --stop-after layout --dump`; a stave's barlines
are its dumped barline columns right of the system start, a pair closer than
a spacing and a half (a double or final bar) counted once. Printed staves
are counted on a reference page of the same engraving (the clean one, found
by its name: NAME-300.tif beside the page, or the page itself), by rows
inked over most of the page's width grouped in fives; the reference is read
by row profiles only, never by the program. Printed barlines are known for
pages of the piece generator (one per drawn measure and staff: its truth
JSON beside the engraver folders, a multi-measure rest drawn once); other
pages are compared with their reference page's own findings.

Also counted: systems whose staves disagree on their barline count, and
columns whose staves hold them a few pixels apart (turned pages must line
columns up across the system).

usage: layout_counts.py BUILD/bin PAGE.tif... [--jobs N]
"""

import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

STAVE = re.compile(r"stave (\d+) system (\d+): lines (\d+)\.\.(\d+), x (\d+)\.\.(\d+), spacing (\d+); barlines at([\d ]*)")
# A row belongs to a staff line when it is inked over this share of the
# page's width.
LINE_SHARE = 0.25


def layout(binary, page):
    """[(system, startX, spacing, [barline x])] of the page, in stave order."""
    r = subprocess.run([os.path.join(binary, "recognise"), page, "--stop-after", "layout", "--dump"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    staves = []
    for m in STAVE.finditer(r.stdout):
        xs = [int(v) for v in m.group(8).split()]
        staves.append((int(m.group(2)), int(m.group(5)), int(m.group(7)), xs))
    return staves


def bar_count(start, spacing, xs):
    count, last = 0, None
    for x in sorted(xs):
        if x < start + 2 * spacing:
            continue
        if last is not None and x - last < spacing + spacing // 2:
            last = x
            continue
        count += 1
        last = x
    return count


def printed_staves(page):
    """Staves on a clean page: groups of five inked rows' runs."""
    size = subprocess.run(["identify", "-format", "%w %h", page + "[0]"], stdout=subprocess.PIPE, text=True).stdout
    w, h = (int(v) for v in size.split())
    grey = subprocess.run(["convert", page + "[0]", "-colorspace", "gray", "-filter", "box", "-resize", f"1x{h}!",
                           "-depth", "8", "gray:-"], stdout=subprocess.PIPE).stdout
    ink = [255 - v for v in grey]
    near = max(2, h // 350)

    def is_line(y):
        # Inked widely, and as much as the rows around it (notes on a line
        # ink its neighbours less).
        return ink[y] >= 255 * LINE_SHARE and 5 * ink[y] >= 4 * max(ink[max(0, y - near):y + near + 1])

    lines, y = [], 0
    while y < len(ink):
        if is_line(y):
            top = y
            while y < len(ink) and is_line(y):
                y += 1
            lines.append((top + y) / 2)
        y += 1
    staves, i = 0, 0
    while i + 4 < len(lines):
        gaps = [lines[i + k + 1] - lines[i + k] for k in range(4)]
        if max(gaps) <= 1.3 * min(gaps) and min(gaps) > 3:
            staves += 1
            i += 5
        else:
            i += 1
    return staves


def reference_of(page):
    """The clean page of the same engraving, when one lies beside it."""
    folder, name = os.path.split(page)
    m = re.match(r"(.*?)-(300|150|600|200|rot[+-][\d.]+|specks|scan|copy)(-.*)?\.tif$", name)
    if not m:
        return page
    ref = os.path.join(folder, m.group(1) + "-300.tif")
    return ref if os.path.exists(ref) else page


def generated_bars(page):
    """Measures drawn per staff and staves a system, from the generator's
    truth; None for other pages."""
    folder, name = os.path.split(page)
    truth = os.path.join(os.path.dirname(folder), "truth", name.split("-")[0] + ".json")
    if not os.path.exists(truth):
        return None
    with open(truth) as f:
        t = json.load(f)
    drawn = t["bars"] - sum(int(c) - 1 for c in t["multi_rests"].values())
    return drawn, len(t["staves"])


def measure(binary, page):
    staves = layout(binary, page)
    ref = reference_of(page)
    found_bars = [bar_count(s[1], s[2], s[3]) for s in staves]
    systems = {}
    for (system, *_), n in zip(staves, found_bars):
        systems.setdefault(system, []).append(n)
    uneven = sum(1 for counts in systems.values() if len(set(counts)) > 1)
    # Columns the staves of a system hold a few pixels apart.
    columns = {}
    for system, _, spacing, xs in staves:
        columns.setdefault(system, []).append((spacing, xs))
    split = 0
    for held in columns.values():
        if len(held) < 2 or len({len(xs) for _, xs in held}) > 1:
            continue
        for k in range(len(held[0][1])):
            at = [xs[k] for _, xs in held]
            split += 0 < max(at) - min(at) <= held[0][0] // 2
    printed = printed_staves(ref)
    gen = generated_bars(page)
    if gen:
        bars_printed = gen[0] * gen[1]
    elif ref != page:
        bars_printed = sum(bar_count(s[1], s[2], s[3]) for s in layout(binary, ref))
    else:
        bars_printed = None
    return page, len(staves), printed, sum(found_bars), bars_printed, len(systems), uneven, split


def main(argv):
    jobs = 2
    if "--jobs" in argv:
        i = argv.index("--jobs")
        jobs = int(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary, pages = argv[0], argv[1:]
    with ThreadPoolExecutor(jobs) as ex:
        rows = list(ex.map(lambda p: measure(binary, p), pages))
    print("page\tstaves\tprinted\tbarlines\tprinted\tsystems\tuneven\tsplit")
    tot = [0, 0, 0, 0, 0, 0, 0]
    for page, staves, sp, bars, bp, systems, uneven, split in rows:
        print(f"{page}\t{staves}\t{sp}\t{bars}\t{bp if bp is not None else '-'}\t{systems}\t{uneven}\t{split}")
        tot[6] += split
        tot[0] += staves == sp
        tot[1] += bars
        tot[2] += min(bars, bp) if bp else 0
        tot[3] += bp or 0
        tot[4] += uneven
        tot[5] += max(0, bars - bp) if bp else 0
    n = len(rows)
    share = 100.0 * tot[2] / tot[3] if tot[3] else 0.0
    print(f"pages {n}, all staves found on {tot[0]}, barlines {tot[1]} of {tot[3]} printed "
          f"({share:.1f}% found, {tot[5]} too many), systems with uneven columns {tot[4]}, "
          f"columns split between staves {tot[6]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
