#!/usr/bin/env python3
"""Keeps includes inside what a target links, and links pointing down.

Every library exports the whole source root as its include folder, so the
compiler accepts an include of any header. This check reads the targets the
build recorded (quaver-layering.tsv in the build folder: folder, sources and
links of each target) and fails when a file includes a header whose target is
outside the link closure of the file's own target.

A header belongs to the target that names it among its sources, else to the
targets naming a source file of the same stem beside it, else to the targets
of the nearest folder holding targets. Files no target owns are not checked.
Only files inside app/ include headers of app/: the program sits on top, so
what a lower folder shares with it lives in that folder or below.

Every target has a rank (cmake/ranks.txt, or the function that made it) and
links only targets of its own rank or lower; a target with no rank, or with a
rank not in RANKS, fails too. The lower ranks also keep to their Qt modules
(QT_MODULES): what draws nothing links Qt Core alone, whatever it links.

Usage: check-includes.py SOURCE_ROOT LAYERING_FILE
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LINK_ONLY = re.compile(r"^\$<LINK_ONLY:([^>]+)>$")
APP_FOLDER = "app"

# Lowest first. Tools, tests, benchmarks and fuzz programs share one rank:
# they may link each other's helpers and anything below the application.
RANKS = {
    "platform": 0,
    "models": 1,
    "drawing": 2,
    "windows": 3,
    "documents": 4,
    "tools": 5,
    "tests": 5,
    "bench": 5,
    "fuzz": 5,
    "application": 6,
}

# The Qt modules a rank may reach through any of its links; ranks not named
# may reach all.
QT_MODULES = {
    "platform": {"Core", "Gui"},
    "models": {"Core"},
    "drawing": {"Core", "Gui"},
}
QT_TARGET = re.compile(r"^Qt6::(\w+)$")


class Target:
    def __init__(self, name, kind, folder):
        self.name = name
        self.kind = kind
        self.folder = folder
        self.rank = None
        self.sources = set()
        self.links = []
        self.interface = []


def read_layering(path, root):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            what, name = fields[0], fields[1]
            if what == "target" and len(fields) == 4:
                folder = os.path.relpath(fields[3], root)
                targets[name] = Target(name, fields[2], "" if folder == "." else folder)
            elif name not in targets:
                continue
            elif what == "rank":
                targets[name].rank = fields[2]
            elif what == "source":
                t = targets[name]
                src = os.path.normpath(os.path.join(root, t.folder, fields[2]))
                rel = os.path.relpath(src, root)
                if not rel.startswith(".."):
                    t.sources.add(rel)
            elif what in ("link", "interface"):
                lib = fields[2]
                m = LINK_ONLY.match(lib)
                if m:
                    lib = m.group(1)
                if lib.startswith("$<"):
                    continue
                (targets[name].links if what == "link" else targets[name].interface).append(lib)
    return targets


def closures(targets):
    """The targets each target links, directly or through what they pass on."""
    passed = {}

    def passed_on(name, seen):
        if name in passed:
            return passed[name]
        if name in seen or name not in targets:
            return set()
        seen.add(name)
        out = set()
        for lib in targets[name].interface:
            if lib in targets:
                out.add(lib)
                out |= passed_on(lib, seen)
        passed[name] = out
        return out

    result = {}
    for name, t in targets.items():
        direct = t.interface if t.kind == "INTERFACE_LIBRARY" else t.links
        out = set()
        for lib in direct:
            if lib in targets:
                out.add(lib)
                out |= passed_on(lib, set())
        result[name] = out
    return result


class Owners:
    def __init__(self, targets):
        self.named = {}
        self.by_stem = {}
        self.by_folder = {}
        for t in targets.values():
            for src in t.sources:
                self.named.setdefault(src, set()).add(t.name)
                if not src.endswith((".h", ".hpp")):
                    self.by_stem.setdefault(os.path.splitext(src)[0], set()).add(t.name)
            # A header-only target owns the headers it names, not its folder.
            if t.kind != "INTERFACE_LIBRARY":
                self.by_folder.setdefault(t.folder, set()).add(t.name)

    def of(self, rel):
        if rel in self.named:
            return self.named[rel]
        if rel.endswith((".h", ".hpp")):
            stem = os.path.splitext(rel)[0]
            if stem in self.by_stem:
                return self.by_stem[stem]
            folder = os.path.dirname(rel)
            while True:
                if folder in self.by_folder:
                    return self.by_folder[folder]
                if not folder:
                    return set()
                folder = os.path.dirname(folder)
        return set()


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs
                         if not d.startswith(".")
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, includer, text):
    for base in (os.path.dirname(includer), ""):
        rel = os.path.normpath(os.path.join(base, text))
        if not rel.startswith("..") and os.path.isfile(os.path.join(root, rel)):
            return rel
    return None


def in_folder(rel, folder):
    return rel == folder or rel.startswith(folder + os.sep)


def check(root, layering):
    targets = read_layering(layering, root)
    linked = closures(targets)
    owners = Owners(targets)
    faults = []
    for rel in source_files(root):
        mine = owners.of(rel)
        if not mine:
            continue
        # A source file is compiled in each target naming it: each must link
        # what it includes. A header counts for whichever target owns it.
        every = rel in owners.named and not rel.endswith((".h", ".hpp"))
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = resolve(root, rel, m.group(1))
                if header is None:
                    continue
                if in_folder(header, APP_FOLDER) and not in_folder(rel, APP_FOLDER):
                    faults.append(f"{rel}:{number}: includes {m.group(1)} of {APP_FOLDER}/ from outside it")
                    continue
                theirs = owners.of(header)
                if not theirs:
                    continue
                ok = [t for t in mine if t in theirs or theirs & linked[t]]
                if (every and len(ok) < len(mine)) or not ok:
                    lacking = sorted(t for t in mine if t not in ok)
                    faults.append(f"{rel}:{number}: includes {m.group(1)} of {', '.join(sorted(theirs))},"
                                  f" not linked by {', '.join(lacking)}")
    return faults


def qt_modules(targets, name, linked):
    """The Qt modules a target reaches: its own links and its closure's."""
    found = set()
    for t in [name] + sorted(linked[name]):
        for lib in targets[t].links + targets[t].interface:
            m = QT_TARGET.match(lib)
            if m:
                found.add(m.group(1))
    return found


def check_ranks(targets):
    linked = closures(targets)
    faults = []
    for name, t in sorted(targets.items()):
        if t.rank is None:
            faults.append(f"{t.folder or '.'}: target {name} has no rank (cmake/ranks.txt)")
            continue
        if t.rank not in RANKS:
            faults.append(f"{t.folder or '.'}: target {name} has the unknown rank {t.rank}")
            continue
        for lib in sorted(set(t.links) | set(t.interface)):
            theirs = targets[lib].rank if lib in targets else None
            if theirs in RANKS and RANKS[theirs] > RANKS[t.rank]:
                faults.append(f"{t.folder or '.'}: {name} ({t.rank}) links {lib} ({theirs}), a higher rank")
        if t.rank in QT_MODULES:
            for module in sorted(qt_modules(targets, name, linked) - QT_MODULES[t.rank]):
                faults.append(f"{t.folder or '.'}: {name} ({t.rank}) reaches Qt6::{module},"
                              f" beyond Qt {', '.join(sorted(QT_MODULES[t.rank]))}")
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    try:
        faults = check(root, argv[2])
        rank_faults = check_ranks(read_layering(argv[2], root))
    except OSError as e:
        print(f"check-includes: {e}", file=sys.stderr)
        return 2
    for fault in faults + rank_faults:
        print(fault)
    if faults:
        print(f"check-includes: {len(faults)} include(s) reach outside their target's links or into app/", file=sys.stderr)
    if rank_faults:
        print(f"check-includes: {len(rank_faults)} rank fault(s): no rank, or a link above it", file=sys.stderr)
    if faults or rank_faults:
        return 1
    print("check-includes: every include lies inside its target's links, every link points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
