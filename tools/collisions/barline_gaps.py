#!/usr/bin/env python3
"""Barlines through the gaps between staves, on recognised pages.

barline_gaps.py --recognise BIN --render BIN PAGE.tif:GAPS...

Each page is recognised, its score drawn with the drawn objects' boxes, and
every gap between two staves of a system is looked at: "1" where a barline
(other than the system's opening one) runs through it, "0" where none does.
GAPS names them system by system, "/" between systems: "1101011/1101011" is
two systems of eight staves whose barlines stop after the third and the
fifth. Exit 1 when a page's gaps differ.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile


def crossed_gaps(rows):
    """The GAPS string of a page's box rows (score-render --boxes)."""
    staves, bars = {}, collections.defaultdict(list)
    for row in rows:
        f = row.rstrip("\n").split("\t")
        if len(f) < 9:
            continue
        kind, system, staff = f[1], int(f[2]), int(f[3])
        box = tuple(map(int, f[5:9]))
        if kind == "staff":
            staves[(system, staff)] = box
        elif kind == "barline":
            bars[(system, staff)].append(box)
    systems = collections.defaultdict(str)
    for (system, staff), upper in sorted(staves.items()):
        lower = staves.get((system, staff + 1))
        if lower is None:
            continue
        middle = (upper[3] + lower[1]) // 2
        own = bars[(system, staff)] + bars[(system, staff + 1)]
        opening = min((b[0] for b in own), default=0)
        through = any(b[1] <= middle <= b[3] and b[0] > opening for b in own)
        systems[system] += "1" if through else "0"
    return "/".join(systems[s] for s in sorted(systems))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--recognise", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for spec in args.pages:
            page, expected = spec.rsplit(":", 1)
            enf = os.path.join(tmp, "page.enf")
            boxes = os.path.join(tmp, "page.tsv")
            subprocess.run([args.recognise, page, "--enf", enf], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([args.render, enf, os.path.join(tmp, "page.png"), "--boxes", boxes], check=True,
                           stderr=subprocess.DEVNULL)
            with open(boxes) as f:
                got = crossed_gaps(f)
            if got != expected:
                print(f"{os.path.basename(page)}: barlines through the gaps {got}, printed {expected}")
                failed = 1
            else:
                print(f"{os.path.basename(page)}: {got}")
    return failed


if __name__ == "__main__":
    sys.exit(main())
