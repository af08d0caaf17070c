\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% A four-part chorale on two staves, voices sharing stems.
sop = \relative c'' { \key d \major \time 4/4 \partial 4 a4 | fis g a b | a2 g4 fis | e fis g a | fis2. a4 | b a g fis | e2 d4 \bar "|." }
alt = \relative c' { \key d \major \partial 4 d4 | d d d d | d2 cis4 d | cis d e e | d2. d4 | d d e d | d( cis) a }
ten = \relative c' { \clef bass \key d \major \partial 4 fis,4 | a b a g | fis2 e4 a | a a b cis | a2. fis4 | g a b a | b( a) fis }
bas = \relative c { \clef bass \key d \major \partial 4 d4 | d g fis g | d2 a4 d | a' d e a, | d2. d4 | g fis e d | a2 d,4 }
\score { \new ChoirStaff <<
  \new Staff << \new Voice { \voiceOne \sop } \new Voice { \voiceTwo \alt } >>
  \new Staff << \new Voice { \voiceOne \ten } \new Voice { \voiceTwo \bas } >>
>> \layout { } }
