\version "2.24.0"
\paper { indent = 0 line-width = 120\mm }
\header { tagline = ##f }
#(set-global-staff-size 16)
% An upper voice tied over each line's end to its first note, the tie
% drawn up from the clef's edge; no key signature stands between them.
\new Staff << \clef treble \time 3/4
  \new Voice \relative c'' { \voiceOne
    e4 c a | b g d'~ \break
    d2. | c4 d e | f2 e4~ \break
    e2 g4 | e2 d4 | c2. \bar "|." }
  \new Voice \relative c' { \voiceTwo
    c2. | g'2 b4 | a8 g a2 | e2. | a2 c4 | c2 b4 | g2 b4 | e,2. }
>>
