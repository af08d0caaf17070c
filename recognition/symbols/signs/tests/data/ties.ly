\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Ties under notes with stems up and over notes with stems down, some
% inside slurs' reach.
\relative c' { \clef treble \time 4/4
  e2~ e | f4( g a) b | d,2~ d | c'2~ c | \break
  g2~ g | e4( f g a) | a'2~ a | f,1 \bar "|." }
