\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Notes whose stems join the two staves of a grand staff: eighths of the
% lower staff beamed with eighths written on the upper staff, and quarters
% of both staves on one stem.
\new PianoStaff \with { \consists "Span_stem_engraver" } <<
  \new Staff = "up" { \clef treble \time 4/4
    e''4 d'' c'' b' | g'4 a' r2 | r2 c''2 | e''4 c'' g'2 \bar "|." }
  \new Staff = "down" { \clef bass \time 4/4
    c8[ \change Staff = "up" g' \change Staff = "down" e \change Staff = "up" c'']
    \change Staff = "down" d8[ \change Staff = "up" a' \change Staff = "down" f \change Staff = "up" d'']
    \change Staff = "down" |
    \voiceOne \crossStaff { c4 e } \oneVoice r2 |
    g,8[ \change Staff = "up" b' \change Staff = "down" d \change Staff = "up" g'] \change Staff = "down" c2 |
    c1 \bar "|." }
>>
