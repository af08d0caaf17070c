\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Beams that join notes of both staves of a grand staff (the lower staff's
% eighths moved up with \change Staff), a group of four in each measure, a
% steep one in the second; the upper staff's own notes beside them.
\new PianoStaff <<
  \new Staff = "up" { \clef treble \time 4/4
    s2 c''4 a' | s2 f''2 | e''4 d'' s2 | s1 \bar "|." }
  \new Staff = "down" { \clef bass \time 4/4
    a,8[ \change Staff = "up" e' \change Staff = "down" c \change Staff = "up" g']
    \change Staff = "down" r2 |
    e,8[ \change Staff = "up" g' \change Staff = "down" g, \change Staff = "up" d'']
    \change Staff = "down" r2 |
    \change Staff = "down" r2 d8[ \change Staff = "up" a' \change Staff = "down" f \change Staff = "up" d''] |
    \change Staff = "down" c8[ \change Staff = "up" g' \change Staff = "down" e \change Staff = "up" c'']
    \change Staff = "down" c,2 \bar "|." }
>>
