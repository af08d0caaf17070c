\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Another style: thick staff lines and beams, a time signature drawn as
% digits for 4/4 and 2/2, larger heads, a bass-clef part with ties and
% dotted rhythms.
\layout { \context { \Staff \override StaffSymbol.thickness = #1.6 }
  \context { \Voice \override Beam.beam-thickness = #0.6 \override NoteHead.font-size = #1 } }
\relative c { \clef bass \numericTimeSignature \time 4/4
  c4. d8 e4 f | g2 g~ | g8 a g f e4 d | c1 |
  \time 2/2 e4 g c2 | b4. a8 g2 | f4 a d, f | e2 r |
  d4. e8 f4 d | c4 e g c | b8 a g f e4 d | c1 \bar "|." }
