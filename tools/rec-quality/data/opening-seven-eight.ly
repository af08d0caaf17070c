\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% The opening time signature read as printed: its measures hold seven
% eighths, the first note on the first beat.
\relative c'' { \clef treble \time 7/8
  c8 d e f g a b | c4. b8 a g f | e4 d8 c d e f | g2 r4. | e8 f g a4 g8 f | e4. d4 c | c2 r4. \bar "|." }
