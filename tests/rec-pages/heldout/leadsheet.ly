\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A lead sheet: chord names over the melody, a repeat with two endings.
harmonies = \chordmode { c1 a:m d:m7 g:7 c a:m f g:7 c }
melody = \relative c'' { \clef treble \time 4/4
  \repeat volta 2 { e4 e8 d c4 g | a4. b8 c2 | d8 e f e d4 c | b2 r4 g |
    c4 c8 d e4 c | a'4 g e c }
  \alternative { { f4 e d c | b2. r4 } { d4 d e d | c1 } } \bar "|." }
% The chord names are read, not played: the MIDI holds the melody, its
% repeat played out.
\score { << \new ChordNames \harmonies \new Staff \melody >> \layout { ragged-last = ##f } }
\score { \unfoldRepeats \new Staff \melody \midi { } }
