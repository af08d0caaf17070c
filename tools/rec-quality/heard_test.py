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
