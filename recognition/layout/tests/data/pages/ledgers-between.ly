\version "2.24.0"
% A close grand staff: notes on one to five ledger lines under the treble
% staff with stems down and over the bass staff with stems up, beamed and
% not, their stems hanging into the gap nearer the other staff.
\header { tagline = ##f }
\paper { indent = 0 ragged-right = ##f }
upper = \fixed c' { \clef treble \time 4/4 \stemDown
  a,4 a,8 a, f,4 d,8 f, | s1 | a,8 a, f, a, c4 b'8 b' | s1 | \stemUp b'4 \stemDown a,8 f, a,2 | s1 | b,,4 a,8 c f,2 | s1 | }
lower = \fixed c' { \clef bass \time 4/4 \stemUp
  s1 | e4 e8 g b4 e8 e | s1 | g8 e e g c4 d,8 d, | s1 | e4 g8 e g2 | s1 | d'4 e8 c g2 | }
\score {
  \new PianoStaff \with { \override StaffGrouper.staff-staff-spacing = #'((basic-distance . 12) (minimum-distance . 12) (padding . -20) (stretchability . 0)) }
  << \new Staff \upper \new Staff \lower >>
  \layout { }
}
