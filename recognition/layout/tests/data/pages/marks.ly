\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Ties, slurs, dynamics and pedal marks on a single line: notes stay in the
% stave so the marks below and above it have room of their own.
\relative c'' { \clef treble \time 4/4
  c4\p( d e f) | g2~ g | a4\mf( g f e) | d1 | \break
  e4\f( f g a) | b2~ b | c4\pp( b a g) | f1\ff | \break
  g4\sustainOn a b c\sustainOff | d2~ d | c4\mp( b) a( g) | f2\sfz e | \break
  e4\sustainOn( f g a)\sustainOff | g2~ g | f4\mf( e d e) | c1 \bar "|." }
