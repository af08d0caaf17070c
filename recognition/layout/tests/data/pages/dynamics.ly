\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% The dynamics the marks page lacks: sforzato, fortepiano and a second
% sforzando, below notes kept inside the stave.
\relative c'' { \clef treble \time 4/4
  c4\sf d e f | g2\fp g | a4\sfz g f e | d1\sf | \break
  e4\fp f g a | b2\sf b | c4 b a g | f1\fp \bar "|." }
