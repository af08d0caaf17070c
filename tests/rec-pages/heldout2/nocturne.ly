\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A short piano nocturne: a sung upper line over broken chords, a second
% voice in the right hand, chords and rests in the left.
rh = \relative c'' { \key a \major \time 3/4
  << { e4. d8 cis4 | b2 a4 | fis'4. e8 d cis | b2. } \\ { a4 gis a | fis e e | a2 gis8 fis | e2. } >> |
  cis'8 d e4 ~ e16 d cis b | a2 r4 \bar "|." }
lh = \relative c { \clef bass \key a \major \time 3/4
  a8 e' a e cis' e, | d, fis' a fis e, gis' | d, a' d a d, fis | e gis b d e4 |
  <a, cis e>4 r <e gis d'> | <a, e' a>2 r4 }
\score { \new PianoStaff << \new Staff \rh \new Staff \lh >> \layout { } }
