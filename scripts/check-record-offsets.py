#!/usr/bin/env python3
"""Keeps the byte offsets of staff records in score/store/records/.

Every staff record kind has a header there that names its fields and gives
a view over a record. This check fails when code elsewhere reads or writes a
record field by number:

  - a byte accessor with a literal offset on a record pointer:
    Get16(r, 20), Set16(stem + 0, 18, v), GetS16(rec, 8)
  - a subscript with a literal index on a record pointer: r[16], p[18] & 4
  - a local constant naming a record field or size by number:
    constexpr std::size_t kStemValue = 16

Only the folders that handle score records are read (SCANNED below); image,
platform and other byte buffers are never looked at. Inside them a pointer
counts as a record only by its name (RECORD_NAMES: r, rec, stem, note ...),
and offsets below 4 (the tag's characters, block flag bytes) do not count,
so pixel rows, point arrays and block headers (their offsets are named in
score/store/store_types.h) stay out.

Usage: check-record-offsets.py SOURCE_ROOT
"""

import os
import re
import sys

SCANNED = ("score", "scoredoc", "notation", "recognition", "midi/playback", "tools", "app", "bench")
# MIDI event records of the players are not staff records.
EXEMPT = ("score/store/records/", "tools/midiplay/")
SUFFIXES = (".h", ".cpp")

RECORD_NAMES = (
    r"r|p|rp|rec|record|stem|note|beam|cont|tupl|tuplet|vrte|barline|clef|kysg|tmsg|arpg|arpeggio|slur|tie|"
    r"curve|pedal|trill|hairpin"
)
POINTER = r"(?:(?:\w+(?:->|\.))*(?:%s|rec\(\w*\)|RecordAt\([^()]*\))(?:\s*\+\s*\w+)?)" % RECORD_NAMES
ACCESSOR = re.compile(r"\b(?:Get8|Get16|GetS16|Get32|Set16|Set32|GetU16BE)\(\s*%s\s*,\s*(\d+)\s*[,)]" % POINTER)
# Not a declaration such as "char text[160]"; "p" subscripts are mostly
# point arrays, so only the accessors count for it.
SUBSCRIPT = re.compile(r"(?<![\w.>])(?<!\w )(?:%s)\[(\d+)\]" % RECORD_NAMES.replace("r|p|", "r|"))
KINDS = (
    r"Stem|Note|Beam|Tupl|Tuplet|Barl|Barline|Bar|Clef|Key|Kysg|Time|Tmsg|Vrte|Slur|Tie|Trill|Pedal|Span|"
    r"Arp|Arpg|Arpeggio|Dyn|Dynamic|Hairpin|Mark|Tempo|Record|Cont|Guch|Repeat|Ending"
)
# Offsets are std::size_t here; other integer constants count when their
# name says they are a field, a size or bits of one.
OFFSET_CONSTANT_LINE = re.compile(r"\bconstexpr\s+(?:std::)?size_t\b")
OFFSET_CONSTANT = re.compile(r"\b(k(?:%s)\w*)\s*=\s*(\d+)\b" % KINDS)
OTHER_CONSTANT_LINE = re.compile(r"\bconstexpr\s+(?:std::)?(?:int|uint8_t|uint16_t)\b")
OTHER_CONSTANT = re.compile(r"\b(k(?:%s)\w*(?:Byte|Offset|Field|Size|Subtype|Bits))\s*=\s*(\d+)\b" % KINDS)
# Counts and distances named after a record kind are no fields.
NOT_A_FIELD = re.compile(r"(?:Reach|Records|Count|Limit|Chars|Capacity)$")
# The tag's characters come first; the longest record ("guch") has 72 bytes.
FIRST_FIELD = 4
LAST_FIELD = 71


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return [re.sub(r"//.*", "", line) for line in text.split("\n")]


def is_field(number):
    return FIRST_FIELD <= int(number) <= LAST_FIELD


def findings(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = strip_comments(f.read())
    out = []
    for i, line in enumerate(lines, 1):
        hit = any(is_field(m.group(1)) for m in ACCESSOR.finditer(line))
        hit = hit or any(is_field(m.group(1)) for m in SUBSCRIPT.finditer(line))
        # A list of constants reaching past every record names another block.
        if not hit and OFFSET_CONSTANT_LINE.search(line):
            values = [m.group(2) for m in OFFSET_CONSTANT.finditer(line) if not NOT_A_FIELD.search(m.group(1))]
            hit = bool(values) and all(is_field(v) for v in values)
        if not hit and OTHER_CONSTANT_LINE.search(line):
            values = [m.group(2) for m in OTHER_CONSTANT.finditer(line) if not NOT_A_FIELD.search(m.group(1))]
            hit = bool(values) and all(is_field(v) for v in values)
        if hit:
            out.append((i, line.strip()))
    return out


def scanned_files(root):
    for top in SCANNED:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d != "build")
            for name in sorted(filenames):
                if name.endswith(SUFFIXES):
                    rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                    if not rel.startswith(EXEMPT):
                        yield rel


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    failures = []
    for rel in scanned_files(root):
        for line, text in findings(os.path.join(root, rel)):
            failures.append("%s:%d: a record offset by number: %s" % (rel, line, text))
    if failures:
        print("\n".join(failures))
        print("check-record-offsets: name record fields through score/store/records/", file=sys.stderr)
        return 1
    print("check-record-offsets: no record offsets by number outside score/store/records/")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
