#!/usr/bin/env python3
"""Collisions between the drawn objects of score pages.

Reads the rows `score-render --boxes` writes (page, kind, system, staff,
record, left, top, right, bottom) and, by the kind pairs of a rules file,
counts hard collisions (the boxes overlap) and near misses (closer than the
pair's padding, in staff spaces of their staff) per kind pair and file.

  collisions.py [--rules R] [--markdown OUT.md] [--known K] [--examples N] BOXES.tsv...
  collisions.py --render SCORE-RENDER [--dpi D]... [...] SCORE.enf...
  collisions.py --recognise RECOGNISE --render SCORE-RENDER [...] PAGE.tif...

With --render each score is drawn page by page first. With --known, the
kind pairs listed there (one a line, "kind/kind", optionally followed by
the files it may collide in) are the ones that may still collide: a hard
collision of any other pair, or in any other file, fails (exit 1).
"""

import argparse
import collections
import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SPACE = 25  # pixels, a staff space at 300 dpi, where no staff says


class Rule:
    def __init__(self, padding, other_records):
        self.padding = padding
        self.other_records = other_records


def pair_key(a, b):
    return "/".join(sorted((a, b)))


def read_rules(path):
    rules = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4 or fields[3] not in ("any", "other"):
                sys.exit(f"{path}:{number}: kinds, kinds, padding, any|other expected")
            rule = Rule(float(fields[2]), fields[3] == "other")
            for a in fields[0].split(","):
                for b in fields[1].split(","):
                    rules[pair_key(a.strip(), b.strip())] = rule
    return rules


class Box:
    __slots__ = ("page", "kind", "system", "staff", "record", "left", "top", "right", "bottom")

    def __init__(self, fields):
        self.page = int(fields[0])
        self.kind = fields[1]
        self.system, self.staff, self.record = int(fields[2]), int(fields[3]), int(fields[4])
        self.left, self.top, self.right, self.bottom = (int(v) for v in fields[5:9])


def read_boxes(path):
    boxes = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 9:
                sys.exit(f"{path}:{number}: not a row of score-render --boxes")
            boxes.append(Box(fields))
    return boxes


def staff_spaces(boxes):
    """The staff space (pixels) of each (page, staff), from its lines."""
    lines = collections.defaultdict(list)
    for b in boxes:
        if b.kind == "staff-line":
            lines[(b.page, b.staff)].append(b.top)
    spaces = {}
    for key, tops in lines.items():
        tops.sort()
        steps = [b - a for a, b in zip(tops, tops[1:]) if b > a]
        if steps:
            spaces[key] = statistics.median(steps)
    return spaces


def line_widths(boxes):
    """The staff line thickness (pixels) of each (page, staff)."""
    widths = collections.defaultdict(list)
    for b in boxes:
        if b.kind == "staff-line":
            widths[(b.page, b.staff)].append(b.bottom - b.top)
    return {key: max(1, statistics.median(w)) for key, w in widths.items()}


def shares_a_line(a, b, space, line):
    """Heads of two stems in one column a third apart (their places a space
    apart) touch through the line between them, as engraved; their ink may
    meet by that line's thickness, no more. Two stems' heads on one place
    no further apart than that thickness are one printed head (a unison,
    as the chord layout sets it when notes may overlap). A second across two
    stems set side by side, the left head the higher, may meet at its boxes'
    corners by a line's thickness: the ovals lean away from each other there
    and leave paper. With the left head the lower, both ovals' tips stand in
    that shared column, and their ink meets."""
    if a.kind != "head" or b.kind != "head":
        return False
    column = min(a.right, b.right) - max(a.left, b.left)
    apart = abs((a.top + a.bottom) - (b.top + b.bottom)) / 2
    left, right = (a, b) if a.left + a.right <= b.left + b.right else (b, a)
    if 0 < column <= line and abs(apart - space / 2) <= space / 4:
        return left.top + left.bottom < right.top + right.bottom
    if 2 * column < min(a.right - a.left, b.right - b.left):
        return False
    if apart <= line:
        return abs(a.left - b.left) <= line and abs(a.right - b.right) <= line
    overlap = min(a.bottom, b.bottom) - max(a.top, b.top)
    return abs(apart - space) <= space / 4 and overlap <= line


def gap(a, b):
    """Pixels between two boxes; below 0 where they overlap."""
    return max(a.left - b.right, b.left - a.right, a.top - b.bottom, b.top - a.bottom)


class Finding:
    def __init__(self):
        self.hard = 0
        self.near = 0
        self.example = None


def check(boxes, rules, name):
    """Findings by kind pair for one file's boxes."""
    spaces = staff_spaces(boxes)
    lines = line_widths(boxes)
    fallback = statistics.median(spaces.values()) if spaces else DEFAULT_SPACE
    kinds = {k for key in rules for k in key.split("/")}
    widest = max((r.padding for r in rules.values()), default=0)
    findings = collections.defaultdict(Finding)
    pages = collections.defaultdict(list)
    for b in boxes:
        if b.kind in kinds:
            pages[b.page].append(b)
    for page, on_page in sorted(pages.items()):
        on_page.sort(key=lambda b: b.left)
        reach = widest * max([fallback] + list(spaces.values()))
        for i, a in enumerate(on_page):
            for b in on_page[i + 1:]:
                if b.left >= a.right + reach:
                    break
                rule = rules.get(pair_key(a.kind, b.kind))
                if rule is None:
                    continue
                if rule.other_records and a.record >= 0 and (a.system, a.staff, a.record) == (
                        b.system, b.staff, b.record):
                    continue
                space = max(spaces.get((page, a.staff), fallback), spaces.get((page, b.staff), fallback))
                g = gap(a, b)
                if g >= rule.padding * space:
                    continue
                if shares_a_line(a, b, space, max(lines.get((page, a.staff), 1), lines.get((page, b.staff), 1))):
                    continue
                f = findings[pair_key(a.kind, b.kind)]
                if g < 0:
                    f.hard += 1
                    if f.example is None or f.example[0] != "hard":
                        f.example = ("hard", name, page, a, b)
                else:
                    f.near += 1
                    if f.example is None:
                        f.example = ("near", name, page, a, b)
    return findings


def render(score_render, dpis, score, work, recognise=None):
    """The rows of every page of the score at each resolution, drawn in a
    folder of its own; with `recognise`, the score is the one recognised
    from the page image, once for all resolutions."""
    work = tempfile.mkdtemp(dir=work)
    if recognise:
        enf = os.path.join(work, "recognised.enf")
        done = subprocess.run([recognise, score, "--enf", enf], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, check=False)
        if done.returncode != 0:
            print(f"{score}: not recognised: {done.stderr.strip()}", file=sys.stderr)
            return None
        score = enf
    drawn = []
    for dpi in dpis:
        out = os.path.join(work, f"{dpi}-page%d.tif")
        rows = os.path.join(work, f"boxes{dpi}.tsv")
        done = subprocess.run([score_render, score, "--all", "--dpi", str(dpi), "--boxes", rows, out],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
        if done.returncode != 0:
            print(f"{score}: not drawn at {dpi} dpi: {done.stderr.strip()}", file=sys.stderr)
            return None
        drawn.append(rows)
    return drawn


def describe(box):
    return f"{box.kind} {box.left},{box.top}-{box.right},{box.bottom} (staff {box.staff})"


def markdown(per_file, total, rules):
    out = ["| kind pair | padding (spaces) | hard | near | files with hard | example |",
           "|---|---|---|---|---|---|"]
    for key, f in sorted(total.items(), key=lambda kv: (-kv[1].hard, -kv[1].near, kv[0])):
        files = sorted(name for name, found in per_file.items() if found.get(key) and found[key].hard)
        example = ""
        if f.example:
            what, name, page, a, b = f.example
            example = f"{what}: {name} p{page}: {describe(a)} / {describe(b)}"
        out.append(f"| {key} | {rules[key].padding:g} | {f.hard} | {f.near} | {', '.join(files)} | {example} |")
    out.append("")
    out.append("| file | hard | near | worst pairs (hard) |")
    out.append("|---|---|---|---|")
    for name, found in sorted(per_file.items()):
        hard = sum(f.hard for f in found.values())
        near = sum(f.near for f in found.values())
        worst = sorted(((f.hard, k) for k, f in found.items() if f.hard), reverse=True)[:4]
        out.append(f"| {name} | {hard} | {near} | {', '.join(f'{k} {n}' for n, k in worst)} |")
    return "\n".join(out) + "\n"


def read_known(path):
    """Kind pair -> the files it may still collide in; None stands for any."""
    known = collections.defaultdict(set)
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split("#", 1)[0].split()
            if fields:
                known[pair_key(*fields[0].split("/"))].update(fields[1:] or [None])
    return known


def report(inputs, drawn, rules, known, markdown_path, heading):
    """Counts, prints and checks one resolution's rows: 0, 1 when a
    collision is not allowed or a page was not drawn, 2 on a name clash."""
    per_file = {}
    total = collections.defaultdict(Finding)
    failed = False
    for path, rows in zip(inputs, drawn):
        if rows is None:
            failed = True
            continue
        name = os.path.basename(path)
        if name in per_file:
            # Files are counted and known by name: a second of one name
            # would hide the first.
            print(f"collisions: {path}: a second input named {name}", file=sys.stderr)
            return 2
        found = check(read_boxes(rows), rules, name)
        per_file[name] = found
        for key, f in found.items():
            t = total[key]
            t.hard += f.hard
            t.near += f.near
            if f.example and (t.example is None or (t.example[0] != "hard" and f.example[0] == "hard")):
                t.example = f.example
    if heading:
        print(heading)
    for key, f in sorted(total.items(), key=lambda kv: (-kv[1].hard, -kv[1].near, kv[0])):
        print(f"{key}\thard {f.hard}\tnear {f.near}")
    if markdown_path:
        with open(markdown_path, "a" if heading else "w", encoding="utf-8") as out:
            if heading:
                out.write(f"## {heading}\n\n")
            out.write(markdown(per_file, total, rules))
    if known is not None:
        for key, f in sorted(total.items()):
            if not f.hard or None in known.get(key, ()):
                continue
            # A pair known in some files only fails in any other.
            for name, found in sorted(per_file.items()):
                g = found.get(key)
                if g and g.hard and name not in known.get(key, ()):
                    what, _, page, a, b = g.example
                    print(f"collisions: {key}: {g.hard} hard in {name}, none allowed there; page {page}: "
                          f"{describe(a)} / {describe(b)}", file=sys.stderr)
                    failed = True
        for key in sorted(known):
            if key in total and total[key].hard:
                print(f"collisions: still colliding: {key} ({total[key].hard})")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--rules", default=os.path.join(HERE, "rules.tsv"))
    parser.add_argument("--render", help="score-render, to draw the inputs (score files) first")
    parser.add_argument("--dpi", type=int, action="append",
                        help="the resolution to draw at (300); given again, each page is drawn at each")
    parser.add_argument("--recognise", help="recognise, to read the inputs (page images) into scores first")
    parser.add_argument("--known", help="the kind pairs that may still collide")
    parser.add_argument("--markdown", help="write the tables there")
    args = parser.parse_args()
    dpis = args.dpi or [300]
    rules = read_rules(args.rules)
    known = read_known(args.known) if args.known else None
    with tempfile.TemporaryDirectory() as work:
        if args.render:
            with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
                drawn = list(pool.map(lambda path: render(args.render, dpis, path, work, args.recognise),
                                      args.inputs))
        else:
            dpis = [None]
            drawn = [[path] for path in args.inputs]
        if args.markdown and len(dpis) > 1:
            open(args.markdown, "w", encoding="utf-8").close()
        result = 0
        for i, dpi in enumerate(dpis):
            heading = f"at {dpi} dpi" if len(dpis) > 1 else None
            rows = [None if d is None else d[i] for d in drawn]
            status = report(args.inputs, rows, rules, known, args.markdown, heading)
            if status == 2:
                return 2
            result = max(result, status)
    return result


if __name__ == "__main__":
    sys.exit(main())
