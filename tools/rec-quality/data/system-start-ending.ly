\version "2.24.0"
\paper { indent = 0 line-width = 120\mm }
\header { tagline = ##f }
% A first ending of two bars opening a line of one staff, where no barline
% starts the line.
\relative c'' { \clef treble \time 3/4 \key g \major
  g4 a b | \repeat volta 2 { c2 a4 | b4 a g | fis8 g a4 d | \break }
  \alternative { { g,2 a4 | b2. | } { g4 e8 fis g4 | } }
  a4 b c | d2 e4 | d4 c b | g2. \bar "|." }
