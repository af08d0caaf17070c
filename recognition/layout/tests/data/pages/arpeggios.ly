\version "2.24.0"
\paper { indent = 0 ragged-right = ##f }
\header { tagline = ##f }
% Rolled chords: arpeggios on chords of one staff, on both staves at once
% and joined across the two staves of a grand staff, beside plain chords.
\new PianoStaff <<
  \new Staff = "up" { \clef treble \time 4/4
    <c' e' g'>4\arpeggio <d' f' a'>4 <e' g' c''>2\arpeggio |
    <f' a' c''>2\arpeggio <g' b' d''>2 |
    \set PianoStaff.connectArpeggios = ##t
    <c'' e'' g''>2\arpeggio <b' d'' g''>2\arpeggio |
    <c'' e'' g''>1 \bar "|." }
  \new Staff = "down" { \clef bass \time 4/4
    <c e g>2 <c e g>2\arpeggio |
    <f, c f>2 <g, d g>2\arpeggio |
    <c g>2\arpeggio <g, d>2\arpeggio |
    <c, c>1 \bar "|." }
>>
