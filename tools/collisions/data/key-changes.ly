\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Keys cancelled by naturals alone inside the line, one after a clef
% change that stands before the barline: the naturals follow the barline.
\fixed c' { \clef treble \key d \major \time 4/4
  d'4 fis' a' d'' | \key c \major c'' b' a' g' | \key f \major a' bes' c'' d'' |
  \clef bass \key c \major g, f, e, d, | \clef treble \key a \major a b cis' d' | e'1 \bar "|." }
