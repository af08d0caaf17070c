#!/usr/bin/env python3
"""Recognises, once each, every page the tests labelled "pages" name, with
the recognition options they give. The sanitizer build runs this in place
of those tests: their figures are the same in every build, and many name the
same page; what the sanitizers add is a fault met on the way, so a page
fails here on a sanitizer report or a crash, not on what it reads.

usage: recognise-named-pages.py BUILD_DIR RECOGNISE [JOBS]"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

# Options of `recognise` that change what it does, alone or with a value.
FLAGS = {"--endings", "--hymnal-fonts", "--no-pedals", "--no-triplets", "--bowings", "--implied",
         "--lyrics-under-last", "--heavy-beams"}
VALUED = {"--dpi", "--lyrics-language", "--join-offset-voices", "--part-linking", "--fretboard-strings"}
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer")
ADD_TEST = re.compile(r"^add_test\(\[=\[(.*?)\]=\]((?: \"(?:[^\"\\]|\\.)*\")*)\)\s*$")
PROPERTIES = re.compile(r"^set_tests_properties\(\[=\[(.*?)\]=\] PROPERTIES .*?\bLABELS \"([^\"]*)\"")
ARG = re.compile(r"\"((?:[^\"\\]|\\.)*)\"")


def page_runs(build_dir):
    """(page, options) of every test labelled pages, each pair once."""
    commands, labelled = {}, set()
    for folder, _, files in os.walk(build_dir):
        if "CTestTestfile.cmake" not in files:
            continue
        with open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8") as f:
            for line in f:
                m = ADD_TEST.match(line)
                if m:
                    commands[m.group(1)] = [a.replace('\\"', '"') for a in ARG.findall(m.group(2))]
                    continue
                m = PROPERTIES.match(line)
                if m and "pages" in m.group(2).split(";"):
                    labelled.add(m.group(1))
    runs = set()
    for name in labelled:
        args = commands.get(name, [])
        options, pages = [], []
        i = 0
        while i < len(args):
            a = args[i]
            if a in FLAGS:
                options.append(a)
            elif a in VALUED and i + 1 < len(args):
                options += [a, args[i + 1]]
                i += 1
            elif a.lower().endswith((".tif", ".tiff")):
                # SOURCE:PAGE pairs, -DPAGE=PAGE or the page alone.
                if a.startswith("-D"):
                    if a.startswith("-DPAGE="):
                        pages.append(a[len("-DPAGE="):])
                else:
                    pages.append(a.rsplit(":", 1)[-1] if ":" in a else a)
            i += 1
        runs.update((page, tuple(options)) for page in pages)
    return sorted(runs)


def recognise(program, index, page, options, work):
    out = os.path.join(work, str(index))
    done = subprocess.run([program, page, *options, "--enf", out + ".enf", "--midi", out + ".mid"],
                          capture_output=True, text=True, errors="replace",
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), check=False)
    for suffix in (".enf", ".mid"):
        if os.path.exists(out + suffix):
            os.remove(out + suffix)
    if done.returncode < 0 or SANITIZER_REPORT.search(done.stderr):
        return f"{page} {' '.join(options)}: exit {done.returncode}\n{done.stderr[-4000:]}"
    return None


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, program = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) == 4 else min(2, os.cpu_count() or 1)
    runs = page_runs(build_dir)
    if not runs:
        print("recognise-named-pages: no test labelled pages names a page", file=sys.stderr)
        return 1
    missing = [page for page, _ in runs if not os.path.isfile(page)]
    if missing:
        print("recognise-named-pages: pages named but missing:\n  " + "\n  ".join(missing), file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="named-pages-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            done = pool.map(lambda n: recognise(program, n, runs[n][0], runs[n][1], work), range(len(runs)))
            faults = [r for r in done if r]
    for fault in faults:
        print(fault, file=sys.stderr)
    print(f"recognise-named-pages: {len(runs)} pages recognised, {len(faults)} with a fault")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
