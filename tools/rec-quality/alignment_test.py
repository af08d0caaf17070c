#!/usr/bin/env python3
"""The score's performance lined up with a reference's for timed F1, on
made-up onset lists: pickups padded by the score, a reference that starts
its pickup late in a full measure, and a measure read short."""

import os
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rec_quality  # noqa: E402


def track(onsets):
    """One note per onset (in quarters), each of its own pitch."""
    return [(Fraction(o), Fraction(1, 2), 60 + i) for i, o in enumerate(onsets)]


def meters(*pairs):
    return [(Fraction(a), Fraction(b)) for a, b in pairs]


class TimedAlignment(unittest.TestCase):
    def test_cases(self):
        cases = [
            # name, reference onsets, played (padded) onsets, its bar, unlocked onsets, unlocked measures
            ("an eighth pickup in 6/8, again after a repeat",
             [0, 0.5, 1.5, 2.5, 3.5, 4, 5, 6], [0, 3, 4, 5, 6, 9, 10, 11], 3,
             [0, 0.5, 1.5, 2.5, 3.5, 4, 5, 6], meters((0, 0.5), (0.5, 3), (3.5, 0.5), (4, 3))),
            ("the pickup set at the end of a padded first measure",
             [0, 0.5, 1.5, 2.5], [2.5, 3, 4, 5], 3, [2.5, 3, 4, 5], meters((0, 3))),
            ("the reference's pickup late in a full first measure",
             [2, 3, 4, 5], [0, 1, 2, 3], 3, [0, 1, 2, 3], meters((0, 1), (1, 3))),
            ("no pickup", [0, 1, 2, 3, 4, 5], [0, 1, 2, 3, 4, 5], 3, [0, 1, 2, 3, 4, 5], meters((0, 3))),
        ]
        for name, ref, played, bar, unlocked, marks in cases:
            with self.subTest(name):
                expected = [track(ref)]
                got = rec_quality.timed_alignment(expected, [track(played)], Fraction(bar), [track(unlocked)],
                                                  marks)
                self.assertEqual(rec_quality.on_time_count(expected, got), len(ref))

    def test_a_measure_read_short_keeps_the_later_ones_on_time(self):
        # The second measure of 4/4 lost its last note: played padded, the
        # third measure stays on time; unlocked it would come a beat early.
        expected = [track([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11])]
        ref = expected[0]
        played = [[n for n in ref if n[0] != 7]]
        unlocked = [[(n[0] - 1 if n[0] > 7 else n[0],) + n[1:] for n in played[0]]]
        got = rec_quality.timed_alignment(expected, played, Fraction(4), unlocked, meters((0, 4), (4, 3), (7, 4)))
        self.assertEqual(got, played)
        self.assertEqual(rec_quality.on_time_count(expected, got), 11)


def notes(*items):
    """(onset, length, pitch) in quarters."""
    return [(Fraction(o), Fraction(d), p) for o, d, p in items]


class GraceTiming(unittest.TestCase):
    def test_grace_notes_count_at_their_principals_beat(self):
        # LilyPond plays an eighth grace and a group of three just before
        # their principals (all a little late after a first grace); the
        # score plays them on the beat and moves the principal later. A
        # run of 32nds is no grace group.
        reference = notes((0, "43/384", 74), ("43/384", "340/384", 72), ("3835/384", "21/384", 72),
                          ("3856/384", "21/384", 74), ("3877/384", "21/384", 76), ("3883/384", 1, 77),
                          (12, "1/8", 60), ("97/8", "1/8", 62), ("49/4", "1/4", 64))
        before = notes(("-1/8", "1/8", 74), (0, 1, 72), ("157/16", "1/16", 72), ("79/8", "1/16", 74),
                       ("159/16", "1/16", 76), (10, 1, 77), (12, "1/8", 60), ("97/8", "1/8", 62), ("49/4", "1/4", 64))
        on_beat = notes((0, "1/8", 74), ("1/8", "7/8", 72), (10, "1/16", 72), ("161/16", "1/16", 74),
                        ("81/8", "1/16", 76), ("163/16", "13/16", 77), (12, "1/8", 60), ("97/8", "1/8", 62),
                        ("49/4", "1/4", 64))
        expected = [rec_quality.graces_at_principals(reference, rec_quality.reference_graces(reference))]
        found = rec_quality.played_graces_timed([on_beat], [before])
        self.assertEqual([rec_quality.timed(n) for n in expected[0]], [rec_quality.timed(n) for n in found[0]])
        self.assertEqual([n[2] for n in expected[0]], [n[2] for n in reference])
        self.assertEqual(rec_quality.on_time_count(expected, found), len(reference))
        self.assertEqual((expected[0][-3:], found[0][-3:]), (reference[-3:], on_beat[-3:]))


if __name__ == "__main__":
    unittest.main()
