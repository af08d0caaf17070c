#!/usr/bin/env python3
"""The page as a listener hears it: one lost time signature makes every
later measure late, however well each staff's notes line up on their own.
usage: heard_test.py [BUILD/bin]   (with it, also a page recognised)"""

import os
import sys
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rec_quality  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = sys.argv.pop(1) if __name__ == "__main__" and len(sys.argv) > 1 else None


def track(onsets, first_pitch=60):
    return [(Fraction(o), Fraction(1), first_pitch + i % 12) for i, o in enumerate(onsets)]


# Enftool dumps of a staff with a rolled chord (spread over the whole
# note) and of one without.
ROLLED_DUMP = "      staff flags 0\n          40 arpg 18001e00d100fcffea00fd000200000000008000\n          64 stem 2000\n"
PLAIN_DUMP = "      staff flags 0\n          64 stem 2000\n"


def roll(first, step, pitches, end):
    """A chord played rolled: each note a step later, all ending at `end`."""
    first, step, end = Fraction(first), Fraction(step), Fraction(end)
    return [(first + k * step, end - first - k * step, p) for k, p in enumerate(pitches)]


def onsets(tracks):
    return [[n[0] for n in t] for t in tracks]


class Rolls(unittest.TestCase):
    def test_a_roll_is_heard_on_its_written_beat(self):
        # Each played note of a roll a step later, against the plain chord
        # the reference plays: heard whole once timed at the first onset.
        cases = [("three", roll(0, "1/4", [60, 64, 67], 2), 0),
                 ("four", roll(1, "1/3", [60, 64, 67, 72], 3), 1),
                 ("four after a melody note", [(Fraction(0), Fraction(1), 55)] + roll(1, "1/4", [60, 64, 67, 72], 2), 1)]
        for name, played, first in cases:
            with self.subTest(name):
                timed = rec_quality.rolls_at_written_onset([played], ROLLED_DUMP)
                chord = [n for n in timed[0] if n[0] >= first]
                self.assertEqual([n[0] for n in chord], [first] * len(chord))
                plain = [(Fraction(first) if n[0] >= first else n[0], n[1], n[2]) for n in played]
                self.assertEqual(rec_quality.heard_count([plain], timed), len(played))
                self.assertEqual(rec_quality.heard_count([plain], [played]), len(played) - len(chord) + 1)

    def test_rolls_ending_together_are_told_apart(self):
        # One roll a hand, ending together: with the same step from the same
        # beat, with different steps (a roll of 3 and one of 5), and one
        # started later; a note the plain chord of the other hand holds
        # ending with them stays where it is.
        cases = [("same step", roll(0, "1/8", [60, 64, 67], 2), roll(0, "1/8", [36, 43, 48], 2), [0, 0]),
                 ("different steps", roll(0, "1/8", [60, 64, 67], 2), roll(0, "1/16", [36, 40, 43, 48, 52], 2), [0, 0]),
                 ("started later", roll(0, "1/8", [60, 64, 67], 2), roll(1, "1/16", [36, 43, 48], 2), [0, 1]),
                 ("beside a plain chord", roll("1/4", "1/8", [60, 64, 67], 2),
                  [(Fraction(0), Fraction(2), 36), (Fraction(0), Fraction(2), 43)], [Fraction(1, 4), 0])]
        for name, upper, lower, firsts in cases:
            with self.subTest(name):
                timed = rec_quality.rolls_at_written_onset([upper, lower], ROLLED_DUMP)
                self.assertEqual(onsets(timed), [[f] * len(t) for f, t in zip(firsts, (upper, lower))])

    def test_what_is_no_roll_is_left_alone(self):
        # Unequal steps, a run of two, notes that end apart, entries held
        # to one end further apart than any roll spreads, or a page whose
        # recognised score holds no arpeggio sign.
        cases = [("unequal steps", [roll(0, "1/8", [60, 64], 2)[0], roll(0, "1/8", [60, 64], 2)[1],
                                    (Fraction(3, 8), Fraction(13, 8), 67)], ROLLED_DUMP),
                 ("two notes", roll(0, "1/8", [60, 64], 2), ROLLED_DUMP),
                 ("ending apart", [(Fraction(k, 8), Fraction(1), 60 + k) for k in range(4)], ROLLED_DUMP),
                 ("entries held to one end", [(Fraction(k), Fraction(3 - k), 48 + 7 * k) for k in range(3)],
                  ROLLED_DUMP),
                 ("no arpeggio sign", roll(0, "1/8", [60, 64, 67], 2), PLAIN_DUMP)]
        for name, played, dump in cases:
            with self.subTest(name):
                self.assertEqual(rec_quality.rolls_at_written_onset([played], dump), [played])

    @unittest.skipUnless(BIN, "no build named")
    def test_a_page_of_rolled_chords_is_heard_on_its_beats(self):
        # Rolled chords over one staff and over both, every note and sign
        # read: played spread, heard on time throughout.
        pages = os.path.join(HERE, "..", "..", "recognition", "layout", "tests", "data", "pages")
        m = rec_quality.measure(os.path.join(pages, "rolled.ly"), os.path.join(pages, "rolled-300.tif"), BIN)
        self.assertEqual((m["f1"], m["timed_f1"], m["heard_f1"]), (1.0, 1.0, 1.0))


class Heard(unittest.TestCase):
    def test_measures_padded_to_a_lost_time_signature_are_heard_late(self):
        # Three quarters a measure played in common time: the second measure
        # a beat late, the third two. Staff by staff, with the better of the
        # played and the unlocked timing, the same notes are all on time.
        ref = [0, 1, 2, 3, 4, 5, 6, 7, 8]
        padded = [0, 1, 2, 4, 5, 6, 8, 9, 10]
        expected, played = [track(ref)], [track(padded)]
        self.assertEqual(rec_quality.heard_count(expected, played), 3)
        lenient = rec_quality.timed_alignment(expected, played, Fraction(4), [track(ref)],
                                              [(Fraction(0), Fraction(3))])
        self.assertEqual(rec_quality.on_time_count(expected, lenient), 9)
        self.assertEqual(rec_quality.first_unheard(expected, played, [(Fraction(0), Fraction(3))]), "bar 2 beat 1")

    def test_places_are_named_in_the_measures_as_printed(self):
        # A reference starts its first time signature at 0; with a pickup
        # known, the pickup is bar 1 and the later signatures keep their onsets.
        waltz = [(Fraction(0), Fraction(3)), (Fraction(22), Fraction(5))]
        cases = [(waltz, None, "15/4", "bar 2 beat 1.75"), (waltz, 1, "15/4", "bar 2 beat 3.75"),
                 (waltz, 1, "1/2", "bar 1 beat 1.5"), (waltz, 1, 22, "bar 9 beat 1"),
                 ([(Fraction(0), Fraction(3)), (Fraction(1), Fraction(2))], 1, 3, "bar 3 beat 1")]
        for meters, pickup, onset, named in cases:
            with self.subTest(pickup=pickup, onset=onset):
                measures = rec_quality.with_pickup(meters, pickup)
                self.assertEqual(rec_quality.where(Fraction(onset), measures), named)

    def test_the_whole_page_is_heard_not_each_staff(self):
        # The notes of two staves heard together: which staff plays a note
        # does not matter, but a staff started late is not moved back.
        upper, lower = track([0, 1, 2, 3]), track([0, 2], 48)
        self.assertEqual(rec_quality.heard_count([upper, lower], [lower + upper[:2], upper[2:]]), 6)
        late = [(n[0] + 1,) + n[1:] for n in lower]
        self.assertEqual(rec_quality.heard_count([upper, lower], [upper, late]), 4)
        self.assertEqual(rec_quality.heard_count([upper], [upper + upper]), 4)

    @unittest.skipUnless(BIN, "no build named")
    def test_a_page_printed_without_its_time_signature_scores_low(self):
        page = os.path.join(HERE, "data", "lost-time-300.tif")
        m = rec_quality.measure(os.path.join(HERE, "data", "lost-time.ly"), page, BIN)
        self.assertEqual(m["f1"], 1.0)
        self.assertEqual(m["timed_f1"], 1.0)
        self.assertLess(m["heard_f1"], 0.3)
        # Its first measure, a beat short of the common time it is read in,
        # plays as an upbeat: the second is on time, the third a beat late.
        self.assertEqual(m["heard_off"], "bar 3 beat 1")

    @unittest.skipUnless(BIN, "no build named")
    def test_an_upbeat_plays_short_and_padding_alone_is_heard_whole_unlocked(self):
        # An opening pickup plays as short as it is written: on time. Every
        # measure padded to the common time a page without its time
        # signature is read in: heard late throughout, on time once the
        # padding is gone.
        pages = os.path.join(HERE, "..", "..", "recognition", "layout", "tests", "data", "pages")
        m = rec_quality.measure(os.path.join(pages, "pickup.ly"), os.path.join(pages, "pickup-300.tif"), BIN)
        self.assertEqual(m["heard_f1"], 1.0)
        m = rec_quality.measure(os.path.join(HERE, "data", "lost-time.ly"),
                                os.path.join(HERE, "data", "lost-time-300.tif"), BIN)
        self.assertLess(m["heard_f1"], 0.3)
        self.assertEqual(m["heard_unlocked_f1"], 1.0)

if __name__ == "__main__":
    unittest.main()
