#!/usr/bin/env python3
"""The counting of collisions.py on a small table of boxes."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "collisions.py")

# A staff with lines 10 pixels apart; two chords (records 100 and 200).
ROWS = [
    "1\tstaff-line\t0\t0\t-1\t0\t100\t500\t101",
    "1\tstaff-line\t0\t0\t-1\t0\t110\t500\t111",
    "1\tstaff-line\t0\t0\t-1\t0\t120\t500\t121",
    # A chord's head and its own accidental touching: by design.
    "1\thead\t0\t0\t100\t50\t100\t60\t108",
    "1\taccidental\t0\t0\t100\t42\t98\t50\t110",
    # The next chord's accidental runs into that head: hard.
    "1\taccidental\t0\t0\t200\t58\t98\t66\t110",
    # Two marks touching over the first: a near miss.
    "1\tarticulation\t0\t0\t100\t50\t80\t60\t85",
    "1\tarticulation\t0\t0\t100\t50\t70\t60\t80",
    # On page 2 the same places do not meet page 1's.
    "2\tarticulation\t0\t0\t100\t50\t80\t60\t85",
]


def run(*args, rows=None, known_lines="# none\n"):
    with tempfile.TemporaryDirectory() as work:
        boxes = os.path.join(work, "boxes.tsv")
        with open(boxes, "w", encoding="utf-8") as f:
            f.write("\n".join(ROWS if rows is None else rows) + "\n")
        known = os.path.join(work, "known.tsv")
        with open(known, "w", encoding="utf-8") as f:
            f.write(known_lines)
        args = [a.replace("KNOWN", known) for a in args]
        return subprocess.run([sys.executable, SCRIPT, *args, boxes], capture_output=True, text=True, check=False)


class Counting(unittest.TestCase):
    def test_counts_hard_and_near_by_pair_leaving_a_chord_its_own_objects(self):
        done = run()
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = dict(line.split("\t", 1) for line in done.stdout.splitlines())
        self.assertEqual(lines.get("accidental/head"), "hard 1\tnear 0")
        self.assertEqual(lines.get("articulation/articulation"), "hard 0\tnear 1")
        self.assertNotIn("accidental/accidental", lines)  # 8 pixels apart, padding 1

    def test_a_pair_not_known_to_collide_fails_the_gate(self):
        done = run("--known", "KNOWN")
        self.assertEqual(done.returncode, 1)
        self.assertIn("accidental/head: 1 hard", done.stderr)

    def test_heads_of_two_stems_in_one_column_may_share_the_line_between_them_or_one_head_or_a_corner(self):
        # Heads 12 pixels high on the staff of ROWS (lines 10 apart, 1 thick);
        # the upper one's box from y 94 to 106.
        cases = [
            ("a third in one column, touching through the line", 52, 105, 0),
            ("a third, the lower head a little left", 49, 105, 0),
            ("a third, overlapping deeper than the line", 50, 103, 1),
            ("a second in one column", 52, 100, 1),
            ("a unison, the heads a little apart", 53, 94, 1),
            ("a unison printed as one head", 50, 94, 0),
            ("a unison a line's thickness apart", 51, 94, 0),
            ("a unison half a head apart", 57, 94, 1),
            ("a third in neighbouring columns, corners meeting", 60, 105, 1),
            ("a second side by side, corners meeting by the line", 63, 99, 0),
            ("a second side by side, overlapping deeper", 61, 99, 1),
            ("a second side by side rising, the ovals' tips meeting", 63, 89, 1),
            ("a third side by side, corners meeting by the line", 63, 104, 1),
        ]
        for name, left, top, hard in cases:
            with self.subTest(name):
                rows = ROWS[:3] + ["1\thead\t0\t0\t100\t50\t94\t64\t106",
                                   f"1\thead\t0\t0\t200\t{left}\t{top}\t{left + 14}\t{top + 12}"]
                done = run(rows=rows)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = dict(line.split("\t", 1) for line in done.stdout.splitlines())
                self.assertEqual(lines.get("head/head", "hard 0\tnear 0"), f"hard {hard}\tnear 0")

    def test_two_inputs_of_one_name_are_refused(self):
        with tempfile.TemporaryDirectory() as work:
            paths = []
            for sub in ("a", "b"):
                os.mkdir(os.path.join(work, sub))
                paths.append(os.path.join(work, sub, "boxes.tsv"))
                with open(paths[-1], "w", encoding="utf-8") as f:
                    f.write("\n".join(ROWS) + "\n")
            done = subprocess.run([sys.executable, SCRIPT, *paths], capture_output=True, text=True, check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn("a second input named boxes.tsv", done.stderr)

    def test_a_pair_known_in_some_files_fails_in_others(self):
        for known, code in (("accidental/head\n", 0),
                            ("accidental/head boxes.tsv  # why it stays\n", 0),
                            ("accidental/head other.tsv\n", 1),
                            ("articulation/head boxes.tsv\n", 1)):
            with self.subTest(known=known):
                self.assertEqual(run("--known", "KNOWN", known_lines=known).returncode, code)


if __name__ == "__main__":
    unittest.main()
