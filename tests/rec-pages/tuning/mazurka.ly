\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A mazurka for piano: triplets of eighths and of quarters in the right
% hand, a dotted rhythm on the first beat, the left hand a bass note and
% two chords a bar.
upper = \relative c'' { \clef treble \key a \minor \time 3/4
  e8. f16 \tuplet 3/2 { e8 d c } b4 | a8. b16 c4 e | \tuplet 3/2 { f8 e d } c4 b |
  a2 r4 | \tuplet 3/2 { c4 d e } f4 | e8. d16 \tuplet 3/2 { c8 b a } gis4 |
  \tuplet 3/2 { a8 b c } \tuplet 3/2 { d8 e f } e4 | a,2. \bar "|." }
lower = \relative c { \clef bass \key a \minor \time 3/4
  a4 <c e> <c e> | a4 <c e> <c e> | d4 <f a> <e gis> | a,4 <c e> r |
  f4 <a c> <a c> | e4 <gis b> <gis b> | d4 <f a> <e gis b> | a,2. }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> \layout { } }
